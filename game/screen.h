// The screen: the two display pages, the opening of the graphics mode and the
// showing of a finished page.
#pragma once

#include "command_line.h"
#include "signals.h"  // quitRequested, which the window's close button sets

#include <allegro.h>

// Everything of a frame is drawn onto pages[currentPage], the back page; at the
// end of the frame it is shown and the other page becomes the back page.
extern BITMAP* pages[2];
extern int currentPage;

// Initialises the library and the keyboard, sets the 640 x 480 mode at the
// default depth as `choice` asks (full screen, a window, or a window `scale`
// times as large), names the window and routes the close button and the
// signals to quitRequested. Throws StartupError naming what failed.
void openScreen(const ScreenChoice& choice);

// Gives back what openScreen holds of the video memory (in a scaled window,
// the shown part). The library itself shuts down at exit.
void closeScreen();

// Shows a finished 640 x 480 page: a page flip, or, in a scaled window, the
// page copied onto the window with each pixel made a scale x scale block.
void showPage(BITMAP* page);

// The enlarging of a scaled window: each pixel of the 640 x 480 `page` made a
// scale x scale block of the 8-bit memory bitmap `enlarged`, exactly.
void enlargePage(BITMAP* page, int scale, BITMAP* enlarged);
