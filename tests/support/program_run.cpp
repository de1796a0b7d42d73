#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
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

Program::Program(const std::string& path, const std::string& workingDirectory,
                 const std::vector<std::string>& extraEnvironment, const StartOptions& options)
{
    char pattern[] = "/tmp/rally-stderr-XXXXXX";
    const int errorDescriptor = mkstemp(pattern);
    errorFile = pattern;

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; entry++)
        environment.emplace_back(*entry);
    for (const std::string& extra : extraEnvironment) {
        const std::string name = extra.substr(0, extra.find('=') + 1);
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [&](const std::string& entry) { return entry.rfind(name, 0) == 0; }),
                          environment.end());
        if (extra.size() > name.size())
            environment.push_back(extra);
    }
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    startSeconds = nowSeconds();
    processId = fork();
    if (processId == 0) {
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        dup2(errorDescriptor, 2);
        for (const int descriptor : options.closedDescriptors)
            close(descriptor);
        if (options.unprivileged && geteuid() == 0) {
            const gid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(125);
        }
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        execve(path.c_str(), argv, environmentPointers.data());
        _exit(127);
    }
    close(errorDescriptor);
}

Program::~Program()
{
    if (!ended && processId > 0) {
        kill(processId, SIGKILL);
        waitpid(processId, nullptr, 0);
    }
    std::remove(errorFile.c_str());
}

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
            wait4(processId, &status, 0, &usage);
            recordEnd(status, usage);
            end.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream errors(errorFile);
    std::stringstream text;
    text << errors.rdbuf();
    end.errorOutput = text.str();
    return end;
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
    std::string kind;
    std::string size;
    std::string word;
    int destroyed = 0;
    while (ledger >> kind >> size >> word >> destroyed)
        entries.push_back({kind, size, destroyed});
    return entries;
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
    while ((size = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, size);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

void copyGamePictures(const std::string& directory)
{
    const char* names[] = {"back256.bmp", "paddle.bmp", "N0.bmp", "N1.bmp", "N2.bmp",
                           "N3.bmp",      "N4.bmp",     "N5.bmp", "N6.bmp", "N7.bmp"};
    for (const char* name : names)
        std::filesystem::copy_file(std::string(RALLY_ASSETS) + "/" + name, directory + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
}
