// The window's place on the desktop: the monitor it opens on, the mode or
// window asked of the library, the full-screen requests to the window
// manager, and the size the window manager then gives it.
#pragma once

#include "screen/screen.h"
#include "screen/screen_choice.h"

// The court at the largest whole scale that fits `width` x `height`, centred.
CourtPlace centredCourt(int width, int height);

// Sets the library's mode at `depth` as `choice` asks (see openScreen) and
// returns where the court shows in it. Throws StartupError naming what failed.
CourtPlace placeWindow(const ScreenChoice& choice, int depth);

// Full screen, a new size given to the window by the window manager since
// last asked: the window moved so that the screen is in its middle, and true
// with `place` set to the court centred in it again. False, and `place` as
// it was, otherwise.
bool followGivenSize(CourtPlace& place);

// Forgets the window's place and closes the game's own display connection.
void leaveWindowPlace();
