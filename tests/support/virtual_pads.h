// SDL's own virtual game controllers inside the real game, worked from the
// test through the library preloaded into it (virtual_pads.c).
#pragma once

#include <string>
#include <vector>

class VirtualPads {
public:
    VirtualPads();  // a scratch directory and its FIFO of commands
    ~VirtualPads();
    VirtualPads(const VirtualPads&) = delete;
    VirtualPads& operator=(const VirtualPads&) = delete;

    // The environment entries that load the library into the game, with
    // `atStart` pads plugged in before the game looks for any.
    std::vector<std::string> environment(int atStart = 0) const;

    // Commands to the pads; false, with a failure recorded, when the game's
    // library did not take them within 20 s.
    bool attach(int pad);
    bool attachUnknown(int pad);  // of a kind SDL has no mapping for
    bool detach(int pad);
    bool button(int pad, int button, bool down);
    bool axis(int pad, int axis, int value);

    // The library's notes so far, one a line ("ready", "attached 0",
    // "rumble 0 49152 49152 123456", ...).
    std::vector<std::string> notes() const;
    // Waits up to `seconds` for a note that is exactly `line`.
    bool waitForNote(const std::string& line, double seconds) const;

    // The GUID SDL gives a pad of the unknown kind, as a mapping in
    // SDL_GAMECONTROLLERCONFIG names it; asked of SDL in this process.
    static std::string unknownPadGuid();

private:
    bool send(const std::string& command);
    std::string directory;
    int commands = -1;
};
