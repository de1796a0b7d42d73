// Replays the fuzzer's seed pictures and every input it ever crashed or
// stalled on (tests/fuzz/corpus/ and tests/fuzz/regressions/) through the
// game's own picture reading, as the fuzzer runs it: the check and the copy
// onto a 32x26 bitmap. None may crash it (in the sanitizer build, none may
// touch memory it should not) or keep it busy (the fuzzer's findings kept the
// library's reader busy for seconds; the game now spends a few milliseconds
// at most on any of them); the seeds named "sound-" must load and those
// named "refused-" must be refused with the game's message.
#include "game_screen.h"
#include "pictures/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Far above what reading or refusing any of these inputs takes, far below
// what the reader spent on the findings before the game checked files whole.
constexpr double mostProcessorSeconds = 1.0;

double processorSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::vector<std::filesystem::path> inputsIn(const std::string& directory)
{
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::string bytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PictureReplay : public testing::Test {
protected:
    PictureReplay() : destination(createFrameBitmap(32, 26, "the replay's picture")) {}
    ~PictureReplay() override { destroy_bitmap(destination); }

    // The error copyPicture throws for these bytes, "" when it reads them.
    std::string replay(const std::filesystem::path& input)
    {
        writeFile("input.bmp", bytesOf(input));
        std::string error;
        const double start = processorSeconds();
        try {
            copyPicture("input.bmp", destination, palette);
        } catch (const StartupError& failure) {
            error = failure.what();
        }
        EXPECT_LT(processorSeconds() - start, mostProcessorSeconds) << input.filename() << " kept the reading busy";
        return error;
    }

    ScratchDirectory directory;
    BITMAP* destination;
    PALETTE palette;
};

TEST_F(PictureReplay, TheSeedsLoadOrAreRefusedAsTheirNamesSay)
{
    const std::vector<std::filesystem::path> seeds = inputsIn(RALLY_FUZZ_INPUTS "/corpus");
    ASSERT_FALSE(seeds.empty());
    for (const std::filesystem::path& seed : seeds) {
        const std::string name = seed.filename().string();
        const std::string error = replay(seed);
        if (name.rfind("refused-", 0) == 0)
            EXPECT_NE(error.find("input.bmp in " + directory.path), std::string::npos)
                << name << ": \"" << error << "\"";
        else
            EXPECT_EQ(error, "") << name;
    }
}

TEST_F(PictureReplay, EveryInputTheFuzzerFoundIsReadOrRefusedSafely)
{
    for (const std::filesystem::path& input : inputsIn(RALLY_FUZZ_INPUTS "/regressions")) {
        const std::string error = replay(input);
        EXPECT_TRUE(error.empty() || error.find("input.bmp in " + directory.path) != std::string::npos)
            << input.filename() << ": \"" << error << "\"";
    }
}

}  // namespace
