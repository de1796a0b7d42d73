/*
 * Finds the court, its paddles and its ball in pictures of a monitor by comparing pixels with
 * expected scenes, and plays the game there through a compositor's helper program or xdotool. A
 * seat starts its helper in the constructor, sends it one command a line down a pipe and stops it
 * in the destructor, so ready() has to be asked before a seat is relied on. Screenshots pass
 * through a file in the seat's own directory into an Image, and the waiting functions poll such
 * pictures against a deadline. playWentOnFrom rests on ballPlace, which rests on paddleTop.
 */
#include "desktop_play.h"

#include "game_scene.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

// Sizes are compared first, so that the loop can index both pixel lists by the length of one. Two
// empty pictures count as the same.
bool samePicture(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (std::size_t i = 0; i < a.pixels.size(); i++)
        if (a.pixels[i] != b.pixels[i])
            return false;
    return true;
}

std::optional<Image> centredCourtAtTwo(const Image& shot, std::string& why)
{
    // On a 1920x1080 monitor the court's 1280x960 starts at (320, 60).
    const int courtX = (shot.width - 2 * screenWidth) / 2;
    const int courtY = (shot.height - 2 * screenHeight) / 2;
    if (courtX < 0 || courtY < 0) {
        why = "the picture is smaller than the court twice as large";
        return std::nullopt;
    }
    std::optional<Image> court = shrinkBlocks(crop(shot, courtX, courtY, 2 * screenWidth, 2 * screenHeight), 2, why);
    if (!court)
        return std::nullopt;
    int notBlack = 0;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            const bool onCourt =
                x >= courtX && x < courtX + 2 * screenWidth && y >= courtY && y < courtY + 2 * screenHeight;
            if (!onCourt && shot.at(x, y) != Colour{0, 0, 0})
                notBlack++;
        }
    if (notBlack > 0) {
        why = std::to_string(notBlack) + " pixels around the court are not black";
        return std::nullopt;
    }
    return court;
}

// Tries the paddle at each height from the top down and takes the first where its box shows no
// difference. One differing pixel, such as where the ball overlaps the paddle, rules a height out,
// so -1 can mean a covered paddle as well as a missing one.
int paddleTop(const Image& court, int side)
{
    const int left = side == leftSide ? 0 : rightPaddleX;
    for (int y = 0; y <= paddleLowestY; y++) {
        Scene scene;
        (side == leftSide ? scene.leftPaddleY : scene.rightPaddleY) = y;
        if (differences(court, scene, {left, y, paddleWidth, paddleHeight}) == 0)
            return y;
    }
    return -1;
}

std::optional<Place> ballPlace(const Image& court)
{
    // Against the court with each paddle where it shows, so that the ball is
    // found in the paddles' columns too, as it is on its way past one into a
    // goal; the column of a paddle the ball covers in part (not found) is
    // left out.
    Scene scene;
    const int leftY = paddleTop(court, leftSide);
    const int rightY = paddleTop(court, rightSide);
    if (leftY >= 0)
        scene.leftPaddleY = leftY;
    if (rightY >= 0)
        scene.rightPaddleY = rightY;
    // A paddle that was not found leaves the scene's default height in place, which need not be
    // where it shows, so its columns are not searched.
    const int fromX = leftY >= 0 ? 0 : paddleWidth;
    const int toX = rightY >= 0 ? screenWidth : rightPaddleX;
    const Box word = pausedWordBox();
    auto inWord = [&word](int x, int y) {
        return x >= word.x && x < word.x + word.width && y >= word.y && y < word.y + word.height;
    };
    // The box starts inside out, so that the first differing pixel sets all four edges, and right
    // stays -1 when nothing differs.
    int left = screenWidth, right = -1, top = screenHeight, bottom = -1;
    for (int y = 16; y < screenHeight; y++)
        for (int x = fromX; x < toX; x++)
            if (!inWord(x, y) && court.at(x, y) != expectedAt(scene, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return std::nullopt;
    // The middle of the box, rounded down: columns 300 to 331 give 315.
    return Place{(left + right) / 2, (top + bottom) / 2};
}

// Makes a temporary directory, starts the helper with a pipe to its input, and polls for the file
// in which it says that it is up. A failed step leaves `up` false for ready() to report, and
// without a pipe send() drops its commands.
CompositorSeat::CompositorSeat(const std::string& seatName, const std::string& helper, const std::string& arguments)
    : name(seatName)
{
    char pattern[] = "/tmp/rally-seat-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return;
    directory = pattern;
    const std::string command = helper + " " + directory + "/up " + arguments + " 2>" + directory + "/seat.log";
    commands = popen(command.c_str(), "w");
    const double deadline = nowSeconds() + 20;
    while (commands != nullptr && nowSeconds() < deadline) {
        std::ifstream file(directory + "/up");
        std::string word;
        if (file >> word) {
            file >> readyWord;
            up = true;
            break;
        }
        sleepSeconds(0.05);
    }
}

CompositorSeat::~CompositorSeat()
{
    if (commands != nullptr) {
        std::fputs("quit\n", commands);
        // pclose flushes the quit line and waits for the helper to exit; the directory it writes
        // to is removed after that.
        pclose(commands);
    }
    if (!directory.empty())
        std::filesystem::remove_all(directory);
}

bool CompositorSeat::ready(std::string& whyNot) const
{
    if (up)
        return true;
    std::ifstream log(directory + "/seat.log");
    const std::string said(std::istreambuf_iterator<char>(log), {});
    whyNot = name + " did not come up within 20 s: " + (said.empty() ? "its helper said nothing" : said);
    return false;
}

void CompositorSeat::send(const std::string& line)
{
    if (commands == nullptr)
        return;
    std::fputs((line + "\n").c_str(), commands);
    // The pipe is buffered: without the flush a key would wait in this process instead of reaching
    // the helper at its time.
    std::fflush(commands);
}

void CompositorSeat::press(int code)
{
    send("key " + std::to_string(code) + " 1");
}

void CompositorSeat::release(int code)
{
    send("key " + std::to_string(code) + " 0");
}

void CompositorSeat::pointAt(int x, int y)
{
    send("pointer " + std::to_string(x) + " " + std::to_string(y));
}

// Blocks the caller while the key is held, so the helper gets press and release about `seconds`
// apart.
void CompositorSeat::tap(int code, double seconds)
{
    press(code);
    sleepSeconds(seconds);
    release(code);
}

namespace {

// An 8-bit RGB picture of width x height from `file`; empty, with why in
// `why`, when the command that was to write it failed or wrote another size.
Image readRgb(const std::string& file, const CommandResult& taken, int width, int height, std::string& why)
{
    Image image;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Three bytes a pixel: 1920x1080 needs exactly 6220800, and a cut-off file is refused before
    // its bytes are indexed.
    if (taken.status != 0 || bytes.size() != std::size_t(width) * std::size_t(height) * 3) {
        // timeout exits with 124 when it had to stop the command.
        why = taken.status == 124 ? "no picture came within 10 s"
                                  : "the picture was not taken: status " + std::to_string(taken.status) + ", " +
                                        std::to_string(bytes.size()) + " bytes: " + taken.output;
        return image;
    }
    // Callers take an empty reason as success, and `why` may still hold that of an earlier
    // screenshot.
    why.clear();
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < image.pixels.size(); i++)
        image.pixels[i] = {static_cast<std::uint8_t>(bytes[3 * i]), static_cast<std::uint8_t>(bytes[3 * i + 1]),
                           static_cast<std::uint8_t>(bytes[3 * i + 2])};
    return image;
}

}  // namespace

GnomeSeat::GnomeSeat(const std::string& connector) : CompositorSeat("GNOME's seat", RALLY_GNOME_SEAT, connector)
{
    // A new virtual keyboard may lose its first presses: a Shift tapped
    // first takes that loss.
    if (!readyWord.empty())
        tap(seatShift, 0.1);
}

Image GnomeSeat::screenshot(int width, int height) const
{
    const std::string file = directory + "/shot.rgb";
    // Otherwise a failed capture could leave the last picture to be read as a new one.
    std::filesystem::remove(file);
    // Bounded: a stream that never links (no session manager) would hang it.
    const CommandResult taken =
        runShell("timeout 10 gst-launch-1.0 -q pipewiresrc path=" + readyWord +
                 " num-buffers=1 ! videoconvert ! video/x-raw,format=RGB ! filesink location=" + file + " 2>&1");
    Image image = readRgb(file, taken, width, height, why);
    if (!why.empty())
        why = "the screen cast: " + why + (taken.status == 124 ? " (is WirePlumber running?)" : "");
    return image;
}

// The helper's text carries its mode word `input`, which puts it ahead of the file's path;
// screenshot() runs the same program in its `shot` mode.
KdeSeat::KdeSeat() : CompositorSeat("KDE's seat", std::string(RALLY_KDE_SEAT) + " input") {}

Image KdeSeat::screenshot(int width, int height) const
{
    const std::string file = directory + "/shot.rgb";
    std::filesystem::remove(file);
    const CommandResult taken = runShell("timeout 10 " + std::string(RALLY_KDE_SEAT) + " shot " + file + " 2>&1");
    Image image = readRgb(file, taken, width, height, why);
    if (!why.empty())
        why = "kwin's screenshot: " + why;
    return image;
}

// Takes at least one screenshot, and the time is checked only after each, so a slow capture can
// carry the wait past `seconds`. A court of one colour has no frame drawn on it yet and does not
// count. The wait ends early when the game does.
std::optional<Image> waitForCentredCourt(const CompositorSeat& seat, Program& game, Image& shot, int width,
                                         int height, double seconds)
{
    const double deadline = nowSeconds() + seconds;
    std::string why;
    do {
        shot = seat.screenshot(width, height);
        if (shot.width > 0) {
            const std::optional<Image> court = centredCourtAtTwo(shot, why);
            if (court && !isOneColour(*court))
                return court;
            if (court)
                why = "the court is all one colour";
        } else {
            why = seat.whyNoPicture();
        }
        sleepSeconds(0.1);
    } while (nowSeconds() < deadline && game.running());
    ADD_FAILURE() << "no court twice as large in the middle of the monitor within " << seconds << " s: " << why
                  << describeEndOf(game) << "; " << keep(shot, "on-the-desktop");
    return std::nullopt;
}

void expectSeatKeysMoveThePaddles(CompositorSeat& seat, const std::function<std::optional<Image>()>& court)
{
    struct Move {
        int key;
        const char* name;
        Side side;
        bool up;
    };
    // Each paddle goes down before it goes up: a down tap that moved it more than 30 pixels leaves
    // that much room for the up tap. From a top of 200, the down tap has to end past 230.
    for (const Move& move : {Move{seatA, "A", leftSide, false}, Move{seatQ, "Q", leftSide, true},
                             Move{seatL, "L", rightSide, false}, Move{seatP, "P", rightSide, true}}) {
        const std::optional<Image> before = court();
        ASSERT_TRUE(before);
        seat.tap(move.key, 0.5);
        const std::optional<Image> after = court();
        ASSERT_TRUE(after);
        const int from = paddleTop(*before, move.side);
        const int to = paddleTop(*after, move.side);
        ASSERT_GE(from, 0) << keep(*before, "seat-before");
        ASSERT_GE(to, 0) << keep(*after, "seat-after");
        if (move.up)
            EXPECT_LT(to, from - 30) << move.name << " from the seat did not move the " << sideName(move.side)
                                     << " paddle up";
        else
            EXPECT_GT(to, from + 30) << move.name << " from the seat did not move the " << sideName(move.side)
                                     << " paddle down";
    }
}

void expectWaitWhileMinimised(const std::function<std::optional<Image>()>& court, const std::string& label)
{
    const unsigned long window = waitForViewableWindow("rally", 10);
    ASSERT_NE(window, 0u) << "no window named rally";
    sleepSeconds(0.1);
    runCommand("xdotool windowminimize --sync " + std::to_string(window));
    sleepSeconds(3);
    // Taken before the window is asked back, so that the time allowed for play is not too short.
    const double givenBack = nowSeconds();
    runCommand("xdotool windowactivate " + std::to_string(window));
    // The court as it is shown again: a compositor may show the window a
    // moment before the game has drawn it again (under kwin, beside a
    // second test run, the first picture was once found without the ball).
    std::optional<Image> back = court();
    for (const double until = nowSeconds() + 2; back && !ballPlace(*back) && nowSeconds() < until;)
        back = court();
    ASSERT_TRUE(back);
    // The serve's first goal comes 161 steps (2.7 s) after it: the window
    // goes well before, and a game that played on while it was away would
    // have scored it.
    EXPECT_TRUE(scoresAreNil(*back)) << "a point was scored while the window was minimised; "
                                     << keep(*back, label + "-back");
    EXPECT_EQ(playWentOnFrom(*back, givenBack, court), "");
}

// xdotool prints the focused window in decimal and xwininfo lists children in hexadecimal, so ids
// are compared as numbers: 29360131 matches 0x1c00003. Direct children only are looked at, and no
// answer from xdotool counts as no focus.
bool hasKeyboardFocus(unsigned long window)
{
    std::istringstream focusWords(runShell("xdotool getwindowfocus -f 2>/dev/null").output);
    unsigned long focus = 0;
    focusWords >> focus;
    if (focus == 0)
        return false;
    if (focus == window)
        return true;
    std::istringstream lines(runShell("xwininfo -children -id " + std::to_string(window) + " 2>/dev/null").output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        if (words >> first && first.rfind("0x", 0) == 0 && std::stoul(first, nullptr, 16) == focus)
            return true;
    }
    return false;
}

// The name goes into a quoted shell word and is read as a regular expression, anchored at both
// ends so that a longer title does not match; it has to be free of single quotes. Of several
// matches the first is given.
unsigned long waitForViewableWindow(const std::string& name, double timeoutSeconds)
{
    const double deadline = nowSeconds() + timeoutSeconds;
    do {
        std::istringstream words(
            runShell("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null").output);
        unsigned long id = 0;
        if (words >> id)
            return id;
        sleepSeconds(0.05);
    } while (nowSeconds() < deadline);
    return 0;
}

namespace {

bool samePart(const Image& a, const Image& b, Box box)
{
    for (int y = box.y; y < box.y + box.height; y++)
        for (int x = box.x; x < box.x + box.width; x++)
            if (a.at(x, y) != b.at(x, y))
                return false;
    return true;
}

}  // namespace

// Polls until a picture differs from `stopped`, then judges that one picture: the ball's distance
// on the larger axis against what the time since the last unchanged picture allows. A look that
// gives nothing is tried again until the deadline.
std::string playWentOnFrom(const Image& stopped, double givenBackAt,
                           const std::function<std::optional<Image>()>& look)
{
    const std::optional<Place> was = ballPlace(stopped);
    if (!was)
        return "no ball on the court where it stopped; " + keep(stopped, "stopped");
    double stillAt = givenBackAt;  // the picture was still the same from then on
    const double deadline = nowSeconds() + 10;
    while (nowSeconds() < deadline) {
        const double lookedAt = nowSeconds();
        const std::optional<Image> now = look();
        if (!now)
            continue;
        if (samePicture(*now, stopped)) {
            // The time before the look is used, as the picture may have been taken as early as
            // that. Moving it on keeps a late restart from widening the allowance.
            stillAt = std::max(stillAt, lookedAt);
            continue;
        }
        const double seconds = nowSeconds() - stillAt;
        const std::optional<Place> is = ballPlace(*now);
        if (!is)
            return "no ball on the court once play went on; " + keep(*now, "resumed");
        // A ball that stopped on its way into a goal is served from the
        // middle once it is in: from there its steps are counted.
        const bool scored = !samePart(*now, stopped, {leftScoreX, scoreY, 8, 8}) ||
                            !samePart(*now, stopped, {rightScoreX, scoreY, 8, 8});
        const Place from = scored ? Place{320 + ballWidth / 2, 240 + ballHeight / 2} : *was;
        // A quarter of a second allows 2 * 60 * 0.25 + 8 = 38 pixels, the 8 being slack.
        const double allowed = 2 * 60 * seconds + 8;
        const int moved = std::max(std::abs(is->x - from.x), std::abs(is->y - from.y));
        if (moved > allowed)
            return "the ball jumped " + std::to_string(moved) + " pixels in " + std::to_string(seconds) +
                   " s, where its steps take it " + std::to_string(static_cast<int>(allowed)) + " at most; " +
                   keep(*now, "resumed");
        return "";
    }
    return "the game did not go on within 10 s";
}

// Compares just the two 8x8 score boxes with a default scene, so the ball and the paddles may be
// anywhere outside them.
bool scoresAreNil(const Image& court)
{
    const Scene nil;
    return differences(court, nil, {leftScoreX, scoreY, 8, 8}) == 0 &&
           differences(court, nil, {rightScoreX, scoreY, 8, 8}) == 0;
}
