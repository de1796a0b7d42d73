/*
 * Plays a match ahead of the other side's inputs, up to a limit, and replays steps when a guess
 * about them proves wrong. The confirmed match has used only known inputs of both sides, while the
 * present one runs on from it with guessed remote inputs. advance plays a step; receiveInputs
 * brings the real inputs, moves the confirmed match on and, after a wrong guess, rebuilds the
 * present one from it. Hashes of the confirmed match, taken at regular steps, are compared with
 * the other side's, and takeMatch puts a given match in place of this side's.
 */
#include "rollback/rollback_session.h"

#include <algorithm>

SideInput sideInput(const PaddleInput& paddle, bool pause, bool padLost)
{
    return static_cast<SideInput>((paddle.up ? inputUp : 0) | (paddle.down ? inputDown : 0) |
                                  (pause ? inputPause : 0) | (padLost ? inputPadLost : 0));
}

// A pause or a lost pad on either side counts for the whole step, while the paddle keys stay apart
// by side.
StepInput stepInput(SideInput left, SideInput right)
{
    StepInput input;
    const SideInput sides[2] = {left, right};
    for (int side = 0; side < 2; side++)
        input.paddles[side] = {(sides[side] & inputUp) != 0, (sides[side] & inputDown) != 0};
    input.pause = ((left | right) & inputPause) != 0;
    input.padLost = ((left | right) & inputPadLost) != 0;
    return input;
}

namespace {

// Inputs live in rings: a step takes the place of the one inputHistory steps before it, so older
// steps must not be read.
int slot(int stepIndex)
{
    return stepIndex % inputHistory;
}

}  // namespace

// The start is kept unchanged, because takeMatch checks a given match against its step number and
// rules.
RollbackSession::RollbackSession(int side, const Match& startMatch)
    : localSide(side), start(startMatch), present(startMatch), confirmed(startMatch)
{
}

bool RollbackSession::canStep() const
{
    // Negative when the other side's inputs run ahead of this side's steps, which also allows a
    // step.
    return presentStepNumber - remoteKnownSteps < maxPredictedSteps;
}

SideInput RollbackSession::remoteInputAt(int stepIndex) const
{
    if (stepIndex < remoteKnownSteps)
        return remoteInputs[slot(stepIndex)];
    if (remoteKnownSteps == 0)
        return 0;
    // The paddle keys held stay held; a press of the pause or a pad lost is
    // a moment, not something to expect again.
    return static_cast<SideInput>(remoteInputs[slot(remoteKnownSteps - 1)] & (inputUp | inputDown));
}

namespace {

// The left side's input goes first whichever side is local, so both machines play the same step.
StepOutcome stepSides(const Match& match, int localSide, SideInput local, SideInput remote)
{
    return step(match, localSide == 0 ? stepInput(local, remote) : stepInput(remote, local));
}

}  // namespace

StepEvents RollbackSession::advance(SideInput local)
{
    if (!canStep())
        return {};
    // Other bits are cleared because receiveInputs refuses a packet that holds any.
    const SideInput input = static_cast<SideInput>((local & inputBits) | keptPause);
    keptPause = 0;
    localInputs[slot(presentStepNumber)] = input;
    const SideInput remote = remoteInputAt(presentStepNumber);
    // What was guessed is recorded, so that receiveInputs can tell whether the step must be played
    // again.
    usedRemote[slot(presentStepNumber)] = remote;
    const StepOutcome outcome = stepSides(present, localSide, input, remote);
    present = outcome.match;
    presentStepNumber++;
    // Keeps confirmedStepNumber at the smaller of the steps played and the remote inputs known.
    if (presentStepNumber <= remoteKnownSteps)
        confirmUpTo(presentStepNumber);
    return outcome.events;
}

// Holds a pause or a lost pad for the next step that advance plays; the paddle keys are dropped.
void RollbackSession::keepPause(SideInput local)
{
    keptPause = static_cast<SideInput>(keptPause | (local & (inputPause | inputPadLost)));
}

// The inputs of both sides must be known for every step below stepIndex.
void RollbackSession::confirmUpTo(int stepIndex)
{
    while (confirmedStepNumber < stepIndex) {
        const int s = confirmedStepNumber;
        confirmed = stepSides(confirmed, localSide, localInputs[slot(s)], remoteInputs[slot(s)]).match;
        confirmedStepNumber++;
        if (confirmedStepNumber % hashInterval != 0)
            continue;
        HashPoint& point = points[(confirmedStepNumber / hashInterval) % hashPoints];
        // The slot may hold an older step, whose sent and remoteKnown marks must not carry over.
        point = HashPoint{};
        point.step = confirmedStepNumber;
        point.hash = matchHash(confirmed);
        point.match = confirmed;
        // The other side's hash may have come before this side confirmed the step; it is compared
        // now.
        EarlyHash& waiting = early[(confirmedStepNumber / hashInterval) % hashPoints];
        if (waiting.step == confirmedStepNumber) {
            point.remoteKnown = true;
            point.remoteHash = waiting.hash;
            waiting.step = -1;
            if (point.remoteHash != point.hash)
                differences.push(point.step);
            else
                agreed++;
        }
    }
}

// `from` must be the match as it stood before fromStep was played. The events of replayed steps
// are not reported.
void RollbackSession::replayFrom(const Match& from, int fromStep)
{
    Match match = from;
    for (int s = fromStep; s < presentStepNumber; s++) {
        const SideInput remote = remoteInputAt(s);
        // The next receiveInputs must compare against this newer guess, not the one first played.
        usedRemote[slot(s)] = remote;
        match = stepSides(match, localSide, localInputs[slot(s)], remote).match;
    }
    present = match;
}

// Every check comes before the first change, so a refused packet leaves the session as it was.
InputsVerdict RollbackSession::receiveInputs(int first, const SideInput* inputs, int count, int acknowledgedSteps)
{
    if (count < 0 || count > maxInputsPerPacket || first < lowestAcceptedStep() ||
        first + count > highestAcceptedStep() || acknowledgedSteps < 0 || acknowledgedSteps > presentStepNumber)
        return InputsVerdict::refused;
    // A gap would leave steps unknown between the known ones.
    if (first > remoteKnownSteps)
        return InputsVerdict::refused;
    for (int i = 0; i < count; i++)
        if ((inputs[i] & ~inputBits) != 0)
            return InputsVerdict::refused;

    // The newest word on how far ahead the other is.
    if (acknowledgedSteps >= acknowledged) {
        acknowledged = acknowledgedSteps;
        remoteLead = first + count - acknowledgedSteps;
    }
    const int newKnown = first + count;
    // A packet without new inputs has still had its acknowledgement taken above.
    if (newKnown <= remoteKnownSteps)
        return InputsVerdict::stale;

    // Was any step played with an input other than the one now known, or
    // now predicted from the newest known?
    const int oldConfirmed = confirmedStepNumber;
    const int oldKnown = remoteKnownSteps;
    for (int s = oldKnown; s < newKnown; s++)
        remoteInputs[slot(s)] = inputs[s - first];
    remoteKnownSteps = newKnown;
    bool mispredicted = false;
    // With known inputs going from 10 to 12 and 13 steps played, steps 10 and 11 are checked
    // against the real inputs and step 12 against the new guess made from step 11. One mismatch
    // confirms up to 12, replays step 12 and gives a lastReplay of 3.
    for (int s = oldConfirmed; s < presentStepNumber && !mispredicted; s++)
        mispredicted = usedRemote[slot(s)] != remoteInputAt(s);

    // Remote inputs may reach past the steps played here, and those wait for advance to confirm
    // them.
    confirmUpTo(std::min(remoteKnownSteps, presentStepNumber));
    if (mispredicted) {
        replayFrom(confirmed, confirmedStepNumber);
        lastReplay = presentStepNumber - oldConfirmed;
        deepest = std::max(deepest, lastReplay);
    } else {
        lastReplay = 0;
    }
    return InputsVerdict::taken;
}

// Gives again whatever the other side has not acknowledged, so a later packet makes up for a lost
// one. `inputs` needs room for maxInputsPerPacket.
int RollbackSession::unacknowledged(int& first, SideInput* inputs) const
{
    first = std::max(acknowledged, presentStepNumber - inputHistory + 1);
    // When too many wait, the oldest go first, as receiveInputs refuses a packet that leaves a
    // gap.
    const int count = std::min(presentStepNumber - first, maxInputsPerPacket);
    for (int i = 0; i < count; i++)
        inputs[i] = localInputs[slot(first + i)];
    return count;
}

// Gives each hash point once, oldest first, and false when none waits.
bool RollbackSession::takeHashToSend(int& stepIndex, std::uint64_t& hash)
{
    HashPoint* oldest = nullptr;
    for (HashPoint& point : points)
        if (point.step > 0 && !point.sent && (oldest == nullptr || point.step < oldest->step))
            oldest = &point;
    if (oldest == nullptr)
        return false;
    oldest->sent = true;
    stepIndex = oldest->step;
    hash = oldest->hash;
    return true;
}

bool RollbackSession::receiveHash(int stepIndex, std::uint64_t hash)
{
    // The other's match is confirmed no further than the inputs this side
    // has made.
    if (stepIndex <= 0 || stepIndex % hashInterval != 0 || stepIndex > presentStepNumber ||
        stepIndex <= confirmedStepNumber - hashPoints * hashInterval)
        return false;
    const int index = (stepIndex / hashInterval) % hashPoints;
    HashPoint& point = points[index];
    if (point.step == stepIndex) {
        if (point.remoteKnown)
            return false;  // said once already
        point.remoteKnown = true;
        point.remoteHash = hash;
        if (hash != point.hash)
            differences.push(stepIndex);
        else
            agreed++;
        return true;
    }
    if (stepIndex <= confirmedStepNumber)
        return false;  // a step this side no longer keeps
    // Kept until confirmUpTo reaches this step and compares it.
    early[index] = EarlyHash{stepIndex, hash};
    return true;
}

bool RollbackSession::takeDifference(int& stepIndex)
{
    return differences.take(stepIndex);
}

const Match* RollbackSession::matchAt(int stepIndex) const
{
    const HashPoint& point = points[(stepIndex / hashInterval) % hashPoints];
    // The slot may since have been refilled by a later step. The pointer given leads into the
    // ring, so its match changes when the slot is reused.
    if (stepIndex <= 0 || point.step != stepIndex)
        return nullptr;
    return &point.match;
}

bool RollbackSession::takeMatch(int stepIndex, const Match& match)
{
    // The steps after stepIndex are replayed from the rings, so their inputs must still be there.
    if (stepIndex < 0 || stepIndex > confirmedStepNumber || presentStepNumber - stepIndex >= inputHistory)
        return false;
    if (match.stepNumber != start.stepNumber + stepIndex || match.pointsToWin != start.pointsToWin ||
        match.ownEdgeOnly != start.ownEdgeOnly)
        return false;
    Match taken = match;
    for (int s = stepIndex; s < confirmedStepNumber; s++)
        taken = stepSides(taken, localSide, localInputs[slot(s)], remoteInputs[slot(s)]).match;
    confirmed = taken;
    HashPoint& point = points[(stepIndex / hashInterval) % hashPoints];
    if (point.step == stepIndex) {
        point.match = match;
        point.hash = matchHash(match);
    }
    // The steps past the confirmed one are played again too, on guessed remote inputs.
    replayFrom(confirmed, confirmedStepNumber);
    return true;
}

int RollbackSession::leadInHalfSteps() const
{
    // Each side's lead over the inputs it knows includes the delay, which cancels out when equal
    // both ways and leaves twice the real lead. With 100 steps played, 95 known and a remoteLead
    // of 3, the result is 2: one step ahead.
    return (presentStepNumber - remoteKnownSteps) - remoteLead;
}

int RollbackSession::lowestAcceptedStep() const
{
    return std::max(0, remoteKnownSteps - inputHistory / 2);
}

int RollbackSession::highestAcceptedStep() const
{
    // The other holds once it predicts maxPredictedSteps of this side's.
    return presentStepNumber + maxPredictedSteps;
}

bool RollbackSession::StepQueue::take(int& stepIndex)
{
    if (count == 0)
        return false;
    stepIndex = steps[0];
    for (int i = 1; i < count; i++)
        steps[i - 1] = steps[i];
    count--;
    return true;
}

// A full queue drops its oldest step to make room for the newest.
void RollbackSession::StepQueue::push(int stepIndex)
{
    if (count == capacity) {
        for (int i = 1; i < count; i++)
            steps[i - 1] = steps[i];
        count--;
    }
    steps[count++] = stepIndex;
}
