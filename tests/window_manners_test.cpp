// The game's window as a desktop sees it: the EWMH properties a window
// manager, a task bar and a launcher read (its name, its process, its icons),
// the launch sequence of a launcher completed once the game shows, and the
// keyboard taken when it opens, on a screen with no window manager.
#include "game_run.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string property(unsigned long window, const std::string& name)
{
    return runShell("xprop -id " + std::to_string(window) + " " + name + " 2>&1").output;
}

// The window that has the keyboard focus, as the X server says.
unsigned long focusedWindow()
{
    std::istringstream words(runShell("xdotool getwindowfocus -f 2>/dev/null").output);
    unsigned long id = 0;
    words >> id;
    return id;
}

// The windows inside `window` (the library draws in a child of its named window).
std::vector<unsigned long> childrenOf(unsigned long window)
{
    std::vector<unsigned long> children;
    std::istringstream lines(runShell("xwininfo -children -id " + std::to_string(window) + " 2>/dev/null").output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        if (words >> first && first.rfind("0x", 0) == 0)
            children.push_back(std::stoul(first, nullptr, 16));
    }
    return children;
}

bool hasKeyboard(const GameWindow& window)
{
    const unsigned long focus = focusedWindow();
    if (focus == window.id)
        return true;
    for (const unsigned long child : childrenOf(window.id))
        if (focus == child)
            return true;
    return false;
}

std::string hostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

TEST(WindowManners, PropertiesNameTheGameItsProcessAndItsIcons)
{
    GameRun game({"--windowed"});
    ASSERT_TRUE(game.waitUntilPlaying());

    EXPECT_EQ(property(game.window.id, "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \"rally\"\n");
    EXPECT_EQ(property(game.window.id, "_NET_WM_PID"),
              "_NET_WM_PID(CARDINAL) = " + std::to_string(game.program.pid()) + "\n");
    EXPECT_EQ(property(game.window.id, "WM_CLIENT_MACHINE"), "WM_CLIENT_MACHINE(STRING) = \"" + hostName() + "\"\n");

    // The three icons, in order, each pixel that of the PNG of its size, all
    // opaque. They follow the first frame: the first is given a moment.
    const int sizes[] = {48, 128, 256};
    const double deadline = nowSeconds() + 5;
    for (int i = 0; i < 3; i++) {
        const std::string showIcon =
            std::string(RALLY_WINDOW_ICONS) + " " + std::to_string(game.window.id) + " " + std::to_string(i);
        CommandResult shown = runShell(showIcon);
        while (shown.status == 1 && nowSeconds() < deadline) {
            usleep(20 * 1000);
            shown = runShell(showIcon);
        }
        ASSERT_EQ(shown.status, 0) << "icon " << i << " of _NET_WM_ICON: missing (1) or not opaque (3)";
        const std::string png = std::string(RALLY_ASSETS) + "/icons/rally-" + std::to_string(sizes[i]) + ".png";
        const CommandResult drawn = runShell("convert " + png + " -depth 8 ppm:-");
        ASSERT_EQ(drawn.status, 0) << "convert could not read " << png;
        const Image icon = parsePpm(shown.output);
        const Image expected = parsePpm(drawn.output);
        ASSERT_EQ(icon.width, sizes[i]);
        ASSERT_EQ(icon.height, sizes[i]);
        int wrong = 0;
        for (std::size_t p = 0; p < expected.pixels.size(); p++)
            wrong += icon.pixels[p] != expected.pixels[p];
        EXPECT_EQ(wrong, 0) << "pixels of the " << sizes[i] << "-pixel icon that are not " << png << "'s";
    }
    // No launcher, no launch sequence: xprop finds no _NET_STARTUP_ID on the
    // window ("not found", or "no such atom" where no client ever named it).
    const std::string startupId = property(game.window.id, "_NET_STARTUP_ID");
    EXPECT_NE(startupId.find("_NET_STARTUP_ID:  no"), std::string::npos) << startupId;
    game.end();
}

// Started by a launcher: the window carries the launch's id, the launch is
// reported complete, and, with no window manager, the game has set the
// keyboard focus on its window itself (the pointer is kept off the window,
// so that the keyboard does not merely follow it).
TEST(WindowManners, LaunchIsCompletedAndTheGameTakesTheKeyboard)
{
    pointAt(639, 479);
    GameDirectory scratch("launch");
    // The bitmap ledger goes into the game alone.
    std::vector<std::string> arguments = bitmapLedgerEnvironment(scratch.ledger());
    for (const char* word : {RALLY_PROGRAM, "--scale", "2"})
        arguments.push_back(word);
    Program launcher(RALLY_LAUNCH_GAME, scratch.path, {}, arguments);
    const std::optional<GameWindow> window =
        waitForGameWindow("rally", 1280, 960, 20, [&launcher] { return launcher.running(); });
    ASSERT_TRUE(window) << "no game window" << describeEndOf(launcher);
    const std::string startupId = property(window->id, "_NET_STARTUP_ID");

    // Once it plays, the keyboard is the game's, and Escape ends it.
    const double deadline = nowSeconds() + 10;
    while (!hasKeyboard(*window) && nowSeconds() < deadline)
        sleepSeconds(0.05);
    EXPECT_TRUE(hasKeyboard(*window)) << "the focus is on window " << focusedWindow();
    tapKey("Escape", 0.1);
    const ProgramEnd end = launcher.waitForEnd(10);
    EXPECT_TRUE(end.exited && end.status == 0) << "the game ended with status " << end.status << ": "
                                               << end.errorOutput;
    expectCleanGameEnd(end, scratch.ledger(), "launched, after Escape", 1280, 960);

    std::istringstream lines(end.output);
    std::string idLine, completedLine;
    std::getline(lines, idLine);
    std::getline(lines, completedLine);
    ASSERT_EQ(idLine.rfind("id ", 0), 0u) << end.output;
    EXPECT_EQ(startupId, "_NET_STARTUP_ID(UTF8_STRING) = \"" + idLine.substr(3) + "\"\n");
    EXPECT_EQ(completedLine.rfind("completed after ", 0), 0u) << "the launch was never completed: " << end.output;
}

}  // namespace
