#include "input/controls.h"

#include "ending/signals.h"
#include "pads/pads.h"
#include "screen/screen.h"
#include "x11/window_attention.h"
#include "x11/x_link.h"

#include <allegro.h>

StepInput Controls::read()
{
    // The keys, the focus and the close button as they are now.
    handleLibraryInput();
    // A pad's input of the last step counts in this one.
    const PadInput pads = readPads();

    HeldControls held;
    held.keys[0] = {paddleKeyHeld(KEY_Q), paddleKeyHeld(KEY_A)};
    held.keys[1] = {paddleKeyHeld(KEY_P), paddleKeyHeld(KEY_L)};
    for (int side = 0; side < 2; side++)
        held.pads[side] = {pads.up[side], pads.down[side]};
    lastHeld = held;

    StepInput input;
    for (int side = 0; side < 2; side++)
        input.paddles[side] = {held.keys[side].up || held.pads[side].up,
                               held.keys[side].down || held.pads[side].down};
    // Two presses in one step (Start on both pads, or Start and Space) are
    // one press, not a pause taken back at once.
    input.pause = takeSpacePresses() + pads.startPresses > 0;
    input.padLost = pads.unplugged;
    for (int seat = 0; seat < 2; seat++)
        input.padJoined[seat] = pads.joined[seat];
    input.back = pads.backPressed;
    input.end = key[KEY_ESC] || quitRequested;
    const bool muteDown = key[KEY_M] != 0;
    input.mute = muteDown && !muteHeld;
    muteHeld = muteDown;
    return input;
}

PaddleInput soloPaddleInput(const HeldControls& held)
{
    return {held.keys[0].up || held.keys[1].up || held.pads[0].up,
            held.keys[0].down || held.keys[1].down || held.pads[0].down};
}
