#include "frame/frame.h"

#include "rally/rally.h"
#include "screen/screen.h"
#include "sound/sound.h"
#include "x11/window_attention.h"

bool runFrame(Ball& ball, Paddle& leftPaddle, Paddle& rightPaddle, BITMAP* background, Sound* sound)
{
    if (key[KEY_ESC] || quitRequested)
        return false;
    if (sound != nullptr)
        sound->muteKey(key[KEY_M] != 0);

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

    // The sounds are told by what the step changed: a turn of dy is a wall,
    // a turn of dx a return, a score a goal (heard from the side it left by).
    const int dyBefore = ball.dy;
    const int scoresBefore[2] = {leftScore, rightScore};
    ball.update();
    const int dxTurned = ball.dx;
    if (sound != nullptr && ball.dy != dyBefore)
        sound->play(Cue::wall, ball.x + 16);
    ball.testPaddle(leftPaddle.y);
    ball.testPaddle(rightPaddle.y);
    if (sound != nullptr) {
        if (rightScore != scoresBefore[1])
            sound->play(Cue::goal, 0);
        else if (leftScore != scoresBefore[0])
            sound->play(Cue::goal, 640);
        else if (ball.dx != dxTurned)
            sound->play(Cue::paddleReturn, ball.x + 16);
    }
    ball.draw();

    drawScore(0);
    drawScore(1);

    release_bitmap(backPage);
    showPage(backPage);
    currentPage = 1 - currentPage;
    return true;
}
