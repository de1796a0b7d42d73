// The real game on X.org (the dummy video driver, with_xorg.sh: a 1920x1080
// desktop) with a real window manager, openbox (with_openbox.sh), as on a
// player's desktop: full screen the window manager's way, the court exactly
// twice as large in the middle of the monitor with black around it and the
// video mode left alone; the keyboard the game's as it opens; closed through
// the window manager; waiting while minimised and while another window has
// the keyboard; the paddle keys by place on a French keyboard.
//
// Where X.org could not be started (with_xorg.sh then sets
// RALLY_XORG_UNAVAILABLE to say why), every test says so and is skipped.
#include "desktop_play.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string desktopSize = "current 1920 x 1080";

std::string screenSize()
{
    const std::string text = runShell("xrandr 2>&1").output;
    const std::size_t at = text.find("current ");
    return at == std::string::npos ? text : text.substr(at, text.find(',', at) - at);
}

class OnOpenbox : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* unavailable = std::getenv("RALLY_XORG_UNAVAILABLE"))
            GTEST_SKIP() << "not run on X.org: " << unavailable;
        ASSERT_EQ(screenSize(), desktopSize);
        runShell("setxkbmap -layout us");
        pointAt(1910, 1070);
    }
    void TearDown() override { runShell("setxkbmap -layout us"); }
};

// The game, started with `arguments` in a scratch directory, its bitmap
// ledger loaded; its window once it is viewable.
struct Game {
    // `named`: the window named rally shows (not so in the video mode).
    explicit Game(const std::vector<std::string>& arguments = {}, bool named = true)
        : program(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(scratch.ledger()), arguments)
    {
        if (named)
            window = waitForViewableWindow("rally", 20);
    }

    // The court on the monitor, twice as large and centred, once its first
    // frame shows; nothing, with a failure, after 20 s.
    std::optional<Image> court()
    {
        const double deadline = nowSeconds() + 20;
        std::string why;
        Image shot;
        do {
            shot = captureScreen();
            const std::optional<Image> shown = centredCourtAtTwo(shot, why);
            if (shown && !isOneColour(*shown))
                return shown;
            sleepSeconds(0.05);
        } while (nowSeconds() < deadline && program.running());
        ADD_FAILURE() << "no court twice as large in the middle of the monitor: " << why << describeEndOf(program)
                      << "; " << keep(shot, "openbox");
        return std::nullopt;
    }

    // Served as a player does, with Space through XTEST; `look` gives the
    // court as it shows now, full screen by default.
    bool serve(std::function<std::optional<Image>()> look = [] {
        std::string why;
        return centredCourtAtTwo(captureScreen(), why);
    })
    {
        return serveAsAPlayer([] { tapKey("space", 0.05); }, look, "the monitor");
    }

    void expectCleanEnd(const std::string& how)
    {
        expectCleanGameEnd(program.waitForEnd(10), scratch.ledger(), how, 1920, 1080);
    }

    GameDirectory scratch{"openbox"};
    Program program;
    unsigned long window = 0;
};

TEST_F(OnOpenbox, FullScreenCrispCentredModeAloneKeyboardTakenClosedByTheWindowManager)
{
    Game game;
    ASSERT_NE(game.window, 0u) << "no window named rally" << describeEndOf(game.program);
    ASSERT_TRUE(game.serve());
    const std::optional<Image> opening = game.court();
    ASSERT_TRUE(opening);
    EXPECT_EQ(differencesFromOpeningCourt(*opening), "") << keep(captureScreen(), "openbox-opening");

    const std::string state = runShell("xprop -id " + std::to_string(game.window) + " _NET_WM_STATE").output;
    EXPECT_NE(state.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << state;
    EXPECT_EQ(screenSize(), desktopSize) << "the video mode changed";

    // The keyboard is the game's, nobody having clicked: a key held moves
    // the left paddle.
    EXPECT_TRUE(hasKeyboardFocus(game.window)) << "the focus is elsewhere";
    tapKey("a", 0.4);
    const std::optional<Image> moved = game.court();
    ASSERT_TRUE(moved);
    EXPECT_GT(paddleTop(*moved, leftSide), paddleStartY + 30) << "A did not move the left paddle down";

    // Closed as the window manager's close button closes it.
    const CommandResult closed = runShell("wmctrl -i -c " + std::to_string(game.window) + " 2>&1");
    EXPECT_EQ(closed.status, 0) << closed.output;
    game.expectCleanEnd("on openbox, closed through wmctrl");
    EXPECT_EQ(screenSize(), desktopSize) << "the video mode changed";
}

TEST_F(OnOpenbox, MinimisedTheGameWaitsAndGoesOnWhereItStopped)
{
    Game game;
    ASSERT_NE(game.window, 0u) << "no window named rally" << describeEndOf(game.program);
    ASSERT_TRUE(game.serve());
    ASSERT_TRUE(game.court());
    sleepSeconds(0.3);
    // Openbox gives the focus back to the window at once as it minimises
    // it: only its being unmapped tells. The wait outlasts the serve: a game
    // that played on would have let in a point.
    runCommand("xdotool windowminimize --sync " + std::to_string(game.window));
    sleepSeconds(3);
    const double givenBack = nowSeconds();
    runCommand("wmctrl -i -a " + std::to_string(game.window));
    // What it shows as it comes back is where it stopped.
    std::string why;
    std::optional<Image> back;
    const double deadline = nowSeconds() + 10;
    while (!back && nowSeconds() < deadline) {
        back = centredCourtAtTwo(captureScreen(), why);
        if (!back || isOneColour(*back))
            back.reset();
    }
    ASSERT_TRUE(back) << "the court did not come back: " << why;
    EXPECT_TRUE(scoresAreNil(*back)) << "a point was scored while the window was minimised; "
                                     << keep(*back, "openbox-back");
    EXPECT_EQ(playWentOnFrom(*back, givenBack, [&game] { return game.court(); }), "");
    kill(game.program.pid(), SIGTERM);
    game.expectCleanEnd("on openbox, after SIGTERM");
}

TEST_F(OnOpenbox, WhileAnotherWindowHasTheKeyboardTheGameWaits)
{
    Game game({"--windowed"});
    ASSERT_NE(game.window, 0u) << "no window named rally" << describeEndOf(game.program);
    const auto window = [&game] {
        const std::string geometry = runShell("xdotool getwindowgeometry --shell " + std::to_string(game.window)).output;
        int x = 0, y = 0;
        std::sscanf(geometry.c_str(), "WINDOW=%*u X=%d Y=%d", &x, &y);
        return crop(captureScreen(), x, y, screenWidth, screenHeight);
    };
    // Served looking at the court where the library draws it, inside the frame.
    const std::optional<GameWindow> drawn = waitForGameWindow("rally", screenWidth, screenHeight, 20);
    ASSERT_TRUE(drawn) << "no 640x480 window named rally";
    ASSERT_TRUE(game.serve([&drawn] {
        return std::optional<Image>(crop(captureScreen(), drawn->x, drawn->y, screenWidth, screenHeight));
    }));
    sleepSeconds(0.5);
    ASSERT_TRUE(hasKeyboardFocus(game.window)) << "the game did not have the keyboard as it opened";

    // Another window, which openbox gives the keyboard, beside the game's.
    Program other("/usr/bin/xmessage", "/", {}, {"-geometry", "+1300+100", "another window"});
    const double deadline = nowSeconds() + 10;
    while (hasKeyboardFocus(game.window) && nowSeconds() < deadline)
        sleepSeconds(0.05);
    ASSERT_FALSE(hasKeyboardFocus(game.window)) << "the other window did not take the keyboard";
    sleepSeconds(0.2);
    const Image still = window();
    sleepSeconds(2);
    EXPECT_TRUE(samePicture(window(), still)) << "the game played on while another window had the keyboard";

    // Back to the game: it goes on from where it stopped.
    const double givenBack = nowSeconds();
    runCommand("wmctrl -i -a " + std::to_string(game.window));
    EXPECT_EQ(playWentOnFrom(still, givenBack, [&window] { return std::optional<Image>(window()); }), "");

    kill(game.program.pid(), SIGTERM);
    expectCleanGameEnd(game.program.waitForEnd(10), game.scratch.ledger(), "windowed on openbox, after SIGTERM");
}

// In the 640x480 video mode the game holds the keyboard, so the focus says
// nothing of whether its window shows; hidden (unmapped by another client),
// it waits all the same.
TEST_F(OnOpenbox, InTheVideoModeHiddenTheGameWaits)
{
    Game game({"--video-mode"}, false);
    // The picture shows in a borderless window of its own over the screen,
    // the court in its corner.
    const auto shown = [] { return crop(captureScreen(), 0, 0, screenWidth, screenHeight); };
    const double deadline = nowSeconds() + 20;
    while (isOneColour(shown()) && nowSeconds() < deadline)
        sleepSeconds(0.05);
    ASSERT_FALSE(isOneColour(shown())) << "no court in the video mode" << describeEndOf(game.program);
    ASSERT_TRUE(game.serve([&shown] { return std::optional<Image>(shown()); }));
    const std::string borderless = runCommand("xdotool search --onlyvisible --maxdepth 1 --name '^$' 2>/dev/null | "
                                              "while read id; do xwininfo -id $id | grep -q 'Override Redirect "
                                              "State: yes' && xwininfo -id $id | grep -q 'Width: 1920' && echo $id; "
                                              "done | head -n 1");
    ASSERT_FALSE(borderless.empty()) << "no borderless window over the screen";
    sleepSeconds(0.3);
    runCommand("xdotool windowunmap --sync " + borderless);
    sleepSeconds(3);
    const double givenBack = nowSeconds();
    runCommand("xdotool windowmap --sync " + borderless);
    const Image back = shown();
    EXPECT_TRUE(scoresAreNil(back)) << "a point was scored while the window was hidden; " << keep(back, "video-mode");
    EXPECT_EQ(playWentOnFrom(back, givenBack, [&shown] { return std::optional<Image>(shown()); }), "");
    kill(game.program.pid(), SIGTERM);
    expectCleanGameEnd(game.program.waitForEnd(10), game.scratch.ledger(), "in the video mode, after SIGTERM");
    EXPECT_EQ(screenSize(), desktopSize) << "the desktop's mode was not given back";
}

TEST_F(OnOpenbox, OnAFrenchKeyboardThePaddleKeysAreTheKeysInTheirPlaces)
{
    runCommand("setxkbmap -layout fr");
    Game game;
    ASSERT_NE(game.window, 0u) << "no window named rally" << describeEndOf(game.program);
    ASSERT_TRUE(game.serve());
    ASSERT_TRUE(game.court());
    // On AZERTY, A is where Q is on a US keyboard, above Q, where A is.
    tapKey("q", 0.4);
    std::optional<Image> court = game.court();
    ASSERT_TRUE(court);
    const int down = paddleTop(*court, leftSide);
    EXPECT_GT(down, paddleStartY + 30) << "Q, below A on AZERTY, did not move the left paddle down";
    tapKey("a", 0.4);
    court = game.court();
    ASSERT_TRUE(court);
    EXPECT_LT(paddleTop(*court, leftSide), down - 30) << "A, above Q on AZERTY, did not move the left paddle up";
    tapKey("Escape", 0.2);
    game.expectCleanEnd("on openbox with a French keyboard, after Escape");
}

}  // namespace
