// The court's sizes and places, named once for the rules, the drawing and the
// tests. Every place is the top-left corner of what is drawn there, in court
// pixels: x to the right, y downwards, (0, 0) at the top-left corner.
#pragma once

constexpr int courtWidth = 640;
constexpr int courtHeight = 480;

// The paddles: one at each side edge, moved 3 rows a step within the court.
constexpr int paddleWidth = 15;
constexpr int paddleHeight = 30;
constexpr int leftPaddleX = 0;
constexpr int rightPaddleX = courtWidth - paddleWidth;  // 625
constexpr int paddleStartY = 240;
constexpr int paddleStep = 3;
constexpr int paddleLowestY = courtHeight - paddleHeight;  // 450

// The ball: eight pictures, each shown for six steps, moving two pixels a
// step along each axis once served from the centre.
constexpr int ballWidth = 32;
constexpr int ballHeight = 26;
constexpr int ballPictures = 8;
constexpr int stepsPerBallPicture = 6;
constexpr int ballSpeed = 2;
constexpr int serveX = 320;
constexpr int serveY = 240;

// The ball turns where its row, before the step's move, is below the lowest
// (its picture then dips 12 rows below the court) or above the highest.
constexpr int ballLowestRow = 465;
constexpr int ballHighestRow = 2;

// A paddle returns the ball while the ball's column lies strictly inside a
// side's window and the paddle's top row is fewer than 40 rows from the
// ball's. A ball past a goal line scores for the other side.
constexpr int leftWindowOpen = 0;     // x > 0 ...
constexpr int leftWindowClose = 5;    // ... and x < 5
constexpr int rightWindowOpen = 615;  // x > 615 ...
constexpr int rightWindowClose = 630; // ... and x < 630
constexpr int paddleReach = 40;
constexpr int leftGoalLine = 0;             // x < 0 is a goal for the right
constexpr int rightGoalLine = courtWidth;   // x > 640 one for the left

// The scores' top-left corners, printed in the library's 8 x 8 font.
constexpr int leftScoreX = 140;
constexpr int rightScoreX = 379;
constexpr int scoreY = 6;
