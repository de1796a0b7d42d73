// One frame of the game, which is one step of the match.
#pragma once

#include "computer/computer_player.h"
#include "drawing/court_drawing.h"
#include "input/controls.h"
#include "rules/match.h"
#include "sound/sound.h"

// Reads the step's input, steps the match with it, hands what happened to
// the sound and the pads' rumble, draws the match onto the back page with
// `drawing`, shows it and swaps the pages. Returns false, having stepped,
// drawn and shown nothing, when Escape is held or the game was asked to
// quit. The frame does not wait: pacing is the caller's.
//
// Paused (Space or Start; a pad that goes away), the first paused frame
// shows the court with PAUSED across it (showPausedCourt), and the paused
// frames after it draw and show nothing. Back on a pad ends a paused game as
// Escape does. With a `sound`, M turns it off and on, and each wall bounce,
// return and goal is heard as it happens; a sound playing as a pause begins
// fades out.
//
// With a `computer` that plays a side, the computer chooses that side's
// controls from the match as it stands (playerInput), and the player at this
// machine plays the other side, if any, with either key pair or the first pad.
bool runFrame(Match& match, Controls& controls, const CourtDrawing& drawing, Sound* sound = nullptr,
              ComputerSides* computer = nullptr);

// The step's input as the controls read it, with the sides the computer
// plays given its choice and the side left to a player alone played by that
// player's keys and pad. Without a computer, the input as read.
StepInput playerInput(const StepInput& read, const HeldControls& held, ComputerSides* computer, const Match& match);

// Hands one step's events to the sound (where there is one) and the pads:
// each bounce, return and goal heard where it happened, a return felt in the
// pad of the side that made it, the sound faded for a pause and back after.
// Against a `computer`, its returns are felt in no pad, and the player
// alone's in the first pad, which plays their side.
void hearAndFeel(const StepEvents& events, Sound* sound, const ComputerSides* computer = nullptr);

// Draws `match` onto the back page, shows it and swaps the pages.
void showMatch(const Match& match, const CourtDrawing& drawing);

// Shows the court as the last frame showed it, with PAUSED across its
// middle: as a pause begins, and as the game begins to wait for its window.
void showPausedCourt();
