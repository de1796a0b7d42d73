// The computer as a player: it looks at the court as a person at the screen
// does (where the ball is and where it is going, where the paddles are) and
// chooses its side's controls for the next step, up or down, as a player
// presses keys. It never looks ahead by stepping the rules and never reads
// the other side's controls; it moves its paddle only through its own side's
// PaddleInput, so no faster than a player can.
//
// Like a person it is late and a little wrong: it sees the ball as it was a
// few steps ago, judges where the ball will meet its edge with an error drawn
// from its own generator, and lets the paddle rest once near enough. Each is
// larger at the lower levels.
#pragma once

#include "rules/match.h"

#include <cstdint>

constexpr int lowestLevel = 1;
constexpr int highestLevel = 5;
constexpr int defaultLevel = 3;

// What a player sees on the court in one step.
struct CourtSight {
    int ballX = 0;
    int ballY = 0;
    int ballDx = 0;  // where the ball is going: the way it has been moving
    int ballDy = 0;
    int paddleY[2] = {0, 0};
    bool playing = false;      // the ball moves and the paddles answer
    bool ownEdgeOnly = false;  // the house rule in play, known to both players
    int stepNumber = 0;        // a match that begins again counts from 0
};

CourtSight sightOf(const Match& match);

// The ball as the computer last saw it, one sighting a step.
struct BallSeen {
    int x = 0;
    int y = 0;
    int dx = 0;
    int dy = 0;
};

// One computer player: a plain value, copied to save it.
struct ComputerPlayer {
    static constexpr int memory = 32;  // more than the longest delay

    int side = 1;  // 0 left, 1 right
    int level = defaultLevel;
    std::uint32_t random = 1;  // its generator's state, never 0

    // The last sightings of the ball, newest at `newest`, `seenCount` of them.
    BallSeen seen[memory] = {};
    int seenCount = 0;
    int newest = 0;
    int lastStepNumber = -1;

    // The judgement of the ball now coming: the way it was seen going when
    // last judged, and how far off the computer thinks it will meet the edge.
    int judgedDx = 0;
    int misjudgement = 0;
};

ComputerPlayer newComputerPlayer(int side, int level, std::uint32_t seed);

// The computer's controls for the next step, from what it sees now.
PaddleInput choosePaddleInput(ComputerPlayer& player, const CourtSight& sight);

// The sides the computer plays in a game: none, one or both.
struct ComputerSides {
    bool plays[2] = {false, false};
    ComputerPlayer players[2];
};

// Both computers of a game seeded from one `seed`, each its own way.
ComputerSides seatComputer(bool left, bool right, int level, std::uint32_t seed);

bool playsAnySide(const ComputerSides& sides);

// The step's input with the computer's choice in place of the controls on
// each side it plays. Where it plays one side, the other is `alone`: what the
// player at this machine holds (either key pair, the first pad). Where it
// plays none, `input` is left as it was. Nothing but the paddles changes.
StepInput withComputer(StepInput input, PaddleInput alone, ComputerSides& sides, const Match& match);
