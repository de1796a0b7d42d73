// Whether the players can see the game's window and type into it, and the
// wait while they cannot.
#pragma once

// True while the game's window is mapped and viewable (not minimised, not
// unmapped, on the desktop shown) and has the keyboard focus. Asks the X
// server each time: a window manager may take the focus away and give it
// back at once as it minimises a window, so the focus alone does not say.
bool windowHasAttention();

// Waits, moving and drawing nothing, until the window has the players'
// attention again or the game is asked to end (the close button, a signal,
// Escape). Keys held when the focus went stay released: the library lets go
// of them as the focus goes.
void waitForAttention();
