/* The kinds of SDL virtual joystick the pads' tests plug into the game,
 * described once for the preloaded library and for the tests, which work
 * out the GUID SDL gives them. */
#ifndef RALLY_VIRTUAL_PAD_KINDS_H
#define RALLY_VIRTUAL_PAD_KINDS_H

#include <SDL.h>

/* A game controller as SDL knows one: its buttons and axes in SDL's own
 * order, mapped by SDL without a word from the player. */
static inline void describeGamePad(SDL_VirtualJoystickDesc* pad)
{
    SDL_zerop(pad);
    pad->version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    pad->type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    pad->naxes = SDL_CONTROLLER_AXIS_MAX;
    pad->nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    pad->name = "rally's test pad";
}

/* A pad SDL has no mapping for: four buttons and two axes, a game
 * controller only with a mapping from SDL_GAMECONTROLLERCONFIG. */
static inline void describeUnknownPad(SDL_VirtualJoystickDesc* pad)
{
    SDL_zerop(pad);
    pad->version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    pad->type = SDL_JOYSTICK_TYPE_UNKNOWN;
    pad->naxes = 2;
    pad->nbuttons = 4;
    pad->vendor_id = 0x1209; /* pid.codes' vendor id for tests */
    pad->product_id = 0x0001;
    pad->name = "rally's unknown test pad";
}

#endif
