#include "pacing/pacing.h"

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

class MonotonicClock : public PacingClock {
public:
    std::int64_t now() override { return monotonicNanoseconds(); }

    void sleepUntil(std::int64_t deadline) override
    {
        const timespec until = toTimespec(deadline);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
};

// Step n of a run is due n / 60 s after its start, to the nanosecond.
std::int64_t stepDeadline(const StepClock& clock)
{
    return clock.startNanoseconds + clock.stepsTaken * 1000000000 / stepsPerSecond;
}

// Whether `now` is more than a step past `deadline`; if so, the clock starts
// a new run of steps now.
bool startAfresh(StepClock& clock, std::int64_t deadline, std::int64_t now)
{
    if (now - deadline <= 1000000000 / stepsPerSecond)
        return false;
    clock = StepClock{now, 0};
    return true;
}

}  // namespace

std::int64_t monotonicNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

PacingClock& monotonicClock()
{
    static MonotonicClock clock;
    return clock;
}

StepClock startStepClock(PacingClock& time)
{
    return StepClock{time.now(), 0};
}

StepClock startStepClock()
{
    return startStepClock(monotonicClock());
}

void waitForNextStep(StepClock& clock, PacingClock& time)
{
    clock.stepsTaken++;
    const std::int64_t deadline = stepDeadline(clock);
    // A stall of more than a step, in the frame or in the sleep (the process
    // was stopped while it slept), starts a new run of steps when it ends:
    // the step after it is due a whole step later, not at once.
    if (startAfresh(clock, deadline, time.now()))
        return;
    time.sleepUntil(deadline);
    startAfresh(clock, deadline, time.now());
}

void waitForNextStep(StepClock& clock)
{
    waitForNextStep(clock, monotonicClock());
}
