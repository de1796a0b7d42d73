// The rally rules: returns at the side windows, goals and the score display.
#include "game_on_screen.h"
#include "rally/rally.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class RallyTest : public testing::Test {
protected:
    GameOnScreen game;
};

struct TestPaddleCase {
    const char* name;
    int x, y, dx;        // the ball before the test
    int paddleY;
    int expectedX, expectedY, expectedDx;
    int leftPoints, rightPoints;  // gained in the test
};

TEST_F(RallyTest, APaddleWithinReachReturnsTheBallInEitherWindowAndAPastBallScores)
{
    const std::vector<TestPaddleCase> cases = {
        {"right window, first value", 616, 200, 2, 200, 616, 200, -2, 0, 0},
        {"right window, last value", 629, 200, 2, 200, 629, 200, -2, 0, 0},
        {"just before the right window", 615, 200, 2, 200, 615, 200, 2, 0, 0},
        {"just past the right window", 630, 200, 2, 200, 630, 200, 2, 0, 0},
        {"left window, first value", 4, 200, -2, 200, 4, 200, 2, 0, 0},
        {"left window, last value", 1, 200, -2, 200, 1, 200, 2, 0, 0},
        {"just before the left window", 5, 200, -2, 200, 5, 200, -2, 0, 0},
        {"at the left edge, neither return nor goal", 0, 200, -2, 200, 0, 200, -2, 0, 0},
        {"paddle 39 above reaches", 620, 200, 2, 161, 620, 200, -2, 0, 0},
        {"paddle 39 below reaches", 620, 200, 2, 239, 620, 200, -2, 0, 0},
        {"paddle 40 above does not", 620, 200, 2, 160, 620, 200, 2, 0, 0},
        {"paddle 40 below does not", 620, 200, 2, 240, 620, 200, 2, 0, 0},
        {"paddle 39 below reaches at the left", 2, 200, -2, 239, 2, 200, 2, 0, 0},
        {"paddle 40 above does not at the left", 2, 200, -2, 160, 2, 200, -2, 0, 0},
        {"moving away at the right keeps -2", 620, 200, -2, 200, 620, 200, -2, 0, 0},
        {"moving away at the left keeps +2", 2, 200, 2, 200, 2, 200, 2, 0, 0},
        {"at 640 the image is gone but no goal yet", 640, 200, 2, 450, 640, 200, 2, 0, 0},
        {"goal at the right: served left, left scores", 642, 300, 2, 450, 320, 240, -2, 1, 0},
        {"goal at the left: served right, right scores", -2, 300, -2, 0, 320, 240, 2, 0, 1},
        {"a goal even with a paddle level", -2, 100, -2, 100, 320, 240, 2, 0, 1},
    };
    for (const TestPaddleCase& test : cases) {
        leftScore = 5;
        rightScore = 7;
        game.ball.x = test.x;
        game.ball.y = test.y;
        game.ball.dx = test.dx;
        game.ball.dy = -2;
        game.ball.testPaddle(test.paddleY);
        EXPECT_EQ(game.ball.x, test.expectedX) << test.name;
        EXPECT_EQ(game.ball.y, test.expectedY) << test.name;
        EXPECT_EQ(game.ball.dx, test.expectedDx) << test.name;
        const bool served = test.leftPoints + test.rightPoints > 0;
        EXPECT_EQ(game.ball.dy, served ? 2 : -2) << test.name << ": only a serve changes dy";
        EXPECT_EQ(leftScore, 5 + test.leftPoints) << test.name;
        EXPECT_EQ(rightScore, 7 + test.rightPoints) << test.name;
    }
}

TEST_F(RallyTest, TheSecondTestOfAFrameSeesTheBallAsTheFirstLeftIt)
{
    // The right paddle alone returns a ball at the left edge.
    game.ball.x = 4;
    game.ball.y = 300;
    game.ball.dx = -2;
    game.ball.testPaddle(0);
    EXPECT_EQ(game.ball.dx, -2);
    game.ball.testPaddle(300);
    EXPECT_EQ(game.ball.dx, 2);

    // After a goal the second test finds the new serve and leaves it alone.
    game.ball.x = 642;
    game.ball.y = 240;
    game.ball.dx = 2;
    game.ball.testPaddle(450);
    game.ball.testPaddle(240);
    EXPECT_EQ(game.ball.x, 320);
    EXPECT_EQ(game.ball.dx, -2);
    EXPECT_EQ(leftScore, 1);
    EXPECT_EQ(rightScore, 0);
}

// The digits of the library's 8 x 8 font as a player sees them, '#' for
// the pixels written: each score's digits stand in cells of 8 x 8 from its
// corner, (140, 6) on the left and (379, 6) on the right.
const char* const digitGlyphs[10][8] = {
    {".#####..", "##..###.", "##.####.", "####.##.", "###..##.", "##...##.", ".#####..", "........"},
    {"..##....", ".###....", "..##....", "..##....", "..##....", "..##....", "######..", "........"},
    {".####...", "##..##..", "....##..", "..###...", ".##.....", "##..##..", "######..", "........"},
    {".####...", "##..##..", "....##..", "..###...", "....##..", "##..##..", ".####...", "........"},
    {"...###..", "..####..", ".##.##..", "##..##..", "#######.", "....##..", "...####.", "........"},
    {"######..", "##......", "#####...", "....##..", "....##..", "##..##..", ".####...", "........"},
    {"..###...", ".##.....", "##......", "#####...", "##..##..", "##..##..", ".####...", "........"},
    {"######..", "##..##..", "....##..", "...##...", "..##....", "..##....", "..##....", "........"},
    {".####...", "##..##..", "##..##..", ".####...", "##..##..", "##..##..", ".####...", "........"},
    {".####...", "##..##..", "##..##..", ".#####..", "....##..", "...##...", ".###....", "........"},
};
const int scoreCorners[2] = {140, 379};
const int scoreTop = 6;

// Whether the score `score`, printed at its corner `left`, writes the pixel
// (x, y) of the page.
bool glyphPixel(int score, int left, int x, int y)
{
    const std::string digits = std::to_string(score);
    const int cell = (x - left) / 8;
    if (x < left || y < scoreTop || y >= scoreTop + 8 || cell >= int(digits.size()))
        return false;
    return digitGlyphs[digits[std::size_t(cell)] - '0'][y - scoreTop][(x - left) % 8] == '#';
}

// The page's pixels that are not `expected(x, y)`, the first few described.
std::string wrongPixels(BITMAP* page, const std::function<int(int, int)>& expected, int& count)
{
    std::string first;
    count = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const int colour = getpixel(page, x, y);
            const int wanted = expected(x, y);
            if (colour == wanted)
                continue;
            if (count++ < 8)
                first += " (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(colour) +
                         ", not " + std::to_string(wanted) + ";";
        }
    return first;
}

TEST_F(RallyTest, ScoresArePrintedInColourZeroAtTheirCornersAndNothingElseIsTouched)
{
    for (const int player : {0, 1})
        for (const int score : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 47, 99, 100, 2025}) {
            clear_to_color(pages[currentPage], 9);
            (player == 0 ? leftScore : rightScore) = score;
            drawScore(player);
            const int left = scoreCorners[player];
            int wrong = 0;
            const std::string first = wrongPixels(
                pages[currentPage], [&](int x, int y) { return glyphPixel(score, left, x, y) ? 0 : 9; }, wrong);
            EXPECT_EQ(wrong, 0) << "player " << player << "'s score " << score << ":" << first;
        }
}

TEST_F(RallyTest, InTheFrameOfAGoalTheBallIsAtTheCentreAndTheScoreHasThePoint)
{
    leftScore = 0;
    game.ball.x = 640;
    game.ball.y = 100;
    game.ball.dx = 2;
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(leftScore, 1);
    EXPECT_EQ(game.ball.x, 320);
    EXPECT_EQ(game.ball.y, 240);
    EXPECT_EQ(missingBallPixels(pages[0], 0, 320, 240), 0) << "the ball is drawn at the serve";
    // The page shows 1 to 0 over the court, in the frame of the goal.
    for (const int player : {0, 1}) {
        const int left = scoreCorners[player];
        const int score = player == 0 ? 1 : 0;
        for (int y = 0; y < 20; y++)
            for (int x = left - 4; x < left + 12; x++)
                EXPECT_EQ(getpixel(pages[0], x, y), glyphPixel(score, left, x, y) ? 0 : courtAt(x, y))
                    << "player " << player << " at " << x << ", " << y;
    }
}

// Where the ball passes under a score, the score stays readable: it is
// printed over the ball.
TEST_F(RallyTest, TheScoresArePrintedOverTheBall)
{
    for (const int player : {0, 1}) {
        const int left = scoreCorners[player];
        leftScore = 88;
        rightScore = 88;
        // After this frame's update the ball's picture covers the score's
        // two cells, from (left - 2, 2).
        game.ball.x = left - 4;
        game.ball.y = 4;
        game.ball.dx = 2;
        game.ball.dy = -2;
        ASSERT_TRUE(game.runFrame());
        ASSERT_EQ(game.ball.x, left - 2);
        ASSERT_EQ(game.ball.y, 2);
        const int frame = game.ball.frame;
        BITMAP* page = pages[1 - currentPage];  // the page just shown
        int underTheBall = 0;
        for (int y = scoreTop; y < scoreTop + 8; y++)
            for (int x = left; x < left + 16; x++) {
                const int ball = ballAt(frame, x - game.ball.x, y - game.ball.y);
                const bool glyph = glyphPixel(88, left, x, y);
                underTheBall += glyph && ball != 0;
                const int expected = glyph ? 0 : ball != 0 ? ball : courtAt(x, y);
                EXPECT_EQ(getpixel(page, x, y), expected) << "player " << player << " at " << x << ", " << y;
            }
        EXPECT_GT(underTheBall, 20) << "the ball's picture must lie under the digits for this to show anything";
    }
}

TEST_F(RallyTest, AnUnplayedServeIsMissedAtTheRightAfter161Steps)
{
    int steps = 0;
    while (leftScore == 0 && steps < 1000) {
        ASSERT_TRUE(game.runFrame());
        steps++;
    }
    EXPECT_EQ(steps, 161);
    EXPECT_EQ(leftScore, 1);
    EXPECT_EQ(rightScore, 0);
    EXPECT_EQ(game.ball.dx, -2) << "served towards the left player, who scored";
}

TEST_F(RallyTest, APaddleHeldToMeetTheBallSendsItBack)
{
    // The ball reaches the right window at y 396; holding L for 52 frames
    // brings the right paddle from 240 to 396.
    key[KEY_L] = 1;
    for (int frame = 1; frame <= 148; frame++) {
        if (frame == 53)
            key[KEY_L] = 0;
        ASSERT_TRUE(game.runFrame());
    }
    EXPECT_EQ(game.rightPaddle.y, 396);
    EXPECT_EQ(game.ball.x, 616);
    EXPECT_EQ(game.ball.dx, -2);
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.ball.x, 614) << "on its way back";
    for (int frame = 0; frame < 100; frame++)
        ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(leftScore, 0);
    EXPECT_EQ(rightScore, 0);
    EXPECT_EQ(game.ball.x, 414);
}

}  // namespace
