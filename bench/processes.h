// Starting the programs that the benchmark measures, and watching them.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct StartedProgram {
    pid_t pid = -1;
    std::int64_t startNanoseconds = 0;  // monotonic time just before the fork
    int output = -1;                    // read end of its stdout, when asked for
};

// Starts `path` with `arguments`, in the working directory, with the
// benchmark's environment plus `extraEnvironment` ("NAME=value"), stdin from
// /dev/null. Its stdout is the benchmark's, or a pipe when `captureOutput`.
StartedProgram startProgram(const std::string& path, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& extraEnvironment, bool captureOutput);

// Everything the program writes on the pipe until it closes it.
std::string readAllOutput(StartedProgram& program);

struct ProgramEnd {
    bool exitedCleanly = false;  // exit status 0
    long peakResidentKiB = 0;
};

// Waits for the program to end and reaps it.
ProgramEnd waitForProgram(const StartedProgram& program);

// Whether the program has ended; it stays to be reaped by waitForProgram.
bool hasEnded(const StartedProgram& program);

// Processor time, all threads, that the running program has used so far; a
// negative value when it cannot be had.
double processorSecondsOf(const StartedProgram& program);
