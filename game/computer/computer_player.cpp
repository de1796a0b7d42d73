#include "computer/computer_player.h"

#include "rules/court.h"

#include <cstdlib>

namespace {

// How each level plays (measured by the benchmark's table of the levels).
struct LevelPlay {
    int delay;     // steps between the ball's move and the computer seeing it
    int spread;    // px: the size of a misjudgement of a ball that turns once
    int deadZone;  // px: how near the judged row the paddle comes to rest
};
const LevelPlay levels[highestLevel] = {
    {30, 62, 8},  // 1: half a second late, and often far off
    {22, 44, 6},
    {15, 32, 5},
    {10, 24, 3},
    {6, 17, 2},   // 5: a tenth of a second, and seldom more than a paddle off
};

const LevelPlay& playOf(int level)
{
    if (level < lowestLevel)
        level = lowestLevel;
    if (level > highestLevel)
        level = highestLevel;
    return levels[level - 1];
}

// A ball served at an even row moves 2 rows a step and turns at rows 0 and
// 466: its rows run from one to the other and back.
constexpr int topRow = ballHighestRow - ballSpeed;  // 0
constexpr int bottomRow = ballLowestRow + 1;        // 466
constexpr int rowsOfATurn = bottomRow - topRow;

int floorDivide(int a, int b)
{
    const int quotient = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

struct Meeting {
    bool coming = false;  // false: the ball is past that column, or going the other way
    int row = 0;          // the ball's top row when it reaches the column
    int turns = 0;        // how often it turns at the top or bottom on its way
};

// Where a ball seen at `ball` will be when it first reaches column `x`,
// worked out as a person follows it with the eye: along its line, folded at
// the top and the bottom.
Meeting meetingAt(const BallSeen& ball, int x)
{
    Meeting meeting;
    if (ball.dx == 0 || (x - ball.x) * ball.dx < 0)
        return meeting;
    const int steps = (x - ball.x) / ball.dx;
    const int unfolded = ball.y - topRow + ball.dy * steps;
    const int folds = floorDivide(unfolded, rowsOfATurn);
    const int within = unfolded - folds * rowsOfATurn;
    meeting.coming = true;
    meeting.row = topRow + (folds % 2 == 0 ? within : rowsOfATurn - within);
    meeting.turns = std::abs(folds);
    return meeting;
}

// The first column inside each side's window that a ball moving 2 pixels a
// step from the centre stands on.
int windowColumn(int side)
{
    return side == 0 ? leftWindowClose - 1 : rightWindowOpen + 1;
}

std::uint32_t nextRandom(std::uint32_t& state)
{
    // xorshift32: small, fast, and the same on every machine.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A misjudgement of about `spread` either way, near misses likelier than far
// ones, as a person's are: the sum of three even draws.
int drawMisjudgement(std::uint32_t& state, int spread)
{
    if (spread <= 0)
        return 0;
    const auto width = static_cast<std::uint32_t>(2 * spread + 1);
    int sum = 0;
    for (int draw = 0; draw < 3; draw++)
        sum += static_cast<int>(nextRandom(state) % width) - spread;
    return sum;
}

int clampPaddle(int y)
{
    return y < 0 ? 0 : y > paddleLowestY ? paddleLowestY : y;
}

void remember(ComputerPlayer& player, const CourtSight& sight)
{
    if (sight.stepNumber <= player.lastStepNumber) {
        // A new match: what was seen of the last one is forgotten.
        player.seenCount = 0;
        player.judgedDx = 0;
        player.misjudgement = 0;
    }
    player.lastStepNumber = sight.stepNumber;
    player.newest = (player.newest + 1) % ComputerPlayer::memory;
    player.seen[player.newest] = {sight.ballX, sight.ballY, sight.ballDx, sight.ballDy};
    if (player.seenCount < ComputerPlayer::memory)
        player.seenCount++;
}

// The ball as it was `delay` steps ago, or as early as remembered.
const BallSeen& lateSight(const ComputerPlayer& player, int delay)
{
    const int back = delay < player.seenCount ? delay : player.seenCount - 1;
    return player.seen[(player.newest - back + ComputerPlayer::memory) % ComputerPlayer::memory];
}

}  // namespace

CourtSight sightOf(const Match& match)
{
    CourtSight sight;
    sight.ballX = match.ball.x;
    sight.ballY = match.ball.y;
    sight.ballDx = match.ball.dx;
    sight.ballDy = match.ball.dy;
    sight.paddleY[0] = match.paddles[0].y;
    sight.paddleY[1] = match.paddles[1].y;
    sight.playing = match.phase == Phase::playing;
    sight.ownEdgeOnly = match.ownEdgeOnly;
    sight.stepNumber = match.stepNumber;
    return sight;
}

ComputerPlayer newComputerPlayer(int side, int level, std::uint32_t seed)
{
    ComputerPlayer player;
    player.side = side == 0 ? 0 : 1;
    player.level = level;
    player.random = seed != 0 ? seed : 0x9E3779B9u;
    return player;
}

PaddleInput choosePaddleInput(ComputerPlayer& player, const CourtSight& sight)
{
    if (!sight.playing)
        return {};
    remember(player, sight);
    const LevelPlay& play = playOf(player.level);
    const BallSeen& ball = lateSight(player, play.delay);
    const int own = player.side;
    const int paddleY = sight.paddleY[own];
    const int towardsOwn = own == 0 ? -1 : 1;
    const bool coming = ball.dx * towardsOwn > 0;

    // A ball seen turning towards this side is judged once, as it turns.
    if (coming && ball.dx != player.judgedDx) {
        const Meeting meeting = meetingAt(ball, windowColumn(own));
        const int spread = play.spread * (1 + meeting.turns) / 2;
        player.misjudgement = drawMisjudgement(player.random, spread);
    }
    player.judgedDx = ball.dx;

    // Waiting, the paddle stands mid-court, where it has least far to go.
    int target = (courtHeight - paddleHeight) / 2;
    if (coming) {
        const Meeting meeting = meetingAt(ball, windowColumn(own));
        // Past its window the ball is gone: the paddle stays where it is.
        target = meeting.coming ? meeting.row + player.misjudgement : paddleY;
    } else if (!sight.ownEdgeOnly) {
        // By the rules either paddle returns the ball at either edge: it keeps
        // out of the way of a ball the other side has to return, lest it
        // return it for them. 60 rows clears the 40 of a paddle's reach and
        // the ball's 14 rows of travel through the window.
        const Meeting there = meetingAt(ball, windowColumn(1 - own));
        constexpr int clearance = 60;
        if (there.coming && std::abs(target - there.row) < clearance) {
            const int below = there.row + clearance;
            target = target >= there.row && below <= paddleLowestY ? below : there.row - clearance;
        }
    }
    target = clampPaddle(target);

    PaddleInput input;
    if (target < paddleY - play.deadZone)
        input.up = true;
    else if (target > paddleY + play.deadZone)
        input.down = true;
    return input;
}

ComputerSides seatComputer(bool left, bool right, int level, std::uint32_t seed)
{
    ComputerSides sides;
    sides.plays[0] = left;
    sides.plays[1] = right;
    // Two computers of one game draw apart.
    sides.players[0] = newComputerPlayer(0, level, seed);
    sides.players[1] = newComputerPlayer(1, level, seed * 2654435761u + 1u);
    return sides;
}

bool playsAnySide(const ComputerSides& sides)
{
    return sides.plays[0] || sides.plays[1];
}

StepInput withComputer(StepInput input, PaddleInput alone, ComputerSides& sides, const Match& match)
{
    if (!playsAnySide(sides))
        return input;
    const CourtSight sight = sightOf(match);
    for (int side = 0; side < 2; side++)
        input.paddles[side] =
            sides.plays[side] ? choosePaddleInput(sides.players[side], sight) : alone;
    return input;
}
