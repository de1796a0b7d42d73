// The real program among traps laid in its folder and around it: pictures
// that are not files, that lie about their size or their pixels, that cannot
// be read; a closed stderr; a display that goes away while it plays. Each
// ends the game at once with status 1 and one line naming the file and the
// reason: nothing hangs, nothing keeps the processor busy, nothing needs a
// signal, and no window opens before a picture is refused.
#include "bmp_bytes.h"
#include "desktop_play.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Start-up takes a small part of a second of processor time; a trap that
// makes the reader work through what a file only claims takes many seconds.
constexpr double mostProcessorSeconds = 1.0;
// A failed start ends well within a second on an idle machine; this allows
// for a loaded one, and still catches a start that waits on something.
constexpr double mostSeconds = 5.0;

class TrapDirectory : public GameDirectory {
public:
    TrapDirectory() : GameDirectory("traps") {}

    std::string read(const std::string& name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The bytes of a picture with a little-endian field of `size` bytes at
// `offset` set to `value`.
std::string withField(std::string bytes, std::size_t offset, std::uint32_t value, int size)
{
    std::string field;
    putLittleEndian(field, value, size);
    return bytes.replace(offset, static_cast<std::size_t>(size), field);
}

// A Windows header and nothing else: its pixels would start right after it.
std::string headerOnly(int width, int height, int bitsPerPixel)
{
    std::string header = bmpBytes({width, height, 40, static_cast<std::uint16_t>(bitsPerPixel)}).substr(0, 54);
    return withField(header, 10, 54, 4);
}

// The game is started without root's right to read every file (as root) or
// as the user it is; either way a file of mode 000 must be out of its reach.
// Checked with cat, started just as the game is, so that a trap that cannot
// be laid says so instead of passing for a fault of the game.
void expectUnreadableToTheGame(const TrapDirectory& d, const std::string& name)
{
    Program cat("/bin/cat", d.path, {}, {name}, StartOptions{{}, true});
    const ProgramEnd end = cat.waitForEnd(20);
    if (end.exited && end.status == 125)
        ADD_FAILURE() << "cannot lay the unreadable picture: " << end.errorOutput;
    else if (end.exited && end.status == 0)
        ADD_FAILURE() << "cannot lay the unreadable picture: " << name << " of mode 000 can still be read by a "
                      << "program started as the game is (uid " << geteuid() << ")";
    else
        EXPECT_NE(end.errorOutput.find("Permission denied"), std::string::npos)
            << "cat " << name << " (mode 000) as the game is started: " << end.errorOutput;
}

struct Trap {
    std::string what;
    std::function<void(const TrapDirectory&)> lay;
    std::string fileName;  // the picture the line names
    std::string reason;    // a part of the line that says why
    StartOptions options;
};

const char* ballFrames[] = {"N0.bmp", "N1.bmp", "N2.bmp", "N3.bmp", "N4.bmp", "N5.bmp", "N6.bmp", "N7.bmp"};

std::vector<Trap> traps()
{
    std::vector<Trap> list = {
        {"a FIFO in place of a picture",
         [](const TrapDirectory& d) {
             std::filesystem::remove(d.file("N0.bmp"));
             ASSERT_EQ(mkfifo(d.file("N0.bmp").c_str(), 0644), 0);
         },
         "N0.bmp", "it is a FIFO, not a picture file", {}},
        {"a directory in place of a picture",
         [](const TrapDirectory& d) {
             std::filesystem::remove(d.file("N3.bmp"));
             std::filesystem::create_directory(d.file("N3.bmp"));
         },
         "N3.bmp", "it is a directory, not a picture file", {}},
        {"an unreadable picture",
         [](const TrapDirectory& d) {
             std::filesystem::permissions(d.file("paddle.bmp"), std::filesystem::perms::none);
             expectUnreadableToTheGame(d, "paddle.bmp");
         },
         "paddle.bmp", "Permission denied", StartOptions{{}, true}},
        {"pixels claimed at byte 0x7FFFFFFF in all eight ball frames",
         [](const TrapDirectory& d) {
             for (const char* name : ballFrames)
                 d.write(name, withField(d.read(name), 10, 0x7FFFFFFF, 4));
         },
         "N0.bmp", "its header puts its pixels at byte 2147483647, past the end of its 1910 bytes", {}},
        {"eight sparse 4 GB frames whose pixels are claimed at byte 0x7FFFFFFF",
         [](const TrapDirectory& d) {
             for (const char* name : ballFrames) {
                 d.write(name, withField(d.read(name), 10, 0x7FFFFFFF, 4));
                 std::filesystem::resize_file(d.file(name), std::uintmax_t(4) << 30);
             }
         },
         "N0.bmp", "its header puts its pixels at byte 2147483647, but its headers and palette end at byte 1078", {}},
        {"eight 54-byte headers claiming 8192x8192 at 32 bits",
         [](const TrapDirectory& d) {
             for (const char* name : ballFrames)
                 d.write(name, headerOnly(8192, 8192, 32));
         },
         "N0.bmp", "it is cut short: 54 bytes where its header needs 268435510", {}},
        {"the court cut to its first 2000 bytes",
         [](const TrapDirectory& d) { d.write("back256.bmp", d.read("back256.bmp").substr(0, 2000)); },
         "back256.bmp", "it is cut short: 2000 bytes where its header needs 308278", {}},
        {"the court with one row missing",
         [](const TrapDirectory& d) {
             const std::string court = d.read("back256.bmp");
             d.write("back256.bmp", court.substr(0, court.size() - 640));
         },
         "back256.bmp", "it is cut short: 307638 bytes where its header needs 308278", {}},
    };
    for (const int bits : {0, 2, 3, 5, 7, 15, 64, 65535}) {
        list.push_back({std::to_string(bits) + " bits a pixel",
                        [bits](const TrapDirectory& d) {
                            d.write("N5.bmp", withField(d.read("N5.bmp"), 28, static_cast<std::uint32_t>(bits), 2));
                        },
                        "N5.bmp", "its pixels are of " + std::to_string(bits) + " bits each", {}});
    }
    return list;
}

TEST(Traps, EachEndsTheGameAtOnceWithOneLineNamingTheFileAndTheReason)
{
    for (const Trap& trap : traps()) {
        TrapDirectory directory;
        trap.lay(directory);
        Program program(RALLY_PROGRAM, directory.path, bitmapLedgerEnvironment(directory.ledger()), {}, trap.options);
        const ProgramEnd end = program.waitForEnd(20);
        if (end.timedOut) {
            ADD_FAILURE() << trap.what << ": still running after 20 s (then killed)";
            continue;
        }
        EXPECT_TRUE(end.exited && end.status == 1)
            << trap.what << ": "
            << (end.exited ? "status " + std::to_string(end.status) : "signal " + std::to_string(end.signal));
        EXPECT_LT(end.processorSeconds, mostProcessorSeconds) << trap.what;
        EXPECT_LT(end.seconds, mostSeconds) << trap.what;
        const std::string& message = end.errorOutput;
        EXPECT_EQ(message.rfind("rally: cannot read " + trap.fileName + " in " + directory.path + ": ", 0), 0u)
            << trap.what << ": " << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << trap.what << ": " << message;
        EXPECT_NE(message.find(trap.reason), std::string::npos)
            << trap.what << ": no \"" << trap.reason << "\" in: " << message;
        // Every picture is read and checked before the window opens: a
        // refused one flashes no window, and holds no video mode.
        EXPECT_EQ(ledgerSaysLibraryStarted(directory.ledger()), std::optional<bool>(false))
            << trap.what << ": the library was started (its window opened) before the picture was refused";
        EXPECT_EQ(readBitmapLedger(directory.ledger()).size(), 0u) << trap.what << ": bitmaps made";
    }
}

// Started with stderr closed (or all three standard streams), the display
// connection would otherwise take descriptor 2, the line would go into it and
// the library's exit would hang.
TEST(Traps, WithStandardStreamsClosedAFailedStartStillEndsAtOnce)
{
    for (const std::vector<int>& closed : {std::vector<int>{2}, std::vector<int>{0, 1, 2}}) {
        TrapDirectory directory;
        std::filesystem::remove(directory.file("paddle.bmp"));
        Program program(RALLY_PROGRAM, directory.path, bitmapLedgerEnvironment(directory.ledger()),
                        {}, StartOptions{closed, false});
        const ProgramEnd end = program.waitForEnd(20);
        const std::string what = std::to_string(closed.size()) + " descriptors closed";
        if (end.timedOut) {
            ADD_FAILURE() << what << ": still running after 20 s (then killed)";
            continue;
        }
        EXPECT_TRUE(end.exited) << what << ": ended by signal " << end.signal;
        EXPECT_EQ(end.status, 1) << what;
        EXPECT_LT(end.seconds, mostSeconds) << what;
        EXPECT_EQ(end.errorOutput, "") << what;  // its stderr was closed: the line went to /dev/null
        EXPECT_EQ(ledgerSaysLibraryStarted(directory.ledger()), std::optional<bool>(false))
            << what << ": the library was started (its window opened) before the picture was refused";
    }
}

// A display of the test's own, so that it can be taken away while the game
// plays. Other tests start X servers at the same time; the display number
// this one reports is taken only once it answers as this server, told apart
// by a screen size of its own (641 x 481).
class OwnDisplay {
public:
    OwnDisplay()
    {
        for (int attempt = 0; attempt < 5 && name.empty(); attempt++) {
            const std::string reported = start();
            if (!reported.empty() && answersAsOurs(reported))
                name = reported;
            else
                stop();
        }
    }
    ~OwnDisplay() { stop(); }

    void stop()
    {
        if (server > 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        server = -1;
    }

    std::string name;  // ":N", or "" when no server of ours could be had
    pid_t server = -1;

private:
    // Starts Xvfb; the display number it reports, or "".
    std::string start()
    {
        int descriptors[2];
        if (pipe(descriptors) != 0)
            return "";
        server = fork();
        if (server == 0) {
            close(descriptors[0]);
            const std::string fd = std::to_string(descriptors[1]);
            const int nothing = open("/dev/null", O_WRONLY);
            dup2(nothing, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "641x481x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(descriptors[1]);
        char number[32] = {};
        const ssize_t got = ::read(descriptors[0], number, sizeof number - 1);
        close(descriptors[0]);
        if (got <= 0)
            return "";
        return ":" + std::string(number, static_cast<std::size_t>(got)).substr(0, std::string(number).find('\n'));
    }

    static bool answersAsOurs(const std::string& display)
    {
        const double deadline = nowSeconds() + 5;
        do {
            const CommandResult answer = runShell("DISPLAY=" + display + " xdpyinfo 2>/dev/null");
            if (answer.status == 0)
                return answer.output.find("641x481 pixels") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (nowSeconds() < deadline);
        return false;
    }
};

// Waits until the game shows its window on `display` (":N"), and a little
// longer, so that it plays; false when it ended or 20 s went by first.
bool waitUntilPlaying(Program& program, const std::string& display)
{
    const double deadline = nowSeconds() + 20;
    while (program.running() && nowSeconds() < deadline &&
           runCommand("DISPLAY=" + display + " xdotool search --name '^rally$' || true").empty()) {
    }
    // The window comes up early in the library's start-up; give the game
    // time to be playing.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return program.running();
}

// The same on the test's own display.
bool waitUntilPlaying(Program& program)
{
    const char* display = std::getenv("DISPLAY");
    return waitUntilPlaying(program, display != nullptr ? display : "");
}

// The id of the game's window on the test's own display.
std::string gameWindow()
{
    const std::string found = runCommand("xdotool search --name '^rally$' | head -n 1");
    return found.substr(0, found.find('\n'));
}

std::string howItEnded(const ProgramEnd& end)
{
    if (end.timedOut)
        return "still running at the deadline (then killed)";
    return (end.exited ? "status " + std::to_string(end.status) : "ended by signal " + std::to_string(end.signal)) +
           ", writing \"" + end.errorOutput + "\"";
}

// The display lost again and again, each time while the game plays: the
// game says so and ends, status 1, every time, and never hangs. The library's
// exit handlers would talk to the lost display again, and then sometimes
// hang or report it twice.
TEST(Traps, WhenTheDisplayGoesAwayWhilePlayingTheGameSaysSoEveryTime)
{
    for (int round = 0; round < 20; round++) {
        const std::string what = "round " + std::to_string(round);
        OwnDisplay display;
        ASSERT_NE(display.name, "") << what << ": no Xvfb of the test's own started and answered in 5 tries";
        TrapDirectory directory;
        Program program(RALLY_PROGRAM, directory.path, {"DISPLAY=" + display.name});
        ASSERT_TRUE(waitUntilPlaying(program, display.name))
            << what << ": the game ended before the display went away: " << howItEnded(program.waitForEnd(0));
        display.stop();
        const ProgramEnd end = program.waitForEnd(20);
        ASSERT_FALSE(end.timedOut) << what << ": still running 20 s after the display went away";
        EXPECT_TRUE(end.exited) << what << ": ended by signal " << end.signal;
        EXPECT_EQ(end.status, 1) << what;
        EXPECT_EQ(end.errorOutput, "rally: the X display went away while the game was running\n") << what;
    }
}

// Another client ends the game's part of the display while it plays: the
// window destroyed under it (xdotool windowclose), or its connection cut
// (xkill). The first makes every later request of the game fail; the
// library's shutdown after such a failure has been seen to wait for ever on
// its input thread's lock. The window may also be destroyed while the game
// waits for it to be seen again (here after another client unmapped it),
// drawing nothing. Each ends the game, status 1, with one line that says
// what happened.
TEST(Traps, AnotherClientTakingTheWindowAwayEndsTheGameWithALineSayingSo)
{
    struct Taking {
        const char* what;
        const char* command;  // given the window's id
        const char* line;
    };
    const char destroyed[] = "rally: the game's window was destroyed by another X client while the game was running\n";
    const Taking takings[] = {
        {"the window destroyed", "xdotool windowclose ", destroyed},
        {"the window destroyed while the game waits",
         "sh -c 'xdotool windowunmap --sync \"$0\" && sleep 0.5 && xdotool windowclose \"$0\"' ", destroyed},
        {"the client killed", "xkill -id ",
         "rally: the X server closed the game's connection (as xkill does) while the game was running\n"},
    };
    for (const Taking& taking : takings) {
        for (int round = 0; round < 8; round++) {
            const std::string what = std::string(taking.what) + ", round " + std::to_string(round);
            TrapDirectory directory;
            Program program(RALLY_PROGRAM, directory.path, {}, {"--windowed"});
            ASSERT_TRUE(waitUntilPlaying(program))
                << what << ": " << howItEnded(program.waitForEnd(0));
            runCommand(taking.command + gameWindow() + " > /dev/null");
            const ProgramEnd end = program.waitForEnd(20);
            ASSERT_FALSE(end.timedOut) << what << ": still running 20 s after";
            EXPECT_TRUE(end.exited && end.status == 1) << what << ": " << howItEnded(end);
            EXPECT_EQ(end.errorOutput, taking.line) << what;
        }
    }
}

// A Unix socket where an X display would be, that takes connections and
// never answers, as a frozen X server or a stalled ssh link does. Its name,
// ":N", is empty when no free number could be had.
class SilentDisplay {
public:
    SilentDisplay()
    {
        for (int number = 600; number < 700 && name.empty(); number++) {
            // The X library tries the abstract socket first, then the file.
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            const int abstractSocket = listenAt(std::string(1, '\0') + path);
            if (abstractSocket < 0)
                continue;
            const int fileSocket = listenAt(path);
            if (fileSocket < 0) {
                close(abstractSocket);
                continue;
            }
            sockets = {abstractSocket, fileSocket};
            file = path;
            name = ":" + std::to_string(number);
        }
    }
    ~SilentDisplay()
    {
        for (int socket : sockets)
            close(socket);
        if (!file.empty())
            unlink(file.c_str());
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    std::string name;

private:
    static int listenAt(const std::string& path)
    {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
        if (bind(socket, reinterpret_cast<const sockaddr*>(&address), size) != 0 || listen(socket, 8) != 0) {
            close(socket);
            return -1;
        }
        return socket;
    }

    std::vector<int> sockets;
    std::string file;
};

// A display that takes the connection and never answers: the game gives it
// up after 10 s, naming it; and a request to end that comes meanwhile ends
// it at once, since nothing is held on a display that never answered.
TEST(Traps, ADisplayThatNeverAnswersIsGivenUpAndARequestToEndEndsItAtOnce)
{
    SilentDisplay display;
    ASSERT_NE(display.name, "") << "no free display number for a socket of the test's own";
    {
        TrapDirectory directory;
        Program program(RALLY_PROGRAM, directory.path, {"DISPLAY=" + display.name});
        const ProgramEnd end = program.waitForEnd(30);
        ASSERT_FALSE(end.timedOut) << "still running 30 s after it started";
        EXPECT_TRUE(end.exited && end.status == 1) << howItEnded(end);
        EXPECT_EQ(end.errorOutput, "rally: the X display \"" + display.name + "\" does not answer; given up after 10 s\n");
        EXPECT_GT(end.seconds, 9.5);
        EXPECT_LT(end.processorSeconds, 1.0) << "it should wait, not spin";
    }
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string what = strsignal(signalNumber);
        TrapDirectory directory;
        Program program(RALLY_PROGRAM, directory.path, {"DISPLAY=" + display.name});
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double sent = nowSeconds();
        kill(program.pid(), signalNumber);
        const ProgramEnd end = program.waitForEnd(20);
        ASSERT_FALSE(end.timedOut) << what << ": still running 20 s after the signal";
        EXPECT_LT(nowSeconds() - sent, mostSeconds) << what;
        EXPECT_TRUE(end.exited && end.status == 128 + signalNumber) << what << ": " << howItEnded(end);
        EXPECT_EQ(end.errorOutput, std::string("rally: ended by SIG") + sigabbrev_np(signalNumber) +
                                       " while waiting for the X display \"" + display.name +
                                       "\", which has not answered\n")
            << what;
    }
}

// The X server stops answering while the game plays (stopped, or its link
// stalled): a request to end still ends the game, with a line, and without
// one the game gives the display up after 10 s.
TEST(Traps, ADisplayThatStopsAnsweringWhilePlayingStillLetsTheGameEnd)
{
    for (const bool asked : {true, false}) {
        const std::string what = asked ? "SIGINT sent" : "nothing sent";
        OwnDisplay display;
        ASSERT_NE(display.name, "") << "no Xvfb of the test's own started and answered in 5 tries";
        TrapDirectory directory;
        Program program(RALLY_PROGRAM, directory.path, {"DISPLAY=" + display.name});
        ASSERT_TRUE(waitUntilPlaying(program, display.name)) << what << ": " << howItEnded(program.waitForEnd(0));
        kill(display.server, SIGSTOP);
        if (asked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            kill(program.pid(), SIGINT);
        }
        const double since = nowSeconds();
        const ProgramEnd end = program.waitForEnd(30);
        kill(display.server, SIGCONT);
        ASSERT_FALSE(end.timedOut) << what << ": still running 30 s after the display stopped";
        const std::string line = asked ? "rally: ended by SIGINT while the X display \"" + display.name +
                                             "\" does not answer\n"
                                       : "rally: the X display \"" + display.name +
                                             "\" does not answer; given up after 10 s\n";
        EXPECT_EQ(end.errorOutput, line) << what;
        EXPECT_TRUE(end.exited && end.status == (asked ? 128 + SIGINT : 1)) << what << ": " << howItEnded(end);
        EXPECT_LT(nowSeconds() - since, asked ? mostSeconds : 20.0) << what;
    }
}

// The game itself stopped (Ctrl+Z in its terminal, SIGSTOP) for longer than
// the display is given to answer, then continued: the display answered all
// the while, and the game plays on where it stopped, ending quietly when
// asked.
TEST(Traps, AGameStoppedLongerThanTheDisplaysPatiencePlaysOnWhenContinued)
{
    const char* serverPid = std::getenv("RALLY_XSERVER_PID");
    ASSERT_NE(serverPid, nullptr) << "run on with_xvfb.sh's display, which names its server";
    const pid_t server = std::stoi(serverPid);
    TrapDirectory directory;
    Program program(RALLY_PROGRAM, directory.path, {}, {"--windowed"});
    ASSERT_TRUE(waitUntilPlaying(program)) << howItEnded(program.waitForEnd(0));
    // Served as a player does; the court is still until then.
    const std::optional<GameWindow> window =
        waitForGameWindow("rally", courtWidth, courtHeight, 20, [&program] { return program.running(); });
    ASSERT_TRUE(window) << "no window named rally";
    ASSERT_TRUE(serveAsAPlayer([] { tapKey("space", 0.05); },
                               [&] { return crop(captureScreen(), window->x, window->y, courtWidth, courtHeight); },
                               "the game's window"));
    kill(program.pid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(10700));
    // The server's first answer after comes a moment late, as from a busy
    // server: the game must not have counted the stop while it waits for it.
    kill(server, SIGSTOP);
    kill(program.pid(), SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(server, SIGCONT);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(program.running()) << "ended after it was continued: " << howItEnded(program.waitForEnd(0));
    const Image shot = captureScreen();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(samePicture(captureScreen(), shot)) << "nothing moved once the game was continued";
    kill(program.pid(), SIGTERM);
    const ProgramEnd end = program.waitForEnd(10);
    EXPECT_TRUE(end.exited && end.status == 0) << howItEnded(end);
    EXPECT_EQ(end.errorOutput, "");
}

// The bitmap ledger's environment, with `library` preloaded into the game
// after the ledger.
std::vector<std::string> ledgerEnvironmentPreloading(const TrapDirectory& directory, const char* library)
{
    std::vector<std::string> environment = bitmapLedgerEnvironment(directory.ledger());
    for (std::string& entry : environment)
        if (entry.rfind("LD_PRELOAD=", 0) == 0)
            entry += std::string(":") + library;
    return environment;
}

// A signal just after the X server stops answering: the game ends the same
// way every time, with one line, whether its shutdown had begun before the
// display was found silent or not. The shutdown is held for the second (its
// XCloseDisplay hung), so that it has surely begun when the server stops.
TEST(Traps, ASignalJustAfterTheDisplayStopsEndsTheGameTheSameWayEveryTime)
{
    for (const bool shutdownBegun : {false, true})
        for (const int signalNumber : {SIGTERM, SIGUSR1})
            for (int round = 0; round < 3; round++) {
                const std::string what = std::string(shutdownBegun ? "the shutdown begun, " : "") + "SIG" +
                                         sigabbrev_np(signalNumber) + ", round " + std::to_string(round);
                OwnDisplay display;
                ASSERT_NE(display.name, "") << "no Xvfb of the test's own started and answered in 5 tries";
                TrapDirectory directory;
                std::vector<std::string> environment =
                    shutdownBegun ? ledgerEnvironmentPreloading(directory, RALLY_HUNG_SHUTDOWN_LIBRARY)
                                  : std::vector<std::string>{};
                environment.push_back("DISPLAY=" + display.name);
                Program program(RALLY_PROGRAM, directory.path, environment);
                ASSERT_TRUE(waitUntilPlaying(program, display.name))
                    << what << ": " << howItEnded(program.waitForEnd(0));
                const double sent = nowSeconds();
                if (shutdownBegun) {
                    kill(program.pid(), signalNumber);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    kill(display.server, SIGSTOP);
                } else {
                    kill(display.server, SIGSTOP);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    kill(program.pid(), signalNumber);
                }
                const ProgramEnd end = program.waitForEnd(30);
                kill(display.server, SIGCONT);
                ASSERT_FALSE(end.timedOut) << what << ": still running 30 s after the signal";
                EXPECT_EQ(end.errorOutput, std::string("rally: ended by SIG") + sigabbrev_np(signalNumber) +
                                               " while the X display \"" + display.name + "\" does not answer\n")
                    << what;
                EXPECT_TRUE(end.exited && end.status == 128 + signalNumber) << what << ": " << howItEnded(end);
                EXPECT_LT(nowSeconds() - sent, mostSeconds) << what;
            }
}

// Sends `signalNumber` to a process every 150 ms while it lives, until told
// to stop; through a pidfd, so that no other process can be hit once it has
// ended.
class SignalStream {
public:
    SignalStream(pid_t pid, int signalNumber)
        : pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))), sender([this, signalNumber] {
              while (!stopped && pidfd >= 0 && syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0) == 0) {
                  sent++;
                  std::this_thread::sleep_for(std::chrono::milliseconds(150));
              }
          })
    {
    }
    ~SignalStream()
    {
        stopped = true;
        sender.join();
        if (pidfd >= 0)
            close(pidfd);
    }
    SignalStream(const SignalStream&) = delete;
    SignalStream& operator=(const SignalStream&) = delete;

    std::atomic<int> sent{0};

private:
    std::atomic<bool> stopped{false};
    int pidfd;
    std::thread sender;
};

// A stream of signals, as Ctrl-C pressed again and again, cannot hold off
// the game's end: the watch's bounds count time, not its quiet wakes. On a
// display that stopped answering the game ends a moment after the first
// signal, with its line; with a shutdown that hangs, 3 s after.
TEST(Traps, AStreamOfSignalsCannotHoldOffTheEnd)
{
    for (const bool frozenDisplay : {true, false})
        for (const int signalNumber : {SIGINT, SIGUSR1}) {
            const std::string what = std::string(frozenDisplay ? "a frozen display" : "a hung shutdown") + ", SIG" +
                                     sigabbrev_np(signalNumber);
            OwnDisplay display;
            ASSERT_NE(display.name, "") << "no Xvfb of the test's own started and answered in 5 tries";
            TrapDirectory directory;
            std::vector<std::string> environment =
                frozenDisplay ? std::vector<std::string>{}
                              : ledgerEnvironmentPreloading(directory, RALLY_HUNG_SHUTDOWN_LIBRARY);
            environment.push_back("DISPLAY=" + display.name);
            Program program(RALLY_PROGRAM, directory.path, environment, {"--windowed"});
            ASSERT_TRUE(waitUntilPlaying(program, display.name)) << what << ": " << howItEnded(program.waitForEnd(0));
            if (frozenDisplay)
                kill(display.server, SIGSTOP);
            const double first = nowSeconds();
            std::optional<ProgramEnd> end;
            {
                SignalStream stream(program.pid(), signalNumber);
                end = program.waitForEnd(25);
            }
            const double took = nowSeconds() - first;
            kill(display.server, SIGCONT);
            ASSERT_FALSE(end->timedOut) << what << ": still running after 25 s of signals";
            const std::string name = std::string("SIG") + sigabbrev_np(signalNumber);
            if (frozenDisplay) {
                EXPECT_EQ(end->errorOutput,
                          "rally: ended by " + name + " while the X display \"" + display.name + "\" does not answer\n")
                    << what;
                EXPECT_TRUE(end->exited && end->status == 128 + signalNumber) << what << ": " << howItEnded(*end);
                EXPECT_LT(took, mostSeconds) << what;
            } else {
                EXPECT_EQ(end->errorOutput, "") << what;
                EXPECT_TRUE(end->exited && end->status == (signalNumber == SIGINT ? 0 : 128 + signalNumber))
                    << what << ": " << howItEnded(*end);
                EXPECT_GT(took, 2.5) << what << ": the shutdown did not hang; the test shows nothing";
                EXPECT_LT(took, 3 + mostSeconds) << what;
            }
        }
}

// Every signal whose default would end the game at once (SIGQUIT with a
// core file) ends it through its normal shutdown instead: every bitmap
// destroyed once, quiet, and the status the shell expects: 0 for the
// requests to end (SIGINT, SIGTERM, SIGHUP), as after Escape, 128 + the
// signal's number for the others. Exited, not killed: so no core file.
TEST(Traps, EveryTerminatingSignalEndsTheGameThroughItsNormalShutdown)
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF}) {
        const std::string what = std::string("SIG") + sigabbrev_np(signalNumber);
        TrapDirectory directory;
        Program program(RALLY_PROGRAM, directory.path, bitmapLedgerEnvironment(directory.ledger()), {"--windowed"});
        ASSERT_TRUE(waitUntilPlaying(program))
            << what << ": " << howItEnded(program.waitForEnd(0));
        kill(program.pid(), signalNumber);
        const ProgramEnd end = program.waitForEnd(20);
        const bool asksToEnd = signalNumber == SIGINT || signalNumber == SIGTERM || signalNumber == SIGHUP;
        EXPECT_TRUE(end.exited && end.status == (asksToEnd ? 0 : 128 + signalNumber)) << what << ": " << howItEnded(end);
        EXPECT_EQ(end.errorOutput, "") << what;
        const std::vector<LedgerEntry> ledger = readBitmapLedger(directory.ledger());
        EXPECT_GE(ledger.size(), 13u) << what << ": the game's bitmaps were not all made";
        for (const LedgerEntry& entry : ledger)
            EXPECT_EQ(entry.destroyed, 1) << what << ": a " << entry.kind << " " << entry.size << " bitmap";
    }
}

// A request to end that comes while the pictures are read (here slowed to a
// quarter of a second a read) ends the game at once, with one line: nothing of
// the screen is held yet, and no window opens.
TEST(Traps, ARequestToEndWhileThePicturesAreReadEndsTheGameAtOnce)
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string what = std::string("SIG") + sigabbrev_np(signalNumber);
        TrapDirectory directory;
        Program program(RALLY_PROGRAM, directory.path,
                        ledgerEnvironmentPreloading(directory, RALLY_SLOW_READS_LIBRARY), {"--windowed"});
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(program.running()) << what << ": " << howItEnded(program.waitForEnd(0));
        const double sent = nowSeconds();
        kill(program.pid(), signalNumber);
        const ProgramEnd end = program.waitForEnd(20);
        EXPECT_LT(nowSeconds() - sent, 1.0) << what;
        EXPECT_TRUE(end.exited && end.status == 128 + signalNumber) << what << ": " << howItEnded(end);
        EXPECT_EQ(end.errorOutput, "rally: ended by " + what + " before its screen was opened\n") << what;
        // Ended at once, the game writes no ledger; were it written, it
        // would say whether the library had started.
        EXPECT_NE(ledgerSaysLibraryStarted(directory.ledger()), std::optional<bool>(true))
            << what << ": the library was started while the pictures were read";
    }
}

// The library's shutdown hangs (here its XCloseDisplay never returns): the
// game ends all the same, a few seconds later, with the status it was
// ending with.
TEST(Traps, AShutdownThatHangsStillEndsTheGame)
{
    for (const int signalNumber : {SIGTERM, SIGUSR1}) {
        const std::string what = std::string("SIG") + sigabbrev_np(signalNumber);
        TrapDirectory directory;
        Program program(RALLY_PROGRAM, directory.path,
                        ledgerEnvironmentPreloading(directory, RALLY_HUNG_SHUTDOWN_LIBRARY), {"--windowed"});
        ASSERT_TRUE(waitUntilPlaying(program))
            << what << ": " << howItEnded(program.waitForEnd(0));
        const double sent = nowSeconds();
        kill(program.pid(), signalNumber);
        const ProgramEnd end = program.waitForEnd(20);
        ASSERT_FALSE(end.timedOut) << what << ": still running 20 s after the signal, its shutdown hung";
        EXPECT_GT(nowSeconds() - sent, 2.5) << what << ": the shutdown did not hang; the test shows nothing";
        EXPECT_TRUE(end.exited && end.status == (signalNumber == SIGTERM ? 0 : 128 + signalNumber))
            << what << ": " << howItEnded(end);
        EXPECT_EQ(end.errorOutput, "") << what;
    }
}

// On a small stack (ulimit -s, which sets the hard limit too) the game
// plays, and ends through its normal shutdown: nothing large of its own is
// on the stack, and what the libraries need there is given to them.
TEST(Traps, OnASmallStackTheGamePlays)
{
    // Not below 24 KB: on 16 KB the dynamic loader itself, mapping the
    // game's libraries before any of the game runs, overflows the stack now
    // and then (4 starts in 80 ended by SIGSEGV in _dl_map_object_from_fd,
    // none in 90 on 24 KB), as it would for any program linked with as many.
    // The sanitizers' frames are larger (their guard zones, their own
    // handlers): there, twice as much (24 KB was overflowed in its shutdown).
    const int scale = std::string(RALLY_SANITIZER_RUNTIME).empty() ? 1 : 2;
    for (const int kilobytes : {32 * scale, 24 * scale}) {
        const std::string what = "ulimit -s " + std::to_string(kilobytes);
        TrapDirectory directory;
        // exec: the shell becomes the game, so that the signal reaches it.
        Program program("/bin/sh", directory.path, {},
                        {"-c", what + " && exec " RALLY_PROGRAM " --windowed"});
        ASSERT_TRUE(waitUntilPlaying(program)) << what << ": " << howItEnded(program.waitForEnd(0));
        kill(program.pid(), SIGTERM);
        const ProgramEnd end = program.waitForEnd(20);
        EXPECT_TRUE(end.exited && end.status == 0) << what << ": " << howItEnded(end);
        EXPECT_EQ(end.errorOutput, "") << what;
    }
}

// What the X library would wait on for ever in place of the display's
// cookies, or read for hours, is named as the cause at once, while the
// display itself answers: the game does not blame the display.
TEST(Traps, AnAuthorityFileThatWouldHoldTheXLibraryIsNamed)
{
    TrapDirectory directory;
    const std::string fifo = directory.file("cookies-fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = directory.file("cookies-sparse");
    { std::ofstream create(sparse); }
    std::filesystem::resize_file(sparse, std::uintmax_t(100) << 30);
    struct Authority {
        std::string file;
        std::string why;
    };
    const Authority authorities[] = {
        {fifo, "is a FIFO, which the X library would wait on for ever"},
        {sparse, "is 102400 MB, where a file of X cookies holds a few kilobytes; the X library would read it all"},
        {"/dev/zero", "is a device, not a file of cookies"},
    };
    for (const Authority& authority : authorities) {
        Program program(RALLY_PROGRAM, directory.path, {"XAUTHORITY=" + authority.file}, {"--windowed"});
        const ProgramEnd end = program.waitForEnd(20);
        ASSERT_FALSE(end.timedOut) << authority.file << ": still running 20 s after it started";
        EXPECT_TRUE(end.exited && end.status == 1) << authority.file << ": " << howItEnded(end);
        EXPECT_EQ(end.errorOutput, "rally: the X authority file \"" + authority.file + "\" (XAUTHORITY) " +
                                       authority.why +
                                       "; point XAUTHORITY at the display's cookies (xauth info names the file)\n");
        EXPECT_LT(end.seconds, mostSeconds) << authority.file;
    }
}

// Too few file descriptors for the display's connections (ulimit -n, which
// sets the hard limit too): the line names the limit, whichever connection
// found none left.
TEST(Traps, TooFewOpenFilesForTheDisplayAreNamedAsTheCause)
{
    // The sanitizers check memory through a pipe of their own, which they
    // cannot have here, and then report a fault that is not there.
    if (!std::string(RALLY_SANITIZER_RUNTIME).empty())
        GTEST_SKIP() << "the sanitizers need descriptors of their own";
    struct Limit {
        int files;
        const char* options;
    };
    const Limit limits[] = {{4, "--windowed"}, {4, ""}, {5, ""}};
    for (const Limit& limit : limits)
        for (int round = 0; round < 3; round++) {
            const std::string what = "ulimit -n " + std::to_string(limit.files) + " " + limit.options + ", round " +
                                     std::to_string(round);
            // Only the standard streams are the game's to start with.
            const CommandResult result =
                runShell("cd " RALLY_ASSETS " && exec 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && (ulimit -n " +
                         std::to_string(limit.files) + " && exec timeout 20 " RALLY_PROGRAM " " + limit.options +
                         "); echo $?");
            const std::string cause = "; too many open files: the game may open only " +
                                      std::to_string(limit.files) + " (ulimit -n); raise the limit (ulimit -n 1024)";
            EXPECT_NE(result.output.find(cause), std::string::npos) << what << ": " << result.output;
            EXPECT_EQ(result.output.rfind("rally: ", 0), 0u) << what << ": " << result.output;
            EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 2) << what << ": " << result.output;
            EXPECT_EQ(result.output.substr(result.output.find('\n') + 1), "1\n") << what << ": " << result.output;
        }
}

// A user that no process has now, found in /proc, for a limit that counts
// all of a user's processes and threads; -1 when none of those tried is free.
long unusedUser()
{
    for (long user = 61000 + getpid() % 1000, tries = 0; tries < 200; user++, tries++) {
        bool taken = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream status(entry.path() / "status");
            std::string word;
            long realUser = -1;
            while (status >> word)
                if (word == "Uid:" && status >> realUser)
                    break;
            taken = taken || realUser == user;
        }
        if (!taken)
            return user;
    }
    return -1;
}

// Too few processes and threads for the user (ulimit -u): the line names
// the limit, whichever of the game's threads found none left (the signals'
// watch, the display's, the library's own), not the memory the library
// takes its failure for. The superuser is not held to the limit, so the
// game runs as a user of the test's own that no other process has.
TEST(Traps, TooFewThreadsAreNamedAsTheCause)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root: no user of the test's own can be had, and the tests' own processes "
                        "would count against the limit";
    const long user = unusedUser();
    if (user < 0)
        GTEST_SKIP() << "every user tried (61000 and on) has a process";
    // The leak checker stops the program's threads from a thread of its own
    // as it ends, which it cannot have here either.
    const std::string leaks = std::string(RALLY_SANITIZER_RUNTIME).empty()
                                  ? ""
                                  : "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";
    for (const int threads : {1, 2, 3}) {
        const std::string what = "ulimit -u " + std::to_string(threads) + " as user " + std::to_string(user);
        const std::string id = std::to_string(user);
        const CommandResult result =
            runShell("cd " RALLY_ASSETS " && " + leaks + "bash -c 'ulimit -u " + std::to_string(threads) +
                     " && exec timeout 20 setpriv --reuid=" + id + " --regid=" + id +
                     " --clear-groups " RALLY_PROGRAM " --windowed' 2>&1; echo $?");
        EXPECT_NE(result.output.find("; too many processes and threads: the user may have only " +
                                     std::to_string(threads) + " at once, the game's threads among them (ulimit -u); "
                                                               "raise the limit (ulimit -u 1024)\n"),
                  std::string::npos)
            << what << ": " << result.output;
        EXPECT_EQ(result.output.rfind("rally: ", 0), 0u) << what << ": " << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 2) << what << ": " << result.output;
        EXPECT_EQ(result.output.substr(result.output.find('\n') + 1), "1\n") << what << ": " << result.output;
    }
}

// Text from outside the game (the environment, the command line, the
// working directory) in a message: quoted, its control bytes and stray
// bytes escaped, and cut to 160 bytes, so that a line is one line on the
// terminal, however odd or long that text.
TEST(Traps, OutsideTextInAMessageIsEscapedAndCut)
{
    TrapDirectory directory;
    const std::string oddFolder = directory.file("odd\x1b[31m\tfolder");
    std::filesystem::create_directory(oddFolder);
    // U+0085 (NEL) and U+009B (CSI) are controls in UTF-8 as in one byte.
    const std::string c1Folder = directory.file("c1\xc2\x85\xc2\x9b" "2Jfolder");
    std::filesystem::create_directory(c1Folder);
    const std::string longText(65536, 'a');
    const std::string cut = "\"" + std::string(160, 'a') + "\"... (65536 bytes)";
    struct Outside {
        const char* what;
        std::string folder;
        std::vector<std::string> environment;
        std::vector<std::string> arguments;
        std::string lines;
    };
    const std::vector<Outside> cases = {
        {"a DISPLAY of control bytes", directory.path, {"DISPLAY=\x01\xff::::x"}, {"--windowed"},
         "rally: cannot initialise the Allegro library: it needs an X display, and DISPLAY is \"\\x01\\xFF::::x\"\n"},
        {"a DISPLAY of 64 KB", directory.path, {"DISPLAY=" + longText}, {"--windowed"},
         "rally: cannot initialise the Allegro library: it needs an X display, and DISPLAY is " + cut + "\n"},
        {"a scale of escape sequences", directory.path, {}, {"--scale", "\x1b[2J\x9b"},
         "rally: the scale must be 1, 2, 3 or 4, not '\\x1B[2J\\x9B'\nTry 'rally --help'.\n"},
        {"a scale of C1 controls in UTF-8, beside the first character past them and a letter", directory.path, {},
         {"--scale", "\xc2\x9b" "2J\xc2\x80\xc2\x9f\xc2\xa0\xc3\xa9"},
         "rally: the scale must be 1, 2, 3 or 4, not '\\xC2\\x9B2J\\xC2\\x80\\xC2\\x9F\xc2\xa0\xc3\xa9'\n"
         "Try 'rally --help'.\n"},
        {"an unknown option of 64 KB", directory.path, {}, {"--" + longText},
         "rally: unknown option '--" + std::string(158, 'a') + "'... (65538 bytes)\nTry 'rally --help'.\n"},
        {"a working directory of control bytes", oddFolder, {}, {"--windowed"},
         "rally: cannot read N0.bmp in \"" + directory.path +
             "/odd\\x1B[31m\\tfolder\": No such file or directory\n"},
        {"a working directory with C1 controls in UTF-8", c1Folder, {}, {"--windowed"},
         "rally: cannot read N0.bmp in \"" + directory.path +
             "/c1\\xC2\\x85\\xC2\\x9B2Jfolder\": No such file or directory\n"},
    };
    for (const Outside& test : cases) {
        Program program(RALLY_PROGRAM, test.folder, test.environment, test.arguments);
        const ProgramEnd end = program.waitForEnd(20);
        ASSERT_FALSE(end.timedOut) << test.what;
        EXPECT_TRUE(end.exited && end.status != 0) << test.what << ": " << howItEnded(end);
        EXPECT_EQ(end.errorOutput, test.lines) << test.what;
    }
}

// A press of Escape much shorter than a frame, as on-screen keyboards and
// automation send (press and release in one go), ends the game every time.
TEST(Traps, AnEscapePressHoweverShortEndsTheGame)
{
    for (int round = 0; round < 10; round++) {
        const std::string what = "round " + std::to_string(round);
        TrapDirectory directory;
        Program program(RALLY_PROGRAM, directory.path, {}, {"--windowed"});
        ASSERT_TRUE(waitUntilPlaying(program))
            << what << ": " << howItEnded(program.waitForEnd(0));
        runCommand("xdotool mousemove --window " + gameWindow() + " 320 240 keydown Escape keyup Escape");
        const ProgramEnd end = program.waitForEnd(10);
        EXPECT_FALSE(end.timedOut) << what << ": the press was missed; still running 10 s after it";
        EXPECT_TRUE(end.exited && end.status == 0) << what << ": " << howItEnded(end);
    }
}

}  // namespace

namespace {

// The smaller faults around the game, each said as what it is: the help or
// the version that cannot be written (a full disk, a closed pipe), a working
// directory deleted under it, an address space too small for the library.
TEST(Traps, SmallerFaultsAreEachSaidAsWhatTheyAre)
{
    const std::string game = RALLY_PROGRAM;
    struct Fault {
        const char* what;
        std::string command;  // its stderr is what is read
        int status;
        std::string line;
    };
    std::vector<Fault> faults = {
        {"the help onto a full disk", game + " --help 2>&1 >/dev/full", 1,
         "rally: cannot write the help: No space left on device\n"},
        {"the version onto a full disk", game + " --version 2>&1 >/dev/full", 1,
         "rally: cannot write the version: No space left on device\n"},
        // The reader of the pipe (true) is gone well before the game writes.
        {"the help into a closed pipe", "exec 3>&1; { sleep 0.3; " + game + " --help 2>&3; echo $? >&3; } | true", 0,
         "rally: cannot write the help: Broken pipe\n1\n"},
    };
    {
        GameDirectory directory("deleted");
        faults.push_back({"a deleted working directory",
                          "cd " + directory.path + " && rm -r " + directory.path + " && exec " + game + " 2>&1", 1,
                          "rally: cannot read N0.bmp in the working directory, which has been deleted: No such file "
                          "or directory\n"});
        const std::string sanitizerRuntime = RALLY_SANITIZER_RUNTIME;
        // The sanitizers' runtime reserves far more address space than this.
        // SDL and its libraries are not among the game's own, loaded only
        // once the court shows: the game starts in far less room.
        if (sanitizerRuntime.empty())
            faults.push_back({"an address space of 20 MB", "cd " RALLY_ASSETS " && ulimit -v 20480 && exec " + game +
                                                               " --windowed 2>&1",
                              1,
                              "rally: cannot initialise the Allegro library: out of memory, though the X display "
                              "answers; the address space is limited to 20 MB (ulimit -v)\n"});
        for (const Fault& fault : faults) {
            const CommandResult result = runShell("timeout 20 sh -c '" + fault.command + "'; echo $?");
            EXPECT_EQ(result.output, fault.line + std::to_string(fault.status) + "\n") << fault.what;
        }
    }
}

// Under any limit of the address space the game either refuses to start,
// with one line and status 1, or plays and ends as asked (SIGTERM, status
// 0): a thread or a buffer it cannot have is said, never an abort. (From
// about 35 MB the library starts; under 256 MB the game leaves SDL and the
// sound servers' libraries unloaded, which crash where they run short.)
TEST(Traps, UnderAnyAddressSpaceLimitTheGameRefusesOrPlays)
{
    if (!std::string(RALLY_SANITIZER_RUNTIME).empty())
        GTEST_SKIP() << "the sanitizers' runtime reserves far more address space than these limits";
    for (const int megabytes : {32, 36, 40, 44, 48, 52, 56, 64, 96, 160}) {
        const std::string command = "cd " RALLY_ASSETS " && ulimit -v " + std::to_string(megabytes * 1024) +
                                    " && exec timeout --preserve-status -s TERM 2 " RALLY_PROGRAM " --windowed";
        const CommandResult result = runShell("sh -c '" + command + "' 2>&1; echo $?");
        const std::string& output = result.output;
        const std::size_t lastLine = output.rfind('\n', output.size() - 2);
        const std::string status = output.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
        const std::string said = output.substr(0, lastLine == std::string::npos ? 0 : lastLine + 1);
        EXPECT_TRUE(status == "0\n" || status == "1\n") << megabytes << " MB: status " << status << said;
        EXPECT_EQ(said.find("terminate called"), std::string::npos) << megabytes << " MB: " << said;
        // One line of the game's own at most: the refusal, or the sound's.
        int ownLines = 0;
        for (std::size_t at = 0; (at = said.find("rally: ", at)) != std::string::npos; at++)
            ownLines += at == 0 || said[at - 1] == '\n';
        EXPECT_LE(ownLines, 1) << megabytes << " MB: " << said;
    }
}

}  // namespace
