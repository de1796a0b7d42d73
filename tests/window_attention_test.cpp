// The real game waits while its window is hidden (unmapped, as a window
// manager unmaps a minimised window) or without the keyboard: nothing moves,
// keys held as the focus went stay released, and play goes on from where it
// stopped, with no burst of steps; every request to end still ends it.
// Screen with no window manager; the desktops' own tests do the same through
// openbox's and mutter's own minimising.
#include "game_run.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

struct Place {
    int x;
    int y;
};

// The middle of what differs from the court with the paddles at their start
// between the score row and the paddles' columns: the ball, while nobody
// plays.
std::optional<Place> ballPlace(const Image& shot)
{
    const Scene court;
    int left = screenWidth, right = -1, top = screenHeight, bottom = -1;
    for (int y = 16; y < screenHeight; y++)
        for (int x = paddleWidth; x < rightPaddleX; x++)
            if (shot.at(x, y) != expectedAt(court, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return std::nullopt;
    return Place{(left + right) / 2, (top + bottom) / 2};
}

// Where the paddle of a side shows (its top), or -1.
int paddleTop(const Image& shot, Side side)
{
    const int left = side == leftSide ? 0 : rightPaddleX;
    for (int y = 0; y <= paddleLowestY; y++) {
        Scene scene;
        (side == leftSide ? scene.leftPaddleY : scene.rightPaddleY) = y;
        if (differences(shot, scene, {left, y, paddleWidth, paddleHeight}) == 0)
            return y;
    }
    return -1;
}

unsigned long rootWindow()
{
    return std::stoul(runCommand("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'"), nullptr,
                      0);
}

void takeFocusAway()
{
    // The focus on the root window: the keyboard goes to no game window,
    // wherever the pointer is.
    runCommand("xdotool windowfocus " + std::to_string(rootWindow()));
}

void giveFocusBack(const GameRun& game)
{
    runCommand("xdotool windowfocus " + std::to_string(game.window.id));
}

bool samePicture(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (std::size_t i = 0; i < a.pixels.size(); i++)
        if (a.pixels[i] != b.pixels[i])
            return false;
    return true;
}

// Screenshots for `seconds`: true when every one was the same as `first`.
bool standsStill(const GameRun& game, const Image& first, double seconds)
{
    const double end = nowSeconds() + seconds;
    while (nowSeconds() < end) {
        const Image shot = game.screenshot();
        if (!samePicture(shot, first))
            return false;
        sleepSeconds(0.05);
    }
    return true;
}

// The first screenshot unlike `still`, within 10 s.
Image firstChange(const GameRun& game, const Image& still, bool& changed)
{
    return watchUntil(game, 10, [&still](const Image& shot) { return !samePicture(shot, still); }, changed);
}

// Once play goes on, the ball is about where it stopped: a few steps on,
// 2 pixels a step each way, not the 2 s of steps the wait lasted.
void expectPlayGoesOnFrom(GameRun& game, const Image& still, const std::string& after)
{
    const std::optional<Place> stopped = ballPlace(still);
    ASSERT_TRUE(stopped) << "no ball on the court " << keep(still, "stopped");
    bool changed = false;
    const Image moving = firstChange(game, still, changed);
    ASSERT_TRUE(changed) << "the game did not go on " << after << describeEndOf(game.program);
    const std::optional<Place> resumed = ballPlace(moving);
    ASSERT_TRUE(resumed) << "no ball on the court " << keep(moving, "resumed");
    EXPECT_LE(std::abs(resumed->x - stopped->x), 30) << after << ": the ball jumped " << keep(moving, "resumed");
    EXPECT_LE(std::abs(resumed->y - stopped->y), 30) << after << ": the ball jumped " << keep(moving, "resumed");
}

TEST(WindowAttention, WithoutTheKeyboardNothingMovesAndPlayGoesOnWhereItStopped)
{
    GameRun game({"--windowed"});
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(0.3);
    takeFocusAway();
    sleepSeconds(0.2);  // the game sees it at its next frame
    const Image still = game.screenshot();
    EXPECT_TRUE(standsStill(game, still, 2)) << "the game played on without the keyboard";
    giveFocusBack(game);
    expectPlayGoesOnFrom(game, still, "once the window had the keyboard again");
    game.end();
}

TEST(WindowAttention, UnmappedNothingMovesAndPlayGoesOnWhereItStopped)
{
    GameRun game({"--windowed"});
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(0.3);
    // What the window showed as it went is what it shows when it comes back.
    runCommand("xdotool windowunmap --sync " + std::to_string(game.window.id));
    sleepSeconds(2.5);
    runCommand("xdotool windowmap --sync " + std::to_string(game.window.id));
    giveFocusBack(game);
    const Image back = game.screenshot();
    expectPlayGoesOnFrom(game, back, "once the window was mapped again");
    game.end();
}

TEST(WindowAttention, KeyHeldAsTheFocusWentStaysReleased)
{
    GameRun game({"--windowed"});
    ASSERT_TRUE(game.waitUntilPlaying());
    HeldKey up("q");
    sleepSeconds(0.2);
    takeFocusAway();
    sleepSeconds(0.3);
    giveFocusBack(game);
    sleepSeconds(0.3);
    const int first = paddleTop(game.screenshot(), leftSide);
    sleepSeconds(0.5);
    const int later = paddleTop(game.screenshot(), leftSide);
    EXPECT_LT(first, paddleStartY) << "the paddle did not move while the key was held";
    EXPECT_EQ(later, first) << "the paddle moved on after the focus came back, the key unpressed since";
    up.release();
    // Pressed again, it moves the paddle again.
    tapKey("a", 0.4);
    sleepSeconds(0.1);
    EXPECT_GT(paddleTop(game.screenshot(), leftSide), later + 30) << "the paddle did not move after the focus came back";
    game.end();
}

struct EndingRequest {
    const char* name;
    std::function<void(GameRun&)> send;
};

void PrintTo(const EndingRequest& request, std::ostream* out)
{
    *out << request.name;
}

class WindowAttentionEnding : public testing::TestWithParam<EndingRequest> {};

TEST_P(WindowAttentionEnding, EndsTheWaitingGameThroughItsNormalShutdown)
{
    GameRun game({"--windowed"});
    ASSERT_TRUE(game.waitUntilPlaying());
    takeFocusAway();
    sleepSeconds(0.3);
    GetParam().send(game);
    game.expectCleanEnd(game.program.waitForEnd(10), std::string("waiting, after ") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    EachRequest, WindowAttentionEnding,
    testing::Values(EndingRequest{"CloseButton",
                                  [](GameRun& game) {
                                      EXPECT_EQ(runShell(std::string(RALLY_SEND_CLOSE) + " " +
                                                         std::to_string(game.window.id))
                                                    .status,
                                                0);
                                  }},
                    EndingRequest{"Sigint", [](GameRun& game) { kill(game.program.pid(), SIGINT); }},
                    EndingRequest{"Sigterm", [](GameRun& game) { kill(game.program.pid(), SIGTERM); }},
                    EndingRequest{"Sighup", [](GameRun& game) { kill(game.program.pid(), SIGHUP); }},
                    EndingRequest{"Unmapped", [](GameRun& game) {
                                      runCommand("xdotool windowunmap --sync " + std::to_string(game.window.id));
                                      kill(game.program.pid(), SIGTERM);
                                  }}),
    [](const testing::TestParamInfo<EndingRequest>& testCase) { return std::string(testCase.param.name); });

}  // namespace
