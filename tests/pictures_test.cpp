// Reading the game's pictures: the checks of the headers against the file,
// the game's own reader of every form common tools write, compared pixel by
// pixel, and the copy of a picture's top-left corner.
#include "bmp_bytes.h"
#include "game_screen.h"
#include "pictures/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string check(const std::string& bytes)
{
    return checkBmpHeader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(BmpHeader, SoundHeadersOfEveryUsableSizePass)
{
    const std::vector<BmpShape> sound = {
        {1, 1}, {640, 480}, {8192, 8192}, {15, 30, 12}, {8192, 1, 12}, {32, 26, 40, 24}, {32, 26, 108}, {32, 26, 124},
        {32, 26, 52}, {32, 26, 56}, {32, 26, 64},
        // Top-down rows, RLE8 and RLE4.
        {4, -4}, {640, -480, 124, 24}, {4, 4, 40, 8, 1}, {4, 4, 40, 4, 2}, {4, 4, 124, 8, 1},
    };
    for (const BmpShape& shape : sound)
        EXPECT_EQ(check(bmpBytes(shape)), "") << shape.width << "x" << shape.height << " header " << shape.infoSize;
}

TEST(BmpHeader, HeadersTheReaderCannotTrustAreRefusedWithAReason)
{
    struct RefusedCase {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const std::vector<RefusedCase> cases = {
        {"empty", "", "not a BMP"},
        {"one byte", "B", "not a BMP"},
        {"another format", "GIF89a, and then some more bytes of it", "not a BMP"},
        {"a cut file header", bmpBytes({}).substr(0, 14), "too short"},
        {"a cut Windows header", bmpBytes({}).substr(0, 30), "too short"},
        {"an unknown header size", bmpBytes({4, 4, 20}), "unknown kind (20 bytes)"},
        {"zero width", bmpBytes({0, 4}), "0x4"},
        {"zero height", bmpBytes({4, 0}), "4x0"},
        {"negative width", bmpBytes({-4, 4}), "-4x4"},
        {"too wide", bmpBytes({8193, 4}), "8193x4"},
        {"too high", bmpBytes({4, 8193}), "4x8193"},
        {"too high, top-down", bmpBytes({4, -8193}), "4x-8193"},
        {"the largest sizes", bmpBytes({2147483647, 2147483647}), "2147483647x2147483647"},
        {"OS/2 too wide", bmpBytes({60000, 4, 12}), "60000x4"},
        {"RLE8 at 4 bits", bmpBytes({4, 4, 40, 4, 1}), "4-bit pixels are RLE8-compressed, which only 8-bit"},
        {"RLE4 at 8 bits", bmpBytes({4, 4, 40, 8, 2}), "8-bit pixels are RLE4-compressed"},
        {"RLE8 top-down", bmpBytes({4, -4, 40, 8, 1}), "RLE8-compressed and stored top-down"},
        {"bit fields at 8 bits", bmpBytes({4, 4, 40, 8, 3}), "8-bit pixels are in bit fields"},
        {"JPEG inside", bmpBytes({4, 4, 124, 24, 4}), "a JPEG picture inside the BMP"},
        {"PNG inside", bmpBytes({4, 4, 124, 24, 5}), "a PNG picture inside the BMP"},
        {"OS/2 Huffman", bmpBytes({4, 4, 64, 1, 3}), "Huffman-compressed"},
        {"an unknown compression", bmpBytes({4, 4, 40, 8, 9}), "(compression 9); save it as an uncompressed BMP"},
    };
    for (const RefusedCase& test : cases) {
        const std::string reason = check(test.bytes);
        EXPECT_NE(reason.find(test.reason), std::string::npos) << test.what << ": \"" << reason << "\"";
    }
}

std::string checkFile(const std::string& bytes)
{
    return checkBmpFile(reinterpret_cast<const unsigned char*>(bytes.data()),
                        std::min<std::size_t>(bytes.size(), bmpHeadRoom), bytes.size());
}

// The bytes with a little-endian field of `size` bytes at `offset` set to `value`.
std::string withField(std::string bytes, std::size_t offset, std::uint32_t value, int size)
{
    std::string field;
    putLittleEndian(field, value, size);
    return bytes.replace(offset, static_cast<std::size_t>(size), field);
}

TEST(BmpFile, WholePicturesOfEveryDepthTheReaderTakesPass)
{
    const std::vector<BmpShape> sound = {
        {32, 26, 40, 1}, {32, 26, 40, 4}, {32, 26, 40, 8},  {33, 27, 40, 16}, {33, 27, 40, 24}, {32, 26, 40, 32},
        {31, 25, 12, 1}, {31, 25, 12, 4}, {15, 30, 12, 8},  {33, 26, 12, 24}, {640, 480}, {1, 1}, {32, 26, 108},
    };
    for (const BmpShape& shape : sound)
        EXPECT_EQ(checkFile(bmpBytes(shape)), "")
            << shape.width << "x" << shape.height << " at " << shape.bitsPerPixel << " bits, header " << shape.infoSize;
    // Bytes after the pixels are no harm.
    EXPECT_EQ(checkFile(bmpBytes({32, 26}) + "trailing bytes"), "");
}

TEST(BmpFile, FilesThatHoldLessThanTheirHeaderClaimsAreRefusedWithAReason)
{
    const std::string ball = bmpBytes({32, 26});        // 1078 bytes of headers and palette, 832 of pixels
    const std::string deep = bmpBytes({33, 27, 40, 24});  // 54 of headers, 27 rows of 100
    struct RefusedCase {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const std::vector<RefusedCase> cases = {
        {"the last byte missing", ball.substr(0, ball.size() - 1),
         "it is cut short: 1909 bytes where its header needs 1910"},
        {"no pixels at all", ball.substr(0, 1078), "it is cut short: 1078 bytes where its header needs 1910"},
        {"24 bits, the last row's padding missing", deep.substr(0, deep.size() - 1),
         "it is cut short: 2753 bytes where its header needs 2754"},
        {"a header claiming 8192x8192 at 32 bits", withField(bmpBytes({8192, 8192, 40, 32}), 10, 54, 4),
         "it is cut short: 54 bytes where its header needs 268435510"},
        {"pixels past the end", withField(ball, 10, 0x7FFFFFFF, 4),
         "pixels at byte 2147483647, past the end of its 1910 bytes"},
        {"pixels inside the headers", withField(ball, 10, 20, 4), "pixels at byte 20, inside its 54 bytes of headers"},
        {"an info header larger than the file", withField(ball, 14, 0xFFFFFFF0, 4), "it is cut short: 1910 bytes"},
        {"0 bits a pixel", withField(ball, 28, 0, 2), "of 0 bits each"},
        {"2 bits a pixel", withField(ball, 28, 2, 2), "of 2 bits each"},
        {"15 bits a pixel", withField(ball, 28, 15, 2), "of 15 bits each"},
        {"65535 bits a pixel", withField(ball, 28, 65535, 2),
         "of 65535 bits each, which the game does not read; it reads 1, 4, 8, 16, 24 or 32"},
        {"OS/2, 3 bits a pixel", withField(bmpBytes({15, 30, 12}), 24, 3, 2), "of 3 bits each"},
        {"a bad header", "BM and nothing", "too short"},
        // The pixels must follow the headers and the palette; a claim far
        // past them would have the reader skip through what the file only
        // claims to hold.
        {"pixels 2000 bytes past the palette", withField(ball + std::string(2000, '\0'), 10, 3078, 4),
         "its header puts its pixels at byte 3078, but its headers and palette end at byte 1078"},
        {"colour masks that overlap", withField(withField(bmpBytes({4, 4, 124, 16, 3}), 54, 0x7E0, 4), 58, 0x7E0, 4),
         "its colour masks (red 0x7E0, green 0x7E0, blue 0x0) are not 16-bit colours"},
        {"a colour mask with a hole", withField(bmpBytes({4, 4, 124, 32, 3}), 54, 0xF0F, 4), "red 0xF0F"},
    };
    for (const RefusedCase& test : cases) {
        const std::string reason = checkFile(test.bytes);
        EXPECT_NE(reason.find(test.reason), std::string::npos) << test.what << ": \"" << reason << "\"";
    }
}

class CopyPictureTest : public testing::Test {
protected:
    CopyPictureTest() : destination(createFrameBitmap(32, 26, "a test picture")) {}
    ~CopyPictureTest() override { destroy_bitmap(destination); }

    ScratchDirectory directory;
    BITMAP* destination;
    PALETTE palette;
};

TEST_F(CopyPictureTest, CopiesTheTopLeftCornerAndTheColours)
{
    writePicture("big.bmp", 50, 40, [](int x, int y) { return x < 32 && y < 26 ? (x * 3 + y) % 256 : 250; });
    copyPicture("big.bmp", destination, palette);
    EXPECT_EQ(countWrongPixels(destination, [](int x, int y) { return (x * 3 + y) % 256; }), 0);
    EXPECT_EQ(palette[8].r, 2);  // the test pictures' palette: entry i has red i / 4
    EXPECT_EQ(palette[8].g, 61);
}

TEST_F(CopyPictureTest, AnOldOs2PictureStillLoads)
{
    writeFile("old.bmp", bmpBytes({32, 26, 12}, 77));
    copyPicture("old.bmp", destination, palette);
    EXPECT_EQ(countWrongPixels(destination, [](int, int) { return 77; }), 0);
}

TEST_F(CopyPictureTest, PicturesOfOneToEightBitsLoadWithTheirIndices)
{
    struct DepthCase {
        BmpShape shape;
        int colour;
    };
    const std::vector<DepthCase> cases = {
        {{32, 26, 40, 1}, 1}, {{40, 30, 40, 4}, 9}, {{32, 26, 40, 8}, 200},
        {{33, 26, 12, 1}, 1}, {{32, 27, 12, 4}, 14}, {{32, 26, 12, 8}, 77},
    };
    for (const DepthCase& test : cases) {
        writeFile("depth.bmp", bmpBytes(test.shape, test.colour));
        copyPicture("depth.bmp", destination, palette);
        EXPECT_EQ(countWrongPixels(destination, [&](int, int) { return test.colour; }), 0)
            << test.shape.bitsPerPixel << " bits, header " << test.shape.infoSize;
    }
}

// A colour of 8 bits a component, as 0xRRGGBB.
using Rgb = std::uint32_t;

// The test pictures' colours: 16 x 13 blocks of 2 x 2 pixels, 208 colours,
// red across, green down, blue against red, so that a component taken from
// the wrong bits or a row taken from the wrong end shows.
Rgb patternAt(int x, int y)
{
    const auto red = static_cast<Rgb>(x / 2 * 16 + 8);
    const auto green = static_cast<Rgb>(y / 2 * 19 + 4);
    return red << 16 | green << 8 | (255 - red);
}

// The palette colour of each pixel of the copy, at the palette's 6 bits,
// against the expected 8-bit colour: the count of pixels further apart than
// `tolerance` in any component.
int countWrongColours(BITMAP* copy, const RGB* palette, const std::function<Rgb(int, int)>& expected, int tolerance)
{
    int wrong = 0;
    for (int y = 0; y < copy->h; y++)
        for (int x = 0; x < copy->w; x++) {
            const RGB& shown = palette[getpixel(copy, x, y)];
            const Rgb want = expected(x, y);
            const int components[3][2] = {{shown.r, int(want >> 18 & 63)},
                                          {shown.g, int(want >> 10 & 63)},
                                          {shown.b, int(want >> 2 & 63)}};
            for (const auto& component : components)
                if (std::abs(component[0] - component[1]) > tolerance) {
                    wrong++;
                    break;
                }
        }
    return wrong;
}

// How a picture is laid out in the file made of it.
struct Form {
    const char* what;
    std::uint32_t infoSize;
    int bits;
    std::uint32_t compression;  // 0, 1 (RLE8), 2 (RLE4), 3 (bit fields)
    std::array<std::uint32_t, 3> masks;  // red, green, blue, with bit fields
    bool topDown;
};

std::uint32_t encodeComponent(Rgb colour, int shift8, std::uint32_t mask)
{
    const std::uint32_t lowest = mask & (~mask + 1);
    const std::uint32_t top = mask / lowest;
    return ((colour >> shift8 & 255) * top + 127) / 255 * lowest;
}

// The file of a 32 x 26 picture in the given form, built byte by byte. Up to
// 8 bits a pixel, `index` gives each pixel's entry of `palette`, whose size
// is the header's count of colours used; `storedPast` entries of grey 42
// follow it in the file, before the pixels, beyond that count.
std::string pictureFile(const Form& form, const std::function<Rgb(int, int)>& colourAt,
                        const std::function<int(int, int)>& index = {}, const std::vector<Rgb>& palette = {},
                        int storedPast = 0)
{
    const int width = 32;
    const int height = 26;
    const bool masksAfterHeader = form.compression == 3 && form.infoSize == 40;
    std::string rows;
    for (int fileRow = 0; fileRow < height; fileRow++) {
        const int y = form.topDown ? fileRow : height - 1 - fileRow;
        std::string row;
        if (form.compression == 2) {
            // RLE4: a literal stretch of the first 6 pixels, then runs of
            // two alternating indices, then the end of the line.
            row += std::string("\0\6", 2);
            for (int x = 0; x < 6; x += 2)
                row += static_cast<char>(index(x, y) << 4 | index(x + 1, y));
            row += '\0';  // the stretch padded to 2 bytes
            for (int x = 6; x < width; x += 2) {
                row += '\2';
                row += static_cast<char>(index(x, y) << 4 | index(x + 1, y));
            }
            row += std::string("\0\0", 2);
            rows += row;
            continue;
        }
        for (int x = 0; x < width; x++) {
            const Rgb colour = colourAt(x, y);
            if (form.bits == 8)
                row += static_cast<char>(index(x, y));
            else if (form.bits == 24)
                putLittleEndian(row, colour, 3);
            else
                putLittleEndian(row,
                                encodeComponent(colour, 16, form.masks[0]) | encodeComponent(colour, 8, form.masks[1]) |
                                    encodeComponent(colour, 0, form.masks[2]),
                                form.bits / 8);
        }
        row.resize((row.size() + 3) / 4 * 4, '\0');
        rows += row;
    }
    if (form.compression == 2)
        rows += std::string("\0\1", 2);
    std::string info;
    putLittleEndian(info, form.infoSize, 4);
    putLittleEndian(info, width, 4);
    putLittleEndian(info, static_cast<std::uint32_t>(form.topDown ? -height : height), 4);
    putLittleEndian(info, 1, 2);
    putLittleEndian(info, static_cast<std::uint32_t>(form.bits), 2);
    putLittleEndian(info, form.compression, 4);
    putLittleEndian(info, static_cast<std::uint32_t>(rows.size()), 4);
    putLittleEndian(info, 2835, 4);
    putLittleEndian(info, 2835, 4);
    putLittleEndian(info, static_cast<std::uint32_t>(palette.size()), 4);
    putLittleEndian(info, 0, 4);
    std::string masks;
    for (const std::uint32_t mask : form.masks)
        putLittleEndian(masks, mask, 4);
    if (masksAfterHeader)
        rows.insert(0, masks);
    else if (form.infoSize > 40)
        info += masks;
    info.resize(form.infoSize, '\0');
    std::string colours;
    for (const Rgb entry : palette)
        putLittleEndian(colours, entry, 4);
    for (int i = 0; i < storedPast; i++)
        putLittleEndian(colours, 0x2A2A2A, 4);
    const auto pixelOffset = static_cast<std::uint32_t>(14 + info.size() + colours.size() + (masksAfterHeader ? 12 : 0));
    std::string file = "BM";
    putLittleEndian(file, static_cast<std::uint32_t>(14 + info.size() + colours.size() + rows.size()), 4);
    putLittleEndian(file, 0, 4);
    putLittleEndian(file, pixelOffset, 4);
    return file + info + colours + rows;
}

// Every form of 16, 24 and 32 bits a pixel is read to the colours it holds:
// the plain ones, bit fields in every header that carries them, masks in an
// unusual order, top-down rows. (16 bits keep 5 or 6 bits a component.)
TEST_F(CopyPictureTest, DeeperPicturesAreReadToTheirColours)
{
    const std::array<std::uint32_t, 3> rgb565 = {0xF800, 0x07E0, 0x001F};
    const std::array<std::uint32_t, 3> rgb555 = {0x7C00, 0x03E0, 0x001F};
    const std::array<std::uint32_t, 3> rgb888 = {0xFF0000, 0x00FF00, 0x0000FF};
    const std::array<std::uint32_t, 3> bgr888 = {0x0000FF, 0x00FF00, 0xFF0000};
    const std::array<std::uint32_t, 3> high = {0xFF000000, 0x00FF0000, 0x0000FF00};
    const std::vector<Form> forms = {
        {"24 bits", 40, 24, 0, {}, false},
        {"24 bits, top-down", 40, 24, 0, {}, true},
        {"24 bits, V5 header", 124, 24, 0, {}, false},
        {"16 bits, 5-5-5 plain", 40, 16, 0, rgb555, false},
        {"16 bits, 5-6-5 in bit fields after a 40-byte header", 40, 16, 3, rgb565, false},
        {"16 bits, 5-6-5 in a 52-byte header", 52, 16, 3, rgb565, false},
        {"16 bits, 5-5-5 in a 56-byte header, top-down", 56, 16, 3, rgb555, true},
        {"16 bits, 5-6-5 in a V4 header", 108, 16, 3, rgb565, false},
        {"32 bits plain", 40, 32, 0, rgb888, false},
        {"32 bits, blue high, in a V4 header", 108, 32, 3, bgr888, false},
        {"32 bits, the top three bytes, in a V5 header, top-down", 124, 32, 3, high, true},
    };
    for (const Form& form : forms) {
        writeFile("deep.bmp", pictureFile(form, patternAt));
        palette[0].r = 99;  // not a 6-bit value: shows a palette left unset
        copyPicture("deep.bmp", destination, palette);
        EXPECT_EQ(countWrongColours(destination, palette, patternAt, form.bits == 16 ? 2 : 0), 0) << form.what;
    }
}

// Palette pictures in the forms not covered above: RLE4 (a literal stretch
// and runs of alternating pairs), 8 bits top-down and in OS/2's 64-byte
// header, with a palette of fewer than 256 entries. Entries the file does
// not define are black: the same on every run. So are those past the count
// of colours used that every header but OS/2's first two forms carries,
// whatever the file holds between them and the pixels.
TEST_F(CopyPictureTest, PalettePicturesInEveryFormAreReadToTheirColoursWithTheRestOfThePaletteBlack)
{
    std::vector<Rgb> sixteen;
    for (Rgb i = 0; i < 16; i++)
        sixteen.push_back((i * 16) << 16 | (255 - i * 16) << 8 | (i * 40 % 256));
    const auto index16 = [](int x, int y) { return (x / 3 + y / 2) % 16; };
    const auto colour16 = [&](int x, int y) { return sixteen[static_cast<std::size_t>(index16(x, y))]; };
    const std::vector<Rgb> twelve(sixteen.begin(), sixteen.begin() + 12);
    const auto index12 = [](int x, int y) { return (x / 3 + y / 2) % 12; };
    const auto colour12 = [&](int x, int y) { return twelve[static_cast<std::size_t>(index12(x, y))]; };
    std::vector<Rgb> pattern;  // the 208 colours of patternAt, in order
    for (int y = 0; y < 26; y += 2)
        for (int x = 0; x < 32; x += 2)
            pattern.push_back(patternAt(x, y));
    const auto indexPattern = [](int x, int y) { return y / 2 * 16 + x / 2; };
    struct PaletteCase {
        Form form;
        std::function<Rgb(int, int)> colourAt;
        std::function<int(int, int)> index;
        const std::vector<Rgb>& palette;
        int storedPast = 0;
    };
    const std::vector<PaletteCase> cases = {
        {{"RLE4, 16 colours", 40, 4, 2, {}, false}, colour16, index16, sixteen},
        {{"RLE4, 16 colours, V5 header", 124, 4, 2, {}, false}, colour16, index16, sixteen},
        {{"8 bits, top-down, 208 colours", 40, 8, 0, {}, true}, patternAt, indexPattern, pattern},
        {{"8 bits, OS/2 64-byte header", 64, 8, 0, {}, false}, patternAt, indexPattern, pattern},
        {{"8 bits, 208 of 256 stored used, 40-byte header", 40, 8, 0, {}, false}, patternAt, indexPattern, pattern, 48},
        {{"8 bits, 208 of 256 stored used, 52-byte header", 52, 8, 0, {}, false}, patternAt, indexPattern, pattern, 48},
        {{"8 bits, 208 of 256 stored used, 56-byte header", 56, 8, 0, {}, true}, patternAt, indexPattern, pattern, 48},
        {{"8 bits, 208 of 256 stored used, V4 header", 108, 8, 0, {}, false}, patternAt, indexPattern, pattern, 48},
        {{"8 bits, 208 of 256 stored used, V5 header", 124, 8, 0, {}, false}, patternAt, indexPattern, pattern, 48},
        {{"8 bits, 208 of 256 stored used, OS/2 64-byte header", 64, 8, 0, {}, false}, patternAt, indexPattern,
         pattern, 48},
        {{"RLE4, 12 of 16 stored used, 40-byte header", 40, 4, 2, {}, false}, colour12, index12, twelve, 4},
    };
    for (const PaletteCase& test : cases) {
        writeFile("palette.bmp", pictureFile(test.form, test.colourAt, test.index, test.palette, test.storedPast));
        for (RGB& entry : palette)
            entry = RGB{55, 55, 55, 0};
        copyPicture("palette.bmp", destination, palette);
        EXPECT_EQ(countWrongColours(destination, palette, test.colourAt, 0), 0) << test.form.what;
        int undefinedNotBlack = 0;
        for (std::size_t i = test.palette.size(); i < 256; i++)
            undefinedNotBlack += palette[i].r != 0 || palette[i].g != 0 || palette[i].b != 0;
        EXPECT_EQ(undefinedNotBlack, 0) << test.form.what << ": entries past the file's " << test.palette.size();
    }
}

// The pixels of an 8-bit PPM file, as 0xRRGGBB, row by row from the top.
std::vector<Rgb> ppmPixels(const std::string& fileName, int width, int height)
{
    std::ifstream in(fileName, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto size = static_cast<std::size_t>(width * height * 3);
    std::vector<Rgb> pixels;
    if (bytes.size() <= size)
        return pixels;
    const std::string data = bytes.substr(bytes.size() - size);
    for (std::size_t at = 0; at < size; at += 3)
        pixels.push_back(Rgb(static_cast<unsigned char>(data[at])) << 16 |
                         Rgb(static_cast<unsigned char>(data[at + 1])) << 8 | Rgb(static_cast<unsigned char>(data[at + 2])));
    return pixels;
}

// `file` read by the game in its whole size, against ImageMagick's reading
// of it: the count of pixels further apart than `tolerance`.
int countWrongAgainstImageMagick(const std::string& file, int width, int height, int tolerance, const std::string& what)
{
    if (std::system(("convert " + file + " -depth 8 read.ppm").c_str()) != 0) {
        ADD_FAILURE() << what << ": ImageMagick cannot read " << file;
        return -1;
    }
    const std::vector<Rgb> asRead = ppmPixels("read.ppm", width, height);
    if (asRead.empty()) {
        ADD_FAILURE() << what << ": ImageMagick's reading of " << file << " is not " << width << "x" << height;
        return -1;
    }
    BITMAP* copy = createFrameBitmap(width, height, "a test picture");
    PALETTE colours;
    std::string failure;
    try {
        copyPicture(file.c_str(), copy, colours);
    } catch (const StartupError& refusal) {
        failure = refusal.what();
    }
    const int wrong = failure.empty() ? countWrongColours(copy, colours,
                                                          [&](int x, int y) {
                                                              return asRead[static_cast<std::size_t>(y * width + x)];
                                                          },
                                                          tolerance)
                                      : -1;
    destroy_bitmap(copy);
    EXPECT_EQ(failure, "") << what;
    return wrong;
}

// The forms ImageMagick writes, compared with ImageMagick's own reading of
// the same file: its default (a V5 header; RLE8 for a palette picture), the
// 40-byte header, 16-bit 5-6-5 and 5-5-5, 32 bits with alpha, 4 bits. Its
// RLE8 rows are encoded with their padding, which at widths that are not
// a multiple of 4 runs past the row's last pixel.
TEST_F(CopyPictureTest, PicturesAsImageMagickWritesThemAreReadAsItReadsThem)
{
    struct Written {
        const char* options;
        int width;
        int height;
        int tolerance;
    };
    const Written written[] = {
        {"", 32, 26, 0},
        {"BMP3:", 32, 26, 0},
        {"-type palette ", 32, 26, 0},
        {"-type palette -compress none ", 32, 26, 0},
        {"-type palette -colors 16 ", 32, 26, 0},
        {"-define bmp:subtype=RGB565 ", 32, 26, 1},
        {"-define bmp:subtype=RGB555 ", 32, 26, 1},
        {"-alpha set -define bmp:subtype=ARGB8888 ", 32, 26, 0},
        // RLE8 of odd widths, in both headers: 1, 2 and 3 pixels of padding.
        {"-type palette ", 15, 30, 0},
        {"BMP3:-type palette ", 15, 30, 0},
        {"-type palette ", 37, 26, 0},
        {"BMP3:-type palette ", 37, 26, 0},
        {"-type palette ", 34, 27, 0},
        {"BMP3:-type palette ", 1, 3, 0},
        {"-type palette -colors 16 ", 37, 26, 0},
        {"-type palette -colors 2 ", 15, 30, 0},
    };
    for (const Written& form : written) {
        const std::string what = "convert " + std::string(form.options) + " at " + std::to_string(form.width) + "x" +
                                 std::to_string(form.height);
        std::string ppm = "P6 " + std::to_string(form.width) + " " + std::to_string(form.height) + " 255\n";
        for (int y = 0; y < form.height; y++)
            for (int x = 0; x < form.width; x++) {
                const Rgb colour = patternAt(x, y);
                ppm += {static_cast<char>(colour >> 16), static_cast<char>(colour >> 8), static_cast<char>(colour)};
            }
        writeFile("pattern.ppm", ppm);
        std::string options = form.options;
        const std::size_t format = options.find("BMP3:");
        const std::string target = format == std::string::npos ? "written.bmp" : "BMP3:written.bmp";
        if (format != std::string::npos)
            options.erase(format, 5);
        ASSERT_EQ(std::system(("convert pattern.ppm " + options + target).c_str()), 0) << what;
        EXPECT_EQ(countWrongAgainstImageMagick("written.bmp", form.width, form.height, form.tolerance, what), 0)
            << what;
    }
}

// An RLE file (8 bits a pixel, or 4 with `bits` 4) of the given size and
// palette, with a 40-byte header, around the encoded `pixels`.
std::string rleFile(int width, int height, int bits, const std::vector<Rgb>& palette, const std::string& pixels)
{
    std::string info;
    putLittleEndian(info, 40, 4);
    putLittleEndian(info, static_cast<std::uint32_t>(width), 4);
    putLittleEndian(info, static_cast<std::uint32_t>(height), 4);
    putLittleEndian(info, 1, 2);
    putLittleEndian(info, static_cast<std::uint32_t>(bits), 2);
    putLittleEndian(info, bits == 8 ? 1 : 2, 4);
    putLittleEndian(info, static_cast<std::uint32_t>(pixels.size()), 4);
    putLittleEndian(info, 2835, 4);
    putLittleEndian(info, 2835, 4);
    putLittleEndian(info, static_cast<std::uint32_t>(palette.size()), 4);
    putLittleEndian(info, 0, 4);
    std::string colours;
    for (const Rgb entry : palette)
        putLittleEndian(colours, entry, 4);
    std::string file = "BM";
    putLittleEndian(file, static_cast<std::uint32_t>(14 + info.size() + colours.size() + pixels.size()), 4);
    putLittleEndian(file, 0, 4);
    putLittleEndian(file, static_cast<std::uint32_t>(14 + info.size() + colours.size()), 4);
    return file + info + colours + pixels;
}

// Sound files that few tools write, read as ImageMagick reads them: RLE4
// runs that cover the padding of 15-pixel rows, as ImageMagick encodes RLE8;
// RLE8 with thousands of jumps that go nowhere (among the rows and before
// the end of the picture); a 24-bit picture with a palette of 300 entries,
// which the game has no use for.
TEST_F(CopyPictureTest, UnusualButSoundFilesAreReadAsImageMagickReadsThem)
{
    std::vector<Rgb> sixteen;
    for (Rgb i = 0; i < 16; i++)
        sixteen.push_back((i * 16) << 16 | (255 - i * 16) << 8 | (i * 40 % 256));
    std::string paddedRuns;
    for (int row = 0; row < 30; row++) {
        // 6 pixels literal (3 bytes, padded to 4), then 10 in runs: 16 in a
        // row of 15, the last one padding.
        paddedRuns += std::string("\0\6", 2);
        for (int x = 0; x < 6; x += 2)
            paddedRuns += static_cast<char>((x + row) % 16 << 4 | (x + row + 1) % 16);
        paddedRuns += '\0';
        paddedRuns += {'\x0A', static_cast<char>((row % 16) << 4 | (15 - row % 16))};
        paddedRuns += std::string("\0\0", 2);
    }
    paddedRuns += std::string("\0\1", 2);
    std::vector<Rgb> greys;
    for (Rgb i = 0; i < 256; i++)
        greys.push_back(i * 0x010101);
    std::string emptyJumps;
    const std::string nowhere("\0\2\0\0", 4);
    for (int i = 0; i < 3000; i++)
        emptyJumps += nowhere;
    for (int row = 0; row < 26; row++) {
        emptyJumps += {'\x20', static_cast<char>(row * 9)};
        for (int i = 0; i < 100; i++)
            emptyJumps += nowhere;
        emptyJumps += std::string("\0\0", 2);
    }
    for (int i = 0; i < 3000; i++)
        emptyJumps += nowhere;
    emptyJumps += std::string("\0\1", 2);
    std::vector<Rgb> hint(300, 0x2A2A2A);
    struct Unusual {
        const char* what;
        std::string bytes;
        int width;
        int height;
    };
    const std::vector<Unusual> files = {
        {"RLE4 runs over the padding of 15-pixel rows", rleFile(15, 30, 4, sixteen, paddedRuns), 15, 30},
        {"RLE8 with 8600 jumps that go nowhere", rleFile(32, 26, 8, greys, emptyJumps), 32, 26},
        {"24 bits with a palette of 300 entries", pictureFile({"", 40, 24, 0, {}, false}, patternAt, {}, hint), 32, 26},
    };
    for (const Unusual& file : files) {
        writeFile("unusual.bmp", file.bytes);
        EXPECT_EQ(countWrongAgainstImageMagick("unusual.bmp", file.width, file.height, 0, file.what), 0) << file.what;
    }
    // A palette that claims more entries (100000) than lie before the
    // pixels (1000), which ImageMagick refuses: the game skips it all the
    // same, and reads nothing of it into the 256 entries it has.
    const std::vector<Rgb> thousand(1000, 0x2A2A2A);
    writeFile("unusual.bmp", withField(pictureFile({"", 40, 24, 0, {}, false}, patternAt, {}, thousand), 46, 100000, 4));
    copyPicture("unusual.bmp", destination, palette);
    EXPECT_EQ(countWrongColours(destination, palette, patternAt, 0), 0) << "a palette of 100000 claimed, 1000 stored";
}

// The RLE reader is the game's own: every run is checked against the row's
// end and the last row, and data that ends early is refused.
TEST_F(CopyPictureTest, RlePixelsThatRunPastTheirRowsOrEndEarlyAreRefused)
{
    const std::string plain = bmpBytes({32, 26, 40, 8, 1});
    const std::string headers = plain.substr(0, 1078);
    std::string nowhere;
    for (int i = 0; i < 300000; i++)
        nowhere += std::string("\0\2\0\0", 4);
    struct RleCase {
        const char* what;
        std::string pixels;
        const char* reason;
    };
    const std::vector<RleCase> cases = {
        {"a run of 33 in a row of 32", std::string("\x21\x05", 2), "run past the end of row 0"},
        {"a literal stretch past the row's end", std::string("\x1F\x05\x00\x03\x01\x02\x03\x00", 8),
         "run past the end of row 0"},
        {"a jump past the last row", std::string("\x00\x02\x00\x1B", 4), "jump past the end of a row or past the last row"},
        {"a jump past the row's end", std::string("\x00\x02\x21\x00", 4), "jump past the end"},
        {"ending after one row", std::string("\x20\x05\x00\x00", 4), "end before the picture's last row"},
        // Sound, but the reading stops a megabyte past the most a 32x26
        // picture needs, so that what a file only claims costs nothing.
        {"a megabyte of jumps that go nowhere", nowhere, "go on for more than 1050346 bytes before the picture's last row"},
    };
    for (const RleCase& test : cases) {
        std::string bytes = headers + test.pixels;
        bytes = withField(bytes, 2, static_cast<std::uint32_t>(bytes.size()), 4);
        writeFile("rle.bmp", withField(bytes, 34, static_cast<std::uint32_t>(test.pixels.size()), 4));
        const std::string message = startupErrorOf([this] { copyPicture("rle.bmp", destination, palette); });
        expectMentions(message, {"cannot read rle.bmp in ", "its RLE pixels ", test.reason}, test.what);
    }
    // And an RLE picture that ends early but says so is sound: the rest is
    // index 0.
    std::string early = headers + std::string("\x10\x07\x00\x01", 4);
    writeFile("rle.bmp", withField(early, 2, static_cast<std::uint32_t>(early.size()), 4));
    copyPicture("rle.bmp", destination, palette);
    EXPECT_EQ(countWrongPixels(destination, [](int x, int y) { return y == 25 && x < 16 ? 7 : 0; }), 0);
}

TEST_F(CopyPictureTest, WhatIsNotARegularFileIsRefusedWithoutWaiting)
{
    // Opened the usual way, a FIFO with no writer would hold the game forever.
    ASSERT_EQ(mkfifo("fifo.bmp", 0644), 0);
    ASSERT_EQ(mkdir("folder.bmp", 0755), 0);
    expectMentions(startupErrorOf([this] { copyPicture("fifo.bmp", destination, palette); }),
                   {"cannot read fifo.bmp in " + directory.path + ": it is a FIFO, not a picture file"}, "a FIFO");
    expectMentions(startupErrorOf([this] { copyPicture("folder.bmp", destination, palette); }),
                   {"cannot read folder.bmp in " + directory.path + ": it is a directory, not a picture file"},
                   "a directory");
    expectMentions(startupErrorOf([this] { copyPicture("/dev/zero", destination, palette); }),
                   {"cannot read /dev/zero in ", "it is a character device, not a picture file"}, "a device");
}

TEST_F(CopyPictureTest, FailuresNameTheFileTheDirectoryAndTheReason)
{
    struct FailureCase {
        const char* what;
        std::string bytes;  // empty name: no file at all
        std::vector<std::string> inMessage;
    };
    const std::vector<FailureCase> cases = {
        {"a header the game refuses", bmpBytes({4, -8193}), {"cannot read pic.bmp in ", "4x-8193"}},
        {"a header of a form that cannot be decoded", bmpBytes({32, 26, 40, 8, 3}), {"cannot read pic.bmp in ", "decode"}},
        {"too small", bmpBytes({31, 26}), {"pic.bmp in ", " is 31x26; the game needs at least 32x26"}},
        {"cut short", bmpBytes({32, 26}).substr(0, 1900), {"cannot read pic.bmp in ", ": it is cut short: 1900 bytes"}},
        {"an odd bit depth", bmpBytes({32, 26, 40, 7}), {"cannot read pic.bmp in ", "of 7 bits each"}},
    };
    for (const FailureCase& test : cases) {
        writeFile("pic.bmp", test.bytes);
        const std::string message = startupErrorOf([this] { copyPicture("pic.bmp", destination, palette); });
        expectMentions(message, test.inMessage, test.what);
        expectMentions(message, {directory.path}, test.what);
    }
}

}  // namespace
