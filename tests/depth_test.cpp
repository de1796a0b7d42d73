// The colours the game shows on X servers of 15, 16 and 24 bits: the X
// server's own image of the game's window, decoded by the server's own masks,
// is the court as the library itself shows it at 8 bits on a 24-bit server
// (tests/support/library_court.cpp, run on an Xvfb of 24 bits of its own),
// at the precision of the server's pixels. The paddles and the ball are made
// transparent, so that the whole court is seen; the two scores are left out.
//
// Run on an Xvfb of RALLY_SCREEN_DEPTH bits and 1280x960, where the game's
// full screen shows the court twice as large, and its window as large as the
// court.
#include "game_scene.h"
#include "program_run.h"
#include "bmp_bytes.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bitset>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The court from the library at 8 bits on a 24-bit server, made once.
const Image& libraryCourt()
{
    static const Image court = [] {
        const std::string path = "/tmp/rally-library-court-" + std::to_string(getpid()) + ".ppm";
        const CommandResult made = runShell(std::string(RALLY_WITH_XVFB) + " --depth 24 " + RALLY_LIBRARY_COURT +
                                            " " + RALLY_ASSETS + " " + path + " 2>&1");
        if (made.status != 0)
            throw std::runtime_error("library_court failed: " + made.output);
        std::ifstream file(path, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        std::remove(path.c_str());
        return parsePpm(bytes.str());
    }();
    return court;
}

// One colour component of an X pixel, by the visual's mask.
struct Component {
    unsigned long mask;
    int shift;
    int bits;
};

Component componentOf(unsigned long mask)
{
    Component component{mask, 0, static_cast<int>(std::bitset<64>(mask).count())};
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        component.shift++;
    }
    return component;
}

// The X server's own pixels of the screen, each colour component at the
// server's precision, and how many bits each has.
struct ServerImage {
    int width = 0;
    int height = 0;
    int depth = 0;
    Component red{}, green{}, blue{};
    std::vector<unsigned long> pixels;

    unsigned long at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

ServerImage serverImage()
{
    ServerImage image;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        throw std::runtime_error("cannot open the display");
    const Window root = DefaultRootWindow(display);
    image.width = DisplayWidth(display, DefaultScreen(display));
    image.height = DisplayHeight(display, DefaultScreen(display));
    image.depth = DefaultDepth(display, DefaultScreen(display));
    XImage* shot =
        XGetImage(display, root, 0, 0, static_cast<unsigned>(image.width), static_cast<unsigned>(image.height),
                  AllPlanes, ZPixmap);
    if (shot == nullptr) {
        XCloseDisplay(display);
        throw std::runtime_error("cannot get the screen's image");
    }
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    image.red = componentOf(visual->red_mask);
    image.green = componentOf(visual->green_mask);
    image.blue = componentOf(visual->blue_mask);
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            image.pixels.push_back(XGetPixel(shot, x, y));
    XDestroyImage(shot);
    XCloseDisplay(display);
    return image;
}

int level(unsigned long pixel, const Component& component)
{
    return static_cast<int>((pixel & component.mask) >> component.shift);
}

bool inScore(int x, int y)
{
    return y >= scoreY && y < scoreY + 8 &&
           ((x >= leftScoreX && x < leftScoreX + 8) || (x >= rightScoreX && x < rightScoreX + 8));
}

// The game's pixels of the court shown at (left, top), each a scale x scale
// block, that are not the library's colour cut to the server's bits; the
// first of them in `first`.
int wrongPixels(const ServerImage& shown, int left, int top, int scale, std::string& first)
{
    const Image& court = libraryCourt();
    int wrong = 0;
    for (int y = 0; y < screenHeight * scale; y++)
        for (int x = 0; x < screenWidth * scale; x++) {
            if (inScore(x / scale, y / scale))
                continue;
            const Colour want = court.at(x / scale, y / scale);
            const unsigned long pixel = shown.at(left + x, top + y);
            const int got[3] = {level(pixel, shown.red), level(pixel, shown.green), level(pixel, shown.blue)};
            const int expected[3] = {want.red >> (8 - shown.red.bits), want.green >> (8 - shown.green.bits),
                                     want.blue >> (8 - shown.blue.bits)};
            if (got[0] == expected[0] && got[1] == expected[1] && got[2] == expected[2])
                continue;
            if (wrong++ == 0)
                first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") the levels (" +
                        std::to_string(got[0]) + ", " + std::to_string(got[1]) + ", " + std::to_string(got[2]) +
                        "), not (" + std::to_string(expected[0]) + ", " + std::to_string(expected[1]) + ", " +
                        std::to_string(expected[2]) + ") of " + describe(want);
        }
    return wrong;
}

// Whether the sign that shows the controls before the serve stands across
// the court: its panel, one colour, over rows 200 to 207 from column 110 to
// 529, where the court itself has several.
bool showsControlsPanel(const ServerImage& shown, int left, int top, int scale)
{
    const unsigned long panel = shown.at(left + 110 * scale, top + 200 * scale);
    for (int y = 200 * scale; y < 208 * scale; y++)
        for (int x = 110 * scale; x < 530 * scale; x++)
            if (shown.at(left + x, top + y) != panel)
                return false;
    return true;
}

struct Showing {
    const char* name;
    std::vector<std::string> arguments;
    int scale;  // the court's, on the 1280x960 screen
    int left;
    int top;
};

void PrintTo(const Showing& showing, std::ostream* out)
{
    *out << showing.name;
}

class Depth : public testing::TestWithParam<Showing> {};

TEST_P(Depth, TheGameShowsTheCourtInTheLibrarysOwnColours)
{
    const Showing& showing = GetParam();
    const char* depthAsked = std::getenv("RALLY_SCREEN_DEPTH");
    ASSERT_NE(depthAsked, nullptr) << "RALLY_SCREEN_DEPTH is not set";

    GameDirectory scratch("depth");
    // The paddles and the ball, transparent all over.
    scratch.write("paddle.bmp", bmpBytes(BmpShape{paddleWidth, paddleHeight}, 0));
    for (int i = 0; i < 8; i++)
        scratch.write("N" + std::to_string(i) + ".bmp", bmpBytes(BmpShape{ballWidth, ballHeight}, 0));
    Program program(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(scratch.ledger()), showing.arguments);
    const int width = screenWidth * showing.scale;
    const int height = screenHeight * showing.scale;
    const std::optional<GameWindow> window =
        waitForGameWindow("rally", width, height, 20, [&] { return program.running(); });
    ASSERT_TRUE(window) << showing.name << ": no window within 20 s" << describeEndOf(program);

    // The first frame: anything but the black of the cleared pages.
    ServerImage shown;
    std::string first;
    int wrong = -1;
    const double deadline = nowSeconds() + 20;
    double servedAt = 0;
    do {
        shown = serverImage();
        wrong = wrongPixels(shown, showing.left, showing.top, showing.scale, first);
        // Served as a player does, once the controls show (and again should
        // the press have come before the game took the keyboard).
        if (wrong != 0 && nowSeconds() > servedAt + 2 &&
            showsControlsPanel(shown, showing.left, showing.top, showing.scale)) {
            tapKey("space", 0.05);
            servedAt = nowSeconds();
        }
    } while (wrong != 0 && nowSeconds() < deadline && program.running());
    EXPECT_EQ(shown.depth, std::atoi(depthAsked));
    EXPECT_EQ(wrong, 0) << showing.name << " on a " << shown.depth << "-bit screen (" << shown.red.bits << ", "
                        << shown.green.bits << ", " << shown.blue.bits << " bits): " << wrong
                        << " pixels of the court not in the library's colours; the first " << first;
    kill(program.pid(), SIGTERM);
    expectCleanGameEnd(program.waitForEnd(10), scratch.ledger(), "after SIGTERM", width, height);
}

INSTANTIATE_TEST_SUITE_P(
    EachShowing, Depth,
    testing::Values(Showing{"FullScreenTwiceAsLarge", {}, 2, 0, 0}, Showing{"Window", {"--windowed"}, 1, 0, 0}),
    [](const testing::TestParamInfo<Showing>& testCase) { return std::string(testCase.param.name); });

}  // namespace
