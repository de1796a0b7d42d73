#include "screen.h"

#include "startup_error.h"

#include <X11/Xlib.h>
#include <xalleg.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

BITMAP* pages[2];
int currentPage = 0;
std::atomic<bool> quitRequested{false};

namespace {

int shownScale = 1;

void requestQuit()
{
    quitRequested = true;
}

void requestQuitOnSignal(int)
{
    quitRequested = true;
}

// The library's own handlers for these signals shut it down at once; ours let
// the frame loop end the game through its normal shutdown instead, which also
// gives the desktop its own video mode back. SIGHUP comes when the terminal
// that started the game goes away.
void routeSignalsToQuit()
{
    struct sigaction action = {};
    action.sa_handler = requestQuitOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}

// The X library calls this when the display connection is lost (the server
// ended, the connection was cut), from whichever thread noticed, and ends the
// process if it returns. Nothing is left to tidy on a display that is gone,
// and the library's exit handlers would talk to it again, so the game says so
// in its own words and leaves at once.
int reportLostDisplay(Display*)
{
    const char line[] = "rally: the X display went away while the game was running\n";
    const ssize_t written = write(2, line, sizeof line - 1);
    static_cast<void>(written);  // nothing else to tell if even this fails
    _exit(1);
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

}  // namespace

void openScreen(const ScreenChoice& choice)
{
    // The window's class lets a desktop match it to the game's menu entry and
    // icon; it must be set before the library opens its window.
    xwin_set_window_name("rally", "rally");
    XSetIOErrorHandler(reportLostDisplay);
    if (allegro_init() != 0) {
        const char* display = std::getenv("DISPLAY");
        const std::string reason = allegro_error[0] != '\0' ? std::string(" (") + allegro_error + ")" : "";
        throw StartupError("cannot initialise the Allegro library" + reason + ": it needs an X display, and DISPLAY is " +
                           (display != nullptr ? "\"" + std::string(display) + "\"" : "not set"));
    }
    routeSignalsToQuit();
    if (install_keyboard() != 0)
        throw StartupError("cannot install the keyboard: " + libraryError());
    setGraphicsMode(choice);
    set_window_title("rally");
    set_close_button_callback(requestQuit);
}

void showPage(BITMAP* page)
{
    if (shownScale == 1)
        show_video_bitmap(page);
    else
        stretch_blit(page, screen, 0, 0, 640, 480, 0, 0, 640 * shownScale, 480 * shownScale);
}
