#include "game_run.h"

#include "game_scene.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>

GameRun::GameRun(const std::vector<std::string>& arguments, int scaleAsked)
    : scale(scaleAsked), program(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(ledger()), arguments)
{
}

bool GameRun::waitUntilPlaying()
{
    const int width = screenWidth * scale;
    const int height = screenHeight * scale;
    const std::optional<GameWindow> place =
        waitForGameWindow("rally", width, height, 20, [this] { return program.running(); });
    if (!place) {
        if (!program.running())
            ADD_FAILURE() << "the game exited before its window appeared" << howItEnded();
        else
            ADD_FAILURE() << "no window named rally showing " << width << "x" << height
                          << " pixels appeared within 20 s";
        return false;
    }
    window = *place;
    pointAt(window.x + width / 2, window.y + height / 2);
    return waitForFirstFrame(*this, nowSeconds() + 20, "the game's window");
}

std::string GameRun::howItEnded()
{
    return describeEndOf(program);
}

Image GameRun::screenshot() const
{
    return crop(captureScreen(), window.x, window.y, screenWidth * scale, screenHeight * scale);
}

void GameRun::end()
{
    kill(program.pid(), SIGTERM);
    expectCleanEnd(program.waitForEnd(10), "after SIGTERM");
}

void GameRun::expectCleanEnd(const ProgramEnd& end, const std::string& how) const
{
    expectCleanGameEnd(end, ledger(), how, screenWidth * scale, screenHeight * scale);
}

