// The real program started with pictures missing, spoiled or too small, and
// with no display: one clear line on stderr, status 1, no crash, and every
// bitmap made before the failure destroyed once.
#include "bmp_bytes.h"
#include "program_run.h"
#include "pictures/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> pictureNames = {"back256.bmp", "paddle.bmp", "N0.bmp", "N1.bmp", "N2.bmp",
                                               "N3.bmp",      "N4.bmp",     "N5.bmp", "N6.bmp", "N7.bmp"};

class ScratchGame : public GameDirectory {
public:
    ScratchGame() : GameDirectory("startup") {}

    ProgramEnd run(std::vector<std::string> environment = {}) const
    {
        for (const std::string& entry : bitmapLedgerEnvironment(ledger()))
            environment.push_back(entry);
        Program program(RALLY_PROGRAM, path, environment);
        return program.waitForEnd(20);
    }
};

// A failed start: status 1 with one line naming what failed, and nothing left
// of what was made.
void expectCleanFailure(const ProgramEnd& end, const ScratchGame& game, const std::vector<std::string>& inMessage,
                        const std::string& what)
{
    EXPECT_FALSE(end.timedOut) << what;
    EXPECT_EQ(end.signal, 0) << what << ": ended by a signal";
    EXPECT_TRUE(end.exited) << what;
    EXPECT_EQ(end.status, 1) << what;
    const std::string& message = end.errorOutput;
    EXPECT_EQ(message.rfind("rally: ", 0), 0u) << what << ": " << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << what << ": " << message;
    for (const std::string& part : inMessage)
        EXPECT_NE(message.find(part), std::string::npos) << what << ": no \"" << part << "\" in: " << message;
    for (const LedgerEntry& entry : readBitmapLedger(game.ledger()))
        EXPECT_EQ(entry.destroyed, 1) << what << ": a " << entry.size << " bitmap";
}

TEST(Startup, EachMissingPictureIsNamedWithTheDirectory)
{
    for (const std::string& name : pictureNames) {
        ScratchGame game;
        std::filesystem::remove(game.path + "/" + name);
        expectCleanFailure(game.run(), game, {name + " in " + game.path, "No such file"}, name + " missing");
    }
}

TEST(Startup, EachEmptyPictureIsRefused)
{
    for (const std::string& name : pictureNames) {
        ScratchGame game;
        game.write(name, "");
        expectCleanFailure(game.run(), game, {name + " in " + game.path, "not a BMP"}, name + " empty");
    }
}

TEST(Startup, APictureSmallerThanTheGameUsesIsRefusedWithBothSizes)
{
    struct SmallCase {
        std::string name;
        int width, height;
        std::string needed;
    };
    const std::vector<SmallCase> cases = {
        {"back256.bmp", 639, 480, "640x480"}, {"back256.bmp", 640, 479, "640x480"},
        {"paddle.bmp", 14, 30, "15x30"},      {"paddle.bmp", 15, 29, "15x30"},
        {"N0.bmp", 31, 26, "32x26"},          {"N6.bmp", 32, 25, "32x26"},
    };
    for (const SmallCase& test : cases) {
        ScratchGame game;
        game.write(test.name, bmpBytes({test.width, test.height}));
        const std::string found = std::to_string(test.width) + "x" + std::to_string(test.height);
        expectCleanFailure(game.run(), game, {test.name + " in " + game.path, found, test.needed},
                           test.name + " " + found);
    }
}

TEST(Startup, PicturesWhoseHeadersTheReaderCannotTrustAreRefused)
{
    struct HostileCase {
        const char* what;
        std::string bytes;
        const char* inMessage;
    };
    const std::vector<HostileCase> cases = {
        {"a huge size", bmpBytes({60000, 60000}), "60000x60000"},
        {"a top-down height too large", bmpBytes({640, -9000}), "640x-9000"},
        {"a zero width", bmpBytes({0, 480}), "0x480"},
        {"RLE pixels", bmpBytes({640, 480, 40, 8, 1}), "RLE"},
        {"a cut header", bmpBytes({640, 480}).substr(0, 20), "it is cut short: 20 bytes where its header needs 54"},
        {"an unknown header", bmpBytes({640, 480, 20}), "unknown kind"},
        {"no picture at all", "hello, this is not a picture at all", "not a BMP"},
    };
    for (const HostileCase& test : cases) {
        ScratchGame game;
        game.write("back256.bmp", test.bytes);
        expectCleanFailure(game.run(), game, {"back256.bmp in " + game.path, test.inMessage}, test.what);
    }
}

TEST(Startup, WithoutADisplayItSaysSo)
{
    ScratchGame game;
    expectCleanFailure(game.run({"DISPLAY="}), game, {"X display", "DISPLAY is not set"}, "no DISPLAY");
    expectCleanFailure(game.run({"DISPLAY=:9999"}), game, {"X display", "\":9999\""}, "an absent display");
}

TEST(Startup, AStartThatWorksCreatesItsBitmapsAndDestroysEachOnce)
{
    ScratchGame game;
    std::vector<std::string> environment = bitmapLedgerEnvironment(game.ledger());
    Program program(RALLY_PROGRAM, game.path, environment);
    // Its window is named while the library starts; a Ctrl-C then waits for
    // the game's own handler, and ends it once it has made all its bitmaps.
    const double deadline = nowSeconds() + 10;
    while (program.running() && nowSeconds() < deadline &&
           runCommand("xdotool search --name '^rally$' || true").empty()) {
    }
    kill(program.pid(), SIGINT);
    const ProgramEnd end = program.waitForEnd(10);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0) << end.errorOutput;
    EXPECT_EQ(end.errorOutput, "");
    const std::vector<LedgerEntry> ledger = readBitmapLedger(game.ledger());
    std::vector<std::string> videoSizes;
    std::vector<std::string> otherBitmaps;
    for (const LedgerEntry& entry : ledger) {
        if (entry.kind == "video")
            videoSizes.push_back(entry.size);
        else
            otherBitmaps.push_back(entry.kind + " " + entry.size);
        EXPECT_EQ(entry.destroyed, 1) << entry.kind << " " << entry.size;
    }
    // The two display pages, in video memory, of the whole screen.
    const std::vector<std::string> expectedVideo = {"640x480", "640x480"};
    EXPECT_EQ(videoSizes, expectedVideo);
    // In memory, in the order they are made: the two pages a frame is drawn
    // on and the court; the ball's eight frames; each paddle. The pictures
    // are read by the game itself, into no bitmap of the library's.
    std::vector<std::string> expectedMemory(3, "memory 640x480");
    expectedMemory.insert(expectedMemory.end(), 8, "memory 32x26");
    expectedMemory.insert(expectedMemory.end(), 2, "memory 15x30");
    EXPECT_EQ(otherBitmaps, expectedMemory);
}

// The window is named early in the library's start-up, and a desktop or a
// terminal may ask the game to end from then on. Whenever such a request
// comes, the game ends through its own shutdown, never by an abort in the
// middle of the library's start-up. Each request is sent the moment the
// window is named, several times over, since where in the start-up it lands
// varies from run to run.
TEST(Startup, AnEndRequestAsSoonAsTheWindowIsNamedEndsTheGameCleanly)
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        for (int round = 0; round < 8; round++) {
            const std::string what = std::string(strsignal(signalNumber)) + ", round " + std::to_string(round);
            ScratchGame game;
            Program program(RALLY_PROGRAM, game.path, bitmapLedgerEnvironment(game.ledger()));
            const double deadline = nowSeconds() + 20;
            while (program.running() && nowSeconds() < deadline &&
                   runCommand("xdotool search --name '^rally$' || true").empty()) {
            }
            kill(program.pid(), signalNumber);
            const ProgramEnd end = program.waitForEnd(20);
            EXPECT_TRUE(end.exited) << what << ": ended by signal " << end.signal;
            EXPECT_EQ(end.status, 0) << what;
            EXPECT_EQ(end.errorOutput, "") << what;
            for (const LedgerEntry& entry : readBitmapLedger(game.ledger()))
                EXPECT_EQ(entry.destroyed, 1) << what << ": a " << entry.size << " bitmap";
        }
    }
}

// What a picture costs to read is its headers and the rows the game uses,
// however tall or wide the picture: a tall one costs no more than a small one
// (a sparse file of any size costs nothing). Counted by the reads preloaded
// into the game, which here ends once it has read its pictures (no display).
TEST(Startup, OnlyTheHeadersAndTheRowsUsedOfAPictureAreRead)
{
    struct Case {
        const char* name;
        BmpShape shape;
        int usedWidth;
        int usedHeight;
    };
    const Case cases[] = {
        {"N0.bmp", {32, 8000}, 32, 26},          // bottom-up: the rows used are the file's last
        {"N0.bmp", {32, -8000}, 32, 26},         // top-down: its first
        {"N0.bmp", {32, 8000, 40, 24}, 32, 26},  // its colours made a palette
        {"paddle.bmp", {8000, 30}, 15, 30},      // of each row only its start
    };
    for (const Case& test : cases) {
        const std::string what = std::string(test.name) + " of " + std::to_string(test.shape.width) + "x" +
                                 std::to_string(test.shape.height) + " at " +
                                 std::to_string(test.shape.bitsPerPixel) + " bits";
        ScratchGame game;
        // Too large for bmpBytes to write its rows: the rest is a hole.
        game.write(test.name, bmpBytes(test.shape));
        const auto rowSize = (std::uintmax_t(test.shape.width) * test.shape.bitsPerPixel + 31) / 32 * 4;
        const auto rows = std::uintmax_t(std::abs(test.shape.height));
        const std::string picture = game.file(test.name);
        std::filesystem::resize_file(picture, std::filesystem::file_size(picture) + rows * rowSize);

        const std::string counts = game.file("reads.txt");
        std::vector<std::string> environment = bitmapLedgerEnvironment(game.ledger());
        for (std::string& entry : environment)
            if (entry.rfind("LD_PRELOAD=", 0) == 0)
                entry += std::string(":") + RALLY_SLOW_READS_LIBRARY;
        environment.insert(environment.end(), {"RALLY_READ_PAUSE=0", "RALLY_READ_COUNTS=" + counts, "DISPLAY="});
        Program program(RALLY_PROGRAM, game.path, environment);
        const ProgramEnd end = program.waitForEnd(20);
        ASSERT_TRUE(end.exited && end.status == 1) << what << ": " << end.errorOutput;
        ASSERT_NE(end.errorOutput.find("DISPLAY is not set"), std::string::npos)
            << what << ": the picture was refused: " << end.errorOutput;

        std::map<std::string, long long> bytesRead;
        std::ifstream file(counts);
        long long bytes = 0;
        std::string path;
        while (file >> bytes && std::getline(file >> std::ws, path))
            bytesRead[std::filesystem::path(path).filename().string()] = bytes;
        ASSERT_GT(bytesRead[test.name], 0) << what << ": no reads of it counted (" << counts << ")";
        // The head the checks read, then the used part of each row used, with
        // room for reading the rows used together where little is unused.
        const long long used = (test.usedWidth * test.shape.bitsPerPixel + 7) / 8;
        const long long bound = static_cast<long long>(bmpHeadRoom) + test.usedHeight * (2 * used + 64);
        EXPECT_LE(bytesRead[test.name], bound) << what << ": " << bytesRead[test.name] << " bytes read, of "
                                               << rows * rowSize << " bytes of rows";
    }
}

}  // namespace
