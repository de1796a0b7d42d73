// A player's bat: a 15 x 30 picture that moves up and down one side edge.
#pragma once

#include "pictures/pictures.h"

#include <allegro.h>

class Paddle {
public:
    // Starts at y 240 with its own copy of the top-left 15 x 30 pixels of the
    // picture read from "paddle.bmp" (readPaddlePicture), or of the one
    // given. Throws StartupError when the picture cannot be had.
    Paddle();
    explicit Paddle(const Picture& picture);
    ~Paddle();
    Paddle(const Paddle&) = delete;
    Paddle& operator=(const Paddle&) = delete;

    // One step of 3 pixels, held within rows 0 to 479 (y 0 to 450).
    void moveUp();
    void moveDown();

    // Draws the bat onto the back page at the left edge (side 0, x 0) or the
    // right edge (side 1, x 625); any other side draws nothing.
    void draw(int side);

    int y;  // top row of the picture
    BITMAP* sprite;
};
