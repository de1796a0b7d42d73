// An installed game, started as a player starts it: the command on the PATH,
// run from / (so that nothing but the command can lead it to its pictures),
// on a real X screen. It must show the court and the paddles at their start,
// pixel for pixel as its own pictures show them, and end with status 0 when
// Escape is pressed.
//
// The command is the one named by RALLY_COMMAND; tests/install_test.sh runs
// this program once for each way of installing the game.
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;
constexpr int paddleWidth = 15;
constexpr int paddleHeight = 30;
constexpr int paddleStartY = 240;
constexpr int rightPaddleX = 625;
constexpr int ballWidth = 32;
constexpr int ballHeight = 26;
constexpr int leftScoreX = 140;
constexpr int rightScoreX = 379;
constexpr int scoreY = 6;

// The opening scene but for the ball: the court through its own palette, the
// two paddles at their start, see-through where the paddle picture has
// colour 0, and the two scores of 0 in colour 0.
class OpeningScene {
public:
    OpeningScene()
        : court(readBmp(std::string(RALLY_ASSETS) + "/back256.bmp")),
          paddle(readBmp(std::string(RALLY_ASSETS) + "/paddle.bmp")),
          zero(defaultFontText("0"))
    {
    }

    Colour at(int x, int y) const
    {
        if (scoreAt(leftScoreX, x, y) || scoreAt(rightScoreX, x, y))
            return court.palette[0];
        for (const int left : {0, rightPaddleX}) {
            const int u = x - left;
            const int v = y - paddleStartY;
            if (u >= 0 && v >= 0 && u < paddleWidth && v < paddleHeight && paddle.at(u, v) != 0)
                return court.palette[static_cast<std::size_t>(paddle.at(u, v))];
        }
        return court.palette[static_cast<std::size_t>(court.at(x, y))];
    }

private:
    bool scoreAt(int left, int x, int y) const
    {
        const int u = x - left;
        const int v = y - scoreY;
        return u >= 0 && v >= 0 && u < zero.width && v < zero.height && zero.at(u, v);
    }

    Picture court;
    Picture paddle;
    TextMask zero;
};

std::string describe(const ProgramEnd& end)
{
    if (end.timedOut)
        return "still running after the wait (then killed)";
    return (end.exited ? "exit status " + std::to_string(end.status) : "ended by signal " + std::to_string(end.signal)) +
           ", stderr \"" + end.errorOutput + "\"";
}

TEST(InstalledGame, ShowsTheCourtAndPaddlesAndEndsOnEscape)
{
    const char* command = std::getenv("RALLY_COMMAND");
    ASSERT_NE(command, nullptr) << "RALLY_COMMAND names no installed command";
    const OpeningScene scene;

    Program game(command, "/", {});
    const std::optional<GameWindow> window = waitForGameWindow("rally", screenWidth, screenHeight, 30);
    ASSERT_TRUE(window) << "no window named rally showing 640x480 pixels within 30 s; the game: "
                        << describe(game.waitForEnd(0));
    pointAt(window->x + screenWidth / 2, window->y + screenHeight / 2);

    // Until its first frame the window shows the cleared pages; then all but
    // the ball is the opening scene, so whatever differs fits in one ball.
    const double deadline = nowSeconds() + 30;
    int wrong = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool shown = false;
    do {
        const Image shot = crop(captureScreen(), window->x, window->y, screenWidth, screenHeight);
        wrong = 0;
        left = screenWidth;
        top = screenHeight;
        right = -1;
        bottom = -1;
        for (int y = 0; y < screenHeight; y++)
            for (int x = 0; x < screenWidth; x++)
                if (shot.at(x, y) != scene.at(x, y)) {
                    wrong++;
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        shown = right - left < ballWidth && bottom - top < ballHeight;
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (!shown && nowSeconds() < deadline && game.running());
    EXPECT_TRUE(shown) << wrong << " pixels differ from the court and paddles, from (" << left << ", " << top
                       << ") to (" << right << ", " << bottom << "), more than the ball covers";

    tapKey("Escape", 0.3);
    const ProgramEnd end = game.waitForEnd(20);
    EXPECT_TRUE(end.exited && end.status == 0 && end.errorOutput.empty())
        << "after Escape: " << describe(end);
}

}  // namespace
