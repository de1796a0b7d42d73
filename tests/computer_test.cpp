// The computer as a player, with no display: it plays through its own side's
// controls only, as fast as a player and no faster, without jitter and
// without saving the other side's balls; and its levels differ as the
// benchmark's table says, from the very matches the benchmark plays.
#include "computer/computer_player.h"
#include "computer_trials.h"
#include "rules/court.h"
#include "rules/match.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

struct Seat {
    const char* name;
    bool left;
    bool right;
};
const Seat seats[] = {{"left", true, false}, {"right", false, true}, {"both", true, true}};

// A player's input that changes now and then, as held keys do.
PaddleInput someInput(std::mt19937& random)
{
    const unsigned draw = random() % 4;
    return {draw == 1 || draw == 3, draw == 2 || draw == 3};
}

TEST(Computer, PlaysItsOwnSideOnlyAndNoFasterThanAPlayer)
{
    for (const Seat& seat : seats) {
        for (int level = lowestLevel; level <= highestLevel; level++) {
            const std::string what = std::string(seat.name) + " at level " + std::to_string(level);
            ComputerSides computer = seatComputer(seat.left, seat.right, level, 77u + unsigned(level));
            std::mt19937 random(5u + unsigned(level));
            Match match = servedMatch();
            PaddleInput alone;
            StepInput read;
            int computerMoves = 0;
            int computerReturns = 0;
            for (int n = 0; n < 20000; n++) {
                // The keys change every half second or so.
                if (n % 31 == 0) {
                    alone = someInput(random);
                    read.paddles[0] = someInput(random);
                    read.paddles[1] = someInput(random);
                    read.back = random() % 2 == 0;
                    read.mute = random() % 2 == 0;
                }
                // What the computer chooses does not hang on what the other
                // side holds: given other keys, a copy of it chooses the same.
                ComputerSides twin = computer;
                StepInput otherRead = read;
                for (PaddleInput& paddle : otherRead.paddles)
                    paddle = {!paddle.up, !paddle.down};
                const StepInput twinInput = withComputer(otherRead, {!alone.up, !alone.down}, twin, match);
                const StepInput input = withComputer(read, alone, computer, match);

                for (int side = 0; side < 2; side++) {
                    const PaddleInput& got = input.paddles[side];
                    if (computer.plays[side]) {
                        EXPECT_EQ(got.up, twinInput.paddles[side].up) << what << ", step " << n;
                        EXPECT_EQ(got.down, twinInput.paddles[side].down) << what << ", step " << n;
                    } else {
                        // The other side is the player's alone, as held.
                        EXPECT_EQ(got.up, alone.up) << what << ", step " << n;
                        EXPECT_EQ(got.down, alone.down) << what << ", step " << n;
                    }
                }
                EXPECT_EQ(input.back, read.back) << what;
                EXPECT_EQ(input.mute, read.mute) << what;
                EXPECT_FALSE(input.pause || input.end || input.padLost) << what;

                const StepOutcome outcome = step(match, input);
                for (int side = 0; side < 2; side++) {
                    const int moved = outcome.match.paddles[side].y - match.paddles[side].y;
                    EXPECT_LE(std::abs(moved), paddleStep) << what << ", side " << side << ", step " << n;
                    if (computer.plays[side] && moved != 0)
                        computerMoves++;
                }
                for (int i = 0; i < outcome.events.count; i++) {
                    const Event& event = outcome.events.list[i];
                    if (event.kind == EventKind::paddleReturn && computer.plays[event.side])
                        computerReturns++;
                }
                match = outcome.match;
                if (testing::Test::HasFailure())
                    return;
            }
            // It does play: it moves and it returns balls.
            EXPECT_GT(computerMoves, 1000) << what;
            EXPECT_GT(computerReturns, 10) << what;
        }
    }
}

// Near the row it judged, the paddle rests: it never goes back and forth,
// one way, the other and the first again in three steps running, which a
// player would see as a shiver. (It may turn back at once when it sees the
// ball turn, as a player does.)
TEST(Computer, RestsNearItsJudgementWithoutJitter)
{
    for (int level = lowestLevel; level <= highestLevel; level++) {
        ComputerSides computer = seatComputer(true, true, level, 1234u);
        Match match = servedMatch();
        int moves[2][2] = {};  // each side's last two moves: -1 up, 1 down, 0 none
        int shivers = 0;
        int rests = 0;
        for (int n = 0; n < 30000; n++) {
            const StepInput input = withComputer(StepInput{}, PaddleInput{}, computer, match);
            for (int side = 0; side < 2; side++) {
                const PaddleInput& now = input.paddles[side];
                const int move = now.up ? -1 : now.down ? 1 : 0;
                if (move != 0 && moves[side][1] == -move && moves[side][0] == move)
                    shivers++;
                if (move == 0)
                    rests++;
                moves[side][0] = moves[side][1];
                moves[side][1] = move;
            }
            match = step(match, input).match;
        }
        EXPECT_EQ(shivers, 0) << "level " << level << ": steps that moved a paddle back and forth";
        EXPECT_GT(rests, 10000) << "level " << level << ": steps in which a paddle rested";
    }
}

// By the rules either paddle returns the ball at either edge; the computer
// plays to win, so it never returns one at the other side's edge, which
// would save the other side's point. With the house rule of a paddle's own
// edge only, that cannot happen anyway and it waits mid-court.
TEST(Computer, KeepsClearOfABallTheOtherSideMustReturn)
{
    for (int side = 0; side < 2; side++) {
        for (int level = lowestLevel; level <= highestLevel; level++) {
            ComputerSides computer = seatComputer(side == 0, side == 1, level, 99u);
            Match match = servedMatch();
            int savedForTheOther = 0;
            int returnedOwn = 0;
            // The other side stands still at every row in turn, so that the
            // balls come to its edge at every row.
            for (int n = 0; n < 60000; n++) {
                if (n % 600 == 0)
                    match.paddles[1 - side].y = (n / 600 * 37) % (paddleLowestY + 1);
                const StepOutcome outcome = step(match, withComputer(StepInput{}, PaddleInput{}, computer, match));
                for (int i = 0; i < outcome.events.count; i++) {
                    const Event& event = outcome.events.list[i];
                    if (event.kind != EventKind::paddleReturn || event.side != side)
                        continue;
                    const bool atOwnEdge = (event.x < courtWidth / 2) == (side == 0);
                    (atOwnEdge ? returnedOwn : savedForTheOther)++;
                }
                match = outcome.match;
            }
            EXPECT_EQ(savedForTheOther, 0) << "side " << side << " at level " << level;
            EXPECT_GT(returnedOwn, 20) << "side " << side << " at level " << level;
        }
    }
}

// The benchmark's table: each level gives away more points a minute to a
// script that returns every ball than the level above it, level 1 clearly
// more than level 5, and each level returns a larger share than the one
// below; and a level beats the one below it.
TEST(Computer, LevelsDifferAsTheBenchmarkTableSays)
{
    const TrialPlan plan = standardTrialPlan();
    const std::vector<LevelFigures> figures = levelsAgainstScript(plan);
    ASSERT_EQ(figures.size(), 5u);
    std::string table;
    for (const LevelFigures& level : figures)
        table += "level " + std::to_string(level.level) + ": returned " + std::to_string(level.returnedShare()) +
                 ", gives away " + std::to_string(level.concededPerMinute()) + " a minute\n";
    for (std::size_t i = 0; i + 1 < figures.size(); i++) {
        EXPECT_GT(figures[i].concededPerMinute(), figures[i + 1].concededPerMinute()) << table;
        EXPECT_LT(figures[i].returnedShare(), figures[i + 1].returnedShare()) << table;
    }
    EXPECT_GE(figures.front().concededPerMinute(), 3 * figures.back().concededPerMinute()) << table;
    // A child wins at level 1: it lets by a ball in three or more; level 5
    // lets by one in ten or fewer.
    EXPECT_LE(figures.front().returnedShare(), 0.67) << table;
    EXPECT_GE(figures.back().returnedShare(), 0.9) << table;
    for (const LevelFigures& level : figures)
        EXPECT_EQ(level.won, 0) << "the script let a ball by against level " << level.level;

    for (int level = lowestLevel + 1; level <= highestLevel; level++) {
        const LevelFigures against = levelAgainstLevel(level, level - 1, plan);
        EXPECT_GT(against.won, against.conceded) << "level " << level << " against level " << level - 1;
    }
}

}  // namespace
