/*
 * Turns a Packet into bytes and checks received bytes before handing them back as one. Both
 * directions start from the kind byte and share one layout: 32-bit words, lowest byte first, at
 * fixed offsets that encodePacket and decodePacket must change together. A decoded match must also
 * pass plausibleMatch, which holds it to the match the receiver plays. The encoder checks nothing:
 * its caller keeps count within packetMaxInputs.
 */
#include "net/packet_codec.h"

#include "rules/court.h"

#include <array>

namespace {

// Shifting rather than copying memory gives the same bytes whatever the machine's byte order: 300
// goes out as 2C 01 00 00.
void putWord(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t word(const std::uint8_t* in)
{
    std::uint32_t value = 0;
    // The cast comes before the shift because a byte of 0x80 or more, promoted to a signed int,
    // would not fit after a shift by 24.
    for (int i = 0; i < 4; i++)
        value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return value;
}

// Steps travel as unsigned words; a step beyond an int's range is no step.
bool stepWord(const std::uint8_t* in, int& value)
{
    const std::uint32_t raw = word(in);
    if (raw > 0x7FFFFFFFu)
        return false;
    value = static_cast<int>(raw);
    return true;
}

// A field's place here is its index in decodePacket's fields, so the two orders must stay the
// same. The phase goes out as its enum number, which the decoder reads as 0 for playing and 1 for
// paused.
std::array<int, 14> matchFields(const Match& match)
{
    return {match.ball.x,      match.ball.y,       match.ball.dx,      match.ball.dy,
            match.ball.frame,  match.ball.tick,    match.paddles[0].y, match.paddles[1].y,
            match.scores[0],   match.scores[1],    match.stepNumber,   static_cast<int>(match.phase),
            match.pointsToWin, match.ownEdgeOnly ? 1 : 0};
}

bool inRange(int value, int lowest, int highest)
{
    return value >= lowest && value <= highest;
}

}  // namespace

std::size_t encodePacket(const Packet& packet, std::uint8_t* out)
{
    out[0] = static_cast<std::uint8_t>(packet.kind);
    switch (packet.kind) {
    case PacketKind::inputs:
        putWord(out + 1, static_cast<std::uint32_t>(packet.acknowledged));
        putWord(out + 5, static_cast<std::uint32_t>(packet.first));
        out[9] = static_cast<std::uint8_t>(packet.count);
        for (int i = 0; i < packet.count; i++)
            out[10 + i] = packet.inputs[i];
        return 10 + static_cast<std::size_t>(packet.count);
    case PacketKind::hash:
        putWord(out + 1, static_cast<std::uint32_t>(packet.step));
        putWord(out + 5, static_cast<std::uint32_t>(packet.hash));
        putWord(out + 9, static_cast<std::uint32_t>(packet.hash >> 32));
        return 13;
    case PacketKind::match: {
        putWord(out + 1, static_cast<std::uint32_t>(packet.step));
        const std::array<int, 14> fields = matchFields(packet.match);
        // Negative fields survive the trip as two's complement: -1 goes out as 0xFFFFFFFF and
        // decodes to -1.
        for (std::size_t i = 0; i < fields.size(); i++)
            putWord(out + 5 + 4 * i, static_cast<std::uint32_t>(fields[i]));
        return packetMaxBytes;
    }
    case PacketKind::end:
        return 1;
    }
    return 1;
}

bool plausibleMatch(const Match& match, int stepNumber, const Match& like)
{
    const Ball& ball = match.ball;
    // The ball's x may lie one ballSpeed beyond either goal line. A score may not exceed
    // stepNumber, and like.stepNumber shifts the match's own count: with like at 100, a match for
    // step 60 must carry 160.
    return inRange(ball.x, leftGoalLine - ballSpeed, rightGoalLine + ballSpeed) &&
           inRange(ball.y, -ballSpeed, courtHeight) && (ball.dx == ballSpeed || ball.dx == -ballSpeed) &&
           (ball.dy == ballSpeed || ball.dy == -ballSpeed) && inRange(ball.frame, 0, ballPictures - 1) &&
           inRange(ball.tick, 0, stepsPerBallPicture - 1) && inRange(match.paddles[0].y, 0, paddleLowestY) &&
           inRange(match.paddles[1].y, 0, paddleLowestY) && inRange(match.scores[0], 0, stepNumber) &&
           inRange(match.scores[1], 0, stepNumber) && match.stepNumber == like.stepNumber + stepNumber &&
           (match.phase == Phase::playing || match.phase == Phase::paused) &&
           match.pointsToWin == like.pointsToWin && match.ownEdgeOnly == like.ownEdgeOnly;
}

bool decodePacket(const std::uint8_t* data, std::size_t size, const PacketWindow& window, Packet& packet)
{
    if (size < 1)
        return false;
    // After a refusal past this point kind still reads as end, so the caller has to go by the
    // return value, not by the packet.
    packet = Packet{};
    switch (data[0]) {
    case static_cast<std::uint8_t>(PacketKind::inputs): {
        if (size < 10)
            return false;
        const int count = data[9];
        // The bound on count keeps the loop below inside packet.inputs, and the exact size keeps
        // it inside data.
        if (count > packetMaxInputs || size != 10 + static_cast<std::size_t>(count))
            return false;
        int acknowledged = 0;
        int first = 0;
        if (!stepWord(data + 1, acknowledged) || !stepWord(data + 5, first))
            return false;
        // Subtracting avoids the overflow that first + count could bring. With inputEnd 100 and
        // first 90, ten inputs pass and eleven fail; a count of 0 passes as a bare
        // acknowledgement.
        if (acknowledged > window.ownSteps || first < window.lowestInputStep || first > window.inputEnd ||
            count > window.inputEnd - first)
            return false;
        for (int i = 0; i < count; i++) {
            if ((data[10 + i] & ~packetInputBits) != 0)
                return false;
            packet.inputs[i] = data[10 + i];
        }
        packet.kind = PacketKind::inputs;
        packet.acknowledged = acknowledged;
        packet.first = first;
        packet.count = count;
        return true;
    }
    case static_cast<std::uint8_t>(PacketKind::hash): {
        int step = 0;
        // Step 120 passes once ownSteps has reached 120; 90 fails, as 90 % 60 is 30.
        if (size != 13 || !stepWord(data + 1, step) || step <= 0 || step % packetHashInterval != 0 ||
            step > window.ownSteps)
            return false;
        packet.kind = PacketKind::hash;
        packet.step = step;
        packet.hash = word(data + 5) | static_cast<std::uint64_t>(word(data + 9)) << 32;
        return true;
    }
    case static_cast<std::uint8_t>(PacketKind::match): {
        int step = 0;
        if (size != packetMaxBytes || !stepWord(data + 1, step) || step <= 0 || step % packetHashInterval != 0 ||
            step > window.ownSteps)
            return false;
        int fields[14];
        for (int i = 0; i < 14; i++)
            fields[i] = static_cast<int>(word(data + 5 + 4 * i));
        // Checked as a raw number, since the conversion below would take any nonzero value as
        // paused.
        if (fields[11] != 0 && fields[11] != 1)
            return false;
        if (fields[13] != 0 && fields[13] != 1)
            return false;
        Match match;
        match.ball.x = fields[0];
        match.ball.y = fields[1];
        match.ball.dx = fields[2];
        match.ball.dy = fields[3];
        match.ball.frame = fields[4];
        match.ball.tick = fields[5];
        match.paddles[0].y = fields[6];
        match.paddles[1].y = fields[7];
        match.scores[0] = fields[8];
        match.scores[1] = fields[9];
        match.stepNumber = fields[10];
        match.phase = fields[11] == 0 ? Phase::playing : Phase::paused;
        match.pointsToWin = fields[12];
        match.ownEdgeOnly = fields[13] != 0;
        if (!plausibleMatch(match, step, window.like))
            return false;
        packet.kind = PacketKind::match;
        packet.step = step;
        packet.match = match;
        return true;
    }
    case static_cast<std::uint8_t>(PacketKind::end):
        if (size != 1)
            return false;
        packet.kind = PacketKind::end;
        return true;
    default:
        return false;
    }
}
