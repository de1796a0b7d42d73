// What the game's screen should show, worked out from the game's own
// pictures as the screen shows them: the court, the paddles, the ball and the
// scores drawn as the game draws a frame, to compare screenshots with. A
// screenshot of a failed check is kept under /tmp/rally-end-to-end-failures.
#pragma once

#include "screen_capture.h"

#include <string>
#include <vector>

inline constexpr int screenWidth = 640;
inline constexpr int screenHeight = 480;
inline constexpr int paddleWidth = 15;
inline constexpr int paddleHeight = 30;
inline constexpr int rightPaddleX = 625;
inline constexpr int paddleStartY = 240;
inline constexpr int paddleLowestY = 450;
inline constexpr int ballWidth = 32;
inline constexpr int ballHeight = 26;
inline constexpr int leftScoreX = 140;
inline constexpr int rightScoreX = 379;
inline constexpr int scoreY = 6;

// The game's pictures, read from assets/ with the library's reader. Every
// picture is shown through the court's palette.
struct GamePictures {
    Picture court;
    Picture paddle;
    std::vector<Picture> ball;

    Colour shown(int index) const { return court.palette[static_cast<std::size_t>(index)]; }
};

const GamePictures& gamePictures();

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

// The colour the scene shows at (x, y) of the screen.
Colour expectedAt(const Scene& scene, int x, int y);

struct Box {
    int x;
    int y;
    int width;
    int height;
};

// The pixels of `box` (clipped to the screen) where the screenshot is not the scene.
int differences(const Image& shot, const Scene& scene, Box box);

// Where a screenshot of the whole court is not the court at the start of a
// game (the paddles at 240, both scores 0, no ball): the count of such
// pixels, the box around them, and the first few of them.
struct OffCourt {
    int wrong = 0;
    int left = screenWidth;
    int top = screenHeight;
    int right = -1;
    int bottom = -1;
    std::string examples;

    // True when all of them fit in one ball's box: what differs is the ball.
    bool fitsInTheBall() const { return right - left < ballWidth && bottom - top < ballHeight; }
    std::string describe() const;
};
OffCourt offCourt(const Image& shot);

// A screenshot kept for a look after a failure; its path, for the message.
std::string keep(const Image& shot, const std::string& label);
