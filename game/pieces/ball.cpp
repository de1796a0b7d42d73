#include "pieces/ball.h"

#include "pictures/pictures.h"
#include "screen/screen.h"

Ball::Ball() : Ball(readBallPictures()) {}

Ball::Ball(const std::array<Picture, 8>& pictures) : x(0), y(0), dx(0), dy(0), frame(0), tick(0), frames{}
{
    // The eight pictures share the court's colours, so the palettes they
    // carry are never installed.
    try {
        for (std::size_t i = 0; i < 8; i++) {
            frames[i] = createFrameBitmap(32, 26, "a frame of the ball's picture");
            copyPicture(pictures[i], frames[i]);
        }
    } catch (...) {
        destroyFrames();
        throw;
    }
}

Ball::~Ball()
{
    destroyFrames();
}

void Ball::destroyFrames()
{
    for (BITMAP*& picture : frames) {
        if (picture != nullptr)
            destroy_bitmap(picture);
        picture = nullptr;
    }
}

void Ball::serve(int toLeft)
{
    dx = toLeft == 0 ? 2 : -2;
    dy = 2;
    x = 320;
    y = 240;
}

void Ball::update()
{
    // Both turns look at the row before the move: the ball reaches 466, its
    // picture dipping 12 rows below the screen, and 0.
    if (y > 465)
        dy = -2;
    if (y < 2)
        dy = 2;
    x += dx;
    y += dy;

    tick++;
    if (tick == 6) {
        frame++;
        tick = 0;
    }
    if (frame == 8)
        frame = 0;
}

void Ball::draw()
{
    acquire_bitmap(frames[frame]);
    draw_sprite(pages[currentPage], frames[frame], x, y);
    release_bitmap(frames[frame]);
}
