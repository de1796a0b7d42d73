// The game's 8-bit bitmaps and the pictures read into them at start-up.
#pragma once

#include "startup_error.h"

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Creates an 8-bit memory bitmap of the given size, of the kind every frame
// is drawn on and from; `what` names it in the message of the StartupError
// thrown when the library cannot.
BITMAP* createFrameBitmap(int width, int height, const char* what);

// Why the first `size` bytes of a file are not the header of a BMP picture
// that the game hands to the library's reader, or "" when they are. The
// reader trusts the sizes it finds there, so the game refuses what it cannot
// read safely: sizes of 0, negative or above 8192, compressed pixels, and bit
// depths other than 1, 4, 8, 16, 24 and 32.
std::string checkBmpHeader(const unsigned char* bytes, std::size_t size);

// Why a file of `fileSize` bytes that starts with these `size` bytes is not a
// picture the game hands to the library's reader, or "" when it is: its
// header must pass checkBmpHeader, and the file must hold all that the header
// claims, the pixels starting past the headers and inside the file and every
// row of them there. The reader reads whatever the header claims, whatever
// the file holds, so a small file claiming much would keep it busy for long.
std::string checkBmpFile(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize);

// Reads the BMP picture `fileName` from the working directory and copies its
// top-left corner, of the size of `destination`, onto `destination`. `palette`
// receives the picture's colours. Throws StartupError, naming the file and the
// working directory, when the file is missing, unreadable, not a regular file,
// not a usable BMP or smaller than `destination`. The file is opened without
// waiting (a FIFO would block) and read through that one descriptor, so the
// file checked is the file read.
void copyPicture(const char* fileName, BITMAP* destination, RGB* palette);
