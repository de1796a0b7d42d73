// The game controllers: up to two pads through SDL2's game-controller part,
// the first for the left paddle, the second for the right. The keyboard
// plays beside them; with no pad, or no SDL, nothing changes.
#pragma once

// What the pads said since the last step.
struct PadInput {
    bool up[2] = {};    // side 0 is the left paddle, 1 the right
    bool down[2] = {};
    int startPresses = 0;  // Start pressed on either pad
    bool backPressed = false;
    bool unplugged = false;  // a pad that played went away
    bool joined[2] = {};     // a pad took that seat (0 the first pad, 1 the second)
};

// Starts SDL's game-controller part, and takes the pads plugged in now.
// Where SDL fails, says so in one line on stderr and plays without pads.
void startPads();

// Gives the pads and SDL's game-controller part back.
void stopPads();

// Once a step: SDL's events, the pads plugged in or out (a new one takes a
// free side at once, its player number and its light set to that side's
// where it has them; a third waits until one is free), and what each pad
// holds now. Allocates, opens and closes nothing unless a pad came or went.
PadInput readPads();

// A short rumble of the pad of that side, where it has one and can.
void rumblePad(int side);
