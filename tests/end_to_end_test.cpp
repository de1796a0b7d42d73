// The real game, started as a player starts it, on a real X screen: what it
// shows, seen in screenshots and compared pixel for pixel with its own
// pictures as the screen shows them; real key presses; and every way of
// ending it, each leaving every bitmap destroyed once.
//
// Each test starts its own game in a scratch directory holding copies of the
// ten pictures, with the bitmap ledger loaded. A screenshot of a failed check
// is kept under /tmp/rally-end-to-end-failures and its path printed.
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;
constexpr int paddleWidth = 15;
constexpr int paddleHeight = 30;
constexpr int rightPaddleX = 625;
constexpr int paddleStartY = 240;
constexpr int paddleLowestY = 450;
constexpr int ballWidth = 32;
constexpr int ballHeight = 26;
constexpr int leftScoreX = 140;
constexpr int rightScoreX = 379;
constexpr int scoreY = 6;

enum Side { leftSide, rightSide };

const char* sideName(Side side)
{
    return side == leftSide ? "left" : "right";
}

void sleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// ---------------------------------------------------------------------------
// What the screen should show.

// The game's pictures, read from assets/ with the library's reader. Every
// picture is shown through the court's palette.
struct GamePictures {
    Picture court;
    Picture paddle;
    std::vector<Picture> ball;

    Colour shown(int index) const { return court.palette[static_cast<std::size_t>(index)]; }
};

const GamePictures& gamePictures()
{
    static const GamePictures pictures = [] {
        const std::string assets = RALLY_ASSETS;
        GamePictures loaded;
        loaded.court = readBmp(assets + "/back256.bmp");
        loaded.paddle = readBmp(assets + "/paddle.bmp");
        for (int i = 0; i < 8; i++)
            loaded.ball.push_back(readBmp(assets + "/N" + std::to_string(i) + ".bmp"));
        return loaded;
    }();
    return pictures;
}

// A score as the game prints it ("%d") in the library's default font.
const TextMask& scoreText(int score)
{
    static std::map<int, TextMask> texts;
    auto found = texts.find(score);
    if (found == texts.end())
        found = texts.emplace(score, defaultFontText(std::to_string(score))).first;
    return found->second;
}

// One frame of the game as it draws it, bottom up: the court, the paddles,
// the ball, the scores.
struct Scene {
    int leftPaddleY = paddleStartY;
    int rightPaddleY = paddleStartY;
    bool ballShown = false;
    int ballX = 0;
    int ballY = 0;
    int ballFrame = 0;
    int leftScore = 0;
    int rightScore = 0;
};

// The colour index that a sprite of the given size, its top-left at
// (left, top), puts at (x, y); 0 where it is see-through or absent.
int spriteIndex(const Picture& picture, int width, int height, int left, int top, int x, int y)
{
    const int u = x - left;
    const int v = y - top;
    if (u < 0 || v < 0 || u >= width || v >= height)
        return 0;
    return picture.at(u, v);
}

bool scoreGlyphAt(int score, int left, int x, int y)
{
    const TextMask& text = scoreText(score);
    const int u = x - left;
    const int v = y - scoreY;
    return u >= 0 && v >= 0 && u < text.width && v < text.height && text.at(u, v);
}

Colour expectedAt(const Scene& scene, int x, int y)
{
    const GamePictures& pictures = gamePictures();
    if (scoreGlyphAt(scene.leftScore, leftScoreX, x, y) || scoreGlyphAt(scene.rightScore, rightScoreX, x, y))
        return pictures.shown(0);
    if (scene.ballShown) {
        const Picture& ball = pictures.ball[static_cast<std::size_t>(scene.ballFrame)];
        if (const int index = spriteIndex(ball, ballWidth, ballHeight, scene.ballX, scene.ballY, x, y))
            return pictures.shown(index);
    }
    if (const int index = spriteIndex(pictures.paddle, paddleWidth, paddleHeight, 0, scene.leftPaddleY, x, y))
        return pictures.shown(index);
    if (const int index =
            spriteIndex(pictures.paddle, paddleWidth, paddleHeight, rightPaddleX, scene.rightPaddleY, x, y))
        return pictures.shown(index);
    return pictures.shown(pictures.court.at(x, y));
}

struct Box {
    int x;
    int y;
    int width;
    int height;
};

// The pixels of `box` (clipped to the screen) where the screenshot is not the scene.
int differences(const Image& shot, const Scene& scene, Box box)
{
    int count = 0;
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, screenHeight); y++)
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.width, screenWidth); x++)
            if (shot.at(x, y) != expectedAt(scene, x, y))
                count++;
    return count;
}

// A screenshot kept for a look after a failure; its path, for the message.
std::string keep(const Image& shot, const std::string& label)
{
    const std::string directory = "/tmp/rally-end-to-end-failures";
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "outside";
    for (char& c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-')
            c = '_';
    const std::string path = directory + "/" + name + "-" + label + ".png";
    try {
        std::filesystem::create_directories(directory);
        writePng(shot, path);
    } catch (const std::exception& failure) {
        return std::string("(screenshot not kept: ") + failure.what() + ")";
    }
    return "screenshot kept in " + path;
}

// ---------------------------------------------------------------------------
// What the screen shows.

// The ball of a game that nobody plays, both paddles at 240, after each
// update: served from (320, 240) to the right and down, turning at the top
// and bottom, the rally rules applied with each paddle after each update.
struct BallStep {
    int updates;
    int x;
    int y;
    int frame;
    int leftScore;
    int rightScore;
};

std::vector<BallStep> unplayedGame(int updates)
{
    std::vector<BallStep> steps;
    int x = 320;
    int y = 240;
    int dx = 2;
    int dy = 2;
    int leftScore = 0;
    int rightScore = 0;
    for (int n = 1; n <= updates; n++) {
        if (y > 465)
            dy = -2;
        if (y < 2)
            dy = 2;
        x += dx;
        y += dy;
        for (const int paddleY : {paddleStartY, paddleStartY}) {  // the left paddle's, then the right's
            if (std::abs(paddleY - y) <= 39) {
                if (x > 615 && x < 630)
                    dx = -2;
                if (x > 0 && x < 5)
                    dx = 2;
            }
            if (x < 0 || x > 640) {
                // Served again from the centre, towards the side that scored.
                (x < 0 ? rightScore : leftScore)++;
                dx = x < 0 ? 2 : -2;
                dy = 2;
                x = 320;
                y = 240;
            }
        }
        steps.push_back({n, x, y, n / 6 % 8, leftScore, rightScore});
    }
    return steps;
}

// The scene of that update, nobody having moved a paddle.
Scene sceneAfter(const BallStep& step)
{
    Scene scene;
    scene.ballShown = true;
    scene.ballX = step.x;
    scene.ballY = step.y;
    scene.ballFrame = step.frame;
    scene.leftScore = step.leftScore;
    scene.rightScore = step.rightScore;
    return scene;
}

struct BallSighting {
    int x;
    int y;
    int frame;
};

std::string describe(const BallSighting& ball)
{
    return "frame " + std::to_string(ball.frame) + " at (" + std::to_string(ball.x) + ", " + std::to_string(ball.y) +
           ")";
}

// Every place where one of the ball's eight pictures shows: each of its
// opaque pixels that is on the screen in its colour, and enough of them on
// the screen to tell (64: at its lowest, 14 of its 26 rows show).
std::vector<BallSighting> findBalls(const Image& shot)
{
    struct Opaque {
        int u;
        int v;
        Colour colour;
    };
    const GamePictures& pictures = gamePictures();
    std::vector<BallSighting> found;
    for (int frame = 0; frame < 8; frame++) {
        std::vector<Opaque> opaque;
        for (int v = 0; v < ballHeight; v++)
            for (int u = 0; u < ballWidth; u++)
                if (const int index = pictures.ball[static_cast<std::size_t>(frame)].at(u, v))
                    opaque.push_back({u, v, pictures.shown(index)});
        for (int top = -ballHeight + 1; top < screenHeight; top++) {
            for (int left = -ballWidth + 1; left < screenWidth; left++) {
                std::size_t seen = 0;
                bool matches = true;
                for (const Opaque& pixel : opaque) {
                    const int x = left + pixel.u;
                    const int y = top + pixel.v;
                    if (x < 0 || y < 0 || x >= screenWidth || y >= screenHeight)
                        continue;
                    if (shot.at(x, y) != pixel.colour) {
                        matches = false;
                        break;
                    }
                    seen++;
                }
                if (matches && seen >= 64)
                    found.push_back({left, top, frame});
            }
        }
    }
    return found;
}

// Every y at which a paddle's picture shows on the given side, the court
// around it.
std::vector<int> findPaddles(const Image& shot, Side side)
{
    std::vector<int> found;
    const int left = side == leftSide ? 0 : rightPaddleX;
    for (int y = 0; y <= paddleLowestY; y++) {
        Scene scene;
        (side == leftSide ? scene.leftPaddleY : scene.rightPaddleY) = y;
        bool matches = true;
        for (int v = 0; v < paddleHeight && matches; v++)
            for (int u = 0; u < paddleWidth && matches; u++)
                matches = shot.at(left + u, y + v) == expectedAt(scene, left + u, y + v);
        if (matches)
            found.push_back(y);
    }
    return found;
}

std::string describe(const std::vector<int>& values)
{
    std::string text = "{";
    for (std::size_t i = 0; i < values.size(); i++)
        text += (i > 0 ? ", " : "") + std::to_string(values[i]);
    return text + "}";
}

// The score printed on a side, 0 to 9, read as the 8 x 8 cell that shows
// exactly that digit of the default font over the court; -1 when the cell
// shows none of them.
int shownScore(const Image& shot, Side side)
{
    const int left = side == leftSide ? leftScoreX : rightScoreX;
    for (int score = 0; score <= 9; score++) {
        Scene scene;
        (side == leftSide ? scene.leftScore : scene.rightScore) = score;
        if (differences(shot, scene, {left, scoreY, 8, 8}) == 0)
            return score;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// The game, started and ended.

class GameRun {
    struct ScratchDirectory {
        ScratchDirectory()
        {
            char pattern[] = "/tmp/rally-end-to-end-XXXXXX";
            path = mkdtemp(pattern);
            copyGamePictures(path);
        }
        ~ScratchDirectory() { std::filesystem::remove_all(path); }
        std::string path;
    };

    ScratchDirectory scratch;  // made before the game starts, removed after it has gone

public:
    GameRun() : program(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(ledger())) {}

    std::string ledger() const { return scratch.path + "/ledger.txt"; }

    // Waits for the game's 640 x 480 window and for its first frame (until
    // then the window shows the pages cleared to one colour), and points at
    // the window so that it has the keyboard. False, with a failure
    // recorded, when either does not come.
    bool waitUntilPlaying()
    {
        const std::optional<GameWindow> place =
            waitForGameWindow("rally", screenWidth, screenHeight, 20, [this] { return program.running(); });
        if (!place) {
            if (!program.running())
                ADD_FAILURE() << "the game exited before its window appeared" << howItEnded();
            else
                ADD_FAILURE() << "no window named rally showing 640x480 pixels appeared within 20 s";
            return false;
        }
        window = *place;
        pointAt(window.x + screenWidth / 2, window.y + screenHeight / 2);
        const double deadline = nowSeconds() + 20;
        Image shot;
        do {
            shot = screenshot();
            const Colour first = shot.pixels.front();
            if (std::any_of(shot.pixels.begin(), shot.pixels.end(), [&](const Colour& c) { return c != first; }))
                return true;
            sleepSeconds(0.05);
        } while (nowSeconds() < deadline && program.running());
        ADD_FAILURE() << "the game's window showed one colour only for 20 s" << howItEnded() << "; "
                      << keep(shot, "opening");
        return false;
    }

    // Nothing while the game runs; else how it ended.
    std::string howItEnded()
    {
        if (program.running())
            return "";
        const ProgramEnd end = program.waitForEnd(0);
        return "; the game has ended, " +
               (end.exited ? "with status " + std::to_string(end.status) : "by signal " + std::to_string(end.signal)) +
               ", writing \"" + end.errorOutput + "\"";
    }

    // What the window shows now.
    Image screenshot() const { return crop(captureScreen(), window.x, window.y, screenWidth, screenHeight); }

    // Asks the game to end with SIGTERM and expects it to end cleanly.
    void end()
    {
        kill(program.pid(), SIGTERM);
        expectCleanEnd(program.waitForEnd(10), "after SIGTERM");
    }

    // Status 0 from its normal shutdown, quiet, and the ledger shows the 13
    // video bitmaps of the game (three pages of 640x480: two display pages
    // and the court; eight ball frames; two paddles) each destroyed once.
    void expectCleanEnd(const ProgramEnd& end, const std::string& how) const
    {
        ASSERT_FALSE(end.timedOut) << how << ": still running after 10 s (then killed)";
        EXPECT_TRUE(end.exited && end.status == 0)
            << how << ": "
            << (end.exited ? "exit status " + std::to_string(end.status)
                           : "ended by signal " + std::to_string(end.signal));
        EXPECT_EQ(end.errorOutput, "") << how;
        // And the ten pictures as the reader returned them, memory bitmaps
        // of their own sizes (the paddle's picture is read once per paddle).
        const std::map<std::string, int> gameBitmaps = {
            {"video 640x480", 3}, {"video 32x26", 8},  {"video 15x30", 2},
            {"memory 640x480", 1}, {"memory 32x26", 8}, {"memory 15x30", 2}};
        std::map<std::string, int> made;
        std::map<std::string, int> destroyedOnce;
        for (const LedgerEntry& entry : readBitmapLedger(ledger())) {
            made[entry.kind + " " + entry.size]++;
            if (entry.destroyed == 1)
                destroyedOnce[entry.kind + " " + entry.size]++;
        }
        EXPECT_EQ(made, gameBitmaps) << how << ": the bitmaps made, by kind and size";
        EXPECT_EQ(destroyedOnce, gameBitmaps) << how << ": those of them destroyed exactly once";
    }

    Program program;
    GameWindow window;
};

// Takes screenshots until `done` says yes of one, for up to `timeoutSeconds`;
// gives the last one taken.
Image watchUntil(const GameRun& game, double timeoutSeconds, const std::function<bool(const Image&)>& done,
                 bool& happened)
{
    const double deadline = nowSeconds() + timeoutSeconds;
    Image shot;
    do {
        shot = game.screenshot();
        happened = done(shot);
        if (happened)
            break;
    } while (nowSeconds() < deadline);
    return shot;
}

// ---------------------------------------------------------------------------
// What the game shows.

TEST(EndToEnd, CourtShowsThroughItsOwnPalette)
{
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());
    const Image shot = game.screenshot();

    // Everything but the ball is the court, the paddles at their start and the
    // two zeros: whatever differs must fit in one ball's box.
    int wrong = 0;
    int left = screenWidth;
    int top = screenHeight;
    int right = -1;
    int bottom = -1;
    std::ostringstream examples;
    for (int y = 0; y < screenHeight; y++) {
        for (int x = 0; x < screenWidth; x++) {
            const Colour expected = expectedAt(Scene{}, x, y);
            if (shot.at(x, y) == expected)
                continue;
            if (wrong++ < 3)
                examples << " (" << x << ", " << y << ") is " << describe(shot.at(x, y)) << " not "
                         << describe(expected) << ";";
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    EXPECT_TRUE(right - left < ballWidth && bottom - top < ballHeight)
        << wrong << " pixels differ from the court, from (" << left << ", " << top << ") to (" << right << ", "
        << bottom << "), more than the ball covers;" << examples.str() << " " << keep(shot, "court");
    game.end();
}

TEST(EndToEnd, BallFollowsTheServedCourseWithItsAnimation)
{
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());
    const std::vector<BallStep> steps = unplayedGame(900);

    // Watched until it has turned at the bottom (113 updates) and come up a
    // little, each sighting must be a place on the course of a game nobody
    // plays, later than the one before, with that update's picture, its
    // see-through pixels showing the court.
    std::vector<int> updatesSeen = {0};
    int unseen = 0;
    bool failed = false;
    auto followed = [&](const Image& shot) {
        const std::vector<BallSighting> balls = findBalls(shot);
        if (balls.empty()) {
            unseen++;  // it may be off the screen but for a sliver, or gone past the goal line
            return false;
        }
        const std::string label = "sighting-" + std::to_string(updatesSeen.size());
        if (balls.size() > 1) {
            ADD_FAILURE() << balls.size() << " balls on the screen; " << keep(shot, label);
            failed = true;
            return true;
        }
        const BallSighting& ball = balls[0];
        for (std::size_t i = static_cast<std::size_t>(updatesSeen.back()); i < steps.size(); i++) {
            const BallStep& step = steps[i];
            if (step.x != ball.x || step.y != ball.y)
                continue;
            const int wrong = differences(shot, sceneAfter(step), {step.x, step.y, ballWidth, ballHeight});
            EXPECT_EQ(ball.frame, step.frame)
                << "the ball's picture after " << step.updates << " updates; " << keep(shot, label);
            EXPECT_EQ(wrong, 0) << "pixels of the ball's box after " << step.updates << " updates; "
                                << keep(shot, label);
            updatesSeen.push_back(step.updates);
            failed = ball.frame != step.frame || wrong != 0;
            return failed || step.updates > 125;
        }
        ADD_FAILURE() << "the ball, " << describe(ball) << ", is not on the served course after "
                      << updatesSeen.back() << " updates; " << keep(shot, label);
        failed = true;
        return true;
    };
    bool done = false;
    const Image shot = watchUntil(game, 15, followed, done);
    EXPECT_TRUE(done && !failed) << "updates seen: " << describe(updatesSeen) << "; " << keep(shot, "last");
    EXPECT_LE(unseen, 3) << "screenshots without the ball";
    game.end();
}

TEST(EndToEnd, LeftScoresOneWhenNobodyPlays)
{
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());
    Image shot = game.screenshot();
    ASSERT_EQ(shownScore(shot, leftSide), 0) << keep(shot, "start");
    ASSERT_EQ(shownScore(shot, rightSide), 0) << keep(shot, "start");

    // The first serve goes to the right, where nobody meets it: a point for
    // the left after 161 updates. Until then the left shows 0, then 1; the
    // right shows 0 all along.
    std::vector<int> leftSeen;
    bool scored = false;
    shot = watchUntil(
        game, 20,
        [&](const Image& now) {
            const int left = shownScore(now, leftSide);
            const int right = shownScore(now, rightSide);
            if (leftSeen.empty() || leftSeen.back() != left)
                leftSeen.push_back(left);
            EXPECT_EQ(right, 0) << keep(now, "right-score");
            return left != 0 || right != 0;
        },
        scored);
    EXPECT_TRUE(scored) << "the left score is still 0 after 20 s; " << keep(shot, "no-goal");
    EXPECT_EQ(leftSeen, (std::vector<int>{0, 1})) << "the left scores seen, in order; " << keep(shot, "goal");
    game.end();
}

struct PaddleKeyCase {
    const char* key;
    Side side;
    int endY;
};

void PrintTo(const PaddleKeyCase& held, std::ostream* out)
{
    *out << held.key << " takes the " << sideName(held.side) << " paddle to " << held.endY;
}

class EndToEndPaddleKey : public testing::TestWithParam<PaddleKeyCase> {};

TEST_P(EndToEndPaddleKey, HeldKeyTakesItsPaddleToTheEndOfItsSide)
{
    const PaddleKeyCase& held = GetParam();
    const Side other = held.side == leftSide ? rightSide : leftSide;
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());

    // The paddle's whole column, bar where the ball is: the court, with the
    // paddle at `y` and nowhere else.
    auto columnDifferences = [](const Image& shot, Side side, int y) {
        Scene scene;
        (side == leftSide ? scene.leftPaddleY : scene.rightPaddleY) = y;
        const std::vector<BallSighting> balls = findBalls(shot);
        if (balls.size() == 1) {
            scene.ballShown = true;
            scene.ballX = balls[0].x;
            scene.ballY = balls[0].y;
            scene.ballFrame = balls[0].frame;
        }
        return differences(shot, scene, {side == leftSide ? 0 : rightPaddleX, 0, paddleWidth, screenHeight});
    };
    auto inPlace = [&](const Image& shot) {
        return findPaddles(shot, held.side) == std::vector<int>{held.endY} &&
               findPaddles(shot, other) == std::vector<int>{paddleStartY} &&
               columnDifferences(shot, held.side, held.endY) == 0;
    };

    // On its way it moves in steps of 3 rows from 240, one way only.
    std::vector<int> seen = {paddleStartY};
    auto onItsWay = [&](const Image& shot) {
        const std::vector<int> paddles = findPaddles(shot, held.side);
        if (paddles.size() == 1 && paddles[0] != seen.back())
            seen.push_back(paddles[0]);
        return inPlace(shot);
    };
    bool arrived = false;
    Image shot;
    {
        HeldKey key(held.key);
        shot = watchUntil(game, 15, onItsWay, arrived);
    }
    const bool downwards = held.endY > paddleStartY;
    bool steadySteps = true;
    for (std::size_t i = 1; i < seen.size(); i++)
        steadySteps = steadySteps && seen[i] % 3 == 0 && (seen[i] > seen[i - 1]) == downwards;
    EXPECT_TRUE(steadySteps) << "the " << sideName(held.side) << " paddle seen at " << describe(seen);
    EXPECT_TRUE(arrived) << "holding " << held.key << " for 15 s: the " << sideName(held.side) << " paddle at "
                         << describe(findPaddles(shot, held.side)) << ", the " << sideName(other) << " one at "
                         << describe(findPaddles(shot, other)) << "; " << keep(shot, "held");

    // Let go, it stays where it is.
    sleepSeconds(0.3);
    bool stayed = false;
    shot = watchUntil(game, 5, inPlace, stayed);
    EXPECT_TRUE(stayed) << "after letting go of " << held.key << ": the " << sideName(held.side) << " paddle at "
                        << describe(findPaddles(shot, held.side)) << "; " << keep(shot, "released");
    game.end();
}

INSTANTIATE_TEST_SUITE_P(EachKey, EndToEndPaddleKey,
                         testing::Values(PaddleKeyCase{"q", leftSide, 0}, PaddleKeyCase{"a", leftSide, paddleLowestY},
                                         PaddleKeyCase{"p", rightSide, 0},
                                         PaddleKeyCase{"l", rightSide, paddleLowestY}),
                         [](const testing::TestParamInfo<PaddleKeyCase>& testCase) {
                             return std::string("Key_") + testCase.param.key;
                         });

// Whichever side a paddle is on, the rally rules look at its y only: the
// left paddle returns the ball at the right window as the right one does.
struct ReturnCase {
    const char* name;
    Side side;
    const char* downKey;
    const char* upKey;
};

void PrintTo(const ReturnCase& player, std::ostream* out)
{
    *out << player.name;
}

class EndToEndReturn : public testing::TestWithParam<ReturnCase> {};

TEST_P(EndToEndReturn, PaddleInReachReturnsTheBallAtTheRightWindow)
{
    const ReturnCase& player = GetParam();
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());

    // The served ball reaches the right window (x 616) after 148 updates, at y
    // 396, and goes on to 628 at 384: a paddle at 372 to 420 is within 39 rows
    // of it all the way. The down key takes the paddle there from 240.
    constexpr int meetY = 396;
    constexpr int reach = 24;
    int paddleY = paddleStartY;
    Image shot;
    {
        HeldKey down(player.downKey);
        const double deadline = nowSeconds() + 10;
        while (paddleY < meetY - reach && nowSeconds() < deadline) {
            shot = game.screenshot();
            const std::vector<int> paddles = findPaddles(shot, player.side);
            if (paddles.size() == 1)
                paddleY = paddles[0];
        }
    }
    // Released, it stops; a nudge or two puts it right if it went too far.
    for (int nudges = 0;; nudges++) {
        sleepSeconds(0.1);  // for the key's release to reach the game
        shot = game.screenshot();
        const std::vector<int> paddles = findPaddles(shot, player.side);
        ASSERT_EQ(paddles.size(), 1u) << player.name << " at " << describe(paddles) << "; "
                                      << keep(shot, "placing");
        paddleY = paddles[0];
        if (std::abs(paddleY - meetY) <= reach || nudges == 10)
            break;
        tapKey(paddleY < meetY ? player.downKey : player.upKey, 0.02);
    }
    ASSERT_LE(std::abs(paddleY - meetY), reach) << player.name << " at " << paddleY << "; "
                                                << keep(shot, "placed");

    // All that while the ball must still have been on its way to the right.
    const std::vector<BallSighting> before = findBalls(shot);
    ASSERT_EQ(before.size(), 1u) << keep(shot, "placed");
    const std::vector<BallStep> steps = unplayedGame(160);
    ASSERT_TRUE(std::any_of(steps.begin(), steps.end(),
                            [&](const BallStep& step) {
                                return step.x == before[0].x && step.y == before[0].y && step.x < 616;
                            }))
        << "the paddle was in place too late: the ball is " << describe(before[0]) << "; " << keep(shot, "placed");

    // Coming back: seen further left than before, with neither side scoring.
    // (Unreturned, it would be served again from the centre to the left, but
    // with a point for the left.)
    std::optional<BallSighting> last;
    bool returned = false;
    shot = watchUntil(
        game, 15,
        [&](const Image& now) {
            const int left = shownScore(now, leftSide);
            const int right = shownScore(now, rightSide);
            EXPECT_EQ(left, 0) << "a point for the left: the ball was not returned; " << keep(now, "scored");
            EXPECT_EQ(right, 0) << keep(now, "scored");
            if (left != 0 || right != 0)
                return true;
            const std::vector<BallSighting> balls = findBalls(now);
            if (balls.size() != 1)
                return false;
            const bool backwards = last && balls[0].x < last->x;
            last = balls[0];
            return backwards;
        },
        returned);
    EXPECT_TRUE(returned) << "the ball was not seen coming back within 15 s; " << keep(shot, "not-back");
    game.end();
}

INSTANTIATE_TEST_SUITE_P(EachSide, EndToEndReturn,
                         testing::Values(ReturnCase{"RightPaddle", rightSide, "l", "p"},
                                         ReturnCase{"LeftPaddle", leftSide, "a", "q"}),
                         [](const testing::TestParamInfo<ReturnCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// ---------------------------------------------------------------------------
// Ending the game.

TEST(EndToEnd, EscapeEndsTheGameWithinASecond)
{
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());
    const double pressed = nowSeconds();
    HeldKey escape("Escape");
    while (game.program.running() && nowSeconds() < pressed + 10)
        sleepSeconds(0.002);
    const double took = nowSeconds() - pressed;
    escape.release();
    game.expectCleanEnd(game.program.waitForEnd(5), "after Escape");
    EXPECT_LT(took, 1.0) << "seconds from pressing Escape to the game's end";
}

struct OutsideRequest {
    const char* name;
    std::function<void(GameRun&)> send;
};

void PrintTo(const OutsideRequest& request, std::ostream* out)
{
    *out << request.name;
}

class EndToEndOutsideRequest : public testing::TestWithParam<OutsideRequest> {};

TEST_P(EndToEndOutsideRequest, EndsTheGameThroughItsNormalShutdown)
{
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());
    GetParam().send(game);
    game.expectCleanEnd(game.program.waitForEnd(10), std::string("after ") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    EachRequest, EndToEndOutsideRequest,
    testing::Values(OutsideRequest{"CloseButton",
                                   [](GameRun& game) {
                                       const CommandResult sent = runShell(std::string(RALLY_SEND_CLOSE) + " " +
                                                                           std::to_string(game.window.id));
                                       EXPECT_EQ(sent.status, 0) << "send_close";
                                   }},
                    OutsideRequest{"Sigint", [](GameRun& game) { kill(game.program.pid(), SIGINT); }},
                    OutsideRequest{"Sigterm", [](GameRun& game) { kill(game.program.pid(), SIGTERM); }}),
    [](const testing::TestParamInfo<OutsideRequest>& testCase) { return std::string(testCase.param.name); });

}  // namespace
