// What the real game should show on the screen, worked out from its own
// pictures as the screen shows them: the court, the paddles, the ball and the
// scores of a frame, compared pixel for pixel with screenshots.
#pragma once

#include "rules/court.h"
#include "screen_capture.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

constexpr int screenWidth = courtWidth;
constexpr int screenHeight = courtHeight;

enum Side { leftSide, rightSide };

const char* sideName(Side side);

void sleepSeconds(double seconds);

// The game's pictures, read from assets/ with the library's reader. Every
// picture is shown through the court's palette.
struct GamePictures {
    Picture court;
    Picture paddle;
    std::vector<Picture> ball;

    Colour shown(int index) const { return court.palette[static_cast<std::size_t>(index)]; }
};
const GamePictures& gamePictures();

// A score as the game prints it ("%d") in the library's default font.
const TextMask& scoreText(int score);

struct Box {
    int x;
    int y;
    int width;
    int height;
};

// The signs' panel: the darkest colour the court's picture shows (its dark
// bands at the top and the bottom, where the scores are).
Colour panelColour();

// PAUSED as the game writes it across the middle of the court while paused
// or waiting: the library's default font at twice its size, each pixel a
// 2 x 2 block, in colour 0 of the court's palette as the scores, on a panel
// 12 pixels larger all round, centred on (320, 240).
const TextMask& pausedText();
Box pausedWordBox();  // the panel's
// How many of the pixels of PAUSED's glyphs a 640 x 480 screenshot does not
// show in their colour, whatever is around them.
int pausedGlyphsMissing(const Image& shot);

// Whether a 640 x 480 picture of the court shows the controls across it, as
// a match does before its serve: the top of their panel, above any other
// sign's, all in the panel's colour.
bool showsControls(const Image& court);

// Serves as a player does: waits up to 20 s for the controls to show on the
// court that `look` gives (nothing when it has none to give), then
// `pressSpace` presses Space (or Start) the test's own way in (XTEST, a
// compositor's seat, a pad), once, and waits up to 10 s for the controls to
// leave. False, with a failure naming `where` and keeping the last picture,
// when either did not happen.
// `pressedAt`, where given, is set to the monotonic time (nowSeconds) just
// before the press.
bool serveAsAPlayer(const std::function<void()>& pressSpace, const std::function<std::optional<Image>()>& look,
                    const std::string& where, double* pressedAt = nullptr);

// One frame of the game as it draws it, bottom up: the court, the paddles,
// the ball, the scores, and PAUSED when paused.
struct Scene {
    int leftPaddleY = paddleStartY;
    int rightPaddleY = paddleStartY;
    bool ballShown = false;
    int ballX = 0;
    int ballY = 0;
    int ballFrame = 0;
    int leftScore = 0;
    int rightScore = 0;
    bool paused = false;
};

// The colour the scene shows at (x, y) of the 640 x 480 court.
Colour expectedAt(const Scene& scene, int x, int y);

// The pixels of `box` (clipped to the screen) where the screenshot is not the scene.
int differences(const Image& shot, const Scene& scene, Box box);

// Why a 640 x 480 screenshot is not the opening court (the court, the paddles
// at their start and the two zeros, and PAUSED across it when `paused`), or
// "" when it is: whatever differs must fit in one ball's box, since the ball
// is on its way.
std::string differencesFromOpeningCourt(const Image& shot, bool paused = false);

// A picture shown `scale` times as large, each of its pixels an exact
// scale x scale block, shrunk back to one pixel a block; nothing, with the
// first block that is not one colour in `why`, when it is not such a picture.
std::optional<Image> shrinkBlocks(const Image& shown, int scale, std::string& why);

// A screenshot kept under /tmp/rally-end-to-end-failures for a look after a
// failure; its path, for the message.
std::string keep(const Image& shot, const std::string& label);
