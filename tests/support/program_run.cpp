/*
 * Runs a program as a child process under a test's control and gathers what it did. The Program
 * constructor forks and executes it with a chosen environment and its output sent to temporary
 * files; running() polls it, waitForEnd() adds a deadline and reads the files, and both store the
 * result through recordEnd(). The ended flag ties them together, so that the child is waited for
 * only until its end is recorded. Around this stand measures of processor time, the reading and
 * checking of a bitmap ledger, and a scratch copy of the game's assets.
 */
#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

double nowSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double processorSecondsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The name, in parentheses, may hold spaces; the fields after it start
    // with the state (the third), utime and stime being the 14th and 15th.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    // Skips the eleven fields 3 to 13, so that the next two read are utime and stime.
    for (int i = 3; i < 14 && fields >> field; i++) {
    }
    long long user = -1;
    long long system = -1;
    if (!(fields >> user >> system))
        return -1;
    // At 100 ticks a second, 250 user and 50 system ticks make 3 s.
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

double processorShareWithTheXServer(pid_t pid, double seconds)
{
    const char* named = std::getenv("RALLY_XSERVER_PID");
    if (named == nullptr) {
        ADD_FAILURE() << "run on with_xvfb.sh's display, which names its server (RALLY_XSERVER_PID)";
        return -1;
    }
    const pid_t server = std::atoi(named);
    const double before = processorSecondsOf(pid) + processorSecondsOf(server);
    const double from = nowSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double game = processorSecondsOf(pid);
    const double ofServer = processorSecondsOf(server);
    if (game < 0 || ofServer < 0 || before < 0) {
        ADD_FAILURE() << "the processor times of process " << pid << " and the X server cannot be read";
        return -1;
    }
    // Divides by the time that really passed, as a sleep may overrun. A share of 1 is one
    // processor kept fully busy: 0.3 s used by the two processes over 2 s gives 0.15.
    return (game + ofServer - before) / (nowSeconds() - from);
}

namespace {

// Takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH away from this process and
// from every program it becomes: out of the bounding set (which a program
// run as root would otherwise be given again) and out of the permitted,
// effective, inheritable and ambient sets. Called in the child between fork
// and exec. An empty answer, or what failed.
std::string dropRootsReading()
{
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return std::string("prctl(PR_CAPBSET_DROP) failed: ") + std::strerror(errno);
    // EINVAL is what a kernel without ambient capabilities answers, and then there are none to
    // clear.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return std::string("prctl(PR_CAP_AMBIENT_CLEAR_ALL) failed: ") + std::strerror(errno);
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    // Reads the present sets first, so that only the two bits change and the other capabilities
    // stay as they were.
    if (syscall(SYS_capget, &header, sets) != 0)
        return std::string("capget failed: ") + std::strerror(errno);
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        // Each set is spread over 32-bit words: capability 1 is bit 1 of word 0, and capability 33
        // would be bit 1 of word 1.
        const std::uint32_t bit = std::uint32_t(1) << (capability % 32);
        __user_cap_data_struct& set = sets[capability / 32];
        set.effective &= ~bit;
        set.permitted &= ~bit;
        set.inheritable &= ~bit;
    }
    if (syscall(SYS_capset, &header, sets) != 0)
        return std::string("capset failed: ") + std::strerror(errno);
    return "";
}

}  // namespace

Program::Program(const std::string& path, const std::string& workingDirectory,
                 const std::vector<std::string>& extraEnvironment, const std::vector<std::string>& arguments,
                 const StartOptions& options)
{
    char outputPattern[] = "/tmp/rally-stdout-XXXXXX";
    // Files rather than pipes take the output, so the program cannot stall on a full pipe that
    // nobody reads, and its errors can be read while it still runs.
    const int outputDescriptor = mkstemp(outputPattern);
    outputFile = outputPattern;
    char errorPattern[] = "/tmp/rally-stderr-XXXXXX";
    const int errorDescriptor = mkstemp(errorPattern);
    errorFile = errorPattern;

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; entry++)
        environment.emplace_back(*entry);
    // The game plays its sounds into SDL's silent driver unless a test asks
    // for another ("SDL_AUDIODRIVER=" for the game's own choice): the tests
    // of other things have no sound server to hear them.
    std::vector<std::string> extras = {"SDL_AUDIODRIVER=dummy"};
    extras.insert(extras.end(), extraEnvironment.begin(), extraEnvironment.end());
    for (const std::string& extra : extras) {
        // The name keeps its '=', so "PATH=" does not also match "PATHS=x". Each extra needs an
        // '=': without one the name would be empty and match every entry.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [&](const std::string& entry) { return entry.rfind(name, 0) == 0; }),
                          environment.end());
        // A bare "NAME=" only removes the variable, while "NAME=value" replaces it. The extras are
        // taken in order, so a test's own choice of driver beats the silent one put first.
        if (extra.size() > name.size())
            environment.push_back(extra);
    }
    // The pointers are taken only once the list is complete, as adding an entry could move the
    // strings they point to.
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    startSeconds = nowSeconds();
    processId = fork();
    if (processId == 0) {
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        dup2(outputDescriptor, 1);
        dup2(errorDescriptor, 2);
        // Closed after the three dup2 calls, so that a test can take away standard input, output
        // or error as well.
        for (const int descriptor : options.closedDescriptors)
            close(descriptor);
        // From here the child gives up through _exit, which neither runs the test program's exit
        // handlers nor flushes its copied buffers. Status 125 means that the rights could not be
        // dropped, 126 that the directory could not be entered and 127 that the program could not
        // be executed.
        if (options.withoutRootsReading && geteuid() == 0) {
            const std::string failure = dropRootsReading();
            if (!failure.empty()) {
                const std::string line = "rally tests: cannot start the program without root's right to read "
                                         "every file: " + failure + "\n";
                [[maybe_unused]] const ssize_t written = write(2, line.data(), line.size());
                _exit(125);
            }
        }
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv = {const_cast<char*>(path.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // Comes after the chdir, so a relative path counts from the working directory. execve
        // returns only when it fails.
        execve(path.c_str(), argv.data(), environmentPointers.data());
        _exit(127);
    }
    close(outputDescriptor);
    close(errorDescriptor);
}

Program::~Program()
{
    // The pid must be positive, since kill(-1) would signal every process this one may signal.
    // Waiting after the kill leaves no zombie behind.
    if (!ended && processId > 0) {
        kill(processId, SIGKILL);
        waitpid(processId, nullptr, 0);
    }
    std::remove(outputFile.c_str());
    std::remove(errorFile.c_str());
}

// Called right after a wait4 that reaped the child. An end by SIGKILL gives exited false, status
// -1 and signal 9. The seconds run to the moment the end was noticed, which may be later than the
// end itself.
void Program::recordEnd(int status, const struct rusage& usage)
{
    ended = true;
    end.seconds = nowSeconds() - startSeconds;
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool Program::running()
{
    // A reaped child cannot be waited for again, and its number may by now belong to another
    // process.
    if (ended)
        return false;
    int status = 0;
    struct rusage usage = {};
    const pid_t result = wait4(processId, &status, WNOHANG, &usage);
    if (result == 0)
        return true;
    recordEnd(status, usage);
    return false;
}

ProgramEnd Program::waitForEnd(double timeoutSeconds)
{
    const double deadline = nowSeconds() + timeoutSeconds;
    while (running()) {
        if (nowSeconds() > deadline) {
            kill(processId, SIGKILL);
            int status = 0;
            struct rusage usage = {};
            // Waits without WNOHANG, since the kill takes effect in its own time. timedOut, set
            // below, tells this end from one the program came to within its time.
            wait4(processId, &status, 0, &usage);
            recordEnd(status, usage);
            end.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto contents = [](const std::string& file) {
        std::ifstream stream(file);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    };
    end.output = contents(outputFile);
    end.errorOutput = contents(errorFile);
    return end;
}

std::string Program::errorOutputSoFar() const
{
    if (ended)
        return end.errorOutput;
    std::ifstream stream(errorFile);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string describeEndOf(Program& program)
{
    if (program.running())
        return "";
    // running() has just recorded the end, so a timeout of 0 kills nothing and the call only
    // fetches the output.
    const ProgramEnd end = program.waitForEnd(0);
    return "; the game has ended, " +
           (end.exited ? "with status " + std::to_string(end.status) : "by signal " + std::to_string(end.signal)) +
           ", writing \"" + end.errorOutput + "\"";
}

std::vector<std::string> bitmapLedgerEnvironment(const std::string& ledgerPath)
{
    // In the sanitizer build the sanitizer's runtime must be loaded first.
    const std::string sanitizerRuntime = RALLY_SANITIZER_RUNTIME;
    const std::string preload = sanitizerRuntime.empty() ? "" : sanitizerRuntime + ":";
    return {"LD_PRELOAD=" + preload + RALLY_BITMAP_LEDGER_LIBRARY, "RALLY_BITMAP_LEDGER=" + ledgerPath};
}

std::vector<LedgerEntry> readBitmapLedger(const std::string& ledgerPath)
{
    std::vector<LedgerEntry> entries;
    std::ifstream ledger(ledgerPath);
    std::string line;
    while (std::getline(ledger, line)) {
        std::istringstream fields(line);
        std::string kind;
        std::string size;
        std::string word;
        int destroyed = 0;
        // "memory 32x26 destroyed 1" becomes an entry with those values; a line of another shape,
        // such as "library started", fails the reads and is skipped.
        if (fields >> kind >> size >> word >> destroyed && word == "destroyed")
            entries.push_back({kind, size, destroyed});
    }
    return entries;
}

std::optional<bool> ledgerSaysLibraryStarted(const std::string& ledgerPath)
{
    std::ifstream ledger(ledgerPath);
    // A ledger that cannot be opened gives no answer, which is kept apart from false: a ledger
    // that was read and has no such line.
    if (!ledger)
        return std::nullopt;
    std::string line;
    while (std::getline(ledger, line))
        if (line == "library started")
            return true;
    return false;
}

void expectCleanGameEnd(const ProgramEnd& end, const std::string& ledgerPath, const std::string& how,
                        int windowWidth, int windowHeight)
{
    ASSERT_FALSE(end.timedOut) << how << ": still running at the deadline (then killed)";
    EXPECT_TRUE(end.exited && end.status == 0)
        << how << ": "
        << (end.exited ? "exit status " + std::to_string(end.status) : "ended by signal " + std::to_string(end.signal));
    EXPECT_EQ(end.errorOutput, "") << how;
    // The two display pages in video memory, of the window's size; the two
    // 8-bit pages and the court in memory, the eight ball frames and the two
    // paddles. The pictures are read by the game itself, into no bitmap.
    const std::string window = std::to_string(windowWidth) + "x" + std::to_string(windowHeight);
    std::map<std::string, int> gameBitmaps = {{"memory 32x26", 8}, {"memory 15x30", 2}};
    gameBitmaps["memory 640x480"] = 3;
    gameBitmaps["video " + window] = 2;
    std::map<std::string, int> made;
    std::map<std::string, int> destroyedOnce;
    for (const LedgerEntry& entry : readBitmapLedger(ledgerPath)) {
        made[entry.kind + " " + entry.size]++;
        // A bitmap never destroyed, or destroyed twice, is missing from this count, so the second
        // comparison below fails and shows its kind and size. Comparing whole maps also catches
        // bitmaps of an unexpected size.
        if (entry.destroyed == 1)
            destroyedOnce[entry.kind + " " + entry.size]++;
    }
    EXPECT_EQ(made, gameBitmaps) << how << ": the bitmaps made, by kind and size";
    EXPECT_EQ(destroyedOnce, gameBitmaps) << how << ": those of them destroyed exactly once";
}

std::string runCommand(const std::string& command)
{
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    std::size_t size = 0;
    // Reads to the end before closing, since a command still writing into a closed pipe would get
    // SIGPIPE and could fail the status check.
    while ((size = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, size);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

GameDirectory::GameDirectory(const std::string& purpose)
{
    std::string pattern = "/tmp/rally-" + purpose + "-XXXXXX";
    path = mkdtemp(pattern.data());
    const char* names[] = {"back256.bmp", "paddle.bmp", "N0.bmp", "N1.bmp", "N2.bmp",
                           "N3.bmp",      "N4.bmp",     "N5.bmp", "N6.bmp", "N7.bmp"};
    for (const char* name : names)
        std::filesystem::copy_file(std::string(RALLY_ASSETS) + "/" + name, file(name));
    // Without the recursive option this copies the files directly in sounds but nothing from
    // directories below it.
    std::filesystem::copy(std::string(RALLY_ASSETS) + "/sounds", file("sounds"));
}

GameDirectory::~GameDirectory()
{
    std::filesystem::remove_all(path);
}

void GameDirectory::write(const std::string& name, const std::string& bytes) const
{
    // Clears whatever stands under the name first, so that a plain file can even take the place of
    // the whole sounds directory.
    std::filesystem::remove_all(file(name));
    std::ofstream(file(name), std::ios::binary) << bytes;
}
