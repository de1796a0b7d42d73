// How often the game has the keyboard when it opens on GNOME's compositor:
// not a test but a count, run by hand on mutter (see docs/DEVELOPING.md):
//
//   tests/support/with_mutter.sh build/tests/focus_count [LAUNCHES]
//
// Each launch opens a stand-in for the terminal a player types `rally` in (a
// Wayland window with a text field, zenity's entry), types a key into it from
// mutter's own seat, and then starts the game in one of two ways: as a
// terminal starts it, or as a desktop's launcher does, with a
// DESKTOP_STARTUP_ID (tests/support/launch_game.c). Once the game shows, an
// Escape typed at the seat either ends it (the game had the keyboard) or
// not (then SIGTERM ends it). Both full screen (the default) and --windowed.
#include "desktop_play.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Whether a window named "rally" is viewable on the X display.
bool gameShows()
{
    return runShell("xdotool search --onlyvisible --name '^rally$' >/dev/null 2>&1").status == 0;
}

// One launch: true when the game had the keyboard.
bool launchHadKeyboard(GnomeSeat& seat, bool launcher, bool windowed)
{
    // The terminal stand-in, with the keyboard, a key typed into it.
    const std::string terminal = "GDK_BACKEND=wayland zenity --entry --title terminal >/dev/null 2>&1 & echo $!";
    const std::string terminalPid = runShell(terminal).output;
    sleepSeconds(1.5);
    seat.tap(seatShift, 0.05);
    sleepSeconds(0.2);

    GameDirectory scratch("focus-count");
    std::vector<std::string> arguments;
    if (launcher)
        arguments.push_back(RALLY_PROGRAM);
    if (windowed)
        arguments.push_back("--windowed");
    Program game(launcher ? RALLY_LAUNCH_GAME : RALLY_PROGRAM, scratch.path, {}, arguments);
    const double deadline = nowSeconds() + 20;
    while (!gameShows() && game.running() && nowSeconds() < deadline)
        sleepSeconds(0.05);
    sleepSeconds(0.5);  // its first frames
    seat.tap(seatEscape, 0.1);
    const double ending = nowSeconds();
    while (game.running() && nowSeconds() < ending + 3)
        sleepSeconds(0.05);
    const bool hadKeyboard = !game.running();
    if (!hadKeyboard)
        kill(game.pid(), SIGTERM);
    game.waitForEnd(10);
    runShell("kill " + terminalPid + " 2>/dev/null");
    sleepSeconds(0.3);
    return hadKeyboard;
}

}  // namespace

int main(int argc, char** argv)
{
    const int launches = argc > 1 ? std::atoi(argv[1]) : 20;
    GnomeSeat seat;
    std::string why;
    if (!seat.ready(why)) {
        std::fprintf(stderr, "focus_count: %s\n", why.c_str());
        return 1;
    }
    if (runShell("command -v zenity >/dev/null").status != 0) {
        std::fprintf(stderr, "focus_count: needs zenity for the terminal's stand-in\n");
        return 1;
    }
    for (const bool windowed : {false, true})
        for (const bool launcher : {false, true}) {
            int had = 0;
            for (int i = 0; i < launches; i++)
                had += launchHadKeyboard(seat, launcher, windowed);
            std::printf("%-11s %-34s had the keyboard in %d of %d launches\n", windowed ? "--windowed" : "full screen",
                        launcher ? "with a launcher's DESKTOP_STARTUP_ID" : "from a terminal", had, launches);
            std::fflush(stdout);
        }
    return 0;
}
