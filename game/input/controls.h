// The players' controls: the keyboard (the paddle keys by their places,
// Escape, Space and M) and the pads, read in this one place once a step and
// turned into the step's input. Nothing else in the game reads a key or a pad.
#pragma once

#include "rules/match.h"

// What each key pair and each pad held in a step.
struct HeldControls {
    PaddleInput keys[2];  // Q and A, P and L, by their places on the keyboard
    PaddleInput pads[2];  // the first pad and the second
};

class Controls {
public:
    // Takes the library's input (the keys, the focus, the close button) and
    // the pads' events, and gives this step's input with both sides played
    // on this couch: Q, A and the first pad move the left paddle, P, L and
    // the second pad the right one. Space and Start count once in a step
    // however many presses it had; M counts as it goes down.
    StepInput read();

    // What the keys and the pads held in the step last read.
    const HeldControls& held() const { return lastHeld; }

private:
    HeldControls lastHeld;
    bool muteHeld = false;
};

// The one side that a player alone at this machine plays: with either key
// pair or the first pad.
PaddleInput soloPaddleInput(const HeldControls& held);
