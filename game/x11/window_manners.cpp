// The window's manners towards the desktop: EWMH properties, the launch
// sequence, the keyboard asked for when the window opens.
#include "x11/window_manners.h"

#include "x11/display_faults.h"
#include "x11/x_link.h"
#include "icons/rally-icons.h"

#include <allegro.h>

#define SN_API_NOT_YET_FROZEN 1
#include <libsn/sn.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <new>
#include <vector>

namespace {

SnDisplay* launchDisplay = nullptr;
SnLauncheeContext* launch = nullptr;
Window dressedWindow = None;
bool announced = false;

// The errors the launch library may cause (a launcher's window gone
// meanwhile) are its own to ignore: it asks for them to be caught, and the
// game lets them pass while it works.
std::vector<std::unique_ptr<ExpectedXErrors>> launchErrorsExpected;
void trapErrors(SnDisplay*, Display* display)
{
    XSync(display, False);
    launchErrorsExpected.push_back(std::make_unique<ExpectedXErrors>());
}
void untrapErrors(SnDisplay*, Display* display)
{
    XSync(display, False);
    if (!launchErrorsExpected.empty())
        launchErrorsExpected.pop_back();
}

// The atoms named as their names, interned when the window is dressed.
Atom netWmName = None;
Atom utf8String = None;
Atom netWmPid = None;
Atom netWmIcon = None;
Atom windowManagerOwns = None;  // WM_Sn, owned by an ICCCM window manager of the screen
Atom netActiveWindow = None;

// _NET_WM_ICON: for each icon its width, its height, then its pixels as
// 0xAARRGGBB, row by row; format 32 data is passed as longs. Some 84,000 of
// them, filled in place: grown one by one they cost a millisecond of the
// start-up. They go in one request: appended in pieces, each piece has the
// X server copy the whole list again.
std::vector<long> iconProperty()
{
    long colourOf[UCHAR_MAX + 1] = {};
    for (int i = 0; rally_icon_codes[i] != '\0'; i++)
        colourOf[static_cast<unsigned char>(rally_icon_codes[i])] = static_cast<long>(rally_icon_colours[i]);
    std::size_t length = 0;
    for (int icon = 0; icon < rally_icon_count; icon++)
        length += 2 + std::size_t(rally_icon_sizes[icon]) * std::size_t(rally_icon_sizes[icon]);
    std::vector<long> property(length);
    long* out = property.data();
    for (int icon = 0; icon < rally_icon_count; icon++) {
        const int size = rally_icon_sizes[icon];
        *out++ = size;
        *out++ = size;
        const char* pixel = rally_icon_pixels[icon];
        for (int i = 0; i < size * size; i++)
            *out++ = colourOf[static_cast<unsigned char>(pixel[i])];
    }
    return property;
}

// Every atom the window's manners need, asked for in one round trip, not one
// each: those of its properties, and the two that asking for the keyboard
// needs once the window is shown.
void internAtoms(Display* display)
{
    std::string windowManagerSelection = "WM_S" + std::to_string(libraryScreen());
    char* names[] = {const_cast<char*>("_NET_WM_NAME"), const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("_NET_WM_PID"),  const_cast<char*>("_NET_WM_ICON"),
                     &windowManagerSelection[0],        const_cast<char*>("_NET_ACTIVE_WINDOW")};
    Atom atoms[6] = {};
    XInternAtoms(display, names, 6, False, atoms);
    netWmName = atoms[0];
    utf8String = atoms[1];
    netWmPid = atoms[2];
    netWmIcon = atoms[3];
    windowManagerOwns = atoms[4];
    netActiveWindow = atoms[5];
}

void setProperties(Display* display, Window window)
{
    static const char name[] = "rally";
    XChangeProperty(display, window, netWmName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), sizeof name - 1);

    // The process id means something only together with the machine it runs on.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        char* hosts[] = {host};
        XTextProperty machine;
        if (XStringListToTextProperty(hosts, 1, &machine) != 0) {
            XSetWMClientMachine(display, window, &machine);
            XFree(machine.value);
            const long pid = getpid();
            XChangeProperty(display, window, netWmPid, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        }
    }
}

// The icons are 336 KB for the X server to take in: they follow the first
// frame, which then shows that much sooner, and window managers take up an
// icon set on a window already shown as they do one set before.
void setIcon(Display* display, Window window)
{
    // The icon is a nicety: with no memory left for its list (a small
    // address-space limit), the window goes without it and the game plays.
    std::vector<long> icons;
    try {
        icons = iconProperty();
    } catch (const std::bad_alloc&) {
        return;
    }
    XChangeProperty(display, window, netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icons.data()), static_cast<int>(icons.size()));
}

// Whether a window manager runs on the screen: an ICCCM one owns WM_Sn.
bool windowManagerRuns(Display* display)
{
    return XGetSelectionOwner(display, windowManagerOwns) != None;
}

// Asks for the keyboard. With a window manager: when a launcher gave the
// time of the player's request, with _NET_ACTIVE_WINDOW as an application
// (source 1) and that time, which the window manager weighs against what the
// player did since; with no such time, the game has nothing honest to give,
// and the window manager's own rule for a new window stands (mutter's gives
// a new window without a time the keyboard). With no window manager, ICCCM
// leaves the focus to the client: the game sets it.
void askForKeyboard(Display* display)
{
    const Window window = managedWindow();
    if (windowManagerRuns(display)) {
        if (launch == nullptr || !sn_launchee_context_get_id_has_timestamp(launch))
            return;
        XEvent request = {};
        request.xclient.type = ClientMessage;
        request.xclient.window = window;
        request.xclient.message_type = netActiveWindow;
        request.xclient.format = 32;
        request.xclient.data.l[0] = 1;
        request.xclient.data.l[1] = static_cast<long>(sn_launchee_context_get_timestamp(launch));
        request.xclient.data.l[2] = None;
        XSendEvent(display, RootWindow(display, libraryScreen()), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &request);
        return;
    }
    // The keys go to the library's own window, inside the managed one.
    // The window may be hidden again by the time the request arrives; that
    // refusal is no fault of the game's.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, drawnWindow(), &attributes) != 0 && attributes.map_state == IsViewable) {
        const ExpectedXErrors mayBeRefused;
        XSetInputFocus(display, drawnWindow(), RevertToPointerRoot, CurrentTime);
        XSync(display, False);
    }
}

}  // namespace

void dressWindow()
{
    Display* display = libraryDisplay();
    dressedWindow = managedWindow();
    if (display == nullptr || dressedWindow == None)
        return;
    lockLibraryDisplay();
    internAtoms(display);
    setProperties(display, dressedWindow);
    // Only a start from a launcher leaves a launch sequence to complete; the
    // launch library's round trips would otherwise be spent for nothing.
    if (std::getenv("DESKTOP_STARTUP_ID") != nullptr)
        launchDisplay = sn_display_new(display, trapErrors, untrapErrors);
    if (launchDisplay != nullptr) {
        launch = sn_launchee_context_new_from_environment(launchDisplay, libraryScreen());
        if (launch != nullptr)
            sn_launchee_context_setup_window(launch, dressedWindow);
    }
    XFlush(display);
    unlockLibraryDisplay();
    unsetenv("DESKTOP_STARTUP_ID");
}

void announceWindowShown()
{
    if (announced || libraryDisplay() == nullptr || drawnWindow() == None)
        return;
    announced = true;
    lockLibraryDisplay();
    setIcon(libraryDisplay(), dressedWindow);
    if (launch != nullptr)
        sn_launchee_context_complete(launch);
    askForKeyboard(libraryDisplay());
    XFlush(libraryDisplay());
    unlockLibraryDisplay();
}

void undressWindow()
{
    lockLibraryDisplay();
    if (launch != nullptr) {
        // A game that ends before its first frame still ends the launch.
        if (!announced)
            sn_launchee_context_complete(launch);
        sn_launchee_context_unref(launch);
    }
    launch = nullptr;
    if (launchDisplay != nullptr)
        sn_display_unref(launchDisplay);
    launchDisplay = nullptr;
    if (libraryDisplay() != nullptr)
        XFlush(libraryDisplay());
    unlockLibraryDisplay();
}
