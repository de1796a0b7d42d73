/* Writes the icon that the X window whose id is given asks its window
 * manager to show (the icon pixmap of its WM_HINTS) to stdout as a binary
 * PPM, read back from the X server pixel by pixel. Status 1, with a line on
 * stderr, when the window has no icon pixmap. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

/* One colour component of a TrueColor pixel, widened to 8 bits. */
static unsigned component(unsigned long pixel, unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        shift++;
    }
    unsigned long value = (pixel >> shift) & mask;
    int bits = 0;
    for (unsigned long m = mask; m != 0; m >>= 1)
        bits++;
    return bits >= 8 ? (unsigned)(value >> (bits - 8)) : (unsigned)(value << (8 - bits));
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: window_icon WINDOW-ID\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "window_icon: cannot open the display\n");
        return 1;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    XWMHints* hints = XGetWMHints(display, window);
    if (hints == NULL || (hints->flags & IconPixmapHint) == 0 || hints->icon_pixmap == None) {
        fprintf(stderr, "window_icon: the window has no icon pixmap\n");
        return 1;
    }
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    XGetGeometry(display, hints->icon_pixmap, &root, &x, &y, &width, &height, &border, &depth);
    XImage* image = XGetImage(display, hints->icon_pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    if (image == NULL || visual->class != TrueColor || depth != (unsigned)DefaultDepth(display, DefaultScreen(display))) {
        fprintf(stderr, "window_icon: cannot read the icon pixmap (depth %u)\n", depth);
        return 1;
    }
    printf("P6\n%u %u\n255\n", width, height);
    for (unsigned row = 0; row < height; row++)
        for (unsigned column = 0; column < width; column++) {
            const unsigned long pixel = XGetPixel(image, (int)column, (int)row);
            putchar((int)component(pixel, visual->red_mask));
            putchar((int)component(pixel, visual->green_mask));
            putchar((int)component(pixel, visual->blue_mask));
        }
    XDestroyImage(image);
    XFree(hints);
    XCloseDisplay(display);
    return 0;
}
