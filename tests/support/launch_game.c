/* Starts a program as a desktop's launcher does: it begins a launch sequence
 * (the startup notification "new" message, with the X server's time now as
 * the time of the user's request), starts the program with that sequence's
 * DESKTOP_STARTUP_ID, and watches the sequence until the program says it is
 * complete. Prints "id ID" at once, and "completed after S s" when the
 * program completes the sequence; ends with the program's own exit status
 * (128 + N for signal N). NAME=VALUE words before the program go into its
 * environment only.
 *   usage: launch_game [NAME=VALUE]... PROGRAM [ARGUMENT]...
 */
#define SN_API_NOT_YET_FROZEN 1
#include <libsn/sn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const char* launchedId = NULL;
static int completed = 0;

static void watchSequence(SnMonitorEvent* event, void* unused)
{
    (void)unused;
    SnStartupSequence* sequence = sn_monitor_event_get_startup_sequence(event);
    if (sn_monitor_event_get_type(event) == SN_MONITOR_EVENT_COMPLETED && launchedId != NULL &&
        strcmp(sn_startup_sequence_get_id(sequence), launchedId) == 0)
        completed = 1;
}

/* The server's time now, from a property change on a window of our own. */
static Time serverTime(Display* display, Window window)
{
    XSelectInput(display, window, PropertyChangeMask);
    const Atom name = XInternAtom(display, "LAUNCH_GAME_TIME", False);
    XChangeProperty(display, window, name, XA_STRING, 8, PropModeAppend, (const unsigned char*)"", 0);
    XEvent event;
    do
        XWindowEvent(display, window, PropertyChangeMask, &event);
    while (event.xproperty.atom != name);
    return event.xproperty.time;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    int first = 1;
    while (first < argc && strchr(argv[first], '=') != NULL)
        first++;
    if (first >= argc) {
        fprintf(stderr, "usage: launch_game [NAME=VALUE]... PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "launch_game: cannot open the display\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    const Window own = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 0, 0, 0);
    /* The launch messages are broadcast to the root window. */
    XSelectInput(display, RootWindow(display, screen), PropertyChangeMask);
    SnDisplay* sn = sn_display_new(display, NULL, NULL);
    SnMonitorContext* monitor = sn_monitor_context_new(sn, screen, watchSequence, NULL, NULL);
    SnLauncherContext* launcher = sn_launcher_context_new(sn, screen);
    sn_launcher_context_set_name(launcher, "rally");
    sn_launcher_context_set_binary_name(launcher, argv[first]);
    sn_launcher_context_initiate(launcher, "launch_game", argv[first], serverTime(display, own));
    launchedId = sn_launcher_context_get_startup_id(launcher);
    printf("id %s\n", launchedId);
    fflush(stdout);

    const double start = now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("DESKTOP_STARTUP_ID", launchedId, 1);
        for (int i = 1; i < first; i++)
            putenv(argv[i]);
        close(ConnectionNumber(display));
        execvp(argv[first], argv + first);
        _exit(127);
    }

    int status = 0;
    int ended = 0;
    while (!ended) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            sn_display_process_event(sn, &event);
        }
        if (completed == 1) {
            printf("completed after %.3f s\n", now() - start);
            fflush(stdout);
            completed = 2;
        }
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(ConnectionNumber(display), &readable);
            struct timeval wait = {0, 20000};
            select(ConnectionNumber(display) + 1, &readable, NULL, NULL, &wait);
        }
    }
    sn_launcher_context_unref(launcher);
    sn_monitor_context_unref(monitor);
    sn_display_unref(sn);
    XCloseDisplay(display);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
