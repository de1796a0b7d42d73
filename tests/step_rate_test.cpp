// The real program's pace: the pages it shows while it plays, counted
// through the show clock preloaded into it (bench/show_clock.c, which notes
// when each page is handed to the X server), over seconds of play.
#include "program_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The monotonic time of the first page shown, once the clock has written
// it; -1 when the game ends or shows nothing within 20 s.
std::int64_t waitForFirstPage(const std::string& clockFile, Program& game)
{
    const double deadline = nowSeconds() + 20;
    while (nowSeconds() < deadline && game.running()) {
        std::ifstream file(clockFile);
        std::string tag;
        long long at = 0;
        if (file >> tag >> at && tag == "first" && file.get() == '\n')
            return at;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

TEST(StepRate, TheGameShowsSixtyPagesASecondWhileItPlays)
{
    const GameDirectory directory("step-rate");
    const std::string clockFile = directory.file("shows");
    const std::string sanitizerRuntime = RALLY_SANITIZER_RUNTIME;
    Program game(RALLY_PROGRAM, directory.path,
                 {"LD_PRELOAD=" + (sanitizerRuntime.empty() ? "" : sanitizerRuntime + ":") + RALLY_SHOW_CLOCK_LIBRARY,
                  "RALLY_SHOW_CLOCK=" + clockFile},
                 {"--windowed"});
    const std::int64_t first = waitForFirstPage(clockFile, game);
    ASSERT_GE(first, 0) << "no page shown within 20 s" << describeEndOf(game);

    // Counted over 4 s from half a second after the first page; each page
    // is one step.
    const double seconds = 4;
    const std::int64_t from = first + 500000000;
    const std::int64_t to = from + std::int64_t(seconds * 1e9);
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    ASSERT_TRUE(game.running()) << describeEndOf(game);
    kill(game.pid(), SIGTERM);
    const ProgramEnd end = game.waitForEnd(10);
    ASSERT_TRUE(end.exited && end.status == 0) << "status " << end.status << ", signal " << end.signal << ": "
                                               << end.errorOutput;

    // The clock appends every page's time as the game exits.
    std::ifstream file(clockFile);
    std::string tag;
    long long at = 0;
    int pages = 0;
    int allPages = 0;
    while (file >> tag >> at) {
        allPages += tag == "show";
        pages += tag == "show" && at >= from && at < to;
    }
    ASSERT_GT(allPages, 0) << "the show clock wrote no pages (not loaded?)";
    const double rate = pages / seconds;
    EXPECT_NEAR(rate, 60, 1) << pages << " pages in " << seconds << " s of play";
}

}  // namespace
