// Starting the real game program as a player would, and watching it end.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// How a run of the program ended.
struct ProgramEnd {
    bool exited = false;       // returned from main or called exit
    int status = -1;           // exit status, when exited
    int signal = 0;            // the signal that ended it, when not exited
    bool timedOut = false;     // still running at the deadline, then killed
    double seconds = 0;        // from start to end
    double processorSeconds = 0;  // of processor time it used, user and system
    std::string output;        // all it wrote on stdout
    std::string errorOutput;   // all it wrote on stderr
};

// How the program is started, beyond its directory, environment and arguments.
struct StartOptions {
    // Started with these of descriptors 0, 1 and 2 closed; what it writes on
    // a closed descriptor is lost.
    std::vector<int> closedDescriptors;
    // Without root's right to read and search every file (the capabilities
    // CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, dropped for good) when the
    // tests run as root, so that file permissions apply to it. It stays the
    // same user, so it reaches the tree wherever that lies. When they cannot
    // be dropped, it writes why on its stderr and ends with status 125
    // before the program starts.
    bool withoutRootsReading = false;
};

// A running copy of the program, its stdout and its stderr each going to a
// file of its own. Its sound goes to SDL's silent driver
// (SDL_AUDIODRIVER=dummy) unless the extra environment says otherwise.
class Program {
public:
    // Starts `path` with `arguments` in `workingDirectory`, with the
    // environment of the tests plus the `extraEnvironment` entries
    // ("NAME=value"; "NAME=" removes NAME).
    Program(const std::string& path, const std::string& workingDirectory,
            const std::vector<std::string>& extraEnvironment, const std::vector<std::string>& arguments = {},
            const StartOptions& options = {});
    ~Program();  // kills the program if it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return processId; }
    bool running();

    // What it has written on stderr so far.
    std::string errorOutputSoFar() const;

    // Waits for the program to end, killing it after `timeoutSeconds`.
    ProgramEnd waitForEnd(double timeoutSeconds);

private:
    void recordEnd(int status, const struct rusage& usage);

    pid_t processId = -1;
    std::string outputFile;
    std::string errorFile;
    double startSeconds = 0;
    bool ended = false;
    ProgramEnd end;
};

// Nothing while `program` runs; else, for a message, how the game ended:
// "; the game has ended, with status 1, writing "..."".
std::string describeEndOf(Program& program);

// The environment entries that load the bitmap ledger into the program and
// have it write to `ledgerPath` (see bitmap_ledger.c).
std::vector<std::string> bitmapLedgerEnvironment(const std::string& ledgerPath);

// What the ledger says: one entry per bitmap the program made, in order.
struct LedgerEntry {
    std::string kind;  // "video", "system" or "memory"
    std::string size;  // "640x480"
    int destroyed;     // how often it was destroyed before the library shut down
};
std::vector<LedgerEntry> readBitmapLedger(const std::string& ledgerPath);

// Whether the ledger says the program called allegro_init to start the library;
// nothing when the ledger was never written.
std::optional<bool> ledgerSaysLibraryStarted(const std::string& ledgerPath);

// Expects a run of the whole game to have ended through its normal shutdown:
// status 0, quiet, and the ledger shows the bitmaps of the game, each
// destroyed once: the two display pages in video memory, of the window's
// size; in memory, at 8 bits, the two pages a frame is drawn on, the court,
// the eight ball frames and the two paddles. `how` starts each message.
void expectCleanGameEnd(const ProgramEnd& end, const std::string& ledgerPath, const std::string& how,
                        int windowWidth = 640, int windowHeight = 480);

// Runs `command` through the shell and returns its standard output; fails
// the current test when it does not exit with 0.
std::string runCommand(const std::string& command);

// A fresh directory /tmp/rally-<purpose>-XXXXXX holding copies of the game's
// ten pictures and, in sounds/, its three sounds from assets/, to start the
// game in; removed with all in it afterwards.
class GameDirectory {
public:
    explicit GameDirectory(const std::string& purpose);
    ~GameDirectory();
    GameDirectory(const GameDirectory&) = delete;
    GameDirectory& operator=(const GameDirectory&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }
    // Puts a file (a picture, spoiled or not) of these bytes in place of
    // whatever `name` is now.
    void write(const std::string& name, const std::string& bytes) const;
    // Where the bitmap ledger of a game started here is written.
    std::string ledger() const { return file("ledger.txt"); }

    std::string path;
};

// Seconds of the monotonic clock.
double nowSeconds();

// The processor time, user and system, that the running process `pid` has
// used so far in all its threads (from /proc/PID/stat); -1 when it cannot be
// read.
double processorSecondsOf(pid_t pid);

// The share of a core that the running process `pid` and the X server of
// with_xvfb.sh (which names it in RALLY_XSERVER_PID) use together over the
// next `seconds`: a game that spins keeps both busy. A failure of the test,
// and -1, where either's time cannot be read.
double processorShareWithTheXServer(pid_t pid, double seconds);

// A game that stands still (paused, or waiting for its window) wakes for its
// steps only: with the X server's answers, 1 to 3 % of a core on the
// machine of the tests. One that spins keeps both busy, some 64 % of a core
// there, and still more than this on a machine whose every core is busy.
constexpr double mostIdleShare = 0.25;
