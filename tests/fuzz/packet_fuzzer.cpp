// Feeds arbitrary runs of datagrams to the game's packet reading and its
// rollback session (packet_feed.h says how). Built with clang's libFuzzer,
// as the picture fuzzer is (docs/DEVELOPING.md); a finding goes into
// tests/fuzz/packet_regressions/, where the normal test suite replays it.
#include "packet_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    feedPackets(data, size);
    return 0;
}
