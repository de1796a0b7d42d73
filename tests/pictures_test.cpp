// Reading the game's pictures: the header check in front of the library's
// BMP reader, and the copy of a picture's top-left corner.
#include "bmp_bytes.h"
#include "game_screen.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        {"negative height (top-down rows)", bmpBytes({4, -4}), "4x-4"},
        {"too wide", bmpBytes({8193, 4}), "8193x4"},
        {"too high", bmpBytes({4, 8193}), "4x8193"},
        {"the largest sizes", bmpBytes({2147483647, 2147483647}), "2147483647x2147483647"},
        {"OS/2 too wide", bmpBytes({60000, 4, 12}), "60000x4"},
        {"RLE8", bmpBytes({4, 4, 40, 8, 1}), "RLE"},
        {"RLE4", bmpBytes({4, 4, 40, 4, 2}), "RLE"},
    };
    for (const RefusedCase& test : cases) {
        const std::string reason = check(test.bytes);
        EXPECT_NE(reason.find(test.reason), std::string::npos) << test.what << ": \"" << reason << "\"";
    }
}

std::string checkFile(const std::string& bytes)
{
    return checkBmpFile(reinterpret_cast<const unsigned char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 34),
                        bytes.size());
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

TEST_F(CopyPictureTest, DeeperPicturesLoadToo)
{
    for (const int bits : {16, 24, 32}) {
        writeFile("deep.bmp", bmpBytes({32, 26, 40, static_cast<std::uint16_t>(bits)}, 128));
        EXPECT_NO_THROW(copyPicture("deep.bmp", destination, palette)) << bits << " bits";
    }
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
        {"a header the game refuses", bmpBytes({4, -4}), {"cannot read pic.bmp in ", "4x-4"}},
        {"a header the library cannot decode", bmpBytes({32, 26, 40, 8, 3}), {"cannot read pic.bmp in ", "decode"}},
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
