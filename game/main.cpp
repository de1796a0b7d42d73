// rally: a two-player bat-and-ball game for one screen and one keyboard.
//
// The entry function reads the command line, then owns everything of the game
// for the whole run: it starts the game (the screen, the pages, the
// background, the ball and the paddles), runs one frame per 1/60 s until
// Escape, and destroys each bitmap once.
#include "ball.h"
#include "command_line.h"
#include "frame.h"
#include "pacing.h"
#include "paddle.h"
#include "standard_streams.h"
#include "startup.h"
#include "startup_error.h"
#include "window_attention.h"
#include "window_manners.h"

#include <allegro.h>

#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    // Before anything can open a file or write a line.
    if (!openClosedStandardStreams()) {
        std::fputs("rally: cannot open /dev/null in place of a closed standard stream\n", stderr);
        return 1;
    }

    const CommandLine commandLine = parseCommandLine(argc, argv);
    switch (commandLine.request) {
    case CommandLineRequest::showHelp:
        std::fputs(helpText().c_str(), stdout);
        return 0;
    case CommandLineRequest::showVersion:
        std::fputs(versionText().c_str(), stdout);
        return 0;
    case CommandLineRequest::refuse:
        std::fprintf(stderr, "rally: %s\nTry 'rally --help'.\n", commandLine.mistake.c_str());
        return 2;
    case CommandLineRequest::play:
        break;
    }

    BITMAP* background = nullptr;
    std::optional<Ball> ball;
    std::optional<Paddle> paddles[2];  // 0 is the left paddle, 1 the right

    try {
        startGame(commandLine.screen, background, ball, paddles);
    } catch (const StartupError& failure) {
        std::fprintf(stderr, "rally: %s\n", failure.what());
        endGame(background, ball, paddles);
        return 1;
    }

    StepClock clock = startStepClock();
    while (runFrame(*ball, *paddles[0], *paddles[1], background)) {
        announceWindowShown();
        // Hidden or without the keyboard, the game waits; then it goes on
        // from where it stopped, the steps counted afresh, with no hurry to
        // make up for the wait.
        if (!windowHasAttention()) {
            waitForAttention();
            clock = startStepClock();
            continue;
        }
        waitForNextStep(clock);
    }

    endGame(background, ball, paddles);
    return 0;
}
