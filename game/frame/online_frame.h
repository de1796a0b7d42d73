// One frame of a game played online: this machine's player on one side,
// the other player's machine on the other, the match kept the same on both
// (rollback/rollback_session.h) over the link (net/net_link.h).
#pragma once

#include "drawing/court_drawing.h"
#include "input/controls.h"
#include "net/net_link.h"
#include "net/online_choice.h"
#include "net/port_mapping.h"
#include "rollback/rollback_session.h"
#include "sound/sound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct OnlineGame {
    NetLink link;
    std::optional<RollbackSession> session;
    bool otherQuiet = false;  // nothing came for a second: both wait
    Phase shownPhase = Phase::playing;
    int frames = 0;
    // How much later than its due time the next step should come: the side
    // ahead of the other slows by a fraction of a step.
    std::int64_t slowByNanoseconds = 0;
    std::vector<std::string> waitLines;  // what the court says while the link is made, a line at a time
    // The router's forward of the host's port, where it offers one; removed
    // as the game ends.
    std::optional<PortMapping> portMapping;
};

// Opens the link as `choice` asks, before the screen: false with `failure`
// (one line without "rally: ") when it cannot be.
bool startOnline(OnlineGame& game, const OnlineChoice& choice, std::string& failure);

// The frame's work without the screen: moves the link on, takes what came,
// steps the match with `local` (or holds it, as the session says), and
// sends this side's inputs, its hashes and, on a difference, the host's
// match. The benchmark plays it too.
struct OnlineStep {
    bool goOn = true;      // false: the game ends (a line said why, where it was not this player)
    bool playing = false;  // the link is made and the match plays
    bool stepped = false;
    StepEvents events;     // the step taken's, as first shown
};
OnlineStep playOnlineStep(OnlineGame& game, SideInput local);

// Reads this machine's input, moves the link on, steps the match (or holds
// it, as the session says), hears each step's events once, as the step is
// first shown, and shows the present step's court: PAUSED across it while
// paused, a sign while the link is being made or the other is quiet.
// Returns false when the game ends: Escape, the close button or Back while
// paused here (the other is told), the other player ending it, or the link
// lost (a line said so; requestedEndStatus() has the status).
bool runOnlineFrame(OnlineGame& game, Controls& controls, const CourtDrawing& drawing, Sound* sound);
