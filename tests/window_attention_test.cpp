// The real game waits while its window is hidden (unmapped, as a window
// manager unmaps a minimised window) or without the keyboard: nothing moves,
// keys held as the focus went stay released, and play goes on from where it
// stopped, with no burst of steps; every request to end still ends it.
// Screen with no window manager; the desktops' own tests do the same through
// openbox's and mutter's own minimising.
#include "desktop_play.h"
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

TEST(WindowAttention, WithoutTheKeyboardNothingMovesAndPlayGoesOnWhereItStopped)
{
    const GameDirectory shows("attention-shows");
    GameRun game({"--windowed"}, 1, showClockEnvironment(shows.file("shows")));
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(0.3);  // the ball off the middle, where PAUSED will show
    takeFocusAway();
    const double takenAway = nowSeconds();
    sleepSeconds(0.2);  // the game sees it at its next frame
    const Image still = game.screenshot();
    // The court says why it stands still, as the players' own pause does.
    EXPECT_EQ(differencesFromOpeningCourt(still, true), "") << "waiting; " << keep(still, "waiting");
    EXPECT_TRUE(standsStill(game, still, 2)) << "the game played on without the keyboard";
    // Waiting, it sleeps: no core kept busy for as long as the wait lasts.
    EXPECT_LT(processorShareWithTheXServer(game.program.pid(), 1), mostIdleShare)
        << "of a core used by the game and the X server while it waits";
    const double givenBack = nowSeconds();
    giveFocusBack(game);
    EXPECT_EQ(playWentOnFrom(still, givenBack, [&game] { return std::optional<Image>(game.screenshot()); }), "");
    // The word goes as play goes on.
    bool plain = false;
    const Image shot = watchUntil(game, 2, [](const Image& s) { return differencesFromOpeningCourt(s).empty(); },
                                  plain);
    EXPECT_TRUE(plain) << "PAUSED still shown once play went on: " << differencesFromOpeningCourt(shot) << " "
                       << keep(shot, "back");
    game.end();
    // The waiting court is drawn and shown once, not again while the wait lasts.
    EXPECT_EQ(pagesShown(shows.file("shows"), takenAway + 0.2, givenBack), 0) << "pages shown while waiting";
    EXPECT_GT(pagesShown(shows.file("shows"), 0, takenAway), 10) << "pages shown before the wait";
}

TEST(WindowAttention, UnmappedNothingMovesAndPlayGoesOnWhereItStopped)
{
    GameRun game({"--windowed"});
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(0.3);
    // What the window showed as it went is what it shows when it comes back.
    // The wait outlasts the serve: a game that played on would let in a point.
    runCommand("xdotool windowunmap --sync " + std::to_string(game.window.id));
    sleepSeconds(3);
    const double givenBack = nowSeconds();
    runCommand("xdotool windowmap --sync " + std::to_string(game.window.id));
    giveFocusBack(game);
    const Image back = game.screenshot();
    EXPECT_TRUE(scoresAreNil(back)) << "a point was scored while the window was unmapped; " << keep(back, "back");
    EXPECT_EQ(playWentOnFrom(back, givenBack, [&game] { return std::optional<Image>(game.screenshot()); }), "");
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

// How the game is made to wait, and how the wait ends.
struct Wait {
    const char* name;
    std::function<void(const GameRun&)> begin;
    std::function<void(const GameRun&)> end;
};

void PrintTo(const Wait& wait, std::ostream* out)
{
    *out << wait.name;
}

class WindowAttentionWait : public testing::TestWithParam<Wait> {};

// A key held as the wait began and let go during it was let go where the game
// could not hear it: pressed again once play goes on, it counts the first
// time, not only from its next press.
TEST_P(WindowAttentionWait, KeyLetGoDuringTheWaitCountsAtItsFirstPressAfter)
{
    GameRun game({"--windowed"});
    ASSERT_TRUE(game.waitUntilPlaying());
    HeldKey down("a");
    sleepSeconds(0.2);
    GetParam().begin(game);
    sleepSeconds(0.3);
    down.release();
    sleepSeconds(0.3);
    GetParam().end(game);
    sleepSeconds(0.3);
    const int before = paddleTop(game.screenshot(), leftSide);
    EXPECT_GT(before, paddleStartY) << "the paddle did not move while the key was held";
    tapKey("a", 0.4);
    sleepSeconds(0.1);
    EXPECT_GT(paddleTop(game.screenshot(), leftSide), before + 30)
        << "the key, let go during the wait, did not move the paddle when pressed again after it";
    game.end();
}

INSTANTIATE_TEST_SUITE_P(
    EachWait, WindowAttentionWait,
    testing::Values(Wait{"FocusTaken", [](const GameRun&) { takeFocusAway(); }, giveFocusBack},
                    Wait{"Unmapped",
                         [](const GameRun& game) {
                             runCommand("xdotool windowunmap --sync " + std::to_string(game.window.id));
                         },
                         [](const GameRun& game) {
                             runCommand("xdotool windowmap --sync " + std::to_string(game.window.id));
                             giveFocusBack(game);
                         }}),
    [](const testing::TestParamInfo<Wait>& testCase) { return std::string(testCase.param.name); });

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
