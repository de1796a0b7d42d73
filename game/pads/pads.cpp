// The pads, read through SDL2's game-controller part only: no SDL window and
// no SDL_Init of everything, since the screen and the keyboard are the
// library's and SDL's sound part is started on its own.
#include "pads/pads.h"

#include "sdl/sdl_library.h"
#include "text/outside_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

extern char** environ;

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

// SDL reads the files its environment names for the pads whole, on the
// thread that starts them, which is the game's: a FIFO would hold it for
// ever, /dev/zero fill the memory, and a long file of mappings, which SDL
// adds one by one against all before, keep it for seconds (1 MB of them
// half a second, 2.6 MB 3.4 s). 1 MB holds some 7000 mappings, twenty
// times as many as SDL's own list for Linux.
constexpr off_t mostPadFileBytes = off_t(1) << 20;

std::string sizeText(off_t bytes)
{
    return bytes >= off_t(10) << 20 ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes >> 10) + " KB";
}

// What keeps `path` from being read as such a file ("is a FIFO, ..."), or "".
std::string unfitPadFile(const char* path)
{
    struct stat status = {};
    if (stat(path, &status) != 0)
        return std::string("cannot be read (") + std::strerror(errno) + ")";
    if (!S_ISREG(status.st_mode))
        return std::string("is ") + kindOfFile(status.st_mode) + ", not a regular file";
    if (status.st_size > mostPadFileBytes)
        return "is " + sizeText(status.st_size) + ", more than the " + sizeText(mostPadFileBytes) +
               " such a file may hold";
    const int file = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return std::string("cannot be read (") + std::strerror(errno) + ")";
    close(file);
    return "";
}

// The mappings' file (SDL_GAMECONTROLLERCONFIG_FILE) and every list of
// pads given as "@file" (SDL_GAMECONTROLLER_IGNORE_DEVICES, its _EXCEPT,
// and whatever other hint of SDL's takes one) are looked at first: one
// that is not fit is said in one line and overridden with nothing, so that
// SDL starts the pads without it.
void setUnfitPadFilesAside(const SdlLibrary& library)
{
    for (char** entry = environ; *entry != nullptr; entry++) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (text.compare(0, 4, "SDL_") != 0 || equals == std::string::npos)
            continue;
        const std::string name = text.substr(0, equals);
        const std::string value = text.substr(equals + 1);
        std::string path;
        if (name == SDL_HINT_GAMECONTROLLERCONFIG_FILE)
            path = value;
        else if (value.size() > 1 && value[0] == '@')
            path = value.substr(1);
        if (path.empty())
            continue;
        const std::string unfit = unfitPadFile(path.c_str());
        if (unfit.empty())
            continue;
        std::fprintf(stderr, "rally: %s names %s, which %s; the game controllers start without it\n",
                     plainOrQuotedText(name).c_str(), plainOrQuotedText(path).c_str(), unfit.c_str());
        library.setHintWithPriority(name.c_str(), "", SDL_HINT_OVERRIDE);
    }
}

// The devices SDL_JOYSTICK_DEVICE names, which SDL opens as it starts and
// no hint overrides: one that is not a device (a FIFO would hold the game
// for ever) keeps the pads off. Its line, or "".
std::string unfitJoystickDevice()
{
    const char* named = std::getenv("SDL_JOYSTICK_DEVICE");
    if (named == nullptr)
        return "";
    const std::string devices = named;
    std::size_t at = 0;
    while (at <= devices.size()) {
        std::size_t end = devices.find(':', at);
        if (end == std::string::npos)
            end = devices.size();
        const std::string path = devices.substr(at, end - at);
        struct stat status = {};
        // One that is not there SDL passes over.
        if (!path.empty() && stat(path.c_str(), &status) == 0 && !S_ISCHR(status.st_mode))
            return "rally: no game controllers: SDL_JOYSTICK_DEVICE names " + plainOrQuotedText(path) +
                   ", which is " + kindOfFile(status.st_mode) +
                   ", not a device; playing with the keyboard: name the pad's /dev/input/event file there, or "
                   "unset SDL_JOYSTICK_DEVICE\n";
        at = end + 1;
    }
    return "";
}

}  // namespace

void startPads()
{
    const SdlLibrary* library = sdlLibrary();
    if (library == nullptr)
        return;
    const std::string unfitDevice = unfitJoystickDevice();
    if (!unfitDevice.empty()) {
        std::fputs(unfitDevice.c_str(), stderr);
        return;
    }
    // Never waits: main.cpp starts the pads before the sound's thread, the
    // only other starter of SDL's parts, exists.
    const std::lock_guard<std::mutex> parts(sdlPartsLock());
    // SDL has no window of the game's to be in front of, so it would drop
    // every pad event as from the background; and the game's own watch
    // takes the signals.
    library->setHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    library->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    setUnfitPadFilesAside(*library);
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
