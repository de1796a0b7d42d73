/*
 * Plays whole matches in a plain loop over the rules' step function and adds up what happened.
 * playTrial builds each step's input from the script or the computer, hands it to the rules and
 * turns the events that come back into a tally. levelAgainstLevel repeats that over the seeds of a
 * plan and folds each tally into figures seen from one side. The script looks ahead on a copy of
 * the ball, so its search leaves the match being played as it was.
 */
#include "computer_trials.h"

#include "rules/court.h"

#include <cstdlib>

namespace {

// The script's ball, stepped until it first stands in `side`'s window; its
// row there, or -1 when it goes the other way first.
int rowInWindow(Ball ball, int side)
{
    const bool towards = side == 0 ? ball.dx < 0 : ball.dx > 0;
    if (!towards)
        return -1;
    // The bound ends the search when the ball does not reach the window; the answer is then -1, as
    // for a ball going away.
    for (int steps = 0; steps < 2 * courtWidth; steps++) {
        if (side == 0 ? ball.x < leftWindowClose : ball.x > rightWindowOpen)
            return ball.y;
        ball.update();
    }
    return -1;
}

void addTally(LevelFigures& figures, const TrialTally& tally, int side)
{
    // A point conceded by one side is won by the other: for side 0, `won` grows by conceded[1].
    figures.steps += tally.steps;
    figures.returned += tally.returned[side];
    figures.conceded += tally.conceded[side];
    figures.won += tally.conceded[1 - side];
}

}  // namespace

PaddleInput scriptedPaddleInput(const Match& match, int side)
{
    const int paddleY = match.paddles[side].y;
    int target = (courtHeight - paddleHeight) / 2;
    const int own = rowInWindow(match.ball, side);
    if (own >= 0) {
        target = own;
    } else if (!match.ownEdgeOnly) {
        const int there = rowInWindow(match.ball, 1 - side);
        // Moves the target only when the middle lies less than 60 rows from the ball's row: below
        // the ball if the paddle still fits there, otherwise above it.
        if (there >= 0 && std::abs(target - there) < 60)
            target = there + 60 <= paddleLowestY ? there + 60 : there - 60;
    }
    PaddleInput input;
    // Neither key within one row of the target, so the paddle does not jitter: at row 100 it rests
    // for targets 99 to 101.
    input.up = target < paddleY - 1;
    input.down = target > paddleY + 1;
    return input;
}

TrialTally playTrial(int left, int right, std::uint32_t seed, int steps)
{
    const int players[2] = {left, right};
    ComputerSides computers = seatComputer(left != scriptedPlayer, right != scriptedPlayer, 0, seed);
    for (int side = 0; side < 2; side++)
        computers.players[side].level = players[side];

    Match match = servedMatch();
    TrialTally tally;
    for (int n = 0; n < steps; n++) {
        StepInput input;
        for (int side = 0; side < 2; side++)
            if (players[side] == scriptedPlayer)
                input.paddles[side] = scriptedPaddleInput(match, side);
        // The script's sides stay as they are: they play no human's keys.
        const PaddleInput unused;
        StepInput played = withComputer(input, unused, computers, match);
        // Puts the script's input back over whatever withComputer made of those sides.
        for (int side = 0; side < 2; side++)
            if (players[side] == scriptedPlayer)
                played.paddles[side] = input.paddles[side];

        const StepOutcome outcome = step(match, played);
        // Must come before `match` is replaced, since it compares each paddle's row before and
        // after the step.
        for (int side = 0; side < 2; side++) {
            const int moved = std::abs(outcome.match.paddles[side].y - match.paddles[side].y);
            if (moved > tally.maxPaddleMove)
                tally.maxPaddleMove = moved;
        }
        match = outcome.match;
        for (int i = 0; i < outcome.events.count; i++) {
            const Event& event = outcome.events.list[i];
            if (event.kind == EventKind::paddleReturn)
                tally.returned[event.x < courtWidth / 2 ? 0 : 1]++;
            if (event.kind == EventKind::goal)
                tally.conceded[1 - event.side]++;
        }
        tally.steps++;
    }
    return tally;
}

TrialPlan standardTrialPlan()
{
    return TrialPlan{};
}

double LevelFigures::returnedShare() const
{
    // 30 returned and 10 conceded give 0.75; no ball reached gives 0 rather than a division by
    // zero.
    const int reached = returned + conceded;
    return reached > 0 ? double(returned) / reached : 0;
}

double LevelFigures::concededPerMinute() const
{
    // 3600 steps are a minute at 60 steps a second: 10 points in 18000 steps are 2 a minute.
    return steps > 0 ? conceded / (steps / 3600.0) : 0;
}

LevelFigures levelAgainstLevel(int level, int other, const TrialPlan& plan)
{
    LevelFigures figures;
    figures.level = level;
    for (int match = 0; match < plan.matches; match++) {
        // The seed depends only on the match's number, so every level meets the same seeds.
        const std::uint32_t seed = plan.firstSeed + static_cast<std::uint32_t>(match);
        const int side = match % 2;
        const TrialTally tally = side == 0 ? playTrial(level, other, seed, plan.stepsPerMatch)
                                           : playTrial(other, level, seed, plan.stepsPerMatch);
        addTally(figures, tally, side);
    }
    return figures;
}

std::vector<LevelFigures> levelsAgainstScript(const TrialPlan& plan)
{
    std::vector<LevelFigures> all;
    for (int level = lowestLevel; level <= highestLevel; level++)
        all.push_back(levelAgainstLevel(level, scriptedPlayer, plan));
    return all;
}
