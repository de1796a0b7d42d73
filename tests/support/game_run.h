// The real game, started in a scratch directory holding copies of its ten
// pictures, with the bitmap ledger loaded: waited for until it plays, looked
// at, and ended.
#pragma once

#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class GameRun {
    GameDirectory scratch{"end-to-end"};  // made before the game starts, removed after it has gone

public:
    // Starts the game with `arguments`; its window shows each pixel of the
    // game as a `scale` x `scale` block (--scale). `environment` adds
    // entries; a library to preload goes after the ledger.
    explicit GameRun(const std::vector<std::string>& arguments = {}, int scale = 1,
                     const std::vector<std::string>& environment = {});

    std::string ledger() const { return scratch.ledger(); }

    // Waits for the game's window (640 x 480 times the scale) and for its
    // first frame (until then the window shows the pages cleared to one
    // colour), and points at the window so that it has the keyboard: the
    // court still, the controls shown. False, with a failure recorded, when
    // either does not come.
    bool waitUntilReady();

    // Waits until ready, then serves as a player does, with Space through
    // XTEST, and waits for play to begin (serveAsAPlayer).
    bool waitUntilPlaying();

    // The court as the window shows it now, shrunk to 640 x 480; nothing
    // when the window does not show whole blocks.
    std::optional<Image> court() const;

    // Nothing while the game runs; else how it ended.
    std::string howItEnded();

    // What the window shows now, at its full size.
    Image screenshot() const;

    // Asks the game to end with SIGTERM and expects it to end cleanly.
    void end();

    // Status 0 from its normal shutdown, quiet, and every bitmap of the game
    // destroyed once (see expectCleanGameEnd), its display pages of the
    // window's size.
    void expectCleanEnd(const ProgramEnd& end, const std::string& how) const;

    int scale;
    Program program;
    GameWindow window;
};

// The environment entries that load the benchmark's show clock into a game
// (bench/show_clock.c), which writes the times of the pages it shows to
// `clockFile` as it ends; and how many it showed between two times of the
// monotonic clock (nowSeconds).
std::vector<std::string> showClockEnvironment(const std::string& clockFile);
int pagesShown(const std::string& clockFile, double from, double to);

// Waits until `deadline` for the first frame of a game (anything with
// screenshot() and program) to show: until then the window shows the pages
// cleared to one colour. True when it did; false, with a failure recorded
// that names `where` ("the game's window") and keeps the last screenshot,
// when it did not or the game ended.
template <typename Game>
bool waitForFirstFrame(Game& game, double deadline, const std::string& where)
{
    Image shot;
    do {
        shot = game.screenshot();
        if (!isOneColour(shot))
            return true;
        sleepSeconds(0.05);
    } while (nowSeconds() < deadline && game.program.running());
    ADD_FAILURE() << where << " showed one colour only for 20 s" << describeEndOf(game.program) << "; "
                  << keep(shot, "opening");
    return false;
}

// Takes screenshots of a game (anything with screenshot()) until `done` says
// yes of one, for up to `timeoutSeconds`; gives the last one taken.
template <typename Game>
Image watchUntil(const Game& game, double timeoutSeconds, const std::function<bool(const Image&)>& done,
                 bool& happened)
{
    const double deadline = nowSeconds() + timeoutSeconds;
    Image shot;
    do {
        shot = game.screenshot();
        happened = done(shot);
    } while (!happened && nowSeconds() < deadline);
    return shot;
}
