// The ball: a 32 x 26 picture in eight animation frames that travels
// diagonally, turns at the top and bottom, and is returned or scored by the
// rally rules.
#pragma once

#include "pictures/pictures.h"

#include <allegro.h>

#include <array>

class Ball {
public:
    // At (0, 0) and at rest until served, with its own copies of the top-left
    // 32 x 26 pixels of the eight pictures read from "N0.bmp" to "N7.bmp"
    // (readBallPictures), or of those given. Throws StartupError when a
    // picture cannot be had.
    Ball();
    explicit Ball(const std::array<Picture, 8>& pictures);
    ~Ball();
    Ball(const Ball&) = delete;
    Ball& operator=(const Ball&) = delete;

    // From the centre, downwards, to the right when toLeft is 0 and to the
    // left otherwise. The animation runs on.
    void serve(int toLeft);

    // One step: turns at the top or bottom, moves, and advances the animation.
    void update();

    // The rally rules against the paddle whose top row is paddleY: a paddle
    // level with the ball in a side's window sends it back, and a ball past a
    // goal line scores for the other side and is served again.
    void testPaddle(int paddleY);

    // Draws the current frame onto the back page at (x, y).
    void draw();

    int x;      // left column of the picture
    int y;      // top row of the picture
    int dx;     // step per update, +2 or -2 once served
    int dy;
    int frame;  // which of the eight pictures is shown
    int tick;   // updates since the picture last changed, 0 to 5
    BITMAP* frames[8];

private:
    void destroyFrames();
};
