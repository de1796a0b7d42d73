// The floor under the game's frame: the library work that one frame of the
// game cannot do without (one full-screen copy, three sprites, two prints),
// with none of the game's own code around it, on the library's own 8-bit
// pages, and the ways the library shows such a page. The benchmark sets the
// game's frame beside it.
#pragma once

#include <allegro.h>

// What one frame draws: the court, two paddles, the ball, two numbers.
struct FloorScene {
    BITMAP* background;  // 640 x 480
    BITMAP* leftPaddle;
    BITMAP* rightPaddle;
    BITMAP* ball;
    int leftPaddleY;
    int rightPaddleY;
    int ballX;
    int ballY;
    int leftNumber;
    int rightNumber;
};

// One frame of library work onto `page`.
void drawFloorFrame(BITMAP* page, const FloorScene& scene);

// The 640 x 480 `page` with each pixel made a scale x scale block of the
// 8-bit memory bitmap `enlarged`, which is then blitted onto the screen with
// its top-left corner at (x, y): the library converts it for the X server.
void showEnlarged(BITMAP* page, int scale, BITMAP* enlarged, int x, int y);
