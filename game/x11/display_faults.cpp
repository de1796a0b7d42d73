// The game's handlers for the X display's failures, and the watch of the
// display's answers on a connection of its own.
#include "x11/display_faults.h"

#include "ending/signals.h"
#include "x11/x_link.h"
#include "ending/startup_error.h"
#include "ending/thread_limit.h"
#include "text/outside_text.h"

#include <allegro.h>
#include <X11/Xauth.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::atomic<int> errorsExpected{0};

// The largest cookie file the game lets the X library read.
constexpr off_t mostAuthorityBytes = 16 << 20;

// A round trip on a connection of the watch's own, four times a second. The
// game's own connection cannot be asked: the library's threads use it, and a
// call on it waits for ever on a server that does not answer. XCB, beneath
// the X library, keeps this connection apart from the library's.
void* watchDisplay(void*)
{
    errno = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        // Left without a watch for want of a descriptor, the game would
        // play on where a frozen display is never given up: it ends. The
        // library's connection may have freed one again since.
        const std::string shortage = openFilesShortage(errno == EMFILE);
        if (!shortage.empty())
            failGame("rally: cannot open the display's watch, a second connection to the X display" + shortage +
                     "\n");
        noteDisplayGone();
        xcb_disconnect(connection);
        return nullptr;
    }
    const timespec pause = {0, 250 * 1000000};
    for (;;) {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        if (reply == nullptr) {
            noteDisplayGone();
            xcb_disconnect(connection);
            return nullptr;
        }
        std::free(reply);
        noteDisplayAnswered();
        nanosleep(&pause, nullptr);
    }
}

// Both display connections, the watch's and the library's, are opened at
// once from two threads, and each looks for the display's cookie in the file
// that XauFileName names. Unless XAUTHORITY names it, that function builds
// the name from HOME in a buffer of its own that it frees and allocates
// again on its first calls: two at once can write into a freed buffer. The
// file named in XAUTHORITY, as that function would name it, is read from
// the environment instead, by both.
void nameTheDisplaysCookieFile()
{
    if (std::getenv("XAUTHORITY") != nullptr)
        return;
    const char* file = XauFileName();
    if (file != nullptr)
        setenv("XAUTHORITY", file, 0);
}

void startDisplayWatch()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // Without the watch the display still works; only a server that stops
    // answering is then not given up on.
    if (pthread_create(&thread, &attributes, watchDisplay, nullptr) != 0)
        noteDisplayAnswered();
    pthread_attr_destroy(&attributes);
}

void writeLine(const char* line, std::size_t size)
{
    const ssize_t written = write(2, line, size);
    static_cast<void>(written);  // nothing else to tell if even this fails
}

// Whether the server still takes connections a moment after the game's was
// lost: then it cut the game off (xkill, XKillClient) rather than going away.
bool serverStillAnswers()
{
    const long before = displayAnswers();
    const timespec pause = {0, 10 * 1000000};
    for (int wait = 0; wait < 150; wait++) {
        if (displayGone())
            return false;
        if (displayAnswers() != before)
            return true;
        nanosleep(&pause, nullptr);
    }
    return false;
}

// The X library calls this when the display connection is lost (the server
// ended, the connection was cut), from whichever thread noticed, and ends the
// process if it returns. Nothing is left to tidy on a display that is gone,
// and the library's exit handlers would talk to it again, so the game says so
// in its own words and leaves at once.
int reportLostDisplay(Display*)
{
    // Several threads may find the connection lost at once: the first says
    // so and ends the game; the others wait for that.
    static std::atomic<bool> reported{false};
    if (reported.exchange(true))
        for (;;)
            pause();
    if (serverStillAnswers()) {
        const char line[] = "rally: the X server closed the game's connection (as xkill does) while the game was running\n";
        writeLine(line, sizeof line - 1);
    } else {
        const char line[] = "rally: the X display went away while the game was running\n";
        writeLine(line, sizeof line - 1);
    }
    _exit(1);
}

// The X library calls this for a request the server refused, from whichever
// thread made it, with the display locked: it must not call the display
// again, nor end the process (the library's shutdown would wait for that
// lock). It reports the first failure and lets the frame loop end the game.
int reportFailedRequest(Display* display, XErrorEvent* error)
{
    if (errorsExpected > 0)
        return 0;
    const bool onTheWindow = isGameWindow(error->resourceid);
    if (onTheWindow && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        failGame("rally: the game's window was destroyed by another X client while the game was running\n");
        return 0;
    }
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    failGame("rally: the X server refused a request of the game: " + std::string(text) + " (request " +
             std::to_string(error->request_code) + "." + std::to_string(error->minor_code) + ")\n");
    return 0;
}

// The file of the display's cookies, which both connections read whole
// unless they find the display's cookie first: one that blocks (a FIFO, a
// terminal), never ends (/dev/zero) or is huge would hold them for ever, and
// the display be blamed for not answering.
void checkAuthorityFile()
{
    const char* named = std::getenv("XAUTHORITY");
    const char* file = named != nullptr ? named : XauFileName();
    if (file == nullptr || file[0] == '\0')
        return;
    struct stat status = {};
    if (stat(file, &status) != 0)
        return;  // no file: the X library does without, as it would
    std::string what;
    if (S_ISFIFO(status.st_mode))
        what = "is a FIFO, which the X library would wait on for ever";
    else if ((S_ISCHR(status.st_mode) && status.st_rdev != makedev(1, 3)) || S_ISBLK(status.st_mode))
        what = "is a device, not a file of cookies";
    else if (S_ISREG(status.st_mode) && status.st_size > mostAuthorityBytes)
        what = "is " + std::to_string(status.st_size >> 20) +
               " MB, where a file of X cookies holds a few kilobytes; the X library would read it all";
    if (what.empty())
        return;
    throw StartupError("the X authority file " + quotedText(file) +
                       (named != nullptr ? " (XAUTHORITY) " : " ") + what +
                       "; point XAUTHORITY at the display's cookies (xauth info names the file)");
}

}  // namespace

void handleDisplayFaults()
{
    checkAuthorityFile();
    const char* name = std::getenv("DISPLAY");
    openingScreen(name != nullptr ? name : "");
    nameTheDisplaysCookieFile();
    startDisplayWatch();
    XSetIOErrorHandler(reportLostDisplay);
    XSetErrorHandler(reportFailedRequest);
}

std::string openFilesShortage(bool ranOut)
{
    // Whether one more descriptor can be had now.
    const int spare = fcntl(0, F_DUPFD_CLOEXEC, 0);
    const bool exhausted = ranOut || (spare < 0 && errno == EMFILE);
    if (spare >= 0)
        close(spare);
    rlimit limit = {};
    if (!exhausted || getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return "";
    return "; too many open files: the game may open only " + std::to_string(limit.rlim_cur) +
           " (ulimit -n); raise the limit (ulimit -n 1024)";
}

std::string whyTheLibraryDidNotStart()
{
    const std::string reason = allegro_error[0] != '\0' ? " (" + quotedText(allegro_error, '\0') + ")" : "";
    // A thread the library could not start shows as memory it lacks.
    for (const std::string& shortage : {openFilesShortage(), threadLimitShortage()})
        if (!shortage.empty())
            return "cannot initialise the Allegro library" + reason + shortage;
    // The watch's first round trip comes within moments of a display that
    // is there.
    const timespec pause = {0, 10 * 1000000};
    for (int wait = 0; wait < 200 && displayAnswers() == 0 && !displayGone(); wait++)
        nanosleep(&pause, nullptr);
    if (displayAnswers() > 0) {
        rlimit limit = {};
        const bool limited = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
        return "cannot initialise the Allegro library" + reason + ": out of memory, though the X display answers" +
               (limited ? "; the address space is limited to " + std::to_string(limit.rlim_cur >> 20) +
                              " MB (ulimit -v)"
                        : "");
    }
    const char* display = std::getenv("DISPLAY");
    return "cannot initialise the Allegro library" + reason + ": it needs an X display, and DISPLAY is " +
           (display != nullptr ? quotedText(display) : "not set");
}

ExpectedXErrors::ExpectedXErrors()
{
    errorsExpected++;
}

ExpectedXErrors::~ExpectedXErrors()
{
    errorsExpected--;
}
