// The floor under the game's frame: the library work that one frame of the
// game cannot do without (one full-screen copy, three sprites, two prints and
// the showing of the page), with none of the game's own code around it. The
// benchmark sets the game's frame beside it.
#pragma once

#include <allegro.h>

// Ways to show a finished 640 x 480 page. Every way but the flip shows each
// pixel of the page as an exact scale x scale block, without smoothing.
enum class ShowMethod {
    gameShowing,              // the game's own showPage: converted and enlarged into a display page, flipped
    pageFlip,                 // show_video_bitmap: the page becomes the screen
    stretchOntoScreen,        // stretch_blit of the page onto the screen
    lockedStretchOntoScreen,  // the same with the screen held locked around it
    stretchThroughMemory,     // stretch_blit into a memory bitmap, then one blit onto the screen
    blocksThroughMemory,      // each row widened and repeated into a memory bitmap, then one blit
    blocksOntoScreen,         // each row widened straight into the screen's rows, the screen held locked
};

const char* showMethodName(ShowMethod method);

// Shows `page` the way `method` says. `scaledCopy` is a memory bitmap of
// 640 * scale x 480 * scale, used by the two ways through memory.
void showPageWith(ShowMethod method, BITMAP* page, int scale, BITMAP* scaledCopy);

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

// One frame of library work onto `page`, then the page shown.
void drawFloorFrame(BITMAP* page, const FloorScene& scene, ShowMethod method, int scale, BITMAP* scaledCopy);
