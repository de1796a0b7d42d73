// The packets the two games send each other, as bytes and back. Decoding
// checks every field before anything is taken from it: the size of the
// packet for its kind, each step against the window the receiver gives, each
// input against the bits an input may have, each field of a match against
// what the rules can make. A pure function: no network, no state.
#pragma once

#include "rules/match.h"

#include <cstddef>
#include <cstdint>

enum class PacketKind : std::uint8_t {
    inputs = 1,  // the sender's inputs not yet acknowledged, and its acknowledgement
    hash = 2,    // the hash of the sender's match at a compared step
    match = 3,   // the host's match at a compared step, to be taken
    end = 4,     // the sender's player ended the game
};

// The most inputs an inputs packet carries, and the bits an input may have.
constexpr int packetMaxInputs = 32;
constexpr std::uint8_t packetInputBits = 15;
// Compared steps are the multiples of this.
constexpr int packetHashInterval = 60;
// The largest packet, a match: a byte of kind, a step and fourteen fields.
constexpr std::size_t packetMaxBytes = 1 + 4 + 14 * 4;

struct Packet {
    PacketKind kind = PacketKind::end;
    // inputs
    int acknowledged = 0;  // the first of the receiver's steps the sender lacks
    int first = 0;         // the step of inputs[0]
    int count = 0;
    std::uint8_t inputs[packetMaxInputs] = {};
    // hash and match
    int step = 0;
    std::uint64_t hash = 0;
    Match match;
};

// What the receiver accepts now.
struct PacketWindow {
    int lowestInputStep = 0;  // inputs may start no earlier than this step ...
    int inputEnd = 0;         // ... and end (first + count) no later than this one
    int ownSteps = 0;         // the receiver's steps taken: no acknowledgement, hash or match beyond
    Match like;               // a received match is played as this one (points to win, edge rule)
};

// Writes `packet` into `out` (packetMaxBytes of room) and returns its size.
std::size_t encodePacket(const Packet& packet, std::uint8_t* out);

// Reads `size` bytes into `packet`; false, with nothing to be used, for any
// byte out of place.
bool decodePacket(const std::uint8_t* data, std::size_t size, const PacketWindow& window, Packet& packet);

// Whether every field of `match` is one the rules can make at step
// `stepNumber` of a match played as `like` is (its points to win, its edge
// rule): the ball, the paddles and the scores within the court's bounds, a
// known phase.
bool plausibleMatch(const Match& match, int stepNumber, const Match& like);
