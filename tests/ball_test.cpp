// The ball: serving, moving and turning, the animation, and drawing.
#include "pieces/ball.h"
#include "game_screen.h"
#include "pictures/pictures.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Frame i's picture, larger than the ball: its top-left 32 x 26 has a pattern
// of its own with transparent (0) pixels, and everything beyond is colour 250,
// which must never reach the page.
int ballPictureAt(int frame, int x, int y)
{
    // Opaque colours in the pattern run from 1 to 159 (1 + 7 * 20 + 18 for frame 7), so 250 cannot
    // be mistaken for a pixel of the pattern.
    if (x >= 32 || y >= 26)
        return 250;
    // Each frame has its own band of nineteen colours: 1 to 19 for frame 0, 21 to 39 for frame 1,
    // so a picture loaded into the wrong slot shows. Adding 1 keeps opaque pixels off 0. In frame
    // 4 the pixel (1, 1) is transparent, as 1 * 1 + 4 = 5.
    return (x * y + frame) % 5 == 0 ? 0 : 1 + frame * 20 + (x + y) % 19;
}

void writeBallPictures()
{
    for (int i = 0; i < 8; i++)
        writePicture("N" + std::to_string(i) + ".bmp", 40, 30,
                     [i](int x, int y) { return ballPictureAt(i, x, y); });
}

class BallTest : public testing::Test {
protected:
    // Members are constructed before this body runs, so the directory exists before the pictures,
    // named without a path, are written. GoogleTest builds a fresh fixture for each test, so
    // pictures spoiled by one do not reach the next.
    BallTest() { writeBallPictures(); }

    ScratchDirectory directory;
};

TEST_F(BallTest, IsBuiltAtRestWithItsEightPictures)
{
    Ball ball;
    EXPECT_EQ(ball.x, 0);
    EXPECT_EQ(ball.y, 0);
    EXPECT_EQ(ball.dx, 0);
    EXPECT_EQ(ball.dy, 0);
    EXPECT_EQ(ball.frame, 0);
    EXPECT_EQ(ball.tick, 0);
    for (int i = 0; i < 8; i++) {
        BITMAP* picture = ball.frames[i];
        // Fatal, since the lines below dereference the picture.
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(is_memory_bitmap(picture));
        EXPECT_EQ(bitmap_color_depth(picture), 8);
        EXPECT_EQ(picture->w, 32);
        EXPECT_EQ(picture->h, 26);
        EXPECT_EQ(countWrongPixels(picture, [i](int x, int y) { return ballPictureAt(i, x, y); }), 0)
            << "frame " << i;
    }
}

TEST_F(BallTest, ServesFromTheCentreDownwardsToTheSideAsked)
{
    struct ServeCase {
        int toLeft;
        int expectedDx;
    };
    // Only 0 serves to the right. The negative and extreme values rule out a test for exactly 1 or
    // for a positive number.
    const std::vector<ServeCase> cases = {{0, 2}, {1, -2}, {-1, -2}, {7, -2}, {INT_MIN, -2}, {INT_MAX, -2}};
    Ball ball;
    for (const ServeCase& test : cases) {
        ball.x = 17;
        ball.y = 33;
        // Upwards, the opposite of what a serve must leave, so a serve that forgot dy would fail.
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

TEST_F(BallTest, MovesOneStepAndTurnsAtTheTopAndBottom)
{
    struct UpdateCase {
        const char* name;
        int x, y, dx, dy;
        std::vector<std::pair<int, int>> expected;  // (x, y) after each update
        int finalDy;
    };
    // The turn depends on y before the step. From 464 the ball reaches 466 still going down, and
    // the next update takes it to 464. From 465 it goes on to 467. From 1 it turns first and lands
    // on 3, while from 2 it still goes up to 0.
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

// At 2 pixels an update, 240 to 466 takes 113 updates, 466 to 0 takes 233 (so the top comes at
// 346), and 0 back to 240 takes 120: 466 in all.
TEST_F(BallTest, AfterAServeTheVerticalMotionRepeatsEvery466Updates)
{
    Ball ball;
    ball.serve(0);
    int firstBottom = 0;
    int firstTop = 0;
    for (int n = 1; n <= 466 * 3; n++) {
        ball.update();
        ASSERT_GE(ball.y, 0) << "update " << n;
        ASSERT_LE(ball.y, 466) << "update " << n;
        ASSERT_EQ(ball.x, 320 + 2 * n);
        // Updates count from 1, so 0 can stand for "not reached yet" and later visits leave the
        // first one recorded.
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

TEST_F(BallTest, ShowsEachPictureForSixUpdatesWhateverTheServes)
{
    Ball ball;
    ball.serve(0);
    for (int n = 1; n <= 200; n++) {
        ball.update();
        // 37 is not a multiple of 6, so the serves fall part-way through a picture: at update 37
        // the tick is 1 and the frame 6. Odd and even n also alternate the side.
        if (n % 37 == 0)
            ball.serve(n % 2);
        EXPECT_EQ(ball.frame, (n / 6) % 8) << "after " << n << " updates";
        EXPECT_EQ(ball.tick, n % 6) << "after " << n << " updates";
    }
}

TEST_F(BallTest, DrawsTheCurrentPictureAtItsPlaceClippedToThePage)
{
    struct DrawCase {
        int x, y, frame;
    };
    // At x = -32 the picture's last column falls at -1, so none of it shows, while -10 leaves 22
    // columns.
    const std::vector<DrawCase> cases = {
        {320, 240, 0}, {100, 466, 3}, {0, 0, 7}, {-10, 50, 1}, {620, 50, 2},
        {640, 50, 4},  {-32, 50, 5},  {608, 454, 6},
    };
    constexpr int pageColour = 9;
    DisplayPages displayPages;
    Ball ball;
    ball.serve(0);
    for (const DrawCase& test : cases) {
        // Repainted for each case, or the ball drawn by the case before would count as wrong
        // pixels.
        clear_to_color(pages[0], pageColour);
        ball.x = test.x;
        ball.y = test.y;
        ball.frame = test.frame;
        ball.tick = 4;
        ball.dx = -2;
        ball.draw();
        // For the case at (100, 466) with frame 3, page pixel (105, 470) is u = 5, v = 4: 20 + 3
        // is not a multiple of 5, so the colour is 1 + 60 + 9 = 70.
        auto expected = [&](int x, int y) {
            const int u = x - test.x;
            const int v = y - test.y;
            if (u < 0 || u >= 32 || v < 0 || v >= 26)
                return pageColour;
            const int colour = ballPictureAt(test.frame, u, v);
            return colour == 0 ? pageColour : colour;
        };
        EXPECT_EQ(countWrongPixels(pages[0], expected), 0) << "at " << test.x << ", " << test.y;
        EXPECT_EQ(ball.x, test.x);
        EXPECT_EQ(ball.y, test.y);
        EXPECT_EQ(ball.dx, -2);
        EXPECT_EQ(ball.dy, 2);
        EXPECT_EQ(ball.frame, test.frame);
        EXPECT_EQ(ball.tick, 4);
    }
}

TEST_F(BallTest, RefusesAMissingOrSmallFrameNamingIt)
{
    struct FaultCase {
        const char* name;
        std::function<void()> spoil;
        std::vector<std::string> inMessage;
    };
    const std::vector<FaultCase> cases = {
        {"N3 missing", [] { std::remove("N3.bmp"); }, {"N3.bmp in ", "No such file"}},
        {"N7 too narrow",
         [] { writePicture("N7.bmp", 31, 26, [](int, int) { return 1; }); },
         {"N7.bmp in ", "31x26", "32x26"}},
        {"N0 too low",
         [] { writePicture("N0.bmp", 32, 25, [](int, int) { return 1; }); },
         {"N0.bmp in ", "32x25", "32x26"}},
        {"N5 not a picture", [] { writeFile("N5.bmp", "GIF89a"); }, {"N5.bmp in ", "not a BMP"}},
    };
    for (const FaultCase& test : cases) {
        // Puts back what the previous case spoiled, so just one picture is at fault each time.
        writeBallPictures();
        test.spoil();
        const std::string message = startupErrorOf([] { Ball ball; });
        expectMentions(message, test.inMessage, test.name);
        expectMentions(message, {directory.path}, test.name);
    }
}

}  // namespace
