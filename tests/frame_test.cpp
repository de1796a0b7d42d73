// One frame of the game, run with the library's key array set by the test.
#include "frame/frame.h"
#include "game_on_screen.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Painted over whole pages so that a pixel still holding it proves nothing drew there, and a pixel
// that lost it proves something did.
constexpr int marker = 222;  // a colour that no picture of the game uses

// googletest builds a new fixture for each test, so each one starts from a newly made game. The
// key array, quitRequested, pages and currentPage are globals shared with the game code; the tests
// set them directly and count on currentPage being 0 at the start.
class FrameTest : public testing::Test {
protected:
    GameOnScreen game;
};

TEST_F(FrameTest, EscapeOrAQuitRequestEndsTheGameBeforeAnythingHappens)
{
    // Both ways out are tried in one game, which works only because a frame that ends the game
    // leaves the match and the pages as they were.
    for (bool byEscape : {true, false}) {
        clear_to_color(pages[0], marker);
        clear_to_color(pages[1], marker);
        // Q and L are held so that a frame which handled the paddles before looking for the end
        // would leave them at 237 and 243.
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
        // Both causes are cleared each round, so that the second round tests the quit request
        // alone and the frame after the loop has no reason to end.
        key[KEY_ESC] = 0;
        quitRequested = false;
    }
    EXPECT_TRUE(game.runFrame()) << "with Escape let go the game goes on";
}

TEST_F(FrameTest, EachKeyMovesItsOwnPaddleOnceAFrame)
{
    // Until the serve a match stands still and no key moves a paddle.
    game.serve();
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
    // The cases share one game. Only the paddles and keys are put back; the ball flies on 2 pixels
    // a frame, from 320 to 338 after the nine cases, still far from both paddles.
    for (const KeyCase& test : cases) {
        game.match.paddles[0].y = 240;
        game.match.paddles[1].y = 240;
        // The array keeps what an earlier case set, so without this the keys would pile up from
        // case to case.
        releaseAllKeys();
        for (int held : test.held)
            key[held] = 1;
        ASSERT_TRUE(game.runFrame());
        EXPECT_EQ(game.match.paddles[0].y, test.leftY) << "keys held: " << test.held.size();
        EXPECT_EQ(game.match.paddles[1].y, test.rightY) << "keys held: " << test.held.size();
    }
}

// Pins the order up before down. At the top, up leaves 0 at 0 and down makes it 3; in the next
// frame up takes 3 to 0 and down brings it back to 3. With down first the left paddle would end
// each frame at 0. The right one goes from 450 to 447 and back.
TEST_F(FrameTest, BothKeysOfAPaddleAtTheTopKeepItAtThree)
{
    game.serve();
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
    game.serve();
    // The ball will be at (616, 198) after this frame's move: within reach of
    // the right paddle at 237, where P takes it, but not at 240.
    game.match.ball.x = 614;
    game.match.ball.y = 200;
    // Only dy is changed: 200 - 2 gives the 198 above. dx keeps the serve's 2, which takes x from
    // 614 to 616.
    game.match.ball.dy = -2;
    key[KEY_P] = 1;
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.paddles[1].y, 237);
    // The sign of dx is the evidence of a hit: it was 2 and turns to -2 only if the paddle was
    // met.
    EXPECT_EQ(game.match.ball.dx, -2) << "the test used the paddle where the key put it";
    for (int row = 237; row < 267; row++) {
        for (int column = 625; column < 640; column++) {
            // Colour 0 in the paddle's picture is see-through, so those pixels show what lies
            // behind and are skipped.
            const int colour = paddleAt(column - 625, row - 237);
            if (colour != 0) {
                ASSERT_EQ(getpixel(pages[0], column, row), colour) << column << ", " << row;
            }
        }
    }
    // The paddle is 30 rows high. Row 267 is the first below it at 237, but would lie inside it at
    // 240, so court here shows it was not drawn at the old place.
    EXPECT_EQ(getpixel(pages[0], 626, 267), courtAt(626, 267)) << "nothing of the bat below its new place";
}

TEST_F(FrameTest, PagesAlternateStartingWithTheFirst)
{
    game.serve();
    for (int frame = 0; frame < 4; frame++) {
        const int drawn = frame % 2;
        // Both pages are repainted every round; otherwise the court drawn two frames earlier would
        // pass for this frame's work.
        clear_to_color(pages[0], marker);
        clear_to_color(pages[1], marker);
        ASSERT_TRUE(game.runFrame());
        EXPECT_EQ(getpixel(pages[drawn], 300, 100), courtAt(300, 100)) << "frame " << frame;
        EXPECT_EQ(getpixel(pages[1 - drawn], 300, 100), marker) << "frame " << frame;
        // After a frame currentPage names the page that the next frame will draw on, not the one
        // just drawn.
        EXPECT_EQ(currentPage, 1 - drawn) << "frame " << frame;
    }
}

TEST_F(FrameTest, EachFrameCoversItsPageWithTheCourtThenDrawsPaddlesBallAndScores)
{
    game.serve();
    // Leave paint all over both pages: none of it may survive the next frames.
    clear_to_color(pages[0], marker);
    clear_to_color(pages[1], marker);
    game.match.ball.x = 4;  // served, then set beside the left paddle so that it covers it
    game.match.ball.y = 250;
    game.match.ball.dx = -2;
    ASSERT_TRUE(game.runFrame());  // the ball is drawn at (2, 252) over the left paddle
    const int ballX = 2;
    const int ballY = 252;
    // The picture worked out from the top layer down: ball, then paddle, then court. A colour of 0
    // means either outside the shape or a see-through pixel of it, and both fall through to the
    // layer below.
    auto expected = [&](int x, int y) {
        const int ballColour =
            x >= ballX && x < ballX + 32 && y >= ballY && y < ballY + 26 ? ballAt(0, x - ballX, y - ballY) : 0;
        if (ballColour != 0)
            return ballColour;
        // The paddles fill columns 0 to 14 and 625 to 639, rows 240 to 269, and share one picture.
        const int paddleColour = y >= 240 && y < 270 && (x < 15 || x >= 625) ? paddleAt(x < 15 ? x : x - 625, y - 240)
                                                                            : 0;
        if (paddleColour != 0)
            return paddleColour;
        return courtAt(x, y);
    };
    // Everything but the scores' corner, which the score tests look at.
    int wrong = 0;
    // Mismatches are counted rather than expected one by one, so that a broken frame gives one
    // failure and not up to 307200. The two boxes left out are 8 by 8, one for each score.
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (!(y >= 6 && y < 14 && ((x >= 140 && x < 148) || (x >= 379 && x < 387))) &&
                getpixel(pages[0], x, y) != expected(x, y))
                wrong++;
    EXPECT_EQ(wrong, 0);
}

TEST_F(FrameTest, TheFirstFrameDrawsTheBallOneStepFromTheServe)
{
    game.serve();
    ASSERT_TRUE(game.runFrame());
    // The start is (320, 240) and a step is 2 each way. The ball is moved before it is drawn, so
    // the start position itself is not what the first frame shows.
    EXPECT_EQ(game.match.ball.x, 322);
    EXPECT_EQ(game.match.ball.y, 242);
    EXPECT_EQ(missingBallPixels(pages[0], 0, 322, 242), 0);
}

// Space, as the library's keyboard callback hears it: down, then up.
void tapSpace()
{
    // A failed ASSERT returns from this helper only, which is enough to keep the null callback
    // from being called; the calling test goes on.
    ASSERT_NE(keyboard_lowlevel_callback, nullptr) << "the keyboard's callback";
    keyboard_lowlevel_callback(KEY_SPACE);
    // The library marks a release by setting bit 0x80 on the scancode.
    keyboard_lowlevel_callback(KEY_SPACE | 0x80);
}

TEST_F(FrameTest, SpacePausesWithPausedOverTheLastFrameOnceThenResumes)
{
    game.serve();
    ASSERT_TRUE(game.runFrame());  // drawn on pages[0], which is now shown
    BITMAP* last = create_bitmap_ex(8, 640, 480);
    blit(pages[0], last, 0, 0, 0, 0, 640, 480);
    const int ballX = game.match.ball.x;
    // Q stays held through the whole pause: the paddle must ignore it while paused and obey it in
    // the first frame after.
    key[KEY_Q] = 1;

    tapSpace();
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::paused);
    EXPECT_EQ(game.match.ball.x, ballX) << "the ball moved as the pause began";
    EXPECT_EQ(game.match.paddles[0].y, 240) << "the paddle moved as the pause began";
    EXPECT_EQ(currentPage, 0) << "the paused court is shown from pages[1]";
    // The last frame as it was, PAUSED across its middle on the sign's
    // panel (the drawing's tests check the sign itself).
    BITMAP* word = create_bitmap_ex(8, 640, 480);
    blit(last, word, 0, 0, 0, 0, 640, 480);
    // The sign is drawn by the same code the game uses, so the comparison shows that it lies on an
    // unchanged last frame, not that it looks right.
    game.drawing.drawSign(word, {"PAUSED"});
    EXPECT_EQ(countWrongPixels(pages[1], [word](int x, int y) { return getpixel(word, x, y); }), 0);
    // Guards against a sign that draws nothing, which would pass the comparison above. The box
    // holds 120 by 40, or 4800, pixels about the centre of the screen.
    int wordPixels = 0;
    for (int y = 220; y < 260; y++)
        for (int x = 260; x < 380; x++)
            wordPixels += getpixel(pages[1], x, y) != getpixel(last, x, y);
    EXPECT_GT(wordPixels, 2000) << "PAUSED written over the court";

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
    // One step on from where it stopped: the frames spent paused are not made up for.
    EXPECT_EQ(game.match.ball.x, ballX + 2);
    EXPECT_EQ(game.match.paddles[0].y, 237);
    // This point lies in the middle of the sign's area and clear of the ball, and pages[0] was
    // painted over above, so court colour means the frame redrew it.
    EXPECT_EQ(getpixel(pages[0], 300, 238), courtAt(300, 238)) << "PAUSED drawn once play went on";
    destroy_bitmap(word);
    destroy_bitmap(last);
}

TEST_F(FrameTest, SpaceHeldPausesOnceAndTwoPressesInAFrameCountOnce)
{
    game.serve();
    ASSERT_TRUE(game.runFrame());
    keyboard_lowlevel_callback(KEY_SPACE);
    keyboard_lowlevel_callback(KEY_SPACE);  // a repeat, with no release between
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::paused) << "Space held";
    // Only the press counts; a release must not end the pause.
    keyboard_lowlevel_callback(KEY_SPACE | 0x80);
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::paused) << "Space let go";
    // Two presses in one frame (two players at once) are one: play goes on.
    tapSpace();
    // If each press switched the state, the pair would go from paused to playing and back to
    // paused. The second pair below checks the same from play, where the wrong result would be
    // playing.
    tapSpace();
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::playing) << "Space pressed twice within a frame";
    tapSpace();
    tapSpace();
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::paused) << "Space pressed twice within a frame, again";
}

// How many pixels of `page` differ from `other` within the box.
int differingPixels(BITMAP* page, BITMAP* other, int x0, int y0, int width, int height)
{
    // The box leaves out its right and bottom edges, x0 + width and y0 + height. Each comparison
    // adds 0 or 1.
    int differ = 0;
    for (int y = y0; y < y0 + height; y++)
        for (int x = x0; x < x0 + width; x++)
            differ += getpixel(page, x, y) != getpixel(other, x, y);
    return differ;
}

TEST_F(FrameTest, AMatchBeginsStillWithTheControlsShownUntilSpaceServes)
{
    clear_to_color(pages[1], marker);
    key[KEY_Q] = 1;
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::ready);
    EXPECT_EQ(game.match.ball.x, 320) << "the ball moved before the serve";
    EXPECT_EQ(game.match.paddles[0].y, 240) << "a paddle moved before the serve";
    // The court as at the start with the controls across it, on the panel.
    BITMAP* expected = create_bitmap_ex(8, 640, 480);
    // Nothing has moved, so drawing the match after the frame gives the same court the frame drew.
    game.drawing.drawMatch(game.match, expected);
    const std::vector<std::string> controls = {"LEFT: Q UP, A DOWN, PAD 1", "RIGHT: P UP, L DOWN, PAD 2",
                                               "SPACE OR START SERVES"};
    game.drawing.drawSign(expected, controls);
    EXPECT_EQ(countWrongPixels(pages[0], [expected](int x, int y) { return getpixel(expected, x, y); }), 0);
    EXPECT_EQ(getpixel(pages[0], 320, 240 - 45), game.drawing.panelColour) << "the panel covers the centre";

    // Still, a frame draws and shows nothing.
    clear_to_color(pages[1], marker);
    // The first frame drew on pages[0] and left currentPage at 1, so the marked page is the one
    // that any further drawing would hit.
    for (int frame = 0; frame < 3; frame++)
        ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(countWrongPixels(pages[1], [](int, int) { return marker; }), 0) << "drawn on while still";
    EXPECT_EQ(currentPage, 1);

    game.serve();
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::playing);
    EXPECT_EQ(game.match.ball.x, 322) << "the serve's frame plays";
    EXPECT_EQ(game.match.paddles[0].y, 237);
    // Drawn over the bitmap that still holds the controls, after the ball and paddle have moved,
    // so it becomes the served court without a sign.
    game.drawing.drawMatch(game.match, expected);
    EXPECT_EQ(countWrongPixels(pages[1], [expected](int x, int y) { return getpixel(expected, x, y); }), 0)
        << "the controls still shown once served";
    destroy_bitmap(expected);
}

TEST_F(FrameTest, AMatchWonStopsWithTheWinnerShownAndSpaceBeginsAgainAtNil)
{
    // The left one point short of 3, the ball about to pass the right edge.
    game.match = newMatch(3);
    game.serve();
    // One frame brings the match from waiting to playing before the scores and ball are set up by
    // hand.
    ASSERT_TRUE(game.runFrame());
    game.match.scores[0] = 2;
    game.match.scores[1] = 1;
    game.match.ball.x = 640;
    game.match.ball.y = 100;
    // Keeps the right paddle well below the ball at 100, so that it cannot be returned.
    game.match.paddles[1].y = 400;
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::won);
    EXPECT_EQ(game.match.scores[0], 3);
    // currentPage has already moved on to the next page, so the winning frame is on the other one.
    const int shown = 1 - currentPage;
    BITMAP* expected = create_bitmap_ex(8, 640, 480);
    game.drawing.drawMatch(game.match, expected);
    game.drawing.drawSign(expected, {"LEFT WINS", "SPACE OR START: NEW MATCH"});
    EXPECT_EQ(countWrongPixels(pages[shown], [expected](int x, int y) { return getpixel(expected, x, y); }), 0);
    // Compared with the bare court, in a box centred on the screen, so that a sign that draws
    // nothing cannot pass. The box holds 424 by 62, or 26288, pixels.
    EXPECT_GT(differingPixels(pages[shown], game.drawing.court, 108, 209, 424, 62), 10000) << "the sign shows";

    // Won, nothing moves whatever is held, and nothing is drawn.
    const Match won = game.match;
    clear_to_color(pages[currentPage], marker);
    key[KEY_A] = key[KEY_P] = 1;
    for (int frame = 0; frame < 5; frame++)
        ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.ball.x, won.ball.x);
    EXPECT_EQ(game.match.paddles[0].y, won.paddles[0].y);
    EXPECT_EQ(countWrongPixels(pages[currentPage], [](int, int) { return marker; }), 0) << "drawn on while won";

    game.serve();
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::playing);
    EXPECT_EQ(game.match.scores[0], 0);
    EXPECT_EQ(game.match.scores[1], 0);
    // The new match starts its scores again but keeps the length of the old one.
    EXPECT_EQ(game.match.pointsToWin, 3);
    EXPECT_EQ(game.match.ball.x, 322) << "served from the centre to the right, as at the start";
    destroy_bitmap(expected);
}

TEST_F(FrameTest, WhereTheComputerPlaysBothSidesItServesByItself)
{
    // With no person to press Space, the first frame must serve without game.serve() being called.
    game.signs.sides.computer[0] = game.signs.sides.computer[1] = true;
    ASSERT_TRUE(game.runFrame());
    EXPECT_EQ(game.match.phase, Phase::playing);
    EXPECT_EQ(game.match.ball.x, 322);
}

TEST(FrameWords, TheWinnerIsNamedBySideOrAgainstTheComputerAsYouOrIt)
{
    struct WinnerCase {
        bool computer[2];
        int side;
        const char* expected;
    };
    // A side is called YOU or COMPUTER only when exactly one side is the computer's; with two
    // people or two computers the winner is named by side.
    const std::vector<WinnerCase> cases = {
        {{false, false}, 0, "LEFT WINS"},     {{false, false}, 1, "RIGHT WINS"},
        {{false, true}, 0, "YOU WIN"},        {{false, true}, 1, "COMPUTER WINS"},
        {{true, false}, 0, "COMPUTER WINS"},  {{true, false}, 1, "YOU WIN"},
        {{true, true}, 0, "LEFT WINS"},       {{true, true}, 1, "RIGHT WINS"},
    };
    for (const WinnerCase& test : cases) {
        Sides sides;
        sides.computer[0] = test.computer[0];
        sides.computer[1] = test.computer[1];
        EXPECT_EQ(winnerText(test.side, sides), test.expected) << test.computer[0] << test.computer[1] << test.side;
    }
    Sides againstRight;
    againstRight.computer[1] = true;
    // A lone player may use either pair of keys, so the line for the left offers both.
    EXPECT_EQ(stillSign(newMatch(), againstRight),
              (std::vector<std::string>{"LEFT: YOU, Q/A OR P/L, PAD 1", "RIGHT: COMPUTER", "SPACE OR START SERVES"}));
    EXPECT_EQ(padNote(0, againstRight), "PAD 1: LEFT");
    // The second pad has no side to steer here, as the computer holds the right. With default
    // Sides, below, neither side is the computer's and the pad gets the right.
    EXPECT_EQ(padNote(1, againstRight), "PAD 2 WAITS");
    EXPECT_EQ(padNote(1, Sides{}), "PAD 2: RIGHT");
}

}  // namespace
