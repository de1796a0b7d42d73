// The library floor as a program of its own, for the benchmark to start beside
// the game in the same way: it initialises the library and the keyboard, sets
// the game's 640 x 480 windowed mode (with the game's virtual screen), shows
// one page and waits for SIGTERM. With --paced it then draws and shows the
// floor's frame of library work at the game's 60 steps a second, on the
// game's own pacing, until SIGTERM. It reads no pictures: its pictures are
// drawn.
#include "library_floor.h"
#include "pacing/pacing.h"

#include <allegro.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

BITMAP* makeVideoBitmap(int width, int height)
{
    BITMAP* bitmap = create_video_bitmap(width, height);
    if (bitmap == nullptr) {
        std::fprintf(stderr, "library_floor: cannot create a %dx%d video bitmap\n", width, height);
        std::exit(1);
    }
    return bitmap;
}

void runPaced(BITMAP* firstPage)
{
    BITMAP* pages[2] = {firstPage, makeVideoBitmap(640, 480)};
    FloorScene scene = {};
    scene.background = makeVideoBitmap(640, 480);
    scene.leftPaddle = makeVideoBitmap(15, 30);
    scene.rightPaddle = makeVideoBitmap(15, 30);
    scene.ball = makeVideoBitmap(32, 26);
    for (int y = 0; y < 480; y += 16)
        rectfill(scene.background, 0, y, 639, y + 7, 1 + y / 16);
    clear_bitmap(scene.leftPaddle);
    rectfill(scene.leftPaddle, 2, 0, 12, 29, 200);
    blit(scene.leftPaddle, scene.rightPaddle, 0, 0, 0, 0, 15, 30);
    clear_bitmap(scene.ball);
    circlefill(scene.ball, 16, 13, 12, 220);

    int page = 0;
    StepClock clock = startStepClock();
    for (int step = 0; stopRequested == 0; step++) {
        scene.leftPaddleY = 240 + step % 200;
        scene.rightPaddleY = 240 - step % 200;
        scene.ballX = 2 * (step % 320);
        scene.ballY = 2 * (step % 233);
        scene.leftNumber = step / 600;
        scene.rightNumber = step / 700;
        drawFloorFrame(pages[page], scene);
        show_video_bitmap(pages[page]);
        page = 1 - page;
        waitForNextStep(clock);
    }
    for (BITMAP* bitmap : {scene.ball, scene.rightPaddle, scene.leftPaddle, scene.background, pages[1]})
        destroy_bitmap(bitmap);
}

}  // namespace

int main(int argc, char** argv)
{
    bool paced = false;
    bool atServerDepth = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--paced") == 0)
            paced = true;
        else if (std::strcmp(argv[i], "--server-depth") == 0)
            atServerDepth = true;
        else {
            std::fprintf(stderr, "usage: library_floor [--paced] [--server-depth]\n");
            return 2;
        }
    }
    if (allegro_init() != 0) {
        std::fprintf(stderr, "library_floor: cannot initialise the Allegro library: %s\n", allegro_error);
        return 1;
    }
    // After the library's own handlers, which would end the process at once.
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    if (install_keyboard() != 0) {
        std::fprintf(stderr, "library_floor: cannot install the keyboard: %s\n", allegro_error);
        return 1;
    }
    // At the X server's own depth, as the game sets its mode, no palette
    // has to be converted for the screen; at the default 8 bits the library
    // converts every page it shows.
    if (atServerDepth)
        set_color_depth(desktop_color_depth());
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 480 + 1470) != 0) {
        std::fprintf(stderr, "library_floor: cannot open a 640x480 window: %s\n", allegro_error);
        return 1;
    }
    BITMAP* page = makeVideoBitmap(640, 480);
    clear_bitmap(page);
    show_video_bitmap(page);

    if (paced)
        runPaced(page);
    else
        while (stopRequested == 0)
            usleep(1000);
    destroy_bitmap(page);
    return 0;
}
