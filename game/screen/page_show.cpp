// The showing of a finished page: the palette's table, the display pages,
// the conversion and enlarging, and the presenting.
#include "screen/page_show.h"

#include "ending/startup_error.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>  // the library's widening of 6-bit levels, _rgb_scale_6

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The two display pages, at the X server's depth and of the window's whole
// size: the first is the shown part of the library's virtual screen, the
// second lies just below it. Each finished page is converted into the one not
// shown, which is then shown by flipping.
BITMAP* displayPages[2] = {nullptr, nullptr};
int backDisplayPage = 1;

// Where the court shows, as the page being shown has it.
CourtPlace place;

// The palette's entries as the X server's pixels, for the depth of the screen.
std::uint32_t pixelOf[256];

// A page's indices are read several at a time, in one load: the pixel at
// `i` of those, whichever order the processor keeps a word's bytes in.
constexpr bool littleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <typename Word>
std::uint32_t pixelAt(Word indices, int i)
{
    const int shift = 8 * (littleEndian ? i : int(sizeof(Word)) - 1 - i);
    return pixelOf[(indices >> shift) & 0xff];
}

// One row of a page as `scale` copies of each pixel's X pixel; the pixel's
// type and the scale as constants let the compiler unroll the copies.
// The table's look-ups, not the reading of the row, then set the pace.
template <typename Pixel, int scale>
void widenRow(const unsigned char* row, Pixel* wide)
{
    for (int x = 0; x < 640; x += 4) {
        std::uint32_t four;
        std::memcpy(&four, row + x, sizeof four);
        for (int i = 0; i < 4; i++) {
            const Pixel pixel = static_cast<Pixel>(pixelAt(four, i));
            for (int copy = 0; copy < scale; copy++)
                wide[(x + i) * scale + copy] = pixel;
        }
    }
}

// One pixel a pixel at 32 bits, the most common case: two pixels a store,
// which halves the stores into the display page, the part of the pass that
// sets its pace there (about a tenth off the whole frame).
void copyRow32(const unsigned char* row, std::uint32_t* out)
{
    for (int x = 0; x < 640; x += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, row + x, sizeof eight);
        for (int i = 0; i < 8; i += 2) {
            const std::uint64_t first = pixelAt(eight, i);
            const std::uint64_t second = pixelAt(eight, i + 1);
            const std::uint64_t two = littleEndian ? first | second << 32 : first << 32 | second;
            std::memcpy(out + x + i, &two, sizeof two);
        }
    }
}

template <typename Pixel>
void widenRowAnyScale(const unsigned char* row, Pixel* wide, int scale)
{
    for (int x = 0; x < 640; x++) {
        const Pixel pixel = static_cast<Pixel>(pixelOf[row[x]]);
        for (int copy = 0; copy < scale; copy++)
            wide[x * scale + copy] = pixel;
    }
}

template <typename Pixel>
void widenRow(const unsigned char* row, Pixel* wide, int scale)
{
    switch (scale) {
    case 1:
        if constexpr (sizeof(Pixel) == 4)
            copyRow32(row, reinterpret_cast<std::uint32_t*>(wide));
        else
            widenRow<Pixel, 1>(row, wide);
        return;
    case 2:
        widenRow<Pixel, 2>(row, wide);
        return;
    case 3:
        widenRow<Pixel, 3>(row, wide);
        return;
    case 4:
        widenRow<Pixel, 4>(row, wide);
        return;
    default:
        widenRowAnyScale(row, wide, scale);
        return;
    }
}

// Three bytes a pixel, in the order the library keeps them in memory.
void widenRow24(const unsigned char* row, unsigned char* wide, int scale)
{
    for (int x = 0; x < 640; x++) {
        const std::uint32_t pixel = pixelOf[row[x]];
        for (int copy = 0; copy < scale; copy++) {
            unsigned char* out = wide + 3 * (x * scale + copy);
            out[0] = static_cast<unsigned char>(pixel);
            out[1] = static_cast<unsigned char>(pixel >> 8);
            out[2] = static_cast<unsigned char>(pixel >> 16);
        }
    }
}

// The whole page converted into `display` with its top-left corner at the
// court's place: each row widened once, then copied for the block's other rows.
template <typename Pixel>
void convertPage(BITMAP* page, BITMAP* display)
{
    const int scale = place.scale;
    const std::size_t width = std::size_t(640 * scale) * sizeof(Pixel);
    for (int y = 0; y < 480; y++) {
        const int top = place.y + y * scale;
        auto* wide = reinterpret_cast<Pixel*>(bmp_write_line(display, top)) + place.x;
        widenRow<Pixel>(page->line[y], wide, scale);
        for (int copy = 1; copy < scale; copy++)
            std::memcpy(reinterpret_cast<Pixel*>(bmp_write_line(display, top + copy)) + place.x, wide, width);
    }
}

void convertPage24(BITMAP* page, BITMAP* display)
{
    const int scale = place.scale;
    const std::size_t width = std::size_t(640 * scale) * 3;
    for (int y = 0; y < 480; y++) {
        const int top = place.y + y * scale;
        auto* wide = reinterpret_cast<unsigned char*>(bmp_write_line(display, top)) + 3 * place.x;
        widenRow24(page->line[y], wide, scale);
        for (int copy = 1; copy < scale; copy++)
            std::memcpy(reinterpret_cast<unsigned char*>(bmp_write_line(display, top + copy)) + 3 * place.x, wide,
                        width);
    }
}

}  // namespace

void clearDisplayPages()
{
    for (BITMAP* page : displayPages)
        if (page != nullptr)
            clear_to_color(page, static_cast<int>(pixelOf[blackEntry]));
}

void openDisplayPages()
{
    for (BITMAP*& page : displayPages) {
        page = create_video_bitmap(SCREEN_W, SCREEN_H);
        if (page == nullptr)
            throw StartupError("cannot create a display page as a " + std::to_string(SCREEN_W) + "x" +
                               std::to_string(SCREEN_H) +
                               " video bitmap: the screen has no room left for it");
    }
    backDisplayPage = 1;
    show_video_bitmap(displayPages[0]);
}

void closeDisplayPages()
{
    for (BITMAP*& page : displayPages) {
        if (page != nullptr)
            destroy_bitmap(page);
        page = nullptr;
    }
}

void setPixelTable(const RGB* palette, int depth)
{
    const RGB* shown = palette;
    for (int i = 0; i < 256; i++)
        pixelOf[i] = depth == 8 ? static_cast<std::uint32_t>(i)
                                : static_cast<std::uint32_t>(makecol_depth(depth, _rgb_scale_6[shown[i].r & 63],
                                                                           _rgb_scale_6[shown[i].g & 63],
                                                                           _rgb_scale_6[shown[i].b & 63]));
    clearDisplayPages();
}

void presentPage(BITMAP* page, const CourtPlace& shownPlace, int depth)
{
    place = shownPlace;

    BITMAP* display = displayPages[backDisplayPage];
    acquire_bitmap(display);
    switch (depth) {
    case 8:
        convertPage<std::uint8_t>(page, display);
        break;
    case 15:
    case 16:
        convertPage<std::uint16_t>(page, display);
        break;
    case 24:
        convertPage24(page, display);
        break;
    default:
        convertPage<std::uint32_t>(page, display);
        break;
    }
    bmp_unwrite_line(display);
    release_bitmap(display);
    show_video_bitmap(display);
    backDisplayPage = 1 - backDisplayPage;
}

