#include "ending/thread_limit.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The threads of the processes whose real user is `user`, from /proc: the
// count the limit is held against. Processes that /proc hides are left out,
// the game's own never.
long threadsOf(uid_t user)
{
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return -1;
    long threads = 0;
    while (const dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/status", entry->d_name);
        FILE* status = std::fopen(path, "re");
        if (status == nullptr)
            continue;
        char line[256];
        bool theirs = false;
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned realUser = 0;
            long count = 0;
            if (std::sscanf(line, "Uid: %u", &realUser) == 1)
                theirs = realUser == user;
            else if (theirs && std::sscanf(line, "Threads: %ld", &count) == 1)
                threads += count;
        }
        std::fclose(status);
    }
    closedir(processes);
    return threads;
}

}  // namespace

std::string threadLimitShortage()
{
    // The kernel holds no process of the real user root to the limit.
    rlimit limit = {};
    if (getuid() == 0 || getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return "";
    const long threads = threadsOf(getuid());
    if (threads < 0 || static_cast<rlim_t>(threads) < limit.rlim_cur)
        return "";
    return "; too many processes and threads: the user may have only " + std::to_string(limit.rlim_cur) +
           " at once, the game's threads among them (ulimit -u); raise the limit (ulimit -u 1024)";
}
