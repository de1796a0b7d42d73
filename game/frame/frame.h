// One frame of the game, which is one step of the match.
#pragma once

#include "computer/computer_player.h"
#include "drawing/court_drawing.h"
#include "input/controls.h"
#include "rules/match.h"
#include "sound/sound.h"

#include <string>
#include <vector>

// Who plays each side, for what the court says of them: the controls shown
// before the serve, and the winner. A side the computer plays has no keys
// or pad of its own; the player alone here plays the other with either key
// pair and the first pad. Where it plays both, it serves by itself.
struct Sides {
    bool computer[2] = {false, false};

    bool servesItself() const { return computer[0] && computer[1]; }
};

// How long the court says which side a pad that connected plays.
constexpr int padNoteFrames = 120;  // 2 s

// What the frame keeps from one frame to the next beyond the match.
struct FrameSigns {
    Sides sides;
    int frames = 0;           // frames run
    int padNoteUntil[2] = {0, 0};  // for each seat a pad just took, the frame its note goes at; 0 none
    bool stillShown = false;  // the still court (ready, paused, won) is shown as it is now
};

// Reads the step's input, steps the match with it, hands what happened to
// the sound and the pads' rumble, draws the match onto the back page with
// `drawing`, shows it and swaps the pages. Returns false, having stepped,
// drawn and shown nothing, when Escape is held or the game was asked to
// quit. The frame does not wait: pacing is the caller's.
//
// A still court (ready to serve, paused, won) is drawn and shown once as it
// becomes still, with its sign across it (stillSign), and again only as a
// pad's note comes or goes (a note that goes while paused is gone from the
// court once play goes on); its other frames draw and show nothing. As a pad
// takes a side, the court says so for padNoteFrames (padNote), or until
// the serve. Back on a pad
// ends a paused or still game as Escape does. With a `sound`, M turns it off
// and on, and each wall bounce, return, goal and win is heard as it happens;
// a sound playing as a pause begins fades out.
//
// With a `computer` that plays a side, the computer chooses that side's
// controls from the match as it stands (playerInput), and the player at this
// machine plays the other side, if any, with either key pair or the first pad.
bool runFrame(Match& match, Controls& controls, const CourtDrawing& drawing, FrameSigns& signs,
              Sound* sound = nullptr, ComputerSides* computer = nullptr);

// The step's input as the controls read it, with the sides the computer
// plays given its choice and the side left to a player alone played by that
// player's keys and pad. Without a computer, the input as read.
StepInput playerInput(const StepInput& read, const HeldControls& held, ComputerSides* computer, const Match& match);

// Hands one step's events to the sound (where there is one) and the pads:
// each bounce, return, goal and win heard where it happened, a return felt
// in the pad of the side that made it, the sound faded for a pause and back
// after. Against a `computer`, its returns are felt in no pad, and the
// player alone's in the first pad, which plays their side.
void hearAndFeel(const StepEvents& events, Sound* sound, const ComputerSides* computer = nullptr);

// The sign across a still court: the controls and the serve when ready,
// PAUSED, or the winner and how to play again; none while playing.
std::vector<std::string> stillSign(const Match& match, const Sides& sides);

// The winner's words: LEFT WINS or RIGHT WINS, or against the computer YOU
// WIN or COMPUTER WINS.
std::string winnerText(int side, const Sides& sides);

// What the court says as a pad takes the seat `seat` (0 the first pad, 1
// the second): the side it plays, or against the computer that the second
// waits.
std::string padNote(int seat, const Sides& sides);

// Draws `match` onto the back page, with its still sign and the pad's note
// where there are, shows it and swaps the pages.
void showMatch(const Match& match, const CourtDrawing& drawing, const FrameSigns& signs);

// Shows the court of `match` with PAUSED across its middle, as the game
// begins to wait for its window; the next still frame shows its court again.
void showWaitingCourt(const Match& match, const CourtDrawing& drawing, FrameSigns& signs);
