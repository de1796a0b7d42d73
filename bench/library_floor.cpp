#include "library_floor.h"

#include "screen.h"

#include <cstring>

namespace {

// Each row of the page widened and repeated straight into the screen's rows,
// which the library hands out one at a time; held locked, the screen goes to
// the X server once, at the end. The page is read first into a row of our
// own, since it may share the screen's memory.
void copyBlocksOntoScreen(BITMAP* page, int scale)
{
    unsigned char row[640];
    const std::size_t width = std::size_t(640 * scale);
    acquire_screen();
    for (int y = 0; y < 480; y++) {
        std::memcpy(row, reinterpret_cast<const unsigned char*>(bmp_read_line(page, y)), sizeof row);
        auto* wide = reinterpret_cast<unsigned char*>(bmp_write_line(screen, y * scale));
        for (int x = 0; x < 640; x++)
            for (int copy = 0; copy < scale; copy++)
                wide[x * scale + copy] = row[x];
        for (int copy = 1; copy < scale; copy++)
            std::memcpy(reinterpret_cast<unsigned char*>(bmp_write_line(screen, y * scale + copy)), wide, width);
    }
    bmp_unwrite_line(screen);
    release_screen();
}

// Each row of a page widened into `scale` copies of each pixel, then
// repeated, into the 8-bit memory bitmap `enlarged`.
void enlargePage(BITMAP* page, int scale, BITMAP* enlarged)
{
    const std::size_t width = std::size_t(640 * scale);
    acquire_bitmap(page);
    for (int y = 0; y < 480; y++) {
        const auto* row = reinterpret_cast<const unsigned char*>(bmp_read_line(page, y));
        unsigned char* wide = enlarged->line[y * scale];
        for (int x = 0; x < 640; x++)
            for (int copy = 0; copy < scale; copy++)
                wide[x * scale + copy] = row[x];
        for (int copy = 1; copy < scale; copy++)
            std::memcpy(enlarged->line[y * scale + copy], wide, width);
    }
    bmp_unwrite_line(page);
    release_bitmap(page);
}

}  // namespace

const char* showMethodName(ShowMethod method)
{
    switch (method) {
    case ShowMethod::gameShowing:
        return "the game's showing";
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
    case ShowMethod::blocksOntoScreen:
        return "blocks onto locked screen";
    }
    return "?";
}

void showPageWith(ShowMethod method, BITMAP* page, int scale, BITMAP* scaledCopy)
{
    const int width = 640 * scale;
    const int height = 480 * scale;
    switch (method) {
    case ShowMethod::gameShowing:
        showPage(page);
        return;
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
        enlargePage(page, scale, scaledCopy);  // the game's own way
        blit(scaledCopy, screen, 0, 0, 0, 0, width, height);
        return;
    case ShowMethod::blocksOntoScreen:
        copyBlocksOntoScreen(page, scale);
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
