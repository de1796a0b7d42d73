// The window's pixels after every step of a rally, shown as the game shows
// it (only what changed converted and sent), are those of the same rally
// shown whole each step: returns at both sides, a goal and a changed score,
// the paddles on the move, and now and then the window covered and
// uncovered by another client's. Run on an Xvfb of the depth the test is given,
// in the window or full screen that RALLY_TEST_WINDOW_SCALE asks of the
// test programs' main (tests/support/game_screen.cpp).
#include <gtest/gtest.h>

#include "game_on_screen.h"
#include "pictures/pictures.h"
#include "screen/screen.h"
#include "x11/x_link.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The game's window as the X server has it now, all the game's requests
// done, read back through shared memory (an image of the whole window each
// step: through the connection, its copying set the test's pace): a hash of
// its pixels, taken a 64-bit word at a time. Each step of the hash is a
// bijection, so a window that differs in one word always hashes apart.
class WindowPixels {
public:
    explicit WindowPixels(Display* display) : own(display)
    {
        XWindowAttributes attributes = {};
        XGetWindowAttributes(own, drawnWindow(), &attributes);
        image = XShmCreateImage(own, attributes.visual, static_cast<unsigned int>(attributes.depth), ZPixmap,
                                nullptr, &segment, static_cast<unsigned int>(SCREEN_W),
                                static_cast<unsigned int>(SCREEN_H));
        if (image == nullptr)
            return;
        segment.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * std::size_t(SCREEN_H),
                               IPC_CREAT | 0600);
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        attached = segment.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(own, &segment) != 0;
        XSync(own, False);
        shmctl(segment.shmid, IPC_RMID, nullptr);  // gone once both sides let go
    }
    ~WindowPixels()
    {
        if (attached)
            XShmDetach(own, &segment);
        XSync(own, False);
        if (segment.shmaddr != nullptr && segment.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(segment.shmaddr);
        if (image != nullptr) {
            image->data = nullptr;
            XDestroyImage(image);
        }
    }
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    bool ready() const { return attached; }

    std::uint64_t hash()
    {
        lockLibraryDisplay();
        XSync(libraryDisplay(), False);
        unlockLibraryDisplay();
        if (!XShmGetImage(own, drawnWindow(), image, 0, 0, AllPlanes))
            return 0;
        std::uint64_t hash = 14695981039346656037ULL;
        const int rowBytes = SCREEN_W * image->bits_per_pixel / 8;
        for (int y = 0; y < SCREEN_H; y++) {
            const char* row = image->data + y * image->bytes_per_line;
            for (int i = 0; i + 8 <= rowBytes; i += 8) {
                std::uint64_t word;
                std::memcpy(&word, row + i, sizeof word);
                hash = (hash ^ word) * 1099511628211ULL;
            }
        }
        return hash;
    }

private:
    Display* own;
    XShmSegmentInfo segment = {};
    XImage* image = nullptr;
    bool attached = false;
};

// A window of another client mapped over the game's and taken away again:
// on an X server without backing store, the part it covered is lost and the
// game's window exposed, which the library redraws from the page shown.
void coverAndUncover(Display* own)
{
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(own, DefaultScreen(own));
    const Window cover = XCreateWindow(own, DefaultRootWindow(own), 0, 0, static_cast<unsigned int>(SCREEN_W),
                                       static_cast<unsigned int>(SCREEN_H), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(own, cover);
    XSync(own, False);
    XDestroyWindow(own, cover);
    XSync(own, False);
    // The Expose taken as the game's waits take the library's events.
    const timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    handleLibraryInput();
}

// A paddle key held towards the ball's height, or away from it.
void steer(const Paddle& paddle, const Ball& ball, int up, int down, bool towards)
{
    const int gap = (ball.y + 13) - (paddle.y + 15);
    key[up] = towards ? gap < -2 : gap >= 0;
    key[down] = towards ? gap > 2 : gap < 0;
}

// One rally, shown whole each step or as the game shows it: both paddles
// follow the ball until each has returned it, then the right one leaves it,
// and play goes on a while after the goal. The window's pixels after each
// step.
std::vector<std::uint64_t> playRally(bool whole, Display* own, WindowPixels& window, int& returns,
                                     int& leftPoints)
{
    GameOnScreen game;
    PALETTE palette;
    BITMAP* scratch = create_bitmap_ex(8, 640, 480);
    copyPicture("back256.bmp", scratch, palette);
    destroy_bitmap(scratch);
    setScreenPalette(palette);
    showWholeFrames(whole);
    game.serve();
    std::vector<std::uint64_t> shown;
    returns = 0;
    int direction = game.match.ball.dx;
    int afterGoal = 0;
    while (afterGoal < 40 && shown.size() < 1500) {
        // Either paddle returns the ball at either side: both leave it for the goal.
        steer(game.match.paddles[0], game.match.ball, KEY_Q, KEY_A, returns < 2);
        steer(game.match.paddles[1], game.match.ball, KEY_P, KEY_L, returns < 2);
        game.runFrame();
        if (game.match.ball.dx != direction && game.match.ball.x > 5 && game.match.ball.x < 630)
            returns++;
        direction = game.match.ball.dx;
        if (game.match.scores[0] > 0)
            afterGoal++;
        shown.push_back(window.hash());
        if (shown.size() % 37 == 0) {
            coverAndUncover(own);
            shown.push_back(window.hash());
        }
    }
    leftPoints = game.match.scores[0];
    showWholeFrames(false);
    releaseAllKeys();
    return shown;
}

TEST(ShownChanges, EveryStepShowsWhatTheWholePageShows)
{
    Display* own = XOpenDisplay(nullptr);
    ASSERT_NE(own, nullptr);
    {
        WindowPixels window(own);
        ASSERT_TRUE(window.ready()) << "the window cannot be read back through shared memory";
        int returns = 0;
        int points = 0;
        const std::vector<std::uint64_t> wholeFrames = playRally(true, own, window, returns, points);
        ASSERT_GE(returns, 3) << "the rally has returns at both sides";
        ASSERT_EQ(points, 1) << "the rally ends in a goal";
        const std::vector<std::uint64_t> changes = playRally(false, own, window, returns, points);
        ASSERT_EQ(changes.size(), wholeFrames.size()) << "the same rally, step by step";
        int wrong = 0;
        std::string first;
        for (std::size_t step = 0; step < changes.size(); step++)
            if (changes[step] != wholeFrames[step] && wrong++ == 0)
                first = std::to_string(step);
        EXPECT_EQ(wrong, 0) << "steps whose window differs from the whole page's, the first step " << first << " of "
                            << changes.size() << ", at " << SCREEN_W << "x" << SCREEN_H << " and "
                            << screenDepth() << " bits";
    }  // the image let go while the connection is open
    XCloseDisplay(own);
}

}  // namespace
