// Holds the game to one step every 1/60 s of the monotonic clock.
//
// The page flip does not wait for the display here, so the game paces itself:
// each step has an absolute deadline, counted from the start of a run of
// steps, so that sleeping late once does not slow every later step.
#pragma once

#include <cstdint>

struct StepClock {
    std::int64_t startNanoseconds;  // monotonic time of step 0 of this run
    std::int64_t stepsTaken;        // steps since then
};

// A clock whose first step is due now.
StepClock startStepClock();

// Sleeps until the next step is due. After a stall of more than a step (the
// machine was busy, the process was stopped) it starts a new run of steps from
// now rather than hurrying through the steps it missed.
void waitForNextStep(StepClock& clock);

// The monotonic clock, in nanoseconds.
std::int64_t monotonicNanoseconds();
