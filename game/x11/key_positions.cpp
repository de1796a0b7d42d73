// The paddle keys by their places on the keyboard, whatever its layout.
#include "x11/key_positions.h"

#include "x11/x_link.h"

#include <allegro.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>
#include <string>

namespace {

// A key's place by its XKB name, and the scancode the game reads for it.
struct PaddleKey {
    const char* place;
    int scancode;
    KeySym usLetter;
};
const PaddleKey paddleKeys[] = {
    {"AD01", KEY_Q, XK_q},
    {"AC01", KEY_A, XK_a},
    {"AD10", KEY_P, XK_p},
    {"AC09", KEY_L, XK_l},
};

// The keycodes placed, in the order of paddleKeys.
int placedKeycodes[4] = {0, 0, 0, 0};

// The library takes overrides of its keycode-to-scancode table from the
// [xkeymap] section of its configuration, as "keycodeN = scancode". This is
// that section: the paddle keys' places, and the keys elsewhere whose
// letters the library would take for paddle keys, sent to a scancode that
// nothing reads.
std::string keymapSection(Display* display)
{
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (keyboard == nullptr)
        return "";
    std::string section;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr &&
        keyboard->names->keys != nullptr) {
        int placed[4] = {0, 0, 0, 0};
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && code < 256; code++)
            for (int i = 0; i < 4; i++)
                if (std::strncmp(keyboard->names->keys[code].name, paddleKeys[i].place, XkbKeyNameLength) == 0)
                    placed[i] = code;
        if (placed[0] != 0 && placed[1] != 0 && placed[2] != 0 && placed[3] != 0) {
            for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && code < 256; code++) {
                int scancode = 0;
                KeySym lower = NoSymbol, upper = NoSymbol;
                XConvertCase(XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0), &lower, &upper);
                for (int i = 0; i < 4; i++) {
                    if (code == placed[i])
                        scancode = paddleKeys[i].scancode;
                    else if (scancode == 0 && lower == paddleKeys[i].usLetter)
                        scancode = KEY_UNKNOWN1;
                }
                if (scancode != 0)
                    section += "keycode" + std::to_string(code) + " = " + std::to_string(scancode) + "\n";
            }
            for (int i = 0; i < 4; i++)
                placedKeycodes[i] = placed[i];
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return section;
}

}  // namespace

void placePaddleKeys()
{
    Display* display = libraryDisplay();
    if (display == nullptr)
        return;
    int major = XkbMajorVersion, minor = XkbMinorVersion, event = 0, error = 0, opcode = 0;
    lockLibraryDisplay();
    std::string section;
    if (XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) {
        section = keymapSection(display);
        // A held key's repeats come as presses alone, not as a release and a
        // press each: a key is let go only when the player lets go of it.
        Bool detectable = False;
        XkbSetDetectableAutoRepeat(display, True, &detectable);
    }
    unlockLibraryDisplay();
    if (section.empty())
        return;
    const std::string configuration = "[xkeymap]\n" + section;
    override_config_data(configuration.c_str(), static_cast<int>(configuration.size()));
}

int paddleKeycode(int scancode)
{
    for (int i = 0; i < 4; i++)
        if (paddleKeys[i].scancode == scancode)
            return placedKeycodes[i];
    return 0;
}
