/* Loaded into the game with LD_PRELOAD by the tests: it records every video
 * bitmap the game creates and how often each is destroyed, and writes that to
 * the file named by RALLY_BITMAP_LEDGER just before the library shuts down at
 * exit (the library's own shutdown would tidy away what the game forgot).
 * The calls go on to the real library unchanged (dlsym's object pointers are
 * read as function pointers, as POSIX allows). One line per bitmap:
 *   <width>x<height> destroyed <count>
 * and, when the game called allegro_init (whether or not it succeeded), a last line:
 *   library started
 * The file is written at exit even when the library was never initialised,
 * so an empty ledger says the game made nothing and never started it.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct BITMAP BITMAP;

enum { MOST = 64 };
static BITMAP* created[MOST];
static int sizes[MOST][2];
static int destroyed[MOST];
static int count;
static int reported;
static int libraryStarted;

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
        fprintf(file, "%dx%d destroyed %d\n", sizes[i][0], sizes[i][1], destroyed[i]);
    if (libraryStarted)
        fprintf(file, "library started\n");
    fclose(file);
}

BITMAP* create_video_bitmap(int width, int height)
{
    BITMAP* (*real)(int, int);
    *(void**)&real = dlsym(RTLD_NEXT, "create_video_bitmap");
    BITMAP* bitmap = real(width, height);
    if (bitmap != NULL && count < MOST) {
        created[count] = bitmap;
        sizes[count][0] = width;
        sizes[count][1] = height;
        destroyed[count] = 0;
        count++;
    }
    return bitmap;
}

void destroy_bitmap(BITMAP* bitmap)
{
    void (*real)(BITMAP*);
    *(void**)&real = dlsym(RTLD_NEXT, "destroy_bitmap");
    if (!reported && bitmap != NULL) {
        /* The newest record of this address: a freed address may be reused. */
        for (int i = count - 1; i >= 0; i--) {
            if (created[i] == bitmap) {
                destroyed[i]++;
                break;
            }
        }
    }
    real(bitmap);
}

/* Exit functions run newest first: registered after the library's own, this
 * report runs before the library shuts down. */
int _install_allegro_version_check(int system, int* errnoLocation, int (*atexitFunction)(void (*)(void)),
                                   int version)
{
    int (*real)(int, int*, int (*)(void (*)(void)), int);
    *(void**)&real = dlsym(RTLD_NEXT, "_install_allegro_version_check");
    int result = real(system, errnoLocation, atexitFunction, version);
    libraryStarted = 1;
    atexitFunction(report);
    return result;
}

__attribute__((destructor)) static void reportIfNotYet(void)
{
    report();
}
