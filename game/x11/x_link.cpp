// The game's link to the X server: the library's own X state, read here
// alone, and the game's own connection to the display.
#include "x11/x_link.h"

#include "ending/startup_error.h"
#include "x11/display_faults.h"

#include <allegro.h>
#include <xalleg.h>  // the library's X state and its hooks

#include <poll.h>
#include <time.h>

#include <cstdlib>

namespace {

Display* desktop = nullptr;

}  // namespace

Display* libraryDisplay()
{
    return _xwin.display;
}

void lockLibraryDisplay()
{
    XLOCK();
}

void unlockLibraryDisplay()
{
    XUNLOCK();
}

int libraryScreen()
{
    return _xwin.screen;
}

Window drawnWindow()
{
    return _xwin.window;
}

Window managedWindow()
{
    return _xwin.wm_window != None ? _xwin.wm_window : _xwin.window;
}

Window windowManagersWindow()
{
    return _xwin.wm_window;
}

// The library draws in _xwin.window, a child of the window the window
// manager manages; either may hold the focus or be named in an error.
bool isGameWindow(Window window)
{
    return window != None && (window == _xwin.window || window == _xwin.wm_window);
}

bool keyboardGrabbed()
{
    return _xwin.keyboard_grabbed != 0;
}

void nameLibraryWindow(const char* name, const char* windowClass)
{
    xwin_set_window_name(name, windowClass);
}

WindowDefaults replaceWindowDefaults(WindowDefaults defaults)
{
    const WindowDefaults library = _xwin_window_defaultor;
    _xwin_window_defaultor = defaults;
    return library;
}

WindowRedrawer replaceWindowRedrawer(WindowRedrawer redrawer)
{
    const WindowRedrawer library = _xwin_window_redrawer;
    _xwin_window_redrawer = redrawer;
    return library;
}

void sendScreenImage(int imageX, int imageY, int windowX, int windowY, int width, int height)
{
    if (_xwin.window == None || _xwin.ximage == nullptr || width <= 0 || height <= 0)
        return;
    const auto w = static_cast<unsigned int>(width);
    const auto h = static_cast<unsigned int>(height);
#ifdef ALLEGRO_XWINDOWS_WITH_SHM
    if (_xwin.use_shm) {
        XShmPutImage(_xwin.display, _xwin.window, _xwin.gc, _xwin.ximage, imageX, imageY, windowX, windowY, w, h,
                     False);
        return;
    }
#endif
    XPutImage(_xwin.display, _xwin.window, _xwin.gc, _xwin.ximage, imageX, imageY, windowX, windowY, w, h);
}

namespace {

// Called by the library's input thread in place of its own look at its
// events, with its lock held. The library's own begins with XSync, a round
// trip each time (a hundred a second, each waking the X server); that, and
// the events, only when some have come.
void handleInputWhenEventsCame()
{
    if (_xwin.display == nullptr || XEventsQueued(_xwin.display, QueuedAfterFlush) == 0)
        return;
    _xwin_input_handler = nullptr;
    _xwin_handle_input();
    _xwin_input_handler = handleInputWhenEventsCame;
}

}  // namespace

void spareLibraryInputRoundTrips()
{
    const LibraryDisplayLock locked;
    _xwin_input_handler = handleInputWhenEventsCame;
}

namespace {

bool inputTakenOver = false;

}  // namespace

void takeOverLibraryInput()
{
    if (inputTakenOver)
        return;
    // Given back before the library's own exit, which waits for its thread.
    static const bool givenBackAtExit = std::atexit(giveBackLibraryInput) == 0;
    if (!givenBackAtExit)
        return;
    // The library's thread waits while its "interrupts" are disabled.
    _unix_bg_man->disable_interrupts();
    inputTakenOver = true;
}

void handleLibraryInput()
{
    if (inputTakenOver)
        _xwin_handle_input();
}

void waitForLibraryInput(int milliseconds)
{
    Display* display = _xwin.display;
    if (display == nullptr || !inputTakenOver) {
        const timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000L};
        nanosleep(&pause, nullptr);
        return;
    }
    XLOCK();
    const int queued = XEventsQueued(display, QueuedAfterFlush);
    XUNLOCK();
    if (queued > 0)
        return;
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, milliseconds);
}

void giveBackLibraryInput()
{
    if (!inputTakenOver)
        return;
    inputTakenOver = false;
    _unix_bg_man->enable_interrupts();
}

void restoreLibraryInputAsItWas()
{
    giveBackLibraryInput();
    const LibraryDisplayLock locked;
    _xwin_input_handler = nullptr;
}

Display* gameDisplay()
{
    return desktop;
}

// The second connection, opened only for the modes that ask the X server or
// the window manager about the screen: a plain window needs none, and
// opening one costs its round trips at start-up.
void openGameDisplay()
{
    desktop = XOpenDisplay(nullptr);
    if (desktop == nullptr)
        throw StartupError("cannot open a second connection to the X display" + openFilesShortage());
}

void closeGameDisplay()
{
    if (desktop != nullptr)
        XCloseDisplay(desktop);
    desktop = nullptr;
}
