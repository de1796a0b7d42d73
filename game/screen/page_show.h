// The showing of a finished page: the palette's table of the X server's
// pixels, the two display pages, the conversion and enlarging of an 8-bit
// page into the back one, what changed since each was shown, and the
// presenting of it in the window.
#pragma once

#include "screen/screen.h"

#include <allegro.h>

// Makes the two display pages at the screen's size in video memory and
// shows the first. Throws StartupError when the screen has no room for them.
void openDisplayPages();
void closeDisplayPages();

// The table of the X server's pixel for each of the 256 entries of
// `palette` at `depth`, by the library's own widening of 6-bit levels to 8
// bits; the display pages are cleared to `blackEntry`'s pixel.
void setPixelTable(const RGB* palette, int depth);

// The display pages cleared to black, shown whole at the next page.
void clearDisplayPages();

// Brings the back display page up to `page` at `place` and shows it: only
// the parts that changed since it was last shown are converted, and only
// those that changed since the page shown now are sent to the X server.
// The whole page is converted and sent for the first page, a new place,
// after a palette, after the window was exposed, and when asked below.
void presentPage(BITMAP* page, const CourtPlace& place, int depth);

// The next page shown whole.
void presentWholeNextPage();

// Every page shown whole, as before only the changes were shown: for the
// benchmark, which measures both ways.
void presentWholePagesOnly(bool whole);
