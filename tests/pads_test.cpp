// The real game with game controllers: SDL's own virtual pads, attached
// inside the game's process by the library the test preloads
// (support/virtual_pads.c), moving the paddles as the keys do, plugged in and
// out during play, pausing and resuming the game, ending it while paused,
// and asked to rumble on a return. The pause is seen on the screen, pixel for
// pixel, and its frames are counted through the benchmark's show clock.
#include "desktop_play.h"
#include "game_run.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"
#include "virtual_pads.h"

#include <SDL_gamecontroller.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int dpadUp = SDL_CONTROLLER_BUTTON_DPAD_UP;
constexpr int dpadDown = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
constexpr int startButton = SDL_CONTROLLER_BUTTON_START;
constexpr int backButton = SDL_CONTROLLER_BUTTON_BACK;
constexpr int stickY = SDL_CONTROLLER_AXIS_LEFTY;

// The game with virtual pads (`atStart` of them plugged in as it starts)
// and the show clock loaded, in a 640 x 480 window, with `options` more.
struct PadGame {
    explicit PadGame(int atStart, const std::vector<std::string>& options = {})
        : padsAtStart(atStart), game(withWindow(options), 1, withShowClock(pads.environment(atStart)))
    {
    }
    static std::vector<std::string> withWindow(std::vector<std::string> options)
    {
        options.insert(options.begin(), "--windowed");
        return options;
    }
    std::vector<std::string> withShowClock(std::vector<std::string> environment)
    {
        for (const std::string& entry : showClockEnvironment(shows.file("shows")))
            environment.push_back(entry);
        return environment;
    }
    // Served as a player does: Start on the first pad, or Space with none.
    bool ready()
    {
        return game.waitUntilReady() && pads.waitForNote("ready", 20) &&
               serveAsAPlayer(
                   [this] {
                       if (padsAtStart == 0) {
                           tapKey("space", 0.05);
                           return;
                       }
                       // Held over a few of SDL's updates, as tap() below does.
                       pads.button(0, SDL_CONTROLLER_BUTTON_START, true);
                       sleepSeconds(0.1);
                       pads.button(0, SDL_CONTROLLER_BUTTON_START, false);
                   },
                   [this] { return game.court(); }, "the game's window");
    }
    int paddle(Side side) { return paddleTop(game.screenshot(), side); }

    VirtualPads pads;
    int padsAtStart;
    GameDirectory shows{"pad-shows"};
    GameRun game;
};

// Screenshots until `done`, for up to `seconds`.
bool seen(PadGame& play, double seconds, const std::function<bool(const Image&)>& done, Image& shot)
{
    bool happened = false;
    shot = watchUntil(play.game, seconds, done, happened);
    return happened;
}

bool paddlesAt(const Image& shot, int left, int right)
{
    return paddleTop(shot, leftSide) == left && paddleTop(shot, rightSide) == right;
}

std::string paddlesOf(const Image& shot)
{
    return "left paddle at " + std::to_string(paddleTop(shot, leftSide)) + ", right at " +
           std::to_string(paddleTop(shot, rightSide));
}

// A virtual pad's buttons are read as they are at each of SDL's updates, so
// a press is held over a few steps.
bool tap(VirtualPads& pads, int pad, int button)
{
    if (!pads.button(pad, button, true))
        return false;
    sleepSeconds(0.1);
    return pads.button(pad, button, false);
}

bool tapStart(VirtualPads& pads, int pad)
{
    return tap(pads, pad, startButton);
}

// ---------------------------------------------------------------------------
// Each pad says which side it plays: its player number and its light, and
// the court, for a moment, low on that side.

// Whether the court shows a pad's note on a side: its panel's top rows, low
// on the court, in the panel's colour.
bool showsPadNote(const Image& court, Side side)
{
    const int left = side == leftSide ? 70 : 390;
    int panel = 0;
    for (int y = 402; y < 410; y++)
        for (int x = left; x < left + 180; x++)
            panel += court.at(x, y) == panelColour();
    return panel > 180 * 8 * 9 / 10;
}

TEST(PadSides, EachPadIsNumberedAndLitForItsSideAndTheCourtSaysWhichForAMoment)
{
    PadGame play(2);
    ASSERT_TRUE(play.game.waitUntilReady());
    ASSERT_TRUE(play.pads.waitForNote("ready", 20));
    // The last player index and light each pad was given are its side's.
    for (int pad = 0; pad < 2; pad++) {
        const std::string player = "player " + std::to_string(pad) + " ";
        const std::string light = "led " + std::to_string(pad) + " ";
        const std::string wantedLight = light + (pad == 0 ? "0 64 255" : "255 32 0");
        EXPECT_TRUE(play.pads.waitForNote(wantedLight, 10)) << "pad " << pad;
        std::string lastPlayer, lastLight;
        for (const std::string& note : play.pads.notes()) {
            if (note.rfind(player, 0) == 0)
                lastPlayer = note;
            if (note.rfind(light, 0) == 0)
                lastLight = note;
        }
        EXPECT_EQ(lastPlayer, player + std::to_string(pad));
        EXPECT_EQ(lastLight, wantedLight);
    }
    // Both notes on the still court, then gone within some 2 s.
    std::optional<Image> court = play.game.court();
    ASSERT_TRUE(court);
    EXPECT_TRUE(showsPadNote(*court, leftSide) && showsPadNote(*court, rightSide)) << keep(*court, "pad-notes");
    const double deadline = nowSeconds() + 6;
    while (court && (showsPadNote(*court, leftSide) || showsPadNote(*court, rightSide)) && nowSeconds() < deadline) {
        sleepSeconds(0.05);
        court = play.game.court();
    }
    ASSERT_TRUE(court);
    EXPECT_FALSE(showsPadNote(*court, leftSide) || showsPadNote(*court, rightSide)) << keep(*court, "pad-notes-stay");
    EXPECT_TRUE(showsControls(*court)) << "the controls stay until the serve; " << keep(*court, "controls");

    // A pad plugged in later says so too, on the side it takes.
    ASSERT_TRUE(play.pads.detach(1));
    ASSERT_TRUE(play.pads.attach(2));
    ASSERT_TRUE(play.pads.waitForNote("led 2 255 32 0", 10));
    bool shown = false;
    const Image shot = watchUntil(play.game, 5, [](const Image& picture) {
        std::string why;
        const std::optional<Image> shrunk = shrinkBlocks(picture, 1, why);
        return shrunk && showsPadNote(*shrunk, rightSide);
    }, shown);
    EXPECT_TRUE(shown) << keep(shot, "pad-note-later");
    play.game.end();
}

// ---------------------------------------------------------------------------
// Moving.

struct MoveCase {
    const char* name;
    int pad;  // which of two pads plugged in at the start: 0 plays left, 1 right
    int button;  // held, or -1
    int stick;   // the stick's y held at
    Side side;
    int endY;
};

void PrintTo(const MoveCase& move, std::ostream* out)
{
    *out << move.name;
}

class PadMove : public testing::TestWithParam<MoveCase> {};

TEST_P(PadMove, TakesItsPaddleToTheEndOfItsSideThreeRowsAStep)
{
    const MoveCase& move = GetParam();
    PadGame play(2);
    ASSERT_TRUE(play.ready());
    const Side other = move.side == leftSide ? rightSide : leftSide;

    std::vector<int> seenAt = {paddleStartY};
    auto onItsWay = [&](const Image& shot) {
        const int y = paddleTop(shot, move.side);
        if (y >= 0 && y != seenAt.back())
            seenAt.push_back(y);
        return y == move.endY && paddleTop(shot, other) == paddleStartY;
    };
    const double pressed = nowSeconds();
    ASSERT_TRUE(move.button >= 0 ? play.pads.button(move.pad, move.button, true)
                                 : play.pads.axis(move.pad, stickY, move.stick));
    Image shot;
    const bool arrived = seen(play, 10, onItsWay, shot);
    const double took = nowSeconds() - pressed;
    EXPECT_TRUE(arrived) << paddlesOf(shot) << "; " << keep(shot, "held");

    // 3 rows a step from 240, one way only, at 60 steps a second: the 80
    // steps to the top take 1.33 s, the 70 to the bottom 1.17 s.
    bool steady = true;
    for (std::size_t i = 1; i < seenAt.size(); i++)
        steady = steady && seenAt[i] % 3 == 0 && (seenAt[i] > seenAt[i - 1]) == (move.endY > paddleStartY);
    std::ostringstream places;
    for (int y : seenAt)
        places << " " << y;
    EXPECT_TRUE(steady) << "the paddle seen at" << places.str();
    const double steps = std::abs(move.endY - paddleStartY) / 3.0;
    EXPECT_GE(took, 0.9 * steps / 60) << "the paddle went faster than 3 rows a step";

    // Let go, it stays.
    ASSERT_TRUE(move.button >= 0 ? play.pads.button(move.pad, move.button, false)
                                 : play.pads.axis(move.pad, stickY, 0));
    sleepSeconds(0.3);
    shot = play.game.screenshot();
    EXPECT_EQ(paddleTop(shot, move.side), move.endY) << "after letting go; " << keep(shot, "let-go");
    play.game.end();
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, PadMove,
    testing::Values(MoveCase{"FirstPadsDpadUp", 0, dpadUp, 0, leftSide, 0},
                    MoveCase{"FirstPadsDpadDown", 0, dpadDown, 0, leftSide, paddleLowestY},
                    MoveCase{"SecondPadsDpadUp", 1, dpadUp, 0, rightSide, 0},
                    MoveCase{"SecondPadsStickDown", 1, -1, 20000, rightSide, paddleLowestY},
                    MoveCase{"FirstPadsStickUp", 0, -1, -32768, leftSide, 0}),
    [](const testing::TestParamInfo<MoveCase>& testCase) { return std::string(testCase.param.name); });

TEST(Pads, StickMovesOnlyBeyondHalfItsTravel)
{
    PadGame play(1);
    ASSERT_TRUE(play.ready());
    for (int within : {-16000, 16000, -16384, 16384}) {
        ASSERT_TRUE(play.pads.axis(0, stickY, within));
        sleepSeconds(0.4);
        EXPECT_EQ(play.paddle(leftSide), paddleStartY) << "the stick at " << within;
    }
    ASSERT_TRUE(play.pads.axis(0, stickY, -17000));
    sleepSeconds(0.4);
    const int up = play.paddle(leftSide);
    EXPECT_GE(up, 0);
    EXPECT_LT(up, paddleStartY - 30) << "the stick at -17000";
    ASSERT_TRUE(play.pads.axis(0, stickY, 17000));
    sleepSeconds(0.4);
    EXPECT_GT(play.paddle(leftSide), up + 30) << "the stick at 17000";
    play.game.end();
}

// Both ways held count as both keys held: up, then down, in one step, so a
// paddle at the top is kept at 3, as with Q and A held.
TEST(Pads, BothWaysHeldAreBothKeysHeld)
{
    PadGame play(1);
    ASSERT_TRUE(play.ready());
    ASSERT_TRUE(play.pads.button(0, dpadUp, true));
    Image shot;
    ASSERT_TRUE(seen(play, 10, [](const Image& s) { return paddleTop(s, leftSide) == 0; }, shot))
        << paddlesOf(shot);
    ASSERT_TRUE(play.pads.axis(0, stickY, 30000));
    sleepSeconds(0.5);
    EXPECT_EQ(play.paddle(leftSide), 3) << "the D-pad up and the stick down held";
    ASSERT_TRUE(play.pads.button(0, dpadUp, false));
    ASSERT_TRUE(play.pads.axis(0, stickY, 0));
    // And the keys beside the pad.
    tapKey("a", 0.3);
    sleepSeconds(0.2);
    EXPECT_GT(play.paddle(leftSide), 3 + 30) << "the A key beside the pad";
    play.game.end();
}

// ---------------------------------------------------------------------------
// Plugged in and out.

TEST(Pads, PlugInTakesAFreeSideAThirdWaitsAndUnpluggingPauses)
{
    PadGame play(0);
    ASSERT_TRUE(play.ready());
    Image shot;

    // Plugged in during play: the first plays left, the second right.
    ASSERT_TRUE(play.pads.attach(0));
    ASSERT_TRUE(play.pads.button(0, dpadDown, true));
    EXPECT_TRUE(seen(play, 5, [](const Image& s) { return paddlesAt(s, paddleLowestY, paddleStartY); }, shot))
        << "the first pad plugged in: " << paddlesOf(shot) << "; " << keep(shot, "first");
    ASSERT_TRUE(play.pads.attach(1));
    ASSERT_TRUE(play.pads.button(1, dpadUp, true));
    EXPECT_TRUE(seen(play, 5, [](const Image& s) { return paddlesAt(s, paddleLowestY, 0); }, shot))
        << "the second pad plugged in: " << paddlesOf(shot) << "; " << keep(shot, "second");
    ASSERT_TRUE(play.pads.button(0, dpadDown, false));
    ASSERT_TRUE(play.pads.button(1, dpadUp, false));

    // A third moves nothing while both sides are taken, and its Start,
    // having no paddle, does not pause the game.
    ASSERT_TRUE(play.pads.attach(2));
    ASSERT_TRUE(play.pads.button(2, dpadUp, true));
    sleepSeconds(0.5);
    shot = play.game.screenshot();
    EXPECT_TRUE(paddlesAt(shot, paddleLowestY, 0)) << "the third pad: " << paddlesOf(shot);
    ASSERT_TRUE(tapStart(play.pads, 2));
    sleepSeconds(0.3);
    const Image afterStart = play.game.screenshot();
    EXPECT_GT(pausedGlyphsMissing(afterStart), 0) << "Start on the third pad paused the game; "
                                                  << keep(afterStart, "third-start");
    EXPECT_TRUE(seen(play, 1.5, [&afterStart](const Image& s) { return !samePicture(s, afterStart); }, shot))
        << "the game stood still after Start on the third pad; " << keep(shot, "third-start-still");

    // The first unplugged mid-press: the game pauses, and the third takes the
    // left side, moving it once play goes on.
    ASSERT_TRUE(play.pads.button(0, dpadDown, true));
    ASSERT_TRUE(play.pads.detach(0));
    sleepSeconds(0.3);
    const Image paused = play.game.screenshot();
    EXPECT_EQ(pausedGlyphsMissing(paused), 0) << "PAUSED not written; " << keep(paused, "unplugged");
    EXPECT_FALSE(seen(play, 1.5, [&paused](const Image& s) { return !samePicture(s, paused); }, shot))
        << "the game played on after a pad was unplugged; " << keep(shot, "unplugged-moved");
    ASSERT_TRUE(tapStart(play.pads, 2));
    EXPECT_TRUE(seen(play, 5, [](const Image& s) { return paddleTop(s, leftSide) == 0; }, shot))
        << "the third pad on the free side after Start: " << paddlesOf(shot) << "; " << keep(shot, "third");
    // The keyboard plays on beside the pads.
    tapKey("l", 0.3);
    sleepSeconds(0.2);
    EXPECT_GT(play.paddle(rightSide), 30) << "the L key after a pad went";
    play.game.end();
}

// A pad SDL does not know plays once the player maps it, as in every SDL
// game, through SDL_GAMECONTROLLERCONFIG; unmapped, it moves nothing.
struct MappingCase {
    const char* name;
    bool mapped;
    int endY;  // of the left paddle, its pad's button 3 held
};

void PrintTo(const MappingCase& mapping, std::ostream* out)
{
    *out << mapping.name;
}

class PadMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(PadMapping, AnUnknownPadPlaysOnlyWithAMappingOfItsOwn)
{
    const MappingCase& mapping = GetParam();
    VirtualPads pads;
    std::vector<std::string> environment = pads.environment();
    const std::string guid = VirtualPads::unknownPadGuid();
    ASSERT_FALSE(guid.empty());
    // Its buttons in another order than SDL's own: the D-pad's down is its
    // fourth button.
    if (mapping.mapped)
        environment.push_back("SDL_GAMECONTROLLERCONFIG=" + guid +
                              ",rally's unknown test pad,start:b0,dpup:b2,dpdown:b3,lefty:a1,platform:Linux,");
    GameRun game({"--windowed"}, 1, environment);
    ASSERT_TRUE(game.waitUntilPlaying());
    ASSERT_TRUE(pads.waitForNote("ready", 20));
    ASSERT_TRUE(pads.attachUnknown(0));
    sleepSeconds(0.2);
    ASSERT_TRUE(pads.button(0, 3, true));
    bool arrived = false;
    const Image shot =
        watchUntil(game, 3, [&mapping](const Image& s) { return paddleTop(s, leftSide) == mapping.endY; }, arrived);
    if (mapping.endY == paddleStartY) {
        sleepSeconds(0.5);
        EXPECT_EQ(paddleTop(game.screenshot(), leftSide), paddleStartY) << "an unmapped pad moved the paddle";
    }
    EXPECT_TRUE(arrived) << paddlesOf(shot) << "; " << keep(shot, "mapping");
    game.end();
}

INSTANTIATE_TEST_SUITE_P(
    WithAndWithout, PadMapping,
    testing::Values(MappingCase{"MappedInSDL_GAMECONTROLLERCONFIG", true, paddleLowestY},
                    MappingCase{"Unmapped", false, paddleStartY}),
    [](const testing::TestParamInfo<MappingCase>& testCase) { return std::string(testCase.param.name); });

// ---------------------------------------------------------------------------
// The pause.

struct PauseCase {
    const char* name;
    std::function<bool(VirtualPads&)> press;
};

void PrintTo(const PauseCase& pause, std::ostream* out)
{
    *out << pause.name;
}


class PadPause : public testing::TestWithParam<PauseCase> {};

TEST_P(PadPause, PausesWithPausedAcrossTheCourtAndResumesWithNoBurst)
{
    PadGame play(2);
    ASSERT_TRUE(play.ready());
    sleepSeconds(0.5);  // the ball off the middle, where PAUSED will show

    const double askedAt = nowSeconds();
    ASSERT_TRUE(GetParam().press(play.pads));
    Image shot;
    const bool pausedShown =
        seen(play, 2, [](const Image& s) { return differencesFromOpeningCourt(s, true).empty(); }, shot);
    EXPECT_TRUE(pausedShown) << differencesFromOpeningCourt(shot, true) << " " << keep(shot, "paused");
    const Image paused = shot;

    // Nothing moves and no point is scored, though the ball would have passed
    // a goal line within the wait; the paddle keys move nothing either.
    {
        HeldKey down("a");
        Image moved;
        EXPECT_FALSE(seen(play, 3, [&paused](const Image& s) { return !samePicture(s, paused); }, moved))
            << "the paused game moved; " << keep(moved, "moved");
    }
    // And the game sleeps between its steps, as while it plays, using a small
    // part of a core: not spinning for as long as the pause lasts, nor
    // keeping the X server busy with its requests. (Measured with no
    // screenshots taken, which would keep the server busy themselves.)
    const double pausedShare = processorShareWithTheXServer(play.game.program.pid(), 1);
    EXPECT_LT(pausedShare, mostIdleShare) << "of a core used by the game and the X server while paused";
    const double resumedAt = nowSeconds();
    ASSERT_TRUE(GetParam().press(play.pads));
    EXPECT_EQ(playWentOnFrom(paused, resumedAt, [&play] { return std::optional<Image>(play.game.screenshot()); }),
              "");
    sleepSeconds(0.3);
    shot = play.game.screenshot();
    EXPECT_TRUE(scoresAreNil(shot)) << keep(shot, "resumed");
    Image plain;
    EXPECT_TRUE(seen(play, 2, [](const Image& s) { return differencesFromOpeningCourt(s).empty(); }, plain))
        << "PAUSED still shown after play went on: " << differencesFromOpeningCourt(plain) << " "
        << keep(plain, "resumed");
    const double endedAt = nowSeconds();
    play.game.end();

    // The paused court was drawn and shown once, not each step of the pause.
    const int duringPause = pagesShown(play.shows.file("shows"), askedAt + 0.3, resumedAt);
    EXPECT_EQ(duringPause, 0) << "pages shown while paused";
    EXPECT_GT(pagesShown(play.shows.file("shows"), resumedAt, endedAt), 10) << "pages shown after the pause";
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, PadPause,
    testing::Values(PauseCase{"StartOnTheFirstPad", [](VirtualPads& pads) { return tapStart(pads, 0); }},
                    PauseCase{"StartOnTheSecondPad", [](VirtualPads& pads) { return tapStart(pads, 1); }},
                    PauseCase{"Space",
                              [](VirtualPads&) {
                                  pressKey("space");
                                  releaseKey("space");
                                  return true;
                              }}),
    [](const testing::TestParamInfo<PauseCase>& testCase) { return std::string(testCase.param.name); });

TEST(Pads, BackEndsTheGameOnlyWhilePaused)
{
    PadGame play(1);
    ASSERT_TRUE(play.ready());
    ASSERT_TRUE(play.pads.button(0, backButton, true));
    sleepSeconds(0.5);
    ASSERT_TRUE(play.game.program.running()) << "Back ended a game in play" << play.game.howItEnded();
    ASSERT_TRUE(play.pads.button(0, backButton, false));
    const Image playing = play.game.screenshot();
    sleepSeconds(0.2);
    EXPECT_FALSE(samePicture(playing, play.game.screenshot())) << "Back paused the game";

    ASSERT_TRUE(tapStart(play.pads, 0));
    sleepSeconds(0.3);
    ASSERT_TRUE(play.pads.button(0, backButton, true));
    play.game.expectCleanEnd(play.game.program.waitForEnd(10), "after Back while paused");
}

// ---------------------------------------------------------------------------
// The rumble.

// The ball, served to the right and down from (320, 240), turns at the
// bottom and meets the right window at rows 396 to 384 (148 to 154 steps
// after the serve): the right paddle held between 357 and 423 returns it.
// Pad `pad`'s D-pad takes it there soon after the serve: held down until it
// is seen at 372, and back while a busy machine's late screenshots let it
// go too far.
bool placeForTheReturn(PadGame& play, int pad, Image& shot)
{
    for (int tries = 0; tries < 4; tries++) {
        shot = play.game.screenshot();
        const int at = paddleTop(shot, rightSide);
        if (at > 357 && at < 423)
            return true;
        const bool down = at <= 357;
        const int button = down ? dpadDown : dpadUp;
        if (!play.pads.button(pad, button, true))
            return false;
        seen(
            play, 5,
            [down](const Image& s) { return down ? paddleTop(s, rightSide) >= 372 : paddleTop(s, rightSide) <= 408; },
            shot);
        if (!play.pads.button(pad, button, false))
            return false;
        sleepSeconds(0.1);
    }
    return false;
}

// The left paddle, held at the top, then misses the ball, which scores on
// the left (step 457, as in the sound's scripted rally).
TEST(Pads, AReturnRumblesTheReturningSidesPadAndAGoalNone)
{
    PadGame play(2);
    ASSERT_TRUE(play.ready());
    ASSERT_TRUE(play.pads.button(0, dpadUp, true));
    Image shot;
    ASSERT_TRUE(placeForTheReturn(play, 1, shot)) << "the right paddle not placed for the return: " << paddlesOf(shot);
    for (const std::string& note : play.pads.notes())
        ASSERT_NE(note.rfind("rumble", 0), 0u) << "a rumble before any return: " << note;

    // The return: the right pad rumbles, from 100 to 200 ms; the left does
    // not, nor either at the goal, read until well after it.
    bool scored = false;
    shot = watchUntil(play.game, 15, [](const Image& s) { return !scoresAreNil(s); }, scored);
    ASSERT_TRUE(scored) << "no goal within 15 s; " << keep(shot, "no-goal");
    sleepSeconds(0.5);
    const std::vector<std::string> notes = play.pads.notes();
    play.game.end();
    int rumbles = 0;
    std::int64_t startedAt = -1, stoppedAt = -1;
    for (const std::string& note : notes) {
        std::istringstream words(note);
        std::string word;
        int pad = -1;
        unsigned low = 0, high = 0;
        std::int64_t ms = 0;
        if (!(words >> word >> pad >> low >> high >> ms) || word != "rumble")
            continue;
        EXPECT_EQ(pad, 1) << "the left pad rumbled: " << note;
        rumbles += low > 0 && high > 0;
        if (low > 0 && high > 0 && startedAt < 0)
            startedAt = ms;
        else if (low == 0 && high == 0 && startedAt >= 0 && stoppedAt < 0)
            stoppedAt = ms;
    }
    ASSERT_GE(startedAt, 0) << "no rumble asked of the right pad on its return";
    ASSERT_GE(stoppedAt, 0) << "the rumble never stopped";
    EXPECT_EQ(rumbles, 1) << "rumbles asked beside the return's, the goal's among them";
    EXPECT_GE(stoppedAt - startedAt, 100);
    EXPECT_LE(stoppedAt - startedAt, 200 + 40) << "(a step and SDL's own update beyond 200 ms allowed)";
}

// Against the computer on the left, the first pad plays the right paddle,
// and it is that pad that rumbles as the player returns the first serve.
TEST(Pads, AgainstTheComputerTheFirstPadPlaysTheFreeSideAndFeelsItsReturns)
{
    PadGame play(1, {"--computer=left"});
    ASSERT_TRUE(play.ready());
    Image shot;
    ASSERT_TRUE(placeForTheReturn(play, 0, shot)) << "the right paddle not placed for the return: " << paddlesOf(shot);

    sleepSeconds(2.5);
    const std::vector<std::string> notes = play.pads.notes();
    play.game.end();
    bool rumbled = false;
    for (const std::string& note : notes) {
        std::istringstream words(note);
        std::string word;
        int pad = -1;
        unsigned low = 0, high = 0;
        if (words >> word >> pad >> low >> high && word == "rumble" && pad == 0 && low > 0 && high > 0)
            rumbled = true;
    }
    EXPECT_TRUE(rumbled) << "no rumble asked of the first pad on the right's return";
}

// ---------------------------------------------------------------------------
// Files SDL would read as it starts the pads.

// SDL reads the files its environment names for the pads whole, on the
// thread that starts them: a FIFO would hold the game for ever, /dev/zero
// fill its memory, a huge file of mappings keep it for seconds. Each is
// said in one line, the pads start without it (a FIFO for a joystick device,
// which nothing overrides, keeps them off), and the game plays and ends at
// once when asked, whichever way.
struct PadFileCase {
    const char* name;
    std::string variable;
    std::string value;  // "FIFO" and "HUGE" stand for a FIFO and a sparse 1 GB file of the test's
    std::string said;   // what the line says of it, after "VARIABLE names PATH, which "
    bool padsPlay;
    const char* wayOut;  // "Escape", "close" or "SIGTERM"
};

void PrintTo(const PadFileCase& padFile, std::ostream* out)
{
    *out << padFile.name;
}

class PadFiles : public testing::TestWithParam<PadFileCase> {};

TEST_P(PadFiles, AreLookedAtFirstAndNeverHoldTheGame)
{
    const PadFileCase& padFile = GetParam();
    GameDirectory files("pad-files");
    const bool listed = padFile.value[0] == '@';
    std::string path = listed ? padFile.value.substr(1) : padFile.value;
    if (padFile.value.find("FIFO") != std::string::npos) {
        path = files.file("fifo");
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (padFile.value.find("HUGE") != std::string::npos) {
        path = files.file("mappings.txt");
        { std::ofstream create(path); }
        std::filesystem::resize_file(path, std::uintmax_t(1) << 30);
    }
    const std::string value = listed ? "@" + path : path;
    VirtualPads pads;
    std::vector<std::string> environment = pads.environment(1);
    environment.push_back(padFile.variable + "=" + value);
    GameRun game({"--windowed"}, 1, environment);
    ASSERT_TRUE(game.waitUntilPlaying());

    Image shot;
    bool arrived = false;
    if (padFile.padsPlay) {
        ASSERT_TRUE(pads.waitForNote("ready", 20)) << "SDL's game controllers never started" << game.howItEnded();
        ASSERT_TRUE(pads.button(0, dpadDown, true));
        shot = watchUntil(game, 5, [](const Image& s) { return paddleTop(s, leftSide) == paddleLowestY; }, arrived);
        EXPECT_TRUE(arrived) << "the pad: " << paddlesOf(shot) << "; " << keep(shot, "pad-files");
    } else {
        HeldKey down("a");
        shot = watchUntil(game, 5, [](const Image& s) { return paddleTop(s, leftSide) == paddleLowestY; }, arrived);
        EXPECT_TRUE(arrived) << "the A key: " << paddlesOf(shot) << "; " << keep(shot, "pad-files");
    }

    const std::string wayOut = padFile.wayOut;
    if (wayOut == "Escape") {
        HeldKey escape("Escape");
        const double pressed = nowSeconds();
        while (game.program.running() && nowSeconds() < pressed + 10)
            sleepSeconds(0.01);
    } else if (wayOut == "close") {
        EXPECT_EQ(runShell(std::string(RALLY_SEND_CLOSE) + " " + std::to_string(game.window.id)).status, 0);
    } else {
        kill(game.program.pid(), SIGTERM);
    }
    const ProgramEnd end = game.program.waitForEnd(10);
    ASSERT_FALSE(end.timedOut) << wayOut << " did not end the game within 10 s";
    EXPECT_TRUE(end.exited && end.status == 0) << wayOut << ": " << game.howItEnded();
    const std::string named = padFile.variable + " names " + path + ", which " + padFile.said;
    EXPECT_EQ(end.errorOutput, padFile.padsPlay ? "rally: " + named + "; the game controllers start without it\n"
                                                : "rally: no game controllers: " + named +
                                                      "; playing with the keyboard: name the pad's /dev/input/event "
                                                      "file there, or unset " + padFile.variable + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, PadFiles,
    testing::Values(
        PadFileCase{"MappingsFromAFifo", "SDL_GAMECONTROLLERCONFIG_FILE", "FIFO",
                    "is a FIFO, not a regular file", true, "Escape"},
        PadFileCase{"MappingsFromAGigabyteFile", "SDL_GAMECONTROLLERCONFIG_FILE", "HUGE",
                    "is 1024 MB, more than the 1024 KB such a file may hold", true, "close"},
        PadFileCase{"PadsIgnoredFromAFifo", "SDL_GAMECONTROLLER_IGNORE_DEVICES", "@FIFO",
                    "is a FIFO, not a regular file", true, "SIGTERM"},
        PadFileCase{"PadsAllowedFromDevZero", "SDL_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT", "@/dev/zero",
                    "is a character device, not a regular file", true, "Escape"},
        PadFileCase{"AJoystickDeviceThatIsAFifo", "SDL_JOYSTICK_DEVICE", "FIFO",
                    "is a FIFO, not a device", false, "close"}),
    [](const testing::TestParamInfo<PadFileCase>& testCase) { return std::string(testCase.param.name); });

// ---------------------------------------------------------------------------
// Without SDL's game controllers.

TEST(Pads, WhereSDLCannotStartThemOneLineSaysSoAndTheKeyboardPlays)
{
    VirtualPads pads;
    std::vector<std::string> environment = pads.environment(2);
    environment.push_back("RALLY_VIRTUAL_PADS_REFUSE=the test's refusal");
    GameRun game({"--windowed"}, 1, environment);
    ASSERT_TRUE(game.waitUntilPlaying());
    tapKey("a", 0.4);
    sleepSeconds(0.2);
    const Image shot = game.screenshot();
    EXPECT_GT(paddleTop(shot, leftSide), paddleStartY + 30) << "the A key; " << keep(shot, "keyboard");
    kill(game.program.pid(), SIGTERM);
    const ProgramEnd end = game.program.waitForEnd(10);
    EXPECT_TRUE(end.exited && end.status == 0) << game.howItEnded();
    EXPECT_EQ(end.errorOutput,
              "rally: no game controllers: SDL cannot start them (the test's refusal); playing with the keyboard\n");
}

}  // namespace

namespace {

// Without SDL at all (a library of its name that is no library, found
// first): one line says that neither the pads nor the sound can be had, and
// the game starts and plays with the keyboard, silently.
TEST(Pads, WithoutSDLOneLineSaysSoAndTheKeyboardPlays)
{
    GameDirectory libraries("no-sdl");
    libraries.write("libSDL2-2.0.so.0", "");
    GameRun game({"--windowed"}, 1, {"LD_LIBRARY_PATH=" + libraries.path});
    ASSERT_TRUE(game.waitUntilPlaying());
    tapKey("a", 0.4);
    sleepSeconds(0.2);
    const Image shot = game.screenshot();
    EXPECT_GT(paddleTop(shot, leftSide), paddleStartY + 30) << "the A key; " << keep(shot, "keyboard-without-sdl");
    kill(game.program.pid(), SIGTERM);
    const ProgramEnd end = game.program.waitForEnd(10);
    EXPECT_TRUE(end.exited && end.status == 0) << game.howItEnded();
    EXPECT_EQ(end.errorOutput, "rally: no game controllers and no sound: cannot load libSDL2-2.0.so.0 (" +
                                   libraries.file("libSDL2-2.0.so.0") +
                                   ": file too short); playing with the keyboard, silently: install Debian's "
                                   "libsdl2-2.0-0 for them\n");
}

}  // namespace
