// The X server's video mode, as the XFree86 video mode extension (the one the
// library switches modes with) tells it: what the monitor shows now.
#pragma once

#include <optional>
#include <string>

struct VideoMode {
    int width = 0;      // the mode's visible pixels
    int height = 0;
    int viewportX = 0;  // where on the screen the visible part starts
    int viewportY = 0;
};

std::string describe(const VideoMode& mode);  // "640x480 at (0, 0)"

// The mode of the display named by DISPLAY now; nothing, with the reason in
// `failure`, when the display or its video mode extension cannot be read.
std::optional<VideoMode> currentVideoMode(std::string& failure);
