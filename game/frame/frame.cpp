#include "frame/frame.h"

#include "pads/pads.h"
#include "rally/rally.h"
#include "screen/screen.h"
#include "x11/window_attention.h"
#include "x11/x_link.h"

namespace {

bool paused = false;
bool pausedCourtShown = false;

// The rally rules against one side's paddle: a ball it sends back, no point
// scored, makes that side's pad rumble.
void testReturn(Ball& ball, const Paddle& paddle, int side)
{
    const int dx = ball.dx;
    const int points = leftScore + rightScore;
    ball.testPaddle(paddle.y);
    if (ball.dx != dx && leftScore + rightScore == points)
        rumblePad(side);
}

}  // namespace

bool runFrame(Ball& ball, Paddle& leftPaddle, Paddle& rightPaddle, BITMAP* background)
{
    // The keys, the focus and the close button as they are now.
    handleLibraryInput();
    if (key[KEY_ESC] || quitRequested)
        return false;

    // A pad's input of the last step counts in this one.
    const PadInput pads = readPads();
    if (paused && pads.backPressed) {
        quitRequested = true;
        return false;
    }
    if ((takeSpacePresses() + pads.startPresses) % 2 == 1)
        paused = !paused;
    // Nobody loses a point to a flat battery.
    if (pads.unplugged)
        paused = true;
    if (paused) {
        if (!pausedCourtShown)
            showPausedCourt();
        pausedCourtShown = true;
        return true;
    }
    pausedCourtShown = false;

    // The keys act before anything is drawn, so a paddle is drawn and tested
    // where this frame's keys have put it.
    if (paddleKeyHeld(KEY_Q) || pads.up[0])
        leftPaddle.moveUp();
    if (paddleKeyHeld(KEY_A) || pads.down[0])
        leftPaddle.moveDown();
    if (paddleKeyHeld(KEY_P) || pads.up[1])
        rightPaddle.moveUp();
    if (paddleKeyHeld(KEY_L) || pads.down[1])
        rightPaddle.moveDown();

    BITMAP* backPage = pages[currentPage];
    acquire_bitmap(backPage);

    // The court covers whatever this page showed two frames ago.
    acquire_bitmap(background);
    blit(background, backPage, 0, 0, 0, 0, 640, 480);
    release_bitmap(background);

    leftPaddle.draw(0);
    rightPaddle.draw(1);

    ball.update();
    testReturn(ball, leftPaddle, 0);
    testReturn(ball, rightPaddle, 1);
    ball.draw();

    drawScore(0);
    drawScore(1);

    release_bitmap(backPage);
    showPage(backPage);
    currentPage = 1 - currentPage;
    return true;
}

bool gamePaused()
{
    return paused;
}

void showPausedCourt()
{
    // The page last shown is the front one; drawn over a copy of it, nothing
    // of the court moves.
    BITMAP* backPage = pages[currentPage];
    acquire_bitmap(backPage);
    blit(pages[1 - currentPage], backPage, 0, 0, 0, 0, 640, 480);
    drawPausedWord();
    release_bitmap(backPage);
    showPage(backPage);
    currentPage = 1 - currentPage;
}
