// The pacing of the steps, driven by a clock of the test's own whose time
// moves only when a frame works or the pacing sleeps, so that every deadline
// can be checked to the nanosecond; and the game's own clock, which sleeps
// until an absolute time of the monotonic clock.
#include "pacing/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/time.h>
#include <vector>

namespace {

constexpr std::int64_t millisecond = 1000000;
constexpr std::int64_t second = 1000 * millisecond;

// Step n of a run that started at 0 is due at this time.
std::int64_t stepTime(std::int64_t n)
{
    return n * second / 60;
}

// Time passes only in work() and in sleepUntil(), which jumps to its deadline,
// or past it when the process is to be stopped while it sleeps.
class FakeClock : public PacingClock {
public:
    std::int64_t now() override { return time; }
    void sleepUntil(std::int64_t deadline) override
    {
        if (deadline > time)
            time = deadline;
        time += stoppedInNextSleep;
        stoppedInNextSleep = 0;
    }
    void work(std::int64_t nanoseconds) { time += nanoseconds; }

    std::int64_t time = 0;
    std::int64_t stoppedInNextSleep = 0;
};

// Runs `steps` steps, each doing workOf(n) of work for step n (from 1) before
// it waits, and returns the time at which each step began, the start first.
template <typename Work>
std::vector<std::int64_t> runSteps(FakeClock& clock, int steps, Work workOf)
{
    StepClock stepClock = startStepClock(clock);
    std::vector<std::int64_t> began = {clock.now()};
    for (int n = 1; n <= steps; n++) {
        clock.work(workOf(n));
        waitForNextStep(stepClock, clock);
        began.push_back(clock.now());
    }
    return began;
}

TEST(Pacing, DeadlinesAreAbsoluteSoTheWorkOfAFrameDoesNotSlowTheRate)
{
    for (const std::int64_t work : {std::int64_t(0), 5 * millisecond, 16 * millisecond}) {
        FakeClock clock;
        const std::vector<std::int64_t> began = runSteps(clock, 600, [&](int) { return work; });
        EXPECT_EQ(began.back(), 10 * second) << work << " ns of work a frame";
        for (std::size_t n = 0; n < began.size(); n++)
            ASSERT_EQ(began[n], stepTime(std::int64_t(n))) << "step " << n << ", " << work << " ns of work a frame";
    }
}

TEST(Pacing, AfterAStallTheNextStepComesOneStepLaterWithNoBurst)
{
    for (const bool whileAsleep : {false, true}) {
        for (const std::int64_t stall : {34 * millisecond, 100 * millisecond, 5 * second}) {
            const std::string where = std::string(whileAsleep ? "in the sleep" : "in the frame") + " before step ";
            FakeClock clock;
            const int stalledStep = 100;
            // Stalled in its frame's work, or stopped while it slept until
            // its deadline: either way step 100 begins when the stall ends.
            const std::vector<std::int64_t> began = runSteps(clock, 300, [&](int n) {
                if (n == stalledStep && !whileAsleep)
                    return stall;
                if (n == stalledStep && whileAsleep)
                    clock.stoppedInNextSleep = stall;
                return 5 * millisecond;
            });
            // The stalled step goes on as soon as the stall is over, and a new
            // run of steps starts there.
            const std::int64_t stallEnd = whileAsleep ? stepTime(stalledStep) + stall : stepTime(stalledStep - 1) + stall;
            ASSERT_EQ(began[stalledStep], stallEnd) << stall << " ns of stall " << where << stalledStep;
            for (std::size_t n = stalledStep + 1; n < began.size(); n++)
                ASSERT_EQ(began[n], stallEnd + stepTime(std::int64_t(n) - stalledStep))
                    << "step " << n << " after a stall of " << stall << " ns " << where << stalledStep;
        }
    }
}

TEST(Pacing, LatenessOfLessThanAStepIsCaughtUpWithoutDrift)
{
    for (const std::int64_t lateness : {1 * millisecond, 10 * millisecond, 16 * millisecond}) {
        FakeClock clock;
        const int lateStep = 300;
        // A frame that takes a whole step and then some is that much late at
        // its deadline.
        const std::vector<std::int64_t> began = runSteps(
            clock, 600, [&](int n) { return n == lateStep ? stepTime(1) + lateness : 5 * millisecond; });
        EXPECT_EQ(began[lateStep], stepTime(lateStep - 1) + stepTime(1) + lateness);  // no sleep
        EXPECT_EQ(began.back(), 10 * second) << lateness << " ns late once";
        for (std::size_t n = lateStep + 2; n < began.size(); n++)
            ASSERT_EQ(began[n], stepTime(std::int64_t(n))) << "step " << n << " after " << lateness << " ns late";
    }
}

void ignoreAlarm(int) {}

// The game's clock: an absolute sleep that a signal does not cut short.
TEST(Pacing, TheMonotonicClockSleepsUntilItsDeadlineThroughSignals)
{
    struct sigaction action = {};
    action.sa_handler = ignoreAlarm;  // no SA_RESTART: the sleep sees EINTR
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval every2ms = {{0, 2000}, {0, 2000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every2ms, nullptr), 0);

    // Never early, and late by no more than the kernel's wake-up takes: a
    // sleep that woke to poll, rounded its deadline, or slept on after a
    // signal for a fresh stretch would be late by a millisecond or more.
    // Most sleeps are judged by their median beside the kernel's own
    // absolute sleep, taken in turns with them, so that a machine busy with
    // other tests moves both alike; any single one may be late by a
    // scheduling delay, which on a busy machine has reached a tenth of a
    // second, but not half of one.
    PacingClock& clock = monotonicClock();
    std::vector<std::int64_t> lateness;
    std::vector<std::int64_t> kernelLateness;
    for (int i = 0; i < 41; i++) {
        const std::int64_t deadline = clock.now() + 7 * millisecond + i * 77777;
        clock.sleepUntil(deadline);
        const std::int64_t woke = monotonicNanoseconds();
        EXPECT_GE(clock.now(), deadline);
        EXPECT_GE(woke, deadline);
        EXPECT_LT(woke - deadline, 500 * millisecond) << "sleep " << i;
        lateness.push_back(woke - deadline);

        const std::int64_t kernelDeadline = monotonicNanoseconds() + 7 * millisecond + i * 77777;
        const timespec until = {static_cast<time_t>(kernelDeadline / second),
                                static_cast<long>(kernelDeadline % second)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        kernelLateness.push_back(monotonicNanoseconds() - kernelDeadline);
    }
    std::sort(lateness.begin(), lateness.end());
    std::sort(kernelLateness.begin(), kernelLateness.end());
    const std::int64_t median = lateness[lateness.size() / 2];
    const std::int64_t kernelMedian = kernelLateness[kernelLateness.size() / 2];
    EXPECT_LT(median, kernelMedian + 250000) << "median lateness of the sleeps, ns (fastest " << lateness.front()
                                             << ", slowest " << lateness.back() << "), the kernel's own "
                                             << kernelMedian;
    const std::int64_t before = clock.now();
    clock.sleepUntil(before - second);  // already past: returns without sleeping a second
    EXPECT_LT(clock.now(), before + second);

    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
}

}  // namespace
