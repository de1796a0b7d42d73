// The monitor the full-screen window is for.
#include "x11/window_monitor.h"

#include <X11/Xutil.h>

#include <dlfcn.h>

namespace {

Window keptWindow = None;
int keptX = 0;
int keptY = 0;

}  // namespace

// The X library's own, with the kept place added for the kept window: the
// library gives its window fixed-size hints in the same call that maps it,
// and a name defined in the program comes before the X library's for the
// library's calls too.
extern "C" void XSetWMNormalHints(Display* display, Window window, XSizeHints* hints)
{
    using SetHints = void (*)(Display*, Window, XSizeHints*);
    static const SetHints xlibs = reinterpret_cast<SetHints>(dlsym(RTLD_NEXT, "XSetWMNormalHints"));
    if (xlibs == nullptr)
        return;
    if (window == keptWindow && window != None && hints != nullptr) {
        XSizeHints placed = *hints;
        placed.flags |= PPosition | USPosition;
        placed.x = keptX;
        placed.y = keptY;
        xlibs(display, window, &placed);
        return;
    }
    xlibs(display, window, hints);
}

void keepWindowAt(Window window, int x, int y)
{
    keptWindow = window;
    keptX = x;
    keptY = y;
}

void askForFullScreenOn(Display* display, Window window, int index)
{
    if (index < 0)
        return;
    XEvent request = {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "_NET_WM_FULLSCREEN_MONITORS", False);
    request.xclient.format = 32;
    for (int side = 0; side < 4; side++)  // top, bottom, left, right
        request.xclient.data.l[side] = index;
    request.xclient.data.l[4] = 1;  // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XFlush(display);
}
