// Reading the game's pictures: the header check in front of the library's
// BMP reader, and the copy of a picture's top-left corner.
#include "bmp_bytes.h"
#include "game_screen.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <string>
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

class CopyPictureTest : public testing::Test {
protected:
    CopyPictureTest() : destination(createVideoBitmap(32, 26, "a test picture")) {}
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
    };
    for (const FailureCase& test : cases) {
        writeFile("pic.bmp", test.bytes);
        const std::string message = startupErrorOf([this] { copyPicture("pic.bmp", destination, palette); });
        expectMentions(message, test.inMessage, test.what);
        expectMentions(message, {directory.path}, test.what);
    }
}

}  // namespace
