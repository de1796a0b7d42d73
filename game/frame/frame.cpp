#include "frame/frame.h"

#include "pads/pads.h"
#include "rally/rally.h"
#include "screen/screen.h"
#include "sound/sound.h"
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

bool runFrame(Ball& ball, Paddle& leftPaddle, Paddle& rightPaddle, BITMAP* background, Sound* sound)
{
    // The keys, the focus and the close button as they are now.
    handleLibraryInput();
    if (key[KEY_ESC] || quitRequested)
        return false;
    if (sound != nullptr)
        sound->muteKey(key[KEY_M] != 0);

    // A pad's input of the last step counts in this one.
    const PadInput pads = readPads();
    if (paused && pads.backPressed) {
        quitRequested = true;
        return false;
    }
    const bool wasPaused = paused;
    if ((takeSpacePresses() + pads.startPresses) % 2 == 1)
        paused = !paused;
    // Nobody loses a point to a flat battery.
    if (pads.unplugged)
        paused = true;
    // A sound that plays as the pause begins fades out; none starts in it.
    if (sound != nullptr && paused != wasPaused) {
        if (paused)
            sound->fadeOut();
        else
            sound->resume();
    }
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

    // The sounds are told by what the step changed: a turn of dy is a wall,
    // a turn of dx a return, a score a goal (heard from the side it left by).
    const int dyBefore = ball.dy;
    const int scoresBefore[2] = {leftScore, rightScore};
    ball.update();
    const int dxTurned = ball.dx;
    if (sound != nullptr && ball.dy != dyBefore)
        sound->play(Cue::wall, ball.x + 16);
    testReturn(ball, leftPaddle, 0);
    testReturn(ball, rightPaddle, 1);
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
