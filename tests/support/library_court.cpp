// The court as the library itself shows it at 8 bits: a 640x480 window at
// 8 bits, the court's picture blitted onto it with its palette, and what the
// X server then holds of the window written as a binary PPM. Run on a 24-bit
// server, it gives the colours every other depth is compared with.
//   usage: library_court PICTURES_DIRECTORY OUTPUT.ppm
#include <allegro.h>
#include <xalleg.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: library_court PICTURES_DIRECTORY OUTPUT.ppm\n");
        return 2;
    }
    if (allegro_init() != 0) {
        std::fprintf(stderr, "library_court: cannot initialise the library\n");
        return 1;
    }
    set_color_depth(8);
    if (set_gfx_mode(GFX_XWINDOWS, 640, 480, 0, 0) != 0) {
        std::fprintf(stderr, "library_court: cannot open an 8-bit window: %s\n", allegro_error);
        return 1;
    }
    PALETTE palette;
    BITMAP* court = load_bmp((std::string(argv[1]) + "/back256.bmp").c_str(), palette);
    if (court == nullptr) {
        std::fprintf(stderr, "library_court: cannot read back256.bmp in %s\n", argv[1]);
        return 1;
    }
    set_palette(palette);
    blit(court, screen, 0, 0, 0, 0, 640, 480);
    destroy_bitmap(court);

    XLockDisplay(_xwin.display);
    XSync(_xwin.display, False);
    XImage* image = XGetImage(_xwin.display, _xwin.window, 0, 0, 640, 480, AllPlanes, ZPixmap);
    XUnlockDisplay(_xwin.display);
    if (image == nullptr || image->red_mask != 0xff0000 || image->green_mask != 0xff00 || image->blue_mask != 0xff) {
        std::fprintf(stderr, "library_court: the X server's image is not of 8 bits a colour\n");
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "library_court: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out, "P6\n640 480\n255\n");
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                          static_cast<unsigned char>(pixel)};
            std::fwrite(rgb, 1, 3, out);
        }
    XDestroyImage(image);
    return std::fclose(out) == 0 ? 0 : 1;
}
END_OF_MAIN()
