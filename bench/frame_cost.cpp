#include "frame_cost.h"

#include "frame.h"
#include "library_floor.h"
#include "rally.h"
#include "screen.h"
#include "startup.h"
#include "startup_error.h"
#include "statistics.h"

#include <allegro.h>

#include <cstdio>
#include <initializer_list>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// Frames of the game and of the floor, each; the other ways of showing a
// scaled page get fewer, since they only rank the ways against each other.
const int timedFrames = 3000;
const int optionFrames = 300;

double threadProcessorNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// Holds each paddle key now and then, so that the paddles travel too.
void pressKeysFor(int frame)
{
    key[KEY_Q] = frame % 200 < 50;
    key[KEY_A] = frame % 200 >= 100 && frame % 200 < 150;
    key[KEY_P] = frame % 170 < 40;
    key[KEY_L] = frame % 170 >= 80 && frame % 170 < 130;
}

struct Series {
    std::string name;
    std::vector<double> nanoseconds;
};

void printSeries(const Series& series)
{
    std::printf("%s\t%.0f\t%.0f\t%zu\n", series.name.c_str(), percentile(series.nanoseconds, 0.5),
                percentile(series.nanoseconds, 0.99), series.nanoseconds.size());
}

}  // namespace

int runFrameCost(int scale)
{
    BITMAP* background = nullptr;
    std::optional<Ball> ball;
    std::optional<Paddle> paddles[2];
    try {
        startGame(ScreenChoice{DisplayChoice::windowOnly, scale}, background, ball, paddles);
    } catch (const StartupError& failure) {
        std::fprintf(stderr, "rally_benchmark: at scale %d: %s\n", scale, failure.what());
        endGame(background, ball, paddles);
        return 1;
    }

    const ShowMethod floorShow = ShowMethod::gameShowing;
    // The other ways of showing a scaled page, each after the floor's work;
    // the last draws that work onto a page in memory instead of video memory.
    struct Option {
        ShowMethod show;
        bool memoryPage;
        std::string name;
    };
    std::vector<Option> options;
    if (false)
        options = {{ShowMethod::stretchOntoScreen, false, showMethodName(ShowMethod::stretchOntoScreen)},
                   {ShowMethod::lockedStretchOntoScreen, false, showMethodName(ShowMethod::lockedStretchOntoScreen)},
                   {ShowMethod::stretchThroughMemory, false, showMethodName(ShowMethod::stretchThroughMemory)},
                   {ShowMethod::blocksOntoScreen, false, showMethodName(ShowMethod::blocksOntoScreen)},
                   {ShowMethod::blocksThroughMemory, true, "memory page, blocks through memory"},
                   {ShowMethod::blocksOntoScreen, true, "memory page, blocks onto locked screen"}};
    BITMAP* scaledCopy = scale > 1 ? create_bitmap(640 * scale, 480 * scale) : nullptr;
    BITMAP* memoryPage = scale > 1 ? create_bitmap(640, 480) : nullptr;
    if (scale > 1 && (scaledCopy == nullptr || memoryPage == nullptr)) {
        std::fprintf(stderr, "rally_benchmark: at scale %d: cannot create the memory bitmaps of the options\n", scale);
        options.clear();
    }

    Series gameSeries{"game", {}};
    Series floorSeries{"floor", {}};
    std::vector<Series> optionSeries;
    for (const Option& option : options)
        optionSeries.push_back(Series{option.name, {}});

    // The floor draws what the game's frame has just drawn, from the game's
    // own bitmaps, and takes its turn of the pages as the game does.
    auto floorFrame = [&](ShowMethod method, bool onMemoryPage) {
        const FloorScene scene = {background, paddles[0]->sprite, paddles[1]->sprite, ball->frames[ball->frame],
                                  paddles[0]->y, paddles[1]->y, ball->x, ball->y, leftScore, rightScore};
        drawFloorFrame(onMemoryPage ? memoryPage : pages[currentPage], scene, method, scale, scaledCopy);
        currentPage = 1 - currentPage;
    };

    for (int frame = 0; frame < timedFrames; frame++) {
        // Said on stderr, since stdout carries the figures to the benchmark.
        if (frame % 1000 == 0 && frame > 0)
            std::fprintf(stderr, "#       scale %d: %d of %d frames\n", scale, frame, timedFrames);
        pressKeysFor(frame);
        double start = threadProcessorNanoseconds();
        runFrame(*ball, *paddles[0], *paddles[1], background);
        gameSeries.nanoseconds.push_back(threadProcessorNanoseconds() - start);

        start = threadProcessorNanoseconds();
        floorFrame(floorShow, false);
        floorSeries.nanoseconds.push_back(threadProcessorNanoseconds() - start);

        if (frame >= optionFrames)
            continue;
        for (std::size_t i = 0; i < options.size(); i++) {
            start = threadProcessorNanoseconds();
            floorFrame(options[i].show, options[i].memoryPage);
            optionSeries[i].nanoseconds.push_back(threadProcessorNanoseconds() - start);
        }
    }
    printSeries(gameSeries);
    printSeries(floorSeries);
    for (const Series& series : optionSeries)
        printSeries(series);
    for (BITMAP* bitmap : {scaledCopy, memoryPage})
        if (bitmap != nullptr)
            destroy_bitmap(bitmap);
    endGame(background, ball, paddles);
    return 0;
}
