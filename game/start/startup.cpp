#include "start/startup.h"

#include "pictures/pictures.h"
#include "rules/court.h"
#include "screen/screen.h"

namespace {

void destroyBitmap(BITMAP*& bitmap)
{
    if (bitmap != nullptr)
        destroy_bitmap(bitmap);
    bitmap = nullptr;
}

}  // namespace

void startGame(const ScreenChoice& choice, std::optional<CourtDrawing>& drawing)
{
    // Every picture is read and checked before the window opens: a refused
    // one opens nothing, and none is read while the window or a video mode
    // is held.
    const GamePictures pictures = readGamePictures();
    openScreen(choice);
    pages[0] = createFrameBitmap(courtWidth, courtHeight, "the first page");
    pages[1] = createFrameBitmap(courtWidth, courtHeight, "the second page");
    clear_bitmap(pages[0]);
    clear_bitmap(pages[1]);

    drawing.emplace(pictures.court, pictures.ball, pictures.paddle);
    // The court's palette is the screen's for every picture of the game.
    setScreenPalette(pictures.court.palette.data());
}

void endGame(std::optional<CourtDrawing>& drawing)
{
    drawing.reset();
    destroyBitmap(pages[0]);
    destroyBitmap(pages[1]);
    closeScreen();
}
