// The rally rules: returns at the side windows, goals and the score display.
#include "game_on_screen.h"
#include "rally.h"
#include "screen.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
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

// The pixels of the page that differ from colour 9 after the score is printed.
std::set<std::pair<int, int>> printedPixels(int player, int score)
{
    clear_to_color(pages[currentPage], 9);
    (player == 0 ? leftScore : rightScore) = score;
    drawScore(player);
    std::set<std::pair<int, int>> printed;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const int colour = getpixel(pages[currentPage], x, y);
            if (colour != 9) {
                EXPECT_EQ(colour, 0) << "at " << x << ", " << y;
                printed.insert({x, y});
            }
        }
    return printed;
}

std::set<std::pair<int, int>> shifted(const std::set<std::pair<int, int>>& pixels, int dx)
{
    std::set<std::pair<int, int>> moved;
    for (auto [x, y] : pixels)
        moved.insert({x + dx, y});
    return moved;
}

TEST_F(RallyTest, ScoresArePrintedInColourZeroAtTheirCornersAndNothingElseIsTouched)
{
    for (auto [player, left] : {std::pair{0, 140}, std::pair{1, 379}}) {
        const auto zero = printedPixels(player, 0);
        ASSERT_FALSE(zero.empty());
        for (auto [x, y] : zero) {
            EXPECT_GE(x, left);
            EXPECT_LT(x, left + 8) << "0 prints as one 8-pixel digit";
            EXPECT_GE(y, 6);
            EXPECT_LT(y, 14);
        }
        EXPECT_LT(zero.size(), 64u) << "the cell around the glyph keeps the page's colour";

        // 10: a "1" in the score's own cell, then the same "0" one cell on.
        const auto ten = printedPixels(player, 10);
        std::set<std::pair<int, int>> firstDigit;
        std::set<std::pair<int, int>> secondDigit;
        for (auto pixel : ten)
            (pixel.first < left + 8 ? firstDigit : secondDigit).insert(pixel);
        EXPECT_FALSE(firstDigit.empty());
        EXPECT_NE(firstDigit, zero);
        EXPECT_EQ(secondDigit, shifted(zero, 8));
    }
}

TEST_F(RallyTest, InTheFrameOfAGoalTheBallIsAtTheCentreAndTheScoreHasThePoint)
{
    const auto one = printedPixels(0, 1);
    leftScore = 0;
    game.ball.x = 640;
    game.ball.y = 100;
    game.ball.dx = 2;
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(leftScore, 1);
    EXPECT_EQ(game.ball.x, 320);
    EXPECT_EQ(game.ball.y, 240);
    EXPECT_EQ(missingBallPixels(pages[0], 0, 320, 240), 0) << "the ball is drawn at the serve";
    for (int y = 6; y < 14; y++)
        for (int x = 140; x < 148; x++)
            EXPECT_EQ(getpixel(pages[0], x, y) == 0, one.count({x, y}) == 1) << x << ", " << y;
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
