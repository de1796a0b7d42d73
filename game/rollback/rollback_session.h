// One match played on two machines: this machine's player steps it at once
// with their own input, the other player's input is predicted until it
// arrives, and a prediction that proves wrong is mended by going back to the
// last step both inputs are known for and playing forward again. Nothing
// here knows of a network, a clock or a screen: inputs and hashes come in
// and go out as plain values, so that any delivery can be scripted.
#pragma once

#include "rules/match.h"

#include <cstdint>

// One side's controls for one step as they travel: the paddle's two keys, a
// press of the pause and a pad lost, one bit each.
using SideInput = std::uint8_t;
constexpr SideInput inputUp = 1;
constexpr SideInput inputDown = 2;
constexpr SideInput inputPause = 4;
constexpr SideInput inputPadLost = 8;
constexpr SideInput inputBits = 15;  // every bit an input may have

SideInput sideInput(const PaddleInput& paddle, bool pause, bool padLost);
// The step's input from the two sides' (index 0 the left): a pause pressed on
// either counts once.
StepInput stepInput(SideInput left, SideInput right);

// The most steps the other side's input may be predicted for; beyond that
// the session holds its step.
constexpr int maxPredictedSteps = 8;
// The most inputs one packet carries: those not yet acknowledged, oldest
// first. More than the other side can ever lack (it acknowledges what it
// has, and neither side gets more than a few predicted steps ahead).
constexpr int maxInputsPerPacket = 32;
// Steps between two comparisons of the match: one a second.
constexpr int hashInterval = 60;
// How far back the inputs are kept: a match taken from the host is played
// forward from its step with them.
constexpr int inputHistory = 512;

// What a received batch of the other side's inputs did.
enum class InputsVerdict {
    taken,     // new inputs, used
    stale,     // all of them known already (a duplicate or a late packet)
    refused,   // outside the window, or leaving a gap: dropped, nothing changed
};

class RollbackSession {
public:
    // localSide 0 plays the left paddle (the host), 1 the right.
    RollbackSession(int localSide, const Match& start);

    // Whether a step may be taken now: fewer than maxPredictedSteps of the
    // other side's inputs are predicted.
    bool canStep() const;
    // Steps the match with this machine's input (the other's known or
    // predicted) and returns what happened in the step as first shown. A
    // pause pressed while the session held is kept for the next step.
    StepEvents advance(SideInput local);
    // A press of the pause while the step is held, kept for the next step.
    void keepPause(SideInput local);

    // The other side's inputs for steps first .. first + count - 1, and the
    // first of this side's steps it has not received (its acknowledgement).
    // Inputs already known are skipped; new ones that differ from what was
    // predicted make the session play the predicted steps again.
    InputsVerdict receiveInputs(int first, const SideInput* inputs, int count, int acknowledged);

    // This side's inputs the other has not acknowledged, oldest first, at
    // most maxInputsPerPacket: returns the count, the first step in `first`.
    int unacknowledged(int& first, SideInput* inputs) const;

    // The comparisons due: the hash of the match once both inputs are known
    // for each hashInterval-th step. Returns false when none is due.
    bool takeHashToSend(int& step, std::uint64_t& hash);
    // The other side's hash of its match at `step`: false (nothing kept)
    // for a step outside the window or one already heard of. Compared as
    // soon as both are known.
    bool receiveHash(int step, std::uint64_t hash);
    // A step whose two hashes differed, oldest first; false when none is left.
    bool takeDifference(int& step);
    // How many comparisons found the two the same.
    int agreedComparisons() const { return agreed; }
    // The match kept at a compared step (the host sends it on a
    // difference); nullptr when it is no longer kept.
    const Match* matchAt(int step) const;
    // Takes the host's match at `step` in place of this side's and plays
    // forward from it with the inputs kept. False (nothing changed) when the
    // step is not one this side can play forward from or the match is not a
    // match of this game at that step.
    bool takeMatch(int step, const Match& match);

    // The match at the present step, the one shown.
    const Match& shown() const { return present; }
    int presentStep() const { return presentStepNumber; }
    // The other side's inputs are known for every step before this one.
    int remoteKnown() const { return remoteKnownSteps; }
    // The steps both inputs are known for: min(remoteKnown, presentStep).
    int confirmedStep() const { return confirmedStepNumber; }
    const Match& confirmedMatch() const { return confirmed; }
    int acknowledgedByRemote() const { return acknowledged; }
    // Steps this side is ahead of the other in time, from what each knows
    // of the other (in halves of a step: each side's lead over its inputs,
    // less the other's, as the other last told): above 2, this side should
    // slow down.
    int leadInHalfSteps() const;
    // The window of the other side's steps a packet may speak of.
    int lowestAcceptedStep() const;
    int highestAcceptedStep() const;
    // The steps played again by the last mending, and the most so far.
    int lastReplayDepth() const { return lastReplay; }
    int deepestReplay() const { return deepest; }

private:
    SideInput remoteInputAt(int stepIndex) const;
    void replayFrom(const Match& from, int fromStep);
    void confirmUpTo(int step);

    int localSide;
    Match start;
    Match present;
    int presentStepNumber = 0;
    Match confirmed;  // the match after confirmedStepNumber steps
    int confirmedStepNumber = 0;
    int remoteKnownSteps = 0;
    int acknowledged = 0;
    int remoteLead = 0;  // the other's present step less its remoteKnown, as last told
    SideInput keptPause = 0;
    // Indexed by step % inputHistory.
    SideInput localInputs[inputHistory] = {};
    SideInput remoteInputs[inputHistory] = {};
    SideInput usedRemote[inputHistory] = {};  // what each step played was played with
    // The compared steps: this side's hash and match, the other's hash.
    struct HashPoint {
        int step = -1;
        std::uint64_t hash = 0;
        Match match;
        bool sent = false;
        bool remoteKnown = false;
        std::uint64_t remoteHash = 0;
    };
    static constexpr int hashPoints = 8;
    HashPoint points[hashPoints];
    struct EarlyHash {
        int step = -1;
        std::uint64_t hash = 0;
    };
    EarlyHash early[hashPoints];
    struct StepQueue {
        static constexpr int capacity = 8;
        int steps[capacity] = {};
        int count = 0;
        void push(int step);  // the oldest dropped when full
        bool take(int& step);
    };
    StepQueue differences;
    int agreed = 0;
    int lastReplay = 0;
    int deepest = 0;
};
