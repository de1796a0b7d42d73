// rally: a two-player bat-and-ball game for one screen, one keyboard and two
// pads, or for two machines online.
//
// The entry function reads the command line, then owns everything of the game
// for the whole run: it starts the game (the screen, the pages and the
// drawing's bitmaps), plays the match one frame per 1/60 s until Escape, and
// destroys each bitmap once.
#include "drawing/court_drawing.h"
#include "frame/frame.h"
#include "frame/online_frame.h"
#include "input/controls.h"
#include "pacing/pacing.h"
#include "pads/pads.h"
#include "rules/match.h"
#include "screen/screen.h"
#include "sound/sound.h"
#include "start/command_line.h"
#include "start/stack_room.h"
#include "start/standard_streams.h"
#include "start/startup.h"
#include "ending/signals.h"
#include "ending/startup_error.h"
#include "x11/window_attention.h"
#include "x11/window_manners.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Writes the help or the version on stdout; a failed write (a full disk, a
// closed pipe) is said on stderr, status 1.
int printText(const std::string& text, const char* what)
{
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    std::fprintf(stderr, "rally: cannot write %s: %s\n", what, std::strerror(errno));
    return 1;
}

// The game, from the start to its status.
int play(int argc, char** argv)
{
    // Before anything can open a file or write a line.
    if (!openClosedStandardStreams()) {
        std::fputs("rally: cannot open /dev/null in place of a closed standard stream\n", stderr);
        return 1;
    }

    // Before any other thread exists: every thread started after keeps the
    // signals that would end the game blocked, and the watch takes them.
    if (!startEndWatch())
        return 1;

    const CommandLine commandLine = parseCommandLine(argc, argv);
    switch (commandLine.request) {
    case CommandLineRequest::showHelp:
        return printText(helpText(), "the help");
    case CommandLineRequest::showVersion:
        return printText(versionText(), "the version");
    case CommandLineRequest::refuse:
        std::fprintf(stderr, "rally: %s\nTry 'rally --help'.\n", commandLine.mistake.c_str());
        return 2;
    case CommandLineRequest::play:
        break;
    }

    // Online, the port is had or the host's name found before anything shows.
    std::optional<OnlineGame> online;
    if (commandLine.online.role != OnlineRole::none) {
        online.emplace();
        std::string failure;
        if (!startOnline(*online, commandLine.online, failure)) {
            std::fprintf(stderr, "rally: %s\n", failure.c_str());
            return 1;
        }
    }

    std::optional<CourtDrawing> drawing;
    Match match = newMatch();
    Controls controls;
    // Before the library's threads: it names the stream in the environment.
    std::optional<Sound> sound(std::in_place, commandLine.muted);

    try {
        startGame(commandLine.screen, drawing);
    } catch (const StartupError& failure) {
        // One line: none if a failure of the display's watch said it first.
        failGame(std::string("rally: ") + failure.what() + "\n");
        endingGame(1);
        endGame(drawing);
        return 1;
    }

    StepClock clock = startStepClock();
    bool sdlPartsStarted = false;
    // The pads are looked for and the sound is opened (on a thread of its
    // own) once the court shows, so that it shows no later for them. SDL
    // starts its parts one at a time, and this order is what keeps them
    // apart without the main thread ever waiting: the pads' part is up
    // before the sound's thread exists, and that thread, which a server
    // that never answers may keep, alone holds SDL's lock from then on
    // (stopPads only tries it).
    const auto courtShown = [&] {
        announceWindowShown();
        if (!sdlPartsStarted) {
            startPads();
            sound->start();
            sdlPartsStarted = true;
        }
    };
    if (online) {
        // Online the game never waits for its window: the other player plays
        // on, and the side ahead in time lets its steps come a little later.
        while (runOnlineFrame(*online, controls, *drawing, &*sound)) {
            courtShown();
            clock.startNanoseconds += online->slowByNanoseconds;
            waitForNextStep(clock);
        }
    }
    while (!online && runFrame(match, controls, *drawing, &*sound)) {
        courtShown();
        // Hidden or without the keyboard, the game waits, saying so and
        // silently; then it goes on from where it stopped, the steps counted
        // afresh, with no hurry to make up for the wait.
        if (!windowHasAttention()) {
            sound->fadeOut();
            showPausedCourt();
            waitForAttention();
            sound->resume();
            // The window's picture may have been lost while it was hidden.
            showWholeNextFrame();
            clock = startStepClock();
            continue;
        }
        waitForNextStep(clock);
    }
    // Escape and the close button end it with 0; signals and failures say.
    const int status = requestedEndStatus();
    endingGame(status);
    // Stopped at once, within the shutdown's bound, before the slower
    // shutdown of the screen.
    sound.reset();
    stopPads();
    endGame(drawing);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    return runWithStackRoom(play, argc, argv);
}
