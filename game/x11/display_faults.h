// What the game does when the X display fails it: the connection lost or cut,
// a request refused, the window destroyed by another client, the server no
// longer answering.
#pragma once

#include <string>

// Set before the library opens the display: starts a watch of the display
// named by DISPLAY on a connection of its own (a round trip four times a
// second, reported to the end watch, which gives the display up after 10 s
// without an answer), and has the X library's failures reported in the
// game's own words:
//   - the connection lost: one line saying whether the server went away or
//     cut the game off (as xkill does), and the game ends at once, status 1;
//   - a failed request: one line (the game's window destroyed by another
//     client, or what was refused), and the game ends through its normal
//     shutdown, status 1.
void handleDisplayFaults();

// Why allegro_init failed, for the line that says so: the display missing or
// refusing the game, or, when the display's watch has heard from it, memory
// (an address-space limit, ulimit -v, shows as the library failing to
// start).
std::string whyTheLibraryDidNotStart();

// When no file descriptor is left under the open-files limit (ulimit -n),
// or `ranOut` says a connection found none, what to add to the line of a
// connection that failed, naming the limit ("; too many open files: ...");
// else "".
std::string openFilesShortage(bool ranOut = false);

// While one of these lives, a failed X request ends nothing: for requests
// that may fail in the ordinary way (a property of a window that another
// client may destroy at any moment). Call XSync before it goes, so that the
// server's answers to those requests have come.
class ExpectedXErrors {
public:
    ExpectedXErrors();
    ~ExpectedXErrors();
    ExpectedXErrors(const ExpectedXErrors&) = delete;
    ExpectedXErrors& operator=(const ExpectedXErrors&) = delete;
};
