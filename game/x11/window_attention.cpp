// Whether the players can see the game's window and type into it.
#include "x11/window_attention.h"

#include "x11/key_positions.h"
#include "x11/x_link.h"
#include "ending/signals.h"

#include <allegro.h>

#include <atomic>

namespace {

// The paddle keys held as the wait began, which do not count until let go.
const int paddleScancodes[] = {KEY_Q, KEY_A, KEY_P, KEY_L};
std::atomic<bool> stale[KEY_MAX] = {};
std::atomic<bool> waiting{false};

void (*releaseWatchNext)(int) = nullptr;
bool releaseWatchInstalled = false;

// The library's low-level keyboard hook, from its own thread: a key let go
// while the game has the keyboard counts again. (The library's own letting
// go of every key as the focus goes comes while the game waits.)
void watchReleases(int scancode)
{
    if ((scancode & 0x80) != 0 && !waiting)
        stale[scancode & 0x7F] = false;
    if (releaseWatchNext != nullptr)
        releaseWatchNext(scancode);
}
END_OF_FUNCTION(watchReleases)

// Whether the key of `keycode` is down now, as the X server says.
bool keyIsDown(Display* display, int keycode)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

bool hasKeyboard(Display* display)
{
    // Full screen in a video mode of its own, the game holds the keyboard.
    if (keyboardGrabbed())
        return true;
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (isGameWindow(focus))
        return true;
    if (focus != PointerRoot)
        return false;
    // The keyboard follows the pointer: it is the game's when the pointer is
    // over the game's window.
    Window root = None;
    Window child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    XQueryPointer(display, RootWindow(display, libraryScreen()), &root, &child, &rootX, &rootY, &x, &y, &buttons);
    return isGameWindow(child);
}

bool isViewable(Display* display)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, drawnWindow(), &attributes) != 0 && attributes.map_state == IsViewable;
}

// Asked of the window itself while the game waits: were it destroyed by
// another client, this request is the one that fails, which ends the game
// (see display_faults.h). Asking for the focus never fails, and the game
// draws nothing while it waits.
bool windowIsThere()
{
    if (libraryDisplay() == nullptr || drawnWindow() == None)
        return true;
    lockLibraryDisplay();
    XWindowAttributes attributes;
    const bool there = XGetWindowAttributes(libraryDisplay(), drawnWindow(), &attributes) != 0;
    unlockLibraryDisplay();
    return there;
}

}  // namespace

bool windowHasAttention()
{
    Display* display = libraryDisplay();
    if (display == nullptr || drawnWindow() == None)
        return true;
    // One round trip a frame where it can be: X gives the focus only to a
    // viewable window and takes it back as the window goes, and the pointer's
    // window is viewable too, so only a keyboard held by the game's own grab
    // leaves the map state to be asked.
    lockLibraryDisplay();
    const bool attention = hasKeyboard(display) && (!keyboardGrabbed() || isViewable(display));
    unlockLibraryDisplay();
    return attention;
}

void waitForAttention()
{
    if (!releaseWatchInstalled) {
        LOCK_FUNCTION(watchReleases);
        releaseWatchNext = keyboard_lowlevel_callback;
        keyboard_lowlevel_callback = watchReleases;
        releaseWatchInstalled = true;
    }
    // The keys down now, as the X server says: by now the library may have
    // let go of them already.
    waiting = true;
    if (libraryDisplay() != nullptr) {
        lockLibraryDisplay();
        for (const int scancode : paddleScancodes) {
            const int keycode = paddleKeycode(scancode);
            stale[scancode] = keycode != 0 && keyIsDown(libraryDisplay(), keycode);
        }
        unlockLibraryDisplay();
    }

    // A look as each event comes (the window mapped, exposed, given the
    // keyboard), and twenty a second besides: quick enough that play goes on
    // as soon as the window is back, rare enough to cost nothing.
    while (!quitRequested && !key[KEY_ESC] && !(windowIsThere() && windowHasAttention())) {
        waitForLibraryInput(50);
        handleLibraryInput();
    }

    // A key let go during the wait was let go where the game could not hear
    // it: it counts again at once.
    if (libraryDisplay() != nullptr) {
        lockLibraryDisplay();
        for (const int scancode : paddleScancodes)
            if (stale[scancode] && !keyIsDown(libraryDisplay(), paddleKeycode(scancode)))
                stale[scancode] = false;
        unlockLibraryDisplay();
    }
    waiting = false;
}

bool paddleKeyHeld(int scancode)
{
    return key[scancode] != 0 && !stale[scancode];
}
