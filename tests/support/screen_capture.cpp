/*
 * Drives and observes programs on an X screen by running command-line tools, and reads pictures
 * and font glyphs through Allegro so that tests can compare them with what the screen shows.
 * Screenshots, window searches and key events all pass through runShell, which hands back output
 * and status without judging them; its callers decide whether a failure becomes an exception,
 * another poll or nothing at all. A screenshot travels as PPM bytes from the tool into parsePpm
 * and comes out as an Image. The Allegro readers first make sure the library is started, and
 * screenLevel brings palette colours to the same 8-bit scale as screenshots.
 */
#include "screen_capture.h"

#include "program_run.h"

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

void sleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Single quotes for the shell.
std::string shellQuoted(const std::string& text)
{
    // Inside single quotes the shell treats everything literally except the quote itself, so each
    // one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// For commands whose failure must stop the caller. Code that can go on without the result, or must
// not throw, calls runShell directly.
void runOrThrow(const std::string& command)
{
    const CommandResult result = runShell(command);
    if (result.status != 0)
        throw std::runtime_error(command + " failed with status " + std::to_string(result.status));
}

// The library is started once, without a system driver: the tests only read
// pictures and draw text on memory bitmaps with it.
void startLibrary()
{
    // The static initialiser runs on the first call only. If it throws, the variable stays
    // uninitialised and the next call tries again.
    static const bool started = [] {
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
            throw std::runtime_error("cannot start the Allegro library for reading pictures");
        set_color_depth(8);
        // Without conversion a loaded picture keeps the depth of its file, which the 8-bit check
        // in readBmp relies on.
        set_color_conversion(COLORCONV_NONE);
        return true;
    }();
    (void)started;
}

// The next number of a PPM header, skipping white space and comments.
int readHeaderNumber(const std::string& bytes, std::size_t& at)
{
    // Leaves `at` on the first byte that is neither white space nor part of a comment. A comment
    // runs to its newline, which the next pass skips as white space.
    while (at < bytes.size()) {
        if (bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n')
                at++;
        } else if (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n') {
            at++;
        } else {
            break;
        }
    }
    long value = 0;
    const std::size_t first = at;
    // Stops taking digits once the value reaches 1000000, so it has seven digits at most and fits
    // an int.
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && value < 1000000)
        value = value * 10 + (bytes[at++] - '0');
    if (at == first)
        throw std::runtime_error("not a PPM picture: a number is missing in its header");
    return static_cast<int>(value);
}

struct WindowState {
    bool viewable = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What xwininfo says of a window: whether it is mapped and shown, and its
// place on the screen.
WindowState windowState(unsigned long id)
{
    WindowState state;
    const CommandResult info = runShell("xwininfo -id " + std::to_string(id) + " 2>/dev/null");
    // A window that has gone, or a failed query, gives the default state, which is not viewable
    // and so never matches in waitForGameWindow.
    if (info.status != 0)
        return state;
    std::istringstream lines(info.output);
    std::string line;
    // Changes `value` only when the current line holds the label, so every label can be tried on
    // every line. The search is case-sensitive, which keeps "Width:" from matching a "Border
    // width:" line.
    auto number = [&](const char* label, int& value) {
        const std::size_t at = line.find(label);
        if (at != std::string::npos)
            value = std::atoi(line.c_str() + at + std::string(label).size());
    };
    while (std::getline(lines, line)) {
        number("Absolute upper-left X:", state.x);
        number("Absolute upper-left Y:", state.y);
        number("Width:", state.width);
        number("Height:", state.height);
        if (line.find("Map State: IsViewable") != std::string::npos)
            state.viewable = true;
    }
    return state;
}

}  // namespace

std::string describe(const Colour& colour)
{
    return "(" + std::to_string(colour.red) + ", " + std::to_string(colour.green) + ", " +
           std::to_string(colour.blue) + ")";
}

Image parsePpm(const std::string& bytes)
{
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6')
        throw std::runtime_error("not a binary PPM picture (" + std::to_string(bytes.size()) + " bytes)");
    std::size_t at = 2;
    Image image;
    image.width = readHeaderNumber(bytes, at);
    image.height = readHeaderNumber(bytes, at);
    const int maximum = readHeaderNumber(bytes, at);
    // Exactly one byte is skipped, since the first sample may itself have the value of a space or
    // newline. In "P6 2 1 255" and a newline, the newline is byte 10 and the samples start at byte
    // 11.
    at++;  // the single white space before the samples
    if (image.width < 1 || image.height < 1 || maximum < 1 || maximum > 65535)
        throw std::runtime_error("a PPM header of an impossible size or depth");
    const std::size_t sampleSize = maximum < 256 ? 1 : 2;
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // Two pixels at 8 bits after an 11-byte header need 17 bytes. Extra bytes at the end are
    // accepted and ignored.
    if (bytes.size() < at + count * 3 * sampleSize)
        throw std::runtime_error("a PPM picture cut short");
    // Scales a sample from 0..maximum to 0..255, rounding to nearest by adding half the divisor.
    // With maximum 255 the value is unchanged; with 65535, 32768 gives (8355840 + 32767) / 65535 =
    // 128. Two-byte samples have their high byte first.
    auto sample = [&](std::size_t index) {
        const std::size_t place = at + index * sampleSize;
        unsigned value = static_cast<unsigned char>(bytes[place]);
        if (sampleSize == 2)
            value = value << 8 | static_cast<unsigned char>(bytes[place + 1]);
        return static_cast<std::uint8_t>((value * 255 + unsigned(maximum) / 2) / unsigned(maximum));
    };
    image.pixels.resize(count);
    for (std::size_t i = 0; i < count; i++)
        image.pixels[i] = Colour{sample(3 * i), sample(3 * i + 1), sample(3 * i + 2)};
    return image;
}

// A picture without pixels counts as one colour: the predicate is then never called, so front() is
// not reached.
bool isOneColour(const Image& image)
{
    return std::all_of(image.pixels.begin(), image.pixels.end(),
                       [&](const Colour& colour) { return colour == image.pixels.front(); });
}

Image crop(const Image& image, int x, int y, int width, int height)
{
    // Image::at does no range check, so the rectangle must lie wholly inside the picture. A width
    // or height of 0 is allowed and gives an empty picture.
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > image.width || y + height > image.height)
        throw std::runtime_error("cannot crop " + std::to_string(width) + "x" + std::to_string(height) + " at (" +
                                 std::to_string(x) + ", " + std::to_string(y) + ") from a picture of " +
                                 std::to_string(image.width) + "x" + std::to_string(image.height));
    Image part;
    part.width = width;
    part.height = height;
    part.pixels.reserve(static_cast<std::size_t>(width * height));
    for (int row = y; row < y + height; row++)
        for (int column = x; column < x + width; column++)
            part.pixels.push_back(image.at(column, row));
    return part;
}

void writePng(const Image& image, const std::string& path)
{
    std::FILE* pipe = popen(("convert ppm:- png:" + shellQuoted(path)).c_str(), "w");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run convert to write " + path);
    std::fprintf(pipe, "P6\n%d %d\n255\n", image.width, image.height);
    for (const Colour& colour : image.pixels) {
        const unsigned char rgb[3] = {colour.red, colour.green, colour.blue};
        std::fwrite(rgb, 1, 3, pipe);
    }
    // convert's exit status is known only once the pipe is closed and the process has ended, so a
    // failed write is noticed here.
    if (pclose(pipe) != 0)
        throw std::runtime_error("convert could not write " + path);
}

Image captureScreen()
{
    const CommandResult result = runShell("import -silent -window root -depth 8 ppm:-");
    if (result.status != 0)
        throw std::runtime_error("import could not take a screenshot (status " + std::to_string(result.status) +
                                 ")");
    return parsePpm(result.output);
}

CommandResult runShell(const std::string& command)
{
    CommandResult result;
    std::FILE* pipe = popen(command.c_str(), "r");
    // The result still has status -1 here, so callers see a command that never started as a
    // failure.
    if (pipe == nullptr)
        return result;
    char buffer[65536];
    std::size_t size = 0;
    // Reads to the end before pclose, so the command is not left waiting on a full pipe. Appending
    // by length keeps zero bytes, which screenshots contain.
    while ((size = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, size);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit status and is reported as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::optional<GameWindow> waitForGameWindow(const std::string& name, int width, int height, double timeoutSeconds,
                                            const std::function<bool()>& stillRunning)
{
    const double deadline = nowSeconds() + timeoutSeconds;
    // The search runs at least once, even with a timeout of 0, unless the program has already
    // ended. Each round starts several processes, so the return can come somewhat after the
    // deadline.
    do {
        if (stillRunning && !stillRunning())
            return std::nullopt;
        // xdotool takes the name as a regular expression; the anchors make it match the whole
        // title rather than a part of it.
        const CommandResult named = runShell("xdotool search --name " + shellQuoted("^" + name + "$") + " 2>/dev/null");
        std::istringstream namedIds(named.output);
        unsigned long id = 0;
        // Only the first window found is used. Until there is one, no other window is considered,
        // however well its size fits.
        if (named.status == 0 && namedIds >> id) {
            // The named window, or else a top-level window of that size.
            std::vector<unsigned long> candidates = {id};
            std::istringstream children(runShell("xwininfo -root -children 2>/dev/null").output);
            std::string line;
            while (std::getline(children, line)) {
                std::istringstream words(line);
                // Lines for child windows begin with a hexadecimal id; headings and other lines
                // fail this test and are passed over.
                std::string first;
                if (words >> first && first.rfind("0x", 0) == 0)
                    candidates.push_back(std::stoul(first, nullptr, 16));
            }
            for (const unsigned long candidate : candidates) {
                const WindowState state = windowState(candidate);
                // The named window comes first among the candidates, so it wins when it is shown
                // at the right size. Otherwise the place and size come from the other window,
                // while `id` remains the named one, as close requests go there.
                if (state.viewable && state.width == width && state.height == height)
                    return GameWindow{id, candidate != id, state.x, state.y, state.width, state.height};
            }
        }
        sleepSeconds(0.05);
    } while (nowSeconds() < deadline);
    return std::nullopt;
}

void pointAt(int x, int y)
{
    runOrThrow("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
}

void pressKey(const std::string& name)
{
    runOrThrow("xdotool keydown " + shellQuoted(name));
}

void releaseKey(const std::string& name)
{
    runOrThrow("xdotool keyup " + shellQuoted(name));
}

HeldKey::HeldKey(std::string keyName) : name(std::move(keyName))
{
    // If the press fails, the constructor throws and the destructor does not run, so no release is
    // sent.
    pressKey(name);
}

HeldKey::~HeldKey()
{
    // Uses runShell rather than releaseKey, because an exception leaving a destructor would end
    // the test program.
    if (held)
        runShell("xdotool keyup " + shellQuoted(name));
}

void HeldKey::release()
{
    if (held)
        releaseKey(name);
    // Cleared only after the release succeeded. If releaseKey throws, `held` is still true and the
    // destructor tries once more.
    held = false;
}

void tapKey(const std::string& name, double seconds)
{
    HeldKey held(name);
    sleepSeconds(seconds);
    // Released explicitly so that a failure is thrown to the caller; the destructor would ignore
    // it.
    held.release();
}

std::uint8_t screenLevel(int sixBitLevel)
{
    // Repeating the top bits makes the range reach both ends: 0 stays 0, 63 gives 252 | 3 = 255,
    // and 32 gives 128 | 2 = 130.
    return static_cast<std::uint8_t>((sixBitLevel << 2 | sixBitLevel >> 4) & 0xff);
}

Picture readBmp(const std::string& path)
{
    startLibrary();
    PALETTE palette;
    BITMAP* bitmap = load_bmp(path.c_str(), palette);
    if (bitmap == nullptr)
        throw std::runtime_error("the library cannot read " + path);
    // Only at 8 bits does getpixel return palette indices, which is what Picture stores. The
    // bitmap is destroyed before throwing, since nothing else owns it.
    if (bitmap_color_depth(bitmap) != 8) {
        destroy_bitmap(bitmap);
        throw std::runtime_error(path + " is not an 8-bit picture");
    }
    Picture picture;
    picture.width = bitmap->w;
    picture.height = bitmap->h;
    picture.indices.reserve(static_cast<std::size_t>(bitmap->w * bitmap->h));
    for (int y = 0; y < bitmap->h; y++)
        for (int x = 0; x < bitmap->w; x++)
            picture.indices.push_back(static_cast<std::uint8_t>(getpixel(bitmap, x, y)));
    // Allegro's palette components run from 0 to 63, so they are widened here to compare equal
    // with screenshot colours.
    for (std::size_t i = 0; i < 256; i++)
        picture.palette[i] = Colour{screenLevel(palette[i].r), screenLevel(palette[i].g), screenLevel(palette[i].b)};
    destroy_bitmap(bitmap);
    return picture;
}

TextMask defaultFontText(const std::string& text)
{
    startLibrary();
    TextMask mask;
    mask.width = text_length(font, text.c_str());
    mask.height = text_height(font);
    // The depth is given explicitly, so the mask does not depend on the library's current colour
    // depth.
    BITMAP* bitmap = create_bitmap_ex(8, mask.width, mask.height);
    if (bitmap == nullptr)
        throw std::runtime_error("cannot make a bitmap to draw \"" + text + "\" on");
    // Colour 0 on 1, with no background: the glyph's pixels are the 0s.
    clear_to_color(bitmap, 1);
    textout_ex(bitmap, font, text.c_str(), 0, 0, 0, -1);
    for (int y = 0; y < mask.height; y++)
        for (int x = 0; x < mask.width; x++)
            mask.set.push_back(getpixel(bitmap, x, y) == 0);
    destroy_bitmap(bitmap);
    return mask;
}
