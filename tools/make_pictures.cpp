// make_pictures: writes rally's ten pictures (the court, the bat and the
// eight frames of the spinning ball) as 8-bit BMP files that all share one
// 256-colour palette, and the game's icon, composed from the same art, in
// OUTPUT_DIR/icons: rally.xpm (the 48-pixel icon as XPM, the picture the
// window's WM_HINTS icon shows), rally-48.png, rally-128.png and rally-256.png
// (for a desktop's menus), and rally-icons.h, the pixels of those three PNGs,
// compiled into the game for the window's _NET_WM_ICON property and its
// WM_HINTS icon.
//
//   usage: make_pictures OUTPUT_DIR
//
// Everything is integer arithmetic, so every run on every machine writes the
// very same bytes; the committed assets/ must equal this program's output.
//
// Palette layout (every entry a distinct colour, every component a multiple
// of 4 so that Allegro's 6-bit palette keeps it exactly):
//     0        bright white: the colour the scores are printed in, and the
//              see-through colour of the bat and ball sprites. The court
//              never uses it.
//     1 -  7   the court: two grass tones (mowing stripes), the line paint
//              and its soft edge, the dark boards along the top and bottom
//              edges and their lip, the grass in the boards' shadow.
//     8 - 15   spare, filled like the unused entries.
//    16 - 27   the bat: a red rubber ramp, darkest (rim) to glossiest.
//    28 - 31   spare, filled like the unused entries.
//    32 - 79   the ball: four panel colours (red, yellow, blue, purple), 12
//              shades each, darkest first, the last two blending to white
//              for the shine.
//    80 - 255  unused: a grey-blue ramp, distinct from everything else.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

using Palette = std::array<Rgb, 256>;

struct Image {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;  // row by row, top row first

    Image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), 0) {}

    void set(int x, int y, int index) {
        pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(index);
    }
    int get(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// ---------------------------------------------------------------- palette

constexpr int kScoreWhite = 0;

// The court.
constexpr int kGrassDark = 1;
constexpr int kGrassLight = 2;
constexpr int kPaint = 3;        // lines, centre circle, dashes
constexpr int kPaintShadow = 4;  // a thin worn edge under the long lines
constexpr int kBoards = 5;       // the dark strips behind the scores
constexpr int kBoardsEdge = 6;   // a slightly lighter lip on the boards
constexpr int kGrassEdge = 7;    // grass darkened next to the boards
constexpr int kCourtLast = 7;

// The bat.
constexpr int kBatFirst = 16;
constexpr int kBatShades = 12;

// The ball.
constexpr int kBallFirst = 32;
constexpr int kBallShades = 12;
constexpr int kBallPanels = 4;

constexpr int kUsedEnd = kBallFirst + kBallPanels * kBallShades;  // first unused entry

// Nearest multiple of 4, kept within 0..252.
int level4(int v) {
    int q = (v + 2) / 4 * 4;
    if (q < 0) q = 0;
    if (q > 252) q = 252;
    return q;
}

Rgb rgb4(int r, int g, int b) { return Rgb{level4(r), level4(g), level4(b)}; }

// A shading ramp for one surface colour: shade 0 is deep shadow, shade
// count-3 the full colour, and the last two shades blend towards white so a
// lit curved surface gets a shine.
Rgb rampShade(Rgb base, int shade, int count) {
    const int lit = count - 2;  // shades that only scale the colour
    if (shade < lit) {
        // 28% .. 100% of the colour
        const int pct = 28 + 72 * shade / (lit - 1);
        return rgb4(base.r * pct / 100, base.g * pct / 100, base.b * pct / 100);
    }
    const int toWhite = shade == lit ? 35 : 70;  // percent of the way to white
    auto mix = [toWhite](int c) { return c + (250 - c) * toWhite / 100; };
    return rgb4(mix(base.r), mix(base.g), mix(base.b));
}

const std::array<Rgb, kBallPanels> kPanelColours = {{
    {228, 36, 40},   // red
    {248, 200, 24},  // yellow
    {32, 92, 232},   // blue
    {152, 60, 212},  // purple
}};

bool isUsedEntry(int i) {
    return i <= kCourtLast || (i >= kBatFirst && i < kBatFirst + kBatShades) ||
           (i >= kBallFirst && i < kUsedEnd);
}

int colourKey(const Rgb& c) { return (c.r << 16) | (c.g << 8) | c.b; }

// Fills the entries nothing draws with dim grey-blues, skipping any colour
// already in use so that every entry stays unique.
void fillUnused(Palette& pal) {
    std::set<int> taken;
    for (int i = 0; i < 256; ++i)
        if (isUsedEntry(i)) taken.insert(colourKey(pal[static_cast<std::size_t>(i)]));
    int n = 0;
    for (int i = 0; i < 256; ++i) {
        if (isUsedEntry(i)) continue;
        for (;;) {
            const int v = 8 + 4 * (n % 40);
            const int tint = 4 * (1 + n / 40);
            ++n;
            const Rgb c = rgb4(v, v, v + tint);
            if (taken.insert(colourKey(c)).second) {
                pal[static_cast<std::size_t>(i)] = c;
                break;
            }
        }
    }
}

Palette makePalette() {
    Palette pal{};
    pal[kScoreWhite] = rgb4(252, 252, 252);

    pal[kGrassDark] = rgb4(36, 112, 52);
    pal[kGrassLight] = rgb4(48, 128, 64);
    pal[kPaint] = rgb4(228, 232, 216);
    pal[kPaintShadow] = rgb4(120, 152, 112);
    pal[kBoards] = rgb4(12, 36, 24);
    pal[kBoardsEdge] = rgb4(24, 56, 36);
    pal[kGrassEdge] = rgb4(28, 92, 44);

    const Rgb batRed = {216, 28, 52};
    for (int s = 0; s < kBatShades; ++s)
        pal[static_cast<std::size_t>(kBatFirst + s)] = rampShade(batRed, s, kBatShades);

    for (int p = 0; p < kBallPanels; ++p)
        for (int s = 0; s < kBallShades; ++s)
            pal[static_cast<std::size_t>(kBallFirst + p * kBallShades + s)] =
                rampShade(kPanelColours[static_cast<std::size_t>(p)], s, kBallShades);

    fillUnused(pal);
    return pal;
}

// The game maps screenshot colours back to entries, so a duplicate or a
// colour Allegro would round is a bug in this file, not something to write.
bool paletteIsSound(const Palette& pal) {
    std::set<int> seen;
    for (const Rgb& c : pal) {
        if (c.r % 4 || c.g % 4 || c.b % 4) return false;
        if (!seen.insert(colourKey(c)).second) return false;
    }
    return true;
}

// ---------------------------------------------------------------- helpers

// Exact floor of the square root (bit by bit, no floating point).
std::int64_t isqrt(std::int64_t v) {
    if (v <= 0) return 0;
    std::int64_t r = 0;
    std::int64_t bit = std::int64_t{1} << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

// ---------------------------------------------------------------- court

constexpr int kCourtW = 640;
constexpr int kCourtH = 480;
constexpr int kBoardRows = 21;          // rows 0-20 and 459-479: behind the scores
constexpr int kLineRows = 3;            // the long top and bottom lines
constexpr int kStripeWidth = 64;        // mowing stripes, ten across the court
constexpr int kCentreLeft = 318;        // the dashed centre line covers x 318-321
constexpr int kCentreWidth = 4;
constexpr int kDash = 12;
constexpr int kGap = 8;
constexpr int kCircleRadius2 = 2 * 58;  // centre circle radius 58 px, in half pixels
constexpr int kCircleThick2 = 2 * 3;    // 3 px of paint

Image drawCourt() {
    Image img(kCourtW, kCourtH);
    const int topLine = kBoardRows;                           // rows 21-23
    const int bottomLine = kCourtH - kBoardRows - kLineRows;  // rows 456-458
    const int fieldTop = topLine + kLineRows;
    const int fieldBottom = bottomLine - 1;

    for (int y = 0; y < kCourtH; ++y) {
        for (int x = 0; x < kCourtW; ++x) {
            int c = (x / kStripeWidth) % 2 ? kGrassLight : kGrassDark;

            // Dark boards top and bottom keep the white scores readable; their
            // lip facing the court catches a little light.
            if (y < kBoardRows || y >= kCourtH - kBoardRows) {
                c = (y == kBoardRows - 1 || y == kCourtH - kBoardRows) ? kBoardsEdge : kBoards;
            } else if (y < fieldTop) {
                c = kPaint;
            } else if (y > fieldBottom) {
                c = kPaint;
            } else {
                // Centre circle: ring test in half-pixel units around (319.5, 239.5).
                const int dx = 2 * x + 1 - kCourtW;
                const int dy = 2 * y + 1 - kCourtH;
                const int d2 = dx * dx + dy * dy;
                const int outer = kCircleRadius2 + kCircleThick2 / 2;
                const int inner = kCircleRadius2 - kCircleThick2 / 2;
                if (d2 <= outer * outer && d2 >= inner * inner) c = kPaint;

                // Dashes down the middle, laid out from the centre spot so the
                // two halves mirror each other; d counts rows from the middle.
                const int d = y < kCourtH / 2 ? kCourtH / 2 - 1 - y : y - kCourtH / 2;
                if (x >= kCentreLeft && x < kCentreLeft + kCentreWidth &&
                    y >= fieldTop + 4 && y <= fieldBottom - 4 &&
                    (d + kDash / 2) % (kDash + kGap) < kDash)
                    c = kPaint;

                // A soft edge where the paint meets the grass, and a darker
                // row of grass in the boards' shadow (the light comes from above).
                if (y == fieldTop || y == fieldBottom) c = kPaintShadow;
                else if (y == fieldTop + 1) c = kGrassEdge;
            }
            img.set(x, y, c);
        }
    }
    return img;
}

// ---------------------------------------------------------------- bat

constexpr int kBatW = 15;
constexpr int kBatH = 30;
constexpr int kBatCorner = 6;  // corner radius in pixels

bool insideBat(int x, int y) {
    if (x < 0 || y < 0 || x >= kBatW || y >= kBatH) return false;
    // Distance from the nearest corner centre, in half pixels.
    const int cx = x < kBatCorner ? kBatCorner : (x >= kBatW - kBatCorner ? kBatW - kBatCorner : -1);
    const int cy = y < kBatCorner ? kBatCorner : (y >= kBatH - kBatCorner ? kBatH - kBatCorner : -1);
    if (cx < 0 || cy < 0) return true;
    const int dx = 2 * x + 1 - 2 * cx;
    const int dy = 2 * y + 1 - 2 * cy;
    return dx * dx + dy * dy <= 4 * kBatCorner * kBatCorner;
}

// The bat is shaded like a rounded bar lit from the top left: brightest a
// third of the way across, darker to the right, with a dark rim all round
// so it stands out on the grass.
constexpr std::array<int, kBatW> kBatAcross = {0, 5, 7, 8, 9, 9, 8, 8, 7, 7, 6, 5, 4, 3, 0};

Image drawBat() {
    Image img(kBatW, kBatH);
    for (int y = 0; y < kBatH; ++y) {
        for (int x = 0; x < kBatW; ++x) {
            if (!insideBat(x, y)) continue;  // stays 0: the court shows through
            const bool rim = !insideBat(x - 1, y) || !insideBat(x + 1, y) ||
                             !insideBat(x, y - 1) || !insideBat(x, y + 1);
            int shade = 0;
            if (!rim) {
                shade = kBatAcross[static_cast<std::size_t>(x)];
                // A glossy streak down the lit side, brightest near the top.
                if ((x == 3 || x == 4) && y >= 4 && y <= 14) shade = y <= 10 ? kBatShades - 1 : kBatShades - 2;
            }
            img.set(x, y, kBatFirst + shade);
        }
    }
    return img;
}

// ---------------------------------------------------------------- ball

constexpr int kFrameW = 32;
constexpr int kFrameH = 26;
constexpr int kBallFrames = 8;
constexpr std::int64_t kBallR2 = 650;  // radius^2 in half pixels: 12.75 px, 26 px across
constexpr std::int64_t kFix = 64;      // sub-unit scale for the sphere's normals

// Light from the top left and in front: (-4, -4, 7) / 9, a unit vector.
constexpr std::int64_t kLx = -4, kLy = -4, kLz = 7, kLnorm = 9;

// Which of the four panels the surface point (x, y, z) belongs to, with the
// ball turned `frame` eighths of a turn about its axis. The axis is tipped
// towards the viewer and leaned to the right, so the panels visibly sweep
// round the top pole as the frames go by.
int panelAt(std::int64_t x, std::int64_t y, std::int64_t z, int frame) {
    // Lean: rotate about the view axis by atan(5/12).
    const std::int64_t x1 = 12 * x + 5 * y;
    const std::int64_t y1 = -5 * x + 12 * y;
    const std::int64_t z1 = 13 * z;
    // Tip: rotate about the horizontal axis by atan(4/3) so the top pole
    // faces us, a little above the middle. The axis is then the third
    // coordinate (3 y1 - 4 z1), which the panels do not depend on; they are
    // cut by the two around it.
    const std::int64_t x2 = 5 * x1;
    const std::int64_t z2 = 4 * y1 + 3 * z1;

    // Spin about the axis. Only the signs of the two coordinates round the
    // axis matter, so an eighth turn can use (u - v, u + v) without sqrt(2).
    std::int64_t u = x2, v = z2;
    for (int q = 0; q < (frame / 2) % 4; ++q) {  // quarter turns
        const std::int64_t t = u;
        u = -v;
        v = t;
    }
    if (frame % 2) {
        const std::int64_t t = u;
        u = t - v;
        v = t + v;
    }
    // Quadrants in order round the axis: 0 red, 1 yellow, 2 blue, 3 purple.
    if (u >= 0 && v >= 0) return 0;
    if (u < 0 && v >= 0) return 1;
    if (u < 0) return 2;
    return 3;
}

Image drawBallFrame(int frame) {
    Image img(kFrameW, kFrameH);
    const std::int64_t r2 = kBallR2 * kFix * kFix;
    const std::int64_t r = isqrt(r2);
    for (int py = 0; py < kFrameH; ++py) {
        for (int px = 0; px < kFrameW; ++px) {
            // Pixel centre relative to the frame centre (16, 13), in half pixels.
            const std::int64_t x = (2 * px + 1 - kFrameW) * kFix;
            const std::int64_t y = (2 * py + 1 - kFrameH) * kFix;
            const std::int64_t d2 = x * x + y * y;
            if (d2 > r2) continue;  // outside the ball: stays 0
            const std::int64_t z = isqrt(r2 - d2);

            // Lambert shading: ten steps of lit colour by the angle to the
            // light, the last two shades only for the shine round the spot
            // facing the light.
            const std::int64_t dot = kLx * x + kLy * y + kLz * z;  // = cos * r * kLnorm
            const std::int64_t full = r * kLnorm;
            int shade;
            if (dot * 100 >= full * 98) {
                shade = kBallShades - 1;
            } else if (dot * 100 >= full * 94) {
                shade = kBallShades - 2;
            } else {
                // Ambient keeps the side away from the light a deep colour
                // rather than black.
                const std::int64_t lit = dot < 0 ? 0 : dot;
                shade = 1 + static_cast<int>(lit * (kBallShades - 3) / full);
                // The rim darkens a step more, so the ball has an edge on
                // any background.
                if (z * 100 < r * 30 && shade > 0) --shade;
            }
            const int panel = panelAt(x, y, z, frame);
            img.set(px, py, kBallFirst + panel * kBallShades + shade);
        }
    }
    return img;
}

// ---------------------------------------------------------------- BMP

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFFu));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFFu));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}

// A plain Windows BMP: file header, BITMAPINFOHEADER, 256 palette entries
// (B, G, R, 0), then the rows bottom-up, each padded to four bytes.
bool writeBmp(const std::filesystem::path& path, const Image& img, const Palette& pal) {
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(img.width) + 3u) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(img.height);
    const std::uint32_t dataOffset = 14u + 40u + 256u * 4u;

    std::vector<std::uint8_t> out;
    out.reserve(dataOffset + imageBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, dataOffset + imageBytes);  // file size
    put32(out, 0);                        // two reserved words
    put32(out, dataOffset);

    put32(out, 40);  // header size
    put32(out, static_cast<std::uint32_t>(img.width));
    put32(out, static_cast<std::uint32_t>(img.height));  // positive: bottom-up
    put16(out, 1);   // planes
    put16(out, 8);   // bits per pixel
    put32(out, 0);   // BI_RGB, no compression
    put32(out, imageBytes);
    put32(out, 2835);  // 72 dpi, both axes
    put32(out, 2835);
    put32(out, 256);   // colours used
    put32(out, 256);   // colours important

    for (const Rgb& c : pal) {
        out.push_back(static_cast<std::uint8_t>(c.b));
        out.push_back(static_cast<std::uint8_t>(c.g));
        out.push_back(static_cast<std::uint8_t>(c.r));
        out.push_back(0);
    }

    for (int y = img.height - 1; y >= 0; --y) {
        for (int x = 0; x < img.width; ++x) out.push_back(static_cast<std::uint8_t>(img.get(x, y)));
        for (std::uint32_t pad = static_cast<std::uint32_t>(img.width); pad < rowBytes; ++pad)
            out.push_back(0);
    }

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}


// ---------------------------------------------------------------- icon

// The icon is a square piece of the court round the top of the centre line,
// with a few rows of the boards above it, the bat on the left and the ball
// in flight on the right: the game's own pixels, unscaled. It is composed at
// 48 pixels (the window's icon and the smallest menu size) and at 64 pixels,
// whose exact 2x and 4x enlargements are the larger menu sizes.
Image composeIcon(int size, const Image& court, const Image& bat, const Image& ball) {
    Image icon(size, size);
    const int left = kCourtW / 2 - size / 2;
    const int top = kBoardRows - size / 6;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) icon.set(x, y, court.get(left + x, top + y));

    // Sprites keep the court where their pixels are 0, as in the game.
    auto drawSprite = [&icon](const Image& sprite, int atX, int atY) {
        for (int y = 0; y < sprite.height; ++y)
            for (int x = 0; x < sprite.width; ++x) {
                const int c = sprite.get(x, y);
                if (c != 0 && atX + x >= 0 && atX + x < icon.width && atY + y >= 0 && atY + y < icon.height)
                    icon.set(atX + x, atY + y, c);
            }
    };
    const int grassTop = kBoardRows + kLineRows - top;
    const int grassRows = size - grassTop;
    drawSprite(bat, size / 16, grassTop + (grassRows - kBatH) / 2);
    // The ball sits in its frame with three blank columns on the right.
    drawSprite(ball, size - kFrameW + 3 - size / 16, grassTop + (grassRows - kFrameH) / 3);
    return icon;
}

Image enlarge(const Image& img, int factor) {
    Image big(img.width * factor, img.height * factor);
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x) big.set(x, y, img.get(x / factor, y / factor));
    return big;
}

// The palette entries an image uses, in ascending order.
std::vector<int> entriesUsed(const Image& img) {
    const std::set<int> used(img.pixels.begin(), img.pixels.end());
    return std::vector<int>(used.begin(), used.end());
}

const char* hexDigits = "0123456789ABCDEF";

std::string hexColour(const Rgb& c) {
    std::string s = "#";
    for (int v : {c.r, c.g, c.b}) {
        s += hexDigits[v / 16];
        s += hexDigits[v % 16];
    }
    return s;
}

bool writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(file);
}

// An XPM 3 image as a C array, one character per pixel, the colours those of
// the palette entries used, in the order of the entries.
bool writeXpm(const std::filesystem::path& path, const Image& img, const Palette& pal) {
    static const std::string kCodes =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.+@#$%&*=-;:>,<'()[]{}!~^/|_";
    const std::vector<int> used = entriesUsed(img);
    if (used.size() > kCodes.size()) return false;
    std::array<char, 256> code{};
    std::string text = "/* XPM */\n/* rally's window icon, made by tools/make_pictures.cpp */\n";
    text += "static const char *const rally_xpm[] = {\n";
    text += "\"" + std::to_string(img.width) + " " + std::to_string(img.height) + " " +
            std::to_string(used.size()) + " 1\",\n";
    for (std::size_t i = 0; i < used.size(); ++i) {
        const std::size_t entry = static_cast<std::size_t>(used[i]);
        code[entry] = kCodes[i];
        text += std::string("\"") + kCodes[i] + " c " + hexColour(pal[entry]) + "\",\n";
    }
    for (int y = 0; y < img.height; ++y) {
        text += "\"";
        for (int x = 0; x < img.width; ++x) text += code[static_cast<std::size_t>(img.get(x, y))];
        text += y + 1 < img.height ? "\",\n" : "\"\n";
    }
    text += "};\n";
    return writeText(path, text);
}

// The icons for the window's _NET_WM_ICON property, as a C header: each
// pixel of each icon one character, standing for the colour at the same
// place in rally_icon_codes, whose opaque 0xAARRGGBB value is at that place
// in rally_icon_colours.
bool writeIconHeader(const std::filesystem::path& path, const std::vector<const Image*>& icons,
                     const Palette& pal) {
    static const std::string kCodes =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.+@#$%&*=-;:>,<'()[]{}!~^/|_";
    std::set<int> usedSet;
    for (const Image* icon : icons) usedSet.insert(icon->pixels.begin(), icon->pixels.end());
    const std::vector<int> used(usedSet.begin(), usedSet.end());
    if (used.size() > kCodes.size()) return false;
    std::array<char, 256> code{};
    std::string text =
        "/* rally's window icons for the _NET_WM_ICON property, made by tools/make_pictures.cpp:\n"
        " * the pixels of rally-48.png, rally-128.png and rally-256.png, row by row, each\n"
        " * a character that stands for the colour at its place in rally_icon_codes. */\n";
    text += "static const char rally_icon_codes[] = \"";
    for (std::size_t i = 0; i < used.size(); ++i) {
        code[static_cast<std::size_t>(used[i])] = kCodes[i];
        text += kCodes[i];
    }
    text += "\";\nstatic const unsigned int rally_icon_colours[] = {\n";
    for (std::size_t i = 0; i < used.size(); ++i) {
        const Rgb& c = pal[static_cast<std::size_t>(used[i])];
        std::string hex = "0xFF";
        for (int v : {c.r, c.g, c.b}) {
            hex += hexDigits[v / 16];
            hex += hexDigits[v % 16];
        }
        text += "    " + hex + "u,\n";
    }
    text += "};\nstatic const int rally_icon_count = " + std::to_string(icons.size()) + ";\n";
    text += "static const int rally_icon_sizes[] = {";
    for (std::size_t i = 0; i < icons.size(); ++i)
        text += (i > 0 ? ", " : "") + std::to_string(icons[i]->width);
    text += "};\nstatic const char* const rally_icon_pixels[] = {\n";
    for (const Image* icon : icons) {
        text += "    /* " + std::to_string(icon->width) + " x " + std::to_string(icon->height) + " */\n";
        for (int y = 0; y < icon->height; ++y) {
            text += "    \"";
            for (int x = 0; x < icon->width; ++x) text += code[static_cast<std::size_t>(icon->get(x, y))];
            text += y + 1 < icon->height ? "\"\n" : "\",\n";
        }
    }
    text += "};\n";
    return writeText(path, text);
}

void putBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFFu));
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void putPngChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBig32(out, crc32(out.data() + typeAt, out.size() - typeAt));
}

// A zlib stream of stored (uncompressed) deflate blocks: no compressor, so
// the bytes are the same wherever the generator runs.
std::vector<std::uint8_t> zlibStored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t count = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + count == raw.size();
        out.push_back(last ? 1 : 0);
        put16(out, static_cast<std::uint32_t>(count));
        put16(out, static_cast<std::uint32_t>(~count & 0xFFFFu));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    putBig32(out, (b << 16) | a);
    return out;
}

// An 8-bit indexed PNG whose palette holds the entries used, in order; no
// time or other chunk that would change from run to run.
bool writePng(const std::filesystem::path& path, const Image& img, const Palette& pal) {
    const std::vector<int> used = entriesUsed(img);
    std::array<std::uint8_t, 256> slot{};
    std::vector<std::uint8_t> plte;
    for (std::size_t i = 0; i < used.size(); ++i) {
        const Rgb& c = pal[static_cast<std::size_t>(used[i])];
        slot[static_cast<std::size_t>(used[i])] = static_cast<std::uint8_t>(i);
        for (int v : {c.r, c.g, c.b}) plte.push_back(static_cast<std::uint8_t>(v));
    }
    std::vector<std::uint8_t> header;
    putBig32(header, static_cast<std::uint32_t>(img.width));
    putBig32(header, static_cast<std::uint32_t>(img.height));
    for (int v : {8, 3, 0, 0, 0}) header.push_back(static_cast<std::uint8_t>(v));  // 8 bits, indexed, no interlace

    std::vector<std::uint8_t> rows;
    for (int y = 0; y < img.height; ++y) {
        rows.push_back(0);  // no filter
        for (int x = 0; x < img.width; ++x) rows.push_back(slot[static_cast<std::size_t>(img.get(x, y))]);
    }

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putPngChunk(out, "IHDR", header);
    putPngChunk(out, "PLTE", plte);
    putPngChunk(out, "IDAT", zlibStored(rows));
    putPngChunk(out, "IEND", {});

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_pictures OUTPUT_DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "make_pictures: cannot create " << dir.string() << ": " << ec.message() << "\n";
        return 1;
    }

    const Palette pal = makePalette();
    if (!paletteIsSound(pal)) {
        std::cerr << "make_pictures: palette has a repeated or unrepresentable colour\n";
        return 1;
    }

    const Image court = drawCourt();
    const Image bat = drawBat();
    bool ok = writeBmp(dir / "back256.bmp", court, pal);
    ok = writeBmp(dir / "paddle.bmp", bat, pal) && ok;
    for (int f = 0; f < kBallFrames; ++f)
        ok = writeBmp(dir / ("N" + std::to_string(f) + ".bmp"), drawBallFrame(f), pal) && ok;

    std::filesystem::create_directories(dir / "icons", ec);
    const Image ball = drawBallFrame(0);
    const Image small = composeIcon(48, court, bat, ball);
    const Image large = composeIcon(64, court, bat, ball);
    ok = !ec && ok;
    ok = writeXpm(dir / "icons" / "rally.xpm", small, pal) && ok;
    ok = writePng(dir / "icons" / "rally-48.png", small, pal) && ok;
    const Image medium = enlarge(large, 2);
    const Image big = enlarge(large, 4);
    ok = writePng(dir / "icons" / "rally-128.png", medium, pal) && ok;
    ok = writePng(dir / "icons" / "rally-256.png", big, pal) && ok;
    ok = writeIconHeader(dir / "icons" / "rally-icons.h", {&small, &medium, &big}, pal) && ok;

    if (!ok) {
        std::cerr << "make_pictures: could not write every picture to " << dir.string() << "\n";
        return 1;
    }
    return 0;
}
