// The frame-cost run, done in a process of its own for each scale, since one
// process can set only one graphics mode: the game's own frame and the floor's
// frame of the same library work, interleaved frame by frame, each timed in
// processor time of the thread; in a scaled window also the other ways of
// showing a scaled page.
#pragma once

// Starts the game in a window of `scale`, runs the frames and prints one line
// per series on stdout: "<name>\t<median ns>\t<p99 ns>\t<frames>". Returns
// the process's exit status: 0, or 1 when the game cannot start (the reason
// is on stderr).
int runFrameCost(int scale);
