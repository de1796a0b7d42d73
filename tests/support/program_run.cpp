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
#include <sstream>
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
                 const std::vector<std::string>& extraEnvironment)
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

bool Program::running()
{
    if (ended)
        return false;
    int status = 0;
    const pid_t result = waitpid(processId, &status, WNOHANG);
    if (result == 0)
        return true;
    ended = true;
    end.seconds = nowSeconds() - startSeconds;
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return false;
}

ProgramEnd Program::waitForEnd(double timeoutSeconds)
{
    const double deadline = nowSeconds() + timeoutSeconds;
    while (running()) {
        if (nowSeconds() > deadline) {
            kill(processId, SIGKILL);
            waitpid(processId, nullptr, 0);
            ended = true;
            end.timedOut = true;
            end.seconds = nowSeconds() - startSeconds;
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
    return {std::string("LD_PRELOAD=") + RALLY_BITMAP_LEDGER_LIBRARY, "RALLY_BITMAP_LEDGER=" + ledgerPath};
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
