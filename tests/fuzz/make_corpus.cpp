// make_corpus: writes the fuzzer's seed pictures into a directory: a sound
// picture in each form the reader takes (1, 4, 8, 16, 24 and 32 bits,
// Windows headers of 40, 52, 56, 108 (V4) and 124 (V5) bytes, OS/2's of 12
// and 64, bit fields, top-down rows, RLE8 and RLE4), and the traps the game
// refuses (pixels claimed past the end or far past the palette, a header
// claiming far more than the file holds, a cut file, odd bit depths, RLE runs
// past their row, overlapping masks). The name says what the game does
// with each: "sound-" ones load, "refused-" ones are refused; the replay test
// checks that. The committed tests/fuzz/corpus/ is its output, plus a copy of
// one of the ball's own frames.
//
//   usage: make_corpus OUTPUT_DIR
#include "bmp_bytes.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string withField(std::string bytes, std::size_t offset, std::uint32_t value, int size)
{
    std::string field;
    putLittleEndian(field, value, size);
    return bytes.replace(offset, static_cast<std::size_t>(size), field);
}

// The picture with its red, green and blue masks (in a header of 52 bytes
// or more) set.
std::string withMasks(std::string bytes, std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return withField(withField(withField(bytes, 54, red, 4), 58, green, 4), 62, blue, 4);
}

// An 8-bit (or, with `fourBits`, 4-bit) picture whose pixels are
// run-length encoded: each row one run of `colour`, then end of line, and
// end of picture after the last.
std::string rlePicture(int width, int height, bool fourBits)
{
    std::string pixels;
    for (int y = 0; y < height; y++) {
        pixels += static_cast<char>(width);
        pixels += static_cast<char>(fourBits ? 0x35 : y % 200);
        pixels += std::string("\0\0", 2);
    }
    pixels += std::string("\0\1", 2);
    const BmpShape shape = {width, height, 40, static_cast<std::uint16_t>(fourBits ? 4 : 8),
                            static_cast<std::uint32_t>(fourBits ? 2 : 1)};
    // The header and palette of an uncompressed picture of that shape.
    const std::string plain = bmpBytes(shape);
    const std::size_t rowSize = (static_cast<std::size_t>(width) * shape.bitsPerPixel + 31) / 32 * 4;
    const std::size_t headers = plain.size() - static_cast<std::size_t>(height) * rowSize;
    std::string bytes = plain.substr(0, headers) + pixels;
    bytes = withField(bytes, 2, static_cast<std::uint32_t>(bytes.size()), 4);
    return withField(bytes, 34, static_cast<std::uint32_t>(pixels.size()), 4);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_corpus OUTPUT_DIR\n";
        return 2;
    }
    const std::string ball = bmpBytes({32, 26}, 7);
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"sound-1-bit.bmp", bmpBytes({32, 26, 40, 1}, 1)},
        {"sound-4-bit.bmp", bmpBytes({33, 26, 40, 4}, 5)},
        {"sound-8-bit.bmp", ball},
        {"sound-16-bit.bmp", bmpBytes({32, 26, 40, 16}, 200)},
        {"sound-24-bit.bmp", bmpBytes({33, 27, 40, 24}, 90)},
        {"sound-32-bit.bmp", bmpBytes({32, 26, 40, 32}, 40)},
        {"sound-os2-1-bit.bmp", bmpBytes({32, 26, 12, 1}, 1)},
        {"sound-os2-4-bit.bmp", bmpBytes({32, 26, 12, 4}, 11)},
        {"sound-os2-8-bit.bmp", bmpBytes({32, 26, 12, 8}, 77)},
        {"sound-os2-24-bit.bmp", bmpBytes({32, 26, 12, 24}, 130)},
        {"sound-rle8.bmp", rlePicture(32, 26, false)},
        {"sound-rle4.bmp", rlePicture(32, 26, true)},
        {"sound-top-down.bmp", bmpBytes({32, -26}, 7)},
        {"sound-top-down-24-bit.bmp", bmpBytes({32, -26, 40, 24}, 90)},
        {"sound-v4-8-bit.bmp", bmpBytes({32, 26, 108}, 7)},
        {"sound-v5-8-bit.bmp", bmpBytes({32, 26, 124}, 7)},
        {"sound-v5-24-bit.bmp", bmpBytes({32, 26, 124, 24}, 90)},
        {"sound-52-byte-header.bmp", bmpBytes({32, 26, 52}, 7)},
        {"sound-56-byte-header.bmp", bmpBytes({32, 26, 56}, 7)},
        {"sound-os2-64-byte-header.bmp", bmpBytes({32, 26, 64}, 7)},
        {"sound-v4-16-bit-bit-fields.bmp", withMasks(bmpBytes({32, 26, 108, 16, 3}, 200), 0xF800, 0x07E0, 0x001F)},
        {"sound-v5-32-bit-bit-fields.bmp", withMasks(bmpBytes({32, 26, 124, 32, 3}, 40), 0xFF, 0xFF00, 0xFF0000)},
        {"sound-56-byte-16-bit-bit-fields-top-down.bmp",
         withMasks(bmpBytes({32, -26, 56, 16, 3}, 200), 0x7C00, 0x03E0, 0x001F)},
        {"refused-rle8-run-past-its-row.bmp", withField(rlePicture(32, 26, false), 1078, 33, 1)},
        {"refused-rle8-top-down.bmp", withField(rlePicture(32, 26, false), 22, static_cast<std::uint32_t>(-26), 4)},
        {"refused-bit-fields-overlapping.bmp", withMasks(bmpBytes({32, 26, 124, 16, 3}, 200), 0xFFFF, 0x07E0, 0x001F)},
        {"refused-pixels-far-past-the-palette.bmp", withField(ball + std::string(4000, '\0'), 10, 5078, 4)},
        {"refused-too-small.bmp", bmpBytes({31, 26}, 7)},
        {"refused-pixels-past-the-end.bmp", withField(ball, 10, 0x7FFFFFFF, 4)},
        {"refused-pixels-inside-the-header.bmp", withField(ball, 10, 30, 4)},
        {"refused-claims-8192x8192-at-32-bits.bmp", withField(bmpBytes({8192, 8192, 40, 32}), 10, 54, 4).substr(0, 54)},
        {"refused-cut-short.bmp", ball.substr(0, 1500)},
        {"refused-0-bits.bmp", withField(ball, 28, 0, 2)},
        {"refused-3-bits.bmp", withField(ball, 28, 3, 2)},
        {"refused-64-bits.bmp", withField(ball, 28, 64, 2)},
        {"refused-65535-bits.bmp", withField(ball, 28, 65535, 2)},
        {"refused-not-a-bmp.bmp", "GIF89a, not a BMP picture"},
    };
    for (const auto& [name, bytes] : seeds) {
        std::ofstream file(std::string(argv[1]) + "/" + name, std::ios::binary);
        file << bytes;
        if (!file) {
            std::cerr << "make_corpus: cannot write " << argv[1] << "/" << name << "\n";
            return 1;
        }
    }
    return 0;
}
