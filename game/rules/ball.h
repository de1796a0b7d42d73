// The ball as the rules know it: where it is, where it goes, and which of its
// eight pictures shows. A plain value; its pictures belong to the drawing.
#pragma once

// What one paddle's test did to the ball.
enum class BallContact { none, returned, pastLeft, pastRight };

struct Ball {
    int x = 0;      // left column of the picture
    int y = 0;      // top row of the picture
    int dx = 0;     // step per update, +2 or -2 once served
    int dy = 0;
    int frame = 0;  // which of the eight pictures is shown
    int tick = 0;   // updates since the picture last changed, 0 to 5

    // From the centre, downwards, to the right when toLeft is 0 and to the
    // left otherwise. The animation runs on.
    void serve(int toLeft);

    // One step: turns at the top or bottom, moves, and advances the animation.
    void update();

    // The rules against the paddle of `side` whose top row is paddleY: a
    // paddle level with the ball in a side's window sends it back (in either
    // window, or with ownEdgeOnly in its own side's only), and a ball past a
    // goal line is served again towards the side that scored.
    BallContact testPaddle(int paddleY, int side, bool ownEdgeOnly);
};
