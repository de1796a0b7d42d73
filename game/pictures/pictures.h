// The game's 8-bit bitmaps, and its own checked reader of the BMP pictures
// they are made from: every picture read and checked before the window opens.
#pragma once

#include "ending/startup_error.h"

#include <allegro.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Creates an 8-bit memory bitmap of the given size, of the kind every frame
// is drawn on and from; `what` names it in the message of the StartupError
// thrown when the library cannot.
BITMAP* createFrameBitmap(int width, int height, const char* what);

// The top-left corner of a picture as read: 8-bit palette indices, row by
// row from the top, and a palette of all 256 entries (6 bits a component, as
// the library's); entries the file does not define are black. A picture of
// 16, 24 or 32 bits a pixel is given a palette of its own colours (at the
// palette's 6 bits), or, with more than 256 of them, a 6 x 6 x 6 cube of
// colours to which each pixel is rounded.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // width * height
    // On the heap, as the pixels: ten pictures' palettes would take 10 KB
    // of a stack that may be small (ulimit -s).
    std::vector<RGB> palette = std::vector<RGB>(PAL_SIZE, RGB{0, 0, 0, 0});
};

// Why the first `size` bytes of a file of `fileSize` bytes (its headers, its
// colour masks and its palette, or as much of them as it holds) are not a BMP
// picture the game reads, or "" when they are. The game reads the Windows
// headers of 40, 52, 56, 108 (V4) and 124 (V5) bytes and larger, OS/2's of
// 12 and 64 bytes; 1, 4 and 8-bit pixels, uncompressed or RLE4/RLE8, 16 and
// 32-bit ones plain or in bit fields, 24-bit ones; bottom-up and top-down
// rows; sizes of 1 to 8192 a side. The pixels must start where the headers
// and the palette end (a deeper picture's palette, which is not read, of any
// length), give or take a gap of up to 1024 bytes (and a colour profile
// placed there), and the file must hold every row an uncompressed picture
// claims. A palette holds as many entries as the header's count of colours
// used says; the rest are black. Each refusal says why, and what to do where something can
// be done.
std::string checkBmpFile(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize);

// Why these first `size` bytes are not the beginning of a BMP picture the
// game reads, as checkBmpFile says of a file that holds all they claim.
std::string checkBmpHeader(const unsigned char* bytes, std::size_t size);

// How many of a file's first bytes checkBmpFile needs at most.
constexpr std::size_t bmpHeadRoom = 4096;

// Reads the BMP picture `fileName` from the working directory, checked as
// checkBmpFile says, and returns its top-left `width` x `height` corner. The
// file is opened without waiting (a FIFO would block) and only its headers,
// its palette and its rows are read, through that one descriptor, so the
// file checked is the file read, and a file's size beyond what it claims
// costs nothing. RLE pixels are decoded by the game itself, never past a
// row's padded end or the last row, nor more than a megabyte past the most
// a sound encoding of the picture takes. Throws StartupError, naming the file and the
// working directory, when the file is missing, unreadable, not a regular
// file, not a picture the game reads, or smaller than width x height.
Picture readPicture(const char* fileName, int width, int height);

// The ten pictures of the game, read in the order of their names here.
struct GamePictures {
    std::array<Picture, 8> ball;  // N0.bmp ... N7.bmp, 32 x 26
    Picture paddle;               // paddle.bmp, 15 x 30
    Picture court;                // back256.bmp, 640 x 480; its palette is the screen's
};
GamePictures readGamePictures();
std::array<Picture, 8> readBallPictures();
Picture readPaddlePicture();

// Copies `picture` onto the top-left corner of the 8-bit `destination`.
void copyPicture(const Picture& picture, BITMAP* destination);

// Reads `fileName` (as readPicture does) in the size of `destination`, copies
// it onto it, and gives its palette.
void copyPicture(const char* fileName, BITMAP* destination, RGB* palette);
