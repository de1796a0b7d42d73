// Matches of the computer played out with no display, as fast as the rules
// step: the levels against a scripted opponent that returns every ball, and
// against each other. The benchmark prints their table and the computer's
// tests hold the levels to it; both play them here, with the same seeds.
#pragma once

#include "computer/computer_player.h"
#include "rules/match.h"

#include <cstdint>
#include <vector>

// Who plays a side in a trial: a computer level, 1 to 5, or the script.
constexpr int scriptedPlayer = 0;

// What the script plays for `side` in the next step. It knows the rules
// and steps a copy of the ball to see where it will be: it goes to meet the
// ball at its own edge, and keeps clear of it at the other edge.
PaddleInput scriptedPaddleInput(const Match& match, int side);

struct TrialTally {
    int steps = 0;
    int returned[2] = {0, 0};  // balls sent back at each side's edge, by either paddle
    int conceded[2] = {0, 0};  // balls past each side's edge: points given away
    int maxPaddleMove = 0;     // rows, the most any paddle moved in one step
};

// One match of `steps` steps between `left` and `right` (each a level or
// scriptedPlayer), the computers seeded from `seed`.
TrialTally playTrial(int left, int right, std::uint32_t seed, int steps);

// How many matches, how long, from which seed.
struct TrialPlan {
    int matches = 24;
    int stepsPerMatch = 60 * 60 * 5;  // five minutes at 60 steps a second
    std::uint32_t firstSeed = 20261219u;
};

// The plan of the benchmark's table and of the tests.
TrialPlan standardTrialPlan();

// A level's matches, summed: half of them on the left, half on the right.
struct LevelFigures {
    int level = 0;
    int steps = 0;
    int returned = 0;  // at the level's own edge
    int conceded = 0;
    int won = 0;       // points the level scored
    double returnedShare() const;
    double concededPerMinute() const;
};

// Each level from 1 to 5 against the script.
std::vector<LevelFigures> levelsAgainstScript(const TrialPlan& plan);

// `level` against `other`, from `level`'s side of it.
LevelFigures levelAgainstLevel(int level, int other, const TrialPlan& plan);
