// The window's manners towards the desktop: the EWMH name, process and icon
// properties, the launch sequence of a launcher completed, and the asking
// for the keyboard when the window opens.
#pragma once

// Gives the library's window the properties a desktop reads before it shows
// a window: _NET_WM_NAME "rally", _NET_WM_PID with WM_CLIENT_MACHINE, the
// icons of _NET_WM_ICON, and, when a launcher started the game with a
// DESKTOP_STARTUP_ID, that id as _NET_STARTUP_ID (the id is then taken out of
// the environment: it was the game's alone). Call it after allegro_init,
// before the window is mapped.
void dressWindow();

// Once the first frame shows: tells the launcher that the launch is complete
// and asks the window manager for the keyboard with the launch's time, when
// the launcher gave one (else the window manager's choice for a new window
// stands); with no window manager, the game takes the keyboard itself. Does
// nothing after the first time.
void announceWindowShown();

// Lets go of what dressWindow holds of the launch. Call it before the
// library shuts down.
void undressWindow();
