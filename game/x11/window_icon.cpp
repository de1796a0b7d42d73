// The window's icon: the 48-pixel icon's pixels put into a pixmap of the
// screen's depth, handed to the window manager in the window's WM_HINTS.
#include "x11/window_icon.h"

#include "icons/rally-icons.h"
#include "x11/x_link.h"

#include <allegro.h>
#include <X11/Xutil.h>

#include <climits>
#include <cstdlib>

// The library's X11 port reads its window icon, XPM data, from this variable
// when it sets its window's hints. Its headers do not declare it, so we do.
extern "C" void* allegro_icon;

namespace {

// One 8-bit colour component in a TrueColor pixel's field `mask`: its top
// bits, as many as the field has, as the X server allocates it.
unsigned long component(unsigned int value, unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        shift++;
    }
    int bits = 0;
    while (mask >> bits != 0)
        bits++;
    const unsigned long wide = value * 257UL;  // as 16 bits, as X colours are given
    return (bits >= 16 ? wide : wide >> (16 - bits)) << shift;
}

// The X pixel of each of the icon's colours (0xAARRGGBB), for the screen's
// visual. On a TrueColor visual it is computed here, with no round trip to
// the X server per colour (an XPM handed to the library costs one each);
// any other visual has its colours allocated. False where one cannot be.
bool iconPixels(Display* display, unsigned long* pixels, int count)
{
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    for (int i = 0; i < count; i++) {
        const unsigned int colour = rally_icon_colours[i];
        const unsigned int red = (colour >> 16) & 0xff;
        const unsigned int green = (colour >> 8) & 0xff;
        const unsigned int blue = colour & 0xff;
        if (visual->c_class == TrueColor) {
            pixels[i] = component(red, visual->red_mask) | component(green, visual->green_mask) |
                        component(blue, visual->blue_mask);
            continue;
        }
        XColor allocated = {};
        allocated.red = static_cast<unsigned short>(red * 257);
        allocated.green = static_cast<unsigned short>(green * 257);
        allocated.blue = static_cast<unsigned short>(blue * 257);
        if (XAllocColor(display, DefaultColormap(display, screen), &allocated) == 0)
            return false;
        pixels[i] = allocated.pixel;
    }
    return true;
}

// The 48-pixel icon as a pixmap of the screen's depth; None where it cannot
// be made.
Pixmap iconPixmap(Display* display, Window window)
{
    const int codes = sizeof rally_icon_codes - 1;
    unsigned long colourPixels[codes];
    if (!iconPixels(display, colourPixels, codes))
        return None;
    unsigned long pixelOfCode[UCHAR_MAX + 1] = {};
    for (int i = 0; i < codes; i++)
        pixelOfCode[static_cast<unsigned char>(rally_icon_codes[i])] = colourPixels[i];

    const int screen = DefaultScreen(display);
    const int depth = DefaultDepth(display, screen);
    const unsigned int size = static_cast<unsigned int>(rally_icon_sizes[0]);
    // Made in this process's memory; XDestroyImage frees the data.
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned int>(depth), ZPixmap,
                                 0, nullptr, size, size, 32, 0);
    if (image == nullptr)
        return None;
    image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * size));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return None;
    }
    const char* code = rally_icon_pixels[0];
    for (int y = 0; y < static_cast<int>(size); y++)
        for (int x = 0; x < static_cast<int>(size); x++)
            XPutPixel(image, x, y, pixelOfCode[static_cast<unsigned char>(*code++)]);

    const Pixmap pixmap = XCreatePixmap(display, window, size, size, static_cast<unsigned int>(depth));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, size, size);
    XFreeGC(display, gc);
    XDestroyImage(image);
    return pixmap;
}

// The library's own hints for its window, set again each time it opens the
// window or closes a mode.
void (*libraryWindowDefaults)() = nullptr;

// The icon's pixmap, made once for the library's connection: the library
// calls for the hints anew when its window or mode changes, and a pixmap made
// each time would pile up on the X server until the game ends.
Display* iconDisplay = nullptr;
Pixmap icon = None;

// Called by the library, which holds its lock, with its window made.
void windowDefaultsWithIcon()
{
    libraryWindowDefaults();
    Display* display = libraryDisplay();
    const Window window = windowManagersWindow();
    if (display == nullptr || window == None)
        return;
    if (iconDisplay != display) {
        iconDisplay = display;
        icon = iconPixmap(display, window);
    }
    if (icon == None)
        return;
    // The library's hints, with the icon beside them; the icon is opaque,
    // so it has no mask.
    XWMHints hints = {};
    hints.flags = InputHint | StateHint | WindowGroupHint | IconPixmapHint | IconMaskHint;
    hints.input = True;
    hints.initial_state = NormalState;
    hints.window_group = window;
    hints.icon_pixmap = icon;
    hints.icon_mask = None;
    XSetWMHints(display, window, &hints);
}

}  // namespace

void setWindowIcon()
{
    // Handed an XPM, the library's X port has libXpm make the pixmap, which
    // asks the X server for each of its colours in a round trip of its own:
    // the game gives it no XPM (not the library's own icon either) and adds
    // its pixmap to the library's hints instead.
    allegro_icon = nullptr;
    if (libraryWindowDefaults == nullptr)
        libraryWindowDefaults = replaceWindowDefaults(windowDefaultsWithIcon);
}
