// BMP files built byte by byte, sound or spoiled on purpose.
#pragma once

#include <cstdint>
#include <string>

struct BmpShape {
    std::int32_t width = 4;
    std::int32_t height = 4;
    std::uint32_t infoSize = 40;     // 40: Windows header; 12: OS/2 header
    std::uint16_t bitsPerPixel = 8;
    std::uint32_t compression = 0;  // 1 and 2: run-length encoded
};

inline void putLittleEndian(std::string& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; i++)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The bytes of one row of `width` pixels at `bitsPerPixel`, each of colour
// `colour` (a palette index up to 8 bits a pixel, the grey (colour, colour,
// colour) above), padded to a whole number of 4-byte words.
inline std::string bmpRow(std::int32_t width, int bitsPerPixel, int colour)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bitsPerPixel);
    const std::uint32_t rowSize = (bits + 31) / 32 * 4;
    std::string row;
    if (bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8) {
        // The index repeated across each byte, as many times as it fits.
        int pattern = 0;
        for (int bit = 0; bit < 8; bit += bitsPerPixel)
            pattern = pattern << bitsPerPixel | (colour & ((1 << bitsPerPixel) - 1));
        row.assign(static_cast<std::size_t>((width * bitsPerPixel + 7) / 8), static_cast<char>(pattern));
    } else {
        const int grey = colour & 0xff;
        const int grey5 = grey >> 3;
        for (std::int32_t x = 0; x < width; x++) {
            if (bitsPerPixel == 16)
                putLittleEndian(row, static_cast<std::uint32_t>(grey5 << 10 | grey5 << 5 | grey5), 2);
            else
                putLittleEndian(row, static_cast<std::uint32_t>(grey << 16 | grey << 8 | grey), bitsPerPixel / 8);
        }
    }
    row.resize(rowSize, '\0');
    return row;
}

// The file of a picture of the given shape whose every pixel is `colour`,
// with a grey palette (of 2, 16 or 256 entries up to 8 bits a pixel, none
// above). Pixel rows are written only for sizes up to 1024 a side, so that a
// header may claim far more than the file holds.
inline std::string bmpBytes(const BmpShape& shape, int colour = 1)
{
    const bool os2 = shape.infoSize == 12;
    const int bits = shape.bitsPerPixel;
    const std::uint32_t paletteEntries = bits == 1 ? 2 : bits == 4 ? 16 : bits <= 8 ? 256 : 0;
    const std::uint32_t paletteSize = paletteEntries * (os2 ? 3 : 4);
    const std::uint32_t pixelOffset = 14 + shape.infoSize + paletteSize;
    std::string pixels;
    if (shape.width > 0 && shape.width <= 1024 && shape.height != 0 && shape.height <= 1024 &&
        shape.height >= -1024) {
        const std::int32_t rows = shape.height < 0 ? -shape.height : shape.height;
        const std::string row =
            bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32
                ? bmpRow(shape.width, bits, colour)
                : std::string(static_cast<std::size_t>((shape.width + 3) / 4 * 4), static_cast<char>(colour));
        for (std::int32_t y = 0; y < rows; y++)
            pixels += row;
    }
    std::string bytes = "BM";
    putLittleEndian(bytes, pixelOffset + static_cast<std::uint32_t>(pixels.size()), 4);
    putLittleEndian(bytes, 0, 4);
    putLittleEndian(bytes, pixelOffset, 4);
    putLittleEndian(bytes, shape.infoSize, 4);
    if (os2) {
        putLittleEndian(bytes, static_cast<std::uint32_t>(shape.width), 2);
        putLittleEndian(bytes, static_cast<std::uint32_t>(shape.height), 2);
        putLittleEndian(bytes, 1, 2);
        putLittleEndian(bytes, shape.bitsPerPixel, 2);
    } else {
        putLittleEndian(bytes, static_cast<std::uint32_t>(shape.width), 4);
        putLittleEndian(bytes, static_cast<std::uint32_t>(shape.height), 4);
        putLittleEndian(bytes, 1, 2);
        putLittleEndian(bytes, shape.bitsPerPixel, 2);
        putLittleEndian(bytes, shape.compression, 4);
        putLittleEndian(bytes, static_cast<std::uint32_t>(pixels.size()), 4);
        putLittleEndian(bytes, 2835, 4);
        putLittleEndian(bytes, 2835, 4);
        putLittleEndian(bytes, paletteEntries, 4);
        putLittleEndian(bytes, paletteEntries, 4);
        if (shape.infoSize > 40)
            bytes.append(shape.infoSize - 40, '\0');
    }
    for (std::uint32_t i = 0; i < paletteEntries; i++) {
        const char grey = static_cast<char>(i * 255 / (paletteEntries - 1));
        bytes.append(3, grey);
        if (!os2)
            bytes += '\0';
    }
    return bytes + pixels;
}
