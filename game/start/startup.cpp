#include "start/startup.h"

#include "pictures/pictures.h"
#include "screen/screen.h"

namespace {

void destroyBitmap(BITMAP*& bitmap)
{
    if (bitmap != nullptr)
        destroy_bitmap(bitmap);
    bitmap = nullptr;
}

}  // namespace

void startGame(const ScreenChoice& choice, BITMAP*& background, std::optional<Ball>& ball,
               std::optional<Paddle> (&paddles)[2])
{
    // Every picture is read and checked before the window opens: a refused
    // one opens nothing, and none is read while the window or a video mode
    // is held.
    const GamePictures pictures = readGamePictures();
    openScreen(choice);
    pages[0] = createFrameBitmap(640, 480, "the first page");
    pages[1] = createFrameBitmap(640, 480, "the second page");
    background = createFrameBitmap(640, 480, "the background");
    clear_bitmap(pages[0]);
    clear_bitmap(pages[1]);

    ball.emplace(pictures.ball);
    paddles[0].emplace(pictures.paddle);
    paddles[1].emplace(pictures.paddle);
    ball->serve(0);

    // The court's palette is the screen's for every picture of the game.
    copyPicture(pictures.court, background);
    setScreenPalette(pictures.court.palette.data());
}

void endGame(BITMAP*& background, std::optional<Ball>& ball, std::optional<Paddle> (&paddles)[2])
{
    ball.reset();
    paddles[0].reset();
    paddles[1].reset();
    destroyBitmap(pages[0]);
    destroyBitmap(pages[1]);
    destroyBitmap(background);
    closeScreen();
}
