// The real game full screen on a real X.org server, whose video mode really
// changes: Debian's dummy video driver with a 1920x1080 desktop that also
// offers 640x480 and 512x384 (tests/xorg_dummy.conf, started by
// with_xorg.sh), and no window manager.
//
// By default and with --fullscreen the game plays in a window of the
// desktop's whole size, covering it from its corner, the court enlarged twice
// in its middle with black all around, and the mode never changes; on a
// desktop smaller than the court the default plays in a window after saying
// so, and --fullscreen refuses to. With --video-mode the monitor shows
// 640x480 while the game plays and the court fills it, and the keys reach the
// game without anyone moving the pointer; every way out of the game gives the
// desktop its own 1920x1080 back, and `--windowed` never changes it. After a
// SIGKILL, which nothing in the game can answer, the command the README
// gives puts the desktop right.
//
// Where X.org could not be started (with_xorg.sh then sets
// RALLY_XORG_UNAVAILABLE to say why), every test says so and is skipped.
#include "desktop_play.h"
#include "game_run.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"
#include "video_mode.h"

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int desktopWidth = 1920;
constexpr int desktopHeight = 1080;

// What gives the desktop its own mode back when the game could not: the
// first screen size that the server offers, its own.
const char* const desktopModeRecovery = "xrandr -s 0";

void sleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool isDesktopMode(const VideoMode& mode)
{
    return mode.width == desktopWidth && mode.height == desktopHeight && mode.viewportX == 0 && mode.viewportY == 0;
}

bool isGameMode(const VideoMode& mode)
{
    return mode.width == screenWidth && mode.height == screenHeight;
}

// The server's video mode now; a failure of the test when it cannot be read.
std::optional<VideoMode> videoModeNow()
{
    std::string failure;
    const std::optional<VideoMode> mode = currentVideoMode(failure);
    if (!mode)
        ADD_FAILURE() << "the video mode: " << failure;
    return mode;
}

std::string describe(const std::optional<VideoMode>& mode)
{
    return mode ? describe(*mode) : "unknown";
}

// Waits up to `timeoutSeconds` for the mode to be the desktop's own; the last
// mode seen. (The game's last requests to the server may still be on their
// way when its process has gone.)
std::optional<VideoMode> waitForDesktopMode(double timeoutSeconds)
{
    const double deadline = nowSeconds() + timeoutSeconds;
    std::optional<VideoMode> mode = videoModeNow();
    while (mode && !isDesktopMode(*mode) && nowSeconds() < deadline) {
        sleepSeconds(0.05);
        mode = videoModeNow();
    }
    return mode;
}

// Where the pointer is on the screen, from xdotool.
struct PointerPlace {
    int x = -1;
    int y = -1;
};

PointerPlace pointerPlace()
{
    PointerPlace place;
    std::istringstream words(runShell("xdotool getmouselocation --shell").output);
    std::string line;
    while (words >> line) {
        if (line.rfind("X=", 0) == 0)
            place.x = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0)
            place.y = std::atoi(line.c_str() + 2);
    }
    return place;
}

// ---------------------------------------------------------------------------
// The game, started and ended.

class FullScreenGame {
    struct ScratchDirectory : GameDirectory {
        explicit ScratchDirectory(const std::string& missingPicture) : GameDirectory("full-screen")
        {
            if (!missingPicture.empty())
                std::filesystem::remove(file(missingPicture));
        }
    };

    ScratchDirectory scratch;  // made before the game starts, removed after it has gone

public:
    // The game started as a player starts it, with `arguments`, from a copy
    // of its pictures less `missingPicture` (when not empty), with the
    // entries of `environment` beside the ledger's.
    explicit FullScreenGame(const std::vector<std::string>& arguments = {"--video-mode"},
                            const std::string& missingPicture = "", const std::vector<std::string>& environment = {})
        : scratch(missingPicture),
          program(RALLY_PROGRAM, scratch.path, withLedger(environment), arguments)
    {
    }

    std::vector<std::string> withLedger(std::vector<std::string> environment) const
    {
        for (const std::string& entry : bitmapLedgerEnvironment(ledger()))
            environment.push_back(entry);
        return environment;
    }

    std::string ledger() const { return scratch.ledger(); }
    std::string directory() const { return scratch.path; }

    // Waits for the game to take the screen, the mode to be 640x480 and the
    // game's first frame to show in it (until then its pages are cleared to
    // one colour). The pointer is left where it is. False, with a failure
    // recorded, when any of that does not come.
    bool waitUntilPlaying()
    {
        const std::optional<GameWindow> place =
            waitForGameWindow("rally", desktopWidth, desktopHeight, 20, [this] { return program.running(); });
        if (!place) {
            ADD_FAILURE() << "no full-screen window for the window named rally appeared within 20 s" << howItEnded();
            return false;
        }
        window = *place;
        const double deadline = nowSeconds() + 20;
        std::optional<VideoMode> now;
        do {
            now = videoModeNow();
            if (now && isGameMode(*now)) {
                mode = *now;
                break;
            }
            sleepSeconds(0.05);
        } while (nowSeconds() < deadline && program.running());
        if (!now || !isGameMode(*now)) {
            ADD_FAILURE() << "the video mode is " << describe(now) << ", not 640x480, 20 s after the start"
                          << howItEnded();
            return false;
        }
        return waitForFirstFrame(*this, deadline, "the monitor") &&
               serveAsAPlayer([] { tapKey("space", 0.05); }, [this] { return screenshot(); }, "the monitor");
    }

    // Nothing while the game runs; else how it ended.
    std::string howItEnded() { return describeEndOf(program); }

    // What the monitor shows now: the part of the screen in the viewport.
    Image screenshot() const
    {
        return crop(captureScreen(), mode.viewportX, mode.viewportY, screenWidth, screenHeight);
    }

    Program program;
    GameWindow window;
    VideoMode mode;  // the game's, once it plays
};

// Each test starts on the desktop's own mode, the pointer in its far corner.
// A test that found another mode would only repeat an earlier test's failure,
// so the mode is put right first.
class FullScreenOnXorg : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* unavailable = std::getenv("RALLY_XORG_UNAVAILABLE"))
            GTEST_SKIP() << "not run on X.org: " << unavailable;
        std::optional<VideoMode> mode = videoModeNow();
        ASSERT_TRUE(mode);
        if (!isDesktopMode(*mode)) {
            runShell(desktopModeRecovery);
            mode = waitForDesktopMode(5);
        }
        ASSERT_TRUE(mode && isDesktopMode(*mode)) << "the desktop's mode before the game: " << describe(mode);
        // The player's pointer is somewhere on the desktop, far from where
        // the court will show.
        pointAt(desktopWidth - 10, desktopHeight - 10);
    }
};

// ---------------------------------------------------------------------------
// The video mode, while the game plays.

TEST_F(FullScreenOnXorg, CourtFillsTheMonitorAt640x480WithThePointerOnIt)
{
    FullScreenGame game;
    ASSERT_TRUE(game.waitUntilPlaying());
    EXPECT_TRUE(game.window.fullScreen) << "the game's picture shows in the named window itself";

    // Everything the monitor shows is the court, the paddles at their start
    // and the two zeros, but for the ball.
    const Image shot = game.screenshot();
    const std::string offCourt = differencesFromOpeningCourt(shot);
    EXPECT_EQ(offCourt, "") << "in the viewport, " << describe(game.mode) << "; " << keep(shot, "court");

    // The game has moved the pointer from the desktop's corner onto the
    // court, where the keyboard follows it.
    const PointerPlace pointer = pointerPlace();
    EXPECT_TRUE(pointer.x >= game.mode.viewportX && pointer.x < game.mode.viewportX + screenWidth &&
                pointer.y >= game.mode.viewportY && pointer.y < game.mode.viewportY + screenHeight)
        << "the pointer is at (" << pointer.x << ", " << pointer.y << "), off the viewport "
        << describe(game.mode);

    kill(game.program.pid(), SIGTERM);
    expectCleanGameEnd(game.program.waitForEnd(10), game.ledger(), "after SIGTERM");
}

TEST_F(FullScreenOnXorg, KeysReachTheGameWithoutMovingThePointer)
{
    FullScreenGame game;
    ASSERT_TRUE(game.waitUntilPlaying());

    // Held, A takes the left paddle down to the bottom, its column showing the
    // court and that paddle only (the first serve goes to the right).
    Scene atTheBottom;
    atTheBottom.leftPaddleY = paddleLowestY;
    const Box leftColumn = {0, 0, paddleWidth, screenHeight};
    bool arrived = false;
    Image shot;
    {
        HeldKey down("a");
        shot = watchUntil(
            game, 15, [&](const Image& now) { return differences(now, atTheBottom, leftColumn) == 0; }, arrived);
    }
    EXPECT_TRUE(arrived) << "holding A for 15 s did not take the left paddle to " << paddleLowestY << "; "
                         << keep(shot, "held");

    kill(game.program.pid(), SIGTERM);
    expectCleanGameEnd(game.program.waitForEnd(10), game.ledger(), "after SIGTERM");
}

// ---------------------------------------------------------------------------
// Every way out gives the desktop its own mode back.

struct WayOut {
    const char* name;
    std::function<void(FullScreenGame&)> take;
};

void PrintTo(const WayOut& wayOut, std::ostream* out)
{
    *out << wayOut.name;
}

class FullScreenWayOut : public FullScreenOnXorg, public testing::WithParamInterface<WayOut> {};

TEST_P(FullScreenWayOut, EndsCleanlyAndGivesTheDesktopItsModeBack)
{
    const WayOut& wayOut = GetParam();
    FullScreenGame game;
    ASSERT_TRUE(game.waitUntilPlaying());
    wayOut.take(game);
    expectCleanGameEnd(game.program.waitForEnd(10), game.ledger(), std::string("after ") + wayOut.name);
    const std::optional<VideoMode> after = waitForDesktopMode(5);
    EXPECT_TRUE(after && isDesktopMode(*after))
        << "after " << wayOut.name << " the mode is " << describe(after) << ", not the desktop's 1920x1080 at (0, 0)";
}

INSTANTIATE_TEST_SUITE_P(
    Each, FullScreenWayOut,
    testing::Values(WayOut{"Escape",
                           [](FullScreenGame& game) {
                               // Held until the game has gone: a tap may come and go between two frames.
                               HeldKey escape("Escape");
                               const double pressed = nowSeconds();
                               while (game.program.running() && nowSeconds() < pressed + 10)
                                   sleepSeconds(0.002);
                           }},
                    WayOut{"CloseRequest",
                           [](FullScreenGame& game) {
                               const CommandResult sent = runShell(std::string(RALLY_SEND_CLOSE) + " " +
                                                                   std::to_string(game.window.id));
                               EXPECT_EQ(sent.status, 0) << "send_close";
                           }},
                    WayOut{"Sigint", [](FullScreenGame& game) { kill(game.program.pid(), SIGINT); }},
                    WayOut{"Sigterm", [](FullScreenGame& game) { kill(game.program.pid(), SIGTERM); }},
                    WayOut{"Sighup", [](FullScreenGame& game) { kill(game.program.pid(), SIGHUP); }}),
    [](const testing::TestParamInfo<WayOut>& testCase) { return std::string(testCase.param.name); });

// Files that SDL would wait on for ever or read without end as it starts
// the pads (a FIFO of mappings, a list of pads from a FIFO and from
// /dev/zero) hold neither the game nor the mode: each is said, and Escape
// and SIGTERM end the game and give the desktop its mode back.
TEST_F(FullScreenOnXorg, FilesThatWouldHoldSDLsPadsKeepNeitherTheGameNorTheMode)
{
    for (const char* wayOut : {"Escape", "SIGTERM"}) {
        GameDirectory files("pad-files");
        const std::string fifo = files.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        FullScreenGame game({"--video-mode"}, "",
                            {"SDL_GAMECONTROLLERCONFIG_FILE=" + fifo, "SDL_GAMECONTROLLER_IGNORE_DEVICES=@" + fifo,
                             "SDL_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT=@/dev/zero"});
        ASSERT_TRUE(game.waitUntilPlaying()) << wayOut;
        // The pads start with the court shown; play on a little beyond.
        sleepSeconds(0.5);
        if (std::string(wayOut) == "Escape") {
            HeldKey escape("Escape");
            const double pressed = nowSeconds();
            while (game.program.running() && nowSeconds() < pressed + 10)
                sleepSeconds(0.002);
        } else {
            kill(game.program.pid(), SIGTERM);
        }
        const ProgramEnd end = game.program.waitForEnd(10);
        ASSERT_FALSE(end.timedOut) << wayOut << " did not end the game within 10 s";
        EXPECT_TRUE(end.exited && end.status == 0) << wayOut << ": " << game.howItEnded();
        const std::vector<std::string> lines = {
            "SDL_GAMECONTROLLERCONFIG_FILE names " + fifo + ", which is a FIFO",
            "SDL_GAMECONTROLLER_IGNORE_DEVICES names " + fifo + ", which is a FIFO",
            "SDL_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT names /dev/zero, which is a character device"};
        for (const std::string& line : lines)
            EXPECT_NE(end.errorOutput.find("rally: " + line), std::string::npos) << wayOut << ": " << end.errorOutput;
        EXPECT_EQ(std::count(end.errorOutput.begin(), end.errorOutput.end(), '\n'), 3) << end.errorOutput;
        const std::optional<VideoMode> after = waitForDesktopMode(5);
        EXPECT_TRUE(after && isDesktopMode(*after))
            << "after " << wayOut << " the mode is " << describe(after) << ", not the desktop's 1920x1080 at (0, 0)";
    }
}

// The signals whose default would end the game at once, leaving the monitor
// in the game's mode (SIGQUIT with a core file too), end it through its
// normal shutdown: the mode given back, every bitmap destroyed once, the
// status the shell expects of a program ended by them.
TEST_F(FullScreenOnXorg, EveryOtherTerminatingSignalGivesTheDesktopItsModeBack)
{
    for (const int signalNumber : {SIGQUIT, SIGUSR1, SIGALRM}) {
        const std::string what = std::string("SIG") + sigabbrev_np(signalNumber);
        FullScreenGame game;
        ASSERT_TRUE(game.waitUntilPlaying()) << what;
        kill(game.program.pid(), signalNumber);
        const ProgramEnd end = game.program.waitForEnd(10);
        ASSERT_FALSE(end.timedOut) << what << ": still running 10 s after the signal";
        EXPECT_TRUE(end.exited && end.status == 128 + signalNumber)
            << what << ": "
            << (end.exited ? "exit status " + std::to_string(end.status) : "ended by signal " + std::to_string(end.signal));
        EXPECT_EQ(end.errorOutput, "") << what;
        const std::vector<LedgerEntry> ledger = readBitmapLedger(game.ledger());
        EXPECT_GE(ledger.size(), 13u) << what << ": the game's bitmaps were not all made";
        for (const LedgerEntry& entry : ledger)
            EXPECT_EQ(entry.destroyed, 1) << what << ": a " << entry.kind << " " << entry.size << " bitmap";
        const std::optional<VideoMode> after = waitForDesktopMode(5);
        EXPECT_TRUE(after && isDesktopMode(*after))
            << "after " << what << " the mode is " << describe(after) << ", not the desktop's 1920x1080 at (0, 0)";
    }
}

// A picture that is missing is found before the window opens and before
// the mode is set: the game reads and checks every picture first, so the
// desktop's mode is never touched.
class FullScreenFailedStart : public FullScreenOnXorg, public testing::WithParamInterface<const char*> {};

TEST_P(FullScreenFailedStart, GivesTheDesktopItsModeBack)
{
    const std::string missing = GetParam();
    FullScreenGame game({"--video-mode"}, missing);
    const ProgramEnd end = game.program.waitForEnd(20);
    ASSERT_FALSE(end.timedOut) << "without " << missing << ": still running after 20 s (then killed)";
    EXPECT_TRUE(end.exited && end.status == 1)
        << "without " << missing << ": "
        << (end.exited ? "exit status " + std::to_string(end.status) : "ended by signal " + std::to_string(end.signal));
    EXPECT_EQ(end.errorOutput,
              "rally: cannot read " + missing + " in " + game.directory() + ": No such file or directory\n");

    EXPECT_EQ(ledgerSaysLibraryStarted(game.ledger()), std::optional<bool>(false))
        << "without " << missing << ": the library was started, and with it the window and the mode";

    const std::optional<VideoMode> after = waitForDesktopMode(5);
    EXPECT_TRUE(after && isDesktopMode(*after))
        << "without " << missing << " the mode is " << describe(after) << ", not the desktop's 1920x1080 at (0, 0)";
}

INSTANTIATE_TEST_SUITE_P(EachLatePicture, FullScreenFailedStart, testing::Values("N0.bmp", "paddle.bmp", "back256.bmp"),
                         [](const testing::TestParamInfo<const char*>& testCase) {
                             std::string name = testCase.param;
                             return name.substr(0, name.find('.'));
                         });

// ---------------------------------------------------------------------------
// Without full screen, and after a SIGKILL.

TEST_F(FullScreenOnXorg, WindowedNeverChangesTheMode)
{
    // The mode, looked at all along: while the game starts, opens its window
    // and plays for a second, and after it has ended.
    FullScreenGame game({"--windowed"});
    std::vector<std::string> otherModes;
    auto lookAtTheMode = [&] {
        const std::optional<VideoMode> mode = videoModeNow();
        if (mode && !isDesktopMode(*mode))
            otherModes.push_back(describe(*mode));
    };
    std::optional<GameWindow> window;
    const double deadline = nowSeconds() + 20;
    while (!window && nowSeconds() < deadline && game.program.running()) {
        lookAtTheMode();
        window = waitForGameWindow("rally", screenWidth, screenHeight, 0);
    }
    auto modesSeen = [&] {
        return otherModes.empty() ? std::string("none")
                                  : otherModes.front() + " and " + std::to_string(otherModes.size() - 1) + " more";
    };
    ASSERT_TRUE(window) << "no 640x480 window named rally within 20 s" << game.howItEnded()
                        << "; modes seen other than the desktop's: " << modesSeen();
    EXPECT_FALSE(window->fullScreen) << "the picture is not in the named window";
    const double playing = nowSeconds();
    while (nowSeconds() < playing + 1) {
        lookAtTheMode();
        sleepSeconds(0.01);
    }
    kill(game.program.pid(), SIGTERM);
    expectCleanGameEnd(game.program.waitForEnd(10), game.ledger(), "windowed, after SIGTERM");
    lookAtTheMode();
    EXPECT_TRUE(otherModes.empty()) << "modes seen other than the desktop's: " << modesSeen();
}

TEST_F(FullScreenOnXorg, AfterSigkillTheReadmeCommandGivesTheDesktopItsModeBack)
{
    FullScreenGame game;
    ASSERT_TRUE(game.waitUntilPlaying());
    kill(game.program.pid(), SIGKILL);
    const ProgramEnd end = game.program.waitForEnd(10);
    ASSERT_EQ(end.signal, SIGKILL);

    // Nothing put the mode back: the screen stays at 640x480.
    sleepSeconds(1);
    const std::optional<VideoMode> left = videoModeNow();
    ASSERT_TRUE(left && isGameMode(*left)) << "after SIGKILL the mode is " << describe(left);

    const CommandResult recovery = runShell(std::string(desktopModeRecovery) + " 2>&1");
    EXPECT_EQ(recovery.status, 0) << desktopModeRecovery << ": " << recovery.output;
    const std::optional<VideoMode> after = waitForDesktopMode(5);
    EXPECT_TRUE(after && isDesktopMode(*after))
        << "after " << desktopModeRecovery << " the mode is " << describe(after)
        << ", not the desktop's 1920x1080 at (0, 0)";
}

// ---------------------------------------------------------------------------
// Full screen the desktop's way: a window of the desktop's size, the mode
// left alone.

// The video modes seen other than the desktop's, looked at whenever asked.
class ModeWatch {
public:
    void look()
    {
        const std::optional<VideoMode> mode = videoModeNow();
        if (mode && !isDesktopMode(*mode))
            others.push_back(describe(*mode));
    }
    std::string seen() const
    {
        return others.empty() ? std::string("none")
                              : others.front() + " and " + std::to_string(others.size() - 1) + " more";
    }
    bool none() const { return others.empty(); }

private:
    std::vector<std::string> others;
};

class DesktopFullScreenGame {
    GameDirectory scratch{"desktop-full-screen"};  // made before the game starts, removed after it has gone

public:
    explicit DesktopFullScreenGame(const std::vector<std::string>& arguments)
        : program(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(ledger()), arguments)
    {
    }

    std::string ledger() const { return scratch.ledger(); }
    std::string howItEnded() { return describeEndOf(program); }

    // Waits for the window named rally, of width x height, mapped, and for
    // the first frame in it, the mode looked at all along.
    bool waitUntilPlaying(int width, int height, ModeWatch& modes)
    {
        const double deadline = nowSeconds() + 20;
        std::optional<GameWindow> place;
        while (!place && nowSeconds() < deadline && program.running()) {
            modes.look();
            place = waitForGameWindow("rally", width, height, 0);
        }
        if (!place) {
            ADD_FAILURE() << "no " << width << "x" << height << " window named rally within 20 s" << howItEnded()
                          << "; modes seen other than the desktop's: " << modes.seen();
            return false;
        }
        window = *place;
        return waitForFirstFrame(*this, deadline, "the game's window") &&
               serveAsAPlayer([] { tapKey("space", 0.05); }, [this] { return court(); }, "the game's window");
    }

    Image screenshot() const { return crop(captureScreen(), window.x, window.y, window.width, window.height); }

    // The court in the middle of the window, each pixel a block of the
    // largest whole size that fits, shrunk back to 640x480.
    std::optional<Image> court() const
    {
        const int scale = std::max(1, std::min(window.width / screenWidth, window.height / screenHeight));
        std::string why;
        return shrinkBlocks(crop(screenshot(), (window.width - scale * screenWidth) / 2,
                                 (window.height - scale * screenHeight) / 2, scale * screenWidth,
                                 scale * screenHeight),
                            scale, why);
    }

    Program program;
    GameWindow window;
};

// A window property as xprop prints it.
std::string windowProperty(unsigned long window, const std::string& property)
{
    return runShell("xprop -id " + std::to_string(window) + " " + property + " 2>&1").output;
}

class DesktopFullScreen : public FullScreenOnXorg, public testing::WithParamInterface<const char*> {};

TEST_P(DesktopFullScreen, CoversTheDesktopWithTheCourtTwiceAsLargeInItsMiddleAndLeavesTheModeAlone)
{
    const std::string option = GetParam();
    std::vector<std::string> arguments;
    if (!option.empty())
        arguments.push_back(option);
    const std::string how = option.empty() ? "with no option" : "with " + option;
    DesktopFullScreenGame game(arguments);
    ModeWatch modes;
    ASSERT_TRUE(game.waitUntilPlaying(desktopWidth, desktopHeight, modes)) << how;

    // The named window itself, an ordinary one the window manager may manage,
    // covering the desktop from its corner and asking to be full screen.
    EXPECT_FALSE(game.window.fullScreen) << how << ": the picture is in a window other than the named one";
    EXPECT_EQ(game.window.x, 0) << how;
    EXPECT_EQ(game.window.y, 0) << how;
    const std::string window = runShell("xwininfo -id " + std::to_string(game.window.id)).output;
    EXPECT_NE(window.find("Override Redirect State: no"), std::string::npos) << how << ": " << window;
    const std::string state = windowProperty(game.window.id, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << how << ": " << state;

    // The court, each pixel a 2x2 block, in the middle (320, 60) to
    // (1600, 1020); black all around it.
    const Image shot = game.screenshot();
    const int courtX = (desktopWidth - 2 * screenWidth) / 2;
    const int courtY = (desktopHeight - 2 * screenHeight) / 2;
    std::string why;
    const std::optional<Image> court =
        shrinkBlocks(crop(shot, courtX, courtY, 2 * screenWidth, 2 * screenHeight), 2, why);
    ASSERT_TRUE(court) << how << ": " << why << "; " << keep(shot, "desktop-full-screen");
    EXPECT_EQ(differencesFromOpeningCourt(*court), "") << how << "; " << keep(shot, "desktop-full-screen");
    int notBlack = 0;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            const bool onCourt = x >= courtX && x < courtX + 2 * screenWidth && y >= courtY &&
                                 y < courtY + 2 * screenHeight;
            if (!onCourt && shot.at(x, y) != Colour{0, 0, 0})
                notBlack++;
        }
    EXPECT_EQ(notBlack, 0) << how << ": pixels around the court that are not black; "
                           << keep(shot, "desktop-full-screen");

    // Playing on for a second leaves the mode alone too; Escape ends it.
    const double playing = nowSeconds();
    while (nowSeconds() < playing + 1) {
        modes.look();
        sleepSeconds(0.01);
    }
    {
        HeldKey escape("Escape");
        const double pressed = nowSeconds();
        while (game.program.running() && nowSeconds() < pressed + 10)
            sleepSeconds(0.002);
    }
    expectCleanGameEnd(game.program.waitForEnd(10), game.ledger(), how + ", after Escape", desktopWidth,
                       desktopHeight);
    modes.look();
    EXPECT_TRUE(modes.none()) << how << ": modes seen other than the desktop's: " << modes.seen();
}

INSTANTIATE_TEST_SUITE_P(ByDefaultAndAsked, DesktopFullScreen, testing::Values("", "--fullscreen"),
                         [](const testing::TestParamInfo<const char*>& testCase) {
                             return std::string(testCase.param).empty() ? std::string("Default")
                                                                        : std::string("Fullscreen");
                         });

// Closed as any window is closed (the close request a window manager sends),
// the full-screen game ends through its normal shutdown.
TEST_F(FullScreenOnXorg, TheFullScreenWindowClosedEndsTheGame)
{
    DesktopFullScreenGame game({});
    ModeWatch modes;
    ASSERT_TRUE(game.waitUntilPlaying(desktopWidth, desktopHeight, modes));
    const CommandResult sent = runShell(std::string(RALLY_SEND_CLOSE) + " " + std::to_string(game.window.id));
    EXPECT_EQ(sent.status, 0) << "send_close";
    expectCleanGameEnd(game.program.waitForEnd(10), game.ledger(), "after the close request", desktopWidth,
                       desktopHeight);
}

// ---------------------------------------------------------------------------
// The picture kept whole where the server keeps no copy of it: X.org with no
// compositor, the game's window asking for no backing store.

// A colour the court never shows, for what another client puts on the screen.
const Colour stranger{255, 0, 255};

int strangerPixels(const Image& shot)
{
    return static_cast<int>(std::count(shot.pixels.begin(), shot.pixels.end(), stranger));
}

// Another client's connection, drawing in the stranger colour.
class OtherClient {
public:
    OtherClient() : display(XOpenDisplay(nullptr))
    {
        if (display == nullptr)
            return;
        XColor colour = {};
        colour.red = 0xffff;
        colour.green = 0;
        colour.blue = 0xffff;
        XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &colour);
        pixel = colour.pixel;
    }
    ~OtherClient()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // A window of its own dragged across the court and taken away, as a
    // window is dragged over the game's: override-redirect, so that nothing
    // manages it. Each part it leaves is exposed, and only the game can
    // paint it again.
    void dragAWindowOverTheCourt()
    {
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = True;
        attributes.background_pixel = pixel;
        const Window dragged = XCreateWindow(display, DefaultRootWindow(display), 400, 300, 500, 400, 0,
                                             CopyFromParent, InputOutput, CopyFromParent,
                                             CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, dragged);
        XSync(display, False);
        for (int x = 400; x <= 1000; x += 40) {
            XMoveWindow(display, dragged, x, 300 + (x - 400) / 4);
            XSync(display, False);
            sleepSeconds(0.02);
        }
        XDestroyWindow(display, dragged);
        XSync(display, False);
    }

    // A filled rectangle drawn straight onto the screen over every window
    // (as a screenshot tool draws its selection): the game's picture spoilt
    // with no Expose to say so.
    void drawOverTheCourt()
    {
        const Window root = DefaultRootWindow(display);
        GC pen = XCreateGC(display, root, 0, nullptr);
        XSetSubwindowMode(display, pen, IncludeInferiors);
        XSetForeground(display, pen, pixel);
        XFillRectangle(display, root, pen, 400, 200, 1100, 700);
        XFreeGC(display, pen);
        XSync(display, False);
    }

    Display* display;
    unsigned long pixel = 0;
};

// Paused, the game shows nothing new of its own: what was uncovered shows
// again only if the game repaints it as it is exposed, at once.
TEST_F(FullScreenOnXorg, AWindowDraggedOverThePausedCourtLeavesNothingBehind)
{
    DesktopFullScreenGame game({});
    ModeWatch modes;
    ASSERT_TRUE(game.waitUntilPlaying(desktopWidth, desktopHeight, modes));
    OtherClient other;
    ASSERT_NE(other.display, nullptr);
    sleepSeconds(0.3);  // the ball off the middle, where PAUSED shows
    tapKey("space", 0.1);
    sleepSeconds(0.5);
    const Image paused = game.screenshot();
    sleepSeconds(0.3);
    ASSERT_TRUE(samePicture(game.screenshot(), paused)) << "the game did not pause; " << keep(paused, "paused");
    ASSERT_EQ(strangerPixels(paused), 0) << "the court shows the colour of the other client's window";

    other.dragAWindowOverTheCourt();
    bool whole = false;
    const Image shot = watchUntil(game, 1, [&paused](const Image& s) { return samePicture(s, paused); }, whole);
    int wrong = 0;
    for (std::size_t i = 0; i < shot.pixels.size() && i < paused.pixels.size(); i++)
        wrong += shot.pixels[i] != paused.pixels[i] ? 1 : 0;
    EXPECT_TRUE(whole) << wrong << " pixels unlike the paused court's 1 s after the window went ("
                       << strangerPixels(shot) << " of the window's colour); " << keep(shot, "dragged-over");
    kill(game.program.pid(), SIGTERM);
    expectCleanGameEnd(game.program.waitForEnd(10), game.ledger(), "after a window dragged over it, SIGTERM",
                       desktopWidth, desktopHeight);
}

// A wait that ends with no Expose (the keyboard given back, the window never
// hidden) ends with a whole frame: what was drawn over the window during
// the wait is gone at once, not only where play changes the court.
TEST_F(FullScreenOnXorg, AfterAWaitThePictureIsWholeWithNoExpose)
{
    DesktopFullScreenGame game({});
    ModeWatch modes;
    ASSERT_TRUE(game.waitUntilPlaying(desktopWidth, desktopHeight, modes));
    OtherClient other;
    ASSERT_NE(other.display, nullptr);
    ASSERT_EQ(strangerPixels(game.screenshot()), 0) << "the court shows the colour drawn over it";
    // The keyboard on the root window: the game waits.
    const std::string root = runCommand("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    runCommand("xdotool windowfocus " + root.substr(0, root.find('\n')));
    sleepSeconds(0.3);  // waiting, PAUSED shown
    other.drawOverTheCourt();
    ASSERT_GT(strangerPixels(game.screenshot()), 0) << "nothing was drawn over the waiting game";
    runCommand("xdotool windowfocus " + std::to_string(game.window.id));
    bool whole = false;
    const Image shot =
        watchUntil(game, 1, [](const Image& s) { return strangerPixels(s) == 0; }, whole);
    EXPECT_TRUE(whole) << strangerPixels(shot) << " pixels of what was drawn over the waiting game still shown "
                       << "after the wait; " << keep(shot, "drawn-over");
    kill(game.program.pid(), SIGTERM);
    expectCleanGameEnd(game.program.waitForEnd(10), game.ledger(), "after a wait, SIGTERM", desktopWidth,
                       desktopHeight);
}

// On a desktop smaller than the court, the default plays in a 640x480
// window after saying why, and --fullscreen refuses to play at all rather
// than fall back to one.
class SmallDesktop : public FullScreenOnXorg {
protected:
    void SetUp() override
    {
        FullScreenOnXorg::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const CommandResult switched = runShell("xrandr -s 512x384 2>&1");
        ASSERT_EQ(switched.status, 0) << "xrandr -s 512x384: " << switched.output;
        // The screen's size as RandR now gives it.
        const std::string screen = runShell("xrandr 2>&1").output;
        ASSERT_NE(screen.find("current 512 x 384"), std::string::npos) << screen;
    }
    void TearDown() override { runShell(desktopModeRecovery); }
};

TEST_F(SmallDesktop, FullscreenRefusesToFallBackToAWindow)
{
    DesktopFullScreenGame game({"--fullscreen"});
    const ProgramEnd end = game.program.waitForEnd(20);
    ASSERT_FALSE(end.timedOut) << "still running after 20 s (then killed)";
    EXPECT_TRUE(end.exited && end.status == 1)
        << (end.exited ? "exit status " + std::to_string(end.status) : "ended by signal " + std::to_string(end.signal));
    EXPECT_EQ(end.errorOutput, "rally: cannot play full screen: the screen is 512x384, smaller than the 640x480 court\n");
    EXPECT_TRUE(readBitmapLedger(game.ledger()).empty()) << "bitmaps were made, so a screen was opened";
    EXPECT_FALSE(waitForGameWindow("rally", screenWidth, screenHeight, 0)) << "a window is left behind";
}

TEST_F(SmallDesktop, TheDefaultSaysSoAndPlaysInAWindow)
{
    DesktopFullScreenGame game({});
    // A window larger than the screen: it shows only in part, so its
    // first frame is not looked for.
    const std::optional<GameWindow> window =
        waitForGameWindow("rally", screenWidth, screenHeight, 20, [&] { return game.program.running(); });
    ASSERT_TRUE(window) << "no 640x480 window named rally within 20 s" << game.howItEnded();
    EXPECT_FALSE(window->fullScreen);
    kill(game.program.pid(), SIGTERM);
    const ProgramEnd end = game.program.waitForEnd(10);
    EXPECT_TRUE(end.exited && end.status == 0) << describeEndOf(game.program);
    EXPECT_EQ(end.errorOutput,
              "rally: the screen is 512x384, smaller than the 640x480 court: playing in a 640x480 window\n");
    int displayPages = 0;
    for (const LedgerEntry& entry : readBitmapLedger(game.ledger()))
        if (entry.kind == "video" && entry.size == "640x480" && entry.destroyed == 1)
            displayPages++;
    EXPECT_EQ(displayPages, 2) << "the display pages of a 640x480 window, each destroyed once";
}

}  // namespace
