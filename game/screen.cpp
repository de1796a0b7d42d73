#include "screen.h"

#include "display_faults.h"
#include "signals.h"
#include "startup_error.h"
#include "window_icon.h"

#include <xalleg.h>

#include <cstdlib>
#include <cstring>
#include <string>

BITMAP* pages[2];
int currentPage = 0;

namespace {

int shownScale = 1;

// The library places each video bitmap in the first free part of the virtual
// screen, from the top-left corner on, shown part included. Page flipping
// wants that: the first page is the shown part. A scaled window shows none of
// the pages; it copies the finished page, enlarged, onto the shown part. So
// the shown part is held by this bitmap, never drawn on, and the pages, the
// background and the sprites go below it, where the copy cannot overwrite them.
BITMAP* scaledWindowArea = nullptr;

// The enlarged copy of the finished page, made in memory and sent to the
// window in one blit. The library would send a stretch_blit onto the screen
// to the X server one row at a time, which costs about twice as much per
// shown pixel as the page flip of an unscaled window.
BITMAP* enlargedPage = nullptr;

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
    return allegro_error[0] != '\0' ? allegro_error : "no reason given";
}

// The virtual screen holds every video bitmap of the game below the shown
// part: two pages and the background (3 x 480 rows), then the ball's frames
// and the paddles.
int setMode(int driver, int scale)
{
    return set_gfx_mode(driver, 640 * scale, 480 * scale, 0, 480 * scale + 1470);
}

void setGraphicsMode(const ScreenChoice& choice)
{
    switch (choice.display) {
    case DisplayChoice::fullScreenOnly:
        if (setMode(GFX_AUTODETECT_FULLSCREEN, 1) != 0)
            throw StartupError("cannot set a 640x480 full-screen mode: " + libraryError());
        return;
    case DisplayChoice::windowOnly:
        if (setMode(GFX_AUTODETECT_WINDOWED, choice.scale) != 0)
            throw StartupError("cannot open a " + std::to_string(640 * choice.scale) + "x" +
                               std::to_string(480 * choice.scale) + " window: " + libraryError());
        shownScale = choice.scale;
        return;
    case DisplayChoice::fullScreenOrWindow:
        if (setMode(GFX_AUTODETECT_FULLSCREEN, 1) == 0)
            return;
        const std::string fullScreenError = libraryError();
        if (setMode(GFX_AUTODETECT_WINDOWED, 1) != 0)
            throw StartupError("cannot set a 640x480 graphics mode: full screen: " + fullScreenError +
                               "; windowed: " + libraryError());
        return;
    }
}

// One row of a page widened into `scale` copies of each pixel; the scale as a
// constant lets the compiler unroll the copies.
template <int scale>
void widenRow(const unsigned char* row, unsigned char* wide)
{
    for (int x = 0; x < 640; x++)
        for (int copy = 0; copy < scale; copy++)
            wide[x * scale + copy] = row[x];
}

void widenRow(const unsigned char* row, unsigned char* wide, int scale)
{
    switch (scale) {
    case 2:
        widenRow<2>(row, wide);
        return;
    case 3:
        widenRow<3>(row, wide);
        return;
    default:
        widenRow<4>(row, wide);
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
    if (allegro_init() != 0) {
        const char* display = std::getenv("DISPLAY");
        const std::string reason = allegro_error[0] != '\0' ? std::string(" (") + allegro_error + ")" : "";
        throw StartupError("cannot initialise the Allegro library" + reason +
                           ": it needs an X display, and DISPLAY is " +
                           (display != nullptr ? "\"" + std::string(display) + "\"" : "not set"));
    }
    if (install_keyboard() != 0)
        throw StartupError("cannot install the keyboard: " + libraryError());
    keyboard_lowlevel_callback = latchEscape;
    setGraphicsMode(choice);
    set_window_title("rally");
    set_close_button_callback(requestQuit);
    if (shownScale > 1) {
        const std::string size = std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H);
        scaledWindowArea = create_video_bitmap(SCREEN_W, SCREEN_H);
        if (scaledWindowArea == nullptr)
            throw StartupError("cannot hold the shown part of the " + size + " window in video memory");
        enlargedPage = create_bitmap(SCREEN_W, SCREEN_H);
        if (enlargedPage == nullptr)
            throw StartupError("cannot make the " + size + " enlarged page: out of memory");
    }
}

void closeScreen()
{
    for (BITMAP** held : {&enlargedPage, &scaledWindowArea}) {
        if (*held != nullptr)
            destroy_bitmap(*held);
        *held = nullptr;
    }
}

void enlargePage(BITMAP* page, int scale, BITMAP* enlarged)
{
    const std::size_t width = std::size_t(640 * scale);
    acquire_bitmap(page);
    for (int y = 0; y < 480; y++) {
        // A video page lives in the screen's memory: its rows are reached
        // through the library's bank calls.
        const auto* row = reinterpret_cast<const unsigned char*>(bmp_read_line(page, y));
        unsigned char* wide = enlarged->line[y * scale];
        widenRow(row, wide, scale);
        for (int copy = 1; copy < scale; copy++)
            std::memcpy(enlarged->line[y * scale + copy], wide, width);
    }
    bmp_unwrite_line(page);
    release_bitmap(page);
}

void showPage(BITMAP* page)
{
    if (shownScale == 1) {
        show_video_bitmap(page);
        return;
    }
    enlargePage(page, shownScale, enlargedPage);
    blit(enlargedPage, screen, 0, 0, 0, 0, enlargedPage->w, enlargedPage->h);
}
