/* Loaded into the game with LD_PRELOAD by the tests: it records every bitmap
 * the program makes, video bitmaps and memory bitmaps alike (the pictures the
 * library's reader returns are memory bitmaps), and how often each is
 * destroyed, and writes that to the file named by RALLY_BITMAP_LEDGER just
 * before the library shuts down at exit (the library's own shutdown would
 * tidy away what the game forgot). The calls go on to the real library
 * unchanged (dlsym's object pointers are read as function pointers, as POSIX
 * allows). One line per bitmap, in the order they were made:
 *   <kind> <width>x<height> destroyed <count>
 * where the kind is video, system or memory.
 *
 * The library makes bitmaps through its own public functions too (a memory
 * bitmap through create_bitmap_ex, a video bitmap through sub-bitmaps of the
 * screen); only the outermost call of a thread is recorded, so that each
 * bitmap a caller asked for is one line.
 *
 * When the game called allegro_init (whether or not it succeeded), a last
 * line says so:
 *   library started
 * The file is written at exit even when the library was never initialised,
 * so an empty ledger says the game made nothing and never started it.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct BITMAP BITMAP;

enum { MOST = 256 };
static BITMAP* created[MOST];
static const char* kinds[MOST];
static int sizes[MOST][2];
static int destroyed[MOST];
static int count;
static int reported;
static int libraryStarted;
static __thread int depth; /* calls of ours under way in this thread */

static void report(void)
{
    const char* path = getenv("RALLY_BITMAP_LEDGER");
    if (reported || path == NULL)
        return;
    reported = 1;
    FILE* file = fopen(path, "w");
    if (file == NULL)
        return;
    for (int i = 0; i < count; i++)
        fprintf(file, "%s %dx%d destroyed %d\n", kinds[i], sizes[i][0], sizes[i][1], destroyed[i]);
    if (libraryStarted)
        fprintf(file, "library started\n");
    fclose(file);
}

static void record(BITMAP* bitmap, const char* kind, int width, int height)
{
    if (bitmap == NULL || depth != 1 || reported || count >= MOST)
        return;
    created[count] = bitmap;
    kinds[count] = kind;
    sizes[count][0] = width;
    sizes[count][1] = height;
    destroyed[count] = 0;
    count++;
}

static void* real(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

BITMAP* create_video_bitmap(int width, int height)
{
    BITMAP* (*next)(int, int);
    *(void**)&next = real("create_video_bitmap");
    depth++;
    BITMAP* bitmap = next(width, height);
    record(bitmap, "video", width, height);
    depth--;
    return bitmap;
}

BITMAP* create_system_bitmap(int width, int height)
{
    BITMAP* (*next)(int, int);
    *(void**)&next = real("create_system_bitmap");
    depth++;
    BITMAP* bitmap = next(width, height);
    record(bitmap, "system", width, height);
    depth--;
    return bitmap;
}

BITMAP* create_bitmap(int width, int height)
{
    BITMAP* (*next)(int, int);
    *(void**)&next = real("create_bitmap");
    depth++;
    BITMAP* bitmap = next(width, height);
    record(bitmap, "memory", width, height);
    depth--;
    return bitmap;
}

BITMAP* create_bitmap_ex(int colourDepth, int width, int height)
{
    BITMAP* (*next)(int, int, int);
    *(void**)&next = real("create_bitmap_ex");
    depth++;
    BITMAP* bitmap = next(colourDepth, width, height);
    record(bitmap, "memory", width, height);
    depth--;
    return bitmap;
}

void destroy_bitmap(BITMAP* bitmap)
{
    void (*next)(BITMAP*);
    *(void**)&next = real("destroy_bitmap");
    if (!reported && bitmap != NULL && depth == 0) {
        /* The newest record of this address: a freed address may be reused. */
        for (int i = count - 1; i >= 0; i--) {
            if (created[i] == bitmap) {
                destroyed[i]++;
                break;
            }
        }
    }
    depth++;
    next(bitmap);
    depth--;
}

/* Exit functions run newest first: registered after the library's own, this
 * report runs before the library shuts down. */
int _install_allegro_version_check(int system, int* errnoLocation, int (*atexitFunction)(void (*)(void)),
                                   int version)
{
    int (*next)(int, int*, int (*)(void (*)(void)), int);
    *(void**)&next = real("_install_allegro_version_check");
    int result = next(system, errnoLocation, atexitFunction, version);
    libraryStarted = 1;
    atexitFunction(report);
    return result;
}

__attribute__((destructor)) static void reportIfNotYet(void)
{
    report();
}
