/* Writes icon number N (0 for the first) of the _NET_WM_ICON property of the
 * X window whose id is given to stdout as a binary PPM. Status 1, with a line
 * on stderr, when the window has no such icon; 3 when one of its pixels is
 * not opaque.
 *   usage: window_icons WINDOW-ID N */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: window_icons WINDOW-ID N\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "window_icons: cannot open the display\n");
        return 1;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const long wanted = strtol(argv[2], NULL, 10);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = NULL;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1L << 24, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) != Success ||
        type != XA_CARDINAL || format != 32) {
        fprintf(stderr, "window_icons: the window has no _NET_WM_ICON\n");
        if (data != NULL)
            XFree(data);
        XCloseDisplay(display);
        return 1;
    }
    /* Format 32 data comes as longs. */
    const unsigned long* values = (const unsigned long*)data;
    unsigned long at = 0;
    for (long icon = 0; at + 2 <= count; icon++) {
        const unsigned long width = values[at], height = values[at + 1];
        if (at + 2 + width * height > count)
            break;
        if (icon == wanted) {
            printf("P6\n%lu %lu\n255\n", width, height);
            int opaque = 1;
            for (unsigned long i = 0; i < width * height; i++) {
                const unsigned long argb = values[at + 2 + i] & 0xFFFFFFFFul;
                opaque = opaque && (argb >> 24) == 0xFF;
                putchar((int)((argb >> 16) & 0xFF));
                putchar((int)((argb >> 8) & 0xFF));
                putchar((int)(argb & 0xFF));
            }
            XFree(data);
            XCloseDisplay(display);
            return opaque ? 0 : 3;
        }
        at += 2 + width * height;
    }
    fprintf(stderr, "window_icons: the window's _NET_WM_ICON has no icon %ld\n", wanted);
    XFree(data);
    XCloseDisplay(display);
    return 1;
}
