// The game's sound, heard on a real PipeWire (tests/support/with_pipewire.sh:
// a null sink made the default, its monitor recorded by
// bench/monitor_recorder.c), the game driven by real X key events on its
// own Xvfb: a scripted rally's wall bounces, return and goal each heard in
// the step it happens, from its side, told apart; --mute and the M key;
// silence while the game waits; no sound server at all.
//
// The pages the game shows are timed by the benchmark's show clock, preloaded
// into it; the recorder notes when each buffer of the monitor arrived, on the
// same monotonic clock.
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const int rate = 48000;

void sleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(seconds * 1e6)));
}

// One sound heard on the monitor.
struct Heard {
    std::int64_t startNs = 0;  // when its first sample reached the monitor
    double seconds = 0;
    int leftPeak = 0;
    int rightPeak = 0;
    double cutShare = 0;  // see cutShare()
    std::string kind;  // "wall", "return" or "goal", by its pitch
};

// The energy at `hz` over `count` frames from `first` of both channels.
double energyAt(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t count, double hz)
{
    double re = 0, im = 0;
    for (std::size_t i = 0; i < count && 2 * (first + i) + 1 < samples.size(); i++) {
        const double value = samples[2 * (first + i)] + samples[2 * (first + i) + 1];
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / rate;
        re += value * std::cos(phase);
        im += value * std::sin(phase);
    }
    return re * re + im * im;
}

// How abruptly the sound of stereo `samples` from frame `first` ends (its
// last loud frame `last`, then on while above `floor`, up to `frames`): its
// largest sample over its last 0.25 ms against its largest over the 5 ms
// before, or a quarter of its peak where it was quieter. Cut dead, a sound
// keeps its level to the end: a third or more, whatever its phase at the
// cut. Its own end, or a fade of 20 ms, leaves a few hundredths; the 1.5 ms
// fade at the end of the game under a fifth.
double cutShare(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t last, std::size_t frames,
                int floor)
{
    const auto level = [&](std::size_t j) {
        return std::max(std::abs(int(samples[2 * j])), std::abs(int(samples[2 * j + 1])));
    };
    std::size_t end = last;
    while (end + 1 < frames && end + 1 < last + rate / 50 && level(end + 1) > floor)
        end++;
    int tail = 0, body = 1, peak = 0;
    for (std::size_t j = first; j <= end; j++)
        peak = std::max(peak, level(j));
    for (std::size_t j = end > 11 ? end - 11 : 0; j <= end; j++)
        tail = std::max(tail, level(j));
    for (std::size_t j = end > 251 ? end - 251 : 0; j + 12 <= end; j++)
        body = std::max(body, level(j));
    return static_cast<double>(tail) / std::max(body, peak / 4);
}

// The sink's monitor, recorded while the recorder runs.
class Monitor {
public:
    explicit Monitor(const std::string& directory, double seconds)
        : path(directory + "/monitor"),
          recorder(RALLY_MONITOR_RECORDER, directory,
                   {"SDL_AUDIODRIVER=pipewire", "PIPEWIRE_PROPS={ stream.capture.sink = true node.latency = 128/48000 }"},
                   {path, std::to_string(seconds)})
    {
        const double deadline = nowSeconds() + 10;
        while (!std::filesystem::exists(path + ".ready") && nowSeconds() < deadline && recorder.running())
            sleepSeconds(0.02);
        ready = std::filesystem::exists(path + ".ready");
    }

    // Stops the recording and reads it into `samples` and `frameTimes`.
    void read()
    {
        if (recorder.running())
            kill(recorder.pid(), SIGTERM);
        const ProgramEnd end = recorder.waitForEnd(20);
        EXPECT_EQ(end.status, 0) << "the recorder: " << end.errorOutput;
        std::ifstream raw(path + ".raw", std::ios::binary);
        std::int16_t sample = 0;
        while (raw.read(reinterpret_cast<char*>(&sample), 2))
            samples.push_back(sample);
        // Each buffer's frames end as it arrives.
        std::ifstream times(path);
        long long at = 0;
        int count = 0;
        while (times >> at >> count)
            for (int i = 0; i < count; i++)
                frameTimes.push_back(at - static_cast<std::int64_t>(count - i) * 1000000000 / rate);
    }

    // Stops the recording and finds the sounds in it.
    std::vector<Heard> sounds()
    {
        read();
        std::vector<Heard> heard;
        const std::size_t frames = std::min(frameTimes.size(), samples.size() / 2);
        const auto loud = [&](std::size_t i) { return std::abs(samples[2 * i]) + std::abs(samples[2 * i + 1]) > 200; };
        std::size_t quietSince = 0;
        for (std::size_t i = 0; i < frames; i++) {
            if (!loud(i))
                continue;
            if (i - quietSince < std::size_t(rate / 50) && !heard.empty()) {
                quietSince = i;
                continue;
            }
            // A new sound: on until 20 ms of quiet.
            Heard sound;
            sound.startNs = frameTimes[i];
            std::size_t last = i;
            for (std::size_t j = i; j < frames && j - last < std::size_t(rate / 50); j++) {
                if (loud(j))
                    last = j;
                sound.leftPeak = std::max(sound.leftPeak, std::abs(int(samples[2 * j])));
                sound.rightPeak = std::max(sound.rightPeak, std::abs(int(samples[2 * j + 1])));
            }
            sound.seconds = static_cast<double>(last - i) / rate;
            sound.cutShare = cutShare(samples, i, last, frames, 30);
            const std::size_t window = rate / 25;
            const double wall = energyAt(samples, i, window, 500);
            const double paddleReturn = energyAt(samples, i, window, 1040);
            const double goal = energyAt(samples, i, window, 650);
            sound.kind = wall > paddleReturn && wall > goal ? "wall" : paddleReturn > goal ? "return" : "goal";
            heard.push_back(sound);
            i = last;
            quietSince = last;
        }
        return heard;
    }

    std::string path;
    Program recorder;
    bool ready = false;
    std::vector<std::int16_t> samples;     // stereo, as recorded
    std::vector<std::int64_t> frameTimes;  // when each frame reached the monitor
};

std::string describe(const std::vector<Heard>& heard, std::int64_t originNs)
{
    std::ostringstream text;
    for (const Heard& sound : heard)
        text << "\n  " << sound.kind << " at " << static_cast<double>(sound.startNs - originNs) / 1e6 << " ms, " << sound.seconds * 1000
             << " ms long, peaks " << sound.leftPeak << " left, " << sound.rightPeak << " right, cut share "
             << sound.cutShare;
    return text.str();
}

// The game in a scratch directory with its pictures and sounds, its pages
// timed by the show clock, on the sound server the test runs beside.
class SoundGame {
public:
    // `prepare` may change the game's files before it starts.
    explicit SoundGame(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {"SDL_AUDIODRIVER="},
                       const std::function<void(const GameDirectory&)>& prepare = {})
        : program((prepare ? prepare(directory) : void(), RALLY_PROGRAM), directory.path, withClock(environment),
                  arguments)
    {
    }

    std::vector<std::string> withClock(std::vector<std::string> environment) const
    {
        const std::string sanitizerRuntime = RALLY_SANITIZER_RUNTIME;
        environment.push_back("LD_PRELOAD=" + (sanitizerRuntime.empty() ? "" : sanitizerRuntime + ":") +
                              RALLY_SHOW_CLOCK_LIBRARY);
        environment.push_back("RALLY_SHOW_CLOCK=" + directory.file("shows"));
        return environment;
    }

    // Waits for the window and points at it, so that it has the keyboard,
    // then serves as a player does, with Space.
    bool waitUntilPlaying()
    {
        const auto place = waitForGameWindow("rally", 640, 480, 20, [this] { return program.running(); });
        if (!place) {
            ADD_FAILURE() << "no game window" << describeEndOf(program);
            return false;
        }
        window = *place;
        pointAt(window.x + 320, window.y + 240);
        double pressed = 0;
        const bool served = serveAsAPlayer([] { tapKey("space", 0.05); },
                                           [this] { return crop(captureScreen(), window.x, window.y, 640, 480); },
                                           "the game's window", &pressed);
        // Space reaches the server as xdotool starts, and the game's next
        // step serves: some 30 ms after the press began.
        servedSeconds = pressed + 0.03;
        return served;
    }

    // When play began, in seconds of the monotonic clock, as near as the
    // press of Space tells; 0 before.
    double firstPageSeconds() const { return servedSeconds; }

    // Escape, and the pages' times: the first is shown as the screen
    // opens, then one a step.
    ProgramEnd end()
    {
        tapKey("Escape", 0.05);
        ProgramEnd ended = program.waitForEnd(20);
        std::ifstream file(directory.file("shows"));
        std::string tag;
        long long at = 0;
        while (file >> tag >> at)
            if (tag == "show")
                shows.push_back(at);
        // The still court before the serve (the first step's page) is shown
        // once; left out, page k is the page of step k of play.
        if (shows.size() > 1)
            shows.erase(shows.begin() + 1);
        return ended;
    }

    GameDirectory directory{"sound"};
    Program program;
    GameWindow window;
    std::vector<std::int64_t> shows;
    double servedSeconds = 0;
};

// How many of the threads of process `pid` that SDL's sound calls the
// game's callback on (SDL names them SDLAudioP...; PipeWire's own data
// thread beside it is real-time by PipeWire's doing) are scheduled in real
// time (SCHED_FIFO or SCHED_RR, the 41st field of each thread's stat).
int realTimeThreads(pid_t pid)
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream name(task.path() / "comm");
        std::string comm;
        if (!std::getline(name, comm) || comm.rfind("SDLAudioP", 0) != 0)
            continue;
        std::ifstream file(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The fields after the name, which may hold spaces, in parentheses.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int number = 3; number <= 41 && fields >> field; number++)
            if (number == 41)
                count += field == "1" || field == "2";
    }
    return count;
}

// ---------------------------------------------------------------------------

// Nobody at the left paddle but a key that holds it at the top; the right
// paddle taken down to meet the ball. The ball's course (see the end-to-end
// test): served right and down from (320, 240), it turns at the bottom in
// step 114 at x 546, reaches the right window at x 616 in step 148 (at row
// 396, where the paddle now is), turns at the top in step 347 at x 220, and
// passes the left goal line, the paddle far above it, in step 457.
struct Expected {
    int step;
    const char* kind;
    int side;  // -1 left louder, 1 right louder
};
const Expected rally[] = {{114, "wall", 1}, {148, "return", 1}, {347, "wall", -1}, {457, "goal", -1}};

TEST(Sound, EachSoundOfARallyIsHeardInItsStepFromItsSide)
{
    SoundGame game({"--windowed"});
    Monitor monitor(game.directory.path, 30);
    ASSERT_TRUE(monitor.ready) << "the monitor's recording did not start" << describeEndOf(monitor.recorder);
    ASSERT_TRUE(game.waitUntilPlaying());
    {
        HeldKey leftUp("q");
        HeldKey rightDown("l");
        // Down from 240 to about 390 (3 rows a step): within 39 rows of 396
        // from step 39 to step 65.
        sleepSeconds(0.85);
        rightDown.release();
        // The stream as the desktop's mixer shows it.
        const std::string nodes = runCommand("pw-dump");
        for (const char* property : {"\"application.name\": \"rally\"", "\"media.name\": \"rally\"",
                                     "\"application.icon-name\": \"rally\"", "\"media.role\": \"Game\""})
            EXPECT_NE(nodes.find(property), std::string::npos) << "no " << property << " in pw-dump";
        // Where the system offers real-time scheduling (here, to a
        // privileged process or under RLIMIT_RTPRIO), the thread that fills
        // the stream has it, as PipeWire's own clients do.
        rlimit realTime{};
        if (geteuid() == 0 || (getrlimit(RLIMIT_RTPRIO, &realTime) == 0 && realTime.rlim_cur > 0)) {
            EXPECT_GE(realTimeThreads(game.program.pid()), 1) << "the thread that fills the stream does not run in real time";
        }
        sleepSeconds(8.2);
    }
    const ProgramEnd end = game.end();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput, "");
    const std::vector<Heard> heard = monitor.sounds();
    ASSERT_GT(game.shows.size(), 457u) << "the show clock noted too few pages (not loaded?)";
    const std::int64_t origin = game.shows[0];
    ASSERT_EQ(heard.size(), std::size(rally)) << "heard:" << describe(heard, origin);
    for (std::size_t i = 0; i < heard.size(); i++) {
        const Expected& expected = rally[i];
        const Heard& sound = heard[i];
        const double latencyMs = static_cast<double>(sound.startNs - game.shows[std::size_t(expected.step)]) / 1e6;
        const std::string what = std::string(expected.kind) + " of step " + std::to_string(expected.step) +
                                 ", heard " + std::to_string(latencyMs) + " ms after its page" +
                                 describe(heard, origin);
        EXPECT_EQ(sound.kind, expected.kind) << what;
        // In its step: after the step before's page, and not a step late.
        EXPECT_GT(latencyMs, -16.7) << what;
        EXPECT_LT(latencyMs, 16.7) << what;
        if (expected.side < 0)
            EXPECT_GT(sound.leftPeak, sound.rightPeak * 5 / 4) << what;
        else
            EXPECT_GT(sound.rightPeak, sound.leftPeak * 5 / 4) << what;
        EXPECT_LT(sound.seconds, 0.3) << what;
        EXPECT_LT(std::max(sound.leftPeak, sound.rightPeak), 32767) << what;
        std::cout << what.substr(0, what.find('\n')) << "\n";
    }
}

// --mute, and the M key during play: the first wall bounce comes at step
// 114 (1.9 s), the goal at step 161 (2.7 s).
struct MuteCase {
    std::vector<std::string> arguments;
    bool pressM;  // at 0.5 s
    bool heard;
};

class SoundMute : public testing::TestWithParam<MuteCase> {};

TEST_P(SoundMute, KeepsTheGameSilentOrNot)
{
    const MuteCase& muteCase = GetParam();
    std::vector<std::string> arguments = {"--windowed"};
    arguments.insert(arguments.end(), muteCase.arguments.begin(), muteCase.arguments.end());
    SoundGame game(arguments);
    Monitor monitor(game.directory.path, 30);
    ASSERT_TRUE(monitor.ready) << describeEndOf(monitor.recorder);
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(0.5);
    if (muteCase.pressM)
        tapKey("m", 0.05);
    sleepSeconds(3);
    const ProgramEnd end = game.end();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput, "");
    const std::vector<Heard> heard = monitor.sounds();
    if (muteCase.heard)
        EXPECT_GE(heard.size(), 2u) << "heard:" << describe(heard, game.shows.empty() ? 0 : game.shows[0]);
    else
        EXPECT_TRUE(heard.empty()) << "heard:" << describe(heard, game.shows.empty() ? 0 : game.shows[0]);
}

INSTANTIATE_TEST_SUITE_P(EachWay, SoundMute,
                         testing::Values(MuteCase{{"--mute"}, false, false}, MuteCase{{}, true, false},
                                         MuteCase{{"--mute"}, true, true}, MuteCase{{}, false, true}),
                         [](const testing::TestParamInfo<MuteCase>& testCase) {
                             return "Case" + std::to_string(testCase.index);
                         });

// Waits until `into` seconds into the sound of the first goal (step 161, at
// 2.68 s of play, 260 ms long: a first note that has faded to a tenth by
// 70 ms, a second from 90 ms); false, with a failure, when the game's first
// page never came.
bool waitIntoTheFirstGoal(SoundGame& game, double into = 0.07)
{
    if (!game.waitUntilPlaying())
        return false;
    const double first = game.firstPageSeconds();
    if (first <= 0) {
        ADD_FAILURE() << "the show clock noted no first page";
        return false;
    }
    sleepSeconds(first + 161.0 / 60 + into - nowSeconds());
    return true;
}

// While its window is unmapped (as a window manager minimises it) the game
// waits, and the goal that sounds as it goes is cut short by a fade; no
// sound starts during the wait, and the stream rests; mapped again, the
// rally goes on, heard.
TEST(Sound, FadesOutAndStaysSilentWhileTheWindowIsHidden)
{
    SoundGame game({"--windowed"});
    Monitor monitor(game.directory.path, 30);
    ASSERT_TRUE(monitor.ready) << describeEndOf(monitor.recorder);
    ASSERT_TRUE(waitIntoTheFirstGoal(game));
    const std::string outputStream = "\"media.class\": \"Stream/Output/Audio\"";
    EXPECT_NE(runCommand("pw-dump").find(outputStream), std::string::npos) << "no stream while the game plays";
    const double hiddenFrom = nowSeconds();
    runCommand("xdotool windowunmap --sync " + std::to_string(game.window.id));
    sleepSeconds(1.7);
    // A second after the fade the stream rests: closed, so that it neither
    // wakes every cycle nor holds the server's cycle short.
    EXPECT_EQ(runCommand("pw-dump").find(outputStream), std::string::npos) << "the stream did not rest";
    sleepSeconds(0.3);
    const double hiddenTo = nowSeconds();
    runCommand("xdotool windowmap --sync " + std::to_string(game.window.id));
    pointAt(game.window.x + 320, game.window.y + 240);
    sleepSeconds(2.5);
    const ProgramEnd end = game.end();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput, "");
    const std::vector<Heard> heard = monitor.sounds();
    const std::string what = "heard:" + describe(heard, static_cast<std::int64_t>(hiddenFrom * 1e9));
    int goals = 0, duringWait = 0, after = 0;
    for (const Heard& sound : heard) {
        const double at = static_cast<double>(sound.startNs) / 1e9;
        if (sound.kind == "goal" && at < hiddenFrom) {
            goals++;
            EXPECT_LT(sound.seconds, 0.2) << "the goal was not cut short; " << what;
        }
        duringWait += at > hiddenFrom && at < hiddenTo;
        after += at > hiddenTo;
    }
    EXPECT_EQ(goals, 1) << what;
    EXPECT_EQ(duringWait, 0) << what;
    EXPECT_GE(after, 1) << what;
}

// Escape 120 ms into the goal's sound, in its loud second note: it stops at
// once, without a click (its level at the very end a small share of the
// level just before: cut dead, a third or more).
TEST(Sound, StopsAtOnceWithoutAClickAtEscape)
{
    SoundGame game({"--windowed"});
    Monitor monitor(game.directory.path, 30);
    ASSERT_TRUE(monitor.ready) << describeEndOf(monitor.recorder);
    ASSERT_TRUE(waitIntoTheFirstGoal(game, 0.12));
    const double escaped = nowSeconds();
    const ProgramEnd end = game.end();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput, "");
    sleepSeconds(0.3);
    const std::vector<Heard> heard = monitor.sounds();
    const std::string what = "heard:" + describe(heard, static_cast<std::int64_t>(escaped * 1e9));
    ASSERT_EQ(heard.size(), 2u) << what;
    const Heard& goal = heard[1];
    EXPECT_EQ(goal.kind, "goal") << what;
    EXPECT_LT(goal.seconds, 0.2) << "the goal played on; " << what;
    EXPECT_LT(static_cast<double>(goal.startNs) / 1e9 + goal.seconds, escaped + 0.1) << what;
    EXPECT_LT(goal.cutShare, 0.25) << what;
}

// No sound server at all (an empty runtime folder, PulseAudio's autospawn
// off): one line saying so, the game plays, and Escape ends it with 0.
TEST(Sound, WithoutASoundServerTheGamePlaysOnAfterOneLine)
{
    const std::string runtime = std::filesystem::temp_directory_path() / "rally-sound-no-server";
    std::filesystem::create_directories(runtime);
    SoundGame game({"--windowed"}, {"SDL_AUDIODRIVER=", "XDG_RUNTIME_DIR=" + runtime, "PULSE_SERVER=",
                                    "PIPEWIRE_REMOTE=", "PULSE_AUTOSPAWN=0"});
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(2);
    ASSERT_TRUE(game.program.running()) << describeEndOf(game.program);
    const ProgramEnd end = game.end();
    std::filesystem::remove_all(runtime);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput.rfind("rally: no sound: ", 0), 0u) << end.errorOutput;
    EXPECT_EQ(std::count(end.errorOutput.begin(), end.errorOutput.end(), '\n'), 1) << end.errorOutput;
    // It went on playing: a page each step.
    EXPECT_GT(game.shows.size(), 100u);
}

// The exact samples the game mixes, through SDL's disk driver (which writes
// them to a file at the pace of a device): the first wall bounce (step 114,
// on the right half) and the first goal (step 161, heard from the right,
// where the ball left), each its file's samples times one gain a channel,
// to within the rounding, louder on the right; silence around them.
std::vector<std::int16_t> readSamples(const std::string& path, std::size_t skipBytes)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(skipBytes));
    std::vector<std::int16_t> samples;
    std::int16_t sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), 2))
        samples.push_back(sample);
    return samples;
}

// Where `sound` (mono) starts in the stereo `mix` at or after frame `from`,
// checked sample for sample; the first frame after it.
std::size_t expectPannedCopy(const std::vector<std::int16_t>& mix, std::size_t from,
                             const std::vector<std::int16_t>& sound, const std::string& name)
{
    std::size_t start = from;
    while (2 * start + 1 < mix.size() && mix[2 * start] == 0 && mix[2 * start + 1] == 0)
        start++;
    // The sound's own first samples are 0; its first loud one places it.
    std::size_t firstLoud = 0;
    while (firstLoud < sound.size() && sound[firstLoud] == 0)
        firstLoud++;
    if (start < firstLoud || 2 * (start - firstLoud + sound.size()) > mix.size()) {
        ADD_FAILURE() << name << ": not in the mix after frame " << from;
        return mix.size() / 2;
    }
    start -= firstLoud;
    double gains[2] = {0, 0};
    for (int channel = 0; channel < 2; channel++) {
        double product = 0, energy = 0;
        for (std::size_t i = 0; i < sound.size(); i++) {
            product += double(mix[2 * (start + i) + std::size_t(channel)]) * sound[i];
            energy += double(sound[i]) * sound[i];
        }
        gains[channel] = product / energy;
        int worst = 0;
        for (std::size_t i = 0; i < sound.size(); i++) {
            const double expected = gains[channel] * sound[i];
            const double off = std::abs(mix[2 * (start + i) + std::size_t(channel)] - expected);
            worst = std::max(worst, int(off));
        }
        EXPECT_LE(worst, 1) << name << ", channel " << channel << ": not the file's samples times " << gains[channel];
    }
    EXPECT_GT(gains[1], gains[0] * 1.25) << name << ": not louder on the right";
    EXPECT_GT(gains[1], 0.5) << name;
    return start + sound.size();
}

TEST(Sound, TheMixIsEachFilesSamplesPanned)
{
    SoundGame game({"--windowed"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=mix.raw"});
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(3.3);
    const ProgramEnd end = game.end();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput, "");
    const std::vector<std::int16_t> mix = readSamples(game.directory.file("mix.raw"), 0);
    const std::vector<std::int16_t> wall = readSamples(std::string(RALLY_ASSETS) + "/sounds/wall.wav", 44);
    const std::vector<std::int16_t> goal = readSamples(std::string(RALLY_ASSETS) + "/sounds/goal.wav", 44);
    ASSERT_GT(mix.size(), 48000u * 2) << "SDL's disk driver wrote too little";
    const std::size_t afterWall = expectPannedCopy(mix, 0, wall, "the wall bounce");
    const std::size_t afterGoal = expectPannedCopy(mix, afterWall, goal, "the goal");
    // Nothing else in the 3.3 s (the disk driver's clock runs a little fast,
    // so its samples do not time the steps: the test above does).
    std::size_t stray = afterGoal;
    while (2 * stray + 1 < mix.size() && mix[2 * stray] == 0 && mix[2 * stray + 1] == 0)
        stray++;
    EXPECT_EQ(2 * stray, mix.size() & ~std::size_t(1)) << "a sound after the goal, at frame " << stray;
}

// A sound server that takes the connection and never answers (a socket of
// the test's own that is listened on and never read, for PipeWire and for
// PulseAudio): the game plays meanwhile, gives up on it after 3 s in one
// line, and Escape ends it as quickly as ever, the opening left behind.
TEST(Sound, AServerThatDoesNotAnswerIsLeftBehind)
{
    const std::string runtime = std::filesystem::temp_directory_path() / "rally-sound-silent-server";
    std::filesystem::remove_all(runtime);
    std::filesystem::create_directories(runtime + "/pulse");
    std::vector<int> sockets;
    for (const std::string& path : {runtime + "/pipewire-0", runtime + "/pulse/native"}) {
        const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        ASSERT_EQ(listen(listening, 16), 0) << path;
        sockets.push_back(listening);
    }
    SoundGame game({"--windowed"}, {"SDL_AUDIODRIVER=", "XDG_RUNTIME_DIR=" + runtime, "PULSE_SERVER=",
                                    "PIPEWIRE_REMOTE=", "PULSE_AUTOSPAWN=0"});
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(4.5);
    ASSERT_TRUE(game.program.running()) << describeEndOf(game.program);
    const double escaped = nowSeconds();
    const ProgramEnd end = game.end();
    const double ending = nowSeconds() - escaped;
    for (const int listening : sockets)
        close(listening);
    std::filesystem::remove_all(runtime);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput.rfind("rally: no sound: the sound server has not answered in 3 s", 0), 0u)
        << end.errorOutput;
    EXPECT_EQ(std::count(end.errorOutput.begin(), end.errorOutput.end(), '\n'), 1) << end.errorOutput;
    // It played all along, and its end did not wait for the server.
    EXPECT_GT(game.shows.size(), 200u);
    EXPECT_LT(ending, 2.0);
}

// A missing or bad sound file: named in one line, and the game plays on.
TEST(Sound, ABadSoundFileIsNamedAndTheGamePlaysOn)
{
    SoundGame game({"--windowed"}, {"SDL_AUDIODRIVER="}, [](const GameDirectory& directory) {
        directory.write("sounds/return.wav", "RIFF and not much more");
    });
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(1.5);
    const ProgramEnd end = game.end();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput.rfind("rally: cannot read sounds/return.wav in ", 0), 0u) << end.errorOutput;
    EXPECT_EQ(std::count(end.errorOutput.begin(), end.errorOutput.end(), '\n'), 1) << end.errorOutput;
    EXPECT_GT(game.shows.size(), 60u);
}

// A pause (Space) or M while the goal sounds, 90 ms into it: what plays
// fades out rather than playing on; nothing sounds until the same key
// again, and then the rally is heard again. (That it fades without a click
// is heard in the exact mix, below.)
struct HushCase {
    const char* name;
    const char* key;
};

class SoundHush : public testing::TestWithParam<HushCase> {};

TEST_P(SoundHush, FadesWhatPlaysAndStaysSilent)
{
    SoundGame game({"--windowed"});
    Monitor monitor(game.directory.path, 30);
    ASSERT_TRUE(monitor.ready) << describeEndOf(monitor.recorder);
    ASSERT_TRUE(waitIntoTheFirstGoal(game, 0.09));
    const double heldFrom = nowSeconds();
    tapKey(GetParam().key, 0.05);
    sleepSeconds(1.5);
    const double heldTo = nowSeconds();
    tapKey(GetParam().key, 0.05);
    sleepSeconds(3);
    const ProgramEnd end = game.end();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput, "");
    const std::vector<Heard> heard = monitor.sounds();
    const std::string what = "heard:" + describe(heard, static_cast<std::int64_t>(heldFrom * 1e9));
    int goals = 0, held = 0, after = 0;
    for (const Heard& sound : heard) {
        const double at = static_cast<double>(sound.startNs) / 1e9;
        // The goal, started 90 ms before (give or take the scheduling).
        if (at < heldFrom && at > heldFrom - 0.3) {
            goals++;
            // Whole, it is heard for 250 ms.
            EXPECT_LT(sound.seconds, 0.22) << "the goal played on; " << what;
        }
        held += at > heldFrom && at < heldTo;
        after += at > heldTo;
    }
    EXPECT_EQ(goals, 1) << what;
    EXPECT_EQ(held, 0) << what;
    EXPECT_GE(after, 1) << what;
}

INSTANTIATE_TEST_SUITE_P(EachKey, SoundHush,
                         testing::Values(HushCase{"Pause", "space"}, HushCase{"Mute", "m"}),
                         [](const testing::TestParamInfo<HushCase>& testCase) { return testCase.param.name; });

// A WAV file of one tone at `hz` of `seconds`, 16-bit mono at `fileRate`,
// its ends eased over 5 ms.
std::string toneWav(int fileRate, double hz, double seconds, double amplitude)
{
    const auto little = [](std::string& bytes, std::uint32_t value, int size) {
        for (int i = 0; i < size; i++)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const int frames = static_cast<int>(seconds * fileRate);
    const int ease = fileRate / 200;
    std::string bytes = "RIFF";
    little(bytes, static_cast<std::uint32_t>(36 + 2 * frames), 4);
    bytes += "WAVEfmt ";
    little(bytes, 16, 4);
    little(bytes, 1, 2);
    little(bytes, 1, 2);
    little(bytes, static_cast<std::uint32_t>(fileRate), 4);
    little(bytes, static_cast<std::uint32_t>(2 * fileRate), 4);
    little(bytes, 2, 2);
    little(bytes, 16, 2);
    bytes += "data";
    little(bytes, static_cast<std::uint32_t>(2 * frames), 4);
    for (int i = 0; i < frames; i++) {
        const int fromEnd = std::min(i, frames - 1 - i);
        const double eased = fromEnd >= ease ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * fromEnd / ease);
        const double value = amplitude * eased * std::sin(2 * M_PI * hz * i / fileRate);
        little(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value))), 2);
    }
    return bytes;
}

// The amplitude at `hz` of both channels together over `count` frames from
// `first`, through a Hann window.
double amplitudeAt(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t count, double hz)
{
    double re = 0, im = 0, weights = 0;
    for (std::size_t i = 0; i < count && 2 * (first + i) + 1 < samples.size(); i++) {
        const double weight = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(count));
        const double value = weight * (samples[2 * (first + i)] + samples[2 * (first + i) + 1]);
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / rate;
        re += value * std::cos(phase);
        im += value * std::sin(phase);
        weights += weight;
    }
    return weights > 0 ? 2 * std::sqrt(re * re + im * im) / weights : 0;
}

// Where a tone at `hz` sounds in `samples` (from frame `from` on), in
// frames: from the first to the last 5 ms at which it is above half its
// largest level; empty when it never sounds.
struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
    double level = 0;
};
Span toneSpan(const std::vector<std::int16_t>& samples, double hz, std::size_t from = 0)
{
    const std::size_t hop = rate / 200, window = rate / 50;
    std::vector<double> levels;
    for (std::size_t at = from; 2 * (at + window) <= samples.size(); at += hop)
        levels.push_back(amplitudeAt(samples, at, window, hz));
    Span span;
    for (const double level : levels)
        span.level = std::max(span.level, level);
    bool found = false;
    for (std::size_t i = 0; i < levels.size(); i++)
        if (levels[i] > span.level / 2 && span.level > 1000) {
            if (!found)
                span.first = from + i * hop + window / 2;
            span.last = from + i * hop + window / 2;
            found = true;
        }
    return span;
}

// A wall sound of a player's own, recorded at 44.1 kHz: a 1000 Hz tone of
// 1.2 s, from the first wall bounce (step 114). It is heard at 1000 Hz for
// 1.2 s (taken as if at 48 kHz, it would be 1088 Hz for 1.10 s); and the
// goal of step 161, 0.78 s after it, is heard beside it rather than cutting
// it off.
TEST(Sound, ASoundOf44kHzIsHeardAtItsOwnPitchAndLengthBesideTheNext)
{
    SoundGame game({"--windowed"}, {"SDL_AUDIODRIVER="}, [](const GameDirectory& directory) {
        directory.write("sounds/wall.wav", toneWav(44100, 1000, 1.2, 6000));
    });
    Monitor monitor(game.directory.path, 30);
    ASSERT_TRUE(monitor.ready) << describeEndOf(monitor.recorder);
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(3.6);
    const ProgramEnd end = game.end();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput, "");
    monitor.read();
    const Span wall = toneSpan(monitor.samples, 1000);
    ASSERT_GT(wall.last, wall.first) << "no 1000 Hz tone heard";
    const Span goal = toneSpan(monitor.samples, 650, wall.first);
    ASSERT_GT(goal.level, 1000) << "no goal heard after the wall bounce";
    // Its pitch, over 0.3 s where it sounds alone.
    double loudest = 0, pitch = 0;
    for (double hz = 900; hz <= 1200; hz += 1) {
        const double level = amplitudeAt(monitor.samples, wall.first + rate / 20, rate * 3 / 10, hz);
        if (level > loudest) {
            loudest = level;
            pitch = hz;
        }
    }
    // Timed by when the frames came, rather than counted: under load the
    // recording may miss a cycle of the server's, and the times of its
    // buffers come late by as much as 60 ms (played at 48 kHz unconverted,
    // the sound would last 1.10 s).
    const auto at = [&](std::size_t frame) { return static_cast<double>(monitor.frameTimes[frame]) / 1e9; };
    ASSERT_LT(std::max(wall.last, goal.first), monitor.frameTimes.size());
    const double wallSeconds = at(wall.last) - at(wall.first);
    const double goalInto = at(goal.first) - at(wall.first);
    const std::string what = "the wall heard at " + std::to_string(pitch) + " Hz for " + std::to_string(wallSeconds) +
                             " s, the goal from " + std::to_string(goalInto) + " s into it";
    EXPECT_NEAR(pitch, 1000, 20) << what;
    EXPECT_GT(wallSeconds, 1.2 - 0.03) << what;
    EXPECT_LT(wallSeconds, 1.2 + 0.1) << what;
    EXPECT_NEAR(goalInto, 47.0 / 60, 0.05) << what;
    EXPECT_GT(wallSeconds, goalInto + 0.3) << "the goal cut the wall short; " << what;
    std::cout << what << "\n";
}

// Beside PipeWire, PipeWire's own PulseAudio server (pipewire-pulse), as on
// a PipeWire desktop: the game's stream goes to PipeWire itself, not the
// slower way through PulseAudio's protocol (run with with_pipewire.sh
// --pulse, see tests/CMakeLists.txt).
TEST(SoundBesidePulse, TheStreamGoesToPipeWireItself)
{
    runCommand("pactl info");
    SoundGame game({"--windowed"});
    ASSERT_TRUE(game.waitUntilPlaying());
    // The stream's node, as pw-dump shows each object: between "\n  {".
    std::vector<std::string> streams;
    const double deadline = nowSeconds() + 10;
    while (streams.empty() && nowSeconds() < deadline && game.program.running()) {
        sleepSeconds(0.2);
        const std::string objects = runCommand("pw-dump");
        for (std::size_t at = objects.find("\n  {"); at != std::string::npos;) {
            const std::size_t next = objects.find("\n  {", at + 1);
            const std::string object = objects.substr(at, next == std::string::npos ? next : next - at);
            if (object.find("\"type\": \"PipeWire:Interface:Node\"") != std::string::npos &&
                object.find("\"media.class\": \"Stream/Output/Audio\"") != std::string::npos &&
                object.find("\"application.name\": \"rally\"") != std::string::npos)
                streams.push_back(object);
            at = next;
        }
    }
    const ProgramEnd end = game.end();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput, "");
    ASSERT_EQ(streams.size(), 1u) << "the game's streams in pw-dump";
    EXPECT_EQ(streams[0].find("\"client.api\": \"pipewire-pulse\""), std::string::npos)
        << "the stream went through PulseAudio's protocol:" << streams[0];
}

// The exact mix (SDL's disk driver, as above) as the goal is cut short 90 ms
// into it by a pause (Space), M or a wait (the window unmapped), or 120 ms
// into it by Escape: it fades out, the mix's level at its very end a small
// share of its level just before (see cutShare): over 20 ms for the first
// three, over 1.5 ms at Escape; cut dead it would click.
struct CutCase {
    const char* name;
    const char* key;  // pressed twice, half a second apart; "" for none
    bool hide;        // the window unmapped for half a second
    double into;      // seconds into the goal
    double mostShare;
};

class SoundCut : public testing::TestWithParam<CutCase> {};

TEST_P(SoundCut, FadesTheGoalWithoutAClick)
{
    const CutCase& cut = GetParam();
    SoundGame game({"--windowed"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=mix.raw"});
    ASSERT_TRUE(waitIntoTheFirstGoal(game, cut.into));
    if (cut.key[0] != '\0') {
        tapKey(cut.key, 0.05);
        sleepSeconds(0.5);
        tapKey(cut.key, 0.05);
    }
    if (cut.hide) {
        runCommand("xdotool windowunmap --sync " + std::to_string(game.window.id));
        sleepSeconds(0.5);
        runCommand("xdotool windowmap --sync " + std::to_string(game.window.id));
        pointAt(game.window.x + 320, game.window.y + 240);
    }
    const ProgramEnd end = game.end();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput, "");
    const std::vector<std::int16_t> mix = readSamples(game.directory.file("mix.raw"), 0);
    const std::size_t frames = mix.size() / 2;
    // The sounds in it: runs of frames apart by 20 ms of silence or more.
    struct Run {
        std::size_t first;
        std::size_t last;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < frames; i++) {
        if (mix[2 * i] == 0 && mix[2 * i + 1] == 0)
            continue;
        if (runs.empty() || i - runs.back().last > std::size_t(rate / 50))
            runs.push_back({i, i});
        runs.back().last = i;
    }
    ASSERT_GE(runs.size(), 2u) << "no goal in the mix";
    const Run& goal = runs[1];
    const double seconds = static_cast<double>(goal.last - goal.first) / rate;
    const double share = cutShare(mix, goal.first, goal.last, frames, 0);
    EXPECT_LT(seconds, 0.24) << "the goal was not cut short";
    EXPECT_LT(share, cut.mostShare) << "the goal was cut short after " << seconds << " s with a click";
    std::cout << cut.name << ": the goal cut short after " << seconds << " s, cut share " << share << "\n";
}

INSTANTIATE_TEST_SUITE_P(EachWay, SoundCut,
                         testing::Values(CutCase{"Pause", "space", false, 0.09, 0.05},
                                         CutCase{"Mute", "m", false, 0.09, 0.05},
                                         CutCase{"Wait", "", true, 0.09, 0.05},
                                         CutCase{"Escape", "", false, 0.12, 0.25}),
                         [](const testing::TestParamInfo<CutCase>& testCase) { return testCase.param.name; });

// ---------------------------------------------------------------------------
// The sound beside a server that stops, goes away or comes late (through
// tests/support/sound_servers.sh, which every test leaves running).

// Runs the test's sound servers' script with `action`.
void soundServers(const std::string& action)
{
    runCommand("\"$RALLY_SOUND_SERVERS\" " + action);
}

// Continues, or starts afresh, the servers as the test ends, whatever it found.
struct ServersBack {
    std::string action;
    ~ServersBack()
    {
        if (std::system(("\"$RALLY_SOUND_SERVERS\" " + action + " >/dev/null 2>&1").c_str()) != 0) {
        }
    }
};

// A server that stops (SIGSTOP) during play, the game's stream through
// PipeWire's protocol or PulseAudio's (PipeWire's PulseAudio server stopped,
// or PipeWire behind it): Escape and SIGTERM end the game at once, status 0,
// without a line (SDL's close of the stream waits for its thread, which
// waits on the server: the game must not).
struct HungCase {
    const char* driver;
    const char* stop;  // the servers' script's action
    const char* resume;
    bool bySignal;
};

class SoundHungServer : public testing::TestWithParam<HungCase> {};

TEST_P(SoundHungServer, DoesNotDelayTheEnd)
{
    const HungCase& hung = GetParam();
    SoundGame game({"--windowed"}, {std::string("SDL_AUDIODRIVER=") + hung.driver});
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(1);
    const ServersBack back{hung.resume};
    soundServers(hung.stop);
    sleepSeconds(0.4);
    ASSERT_TRUE(game.program.running()) << describeEndOf(game.program);
    const double ending = nowSeconds();
    if (hung.bySignal)
        kill(game.program.pid(), SIGTERM);
    const ProgramEnd end = hung.bySignal ? game.program.waitForEnd(20) : game.end();
    const double took = nowSeconds() - ending;
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput, "");
    // Its end waits for none of the server: a few frames and the screen's
    // close (it took 2.95 s, the watch's bound, as the stream's close hung).
    EXPECT_LT(took, 1.0);
}

INSTANTIATE_TEST_SUITE_P(EachServer, SoundHungServer,
                         testing::Values(HungCase{"pulseaudio", "stop-pulse", "continue-pulse", false},
                                         HungCase{"pulseaudio", "stop", "continue", false},
                                         HungCase{"pipewire", "stop", "continue", false},
                                         HungCase{"pulseaudio", "stop-pulse", "continue-pulse", true}),
                         [](const testing::TestParamInfo<HungCase>& testCase) {
                             return "Case" + std::to_string(testCase.index);
                         });

// The server restarted during play (as an update or a login does), through
// either protocol: the game says so in one line, and its sound comes back
// (heard on the new server's monitor) within a few seconds, unasked. The
// restart comes once the stream has settled its cycle (in its first 4 s; on
// a busy machine it is opened again then, and an opening that the server's
// going away cuts short is never answered through PipeWire's protocol).
struct RestartCase {
    const char* driver;
    const char* restart;
};

class SoundServerRestart : public testing::TestWithParam<RestartCase> {};

TEST_P(SoundServerRestart, TheSoundComesBack)
{
    const RestartCase& restart = GetParam();
    SoundGame game({"--windowed"}, {std::string("SDL_AUDIODRIVER=") + restart.driver});
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(4);
    const ServersBack back{"start"};
    soundServers(restart.restart);
    const double restarted = nowSeconds();
    // The recording of the new server's monitor.
    Monitor monitor(game.directory.path, 30);
    ASSERT_TRUE(monitor.ready) << describeEndOf(monitor.recorder);
    sleepSeconds(7);
    const ProgramEnd end = game.end();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput.rfind("rally: sound lost: ", 0), 0u) << end.errorOutput;
    EXPECT_EQ(std::count(end.errorOutput.begin(), end.errorOutput.end(), '\n'), 1) << end.errorOutput;
    const std::vector<Heard> heard = monitor.sounds();
    EXPECT_GE(heard.size(), 2u) << "heard after the restart:" << describe(heard, std::int64_t(restarted * 1e9));
}

INSTANTIATE_TEST_SUITE_P(EachServer, SoundServerRestart,
                         testing::Values(RestartCase{"pipewire", "restart"},
                                         RestartCase{"pulseaudio", "restart-pulse"},
                                         RestartCase{"pulseaudio", "restart"}),
                         [](const testing::TestParamInfo<RestartCase>& testCase) {
                             return "Case" + std::to_string(testCase.index);
                         });

// No server as the game starts (its one line says to start one); one
// started during play is found: at M pressed twice at once (the first event
// whose page comes 0.3 s after it is heard), and unasked within a few
// seconds otherwise. No more lines.
class SoundServerStartedLater : public testing::TestWithParam<bool> {};

TEST_P(SoundServerStartedLater, IsFound)
{
    const bool pressM = GetParam();
    const ServersBack back{"start"};
    soundServers("end");
    SoundGame game({"--windowed"});
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(0.3);
    soundServers("start");
    Monitor monitor(game.directory.path, 30);
    ASSERT_TRUE(monitor.ready) << describeEndOf(monitor.recorder);
    const double asked = nowSeconds();
    if (pressM) {
        tapKey("m", 0.05);
        tapKey("m", 0.05);
    }
    sleepSeconds(pressM ? 2.5 : 6);
    const ProgramEnd end = game.end();
    const std::vector<std::int64_t>& shows = game.shows;
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput.rfind("rally: no sound: ", 0), 0u) << end.errorOutput;
    EXPECT_EQ(std::count(end.errorOutput.begin(), end.errorOutput.end(), '\n'), 1) << end.errorOutput;
    const std::vector<Heard> heard = monitor.sounds();
    const std::string what = "heard:" + describe(heard, std::int64_t(asked * 1e9));
    if (!pressM) {
        EXPECT_GE(heard.size(), 1u) << what;
        return;
    }
    // The wall bounces and goals of each round of 322 steps.
    std::size_t first = 0;
    for (std::size_t step = 1; step < shows.size() && first == 0; step++) {
        const int inRound = int(step % 322);
        if ((inRound == 114 || inRound == 161 || inRound == 275 || inRound == 0) &&
            double(shows[step]) / 1e9 > asked + 0.3)
            first = step;
    }
    ASSERT_NE(first, 0u) << "no event in the " << shows.size() << " pages after M";
    const bool heardIt = std::any_of(heard.begin(), heard.end(), [&](const Heard& sound) {
        return std::abs(double(sound.startNs - shows[first])) < 50e6;
    });
    EXPECT_TRUE(heardIt) << "the sound of step " << first << " not heard; " << what;
}

INSTANTIATE_TEST_SUITE_P(EachWay, SoundServerStartedLater, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& testCase) {
                             return testCase.param ? std::string("AtM") : std::string("Unasked");
                         });

// XDG_RUNTIME_DIR that cannot hold a server's sockets: one line, the game's
// own, names it; none of the PulseAudio library's ("Failed to create secure
// directory", "not owned by us").
struct RuntimeCase {
    const char* name;
    std::function<std::string(const std::string& scratch)> make;  // the folder's path
};

class SoundOddRuntimeFolder : public testing::TestWithParam<RuntimeCase> {};

TEST_P(SoundOddRuntimeFolder, IsSaidInTheGamesOwnLine)
{
    const std::string scratch = std::filesystem::temp_directory_path() / "rally-sound-odd-runtime";
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    const std::string runtime = GetParam().make(scratch);
    SoundGame game({"--windowed"}, {"SDL_AUDIODRIVER=", "XDG_RUNTIME_DIR=" + runtime, "PULSE_SERVER=",
                                    "PIPEWIRE_REMOTE=", "PULSE_AUTOSPAWN=0"});
    ASSERT_TRUE(game.waitUntilPlaying());
    sleepSeconds(1.5);
    const ProgramEnd end = game.end();
    std::filesystem::remove_all(scratch);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.errorOutput.rfind("rally: no sound: XDG_RUNTIME_DIR (" + runtime + ")", 0), 0u) << end.errorOutput;
    EXPECT_EQ(std::count(end.errorOutput.begin(), end.errorOutput.end(), '\n'), 1) << end.errorOutput;
    EXPECT_GT(game.shows.size(), 60u);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, SoundOddRuntimeFolder,
    testing::Values(RuntimeCase{"Fifo",
                                [](const std::string& scratch) {
                                    const std::string path = scratch + "/fifo";
                                    mkfifo(path.c_str(), 0700);
                                    return path;
                                }},
                    RuntimeCase{"DevNull", [](const std::string&) { return std::string("/dev/null"); }},
                    RuntimeCase{"AnotherUsers",
                                [](const std::string& scratch) {
                                    const std::string path = scratch + "/theirs";
                                    std::filesystem::create_directories(path);
                                    // nobody's, or (not root) the test's own: then
                                    // it is no case of this kind
                                    if (chown(path.c_str(), 65534, 65534) != 0)
                                        ADD_FAILURE() << "cannot give " << path << " to another user";
                                    return path;
                                }}),
    [](const testing::TestParamInfo<RuntimeCase>& testCase) { return std::string(testCase.param.name); });

}  // namespace
