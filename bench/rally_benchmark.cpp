// Prints how the game keeps its pace: the work of one frame, the steadiness
// of the 60 steps per second, the recovery after a stall, the processor time
// spent waiting, and the memory the game holds. It asserts nothing: the
// figures are for reading. Runs on a real screen (start it under Xvfb).
#include "ball.h"
#include "frame.h"
#include "pacing.h"
#include "paddle.h"
#include "pictures.h"
#include "screen.h"
#include "startup.h"
#include "startup_error.h"

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

double microseconds(std::int64_t nanoseconds)
{
    return double(nanoseconds) / 1000.0;
}

double processorSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void printSpread(const char* what, std::vector<std::int64_t> nanoseconds)
{
    std::sort(nanoseconds.begin(), nanoseconds.end());
    double sum = 0;
    for (std::int64_t value : nanoseconds)
        sum += double(value);
    const std::size_t count = nanoseconds.size();
    std::printf("%s over %zu frames: mean %.1f us, median %.1f us, 99th percentile %.1f us, max %.1f us\n", what,
                count, sum / double(count) / 1000.0, microseconds(nanoseconds[count / 2]),
                microseconds(nanoseconds[count * 99 / 100]), microseconds(nanoseconds[count - 1]));
}

// Holds each paddle key now and then, so that the paddles travel too.
void pressKeysFor(int frame)
{
    key[KEY_Q] = frame % 200 < 50;
    key[KEY_A] = frame % 200 >= 100 && frame % 200 < 150;
    key[KEY_P] = frame % 170 < 40;
    key[KEY_L] = frame % 170 >= 80 && frame % 170 < 130;
}

}  // namespace

int main()
{
    if (chdir(RALLY_ASSETS) != 0) {
        std::perror("rally_benchmark: " RALLY_ASSETS);
        return 1;
    }
    BITMAP* background = nullptr;
    std::optional<Ball> ball;
    std::optional<Paddle> paddles[2];
    try {
        startGame(ScreenChoice{}, background, ball, paddles);
    } catch (const StartupError& failure) {
        std::fprintf(stderr, "rally_benchmark: %s\n", failure.what());
        endGame(background, ball, paddles);
        return 1;
    }
    {
        Ball& ballInPlay = *ball;
        Paddle& leftPaddle = *paddles[0];
        Paddle& rightPaddle = *paddles[1];
        // The frame's own work, back to back.
        std::vector<std::int64_t> work;
        for (int frame = 0; frame < 3000; frame++) {
            pressKeysFor(frame);
            const std::int64_t start = monotonicNanoseconds();
            runFrame(ballInPlay, leftPaddle, rightPaddle, background);
            work.push_back(monotonicNanoseconds() - start);
        }
        printSpread("frame work (budget 16667 us)", work);

        // The paced loop: time between the starts of frames.
        const int pacedFrames = 300;
        std::vector<std::int64_t> periods;
        const double processorBefore = processorSeconds();
        StepClock clock = startStepClock();
        const std::int64_t firstStart = monotonicNanoseconds();
        std::int64_t previous = firstStart;
        for (int frame = 0; frame < pacedFrames; frame++) {
            pressKeysFor(frame);
            runFrame(ballInPlay, leftPaddle, rightPaddle, background);
            waitForNextStep(clock);
            const std::int64_t now = monotonicNanoseconds();
            periods.push_back(now - previous);
            previous = now;
        }
        const double elapsed = double(previous - firstStart) / 1e9;
        const double processor = processorSeconds() - processorBefore;
        std::vector<std::int64_t> deviations;
        for (std::int64_t period : periods)
            deviations.push_back(std::llabs(period - 1000000000 / 60));
        printSpread("paced step period (target 16666.7 us)", periods);
        printSpread("paced step deviation from 1/60 s", deviations);
        std::printf("paced run: %d steps in %.4f s = %.3f steps per second (target 60), drift %.2f ms\n",
                    pacedFrames, elapsed, pacedFrames / elapsed, (elapsed - pacedFrames / 60.0) * 1000);
        std::printf("processor time while paced: %.3f s of %.3f s (%.1f%%)\n", processor, elapsed,
                    100 * processor / elapsed);

        // A stall of 250 ms: the steps after it come at the normal pace, not in a burst.
        usleep(250000);
        const std::int64_t stallEnd = monotonicNanoseconds();
        int stepsInNext100Ms = 0;
        while (monotonicNanoseconds() - stallEnd < 100000000) {
            runFrame(ballInPlay, leftPaddle, rightPaddle, background);
            waitForNextStep(clock);
            stepsInNext100Ms++;
        }
        std::printf("after a 250 ms stall: %d steps in the next 100 ms (6 at the normal pace)\n", stepsInNext100Ms);

        rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
    }
    endGame(background, ball, paddles);
    return 0;
}
