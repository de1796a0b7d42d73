/*
 * Works out the colour each pixel of a frame should have and holds screenshots against it.
 * expectedAt is the centre: it takes a Scene and answers from the topmost layer down, and the two
 * difference functions count where a shot disagrees. The pictures, text masks and panel colour
 * behind it are made on first use, kept in function statics and shared for the rest of the run.
 * The serving helper instead polls its caller for pictures and uses the panel colour to tell
 * whether the controls are up.
 */
#include "game_scene.h"

#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

const char* sideName(Side side)
{
    return side == leftSide ? "left" : "right";
}

void sleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

const GamePictures& gamePictures()
{
    static const GamePictures pictures = [] {
        const std::string assets = RALLY_ASSETS;
        GamePictures loaded;
        loaded.court = readBmp(assets + "/back256.bmp");
        loaded.paddle = readBmp(assets + "/paddle.bmp");
        for (int i = 0; i < 8; i++)
            loaded.ball.push_back(readBmp(assets + "/N" + std::to_string(i) + ".bmp"));
        return loaded;
    }();
    return pictures;
}

const TextMask& scoreText(int score)
{
    // A map never moves its entries, so a reference given out for one score stays valid while
    // others are added.
    static std::map<int, TextMask> texts;
    auto found = texts.find(score);
    if (found == texts.end())
        found = texts.emplace(score, defaultFontText(std::to_string(score))).first;
    return found->second;
}

const TextMask& pausedText()
{
    static const TextMask text = defaultFontText("PAUSED");
    return text;
}

Colour panelColour()
{
    // First marks the palette indices that occur in the court, then takes the darkest of them, so
    // a dark palette entry that no pixel uses cannot win. Index 0, the colour of the texts, is
    // left out, so the court must use some other index.
    static const Colour colour = [] {
        const GamePictures& pictures = gamePictures();
        std::vector<bool> shown(256, false);
        for (int y = 0; y < screenHeight; y++)
            for (int x = 0; x < screenWidth; x++)
                shown[static_cast<std::size_t>(pictures.court.at(x, y))] = true;
        int darkest = -1;
        int darkestLight = 0;
        for (int index = 1; index < 256; index++) {
            const Colour c = pictures.shown(index);
            // Brightness in thousandths, as the weights add up to 1000: (10, 20, 30) gives 2990 +
            // 11740 + 3420 = 18150. Integers keep the comparison exact, and on a tie the lower
            // index stays.
            const int light = 299 * c.red + 587 * c.green + 114 * c.blue;
            if (shown[static_cast<std::size_t>(index)] && (darkest < 0 || light < darkestLight)) {
                darkest = index;
                darkestLight = light;
            }
        }
        return pictures.shown(darkest);
    }();
    return colour;
}

namespace {

constexpr int signMargin = 12;

}  // namespace

Box pausedWordBox()
{
    const TextMask& text = pausedText();
    // A mask of 48 x 8, for example, gives a panel of 120 x 40 with its top left at (260, 220).
    const int width = 2 * text.width + 2 * signMargin;
    const int height = 2 * text.height + 2 * signMargin;
    return {screenWidth / 2 - width / 2, screenHeight / 2 - height / 2, width, height};
}

bool showsControls(const Image& court)
{
    // The controls' panel is 84 rows high, from row 198; PAUSED's and the
    // winner's start lower.
    int panel = 0;
    const int left = 110, right = 530, top = 200, bottom = 208;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
            panel += court.at(x, y) == panelColour();
    // The strip holds 420 x 8 = 3360 pixels and more than 3024 must match, so just under a tenth
    // of it may be of another colour.
    return panel > (right - left) * (bottom - top) * 9 / 10;
}

bool serveAsAPlayer(const std::function<void()>& pressSpace, const std::function<std::optional<Image>()>& look,
                    const std::string& where, double* pressedAt)
{
    // Pressed once the controls show: the game reads its keys by then.
    std::optional<Image> court;
    const double shownBy = nowSeconds() + 20;
    do {
        court = look();
        if (court && showsControls(*court))
            break;
        sleepSeconds(0.02);
    } while (nowSeconds() < shownBy);
    // Looks at the last picture again, since the loop ends both on success and when the time runs
    // out. The optional is empty here if the last look gave nothing.
    if (!court || !showsControls(*court)) {
        ADD_FAILURE() << where << " did not show the controls within 20 s"
                      << (court ? "; " + keep(*court, "no-controls") : std::string("; no picture of the court"));
        return false;
    }
    if (pressedAt != nullptr)
        *pressedAt = nowSeconds();
    pressSpace();
    const double deadline = nowSeconds() + 10;
    do {
        court = look();
        // No picture is no proof that the controls have gone, so an empty look only leads to
        // another try.
        if (court && !showsControls(*court))
            return true;
        sleepSeconds(0.02);
    } while (nowSeconds() < deadline);
    ADD_FAILURE() << where << " still showed the controls 10 s after Space was pressed to serve"
                  << (court ? "; " + keep(*court, "not-served") : std::string("; no picture of the court"));
    return false;
}

namespace {

// The colour index that a sprite of the given size, its top-left at
// (left, top), puts at (x, y); 0 where it is see-through or absent.
int spriteIndex(const Picture& picture, int width, int height, int left, int top, int x, int y)
{
    const int u = x - left;
    const int v = y - top;
    // The corner may lie off the screen: with left = -5, column 0 of the screen is column 5 of the
    // sprite. The check keeps at() within the given size.
    if (u < 0 || v < 0 || u >= width || v >= height)
        return 0;
    return picture.at(u, v);
}

bool scoreGlyphAt(int score, int left, int x, int y)
{
    const TextMask& text = scoreText(score);
    const int u = x - left;
    const int v = y - scoreY;
    return u >= 0 && v >= 0 && u < text.width && v < text.height && text.at(u, v);
}

bool inPausedPanel(int x, int y)
{
    const Box box = pausedWordBox();
    return x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height;
}

bool pausedGlyphAt(int x, int y)
{
    const Box box = pausedWordBox();
    const int u = x - box.x - signMargin;
    const int v = y - box.y - signMargin;
    // The range checks come before the halving, because -1 / 2 is 0 in C++ and would land on the
    // first column. Halving makes each mask pixel a 2 x 2 block: u = 6 and u = 7 both read column
    // 3.
    return u >= 0 && v >= 0 && u < 2 * pausedText().width && v < 2 * pausedText().height &&
           pausedText().at(u / 2, v / 2);
}

}  // namespace

int pausedGlyphsMissing(const Image& shot)
{
    const Box box = pausedWordBox();
    int missing = 0;
    for (int y = box.y; y < box.y + box.height; y++)
        for (int x = box.x; x < box.x + box.width; x++)
            missing += pausedGlyphAt(x, y) && shot.at(x, y) != gamePictures().shown(0);
    return missing;
}

Colour expectedAt(const Scene& scene, int x, int y)
{
    const GamePictures& pictures = gamePictures();
    // The layers are tried in the reverse of the drawing order and the first that covers the pixel
    // answers, so moving a block changes what hides what. Every pixel within the panel is settled
    // here.
    if (scene.paused && inPausedPanel(x, y))
        return pausedGlyphAt(x, y) ? pictures.shown(0) : panelColour();
    if (scoreGlyphAt(scene.leftScore, leftScoreX, x, y) || scoreGlyphAt(scene.rightScore, rightScoreX, x, y))
        return pictures.shown(0);
    if (scene.ballShown) {
        const Picture& ball = pictures.ball[static_cast<std::size_t>(scene.ballFrame)];
        if (const int index = spriteIndex(ball, ballWidth, ballHeight, scene.ballX, scene.ballY, x, y))
            return pictures.shown(index);
    }
    if (const int index = spriteIndex(pictures.paddle, paddleWidth, paddleHeight, 0, scene.leftPaddleY, x, y))
        return pictures.shown(index);
    if (const int index =
            spriteIndex(pictures.paddle, paddleWidth, paddleHeight, rightPaddleX, scene.rightPaddleY, x, y))
        return pictures.shown(index);
    return pictures.shown(pictures.court.at(x, y));
}

int differences(const Image& shot, const Scene& scene, Box box)
{
    int count = 0;
    // Clipping makes a box at x = -4 and 32 wide compare columns 0 to 27; a box wholly off the
    // screen counts 0.
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, screenHeight); y++)
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.width, screenWidth); x++)
            if (shot.at(x, y) != expectedAt(scene, x, y))
                count++;
    return count;
}

std::string differencesFromOpeningCourt(const Image& shot, bool paused)
{
    Scene opening;
    opening.paused = paused;
    int wrong = 0;
    // The bounds start inside out, so the first wrong pixel sets all four; with none wrong, right
    // - left is -641 and the shot passes.
    int left = screenWidth;
    int top = screenHeight;
    int right = -1;
    int bottom = -1;
    std::ostringstream examples;
    for (int y = 0; y < screenHeight; y++) {
        for (int x = 0; x < screenWidth; x++) {
            const Colour expected = expectedAt(opening, x, y);
            if (shot.at(x, y) == expected)
                continue;
            if (wrong++ < 3)
                examples << " (" << x << ", " << y << ") is " << describe(shot.at(x, y)) << " not "
                         << describe(expected) << ";";
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    // The bounds are inclusive: with a ball 32 wide, differences from column 300 to 331 span 31
    // and pass, while 332 makes 32 and fails. The ball itself always counts as different, as the
    // default Scene has none.
    if (right - left < ballWidth && bottom - top < ballHeight)
        return "";
    std::ostringstream why;
    why << wrong << " pixels differ from the court, from (" << left << ", " << top << ") to (" << right << ", "
        << bottom << "), more than the ball covers;" << examples.str();
    return why.str();
}

std::optional<Image> shrinkBlocks(const Image& shown, int scale, std::string& why)
{
    Image shrunk;
    shrunk.width = shown.width / scale;
    shrunk.height = shown.height / scale;
    for (int y = 0; y < shrunk.height; y++) {
        for (int x = 0; x < shrunk.width; x++) {
            const Colour block = shown.at(x * scale, y * scale);
            for (int v = 0; v < scale; v++)
                for (int u = 0; u < scale; u++)
                    if (shown.at(x * scale + u, y * scale + v) != block) {
                        why = "the block of pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                              describe(block) + " at its top left but " +
                              describe(shown.at(x * scale + u, y * scale + v)) + " at (" + std::to_string(u) +
                              ", " + std::to_string(v) + ") in it";
                        return std::nullopt;
                    }
            shrunk.pixels.push_back(block);
        }
    }
    return shrunk;
}

std::string keep(const Image& shot, const std::string& label)
{
    const std::string directory = "/tmp/rally-end-to-end-failures";
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "outside";
    // Parameterised tests have slashes in their names, which would read as directories:
    // "Set/Scene.Draws/0" becomes "Set_Scene.Draws_0".
    for (char& c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-')
            c = '_';
    const std::string path = directory + "/" + name + "-" + label + ".png";
    // An exception here comes back as text, so that trouble with the picture does not replace the
    // test failure being reported.
    try {
        std::filesystem::create_directories(directory);
        writePng(shot, path);
    } catch (const std::exception& failure) {
        return std::string("(screenshot not kept: ") + failure.what() + ")";
    }
    return "screenshot kept in " + path;
}
