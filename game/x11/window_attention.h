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
// Escape).
void waitForAttention();

// Whether a paddle key (KEY_Q, KEY_A, KEY_P, KEY_L) is held. A key held as
// the game began to wait stays released until it is let go and pressed
// again: the library lets go of every key as the focus goes, but the key's
// repeats, or the keyboard's state sent with the focus, would press it again
// once the focus is back, and a paddle would run off with nobody's hand on
// it.
bool paddleKeyHeld(int scancode);
