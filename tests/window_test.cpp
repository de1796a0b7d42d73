// The game in a window on a screen larger than the court, as a desktop
// player starts it: --windowed gives an ordinary 640 x 480 window that a
// window manager can manage, named and classed "rally", with the game's icon;
// --scale N gives a window N times as large showing the same picture, every
// pixel an N x N block. Each window ends through the game's normal shutdown.
#include "bmp_bytes.h"
#include "game_run.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

// Full screen, given another size from outside (here by xdotool, as a
// window manager would): the court stays whole, centred in what the window
// got, at the largest whole scale that fits, black all around. The paddles
// and the ball are transparent, so that the whole court is seen; the scores
// are left out.

// Why the window's picture (width x height, its corner at (windowX, windowY)
// on the screen) is not the court at `scale` with its corner at (left, top)
// of the window and black around it, or "" when it is.
std::string courtPlacedWrongly(int width, int height, int scale, int left, int top, int windowX = 0,
                               int windowY = 0)
{
    const Image shot = crop(captureScreen(), windowX, windowY, width, height);
    const GamePictures& pictures = gamePictures();
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const int courtX = (x - left) / scale;
            const int courtY = (y - top) / scale;
            const bool onCourt = x >= left && y >= top && courtX < screenWidth && courtY < screenHeight;
            const bool inScore = onCourt && courtY >= scoreY && courtY < scoreY + 8 &&
                                 ((courtX >= leftScoreX && courtX < leftScoreX + 8) ||
                                  (courtX >= rightScoreX && courtX < rightScoreX + 8));
            if (inScore)
                continue;
            const Colour expected = onCourt ? pictures.shown(pictures.court.at(courtX, courtY)) : Colour{0, 0, 0};
            if (shot.at(x, y) != expected)
                return "at (" + std::to_string(x) + ", " + std::to_string(y) + ") " + describe(shot.at(x, y)) +
                       ", not " + describe(expected) + "; " + keep(shot, "resized");
        }
    return "";
}

// The court shown on the screen at `scale` with its corner at (x, y),
// shrunk back to 640 x 480; nothing when it is not shown in whole blocks.
std::optional<Image> courtAt(int x, int y, int scale)
{
    std::string why;
    return shrinkBlocks(crop(captureScreen(), x, y, screenWidth * scale, screenHeight * scale), scale, why);
}

// The game's pictures with the paddles and the ball transparent all over.
void makeBatAndBallTransparent(const GameDirectory& scratch)
{
    scratch.write("paddle.bmp", bmpBytes(BmpShape{paddleWidth, paddleHeight}, 0));
    for (int i = 0; i < 8; i++)
        scratch.write("N" + std::to_string(i) + ".bmp", bmpBytes(BmpShape{ballWidth, ballHeight}, 0));
}

TEST(Window, FullScreenGivenAnotherSizeKeepsTheCourtWholeAndCentred)
{
    GameDirectory scratch("resized");
    makeBatAndBallTransparent(scratch);
    Program program(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(scratch.ledger()));
    // With no window manager, the window covers the 2600x2000 screen.
    const std::optional<GameWindow> window =
        waitForGameWindow("rally", 2600, 2000, 20, [&] { return program.running(); });
    ASSERT_TRUE(window) << "no 2600x2000 window named rally within 20 s" << describeEndOf(program);
    ASSERT_TRUE(serveAsAPlayer([] { tapKey("space", 0.05); },
                               [&] { return courtAt(window->x + 20, window->y + 40, 4); }, "the game's window"));

    struct Size {
        int width;
        int height;
        int scale;
        int left;
        int top;
    };
    const Size sizes[] = {{2600, 2000, 4, 20, 40}, {1400, 1000, 2, 60, 20}, {700, 500, 1, 30, 10},
                          {1919, 1441, 2, 319, 240}};
    for (const Size& size : sizes) {
        if (size.width != 2600)
            runShell("xdotool windowsize " + std::to_string(window->id) + " " + std::to_string(size.width) + " " +
                     std::to_string(size.height));
        std::string why;
        const double deadline = nowSeconds() + 10;
        do
            why = courtPlacedWrongly(size.width, size.height, size.scale, size.left, size.top);
        while (!why.empty() && nowSeconds() < deadline && program.running());
        EXPECT_EQ(why, "") << "in a window of " << size.width << "x" << size.height << ", the court at x"
                           << size.scale << " from (" << size.left << ", " << size.top << ")";
    }
    kill(program.pid(), SIGTERM);
    expectCleanGameEnd(program.waitForEnd(10), scratch.ledger(), "after SIGTERM", 2600, 2000);
}

// Two monitors side by side (RandR), the pointer on the right one: the game
// opens full screen on that one, at its size, the court at the largest scale
// that fits it, centred in it.
class TwoMonitors : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* monitor : {"left 1300/0x2000/0+0+0", "right 1300/0x2000/0+1300+0"}) {
            const CommandResult set = runShell(std::string("xrandr --setmonitor ") + monitor + " none 2>&1");
            ASSERT_EQ(set.status, 0) << "xrandr --setmonitor " << monitor << ": " << set.output;
        }
    }
    void TearDown() override
    {
        runShell("xrandr --delmonitor left 2>&1; xrandr --delmonitor right 2>&1");
        pointAt(0, 0);
    }
};

TEST_F(TwoMonitors, FullScreenOpensOnTheMonitorHoldingThePointer)
{
    GameDirectory scratch("two-monitors");
    makeBatAndBallTransparent(scratch);
    pointAt(2000, 1000);
    Program program(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(scratch.ledger()));
    const std::optional<GameWindow> window =
        waitForGameWindow("rally", 1300, 2000, 20, [&] { return program.running(); });
    ASSERT_TRUE(window) << "no 1300x2000 window named rally within 20 s" << describeEndOf(program);
    EXPECT_EQ(window->x, 1300);
    EXPECT_EQ(window->y, 0);
    ASSERT_TRUE(serveAsAPlayer([] { tapKey("space", 0.05); },
                               [&] { return courtAt(window->x + 10, window->y + 520, 2); }, "the game's window"));
    std::string why;
    const double deadline = nowSeconds() + 10;
    do
        why = courtPlacedWrongly(1300, 2000, 2, 10, 520, window->x, window->y);
    while (!why.empty() && nowSeconds() < deadline && program.running());
    EXPECT_EQ(why, "") << "on the right monitor, the court at x2 from (10, 520) of the window";
    kill(program.pid(), SIGTERM);
    expectCleanGameEnd(program.waitForEnd(10), scratch.ledger(), "after SIGTERM", 1300, 2000);
}

// What xwininfo or xprop says of the window, or a failure.
std::string windowFacts(const std::string& command, const GameWindow& window)
{
    const CommandResult result = runShell(command + " -id " + std::to_string(window.id) + " 2>&1");
    EXPECT_EQ(result.status, 0) << command << ": " << result.output;
    return result.output;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The opening court, in the window, shown at `scale`: a few screenshots are
// allowed for one taken while the window was between two frames.
void expectOpeningCourt(const GameRun& game)
{
    std::string why;
    Image shot;
    for (int attempt = 0; attempt < 5; attempt++) {
        shot = game.screenshot();
        why = "";
        const std::optional<Image> picture = shrinkBlocks(shot, game.scale, why);
        if (picture)
            why = differencesFromOpeningCourt(*picture);
        if (why.empty())
            return;
    }
    ADD_FAILURE() << "at scale " << game.scale << ": " << why << " " << keep(shot, "court");
}

TEST(Window, WindowedIsAnOrdinaryNamedWindowWithTheGamesIcon)
{
    GameRun game({"--windowed"});
    ASSERT_TRUE(game.waitUntilPlaying());
    EXPECT_FALSE(game.window.fullScreen) << "the picture is not in the named window";

    // A window the window manager manages (not override-redirect), of the
    // court's size; its name and class are the game's.
    const std::string info = windowFacts("xwininfo", game.window);
    EXPECT_TRUE(contains(info, "Override Redirect State: no")) << info;
    EXPECT_TRUE(contains(info, "Width: 640\n") && contains(info, "Height: 480\n")) << info;
    const std::string properties = windowFacts("xprop WM_NAME WM_CLASS", game.window);
    EXPECT_TRUE(contains(properties, "WM_NAME(STRING) = \"rally\"\n")) << properties;
    EXPECT_TRUE(contains(properties, "WM_CLASS(STRING) = \"rally\", \"rally\"\n")) << properties;

    // The icon the window hands its window manager, read back from the X
    // server, is the generator's XPM as ImageMagick reads it.
    const CommandResult icon =
        runShell(std::string(RALLY_WINDOW_ICON) + " " + std::to_string(game.window.id));
    ASSERT_EQ(icon.status, 0) << "the window has no icon pixmap";
    const CommandResult drawn = runShell("convert " + std::string(RALLY_ASSETS) + "/icons/rally.xpm -depth 8 ppm:-");
    ASSERT_EQ(drawn.status, 0) << "convert could not read the XPM";
    const Image shownIcon = parsePpm(icon.output);
    const Image xpmIcon = parsePpm(drawn.output);
    ASSERT_EQ(shownIcon.width, xpmIcon.width);
    ASSERT_EQ(shownIcon.height, xpmIcon.height);
    int wrong = 0;
    for (std::size_t i = 0; i < xpmIcon.pixels.size(); i++)
        wrong += shownIcon.pixels[i] != xpmIcon.pixels[i];
    EXPECT_EQ(wrong, 0) << "pixels of the window's icon that are not the XPM's";

    expectOpeningCourt(game);

    // Escape ends it.
    {
        HeldKey escape("Escape");
        const double deadline = nowSeconds() + 10;
        while (game.program.running() && nowSeconds() < deadline)
            sleepSeconds(0.01);
    }
    game.expectCleanEnd(game.program.waitForEnd(10), "after Escape");
}

class WindowScale : public testing::TestWithParam<int> {};

TEST_P(WindowScale, ShowsEachPixelAsAnExactBlock)
{
    const int scale = GetParam();
    GameRun game({"--scale", std::to_string(scale)}, scale);
    ASSERT_TRUE(game.waitUntilPlaying());
    EXPECT_FALSE(game.window.fullScreen) << "the picture is not in the named window";
    const std::string info = windowFacts("xwininfo", game.window);
    EXPECT_TRUE(contains(info, "Override Redirect State: no")) << info;
    EXPECT_TRUE(contains(info, "Width: " + std::to_string(640 * scale) + "\n") &&
                contains(info, "Height: " + std::to_string(480 * scale) + "\n"))
        << info;

    expectOpeningCourt(game);

    // Still the same picture a while later, the ball elsewhere: the pages
    // stay whole however often they are shown.
    sleepSeconds(1);
    Image shot = game.screenshot();
    std::string why;
    std::optional<Image> picture;
    for (int attempt = 0; attempt < 5 && !picture; attempt++) {
        shot = game.screenshot();
        picture = shrinkBlocks(shot, scale, why);
    }
    ASSERT_TRUE(picture) << why << " " << keep(shot, "later");
    Scene court;
    court.ballShown = false;
    int outsideBall = 0;
    for (int y = 0; y < screenHeight; y++)
        for (int x = 0; x < screenWidth; x++)
            outsideBall += picture->at(x, y) != expectedAt(court, x, y);
    // The ball (26 x 26 of its pixels at most) and perhaps a score that
    // changed: never more than a few hundred pixels.
    EXPECT_LT(outsideBall, 1000) << "pixels that are neither the court nor the paddles; " << keep(shot, "later");
    game.end();
}

INSTANTIATE_TEST_SUITE_P(TwoThreeFour, WindowScale, testing::Values(2, 3, 4),
                         [](const testing::TestParamInfo<int>& testCase) {
                             return "Scale" + std::to_string(testCase.param);
                         });

// The window manager's close button (the close request it sends) ends a
// windowed game, whatever its scale.
class WindowClose : public testing::TestWithParam<int> {};

TEST_P(WindowClose, CloseRequestEndsTheGame)
{
    const int scale = GetParam();
    GameRun game(scale == 1 ? std::vector<std::string>{"--windowed"}
                            : std::vector<std::string>{"--scale", std::to_string(scale)},
                 scale);
    ASSERT_TRUE(game.waitUntilPlaying());
    const CommandResult sent = runShell(std::string(RALLY_SEND_CLOSE) + " " + std::to_string(game.window.id));
    EXPECT_EQ(sent.status, 0) << "send_close";
    game.expectCleanEnd(game.program.waitForEnd(10), "after the close request");
}

INSTANTIATE_TEST_SUITE_P(OneAndTwo, WindowClose, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& testCase) {
                             return "Scale" + std::to_string(testCase.param);
                         });

}  // namespace
