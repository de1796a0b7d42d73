/*
 * Plays one step of a local match per call and shows it: the input is read and given the
 * computer's choice, the match stepped, its events turned into sound and rumble, and the court
 * drawn. FrameSigns carries what must last between frames, above all stillShown, which lets a
 * still court stay up without being redrawn. The drawing uses the screen's pages and currentPage,
 * so the screen must be up first.
 */
#include "frame/frame.h"

#include "ending/signals.h"
#include "pads/pads.h"
#include "rules/court.h"
#include "screen/screen.h"

#include <allegro.h>

namespace {

const char* const sideNames[2] = {"LEFT", "RIGHT"};

// Where a pad's note shows: low on the court, on the side it plays, so
// that it hides little of play.
constexpr int padNoteY = 420;

bool still(const Match& match)
{
    return match.phase != Phase::playing;
}

// The side a pad of `seat` plays: its own, or against the computer the
// player's side for the first and none for the second.
int sidePlayedBy(int seat, const Sides& sides)
{
    // Equal flags mean no computer or two, and then seats and sides share their numbers. Otherwise
    // seat 0 gets the side left free: with computer {true, false}, seat 0 plays side 1 and seat 1
    // gets -1.
    if (sides.computer[0] == sides.computer[1])
        return seat;
    const int human = sides.computer[0] ? 1 : 0;
    return seat == 0 ? human : -1;
}

}  // namespace

bool runFrame(Match& match, Controls& controls, const CourtDrawing& drawing, FrameSigns& signs, Sound* sound,
              ComputerSides* computer)
{
    const StepInput read = controls.read();
    StepInput input = playerInput(read, controls.held(), computer, match);
    if (input.end)
        return false;
    // Back counts only on a still court, so a press in mid-rally ends nothing. Setting
    // quitRequested makes the request known beyond this frame's caller.
    if (input.back && still(match)) {
        quitRequested = true;
        return false;
    }
    if (sound != nullptr && input.mute)
        sound->toggleMute();
    // With no player to serve, the pause input is pressed for them; in the ready phase it is what
    // serves.
    if (signs.sides.servesItself() && match.phase == Phase::ready)
        input.pause = true;

    const StepOutcome outcome = step(match, input);
    // Needs the phase before the step as well as after, so it must come before the match is
    // overwritten.
    const bool becameStill = still(outcome.match) && !still(match);
    match = outcome.match;
    hearAndFeel(outcome.events, sound, computer);

    // Counted before the notes are looked at: a pad that joins in frame 10 gets the end 130, and
    // its note goes as the count reaches 130.
    signs.frames++;
    // The notes of pads that came before the serve belong to the still
    // court, beside the controls: play begins without them.
    for (int i = 0; i < outcome.events.count; i++)
        if (outcome.events.list[i].kind == EventKind::served)
            signs.padNoteUntil[0] = signs.padNoteUntil[1] = 0;
    bool noteChanged = false;
    for (int seat = 0; seat < 2; seat++) {
        if (input.padJoined[seat]) {
            signs.padNoteUntil[seat] = signs.frames + padNoteFrames;
            noteChanged = true;
        } else if (signs.padNoteUntil[seat] != 0 && signs.frames >= signs.padNoteUntil[seat]) {
            // Paused, nothing changes on the court until play goes on.
            signs.padNoteUntil[seat] = 0;
            noteChanged = match.phase != Phase::paused;
        }
    }

    // A still court is redrawn as it becomes still, as a note changes, or when stillShown was
    // cleared, as showWaitingCourt does to get its PAUSED replaced.
    if (still(match)) {
        if (becameStill || noteChanged || !signs.stillShown) {
            showMatch(match, drawing, signs);
            signs.stillShown = true;
        }
        return true;
    }
    signs.stillShown = false;
    showMatch(match, drawing, signs);
    return true;
}

StepInput playerInput(const StepInput& read, const HeldControls& held, ComputerSides* computer, const Match& match)
{
    if (computer == nullptr)
        return read;
    return withComputer(read, soloPaddleInput(held), *computer, match);
}

namespace {

// The pad that plays `side`, or -1 for the computer's.
int padOfSide(int side, const ComputerSides* computer)
{
    // Without a computer side, pad and side have the same number. Otherwise the one player left
    // holds pad 0 whichever side that is, so their return on side 1 gives pad 0, not 1.
    if (computer == nullptr || !playsAnySide(*computer))
        return side;
    return computer->plays[side] ? -1 : 0;
}

}  // namespace

void hearAndFeel(const StepEvents& events, Sound* sound, const ComputerSides* computer)
{
    for (int i = 0; i < events.count; i++) {
        const Event& event = events.list[i];
        switch (event.kind) {
        case EventKind::wall:
            if (sound != nullptr)
                sound->play(Cue::wall, event.x);
            break;
        case EventKind::paddleReturn:
            if (sound != nullptr)
                sound->play(Cue::paddleReturn, event.x);
            // A negative pad covers the computer's returns and also the side -1 that the online
            // frame gives to the other machine's returns.
            if (const int pad = padOfSide(event.side, computer); pad >= 0)
                rumblePad(pad);
            break;
        case EventKind::goal:
            if (sound != nullptr)
                sound->play(Cue::goal, event.x);
            break;
        case EventKind::won:
            // From the winner's side, as the goal that won it.
            if (sound != nullptr)
                sound->play(Cue::won, event.side == 0 ? 0 : courtWidth);
            break;
        case EventKind::paused:
            if (sound != nullptr)
                sound->fadeOut();
            break;
        case EventKind::resumed:
            if (sound != nullptr)
                sound->resume();
            break;
        case EventKind::served:
            break;
        }
    }
}

std::string winnerText(int side, const Sides& sides)
{
    // YOU fits only with exactly one computer side; with none or two, the side's name is used.
    if (sides.computer[0] != sides.computer[1])
        return sides.computer[side] ? "COMPUTER WINS" : "YOU WIN";
    return std::string(sideNames[side]) + " WINS";
}

std::vector<std::string> stillSign(const Match& match, const Sides& sides)
{
    switch (match.phase) {
    case Phase::playing:
        break;
    case Phase::paused:
        return {"PAUSED"};
    case Phase::won: {
        // Testing the left score is enough, since in the won phase one side has reached
        // pointsToWin: at 9 to 11 with 11 to win, the left falls short and the winner is 1.
        const int winner = match.scores[0] >= match.pointsToWin ? 0 : 1;
        return {winnerText(winner, sides), "SPACE OR START: NEW MATCH"};
    }
    case Phase::ready: {
        const char* const keys[2] = {"Q UP, A DOWN", "P UP, L DOWN"};
        std::vector<std::string> lines;
        for (int side = 0; side < 2; side++) {
            const std::string name = std::string(sideNames[side]) + ": ";
            if (sides.computer[side])
                lines.push_back(name + "COMPUTER");
            else if (sides.computer[1 - side])
                lines.push_back(name + "YOU, Q/A OR P/L, PAD 1");
            else
                lines.push_back(name + keys[side] + ", PAD " + std::to_string(side + 1));
        }
        lines.push_back("SPACE OR START SERVES");
        return lines;
    }
    }
    return {};
}

std::string padNote(int seat, const Sides& sides)
{
    const int side = sidePlayedBy(seat, sides);
    const std::string pad = "PAD " + std::to_string(seat + 1);
    return side < 0 ? pad + " WAITS" : pad + ": " + sideNames[side];
}

void showMatch(const Match& match, const CourtDrawing& drawing, const FrameSigns& signs)
{
    // currentPage is the index of the page to draw on; it flips between 0 and 1 after each
    // showing, so each drawing must be followed by one showing and one flip.
    BITMAP* backPage = pages[currentPage];
    acquire_bitmap(backPage);
    drawing.drawMatch(match, backPage);
    for (int seat = 0; seat < 2; seat++) {
        if (signs.padNoteUntil[seat] == 0)
            continue;
        const int side = sidePlayedBy(seat, signs.sides);
        drawing.drawSign(backPage, {padNote(seat, signs.sides)},
                         side == 1 || (side < 0 && seat == 1) ? courtWidth * 3 / 4 : courtWidth / 4, padNoteY);
    }
    const std::vector<std::string> sign = stillSign(match, signs.sides);
    if (!sign.empty())
        drawing.drawSign(backPage, sign);
    release_bitmap(backPage);
    showPage(backPage);
    currentPage = 1 - currentPage;
}

void showWaitingCourt(const Match& match, const CourtDrawing& drawing, FrameSigns& signs)
{
    // Drawn from the match, which has not moved since the last frame: the
    // court as it was shown, PAUSED across it in place of any other sign.
    BITMAP* backPage = pages[currentPage];
    acquire_bitmap(backPage);
    drawing.drawMatch(match, backPage);
    drawing.drawSign(backPage, {"PAUSED"});
    release_bitmap(backPage);
    showPage(backPage);
    currentPage = 1 - currentPage;
    // Without this, a still match would find its court marked as shown and leave PAUSED up in
    // place of its own sign.
    signs.stillShown = false;
}
