// Feeds arbitrary files to the game's picture reading as the game reads a
// picture: copyPicture, that is the opening, the whole-file check, then the
// library's reader for whatever the check lets through, and the copy. Built
// with clang's libFuzzer (see docs/DEVELOPING.md for how to build and run it). An
// input that crashes it, or that keeps it reading for more than 100 ms, is a
// finding: keep it in tests/fuzz/regressions/, where the normal test suite
// replays it. Run it under valgrind too, over the corpus it grows, to see
// writes of the library's reader that the sanitizers cannot see in an
// uninstrumented library.
#include "pictures/pictures.h"

#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

std::int64_t processorNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static BITMAP* destination = [] {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(8);
        return create_bitmap(32, 26);
    }();
    static const std::string fileName = "/tmp/rally-fuzz-" + std::to_string(getpid()) + ".bmp";

    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr) {
        std::perror(fileName.c_str());
        std::abort();
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    PALETTE palette;
    const std::int64_t start = processorNanoseconds();
    try {
        copyPicture(fileName.c_str(), destination, palette);
    } catch (const StartupError&) {
    }
    // Processor time, so that a busy machine does not make a finding of a
    // quick input.
    const std::int64_t took = processorNanoseconds() - start;
    if (took > 100 * 1000000) {
        std::fprintf(stderr, "picture_fuzzer: this input kept the reading busy for %lld ms, more than 100 ms\n",
                     static_cast<long long>(took / 1000000));
        std::abort();
    }
    return 0;
}
