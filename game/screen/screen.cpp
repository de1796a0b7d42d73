// The screen: the window's place and the showing of pages, together as the
// rest of the game sees them.
#include "screen/screen.h"

#include "screen/page_show.h"
#include "screen/window_place.h"
#include "x11/display_faults.h"
#include "x11/key_positions.h"
#include "ending/signals.h"
#include "ending/startup_error.h"
#include "text/outside_text.h"
#include "x11/window_icon.h"
#include "x11/window_manners.h"
#include "x11/x_link.h"

#include <allegro.h>

#include <atomic>
#include <cstring>
#include <string>

BITMAP* pages[2];
int currentPage = 0;

namespace {

CourtPlace place;
int depth = 8;

std::atomic<bool> spaceDown{false};
std::atomic<int> spacePresses{0};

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
    // Space pauses: counted as it goes down, once however long it is held
    // (its repeats come without a release between them).
    if (scancode == KEY_SPACE && !spaceDown.exchange(true))
        spacePresses++;
    if (scancode == (KEY_SPACE | 0x80))
        spaceDown = false;
}

std::string libraryError()
{
    return allegro_error[0] != '\0' ? quotedText(allegro_error, '\0') : "no reason given";
}

// The screen's depth: the X server's own, so that the library converts
// nothing; 8 bits where the library does not draw at the server's depth.
// A server that packs 24-bit pixels in three bytes (none of Debian's X
// servers does: X.org's drivers and Xvfb keep them in four) gets pages of
// 32 bits, which the library converts as it sends them.
int depthOfServer()
{
    const int server = desktop_color_depth();
    switch (server) {
    case 15:
    case 16:
    case 32:
        return server;
    case 24:
        return 32;
    default:
        return 8;
    }
}

}  // namespace

void openScreen(const ScreenChoice& choice)
{
    // The window's class lets a desktop match it to the game's menu entry and
    // icon; it and the icon must be set before the library opens its window.
    nameLibraryWindow("rally", "rally");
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
    spareLibraryInputRoundTrips();
    depth = depthOfServer();
    place = placeWindow(choice, depth);
    // The pictures are read at their own 8 bits, whatever the screen's depth.
    set_color_conversion(COLORCONV_NONE);
    set_window_title("rally");
    set_close_button_callback(requestQuit);
    openDisplayPages();
    takeOverLibraryInput();
    // The window is open, mapped and named here: managedWindow() is the
    // window the desktop sees.
}

void setScreenPalette(const RGB* palette)
{
    PALETTE shown;
    std::memcpy(shown, palette, sizeof shown);
    shown[blackEntry] = RGB{0, 0, 0, 0};
    set_palette(shown);
    setPixelTable(shown, depth);
}

void closeScreen()
{
    giveBackLibraryInput();
    undressWindow();
    closeDisplayPages();
    leaveWindowPlace();
}

void showPage(BITMAP* page)
{
    if (followGivenSize(place))
        clearDisplayPages();
    presentPage(page, place, depth);
}

void showWholeNextFrame()
{
    presentWholeNextPage();
}

void showWholeFrames(bool whole)
{
    presentWholePagesOnly(whole);
}

int takeSpacePresses()
{
    return spacePresses.exchange(0);
}

CourtPlace courtPlace()
{
    return place;
}

int screenDepth()
{
    return depth;
}
