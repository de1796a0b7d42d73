// The real game on GNOME's own compositor: mutter, headless, with one
// 1920x1080 virtual monitor and the game an X client through Xwayland
// (with_mutter.sh). The keys come from mutter's own seat (its RemoteDesktop
// interface), so they reach the game only as a player's would, through the
// compositor and the keyboard focus it gives; what the monitor shows comes
// from mutter's screen cast through PipeWire. XTEST keys would enter the X
// server directly and prove nothing here, so none are used.
//
// Where mutter could not be started, with_mutter.sh skips the whole run.
#include "desktop_play.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int monitorWidth = 1920;
constexpr int monitorHeight = 1080;

class OnGnome : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(seat.ready(why)) << why;
    }

    std::optional<Image> waitForCourt(Program& game, Image& shot)
    {
        return waitForCentredCourt(seat, game, shot, monitorWidth, monitorHeight);
    }

    // Served as a player does, with Space from the seat.
    bool serve(Program& game)
    {
        return serveAsAPlayer([this] { seat.tap(seatSpace, 0.05); },
                              [this, &game] {
                                  Image shot;
                                  return waitForCourt(game, shot);
                              },
                              "the seat's monitor");
    }

    std::optional<Image> court(Program& game)
    {
        Image shot;
        return waitForCourt(game, shot);
    }

    GnomeSeat seat;
};

TEST_F(OnGnome, FullScreenCourtIsCrispCentredAndPlayedFromTheSeat)
{
    GameDirectory scratch("mutter");
    Program game(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(scratch.ledger()));
    ASSERT_TRUE(serve(game));
    Image shot;
    const std::optional<Image> opening = waitForCourt(game, shot);
    ASSERT_TRUE(opening);
    EXPECT_EQ(differencesFromOpeningCourt(*opening), "") << keep(shot, "mutter-opening");

    // Started, the game has the keyboard: the seat's keys move the paddles,
    // nobody having clicked anything.
    expectSeatKeysMoveThePaddles(seat, [this, &game] { return court(game); });

    seat.tap(seatEscape, 0.2);
    expectCleanGameEnd(game.waitForEnd(10), scratch.ledger(), "on GNOME, after Escape from the seat", monitorWidth,
                       monitorHeight);
}

// Minimised (as its title bar's button or Super+H minimises it), the game
// waits; shown again, it goes on where it stopped.
TEST_F(OnGnome, MinimisedTheGameWaitsAndGoesOnWhereItStopped)
{
    GameDirectory scratch("mutter-minimised");
    Program game(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(scratch.ledger()));
    ASSERT_TRUE(serve(game));
    sleepSeconds(0.3);  // the ball off the middle, where PAUSED will show
    expectWaitWhileMinimised([this, &game] { return court(game); }, "mutter");
    seat.tap(seatEscape, 0.2);
    expectCleanGameEnd(game.waitForEnd(10), scratch.ledger(), "on GNOME, minimised and back, after Escape",
                       monitorWidth, monitorHeight);
}

// Started as GNOME's launcher starts it, with a DESKTOP_STARTUP_ID: the
// launch is completed and the keyboard is the game's.
TEST_F(OnGnome, LaunchedWithAStartupIdTheLaunchCompletesAndTheKeysArrive)
{
    GameDirectory scratch("mutter-launch");
    std::vector<std::string> arguments = bitmapLedgerEnvironment(scratch.ledger());
    arguments.push_back(RALLY_PROGRAM);
    Program launcher(RALLY_LAUNCH_GAME, scratch.path, {}, arguments);
    ASSERT_TRUE(court(launcher));
    seat.tap(seatEscape, 0.2);
    const ProgramEnd end = launcher.waitForEnd(10);
    expectCleanGameEnd(end, scratch.ledger(), "launched on GNOME, after Escape from the seat", monitorWidth,
                       monitorHeight);
    EXPECT_NE(end.output.find("\ncompleted after "), std::string::npos) << "the launch was never completed: "
                                                                          << end.output;
}

}  // namespace
