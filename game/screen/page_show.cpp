// The showing of a finished page: the palette's table, the display pages,
// the conversion and enlarging, and the presenting.
#include "screen/page_show.h"

#include "rules/court.h"
#include "ending/startup_error.h"
#include "x11/x_link.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>  // the library's widening of 6-bit levels, _rgb_scale_6

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// `width` pixels of a page's row (a multiple of 16) as `scale` copies of
// each pixel's X pixel; the pixel's type and the scale as constants let the
// compiler unroll the copies. The table's look-ups, not the reading of the
// row, then set the pace.
template <typename Pixel, int scale>
void widenRow(const unsigned char* row, Pixel* wide, int width)
{
    for (int x = 0; x < width; x += 4) {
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
void copyRow32(const unsigned char* row, std::uint32_t* out, int width)
{
    for (int x = 0; x < width; x += 8) {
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
void widenRowAnyScale(const unsigned char* row, Pixel* wide, int width, int scale)
{
    for (int x = 0; x < width; x++) {
        const Pixel pixel = static_cast<Pixel>(pixelOf[row[x]]);
        for (int copy = 0; copy < scale; copy++)
            wide[x * scale + copy] = pixel;
    }
}

template <typename Pixel>
void widenRow(const unsigned char* row, Pixel* wide, int width, int scale)
{
    switch (scale) {
    case 1:
        if constexpr (sizeof(Pixel) == 4)
            copyRow32(row, reinterpret_cast<std::uint32_t*>(wide), width);
        else
            widenRow<Pixel, 1>(row, wide, width);
        return;
    case 2:
        widenRow<Pixel, 2>(row, wide, width);
        return;
    case 3:
        widenRow<Pixel, 3>(row, wide, width);
        return;
    case 4:
        widenRow<Pixel, 4>(row, wide, width);
        return;
    default:
        widenRowAnyScale(row, wide, width, scale);
        return;
    }
}

// The part of the page from (left, top) to (right, bottom), left and right
// multiples of 16, converted into `display` at the court's place: each row
// widened once, then copied for the block's other rows.
struct Part {
    int left;
    int top;
    int right;
    int bottom;
};

template <typename Pixel>
void convertPart(BITMAP* page, BITMAP* display, const Part& part)
{
    const int scale = place.scale;
    const int width = part.right - part.left;
    const std::size_t bytes = std::size_t(width * scale) * sizeof(Pixel);
    const int left = place.x + part.left * scale;
    for (int y = part.top; y < part.bottom; y++) {
        const int top = place.y + y * scale;
        auto* wide = reinterpret_cast<Pixel*>(bmp_write_line(display, top)) + left;
        widenRow<Pixel>(page->line[y] + part.left, wide, width, scale);
        for (int copy = 1; copy < scale; copy++)
            std::memcpy(reinterpret_cast<Pixel*>(bmp_write_line(display, top + copy)) + left, wide, bytes);
    }
}

void convertPart(BITMAP* page, BITMAP* display, const Part& part, int depth)
{
    switch (depth) {
    case 8:
        convertPart<std::uint8_t>(page, display, part);
        break;
    case 15:
    case 16:
        convertPart<std::uint16_t>(page, display, part);
        break;
    default:
        convertPart<std::uint32_t>(page, display, part);
        break;
    }
}

// What changed, in tiles of 16 x 8 pixels of the court: small enough that
// the ball and a paddle cover little more than themselves, few enough (2,400)
// that walking them costs nothing.
constexpr int tileWidth = 16;
constexpr int tileHeight = 8;
constexpr int tileColumns = courtWidth / tileWidth;
constexpr int tileRows = courtHeight / tileHeight;
using Tiles = std::array<bool, tileColumns * tileRows>;

// The 8-bit frame the window shows now, and for each display page the tiles
// where it differs from that frame, to be converted before it is shown.
std::vector<unsigned char> shownFrame(courtWidth * courtHeight);
Tiles stale[2];
bool wholeNext = true;
bool wholeAlways = false;
CourtPlace placeShown;

// The tiles where `page` differs from the frame shown, which takes them up.
// Rows that did not change are passed over whole; only a changed row is
// looked at tile by tile.
void findChanges(BITMAP* page, Tiles& changed)
{
    changed.fill(false);
    for (int y = 0; y < courtHeight; y++) {
        const unsigned char* row = page->line[y];
        unsigned char* shown = shownFrame.data() + courtWidth * y;
        if (std::memcmp(row, shown, courtWidth) == 0)
            continue;
        bool* tiles = changed.data() + (y / tileHeight) * tileColumns;
        for (int column = 0; column < tileColumns; column++)
            if (std::memcmp(row + column * tileWidth, shown + column * tileWidth, tileWidth) != 0)
                tiles[column] = true;
    }
    for (int tileRow = 0; tileRow < tileRows; tileRow++)
        for (int column = 0; column < tileColumns; column++)
            if (changed[std::size_t(tileRow * tileColumns + column)])
                for (int y = tileRow * tileHeight; y < (tileRow + 1) * tileHeight; y++)
                    std::memcpy(shownFrame.data() + courtWidth * y + column * tileWidth,
                                page->line[y] + column * tileWidth, tileWidth);
}

// The tiles as few parts: each row's runs, a run joined to the part above
// it where both span the same columns.
std::vector<Part> partsOf(const Tiles& tiles)
{
    std::vector<Part> parts;
    std::vector<std::size_t> above;  // the parts that end where this row begins
    std::vector<std::size_t> ending;
    for (int tileRow = 0; tileRow < tileRows; tileRow++) {
        ending.clear();
        const bool* row = tiles.data() + tileRow * tileColumns;
        for (int column = 0; column < tileColumns;) {
            if (!row[column]) {
                column++;
                continue;
            }
            const int first = column;
            while (column < tileColumns && row[column])
                column++;
            const Part run{first * tileWidth, tileRow * tileHeight, column * tileWidth, (tileRow + 1) * tileHeight};
            std::size_t index = parts.size();
            for (const std::size_t i : above)
                if (parts[i].left == run.left && parts[i].right == run.right)
                    index = i;
            if (index == parts.size())
                parts.push_back(run);
            else
                parts[index].bottom = run.bottom;
            ending.push_back(index);
        }
        above.swap(ending);
    }
    return parts;
}

// The parts sent as the library shows the back display page, in place of
// the whole window; none while the library's hook should do as it does.
enum class Sending { library, whole, parts };
Sending sending = Sending::library;
std::vector<Part> partsToSend;
const BITMAP* pageSent = nullptr;
WindowRedrawer libraryRedrawer = nullptr;
std::atomic<bool> exposed{false};

// The library's hook for sending its screen image to its window, called
// with its lock held. Outside the game's own showing of a page, a part of
// the window sent again (an Expose, from the library's input thread) has the
// next page shown whole, the library sending this part from the page shown.
void sendToWindow(int x, int y, int width, int height)
{
    if (sending == Sending::parts) {
        for (const Part& part : partsToSend) {
            const int left = place.x + part.left * place.scale;
            const int top = place.y + part.top * place.scale;
            sendScreenImage(left + pageSent->x_ofs, top + pageSent->y_ofs, left, top,
                            (part.right - part.left) * place.scale, (part.bottom - part.top) * place.scale);
        }
        return;
    }
    if (sending == Sending::library && x < SCREEN_W && y < SCREEN_H && x + width > 0 && y + height > 0)
        exposed = true;
    libraryRedrawer(x, y, width, height);
}

}  // namespace

void clearDisplayPages()
{
    for (BITMAP* page : displayPages)
        if (page != nullptr)
            clear_to_color(page, static_cast<int>(pixelOf[blackEntry]));
    wholeNext = true;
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

void presentWholeNextPage()
{
    wholeNext = true;
}

void presentWholePagesOnly(bool whole)
{
    wholeAlways = whole;
    wholeNext = true;
}

void presentPage(BITMAP* page, const CourtPlace& shownPlace, int depth)
{
    place = shownPlace;
    const bool moved = place.scale != placeShown.scale || place.x != placeShown.x || place.y != placeShown.y ||
                       place.width != placeShown.width || place.height != placeShown.height;
    const bool wasExposed = exposed.exchange(false);
    const bool whole = wholeAlways || wholeNext || moved || wasExposed;
    BITMAP* display = displayPages[backDisplayPage];
    Tiles changed;
    acquire_bitmap(display);
    if (whole) {
        convertPart(page, display, Part{0, 0, courtWidth, courtHeight}, depth);
        for (int y = 0; y < courtHeight; y++)
            std::memcpy(shownFrame.data() + courtWidth * y, page->line[y], courtWidth);
        stale[backDisplayPage].fill(false);
        stale[1 - backDisplayPage].fill(true);
    } else {
        findChanges(page, changed);
        Tiles& behind = stale[backDisplayPage];
        for (std::size_t i = 0; i < changed.size(); i++) {
            behind[i] = behind[i] || changed[i];
            stale[1 - backDisplayPage][i] = stale[1 - backDisplayPage][i] || changed[i];
        }
        for (const Part& part : partsOf(behind))
            convertPart(page, display, part, depth);
        behind.fill(false);
    }
    bmp_unwrite_line(display);
    release_bitmap(display);
    // The sending is decided under the library's lock, so that its input
    // thread sends an Expose's part as its own.
    lockLibraryDisplay();
    if (libraryRedrawer == nullptr)
        libraryRedrawer = replaceWindowRedrawer(sendToWindow);
    sending = whole ? Sending::whole : Sending::parts;
    if (!whole)
        partsToSend = partsOf(changed);
    pageSent = display;
    show_video_bitmap(display);
    sending = Sending::library;
    unlockLibraryDisplay();
    placeShown = place;
    wholeNext = false;
    backDisplayPage = 1 - backDisplayPage;
}
