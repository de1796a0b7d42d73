/*
 * Turns the program's arguments into one CommandLine: how to play, a request for the help or the
 * version, or a refusal with its message. parseCommandLine() first gathers the options with
 * getopt_long(), then takes a lone word left over as the value of --host or --join, and last
 * checks which choices exclude each other, so that the order of the options does not matter for
 * that. A malformed option or value ends the parsing at once through refused(). The scan works on
 * getopt's global variables, so two threads must not parse at the same time.
 */
#include "start/command_line.h"

#include "text/outside_text.h"

#include "version.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Builds on a fresh CommandLine, so that nothing from the options already read goes out with the
// refusal.
CommandLine refused(std::string mistake)
{
    CommandLine line;
    line.request = CommandLineRequest::refuse;
    line.mistake = std::move(mistake);
    return line;
}

// The option as the player wrote it, for the messages: "-s" or "--scale".
std::string writtenOption(int argc, char** argv, int failedAt, char shortName, const char* longName)
{
    // `failedAt` is getopt's `optind`, which already points past the option, so the word itself is
    // one before. With "rally --scale" it is 2 and argv[1] starts with "--"; for "-s", or "-ws",
    // the short form is named.
    const int index = failedAt - 1;
    if (index > 0 && index < argc && std::strncmp(argv[index], "--", 2) == 0)
        return std::string("--") + longName;
    return std::string("-") + shortName;
}

// For the help text alone, which must come out even when the folder cannot be told, as when it has
// been deleted: that gives "unknown" instead of a failure.
std::string workingDirectory()
{
    char* path = getcwd(nullptr, 0);  // allocated: any length, nothing on the stack
    if (path == nullptr)
        return "unknown";
    // Copied into a string before the buffer is freed.
    const std::string shown = plainOrQuotedText(path);
    std::free(path);
    return shown;
}

// --video-mode, --mute, --host and --join have no letter of their own.
const int videoModeOption = 256;
// These values lie above any a single byte can hold, so in the switch, and in `optopt`, they
// cannot be mistaken for an option's letter. A new option without a letter needs a number of its
// own here.
const int muteOption = 257;
const int hostOption = 258;
const int joinOption = 259;

// A UDP port as written: digits only, 1 to 65535.
bool readPort(const std::string& text, int& port)
{
    // Five digits at most keep std::stoi() from overflowing: 99999 still converts and is refused
    // by the range below. Signs and spaces fail the digit test, while leading zeros pass: "00080"
    // is 80.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Written even when the number is out of range, so a caller must not use `port` after a false.
    port = std::stoi(text);
    return port >= 1 && port <= 65535;
}

std::string portMistake(const std::string& text)
{
    return "the port must be a number from 1 to 65535, not " + quotedText(text, '\'');
}

// --join's value, HOST[:PORT] or :PORT; empty where it is right.
std::string readJoin(const std::string& value, OnlineChoice& online)
{
    // Splits at the first colon: "box:5000" is the name "box" and the port 5000, ":5000" an empty
    // name and that port. Without a colon substr() takes the whole value as the name.
    const std::size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string port = value.substr(colon + 1);
        // A second colon is told apart from a bad port, so that "::1" gets the message about names
        // and IPv4 addresses.
        if (port.find(':') != std::string::npos)
            return "the game to join is a name or an IPv4 address and a port (HOST:PORT), not " +
                   quotedText(value, '\'');
        // Without a colon `online.port` keeps the value it had; "box:" has an empty port and is
        // refused.
        if (!readPort(port, online.port))
            return portMistake(port);
    }
    // Neither a name nor a colon means an empty value.
    if (name.empty() && colon == std::string::npos)
        return "option '--join=' needs a host: --join=HOST[:PORT], or --join alone to look on the local network";
    // A port alone still means looking for a game, on that port.
    online.role = name.empty() ? OnlineRole::lookForGame : OnlineRole::join;
    online.hostName = name;
    return "";
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv)
{
    // The last field is what getopt_long() returns: the letter of the short form, or a number from
    // above. An optional argument is taken only when joined by "=", so in "--join box" the word
    // stays behind for the step after the loop. The row of zeros ends the table.
    static const option longOptions[] = {
        {"windowed", no_argument, nullptr, 'w'},
        {"fullscreen", no_argument, nullptr, 'f'},
        {"scale", required_argument, nullptr, 's'},
        {"video-mode", no_argument, nullptr, videoModeOption},
        {"mute", no_argument, nullptr, muteOption},
        {"host", optional_argument, nullptr, hostOption},
        {"join", optional_argument, nullptr, joinOption},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    CommandLine line;
    // The choices are noted here and judged after the loop, when all are known.
    bool windowAsked = false;
    bool fullScreenAsked = false;
    bool videoModeAsked = false;
    bool hostAsked = false;
    bool joinAsked = false;
    bool valueGiven = false;  // --host=PORT or --join=HOST

    opterr = 0;  // the messages are ours, one line each
    optind = 0;  // a fresh scan, however often this is called
    for (;;) {
        // The leading colon makes getopt return ':' for a missing value, apart from the '?' for an
        // unknown option; the colon after "s" says that it needs one.
        const int choice = getopt_long(argc, argv, ":wfs:hV", longOptions, nullptr);
        if (choice == -1)
            break;
        switch (choice) {
        case 'w':
            windowAsked = true;
            break;
        case 'f':
            fullScreenAsked = true;
            break;
        case 's': {
            const std::string value = optarg;
            if (value.size() != 1 || value[0] < '1' || value[0] > '4')
                return refused("the scale must be 1, 2, 3 or 4, not " + quotedText(value, '\''));
            // From the digit to its number: '3' - '0' is 3. If the option is repeated, the last
            // one counts.
            line.screen.scale = value[0] - '0';
            // A scale asks for a window, so it clashes with full screen just as --windowed does.
            windowAsked = true;
            break;
        }
        case videoModeOption:
            videoModeAsked = true;
            break;
        case muteOption:
            line.muted = true;
            break;
        case hostOption:
            hostAsked = true;
            line.online.role = OnlineRole::host;
            if (optarg != nullptr) {
                valueGiven = true;
                // "--host=" gives an empty text, not a null, and is refused here as no port.
                if (!readPort(optarg, line.online.port))
                    return refused(portMistake(optarg));
            }
            break;
        case joinOption:
            joinAsked = true;
            if (optarg != nullptr) {
                valueGiven = true;
                if (const std::string mistake = readJoin(optarg, line.online); !mistake.empty())
                    return refused(mistake);
            } else if (line.online.role == OnlineRole::none) {
                // Only where no role is set yet, so that "--join=box --join" still joins box.
                // After --host the role stays as it is, and the two are refused below.
                line.online.role = OnlineRole::lookForGame;
            }
            break;
        case 'h':
            line.request = CommandLineRequest::showHelp;
            break;
        case 'V':
            // Help wins over the version, whichever comes first.
            if (line.request != CommandLineRequest::showHelp)
                line.request = CommandLineRequest::showVersion;
            break;
        case ':':
            // --scale is the one option that requires a value, so its long name can be given
            // outright.
            return refused("option " + quotedText(writtenOption(argc, argv, optind, char(optopt), "scale"), '\'') +
                           " needs a value");
        default:
            // optopt is the unknown letter; for an unknown long option it is
            // 0 and the word is the argument just scanned. A known letter
            // here is a long option given a value it does not take
            // (--windowed=yes).
            for (const option& known : longOptions)
                if (known.name != nullptr && optopt == known.val)
                    return refused(std::string("option '--") + known.name + "' takes no value");
            // A short option that is not in the table, such as -x.
            if (optopt != 0)
                return refused("unknown option " + quotedText(std::string("-") + char(optopt), '\''));
            return refused("unknown option " + quotedText(argv[optind - 1], '\''));
        }
    }
    // "--join HOST" and "--host PORT", as players write them too.
    if (optind == argc - 1 && !valueGiven && hostAsked != joinAsked) {
        // getopt moves words that are not options behind the options, so this finds the value
        // wherever it stood. Stepping `optind` on marks it as used, or the check below would
        // refuse it.
        const std::string value = argv[optind++];
        if (hostAsked && !readPort(value, line.online.port))
            return refused(portMistake(value));
        // Replaces the role that the bare --join set: "--join box" changes from looking for a game
        // to joining box.
        if (joinAsked)
            if (const std::string mistake = readJoin(value, line.online); !mistake.empty())
                return refused(mistake);
    }
    // Words beyond that one, a word without --host or --join, or one after a value was already
    // given: in "--host=5000 6000" the 6000 is refused.
    if (optind < argc)
        return refused("unexpected argument " + quotedText(argv[optind], '\''));
    // Help and version come before the checks of combinations: "--help --host --join" shows the
    // help. A malformed option has been refused earlier, even beside --help.
    if (line.request != CommandLineRequest::play)
        return line;
    if (hostAsked && joinAsked)
        return refused("hosting a game (--host) and joining one (--join) exclude each other");
    if (videoModeAsked && (windowAsked || fullScreenAsked))
        return refused("the video mode (--video-mode) excludes full screen in a window (--fullscreen) and a "
                       "window (--windowed, --scale)");
    // After the checks at most one of the three display choices is set; with none, the display
    // stays as CommandLine starts it.
    if (videoModeAsked)
        line.screen.display = DisplayChoice::videoMode;
    if (windowAsked && fullScreenAsked)
        return refused("full screen (--fullscreen) and a window (--windowed, --scale) exclude each other");
    if (windowAsked)
        line.screen.display = DisplayChoice::windowOnly;
    if (fullScreenAsked)
        line.screen.display = DisplayChoice::fullScreenOnly;
    return line;
}

// Put together anew at each call, as it ends with the present working directory. The limits and
// defaults in it are plain text: a change to the scales accepted above, or to the port used when
// none is given, must be made here as well.
std::string helpText()
{
    return "Usage: rally [OPTION]...\n"
           "A two-player bat-and-ball game for one screen, one keyboard and up to two pads.\n"
           "\n"
           "  -w, --windowed     play in a 640x480 window\n"
           "  -f, --fullscreen   play full screen only: fail rather than fall back to a window\n"
           "  -s, --scale=N      play in a window N times as large, N = 1 to 4 (implies --windowed)\n"
           "      --video-mode   play full screen with the monitor switched to 640x480 (X.org only)\n"
           "      --mute         start without sound (the M key turns it on)\n"
           "      --host[=PORT]  play online: wait for a player to join on UDP PORT\n"
           "                     (4477 if none is given); this machine plays the left paddle\n"
           "      --join[=HOST[:PORT]]\n"
           "                     play online: join the game HOST (a name or an IPv4\n"
           "                     address) hosts on PORT (4477 if none); with no HOST, the\n"
           "                     first game on the local network that answers within 5 s;\n"
           "                     this machine plays the right paddle\n"
           "  -h, --help         show this help and exit\n"
           "  -V, --version      show the version and exit\n"
           "\n"
           "With no option the game plays full screen in a window of the monitor's size,\n"
           "the court enlarged by the largest whole factor that fits; the monitor's mode\n"
           "is left as it is. Where the screen is smaller than 640x480, it plays in a window.\n"
           "\n"
           "Keys (the keys in the places of Q, A, P and L on a US keyboard, whatever\n"
           "the layout: on AZERTY, for instance, A, Q, P and L):\n"
           "  Q, A     left paddle up, down\n"
           "  P, L     right paddle up, down\n"
           "  Space    pause, and play on\n"
           "  M        sound off, on (the key that bears M)\n"
           "  Escape   end the game\n"
           "\n"
           "Game controllers (SDL's; more mappings in SDL_GAMECONTROLLERCONFIG): the\n"
           "first plays the left paddle, the second the right.\n"
           "  D-pad or left stick up, down   paddle up, down\n"
           "  Start                          pause, and play on\n"
           "  Back                           end the game, while paused\n"
           "\n"
           "While its window is minimised or hidden, or another window has the keyboard,\n"
           "the game waits, showing PAUSED. Online, it plays on, its own paddle still.\n"
           "\n"
           "Online, either key pair and the first controller move this machine's paddle;\n"
           "Space or Start pauses both machines, and Escape on either ends the game on both.\n"
           "\n"
           "The ball's bounces at the walls, its returns and the goals are heard, each from\n"
           "its side of the court, through PipeWire, PulseAudio or ALSA; without them the\n"
           "game plays on silently.\n"
           "\n"
           "The pictures back256.bmp, paddle.bmp and N0.bmp to N7.bmp, and the sounds\n"
           "sounds/wall.wav, sounds/return.wav and sounds/goal.wav, are read from the\n"
           "working directory, now " +
           workingDirectory() + ".\n";
}

// RALLY_VERSION must be a string literal, since it is joined with its neighbours at compile time.
std::string versionText()
{
    return "rally " RALLY_VERSION "\n";
}
