// Descriptors 0, 1 and 2 kept open before anything else runs.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Started
// with one of them closed, the game would otherwise hand that number to the
// next file it opens, the display connection for one, and its error line, or
// a library's, would be written into it. False when /dev/null cannot be
// opened; the game then has nowhere safe to write and should stop.
bool openClosedStandardStreams();
