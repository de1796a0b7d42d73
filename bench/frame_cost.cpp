/*
 * Measures what a frame costs in processor time, for the game and for bare library drawing, and
 * prints the figures as tab-separated lines. The unpaced runs open a screen, pass a drawing
 * function to timeFrames and print its samples through printMeasured. The paced run keeps its own
 * loop, because it also splits the process's time between the frame, the attention check and the
 * other threads. Server time is read only after the X queue has been drained, so that requests are
 * counted in the stretch that sent them. Each run sets a graphics mode and writes to stdout, which
 * is flushed before the result goes back.
 */
#include "frame_cost.h"

#include "frame/frame.h"
#include "library_floor.h"
#include "pictures/pictures.h"
#include "input/controls.h"
#include "rules/match.h"
#include "screen/screen.h"
#include "start/startup.h"
#include "ending/startup_error.h"
#include "pacing/pacing.h"
#include "x11/window_attention.h"
#include "statistics.h"

#include "x11/x_link.h"

#include <allegro.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Counts only the calling thread's time on a processor, so sleeping, waiting and the library's
// other threads stay out of a frame's figure.
double threadProcessorNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// Counts all threads of the process together; the paced run subtracts the main thread's share to
// find what the others used.
double processProcessorNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The X server's processor time so far, from /proc, when with_xvfb.sh has
// said which process it is (RALLY_XSERVER_PID); negative otherwise.
double serverProcessorNanoseconds()
{
    const char* pid = std::getenv("RALLY_XSERVER_PID");
    if (pid == nullptr)
        return -1;
    // The kernel counts in clock ticks, far coarser than a frame: at 100 ticks a second, 250 ticks
    // become 2.5e9 ns. That is why server time is taken over a whole run and then divided by its
    // frames.
    std::ifstream stat(std::string("/proc/") + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    // Past the command's name in parentheses: state is field 3, utime 14, stime 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; number++)
        if (number >= 14)
            ticks += std::atof(field.c_str());
    return ticks * 1e9 / double(sysconf(_SC_CLK_TCK));
}

// Everything sent to the X server handled, so that its time is all counted.
void waitForServer()
{
    const LibraryDisplayLock locked;
    // XSync returns once the server has worked through all earlier requests; False leaves the
    // events in the queue for their usual reader. The lock is held because the connection is the
    // library's own.
    XSync(libraryDisplay(), False);
}

// Holds each paddle key now and then, so that the paddles travel too.
void pressKeysFor(int frame)
{
    // The left keys repeat every 200 frames and the right ones every 170, so the two sides drift
    // against each other and the same pairing returns only after 3400 frames. Opposite keys of one
    // paddle are never down together.
    key[KEY_Q] = frame % 200 < 50;
    key[KEY_A] = frame % 200 >= 100 && frame % 200 < 150;
    key[KEY_P] = frame % 170 < 40;
    key[KEY_L] = frame % 170 >= 80 && frame % 170 < 130;
}

// Space pressed and let go through the library's keyboard callback, as a
// player serves: the next frame serves, and play begins.
void serve()
{
    keyboard_lowlevel_callback(KEY_SPACE);
    // The high bit marks a release in the library's scancodes. Both calls come before the next
    // frame, so no later frame finds the key still held.
    keyboard_lowlevel_callback(KEY_SPACE | 0x80);
}

// One sample for each frame, but a single total for the server; a negative total means that it
// could not be read, and printMeasured then leaves out the server line.
struct Measured {
    std::vector<double> nanoseconds;
    double serverNanoseconds = -1;
};

// `frames` runs of `frame`, each timed; the server's time over all of them.
template <typename Frame>
Measured timeFrames(int frames, Frame frame)
{
    Measured measured;
    // Requests left over from opening the screen would otherwise be charged to the first frames.
    waitForServer();
    const double serverBefore = serverProcessorNanoseconds();
    for (int i = 0; i < frames; i++) {
        const double start = threadProcessorNanoseconds();
        frame(i);
        // The clock is read before the vector grows, so the growth falls between two samples and
        // not inside one.
        measured.nanoseconds.push_back(threadProcessorNanoseconds() - start);
    }
    // The last frames' requests may still be queued; without this wait their cost would be missing
    // from the second reading.
    waitForServer();
    const double serverAfter = serverProcessorNanoseconds();
    if (serverBefore >= 0 && serverAfter >= 0)
        measured.serverNanoseconds = serverAfter - serverBefore;
    return measured;
}

void printMeasured(const Measured& measured)
{
    // Prints the median and the 99th percentile, so that a few slow frames show without shifting
    // the main figure.
    std::printf("frame\t%.0f\t%.0f\t%zu\n", percentile(measured.nanoseconds, 0.5),
                percentile(measured.nanoseconds, 0.99), measured.nanoseconds.size());
    if (measured.serverNanoseconds >= 0)
        std::printf("server\t%.0f\n", measured.serverNanoseconds / double(measured.nanoseconds.size()));
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux this is the peak resident size in kilobytes since the process began, start-up
    // included.
    std::printf("peak\t%ld\n", usage.ru_maxrss);
}

int runGame(const std::string& shape, int frames)
{
    // Any shape other than "full" is read as a number for the window's scale.
    const ScreenChoice choice = shape == "full" ? ScreenChoice{DisplayChoice::fullScreenOnly, 1}
                                                : ScreenChoice{DisplayChoice::windowOnly, std::atoi(shape.c_str())};
    std::optional<CourtDrawing> drawing;
    Match match = newMatch();
    FrameSigns signs;
    Controls controls;
    try {
        startGame(choice, drawing);
    } catch (const StartupError& failure) {
        std::fprintf(stderr, "rally_benchmark: the game in %s: %s\n", shape.c_str(), failure.what());
        endGame(drawing);
        return 1;
    }
    // Read after the start, because the place and the scale depend on the screen that was actually
    // opened.
    const CourtPlace place = courtPlace();
    std::printf("path\t8-bit frame in memory, the tiles that changed since the back display page was shown "
                "looked up in the palette's table and written as %dx%d blocks into it at the server's %d bits, "
                "flipped, only the tiles that changed since the page shown sent\n",
                place.scale, place.scale, screenDepth());
    std::printf("window\t%dx%d\n", place.width, place.height);
    std::printf("scale\t%d\n", place.scale);
    // Serves before the timing starts, so that the samples are of play and not of a court waiting
    // for a serve.
    serve();
    const Measured measured = timeFrames(frames, [&](int frame) {
        pressKeysFor(frame);
        runFrame(match, controls, *drawing, signs);
    });
    printMeasured(measured);
    endGame(drawing);
    return 0;
}

// Ends the process when video memory runs out, so callers may use the result without a check.
BITMAP* floorBitmap(int width, int height)
{
    BITMAP* bitmap = create_video_bitmap(width, height);
    if (bitmap == nullptr) {
        std::fprintf(stderr, "rally_benchmark: the floor: cannot create a %dx%d video bitmap\n", width, height);
        std::exit(1);
    }
    return bitmap;
}

// The library's floor, today's path: the screen at 8 bits, the pages, the
// court and the sprites in its video memory, the page flipped or, enlarged,
// copied onto the screen through memory in one blit.
int runFloor(const std::string& shape, int frames)
{
    if (allegro_init() != 0) {
        std::fprintf(stderr, "rally_benchmark: the floor: cannot initialise the library\n");
        return 1;
    }
    int width = 640 * std::atoi(shape.c_str());
    int height = 480 * std::atoi(shape.c_str());
    // For "full" the two products above are 0, since atoi finds no number, and the desktop's size
    // replaces them here.
    if (shape == "full") {
        if (get_desktop_resolution(&width, &height) != 0) {
            std::fprintf(stderr, "rally_benchmark: the floor: the desktop's size is not known\n");
            return 1;
        }
    }
    // The largest whole scale that fits both ways, at least 1. A 1920 x 1080 desktop gives the
    // smaller of 3 and 2, so the court is 1280 x 960 with its corner at (320, 60).
    const int scale = std::max(1, std::min(width / 640, height / 480));
    const int left = (width - 640 * scale) / 2;
    const int top = (height - 480 * scale) / 2;
    // The library applies the depth to the next mode set, so this has to precede set_gfx_mode.
    set_color_depth(8);
    // The shown part, then the pages, the court and the sprites below it.
    if (set_gfx_mode(GFX_XWINDOWS, width, height, 0, height + 3 * 480 + 8 * 26 + 2 * 30) != 0) {
        std::fprintf(stderr, "rally_benchmark: the floor: cannot open a %dx%d window: %s\n", width, height,
                     allegro_error);
        return 1;
    }
    // Flipping works only if a page is as wide as the screen and needs no enlarging; in the other
    // cases each page goes through scaledCopy.
    const bool flipped = scale == 1 && width == 640;
    // Taken first, so that it covers the visible part of video memory and the pages created after
    // it lie outside what is shown.
    BITMAP* shownPart = flipped ? nullptr : floorBitmap(width, height);
    BITMAP* pages[2] = {floorBitmap(640, 480), floorBitmap(640, 480)};
    FloorScene scene = {};
    scene.background = floorBitmap(640, 480);
    BITMAP* ballFrames[8];
    for (BITMAP*& frame : ballFrames)
        frame = floorBitmap(32, 26);
    scene.leftPaddle = floorBitmap(15, 30);
    scene.rightPaddle = floorBitmap(15, 30);
    BITMAP* scaledCopy = flipped ? nullptr : create_bitmap(640 * scale, 480 * scale);
    PALETTE palette;
    try {
        copyPicture("back256.bmp", scene.background, palette);
        const char* names[8] = {"N0.bmp", "N1.bmp", "N2.bmp", "N3.bmp", "N4.bmp", "N5.bmp", "N6.bmp", "N7.bmp"};
        PALETTE unused;
        for (int i = 0; i < 8; i++)
            copyPicture(names[i], ballFrames[i], unused);
        copyPicture("paddle.bmp", scene.leftPaddle, unused);
        copyPicture("paddle.bmp", scene.rightPaddle, unused);
    } catch (const StartupError& failure) {
        std::fprintf(stderr, "rally_benchmark: the floor: %s\n", failure.what());
        return 1;
    }
    // Uses the palette loaded with the background; those of the sprites went to `unused`.
    set_palette(palette);
    // Frames write only the court's rectangle, so the borders are cleared once here and stay that
    // way.
    if (shownPart != nullptr)
        clear_bitmap(shownPart);
    std::printf("path\tthe library's own: 8-bit video pages of an 8-bit screen, %s, the library converting "
                "for the server\n",
                flipped ? "flipped" : "enlarged into memory and blitted onto the screen");
    std::printf("window\t%dx%d\n", width, height);
    std::printf("scale\t%d\n", scale);

    int page = 0;
    const Measured measured = timeFrames(frames, [&](int step) {
        // Made-up motion in place of the rules: the paddles sweep rows 240 to 439 and 240 down to
        // 41, the ball crosses the page and its picture changes every 6 steps, so the sprites keep
        // moving.
        scene.leftPaddleY = 240 + step % 200;
        scene.rightPaddleY = 240 - step % 200;
        scene.ballX = 2 * (step % 320);
        scene.ballY = 2 * (step % 233);
        scene.ball = ballFrames[step / 6 % 8];
        scene.leftNumber = step / 600;
        scene.rightNumber = step / 700;
        drawFloorFrame(pages[page], scene);
        if (flipped)
            show_video_bitmap(pages[page]);
        else
            showEnlarged(pages[page], scale, scaledCopy, left, top);
        // Draws the next frame on the page not shown last.
        page = 1 - page;
    });
    printMeasured(measured);
    return 0;
}

}  // namespace

int runPacedCost(const std::string& way, const std::string& shape, int seconds)
{
    const ScreenChoice choice = shape == "full" ? ScreenChoice{DisplayChoice::fullScreenOnly, 1}
                                                : ScreenChoice{DisplayChoice::windowOnly, std::atoi(shape.c_str())};
    std::optional<CourtDrawing> drawing;
    Match match = newMatch();
    FrameSigns signs;
    Controls controls;
    try {
        startGame(choice, drawing);
    } catch (const StartupError& failure) {
        std::fprintf(stderr, "rally_benchmark: the game in %s: %s\n", shape.c_str(), failure.what());
        endGame(drawing);
        return 1;
    }
    // The whole pages, and the library's input thread's round trips, as the
    // game showed and had them before.
    showWholeFrames(way == "whole");
    if (way == "whole")
        restoreLibraryInputAsItWas();
    const CourtPlace place = courtPlace();
    std::printf("window\t%dx%d\n", place.width, place.height);
    std::printf("scale\t%d\n", place.scale);
    // A second's play first, so that the window is up and shown.
    const int warmUp = 60;
    const int frames = 60 * seconds;
    double inFrame = 0;
    double inAttention = 0;
    double processBefore = 0;
    double serverBefore = 0;
    double threadBefore = 0;
    serve();
    StepClock clock = startStepClock();
    for (int i = 0; i < warmUp + frames; i++) {
        if (i == warmUp) {
            // Ends the warm-up: the queue is drained first and the baselines are read after it, so
            // that the opening second counts in none of the figures.
            waitForServer();
            processBefore = processProcessorNanoseconds();
            serverBefore = serverProcessorNanoseconds();
            threadBefore = threadProcessorNanoseconds();
        }
        pressKeysFor(i);
        const double start = threadProcessorNanoseconds();
        runFrame(match, controls, *drawing, signs);
        const double drawn = threadProcessorNanoseconds();
        // The answer is dropped; only the time it takes to ask matters here.
        windowHasAttention();
        const double asked = threadProcessorNanoseconds();
        // The warm-up's frames are played but not added, in step with the baselines and with the
        // division by `frames`.
        if (i >= warmUp) {
            inFrame += drawn - start;
            inAttention += asked - drawn;
        }
        waitForNextStep(clock);
    }
    // Drains the queue again before the closing readings, to match the start of the measured
    // stretch.
    waitForServer();
    const double process = processProcessorNanoseconds() - processBefore;
    const double server = serverProcessorNanoseconds() - serverBefore;
    const double thread = threadProcessorNanoseconds() - threadBefore;
    // The last cost is the process's time less the main thread's, which leaves the other threads.
    std::printf("paced\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\t%d\n", process / frames, server / frames, inFrame / frames,
                inAttention / frames, (process - thread) / frames, frames);
    endGame(drawing);
    std::fflush(stdout);
    return 0;
}

int runFrameCost(const std::string& path, const std::string& shape, int frames)
{
    // Any path but "game" runs the floor.
    const int status = path == "game" ? runGame(shape, frames) : runFloor(shape, frames);
    std::fflush(stdout);
    return status;
}
