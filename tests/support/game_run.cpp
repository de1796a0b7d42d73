/*
 * Starts the real program in a scratch directory, finds its window, and reads the court back from
 * captures of the screen. waitUntilReady() has to succeed before court() or screenshot() is of
 * use, since it stores where the window is; waitUntilPlaying() calls it first. The game is ended
 * by a signal, and the bitmap ledger is checked afterwards.
 */
#include "game_run.h"

#include "game_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// Joins preload lists into one entry, as a second LD_PRELOAD would not add to the first:
// LD_PRELOAD=a.so and then LD_PRELOAD=b.so give LD_PRELOAD=a.so:b.so, with the ledger's entry in
// front. Other entries are appended as they are.
std::vector<std::string> withLedger(const std::string& ledger, const std::vector<std::string>& environment)
{
    std::vector<std::string> entries = bitmapLedgerEnvironment(ledger);
    const std::string preload = "LD_PRELOAD=";
    for (const std::string& entry : environment) {
        auto same = std::find_if(entries.begin(), entries.end(), [&](const std::string& had) {
            return entry.rfind(preload, 0) == 0 && had.rfind(preload, 0) == 0;
        });
        if (same != entries.end())
            *same += ":" + entry.substr(preload.size());
        else
            entries.push_back(entry);
    }
    return entries;
}

}  // namespace

GameRun::GameRun(const std::vector<std::string>& arguments, int scaleAsked,
                 const std::vector<std::string>& environment)
    : scale(scaleAsked), program(RALLY_PROGRAM, scratch.path, withLedger(ledger(), environment), arguments)
{
}

bool GameRun::waitUntilPlaying()
{
    return waitUntilReady() &&
           serveAsAPlayer([] { tapKey("space", 0.05); }, [this] { return court(); }, "the game's window");
}

std::optional<Image> GameRun::court() const
{
    std::string why;
    return shrinkBlocks(screenshot(), scale, why);
}

bool GameRun::waitUntilReady()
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
    // Stored before the wait for the first frame, whose screenshots are cropped at this place.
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


std::vector<std::string> showClockEnvironment(const std::string& clockFile)
{
    return {std::string("LD_PRELOAD=") + RALLY_SHOW_CLOCK_LIBRARY, "RALLY_SHOW_CLOCK=" + clockFile};
}

// Times in the file are nanoseconds, so 2500000000 counts as 2.5 s. The range takes in `from` but
// not `to`, so a page on the border of two adjoining ranges is counted once. A file that cannot be
// opened gives 0.
int pagesShown(const std::string& clockFile, double from, double to)
{
    std::ifstream file(clockFile);
    std::string tag;
    std::int64_t at = 0;
    int count = 0;
    while (file >> tag >> at)
        count += tag == "show" && double(at) / 1e9 >= from && double(at) / 1e9 < to;
    return count;
}
