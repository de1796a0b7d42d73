// The command line, read before anything else of the game runs: how to show
// the game, or a request for the help or the version, or a mistake to report.
#pragma once

#include "net/online_choice.h"
#include "screen/screen_choice.h"

#include <string>

enum class CommandLineRequest { play, showHelp, showVersion, refuse };

struct CommandLine {
    CommandLineRequest request = CommandLineRequest::play;
    ScreenChoice screen;
    bool muted = false;  // --mute: no sound until the M key
    OnlineChoice online;  // --host, --join
    std::string mistake;  // when refused: what is wrong, one line without "rally: "
};

// Reads the options in the GNU way (getopt_long). Never touches the library.
CommandLine parseCommandLine(int argc, char** argv);

// The text of --help and of --version, each ending in a newline.
std::string helpText();
std::string versionText();
