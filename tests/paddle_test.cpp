// The paddle: its moves and bounds, and how its picture lands on the page.
#include "game_screen.h"
#include "pieces/paddle.h"
#include "pictures/pictures.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A picture larger than the bat: its top-left 15 x 30 has a pattern with
// transparent (0) pixels; everything beyond is colour 250, which must never
// reach the page.
int paddlePictureAt(int x, int y)
{
    if (x >= 15 || y >= 30)
        return 250;
    // The opaque colours run from 10 to 136, for example 11 at (1, 0), so they never meet the
    // transparent 0, the 250 beyond the bat or the page's 7.
    return (x + y) % 4 == 0 ? 0 : 10 + x + 16 * (y % 8);
}

// A colour the picture never uses, so a pixel the bat left alone can be told from one it painted.
constexpr int pageColour = 7;

class PaddleTest : public testing::Test {
protected:
    // The members are built before this body runs, so the scratch directory exists when the
    // picture is written, and the picture exists before a test makes a Paddle, which loads it.
    PaddleTest() { writePicture("paddle.bmp", 20, 40, paddlePictureAt); }

    ScratchDirectory directory;
    DisplayPages displayPages;
};

struct MoveCase {
    const char* name;
    int startY;
    std::string moves;  // 'u' for moveUp, 'd' for moveDown, in order
    int expectedY;
};

std::string repeat(char move, int times)
{
    // The count must not be negative, since the cast would turn it into a huge length.
    return std::string(static_cast<std::size_t>(times), move);
}

TEST_F(PaddleTest, MovesInStepsOfThreeWithinTheField)
{
    // From 240 the top is 240 / 3 = 80 steps away and the bottom 210 / 3 = 70. Up then down at the
    // top gives 3, because the up is held at 0 and the down still counts; at the bottom it goes to
    // 447 and back to 450.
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
        // The bounds are checked after each move, so an overshoot that a later move undoes is
        // still caught. The check for multiples of 3 needs a startY that is one too.
        for (char move : test.moves) {
            if (move == 'u')
                paddle.moveUp();
            else
                paddle.moveDown();
            ASSERT_GE(paddle.y, 0) << test.name;
            ASSERT_LE(paddle.y, 450) << test.name;
            ASSERT_EQ(paddle.y % 3, 0) << test.name;
        }
        EXPECT_EQ(paddle.y, test.expectedY) << test.name;
    }
}

TEST_F(PaddleTest, DrawsItsTopLeft15By30AtTheSidesColumnAndRow)
{
    struct DrawCase {
        int side;
        int y;
        int expectedX;  // -1: nothing drawn
    };
    // The right column is 640 - 15 = 625. Sides 2 and -1 are neither paddle's and must leave the
    // page untouched.
    const std::vector<DrawCase> cases = {
        {0, 240, 0}, {1, 240, 625}, {0, 0, 0}, {1, 450, 625}, {2, 240, -1}, {-1, 240, -1},
    };
    Paddle paddle;
    for (const DrawCase& test : cases) {
        // Clearing the page for each case removes the bat drawn by the one before, which would
        // otherwise count as wrong pixels.
        clear_to_color(pages[0], pageColour);
        paddle.y = test.y;
        paddle.draw(test.side);
        auto expected = [&](int x, int y) {
            const bool inside = test.expectedX >= 0 && x >= test.expectedX && x < test.expectedX + 15 &&
                                y >= test.y && y < test.y + 30;
            if (!inside)
                return pageColour;
            // Page positions are turned back into picture positions: for side 1 at y 240, page
            // pixel (626, 240) is picture pixel (1, 0), colour 11.
            const int colour = paddlePictureAt(x - test.expectedX, y - test.y);
            return colour == 0 ? pageColour : colour;  // the page shows through colour 0
        };
        EXPECT_EQ(countWrongPixels(pages[0], expected), 0) << "side " << test.side << " at y " << test.y;
        EXPECT_EQ(paddle.y, test.y);
    }
}

TEST_F(PaddleTest, DrawsOntoTheBackPageOnly)
{
    Paddle paddle;
    clear_to_color(pages[0], pageColour);
    clear_to_color(pages[1], pageColour);
    // Drawing goes to pages[currentPage], so with 1 here pages[0] must keep its plain colour.
    currentPage = 1;
    paddle.draw(0);
    EXPECT_EQ(countWrongPixels(pages[0], [](int, int) { return pageColour; }), 0);
    // Column 1 is read because the picture's (0, 0) is transparent and would show the page colour
    // whether or not the bat was drawn.
    EXPECT_EQ(getpixel(pages[1], 1, 240), paddlePictureAt(1, 0));
}

TEST(PaddlePicture, EachPaddleHasItsOwnCopyOfThePicture)
{
    ScratchDirectory directory;
    // Exactly the bat's size, the smallest picture accepted, so the whole sprite can be compared
    // with the pattern, its 0 pixels included.
    writePicture("paddle.bmp", 15, 30, paddlePictureAt);
    Paddle left;
    Paddle right;
    EXPECT_NE(left.sprite, right.sprite);
    EXPECT_TRUE(is_memory_bitmap(left.sprite));
    EXPECT_EQ(bitmap_color_depth(left.sprite), 8);
    EXPECT_EQ(left.sprite->w, 15);
    EXPECT_EQ(left.sprite->h, 30);
    EXPECT_EQ(countWrongPixels(right.sprite, paddlePictureAt), 0);
}

TEST(PaddlePicture, RefusesAMissingOrSmallPictureNamingIt)
{
    ScratchDirectory directory;
    // The first two are one pixel short in a single direction, so width and height must each be
    // checked.
    const std::vector<std::pair<int, int>> tooSmall = {{14, 30}, {15, 29}, {1, 1}};
    for (auto [width, height] : tooSmall) {
        writePicture("paddle.bmp", width, height, [](int, int) { return 1; });
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        expectMentions(startupErrorOf([] { Paddle paddle; }), {"paddle.bmp in " + directory.path, size, "15x30"},
                       size);
    }
    // The loop leaves its last small picture behind; unless it is removed, the size would be
    // refused again and the missing file never tried.
    std::remove("paddle.bmp");
    expectMentions(startupErrorOf([] { Paddle paddle; }), {"paddle.bmp in " + directory.path, "No such file"},
                   "missing");
}

}  // namespace
