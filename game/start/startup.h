// Everything before the first frame and after the last: the screen, the
// pages and the drawing's bitmaps, made and destroyed in the game's order.
// The game and its benchmark both start this way, so that what the
// benchmark measures is what the player runs.
#pragma once

#include "drawing/court_drawing.h"
#include "screen/screen_choice.h"

#include <optional>

// Opens the screen as `choice` asks, makes the two pages and the drawing
// (the court, the ball's frames, the left and the right paddle) into the
// caller's holder, and installs the court's palette. All ten pictures are
// read (readGamePictures) before the screen is opened. Throws StartupError
// naming what failed; what was made so far is left for endGame to destroy.
void startGame(const ScreenChoice& choice, std::optional<CourtDrawing>& drawing);

// Destroys what startGame made, each bitmap once: the drawing's, then the
// pages, then what the screen holds. Whatever start-up did not get to is
// left alone. The library itself shuts down at exit, after this.
void endGame(std::optional<CourtDrawing>& drawing);
