// The limit of processes and threads a user may have at once (ulimit -u,
// RLIMIT_NPROC), which a thread that cannot be started may have met: said
// as the cause, rather than the memory its failure is taken for.
#pragma once

#include <string>

// Where the game's user has as many processes and threads as the limit lets
// it, what to add to the line of whatever could not start its thread
// ("; too many processes and threads: ..."); else "".
std::string threadLimitShortage();
