/*
 * Asks the X server for its current mode line and viewport and turns them into a VideoMode, or
 * into a reason why that failed. Each query runs only if the one before it succeeded, and all
 * outcomes share the same cleanup at the end.
 */
#include "video_mode.h"

#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>

std::string describe(const VideoMode& mode)
{
    return std::to_string(mode.width) + "x" + std::to_string(mode.height) + " at (" + std::to_string(mode.viewportX) +
           ", " + std::to_string(mode.viewportY) + ")";
}

std::optional<VideoMode> currentVideoMode(std::string& failure)
{
    // A connection of its own for each look, so that nothing of the test's
    // lingers on the server between looks.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        failure = "cannot open the X display";
        return std::nullopt;
    }
    // Stays empty unless every query succeeds, so a half-filled mode is never returned.
    std::optional<VideoMode> mode;
    int eventBase = 0;
    int errorBase = 0;
    const int screen = DefaultScreen(display);
    int dotClock = 0;
    XF86VidModeModeLine line = {};
    VideoMode now;
    if (!XF86VidModeQueryExtension(display, &eventBase, &errorBase)) {
        failure = "the X server has no video mode extension";
    } else if (!XF86VidModeGetModeLine(display, screen, &dotClock, &line)) {
        failure = "the X server does not tell its video mode";
    } else if (!XF86VidModeGetViewPort(display, screen, &now.viewportX, &now.viewportY)) {
        failure = "the X server does not tell its viewport";
    } else {
        now.width = line.hdisplay;
        now.height = line.vdisplay;
        mode = now;
    }
    // The mode line may carry private data that the caller must free. The line starts zeroed, so
    // this is skipped when it was never fetched.
    if (line.privsize > 0)
        XFree(line.c_private);
    XCloseDisplay(display);
    return mode;
}
