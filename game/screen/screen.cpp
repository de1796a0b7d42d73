#include "screen/screen.h"

#include "x11/display_faults.h"
#include "x11/key_positions.h"
#include "ending/signals.h"
#include "ending/startup_error.h"
#include "text/outside_text.h"
#include "x11/window_icon.h"
#include "x11/window_manners.h"

#include <xalleg.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

BITMAP* pages[2];
int currentPage = 0;

namespace {

// The two display pages, at the X server's depth and of the window's whole
// size: the first is the shown part of the library's virtual screen, the
// second lies just below it. Each finished page is converted into the one not
// shown, which is then shown by flipping.
BITMAP* displayPages[2] = {nullptr, nullptr};
int backDisplayPage = 1;

CourtPlace place;
int depth = 8;
bool fullScreenWindow = false;

// The palette's entries as the X server's pixels, for the depth of the screen.
std::uint32_t pixelOf[256];

// The game's own connection to the display, beside the library's (whose
// thread reads every event of its own connection): for the questions about
// the monitors and the X server, the full-screen request, and the sizes the
// window manager gives the window.
Display* desktop = nullptr;
int givenWidth = 0;   // the full-screen window's size as the window manager made it
int givenHeight = 0;

void requestQuit()
{
    quitRequested = true;
}

// The frame loop reads the keys' held state once a frame, and a press shorter
// than a frame (as on-screen keyboards and automation send) falls between
// two reads. The library calls this from its input thread for every press
// and release (a release with the top bit set), so Escape is latched here.
void latchEscape(int scancode)
{
    if (scancode == KEY_ESC)
        quitRequested = true;
}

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
        found = Monitor{monitors[chosen].x, monitors[chosen].y, monitors[chosen].width, monitors[chosen].height};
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

// The court at the largest whole scale that fits `width` x `height`, centred.
CourtPlace centredCourt(int width, int height)
{
    CourtPlace centred;
    centred.width = width;
    centred.height = height;
    centred.scale = std::max(1, std::min(width / 640, height / 480));
    centred.x = std::max(0, (width - 640 * centred.scale) / 2);
    centred.y = std::max(0, (height - 480 * centred.scale) / 2);
    return centred;
}

// The screen's depth: the X server's own, so that the library converts
// nothing; 8 bits where the library does not draw at the server's depth.
int depthOfServer()
{
    const int server = desktop_color_depth();
    switch (server) {
    case 15:
    case 16:
    case 24:
    case 32:
        return server;
    default:
        return 8;
    }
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

void clearDisplayPages()
{
    for (BITMAP* page : displayPages)
        if (page != nullptr)
            clear_to_color(page, static_cast<int>(pixelOf[blackEntry]));
}

// The court placed in the full-screen window of width x height, as the
// window manager sized it: the largest scale that fits what is shown of the
// screen, centred in it; a window larger than the screen gets the screen in
// its middle.
void takeUpWindowSize(int width, int height)
{
    givenWidth = width;
    givenHeight = height;
    XMoveWindow(desktop, _xwin.window, std::max(0, (width - SCREEN_W) / 2), std::max(0, (height - SCREEN_H) / 2));
    XFlush(desktop);
    CourtPlace centred = centredCourt(std::min(width, SCREEN_W), std::min(height, SCREEN_H));
    centred.width = SCREEN_W;
    centred.height = SCREEN_H;
    place = centred;
    clearDisplayPages();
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
    XChangeProperty(desktop, _xwin.wm_window, atoms[0], XA_ATOM, 32, PropModeReplace,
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
        hints->min_width = 640;
        hints->min_height = 480;
        hints->base_width = width;
        hints->base_height = height;
        XSetWMNormalHints(desktop, _xwin.wm_window, hints);
        XFree(hints);
    }
    XEvent request = {};
    request.xclient.type = ClientMessage;
    request.xclient.window = _xwin.wm_window;
    request.xclient.message_type = atom("_NET_WM_STATE");
    request.xclient.format = 32;
    request.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
    request.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
    request.xclient.data.l[2] = 0;
    request.xclient.data.l[3] = 1;  // from an application
    XSendEvent(desktop, DefaultRootWindow(desktop), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    // Every size given from now on is seen; one given before, too.
    XSelectInput(desktop, _xwin.wm_window, StructureNotifyMask);
    XWindowAttributes attributes = {};
    if (XGetWindowAttributes(desktop, _xwin.wm_window, &attributes) &&
        (attributes.width != width || attributes.height != height))
        takeUpWindowSize(attributes.width, attributes.height);
    XFlush(desktop);
}

void openDisplayPages()
{
    for (BITMAP*& page : displayPages) {
        page = create_video_bitmap(SCREEN_W, SCREEN_H);
        if (page == nullptr)
            throw StartupError("cannot create a display page as a " + sizeText(SCREEN_W, SCREEN_H) +
                               " video bitmap: the screen has no room left for it");
    }
    backDisplayPage = 1;
    show_video_bitmap(displayPages[0]);
}

// A new size given to the full-screen window, taken up.
void followWindowSize()
{
    int width = givenWidth;
    int height = givenHeight;
    XEvent event;
    while (XCheckTypedWindowEvent(desktop, _xwin.wm_window, ConfigureNotify, &event)) {
        width = event.xconfigure.width;
        height = event.xconfigure.height;
    }
    if (width != givenWidth || height != givenHeight)
        takeUpWindowSize(width, height);
}

// A page's indices are read several at a time, in one load: the pixel at
// `i` of those, whichever order the processor keeps a word's bytes in.
constexpr bool littleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <typename Word>
std::uint32_t pixelAt(Word indices, int i)
{
    const int shift = 8 * (littleEndian ? i : int(sizeof(Word)) - 1 - i);
    return pixelOf[(indices >> shift) & 0xff];
}

// One row of a page as `scale` copies of each pixel's X pixel; the pixel's
// type and the scale as constants let the compiler unroll the copies.
// The table's look-ups, not the reading of the row, then set the pace.
template <typename Pixel, int scale>
void widenRow(const unsigned char* row, Pixel* wide)
{
    for (int x = 0; x < 640; x += 4) {
        std::uint32_t four;
        std::memcpy(&four, row + x, sizeof four);
        for (int i = 0; i < 4; i++) {
            const Pixel pixel = static_cast<Pixel>(pixelAt(four, i));
            for (int copy = 0; copy < scale; copy++)
                wide[(x + i) * scale + copy] = pixel;
        }
    }
}

// One pixel a pixel at 32 bits, the most common case: two pixels a store,
// which halves the stores into the display page, the part of the pass that
// sets its pace there (about a tenth off the whole frame).
void copyRow32(const unsigned char* row, std::uint32_t* out)
{
    for (int x = 0; x < 640; x += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, row + x, sizeof eight);
        for (int i = 0; i < 8; i += 2) {
            const std::uint64_t first = pixelAt(eight, i);
            const std::uint64_t second = pixelAt(eight, i + 1);
            const std::uint64_t two = littleEndian ? first | second << 32 : first << 32 | second;
            std::memcpy(out + x + i, &two, sizeof two);
        }
    }
}

template <typename Pixel>
void widenRowAnyScale(const unsigned char* row, Pixel* wide, int scale)
{
    for (int x = 0; x < 640; x++) {
        const Pixel pixel = static_cast<Pixel>(pixelOf[row[x]]);
        for (int copy = 0; copy < scale; copy++)
            wide[x * scale + copy] = pixel;
    }
}

template <typename Pixel>
void widenRow(const unsigned char* row, Pixel* wide, int scale)
{
    switch (scale) {
    case 1:
        if constexpr (sizeof(Pixel) == 4)
            copyRow32(row, reinterpret_cast<std::uint32_t*>(wide));
        else
            widenRow<Pixel, 1>(row, wide);
        return;
    case 2:
        widenRow<Pixel, 2>(row, wide);
        return;
    case 3:
        widenRow<Pixel, 3>(row, wide);
        return;
    case 4:
        widenRow<Pixel, 4>(row, wide);
        return;
    default:
        widenRowAnyScale(row, wide, scale);
        return;
    }
}

// Three bytes a pixel, in the order the library keeps them in memory.
void widenRow24(const unsigned char* row, unsigned char* wide, int scale)
{
    for (int x = 0; x < 640; x++) {
        const std::uint32_t pixel = pixelOf[row[x]];
        for (int copy = 0; copy < scale; copy++) {
            unsigned char* out = wide + 3 * (x * scale + copy);
            out[0] = static_cast<unsigned char>(pixel);
            out[1] = static_cast<unsigned char>(pixel >> 8);
            out[2] = static_cast<unsigned char>(pixel >> 16);
        }
    }
}

// The whole page converted into `display` with its top-left corner at the
// court's place: each row widened once, then copied for the block's other rows.
template <typename Pixel>
void convertPage(BITMAP* page, BITMAP* display)
{
    const int scale = place.scale;
    const std::size_t width = std::size_t(640 * scale) * sizeof(Pixel);
    for (int y = 0; y < 480; y++) {
        const int top = place.y + y * scale;
        auto* wide = reinterpret_cast<Pixel*>(bmp_write_line(display, top)) + place.x;
        widenRow<Pixel>(page->line[y], wide, scale);
        for (int copy = 1; copy < scale; copy++)
            std::memcpy(reinterpret_cast<Pixel*>(bmp_write_line(display, top + copy)) + place.x, wide, width);
    }
}

void convertPage24(BITMAP* page, BITMAP* display)
{
    const int scale = place.scale;
    const std::size_t width = std::size_t(640 * scale) * 3;
    for (int y = 0; y < 480; y++) {
        const int top = place.y + y * scale;
        auto* wide = reinterpret_cast<unsigned char*>(bmp_write_line(display, top)) + 3 * place.x;
        widenRow24(page->line[y], wide, scale);
        for (int copy = 1; copy < scale; copy++)
            std::memcpy(reinterpret_cast<unsigned char*>(bmp_write_line(display, top + copy)) + 3 * place.x, wide,
                        width);
    }
}

// The second connection, opened only for the modes that ask the X server or
// the window manager about the screen: a plain window needs none, and
// opening one costs its round trips at start-up.
void openDesktop()
{
    desktop = XOpenDisplay(nullptr);
    if (desktop == nullptr)
        throw StartupError("cannot open a second connection to the X display" + openFilesShortage());
}

void openFullScreenWindow(const ScreenChoice& choice)
{
    openDesktop();
    const Monitor monitor = monitorOfWindow();
    if (monitor.width < 640 || monitor.height < 480) {
        const std::string why = "the screen is " + sizeText(monitor.width, monitor.height) +
                                ", smaller than the 640x480 court";
        if (choice.display == DisplayChoice::fullScreenOnly)
            throw StartupError("cannot play full screen: " + why);
        std::fprintf(stderr, "rally: %s: playing in a 640x480 window\n", why.c_str());
        if (setMode(GFX_XWINDOWS, 640, 480) != 0)
            throw StartupError("cannot open a 640x480 window: " + libraryError());
        place = centredCourt(640, 480);
        return;
    }
    // Placed on its monitor before the library maps it: with no window
    // manager that is where it stays, covering the monitor from its corner.
    XMoveWindow(desktop, _xwin.wm_window, monitor.x, monitor.y);
    askForFullScreenBeforeMapping();
    if (setMode(GFX_XWINDOWS, monitor.width, monitor.height) != 0) {
        const std::string failure = "cannot open a full-screen " + sizeText(monitor.width, monitor.height) +
                                    " window: " + libraryError();
        if (choice.display == DisplayChoice::fullScreenOnly)
            throw StartupError(failure);
        std::fprintf(stderr, "rally: %s; playing in a 640x480 window\n", failure.c_str());
        if (setMode(GFX_XWINDOWS, 640, 480) != 0)
            throw StartupError(failure + "; nor a 640x480 window: " + libraryError());
        place = centredCourt(640, 480);
        return;
    }
    fullScreenWindow = true;
    place = centredCourt(monitor.width, monitor.height);
    givenWidth = monitor.width;
    givenHeight = monitor.height;
    askForFullScreenOnceMapped(monitor.width, monitor.height);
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
        if (setMode(GFX_AUTODETECT_FULLSCREEN, 640, 480) != 0)
            throw StartupError("cannot set a 640x480 full-screen mode: " + libraryError());
        place = centredCourt(640, 480);
        return;
    case DisplayChoice::windowOnly:
        if (setMode(GFX_AUTODETECT_WINDOWED, 640 * choice.scale, 480 * choice.scale) != 0)
            throw StartupError("cannot open a " + sizeText(640 * choice.scale, 480 * choice.scale) +
                               " window: " + libraryError());
        place = centredCourt(640 * choice.scale, 480 * choice.scale);
        return;
    }
}

}  // namespace

void openScreen(const ScreenChoice& choice)
{
    // The window's class lets a desktop match it to the game's menu entry and
    // icon; it and the icon must be set before the library opens its window.
    xwin_set_window_name("rally", "rally");
    setWindowIcon();
    // The signals that would end the game are held blocked in every thread
    // from main's start on, the library's included, and taken by the game's
    // own watch thread (see signals.h): one that comes in the middle of the
    // library's start-up cannot reach the library's handlers, which would
    // abort it there.
    handleDisplayFaults();
    if (allegro_init() != 0)
        throw StartupError(whyTheLibraryDidNotStart());
    dressWindow();
    placePaddleKeys();
    if (install_keyboard() != 0)
        throw StartupError("cannot install the keyboard: " + libraryError());
    keyboard_lowlevel_callback = latchEscape;
    depth = depthOfServer();
    fullScreenWindow = false;
    setGraphicsMode(choice);
    // The pictures are read at their own 8 bits, whatever the screen's depth.
    set_color_conversion(COLORCONV_NONE);
    set_window_title("rally");
    set_close_button_callback(requestQuit);
    openDisplayPages();
    // The window is open, mapped and named here: _xwin.wm_window is the
    // window the desktop sees.
}

void setScreenPalette(const RGB* palette)
{
    PALETTE shown;
    std::memcpy(shown, palette, sizeof shown);
    shown[blackEntry] = RGB{0, 0, 0, 0};
    set_palette(shown);
    for (int i = 0; i < 256; i++)
        pixelOf[i] = depth == 8 ? static_cast<std::uint32_t>(i)
                                : static_cast<std::uint32_t>(makecol_depth(depth, _rgb_scale_6[shown[i].r & 63],
                                                                           _rgb_scale_6[shown[i].g & 63],
                                                                           _rgb_scale_6[shown[i].b & 63]));
    clearDisplayPages();
}

void closeScreen()
{
    undressWindow();
    for (BITMAP*& page : displayPages) {
        if (page != nullptr)
            destroy_bitmap(page);
        page = nullptr;
    }
    if (desktop != nullptr)
        XCloseDisplay(desktop);
    desktop = nullptr;
    fullScreenWindow = false;
}

void showPage(BITMAP* page)
{
    if (fullScreenWindow)
        followWindowSize();
    BITMAP* display = displayPages[backDisplayPage];
    acquire_bitmap(display);
    switch (depth) {
    case 8:
        convertPage<std::uint8_t>(page, display);
        break;
    case 15:
    case 16:
        convertPage<std::uint16_t>(page, display);
        break;
    case 24:
        convertPage24(page, display);
        break;
    default:
        convertPage<std::uint32_t>(page, display);
        break;
    }
    bmp_unwrite_line(display);
    release_bitmap(display);
    show_video_bitmap(display);
    backDisplayPage = 1 - backDisplayPage;
}

CourtPlace courtPlace()
{
    return place;
}

int screenDepth()
{
    return depth;
}
