// Room on the stack for the game and its libraries, whatever the stack limit.
#pragma once

// Runs body(argc, argv) and returns what it returns. Under an ordinary stack
// limit (ulimit -s) that is on the main thread. Under a small one, on which
// the X library's input method alone overruns 16 KB, it is on a thread with
// a stack of its own of 1 MB, outside that limit, and the threads started
// after (the library's) get as much; signals then reach that thread as they
// would the main one. When even that thread cannot be started, says so in
// one line and returns 1.
int runWithStackRoom(int (*body)(int, char**), int argc, char** argv);
