// The real program's command line, read with no display at all (DISPLAY
// unset, and pointing at a display that is not there): what each command
// line answers, on which stream, with which status, and that the answers
// come before anything is opened: the bitmap ledger, loaded into every run,
// shows the library never started and no bitmap made.
#include "program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// What one run left behind: how the process ended with its two output streams, and what the ledger
// recorded. An empty libraryStarted means that the ledger was not written, which is different from
// false, a ledger that saw no start.
struct Answer {
    ProgramEnd end;
    std::optional<bool> libraryStarted;
    std::vector<LedgerEntry> bitmaps;
};

// Runs the program with `arguments` in `directory` where `display` (an
// environment entry) says where the display is.
Answer run(const std::vector<std::string>& arguments, const std::string& directory, const std::string& display)
{
    const std::string ledger = directory + "/ledger.txt";
    // Several runs share one directory, so a ledger left by the run before would otherwise be read
    // as this run's, and a program that wrote none would go unnoticed.
    std::filesystem::remove(ledger);
    std::vector<std::string> environment = bitmapLedgerEnvironment(ledger);
    environment.push_back(display);
    Program program(RALLY_PROGRAM, directory, environment, arguments);
    Answer answer;
    // The ledger is read only after this wait, when the program has had its time to finish writing
    // it.
    answer.end = program.waitForEnd(20);
    answer.libraryStarted = ledgerSaysLibraryStarted(ledger);
    answer.bitmaps = readBitmapLedger(ledger);
    return answer;
}

// Entries ready to be put in the environment: an empty display name, and a display number where no
// server is expected. The tests of mistakes and requests run each command line once with each.
const std::vector<std::string> noDisplays = {"DISPLAY=", "DISPLAY=:9999"};

// The command line as one would type it, for failure messages and for GoogleTest's parameter
// printing: {"-s", "2"} becomes "rally -s 2". Nothing is quoted, so it is for reading and not for
// running.
std::string shown(const std::vector<std::string>& arguments)
{
    std::string text = "rally";
    for (const std::string& argument : arguments)
        text += " " + argument;
    return text;
}

// Read and answered before anything else: no library, no bitmap.
void expectNothingOpened(const Answer& answer, const std::string& what)
{
    // Fatal because the next line dereferences the optional. In a helper, ASSERT returns from the
    // helper alone, so the calling test carries on with its next display.
    ASSERT_TRUE(answer.libraryStarted.has_value()) << what << ": the ledger was not written (not loaded?)";
    EXPECT_FALSE(*answer.libraryStarted) << what << ": the library was started";
    EXPECT_TRUE(answer.bitmaps.empty()) << what << ": bitmaps were made";
}

// ---------------------------------------------------------------------------
// Mistakes: one line saying what is wrong, then the pointer to --help, on
// stderr; status 2.

const char* const videoModeExcludes =
    "the video mode (--video-mode) excludes full screen in a window (--fullscreen) and a window (--windowed, "
    "--scale)";

// A std::string, unlike its neighbours, because the table below joins the refused value to it with
// +, which two character pointers do not allow.
const std::string pointsMustBe = "the points to win (--points) must be a whole number from 1 to 99, not ";
const char* const hostAndJoin = "hosting a game (--host) and joining one (--join) exclude each other";

// One row of the table: the arguments without the program's name, and the complaint without its
// prefix and without the line that points to the help. The test adds both, so a change to either
// is made in one place.
struct Mistake {
    std::vector<std::string> arguments;
    std::string line;  // what the program says, after "rally: "
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the same namespace as Mistake. Without it a failing case would be shown as the raw bytes of
// the struct.
void PrintTo(const Mistake& mistake, std::ostream* out)
{
    *out << shown(mistake.arguments);
}

// Adds nothing to the base class, but gives the suite a name and a parameter type of its own,
// which TEST_P and INSTANTIATE_TEST_SUITE_P both refer to.
class CommandLineMistake : public testing::TestWithParam<Mistake> {};

TEST_P(CommandLineMistake, IsNamedOnOneLineWithStatusTwo)
{
    const Mistake& mistake = GetParam();
    const GameDirectory directory("command-line");
    // Both displays are tried within one test. The checks in the loop are EXPECTs, so a failure
    // with the first display does not hide the result with the second.
    for (const std::string& display : noDisplays) {
        const std::string what = shown(mistake.arguments) + " with " + display;
        const Answer answer = run(mistake.arguments, directory.path, display);
        EXPECT_FALSE(answer.end.timedOut) << what;
        // A program killed by a signal has no exit status of its own to judge, so the message
        // gives the signal, which tells a crash from a wrong status.
        EXPECT_TRUE(answer.end.exited) << what << ": ended by signal " << answer.end.signal;
        EXPECT_EQ(answer.end.status, 2) << what;
        // Compared whole, so an extra warning or a second complaint on stderr fails too. For "-x"
        // the text must be "rally: unknown option '-x'", a line end, "Try 'rally --help'." and
        // another line end.
        EXPECT_EQ(answer.end.errorOutput, "rally: " + mistake.line + "\nTry 'rally --help'.\n") << what;
        EXPECT_EQ(answer.end.output, "") << what << ": stdout";
        expectNothingOpened(answer, what);
    }
}

// Some rows fix how arguments are split: "-wx" is -w and then an unknown -x, "-fs2" is -f with -s
// 2, and after "--" even "-f" is a plain argument. Others fix which complaint comes first:
// "--level=0" without a side is refused for its value, and only a valid level such as "--level=2"
// is told that the side is missing. The tests are named by position, since GoogleTest names cannot
// hold dashes or equals signs. A row added in the middle therefore renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    EachMistake, CommandLineMistake,
    testing::Values(
        Mistake{{"-x"}, "unknown option '-x'"},
        Mistake{{"-wx"}, "unknown option '-x'"},
        Mistake{{"--bogus"}, "unknown option '--bogus'"},
        Mistake{{"--windowed=yes"}, "option '--windowed' takes no value"},
        Mistake{{"-s"}, "option '-s' needs a value"},
        Mistake{{"--scale"}, "option '--scale' needs a value"},
        Mistake{{"--windowed", "--scale"}, "option '--scale' needs a value"},
        Mistake{{"--scale", "0"}, "the scale must be 1, 2, 3 or 4, not '0'"},
        Mistake{{"--scale", "x"}, "the scale must be 1, 2, 3 or 4, not 'x'"},
        Mistake{{"--scale", "9"}, "the scale must be 1, 2, 3 or 4, not '9'"},
        Mistake{{"--scale", "5"}, "the scale must be 1, 2, 3 or 4, not '5'"},
        Mistake{{"--scale=22"}, "the scale must be 1, 2, 3 or 4, not '22'"},
        Mistake{{"-s", "-1"}, "the scale must be 1, 2, 3 or 4, not '-1'"},
        Mistake{{"court"}, "unexpected argument 'court'"},
        Mistake{{"--windowed", "--", "-f"}, "unexpected argument '-f'"},
        Mistake{{"-f", "-w"}, "full screen (--fullscreen) and a window (--windowed, --scale) exclude each other"},
        Mistake{{"--fullscreen", "--scale", "2"},
                "full screen (--fullscreen) and a window (--windowed, --scale) exclude each other"},
        Mistake{{"-fs2"}, "full screen (--fullscreen) and a window (--windowed, --scale) exclude each other"},
        Mistake{{"--video-mode", "--windowed"}, videoModeExcludes},
        Mistake{{"-s", "2", "--video-mode"}, videoModeExcludes},
        Mistake{{"--video-mode", "-f"}, videoModeExcludes},
        Mistake{{"--video-mode=yes"}, "option '--video-mode' takes no value"},
        Mistake{{"--mute=yes"}, "option '--mute' takes no value"},
        Mistake{{"--mute", "court"}, "unexpected argument 'court'"},
        Mistake{{"--computer"}, "option '--computer' needs a value"},
        Mistake{{"--computer=middle"}, "the computer plays left, right or both, not 'middle'"},
        Mistake{{"--computer", "Left"}, "the computer plays left, right or both, not 'Left'"},
        Mistake{{"--computer="}, "the computer plays left, right or both, not ''"},
        Mistake{{"--computer=leftright"}, "the computer plays left, right or both, not 'leftright'"},
        Mistake{{"--computer=right", "court"}, "unexpected argument 'court'"},
        Mistake{{"--level"}, "option '--level' needs a value"},
        Mistake{{"--computer=right", "--level"}, "option '--level' needs a value"},
        Mistake{{"--computer=right", "--level=0"}, "the level must be 1, 2, 3, 4 or 5, not '0'"},
        Mistake{{"--computer=left", "--level=6"}, "the level must be 1, 2, 3, 4 or 5, not '6'"},
        Mistake{{"--level", "x", "--computer=both"}, "the level must be 1, 2, 3, 4 or 5, not 'x'"},
        Mistake{{"--computer=both", "--level=-1"}, "the level must be 1, 2, 3, 4 or 5, not '-1'"},
        Mistake{{"--computer=both", "--level=33"}, "the level must be 1, 2, 3, 4 or 5, not '33'"},
        Mistake{{"--computer=both", "--level=99999999999999999999"},
                "the level must be 1, 2, 3, 4 or 5, not '99999999999999999999'"},
        Mistake{{"--computer=both", "--level="}, "the level must be 1, 2, 3, 4 or 5, not ''"},
        Mistake{{"--level=0"}, "the level must be 1, 2, 3, 4 or 5, not '0'"},
        // A level is the computer's: alone it plays nothing.
        Mistake{{"--level=2"}, "the level (--level) is how well the computer plays: give it a side with --computer too"},
        Mistake{{"--points=0"}, pointsMustBe + "'0'"},
        Mistake{{"--points", "100"}, pointsMustBe + "'100'"},
        Mistake{{"--points=99999999999999999999"}, pointsMustBe + "'99999999999999999999'"},
        Mistake{{"--points=three"}, pointsMustBe + "'three'"},
        Mistake{{"--points=3x"}, pointsMustBe + "'3x'"},
        Mistake{{"--points=-3"}, pointsMustBe + "'-3'"},
        Mistake{{"--points=+3"}, pointsMustBe + "'+3'"},
        Mistake{{"--points=03"}, pointsMustBe + "'03'"},
        Mistake{{"--points="}, pointsMustBe + "''"},
        Mistake{{"--points"}, "option '--points' needs a value"},
        Mistake{{"--own-edge=yes"}, "option '--own-edge' takes no value"},
        Mistake{{"--own-edge", "court"}, "unexpected argument 'court'"},
        // Online: one side only, a port from 1 to 65535, a host to join.
        Mistake{{"--host", "--join=somewhere"}, hostAndJoin},
        Mistake{{"--join", "--host=5000"}, hostAndJoin},
        Mistake{{"--host=0"}, "the port must be a number from 1 to 65535, not '0'"},
        Mistake{{"--host=65536"}, "the port must be a number from 1 to 65535, not '65536'"},
        Mistake{{"--host=4477x"}, "the port must be a number from 1 to 65535, not '4477x'"},
        Mistake{{"--host=-1"}, "the port must be a number from 1 to 65535, not '-1'"},
        Mistake{{"--host="}, "the port must be a number from 1 to 65535, not ''"},
        Mistake{{"--host", "x"}, "the port must be a number from 1 to 65535, not 'x'"},
        Mistake{{"--join=far.example:0"}, "the port must be a number from 1 to 65535, not '0'"},
        Mistake{{"--join=far.example:"}, "the port must be a number from 1 to 65535, not ''"},
        Mistake{{"--join=:99999"}, "the port must be a number from 1 to 65535, not '99999'"},
        Mistake{{"--join="}, "option '--join=' needs a host: --join=HOST[:PORT], or --join alone to look on the local network"},
        Mistake{{"--join=::1"}, "the game to join is a name or an IPv4 address and a port (HOST:PORT), not '::1'"},
        Mistake{{"--host=5000", "court"}, "unexpected argument 'court'"},
        Mistake{{"--join", "a", "b"}, "unexpected argument 'a'"},
        // Online, the game's own rules, each machine's player on a side.
        Mistake{{"--host", "--computer=right"},
                "online (--host, --join) each machine's player plays a side: the computer (--computer) plays only "
                "on one machine"},
        Mistake{{"--join=somewhere", "--points=5"},
                "online (--host, --join) the game plays by its own rules without end: --points and --own-edge are "
                "for a game on one machine"},
        Mistake{{"--own-edge", "--host"},
                "online (--host, --join) the game plays by its own rules without end: --points and --own-edge are "
                "for a game on one machine"},
        // A mistake is a mistake even beside a request for the help or the
        // version, before it or after it.
        Mistake{{"--help", "-x"}, "unknown option '-x'"},
        Mistake{{"--help", "court"}, "unexpected argument 'court'"},
        Mistake{{"court", "--help"}, "unexpected argument 'court'"},
        Mistake{{"-h", "-V", "court"}, "unexpected argument 'court'"},
        Mistake{{"--version", "court"}, "unexpected argument 'court'"},
        Mistake{{"court", "-V"}, "unexpected argument 'court'"},
        Mistake{{"--bogus", "--version"}, "unknown option '--bogus'"},
        Mistake{{"-V", "--scale", "5"}, "the scale must be 1, 2, 3 or 4, not '5'"}),
    [](const testing::TestParamInfo<Mistake>& testCase) { return "Case" + std::to_string(testCase.index); });

// ---------------------------------------------------------------------------
// The help and the version: on stdout, status 0.

struct Request {
    std::vector<std::string> arguments;
    // Says which answer is expected, not which option was given: a row that asks for both, such as
    // "-V -h", has true here.
    bool help;  // else the version
};

// Has the same use as the overload for Mistake. Each parameter type needs its own, as GoogleTest
// picks it by the type of the parameter.
void PrintTo(const Request& request, std::ostream* out)
{
    *out << shown(request.arguments);
}

class CommandLineRequest : public testing::TestWithParam<Request> {};

TEST_P(CommandLineRequest, IsAnsweredOnStdoutWithStatusZero)
{
    // A reference to the parameter, which GoogleTest keeps for the whole of the test, so the
    // arguments are not copied.
    const Request& request = GetParam();
    const GameDirectory directory("command-line");
    for (const std::string& display : noDisplays) {
        const std::string what = shown(request.arguments) + " with " + display;
        const Answer answer = run(request.arguments, directory.path, display);
        EXPECT_FALSE(answer.end.timedOut) << what;
        EXPECT_TRUE(answer.end.exited) << what << ": ended by signal " << answer.end.signal;
        EXPECT_EQ(answer.end.status, 0) << what;
        // The answer must be on stdout alone, so that it can be piped or redirected. Even a
        // harmless warning about the missing display would fail here.
        EXPECT_EQ(answer.end.errorOutput, "") << what << ": stderr";
        expectNothingOpened(answer, what);
        // Refers into answer, which lives until the end of this turn of the loop, so it must not
        // be kept beyond it.
        const std::string& text = answer.end.output;
        if (!request.help) {
            // The version must be the only thing printed, with one line end. Starting from a
            // std::string lets the pieces be joined with +.
            EXPECT_EQ(text, std::string("rally ") + RALLY_BUILD_VERSION + "\n") << what;
            // Goes on to the next display, not out of the test: what follows applies to the help
            // text only.
            continue;
        }
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the text begins with the usage line. A usage line further down gives npos and
        // fails.
        EXPECT_EQ(text.rfind("Usage: rally [OPTION]...\n", 0), 0u) << what << ":\n" << text;
        // The options, the keys and where the pictures are read from: here,
        // the directory the game was started in.
        for (const char* part :
             {"-w, --windowed", "-f, --fullscreen", "-s, --scale=N", "--video-mode", "-h, --help", "-V, --version", "--mute", "--host[=PORT]", "--join[=HOST[:PORT]]", "4477", "sound off, on", "--computer=SIDE", "left, right or both", "--level=N", "N = 1", "to 5", "3 unless given", "Against the computer, either key pair plays the other side", "Q, A",
              "places of Q, A, P and L on a US keyboard", "left paddle up, down", "P, L", "right paddle up, down", "Escape", "Space    serve, pause",
              "--points=N", "N = 1 to 99", "--own-edge", "sounds/won.wav",
              "D-pad or left stick up, down", "Start", "Back", "SDL_GAMECONTROLLERCONFIG", "back256.bmp", "paddle.bmp",
              "N0.bmp to N7.bmp", "sounds/wall.wav", "sounds/return.wav", "sounds/goal.wav", "working directory"})
            EXPECT_NE(text.find(part), std::string::npos) << what << ": no \"" << part << "\" in:\n" << text;
        // The path is resolved first, so a scratch directory reached through a symbolic link is
        // looked for under its real name. The full stop is part of the search: it makes the path
        // end there, so the path of something inside the directory would not pass for it.
        EXPECT_NE(text.find(std::filesystem::canonical(directory.path).string() + "."), std::string::npos)
            << what << ": no " << directory.path << " in:\n" << text;
    }
}

INSTANTIATE_TEST_SUITE_P(EachRequest, CommandLineRequest,
                         // Asked for both, in either order, the help answers.
                         testing::Values(Request{{"--help"}, true}, Request{{"-h"}, true},
                                         Request{{"--windowed", "--help"}, true}, Request{{"-V", "-h"}, true},
                                         Request{{"-h", "-V"}, true}, Request{{"--help", "--version"}, true},
                                         Request{{"--version", "--help"}, true}, Request{{"-hV"}, true},
                                         Request{{"--version"}, false}, Request{{"-V"}, false},
                                         Request{{"--scale", "3", "-V"}, false}, Request{{"-V", "-V"}, false}),
                         [](const testing::TestParamInfo<Request>& testCase) {
                             // Numbered within this suite, starting again from 0, so Case0 here
                             // and Case0 among the mistakes are different tests.
                             return "Case" + std::to_string(testCase.index);
                         });

// ---------------------------------------------------------------------------
// The probe itself: a command line that asks to play does start the library,
// which, with no display, then fails with status 1. So the ledger does see a
// start, and the answers above really came before one. Every value of an
// option is accepted up to both ends of its range (the scale from 1 to 4,
// the level from 1 to 5, the points from 1 to 99; 0 and 5, 0 and 6, 0 and
// 100 are refused above), in each way of writing it, and each side the
// computer can play.

TEST(CommandLine, PlayingWithoutADisplayStartsTheLibraryAndFails)
{
    // Shared by all the command lines below. This works because run() deletes the old ledger
    // before it starts the program, so each start seen is that run's own.
    const GameDirectory directory("command-line");
    // The temporary vector lives as long as the loop, so the reference into it stays valid. The
    // first entry is empty: with no arguments at all the program must also go on to start the
    // library.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {},
             {"--windowed"},
             {"--fullscreen"},
             {"--video-mode"},
             {"--scale", "1"},
             {"--scale", "2"},
             {"--scale", "3"},
             {"--scale", "4"},
             {"--scale=1"},
             {"--scale=4"},
             {"-s1"},
             {"-s", "4"},
             {"-ws4"},
             {"--windowed", "--scale", "1"},
             {"--mute"},
             {"--mute", "--windowed"},
             {"--computer=left"},
             {"--computer", "right"},
             {"--computer=both"},
             {"--computer=right", "--level=1"},
             {"--level", "5", "--computer=left"},
             {"--computer=both", "--level=3", "--windowed"},
             {"--points=1"},
             {"--points", "99"},
             {"--points=11", "--own-edge"},
             {"--own-edge"}}) {
        const std::string what = shown(arguments);
        // One display is enough here, as the point is to show that the ledger can record a start.
        // The command lines themselves are what vary.
        const Answer answer = run(arguments, directory.path, "DISPLAY=");
        // Status 1 is a failure to start and 2 a mistake on the command line, so this also shows
        // that the arguments were accepted.
        EXPECT_EQ(answer.end.status, 1) << what;
        // Only the beginning is compared, so whatever the program says after it, such as a reason,
        // may change without breaking the test.
        EXPECT_EQ(answer.end.errorOutput.rfind("rally: cannot initialise the Allegro library", 0), 0u)
            << what << ": " << answer.end.errorOutput;
        EXPECT_EQ(answer.end.output, "") << what << ": stdout";
        // Compared as an optional, so a ledger that was not written fails just as a recorded false
        // does, and nothing has to be dereferenced.
        EXPECT_EQ(answer.libraryStarted, std::optional<bool>(true)) << what;
    }
}

}  // namespace
