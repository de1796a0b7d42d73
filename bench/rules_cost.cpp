#include "rules_cost.h"

#include "rules/match.h"

#include <ctime>
#include <vector>

namespace {

double threadNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// Inputs as two players' would be: each paddle held one way for a while.
std::vector<StepInput> playersInputs(int steps)
{
    std::vector<StepInput> inputs(static_cast<std::size_t>(steps));
    for (int n = 0; n < steps; n++) {
        StepInput& input = inputs[static_cast<std::size_t>(n)];
        input.paddles[0] = {n / 40 % 3 == 0, n / 40 % 3 == 1};
        input.paddles[1] = {n / 55 % 3 == 1, n / 55 % 3 == 2};
    }
    return inputs;
}

}  // namespace

RulesCost measureRulesCost(int steps)
{
    RulesCost cost;
    cost.steps = steps;
    cost.matchBytes = int(sizeof(Match));
    const std::vector<StepInput> inputs = playersInputs(steps);

    Match match = newMatch();
    int events = 0;
    double start = threadNanoseconds();
    for (const StepInput& input : inputs) {
        const StepOutcome outcome = step(match, input);
        match = outcome.match;
        events += outcome.events.count;
    }
    cost.stepNanoseconds = (threadNanoseconds() - start) / steps;

    // Copies into a ring, as a rollback keeps its saves, read back so that
    // none is left out.
    std::vector<Match> saves(64);
    start = threadNanoseconds();
    for (int n = 0; n < steps; n++) {
        saves[static_cast<std::size_t>(n % 64)] = match;
        match.stepNumber += saves[static_cast<std::size_t>((n * 7) % 64)].ball.tick & 1;
    }
    cost.copyNanoseconds = (threadNanoseconds() - start) / steps;

    std::uint64_t hashes = 0;
    start = threadNanoseconds();
    for (int n = 0; n < steps; n++) {
        match.stepNumber = n;
        hashes ^= matchHash(match);
    }
    cost.hashNanoseconds = (threadNanoseconds() - start) / steps;
    // Keeps the loops' results alive.
    volatile std::uint64_t sink = hashes + std::uint64_t(events);
    (void)sink;
    return cost;
}
