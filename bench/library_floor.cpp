#include "library_floor.h"

#include <cstring>

namespace {

// Widens each row of the page into scale copies of each pixel and repeats the
// widened row scale times; the rows are read through the library's bank
// calls, since the page lives in the screen's memory.
void copyBlocks(BITMAP* page, int scale, BITMAP* scaledCopy)
{
    const int width = 640 * scale;
    for (int y = 0; y < 480; y++) {
        const uintptr_t source = bmp_read_line(page, y);
        unsigned char* wide = scaledCopy->line[y * scale];
        for (int x = 0; x < 640; x++) {
            const int colour = bmp_read8(source + static_cast<uintptr_t>(x));
            std::memset(wide + x * scale, colour, static_cast<std::size_t>(scale));
        }
        for (int copy = 1; copy < scale; copy++)
            std::memcpy(scaledCopy->line[y * scale + copy], wide, static_cast<std::size_t>(width));
    }
    bmp_unwrite_line(page);
}

}  // namespace

const char* showMethodName(ShowMethod method)
{
    switch (method) {
    case ShowMethod::pageFlip:
        return "page flip";
    case ShowMethod::stretchOntoScreen:
        return "stretch onto screen";
    case ShowMethod::lockedStretchOntoScreen:
        return "locked stretch onto screen";
    case ShowMethod::stretchThroughMemory:
        return "stretch through memory";
    case ShowMethod::blocksThroughMemory:
        return "blocks through memory";
    }
    return "?";
}

void showPageWith(ShowMethod method, BITMAP* page, int scale, BITMAP* scaledCopy)
{
    const int width = 640 * scale;
    const int height = 480 * scale;
    switch (method) {
    case ShowMethod::pageFlip:
        show_video_bitmap(page);
        return;
    case ShowMethod::stretchOntoScreen:
        stretch_blit(page, screen, 0, 0, 640, 480, 0, 0, width, height);
        return;
    case ShowMethod::lockedStretchOntoScreen:
        acquire_screen();
        stretch_blit(page, screen, 0, 0, 640, 480, 0, 0, width, height);
        release_screen();
        return;
    case ShowMethod::stretchThroughMemory:
        stretch_blit(page, scaledCopy, 0, 0, 640, 480, 0, 0, width, height);
        blit(scaledCopy, screen, 0, 0, 0, 0, width, height);
        return;
    case ShowMethod::blocksThroughMemory:
        copyBlocks(page, scale, scaledCopy);
        blit(scaledCopy, screen, 0, 0, 0, 0, width, height);
        return;
    }
}

void drawFloorFrame(BITMAP* page, const FloorScene& scene, ShowMethod method, int scale, BITMAP* scaledCopy)
{
    blit(scene.background, page, 0, 0, 0, 0, 640, 480);
    draw_sprite(page, scene.leftPaddle, 0, scene.leftPaddleY);
    draw_sprite(page, scene.rightPaddle, 625, scene.rightPaddleY);
    draw_sprite(page, scene.ball, scene.ballX, scene.ballY);
    textprintf_ex(page, font, 140, 6, 0, -1, "%d", scene.leftNumber);
    textprintf_ex(page, font, 379, 6, 0, -1, "%d", scene.rightNumber);
    showPageWith(method, page, scale, scaledCopy);
}
