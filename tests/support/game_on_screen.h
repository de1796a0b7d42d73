// The game put together as its entry function puts it together, from
// pictures made for the test whose colours tell each piece apart on a page:
// the court uses colours 40 to 43, the paddles 60 to 62, the ball 100 to 176
// (0 is transparent in the paddles and the ball).
#pragma once

#include "drawing/court_drawing.h"
#include "frame/frame.h"
#include "game_screen.h"
#include "input/controls.h"
#include "rules/match.h"

int courtAt(int x, int y);
int paddleAt(int x, int y);
int ballAt(int frame, int x, int y);

// How many of the ball picture's own (non-zero) pixels of `frame` are not on
// `page` with the picture's top-left corner at (x, y).
int missingBallPixels(BITMAP* page, int frame, int x, int y);

// Clears every key of the library's key array.
void releaseAllKeys();

class GameOnScreen {
public:
    // Pages and the drawing, the match at its start (ready, the ball to be
    // served to the right, both scores 0), no key held and no quit requested.
    GameOnScreen();
    ~GameOnScreen();
    GameOnScreen(const GameOnScreen&) = delete;
    GameOnScreen& operator=(const GameOnScreen&) = delete;

    // One frame, as the game's loop runs it.
    bool runFrame();

    // Space pressed and let go as a player serves, through the library's
    // keyboard callback: the next frame serves, and plays.
    void serve();

    ScratchDirectory directory;

private:
    struct PicturesWritten {
        PicturesWritten();
    } picturesWritten;

public:
    DisplayPages displayPages;
    CourtDrawing drawing;
    Controls controls;
    Match match;
    FrameSigns signs;
};
