/*
 * Plays one frame of a match shared by two machines: packets that came go into the rollback
 * session, the session steps if it may, and this side's inputs, hashes and any correcting match go
 * out. runOnlineFrame adds controls, sound and drawing around playOnlineStep, which needs no
 * screen. OnlineGame holds the state between frames, and startOnline must have opened its link and
 * filled waitLines first. The session exists only once the link is playing.
 */
#include "frame/online_frame.h"

#include "ending/signals.h"
#include "frame/frame.h"
#include "net/packet_codec.h"
#include "pacing/pacing.h"
#include "rules/court.h"
#include "screen/screen.h"
#include "x11/window_attention.h"

#include <allegro.h>

#include <cstdio>

// The codec and the session each keep their own limits; changing one alone stops the build here
// instead of letting the two disagree at play.
static_assert(packetMaxInputs == maxInputsPerPacket, "the codec carries what the session sends");
static_assert(packetInputBits == inputBits, "the codec takes every input the session makes");
static_assert(packetHashInterval == hashInterval, "the codec takes the steps the session compares");

namespace {

constexpr std::uint32_t quietBeforeWaiting = 1000;
constexpr std::uint32_t quietBeforeEnding = 10000;
// With 60 steps a second this is 16666666 ns, the fraction cut off, and the eighth of it that
// slows the leading side is 2083333 ns, about 2 ms a frame.
constexpr std::int64_t stepNanoseconds = 1000000000 / stepsPerSecond;
// Each line of a sign of several shows this long.
constexpr int framesPerSignLine = 2 * static_cast<int>(stepsPerSecond);

// Everything the game writes across its court online goes through here.
void showCourtWithSign(const Match& match, const CourtDrawing& drawing, const char* text)
{
    BITMAP* backPage = pages[currentPage];
    acquire_bitmap(backPage);
    drawing.drawMatch(match, backPage);
    if (text != nullptr)
        drawing.drawSign(backPage, {text});
    release_bitmap(backPage);
    showPage(backPage);
    currentPage = 1 - currentPage;
}

void sendPacket(NetLink& link, const Packet& packet, bool reliable)
{
    std::uint8_t bytes[packetMaxBytes];
    const std::size_t size = encodePacket(packet, bytes);
    link.send(bytes, size, reliable);
}

void sendInputs(OnlineGame& game)
{
    // Carries the inputs the other side has not acknowledged, so a lost packet is made good by a
    // later one and need not be sent reliably. It also tells the other side how far its own inputs
    // have come.
    Packet packet;
    packet.kind = PacketKind::inputs;
    packet.acknowledged = game.session->remoteKnown();
    packet.count = game.session->unacknowledged(packet.first, packet.inputs);
    sendPacket(game.link, packet, false);
}

void sendEnd(NetLink& link)
{
    Packet packet;
    packet.kind = PacketKind::end;
    std::uint8_t bytes[packetMaxBytes];
    const std::size_t size = encodePacket(packet, bytes);
    link.sendEnd(bytes, size);
}

// The link's last word: a line for the other having ended it, the status
// and its line for a failure.
void sayLinkOver(const NetLink& link)
{
    if (link.overStatus() != 0)
        failGame("rally: " + link.overLine() + "\n");
    else if (!link.overLine().empty())
        std::fprintf(stderr, "rally: %s\n", link.overLine().c_str());
}

// The sound and the rumble of the step's events: the pause is heard from the
// court shown (a pause may come by a step played again), a return felt in
// this machine's pad when its own paddle made it.
void hearStep(const StepEvents& events, int localSide, Sound* sound)
{
    StepEvents heard;
    for (int i = 0; i < events.count; i++) {
        Event event = events.list[i];
        if (event.kind == EventKind::paused || event.kind == EventKind::resumed)
            continue;
        // hearAndFeel is called without a computer, so it takes the side as a pad number: for a
        // player on side 1, their own return becomes 0 and rumbles the first pad, and the host's
        // becomes -1 and rumbles none. The x is kept, so the sound still comes from where the ball
        // was.
        if (event.kind == EventKind::paddleReturn)
            event.side = event.side == localSide ? 0 : -1;
        heard.add(event.kind, event.side, event.x, event.y);
    }
    hearAndFeel(heard, sound);
}

// Takes each packet that came; any that does not decode within the
// session's window is dropped, changing nothing.
bool takePackets(OnlineGame& game)
{
    RollbackSession& session = *game.session;
    std::uint8_t bytes[packetMaxBytes];
    std::size_t size = 0;
    while (game.link.takeReceived(bytes, sizeof bytes, size)) {
        // Built anew for each packet, because the one before may have moved the steps the session
        // accepts.
        const PacketWindow window{session.lowestAcceptedStep(), session.highestAcceptedStep(), session.presentStep(),
                                  servedMatch()};
        Packet packet;
        if (!decodePacket(bytes, size, window, packet))
            continue;
        switch (packet.kind) {
        case PacketKind::inputs:
            session.receiveInputs(packet.first, packet.inputs, packet.count, packet.acknowledged);
            break;
        case PacketKind::hash:
            session.receiveHash(packet.step, packet.hash);
            break;
        case PacketKind::match:
            // The host's match is the one that counts, so a host ignores any match sent to it.
            if (!game.link.isHost() && session.takeMatch(packet.step, packet.match))
                std::fprintf(stderr, "rally: the matches differed at step %d: took the host's match\n", packet.step);
            break;
        case PacketKind::end:
            std::fputs("rally: the other player ended the game\n", stderr);
            game.link.giveUp(0);
            return false;
        }
    }
    return true;
}

}  // namespace

bool startOnline(OnlineGame& game, const OnlineChoice& choice, std::string& failure)
{
    switch (choice.role) {
    case OnlineRole::host: {
        if (!game.link.host(choice.port, failure))
            return false;
        game.waitLines.push_back("waiting for a player");
        for (const std::string& address : localAddresses())
            game.waitLines.push_back("at " + address + " port " + std::to_string(choice.port));
        // An outside address is a bonus: without one, the court lacks that line and hosting still
        // succeeds.
        game.portMapping.emplace(choice.port);
        if (const std::optional<OutsideAddress>& outside = game.portMapping->outside()) {
            std::fprintf(stderr, "rally: the router forwards UDP port %d: players outside join %s:%d (%s)\n",
                         choice.port, outside->address.c_str(), outside->port, outside->how.c_str());
            game.waitLines.push_back("outside at " + outside->address + " port " + std::to_string(outside->port));
        }
        return true;
    }
    case OnlineRole::join:
        game.waitLines.push_back("joining " + choice.hostName + " port " + std::to_string(choice.port));
        return game.link.join(choice.hostName, choice.port, failure);
    case OnlineRole::lookForGame:
        game.waitLines.push_back("looking for a game on the local network");
        return game.link.lookForGame(choice.port, failure);
    case OnlineRole::none:
        break;
    }
    failure = "no online game was asked for";
    return false;
}

OnlineStep playOnlineStep(OnlineGame& game, SideInput local)
{
    OnlineStep result;
    game.frames++;
    // Cleared in every call, so a lead found in an earlier frame does not go on slowing the game
    // when this one returns early.
    game.slowByNanoseconds = 0;

    NetLink& link = game.link;
    link.service();
    if (link.phase() == LinkPhase::over) {
        sayLinkOver(link);
        result.goOn = false;
        return result;
    }
    if (link.phase() != LinkPhase::playing)
        return result;
    result.playing = true;
    // The host plays side 0 and the other side 1, both from the same served match. Made once, as a
    // second emplace would throw away the steps played so far.
    if (!game.session)
        game.session.emplace(link.isHost() ? 0 : 1, servedMatch());
    RollbackSession& session = *game.session;
    if (!takePackets(game)) {
        result.goOn = false;
        return result;
    }

    const std::uint32_t quiet = link.quietMilliseconds();
    if (quiet >= quietBeforeEnding) {
        failGame("rally: nothing from the other player for 10 s: the game ends\n");
        link.giveUp(1);
        result.goOn = false;
        return result;
    }
    // otherQuiet remembers the state, so each line is printed only as it changes: at 999 ms play
    // goes on, from 1000 it waits, and from 10000 the test above has already ended the game.
    if (quiet >= quietBeforeWaiting && !game.otherQuiet) {
        game.otherQuiet = true;
        std::fputs("rally: nothing from the other player for 1 s: waiting\n", stderr);
    } else if (quiet < quietBeforeWaiting && game.otherQuiet) {
        game.otherQuiet = false;
        std::fprintf(stderr, "rally: the other player is back: playing on from step %d\n", session.presentStep());
    }

    if (!game.otherQuiet && session.canStep()) {
        result.events = session.advance(local);
        result.stepped = true;
    } else {
        session.keepPause(local);
    }

    // Sent in held frames too: both sides wait on silence, so two that stopped sending while they
    // waited could keep each other waiting.
    sendInputs(game);
    int hashStep = 0;
    std::uint64_t hash = 0;
    while (session.takeHashToSend(hashStep, hash)) {
        Packet packet;
        packet.kind = PacketKind::hash;
        packet.step = hashStep;
        packet.hash = hash;
        sendPacket(link, packet, true);
    }
    int differentStep = 0;
    // Both sides empty the list, but only the host answers, with its whole match at that step; if
    // the session has no match for the step, nothing is sent.
    while (session.takeDifference(differentStep)) {
        const Match* kept = session.matchAt(differentStep);
        if (!link.isHost() || kept == nullptr)
            continue;  // the host's match comes
        Packet packet;
        packet.kind = PacketKind::match;
        packet.step = differentStep;
        packet.match = *kept;
        sendPacket(link, packet, true);
        std::fprintf(stderr, "rally: the matches differed at step %d: sent this match to the other player\n",
                     differentStep);
    }
    // The side ahead in time slows by an eighth of a step a frame.
    if (session.leadInHalfSteps() > 2)
        game.slowByNanoseconds = stepNanoseconds / 8;
    return result;
}

bool runOnlineFrame(OnlineGame& game, Controls& controls, const CourtDrawing& drawing, Sound* sound)
{
    const StepInput input = controls.read();
    const bool paused = game.session && game.session->shown().phase == Phase::paused;
    // Back ends the game only from a pause shown here; in play, or before there is a session, it
    // does nothing.
    if (input.end || (input.back && paused)) {
        if (input.back)
            quitRequested = true;
        // Tells the other side at once, so that it need not wait out the silence and end with a
        // failure.
        sendEnd(game.link);
        return false;
    }
    if (sound != nullptr && input.mute)
        sound->toggleMute();

    // A window without the players' attention plays nothing but a pad lost.
    const bool attended = windowHasAttention();
    // Without attention the paddle gets empty input and the pause button is ignored, yet a lost
    // pad still goes through.
    const SideInput local = sideInput(attended ? soloPaddleInput(controls.held()) : PaddleInput{},
                                      attended && input.pause, input.padLost);
    const OnlineStep played = playOnlineStep(game, local);
    if (!played.goOn)
        return false;
    if (!played.playing) {
        // The lines take turns: at 120 frames a line and three lines, frame 250 shows index 2 and
        // frame 360 starts over at 0. waitLines must not be empty, or the remainder divides by
        // zero.
        const std::size_t line = static_cast<std::size_t>(game.frames / framesPerSignLine) % game.waitLines.size();
        showCourtWithSign(servedMatch(), drawing, game.waitLines[line].c_str());
        return true;
    }
    hearStep(played.events, game.link.isHost() ? 0 : 1, sound);

    const Match& shown = game.session->shown();
    // Compared with the phase last shown, because hearStep drops the pause events. Any change to a
    // phase other than paused resumes the sound, not just the end of a pause.
    if (shown.phase != game.shownPhase && sound != nullptr) {
        if (shown.phase == Phase::paused)
            sound->fadeOut();
        else
            sound->resume();
    }
    game.shownPhase = shown.phase;
    const char* sign = game.otherQuiet ? "waiting for the other player" : shown.phase == Phase::paused ? "PAUSED" : nullptr;
    showCourtWithSign(shown, drawing, sign);
    return true;
}
