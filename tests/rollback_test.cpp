// The rollback session with no network: two sessions, one each side, joined
// by a scripted wire that delays, reorders, drops, duplicates and cuts what
// each sends, played with random held keys and pauses; whatever the wire
// did, both end with the match the inputs make, and no more than 8 steps
// are ever predicted.
#include "rollback/rollback_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// What travels from one session to the other: an inputs packet, or a hash.
struct Sent {
    std::int64_t arrival;  // in eighths of a frame
    int order;             // the order sent, which breaks ties
    bool isHash;
    int first;
    int acknowledged;
    std::vector<SideInput> inputs;
    int step;
    std::uint64_t hash;
};

struct Wire {
    const char* name;
    int delayFrames;   // one way
    int jitterFrames;  // each packet up to this much later again: out of order
    int dropPercent;
    int burstEvery;    // every this many frames (0: never) ...
    int burstFrames;   // ... this many frames are all lost
    bool duplicate;    // each packet twice, the second later
    int cutFrom;       // frames cutFrom .. cutFrom + cutFrames lose everything
    int cutFrames;
    int lateStart;     // the joiner starts this many frames after the host
};

// One side: its session, its clock (in eighths of a frame), its player.
struct Side {
    RollbackSession session;
    std::int64_t nextFrame = 0;
    std::vector<SideInput> played;  // this side's input for each step it took
    std::vector<std::pair<int, StepEvents>> heard;  // each step's events as first shown
    SideInput held = 0;
    bool keptPause = false;
    int holds = 0;
    int deepestPrediction = 0;
};

std::vector<Sent> inFlight[2];  // to side 0, to side 1

Match reference(const std::vector<SideInput>& left, const std::vector<SideInput>& right, int steps)
{
    Match match = newMatch();
    for (int s = 0; s < steps; s++)
        match = step(match, stepInput(left[static_cast<std::size_t>(s)], right[static_cast<std::size_t>(s)])).match;
    return match;
}

class Play {
public:
    explicit Play(const Wire& w, unsigned seed) : wire(w), random(seed)
    {
        inFlight[0].clear();
        inFlight[1].clear();
        sides[1].nextFrame = 8 * static_cast<std::int64_t>(wire.lateStart);
    }

    // Runs both sides until `frames` frames of the host, the players
    // holding random keys (and, now and then, pressing the pause) while
    // `playing`, then letting go.
    void run(int frames, bool playing)
    {
        const std::int64_t end = sides[0].nextFrame + 8 * static_cast<std::int64_t>(frames);
        for (std::int64_t now = sides[0].nextFrame; now < end; now++)
            for (int side = 0; side < 2; side++)
                if (sides[side].nextFrame <= now)
                    frame(side, now, playing);
    }

    Side sides[2] = {Side{RollbackSession(0, newMatch()), 0, {}, {}}, Side{RollbackSession(1, newMatch()), 0, {}, {}}};

private:
    bool lost(int frameNumber)
    {
        if (wire.cutFrames > 0 && frameNumber >= wire.cutFrom && frameNumber < wire.cutFrom + wire.cutFrames)
            return true;
        if (wire.burstEvery > 0 && frameNumber % wire.burstEvery < wire.burstFrames)
            return true;
        return std::uniform_int_distribution<int>(0, 99)(random) < wire.dropPercent;
    }

    void post(int to, Sent sent, int frameNumber, std::int64_t now, bool reliable)
    {
        // Reliable packets (the hashes) are late, never lost or reordered.
        if (!reliable && lost(frameNumber))
            return;
        const int jitter = reliable ? 0 : std::uniform_int_distribution<int>(0, 8 * wire.jitterFrames)(random);
        sent.arrival = now + 8 * wire.delayFrames + jitter;
        sent.order = order++;
        inFlight[to].push_back(sent);
        if (wire.duplicate && !reliable) {
            sent.arrival += 8 + std::uniform_int_distribution<int>(0, 16)(random);
            sent.order = order++;
            inFlight[to].push_back(sent);
        }
    }

    void frame(int sideIndex, std::int64_t now, bool playing)
    {
        Side& side = sides[sideIndex];
        RollbackSession& session = side.session;
        const int frameNumber = static_cast<int>(now / 8);

        // What has arrived, in the order it arrived.
        std::vector<Sent>& inbox = inFlight[sideIndex];
        std::stable_sort(inbox.begin(), inbox.end(), [](const Sent& a, const Sent& b) {
            return a.arrival != b.arrival ? a.arrival < b.arrival : a.order < b.order;
        });
        std::size_t taken = 0;
        while (taken < inbox.size() && inbox[taken].arrival <= now) {
            const Sent& sent = inbox[taken++];
            if (sent.isHash)
                session.receiveHash(sent.step, sent.hash);
            else
                session.receiveInputs(sent.first, sent.inputs.data(), static_cast<int>(sent.inputs.size()),
                                      sent.acknowledged);
        }
        inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(taken));

        // The player: keys held for a while, a pause pressed now and then.
        if (playing && std::uniform_int_distribution<int>(0, 15)(random) == 0)
            side.held = static_cast<SideInput>(std::uniform_int_distribution<int>(0, 3)(random));
        if (!playing)
            side.held = 0;
        SideInput input = side.held;
        if (playing && std::uniform_int_distribution<int>(0, 299)(random) == 0)
            input = static_cast<SideInput>(input | inputPause);

        if (session.canStep()) {
            const int stepIndex = session.presentStep();
            side.heard.emplace_back(stepIndex, session.advance(input));
            // A pause pressed while the session held is played in this step.
            side.played.push_back(static_cast<SideInput>(input | (side.keptPause ? inputPause : 0)));
            side.keptPause = false;
        } else {
            session.keepPause(input);
            side.keptPause = side.keptPause || (input & inputPause) != 0;
            side.holds++;
        }
        side.deepestPrediction = std::max(side.deepestPrediction, session.presentStep() - session.remoteKnown());

        Sent packet{};
        packet.isHash = false;
        SideInput unacknowledged[maxInputsPerPacket];
        const int count = session.unacknowledged(packet.first, unacknowledged);
        packet.inputs.assign(unacknowledged, unacknowledged + count);
        packet.acknowledged = session.remoteKnown();
        post(1 - sideIndex, packet, frameNumber, now, false);
        int hashStep = 0;
        std::uint64_t hash = 0;
        while (session.takeHashToSend(hashStep, hash)) {
            Sent sentHash{};
            sentHash.isHash = true;
            sentHash.step = hashStep;
            sentHash.hash = hash;
            post(1 - sideIndex, sentHash, frameNumber, now, true);
        }

        // The side ahead slows by an eighth of a frame, as the game does.
        side.nextFrame = now + 8 + (session.leadInHalfSteps() > 2 ? 1 : 0);
    }

    Wire wire;
    std::mt19937 random;
    int order = 0;
};

const std::vector<Wire> wires = {
    {"in time", 0, 0, 0, 0, 0, false, 0, 0, 0},
    {"a 50 ms round trip", 1, 1, 0, 0, 0, false, 0, 0, 0},
    {"a 150 ms round trip with jitter, out of order", 4, 3, 0, 0, 0, false, 0, 0, 0},
    {"3 % lost", 2, 1, 3, 0, 0, false, 0, 0, 0},
    {"lost in bursts", 2, 0, 0, 97, 9, false, 0, 0, 0},
    {"duplicated and reordered", 2, 2, 0, 0, 0, true, 0, 0, 0},
    {"cut for 3 s", 2, 0, 0, 0, 0, false, 200, 180, 0},
    {"the joiner 40 frames late", 2, 0, 0, 0, 0, false, 0, 0, 40},
    {"everything at once", 4, 3, 3, 150, 12, true, 300, 60, 10},
};

TEST(RollbackSession, BothSidesEndWithTheMatchTheInputsMakeWhateverTheWireDoes)
{
    for (const Wire& wire : wires) {
        for (unsigned seed : {1u, 2u, 3u}) {
            Play play(wire, seed);
            play.run(900, true);
            // The players let go; the wire stays as it is until everything is known.
            play.run(300, false);
            const std::string what = std::string(wire.name) + ", seed " + std::to_string(seed);

            RollbackSession& host = play.sides[0].session;
            RollbackSession& joiner = play.sides[1].session;
            const int common = std::min(host.confirmedStep(), joiner.confirmedStep());
            ASSERT_GT(common, 600) << what << ": the match went on";
            EXPECT_LE(std::abs(host.presentStep() - joiner.presentStep()), maxPredictedSteps) << what;

            // Each side's match once both inputs are known is the one the
            // inputs each side played make.
            const std::vector<SideInput>& left = play.sides[0].played;
            const std::vector<SideInput>& right = play.sides[1].played;
            ASSERT_GE(static_cast<int>(left.size()), host.confirmedStep()) << what;
            EXPECT_EQ(host.confirmedMatch(), reference(left, right, host.confirmedStep())) << what;
            EXPECT_EQ(joiner.confirmedMatch(), reference(left, right, joiner.confirmedStep())) << what;
            // The shown match is the present step's, mended: with the
            // players still, what each predicted is what came.
            if (host.remoteKnown() >= host.presentStep()) {
                EXPECT_EQ(host.shown(), reference(left, right, host.presentStep())) << what;
            }
            if (joiner.remoteKnown() >= joiner.presentStep()) {
                EXPECT_EQ(joiner.shown(), reference(left, right, joiner.presentStep())) << what;
            }

            // They compared, and agreed.
            int differing = 0;
            EXPECT_FALSE(host.takeDifference(differing)) << what << ": step " << differing;
            EXPECT_FALSE(joiner.takeDifference(differing)) << what << ": step " << differing;
            EXPECT_GE(host.agreedComparisons(), 9) << what;
            EXPECT_GE(joiner.agreedComparisons(), 9) << what;

            if (wire.delayFrames > 0) {
                EXPECT_GT(host.deepestReplay() + joiner.deepestReplay(), 0) << what << ": predictions were mended";
            }
            for (const Side& side : play.sides) {
                EXPECT_LE(side.deepestPrediction, maxPredictedSteps) << what;
                EXPECT_LE(side.session.deepestReplay(), maxPredictedSteps) << what;
                // Each step heard once, in order.
                for (std::size_t i = 0; i < side.heard.size(); i++)
                    ASSERT_EQ(side.heard[i].first, static_cast<int>(i)) << what;
            }
        }
    }
}

TEST(RollbackSession, TheSideAheadSlowsUntilNeitherPredictsMoreThanTheLinkNeeds)
{
    // The joiner starts late: without keeping in time, the host would stay
    // 8 steps ahead, predicting all it may and holding every few frames.
    struct Case {
        int delayFrames;
        int lateStart;
    };
    for (const Case& test : {Case{0, 40}, Case{1, 60}, Case{4, 30}}) {
        Wire wire{"late", test.delayFrames, 0, 0, 0, 0, false, 0, 0, test.lateStart};
        Play play(wire, 7);
        play.run(900, true);
        const int holdsBefore = play.sides[0].holds + play.sides[1].holds;
        play.run(600, true);
        const std::string what = "delay " + std::to_string(test.delayFrames) + ", late " + std::to_string(test.lateStart);
        EXPECT_EQ(play.sides[0].holds + play.sides[1].holds, holdsBefore) << what << ": held once in time";
        for (const Side& side : play.sides) {
            const int predicted = side.session.presentStep() - side.session.remoteKnown();
            EXPECT_LE(predicted, test.delayFrames + 2) << what;
            EXPECT_LE(std::abs(side.session.leadInHalfSteps()), 3) << what;
        }
    }
}

// The events of a match played from `left` and `right`: the steps of the
// right paddle's returns and of the goals.
struct Heard {
    std::vector<int> returns;
    std::vector<int> goals;
    std::vector<int> walls;
};

void note(Heard& heard, int stepIndex, const StepEvents& events)
{
    for (int e = 0; e < events.count; e++) {
        if (events.list[e].kind == EventKind::paddleReturn)
            heard.returns.push_back(stepIndex);
        if (events.list[e].kind == EventKind::goal)
            heard.goals.push_back(stepIndex);
        if (events.list[e].kind == EventKind::wall)
            heard.walls.push_back(stepIndex);
    }
}

Heard referenceEvents(const std::vector<SideInput>& left, const std::vector<SideInput>& right)
{
    Heard heard;
    Match match = newMatch();
    for (std::size_t s = 0; s < left.size(); s++) {
        const StepOutcome outcome = step(match, stepInput(left[s], right[s]));
        note(heard, static_cast<int>(s), outcome.events);
        match = outcome.match;
    }
    return heard;
}

// The right paddle reaches the ball just in time, its player holding it
// down; the host learns six steps late that they let go four steps before
// the ball came, and the paddle missed it. The host heard the return as it
// first showed it, once; the steps played again are not heard again; the
// goal that came of the miss is heard as it is first shown; the court shown
// is mended.
TEST(RollbackSession, EachEventIsHeardOnceForTheStepAsFirstShown)
{
    const int steps = 240;
    const int lateBy = 6;
    const std::vector<SideInput> left(steps, 0);
    std::vector<SideInput> reaching, away;
    int contact = -1;
    for (int start = 0; start < 150 && contact < 0; start++) {
        reaching.assign(steps, 0);
        for (int s = start; s < steps; s++)
            reaching[static_cast<std::size_t>(s)] = inputDown;
        const Heard reached = referenceEvents(left, reaching);
        if (reached.returns.empty())
            continue;
        away = reaching;
        for (int s = reached.returns[0] - 4; s < steps; s++)
            away[static_cast<std::size_t>(s)] = 0;
        if (referenceEvents(left, away).returns.empty())
            contact = reached.returns[0];
    }
    ASSERT_GT(contact, lateBy) << "the fixture's paddle reaches the ball just in time";
    const Heard missed = referenceEvents(left, away);
    ASSERT_FALSE(missed.goals.empty());
    ASSERT_GT(missed.goals[0], contact);

    RollbackSession host(0, newMatch());
    Heard heard;
    for (int s = 0; s < steps; s++) {
        const int arrived = s - lateBy;
        if (arrived >= 0) {
            ASSERT_EQ(host.receiveInputs(arrived, &away[static_cast<std::size_t>(arrived)], 1, s),
                      InputsVerdict::taken);
        }
        ASSERT_TRUE(host.canStep()) << s;
        note(heard, s, host.advance(left[static_cast<std::size_t>(s)]));
    }
    EXPECT_EQ(heard.returns, std::vector<int>{contact}) << "the return, as first shown, heard once";
    EXPECT_EQ(heard.goals, missed.goals) << "each goal heard once, as first shown";
    EXPECT_EQ(heard.walls, missed.walls) << "each bounce heard once";
    EXPECT_EQ(host.shown().scores[0], 1) << "the court shown is mended";
    EXPECT_GE(host.deepestReplay(), lateBy);
}

// What the session refuses changes nothing: a gap, steps beyond the window,
// bits no input has, an acknowledgement of steps not yet taken.
TEST(RollbackSession, RefusesInputsOutsideTheWindowAndChangesNothing)
{
    struct Case {
        const char* what;
        int first;
        std::vector<SideInput> inputs;
        int acknowledged;
        InputsVerdict verdict;
    };
    const std::vector<Case> cases = {
        {"the next inputs", 10, {1, 1}, 15, InputsVerdict::taken},
        {"inputs known already", 4, {0, 0, 0, 0}, 15, InputsVerdict::stale},
        {"as far as may be predicted", 10, std::vector<SideInput>(13, 0), 15, InputsVerdict::taken},
        {"beyond what may be predicted", 10, std::vector<SideInput>(14, 0), 15, InputsVerdict::refused},
        {"a gap before them", 11, {1}, 15, InputsVerdict::refused},
        {"a bit no input has", 10, {16}, 15, InputsVerdict::refused},
        {"an acknowledgement of steps not taken", 10, {1}, 16, InputsVerdict::refused},
        {"a negative acknowledgement", 10, {1}, -1, InputsVerdict::refused},
        {"a negative step", -1, {0}, 15, InputsVerdict::refused},
        {"more than a packet carries", 0, std::vector<SideInput>(maxInputsPerPacket + 1, 0), 15, InputsVerdict::refused},
    };
    for (const Case& test : cases) {
        RollbackSession session(0, newMatch());
        for (int s = 0; s < 15; s++) {
            if (s < 10) {
                const SideInput none = 0;
                session.receiveInputs(s, &none, 1, s);
            }
            session.advance(inputUp);
        }
        const Match before = session.shown();
        const int knownBefore = session.remoteKnown();
        EXPECT_EQ(session.receiveInputs(test.first, test.inputs.data(), static_cast<int>(test.inputs.size()),
                                        test.acknowledged),
                  test.verdict)
            << test.what;
        if (test.verdict != InputsVerdict::taken) {
            EXPECT_EQ(session.shown(), before) << test.what;
            EXPECT_EQ(session.remoteKnown(), knownBefore) << test.what;
        } else {
            EXPECT_EQ(session.remoteKnown(), test.first + static_cast<int>(test.inputs.size())) << test.what;
        }
    }
}

// Eight steps predicted: the session holds rather than predict a ninth,
// and a pause pressed while it holds is played in the next step.
TEST(RollbackSession, HoldsBeyondEightPredictedStepsAndKeepsAPausePressedMeanwhile)
{
    RollbackSession session(1, newMatch());
    for (int s = 0; s < maxPredictedSteps; s++) {
        ASSERT_TRUE(session.canStep()) << s;
        session.advance(0);
    }
    EXPECT_FALSE(session.canStep());
    const Match held = session.shown();
    EXPECT_TRUE(session.advance(inputDown).count == 0);
    EXPECT_EQ(session.shown(), held) << "a held step moves nothing";
    session.keepPause(inputPause);

    const SideInput none = 0;
    ASSERT_EQ(session.receiveInputs(0, &none, 1, 0), InputsVerdict::taken);
    ASSERT_TRUE(session.canStep());
    const StepEvents events = session.advance(0);
    ASSERT_EQ(events.count, 1);
    EXPECT_EQ(events.list[0].kind, EventKind::paused);
    EXPECT_EQ(session.shown().phase, Phase::paused);
    int first = 0;
    SideInput sent[maxInputsPerPacket];
    ASSERT_EQ(session.unacknowledged(first, sent), maxPredictedSteps + 1);
    EXPECT_EQ(sent[maxPredictedSteps] & inputPause, inputPause) << "the other side is told of the pause";
}

// What is predicted of the other side: the keys it held stay held, but a
// press of the pause (or a pad lost) is a moment, not something to expect
// again, or the court would flicker between paused and not.
TEST(RollbackSession, PredictsTheKeysHeldButNotAPressAgain)
{
    struct Case {
        const char* what;
        SideInput last;
        Phase phase;
        int rightPaddleY;
    };
    const std::vector<Case> cases = {
        {"down held", inputDown, Phase::playing, 240 + 3 * 6},
        {"up held", inputUp, Phase::playing, 240 - 3 * 6},
        {"the pause pressed", inputPause, Phase::paused, 240},
        {"a pad lost", inputPadLost, Phase::paused, 240},
        {"down held and the pause pressed", inputDown | inputPause, Phase::paused, 240},
    };
    for (const Case& test : cases) {
        RollbackSession session(0, newMatch());
        ASSERT_EQ(session.receiveInputs(0, &test.last, 1, 0), InputsVerdict::taken);
        for (int s = 0; s < 6; s++)
            session.advance(0);
        EXPECT_EQ(session.shown().phase, test.phase) << test.what;
        EXPECT_EQ(session.shown().paddles[1].y, test.rightPaddleY) << test.what;
    }
}

// A pause pressed on one side pauses both at the same step, and the one
// who did not press it is mended to it even having predicted play.
TEST(RollbackSession, APauseIsAnInputOfItsStepOnBothSides)
{
    RollbackSession host(0, newMatch());
    RollbackSession joiner(1, newMatch());
    for (int s = 0; s < 30; s++) {
        const SideInput hostInput = s == 12 ? inputPause : inputDown;
        host.advance(hostInput);
        joiner.advance(0);
        // The joiner hears of the host's steps three late.
        if (s >= 3) {
            int first = 0;
            SideInput inputs[maxInputsPerPacket];
            const int count = host.unacknowledged(first, inputs);
            joiner.receiveInputs(first, inputs, count, host.remoteKnown());
            const int joinerCount = joiner.unacknowledged(first, inputs);
            host.receiveInputs(first, inputs, joinerCount, joiner.remoteKnown());
        }
    }
    EXPECT_EQ(host.shown().phase, Phase::paused);
    EXPECT_EQ(joiner.shown().phase, Phase::paused);
    EXPECT_EQ(host.shown(), joiner.shown());
}

// A difference found by the hashes: the host's match is taken, checked
// first, and play goes on from it with the inputs kept.
TEST(RollbackSession, TakesTheHostsMatchOnADifference)
{
    RollbackSession joiner(1, newMatch());
    RollbackSession host(0, newMatch());
    for (int s = 0; s < 130; s++) {
        const SideInput none = 0;
        const SideInput down = s % 3 == 0 ? inputDown : 0;
        host.advance(down);
        joiner.advance(0);
        host.receiveInputs(s, &none, 1, s + 1);
        joiner.receiveInputs(s, &down, 1, s + 1);
    }
    const Match* kept = host.matchAt(120);
    ASSERT_NE(kept, nullptr);
    Match wrong = *kept;
    wrong.scores[0] = 7;

    struct Case {
        const char* what;
        int step;
        Match match;
        bool taken;
    };
    Match wrongStep = *kept;
    wrongStep.stepNumber = 119;
    Match otherRules = *kept;
    otherRules.pointsToWin = 5;
    const std::vector<Case> cases = {
        {"a step not yet known on both sides", 180, *kept, false},
        {"a match of another step", 120, wrongStep, false},
        {"a match of other rules", 120, otherRules, false},
        {"the host's match", 120, *kept, true},
    };
    for (const Case& test : cases) {
        RollbackSession copy = joiner;
        copy.takeMatch(120, wrong);  // what this side wrongly had
        const Match before = copy.shown();
        EXPECT_EQ(copy.takeMatch(test.step, test.match), test.taken) << test.what;
        if (test.taken)
            EXPECT_EQ(copy.shown(), host.shown()) << test.what;
        else
            EXPECT_EQ(copy.shown(), before) << test.what;
    }
}

// The hashes: each compared step sent once, a difference found whichever
// hash comes first, a hash for a step outside the window dropped.
TEST(RollbackSession, ComparesEachSecondsHashOnceWhicheverComesFirst)
{
    RollbackSession session(0, newMatch());
    for (int s = 0; s < 125; s++) {
        const SideInput none = 0;
        session.advance(0);
        session.receiveInputs(s, &none, 1, s + 1);
    }
    int stepIndex = 0;
    std::uint64_t hash = 0;
    std::vector<int> sent;
    while (session.takeHashToSend(stepIndex, hash))
        sent.push_back(stepIndex);
    EXPECT_EQ(sent, (std::vector<int>{60, 120}));
    EXPECT_EQ(hash, matchHash(*session.matchAt(120)));

    EXPECT_TRUE(session.receiveHash(60, matchHash(*session.matchAt(60))));
    EXPECT_FALSE(session.receiveHash(60, 1)) << "said once already";
    EXPECT_TRUE(session.receiveHash(120, 1));
    EXPECT_FALSE(session.receiveHash(90, 1)) << "not a compared step";
    EXPECT_FALSE(session.receiveHash(600, 1)) << "beyond the steps taken";
    EXPECT_EQ(session.agreedComparisons(), 1);
    ASSERT_TRUE(session.takeDifference(stepIndex));
    EXPECT_EQ(stepIndex, 120);
    EXPECT_FALSE(session.takeDifference(stepIndex));

    // The other's hash before this side's own.
    RollbackSession late(1, newMatch());
    const SideInput none = 0;
    for (int s = 0; s < 55; s++) {
        late.advance(0);
        late.receiveInputs(s, &none, 1, s + 1);
    }
    EXPECT_FALSE(late.receiveHash(60, 5)) << "beyond the steps taken";
    for (int s = 55; s < 55 + maxPredictedSteps && late.canStep(); s++)
        late.advance(0);
    EXPECT_TRUE(late.receiveHash(60, 5));
    EXPECT_FALSE(late.takeDifference(stepIndex)) << "nothing to compare yet";
    for (int s = 55; s < 63; s++)
        late.receiveInputs(s, &none, 1, 63);
    ASSERT_TRUE(late.takeDifference(stepIndex));
    EXPECT_EQ(stepIndex, 60);
}

}  // namespace
