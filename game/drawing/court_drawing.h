// The drawing: the bitmaps of the court, the paddles and the ball, made from
// the pictures read at start, and a match drawn onto a page with them.
#pragma once

#include "pictures/pictures.h"
#include "rules/match.h"

#include <allegro.h>

class CourtDrawing {
public:
    // Makes the court (640 x 480), the ball's eight frames (32 x 26) and a
    // picture for each paddle (15 x 30, left first), each an 8-bit memory
    // bitmap with a copy of the top-left corner of its picture. Throws
    // StartupError when the library cannot make one; what was made is
    // destroyed.
    CourtDrawing(const Picture& court, const std::array<Picture, 8>& ball, const Picture& paddle);
    // Destroys the ball's frames, the left and then the right paddle's
    // picture, then the court.
    ~CourtDrawing();
    CourtDrawing(const CourtDrawing&) = delete;
    CourtDrawing& operator=(const CourtDrawing&) = delete;

    // Draws `match` onto `page`, covering all of it: the court, the paddles at
    // their sides, the ball's current frame where it is, then both scores
    // over everything.
    void drawMatch(const Match& match, BITMAP* page) const;

    BITMAP* court = nullptr;
    BITMAP* ballFrames[ballPictures] = {};
    BITMAP* paddles[2] = {};

private:
    void destroyBitmaps();
};

// Prints the score of `side` (0 left at x 140, 1 right at x 379) at the top
// of `page` in colour 0, leaving the pixels around the digits alone.
void drawScore(BITMAP* page, int side, int score);

// Writes `text` across the middle of `page` as the scores are written: the
// library's font, colour 0, only the glyphs.
void drawSign(BITMAP* page, const char* text);
