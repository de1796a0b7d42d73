// The game's link to the X server: the one place that reads the library's
// own X state (its connection, its windows, its keyboard grab, its screen
// image and its hooks) and that holds the game's own connection to the
// display. The rest of the game asks here.
#pragma once

#include <X11/Xlib.h>

// The library's connection, which its input thread reads; nullptr before
// allegro_init. Calls on it are made between lockLibraryDisplay and
// unlockLibraryDisplay (or inside a LibraryDisplayLock).
Display* libraryDisplay();
void lockLibraryDisplay();
void unlockLibraryDisplay();

class LibraryDisplayLock {
public:
    LibraryDisplayLock() { lockLibraryDisplay(); }
    ~LibraryDisplayLock() { unlockLibraryDisplay(); }
    LibraryDisplayLock(const LibraryDisplayLock&) = delete;
    LibraryDisplayLock& operator=(const LibraryDisplayLock&) = delete;
};

// The library's screen number on its connection.
int libraryScreen();

// The window the library draws in, and the window the window manager
// manages, whose child it is (the drawn one where there is none); None
// before the library opens them.
Window drawnWindow();
Window managedWindow();
// The managed window as the library keeps it, None before it is made.
Window windowManagersWindow();

// Whether `window` is one of the game's two.
bool isGameWindow(Window window);

// Whether the library holds the keyboard (full screen in a video mode of
// its own).
bool keyboardGrabbed();

// The window's name and class, for the library to set as it opens it.
void nameLibraryWindow(const char* name, const char* windowClass);

// The library calls this for its window's hints each time it opens the
// window or closes a mode; returns the library's own, which the new one
// calls first.
using WindowDefaults = void (*)();
WindowDefaults replaceWindowDefaults(WindowDefaults defaults);

// The library calls this, holding its lock, to send a part of its screen
// image to its window: as it shows a page (the whole window), for an Expose
// from its input thread, and as it draws onto its screen (parts of the
// window, or outside it). Returns the library's own.
using WindowRedrawer = void (*)(int x, int y, int width, int height);
WindowRedrawer replaceWindowRedrawer(WindowRedrawer redrawer);

// Sends the part of the library's screen image at (imageX, imageY) to
// (windowX, windowY) of its window, by shared memory where the library
// has it. Call it holding the library's lock.
void sendScreenImage(int imageX, int imageY, int windowX, int windowY, int width, int height);

// Has the library's input thread, which looks at its connection a hundred
// times a second, make a round trip to the X server only when events have
// come: with none, it sends what waits to be sent and reads what the server
// sent, as before, but does not wait for the server's answer. Call it once
// the library has started.
void spareLibraryInputRoundTrips();

// The library's input (keys, focus, the close button, Expose) looked at by
// the game's own thread, at the start of each frame and in its waits,
// rather than by the library's thread, which wakes a hundred times a second
// for it (each wake costs the machine more than a frame's drawing): takes
// it over until giveBackLibraryInput or the process's exit.
void takeOverLibraryInput();
// The library's events handled now, when the input is taken over. A loop
// that waits for keys or for the window calls it each time round.
void handleLibraryInput();
// Waits at most `milliseconds` for the library's connection to have events
// to handle, coming back at once when it has: a loop that waits for the
// window hears its map and Expose as they come, not a pause later.
void waitForLibraryInput(int milliseconds);
void giveBackLibraryInput();

// The library's input as it was, its own thread looking at it a hundred
// times a second with a round trip each time: for the benchmark, which
// measures the game as it was beside the game as it is.
void restoreLibraryInputAsItWas();

// The game's own connection to the display, beside the library's: for the
// questions about the monitors and the X server, the full-screen requests
// and the sizes the window manager gives the window. Opened only for the
// modes that need it; nullptr while closed.
Display* gameDisplay();
// Throws StartupError when the display refuses it.
void openGameDisplay();
void closeGameDisplay();
