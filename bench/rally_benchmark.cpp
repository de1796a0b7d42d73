// Measures the game against the library's floor, in one run on one X display.
// Start it as tools/test.sh does: under tests/support/with_xvfb.sh with a
// screen of 1920x1440 (for the window of --scale 3), on one processor:
//   1. the processor time of the game's frame beside the same library work
//      done bare, interleaved frame by frame;
//   2. the same in windows of --scale 2 and 3, per shown pixel against the
//      unscaled game, with the other ways of showing a scaled page;
//   3. the pacing of the real game while it plays, and a stall of 200 ms;
//   4. the start-up of the real game beside a bare program of the library;
//   5. the processor share and memory of the real game while it plays,
//      beside the bare program playing the floor's frames at the same pace.
// Every figure is one line "name: value unit"; a table of the targets closes
// the run. It asserts nothing and exits 0 whatever the figures; it exits 1
// only when it cannot measure at all.
#include "frame_cost.h"
#include "pacing.h"
#include "processes.h"
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sched.h>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const double stepNanoseconds = 1e9 / 60;
const double pixelsUnscaled = 640.0 * 480.0;

struct Target {
    std::string what;
    std::string figure;
    bool measured;
    bool met;
};
std::vector<Target> targets;

void addTarget(const std::string& what, const std::string& figure, bool measured, bool met)
{
    targets.push_back(Target{what, figure, measured, met});
}

std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string ratioText(double ratio)
{
    return format("x%.2f", ratio);
}

void printFigure(const std::string& name, const std::string& valueAndUnit)
{
    std::printf("%s: %s\n", name.c_str(), valueAndUnit.c_str());
    std::fflush(stdout);
}

// What the benchmark is doing now, as a comment line, so that a reader of
// the run sees it go on: the whole run takes a couple of minutes.
std::int64_t benchmarkStart = 0;

void sayWhatComesNext(const std::string& what)
{
    std::printf("# [%3.0f s] %s\n", double(monotonicNanoseconds() - benchmarkStart) / 1e9, what.c_str());
    std::fflush(stdout);
}

void sleepSeconds(double seconds)
{
    const std::int64_t until = monotonicNanoseconds() + std::int64_t(seconds * 1e9);
    while (monotonicNanoseconds() < until)
        usleep(static_cast<useconds_t>(std::min<std::int64_t>(100000, (until - monotonicNanoseconds()) / 1000 + 1)));
}

// ---- 1 and 2: frame cost ------------------------------------------------

struct SeriesFigures {
    double medianNanoseconds = std::nan("");
    double p99Nanoseconds = std::nan("");
    int frames = 0;
};
using FrameCostRun = std::map<std::string, SeriesFigures>;  // by series name

FrameCostRun parseFrameCost(const std::string& output)
{
    FrameCostRun run;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        SeriesFigures figures;
        if (std::getline(fields, name, '\t') && fields >> figures.medianNanoseconds >> figures.p99Nanoseconds >> figures.frames)
            run[name] = figures;
    }
    return run;
}

void measureFrameCost(const std::string& self)
{
    // One window after the other, each in a process of its own.
    const int scales[3] = {1, 2, 3};
    FrameCostRun results[3];
    for (int i = 0; i < 3; i++) {
        sayWhatComesNext("frame cost in a window of scale " + std::to_string(scales[i]) +
                         ": the game's frame and the floor's, interleaved, in a process of its own");
        StartedProgram run = startProgram(self, {"--frame-cost", std::to_string(scales[i])}, {}, true);
        results[i] = parseFrameCost(readAllOutput(run));
        waitForProgram(run);
    }

    const FrameCostRun& unscaled = results[0];
    const bool haveUnscaled = unscaled.count("game") == 1 && unscaled.count("floor") == 1;
    if (haveUnscaled) {
        const SeriesFigures& game = unscaled.at("game");
        const SeriesFigures& floorFigures = unscaled.at("floor");
        printFigure("frame count", format("%.0f frames", game.frames));
        printFigure("frame game median", format("%.1f us", game.medianNanoseconds / 1e3));
        printFigure("frame game p99", format("%.1f us", game.p99Nanoseconds / 1e3));
        printFigure("frame floor median", format("%.1f us", floorFigures.medianNanoseconds / 1e3));
        printFigure("frame floor p99", format("%.1f us", floorFigures.p99Nanoseconds / 1e3));
        const double medianRatio = game.medianNanoseconds / floorFigures.medianNanoseconds;
        printFigure("frame ratio median", ratioText(medianRatio));
        printFigure("frame ratio p99", ratioText(game.p99Nanoseconds / floorFigures.p99Nanoseconds));
        addTarget("frame cost, game / floor (median) <= 1.10", ratioText(medianRatio), true, medianRatio <= 1.10);
    } else {
        printFigure("frame cost", "not measured (the unscaled run failed)");
        addTarget("frame cost, game / floor (median) <= 1.10", "-", false, false);
    }

    for (int i = 1; i < 3; i++) {
        const int scale = scales[i];
        const std::string prefix = "scale " + std::to_string(scale) + " ";
        const std::string targetName = "scale " + std::to_string(scale) + " cost per pixel / unscaled <= 1.25";
        const FrameCostRun& run = results[i];
        if (!haveUnscaled || run.count("game") == 0 || run.count("floor") == 0) {
            printFigure(prefix + "frame cost", "not measured (a run failed)");
            addTarget("scale " + std::to_string(scale) + " frame cost, game / floor (median) <= 1.10", "-", false, false);
            addTarget(targetName, "-", false, false);
            continue;
        }
        const double shownPixels = pixelsUnscaled * scale * scale;
        const double unscaledPerPixel = unscaled.at("game").medianNanoseconds / pixelsUnscaled;
        const SeriesFigures& game = run.at("game");
        const SeriesFigures& floorFigures = run.at("floor");
        printFigure(prefix + "game median", format("%.1f us", game.medianNanoseconds / 1e3));
        printFigure(prefix + "game p99", format("%.1f us", game.p99Nanoseconds / 1e3));
        printFigure(prefix + "floor median", format("%.1f us", floorFigures.medianNanoseconds / 1e3));
        printFigure(prefix + "floor p99", format("%.1f us", floorFigures.p99Nanoseconds / 1e3));
        const double floorRatio = game.medianNanoseconds / floorFigures.medianNanoseconds;
        printFigure(prefix + "game / floor median", ratioText(floorRatio));
        addTarget("scale " + std::to_string(scale) + " frame cost, game / floor (median) <= 1.10", ratioText(floorRatio),
                  true, floorRatio <= 1.10);
        printFigure(prefix + "game per shown pixel", format("%.3f ns", game.medianNanoseconds / shownPixels));
        const double perPixelRatio = game.medianNanoseconds / shownPixels / unscaledPerPixel;
        printFigure(prefix + "game per pixel / unscaled game", ratioText(perPixelRatio));
        addTarget(targetName, ratioText(perPixelRatio), true, perPixelRatio <= 1.25);

        // The other ways of showing the page, each with the floor's library
        // work before it: what the game's frame would cost at best with it.
        for (const auto& [name, figures] : run) {
            if (name == "game" || name == "floor")
                continue;
            const std::string option = prefix + "option " + name + " ";
            printFigure(option + "median", format("%.1f us", figures.medianNanoseconds / 1e3));
            printFigure(option + "per pixel / unscaled game",
                        ratioText(figures.medianNanoseconds / shownPixels / unscaledPerPixel));
        }
    }
}

// ---- 3 and 5: the real game playing -------------------------------------

// What the show clock noted in one program.
struct ClockTimes {
    std::vector<std::int64_t> shows;  // returns of show_video_bitmap
    std::vector<std::int64_t> wakes;  // returns of the pacing's sleep
};

ClockTimes readClockTimes(const std::string& path)
{
    ClockTimes times;
    std::ifstream file(path);
    std::string tag;
    long long value = 0;
    while (file >> tag >> value) {
        if (tag == "show")
            times.shows.push_back(value);
        else if (tag == "wake")
            times.wakes.push_back(value);
    }
    return times;
}

// The monotonic time of the first page that the program shows, or -1 when it
// shows none within the time allowed or ends first.
std::int64_t waitForFirstShow(const std::string& path, const StartedProgram& program, double timeoutSeconds)
{
    const std::int64_t deadline = monotonicNanoseconds() + std::int64_t(timeoutSeconds * 1e9);
    while (monotonicNanoseconds() < deadline) {
        std::ifstream file(path);
        std::string tag;
        long long value = 0;
        if (file >> tag >> value && tag == "first" && file.get() == '\n')
            return value;
        if (hasEnded(program))
            return -1;
        usleep(500);
    }
    return -1;
}

struct Paths {
    std::string game;
    std::string floorProgram;
    std::string showClock;
    std::string scratch;
};

std::vector<std::string> showClockEnvironment(const Paths& paths, const std::string& file)
{
    return {"LD_PRELOAD=" + paths.showClock, "RALLY_SHOW_CLOCK=" + file};
}

// How steady a series of step times is over the steady run before the stall
// (from stallStart to stallEnd); the long intervals are counted after the
// stall too, leaving out only the interval across it.
struct Steadiness {
    double steps = 0;       // intervals before the stall
    double rate = 0;        // steps per second before the stall
    double rateError = 0;   // percent off 60
    double p50 = 0;         // of |interval - 1/60 s| before the stall, in ms
    double p99 = 0;
    double max = 0;
    int longIntervals = 0;  // above 25 ms
    bool measured = false;
};

Steadiness measureSteadiness(const std::vector<std::int64_t>& times, std::int64_t stallStart, std::int64_t stallEnd)
{
    std::vector<std::int64_t> before;
    std::vector<std::int64_t> after;
    for (std::int64_t time : times) {
        if (time < stallStart)
            before.push_back(time);
        else if (time >= stallEnd)
            after.push_back(time);
    }
    Steadiness result;
    if (before.size() < 2)
        return result;
    std::vector<double> deviations;
    for (std::size_t i = 1; i < before.size(); i++)
        deviations.push_back(std::fabs(double(before[i] - before[i - 1]) - stepNanoseconds) / 1e6);
    for (const std::vector<std::int64_t>* run : {&before, &after})
        for (std::size_t i = 1; i < run->size(); i++)
            result.longIntervals += (*run)[i] - (*run)[i - 1] > 25000000;
    result.steps = double(before.size() - 1);
    result.rate = result.steps / (double(before.back() - before.front()) / 1e9);
    result.rateError = std::fabs(result.rate - 60) / 60 * 100;
    result.p50 = percentile(deviations, 0.5);
    result.p99 = percentile(deviations, 0.99);
    result.max = percentile(deviations, 1);
    result.measured = true;
    return result;
}

void printSteadiness(const std::string& prefix, const Steadiness& steadiness)
{
    printFigure(prefix + "steps", format("%.0f steps", steadiness.steps));
    printFigure(prefix + "mean rate", format("%.4f steps/s", steadiness.rate));
    printFigure(prefix + "mean rate error", format("%.4f %%", steadiness.rateError));
    printFigure(prefix + "deviation p50", format("%.3f ms", steadiness.p50));
    printFigure(prefix + "deviation p99", format("%.3f ms", steadiness.p99));
    printFigure(prefix + "deviation max", format("%.3f ms", steadiness.max));
    printFigure(prefix + "intervals above 25 ms", format("%.0f intervals", steadiness.longIntervals));
}

// The game's shown pages carry the targets: they are what the player sees.
// Beside them, when the game's pacing woke for each step, and the floor's
// shown pages, which tell the pacing's share from the library's and the X
// server's.
void printPacing(const ClockTimes& game, const ClockTimes& floorTimes, std::int64_t stallStart, std::int64_t stallEnd)
{
    const Steadiness shown = measureSteadiness(game.shows, stallStart, stallEnd);
    if (!shown.measured) {
        printFigure("pacing", "not measured (the game showed no pages)");
        addTarget("pacing mean rate within 0.05 % of 60 steps/s", "-", false, false);
        return;
    }
    printSteadiness("pacing shown ", shown);
    const Steadiness woken = measureSteadiness(game.wakes, stallStart, stallEnd);
    if (woken.measured)
        printSteadiness("pacing woken ", woken);
    // The floor was not stopped: all its intervals count.
    const Steadiness floorShown = measureSteadiness(floorTimes.shows, stallStart, stallStart);
    if (floorShown.measured) {
        printFigure("pacing floor shown mean rate", format("%.4f steps/s", floorShown.rate));
        printFigure("pacing floor shown deviation p99", format("%.3f ms", floorShown.p99));
        printFigure("pacing floor shown deviation max", format("%.3f ms", floorShown.max));
        printFigure("pacing floor shown intervals above 25 ms", format("%.0f intervals", floorShown.longIntervals));
    }

    int atOnce = 0;
    int inNext50Ms = 0;
    for (std::int64_t time : game.shows) {
        if (time < stallEnd)
            continue;
        atOnce += double(time - stallEnd) < stepNanoseconds / 2;
        inNext50Ms += time - stallEnd <= 50000000;
    }
    printFigure("stall length", format("%.1f ms", double(stallEnd - stallStart) / 1e6));
    printFigure("stall steps at once after it", format("%.0f steps", atOnce));
    printFigure("stall steps in the next 50 ms", format("%.0f steps", inNext50Ms));

    // The rate stays a target of its own: the floor runs on the game's own
    // pacing, so a game that stepped at another rate would take its floor
    // along, and over 30 s a busy machine hardly moves the mean.
    addTarget("pacing mean rate within 0.05 % of 60 steps/s", format("%.4f %%", shown.rateError), true,
              shown.rateError <= 0.05);
    // How late single pages come is the machine's as much as the game's:
    // set beside the floor's pages, shown through the same X server at the
    // same time.
    if (floorShown.measured) {
        const double most = 1.5 * floorShown.p99 + 0.1;
        addTarget("pacing deviation p99 <= 1.5 x floor + 0.1 ms (" + format("%.3f", most) + ")",
                  format("%.3f ms", shown.p99), true, shown.p99 <= most);
        addTarget("pacing: intervals above 25 ms but the stall <= floor's (" +
                      format("%.0f", floorShown.longIntervals) + ")",
                  format("%.0f", shown.longIntervals), true, shown.longIntervals <= floorShown.longIntervals);
    } else {
        addTarget("pacing deviation p99 <= 1.5 x floor + 0.1 ms", format("%.3f ms", shown.p99), false, false);
        addTarget("pacing: intervals above 25 ms but the stall <= floor's", format("%.0f", shown.longIntervals),
                  false, false);
    }
    addTarget("stall: at most one step at once after it", format("%.0f", atOnce), true, atOnce <= 1);
}

void measurePlaying(const Paths& paths)
{
    const std::string gameClock = paths.scratch + "/game-shows";
    const std::string floorClock = paths.scratch + "/floor-shows";
    sayWhatComesNext("playing: the real game (rally --windowed) beside the floor program (library_floor --paced), "
                     "about 32 s");
    StartedProgram game = startProgram(paths.game, {"--windowed"}, showClockEnvironment(paths, gameClock), false);
    StartedProgram floorRun =
        startProgram(paths.floorProgram, {"--paced"}, showClockEnvironment(paths, floorClock), false);
    const bool started = waitForFirstShow(gameClock, game, 20) >= 0 && waitForFirstShow(floorClock, floorRun, 20) >= 0;

    double gameShare = -1;
    double floorShare = -1;
    std::int64_t stallStart = 0;
    std::int64_t stallEnd = 0;
    if (started) {
        // Both play for over 1800 steps; the processor time is taken over
        // the same stretch for both, once start-up is well behind them.
        sleepSeconds(0.5);
        const std::int64_t from = monotonicNanoseconds();
        const double gameFrom = processorSecondsOf(game);
        const double floorFrom = processorSecondsOf(floorRun);
        for (int second = 0; second < 30; second += 10) {
            sayWhatComesNext("playing: " + std::to_string(second) + " s of 30.5 played");
            sleepSeconds(10);
        }
        sleepSeconds(0.5);
        const double gameTo = processorSecondsOf(game);
        const double floorTo = processorSecondsOf(floorRun);
        const double wall = double(monotonicNanoseconds() - from) / 1e9;
        if (gameFrom >= 0 && gameTo >= 0 && floorFrom >= 0 && floorTo >= 0) {
            gameShare = (gameTo - gameFrom) / wall;
            floorShare = (floorTo - floorFrom) / wall;
        }
        // The stall: the whole game process stopped for 200 ms, as a busy
        // machine or a suspended terminal would stop it.
        sayWhatComesNext("playing: the game stopped for 200 ms (SIGSTOP), then 0.5 s more");
        stallStart = monotonicNanoseconds();
        kill(game.pid, SIGSTOP);
        sleepSeconds(0.2);
        stallEnd = monotonicNanoseconds();
        kill(game.pid, SIGCONT);
        sleepSeconds(0.5);
    }
    kill(game.pid, SIGTERM);
    kill(floorRun.pid, SIGTERM);
    const ProgramEnd gameEnd = waitForProgram(game);
    const ProgramEnd floorEnd = waitForProgram(floorRun);
    if (!started) {
        printFigure("playing", "not measured (the game or the floor program showed no page)");
        addTarget("playing processor, game / floor <= 1.10", "-", false, false);
        addTarget("pacing mean rate within 0.05 % of 60 steps/s", "-", false, false);
        return;
    }

    printPacing(readClockTimes(gameClock), readClockTimes(floorClock), stallStart, stallEnd);
    if (gameShare >= 0 && floorShare > 0) {
        const double ratio = gameShare / floorShare;
        printFigure("playing game processor", format("%.2f %% of a core", gameShare * 100));
        printFigure("playing floor processor", format("%.2f %% of a core", floorShare * 100));
        printFigure("playing processor ratio", ratioText(ratio));
        addTarget("playing processor, game / floor <= 1.10", ratioText(ratio), true, ratio <= 1.10);
    } else {
        printFigure("playing processor", "not measured (no processor clock of the programs)");
        addTarget("playing processor, game / floor <= 1.10", "-", false, false);
    }
    if (gameEnd.exitedCleanly)
        printFigure("playing game peak resident memory", format("%.0f KiB", double(gameEnd.peakResidentKiB)));
    if (floorEnd.exitedCleanly)
        printFigure("playing floor peak resident memory", format("%.0f KiB", double(floorEnd.peakResidentKiB)));
}

// ---- 4: start-up ------------------------------------------------------------

// From just before the fork to the return of the first show_video_bitmap.
double startupMilliseconds(const Paths& paths, const std::string& path, const std::vector<std::string>& arguments)
{
    const std::string clockFile = paths.scratch + "/startup-shows";
    std::remove(clockFile.c_str());
    StartedProgram program = startProgram(path, arguments, showClockEnvironment(paths, clockFile), false);
    const std::int64_t firstShow = waitForFirstShow(clockFile, program, 20);
    kill(program.pid, SIGTERM);
    waitForProgram(program);
    return firstShow < 0 ? -1 : double(firstShow - program.startNanoseconds) / 1e6;
}

void measureStartup(const Paths& paths)
{
    // Taken in turns, the first of each as a warm-up that is not counted.
    const int runs = 9;
    sayWhatComesNext("start-up: the real game and the bare program in turns, " + std::to_string(runs) +
                     " runs each, the first not counted");
    std::vector<double> game;
    std::vector<double> floorTimes;
    bool failed = false;
    for (int run = 0; run < runs && !failed; run++) {
        const double gameMs = startupMilliseconds(paths, paths.game, {"--windowed"});
        const double floorMs = startupMilliseconds(paths, paths.floorProgram, {});
        failed = gameMs < 0 || floorMs < 0;
        if (run > 0) {
            game.push_back(gameMs);
            floorTimes.push_back(floorMs);
        }
    }
    if (failed) {
        printFigure("startup", "not measured (a program showed no page)");
        addTarget("startup, game / floor (median) <= 1.15", "-", false, false);
        return;
    }
    const double gameMedian = percentile(game, 0.5);
    const double floorMedian = percentile(floorTimes, 0.5);
    const double ratio = gameMedian / floorMedian;
    printFigure("startup runs", format("%.0f runs each", double(game.size())));
    printFigure("startup game median", format("%.1f ms", gameMedian));
    printFigure("startup floor median", format("%.1f ms", floorMedian));
    printFigure("startup ratio", ratioText(ratio));
    addTarget("startup, game / floor (median) <= 1.15", ratioText(ratio), true, ratio <= 1.15);
}

void printTargets()
{
    std::printf("\n%-64s %-10s %s\n", "target", "figure", "met");
    for (const Target& target : targets)
        std::printf("%-64s %-10s %s\n", target.what.c_str(), target.figure.c_str(),
                    !target.measured ? "not measured" : target.met ? "yes" : "no");
}

// The processors that the benchmark, and so the programs it starts, may run on.
std::string processorList()
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (sched_getaffinity(0, sizeof processors, &processors) != 0)
        return "unknown";
    std::string list;
    for (int processor = 0; processor < CPU_SETSIZE; processor++)
        if (CPU_ISSET(processor, &processors))
            list += (list.empty() ? "" : ",") + std::to_string(processor);
    return list;
}

std::string ownPath()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    path[length] = '\0';
    return path;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--frame-cost") == 0)
        return runFrameCost(std::atoi(argv[2]));
    if (argc != 1) {
        std::fprintf(stderr, "usage: rally_benchmark (under an X display, e.g. tests/support/with_xvfb.sh)\n");
        return 2;
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "rally_benchmark: needs an X display, and DISPLAY is not set\n");
        return 1;
    }
    if (chdir(RALLY_ASSETS) != 0) {
        std::perror("rally_benchmark: " RALLY_ASSETS);
        return 1;
    }
    char scratch[] = "/tmp/rally-benchmark-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::perror("rally_benchmark: cannot make a scratch folder in /tmp");
        return 1;
    }
    const Paths paths{RALLY_PROGRAM, RALLY_FLOOR_PROGRAM, RALLY_SHOW_CLOCK_LIBRARY, scratch};

    // Where the X server runs beside the game matters: from another
    // processor it reads the image that the library writes out of that
    // processor's cache, which makes every frame several times dearer. Run
    // the benchmark and its X server on one processor (tools/test.sh does).
    benchmarkStart = monotonicNanoseconds();
    std::printf("# the game beside the library's floor, on processors %s; frame costs are processor time\n"
                "# of the drawing thread, in windows; the game and the floor program run with --windowed;\n"
                "# the whole run takes about a minute, and says what it measures as it goes\n",
                processorList().c_str());
    std::fflush(stdout);
    measureFrameCost(ownPath());
    measurePlaying(paths);
    measureStartup(paths);
    sayWhatComesNext("done");
    printTargets();

    for (const char* file : {"game-shows", "floor-shows", "startup-shows"})
        std::remove((paths.scratch + "/" + file).c_str());
    rmdir(scratch);
    return 0;
}
