/*
 * Starts a program by fork and execv, reads its output through a pipe, and reports its end, peak
 * memory and processor time. StartedProgram carries the pid and the pipe from one call to the
 * next. With captured output, call readAllOutput before waitForProgram: a program blocked on a
 * full pipe would never end.
 */
#include "processes.h"

#include "pacing/pacing.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

StartedProgram startProgram(const std::string& path, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& extraEnvironment, bool captureOutput)
{
    int pipeEnds[2] = {-1, -1};
    // Close-on-exec keeps these ends out of programs started later; the copy that dup2 makes on
    // stdout stays open.
    if (captureOutput && pipe2(pipeEnds, O_CLOEXEC) != 0)
        return StartedProgram{};
    StartedProgram program;
    program.startNanoseconds = monotonicNanoseconds();
    program.pid = fork();
    if (program.pid == 0) {
        // The benchmark runs one thread and no library, so the child may
        // still set its environment before it becomes the program.
        for (const std::string& entry : extraEnvironment) {
            // Split at the first equals sign, so the value may hold more of them: "A=b=c" sets A
            // to "b=c".
            const std::size_t equals = entry.find('=');
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        if (captureOutput) {
            dup2(pipeEnds[1], 1);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    if (captureOutput) {
        // While the parent held a write end, readAllOutput would never see the end of the output.
        close(pipeEnds[1]);
        program.output = program.pid > 0 ? pipeEnds[0] : -1;
        if (program.pid < 0)
            close(pipeEnds[0]);
    }
    return program;
}

std::string readAllOutput(StartedProgram& program)
{
    std::string output;
    if (program.output < 0)
        return output;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(program.output, buffer, sizeof buffer);
        if (count > 0)
            output.append(buffer, std::size_t(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    close(program.output);
    program.output = -1;
    return output;
}

ProgramEnd waitForProgram(const StartedProgram& program)
{
    ProgramEnd end;
    if (program.pid <= 0)
        return end;
    int status = 0;
    rusage usage = {};
    while (wait4(program.pid, &status, 0, &usage) < 0) {
        // A signal may interrupt the wait; other errors return the defaults, not a clean exit.
        if (errno != EINTR)
            return end;
    }
    end.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    end.peakResidentKiB = usage.ru_maxrss;
    return end;
}

bool hasEnded(const StartedProgram& program)
{
    // While the program runs, WNOHANG leaves si_pid at zero. A failed start or a failed waitid
    // counts as ended, so that polling loops stop.
    siginfo_t info = {};
    return program.pid <= 0 || waitid(P_PID, id_t(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

double processorSecondsOf(const StartedProgram& program)
{
    clockid_t clock = {};
    timespec used = {};
    if (program.pid <= 0 || clock_getcpuclockid(program.pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}
