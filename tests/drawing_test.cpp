// The drawing: the bitmaps made from the pictures, and a match drawn onto a
// page with them: the ball's current frame, the paddles at their sides, the
// scores over everything.
#include "drawing/court_drawing.h"
#include "game_screen.h"
#include "score_glyphs.h"
#include "pictures/pictures.h"
#include "rules/court.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Frame i's picture, larger than the ball: its top-left 32 x 26 has a pattern
// of its own with transparent (0) pixels, and everything beyond is colour 250,
// which must never reach the page.
int ballPictureAt(int frame, int x, int y)
{
    // The pictures are written 40 x 30, so the extra columns and rows hold 250. The pattern itself
    // goes no higher than 1 + 7 * 20 + 18 = 159, so a 250 on a bitmap or page can come from
    // nowhere but beyond the ball.
    if (x >= 32 || y >= 26)
        return 250;
    // Each frame has its own 19 colours, 1 to 19 for frame 0 and 21 to 39 for frame 1, so an
    // opaque pixel of the wrong frame shows as a difference. At (5, 2) frame 0 is transparent,
    // since 10 % 5 is 0; frame 1 has 1 + 20 + 7 = 28 there.
    return (x * y + frame) % 5 == 0 ? 0 : 1 + frame * 20 + (x + y) % 19;
}

void writeBallPictures()
{
    for (int i = 0; i < 8; i++)
        writePicture("N" + std::to_string(i) + ".bmp", 40, 30,
                     [i](int x, int y) { return ballPictureAt(i, x, y); });
}

// A picture larger than the bat: its top-left 15 x 30 has a pattern with
// transparent (0) pixels; everything beyond is colour 250, which must never
// reach the page.
int paddlePictureAt(int x, int y)
{
    if (x >= 15 || y >= 30)
        return 250;
    // With x below 16, the column and y % 8 give each pixel a colour of its own within eight rows:
    // (3, 2) is 10 + 3 + 32 = 45. The colours run from 10 to 136, so a 0 means transparent and
    // nothing else.
    return (x + y) % 4 == 0 ? 0 : 10 + x + 16 * (y % 8);
}

constexpr int pageColour = 9;
constexpr int courtColour = 3;

// The drawing of the pictures written, on a plain court of courtColour.
class DrawingTest : public testing::Test {
protected:
    // The members declared below are constructed before this body runs, so the scratch directory
    // exists by the time the pictures are written.
    DrawingTest()
    {
        writeBallPictures();
        writePicture("paddle.bmp", 20, 40, paddlePictureAt);
        writePicture("back256.bmp", 640, 480, [](int, int) { return courtColour; });
    }

    // The pictures read here are gone when this returns, so a test that draws with the result
    // relies on the bitmaps CourtDrawing made for itself.
    CourtDrawing drawingOfPictures()
    {
        const GamePictures pictures = readGamePictures();
        return CourtDrawing(pictures.court, pictures.ball, pictures.paddle);
    }

    // Declared first, so it is constructed before the display pages and destroyed after them.
    ScratchDirectory directory;
    DisplayPages displayPages;
};

TEST_F(DrawingTest, MakesItsOwnCopyOfEachPictureOnceForEachPiece)
{
    const CourtDrawing drawing = drawingOfPictures();
    for (int i = 0; i < 8; i++) {
        BITMAP* picture = drawing.ballFrames[i];
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(is_memory_bitmap(picture));
        EXPECT_EQ(bitmap_color_depth(picture), 8);
        EXPECT_EQ(picture->w, 32);
        EXPECT_EQ(picture->h, 26);
        EXPECT_EQ(countWrongPixels(picture, [i](int x, int y) { return ballPictureAt(i, x, y); }), 0)
            << "frame " << i;
    }
    EXPECT_NE(drawing.paddles[0], drawing.paddles[1]);
    for (BITMAP* paddle : drawing.paddles) {
        EXPECT_TRUE(is_memory_bitmap(paddle));
        EXPECT_EQ(bitmap_color_depth(paddle), 8);
        EXPECT_EQ(paddle->w, 15);
        EXPECT_EQ(paddle->h, 30);
        EXPECT_EQ(countWrongPixels(paddle, paddlePictureAt), 0);
    }
}

// The page as drawMatch must leave it: the court, each paddle, then the
// ball, each picture's colour 0 showing what lies under it; the scores are
// left out (see the score's own test), by drawing the glyphs' cells only.
int expectedAt(const Match& match, int x, int y)
{
    // The ball is looked up first because it is drawn last. Where it is transparent the paddle
    // shows, and where that is transparent too, the court. With the ball at (2, 252) in frame 0
    // and the left paddle at 240, page pixel (7, 254) is the ball's (5, 2), which is 0, so the
    // paddle's (7, 14) shows: 10 + 7 + 16 * 6 = 113.
    const int u = x - match.ball.x;
    const int v = y - match.ball.y;
    if (u >= 0 && u < 32 && v >= 0 && v < 26 && ballPictureAt(match.ball.frame, u, v) != 0)
        return ballPictureAt(match.ball.frame, u, v);
    for (int side = 0; side < 2; side++) {
        // 625 is the page's 640 columns less the paddle's 15.
        const int left = side == 0 ? 0 : 625;
        const int top = match.paddles[side].y;
        if (x >= left && x < left + 15 && y >= top && y < top + 30 && paddlePictureAt(x - left, y - top) != 0)
            return paddlePictureAt(x - left, y - top);
    }
    return courtColour;
}

bool inScoreCells(int x, int y)
{
    // Room for four glyphs of 8 x 8 from each score's corner.
    return y >= scoreY && y < scoreY + 8 && ((x >= leftScoreX && x < leftScoreX + 32) || (x >= rightScoreX && x < rightScoreX + 32));
}

TEST_F(DrawingTest, DrawsTheCourtThePaddlesAndTheBallsCurrentFrameClippedToThePage)
{
    struct DrawCase {
        int x, y, frame;
        int leftY, rightY;
    };
    // The places cover each edge: at x -32 and 640 no column of the ball is on the page, at y 466
    // 14 of its 26 rows are, and at (608, 454) it just fits, ending at 640 and 480. In others,
    // such as (2, 252) and (612, 240), it overlaps a paddle, which tests the drawing order.
    const std::vector<DrawCase> cases = {
        {320, 240, 0, 240, 240}, {100, 466, 3, 0, 450}, {0, 0, 7, 0, 0},      {-10, 50, 1, 40, 450},
        {620, 50, 2, 33, 60},    {640, 50, 4, 240, 3},  {-32, 50, 5, 450, 0}, {608, 454, 6, 450, 450},
        {2, 252, 0, 240, 240},   {612, 240, 5, 240, 225},
    };
    const CourtDrawing drawing = drawingOfPictures();
    for (const DrawCase& test : cases) {
        // Cleared for each case, so that nothing drawn by the case before can pass for this one's.
        clear_to_color(pages[0], pageColour);
        Match match = newMatch();
        match.ball.x = test.x;
        match.ball.y = test.y;
        match.ball.frame = test.frame;
        match.paddles[0].y = test.leftY;
        match.paddles[1].y = test.rightY;
        const Match before = match;
        drawing.drawMatch(match, pages[0]);
        int wrong = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                wrong += !inScoreCells(x, y) && getpixel(pages[0], x, y) != expectedAt(match, x, y);
        EXPECT_EQ(wrong, 0) << "the ball at " << test.x << ", " << test.y << ", frame " << test.frame;
        EXPECT_EQ(match, before) << "drawing changes nothing of the match";
    }
}

TEST_F(DrawingTest, DrawsOntoThePageItIsGivenOnly)
{
    const CourtDrawing drawing = drawingOfPictures();
    clear_to_color(pages[0], pageColour);
    clear_to_color(pages[1], pageColour);
    drawing.drawMatch(newMatch(), pages[1]);
    EXPECT_EQ(countWrongPixels(pages[0], [](int, int) { return pageColour; }), 0);
    // Shows that the drawing did happen, on the other page. A new match has its left paddle at row
    // 240, and the paddle's pixel (1, 0) is opaque, colour 11; its pixel (0, 0) would be
    // transparent and show the court.
    EXPECT_EQ(getpixel(pages[1], 1, 240), paddlePictureAt(1, 0));
}

TEST_F(DrawingTest, RefusesAMissingOrSmallPictureNamingIt)
{
    struct FaultCase {
        const char* name;
        std::function<void()> spoil;
        std::vector<std::string> inMessage;
    };
    // Each picture of a wrong size but the 1 x 1 is a single pixel short in one direction and
    // exact in the other, so each limit is tested by itself. The message must give both the size
    // found and the size needed.
    const std::vector<FaultCase> cases = {
        {"N3 missing", [] { std::remove("N3.bmp"); }, {"N3.bmp in ", "No such file"}},
        {"N7 too narrow",
         [] { writePicture("N7.bmp", 31, 26, [](int, int) { return 1; }); },
         {"N7.bmp in ", "31x26", "32x26"}},
        {"N0 too low",
         [] { writePicture("N0.bmp", 32, 25, [](int, int) { return 1; }); },
         {"N0.bmp in ", "32x25", "32x26"}},
        {"N5 not a picture", [] { writeFile("N5.bmp", "GIF89a"); }, {"N5.bmp in ", "not a BMP"}},
        {"paddle 14 wide",
         [] { writePicture("paddle.bmp", 14, 30, [](int, int) { return 1; }); },
         {"paddle.bmp in ", "14x30", "15x30"}},
        {"paddle 29 high",
         [] { writePicture("paddle.bmp", 15, 29, [](int, int) { return 1; }); },
         {"paddle.bmp in ", "15x29", "15x30"}},
        {"paddle 1 by 1",
         [] { writePicture("paddle.bmp", 1, 1, [](int, int) { return 1; }); },
         {"paddle.bmp in ", "1x1", "15x30"}},
        {"paddle missing", [] { std::remove("paddle.bmp"); }, {"paddle.bmp in ", "No such file"}},
    };
    for (const FaultCase& test : cases) {
        // Writes all the pictures the spoilers touch anew, so that each case has one fault and the
        // message cannot name the one before.
        writeBallPictures();
        writePicture("paddle.bmp", 20, 40, paddlePictureAt);
        test.spoil();
        const std::string message = startupErrorOf([] { readGamePictures(); });
        expectMentions(message, test.inMessage, test.name);
        expectMentions(message, {directory.path}, test.name);
    }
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
            // Every wrong pixel is counted, but eight at most are described, to keep the message
            // short when a whole page is wrong.
            if (count++ < 8)
                first += " (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(colour) +
                         ", not " + std::to_string(wanted) + ";";
        }
    return first;
}

TEST_F(DrawingTest, ScoresArePrintedInColourZeroAtTheirCornersAndNothingElseIsTouched)
{
    for (const int player : {0, 1})
        for (const int score : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 47, 99, 100, 2025}) {
            clear_to_color(pages[currentPage], 9);
            drawScore(pages[currentPage], player, score);
            const int left = scoreCorners[player];
            int wrong = 0;
            // This call also fills in `wrong`, so it must come before the check that reads it.
            const std::string first = wrongPixels(
                pages[currentPage], [&](int x, int y) { return glyphPixel(score, left, x, y) ? 0 : 9; }, wrong);
            EXPECT_EQ(wrong, 0) << "player " << player << "'s score " << score << ":" << first;
        }
}

// The top-left corner and the size; x + width and y + height are already outside.
struct Box {
    int x, y, width, height;
};

TEST_F(DrawingTest, ASignIsWrittenAtTwiceTheFontsSizeOnAPanelAndNothingElseIsTouched)
{
    struct SignCase {
        std::vector<std::string> lines;
        int centreX, centreY;
        Box panel;  // worked out by hand: 16 x 16 a glyph, lines 6 apart, 12 around
    };
    // PAUSED has 6 glyphs: 6 * 16 + 24 = 120 wide and 16 + 24 = 40 high, so about (320, 240) its
    // corner is (260, 220). The longest line sets the width: 25 glyphs make 424. Three lines are 3
    // * 16 + 2 * 6 + 24 = 84 high.
    const std::vector<SignCase> cases = {
        {{"PAUSED"}, 320, 240, {260, 220, 120, 40}},
        {{"LEFT WINS", "SPACE OR START: NEW MATCH"}, 320, 240, {108, 209, 424, 62}},
        {{"A", "BB", "CCC"}, 160, 420, {124, 378, 72, 84}},
    };
    // Neither the page's colour nor the glyphs' 0, so page, panel and writing can be told apart.
    const int panel = 77;
    BITMAP* word = create_bitmap_ex(8, 640, 16);
    for (const SignCase& test : cases) {
        clear_to_color(pages[0], pageColour);
        drawSign(pages[0], test.lines, panel, test.centreX, test.centreY);
        const Box& box = test.panel;
        // Each line at the font's own size, as the library writes it, then
        // looked up pixel by pixel at half the place.
        auto expected = [&](int x, int y) {
            if (x < box.x || x >= box.x + box.width || y < box.y || y >= box.y + box.height)
                return pageColour;
            // Rows count from the first line's top, 22 from one line to the next: 16 of glyphs and
            // 6 of gap. The negative rows of the top margin must be refused first, since -1 / 22
            // is 0 and -1 % 22 is -1, which would pass for the first line. In the bottom margin
            // row / 22 reaches the number of lines.
            const int row = y - box.y - 12;
            if (row < 0 || row % 22 >= 16 || row / 22 >= int(test.lines.size()))
                return panel;
            const std::string& line = test.lines[std::size_t(row / 22)];
            // A glyph is 16 wide, so half the line is 8 for each character.
            const int left = test.centreX - 8 * int(line.size());
            if (x < left || x >= left + 16 * int(line.size()))
                return panel;
            // The bitmap is shared by all lines and cases, so it is cleared before each writing,
            // lest the end of a longer line remain.
            clear_to_color(word, panel);
            textout_ex(word, font, line.c_str(), 0, 0, 0, panel);
            return getpixel(word, (x - left) / 2, (row % 22) / 2);
        };
        int glyphPixels = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                glyphPixels += getpixel(pages[0], x, y) == 0;
        EXPECT_EQ(countWrongPixels(pages[0], expected), 0) << test.lines[0];
        // Guards against a blank sign matching a blank expectation: 100 page pixels are 25 of the
        // font's own for each line.
        EXPECT_GT(glyphPixels, 100 * int(test.lines.size())) << test.lines[0] << ": written, in colour 0";
        EXPECT_EQ(glyphPixels % 4, 0) << test.lines[0] << ": each glyph pixel a 2 x 2 block";
    }
    destroy_bitmap(word);
}

TEST(Drawing, ThePanelIsTheDarkestColourTheCourtShows)
{
    struct PanelCase {
        const char* name;
        std::vector<int> shown;  // the colours of the picture's pixels
        int expected;
    };
    // 0 is black but the signs' own; 5 darker than 3 but not shown.
    Picture court;
    // Stays in the palette for all the cases. The first case shows it once and still expects 3, so
    // being darkest and shown is not enough for colour 0.
    court.palette[0] = RGB{0, 0, 0, 0};
    court.palette[2] = RGB{40, 50, 40, 0};
    court.palette[3] = RGB{3, 9, 6, 0};
    // Both add up to 18, so a plain sum could not tell them apart; green has to weigh more than
    // red for 4 to be the darker.
    court.palette[4] = RGB{9, 3, 6, 0};  // 3's light with red and green swapped
    court.palette[5] = RGB{1, 1, 1, 0};
    court.palette[6] = RGB{3, 9, 6, 0};  // the same as 3
    // The two cases of equals swap which is used twice, so a rule that takes the lower or the
    // higher index each time fails one of them.
    const std::vector<PanelCase> cases = {
        {"the darkest shown", {0, 2, 3, 2, 2}, 3},
        {"red is darker to the eye than green", {2, 3, 4}, 4},
        {"of two equals the most used", {3, 6, 6, 2}, 6},
        {"of two equals the most used, again", {3, 3, 6, 2}, 3},
        {"one colour", {2, 2}, 2},
    };
    for (const PanelCase& test : cases) {
        // The picture is a single row, one pixel for each colour listed, so listing a colour twice
        // makes it used twice.
        court.width = int(test.shown.size());
        court.height = 1;
        court.pixels.assign(test.shown.begin(), test.shown.end());
        EXPECT_EQ(darkestColour(court), test.expected) << test.name;
    }
}

}  // namespace
