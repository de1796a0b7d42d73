/*
 * Holds the test program's main and helpers for its tests. main opens the screen before the tests
 * run, and the helpers that make bitmaps lean on that. ScratchDirectory and DisplayPages set up
 * state of the whole process, the working directory and the game's page globals, in their
 * constructors and restore or release it in their destructors, so a test keeps the object alive
 * for as long as it needs that state.
 */
#include "game_screen.h"

#include "pictures/pictures.h"
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

ScratchDirectory::ScratchDirectory()
{
    char pattern[] = "/tmp/rally-test-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so the pattern must be a writable array.
    path = mkdtemp(pattern);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
}

ScratchDirectory::~ScratchDirectory()
{
    // Leaves the directory before deleting it, so that the process is not left standing in one
    // that is gone.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(path);
}

void writePicture(const std::string& fileName, int width, int height,
                  const std::function<int(int, int)>& colourAt)
{
    BITMAP* picture = create_bitmap_ex(8, width, height);
    ASSERT_NE(picture, nullptr);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            putpixel(picture, x, y, colourAt(x, y));
    PALETTE palette;
    // The library's palettes hold 6 bits a colour, 0 to 63: index 200 becomes (50, 13, 8).
    for (int i = 0; i < 256; i++)
        palette[i] = RGB{static_cast<unsigned char>(i / 4), static_cast<unsigned char>(63 - i / 4),
                         static_cast<unsigned char>(i % 64), 0};
    ASSERT_EQ(save_bmp(fileName.c_str(), picture, palette), 0);
    destroy_bitmap(picture);
}

void writeFile(const std::string& fileName, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes have been handed to
    // the file by the return.
    std::ofstream(fileName, std::ios::binary) << bytes;
}

DisplayPages::DisplayPages()
{
    pages[0] = createFrameBitmap(640, 480, "the first page");
    pages[1] = createFrameBitmap(640, 480, "the second page");
    currentPage = 0;
}

DisplayPages::~DisplayPages()
{
    destroy_bitmap(pages[0]);
    destroy_bitmap(pages[1]);
    // Left null rather than pointing at destroyed bitmaps.
    pages[0] = pages[1] = nullptr;
}

std::string startupErrorOf(const std::function<void()>& attempt)
{
    try {
        attempt();
    } catch (const StartupError& failure) {
        return failure.what();
    }
    ADD_FAILURE() << "no StartupError was thrown";
    return "";
}

void expectMentions(const std::string& message, const std::vector<std::string>& parts, const std::string& context)
{
    for (const std::string& part : parts)
        EXPECT_NE(message.find(part), std::string::npos) << context << ": no \"" << part << "\" in: " << message;
}

int countWrongPixels(BITMAP* bitmap, const std::function<int(int, int)>& expected)
{
    int wrong = 0;
    for (int y = 0; y < bitmap->h; y++)
        for (int x = 0; x < bitmap->w; x++)
            if (getpixel(bitmap, x, y) != expected(x, y))
                wrong++;
    return wrong;
}

// The tests run on the real screen, opened as the game opens it.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Full screen, as the game opens by default, unless a window's scale is
    // asked for.
    ScreenChoice choice;
    if (const char* scale = std::getenv("RALLY_TEST_WINDOW_SCALE")) {
        choice.display = DisplayChoice::windowOnly;
        choice.scale = std::atoi(scale);
    }
    try {
        openScreen(choice);
    } catch (const StartupError& failure) {
        std::fprintf(stderr, "cannot open the screen for the tests: %s\n", failure.what());
        return 1;
    }
    return RUN_ALL_TESTS();
}
