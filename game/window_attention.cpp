// Whether the players can see the game's window and type into it.
#include "window_attention.h"

#include "signals.h"

#include <allegro.h>
#include <xalleg.h>

#include <time.h>

namespace {

// The library draws in _xwin.window, a child of the window the window
// manager manages; either may hold the focus.
bool isGameWindow(Window window)
{
    return window != None && (window == _xwin.window || window == _xwin.wm_window);
}

bool hasKeyboard(Display* display)
{
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (isGameWindow(focus))
        return true;
    if (focus != PointerRoot)
        return false;
    // The keyboard follows the pointer: it is the game's when the pointer is
    // over the game's window.
    Window root = None;
    Window child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    XQueryPointer(display, RootWindow(display, _xwin.screen), &root, &child, &rootX, &rootY, &x, &y, &buttons);
    return isGameWindow(child);
}

bool isViewable(Display* display)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, _xwin.window, &attributes) != 0 && attributes.map_state == IsViewable;
}

}  // namespace

bool windowHasAttention()
{
    Display* display = _xwin.display;
    if (display == nullptr || _xwin.window == None)
        return true;
    XLOCK();
    const bool attention = isViewable(display) && hasKeyboard(display);
    XUNLOCK();
    return attention;
}

void waitForAttention()
{
    // Twenty looks a second: quick enough that play goes on as soon as the
    // window is back, rare enough to cost nothing.
    const timespec pause = {0, 50 * 1000 * 1000};
    while (!quitRequested && !key[KEY_ESC] && !windowHasAttention())
        nanosleep(&pause, nullptr);
}
