// Looking at the real game on a real X screen: screenshots, keys pressed as a
// player presses them, the game's window, and the pictures it shows, turned
// into the colours the screen shows them in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

inline bool operator==(const Colour& a, const Colour& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator!=(const Colour& a, const Colour& b)
{
    return !(a == b);
}
std::string describe(const Colour& colour);  // "(r, g, b)"

// An RGB picture, row by row from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;

    Colour at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    Colour& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A binary PPM (P6) of 8 or 16 bits per sample; throws std::runtime_error
// when the bytes are not one.
Image parsePpm(const std::string& bytes);

// Whether every pixel of `image` is of one colour, as the game's window is
// before its first frame (its pages are cleared).
bool isOneColour(const Image& image);

// The part of `image` of the given size whose top-left corner is (x, y).
Image crop(const Image& image, int x, int y, int width, int height);

// Writes `image` as a PNG file (through ImageMagick).
void writePng(const Image& image, const std::string& path);

// The whole X screen (the root window) as it is now.
Image captureScreen();

// A shell command's standard output and exit status, whatever the status.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult runShell(const std::string& command);

// The game's window: the window named by the game, to which a close request
// goes, and where its picture shows on the screen. In a window, that is the
// named window itself; full screen, the library shows the picture in a
// borderless window of its own over the whole screen and leaves the named
// window unmapped.
struct GameWindow {
    unsigned long id = 0;  // the named window
    bool fullScreen = false;
    int x = 0;  // the picture's place on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

// Waits for a window named exactly `name` and for its picture, of width x
// height, to be mapped; nothing after `timeoutSeconds`, or as soon as
// `stillRunning` (when given) says that the program that would show it has
// ended.
std::optional<GameWindow> waitForGameWindow(const std::string& name, int width, int height, double timeoutSeconds,
                                            const std::function<bool()>& stillRunning = {});

// The keyboard, through xdotool's fake key events (key names as X knows
// them: "q", "Escape"). With no window manager the focus follows the pointer,
// so pointAt a window before pressing keys for it.
void pointAt(int x, int y);
void pressKey(const std::string& name);
void releaseKey(const std::string& name);

// A key held down from construction until release() or destruction.
class HeldKey {
public:
    explicit HeldKey(std::string keyName);
    ~HeldKey();
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
    void release();

private:
    std::string name;
    bool held = true;
};

// Holds the key for about `seconds`.
void tapKey(const std::string& name, double seconds);

// Allegro keeps 6 bits of each colour component; the X driver widens them to
// the 8 bits of a 24-bit screen by repeating the top bits: (v << 2) | (v >> 4).
// Measured against screenshots of every 6-bit level of each component.
std::uint8_t screenLevel(int sixBitLevel);

// An 8-bit picture read by the library, and its palette as the screen shows it.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;  // row by row from the top
    std::array<Colour, 256> palette{};

    int at(int x, int y) const { return indices[static_cast<std::size_t>(y * width + x)]; }
};

// Reads a BMP picture with the library's own reader; throws std::runtime_error
// when it cannot.
Picture readBmp(const std::string& path);

// The pixels that the library's default font sets for `text` (width of the
// text by the font's height, true where a glyph pixel is drawn).
struct TextMask {
    int width = 0;
    int height = 0;
    std::vector<bool> set;

    bool at(int x, int y) const { return set[static_cast<std::size_t>(y * width + x)]; }
};
TextMask defaultFontText(const std::string& text);
