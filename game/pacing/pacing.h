// Holds the game to one step every 1/60 s of the monotonic clock.
//
// The page flip does not wait for the display here, so the game paces itself:
// each step has an absolute deadline, counted from the start of a run of
// steps, so that sleeping late once does not slow every later step.
#pragma once

#include <cstdint>

constexpr std::int64_t stepsPerSecond = 60;

struct StepClock {
    std::int64_t startNanoseconds;  // monotonic time of step 0 of this run
    std::int64_t stepsTaken;        // steps since then
};

// Where the pacing gets the time and sleeps: the game's is the monotonic
// clock and an absolute sleep on it; a test's may be a clock of its own.
class PacingClock {
public:
    virtual ~PacingClock() = default;
    // Nanoseconds on a clock that never goes back.
    virtual std::int64_t now() = 0;
    // Returns at the time `deadline` of now(), or at once if it has passed.
    virtual void sleepUntil(std::int64_t deadline) = 0;
};

// CLOCK_MONOTONIC, and clock_nanosleep on it with TIMER_ABSTIME, resumed
// after a signal.
PacingClock& monotonicClock();

// A clock whose first step is due now.
StepClock startStepClock(PacingClock& time);
StepClock startStepClock();  // on monotonicClock()

// Sleeps until the next step is due. After a stall of more than a step (the
// machine was busy, the process was stopped) it starts a new run of steps from
// now rather than hurrying through the steps it missed.
void waitForNextStep(StepClock& clock, PacingClock& time);
void waitForNextStep(StepClock& clock);  // on monotonicClock()

// The monotonic clock, in nanoseconds.
std::int64_t monotonicNanoseconds();
