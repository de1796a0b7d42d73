/* Loaded into the game with LD_PRELOAD by the traps test: every pread takes
 * a quarter of a second more, so that reading the pictures lasts seconds
 * and a signal can be sent while they are read. The call goes on to the real
 * C library unchanged (dlsym's object pointer read as a function pointer, as
 * POSIX allows). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*Pread)(int, void*, size_t, off_t);

static ssize_t slowly(const char* name, int descriptor, void* bytes, size_t count, off_t offset)
{
    static Pread real[2];
    const int which = name[5] == '6';
    if (real[which] == NULL)
        *(void**)&real[which] = dlsym(RTLD_NEXT, name);
    const struct timespec pause = {0, 250 * 1000000};
    nanosleep(&pause, NULL);
    return real[which](descriptor, bytes, count, offset);
}

ssize_t pread(int descriptor, void* bytes, size_t count, off_t offset)
{
    return slowly("pread", descriptor, bytes, count, offset);
}

ssize_t pread64(int descriptor, void* bytes, size_t count, off_t offset)
{
    return slowly("pread64", descriptor, bytes, count, offset);
}
