// The real program's pace: the pages it shows while it plays against its own
// schedule of steps, both noted by the show clock preloaded into it
// (bench/show_clock.c: when each page is handed to the X server, and each
// deadline the pacing sleeps to), over seconds of play.
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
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
    const std::int64_t firstPage = waitForFirstPage(clockFile, game);
    ASSERT_GE(firstPage, 0) << "no page shown within 20 s" << describeEndOf(game);
    // Served as a player does; the court is still until then.
    const std::optional<GameWindow> window =
        waitForGameWindow("rally", courtWidth, courtHeight, 20, [&game] { return game.running(); });
    ASSERT_TRUE(window) << "no window named rally" << describeEndOf(game);
    pointAt(window->x + courtWidth / 2, window->y + courtHeight / 2);
    ASSERT_TRUE(serveAsAPlayer([] { tapKey("space", 0.05); },
                               [&] { return crop(captureScreen(), window->x, window->y, courtWidth, courtHeight); },
                               "the game's window"));
    const std::int64_t first = std::int64_t(nowSeconds() * 1e9);

    // Played for 5 s from the serve.
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    ASSERT_TRUE(game.running()) << describeEndOf(game);
    kill(game.pid(), SIGTERM);
    const ProgramEnd end = game.waitForEnd(10);
    ASSERT_TRUE(end.exited && end.status == 0) << "status " << end.status << ", signal " << end.signal << ": "
                                               << end.errorOutput;

    // The clock appends every page's time, and every sleep of the pacing (when
    // it was asked for and its deadline), as the game exits.
    std::ifstream file(clockFile);
    std::string tag;
    long long at = 0;
    std::vector<std::int64_t> shows;
    std::vector<std::int64_t> asked;
    std::vector<std::int64_t> due;
    while (file >> tag >> at) {
        if (tag == "show")
            shows.push_back(at);
        // A sleep resumed after a signal asks for the same deadline again.
        else if (tag == "asked")
            asked.push_back(at);
        else if (tag == "due" && !due.empty() && due.back() == at)
            asked.pop_back();
        else if (tag == "due")
            due.push_back(at);
    }
    ASSERT_FALSE(shows.empty()) << "the show clock wrote no pages (not loaded?)";
    ASSERT_EQ(asked.size(), due.size()) << "the show clock's sleeps come in pairs";
    ASSERT_GT(due.size(), 60u) << "the game asked for no absolute sleeps on the monotonic clock to pace its steps";

    // On the game's own schedule: each step is the page shown between two of
    // its sleeps, and lasts from one deadline to the next. Steps whose length
    // is that of the step before (within 1 ms) count; a step after a stall
    // (the game late by more than a step, as on a loaded machine) starts a new
    // run of steps, longer, and does not. So load elsewhere, which only makes
    // the game late, cannot move this rate, and a game paced at another rate
    // shows it.
    int steps = 0;
    int pages = 0;
    std::int64_t length = 0;
    std::int64_t previous = -1;
    for (std::size_t i = 1; i < due.size(); i++) {
        const std::int64_t step = due[i] - due[i - 1];
        if (asked[i - 1] >= first + 500000000 && previous >= 0 && std::llabs(step - previous) <= 1000000) {
            steps++;
            length += step;
            pages += int(std::lower_bound(shows.begin(), shows.end(), asked[i]) -
                         std::lower_bound(shows.begin(), shows.end(), asked[i - 1]));
        }
        previous = step;
    }
    ASSERT_GE(steps, 60) << "fewer than 60 steps of " << due.size() << " followed one another on the game's schedule";
    const double rate = pages / (double(length) / 1e9);
    EXPECT_NEAR(rate, 60, 0.5) << pages << " pages in " << steps << " steps on the game's schedule, over "
                               << double(length) / 1e9 << " s";

    // Load can only make the game late, never quicker: on the monotonic clock
    // it shows no more than 60 pages a second (with one more each end).
    const double seconds = 4;
    const std::int64_t from = first + 500000000;
    const std::int64_t to = from + std::int64_t(seconds * 1e9);
    const auto shownThen = std::lower_bound(shows.begin(), shows.end(), to) -
                           std::lower_bound(shows.begin(), shows.end(), from);
    EXPECT_LE(shownThen, 60 * seconds + 2) << "pages shown in " << seconds << " s of play";
}

}  // namespace
