// Looking at the game on a desktop, and playing it there: where the court
// shows on a monitor, where its paddles and its ball are, and GNOME's and
// KDE's own seats (keys that go through the compositor, the monitor's
// picture from the compositor).
#pragma once

#include "program_run.h"
#include "screen_capture.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

// Whether two pictures are the same, pixel for pixel.
bool samePicture(const Image& a, const Image& b);

// The court, shown full screen on a `shot` of the whole monitor with each of
// its pixels a 2x2 block in the monitor's middle and black all around it,
// shrunk back to 640x480; nothing, with why in `why`, when it is not shown so.
std::optional<Image> centredCourtAtTwo(const Image& shot, std::string& why);

// Where the paddle of a side shows on a 640x480 picture of the court (its
// top), or -1.
int paddleTop(const Image& court, int side);

// The middle of what differs, below the score row, from the court with
// each paddle where it shows: the ball, in the paddles' columns too (past a
// paddle, into a goal); nothing when the court is bare. The box where PAUSED
// shows is left out, so that a court paused or waiting shows the ball too.
struct Place {
    int x;
    int y;
};
std::optional<Place> ballPlace(const Image& court);

// After a wait: "" when play went on from the 640x480 picture `stopped`, the
// ball no farther on than the steps since `givenBackAt` (the time the
// window was given back its keyboard or shown again) allow, 2 pixels a step
// each way at 60 steps a second (from the serve in the middle, where a
// score changed: the ball stopped on its way into a goal); else what went
// wrong (the game did not go on within 10 s; the ball jumped, as a burst of
// steps would take it).
// `look` gives the court as it is now, or nothing.
std::string playWentOnFrom(const Image& stopped, double givenBackAt,
                           const std::function<std::optional<Image>()>& look);

// Whether a 640x480 picture of the court shows both scores at 0.
bool scoresAreNil(const Image& court);

// Whether the X keyboard focus is on `window` or on a window inside it (the
// library draws in a child of its named window).
bool hasKeyboardFocus(unsigned long window);

// The id of the window named exactly `name`, once one is viewable; 0 after
// `timeoutSeconds`.
unsigned long waitForViewableWindow(const std::string& name, double timeoutSeconds);

// Evdev key codes, as the compositors' seats take them.
constexpr int seatEscape = 1;
constexpr int seatQ = 16;
constexpr int seatP = 25;
constexpr int seatA = 30;
constexpr int seatL = 38;
constexpr int seatShift = 42;
constexpr int seatSpace = 57;

// A compositor's own seat, driven by a helper program that reads one
// command a line ("key CODE 1|0", "pointer X Y", "quit") and writes a word
// to a file once its device is up: keys that reach the focused window as
// the compositor's own keyboard's do, and what the monitor shows.
class CompositorSeat {
public:
    CompositorSeat(const CompositorSeat&) = delete;
    CompositorSeat& operator=(const CompositorSeat&) = delete;

    // False, with the reason in `why`, when the seat did not come up.
    bool ready(std::string& why) const;

    void press(int code);
    void release(int code);
    void tap(int code, double seconds);
    // Puts the pointer at x, y of the seat's monitor, as a mouse moved there would.
    void pointAt(int x, int y);

    // What the monitor shows now, width x height (the monitor's size); an
    // empty picture, with why in whyNoPicture(), when none came.
    virtual Image screenshot(int width = 1920, int height = 1080) const = 0;
    const std::string& whyNoPicture() const { return why; }

protected:
    // `helper` is run with the file to write to as its first argument,
    // then `arguments`.
    CompositorSeat(const std::string& name, const std::string& helper, const std::string& arguments = "");
    ~CompositorSeat();
    void send(const std::string& line);

    std::string directory;
    std::string readyWord;  // the second word of the helper's line, when it has one
    mutable std::string why;

private:
    std::string name;
    std::FILE* commands = nullptr;
    bool up = false;
};

// Waits for the court, twice as large and centred, to show on the seat's
// monitor of width x height while `game` runs; gives it, or nothing after
// `seconds`, with a failure saying what showed instead (`shot` holds it).
std::optional<Image> waitForCentredCourt(const CompositorSeat& seat, Program& game, Image& shot, int width,
                                         int height, double seconds = 30);

// Taps A, Q, L and P from the seat, each for half a second, and expects
// each to move its paddle its way; `court` gives the court as it is now.
void expectSeatKeysMoveThePaddles(CompositorSeat& seat, const std::function<std::optional<Image>()>& court);

// Minimises the game's window (named rally) for 3 s, longer than the serve,
// so that a game that played on would let in a point, then makes it the
// active window again; expects the court to come back with both scores at 0
// and play to go on from where it stopped. `court` gives the court as it is
// now; `label` names the pictures kept of a failure.
void expectWaitWhileMinimised(const std::function<std::optional<Image>()>& court, const std::string& label);

// GNOME's remote seat (tests/support/gnome_seat.py): its RemoteDesktop
// virtual keyboard, and the monitor's picture through its screen cast and
// PipeWire. Needs the session of with_mutter.sh.
class GnomeSeat : public CompositorSeat {
public:
    // The seat's monitor is mutter's virtual monitor `connector`.
    explicit GnomeSeat(const std::string& connector = "Meta-0");
    ~GnomeSeat() = default;
    Image screenshot(int width = 1920, int height = 1080) const override;
};

// KDE's seat (tests/support/kde_seat.py): keys and the pointer through
// kwin's fake input, and the screen through kwin's ScreenShot2. Needs the
// session of with_kwin.sh.
class KdeSeat : public CompositorSeat {
public:
    KdeSeat();
    ~KdeSeat() = default;
    Image screenshot(int width = 1920, int height = 1080) const override;
};
