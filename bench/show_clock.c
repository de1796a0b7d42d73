/* Loaded with LD_PRELOAD into the game and into the library floor program by
 * the benchmark, so that neither program carries code of the benchmark. It
 * notes the monotonic time
 *   - at which each show_video_bitmap returns, that is, when the library has
 *     handed a finished page to the X server, and
 *   - at which each clock_nanosleep of the main thread returns, that is, when
 *     the pacing wakes the loop for its next step, and
 *   - for each absolute sleep on the monotonic clock of the main thread (the
 *     pacing's), when it was asked for and the deadline asked for: the
 *     game's own schedule of steps, which load elsewhere cannot move.
 * The first show is written at once to the file named by RALLY_SHOW_CLOCK as
 * "first <ns>" (the benchmark waits for it to see the first page shown); at
 * exit all times are appended, "show <ns>", "wake <ns>", then "asked <ns>"
 * and "due <ns>" in pairs, one a line. The
 * calls go on to the real library unchanged (dlsym's object pointers are read
 * as function pointers, as POSIX allows). */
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

enum { MOST = 1 << 17 }; /* over half an hour at 60 steps a second */
static int64_t shownAt[MOST];
static int shows;
static int64_t wokenAt[MOST];
static int wakes;
static int64_t askedAt[MOST];
static int64_t dueAt[MOST];
static int dues;

static int64_t now(void)
{
    struct timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return (int64_t)time.tv_sec * 1000000000 + time.tv_nsec;
}

static void writeTimes(int flags, const char* tag, const int64_t* times, int count)
{
    const char* path = getenv("RALLY_SHOW_CLOCK");
    if (path == NULL)
        return;
    const int file = open(path, O_WRONLY | O_CREAT | flags, 0600);
    if (file < 0)
        return;
    char line[48];
    for (int i = 0; i < count; i++) {
        const int length = snprintf(line, sizeof line, "%s %lld\n", tag, (long long)times[i]);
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
    if (shows < MOST)
        shownAt[shows++] = now();
    if (shows == 1)
        writeTimes(O_TRUNC, "first", shownAt, 1);
    return result;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remain)
{
    static int (*real)(clockid_t, int, const struct timespec*, struct timespec*);
    if (real == NULL)
        *(void**)&real = dlsym(RTLD_NEXT, "clock_nanosleep");
    const int mainThread = gettid() == getpid();
    if (mainThread && clock == CLOCK_MONOTONIC && (flags & TIMER_ABSTIME) != 0 && dues < MOST) {
        askedAt[dues] = now();
        dueAt[dues++] = (int64_t)request->tv_sec * 1000000000 + request->tv_nsec;
    }
    const int result = real(clock, flags, request, remain);
    if (mainThread && wakes < MOST)
        wokenAt[wakes++] = now();
    return result;
}

__attribute__((destructor)) static void writeAllTimes(void)
{
    writeTimes(O_APPEND, "show", shownAt, shows);
    writeTimes(O_APPEND, "wake", wokenAt, wakes);
    const char* path = getenv("RALLY_SHOW_CLOCK");
    if (path == NULL)
        return;
    FILE* file = fopen(path, "a");
    if (file == NULL)
        return;
    for (int i = 0; i < dues; i++)
        fprintf(file, "asked %lld\ndue %lld\n", (long long)askedAt[i], (long long)dueAt[i]);
    fclose(file);
}
