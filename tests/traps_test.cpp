// The real program among traps laid in its folder and around it: pictures
// that are not files, that lie about their size or their pixels, that cannot
// be read; a closed stderr; a display that goes away while it plays. Each
// ends the game at once with status 1 and one line naming the file and the
// reason: nothing hangs, nothing keeps the processor busy, nothing needs a
// signal, and every bitmap made before is destroyed once.
#include "bmp_bytes.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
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
        const std::vector<LedgerEntry> ledger = readBitmapLedger(directory.ledger());
        EXPECT_FALSE(ledger.empty()) << trap.what << ": no ledger";
        for (const LedgerEntry& entry : ledger)
            EXPECT_EQ(entry.destroyed, 1) << trap.what << ": a " << entry.kind << " " << entry.size << " bitmap";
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
        const std::vector<LedgerEntry> ledger = readBitmapLedger(directory.ledger());
        EXPECT_FALSE(ledger.empty()) << what << ": no ledger";
        for (const LedgerEntry& entry : ledger)
            EXPECT_EQ(entry.destroyed, 1) << what << ": a " << entry.kind << " " << entry.size << " bitmap";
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

TEST(Traps, WhenTheDisplayGoesAwayWhilePlayingTheGameSaysSo)
{
    OwnDisplay display;
    ASSERT_NE(display.name, "") << "no Xvfb of the test's own started and answered in 5 tries";
    TrapDirectory directory;
    Program program(RALLY_PROGRAM, directory.path, {"DISPLAY=" + display.name});
    const double deadline = nowSeconds() + 20;
    while (program.running() && nowSeconds() < deadline &&
           runCommand("DISPLAY=" + display.name + " xdotool search --name '^rally$' || true").empty()) {
    }
    // Its window is up before it reads its pictures; give it time to be
    // playing.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(program.running()) << "the game ended before the display went away: "
                                   << program.waitForEnd(0).errorOutput;
    display.stop();
    const ProgramEnd end = program.waitForEnd(20);
    ASSERT_FALSE(end.timedOut) << "still running 20 s after the display went away";
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.errorOutput, "rally: the X display went away while the game was running\n");
}

}  // namespace
