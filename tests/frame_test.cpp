// One frame of the game, run with the library's key array set by the test.
#include "frame/frame.h"
#include "game_on_screen.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int marker = 222;  // a colour that no picture of the game uses

class FrameTest : public testing::Test {
protected:
    GameOnScreen game;
};

TEST_F(FrameTest, EscapeOrAQuitRequestEndsTheGameBeforeAnythingHappens)
{
    for (bool byEscape : {true, false}) {
        clear_to_color(pages[0], marker);
        clear_to_color(pages[1], marker);
        key[KEY_Q] = key[KEY_L] = 1;
        if (byEscape)
            key[KEY_ESC] = 1;
        else
            quitRequested = true;

        EXPECT_FALSE(game.runFrame());

        EXPECT_EQ(countWrongPixels(pages[0], [](int, int) { return marker; }), 0) << "drawn on pages[0]";
        EXPECT_EQ(countWrongPixels(pages[1], [](int, int) { return marker; }), 0) << "drawn on pages[1]";
        EXPECT_EQ(currentPage, 0);
        EXPECT_EQ(game.match.paddles[0].y, 240);
        EXPECT_EQ(game.match.paddles[1].y, 240);
        EXPECT_EQ(game.match.ball.x, 320);
        EXPECT_EQ(game.match.ball.tick, 0);
        key[KEY_ESC] = 0;
        quitRequested = false;
    }
    EXPECT_TRUE(game.runFrame()) << "with Escape let go the game goes on";
}

TEST_F(FrameTest, EachKeyMovesItsOwnPaddleOnceAFrame)
{
    struct KeyCase {
        std::vector<int> held;
        int leftY, rightY;  // after one frame from 240, 240
    };
    const std::vector<KeyCase> cases = {
        {{KEY_Q}, 237, 240},
        {{KEY_A}, 243, 240},
        {{KEY_P}, 240, 237},
        {{KEY_L}, 240, 243},
        {{KEY_Q, KEY_A}, 240, 240},
        {{KEY_Q, KEY_L}, 237, 243},
        {{KEY_A, KEY_P}, 243, 237},
        {{KEY_Q, KEY_A, KEY_P, KEY_L}, 240, 240},
        {{KEY_SPACE, KEY_W, KEY_S, KEY_UP, KEY_DOWN}, 240, 240},
    };
    for (const KeyCase& test : cases) {
        game.match.paddles[0].y = 240;
        game.match.paddles[1].y = 240;
        releaseAllKeys();
        for (int held : test.held)
            key[held] = 1;
        ASSERT_TRUE(game.runFrame());
        EXPECT_EQ(game.match.paddles[0].y, test.leftY) << "keys held: " << test.held.size();
        EXPECT_EQ(game.match.paddles[1].y, test.rightY) << "keys held: " << test.held.size();
    }
}

TEST_F(FrameTest, BothKeysOfAPaddleAtTheTopKeepItAtThree)
{
    game.match.paddles[0].y = 0;
    game.match.paddles[1].y = 450;
    key[KEY_Q] = key[KEY_A] = key[KEY_P] = key[KEY_L] = 1;
    for (int frame = 1; frame <= 5; frame++) {
        ASSERT_TRUE(game.runFrame());
        EXPECT_EQ(game.match.paddles[0].y, 3) << "frame " << frame;
        EXPECT_EQ(game.match.paddles[1].y, 450) << "frame " << frame;
    }
}

TEST_F(FrameTest, KeysActBeforeThePaddlesAreDrawnAndTested)
{
    // The ball will be at (616, 198) after this frame's move: within reach of
    // the right paddle at 237, where P takes it, but not at 240.
    game.match.ball.x = 614;
    game.match.ball.y = 200;
    game.match.ball.dy = -2;
    key[KEY_P] = 1;
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.paddles[1].y, 237);
    EXPECT_EQ(game.match.ball.dx, -2) << "the test used the paddle where the key put it";
    for (int row = 237; row < 267; row++) {
        for (int column = 625; column < 640; column++) {
            const int colour = paddleAt(column - 625, row - 237);
            if (colour != 0) {
                ASSERT_EQ(getpixel(pages[0], column, row), colour) << column << ", " << row;
            }
        }
    }
    EXPECT_EQ(getpixel(pages[0], 626, 267), courtAt(626, 267)) << "nothing of the bat below its new place";
}

TEST_F(FrameTest, PagesAlternateStartingWithTheFirst)
{
    for (int frame = 0; frame < 4; frame++) {
        const int drawn = frame % 2;
        clear_to_color(pages[0], marker);
        clear_to_color(pages[1], marker);
        ASSERT_TRUE(game.runFrame());
        EXPECT_EQ(getpixel(pages[drawn], 300, 100), courtAt(300, 100)) << "frame " << frame;
        EXPECT_EQ(getpixel(pages[1 - drawn], 300, 100), marker) << "frame " << frame;
        EXPECT_EQ(currentPage, 1 - drawn) << "frame " << frame;
    }
}

TEST_F(FrameTest, EachFrameCoversItsPageWithTheCourtThenDrawsPaddlesBallAndScores)
{
    // Leave paint all over both pages: none of it may survive the next frames.
    clear_to_color(pages[0], marker);
    clear_to_color(pages[1], marker);
    game.match.ball.x = 4;  // served, then set beside the left paddle so that it covers it
    game.match.ball.y = 250;
    game.match.ball.dx = -2;
    ASSERT_TRUE(game.runFrame());  // the ball is drawn at (2, 252) over the left paddle
    const int ballX = 2;
    const int ballY = 252;
    auto expected = [&](int x, int y) {
        const int ballColour =
            x >= ballX && x < ballX + 32 && y >= ballY && y < ballY + 26 ? ballAt(0, x - ballX, y - ballY) : 0;
        if (ballColour != 0)
            return ballColour;
        const int paddleColour = y >= 240 && y < 270 && (x < 15 || x >= 625) ? paddleAt(x < 15 ? x : x - 625, y - 240)
                                                                            : 0;
        if (paddleColour != 0)
            return paddleColour;
        return courtAt(x, y);
    };
    // Everything but the scores' corner, which the score tests look at.
    int wrong = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (!(y >= 6 && y < 14 && ((x >= 140 && x < 148) || (x >= 379 && x < 387))) &&
                getpixel(pages[0], x, y) != expected(x, y))
                wrong++;
    EXPECT_EQ(wrong, 0);
}

TEST_F(FrameTest, TheFirstFrameDrawsTheBallOneStepFromTheServe)
{
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.ball.x, 322);
    EXPECT_EQ(game.match.ball.y, 242);
    EXPECT_EQ(missingBallPixels(pages[0], 0, 322, 242), 0);
}

// Space, as the library's keyboard callback hears it: down, then up.
void tapSpace()
{
    ASSERT_NE(keyboard_lowlevel_callback, nullptr) << "the keyboard's callback";
    keyboard_lowlevel_callback(KEY_SPACE);
    keyboard_lowlevel_callback(KEY_SPACE | 0x80);
}

TEST_F(FrameTest, SpacePausesWithPausedOverTheLastFrameOnceThenResumes)
{
    ASSERT_TRUE(game.runFrame());  // drawn on pages[0], which is now shown
    BITMAP* last = create_bitmap_ex(8, 640, 480);
    blit(pages[0], last, 0, 0, 0, 0, 640, 480);
    const int ballX = game.match.ball.x;
    key[KEY_Q] = 1;

    tapSpace();
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::paused);
    EXPECT_EQ(game.match.ball.x, ballX) << "the ball moved as the pause began";
    EXPECT_EQ(game.match.paddles[0].y, 240) << "the paddle moved as the pause began";
    EXPECT_EQ(currentPage, 0) << "the paused court is shown from pages[1]";
    // The last frame as it was, PAUSED across its middle in the scores'
    // colour and font: the word's pixels as the library writes it.
    BITMAP* word = create_bitmap_ex(8, 640, 480);
    blit(last, word, 0, 0, 0, 0, 640, 480);
    textout_centre_ex(word, font, "PAUSED", 320, 236, 0, -1);
    EXPECT_EQ(countWrongPixels(pages[1], [word](int x, int y) { return getpixel(word, x, y); }), 0);
    int wordPixels = 0;
    for (int y = 236; y < 244; y++)
        for (int x = 296; x < 344; x++)
            wordPixels += getpixel(pages[1], x, y) != getpixel(last, x, y);
    EXPECT_GT(wordPixels, 60) << "PAUSED written over the court";

    // Paused, a frame moves, draws and shows nothing.
    clear_to_color(pages[0], marker);
    for (int frame = 0; frame < 3; frame++)
        ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(countWrongPixels(pages[0], [](int, int) { return marker; }), 0) << "drawn on while paused";
    EXPECT_EQ(currentPage, 0);
    EXPECT_EQ(game.match.ball.x, ballX);

    // Space again: the next frame plays, the key held moves its paddle.
    tapSpace();
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::playing);
    EXPECT_EQ(game.match.ball.x, ballX + 2);
    EXPECT_EQ(game.match.paddles[0].y, 237);
    EXPECT_EQ(getpixel(pages[0], 300, 238), courtAt(300, 238)) << "PAUSED drawn once play went on";
    destroy_bitmap(word);
    destroy_bitmap(last);
}

TEST_F(FrameTest, SpaceHeldPausesOnceAndTwoPressesInAFrameCountOnce)
{
    keyboard_lowlevel_callback(KEY_SPACE);
    keyboard_lowlevel_callback(KEY_SPACE);  // a repeat, with no release between
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::paused) << "Space held";
    keyboard_lowlevel_callback(KEY_SPACE | 0x80);
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::paused) << "Space let go";
    // Two presses in one frame (two players at once) are one: play goes on.
    tapSpace();
    tapSpace();
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::playing) << "Space pressed twice within a frame";
    tapSpace();
    tapSpace();
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::paused) << "Space pressed twice within a frame, again";
}

}  // namespace
