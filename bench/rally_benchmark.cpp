// Measures the game against the library's floor, in one run. Start it as
// tools/test.sh does: under tests/support/with_pipewire.sh --pulse and
// tests/support/with_xvfb.sh with a screen of 1920x1440, on one processor:
//   1. the processor time of the game's frame beside the library's floor
//      (the same library work on the library's own 8-bit pages, the library
//      converting for the X server: today's path), in windows of scale 1 to
//      4, per shown pixel against the floor's unscaled frame, with the X
//      server's processor time per frame and each process's peak memory;
//   2. the same full screen on a 1920x1080 and a 3840x2160 screen, the game's
//      full-screen window beside today's path for the same window; each
//      frame-cost process runs on an Xvfb of its own of the window's size,
//      game and floor in turns;
//   2b. the game's frames in paced play (60 steps a second, 10 s), showing
//      what changed beside showing every page whole as it did, in a 640x480
//      window and full screen on 1920x1080 and 3840x2160: the processor time
//      per frame of the whole process and of its X server, and where it goes;
//   3. the pacing of the real game while it plays, and a stall of 200 ms;
//   4. the start-up of the real game beside a bare program of the library;
//   5. the processor share and memory of the real game while it plays,
//      beside the bare program playing the floor's frames at the same pace;
//   6. the game's reading of the pads, none and two of SDL's virtual pads
//      played in this process: its processor time a step and what SDL
//      allocates meanwhile.
//   7. the sound: from an event's shown page to its first samples on the
//      default sink's monitor, through PipeWire's own protocol and through
//      its PulseAudio server, beside the server's quantum, and the sound's
//      processor time; the same with twice as many busy processes as
//      processors, each sound heard checked sample for sample against its
//      file; and the sound's processor time while the game is paused (not
//      measured without a PipeWire of its own; --sound measures this alone).
//   8. the computer as a player, in simulated matches with no display: each
//      level against a script that returns every ball, and the levels
//      against each other, the share of the balls each returns and the
//      points each gives away a minute; and what its choice costs a step
//      (--computer measures this alone, with no display).
//   9. online play (measured before the sound): the deepest rollback's cost
//      beside a frame's time, and two games over real UDP through a relay of
//      the benchmark's own that makes a 150 ms round trip: the bytes each way,
//      how soon the own paddle and the other's show a turn, the pace of both,
//      and the same with a flood of junk datagrams at the host's port
//      (--online measures this alone).
// Every figure is one line "name: value unit"; a table of the targets closes
// the run. It asserts nothing and exits 0 whatever the figures; it exits 1
// only when it cannot measure at all.
#include "computer_trials.h"
#include "frame_cost.h"
#include "online_cost.h"
#include "pads_cost.h"
#include "rules_cost.h"
#include "pacing/pacing.h"
#include "processes.h"
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sched.h>
#include <sys/wait.h>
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

// What one frame-cost process printed.
struct FrameCostRun {
    bool measured = false;
    double medianNanoseconds = std::nan("");
    double p99Nanoseconds = std::nan("");
    int frames = 0;
    double serverNanosecondsPerFrame = std::nan("");
    long peakKiB = 0;
    int scale = 0;
    std::string window;
    std::string path;
};

FrameCostRun parseFrameCost(const std::string& output)
{
    FrameCostRun run;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string name = line.substr(0, tab);
        const std::string value = line.substr(tab + 1);
        std::istringstream fields(value);
        if (name == "frame")
            run.measured = static_cast<bool>(fields >> run.medianNanoseconds >> run.p99Nanoseconds >> run.frames);
        else if (name == "server")
            fields >> run.serverNanosecondsPerFrame;
        else if (name == "peak")
            fields >> run.peakKiB;
        else if (name == "scale")
            fields >> run.scale;
        else if (name == "window")
            run.window = value;
        else if (name == "path")
            run.path = value;
    }
    return run;
}

// The figures of one window over its rounds: the median of the rounds'
// medians, the server's mean time per frame, the highest peak.
struct WindowFigures {
    bool measured = false;
    double medianNanoseconds = std::nan("");
    double p99Nanoseconds = std::nan("");
    double serverNanosecondsPerFrame = std::nan("");
    long peakKiB = 0;
    int scale = 0;
    std::string window;
    std::string path;
};

WindowFigures combine(const std::vector<FrameCostRun>& runs)
{
    WindowFigures figures;
    std::vector<double> medians;
    std::vector<double> p99s;
    double server = 0;
    int serverRuns = 0;
    for (const FrameCostRun& run : runs) {
        if (!run.measured)
            continue;
        medians.push_back(run.medianNanoseconds);
        p99s.push_back(run.p99Nanoseconds);
        if (!std::isnan(run.serverNanosecondsPerFrame)) {
            server += run.serverNanosecondsPerFrame;
            serverRuns++;
        }
        figures.peakKiB = std::max(figures.peakKiB, run.peakKiB);
        figures.scale = run.scale;
        figures.window = run.window;
        figures.path = run.path;
    }
    if (medians.empty())
        return figures;
    figures.measured = true;
    figures.medianNanoseconds = percentile(medians, 0.5);
    figures.p99Nanoseconds = percentile(p99s, 0.5);
    if (serverRuns > 0)
        figures.serverNanosecondsPerFrame = server / serverRuns;
    return figures;
}

// One window: the game's frames and the floor's, each process on an Xvfb of
// its own of the window's size, in turns.
struct WindowCost {
    WindowFigures game;
    WindowFigures floor;
};

WindowCost measureWindow(const std::string& self, const std::string& screenSize, const std::string& shape, int frames,
                         const std::string& what)
{
    const int rounds = 3;
    std::vector<FrameCostRun> game;
    std::vector<FrameCostRun> floorRuns;
    sayWhatComesNext("frame cost " + what + ": the game's frames and the floor's, " + std::to_string(rounds) +
                     " rounds of " + std::to_string(frames) + ", each in a process and on an Xvfb of its own");
    for (int round = 0; round < rounds; round++)
        for (const char* path : {"game", "floor"}) {
            StartedProgram run = startProgram(RALLY_WITH_XVFB, {"--size", screenSize, self, "--frame-cost", path, shape,
                                                                std::to_string(frames)},
                                              {}, true);
            const FrameCostRun figures = parseFrameCost(readAllOutput(run));
            waitForProgram(run);
            (std::string(path) == "game" ? game : floorRuns).push_back(figures);
        }
    return WindowCost{combine(game), combine(floorRuns)};
}

void printWindowFigures(const std::string& prefix, const WindowFigures& figures)
{
    printFigure(prefix + "median", format("%.1f us", figures.medianNanoseconds / 1e3));
    printFigure(prefix + "p99", format("%.1f us", figures.p99Nanoseconds / 1e3));
    printFigure(prefix + "X server per frame",
                std::isnan(figures.serverNanosecondsPerFrame)
                    ? std::string("not measured")
                    : format("%.1f us", figures.serverNanosecondsPerFrame / 1e3));
    printFigure(prefix + "peak resident memory", format("%.0f KiB", double(figures.peakKiB)));
}

void measureFrameCost(const std::string& self)
{
    // The windows of each scale, on a screen of their size, then full screen
    // on a full-HD and a 4K screen.
    struct Window {
        std::string screen;
        std::string shape;
        int frames;
        std::string name;
    };
    const std::vector<Window> windows = {{"640x480", "1", 1500, "scale 1"},
                                         {"1280x960", "2", 1000, "scale 2"},
                                         {"1920x1440", "3", 600, "scale 3"},
                                         {"2560x1920", "4", 400, "scale 4"},
                                         {"1920x1080", "full", 600, "full screen 1920x1080"},
                                         {"3840x2160", "full", 200, "full screen 3840x2160"}};
    std::vector<WindowCost> costs;
    for (const Window& window : windows)
        costs.push_back(measureWindow(self, window.screen, window.shape, window.frames,
                                      window.shape == "full" ? "full screen on a " + window.screen + " screen"
                                                             : "in a window of " + window.name));

    const WindowCost& unscaled = costs[0];
    if (unscaled.game.measured)
        printFigure("the game's showing path", unscaled.game.path);
    const bool haveFloor = unscaled.game.measured && unscaled.floor.measured;
    const double floorPerPixel = haveFloor ? unscaled.floor.medianNanoseconds / pixelsUnscaled : std::nan("");
    for (std::size_t i = 0; i < windows.size(); i++) {
        const Window& window = windows[i];
        const WindowCost& cost = costs[i];
        const std::string prefix = window.name + " ";
        if (!cost.game.measured || !cost.floor.measured) {
            printFigure(prefix + "frame cost", "not measured (a run failed)");
            continue;
        }
        printFigure(prefix + "window", cost.game.window + ", the court at x" + std::to_string(cost.game.scale));
        printWindowFigures(prefix + "game ", cost.game);
        printWindowFigures(prefix + "floor ", cost.floor);
        const double ratio = cost.game.medianNanoseconds / cost.floor.medianNanoseconds;
        printFigure(prefix + "game / floor median", ratioText(ratio));
        if (!std::isnan(cost.game.serverNanosecondsPerFrame) && !std::isnan(cost.floor.serverNanosecondsPerFrame))
            printFigure(prefix + "game / floor with the X server's time",
                        ratioText((cost.game.medianNanoseconds + cost.game.serverNanosecondsPerFrame) /
                                  (cost.floor.medianNanoseconds + cost.floor.serverNanosecondsPerFrame)));
        if (window.shape != "full" && window.shape != "1" && haveFloor) {
            const double shownPixels = pixelsUnscaled * cost.game.scale * cost.game.scale;
            printFigure(prefix + "game per shown pixel / floor unscaled",
                        ratioText(cost.game.medianNanoseconds / shownPixels / floorPerPixel));
        }
    }

    // The targets: per shown pixel against the floor's unscaled frame (the
    // library's own 8-bit page, flipped), full screen against the floor in
    // the same window (today's path: the library converting every pixel).
    auto perPixel = [&](std::size_t i) {
        const double shownPixels = pixelsUnscaled * costs[i].game.scale * costs[i].game.scale;
        return costs[i].game.medianNanoseconds / shownPixels / floorPerPixel;
    };
    if (haveFloor) {
        const double ratio = unscaled.game.medianNanoseconds / unscaled.floor.medianNanoseconds;
        addTarget("frame cost unscaled, game / floor (median) <= 1.00", ratioText(ratio), true, ratio <= 1.00);
    } else {
        addTarget("frame cost unscaled, game / floor (median) <= 1.00", "-", false, false);
    }
    const struct {
        std::size_t index;
        double most;
        const char* what;
    } perPixelTargets[] = {{1, 0.65, "scale 2 per shown pixel / floor unscaled <= 0.65"},
                           {2, 0.85, "scale 3 per shown pixel / floor unscaled <= 0.85"}};
    for (const auto& target : perPixelTargets) {
        const bool measured = haveFloor && costs[target.index].game.measured;
        const double ratio = measured ? perPixel(target.index) : std::nan("");
        addTarget(target.what, measured ? ratioText(ratio) : "-", measured, measured && ratio <= target.most);
    }
    for (std::size_t i : {std::size_t(4), std::size_t(5)}) {
        const std::string what = windows[i].name + ", game / floor <= 0.60";
        const bool measured = costs[i].game.measured && costs[i].floor.measured;
        const double ratio = measured ? costs[i].game.medianNanoseconds / costs[i].floor.medianNanoseconds : std::nan("");
        addTarget(what, measured ? ratioText(ratio) : "-", measured, measured && ratio <= 0.60);
    }
}

// ---- 2b: the frame's cost in paced play ---------------------------------

// One paced run's figures, per frame.
struct PacedRun {
    bool measured = false;
    double process = std::nan("");
    double server = std::nan("");
    double frame = std::nan("");
    double attention = std::nan("");
    double otherThreads = std::nan("");
    int frames = 0;
};

PacedRun pacedRun(const std::string& self, const std::string& screenSize, const std::string& way,
                  const std::string& shape, int seconds)
{
    StartedProgram run = startProgram(RALLY_WITH_XVFB, {"--size", screenSize, self, "--paced-cost", way, shape,
                                                        std::to_string(seconds)},
                                      {}, true);
    const std::string output = readAllOutput(run);
    waitForProgram(run);
    PacedRun figures;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("paced\t", 0) == 0) {
            std::istringstream fields(line.substr(6));
            figures.measured = static_cast<bool>(fields >> figures.process >> figures.server >> figures.frame >>
                                                 figures.attention >> figures.otherThreads >> figures.frames);
        }
    return figures;
}

// The game as it plays, at 60 steps a second on its own step clock, showing
// only what changed beside showing every page whole (as it did), in the same
// run: the processor time per frame of the whole process (every thread) and
// of the X server, over 10 s of play each, in turns.
void measurePacedCost(const std::string& self)
{
    const int seconds = 10;
    const struct {
        const char* screen;
        const char* shape;
        const char* name;
        double most;
    } windows[] = {{"640x480", "1", "paced windowed x1", 0.50},
                   {"1920x1080", "full", "paced full screen 1920x1080", 0.20},
                   {"3840x2160", "full", "paced full screen 3840x2160", 0.08}};
    for (const auto& window : windows) {
        sayWhatComesNext(std::string(window.name) + ": " + std::to_string(seconds) +
                         " s of play showing every page whole, then as many showing what changed");
        const PacedRun whole = pacedRun(self, window.screen, "whole", window.shape, seconds);
        const PacedRun changes = pacedRun(self, window.screen, "changes", window.shape, seconds);
        const std::string what = std::string(window.name) + ", what changed / whole, with X <= " +
                                 format("%.2f", window.most);
        if (!whole.measured || !changes.measured || std::isnan(whole.server) || std::isnan(changes.server)) {
            printFigure(window.name, "not measured (a run failed)");
            addTarget(what, "-", false, false);
            continue;
        }
        for (const auto& [way, run] : {std::pair<const char*, const PacedRun&>{"whole", whole},
                                       std::pair<const char*, const PacedRun&>{"changes", changes}}) {
            const std::string prefix = std::string(window.name) + " " + way + " ";
            printFigure(prefix + "game per frame", format("%.1f us", run.process / 1e3));
            printFigure(prefix + "X server per frame", format("%.1f us", run.server / 1e3));
            printFigure(prefix + "of the game: frame (drawing, conversion, X requests)",
                        format("%.1f us", run.frame / 1e3));
            printFigure(prefix + "of the game: attention check", format("%.1f us", run.attention / 1e3));
            printFigure(prefix + "of the game: the library's input thread and the display's watch",
                        format("%.1f us", run.otherThreads / 1e3));
            printFigure(prefix + "of the game: the rest (pacing, keys)",
                        format("%.1f us", (run.process - run.frame - run.attention - run.otherThreads) / 1e3));
        }
        const double ratio = (changes.process + changes.server) / (whole.process + whole.server);
        printFigure(std::string(window.name) + " what changed / whole, game and X server", ratioText(ratio));
        addTarget(what, ratioText(ratio), true, ratio <= window.most);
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

// The still court before the serve (the first step's page) is shown once,
// and then nothing until a player serves: left out, page k is the page of
// step k of play (page 0 shows as the screen opens).
void leaveOutTheStillCourt(ClockTimes& times)
{
    if (times.shows.size() > 1)
        times.shows.erase(times.shows.begin() + 1);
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
void printPacing(ClockTimes game, const ClockTimes& floorTimes, std::int64_t stallStart, std::int64_t stallEnd)
{
    // Paced from the serve on: the wait for it shows no page.
    leaveOutTheStillCourt(game);
    if (!game.shows.empty())
        game.shows.erase(game.shows.begin());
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

// Serves as a player does: Space through XTEST, the pointer put on the
// game's window so that it has the keyboard, once its court shows.
void serveGame()
{
    if (std::system("xdotool search --sync --onlyvisible --name '^rally$' mousemove --window %1 320 240 sleep 0.3 "
                    "key space >/dev/null 2>&1") != 0)
        std::fprintf(stderr, "rally_benchmark: cannot press Space in the game's window (xdotool)\n");
    sleepSeconds(0.2);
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
    if (started)
        serveGame();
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
    sayWhatComesNext("start-up: the real game and the bare program (at the server's depth and at 8 bits) in "
                     "turns, " + std::to_string(runs) + " runs each, the first not counted");
    // The floor sets its mode at the X server's depth, as the game does; the
    // same program at the library's default 8 bits is shown beside it, since
    // there the library's palette conversion alone costs some milliseconds.
    std::vector<double> game;
    std::vector<double> floorTimes;
    std::vector<double> floorAt8Bits;
    bool failed = false;
    for (int run = 0; run < runs && !failed; run++) {
        const double gameMs = startupMilliseconds(paths, paths.game, {"--windowed"});
        const double floorMs = startupMilliseconds(paths, paths.floorProgram, {"--server-depth"});
        const double floorAt8BitsMs = startupMilliseconds(paths, paths.floorProgram, {});
        failed = gameMs < 0 || floorMs < 0 || floorAt8BitsMs < 0;
        if (run > 0) {
            game.push_back(gameMs);
            floorTimes.push_back(floorMs);
            floorAt8Bits.push_back(floorAt8BitsMs);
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
    printFigure("startup floor at 8 bits median", format("%.1f ms", percentile(floorAt8Bits, 0.5)));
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

// ---- 6: the pads ----------------------------------------------------------

void measurePads()
{
    for (int pads : {0, 2}) {
        const std::string name = "reading " + std::to_string(pads) + " pads";
        sayWhatComesNext(name + ": the game's readPads, 3600 steps");
        const PadsCost cost = measurePadsCost(pads, 3600);
        const std::string shareTarget = name + ", processor <= 0.2 % of a core";
        const std::string allocationTarget = name + ", SDL's allocations a step == 0";
        if (!cost.measured) {
            printFigure(name, "not measured (" + cost.why + ")");
            addTarget(shareTarget, "-", false, false);
            addTarget(allocationTarget, "-", false, false);
            continue;
        }
        const double share = cost.nanosecondsPerStep * 60 / 1e9;
        printFigure(name + " a step", format("%.2f us", cost.nanosecondsPerStep / 1000));
        printFigure(name + " processor", format("%.4f %% of a core", share * 100));
        printFigure(name + " allocations", std::to_string(cost.allocations) + " in " + std::to_string(cost.steps) +
                                               " steps");
        addTarget(shareTarget, format("%.4f %%", share * 100), true, share <= 0.002);
        addTarget(allocationTarget, std::to_string(cost.allocations), true, cost.allocations == 0);
    }
}

// ---- the rules -------------------------------------------------------------

void measureRules()
{
    sayWhatComesNext("the rules: a step, a copy and a fingerprint of the match, 10^6 of each");
    const RulesCost cost = measureRulesCost(1000000);
    printFigure("a step of the match", format("%.1f ns", cost.stepNanoseconds));
    printFigure("a copy of the match", format("%.1f ns", cost.copyNanoseconds) + " (" +
                                           std::to_string(cost.matchBytes) + " bytes)");
    printFigure("a fingerprint of the match", format("%.1f ns", cost.hashNanoseconds));
    addTarget("a step of the match <= 1 us", format("%.1f ns", cost.stepNanoseconds), true,
              cost.stepNanoseconds <= 1000);
    addTarget("a copy of the match <= 1 us", format("%.1f ns", cost.copyNanoseconds), true,
              cost.copyNanoseconds <= 1000);
}

// ---- 7: the sound --------------------------------------------------------

// The game's sounds on the default sink's monitor of the benchmark's own
// PipeWire (tools/test.sh runs it under tests/support/with_pipewire.sh
// --pulse), recorded with each buffer's arrival timed on the monotonic
// clock, as the show clock times the pages.
struct Recording {
    std::vector<std::int64_t> frameNs;  // when each frame reached the monitor
    std::vector<std::int16_t> samples;  // stereo
    double quantumFrames = 0;           // the server's cycle, from the buffers' arrivals
};

Recording readRecording(const std::string& path)
{
    Recording recording;
    std::ifstream times(path);
    long long at = 0;
    int count = 0;
    std::vector<double> gaps;
    long long last = -1;
    while (times >> at >> count) {
        for (int i = 0; i < count; i++)
            recording.frameNs.push_back(at - std::int64_t(count - i) * 1000000000 / 48000);
        // A server cycle's buffers come at once; the gaps between such bursts
        // are its cycles.
        if (last >= 0 && at - last > 500000)
            gaps.push_back(double(at - last));
        last = at;
    }
    std::ifstream raw(path + ".raw", std::ios::binary);
    std::int16_t sample = 0;
    while (raw.read(reinterpret_cast<char*>(&sample), 2))
        recording.samples.push_back(sample);
    if (!gaps.empty())
        recording.quantumFrames = percentile(gaps, 0.5) * 48000 / 1e9;
    return recording;
}

// The first sample of each sound: loud after 20 ms of quiet.
std::vector<std::int64_t> soundStarts(const Recording& recording)
{
    std::vector<std::int64_t> starts;
    const std::size_t frames = std::min(recording.frameNs.size(), recording.samples.size() / 2);
    std::size_t quietFrom = 0;
    bool quiet = true;
    for (std::size_t i = 0; i < frames; i++) {
        const bool loud = std::abs(recording.samples[2 * i]) + std::abs(recording.samples[2 * i + 1]) > 200;
        if (loud) {
            if (quiet)
                starts.push_back(recording.frameNs[i]);
            quiet = false;
            quietFrom = i;
        } else if (!quiet && i - quietFrom > 960) {
            quiet = true;
        }
    }
    return starts;
}

// The steps of a game that nobody plays in which a sound starts: a round of
// 322 steps has a wall bounce in step 114 and a goal in step 161, then the
// same served the other way (see the end-to-end test).
bool isEventStep(int step)
{
    const int inRound = step % 322;
    return inRound == 114 || inRound == 161 || inRound == 275 || inRound == 0;
}

struct SoundRun {
    std::vector<double> latenciesMs;  // from the event's page to its first sample
    int exact = 0;                    // sounds heard sample for sample
    int damaged = 0;                  // sounds with a gap or a jump
    std::vector<double> worstOff;     // each sound's largest difference from its file, in samples' units
    int missing = 0;                  // events without a sound
    int extra = 0;                    // sounds without an event
    double quantumFrames = 0;
    double processorShare = -1;
    bool measured = false;
};

// The game's three sounds as their files hold them (16-bit mono, after a
// 44-byte header), for the sounds heard to be checked against.
std::vector<std::vector<std::int16_t>> soundFileSamples()
{
    std::vector<std::vector<std::int16_t>> files;
    for (const char* name : {"sounds/wall.wav", "sounds/return.wav", "sounds/goal.wav"}) {
        std::ifstream file(name, std::ios::binary);
        file.seekg(44);
        std::vector<std::int16_t> samples;
        std::int16_t sample = 0;
        while (file.read(reinterpret_cast<char*>(&sample), 2))
            samples.push_back(sample);
        files.push_back(samples);
    }
    return files;
}

// How far the sound heard from frame `start` of the recording is from the
// best fitting of the files times one gain a channel: the largest
// difference of a sample, over the file's length (a gap or a jump makes it
// thousands; rounding, 1 or 2). The file is placed where it matches best,
// from 10 ms before the first loud frame to 1 ms after.
double worstDifference(const Recording& recording, std::size_t start,
                       const std::vector<std::vector<std::int16_t>>& files)
{
    double best = 1e9;
    const std::size_t frames = recording.samples.size() / 2;
    const auto heard = [&](std::size_t frame, std::size_t channel) {
        return double(recording.samples[2 * frame + channel]);
    };
    for (const std::vector<std::int16_t>& sound : files) {
        double energy = 0;
        for (const std::int16_t sample : sound)
            energy += double(sample) * sample;
        if (energy == 0)
            continue;
        long bestFrom = -1;
        double bestMatch = 0;
        for (long from = long(start) - 480; from <= long(start) + 48; from++) {
            if (from < 0 || std::size_t(from) + sound.size() > frames)
                continue;
            double match = 0;
            for (std::size_t i = 0; i < sound.size(); i += 4)
                match += (heard(std::size_t(from) + i, 0) + heard(std::size_t(from) + i, 1)) * sound[i];
            if (bestFrom < 0 || match > bestMatch) {
                bestMatch = match;
                bestFrom = from;
            }
        }
        if (bestFrom < 0)
            continue;
        double worst = 0;
        for (std::size_t channel = 0; channel < 2; channel++) {
            double product = 0;
            for (std::size_t i = 0; i < sound.size(); i++)
                product += heard(std::size_t(bestFrom) + i, channel) * sound[i];
            const double gain = product / energy;
            for (std::size_t i = 0; i < sound.size(); i++)
                worst = std::max(worst, std::abs(heard(std::size_t(bestFrom) + i, channel) - gain * sound[i]));
        }
        best = std::min(best, worst);
    }
    return best;
}

// Twice as many processes as the machine has processors, each busy for
// ever on any of them (as a parallel build keeps a machine), until ended.
std::vector<pid_t> startBusyProcesses()
{
    std::vector<pid_t> busy;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < 2 * processors; i++) {
        const pid_t pid = fork();
        if (pid == 0) {
            cpu_set_t all;
            CPU_ZERO(&all);
            for (long processor = 0; processor < processors; processor++)
                CPU_SET(int(processor), &all);
            sched_setaffinity(0, sizeof all, &all);
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid > 0)
            busy.push_back(pid);
    }
    return busy;
}

void endBusyProcesses(const std::vector<pid_t>& busy)
{
    for (const pid_t pid : busy)
        kill(pid, SIGKILL);
    for (const pid_t pid : busy)
        waitpid(pid, nullptr, 0);
}

// The game played for `seconds`, through `driver` (SDL's name), or muted;
// on a busy machine (startBusyProcesses) when `busy`.
SoundRun runSound(const Paths& paths, const std::string& driver, bool muted, double seconds, bool busy = false)
{
    SoundRun run;
    const std::string clock = paths.scratch + "/sound-shows";
    const std::string monitor = paths.scratch + "/monitor";
    std::remove(clock.c_str());
    std::remove((monitor + ".ready").c_str());
    StartedProgram recorder = startProgram(
        RALLY_MONITOR_RECORDER, {monitor, format("%.1f", seconds + 30), "256"},
        // The graph asked for no shorter a cycle than the game's own stream
        // asks for (PipeWire runs it at the shortest asked for), so that the
        // game's choice is what is measured; SDL's buffers of 256 samples
        // come in bursts of a cycle, which time the cycle.
        {"SDL_AUDIODRIVER=pipewire", "PIPEWIRE_PROPS={ stream.capture.sink = true node.latency = 1024/48000 }"},
        false);
    const std::int64_t readyBy = monotonicNanoseconds() + 10000000000;
    while (access((monitor + ".ready").c_str(), F_OK) != 0 && monotonicNanoseconds() < readyBy && !hasEnded(recorder))
        usleep(10000);
    std::vector<std::string> environment = showClockEnvironment(paths, clock);
    environment.push_back("SDL_AUDIODRIVER=" + driver);
    std::vector<std::string> arguments = {"--windowed"};
    if (muted)
        arguments.push_back("--mute");
    StartedProgram game = startProgram(paths.game, arguments, environment, false);
    const bool started = access((monitor + ".ready").c_str(), F_OK) == 0 && waitForFirstShow(clock, game, 20) >= 0;
    if (started)
        serveGame();
    double from = -1, to = -1;
    std::int64_t fromNs = 0;
    if (started) {
        sleepSeconds(1);
        const std::vector<pid_t> busyProcesses = busy ? startBusyProcesses() : std::vector<pid_t>{};
        from = processorSecondsOf(game);
        fromNs = monotonicNanoseconds();
        sleepSeconds(seconds);
        to = processorSecondsOf(game);
        endBusyProcesses(busyProcesses);
    }
    const std::int64_t toNs = monotonicNanoseconds();
    kill(game.pid, SIGTERM);
    waitForProgram(game);
    kill(recorder.pid, SIGTERM);
    waitForProgram(recorder);
    if (!started)
        return run;
    if (from >= 0 && to >= 0)
        run.processorShare = (to - from) / (double(toNs - fromNs) / 1e9);
    ClockTimes times = readClockTimes(clock);
    leaveOutTheStillCourt(times);
    const Recording recording = readRecording(monitor);
    run.quantumFrames = recording.quantumFrames;
    std::vector<std::int64_t> starts = soundStarts(recording);
    std::vector<bool> used(starts.size(), false);
    // Page k is step k's (page 0 shows as the screen opens); each event's
    // sound is the first to start from 20 ms before its page to 100 ms after.
    for (std::size_t step = 1; step < times.shows.size(); step++) {
        if (!isEventStep(int(step)))
            continue;
        const std::int64_t page = times.shows[step];
        bool found = false;
        for (std::size_t i = 0; i < starts.size() && !found; i++)
            if (!used[i] && starts[i] > page - 20000000 && starts[i] < page + 100000000) {
                used[i] = true;
                found = true;
                run.latenciesMs.push_back(double(starts[i] - page) / 1e6);
            }
        run.missing += !found;
    }
    run.extra = int(std::count(used.begin(), used.end(), false));
    // Each sound heard after the first second, against its file.
    const std::vector<std::vector<std::int16_t>> files = soundFileSamples();
    const std::size_t frames = std::min(recording.frameNs.size(), recording.samples.size() / 2);
    std::size_t frame = 0;
    for (const std::int64_t start : starts) {
        if (start < fromNs || start > toNs)
            continue;
        while (frame < frames && recording.frameNs[frame] < start)
            frame++;
        const double worst = worstDifference(recording, frame, files);
        run.worstOff.push_back(worst);
        if (worst <= 4)
            run.exact++;
        else
            run.damaged++;
    }
    run.measured = true;
    return run;
}

// The game's processor share while paused (Space to serve, and again 1 s into play), over
// 20 s from 3 s into the pause; negative when it cannot be measured.
double pausedProcessorShare(const Paths& paths, bool muted)
{
    const std::string clock = paths.scratch + "/sound-shows";
    std::remove(clock.c_str());
    std::vector<std::string> arguments = {"--windowed"};
    if (muted)
        arguments.push_back("--mute");
    std::vector<std::string> environment = showClockEnvironment(paths, clock);
    environment.push_back("SDL_AUDIODRIVER=pipewire");
    StartedProgram game = startProgram(paths.game, arguments, environment, false);
    double share = -1;
    if (waitForFirstShow(clock, game, 20) >= 0) {
        sleepSeconds(1);
        // The keyboard goes where the pointer is; the first Space serves,
        // the second pauses.
        if (std::system("xdotool search --sync --name '^rally$' mousemove --window %1 320 240 sleep 0.2 key space "
                        "sleep 1 key space") == 0) {
            sleepSeconds(3);
            const double from = processorSecondsOf(game);
            const std::int64_t fromNs = monotonicNanoseconds();
            sleepSeconds(20);
            const double to = processorSecondsOf(game);
            if (from >= 0 && to >= 0)
                share = (to - from) / (double(monotonicNanoseconds() - fromNs) / 1e9);
        }
    }
    kill(game.pid, SIGTERM);
    waitForProgram(game);
    return share;
}

void measureSound(const Paths& paths)
{
    const char* latencyTargets[] = {"sound latency via PipeWire, median <= 15 ms", "sound latency via PipeWire, p99 <= 20 ms",
                                    "sound latency via PipeWire-Pulse, median <= 35 ms", "sound processor <= 0.5 % of a core"};
    if (std::getenv("RALLY_TEST_SINK") == nullptr) {
        printFigure("sound", "not measured (no PipeWire of the benchmark's own: run it under "
                             "tests/support/with_pipewire.sh --pulse)");
        for (const char* what : latencyTargets)
            addTarget(what, "-", false, false);
        return;
    }
    sayWhatComesNext("sound: the game's sounds through PipeWire's own protocol, 40 s");
    const SoundRun native = runSound(paths, "pipewire", false, 40);
    sayWhatComesNext("sound: the same muted, 40 s, for the sound's processor time");
    const SoundRun muted = runSound(paths, "pipewire", true, 40);
    sayWhatComesNext("sound: through PipeWire's PulseAudio server, 20 s");
    const SoundRun pulse = runSound(paths, "pulseaudio", false, 20);
    sayWhatComesNext("sound: through PipeWire's own protocol, twice as many busy processes as processors, 28 s");
    const SoundRun busyNative = runSound(paths, "pipewire", false, 28, true);
    sayWhatComesNext("sound: through PipeWire's PulseAudio server, the machine as busy, 28 s");
    const SoundRun busyPulse = runSound(paths, "pulseaudio", false, 28, true);
    sayWhatComesNext("sound: paused, with the sound on and muted, 20 s each");
    const double pausedShare = pausedProcessorShare(paths, false);
    const double pausedMutedShare = pausedProcessorShare(paths, true);

    const auto report = [](const std::string& prefix, const SoundRun& run) {
        if (!run.measured || run.latenciesMs.empty()) {
            printFigure(prefix, "not measured (the game, the recorder or the sounds failed)");
            return;
        }
        printFigure(prefix + " sounds", format("%.0f sounds", double(run.latenciesMs.size())) +
                                            format(", %.0f missing", double(run.missing)) +
                                            format(", %.0f unexpected", double(run.extra)));
        printFigure(prefix + " latency median", format("%.1f ms", percentile(run.latenciesMs, 0.5)));
        printFigure(prefix + " latency p99", format("%.1f ms", percentile(run.latenciesMs, 0.99)));
        printFigure(prefix + " latency max", format("%.1f ms", percentile(run.latenciesMs, 1)));
        printFigure(prefix + " server quantum",
                    format("%.0f samples", run.quantumFrames) + format(" (%.2f ms)", run.quantumFrames / 48.0));
    };
    report("sound via PipeWire", native);
    report("sound via PipeWire-Pulse", pulse);
    report("sound via PipeWire, busy", busyNative);
    report("sound via PipeWire-Pulse, busy", busyPulse);
    const auto reportWhole = [](const std::string& prefix, const SoundRun& run, int least) {
        const std::string target = prefix + ", at least " + std::to_string(least) + " of 20 sounds sample-exact";
        if (!run.measured || run.worstOff.empty()) {
            printFigure(prefix + " sample-exact", "not measured");
            addTarget(target, "-", false, false);
            return;
        }
        const int heard = run.exact + run.damaged;
        printFigure(prefix + " sample-exact",
                    format("%.0f", double(run.exact)) + format(" of %.0f sounds", double(heard)) +
                        format(" (worst difference from the file %.0f)", percentile(run.worstOff, 1)));
        std::string worsts;
        for (const double worst : run.worstOff)
            worsts += format(" %.0f", worst);
        printFigure(prefix + " differences from the files", worsts);
        // Per 20 sounds heard.
        const double per20 = heard > 0 ? 20.0 * run.exact / heard : 0;
        addTarget(target, format("%.1f of 20", per20), heard >= 15, per20 >= least);
    };
    reportWhole("sound via PipeWire", native, 19);
    reportWhole("sound via PipeWire, busy", busyNative, 19);
    reportWhole("sound via PipeWire-Pulse, busy", busyPulse, 18);
    const bool busyMeasured = busyNative.measured && !busyNative.latenciesMs.empty() && busyNative.missing == 0;
    const double busyMedian = busyMeasured ? percentile(busyNative.latenciesMs, 0.5) : 0;
    addTarget("sound latency via PipeWire, busy, median <= 15 ms", busyMeasured ? format("%.1f ms", busyMedian) : "-",
              busyMeasured, busyMedian <= 15);
    if (pausedShare >= 0 && pausedMutedShare >= 0) {
        const double cost = (pausedShare - pausedMutedShare) * 100;
        printFigure("sound paused game processor", format("%.2f %% of a core", pausedShare * 100));
        printFigure("sound paused muted game processor", format("%.2f %% of a core", pausedMutedShare * 100));
        printFigure("sound paused processor", format("%.2f %% of a core", cost));
        addTarget("sound paused processor <= 0.5 % of a core", format("%.2f %%", cost), true, cost <= 0.5);
    } else {
        printFigure("sound paused processor", "not measured");
        addTarget("sound paused processor <= 0.5 % of a core", "-", false, false);
    }
    const bool nativeMeasured = native.measured && !native.latenciesMs.empty() && native.missing == 0;
    const bool pulseMeasured = pulse.measured && !pulse.latenciesMs.empty() && pulse.missing == 0;
    const double nativeMedian = nativeMeasured ? percentile(native.latenciesMs, 0.5) : 0;
    const double nativeP99 = nativeMeasured ? percentile(native.latenciesMs, 0.99) : 0;
    const double pulseMedian = pulseMeasured ? percentile(pulse.latenciesMs, 0.5) : 0;
    addTarget(latencyTargets[0], nativeMeasured ? format("%.1f ms", nativeMedian) : "-", nativeMeasured,
              nativeMedian <= 15);
    addTarget(latencyTargets[1], nativeMeasured ? format("%.1f ms", nativeP99) : "-", nativeMeasured, nativeP99 <= 20);
    addTarget(latencyTargets[2], pulseMeasured ? format("%.1f ms", pulseMedian) : "-", pulseMeasured,
              pulseMedian <= 35);
    if (native.processorShare >= 0 && muted.processorShare >= 0) {
        const double cost = (native.processorShare - muted.processorShare) * 100;
        printFigure("sound game processor", format("%.2f %% of a core", native.processorShare * 100));
        printFigure("sound muted game processor", format("%.2f %% of a core", muted.processorShare * 100));
        printFigure("sound processor", format("%.2f %% of a core", cost));
        addTarget(latencyTargets[3], format("%.2f %%", cost), true, cost <= 0.5);
    } else {
        printFigure("sound processor", "not measured");
        addTarget(latencyTargets[3], "-", false, false);
    }
}

// ---- 8: the computer --------------------------------------------------------

void measureComputer()
{
    const TrialPlan plan = standardTrialPlan();
    const int minutes = plan.stepsPerMatch / 3600;
    sayWhatComesNext("the computer: each level against a script that returns every ball, " +
                     std::to_string(plan.matches) + " matches of " + std::to_string(minutes) +
                     " minutes, half on each side");
    const std::vector<LevelFigures> figures = levelsAgainstScript(plan);
    std::printf("# level  returned  given away a minute  (against the script)\n");
    for (const LevelFigures& level : figures)
        std::printf("# %5d  %7.1f %%  %19.2f\n", level.level, level.returnedShare() * 100, level.concededPerMinute());
    for (const LevelFigures& level : figures) {
        const std::string name = "computer level " + std::to_string(level.level);
        printFigure(name + " returned", format("%.1f %%", level.returnedShare() * 100));
        printFigure(name + " gives away", format("%.2f points a minute", level.concededPerMinute()));
    }
    int scriptConceded = 0;
    for (const LevelFigures& level : figures)
        scriptConceded += level.won;
    printFigure("computer script gives away", std::to_string(scriptConceded) + " points in all");
    bool eachMore = true;
    for (std::size_t i = 0; i + 1 < figures.size(); i++)
        eachMore = eachMore && figures[i].concededPerMinute() > figures[i + 1].concededPerMinute();
    const double firstOverLast = figures.back().concededPerMinute() > 0
                                     ? figures.front().concededPerMinute() / figures.back().concededPerMinute()
                                     : std::numeric_limits<double>::infinity();
    addTarget("computer: each level gives away more points than the next", eachMore ? "yes" : "no", true, eachMore);
    addTarget("computer: level 1 gives away >= 3 times what level 5 does", ratioText(firstOverLast), true,
              firstOverLast >= 3);

    sayWhatComesNext("the computer: the levels against each other, the share of the points the row's level wins");
    double wins[highestLevel + 1][highestLevel + 1] = {};
    // Each pair played once: the points one side wins the other loses.
    for (int level = lowestLevel; level <= highestLevel; level++)
        for (int other = level + 1; other <= highestLevel; other++) {
            const LevelFigures against = levelAgainstLevel(level, other, plan);
            const int points = against.won + against.conceded;
            wins[level][other] = points > 0 ? double(against.won) / points : 0;
            wins[other][level] = points > 0 ? 1 - wins[level][other] : 0;
        }
    std::printf("# level");
    for (int other = lowestLevel; other <= highestLevel; other++)
        std::printf("     vs %d", other);
    std::printf("\n");
    for (int level = lowestLevel; level <= highestLevel; level++) {
        std::printf("# %5d", level);
        for (int other = lowestLevel; other <= highestLevel; other++)
            if (other == level)
                std::printf("  %7s", "-");
            else
                std::printf("  %5.1f %%", wins[level][other] * 100);
        std::printf("\n");
    }
    for (int level = lowestLevel + 1; level <= highestLevel; level++)
        printFigure("computer level " + std::to_string(level) + " against level " + std::to_string(level - 1) +
                        " wins",
                    format("%.1f %% of the points", wins[level][level - 1] * 100));
    printFigure("computer level 5 against level 1 wins",
                format("%.1f %% of the points", wins[highestLevel][lowestLevel] * 100));

    // The choice alone, over what a player sees in a match of level 3
    // against itself, replayed.
    Match match = newMatch();
    ComputerSides both = seatComputer(true, true, 3, plan.firstSeed);
    std::vector<CourtSight> sights;
    for (int n = 0; n < plan.stepsPerMatch; n++) {
        sights.push_back(sightOf(match));
        match = step(match, withComputer(StepInput{}, PaddleInput{}, both, match)).match;
    }
    double worstNanoseconds = 0;
    for (int level = lowestLevel; level <= highestLevel; level++) {
        ComputerPlayer player = newComputerPlayer(1, level, plan.firstSeed);
        volatile int moves = 0;  // kept, so that the choices are made
        const int rounds = 20;
        const std::int64_t start = monotonicNanoseconds();
        for (int round = 0; round < rounds; round++)
            for (const CourtSight& sight : sights) {
                const PaddleInput input = choosePaddleInput(player, sight);
                moves = moves + (input.up ? 1 : input.down ? 2 : 0);
            }
        const double nanoseconds = double(monotonicNanoseconds() - start) / (double(rounds) * double(sights.size()));
        worstNanoseconds = std::max(worstNanoseconds, nanoseconds);
        printFigure("computer level " + std::to_string(level) + " choice a step",
                    format("%.1f ns", nanoseconds));
    }
    addTarget("computer: its choice a step <= 1 us (the dearest level)", format("%.3f us", worstNanoseconds / 1000),
              true, worstNanoseconds <= 1000);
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
    if (argc == 5 && std::strcmp(argv[1], "--frame-cost") == 0)
        return runFrameCost(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "--paced-cost") == 0)
        return runPacedCost(argv[2], argv[3], std::atoi(argv[4]));
    // --sound, --computer, --online: the sound's figures, the computer's (with
    // no display) or online play's, alone.
    const bool soundAlone = argc == 2 && std::strcmp(argv[1], "--sound") == 0;
    const bool computerAlone = argc == 2 && std::strcmp(argv[1], "--computer") == 0;
    const bool onlineAlone = argc == 2 && std::strcmp(argv[1], "--online") == 0;
    if (argc != 1 && !soundAlone && !computerAlone && !onlineAlone) {
        std::fprintf(stderr, "usage: rally_benchmark [--sound | --computer | --online] (under an X display, e.g. "
                             "tests/support/with_xvfb.sh; --computer needs none)\n");
        return 2;
    }
    if (computerAlone) {
        benchmarkStart = monotonicNanoseconds();
        measureComputer();
        sayWhatComesNext("done");
        printTargets();
        return 0;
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
                "# of the drawing thread, in windows and full screen, each on an Xvfb of its own; the game\n"
                "# and the floor program play with --windowed; the whole run takes about three and a half\n"
                "# minutes, and says what it measures as it goes\n",
                processorList().c_str());
    std::fflush(stdout);
    if (!soundAlone && !onlineAlone) {
        measureFrameCost(ownPath());
        measurePacedCost(ownPath());
        measurePlaying(paths);
        measureStartup(paths);
        measurePads();
        measureRules();
        measureComputer();
    }
    if (!soundAlone) {
        const OnlineFigures online{printFigure, addTarget};
        sayWhatComesNext("online: the deepest rollback, 20000 times");
        measureRollbackCost(online);
        sayWhatComesNext("online: two links with a 150 ms round trip, scripted players, 24 s, junk at the host's port "
                         "the last 12");
        measureOnlineLink(online, 24);
        sayWhatComesNext("online: two real games (--host, --join) with a 150 ms round trip, 15 s");
        measureOnlineGames(online, paths.game, paths.showClock, paths.scratch, 15);
    }
    if (!onlineAlone)
        measureSound(paths);
    sayWhatComesNext("done");
    printTargets();

    for (const char* file : {"game-shows", "floor-shows", "startup-shows", "sound-shows", "monitor", "monitor.raw",
                             "monitor.ready"})
        std::remove((paths.scratch + "/" + file).c_str());
    rmdir(scratch);
    return 0;
}
