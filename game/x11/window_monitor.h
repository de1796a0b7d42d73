// The monitor the full-screen window is for, told to the window manager the
// ways ICCCM and EWMH give, so that it shows on the monitor the player is on.
#pragma once

#include <X11/Xlib.h>

// Before the library maps `window`: its place, the monitor's corner x, y,
// goes into every WM_NORMAL_HINTS the window is given from now on as the
// program's own position (PPosition and USPosition), which a window manager
// keeps as it places a new window, where it would otherwise choose by its
// own rule (openbox's: the primary monitor). The library sets the hints
// itself just before it maps the window, so the position is added to them
// as they are set.
void keepWindowAt(Window window, int x, int y);

// Once `window` is mapped: _NET_WM_FULLSCREEN_MONITORS naming the monitor of
// `index` (its index among the RandR monitors, as the X server's Xinerama
// lists them) on all four sides, for the window managers that take a
// full-screen window's monitors from it.
void askForFullScreenOn(Display* display, Window window, int index);
