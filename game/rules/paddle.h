// A player's bat as the rules know it: its top row on its side edge. A plain
// value; its picture belongs to the drawing.
#pragma once

#include "rules/court.h"

struct Paddle {
    int y = paddleStartY;  // top row of the picture

    // One step of 3 pixels, held within rows 0 to 479 (y 0 to 450).
    void moveUp();
    void moveDown();
};
