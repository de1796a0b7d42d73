/*
 * Plays the game as a function of its arguments: step copies the match it is given, changes the
 * copy and returns it with the step's events, so the caller's match stays as it was. The order is
 * fixed: phase, paddles, ball, paddle tests, then the win check, and a match that is not in play
 * returns before anything moves. Equality and matchHash read the same list of fields, so equal
 * matches hash alike.
 */
#include "rules/match.h"

#include "rules/court.h"

#include <array>

Match newMatch(int pointsToWin, bool ownEdgeOnly)
{
    Match match;
    match.pointsToWin = pointsToWin;
    match.ownEdgeOnly = ownEdgeOnly;
    match.phase = Phase::ready;
    match.ball.serve(0);
    return match;
}

Match servedMatch(int pointsToWin, bool ownEdgeOnly)
{
    Match match = newMatch(pointsToWin, ownEdgeOnly);
    match.phase = Phase::playing;
    return match;
}

namespace {

// Every field of a match, in one order, as plain ints.
std::array<int, 14> fields(const Match& match)
{
    // A field added to Match must be added here and to the array's size, or matches differing only
    // in it compare equal and hash alike.
    const Ball& ball = match.ball;
    return {ball.x,
            ball.y,
            ball.dx,
            ball.dy,
            ball.frame,
            ball.tick,
            match.paddles[0].y,
            match.paddles[1].y,
            match.scores[0],
            match.scores[1],
            match.stepNumber,
            static_cast<int>(match.phase),
            match.pointsToWin,
            match.ownEdgeOnly ? 1 : 0};
}

}  // namespace

bool operator==(const Match& a, const Match& b)
{
    return fields(a) == fields(b);
}

bool operator!=(const Match& a, const Match& b)
{
    return !(a == b);
}

std::uint64_t matchHash(const Match& match)
{
    // FNV-1a over each field's four bytes, lowest first, whatever the
    // machine's own order.
    std::uint64_t hash = 14695981039346656037ull;
    for (int field : fields(match)) {
        // Unsigned, so that a negative field has the same bytes everywhere: a dx of -2 becomes
        // 0xFFFFFFFE and is hashed as FE FF FF FF.
        const auto bits = static_cast<std::uint32_t>(field);
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (bits >> shift) & 0xFFu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

void StepEvents::add(EventKind kind, int side, int x, int y)
{
    if (count < 6)
        list[count++] = Event{kind, side, x, y};
}

StepOutcome step(const Match& match, const StepInput& input)
{
    StepOutcome outcome{match, {}};
    Match& next = outcome.match;
    StepEvents& events = outcome.events;
    next.stepNumber++;

    if (next.phase == Phase::ready || next.phase == Phase::won) {
        // A still court waits for a press; a pad lost meanwhile costs nobody
        // a point, and serves nothing.
        if (!input.pause || input.padLost)
            return outcome;
        if (next.phase == Phase::won) {
            next = newMatch(match.pointsToWin, match.ownEdgeOnly);
            // The new match starts at 0, undoing the increment above; this step is its first.
            next.stepNumber = 1;
        }
        next.phase = Phase::playing;
        events.add(EventKind::served, -1, next.ball.x + ballWidth / 2, next.ball.y + ballHeight / 2);
    } else {
        // Nobody loses a point to a flat battery: a pad lost pauses, and no
        // press in the same step plays on.
        const Phase before = next.phase;
        // Tested before the press, so a lost pad wins over it; a match already paused stays so and
        // reports no event.
        if (input.padLost)
            next.phase = Phase::paused;
        else if (input.pause)
            next.phase = before == Phase::paused ? Phase::playing : Phase::paused;
        if (next.phase != before)
            events.add(next.phase == Phase::paused ? EventKind::paused : EventKind::resumed, -1, 0, 0);
        if (next.phase != Phase::playing)
            return outcome;
    }

    for (int side = 0; side < 2; side++) {
        // With both keys held, the order shows only at the top: row 0 stays at 0, then goes down
        // to 3.
        if (input.paddles[side].up)
            next.paddles[side].moveUp();
        if (input.paddles[side].down)
            next.paddles[side].moveDown();
    }

    Ball& ball = next.ball;
    const int dyBefore = ball.dy;
    ball.update();
    if (ball.dy != dyBefore)
        events.add(EventKind::wall, ball.dy > 0 ? 0 : 1, ball.x + ballWidth / 2, ball.dy > 0 ? 0 : courtHeight);

    // A goal is heard where the ball left the court.
    const int rowBefore = ball.y + ballHeight / 2;
    // A goal serves the ball from (320, 240) at once, outside both windows and goal lines, so a
    // goal at the left paddle's test is not counted again at the right's.
    for (int side = 0; side < 2; side++) {
        switch (ball.testPaddle(next.paddles[side].y, side, next.ownEdgeOnly)) {
        case BallContact::returned:
            events.add(EventKind::paddleReturn, side, ball.x + ballWidth / 2, ball.y + ballHeight / 2);
            break;
        case BallContact::pastLeft:
            next.scores[1]++;
            events.add(EventKind::goal, 1, leftGoalLine, rowBefore);
            break;
        case BallContact::pastRight:
            next.scores[0]++;
            events.add(EventKind::goal, 0, rightGoalLine, rowBefore);
            break;
        case BallContact::none:
            break;
        }
    }
    for (int side = 0; side < 2; side++)
        if (next.pointsToWin > 0 && next.scores[side] >= next.pointsToWin) {
            // The next step then returns early until a press, so the final scores stay in place.
            next.phase = Phase::won;
            events.add(EventKind::won, side, courtWidth / 2, courtHeight / 2);
        }
    return outcome;
}
