// The rally as the frames play it: a goal and its score, the scores over the
// ball, a serve missed and a serve returned.
#include "game_on_screen.h"
#include "score_glyphs.h"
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

TEST_F(RallyTest, InTheFrameOfAGoalTheBallIsAtTheCentreAndTheScoreHasThePoint)
{
    game.serve();
    game.match.scores[0] = 0;
    game.match.ball.x = 640;
    game.match.ball.y = 100;
    game.match.ball.dx = 2;
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.scores[0], 1);
    EXPECT_EQ(game.match.ball.x, 320);
    EXPECT_EQ(game.match.ball.y, 240);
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
    game.serve();
    for (const int player : {0, 1}) {
        const int left = scoreCorners[player];
        game.match.scores[0] = 88;
        game.match.scores[1] = 88;
        // After this frame's update the ball's picture covers the score's
        // two cells, from (left - 2, 2).
        game.match.ball.x = left - 4;
        game.match.ball.y = 4;
        game.match.ball.dx = 2;
        game.match.ball.dy = -2;
        ASSERT_TRUE(game.runFrame());
        ASSERT_EQ(game.match.ball.x, left - 2);
        ASSERT_EQ(game.match.ball.y, 2);
        const int frame = game.match.ball.frame;
        BITMAP* page = pages[1 - currentPage];  // the page just shown
        int underTheBall = 0;
        for (int y = scoreTop; y < scoreTop + 8; y++)
            for (int x = left; x < left + 16; x++) {
                const int ball = ballAt(frame, x - game.match.ball.x, y - game.match.ball.y);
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
    game.serve();
    int steps = 0;
    while (game.match.scores[0] == 0 && steps < 1000) {
        ASSERT_TRUE(game.runFrame());
        steps++;
    }
    EXPECT_EQ(steps, 161);
    EXPECT_EQ(game.match.scores[0], 1);
    EXPECT_EQ(game.match.scores[1], 0);
    EXPECT_EQ(game.match.ball.dx, -2) << "served towards the left player, who scored";
}

TEST_F(RallyTest, APaddleHeldToMeetTheBallSendsItBack)
{
    game.serve();
    // The ball reaches the right window at y 396; holding L for 52 frames
    // brings the right paddle from 240 to 396.
    key[KEY_L] = 1;
    for (int frame = 1; frame <= 148; frame++) {
        if (frame == 53)
            key[KEY_L] = 0;
        ASSERT_TRUE(game.runFrame());
    }
    EXPECT_EQ(game.match.paddles[1].y, 396);
    EXPECT_EQ(game.match.ball.x, 616);
    EXPECT_EQ(game.match.ball.dx, -2);
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.ball.x, 614) << "on its way back";
    for (int frame = 0; frame < 100; frame++)
        ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.scores[0], 0);
    EXPECT_EQ(game.match.scores[1], 0);
    EXPECT_EQ(game.match.ball.x, 414);
}

}  // namespace
