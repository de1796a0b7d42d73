// The score: points of each side, raised by the goals that Ball::testPaddle finds.
#pragma once

extern int leftScore;
extern int rightScore;

// Prints the score of player 0 (left, at x 140) or player 1 (right, at x 379)
// at the top of the back page, leaving the pixels around the digits alone.
void drawScore(int player);

// Writes PAUSED across the middle of the back page as the scores are
// written: the library's font, colour 0, only the glyphs.
void drawPausedWord();
