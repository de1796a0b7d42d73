// The screen: the two display pages, the opening of the graphics mode, and the
// requests to end the game that arrive from outside the keyboard.
#pragma once

#include <allegro.h>

#include <atomic>

// Everything of a frame is drawn onto pages[currentPage], the back page; at the
// end of the frame it is shown and the other page becomes the back page.
extern BITMAP* pages[2];
extern int currentPage;

// Set by the window's close button, SIGINT and SIGTERM; the frame loop treats
// it as Escape held.
extern std::atomic<bool> quitRequested;

// Initialises the library and the keyboard, sets the 640 x 480 mode at the
// default depth (full screen, or a window where full screen is not to be had),
// names the window and routes the close button and the signals to
// quitRequested. Throws StartupError naming what failed.
void openScreen();
