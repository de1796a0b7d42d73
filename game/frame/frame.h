// One frame of the game, which is one step of everything in it.
#pragma once

#include "pieces/ball.h"
#include "pieces/paddle.h"
#include "sound/sound.h"

#include <allegro.h>

// Reads the keys and the pads, moves the paddles, draws the court, the
// paddles, the ball and the scores onto the back page, shows it and swaps the
// pages. Returns false, having moved, drawn and shown nothing, when Escape is
// held or the game was asked to quit. The frame does not wait: pacing is the
// caller's.
//
// Space or Start on a pad pauses and resumes, and a pad that goes away
// pauses: the first paused frame shows the court with PAUSED across it
// (showPausedCourt), and the paused frames after it move, draw and show
// nothing. Back on a pad ends a paused game as Escape does.
// With a `sound`, the M key is read, and the step's wall bounce, return or
// goal is played as it happens; a sound playing as a pause begins fades out.
bool runFrame(Ball& ball, Paddle& leftPaddle, Paddle& rightPaddle, BITMAP* background, Sound* sound = nullptr);

// Whether a player has paused the game.
bool gamePaused();

// Shows the court as the last frame showed it, with PAUSED across its
// middle: as a pause begins, and as the game begins to wait for its window.
void showPausedCourt();
