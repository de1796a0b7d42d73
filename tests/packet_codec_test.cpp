// The packets as bytes and back: each kind comes back as it went, and a
// packet with any field out of place, or outside the receiver's window, is
// refused whole.
#include "net/packet_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// The receiver has taken 200 steps and knows the other's up to 150.
PacketWindow window()
{
    // Inputs may start no earlier than step 100, and first plus count may not pass 208: 201 + 8 =
    // 209 is refused below. The third number, 200, bounds what can be acknowledged. The fresh
    // match has the same points to win and edge rule as playedMatch(), which leaves both alone.
    return PacketWindow{100, 208, 200, newMatch()};
}

// The encoder writes out-of-range fields as they stand, which lets the refusal cases below build
// bad packets through it. The buffer is cut to the returned size because the decoder checks the
// exact length.
std::vector<std::uint8_t> bytesOf(const Packet& packet)
{
    std::uint8_t out[packetMaxBytes];
    const std::size_t size = encodePacket(packet, out);
    return std::vector<std::uint8_t>(out, out + size);
}

// The step numbers may lie outside the window, as the refusal cases need, but count must stay
// within packetMaxInputs. A larger count is made by editing the bytes.
Packet inputsPacket(int first, int count, int acknowledged)
{
    Packet packet;
    packet.kind = PacketKind::inputs;
    packet.first = first;
    packet.count = count;
    packet.acknowledged = acknowledged;
    // An input has four bits, so i % 16 runs through the values 0 to 15 and never sets a fifth.
    for (int i = 0; i < count; i++)
        packet.inputs[i] = static_cast<std::uint8_t>(i % 16);
    return packet;
}

// A match that is accepted at step 180, the base for both the refused and the bound cases. Several
// fields already sit at a limit: picture 7, tick 5, the left paddle at 0 and the right at 450.
Match playedMatch()
{
    Match match = newMatch();
    match.ball.x = 612;
    match.ball.y = 17;
    match.ball.dx = -2;
    match.ball.dy = 2;
    match.ball.frame = 7;
    match.ball.tick = 5;
    match.paddles[0].y = 0;
    match.paddles[1].y = 450;
    match.scores[0] = 3;
    match.scores[1] = 11;
    match.stepNumber = 180;
    match.phase = Phase::paused;
    return match;
}

// The packet's step is given apart from match.stepNumber, so that a test can make the two
// disagree.
Packet matchPacket(const Match& match, int step)
{
    Packet packet;
    packet.kind = PacketKind::match;
    packet.step = step;
    packet.match = match;
    return packet;
}

bool decodes(const std::vector<std::uint8_t>& bytes, Packet& packet)
{
    return decodePacket(bytes.data(), bytes.size(), window(), packet);
}

TEST(PacketCodec, EachKindComesBackAsItWent)
{
    // One packet receives each decode in turn, so a decode has to overwrite what the one before
    // left: the count must fall from packetMaxInputs to 0 for the acknowledgement alone.
    Packet packet;
    const Packet inputs = inputsPacket(150, packetMaxInputs, 200);
    ASSERT_TRUE(decodes(bytesOf(inputs), packet));
    EXPECT_EQ(packet.kind, PacketKind::inputs);
    EXPECT_EQ(packet.first, 150);
    EXPECT_EQ(packet.acknowledged, 200);
    ASSERT_EQ(packet.count, packetMaxInputs);
    for (int i = 0; i < packet.count; i++)
        EXPECT_EQ(packet.inputs[i], inputs.inputs[i]) << i;

    ASSERT_TRUE(decodes(bytesOf(inputsPacket(120, 0, 0)), packet)) << "an acknowledgement alone";
    EXPECT_EQ(packet.count, 0);

    Packet hash;
    hash.kind = PacketKind::hash;
    hash.step = 180;
    // The eight bytes all differ, so one lost, repeated or out of order changes the value.
    hash.hash = 0x8877665544332211ull;
    ASSERT_TRUE(decodes(bytesOf(hash), packet));
    EXPECT_EQ(packet.kind, PacketKind::hash);
    EXPECT_EQ(packet.step, 180);
    EXPECT_EQ(packet.hash, 0x8877665544332211ull);

    ASSERT_TRUE(decodes(bytesOf(matchPacket(playedMatch(), 180)), packet));
    EXPECT_EQ(packet.kind, PacketKind::match);
    EXPECT_EQ(packet.step, 180);
    EXPECT_EQ(packet.match, playedMatch());

    Packet end;
    end.kind = PacketKind::end;
    ASSERT_TRUE(decodes(bytesOf(end), packet));
    EXPECT_EQ(packet.kind, PacketKind::end);
}

TEST(PacketCodec, RefusesEveryPacketWithAFieldOutOfPlace)
{
    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    const std::vector<std::uint8_t> inputs = bytesOf(inputsPacket(150, 8, 200));
    // Takes the bytes by value, so the base packet stays intact for the next case. The index is
    // unchecked and must lie inside the packet.
    const auto changed = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    // An empty vector's data() may be null, so the size has to be checked before the kind byte is
    // read.
    cases.push_back({"nothing", {}});
    cases.push_back({"an unknown kind", changed(inputs, 0, 9)});
    cases.push_back({"kind 0", changed(inputs, 0, 0)});
    cases.push_back({"inputs a byte short", std::vector<std::uint8_t>(inputs.begin(), inputs.end() - 1)});
    std::vector<std::uint8_t> longer = inputs;
    longer.push_back(0);
    cases.push_back({"inputs a byte long", longer});
    // The header is ten bytes: the kind at 0, the acknowledgement at 1 to 4, the first step at 5
    // to 8 and the count at 9. Nine bytes therefore lose just the count.
    cases.push_back({"inputs' header cut", std::vector<std::uint8_t>(inputs.begin(), inputs.begin() + 9)});
    cases.push_back({"more inputs than a packet carries", bytesOf(inputsPacket(150, packetMaxInputs, 200))});
    // The count goes one over the limit and a byte is added to match, so the length agrees with
    // the count and cannot be the reason for the refusal.
    cases.back().bytes[9] = packetMaxInputs + 1;
    cases.back().bytes.push_back(0);
    // Inputs start at byte 10, so byte 12 is the third of the eight and byte 17 the last.
    cases.push_back({"an input with a fifth bit", changed(inputs, 12, 16)});
    cases.push_back({"an input of 255", changed(inputs, 17, 255)});
    // Numbers are sent lowest byte first, so 0x80 in byte 8 sets the top bit of the first step;
    // byte 4 does the same for the acknowledgement.
    cases.push_back({"a first step beyond an int", changed(inputs, 8, 0x80)});
    cases.push_back({"an acknowledgement beyond an int", changed(inputs, 4, 0x80)});
    cases.push_back({"an acknowledgement of steps not taken", bytesOf(inputsPacket(150, 8, 201))});
    cases.push_back({"inputs before the window", bytesOf(inputsPacket(99, 8, 200))});
    cases.push_back({"inputs past the window", bytesOf(inputsPacket(201, 8, 200))});
    // A count of 0 is accepted inside the window, yet a start at 209 is refused even with no
    // inputs to place.
    cases.push_back({"inputs starting past the window", bytesOf(inputsPacket(209, 0, 200))});

    Packet hash;
    hash.kind = PacketKind::hash;
    hash.step = 180;
    const std::vector<std::uint8_t> hashBytes = bytesOf(hash);
    cases.push_back({"a hash a byte short", std::vector<std::uint8_t>(hashBytes.begin(), hashBytes.end() - 1)});
    std::vector<std::uint8_t> longHash = hashBytes;
    longHash.push_back(0);
    cases.push_back({"a hash a byte long", longHash});
    // 0, 240 and -60 lie whole multiples of 60 from the accepted 180, so a check of spacing alone
    // might pass them; 240 is also beyond the 200 steps taken.
    for (int step : {0, 179, 240, -60}) {
        hash.step = step;
        cases.push_back({"a hash of step " + std::to_string(step), bytesOf(hash)});
    }

    const std::vector<std::uint8_t> matchBytes = bytesOf(matchPacket(playedMatch(), 180));
    cases.push_back({"a match a byte short", std::vector<std::uint8_t>(matchBytes.begin(), matchBytes.end() - 1)});
    cases.push_back({"a match of step 0", bytesOf(matchPacket(newMatch(), 0))});
    cases.push_back({"a match of a step not compared", bytesOf(matchPacket(playedMatch(), 181))});
    cases.push_back({"a match beyond the steps taken", bytesOf(matchPacket(playedMatch(), 240))});
    // Each entry spoils one field, many by a single unit: x is accepted from -2 to 642, so -3 and
    // 643 are tried. A score may equal the step number, 180, but not exceed it.
    const std::vector<std::pair<std::string, std::function<void(Match&)>>> wrongFields = {
        {"the ball far left", [](Match& m) { m.ball.x = -3; }},
        {"the ball far right", [](Match& m) { m.ball.x = 643; }},
        {"the ball above", [](Match& m) { m.ball.y = -3; }},
        {"the ball below", [](Match& m) { m.ball.y = 481; }},
        {"the ball still", [](Match& m) { m.ball.dx = 0; }},
        {"the ball fast", [](Match& m) { m.ball.dy = 4; }},
        {"a ninth picture", [](Match& m) { m.ball.frame = 8; }},
        {"a negative picture", [](Match& m) { m.ball.frame = -1; }},
        {"a sixth tick", [](Match& m) { m.ball.tick = 6; }},
        {"the left paddle above", [](Match& m) { m.paddles[0].y = -1; }},
        {"the right paddle below", [](Match& m) { m.paddles[1].y = 451; }},
        {"a negative score", [](Match& m) { m.scores[0] = -1; }},
        {"more goals than steps", [](Match& m) { m.scores[1] = 181; }},
        {"another step number", [](Match& m) { m.stepNumber = 120; }},
        {"points to win of another game", [](Match& m) { m.pointsToWin = 5; }},
        {"another edge rule", [](Match& m) { m.ownEdgeOnly = true; }},
    };
    for (const auto& [what, change] : wrongFields) {
        // A fresh match each time keeps one case's change out of the next. The packet's step stays
        // 180, so stepNumber 120 is refused for disagreeing with it.
        Match match = playedMatch();
        change(match);
        cases.push_back({"a match with " + what, bytesOf(matchPacket(match, 180))});
    }
    // The phase and the edge rule as bytes no value has.
    cases.push_back({"a match in phase 2", changed(matchBytes, 5 + 4 * 11, 2)});
    // Five bytes of kind and step come first, then four bytes a field. Eleven fields precede the
    // phase (six of the ball, two paddles, two scores, the step number), which puts it at byte 49;
    // the edge rule, two fields on, is at byte 57.
    cases.push_back({"a match with edge rule 2", changed(matchBytes, 5 + 4 * 13, 2)});

    Packet end;
    end.kind = PacketKind::end;
    std::vector<std::uint8_t> longEnd = bytesOf(end);
    longEnd.push_back(0);
    cases.push_back({"an end notice a byte long", longEnd});

    for (const Case& test : cases) {
        Packet packet;
        EXPECT_FALSE(decodes(test.bytes, packet)) << test.what;
    }
}

TEST(PacketCodec, TakesAMatchAtEachBoundOfEveryField)
{
    // These are mostly the ends playedMatch() does not reach: it has picture 7 and tick 5, so 0 is
    // tried here, and its paddles swap ends.
    const std::vector<std::function<void(Match&)>> bounds = {
        [](Match& m) { m.ball.x = -2; },        [](Match& m) { m.ball.x = 642; },
        [](Match& m) { m.ball.y = -2; },        [](Match& m) { m.ball.y = 480; },
        [](Match& m) { m.ball.frame = 0; },     [](Match& m) { m.ball.tick = 0; },
        [](Match& m) { m.paddles[0].y = 450; }, [](Match& m) { m.paddles[1].y = 0; },
        [](Match& m) { m.scores[0] = 180; },    [](Match& m) { m.phase = Phase::playing; },
    };
    for (std::size_t i = 0; i < bounds.size(); i++) {
        Match match = playedMatch();
        bounds[i](match);
        Packet packet;
        ASSERT_TRUE(decodes(bytesOf(matchPacket(match, 180)), packet)) << i;
        // Comparing the whole match shows that a value at its bound comes back as sent, not
        // clamped, and that its neighbours are untouched.
        EXPECT_EQ(packet.match, match) << i;
    }
}

}  // namespace
