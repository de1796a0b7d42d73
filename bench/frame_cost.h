// The frame-cost runs, each in a process of its own, since one process can
// set only one graphics mode: the game's own frame on the game's own showing
// path, or the library's floor, which is today's path of drawing on 8-bit
// video pages of an 8-bit screen and letting the library convert for the X
// server. Each frame is timed in processor time of the drawing thread; the X
// server's processor time and the process's peak memory are noted too.
#pragma once

#include <string>

// Runs `frames` frames of `path` ("game" or "floor") in a window of `shape`:
// "1" to "4" for a window of that scale, "full" for the game's full screen on
// the whole display (the floor: a window of the display's size, the court
// enlarged by the largest whole scale that fits, in its middle). Prints one
// line per figure on stdout: "<name>\t<value>", the series as
// "frame\t<median ns>\t<p99 ns>\t<frames>", and "path\t<words>". Returns the
// process's exit status: 0, or 1 when the screen cannot be had (the reason is
// on stderr).
int runFrameCost(const std::string& path, const std::string& shape, int frames);

// Plays the game's real frames for `seconds` at 60 steps a second, on its
// own step clock, in `shape` as above, showing only what changed (`way`
// "changes", as the game does) or every page whole ("whole", as it did).
// Prints "paced\t<process ns>\t<server ns>\t<frame ns>\t<attention ns>\t
// <other threads ns>\t<frames>", each per frame: the whole process's
// processor time, the X server's, the main thread's in the frame (drawing,
// conversion, X requests) and in the attention check, and the process's
// other threads (the library's input thread, the display's watch).
int runPacedCost(const std::string& way, const std::string& shape, int seconds);
