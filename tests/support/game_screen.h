// What the tests of the game's pieces share: the real screen (opened by the
// test program's main, as the game opens it), scratch working directories
// with pictures made for the test, and display pages to draw on.
#pragma once

#include <allegro.h>

#include <functional>
#include <string>
#include <vector>

// A fresh working directory for one test, removed with its contents after.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string path;

private:
    std::string previous;
};

// Writes an 8-bit BMP picture in the working directory; colourAt(x, y) gives
// the palette index of each pixel.
void writePicture(const std::string& fileName, int width, int height,
                  const std::function<int(int, int)>& colourAt);

// Writes raw bytes as a file in the working directory.
void writeFile(const std::string& fileName, const std::string& bytes);

// Makes pages[0] and pages[1] as the game does, sets currentPage to 0, and
// destroys the pages afterwards.
class DisplayPages {
public:
    DisplayPages();
    ~DisplayPages();
    DisplayPages(const DisplayPages&) = delete;
    DisplayPages& operator=(const DisplayPages&) = delete;
};

// The message of the StartupError that `attempt` throws; a failure of the
// test, and "", when it throws none.
std::string startupErrorOf(const std::function<void()>& attempt);

// Expects `message` to hold each of `parts`, naming the missing ones.
void expectMentions(const std::string& message, const std::vector<std::string>& parts, const std::string& context);

// The count of pixels of `bitmap` that differ from what expected(x, y) says.
int countWrongPixels(BITMAP* bitmap, const std::function<int(int, int)>& expected);
