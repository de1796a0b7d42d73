// The pads, read through SDL2's game-controller part only: no SDL window and
// no SDL_Init of everything, since the screen and the keyboard are the
// library's and SDL's sound part is started on its own.
#include "pads/pads.h"

#include "sdl/sdl_library.h"

#include <cstdio>
#include <mutex>

namespace {

const SdlLibrary* sdl = nullptr;  // once the controller part started

struct Seat {
    SDL_GameController* pad = nullptr;
    SDL_JoystickID id = -1;
};
Seat seats[2];  // 0 the left paddle, 1 the right
bool startJoined[2] = {};  // seats taken as the pads started, said in the first read

// The stick moves a paddle once pushed beyond half its travel.
constexpr int halfTravel = 16384;
constexpr Uint16 rumbleStrength = 0xC000;
constexpr Uint32 rumbleMilliseconds = 150;

int sideOf(SDL_JoystickID id)
{
    for (int side = 0; side < 2; side++)
        if (seats[side].pad != nullptr && seats[side].id == id)
            return side;
    return -1;
}

// Each side's light: the left blue, the right red.
constexpr Uint8 sideLights[2][3] = {{0, 64, 255}, {255, 32, 0}};

// The pad of a side says which it is: SDL's player index (0 the first
// player, as the pads' own numbers 1 and 2 show it) and its light, where
// this SDL and the pad have them; a pad without says no, and that is all.
void markSeat(SDL_GameController* pad, int side)
{
    if (sdl->gameControllerSetPlayerIndex != nullptr)
        sdl->gameControllerSetPlayerIndex(pad, side);
    if (sdl->gameControllerSetLed != nullptr)
        sdl->gameControllerSetLed(pad, sideLights[side][0], sideLights[side][1], sideLights[side][2]);
}

// After a pad came or went: a seat whose pad went is freed, then free seats
// are taken by waiting pads in the order SDL lists them, each marked as its
// side's and set in `joined`. True when a pad that played went away.
bool seatPads(bool joined[2])
{
    bool lost = false;
    for (Seat& seat : seats)
        if (seat.pad != nullptr && !sdl->gameControllerGetAttached(seat.pad)) {
            sdl->gameControllerClose(seat.pad);
            seat = Seat{};
            lost = true;
        }
    const int devices = sdl->numJoysticks();
    for (int device = 0; device < devices; device++) {
        if (!sdl->isGameController(device) || sideOf(sdl->joystickGetDeviceInstanceId(device)) >= 0)
            continue;
        Seat* freeSeat = seats[0].pad == nullptr ? &seats[0] : seats[1].pad == nullptr ? &seats[1] : nullptr;
        if (freeSeat == nullptr)
            break;
        SDL_GameController* pad = sdl->gameControllerOpen(device);
        if (pad == nullptr)
            continue;
        freeSeat->pad = pad;
        freeSeat->id = sdl->joystickInstanceId(sdl->gameControllerGetJoystick(pad));
        const int side = freeSeat == &seats[0] ? 0 : 1;
        markSeat(pad, side);
        joined[side] = true;
    }
    return lost;
}

bool held(SDL_GameController* pad, SDL_GameControllerButton button)
{
    return sdl->gameControllerGetButton(pad, button) != 0;
}

}  // namespace

void startPads()
{
    const SdlLibrary* library = sdlLibrary();
    if (library == nullptr)
        return;
    // Never waits: main.cpp starts the pads before the sound's thread, the
    // only other starter of SDL's parts, exists.
    const std::lock_guard<std::mutex> parts(sdlPartsLock());
    // SDL has no window of the game's to be in front of, so it would drop
    // every pad event as from the background; and the game's own watch
    // takes the signals.
    library->setHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    library->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (library->initSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "rally: no game controllers: SDL cannot start them (%s); playing with the keyboard\n",
                     library->getError());
        return;
    }
    sdl = library;
    // The pads there at the start are said as those plugged in later are.
    seatPads(startJoined);
}

void stopPads()
{
    if (sdl == nullptr)
        return;
    for (Seat& seat : seats) {
        if (seat.pad != nullptr)
            sdl->gameControllerClose(seat.pad);
        seat = Seat{};
    }
    // A sound still opening (a server that never answers) holds the lock
    // for as long as it likes: then SDL's controller part is left to the
    // process's end, which is near, rather than waited for.
    std::unique_lock<std::mutex> parts(sdlPartsLock(), std::try_to_lock);
    if (parts.owns_lock())
        sdl->quitSubSystem(SDL_INIT_GAMECONTROLLER);
    // SDL keeps its error text for this thread in storage of the thread's
    // own, which a thread other than the process's first (the game on a
    // small stack) does not free as it ends.
    sdl->tlsCleanup();
    sdl = nullptr;
}

PadInput readPads()
{
    PadInput input;
    if (sdl == nullptr)
        return input;
    for (int seat = 0; seat < 2; seat++) {
        input.joined[seat] = startJoined[seat];
        startJoined[seat] = false;
    }
    sdl->pumpEvents();
    // Only the joysticks' and controllers' events: others are for whoever
    // else asked SDL for them.
    SDL_Event events[16];
    bool cameOrWent = false;
    int count = 0;
    while ((count = sdl->peepEvents(events, 16, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_FINGERDOWN - 1)) > 0) {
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
        input.unplugged = seatPads(input.joined);

    for (int side = 0; side < 2; side++) {
        SDL_GameController* pad = seats[side].pad;
        if (pad == nullptr)
            continue;
        const int stick = sdl->gameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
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
    sdl->gameControllerRumble(seats[side].pad, rumbleStrength, rumbleStrength, rumbleMilliseconds);
}
