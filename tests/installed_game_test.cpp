// An installed game, started as a player starts it: the command on the PATH,
// run from / (so that nothing but the command can lead it to its pictures),
// on a real X screen. It must show the court and the paddles at their start,
// pixel for pixel as its own pictures show them, and end on Escape through
// its normal shutdown: status 0, quiet, every bitmap destroyed once.
//
// The command is the one named by RALLY_COMMAND; tests/install_test.sh runs
// this program once for each way of installing the game.
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

std::string describe(const ProgramEnd& end)
{
    if (end.timedOut)
        return "still running after the wait (then killed)";
    return (end.exited ? "exit status " + std::to_string(end.status) : "ended by signal " + std::to_string(end.signal)) +
           ", stderr \"" + end.errorOutput + "\"";
}

TEST(InstalledGame, ShowsTheCourtAndPaddlesAndEndsOnEscape)
{
    const char* command = std::getenv("RALLY_COMMAND");
    ASSERT_NE(command, nullptr) << "RALLY_COMMAND names no installed command";
    char ledger[] = "/tmp/rally-installed-ledger-XXXXXX";
    const int ledgerFile = mkstemp(ledger);
    ASSERT_GE(ledgerFile, 0);

    // The ledger is loaded into the launcher too, and so into the program it
    // becomes; the program writes it last, at its exit.
    Program game(command, "/", bitmapLedgerEnvironment(ledger));
    const std::optional<GameWindow> window =
        waitForGameWindow("rally", screenWidth, screenHeight, 30, [&game] { return game.running(); });
    ASSERT_TRUE(window) << "no window named rally showing 640x480 pixels within 30 s; the game: "
                        << describe(game.waitForEnd(0));
    pointAt(window->x + screenWidth / 2, window->y + screenHeight / 2);
    ASSERT_TRUE(serveAsAPlayer([] { tapKey("space", 0.05); },
                               [&] { return crop(captureScreen(), window->x, window->y, screenWidth, screenHeight); },
                               "the installed game's window"));

    // Until its first frame the window shows the cleared pages; then, once
    // served, all but the ball is the court and the paddles at their start.
    const double deadline = nowSeconds() + 30;
    Image shot;
    std::string wrong;
    do {
        shot = crop(captureScreen(), window->x, window->y, screenWidth, screenHeight);
        wrong = differencesFromOpeningCourt(shot);
    } while (!wrong.empty() && nowSeconds() < deadline && game.running());
    EXPECT_EQ(wrong, "") << keep(shot, "installed");

    tapKey("Escape", 0.3);
    expectCleanGameEnd(game.waitForEnd(20), ledger, "after Escape");
    close(ledgerFile);
    std::remove(ledger);
}

}  // namespace
