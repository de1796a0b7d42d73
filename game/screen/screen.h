// The screen: the window or mode the game is shown in, the two 8-bit pages a
// frame is drawn on, and the showing of a finished page, converted to the X
// server's own pixels and enlarged into the back one of two display pages.
#pragma once

#include "rules/court.h"

#include "screen/screen_choice.h"
#include "ending/signals.h"  // quitRequested, which the window's close button sets

#include <allegro.h>

// Everything of a frame is drawn onto pages[currentPage], the back page: two
// 640 x 480 memory bitmaps of 8 bits, drawn in the court's palette. At the
// end of the frame it is shown and the other page becomes the back page.
extern BITMAP* pages[2];
extern int currentPage;

// Where the court shows in the game's window: each pixel of a page as a
// scale x scale block, the court's top-left corner at (x, y) of the window's
// picture, black all around.
struct CourtPlace {
    int scale = 1;
    int x = 0;
    int y = 0;
    int width = courtWidth;   // the window's picture, the court and the black around it
    int height = courtHeight;
};

// Initialises the library and the keyboard and opens the screen as `choice`
// asks: by default a full-screen window of the size of the monitor it opens
// on (a 640 x 480 window, after a line on stderr saying why, where the
// monitor is smaller than the court), or the 640 x 480 video mode, or a
// window `scale` times as large as the court. The screen is at the X
// server's own depth; the two display pages are made in video memory. Names
// the window and routes the close button and the signals to quitRequested.
// Throws StartupError naming what failed.
void openScreen(const ScreenChoice& choice);

// The court's palette becomes the screen's: the library's own (for an 8-bit
// server) and the table that turns each of the 256 entries into the X
// server's pixel, by the library's own widening of 6-bit levels to 8 bits.
// Entry `blackEntry`, which no picture uses, becomes black; the display pages
// are cleared to it.
void setScreenPalette(const RGB* palette);
constexpr int blackEntry = 255;

// Gives back the display pages and the game's own display connection. The
// library itself shuts down at exit.
void closeScreen();

// Shows a finished 640 x 480 page: each pixel that changed since the back
// display page was last shown looked up in the palette's table and written
// as a scale x scale block into it, which is then shown by flipping, only
// what changed since the page shown now being sent to the X server. Full screen, a new size given to the
// window by the window manager is taken up here first: the court is centred
// in it again, at the largest scale that fits.
void showPage(BITMAP* page);

// Only what changed since the page shown is converted and sent to the X
// server; this has the next page shown whole, as after a wait, when the
// window's picture may have been lost meanwhile. (The first page, a new size
// or scale, an Expose and a new palette are shown whole anyway.)
void showWholeNextFrame();

// Every page converted and sent whole, as the game did before it showed only
// what changed: for the benchmark, which measures both ways.
void showWholeFrames(bool whole);
// The presses of Space since the last call, latched by the keyboard's
// callback so that a press shorter than a frame counts.
int takeSpacePresses();

// Where the court shows now, and the X server's depth the screen is at.
CourtPlace courtPlace();
int screenDepth();
