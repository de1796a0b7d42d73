#include "drawing/court_drawing.h"

#include "rules/court.h"

#include <algorithm>
#include <array>

namespace {

void destroyBitmap(BITMAP*& bitmap)
{
    if (bitmap != nullptr)
        destroy_bitmap(bitmap);
    bitmap = nullptr;
}

// Draws `sprite` at (x, y) of `page`, its colour 0 left transparent.
void drawSprite(BITMAP* page, BITMAP* sprite, int x, int y)
{
    acquire_bitmap(sprite);
    draw_sprite(page, sprite, x, y);
    release_bitmap(sprite);
}

}  // namespace

CourtDrawing::CourtDrawing(const Picture& courtPicture, const std::array<Picture, 8>& ballPicture,
                           const Picture& paddlePicture)
{
    // The pictures share the court's colours, so the palettes the ball and
    // the paddle carry are never installed.
    try {
        court = createFrameBitmap(courtWidth, courtHeight, "the background");
        for (int i = 0; i < ballPictures; i++) {
            ballFrames[i] = createFrameBitmap(ballWidth, ballHeight, "a frame of the ball's picture");
            copyPicture(ballPicture[static_cast<std::size_t>(i)], ballFrames[i]);
        }
        for (BITMAP*& paddle : paddles) {
            paddle = createFrameBitmap(paddleWidth, paddleHeight, "a paddle's picture");
            copyPicture(paddlePicture, paddle);
        }
        copyPicture(courtPicture, court);
        panelColour = darkestColour(courtPicture);
    } catch (...) {
        destroyBitmaps();
        throw;
    }
}

CourtDrawing::~CourtDrawing()
{
    destroyBitmaps();
}

void CourtDrawing::destroyBitmaps()
{
    for (BITMAP*& frame : ballFrames)
        destroyBitmap(frame);
    for (BITMAP*& paddle : paddles)
        destroyBitmap(paddle);
    destroyBitmap(court);
}

void CourtDrawing::drawMatch(const Match& match, BITMAP* page) const
{
    // The court covers whatever this page showed two frames ago.
    acquire_bitmap(court);
    blit(court, page, 0, 0, 0, 0, courtWidth, courtHeight);
    release_bitmap(court);

    drawSprite(page, paddles[0], leftPaddleX, match.paddles[0].y);
    drawSprite(page, paddles[1], rightPaddleX, match.paddles[1].y);
    drawSprite(page, ballFrames[match.ball.frame], match.ball.x, match.ball.y);

    // Printed over the ball, so that a score stays readable where it passes.
    drawScore(page, 0, match.scores[0]);
    drawScore(page, 1, match.scores[1]);
}

void drawScore(BITMAP* page, int side, int score)
{
    // Colour 0 with no background colour: only the glyphs are written.
    textprintf_ex(page, font, side == 0 ? leftScoreX : rightScoreX, scoreY, 0, -1, "%d", score);
}

void CourtDrawing::drawSign(BITMAP* page, const std::vector<std::string>& lines, int x, int y) const
{
    ::drawSign(page, lines, panelColour, x, y);
}

int darkestColour(const Picture& picture)
{
    std::array<int, PAL_SIZE> uses{};
    for (unsigned char pixel : picture.pixels)
        uses[pixel]++;
    int darkest = 0;
    int darkestLight = 0;
    for (int colour = 1; colour < PAL_SIZE; colour++) {
        if (uses[static_cast<std::size_t>(colour)] == 0)
            continue;
        const RGB& rgb = picture.palette[static_cast<std::size_t>(colour)];
        const int light = 299 * rgb.r + 587 * rgb.g + 114 * rgb.b;
        if (darkest == 0 || light < darkestLight ||
            (light == darkestLight && uses[static_cast<std::size_t>(colour)] > uses[static_cast<std::size_t>(darkest)])) {
            darkest = colour;
            darkestLight = light;
        }
    }
    return darkest;
}

SignBox signBox(const std::vector<std::string>& lines, int x, int y)
{
    int widest = 0;
    for (const std::string& line : lines)
        widest = std::max(widest, text_length(font, line.c_str()));
    const int count = static_cast<int>(lines.size());
    const int lineHeight = text_height(font) * signScale;
    const int width = widest * signScale + 2 * signMargin;
    const int height = count * lineHeight + (count > 0 ? count - 1 : 0) * signLineGap + 2 * signMargin;
    return {x - width / 2, y - height / 2, width, height};
}

void drawSign(BITMAP* page, const std::vector<std::string>& lines, int panelColour, int x, int y)
{
    const SignBox box = signBox(lines, x, y);
    rectfill(page, box.x, box.y, box.x + box.width - 1, box.y + box.height - 1, panelColour);
    const int lineHeight = text_height(font) * signScale;
    int top = box.y + signMargin;
    for (const std::string& line : lines) {
        const int width = text_length(font, line.c_str());
        const int left = x - width * signScale / 2;
        // Written at the font's size where its doubled glyphs go, then each
        // pixel spread to a 2 x 2 block from the last one back, so that
        // none is overwritten before it is read; no bitmap of its own.
        textout_ex(page, font, line.c_str(), left, top, 0, panelColour);
        for (int v = text_height(font) - 1; v >= 0; v--)
            for (int u = width - 1; u >= 0; u--) {
                const int colour = getpixel(page, left + u, top + v);
                if (colour >= 0)
                    rectfill(page, left + signScale * u, top + signScale * v, left + signScale * u + signScale - 1,
                             top + signScale * v + signScale - 1, colour);
            }
        top += lineHeight + signLineGap;
    }
}
