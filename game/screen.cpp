#include "screen.h"

#include "pictures.h"

#include <csignal>
#include <cstdlib>
#include <string>

BITMAP* pages[2];
int currentPage = 0;
std::atomic<bool> quitRequested{false};

namespace {

void requestQuit()
{
    quitRequested = true;
}

void requestQuitOnSignal(int)
{
    quitRequested = true;
}

// The library's own handlers for these signals shut it down at once; ours let
// the frame loop end the game through its normal shutdown instead.
void routeSignalsToQuit()
{
    struct sigaction action = {};
    action.sa_handler = requestQuitOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string libraryError()
{
    return allegro_error[0] != '\0' ? allegro_error : "no reason given";
}

}  // namespace

void openScreen()
{
    if (allegro_init() != 0) {
        const char* display = std::getenv("DISPLAY");
        const std::string reason = allegro_error[0] != '\0' ? std::string(" (") + allegro_error + ")" : "";
        throw StartupError("cannot initialise the Allegro library" + reason + ": it needs an X display, and DISPLAY is " +
                           (display != nullptr ? "\"" + std::string(display) + "\"" : "not set"));
    }
    routeSignalsToQuit();
    if (install_keyboard() != 0)
        throw StartupError("cannot install the keyboard: " + libraryError());

    // The virtual screen holds every video bitmap of the game: two pages and
    // the background (3 x 480 rows), then the ball's frames and the paddles.
    if (set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, 640, 480, 0, 1470) != 0) {
        const std::string fullScreenError = libraryError();
        if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 1470) != 0)
            throw StartupError("cannot set a 640x480 graphics mode: full screen: " + fullScreenError +
                               "; windowed: " + libraryError());
    }
    set_window_title("rally");
    set_close_button_callback(requestQuit);
}
