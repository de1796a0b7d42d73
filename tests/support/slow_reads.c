/* Loaded into the game with LD_PRELOAD: every pread takes RALLY_READ_PAUSE
 * milliseconds more (250 when it is not set), so that reading the pictures
 * lasts seconds and a signal can be sent while they are read (the traps
 * test); and with RALLY_READ_COUNTS naming a file, the bytes each file gave
 * are counted and written there as the game exits, "<bytes> <path>" a line
 * (the startup test, which sees what a picture costs to read). The game reads
 * its pictures with pread alone. The call goes on to the real C library
 * unchanged (dlsym's object pointer read as a function pointer, as POSIX
 * allows). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*Pread)(int, void*, size_t, off_t);

enum { MOST_FILES = 64 };
static struct {
    char path[512];
    long long bytes;
} counted[MOST_FILES];
static int files;

/* Only the game's main thread reads its pictures: no lock. */
static void countRead(int descriptor, ssize_t got)
{
    if (got <= 0 || getenv("RALLY_READ_COUNTS") == NULL)
        return;
    char link[64];
    char path[512];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0)
        return;
    path[length] = '\0';
    int i = 0;
    while (i < files && strcmp(counted[i].path, path) != 0)
        i++;
    if (i == files) {
        if (files == MOST_FILES)
            return;
        memcpy(counted[files].path, path, (size_t)length + 1);
        files++;
    }
    counted[i].bytes += got;
}

static ssize_t slowly(const char* name, int descriptor, void* bytes, size_t size, off_t offset)
{
    static Pread real[2];
    const int which = name[5] == '6';
    if (real[which] == NULL)
        *(void**)&real[which] = dlsym(RTLD_NEXT, name);
    const char* pause = getenv("RALLY_READ_PAUSE");
    const long milliseconds = pause == NULL ? 250 : strtol(pause, NULL, 10);
    if (milliseconds > 0) {
        const struct timespec wait = {milliseconds / 1000, milliseconds % 1000 * 1000000};
        nanosleep(&wait, NULL);
    }
    const ssize_t got = real[which](descriptor, bytes, size, offset);
    countRead(descriptor, got);
    return got;
}

ssize_t pread(int descriptor, void* bytes, size_t size, off_t offset)
{
    return slowly("pread", descriptor, bytes, size, offset);
}

ssize_t pread64(int descriptor, void* bytes, size_t size, off_t offset)
{
    return slowly("pread64", descriptor, bytes, size, offset);
}

__attribute__((destructor)) static void writeCounts(void)
{
    const char* path = getenv("RALLY_READ_COUNTS");
    if (path == NULL)
        return;
    FILE* file = fopen(path, "w");
    if (file == NULL)
        return;
    for (int i = 0; i < files; i++)
        fprintf(file, "%lld %s\n", counted[i].bytes, counted[i].path);
    fclose(file);
}
