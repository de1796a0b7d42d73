/*
 * Turns a count of steps into absolute deadlines on CLOCK_MONOTONIC and sleeps until each; the
 * clock must come from startStepClock before the first wait.
 */
#include "pacing.h"

#include <cerrno>
#include <ctime>

namespace {

timespec toTimespec(std::int64_t nanoseconds)
{
    timespec time = {};
    time.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    time.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return time;
}

}  // namespace

std::int64_t monotonicNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

StepClock startStepClock()
{
    return StepClock{monotonicNanoseconds(), 0};
}

void waitForNextStep(StepClock& clock)
{
    clock.stepsTaken++;
    // Multiplying before dividing keeps rounding from adding up: step 1 is due after 16666666 ns,
    // step 60 after exactly 1000000000.
    const std::int64_t deadline = clock.startNanoseconds + clock.stepsTaken * 1000000000 / 60;
    const std::int64_t now = monotonicNanoseconds();
    if (now - deadline > 1000000000 / 60) {
        clock = StepClock{now, 0};
        return;
    }
    const timespec until = toTimespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
