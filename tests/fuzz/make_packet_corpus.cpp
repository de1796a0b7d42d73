// make_packet_corpus: writes the packet fuzzer's seeds into a directory:
// runs of the packets two games send (inputs in order, late, repeated and
// out of order, hashes, a match, the end notice) and the traps the game
// refuses (cut, long, out-of-window and out-of-range ones), each a file of
// records as packet_feed.h reads them. The committed
// tests/fuzz/packet_corpus/ is its output.
//
//   usage: make_packet_corpus OUTPUT_DIR
#include "net/packet_codec.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes packetBytes(const Packet& packet)
{
    std::uint8_t out[packetMaxBytes];
    const std::size_t size = encodePacket(packet, out);
    return Bytes(out, out + size);
}

Packet inputs(int first, int count, int acknowledged, std::uint8_t input)
{
    Packet packet;
    packet.kind = PacketKind::inputs;
    packet.first = first;
    packet.count = count;
    packet.acknowledged = acknowledged;
    for (int i = 0; i < count; i++)
        packet.inputs[i] = static_cast<std::uint8_t>((input + i / 5) & packetInputBits);
    return packet;
}

void addRecord(Bytes& file, const Bytes& packet)
{
    file.push_back(static_cast<std::uint8_t>(packet.size()));
    file.insert(file.end(), packet.begin(), packet.end());
}

// The other side's inputs for steps 0 .. steps - 1, `perPacket` new ones a
// packet, each packet repeating the last `repeat` too.
Bytes inOrder(int steps, int perPacket, int repeat)
{
    Bytes file;
    for (int first = 0; first < steps; first += perPacket) {
        const int from = first - repeat < 0 ? 0 : first - repeat;
        addRecord(file, packetBytes(inputs(from, first + perPacket - from, first / 2, 1)));
        addRecord(file, Bytes{});  // a record of nothing: this side steps
    }
    return file;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_packet_corpus OUTPUT_DIR\n";
        return 2;
    }
    const std::string directory = argv[1];
    std::vector<std::pair<std::string, Bytes>> files;

    files.emplace_back("inputs-in-order", inOrder(240, 1, 0));
    files.emplace_back("inputs-repeated", inOrder(240, 2, 6));

    Bytes outOfOrder;
    for (int first = 0; first < 120; first += 4) {
        addRecord(outOfOrder, packetBytes(inputs(first + 2, 2, first, 2)));
        addRecord(outOfOrder, packetBytes(inputs(first, 4, first, 2)));
        addRecord(outOfOrder, packetBytes(inputs(first, 4, first, 2)));
    }
    files.emplace_back("inputs-out-of-order-and-twice", outOfOrder);

    Bytes withHashes = inOrder(130, 1, 0);
    Packet hash;
    hash.kind = PacketKind::hash;
    hash.step = 60;
    hash.hash = 0x0123456789ABCDEFull;
    addRecord(withHashes, packetBytes(hash));
    hash.step = 120;
    addRecord(withHashes, packetBytes(hash));
    Packet match;
    match.kind = PacketKind::match;
    match.step = 60;
    match.match = servedMatch();
    match.match.stepNumber = 60;
    match.match.ball.x = 440;
    match.match.ball.y = 360;
    addRecord(withHashes, packetBytes(match));
    Packet end;
    end.kind = PacketKind::end;
    addRecord(withHashes, packetBytes(end));
    files.emplace_back("hashes-a-match-and-the-end", withHashes);

    Bytes traps = inOrder(20, 1, 0);
    Bytes cut = packetBytes(inputs(20, 8, 10, 3));
    cut.resize(cut.size() - 3);
    addRecord(traps, cut);
    Bytes tooMany = packetBytes(inputs(20, 32, 10, 3));
    tooMany[9] = 200;
    addRecord(traps, tooMany);
    addRecord(traps, packetBytes(inputs(500, 4, 10, 3)));
    addRecord(traps, packetBytes(inputs(25, 4, 10, 3)));
    Bytes badInput = packetBytes(inputs(20, 4, 10, 3));
    badInput[11] = 0x80;
    addRecord(traps, badInput);
    Packet farMatch = match;
    farMatch.match.ball.x = 100000;
    addRecord(traps, packetBytes(farMatch));
    addRecord(traps, Bytes(61, 3));
    addRecord(traps, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    files.emplace_back("refused-traps", traps);

    for (const auto& [name, bytes] : files) {
        std::ofstream out(directory + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::cerr << "make_packet_corpus: cannot write " << directory << "/" << name << "\n";
            return 1;
        }
    }
    return 0;
}
