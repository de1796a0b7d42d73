#include "frame/frame.h"

#include "ending/signals.h"
#include "pads/pads.h"
#include "rules/court.h"
#include "screen/screen.h"

#include <allegro.h>

bool runFrame(Match& match, Controls& controls, const CourtDrawing& drawing, Sound* sound, ComputerSides* computer)
{
    const StepInput read = controls.read();
    const StepInput input = playerInput(read, controls.held(), computer, match);
    if (input.end)
        return false;
    if (input.back && match.phase == Phase::paused) {
        quitRequested = true;
        return false;
    }
    if (sound != nullptr && input.mute)
        sound->toggleMute();

    const StepOutcome outcome = step(match, input);
    match = outcome.match;
    hearAndFeel(outcome.events, sound, computer);

    if (match.phase == Phase::paused) {
        for (int i = 0; i < outcome.events.count; i++)
            if (outcome.events.list[i].kind == EventKind::paused)
                showPausedCourt();
        return true;
    }
    showMatch(match, drawing);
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
            if (const int pad = padOfSide(event.side, computer); pad >= 0)
                rumblePad(pad);
            break;
        case EventKind::goal:
            if (sound != nullptr)
                sound->play(Cue::goal, event.x);
            break;
        case EventKind::paused:
            if (sound != nullptr)
                sound->fadeOut();
            break;
        case EventKind::resumed:
            if (sound != nullptr)
                sound->resume();
            break;
        }
    }
}

void showMatch(const Match& match, const CourtDrawing& drawing)
{
    BITMAP* backPage = pages[currentPage];
    acquire_bitmap(backPage);
    drawing.drawMatch(match, backPage);
    release_bitmap(backPage);
    showPage(backPage);
    currentPage = 1 - currentPage;
}

void showPausedCourt()
{
    // The page last shown is the front one; drawn over a copy of it, nothing
    // of the court moves.
    BITMAP* backPage = pages[currentPage];
    acquire_bitmap(backPage);
    blit(pages[1 - currentPage], backPage, 0, 0, 0, 0, courtWidth, courtHeight);
    drawSign(backPage, "PAUSED");
    release_bitmap(backPage);
    showPage(backPage);
    currentPage = 1 - currentPage;
}
