// The drawing: the bitmaps of the court, the paddles and the ball, made from
// the pictures read at start, and a match drawn onto a page with them.
#pragma once

#include "pictures/pictures.h"
#include "rules/court.h"
#include "rules/match.h"

#include <allegro.h>

#include <string>
#include <vector>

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

    // Writes `lines` on a panel of the court's own dark colour (panelColour),
    // centred on (x, y) of `page`, as drawSign does.
    void drawSign(BITMAP* page, const std::vector<std::string>& lines, int x = courtWidth / 2,
                  int y = courtHeight / 2) const;

    BITMAP* court = nullptr;
    BITMAP* ballFrames[ballPictures] = {};
    BITMAP* paddles[2] = {};
    int panelColour = 0;  // the darkest colour the court's picture shows

private:
    void destroyBitmaps();
};

// Prints the score of `side` (0 left at x 140, 1 right at x 379) at the top
// of `page` in colour 0, leaving the pixels around the digits alone.
void drawScore(BITMAP* page, int side, int score);

// The darkest colour (the least light, red, green and blue weighed as the
// eye weighs them) that the pixels of `picture` show, colour 0 (the
// scores' and the signs' own) left out; the most used of equals.
int darkestColour(const Picture& picture);

// How large a sign's glyphs are: the library's 8 x 8 font, each pixel a
// 2 x 2 block, lines 6 pixels apart, 12 pixels of panel around them.
constexpr int signScale = 2;
constexpr int signLineGap = 6;
constexpr int signMargin = 12;

// The box a sign of `lines` takes on the page, centred on (x, y).
struct SignBox {
    int x, y, width, height;
};
SignBox signBox(const std::vector<std::string>& lines, int x, int y);

// Writes `lines` one under the other, each centred, in the library's font
// at twice its size (each of its pixels an exact 2 x 2 block) in colour 0, as
// the scores, on a plain panel of `panelColour` centred on (x, y) of `page`:
// PAUSED, the wait, the controls, the winner.
void drawSign(BITMAP* page, const std::vector<std::string>& lines, int panelColour, int x = courtWidth / 2,
              int y = courtHeight / 2);
