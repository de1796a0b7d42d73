#include "frame/frame.h"

#include "rally/rally.h"
#include "screen/screen.h"
#include "x11/window_attention.h"
#include "x11/x_link.h"

bool runFrame(Ball& ball, Paddle& leftPaddle, Paddle& rightPaddle, BITMAP* background)
{
    // The keys, the focus and the close button as they are now.
    handleLibraryInput();
    if (key[KEY_ESC] || quitRequested)
        return false;

    // The keys act before anything is drawn, so a paddle is drawn and tested
    // where this frame's keys have put it.
    if (paddleKeyHeld(KEY_Q))
        leftPaddle.moveUp();
    if (paddleKeyHeld(KEY_A))
        leftPaddle.moveDown();
    if (paddleKeyHeld(KEY_P))
        rightPaddle.moveUp();
    if (paddleKeyHeld(KEY_L))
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
    ball.testPaddle(leftPaddle.y);
    ball.testPaddle(rightPaddle.y);
    ball.draw();

    drawScore(0);
    drawScore(1);

    release_bitmap(backPage);
    showPage(backPage);
    currentPage = 1 - currentPage;
    return true;
}
