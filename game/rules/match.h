// The whole game as one plain value, and the step that takes it from one
// moment to the next. Nothing here knows of a screen, a sound, a clock or a
// library: copying a Match saves it, comparing two checks them, and its hash
// is its fingerprint, so that the same inputs always make the same game.
#pragma once

#include "rules/ball.h"
#include "rules/paddle.h"

#include <cstdint>

// A match begins ready, the ball still at the centre until a serve; won,
// it stands still until a new match is asked for.
enum class Phase { playing, paused, ready, won };

struct Match {
    Ball ball;
    Paddle paddles[2];  // 0 is the left paddle, 1 the right
    int scores[2] = {0, 0};
    int stepNumber = 0;  // steps taken since the match began, paused ones too
    Phase phase = Phase::playing;
    // How the match is played, fixed for the whole of it.
    int pointsToWin = 0;       // 0: the match has no end
    bool ownEdgeOnly = false;  // a paddle returns the ball at its own edge only
};

// A match at its start, ready: both paddles at row 240, 0 to 0, the ball at
// the centre, to go to the right once served.
Match newMatch(int pointsToWin = 0, bool ownEdgeOnly = false);

// A match in play from its first step, with no press to serve: for play
// that begins as the players meet (online) and for simulated matches.
Match servedMatch(int pointsToWin = 0, bool ownEdgeOnly = false);

bool operator==(const Match& a, const Match& b);
bool operator!=(const Match& a, const Match& b);

// A fingerprint of every field, the same on every machine.
std::uint64_t matchHash(const Match& match);

// One side's controls in one step.
struct PaddleInput {
    bool up = false;
    bool down = false;
};

// Everything the players did for one step, from whatever they play with: the
// keyboard, the pads, a player on another machine or the computer. The step
// reads the paddles, the pause and a lost pad; the rest is the frame's.
struct StepInput {
    PaddleInput paddles[2];
    bool pause = false;    // Space or Start pressed, once however many presses: serves when ready
    bool padLost = false;  // a pad that played went away: the game pauses
    bool back = false;     // Back on a pad: ends a paused game
    bool end = false;      // Escape, the close button or a signal
    bool mute = false;     // M pressed: the sound off or on
    bool padJoined[2] = {false, false};  // a pad took that seat (the first pad, the second) in this step
};

// What happened in one step, each where it happened (court pixels).
enum class EventKind {
    wall,          // the ball turned at the top (side 0) or the bottom (side 1)
    paddleReturn,  // the paddle of `side` sent the ball back
    goal,          // `side` scored; x is the goal line the ball left by
    paused,
    resumed,
    served,  // a match began to play: the first serve, or a new match after a win
    won,     // `side` reached the points to win; the match stands still
};

struct Event {
    EventKind kind;
    int side;  // as each kind says, -1 where none
    int x;
    int y;
};

struct StepEvents {
    int count = 0;
    Event list[6] = {};
    void add(EventKind kind, int side, int x, int y);
};

struct StepOutcome {
    Match match;
    StepEvents events;
};

// The next match after `match` with `input`, and what happened on the way.
// Ready, only a press does anything: it serves, and the step plays. Won, a
// press begins a new match at 0 to 0, served at once as at the start, and
// the step plays. Paused, only the pause (a press, or a pad lost) does
// anything; playing, each paddle moves by its input (up before down), then
// the ball moves, and the left paddle and then the right one are tested
// against it; a side that reaches pointsToWin (where it is not 0) wins.
StepOutcome step(const Match& match, const StepInput& input);
