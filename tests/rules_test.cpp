// The rules as plain values: the ball, the paddles, the ball against a
// paddle, and the step of a whole match, with no display, sound or clock.
#include "rules/court.h"
#include "rules/match.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Any value but 0 sends the serve left; 0 alone sends it right. INT_MIN and INT_MAX are there so
// that a rule written with a sign test or with arithmetic on the argument would fail here.
TEST(Ball, ServesFromTheCentreDownwardsToTheSideAsked)
{
    struct ServeCase {
        int toLeft;
        int expectedDx;
    };
    const std::vector<ServeCase> cases = {{0, 2}, {1, -2}, {-1, -2}, {7, -2}, {INT_MIN, -2}, {INT_MAX, -2}};
    Ball ball;
    for (const ServeCase& test : cases) {
        // The one ball is spoiled before each case, with dy at -2 as well, so that a position or
        // direction serve left unwritten would show. The frame and tick are set to values other
        // than 0 for the opposite reason: a serve that reset them would fail.
        ball.x = 17;
        ball.y = 33;
        ball.dy = -2;
        ball.frame = 5;
        ball.tick = 3;
        ball.serve(test.toLeft);
        EXPECT_EQ(ball.x, 320) << test.toLeft;
        EXPECT_EQ(ball.y, 240) << test.toLeft;
        EXPECT_EQ(ball.dx, test.expectedDx) << test.toLeft;
        EXPECT_EQ(ball.dy, 2) << test.toLeft;
        EXPECT_EQ(ball.frame, 5) << "a serve does not restart the animation";
        EXPECT_EQ(ball.tick, 3) << "a serve does not restart the animation";
    }
}

// The turn is decided from the row before the move, and the move then goes the new way. A ball at
// 464 therefore first reaches 466, and the next update takes it back to 464.
TEST(Ball, MovesOneStepAndTurnsAtTheTopAndBottom)
{
    struct UpdateCase {
        const char* name;
        int x, y, dx, dy;
        std::vector<std::pair<int, int>> expected;  // (x, y) after each update
        int finalDy;
    };
    // The two ends differ by design of the numbers: 466 turns at the bottom but 465 does not, and
    // so reaches 467, while at the top 1 already turns and 2 does not. From 1 with dy -2 the ball
    // goes to 3. The columns are not tested here at all, since a ball past either side is
    // testPaddle's business.
    const std::vector<UpdateCase> cases = {
        {"bottom turn", 100, 464, 2, 2, {{102, 466}, {104, 464}, {106, 462}}, -2},
        {"top turn", 100, 2, -2, -2, {{98, 0}, {96, 2}, {94, 4}}, 2},
        {"465 is not past the bottom", 50, 465, 2, 2, {{52, 467}}, 2},
        {"1 is past the top", 50, 1, 2, -2, {{52, 3}}, 2},
        {"x is not tested at the left", 0, 100, -2, 2, {{-2, 102}, {-4, 104}}, 2},
        {"x is not tested at the right", 640, 100, 2, 2, {{642, 102}, {644, 104}}, 2},
    };
    Ball ball;
    for (const UpdateCase& test : cases) {
        ball.x = test.x;
        ball.y = test.y;
        ball.dx = test.dx;
        ball.dy = test.dy;
        for (auto [expectedX, expectedY] : test.expected) {
            ball.update();
            EXPECT_EQ(ball.x, expectedX) << test.name;
            EXPECT_EQ(ball.y, expectedY) << test.name;
        }
        EXPECT_EQ(ball.dy, test.finalDy) << test.name;
        EXPECT_EQ(ball.dx, test.dx) << test.name;
    }
}

// One round trip is 233 updates of two rows each way. From 240 the ball takes 113 updates down to
// 466, 233 more up to 0, which makes 346, and 120 back to 240, which makes 466. The loop runs
// three trips to show that nothing drifts.
TEST(Ball, AfterAServeTheVerticalMotionRepeatsEvery466Updates)
{
    Ball ball;
    ball.serve(0);
    int firstBottom = 0;
    int firstTop = 0;
    for (int n = 1; n <= 466 * 3; n++) {
        ball.update();
        // From an even row, steps of 2 land exactly on 0 and 466, so the limits hold without the
        // overshoot an odd row would give.
        ASSERT_GE(ball.y, 0) << "update " << n;
        ASSERT_LE(ball.y, 466) << "update " << n;
        // The columns run on far beyond the court, to 3116 at the end, because update alone never
        // turns or serves the ball.
        ASSERT_EQ(ball.x, 320 + 2 * n);
        // Zero stands for not seen yet, which works because the count of updates starts at 1.
        if (ball.y == 466 && firstBottom == 0)
            firstBottom = n;
        if (ball.y == 0 && firstTop == 0)
            firstTop = n;
        if (n % 466 == 0) {
            EXPECT_EQ(ball.y, 240) << "update " << n;
            EXPECT_EQ(ball.dy, 2) << "update " << n;
        }
    }
    EXPECT_EQ(firstBottom, 113);
    EXPECT_EQ(firstTop, 346);
}

// Eight pictures of six updates each repeat after 48 updates. After 37 updates the frame is 6 and
// the tick 1, whether or not the ball is served then.
TEST(Ball, ShowsEachPictureForSixUpdatesWhateverTheServes)
{
    Ball ball;
    ball.serve(0);
    for (int n = 1; n <= 200; n++) {
        ball.update();
        // The serves fall after updates 37, 74, 111, 148 and 185, where the tick is 1, 2, 3, 4 and
        // 5. None falls on a tick of 0, so a serve that restarted the tick would be caught each
        // time.
        if (n % 37 == 0)
            ball.serve(n % 2);
        EXPECT_EQ(ball.frame, (n / 6) % 8) << "after " << n << " updates";
        EXPECT_EQ(ball.tick, n % 6) << "after " << n << " updates";
    }
}

struct MoveCase {
    const char* name;
    int startY;
    std::string moves;  // 'u' for moveUp, 'd' for moveDown, in order
    int expectedY;
};
// The count must not be negative: the cast would turn it into a huge size and the string's
// constructor would throw.
std::string repeat(char move, int times)
{
    return std::string(static_cast<std::size_t>(times), move);
}

// The starting row 240 is 80 steps from the top and 70 from the bottom at 450. At the top, up is
// held at 0 and down then gives 3, so the pair does not cancel; at the bottom, up gives 447 and
// down returns to 450, so it does.
TEST(Paddle, MovesInStepsOfThreeWithinTheField)
{
    const std::vector<MoveCase> cases = {
        {"one step up", 240, "u", 237},
        {"one step down", 240, "d", 243},
        {"up to the top in 80 steps", 240, repeat('u', 80), 0},
        {"held at the top", 240, repeat('u', 81), 0},
        {"down to the bottom in 70 steps", 240, repeat('d', 70), 450},
        {"held at the bottom", 240, repeat('d', 71), 450},
        {"a crossing takes 150 steps", 0, repeat('d', 150), 450},
        {"up then down at the top ends at 3", 0, "ud", 3},
        {"up then down, again and again, stays at 3", 0, "ududud", 3},
        {"up then down at the bottom stays", 450, "udud", 450},
        {"up then down in the middle stays", 240, "udud", 240},
    };
    Paddle paddle;
    EXPECT_EQ(paddle.y, 240);
    for (const MoveCase& test : cases) {
        paddle.y = test.startY;
        for (char move : test.moves) {
            if (move == 'u')
                paddle.moveUp();
            else
                paddle.moveDown();
            // Checked after every move and not just at the end, so a paddle that leaves the field
            // and comes back is still caught. The row stays a multiple of 3 because the start rows
            // and both limits, 0 and 450, are multiples of 3.
            ASSERT_GE(paddle.y, 0) << test.name;
            ASSERT_LE(paddle.y, 450) << test.name;
            ASSERT_EQ(paddle.y % 3, 0) << test.name;
        }
        EXPECT_EQ(paddle.y, test.expectedY) << test.name;
    }
}

// The expected values are those of the default rule. For the rule where a paddle returns only at
// its own edge, the test works out the differences itself, so a new case needs no second set of
// values.
struct TestPaddleCase {
    const char* name;
    int x, y, dx;  // the ball before the test
    int paddleY;
    int side;  // whose paddle it is: either returns at either edge by default
    int expectedX, expectedY, expectedDx;
    BallContact expectedContact;
};

// A return needs three things at once: the ball in a window, columns 616 to 629 at the right or 1
// to 4 at the left; the ball moving towards that edge; and the paddle's row less than 40 from the
// ball's. It turns dx and leaves the position alone. A ball is past only beyond 640 or below 0, so
// 640 and 0 themselves give nothing.
TEST(BallAgainstPaddle, APaddleWithinReachReturnsTheBallInEitherWindowAndAPastBallIsServedAgain)
{
    const BallContact none = BallContact::none;
    const BallContact returned = BallContact::returned;
    const std::vector<TestPaddleCase> cases = {
        {"right window, first value", 616, 200, 2, 200, 1, 616, 200, -2, returned},
        {"right window, last value", 629, 200, 2, 200, 1, 629, 200, -2, returned},
        {"right window, the left paddle", 620, 200, 2, 200, 0, 620, 200, -2, returned},
        {"just before the right window", 615, 200, 2, 200, 1, 615, 200, 2, none},
        {"just past the right window", 630, 200, 2, 200, 1, 630, 200, 2, none},
        {"left window, first value", 4, 200, -2, 200, 0, 4, 200, 2, returned},
        {"left window, last value", 1, 200, -2, 200, 0, 1, 200, 2, returned},
        {"left window, the right paddle", 2, 200, -2, 200, 1, 2, 200, 2, returned},
        {"just before the left window", 5, 200, -2, 200, 0, 5, 200, -2, none},
        {"at the left edge, neither return nor goal", 0, 200, -2, 200, 0, 0, 200, -2, none},
        {"paddle 39 above reaches", 620, 200, 2, 161, 1, 620, 200, -2, returned},
        {"paddle 39 below reaches", 620, 200, 2, 239, 1, 620, 200, -2, returned},
        {"paddle 40 above does not", 620, 200, 2, 160, 1, 620, 200, 2, none},
        {"paddle 40 below does not", 620, 200, 2, 240, 1, 620, 200, 2, none},
        {"paddle 39 below reaches at the left", 2, 200, -2, 239, 0, 2, 200, 2, returned},
        {"paddle 40 above does not at the left", 2, 200, -2, 160, 0, 2, 200, -2, none},
        {"moving away at the right keeps -2, no return", 620, 200, -2, 200, 1, 620, 200, -2, none},
        {"moving away at the left keeps +2, no return", 2, 200, 2, 200, 0, 2, 200, 2, none},
        {"at 640 the image is gone but no goal yet", 640, 200, 2, 450, 1, 640, 200, 2, none},
        {"past the right: served left", 642, 300, 2, 450, 1, 320, 240, -2, BallContact::pastRight},
        {"past the left: served right", -2, 300, -2, 0, 0, 320, 240, 2, BallContact::pastLeft},
        {"past even with a paddle level", -2, 100, -2, 100, 0, 320, 240, 2, BallContact::pastLeft},
    };
    // The whole table runs twice. Under the own-edge rule only the two cases where a paddle
    // returns at the opposite edge change; the goals and the misses must come out the same.
    for (bool ownEdgeOnly : {false, true})
        for (const TestPaddleCase& test : cases) {
            Ball ball;
            ball.x = test.x;
            ball.y = test.y;
            ball.dx = test.dx;
            // A serve sets dy to 2, so starting from -2 tells a served ball from a returned one,
            // whose dy stays as it was.
            ball.dy = -2;
            // True when the ball's half of the court is not the paddle's. A ball at 620 against
            // side 0 gives true != false, so far; against side 1 it gives true != true, so near.
            const bool farEdge = (test.x > 320) != (test.side == 1);
            // A far return becomes no contact at all: the result is none and dx keeps its value,
            // as though the paddle were out of reach.
            const bool farReturn = ownEdgeOnly && farEdge && test.expectedContact == returned;
            const std::string name = std::string(test.name) + (ownEdgeOnly ? ", own edge only" : "");
            EXPECT_EQ(ball.testPaddle(test.paddleY, test.side, ownEdgeOnly), farReturn ? none : test.expectedContact)
                << name;
            EXPECT_EQ(ball.x, test.expectedX) << name;
            EXPECT_EQ(ball.y, test.expectedY) << name;
            EXPECT_EQ(ball.dx, farReturn ? test.dx : test.expectedDx) << name;
            const bool served = test.expectedContact == BallContact::pastLeft ||
                                test.expectedContact == BallContact::pastRight;
            EXPECT_EQ(ball.dy, served ? 2 : -2) << name << ": only a serve changes dy";
        }
}

// A match served and in play, as newMatch's is once a player has pressed
// Space, before the step of that press.
Match inPlay(int pointsToWin = 0, bool ownEdgeOnly = false)
{
    // The default of 0 points to win means a match without end, so tests that do not ask for a
    // limit cannot run into a won court, however long they play.
    return servedMatch(pointsToWin, ownEdgeOnly);
}

// Index 0 is the left side and 1 the right, each as up then down. The pause and lost pad flags
// keep StepInput's defaults, so a test that needs them sets them afterwards.
StepInput held(bool leftUp, bool leftDown, bool rightUp, bool rightDown)
{
    StepInput input;
    input.paddles[0] = {leftUp, leftDown};
    input.paddles[1] = {rightUp, rightDown};
    return input;
}

TEST(Step, EachSideMovesItsOwnPaddleUpThenDownBeforeTheBallMoves)
{
    struct StepMoveCase {
        StepInput input;
        int leftFrom, rightFrom;
        int leftY, rightY;
    };
    // With both keys held the paddle moves up first and then down. From 0 the up is held and the
    // down gives 3, while from 450 it goes to 447 and back; the opposite order would leave 0 at 0
    // and 450 at 447.
    const std::vector<StepMoveCase> cases = {
        {held(true, false, false, false), 240, 240, 237, 240},
        {held(false, true, false, false), 240, 240, 243, 240},
        {held(false, false, true, false), 240, 240, 240, 237},
        {held(false, false, false, true), 240, 240, 240, 243},
        {held(true, true, true, true), 240, 240, 240, 240},
        {held(true, true, true, true), 0, 450, 3, 450},
        {held(true, false, false, true), 0, 450, 0, 450},
    };
    for (const StepMoveCase& test : cases) {
        Match match = inPlay();
        match.paddles[0].y = test.leftFrom;
        match.paddles[1].y = test.rightFrom;
        const StepOutcome outcome = step(match, test.input);
        EXPECT_EQ(outcome.match.paddles[0].y, test.leftY) << test.leftFrom;
        EXPECT_EQ(outcome.match.paddles[1].y, test.rightY) << test.rightFrom;
        EXPECT_EQ(outcome.match.ball.x, serveX + 2);
        EXPECT_EQ(outcome.match.stepNumber, 1);
    }

    // The ball will be at (616, 198) after this step's move: within reach of
    // the right paddle at 237, where this step's input takes it, not at 240.
    Match match = inPlay();
    // The reach is under 40 rows: 237 is 39 from the ball's 198, and 240 is 42 from it. The left
    // paddle stays at 240 in both steps, so it cannot return the ball in place of the right one.
    match.ball.x = 614;
    match.ball.y = 200;
    match.ball.dy = -2;
    EXPECT_EQ(step(match, held(false, false, true, false)).match.ball.dx, -2);
    EXPECT_EQ(step(match, held(false, false, false, false)).match.ball.dx, 2);
}

struct EventCase {
    const char* name;
    int x, y, dx, dy;  // the ball before the step
    int leftY, rightY;
    std::vector<Event> expected;
    int leftScore, rightScore;  // after the step, from 5 to 7
};

TEST(Step, SaysWhatHappenedWhereAndForWhichSide)
{
    // A wall event has the ball's middle column after the move and the court's edge as its row:
    // 300 + 2 + 16 is 318. A return has the ball's middle in both, so 242 + 13 is 255. A goal has
    // the edge's column and the row where the ball went out, 102 + 13 or 115, not the row of the
    // serve that follows. Its side is the scorer's, and a wall's side is 0 for the top and 1 for
    // the bottom. With both paddles in reach, side 0 is named.
    const std::vector<EventCase> cases = {
        {"nothing", 300, 200, 2, 2, 240, 240, {}, 5, 7},
        {"the bottom wall", 300, 466, 2, 2, 240, 240, {{EventKind::wall, 1, 318, courtHeight}}, 5, 7},
        {"the top wall", 300, 0, -2, -2, 240, 240, {{EventKind::wall, 0, 314, 0}}, 5, 7},
        {"the right paddle returns", 614, 240, 2, 2, 240, 240, {{EventKind::paddleReturn, 0, 632, 255}}, 5, 7},
        {"the left paddle away, the right returns",
         614, 240, 2, 2, 0, 240, {{EventKind::paddleReturn, 1, 632, 255}}, 5, 7},
        {"the right paddle returns at the left edge",
         6, 240, -2, 2, 0, 240, {{EventKind::paddleReturn, 1, 20, 255}}, 5, 7},
        {"a wall and a return in one step", 614, 466, 2, 2, 0, 450,
         {{EventKind::wall, 1, 632, courtHeight}, {EventKind::paddleReturn, 1, 632, 477}}, 5, 7},
        {"a goal for the left", 640, 100, 2, 2, 0, 0, {{EventKind::goal, 0, 640, 115}}, 6, 7},
        {"a goal for the right", 0, 100, -2, 2, 450, 450, {{EventKind::goal, 1, 0, 115}}, 5, 8},
    };
    for (const EventCase& test : cases) {
        Match match = inPlay();
        match.scores[0] = 5;
        match.scores[1] = 7;
        match.ball.x = test.x;
        match.ball.y = test.y;
        match.ball.dx = test.dx;
        match.ball.dy = test.dy;
        match.paddles[0].y = test.leftY;
        match.paddles[1].y = test.rightY;
        const StepOutcome outcome = step(match, StepInput{});
        // The count must match before the loop reads the expected list at the same index, so a
        // mismatch ends the test here.
        ASSERT_EQ(outcome.events.count, int(test.expected.size())) << test.name;
        for (int i = 0; i < outcome.events.count; i++) {
            const Event& got = outcome.events.list[i];
            const Event& wanted = test.expected[std::size_t(i)];
            EXPECT_EQ(got.kind, wanted.kind) << test.name << ", event " << i;
            EXPECT_EQ(got.side, wanted.side) << test.name << ", event " << i;
            EXPECT_EQ(got.x, wanted.x) << test.name << ", event " << i;
            EXPECT_EQ(got.y, wanted.y) << test.name << ", event " << i;
        }
        EXPECT_EQ(outcome.match.scores[0], test.leftScore) << test.name;
        EXPECT_EQ(outcome.match.scores[1], test.rightScore) << test.name;
    }
}

// A lost pad outranks the press: playing, it pauses even if pause is pressed too, and paused, it
// keeps the press from resuming. No event is given when the phase does not change.
TEST(Step, APressPausesOrPlaysOnAndALostPadPausesWhateverIsPressed)
{
    struct PauseCase {
        Phase before;
        bool pause, padLost;
        Phase after;
        int events;  // paused or resumed, at most one
    };
    const std::vector<PauseCase> cases = {
        {Phase::playing, false, false, Phase::playing, 0}, {Phase::playing, true, false, Phase::paused, 1},
        {Phase::paused, true, false, Phase::playing, 1},   {Phase::paused, false, false, Phase::paused, 0},
        {Phase::playing, false, true, Phase::paused, 1},   {Phase::playing, true, true, Phase::paused, 1},
        {Phase::paused, true, true, Phase::paused, 0},     {Phase::paused, false, true, Phase::paused, 0},
    };
    for (const PauseCase& test : cases) {
        Match match = inPlay();
        match.phase = test.before;
        // Keys are held in every case, so that paddles moving during a pause would show up in the
        // comparison of the whole match.
        StepInput input = held(true, false, false, true);
        input.pause = test.pause;
        input.padLost = test.padLost;
        const StepOutcome outcome = step(match, input);
        const std::string name = std::to_string(int(test.before)) + (test.pause ? " pause" : "") +
                                 (test.padLost ? " pad lost" : "");
        EXPECT_EQ(outcome.match.phase, test.after) << name;
        ASSERT_EQ(outcome.events.count, test.events) << name;
        if (test.events == 1) {
            EXPECT_EQ(outcome.events.list[0].kind, test.after == Phase::paused ? EventKind::paused : EventKind::resumed)
                << name;
        }
        // Paused, nothing moves but the count of steps.
        Match expected = test.after == Phase::paused ? match : outcome.match;
        // For a case that plays on, the expected match is copied from the outcome, so the
        // comparison proves only the phase and the step count there; the check of the ball's
        // column shows that it moved. For a paused case it is the match from before the step, and
        // so covers every field.
        expected.phase = test.after;
        expected.stepNumber = 1;
        EXPECT_EQ(outcome.match, expected) << name;
        EXPECT_EQ(outcome.match.ball.x, test.after == Phase::paused ? serveX : serveX + 2) << name;
    }
}

// Ready and won both stand still until a press, but the press means different things: from ready
// the match goes on with its scores and paddles, from won a new one begins. In the ready state a
// lost pad cancels the press.
TEST(Step, AStillCourtWaitsForAPressWhichServesAndPlaysThatStep)
{
    struct StillCase {
        const char* name;
        Phase before;
        bool pause, padLost;
        bool serves;
    };
    const std::vector<StillCase> cases = {
        {"ready, nothing pressed", Phase::ready, false, false, false},
        {"ready, a pad lost", Phase::ready, false, true, false},
        {"ready, a press and a pad lost", Phase::ready, true, true, false},
        {"ready, a press", Phase::ready, true, false, true},
        {"won, nothing pressed", Phase::won, false, false, false},
        {"won, a pad lost", Phase::won, false, true, false},
        {"won, a press", Phase::won, true, false, true},
    };
    for (const StillCase& test : cases) {
        // A match part played, its ball and paddles away from the start.
        Match match = newMatch(3, true);
        match.phase = test.before;
        match.scores[0] = test.before == Phase::won ? 3 : 2;
        match.scores[1] = 1;
        // Rows, frame and step count are set away from their starting values, so that a still
        // court that quietly reset something would fail the comparison.
        match.paddles[0].y = 30;
        match.paddles[1].y = 300;
        match.ball.frame = 4;
        match.stepNumber = 500;
        StepInput input = held(true, false, false, true);
        input.pause = test.pause;
        input.padLost = test.padLost;
        const StepOutcome outcome = step(match, input);
        if (!test.serves) {
            Match expected = match;
            expected.stepNumber = 501;
            EXPECT_EQ(outcome.match, expected) << test.name << ": only the count of steps moves";
            EXPECT_EQ(outcome.events.count, 0) << test.name;
            continue;
        }
        // At least one event must exist before the first is read; the exact count is checked after
        // it, so a wrong kind is reported as well.
        ASSERT_GE(outcome.events.count, 1) << test.name;
        EXPECT_EQ(outcome.events.list[0].kind, EventKind::served) << test.name;
        EXPECT_EQ(outcome.events.count, 1) << test.name;
        EXPECT_EQ(outcome.match.phase, Phase::playing) << test.name;
        // The serve's step plays: the ball one step from the centre to the
        // right, the keys held move their paddles.
        EXPECT_EQ(outcome.match.ball.x, serveX + 2) << test.name;
        EXPECT_EQ(outcome.match.ball.y, serveY + 2) << test.name;
        // A match that was ready keeps its paddles, so one step down takes 300 to 303. After a win
        // they are first put back at 240, which gives 243; the left one goes to 27 or 237 in the
        // same way.
        EXPECT_EQ(outcome.match.paddles[1].y, test.before == Phase::won ? 243 : 303) << test.name;
        EXPECT_EQ(outcome.match.paddles[0].y, test.before == Phase::won ? 237 : 27) << test.name;
        // A new match after a win: 0 to 0, as at the start, its rules kept.
        const bool fresh = test.before == Phase::won;
        EXPECT_EQ(outcome.match.scores[0], fresh ? 0 : 2) << test.name;
        EXPECT_EQ(outcome.match.scores[1], fresh ? 0 : 1) << test.name;
        // A new match counts its steps from 0 again and this press is already its first, while a
        // ready match goes on from 500 to 501.
        EXPECT_EQ(outcome.match.stepNumber, fresh ? 1 : 501) << test.name;
        EXPECT_EQ(outcome.match.pointsToWin, 3) << test.name;
        EXPECT_TRUE(outcome.match.ownEdgeOnly) << test.name;
    }
    EXPECT_EQ(newMatch().phase, Phase::ready) << "a match begins still";
}

// A side wins on the very step its score reaches the limit, and that step gives the goal first and
// the win second. With a limit of 0 the score is never compared to an end, as 501 points show.
TEST(Step, TheSideThatReachesThePointsToWinWinsAndTheCourtStops)
{
    struct WinCase {
        const char* name;
        int pointsToWin;
        int x, dx;           // the ball at row 100 before the step, both paddles away
        int scores[2];       // before the step
        bool wins;
        int winner;
    };
    const std::vector<WinCase> cases = {
        {"the left reaches 3", 3, 640, 2, {2, 1}, true, 0},
        {"the right reaches 3", 3, 0, -2, {2, 2}, true, 1},
        {"the left reaches 2 of 3", 3, 640, 2, {1, 2}, false, 0},
        {"a match to 1", 1, 0, -2, {0, 0}, true, 1},
        {"a match to 99", 99, 640, 2, {98, 0}, true, 0},
        {"no end", 0, 640, 2, {500, 3}, false, 0},
    };
    for (const WinCase& test : cases) {
        Match match = inPlay(test.pointsToWin);
        // From 640 or 0 one move of 2 takes the ball out, to 642 or -2, so a single step makes the
        // goal.
        match.ball.x = test.x;
        match.ball.y = 100;
        match.ball.dx = test.dx;
        match.paddles[0].y = match.paddles[1].y = 400;
        match.scores[0] = test.scores[0];
        match.scores[1] = test.scores[1];
        const StepOutcome outcome = step(match, StepInput{});
        // A ball going right leaves on the right paddle's side, so the point is the left's.
        const int scorer = test.dx > 0 ? 0 : 1;
        EXPECT_EQ(outcome.match.scores[scorer], test.scores[scorer] + 1) << test.name;
        ASSERT_EQ(outcome.events.count, test.wins ? 2 : 1) << test.name;
        EXPECT_EQ(outcome.events.list[0].kind, EventKind::goal) << test.name;
        EXPECT_EQ(outcome.match.phase, test.wins ? Phase::won : Phase::playing) << test.name;
        if (!test.wins)
            continue;
        EXPECT_EQ(outcome.events.list[1].kind, EventKind::won) << test.name;
        EXPECT_EQ(outcome.events.list[1].side, test.winner) << test.name;
        // Won, the court stands still whatever is held, until a press.
        Match still = outcome.match;
        for (int n = 0; n < 100; n++) {
            const StepOutcome after = step(still, held(true, true, false, true));
            EXPECT_EQ(after.events.count, 0) << test.name;
            Match expected = still;
            expected.stepNumber++;
            ASSERT_EQ(after.match, expected) << test.name << ", step " << n;
            // The outcome is carried into the next round, so the step count must rise by one each
            // time and nothing else may creep over the hundred steps.
            still = after.match;
        }
    }
}

TEST(Step, WithTheHouseRuleABallPastTheFarPaddleScores)
{
    // The left paddle level with the ball all the way to the right edge, the
    // right one far from it: by the game's own rule the left one returns
    // it; by the house rule the ball goes past and the left scores.
    for (bool ownEdgeOnly : {false, true}) {
        Match match = inPlay(0, ownEdgeOnly);
        match.ball.x = 600;
        match.ball.y = 200;
        // With no vertical motion the ball stays on row 200, level with the left paddle and 200
        // rows from the right one.
        match.ball.dy = 0;
        match.paddles[0].y = 200;
        match.paddles[1].y = 0;
        int returns = 0;
        int goals = 0;
        // Forty steps hold exactly one result. The ball enters the window at 616 after 8 steps,
        // and if returned is still far from the left edge at the end. If let through, it is past
        // 640 after 21 steps, and the 19 left after the serve reach neither wall nor paddle.
        for (int n = 0; n < 40; n++) {
            const StepOutcome outcome = step(match, StepInput{});
            match = outcome.match;
            for (int i = 0; i < outcome.events.count; i++) {
                returns += outcome.events.list[i].kind == EventKind::paddleReturn;
                goals += outcome.events.list[i].kind == EventKind::goal;
            }
        }
        EXPECT_EQ(returns, ownEdgeOnly ? 0 : 1) << (ownEdgeOnly ? "own edge" : "either edge");
        EXPECT_EQ(goals, ownEdgeOnly ? 1 : 0) << (ownEdgeOnly ? "own edge" : "either edge");
        EXPECT_EQ(match.scores[0], ownEdgeOnly ? 1 : 0) << (ownEdgeOnly ? "own edge" : "either edge");
    }
}

// Long runs of inputs from a fixed seed: each side follows the ball, holds a
// key or idles for a while, and now and then pauses. The raw bits of the
// standard's mt19937 are the same with every library.
struct RandomPlayer {
    explicit RandomPlayer(std::uint32_t seed) : bits(seed) {}

    // The known fingerprints depend on the number and order of the draws made here. An added,
    // dropped or moved call of bits() changes every later input, and with it the hashes, even if
    // the rules stay the same.
    StepInput next(const Match& match)
    {
        StepInput input;
        for (int side = 0; side < 2; side++) {
            // The old value is tested and then lowered. Starting at 0, the first call picks a
            // habit at once, and a drawn length of 0 to 89 keeps a habit for 1 to 90 steps.
            if (stepsLeft[side]-- <= 0) {
                habit[side] = int(bits() % 4);
                stepsLeft[side] = int(bits() % 90);
            }
            // Positive when the ball's middle is below the paddle's. Gaps from -2 to 2 press
            // nothing, since a paddle step of 3 would overshoot them; a gap of 3 presses down and
            // the step closes it.
            const int gap = (match.ball.y + ballHeight / 2) - (match.paddles[side].y + paddleHeight / 2);
            switch (habit[side]) {
            case 0:
            case 1:  // follows the ball
                input.paddles[side] = {gap < -2, gap > 2};
                break;
            case 2:
                // Both keys are drawn afresh at each step and may be held together. The values in
                // braces are evaluated from left to right, so up takes the first draw and down the
                // second; arguments of a plain function call would have no fixed order.
                input.paddles[side] = {bits() % 2 == 0, bits() % 3 == 0};
                break;
            default:
                break;
            }
        }
        // Both draws are made at every step, whatever the phase, so the stream of bits does not
        // depend on whether the match is paused. A paused match resumes at a later press, on
        // average after some 400 steps.
        input.pause = bits() % 400 == 0;
        input.padLost = bits() % 5000 == 0;
        return input;
    }

    std::mt19937 bits;
    int habit[2] = {0, 0};
    int stepsLeft[2] = {0, 0};
};

struct Played {
    std::vector<std::uint64_t> hashes;  // after each step
    // Indexed by the event kind as an int, so the array must be longer than the highest value of
    // EventKind.
    int counts[7] = {};                 // of each kind of event
};

// The match comes by value and the player is built from the seed in each call, so two calls share
// no state. The default match is made anew for each call too.
Played play(std::uint32_t seed, int steps, Match match = inPlay())
{
    Played played;
    RandomPlayer player(seed);
    for (int n = 0; n < steps; n++) {
        // The player sees the match as it was before the step, so its choices are themselves part
        // of what must repeat.
        const StepOutcome outcome = step(match, player.next(match));
        match = outcome.match;
        for (int i = 0; i < outcome.events.count; i++)
            played.counts[int(outcome.events.list[i].kind)]++;
        played.hashes.push_back(matchHash(match));
    }
    return played;
}

TEST(Step, TheSameInputsMakeTheSameGameStepForStep)
{
    struct KnownGame {
        std::uint32_t seed;
        std::uint64_t hashAfter[3];  // steps 1000, 10000 and 60000
    };
    // Known fingerprints: any change of the rules, or of what a match
    // holds, changes them.
    const std::vector<KnownGame> known = {
        {1, {2747098102676966291u, 3440219562496158210u, 3769095606110715372u}},
        {2024, {42472303706390850u, 5997930256602535972u, 4312561671590991145u}},
        {987654321, {5464387340873257197u, 2376347860368746023u, 9661300889692745287u}},
    };
    for (const KnownGame& game : known) {
        const Played first = play(game.seed, 60000);
        const Played second = play(game.seed, 60000);
        // Comparing the hash after every step, not just the last, also catches runs that part and
        // come together again.
        ASSERT_EQ(first.hashes, second.hashes) << "seed " << game.seed;
        // The runs play the whole of the rules.
        EXPECT_GT(first.counts[int(EventKind::wall)], 100) << "seed " << game.seed;
        EXPECT_GT(first.counts[int(EventKind::paddleReturn)], 50) << "seed " << game.seed;
        EXPECT_GT(first.counts[int(EventKind::goal)], 20) << "seed " << game.seed;
        EXPECT_GT(first.counts[int(EventKind::paused)], 20) << "seed " << game.seed;
        // The first hash is the one after step 1, so step 1000 is at index 999.
        EXPECT_EQ(first.hashes[999], game.hashAfter[0]) << "seed " << game.seed << ", step 1000";
        EXPECT_EQ(first.hashes[9999], game.hashAfter[1]) << "seed " << game.seed << ", step 10000";
        EXPECT_EQ(first.hashes[59999], game.hashAfter[2]) << "seed " << game.seed << ", step 60000";
    }
    // Different games, different fingerprints.
    EXPECT_NE(play(1, 1000).hashes.back(), play(2, 1000).hashes.back());

    // Matches to 3 from a still court, won and begun again, play the same too.
    const Played first = play(7, 60000, newMatch(3, true));
    // These runs start on a ready court, so nothing moves until the player's first press, and each
    // win waits for another. The counts below make sure that the run really passed through several
    // wins and new serves.
    EXPECT_EQ(first.hashes, play(7, 60000, newMatch(3, true)).hashes);
    EXPECT_GT(first.counts[int(EventKind::won)], 3);
    EXPECT_GT(first.counts[int(EventKind::served)], 3);
}

// A field added to Match needs its own change in the list here; without one, a hash or comparison
// that leaves it out would go unnoticed.
TEST(Match, ACopyIsASaveAndEveryFieldCountsInTheFingerprint)
{
    const Match start = newMatch(11, true);
    Match copy = start;
    EXPECT_EQ(copy, start);
    EXPECT_EQ(matchHash(copy), matchHash(start));
    // Each field changed alone changes the match and its fingerprint.
    const std::vector<void (*)(Match&)> changes = {
        [](Match& m) { m.ball.x++; },        [](Match& m) { m.ball.y++; },
        [](Match& m) { m.ball.dx = -2; },    [](Match& m) { m.ball.dy = -2; },
        [](Match& m) { m.ball.frame++; },    [](Match& m) { m.ball.tick++; },
        [](Match& m) { m.paddles[0].y++; },  [](Match& m) { m.paddles[1].y++; },
        [](Match& m) { m.scores[0]++; },     [](Match& m) { m.scores[1]++; },
        [](Match& m) { m.stepNumber++; },    [](Match& m) { m.phase = Phase::paused; },
        [](Match& m) { m.pointsToWin = 0; }, [](Match& m) { m.ownEdgeOnly = false; },
    };
    for (std::size_t i = 0; i < changes.size(); i++) {
        // Each change is made to a fresh copy of the start, so no two add up. The change must
        // really alter the starting value, which is why the match starts with 11 points and the
        // own-edge rule on: setting 0 and false then makes a difference.
        Match changed = start;
        changes[i](changed);
        EXPECT_NE(changed, start) << "change " << i;
        EXPECT_NE(matchHash(changed), matchHash(start)) << "change " << i;
    }
}

}  // namespace
