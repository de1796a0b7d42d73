/*
 * Draws one fixed frame with plain library calls and, where a page cannot be flipped, enlarges it
 * through memory onto the screen.
 */
#include "library_floor.h"

#include <cstring>

void drawFloorFrame(BITMAP* page, const FloorScene& scene)
{
    // The copy covers the whole page, so nothing of the frame drawn there before remains.
    blit(scene.background, page, 0, 0, 0, 0, 640, 480);
    draw_sprite(page, scene.leftPaddle, 0, scene.leftPaddleY);
    draw_sprite(page, scene.rightPaddle, 625, scene.rightPaddleY);
    draw_sprite(page, scene.ball, scene.ballX, scene.ballY);
    textprintf_ex(page, font, 140, 6, 0, -1, "%d", scene.leftNumber);
    textprintf_ex(page, font, 379, 6, 0, -1, "%d", scene.rightNumber);
}

void showEnlarged(BITMAP* page, int scale, BITMAP* enlarged, int x, int y)
{
    const std::size_t width = std::size_t(640 * scale);
    acquire_bitmap(page);
    for (int row = 0; row < 480; row++) {
        // A video page lives in the screen's memory: its rows are reached
        // through the library's bank calls.
        const auto* pixels = reinterpret_cast<const unsigned char*>(bmp_read_line(page, row));
        unsigned char* wide = enlarged->line[row * scale];
        for (int column = 0; column < 640; column++)
            for (int copy = 0; copy < scale; copy++)
                wide[column * scale + copy] = pixels[column];
        for (int copy = 1; copy < scale; copy++)
            std::memcpy(enlarged->line[row * scale + copy], wide, width);
    }
    bmp_unwrite_line(page);
    release_bitmap(page);
    blit(enlarged, screen, 0, 0, x, y, enlarged->w, enlarged->h);
}
