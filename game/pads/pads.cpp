// The pads, read through SDL2's game-controller part only: no SDL window and
// no SDL_Init of everything, since the screen and the keyboard are the
// library's and SDL's sound part is started on its own.
#include "pads/pads.h"

#include <SDL.h>

#include <cstdio>

namespace {

bool started = false;

struct Seat {
    SDL_GameController* pad = nullptr;
    SDL_JoystickID id = -1;
};
Seat seats[2];  // 0 the left paddle, 1 the right

// The stick moves a paddle once pushed beyond half its travel.
constexpr int halfTravel = 16384;
constexpr Uint16 rumbleStrength = 0xC000;
constexpr Uint32 rumbleMilliseconds = 150;

// SDL writes its own complaints on stderr; the game says what matters itself.
void quiet(void*, int, SDL_LogPriority, const char*) {}

int sideOf(SDL_JoystickID id)
{
    for (int side = 0; side < 2; side++)
        if (seats[side].pad != nullptr && seats[side].id == id)
            return side;
    return -1;
}

// After a pad came or went: a seat whose pad went is freed, then free seats
// are taken by waiting pads in the order SDL lists them. True when a pad
// that played went away.
bool seatPads()
{
    bool lost = false;
    for (Seat& seat : seats)
        if (seat.pad != nullptr && !SDL_GameControllerGetAttached(seat.pad)) {
            SDL_GameControllerClose(seat.pad);
            seat = Seat{};
            lost = true;
        }
    const int devices = SDL_NumJoysticks();
    for (int device = 0; device < devices; device++) {
        if (!SDL_IsGameController(device) || sideOf(SDL_JoystickGetDeviceInstanceID(device)) >= 0)
            continue;
        Seat* freeSeat = seats[0].pad == nullptr ? &seats[0] : seats[1].pad == nullptr ? &seats[1] : nullptr;
        if (freeSeat == nullptr)
            break;
        SDL_GameController* pad = SDL_GameControllerOpen(device);
        if (pad == nullptr)
            continue;
        freeSeat->pad = pad;
        freeSeat->id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    }
    return lost;
}

bool held(SDL_GameController* pad, SDL_GameControllerButton button)
{
    return SDL_GameControllerGetButton(pad, button) != 0;
}

}  // namespace

void startPads()
{
    SDL_LogSetOutputFunction(quiet, nullptr);
    // SDL has no window of the game's to be in front of, so it would drop
    // every pad event as from the background; and the game's own watch
    // takes the signals.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "rally: no game controllers: SDL cannot start them (%s); playing with the keyboard\n",
                     SDL_GetError());
        return;
    }
    started = true;
    seatPads();
}

void stopPads()
{
    if (!started)
        return;
    for (Seat& seat : seats) {
        if (seat.pad != nullptr)
            SDL_GameControllerClose(seat.pad);
        seat = Seat{};
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started = false;
}

PadInput readPads()
{
    PadInput input;
    if (!started)
        return input;
    SDL_PumpEvents();
    // Only the joysticks' and controllers' events: others are for whoever
    // else asked SDL for them.
    SDL_Event events[16];
    bool cameOrWent = false;
    int count = 0;
    while ((count = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_FINGERDOWN - 1)) > 0) {
        for (int i = 0; i < count; i++) {
            const SDL_Event& event = events[i];
            switch (event.type) {
            case SDL_JOYDEVICEADDED:
            case SDL_JOYDEVICEREMOVED:
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED:
                cameOrWent = true;
                break;
            case SDL_CONTROLLERBUTTONDOWN:
                if (sideOf(event.cbutton.which) < 0)
                    break;
                if (event.cbutton.button == SDL_CONTROLLER_BUTTON_START)
                    input.startPresses++;
                if (event.cbutton.button == SDL_CONTROLLER_BUTTON_BACK)
                    input.backPressed = true;
                break;
            default:
                break;
            }
        }
    }
    if (cameOrWent)
        input.unplugged = seatPads();

    for (int side = 0; side < 2; side++) {
        SDL_GameController* pad = seats[side].pad;
        if (pad == nullptr)
            continue;
        const int stick = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
        input.up[side] = held(pad, SDL_CONTROLLER_BUTTON_DPAD_UP) || stick < -halfTravel;
        input.down[side] = held(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN) || stick > halfTravel;
    }
    return input;
}

void rumblePad(int side)
{
    if (side < 0 || side > 1 || seats[side].pad == nullptr)
        return;
    // A pad without a motor says no; that is all.
    SDL_GameControllerRumble(seats[side].pad, rumbleStrength, rumbleStrength, rumbleMilliseconds);
}
