// rally: a two-player bat-and-ball game for one screen and one keyboard.
//
// The entry function owns everything of the game for the whole run: it opens
// the screen, makes the pages, the background, the ball and the paddles, runs
// one frame per 1/60 s until Escape, and destroys each bitmap once.
#include "ball.h"
#include "frame.h"
#include "pacing.h"
#include "paddle.h"
#include "pictures.h"
#include "screen.h"

#include <allegro.h>

#include <cstdio>
#include <optional>

namespace {

void destroyBitmap(BITMAP*& bitmap)
{
    if (bitmap != nullptr)
        destroy_bitmap(bitmap);
    bitmap = nullptr;
}

// Destroys what start-up made, each bitmap once: the ball, the left and then
// the right paddle, the pages and the background. Whatever start-up did not
// get to is left alone. The library itself shuts down at exit, after this.
void shutDown(std::optional<Ball>& ball, std::optional<Paddle> (&paddles)[2], BITMAP*& background)
{
    ball.reset();
    paddles[0].reset();
    paddles[1].reset();
    destroyBitmap(pages[0]);
    destroyBitmap(pages[1]);
    destroyBitmap(background);
}

}  // namespace

int main()
{
    BITMAP* background = nullptr;
    std::optional<Ball> ball;
    std::optional<Paddle> paddles[2];  // 0 is the left paddle, 1 the right

    try {
        openScreen();
        pages[0] = createVideoBitmap(640, 480, "the first display page");
        pages[1] = createVideoBitmap(640, 480, "the second display page");
        background = createVideoBitmap(640, 480, "the background");
        clear_bitmap(pages[0]);
        clear_bitmap(pages[1]);

        ball.emplace();
        paddles[0].emplace();
        paddles[1].emplace();
        ball->serve(0);

        // The court's palette is the screen's for every picture of the game.
        PALETTE palette;
        copyPicture("back256.bmp", background, palette);
        set_palette(palette);
    } catch (const StartupError& failure) {
        std::fprintf(stderr, "rally: %s\n", failure.what());
        shutDown(ball, paddles, background);
        return 1;
    }

    StepClock clock = startStepClock();
    while (runFrame(*ball, *paddles[0], *paddles[1], background))
        waitForNextStep(clock);

    shutDown(ball, paddles, background);
    return 0;
}
