// Feeds arbitrary files to the game's picture reading: the header check, then
// the library's reader for whatever the check lets through. Built with clang's
// libFuzzer (cmake -DRALLY_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++). Run it under
// valgrind too, over the corpus it grows, to see writes of the library's
// reader that the sanitizers cannot see in an uninstrumented library.
#include "pictures.h"

#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static BITMAP* destination = [] {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(8);
        return create_bitmap(32, 26);
    }();
    static const std::string fileName = "/tmp/rally-fuzz-" + std::to_string(getpid()) + ".bmp";

    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    PALETTE palette;
    try {
        copyPicture(fileName.c_str(), destination, palette);
    } catch (const StartupError&) {
    }
    return 0;
}
