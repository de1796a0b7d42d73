// The packet fuzzer's seeds and every run it ever found a fault in, fed
// again through the game's packet reading and its rollback session: each
// must go through without breaking a rule (packet_feed.h aborts, naming the
// rule, if one does).
#include "packet_feed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> filesIn(const std::string& directory)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            files.push_back(entry.path());
    return files;
}

TEST(PacketReplay, EverySeedAndEveryFindingGoesThrough)
{
    const std::vector<std::filesystem::path> seeds = filesIn(RALLY_FUZZ_INPUTS "/packet_corpus");
    ASSERT_GE(seeds.size(), 5u) << "the seeds are there";
    std::vector<std::filesystem::path> all = seeds;
    for (const auto& finding : filesIn(RALLY_FUZZ_INPUTS "/packet_regressions"))
        all.push_back(finding);
    for (const auto& path : all) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(path.string());
        feedPackets(bytes.data(), bytes.size());
    }
}

}  // namespace
