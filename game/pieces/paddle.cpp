/*
 * Holds one bat's row and its own bitmap, which the constructor fills and the destructor frees,
 * and draws it at either edge.
 */
#include "pieces/paddle.h"

#include "pictures/pictures.h"
#include "screen/screen.h"

Paddle::Paddle() : Paddle(readPaddlePicture()) {}

// The picture's own palette is not used: the screen shows it through the court's.
Paddle::Paddle(const Picture& picture) : y(240), sprite(createFrameBitmap(15, 30, "a paddle's picture"))
{
    copyPicture(picture, sprite);
}

Paddle::~Paddle()
{
    destroy_bitmap(sprite);
}

void Paddle::moveUp()
{
    y -= 3;
    // From 240, steps of 3 land exactly on 0, and one more gives -3, put back to 0.
    if (y < 0)
        y = 0;
}

void Paddle::moveDown()
{
    y += 3;
    if (y > 450)
        y = 450;
}

void Paddle::draw(int side)
{
    acquire_bitmap(sprite);
    if (side == 0)
        draw_sprite(pages[currentPage], sprite, 0, y);
    if (side == 1)
        draw_sprite(pages[currentPage], sprite, 625, y);
    release_bitmap(sprite);
}
