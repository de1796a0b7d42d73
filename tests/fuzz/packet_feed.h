// What the game does with the datagrams that reach it, as the packet fuzzer
// and its replay test feed them: each one decoded within the session's
// window and handed to a rollback session, this side stepping between them.
// The input is a run of records, each a byte of length and that many bytes
// of packet (a last record cut short is taken as it is). Whatever the bytes,
// the session never predicts more than it may, a decoded packet encodes to
// the very bytes it came from, and nothing grows: on a broken rule this
// aborts, naming it.
#pragma once

#include "net/packet_codec.h"
#include "rollback/rollback_session.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

inline void packetFeedFailed(const char* rule)
{
    std::fprintf(stderr, "packet feed: %s\n", rule);
    std::abort();
}

inline void feedPackets(const std::uint8_t* data, std::size_t size)
{
    // The fuzzer's side is the joiner, so that a match packet is taken.
    RollbackSession session(1, servedMatch());
    std::size_t at = 0;
    int records = 0;
    while (at < size && records < 4096) {
        records++;
        const std::size_t length = data[at++];
        const std::size_t taken = length < size - at ? length : size - at;
        const std::uint8_t* bytes = data + at;
        at += taken;

        // Every other record, this side takes a step with an input made of
        // the record's length.
        if (records % 2 == 0 && session.canStep())
            session.advance(static_cast<SideInput>(length & inputBits));

        // First within the widest window, so that every field's reading is
        // reached whatever the session's steps.
        const PacketWindow wide{0, 0x7FFFFFFF, 0x7FFFFFFF, servedMatch()};
        std::uint8_t again[packetMaxBytes];
        Packet packet;
        if (decodePacket(bytes, taken, wide, packet) &&
            (encodePacket(packet, again) != taken || std::memcmp(again, bytes, taken) != 0))
            packetFeedFailed("a packet decoded in the widest window does not encode to the bytes it came from");

        const PacketWindow window{session.lowestAcceptedStep(), session.highestAcceptedStep(), session.presentStep(),
                                  servedMatch()};
        if (!decodePacket(bytes, taken, window, packet))
            continue;
        const std::size_t againSize = encodePacket(packet, again);
        if (againSize != taken || std::memcmp(again, bytes, taken) != 0)
            packetFeedFailed("a decoded packet does not encode to the bytes it came from");
        switch (packet.kind) {
        case PacketKind::inputs:
            session.receiveInputs(packet.first, packet.inputs, packet.count, packet.acknowledged);
            break;
        case PacketKind::hash:
            session.receiveHash(packet.step, packet.hash);
            break;
        case PacketKind::match:
            session.takeMatch(packet.step, packet.match);
            break;
        case PacketKind::end:
            break;
        }
        if (session.presentStep() - session.remoteKnown() > maxPredictedSteps)
            packetFeedFailed("more steps predicted than may be");
        if (session.remoteKnown() > session.presentStep() + maxPredictedSteps)
            packetFeedFailed("the other's inputs known beyond the window");
        if (!plausibleMatch(session.shown(), session.presentStep(), servedMatch()))
            packetFeedFailed("the match shown is not one the rules make");
        int first = 0;
        SideInput inputs[maxInputsPerPacket];
        if (session.unacknowledged(first, inputs) > maxInputsPerPacket)
            packetFeedFailed("more to send than a packet carries");
    }
}
