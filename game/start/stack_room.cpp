#include "start/stack_room.h"

#include <pthread.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Ample for the game, the library and the X library; under it, the limit
// is set aside.
constexpr rlim_t stackRoom = 1 << 20;

struct Run {
    int (*body)(int, char**);
    int argc;
    char** argv;
    sigset_t signals;  // the mask the main thread had
    int status;
};

void* runBody(void* argument)
{
    Run& run = *static_cast<Run*>(argument);
    pthread_sigmask(SIG_SETMASK, &run.signals, nullptr);
    run.status = run.body(run.argc, run.argv);
    return nullptr;
}

}  // namespace

int runWithStackRoom(int (*body)(int, char**), int argc, char** argv)
{
    rlimit limit = {};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= stackRoom)
        return body(argc, argv);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackRoom);
    // The library's threads would get the limit's size too, and the X
    // library's calls in them need more than 16 KB.
    pthread_setattr_default_np(&attributes);
    // The main thread, waiting, takes no signal: each goes to the game's
    // threads as it would without this thread.
    Run run{body, argc, argv, {}, 1};
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &run.signals);
    pthread_t thread;
    const int failure = pthread_create(&thread, &attributes, runBody, &run);
    pthread_attr_destroy(&attributes);
    if (failure != 0) {
        const std::string line = "rally: the stack is limited to " + std::to_string(limit.rlim_cur / 1024) +
                                 " KB (ulimit -s), and a thread with room for the game cannot be started: " +
                                 std::strerror(failure) + "\n";
        std::fputs(line.c_str(), stderr);
        return 1;
    }
    pthread_join(thread, nullptr);
    return run.status;
}
