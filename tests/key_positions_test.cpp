// The paddle keys are the keys in the places of Q, A, P and L on a US
// keyboard whatever the layout: the real game on a real X server switched to
// each layout with setxkbmap, the keys pressed by the letters that layout
// puts on them (xdotool finds the key of a letter in the layout in use).
#include "desktop_play.h"
#include "game_run.h"
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Layout {
    const char* name;
    const char* setxkbmap;  // its arguments
    // What the layout prints on the keys in the places of US Q, A, P and L.
    const char* leftUp;
    const char* leftDown;
    const char* rightUp;
    const char* rightDown;
    // Letters the library would take for paddle keys, elsewhere on this layout.
    std::vector<const char*> elsewhere;
};

void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

class KeyPositions : public testing::TestWithParam<Layout> {
protected:
    void TearDown() override { runShell("setxkbmap -layout us"); }
};

TEST_P(KeyPositions, PaddleKeysAreTheKeysInTheirPlacesAndEscapeEnds)
{
    const Layout& layout = GetParam();
    runCommand(std::string("setxkbmap ") + layout.setxkbmap);
    GameRun game;
    ASSERT_TRUE(game.waitUntilPlaying());

    struct Move {
        const char* key;
        Side side;
        bool up;
    };
    // Down first, then up again, so that each move starts clear of the edge.
    const Move moves[] = {{layout.leftDown, leftSide, false},
                          {layout.leftUp, leftSide, true},
                          {layout.rightDown, rightSide, false},
                          {layout.rightUp, rightSide, true}};
    for (const Move& move : moves) {
        const int before = paddleTop(game.screenshot(), move.side);
        tapKey(move.key, 0.4);
        sleepSeconds(0.1);
        const int after = paddleTop(game.screenshot(), move.side);
        ASSERT_GE(before, 0);
        ASSERT_GE(after, 0);
        if (move.up)
            EXPECT_LT(after, before - 30) << layout.name << ": '" << move.key << "' did not move the "
                                          << sideName(move.side) << " paddle up";
        else
            EXPECT_GT(after, before + 30) << layout.name << ": '" << move.key << "' did not move the "
                                          << sideName(move.side) << " paddle down";
    }
    for (const char* key : layout.elsewhere) {
        const Image before = game.screenshot();
        tapKey(key, 0.4);
        const Image after = game.screenshot();
        EXPECT_EQ(paddleTop(after, leftSide), paddleTop(before, leftSide))
            << layout.name << ": '" << key << "', elsewhere, moved the left paddle";
        EXPECT_EQ(paddleTop(after, rightSide), paddleTop(before, rightSide))
            << layout.name << ": '" << key << "', elsewhere, moved the right paddle";
    }

    tapKey("Escape", 0.2);
    game.expectCleanEnd(game.program.waitForEnd(10), std::string("on ") + layout.name + ", after Escape");
}

INSTANTIATE_TEST_SUITE_P(EachLayout, KeyPositions,
                         testing::Values(Layout{"Qwerty", "-layout us", "q", "a", "p", "l", {}},
                                         Layout{"Azerty", "-layout fr", "a", "q", "p", "l", {}},
                                         Layout{"Qwertz", "-layout de", "q", "a", "p", "l", {}},
                                         Layout{"Dvorak", "-layout us -variant dvorak", "apostrophe", "a", "l", "n",
                                                {"q", "p"}}),
                         [](const testing::TestParamInfo<Layout>& testCase) {
                             return std::string(testCase.param.name);
                         });

}  // namespace
