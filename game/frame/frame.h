// One frame of the game, which is one step of everything in it.
#pragma once

#include "pieces/ball.h"
#include "pieces/paddle.h"
#include "sound/sound.h"

#include <allegro.h>

// Reads the keys, moves the paddles, draws the court, the paddles, the ball
// and the scores onto the back page, shows it and swaps the pages. Returns
// false, having moved, drawn and shown nothing, when Escape is held or the
// game was asked to quit. The frame does not wait: pacing is the caller's.
// With a `sound`, the M key is read, and the step's wall bounce, return or
// goal is played as it happens.
bool runFrame(Ball& ball, Paddle& leftPaddle, Paddle& rightPaddle, BITMAP* background, Sound* sound = nullptr);
