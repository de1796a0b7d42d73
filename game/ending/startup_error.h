// The one way the game fails: something it needs before the first frame (the
// library, the screen, a bitmap, a picture file) cannot be had. Its text is
// the one line printed for the player, after "rally: ".
#pragma once

#include <stdexcept>

class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
