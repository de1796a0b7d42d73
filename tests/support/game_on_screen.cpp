/*
 * Writes test pictures with known colours, builds the game's drawing and match from them, and runs
 * single frames in the test's own process; the keys, the quit request and the pages are globals,
 * so the constructor resets them.
 */
#include "game_on_screen.h"

#include "frame/frame.h"
#include "pictures/pictures.h"
#include "screen/screen.h"

#include <cstring>
#include <string>

int courtAt(int x, int y)
{
    return 40 + (x / 8 + y / 8) % 4;
}

int paddleAt(int x, int y)
{
    return (x + y) % 5 == 0 ? 0 : 60 + y % 3;
}

// Frame 3 uses 130 to 136, so no two frames share a colour besides 0.
int ballAt(int frame, int x, int y)
{
    return (x * y + frame) % 5 == 0 ? 0 : 100 + frame * 10 + (x + y) % 7;
}

int missingBallPixels(BITMAP* page, int frame, int x, int y)
{
    int missing = 0;
    for (int v = 0; v < 26; v++)
        for (int u = 0; u < 32; u++) {
            const int colour = ballAt(frame, u, v);
            // getpixel gives -1 off the page, so pixels cut off there count as missing.
            if (colour != 0 && getpixel(page, x + u, y + v) != colour)
                missing++;
        }
    return missing;
}

void releaseAllKeys()
{
    for (int i = 0; i < KEY_MAX; i++)
        key[i] = 0;
}

GameOnScreen::PicturesWritten::PicturesWritten()
{
    writePicture("back256.bmp", 640, 480, courtAt);
    writePicture("paddle.bmp", 15, 30, paddleAt);
    for (int i = 0; i < 8; i++)
        writePicture("N" + std::to_string(i) + ".bmp", 32, 26, [i](int x, int y) { return ballAt(i, x, y); });
}

namespace {

CourtDrawing drawingOfPicturesWritten()
{
    const GamePictures pictures = readGamePictures();
    return CourtDrawing(pictures.court, pictures.ball, pictures.paddle);
}

}  // namespace

// Members are built in the order the class declares them, so the pictures are written before
// drawing reads them.
GameOnScreen::GameOnScreen()
    : drawing(drawingOfPicturesWritten()), match(newMatch())
{
    clear_bitmap(pages[0]);
    clear_bitmap(pages[1]);
    releaseAllKeys();
    quitRequested = false;
}

GameOnScreen::~GameOnScreen()
{
    releaseAllKeys();
    quitRequested = false;
}

bool GameOnScreen::runFrame()
{
    // Without the :: this would name the member itself, which hides the free function.
    return ::runFrame(match, controls, drawing, signs);
}

void GameOnScreen::serve()
{
    keyboard_lowlevel_callback(KEY_SPACE);
    keyboard_lowlevel_callback(KEY_SPACE | 0x80);
}
