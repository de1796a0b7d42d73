// The rally rules: returns at the side windows, goals, and the score display.
#include "rally/rally.h"

#include "pieces/ball.h"
#include "screen/screen.h"

#include <allegro.h>

int leftScore = 0;
int rightScore = 0;

void Ball::testPaddle(int paddleY)
{
    // The paddle's side plays no part: either paddle within 39 rows of the
    // ball returns it in either window.
    if (paddleY < y + 40 && paddleY + 40 > y) {
        if (x > 615 && x < 630)
            dx = -2;
        if (x < 5 && x > 0)
            dx = 2;
    }

    // Past a goal line, the ball goes back to the centre towards the side
    // that scored.
    if (x < 0) {
        serve(0);
        rightScore++;
    }
    if (x > 640) {
        serve(1);
        leftScore++;
    }
}

void drawScore(int player)
{
    // Colour 0 with no background colour: only the glyphs are written.
    if (player == 0)
        textprintf_ex(pages[currentPage], font, 140, 6, 0, -1, "%d", leftScore);
    if (player == 1)
        textprintf_ex(pages[currentPage], font, 379, 6, 0, -1, "%d", rightScore);
}

void drawPausedWord()
{
    BITMAP* page = pages[currentPage];
    textout_centre_ex(page, font, "PAUSED", 320, 240 - text_height(font) / 2, 0, -1);
}
