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

// The file of an 8-bit picture of the given shape whose every pixel is
// `colour`, with a grey palette. Pixel rows are written only for sizes up to
// 1024 a side, so that a header may claim far more than the file holds.
inline std::string bmpBytes(const BmpShape& shape, int colour = 1)
{
    const bool os2 = shape.infoSize == 12;
    const std::uint32_t paletteSize = os2 ? 256 * 3 : 256 * 4;
    const std::uint32_t pixelOffset = 14 + shape.infoSize + paletteSize;
    std::string pixels;
    if (shape.width > 0 && shape.width <= 1024 && shape.height != 0 && shape.height <= 1024 &&
        shape.height >= -1024) {
        const std::int32_t rows = shape.height < 0 ? -shape.height : shape.height;
        const std::int32_t rowSize = (shape.width + 3) / 4 * 4;
        pixels.assign(static_cast<std::size_t>(rowSize * rows), static_cast<char>(colour));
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
        putLittleEndian(bytes, 256, 4);
        putLittleEndian(bytes, 256, 4);
        if (shape.infoSize > 40)
            bytes.append(shape.infoSize - 40, '\0');
    }
    for (int i = 0; i < 256; i++) {
        bytes.append(3, static_cast<char>(i));
        if (!os2)
            bytes += '\0';
    }
    return bytes + pixels;
}
