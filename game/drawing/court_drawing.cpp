#include "drawing/court_drawing.h"

#include "rules/court.h"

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

void drawSign(BITMAP* page, const char* text)
{
    textout_centre_ex(page, font, text, courtWidth / 2, courtHeight / 2 - text_height(font) / 2, 0, -1);
}
