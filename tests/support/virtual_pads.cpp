/*
 * Drives the pads that the preloaded library plugs into the game, through a temporary directory
 * shared with it. Commands go out through a FIFO, and the library's answers come back as lines in
 * a notes file that is read afresh at each look. A test passes environment() to the game, and the
 * first command then waits for the library to open its end.
 */
#include "virtual_pads.h"

#include "game_scene.h"
#include "program_run.h"
#include "virtual_pad_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

VirtualPads::VirtualPads()
{
    // A game that has ended makes a command fail, not the test.
    std::signal(SIGPIPE, SIG_IGN);
    // A writable array, because mkdtemp puts the name it made in place of the X's. If it fails,
    // directory stays empty and the destructor removes nothing.
    char pattern[] = "/tmp/rally-pads-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "cannot make a directory for the virtual pads";
        return;
    }
    directory = pattern;
    if (mkfifo((directory + "/commands").c_str(), 0600) != 0)
        ADD_FAILURE() << "cannot make the virtual pads' FIFO";
}

VirtualPads::~VirtualPads()
{
    if (commands >= 0)
        close(commands);
    if (!directory.empty())
        std::filesystem::remove_all(directory);
}

std::vector<std::string> VirtualPads::environment(int atStart) const
{
    return {std::string("LD_PRELOAD=") + RALLY_VIRTUAL_PADS_LIBRARY, "RALLY_VIRTUAL_PADS=" + directory,
            "RALLY_VIRTUAL_PADS_AT_START=" + std::to_string(atStart)};
}

bool VirtualPads::send(const std::string& command)
{
    // The library opens its end once the game's joysticks are up.
    const double deadline = nowSeconds() + 20;
    while (commands < 0 && nowSeconds() < deadline) {
        // Opening a FIFO for writing without blocking fails while nobody reads it, hence the
        // retries every 20 ms. The descriptor is then kept for later commands: closing it would
        // give the library an end of file and end its command loop.
        commands = open((directory + "/commands").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (commands < 0)
            sleepSeconds(0.02);
    }
    if (commands < 0) {
        ADD_FAILURE() << "the game's virtual pads never read their commands (notes: " << notes().size() << ")";
        return false;
    }
    const std::string line = command + "\n";
    if (write(commands, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ADD_FAILURE() << "cannot send '" << command << "' to the virtual pads";
        return false;
    }
    return true;
}

bool VirtualPads::attach(int pad)
{
    return send("attach " + std::to_string(pad)) && waitForNote("attached " + std::to_string(pad), 20);
}

bool VirtualPads::attachUnknown(int pad)
{
    return send("attach-unknown " + std::to_string(pad)) && waitForNote("attached " + std::to_string(pad), 20);
}

// Attaches the same kind of pad within the test's own process, just long enough to read the GUID
// SDL gives it. On failure the result is an empty string and the test is marked as failed.
std::string VirtualPads::unknownPadGuid()
{
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        ADD_FAILURE() << "SDL's joysticks do not start in the test: " << SDL_GetError();
        return "";
    }
    SDL_VirtualJoystickDesc pad;
    describeUnknownPad(&pad);
    const int device = SDL_JoystickAttachVirtualEx(&pad);
    // A GUID is 32 hexadecimal digits, plus the closing zero.
    char guid[33] = {};
    if (device >= 0) {
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof guid);
        SDL_JoystickDetachVirtual(device);
    } else {
        ADD_FAILURE() << "no virtual pad in the test: " << SDL_GetError();
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return guid;
}

bool VirtualPads::detach(int pad)
{
    return send("detach " + std::to_string(pad)) && waitForNote("detached " + std::to_string(pad), 20);
}

// Returns once the command is written: the library notes no answer to buttons or axes, so there is
// nothing to wait for. Pressing button 0 of pad 2 sends "button 2 0 1".
bool VirtualPads::button(int pad, int button, bool down)
{
    return send("button " + std::to_string(pad) + " " + std::to_string(button) + " " + (down ? "1" : "0"));
}

bool VirtualPads::axis(int pad, int axis, int value)
{
    return send("axis " + std::to_string(pad) + " " + std::to_string(axis) + " " + std::to_string(value));
}

std::vector<std::string> VirtualPads::notes() const
{
    std::vector<std::string> lines;
    // Before the library's first note there is no file, and the result is simply empty.
    std::ifstream file(directory + "/notes");
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line);
    return lines;
}

bool VirtualPads::waitForNote(const std::string& line, double seconds) const
{
    const double deadline = nowSeconds() + seconds;
    // Looks at least once, even with no time allowed. The whole line must match, and one written
    // before the call counts too.
    do {
        const std::vector<std::string> lines = notes();
        if (std::find(lines.begin(), lines.end(), line) != lines.end())
            return true;
        sleepSeconds(0.02);
    } while (nowSeconds() < deadline);
    return false;
}
