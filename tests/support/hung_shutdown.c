/* Loaded into the game with LD_PRELOAD by the traps test: the X library's
 * XCloseDisplay, which the Allegro library calls as it shuts down at exit,
 * never returns, as the library's shutdown has been seen to hang on its
 * input thread's lock. The game must end all the same. */
#define _GNU_SOURCE
#include <unistd.h>

typedef struct _XDisplay Display;

int XCloseDisplay(Display* display)
{
    (void)display;
    for (;;)
        pause();
}
