// What the rules cost: one step of a match, and one copy of it (a save, as a
// rollback makes them), measured over many in this process.
#pragma once

struct RulesCost {
    int steps = 0;
    double stepNanoseconds = 0;  // processor time of one step, events and all
    double copyNanoseconds = 0;  // of one copy of the match
    double hashNanoseconds = 0;  // of one fingerprint
    int matchBytes = 0;
};

RulesCost measureRulesCost(int steps);
