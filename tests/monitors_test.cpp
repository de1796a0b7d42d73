// The real game full screen on a desktop of two 1920x1080 monitors side by
// side: it shows on the monitor that holds the pointer as it starts, either
// side. Run on two desktops: openbox on X.org (with_xorg.sh --config
// xorg_dummy_wide.conf: a 3840x1080 screen, which the test splits into two
// monitors with xrandr --setmonitor), where the pointer is moved through
// XTEST (no key is typed there); and GNOME's compositor with two virtual
// monitors (with_mutter.sh --size twice), where the pointer comes from
// mutter's own seat on the monitor it casts.
//
// Where X.org could not be started (with_xorg.sh then sets
// RALLY_XORG_UNAVAILABLE to say why), every test says so and is skipped.
#include "desktop_play.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr int monitorWidth = 1920;
constexpr int monitorHeight = 1080;

bool onGnome()
{
    return std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// Where the window named rally is on the screen and how large, as
// "X,Y WIDTHxHEIGHT".
std::string placeOf(unsigned long window)
{
    std::istringstream lines(runShell("xwininfo -id " + std::to_string(window) + " 2>&1").output);
    int x = -1, y = -1, width = -1, height = -1;
    std::string line;
    while (std::getline(lines, line)) {
        std::sscanf(line.c_str(), "  Absolute upper-left X: %d", &x);
        std::sscanf(line.c_str(), "  Absolute upper-left Y: %d", &y);
        std::sscanf(line.c_str(), "  Width: %d", &width);
        std::sscanf(line.c_str(), "  Height: %d", &height);
    }
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
}

// Starts the game and expects it full screen on the monitor whose left edge
// is at `left` (1920x1080, at the top of the screen), the court twice as
// large in its middle; `seat` takes the monitor's picture on GNOME.
void expectFullScreenOn(int left, const GnomeSeat* seat, const std::string& otherwise)
{
    const std::string expected = std::to_string(left) + ",0 1920x1080";
    GameDirectory scratch("monitors");
    Program game(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(scratch.ledger()));
    const unsigned long window = waitForViewableWindow("rally", 20);
    ASSERT_NE(window, 0u) << "no window named rally" << describeEndOf(game);
    // Where the window manager has it once it is full screen.
    const double deadline = nowSeconds() + 10;
    while (placeOf(window) != expected && nowSeconds() < deadline)
        sleepSeconds(0.1);
    EXPECT_EQ(placeOf(window), expected) << otherwise;

    // And that monitor shows the court twice as large in its middle.
    std::string why;
    std::optional<Image> court;
    Image shot;
    while (!court && nowSeconds() < deadline + 10 && game.running()) {
        shot = seat ? seat->screenshot(monitorWidth, monitorHeight)
                    : crop(captureScreen(), left, 0, monitorWidth, monitorHeight);
        court = shot.width > 0 ? centredCourtAtTwo(shot, why) : std::nullopt;
        if (shot.width == 0 && seat)
            why = seat->whyNoPicture();
        if (court && isOneColour(*court))
            court.reset();
    }
    EXPECT_TRUE(court) << "no court twice as large in the middle of the monitor: " << why << "; "
                       << keep(shot, "monitor");
    kill(game.pid(), SIGTERM);
    expectCleanGameEnd(game.waitForEnd(10), scratch.ledger(), "on two monitors, after SIGTERM", monitorWidth,
                       monitorHeight);
}

// X.org's one monitor of the dummy's one output split in two: LEFT from the
// screen's left edge, `leftWidth` wide, on the output, and RIGHT, 1920 wide
// from 1920 on, the primary monitor where `rightPrimary` says so.
void splitScreen(int leftWidth, bool rightPrimary)
{
    const std::string output = runCommand("xrandr | awk '/ connected/ { print $1; exit }'");
    ASSERT_FALSE(output.empty()) << "no output connected";
    runShell("xrandr --delmonitor LEFT; xrandr --delmonitor RIGHT");
    runCommand("xrandr --setmonitor LEFT " + std::to_string(leftWidth) + "/" + std::to_string(leftWidth * 254 / 960) +
               "x1080/286+0+0 " + output.substr(0, output.find('\n')));
    runCommand(std::string("xrandr --setmonitor ") + (rightPrimary ? "'*RIGHT'" : "RIGHT") +
               " 1920/508x1080/286+1920+0 none");
}

class OnTwoMonitors : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (const char* unavailable = std::getenv("RALLY_XORG_UNAVAILABLE"))
            GTEST_SKIP() << "not run on X.org: " << unavailable;
        if (!onGnome())
            splitScreen(monitorWidth, false);
    }
};

TEST_P(OnTwoMonitors, FullScreenOnTheMonitorHoldingThePointer)
{
    const int monitor = GetParam();
    const int left = monitor * monitorWidth;
    std::unique_ptr<GnomeSeat> seat;
    if (onGnome()) {
        seat = std::make_unique<GnomeSeat>("Meta-" + std::to_string(monitor));
        std::string why;
        ASSERT_TRUE(seat->ready(why)) << why;
        seat->pointAt(monitorWidth / 3, monitorHeight / 3);
    } else {
        ::pointAt(left + monitorWidth / 3, monitorHeight / 3);
    }
    sleepSeconds(0.3);

    expectFullScreenOn(left, seat.get(), "not full screen on the monitor holding the pointer");
}

INSTANTIATE_TEST_SUITE_P(EitherSide, OnTwoMonitors, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& side) {
                             return side.param == 0 ? std::string("Left") : std::string("Right");
                         });

// Where the pointer lies on no monitor (the screen larger than the monitors'
// union: a gap between them), the window goes to the primary monitor, as it
// would with no pointer to go by.
TEST(OnMonitorsWithAGap, WithThePointerOnNoMonitorFullScreenOnThePrimaryOne)
{
    if (const char* unavailable = std::getenv("RALLY_XORG_UNAVAILABLE"))
        GTEST_SKIP() << "not run on X.org: " << unavailable;
    if (onGnome())
        GTEST_SKIP() << "mutter's virtual monitors leave no gap between them";
    // LEFT 1600 wide, then a gap of 320 columns on no monitor, then RIGHT,
    // the primary monitor.
    splitScreen(1600, true);
    ::pointAt(1760, monitorHeight / 3);
    sleepSeconds(0.3);
    expectFullScreenOn(monitorWidth, nullptr, "not full screen on the primary monitor, the pointer being on none");
}

}  // namespace
