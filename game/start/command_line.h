// The command line, read before anything else of the game runs: how to show
// the game, or a request for the help or the version, or a mistake to report.
#pragma once

#include "computer/computer_player.h"
#include "net/online_choice.h"
#include "screen/screen_choice.h"

#include <string>

// The most points a match may be played to (--points).
constexpr int mostPointsToWin = 99;

enum class CommandLineRequest { play, showHelp, showVersion, refuse };

// The sides the computer plays (--computer).
enum class ComputerSeat { none, left, right, both };

struct CommandLine {
    CommandLineRequest request = CommandLineRequest::play;
    ScreenChoice screen;
    bool muted = false;  // --mute: no sound until the M key
    ComputerSeat computer = ComputerSeat::none;
    int level = defaultLevel;  // --level: how well the computer plays
    int pointsToWin = 0;       // --points=N: the match's end; 0 for none
    bool ownEdgeOnly = false;  // --own-edge: a paddle returns the ball at its own edge only
    OnlineChoice online;  // --host, --join
    std::string mistake;  // when refused: what is wrong, one line without "rally: "
};

// Reads the options in the GNU way (getopt_long). Never touches the library.
CommandLine parseCommandLine(int argc, char** argv);

// The text of --help and of --version, each ending in a newline.
std::string helpText();
std::string versionText();
