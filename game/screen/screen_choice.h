// How the game takes the screen, as the command line asks for it.
#pragma once

enum class DisplayChoice {
    fullScreenOrWindow,  // no option: a full-screen window, a 640x480 window where it cannot be had
    fullScreenOnly,      // --fullscreen
    videoMode,           // --video-mode: the monitor switched to 640x480
    windowOnly,          // --windowed or --scale
};

struct ScreenChoice {
    DisplayChoice display = DisplayChoice::fullScreenOrWindow;
    int scale = 1;  // each pixel of the game is shown as a scale x scale block
};
