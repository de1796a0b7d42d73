#include "rules/ball.h"

#include "rules/court.h"

void Ball::serve(int toLeft)
{
    dx = toLeft == 0 ? ballSpeed : -ballSpeed;
    dy = ballSpeed;
    x = serveX;
    y = serveY;
}

void Ball::update()
{
    // Both turns look at the row before the move: the ball reaches 466, its
    // picture dipping 12 rows below the court, and 0.
    if (y > ballLowestRow)
        dy = -ballSpeed;
    if (y < ballHighestRow)
        dy = ballSpeed;
    x += dx;
    y += dy;

    tick++;
    if (tick == stepsPerBallPicture) {
        frame++;
        tick = 0;
    }
    if (frame == ballPictures)
        frame = 0;
}

BallContact Ball::testPaddle(int paddleY, int side, bool ownEdgeOnly)
{
    BallContact contact = BallContact::none;
    // By the game's own rule the paddle's side plays no part: either paddle
    // within reach of the ball returns it in either window.
    if (paddleY < y + paddleReach && paddleY + paddleReach > y) {
        const int dxBefore = dx;
        if (x > rightWindowOpen && x < rightWindowClose && (!ownEdgeOnly || side == 1))
            dx = -ballSpeed;
        if (x < leftWindowClose && x > leftWindowOpen && (!ownEdgeOnly || side == 0))
            dx = ballSpeed;
        if (dx != dxBefore)
            contact = BallContact::returned;
    }

    // Past a goal line, the ball goes back to the centre towards the side
    // that scored.
    if (x < leftGoalLine) {
        serve(0);
        contact = BallContact::pastLeft;
    }
    if (x > rightGoalLine) {
        serve(1);
        contact = BallContact::pastRight;
    }
    return contact;
}
