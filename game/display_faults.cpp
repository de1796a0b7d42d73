// The game's handlers for the X display's failures.
#include "display_faults.h"

#include <X11/Xlib.h>

#include <unistd.h>

namespace {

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

}  // namespace

void handleDisplayFaults()
{
    XSetIOErrorHandler(reportLostDisplay);
}
