// The real game on KDE's compositor: kwin_wayland with a 1920x1080 virtual
// monitor and the game an X client through Xwayland (with_kwin.sh). Keys and
// the pointer come from kwin's fake input, which kwin takes through its own
// input handling, so they reach the game only through the compositor and
// the focus it gives; what the monitor shows comes from kwin's own
// screenshots (kde_seat.py). XTEST keys would enter the X server directly
// and prove nothing here, so none are used.
//
// Where kwin could not be started, with_kwin.sh skips the whole run.
#include "desktop_play.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

constexpr int monitorWidth = 1920;
constexpr int monitorHeight = 1080;

// The window that _NET_ACTIVE_WINDOW names, as kwin says it; 0 for none.
unsigned long activeWindow()
{
    const std::string text = runShell("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null").output;
    const std::size_t at = text.find("# 0x");
    return at == std::string::npos ? 0 : std::stoul(text.substr(at + 2), nullptr, 16);
}

class OnKde : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(seat.ready(why)) << why;
        seat.pointAt(monitorWidth / 2, monitorHeight / 2);
    }

    // Served as a player does, with Space from the seat.
    bool serve(Program& game)
    {
        return game.running() &&
               serveAsAPlayer([this] { seat.tap(seatSpace, 0.05); }, [this] { return courtPart(); },
                              "the seat's monitor");
    }

    std::optional<Image> court(Program& game)
    {
        Image shot;
        return waitForCentredCourt(seat, game, shot, monitorWidth, monitorHeight);
    }

    // The court's part of the monitor, shrunk back to 640x480, whatever
    // else shows around it (another window in the corner); nothing when no
    // picture came or the court is not shown there in exact blocks.
    std::optional<Image> courtPart()
    {
        const Image shot = seat.screenshot(monitorWidth, monitorHeight);
        if (shot.width == 0)
            return std::nullopt;
        std::string why;
        return shrinkBlocks(crop(shot, (monitorWidth - 2 * screenWidth) / 2, (monitorHeight - 2 * screenHeight) / 2,
                                 2 * screenWidth, 2 * screenHeight),
                            2, why);
    }

    KdeSeat seat;
};

TEST_F(OnKde, FullScreenCourtIsCrispCentredAndPlayedFromTheSeat)
{
    GameDirectory scratch("kwin");
    Program game(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(scratch.ledger()));
    ASSERT_TRUE(serve(game));
    const std::optional<Image> opening = court(game);
    ASSERT_TRUE(opening);
    EXPECT_EQ(differencesFromOpeningCourt(*opening), "") << keep(seat.screenshot(), "kwin-opening");
    expectSeatKeysMoveThePaddles(seat, [this, &game] { return court(game); });
    seat.tap(seatEscape, 0.2);
    expectCleanGameEnd(game.waitForEnd(10), scratch.ledger(), "on KDE, after Escape from the seat", monitorWidth,
                       monitorHeight);
}

TEST_F(OnKde, MinimisedTheGameWaitsAndGoesOnWhereItStopped)
{
    GameDirectory scratch("kwin-minimised");
    Program game(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(scratch.ledger()));
    ASSERT_TRUE(serve(game));
    sleepSeconds(0.3);  // the ball off the middle, where PAUSED will show
    expectWaitWhileMinimised([this, &game] { return court(game); }, "kwin");
    seat.tap(seatEscape, 0.2);
    expectCleanGameEnd(game.waitForEnd(10), scratch.ledger(), "on KDE, minimised and back, after Escape",
                       monitorWidth, monitorHeight);
}

// Another window made the active one, as a player does from the task bar
// or a terminal, while the game plays full screen: a small terminal in the
// corner over the game, opened before the game or after it, activated by
// its id or by its title, the pointer over the game or over it.
struct Other {
    bool openedFirst;
    bool byTitle;
    bool pointerOnGame;
};

std::string describe(const Other& other)
{
    return std::string("a terminal opened ") + (other.openedFirst ? "before" : "after") + " the game, activated by " +
           (other.byTitle ? "title" : "id") + ", the pointer over " + (other.pointerOnGame ? "the game" : "it");
}

TEST_F(OnKde, WhileAnotherWindowIsActiveTheGameWaits)
{
    for (const Other& other : {Other{false, true, true}, Other{false, false, false}, Other{true, false, true},
                               Other{true, true, false}, Other{false, true, false}, Other{false, false, true},
                               Other{true, false, false}, Other{true, true, true}}) {
        SCOPED_TRACE(describe(other));
        const std::string title = "another window";
        const std::vector<std::string> terminal = {"-geometry", "20x5+0+0", "-T", title};
        std::optional<Program> xterm;
        if (other.openedFirst) {
            xterm.emplace("/usr/bin/xterm", "/", std::vector<std::string>{}, terminal);
            ASSERT_NE(waitForViewableWindow(title, 10), 0u) << "the terminal did not open";
        }
        GameDirectory scratch("kwin-other");
        Program game(RALLY_PROGRAM, scratch.path, bitmapLedgerEnvironment(scratch.ledger()));
        ASSERT_TRUE(serve(game));
        ASSERT_TRUE(court(game));
        const unsigned long window = waitForViewableWindow("rally", 10);
        ASSERT_NE(window, 0u);
        if (!other.openedFirst)
            xterm.emplace("/usr/bin/xterm", "/", std::vector<std::string>{}, terminal);
        const unsigned long terminalWindow = waitForViewableWindow(title, 10);
        ASSERT_NE(terminalWindow, 0u) << "the terminal did not open";
        runCommand(other.byTitle ? "wmctrl -a '" + title + "'" : "wmctrl -i -a " + std::to_string(terminalWindow));
        const double deadline = nowSeconds() + 10;
        while (activeWindow() != terminalWindow && nowSeconds() < deadline)
            sleepSeconds(0.05);
        ASSERT_EQ(activeWindow(), terminalWindow) << "kwin did not make the terminal the active window";
        if (other.pointerOnGame)
            seat.pointAt(monitorWidth / 2, monitorHeight / 2);
        else
            seat.pointAt(30, 20);
        sleepSeconds(0.3);

        const std::optional<Image> still = courtPart();
        ASSERT_TRUE(still) << seat.whyNoPicture();
        sleepSeconds(2);
        const std::optional<Image> later = courtPart();
        ASSERT_TRUE(later) << seat.whyNoPicture();
        EXPECT_TRUE(samePicture(*later, *still))
            << "the game played on while the terminal was the active window; " << keep(*later, "kwin-other");

        // Made the active window again, the game goes on from where it stopped.
        const double givenBack = nowSeconds();
        runCommand("wmctrl -i -a " + std::to_string(window));
        EXPECT_EQ(playWentOnFrom(*still, givenBack, [this] { return courtPart(); }), "");
        seat.tap(seatEscape, 0.2);
        expectCleanGameEnd(game.waitForEnd(10), scratch.ledger(), "on KDE, after another window, after Escape",
                           monitorWidth, monitorHeight);
    }
}

}  // namespace
