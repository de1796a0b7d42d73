// The window's place on the desktop: the monitor, the mode or window asked
// of the library, the full-screen requests and the size the window manager
// gives.
#include "screen/window_place.h"

#include "rules/court.h"
#include "ending/startup_error.h"
#include "text/outside_text.h"
#include "x11/window_monitor.h"
#include "x11/x_link.h"

#include <allegro.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

CourtPlace place;
int depth = 8;
bool fullScreenWindow = false;
Display* desktop = nullptr;  // the game's own connection, while open
int givenWidth = 0;   // the full-screen window's size as the window manager made it
int givenHeight = 0;

std::string libraryError()
{
    return allegro_error[0] != '\0' ? quotedText(allegro_error, '\0') : "no reason given";
}

std::string sizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

struct Monitor {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int index = -1;  // among the RandR monitors, where there are several; else -1
};

// The monitor the window will open on: the one holding the pointer, as
// window managers place a new window there, else the primary one; the whole
// X screen where RandR knows no monitors.
Monitor monitorOfWindow()
{
    const Window root = DefaultRootWindow(desktop);
    Monitor found{0, 0, DisplayWidth(desktop, DefaultScreen(desktop)), DisplayHeight(desktop, DefaultScreen(desktop))};
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(desktop, &eventBase, &errorBase) || !XRRQueryVersion(desktop, &major, &minor) ||
        major * 100 + minor < 105)
        return found;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(desktop, root, True, &count);
    if (monitors == nullptr)
        return found;
    Window rootReturned = 0;
    Window child = 0;
    int pointerX = -1;
    int pointerY = -1;
    int windowX = 0;
    int windowY = 0;
    unsigned int buttons = 0;
    const bool pointerKnown =
        XQueryPointer(desktop, root, &rootReturned, &child, &pointerX, &pointerY, &windowX, &windowY, &buttons);
    int chosen = -1;
    for (int i = 0; i < count; i++) {
        const XRRMonitorInfo& m = monitors[i];
        if (pointerKnown && pointerX >= m.x && pointerX < m.x + m.width && pointerY >= m.y &&
            pointerY < m.y + m.height) {
            chosen = i;
            break;
        }
        if (m.primary && chosen < 0)
            chosen = i;
    }
    if (chosen < 0 && count > 0)
        chosen = 0;
    if (chosen >= 0)
        found = Monitor{monitors[chosen].x, monitors[chosen].y, monitors[chosen].width, monitors[chosen].height,
                        count > 1 ? chosen : -1};
    XRRFreeMonitors(monitors);
    return found;
}

// Xwayland names its RandR outputs XWAYLAND0, XWAYLAND1, ...; Debian 12's
// has no extension of its own to say so.
bool serverIsXwayland()
{
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(desktop, &eventBase, &errorBase))
        return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(desktop, DefaultRootWindow(desktop));
    if (resources == nullptr)
        return false;
    bool xwayland = false;
    for (int i = 0; i < resources->noutput && !xwayland; i++) {
        XRROutputInfo* output = XRRGetOutputInfo(desktop, resources, resources->outputs[i]);
        if (output == nullptr)
            continue;
        xwayland = std::strncmp(output->name, "XWAYLAND", 8) == 0;
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return xwayland;
}

// Two display pages below each other: the virtual screen is twice as high as
// the shown part.
int setMode(int driver, int width, int height)
{
    set_color_depth(depth);
    return set_gfx_mode(driver, width, height, width, 2 * height);
}

Atom atom(const char* name)
{
    return XInternAtom(desktop, name, False);
}

// The court placed in the full-screen window of width x height, as the
// window manager sized it: the largest scale that fits what is shown of the
// screen, centred in it; a window larger than the screen gets the screen in
// its middle.
void takeUpWindowSize(int width, int height)
{
    givenWidth = width;
    givenHeight = height;
    XMoveWindow(desktop, drawnWindow(), std::max(0, (width - SCREEN_W) / 2), std::max(0, (height - SCREEN_H) / 2));
    XFlush(desktop);
    CourtPlace centred = centredCourt(std::min(width, SCREEN_W), std::min(height, SCREEN_H));
    centred.width = SCREEN_W;
    centred.height = SCREEN_H;
    place = centred;
}

// Asks the window manager for full screen (EWMH), both ways: the state set
// on the window before the library maps it, for the window managers that
// read it then, and the request to the root window once it is mapped.
void askForFullScreenBeforeMapping()
{
    // Both in one round trip; Xlib keeps them for the request once mapped.
    char* names[] = {const_cast<char*>("_NET_WM_STATE"), const_cast<char*>("_NET_WM_STATE_FULLSCREEN")};
    Atom atoms[2] = {};
    XInternAtoms(desktop, names, 2, False, atoms);
    const Atom fullScreen = atoms[1];
    XChangeProperty(desktop, windowManagersWindow(), atoms[0], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&fullScreen), 1);
    // On the server before the library's own connection asks for the map.
    XSync(desktop, False);
}

void askForFullScreenOnceMapped(int width, int height)
{
    // The library gives its window a fixed size (least = most), and some
    // window managers (mutter) never make such a window full screen: the
    // window may be resized from the court's size up.
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
        hints->flags = PMinSize | PBaseSize;
        hints->min_width = courtWidth;
        hints->min_height = courtHeight;
        hints->base_width = width;
        hints->base_height = height;
        XSetWMNormalHints(desktop, windowManagersWindow(), hints);
        XFree(hints);
    }
    XEvent request = {};
    request.xclient.type = ClientMessage;
    request.xclient.window = windowManagersWindow();
    request.xclient.message_type = atom("_NET_WM_STATE");
    request.xclient.format = 32;
    request.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
    request.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
    request.xclient.data.l[2] = 0;
    request.xclient.data.l[3] = 1;  // from an application
    XSendEvent(desktop, DefaultRootWindow(desktop), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    // Every size given from now on is seen; one given before, too.
    XSelectInput(desktop, windowManagersWindow(), StructureNotifyMask);
    XWindowAttributes attributes = {};
    if (XGetWindowAttributes(desktop, windowManagersWindow(), &attributes) &&
        (attributes.width != width || attributes.height != height))
        takeUpWindowSize(attributes.width, attributes.height);
    XFlush(desktop);
}

// A new size given to the full-screen window, taken up.
void followWindowSize()
{
    int width = givenWidth;
    int height = givenHeight;
    XEvent event;
    while (XCheckTypedWindowEvent(desktop, windowManagersWindow(), ConfigureNotify, &event)) {
        width = event.xconfigure.width;
        height = event.xconfigure.height;
    }
    if (width != givenWidth || height != givenHeight)
        takeUpWindowSize(width, height);
}

void openDesktop()
{
    openGameDisplay();
    desktop = gameDisplay();
}

void openFullScreenWindow(const ScreenChoice& choice)
{
    openDesktop();
    const Monitor monitor = monitorOfWindow();
    if (monitor.width < courtWidth || monitor.height < courtHeight) {
        const std::string why = "the screen is " + sizeText(monitor.width, monitor.height) +
                                ", smaller than the 640x480 court";
        if (choice.display == DisplayChoice::fullScreenOnly)
            throw StartupError("cannot play full screen: " + why);
        std::fprintf(stderr, "rally: %s: playing in a 640x480 window\n", why.c_str());
        if (setMode(GFX_XWINDOWS, courtWidth, courtHeight) != 0)
            throw StartupError("cannot open a 640x480 window: " + libraryError());
        place = centredCourt(courtWidth, courtHeight);
        return;
    }
    // Placed on its monitor before the library maps it: with no window
    // manager that is where it stays, covering the monitor from its corner.
    // Of several monitors, the one chosen is said to the window manager,
    // which would otherwise choose by a rule of its own (openbox's: the
    // primary). Not so on Xwayland, which knows the pointer only over its
    // own windows: there the window is mapped plain, and the compositor,
    // which knows where the pointer is, puts it on that monitor before it is
    // made full screen there (mutter keeps a window mapped full screen
    // where its X position says).
    const bool compositorPlaces = monitor.index >= 0 && serverIsXwayland();
    if (!compositorPlaces) {
        XMoveWindow(desktop, windowManagersWindow(), monitor.x, monitor.y);
        if (monitor.index >= 0)
            keepWindowAt(windowManagersWindow(), monitor.x, monitor.y);
        askForFullScreenBeforeMapping();
    }
    if (setMode(GFX_XWINDOWS, monitor.width, monitor.height) != 0) {
        const std::string failure = "cannot open a full-screen " + sizeText(monitor.width, monitor.height) +
                                    " window: " + libraryError();
        if (choice.display == DisplayChoice::fullScreenOnly)
            throw StartupError(failure);
        std::fprintf(stderr, "rally: %s; playing in a 640x480 window\n", failure.c_str());
        if (setMode(GFX_XWINDOWS, courtWidth, courtHeight) != 0)
            throw StartupError(failure + "; nor a 640x480 window: " + libraryError());
        place = centredCourt(courtWidth, courtHeight);
        return;
    }
    fullScreenWindow = true;
    place = centredCourt(monitor.width, monitor.height);
    givenWidth = monitor.width;
    givenHeight = monitor.height;
    askForFullScreenOnceMapped(monitor.width, monitor.height);
    if (monitor.index >= 0 && !compositorPlaces)
        askForFullScreenOn(desktop, windowManagersWindow(), monitor.index);
}

void setGraphicsMode(const ScreenChoice& choice)
{
    switch (choice.display) {
    case DisplayChoice::fullScreenOrWindow:
    case DisplayChoice::fullScreenOnly:
        openFullScreenWindow(choice);
        return;
    case DisplayChoice::videoMode:
        openDesktop();
        if (serverIsXwayland())
            throw StartupError("refusing the 640x480 video mode on Xwayland: the compositor would only stretch "
                               "it over the monitor, and the keyboard would not reach the game; play without "
                               "--video-mode");
        if (setMode(GFX_AUTODETECT_FULLSCREEN, courtWidth, courtHeight) != 0)
            throw StartupError("cannot set a 640x480 full-screen mode: " + libraryError());
        place = centredCourt(courtWidth, courtHeight);
        return;
    case DisplayChoice::windowOnly:
        if (setMode(GFX_AUTODETECT_WINDOWED, courtWidth * choice.scale, courtHeight * choice.scale) != 0)
            throw StartupError("cannot open a " + sizeText(courtWidth * choice.scale, courtHeight * choice.scale) +
                               " window: " + libraryError());
        place = centredCourt(courtWidth * choice.scale, courtHeight * choice.scale);
        return;
    }
}

}  // namespace

// The court at the largest whole scale that fits `width` x `height`, centred.
CourtPlace centredCourt(int width, int height)
{
    CourtPlace centred;
    centred.width = width;
    centred.height = height;
    centred.scale = std::max(1, std::min(width / courtWidth, height / courtHeight));
    centred.x = std::max(0, (width - courtWidth * centred.scale) / 2);
    centred.y = std::max(0, (height - courtHeight * centred.scale) / 2);
    return centred;
}

CourtPlace placeWindow(const ScreenChoice& choice, int screenDepth)
{
    depth = screenDepth;
    fullScreenWindow = false;
    setGraphicsMode(choice);
    return place;
}

bool followGivenSize(CourtPlace& shown)
{
    if (!fullScreenWindow)
        return false;
    const int width = givenWidth;
    const int height = givenHeight;
    followWindowSize();
    if (width == givenWidth && height == givenHeight)
        return false;
    shown = place;
    return true;
}

void leaveWindowPlace()
{
    closeGameDisplay();
    desktop = nullptr;
    fullScreenWindow = false;
}
