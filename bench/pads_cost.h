// What reading the pads costs a step: the game's own readPads, with SDL's
// virtual game controllers plugged in and played in this process.
#pragma once

#include <string>

struct PadsCost {
    bool measured = false;
    std::string why;  // when not measured
    int steps = 0;
    double nanosecondsPerStep = 0;  // processor time of readPads
    long allocations = 0;           // SDL's, during those steps
};

// `pads` virtual pads (0 to 2), their sticks and D-pads moved every few
// steps as a player's would be, over `steps` steps after a warm-up.
PadsCost measurePadsCost(int pads, int steps);
