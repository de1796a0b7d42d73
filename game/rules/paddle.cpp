/*
 * Moves first, then clamps: from 450, down gives 453, then 450.
 */
#include "rules/paddle.h"

void Paddle::moveUp()
{
    y -= paddleStep;
    if (y < 0)
        y = 0;
}

void Paddle::moveDown()
{
    y += paddleStep;
    if (y > paddleLowestY)
        y = paddleLowestY;
}
