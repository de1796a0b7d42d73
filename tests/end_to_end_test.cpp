// The real game, started as a player starts it, on a real X screen: what it
// shows, seen in screenshots and compared pixel for pixel with its own
// pictures as the screen shows them; real key presses; and every way of
// ending it, each leaving every bitmap destroyed once.
//
// Each test starts its own game in a scratch directory holding copies of the
// ten pictures, with the bitmap ledger loaded. A screenshot of a failed check
// is kept under /tmp/rally-end-to-end-failures and its path printed.
#include "desktop_play.h"
#include "game_run.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// What the screen shows.

// The ball of a game that nobody plays, both paddles at 240, after each
// update. Its course, worked out by hand once: served from (320, 240) to the
// right and down, 2 pixels a step each way; it turns at the bottom after 113
// updates, at (546, 466), passes the right window far below the paddle, and
// after 161 updates is past the goal line: the left scores, and it is served
// from the centre to the left, where it turns at (94, 466) and is past the
// left goal line 161 updates after its serve: the right scores, and the same
// course begins again, 322 updates after the first. Its picture changes
// every 6 updates, through the eight frames.
struct BallStep {
    int updates;
    int x;
    int y;
    int frame;
    int leftScore;
    int rightScore;
};

struct Leg {
    int fromUpdate;  // the ball's place after this update
    int x, y;
    int dx, dy;      // then it moves this much each update
    int leftScore, rightScore;
};
const Leg legsOfOneRound[] = {
    {0, 320, 240, 2, 2, 0, 0},
    {113, 546, 466, 2, -2, 0, 0},
    {161, 320, 240, -2, 2, 1, 0},
    {274, 94, 466, -2, -2, 1, 0},
};
const int updatesOfARound = 322;  // both have scored once

std::vector<BallStep> unplayedGame(int updates)
{
    std::vector<BallStep> steps;
    for (int n = 1; n <= updates; n++) {
        const int round = n / updatesOfARound;
        const int inRound = n % updatesOfARound;
        const Leg* leg = &legsOfOneRound[0];
        for (const Leg& candidate : legsOfOneRound)
            if (candidate.fromUpdate <= inRound)
                leg = &candidate;
        const int along = inRound - leg->fromUpdate;
        steps.push_back({n, leg->x + along * leg->dx, leg->y + along * leg->dy, n / 6 % 8, leg->leftScore + round,
                         leg->rightScore + round});
    }
    return steps;
}

// The scene of that update, nobody having moved a paddle.
Scene sceneAfter(const BallStep& step)
{
    Scene scene;
    scene.ballShown = true;
    scene.ballX = step.x;
    scene.ballY = step.y;
    scene.ballFrame = step.frame;
    scene.leftScore = step.leftScore;
    scene.rightScore = step.rightScore;
    return scene;
}

struct BallSighting {
    int x;
    int y;
    int frame;
};

std::string describe(const BallSighting& ball)
{
    return "frame " + std::to_string(ball.frame) + " at (" + std::to_string(ball.x) + ", " + std::to_string(ball.y) +
           ")";
}

// Every place where one of the ball's eight pictures shows: each of its
// opaque pixels that is on the screen in its colour, and enough of them on
// the screen to tell (64: at its lowest, 14 of its 26 rows show).
std::vector<BallSighting> findBalls(const Image& shot)
{
    struct Opaque {
        int u;
        int v;
        Colour colour;
    };
    const GamePictures& pictures = gamePictures();
    std::vector<BallSighting> found;
    for (int frame = 0; frame < 8; frame++) {
        std::vector<Opaque> opaque;
        for (int v = 0; v < ballHeight; v++)
            for (int u = 0; u < ballWidth; u++)
                if (const int index = pictures.ball[static_cast<std::size_t>(frame)].at(u, v))
                    opaque.push_back({u, v, pictures.shown(index)});
        for (int top = -ballHeight + 1; top < screenHeight; top++) {
            for (int left = -ballWidth + 1; left < screenWidth; left++) {
                std::size_t seen = 0;
                bool matches = true;
                for (const Opaque& pixel : opaque) {
                    const int x = left + pixel.u;
                    const int y = top + pixel.v;
                    if (x < 0 || y < 0 || x >= screenWidth || y >= screenHeight)
                        continue;
                    if (shot.at(x, y) != pixel.colour) {
                        matches = false;
                        break;
                    }
                    seen++;
                }
                if (matches && seen >= 64)
                    found.push_back({left, top, frame});
            }
        }
    }
    return found;
}

// Every y at which a paddle's picture shows on the given side, the court
// around it.
std::vector<int> findPaddles(const Image& shot, Side side)
{
    std::vector<int> found;
    const int left = side == leftSide ? 0 : rightPaddleX;
    for (int y = 0; y <= paddleLowestY; y++) {
        Scene scene;
        (side == leftSide ? scene.leftPaddleY : scene.rightPaddleY) = y;
        bool matches = true;
        for (int v = 0; v < paddleHeight && matches; v++)
            for (int u = 0; u < paddleWidth && matches; u++)
                matches = shot.at(left + u, y + v) == expectedAt(scene, left + u, y + v);
        if (matches)
            found.push_back(y);
    }
    return found;
}

std::string describe(const std::vector<int>& values)
{
    std::string text = "{";
    for (std::size_t i = 0; i < values.size(); i++)
        text += (i > 0 ? ", " : "") + std::to_string(values[i]);
    return text + "}";
}

// The score printed on a side, 0 to 9, read as the 8 x 8 cell that shows
// exactly that digit of the default font over the court; -1 when the cell
// shows none of them.
int shownScore(const Image& shot, Side side)
{
    const int left = side == leftSide ? leftScoreX : rightScoreX;
    for (int score = 0; score <= 9; score++) {
        Scene scene;
        (side == leftSide ? scene.leftScore : scene.rightScore) = score;
        if (differences(shot, scene, {left, scoreY, 8, 8}) == 0)
            return score;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// What the game shows.

TEST(EndToEnd, CourtShowsThroughItsOwnPalette)
{
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());
    const Image shot = game.screenshot();

    // Everything but the ball is the court, the paddles at their start and the
    // two zeros: whatever differs must fit in one ball's box.
    const std::string wrong = differencesFromOpeningCourt(shot);
    EXPECT_EQ(wrong, "") << keep(shot, "court");
    game.end();
}

TEST(EndToEnd, BallFollowsTheServedCourseWithItsAnimation)
{
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());
    const std::vector<BallStep> steps = unplayedGame(900);

    // Watched until it has turned at the bottom (113 updates) and come up a
    // little, each sighting must be a place on the course of a game nobody
    // plays, later than the one before, with that update's picture, its
    // see-through pixels showing the court.
    std::vector<int> updatesSeen = {0};
    int unseen = 0;
    bool failed = false;
    auto followed = [&](const Image& shot) {
        const std::vector<BallSighting> balls = findBalls(shot);
        if (balls.empty()) {
            unseen++;  // it may be off the screen but for a sliver, or gone past the goal line
            return false;
        }
        const std::string label = "sighting-" + std::to_string(updatesSeen.size());
        if (balls.size() > 1) {
            ADD_FAILURE() << balls.size() << " balls on the screen; " << keep(shot, label);
            failed = true;
            return true;
        }
        const BallSighting& ball = balls[0];
        for (std::size_t i = static_cast<std::size_t>(updatesSeen.back()); i < steps.size(); i++) {
            const BallStep& step = steps[i];
            if (step.x != ball.x || step.y != ball.y)
                continue;
            const int wrong = differences(shot, sceneAfter(step), {step.x, step.y, ballWidth, ballHeight});
            EXPECT_EQ(ball.frame, step.frame)
                << "the ball's picture after " << step.updates << " updates; " << keep(shot, label);
            EXPECT_EQ(wrong, 0) << "pixels of the ball's box after " << step.updates << " updates; "
                                << keep(shot, label);
            updatesSeen.push_back(step.updates);
            failed = ball.frame != step.frame || wrong != 0;
            return failed || step.updates > 125;
        }
        ADD_FAILURE() << "the ball, " << describe(ball) << ", is not on the served course after "
                      << updatesSeen.back() << " updates; " << keep(shot, label);
        failed = true;
        return true;
    };
    bool done = false;
    const Image shot = watchUntil(game, 15, followed, done);
    EXPECT_TRUE(done && !failed) << "updates seen: " << describe(updatesSeen) << "; " << keep(shot, "last");
    EXPECT_LE(unseen, 3) << "screenshots without the ball";
    game.end();
}

TEST(EndToEnd, LeftScoresOneWhenNobodyPlays)
{
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());
    Image shot = game.screenshot();
    ASSERT_EQ(shownScore(shot, leftSide), 0) << keep(shot, "start");
    ASSERT_EQ(shownScore(shot, rightSide), 0) << keep(shot, "start");

    // The first serve goes to the right, where nobody meets it: a point for
    // the left after 161 updates. Until then the left shows 0, then 1; the
    // right shows 0 all along.
    std::vector<int> leftSeen;
    bool scored = false;
    shot = watchUntil(
        game, 20,
        [&](const Image& now) {
            const int left = shownScore(now, leftSide);
            const int right = shownScore(now, rightSide);
            if (leftSeen.empty() || leftSeen.back() != left)
                leftSeen.push_back(left);
            EXPECT_EQ(right, 0) << keep(now, "right-score");
            return left != 0 || right != 0;
        },
        scored);
    EXPECT_TRUE(scored) << "the left score is still 0 after 20 s; " << keep(shot, "no-goal");
    EXPECT_EQ(leftSeen, (std::vector<int>{0, 1})) << "the left scores seen, in order; " << keep(shot, "goal");
    game.end();
}

// ---------------------------------------------------------------------------
// A match to a number of points, and the house rule.

// How many pixels of the winner's line ("LEFT WINS", at twice the font's
// size, the top line of its two-line panel centred on the court) a 640 x 480
// court does not show as the sign writes it: glyphs in colour 0, the panel
// around them.
int winnerLineWrong(const Image& court, const std::string& words)
{
    const TextMask text = defaultFontText(words);
    const int left = screenWidth / 2 - text.width;
    const int top = 209 + 12;  // the panel of two lines, 62 rows high, and its margin
    int wrong = 0;
    for (int y = top; y < top + 2 * text.height; y++)
        for (int x = left; x < left + 2 * text.width; x++) {
            const bool glyph = text.at((x - left) / 2, (y - top) / 2);
            wrong += court.at(x, y) != (glyph ? gamePictures().shown(0) : panelColour());
        }
    return wrong;
}

TEST(EndToEnd, AMatchToThreeEndsWithTheWinnerShownTheBallStillAndSpaceStartsNil)
{
    GameRun game({"--windowed", "--points=3"});
    ASSERT_TRUE(game.waitUntilPlaying());
    // Nobody plays: the points go left, right, left, right, left (161
    // updates each), and the left wins 3 to 2 after some 13.4 s.
    bool won = false;
    Image shot = watchUntil(game, 40, [](const Image& now) { return winnerLineWrong(now, "LEFT WINS") == 0; }, won);
    ASSERT_TRUE(won) << "no LEFT WINS within 40 s; " << keep(shot, "no-winner");
    EXPECT_EQ(shownScore(shot, leftSide), 3) << keep(shot, "won");
    EXPECT_EQ(shownScore(shot, rightSide), 2) << keep(shot, "won");
    EXPECT_GT(winnerLineWrong(shot, "RIGHT WINS"), 100) << "the other side named; " << keep(shot, "won");

    // The court stands still: the same picture a second later.
    sleepSeconds(1);
    const Image later = game.screenshot();
    EXPECT_TRUE(samePicture(shot, later)) << keep(later, "won-later");

    // Space begins a new match at 0 to 0, the ball served and on its way.
    tapKey("space", 0.05);
    bool begun = false;
    shot = watchUntil(game, 10, [](const Image& now) {
        return scoresAreNil(now) && winnerLineWrong(now, "LEFT WINS") > 100;
    }, begun);
    EXPECT_TRUE(begun) << "no new match within 10 s of Space; " << keep(shot, "no-new-match");
    EXPECT_EQ(differencesFromOpeningCourt(shot), "") << keep(shot, "new-match");
    sleepSeconds(0.5);
    EXPECT_FALSE(samePicture(shot, game.screenshot())) << "the new match does not play";
    game.end();
}

// The right paddle held at the top, the left one taken down to row 390: the
// served ball reaches the right window at row 396 (step 148), level with the
// left paddle only. By the game's own rule that paddle returns it there; by
// the house rule (--own-edge) it goes past, and the left scores.
class EndToEndOwnEdge : public testing::TestWithParam<bool> {};

TEST_P(EndToEndOwnEdge, ABallPastTheFarPaddleScoresOnlyByTheHouseRule)
{
    const bool ownEdge = GetParam();
    std::vector<std::string> arguments = {"--windowed"};
    if (ownEdge)
        arguments.push_back("--own-edge");
    GameRun game(arguments);
    ASSERT_TRUE(game.waitUntilPlaying());
    {
        HeldKey rightUp("p");
        {
            // 3 rows a step from 240 to about 390, some 50 steps.
            HeldKey leftDown("a");
            sleepSeconds(0.85);
        }
        // Step 210: the point scored (step 161 or so), or the ball on its way back.
        sleepSeconds(2.65);
    }
    const Image shot = game.screenshot();
    EXPECT_EQ(shownScore(shot, leftSide), ownEdge ? 1 : 0) << keep(shot, ownEdge ? "own-edge" : "either-edge");
    EXPECT_EQ(shownScore(shot, rightSide), 0) << keep(shot, ownEdge ? "own-edge" : "either-edge");
    game.end();
}

INSTANTIATE_TEST_SUITE_P(EachRule, EndToEndOwnEdge, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& rule) {
                             return rule.param ? "OwnEdgeOnly" : "EitherEdge";
                         });

struct PaddleKeyCase {
    const char* key;
    Side side;
    int endY;
};

void PrintTo(const PaddleKeyCase& held, std::ostream* out)
{
    *out << held.key << " takes the " << sideName(held.side) << " paddle to " << held.endY;
}

class EndToEndPaddleKey : public testing::TestWithParam<PaddleKeyCase> {};

TEST_P(EndToEndPaddleKey, HeldKeyTakesItsPaddleToTheEndOfItsSide)
{
    const PaddleKeyCase& held = GetParam();
    const Side other = held.side == leftSide ? rightSide : leftSide;
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());

    // The paddle's whole column, bar where the ball is: the court, with the
    // paddle at `y` and nowhere else.
    auto columnDifferences = [](const Image& shot, Side side, int y) {
        Scene scene;
        (side == leftSide ? scene.leftPaddleY : scene.rightPaddleY) = y;
        const std::vector<BallSighting> balls = findBalls(shot);
        if (balls.size() == 1) {
            scene.ballShown = true;
            scene.ballX = balls[0].x;
            scene.ballY = balls[0].y;
            scene.ballFrame = balls[0].frame;
        }
        return differences(shot, scene, {side == leftSide ? 0 : rightPaddleX, 0, paddleWidth, screenHeight});
    };
    auto inPlace = [&](const Image& shot) {
        return findPaddles(shot, held.side) == std::vector<int>{held.endY} &&
               findPaddles(shot, other) == std::vector<int>{paddleStartY} &&
               columnDifferences(shot, held.side, held.endY) == 0;
    };

    // On its way it moves in steps of 3 rows from 240, one way only.
    std::vector<int> seen = {paddleStartY};
    auto onItsWay = [&](const Image& shot) {
        const std::vector<int> paddles = findPaddles(shot, held.side);
        if (paddles.size() == 1 && paddles[0] != seen.back())
            seen.push_back(paddles[0]);
        return inPlace(shot);
    };
    bool arrived = false;
    Image shot;
    {
        HeldKey key(held.key);
        shot = watchUntil(game, 15, onItsWay, arrived);
    }
    const bool downwards = held.endY > paddleStartY;
    bool steadySteps = true;
    for (std::size_t i = 1; i < seen.size(); i++)
        steadySteps = steadySteps && seen[i] % 3 == 0 && (seen[i] > seen[i - 1]) == downwards;
    EXPECT_TRUE(steadySteps) << "the " << sideName(held.side) << " paddle seen at " << describe(seen);
    EXPECT_TRUE(arrived) << "holding " << held.key << " for 15 s: the " << sideName(held.side) << " paddle at "
                         << describe(findPaddles(shot, held.side)) << ", the " << sideName(other) << " one at "
                         << describe(findPaddles(shot, other)) << "; " << keep(shot, "held");

    // Let go, it stays where it is.
    sleepSeconds(0.3);
    bool stayed = false;
    shot = watchUntil(game, 5, inPlace, stayed);
    EXPECT_TRUE(stayed) << "after letting go of " << held.key << ": the " << sideName(held.side) << " paddle at "
                        << describe(findPaddles(shot, held.side)) << "; " << keep(shot, "released");
    game.end();
}

INSTANTIATE_TEST_SUITE_P(EachKey, EndToEndPaddleKey,
                         testing::Values(PaddleKeyCase{"q", leftSide, 0}, PaddleKeyCase{"a", leftSide, paddleLowestY},
                                         PaddleKeyCase{"p", rightSide, 0},
                                         PaddleKeyCase{"l", rightSide, paddleLowestY}),
                         [](const testing::TestParamInfo<PaddleKeyCase>& testCase) {
                             return std::string("Key_") + testCase.param.key;
                         });

// Whichever side a paddle is on, the rally rules look at its y only: the
// left paddle returns the ball at the right window as the right one does.
struct ReturnCase {
    const char* name;
    Side side;
    const char* downKey;
    const char* upKey;
};

void PrintTo(const ReturnCase& player, std::ostream* out)
{
    *out << player.name;
}

class EndToEndReturn : public testing::TestWithParam<ReturnCase> {};

TEST_P(EndToEndReturn, PaddleInReachReturnsTheBallAtTheRightWindow)
{
    const ReturnCase& player = GetParam();
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());

    // The served ball reaches the right window (x 616) after 148 updates, at y
    // 396, and goes on to 628 at 384: a paddle at 372 to 420 is within 39 rows
    // of it all the way. The down key takes the paddle there from 240.
    constexpr int meetY = 396;
    constexpr int reach = 24;
    int paddleY = paddleStartY;
    Image shot;
    {
        HeldKey down(player.downKey);
        const double deadline = nowSeconds() + 10;
        while (paddleY < meetY - reach && nowSeconds() < deadline) {
            shot = game.screenshot();
            const std::vector<int> paddles = findPaddles(shot, player.side);
            if (paddles.size() == 1)
                paddleY = paddles[0];
        }
    }
    // Released, it stops; a nudge or two puts it right if it went too far.
    for (int nudges = 0;; nudges++) {
        sleepSeconds(0.1);  // for the key's release to reach the game
        shot = game.screenshot();
        const std::vector<int> paddles = findPaddles(shot, player.side);
        ASSERT_EQ(paddles.size(), 1u) << player.name << " at " << describe(paddles) << "; "
                                      << keep(shot, "placing");
        paddleY = paddles[0];
        if (std::abs(paddleY - meetY) <= reach || nudges == 10)
            break;
        tapKey(paddleY < meetY ? player.downKey : player.upKey, 0.02);
    }
    ASSERT_LE(std::abs(paddleY - meetY), reach) << player.name << " at " << paddleY << "; "
                                                << keep(shot, "placed");

    // All that while the ball must still have been on its way to the right.
    const std::vector<BallSighting> before = findBalls(shot);
    ASSERT_EQ(before.size(), 1u) << keep(shot, "placed");
    const std::vector<BallStep> steps = unplayedGame(160);
    ASSERT_TRUE(std::any_of(steps.begin(), steps.end(),
                            [&](const BallStep& step) {
                                return step.x == before[0].x && step.y == before[0].y && step.x < 616;
                            }))
        << "the paddle was in place too late: the ball is " << describe(before[0]) << "; " << keep(shot, "placed");

    // Coming back: seen further left than before, with neither side scoring.
    // (Unreturned, it would be served again from the centre to the left, but
    // with a point for the left.)
    std::optional<BallSighting> last;
    bool returned = false;
    shot = watchUntil(
        game, 15,
        [&](const Image& now) {
            const int left = shownScore(now, leftSide);
            const int right = shownScore(now, rightSide);
            EXPECT_EQ(left, 0) << "a point for the left: the ball was not returned; " << keep(now, "scored");
            EXPECT_EQ(right, 0) << keep(now, "scored");
            if (left != 0 || right != 0)
                return true;
            const std::vector<BallSighting> balls = findBalls(now);
            if (balls.size() != 1)
                return false;
            const bool backwards = last && balls[0].x < last->x;
            last = balls[0];
            return backwards;
        },
        returned);
    EXPECT_TRUE(returned) << "the ball was not seen coming back within 15 s; " << keep(shot, "not-back");
    game.end();
}

INSTANTIATE_TEST_SUITE_P(EachSide, EndToEndReturn,
                         testing::Values(ReturnCase{"RightPaddle", rightSide, "l", "p"},
                                         ReturnCase{"LeftPaddle", leftSide, "a", "q"}),
                         [](const testing::TestParamInfo<ReturnCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// Against the computer, the player alone plays the free side with either key
// pair, and the computer moves its own paddle by itself: with --computer=right
// Q and then L (the right paddle's key without the computer) take the left
// paddle to the top and the bottom, while the right one goes down of its own
// accord to meet the first serve, which reaches the right edge at row 396.
TEST(EndToEnd, KeysPlayTheFreeSideBesideTheComputer)
{
    GameRun game({"--computer=right"});
    ASSERT_TRUE(game.waitUntilPlaying());

    std::vector<int> rightSeen = {paddleStartY};
    int lowestRightWithQ = paddleStartY;
    bool holdingQ = true;
    auto lookAtRight = [&](const Image& shot) {
        const std::vector<int> right = findPaddles(shot, rightSide);
        if (right.size() != 1)
            return;
        if (right[0] != rightSeen.back())
            rightSeen.push_back(right[0]);
        if (holdingQ)
            lowestRightWithQ = std::max(lowestRightWithQ, right[0]);
    };
    Image shot;
    {
        // Held until the left paddle is at the top and the right one has
        // been seen on its way down.
        HeldKey up("q");
        bool arrived = false;
        shot = watchUntil(
            game, 15,
            [&](const Image& now) {
                lookAtRight(now);
                return findPaddles(now, leftSide) == std::vector<int>{0} && lowestRightWithQ >= 300;
            },
            arrived);
        EXPECT_TRUE(arrived) << "holding Q for 15 s: the left paddle at " << describe(findPaddles(shot, leftSide))
                             << ", the right one seen at " << describe(rightSeen) << "; " << keep(shot, "q-held");
    }
    holdingQ = false;
    {
        HeldKey down("l");
        bool arrived = false;
        shot = watchUntil(
            game, 15,
            [&](const Image& now) {
                lookAtRight(now);
                return findPaddles(now, leftSide) == std::vector<int>{paddleLowestY};
            },
            arrived);
        EXPECT_TRUE(arrived) << "holding L for 15 s: the left paddle at " << describe(findPaddles(shot, leftSide))
                             << "; " << keep(shot, "l-held");
    }
    // The computer's paddle moves as a player's does, in steps of 3 rows.
    EXPECT_TRUE(std::all_of(rightSeen.begin(), rightSeen.end(), [](int y) { return y % paddleStep == 0; }))
        << "the right paddle seen at " << describe(rightSeen);
    game.end();
}

// ---------------------------------------------------------------------------
// Ending the game.

TEST(EndToEnd, EscapeEndsTheGameWithinASecond)
{
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());
    const double pressed = nowSeconds();
    HeldKey escape("Escape");
    while (game.program.running() && nowSeconds() < pressed + 10)
        sleepSeconds(0.002);
    const double took = nowSeconds() - pressed;
    escape.release();
    game.expectCleanEnd(game.program.waitForEnd(5), "after Escape");
    EXPECT_LT(took, 1.0) << "seconds from pressing Escape to the game's end";
}

struct OutsideRequest {
    const char* name;
    std::function<void(GameRun&)> send;
};

void PrintTo(const OutsideRequest& request, std::ostream* out)
{
    *out << request.name;
}

class EndToEndOutsideRequest : public testing::TestWithParam<OutsideRequest> {};

TEST_P(EndToEndOutsideRequest, EndsTheGameThroughItsNormalShutdown)
{
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());
    GetParam().send(game);
    game.expectCleanEnd(game.program.waitForEnd(10), std::string("after ") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    EachRequest, EndToEndOutsideRequest,
    testing::Values(OutsideRequest{"CloseButton",
                                   [](GameRun& game) {
                                       const CommandResult sent = runShell(std::string(RALLY_SEND_CLOSE) + " " +
                                                                           std::to_string(game.window.id));
                                       EXPECT_EQ(sent.status, 0) << "send_close";
                                   }},
                    OutsideRequest{"Sigint", [](GameRun& game) { kill(game.program.pid(), SIGINT); }},
                    OutsideRequest{"Sigterm", [](GameRun& game) { kill(game.program.pid(), SIGTERM); }}),
    [](const testing::TestParamInfo<OutsideRequest>& testCase) { return std::string(testCase.param.name); });

}  // namespace
