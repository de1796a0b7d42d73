/* Loaded with LD_PRELOAD into the game and into the library floor program by
 * the benchmark, so that neither program carries code of the benchmark: it
 * notes the monotonic time at which each show_video_bitmap returns, that is,
 * when the library has handed a finished page to the X server. The first time
 * is written at once to the file named by RALLY_SHOW_CLOCK (the benchmark
 * waits for it to see the first page shown); all times, the first again
 * among them, are appended at exit, one line of nanoseconds each. The call
 * goes on to the real library unchanged (dlsym's object pointer is read as a
 * function pointer, as POSIX allows). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct BITMAP BITMAP;

enum { MOST = 1 << 17 }; /* over half an hour at 60 pages a second */
static int64_t shownAt[MOST];
static int count;

static int64_t now(void)
{
    struct timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return (int64_t)time.tv_sec * 1000000000 + time.tv_nsec;
}

static void writeTimes(int flags, int from, int to)
{
    const char* path = getenv("RALLY_SHOW_CLOCK");
    if (path == NULL)
        return;
    const int file = open(path, O_WRONLY | O_CREAT | flags, 0600);
    if (file < 0)
        return;
    char line[32];
    for (int i = from; i < to; i++) {
        const int length = snprintf(line, sizeof line, "%lld\n", (long long)shownAt[i]);
        if (write(file, line, (size_t)length) != length)
            break;
    }
    close(file);
}

int show_video_bitmap(BITMAP* bitmap)
{
    static int (*real)(BITMAP*);
    if (real == NULL)
        *(void**)&real = dlsym(RTLD_NEXT, "show_video_bitmap");
    const int result = real(bitmap);
    if (count < MOST)
        shownAt[count++] = now();
    if (count == 1)
        writeTimes(O_TRUNC, 0, 1);
    return result;
}

__attribute__((destructor)) static void writeAllTimes(void)
{
    writeTimes(O_APPEND, 0, count);
}
