// Video bitmaps and the pictures read into them at start-up.
#pragma once

#include "startup_error.h"

#include <allegro.h>

#include <cstddef>
#include <string>

// Creates a video bitmap of the given size; `what` names it in the message of
// the StartupError thrown when the library cannot.
BITMAP* createVideoBitmap(int width, int height, const char* what);

// Why the first `size` bytes of a file are not the header of a BMP picture
// that the game hands to the library's reader, or "" when they are. The
// reader trusts the sizes it finds there, so the game refuses what it cannot
// read safely: sizes of 0, negative or above 8192, and compressed pixels.
std::string checkBmpHeader(const unsigned char* bytes, std::size_t size);

// Reads the BMP picture `fileName` from the working directory and copies its
// top-left corner, of the size of `destination`, onto `destination`. `palette`
// receives the picture's colours. Throws StartupError, naming the file and the
// working directory, when the file is missing, unreadable, not a usable BMP or
// smaller than `destination`.
void copyPicture(const char* fileName, BITMAP* destination, RGB* palette);
