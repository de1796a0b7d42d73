// Everything before the first frame and after the last: the screen, the
// pages, the background, the ball and the paddles, made and destroyed in the
// game's order. The game and its benchmark both start this way, so that what
// the benchmark measures is what the player runs.
#pragma once

#include "pieces/ball.h"
#include "screen/screen_choice.h"
#include "pieces/paddle.h"

#include <allegro.h>

#include <optional>

// Opens the screen as `choice` asks, makes the two pages, the background, the
// ball and the two paddles (left first) into the caller's holders, serves the
// ball to the right, and installs the court's palette. All ten pictures are
// read (readGamePictures) before the screen is opened. Throws
// StartupError naming what failed; what was made so far stays in the holders
// for endGame to destroy.
void startGame(const ScreenChoice& choice, BITMAP*& background, std::optional<Ball>& ball,
               std::optional<Paddle> (&paddles)[2]);

// Destroys what startGame made, each bitmap once: the ball, the left and then
// the right paddle, the pages and the background, then what the screen holds.
// Whatever start-up did not get to is left alone. The library itself shuts
// down at exit, after this.
void endGame(BITMAP*& background, std::optional<Ball>& ball, std::optional<Paddle> (&paddles)[2]);
