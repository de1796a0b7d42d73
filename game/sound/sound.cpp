#include "sound/sound.h"

#include "rules/court.h"

#include "sound/sound_file.h"

#include "sdl/sdl_library.h"

#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

const int sampleRate = 48000;
// The server's cycle the stream asks for: 256 samples (5.3 ms), so that the
// sound of a step reaches the server within a cycle of the step; doubled, up
// to 512, where the callback is measured coming late (a busy machine), as
// that is what leaves gaps in the sound (no further: the sound would come
// late).
const Uint16 shortestCycle = 256;
const Uint16 longestCycle = 512;
const int lateCyclesToLengthen = 8;
// A stream's cycle is settled in its first seconds: the late cycles of
// those alone open it again, longer, once (at a quiet moment, the stream
// still running), and later ones wait for its next opening. Each opening is
// a moment in which a server that goes away (restarted, as by an update)
// leaves the stream unopened for good: SDL's PipeWire stream waits for an
// answer it never gets.
const std::int64_t settlesWithinNs = 4000000000;
const std::int64_t runningWithinNs = 100000000;
// A fade to silence: 20 ms for a wait or the M key, 1.5 ms at the end.
const float hushStep = 1.0f / (0.020f * sampleRate);
const float stopStep = 1.0f / (0.0015f * sampleRate);

// A server that has not answered by then is given up on, and said so.
const auto patience = std::chrono::seconds(3);
// Without a stream, a server is asked again this often (and at once as the
// sound is turned on with M).
const std::int64_t retryNs = 3000000000;
// A stream that asks for no samples this long is lost (its server gone,
// restarted or stopped), and closed, as is one that SDL found lost.
const std::int64_t lostAfterNs = 1500000000;
// The stream is closed once nothing has played for this long (silent: once
// the fade has played), so that a game that waits costs nothing and the
// server's cycle is the desktop's own; it opens again on the next sound.
const std::int64_t restAfterSilenceNs = 1000000000;
const std::int64_t restAfterSoundNs = 10000000000;
// A sound not started by then (the stream was being opened again) is
// dropped rather than heard late.
const std::int64_t staleAfterNs = 200000000;

const char* const soundFiles[4] = {"sounds/wall.wav", "sounds/return.wav", "sounds/goal.wav", "sounds/won.wav"};

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Event {
    Cue cue;
    float left;
    float right;
    std::int64_t atNs;
};

struct Voice {
    const SoundSamples* sound = nullptr;
    std::size_t at = 0;  // the next sample
    float left = 0;
    float right = 0;
};

void quietAlsaLog(const char*, int, const char*, int, const char*, ...) {}

// The ALSA library writes its complaints (no card, no such device) on stderr
// unless given a handler of its own; SDL loads it, so it is loaded here
// first, and stays loaded.
void quietAlsa()
{
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto setHandler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler != nullptr)
        setHandler(quietAlsaLog);
}

// Why XDG_RUNTIME_DIR cannot hold the sound servers' sockets, where it
// cannot: not a folder, or not this user's own. The PulseAudio library
// would print its own lines about it; "" when it is fine, unset, or a
// server is named otherwise.
std::string runtimeFolderFault()
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (folder == nullptr || *folder == '\0' || std::getenv("PULSE_SERVER") != nullptr ||
        std::getenv("PIPEWIRE_REMOTE") != nullptr)
        return "";
    struct stat status {};
    std::string why;
    if (stat(folder, &status) != 0)
        why = std::strerror(errno);
    else if (!S_ISDIR(status.st_mode))
        why = "not a folder";
    else if (status.st_uid != geteuid())
        why = "owned by another user";
    else if (access(folder, R_OK | W_OK | X_OK) != 0)
        why = "not writable";
    else
        return "";
    return std::string("no sound: XDG_RUNTIME_DIR (") + folder + ") cannot hold the sound server's sockets (" + why +
           "); playing without sound: log in again, or set XDG_RUNTIME_DIR to a folder of your own";
}

}  // namespace

// What the game, the sound's own thread and the sound callback share; the
// thread holds it too, so that it may outlive the Sound that left it.
struct SoundShared {
    std::array<SoundSamples, 4> sounds;

    // Events from the game to the callback: one writer, one reader.
    static const unsigned queueSize = 16;
    std::array<Event, queueSize> queue{};
    std::atomic<unsigned> written{0};
    std::atomic<unsigned> taken{0};

    std::atomic<bool> usable{false};  // the files are read: sounds are queued
    std::atomic<bool> streamOpen{false};
    std::atomic<bool> silent{false};  // muted or faded out: fade, start nothing
    std::atomic<bool> stopping{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> silentCyclesAfterStop{0};  // cycles asked for since the fade ended
    // Until when the stream is to stay open (or be opened), on nowNs's clock.
    std::atomic<std::int64_t> wantedUntilNs{0};

    // What the callback tells the sound's thread.
    std::atomic<unsigned> cycles{0};
    std::atomic<int> lateCycles{0};  // cycles that came half a cycle or more late
    std::atomic<std::int64_t> lastCycleNs{0};  // reset by the sound's thread before each open
    std::atomic<int> audioThread{0};  // the callback's thread, for its scheduling
    std::atomic<bool> voicing{false};

    // The callback's own.
    std::array<Voice, 8> voices{};
    float gain = 1.0f;

    // Under the lock; the sound's thread never holds it while it calls SDL.
    std::mutex lock;
    std::condition_variable wake;  // the sound's thread waits on it
    bool ending = false;
    bool closedAtEnd = false;
    bool retryNow = false;
    std::int64_t openingSinceNs = 0;  // 0 when no opening is under way
    bool lineSaid = false;  // a line for the fault at hand; again after the sound played
    std::condition_variable watched;  // the opening's watch waits on it
    const SdlLibrary* sdl = nullptr;  // loaded before the thread starts

    void mix(Sint16* out, int frames);
    void say(std::unique_lock<std::mutex>& held, const std::string& line);
    void keep();
    void keepStream(std::unique_lock<std::mutex>& hold);
};

void SoundShared::mix(Sint16* out, int frames)
{
    if (audioThread.load(std::memory_order_relaxed) == 0)
        audioThread.store(static_cast<int>(syscall(SYS_gettid)), std::memory_order_relaxed);
    // A cycle asked for half a cycle late (and 2 ms) means the server's
    // had to wait, or nearly; the first ones as the stream starts do not
    // count, nor a stall of the server's own (stopped, restarting).
    const std::int64_t now = nowNs();
    const std::int64_t cycleNs = std::int64_t(frames) * 1000000000 / sampleRate;
    const std::int64_t last = lastCycleNs.load(std::memory_order_relaxed);
    const std::int64_t sinceLast = now - last;
    if (last != 0 && sinceLast > cycleNs * 3 / 2 + 2000000 && sinceLast < 4 * cycleNs + 20000000 &&
        cycles.load(std::memory_order_relaxed) > 50)
        lateCycles.fetch_add(1, std::memory_order_relaxed);
    lastCycleNs.store(now, std::memory_order_relaxed);
    cycles.fetch_add(1, std::memory_order_release);

    if (stopped.load(std::memory_order_relaxed)) {
        std::fill(out, out + 2 * frames, Sint16(0));
        silentCyclesAfterStop.fetch_add(1, std::memory_order_release);
        return;
    }
    for (unsigned at = taken.load(std::memory_order_relaxed); at != written.load(std::memory_order_acquire); at++) {
        const Event event = queue[at % queueSize];
        taken.store(at + 1, std::memory_order_release);
        if (now - event.atNs > staleAfterNs)
            continue;
        // The oldest voice gives way when all play.
        Voice* voice = &voices[0];
        for (Voice& candidate : voices) {
            if (candidate.sound == nullptr) {
                voice = &candidate;
                break;
            }
            if (candidate.at > voice->at)
                voice = &candidate;
        }
        *voice = Voice{&sounds[static_cast<std::size_t>(event.cue)], 0, event.left, event.right};
    }

    const bool quiet = silent.load(std::memory_order_relaxed);
    const bool closing = stopping.load(std::memory_order_relaxed);
    const float step = closing ? stopStep : hushStep;
    const float target = quiet || closing ? 0.0f : 1.0f;
    // Most cycles nothing plays.
    const bool playing = std::any_of(voices.begin(), voices.end(), [](const Voice& voice) { return voice.sound; });
    voicing.store(playing, std::memory_order_relaxed);
    if (!playing) {
        std::fill(out, out + 2 * frames, Sint16(0));
        gain = target;
        if (closing)
            stopped.store(true, std::memory_order_release);
        return;
    }
    for (int frame = 0; frame < frames; frame++) {
        gain = gain < target ? std::min(target, gain + step) : std::max(target, gain - step);
        float left = 0, right = 0;
        for (Voice& voice : voices) {
            if (voice.sound == nullptr)
                continue;
            const SoundSamples& sound = *voice.sound;
            const float first = sound.samples[voice.at];
            const float second = sound.channels == 2 ? sound.samples[voice.at + 1] : first;
            left += first * voice.left;
            right += second * voice.right;
            voice.at += static_cast<std::size_t>(sound.channels);
            if (voice.at >= sound.samples.size())
                voice.sound = nullptr;
        }
        out[2 * frame] = static_cast<Sint16>(std::clamp(left * gain, -32768.0f, 32767.0f));
        out[2 * frame + 1] = static_cast<Sint16>(std::clamp(right * gain, -32768.0f, 32767.0f));
    }
    // Faded out, what was playing is dropped rather than resumed later.
    if (gain == 0.0f) {
        for (Voice& voice : voices)
            voice.sound = nullptr;
        if (closing)
            stopped.store(true, std::memory_order_release);
    }
}

// One line for the fault at hand, none while the game ends.
void SoundShared::say(std::unique_lock<std::mutex>&, const std::string& line)
{
    if (lineSaid || ending)
        return;
    lineSaid = true;
    std::fprintf(stderr, "rally: %s\n", line.c_str());
}

namespace {

void soundCallback(void* userdata, Uint8* stream, int length)
{
    static_cast<SoundShared*>(userdata)->mix(reinterpret_cast<Sint16*>(stream),
                                            length / static_cast<int>(2 * sizeof(Sint16)));
}

// Says so when an opening takes longer than the server's patience; the
// opening itself goes on, and a server that answers late is still heard.
void watchOpenings(std::shared_ptr<SoundShared> shared)
{
    std::unique_lock<std::mutex> hold(shared->lock);
    while (!shared->ending) {
        if (shared->openingSinceNs == 0) {
            shared->watched.wait(hold);
            continue;
        }
        const std::int64_t since = shared->openingSinceNs;
        const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(since)) + patience;
        if (shared->watched.wait_until(hold, deadline, [&] { return shared->openingSinceNs != since || shared->ending; }))
            continue;
        shared->say(hold, "no sound: the sound server has not answered in " + std::to_string(patience.count()) +
                              " s; playing without sound: restart the desktop's sound server, or play with --mute");
        while (shared->openingSinceNs == since && !shared->ending)
            shared->watched.wait(hold);
    }
}

// SDL keeps its error text for this thread in storage of the thread's own,
// freed only when asked.
struct ThreadStorageFreed {
    const SdlLibrary& sdl;
    ~ThreadStorageFreed() { sdl.tlsCleanup(); }
};

// Real-time scheduling for the callback's thread, as PipeWire's own clients
// ask for it: directly where the process may (RLIMIT_RTPRIO, or privileged),
// else through RealtimeKit where SDL finds it on the system bus. Where
// neither is offered the stream plays as before, unsaid.
void askRealTime(const SdlLibrary& sdl, int thread)
{
    rlimit limit{};
    int priority = 20;  // below the server's own threads
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        priority = std::min(priority, static_cast<int>(limit.rlim_cur));
    sched_param parameter{};
    parameter.sched_priority = priority;
    if (sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameter) == 0)
        return;
    if (sdl.linuxSetThreadPriorityAndPolicy != nullptr)
        sdl.linuxSetThreadPriorityAndPolicy(thread, SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_RR);
}

// Starts SDL's sound part (where it is not up) and opens a stream; the
// device, or 0 and `fault` said.
SDL_AudioDeviceID openStream(SoundShared& shared, Uint16 cycle, bool& partUp, std::string& fault)
{
    const SdlLibrary& sdl = *shared.sdl;
    // SDL starts its parts one at a time; the main thread never waits for
    // this (it only tries the lock as it ends).
    const std::lock_guard<std::mutex> parts(sdlPartsLock());
    if (!partUp) {
        if (sdl.initSubSystem(SDL_INIT_AUDIO) != 0) {
            fault = "no sound: no sound server or device answered (" + std::string(sdl.getError()) +
                    "); playing without sound: start the desktop's sound server, or play with --mute";
            return 0;
        }
        partUp = true;
    }
    // Through PulseAudio's protocol the server's own buffering comes on top
    // of the stream's, and 256 samples leave it starved on a busy machine:
    // twice that, still within that protocol's latency.
    const char* const driverUp = sdl.getCurrentAudioDriver();
    if (driverUp != nullptr && std::string(driverUp) == "pulseaudio")
        cycle = std::max(cycle, Uint16(2 * shortestCycle));
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = cycle;
    wanted.callback = soundCallback;
    wanted.userdata = &shared;
    SDL_AudioSpec got{};
    shared.lastCycleNs.store(0);
    shared.lateCycles.store(0);
    shared.audioThread.store(0);
    shared.cycles.store(0);
    const SDL_AudioDeviceID device = sdl.openAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (device != 0) {
        sdl.pauseAudioDevice(device, 0);
        return device;
    }
    const std::string why = sdl.getError();
    const std::string driver = sdl.getCurrentAudioDriver() != nullptr ? sdl.getCurrentAudioDriver() : "";
    // Up afresh for the next try, so that it finds whichever server answers.
    sdl.quitSubSystem(SDL_INIT_AUDIO);
    partUp = false;
    // SDL falls back on ALSA when no server answers.
    if (driver == "alsa")
        fault = "no sound: neither PipeWire nor PulseAudio answered, and ALSA opened no device (" + why +
                "); playing without sound: start the desktop's sound server, or play with --mute";
    else
        fault = "no sound: " + driver + " opened no stream (" + why +
                "); playing without sound: check the sound server's output device, or play with --mute";
    return 0;
}

void closeStream(const SdlLibrary& sdl, SDL_AudioDeviceID device, bool& partUp, bool partToo)
{
    const std::lock_guard<std::mutex> parts(sdlPartsLock());
    sdl.closeAudioDevice(device);
    if (partToo && partUp) {
        sdl.quitSubSystem(SDL_INIT_AUDIO);
        partUp = false;
    }
}

void setIfUnset(const char* name, const char* value)
{
    setenv(name, value, 0);
}

}  // namespace

// The sound's own thread: it alone opens and closes the stream, so that a
// server that does not answer, or that stopped, keeps only it waiting. It
// opens the stream when sounds are wanted, closes it after a rest, and opens
// it again when the server it lost (gone, restarted, stopped) or a server
// started later answers.
void SoundShared::keep()
{
    const ThreadStorageFreed freed{*sdl};
    std::unique_lock<std::mutex> hold(lock);
    keepStream(hold);
    closedAtEnd = true;
    wake.notify_all();
}

void SoundShared::keepStream(std::unique_lock<std::mutex>& hold)
{
    for (std::size_t i = 0; i < std::size(soundFiles); i++) {
        hold.unlock();
        const std::string fault = readSoundFile(soundFiles[i], *sdl, sounds[i]);
        hold.lock();
        if (!fault.empty()) {
            say(hold, fault + "; playing without sound");
            return;
        }
    }
    const std::string runtimeFault = runtimeFolderFault();
    if (!runtimeFault.empty()) {
        say(hold, runtimeFault);
        return;
    }
    usable.store(true);
    hold.unlock();
    quietAlsa();
    hold.lock();

    bool partUp = false;
    SDL_AudioDeviceID device = 0;
    Uint16 cycle = shortestCycle;
    std::int64_t lastTryNs = 0;
    bool tried = false;
    unsigned lastCycles = 0;
    std::int64_t cyclesSeenNs = 0;
    bool realTimeAsked = false;
    std::int64_t openedAtNs = 0;
    bool busy = false;  // late cycles enough, within the first seconds, to lengthen the cycle
    while (!ending) {
        const std::int64_t now = nowNs();
        const bool wanted = now < wantedUntilNs.load();
        std::int64_t waitNs = -1;  // for ever
        if (device == 0) {
            if (wanted && (retryNow || !tried || now - lastTryNs >= retryNs)) {
                retryNow = false;
                tried = true;
                lastTryNs = now;
                openingSinceNs = now;
                watched.notify_all();
                hold.unlock();
                std::string fault;
                const SDL_AudioDeviceID opened = openStream(*this, cycle, partUp, fault);
                hold.lock();
                openingSinceNs = 0;
                watched.notify_all();
                if (opened != 0) {
                    device = opened;
                    streamOpen.store(true);
                    lineSaid = false;
                    lastCycles = 0;
                    cyclesSeenNs = nowNs();
                    realTimeAsked = false;
                    openedAtNs = cyclesSeenNs;
                    busy = false;
                } else {
                    say(hold, fault);
                }
                continue;
            }
            if (wanted)
                waitNs = lastTryNs + retryNs - now;
        } else {
            const unsigned seen = cycles.load(std::memory_order_acquire);
            if (seen != lastCycles) {
                lastCycles = seen;
                cyclesSeenNs = now;
            }
            const int thread = audioThread.load(std::memory_order_relaxed);
            if (!realTimeAsked && thread != 0) {
                realTimeAsked = true;
                hold.unlock();
                askRealTime(*sdl, thread);
                hold.lock();
            }
            // SDL calls the callback on at its pace when it has found the
            // stream's server gone (through PulseAudio's protocol), and
            // says so only in the device's status; a server that stopped
            // or went away under PipeWire's protocol stops the cycles.
            const bool lost =
                now - cyclesSeenNs > lostAfterNs || sdl->getAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
            // Long enough a quiet moment to open the stream again.
            const bool quietMoment = !voicing.load(std::memory_order_relaxed) &&
                                     written.load() == taken.load() && wantedUntilNs.load() - now < restAfterSoundNs - 300000000;
            if (now - openedAtNs < settlesWithinNs && lateCycles.load(std::memory_order_relaxed) >= lateCyclesToLengthen)
                busy = true;
            const bool running = now - lastCycleNs.load(std::memory_order_relaxed) < runningWithinNs;
            const bool lengthen = busy && running && cycle < longestCycle && quietMoment;
            if (lost || !wanted || lengthen) {
                if (lost)
                    say(hold, "sound lost: the sound server stopped answering; the game plays on, and its sound "
                              "comes back as soon as a sound server answers");
                if (lengthen)
                    cycle = static_cast<Uint16>(cycle * 2);
                streamOpen.store(false);
                hold.unlock();
                // Lost, SDL's part goes too, so that the next try finds
                // whichever server answers then.
                closeStream(*sdl, device, partUp, lost);
                hold.lock();
                device = 0;
                // Opened again as soon as it is wanted (a restarted server
                // may be back already), then every few seconds.
                tried = false;
                continue;
            }
            waitNs = 250000000;
        }
        if (waitNs < 0)
            wake.wait(hold);
        else
            wake.wait_for(hold, std::chrono::nanoseconds(waitNs));
    }
    if (device != 0) {
        streamOpen.store(false);
        hold.unlock();
        closeStream(*sdl, device, partUp, true);
        hold.lock();
    } else if (partUp) {
        hold.unlock();
        {
            const std::lock_guard<std::mutex> parts(sdlPartsLock());
            sdl->quitSubSystem(SDL_INIT_AUDIO);
        }
        hold.lock();
    }
}

Sound::Sound(bool mutedAtStart) : shared(std::make_shared<SoundShared>()), muted(mutedAtStart)
{
    // The name, icon and role for the desktop's volume mixer, beyond what
    // SDL's hints carry: PipeWire's stream and PulseAudio's client read
    // these as they connect.
    setIfUnset("PIPEWIRE_PROPS", "{ application.name = rally application.icon-name = rally media.role = Game }");
    setIfUnset("PULSE_PROP", "application.name=rally application.icon_name=rally media.role=game");
    shared->silent.store(muted);
}

Sound::~Sound()
{
    if (!started)
        return;
    // The callback fades out within a cycle, and the server has played the
    // fade once it has asked for a few silent cycles more (closed before,
    // the stream would end on what was queued before the fade, a click); a
    // stream that stopped asking for samples is not waited for longer.
    shared->stopping.store(true);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    while (shared->streamOpen.load() && shared->silentCyclesAfterStop.load(std::memory_order_acquire) < 3 &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The sound's thread closes the stream; a stream that closes at once is
    // waited for, so that the process ends with it closed, but one whose
    // server does not answer (SDL's close waits for its thread, which waits
    // on the server) is left to the process's end.
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->ending = true;
    shared->wake.notify_all();
    shared->watched.notify_all();
    shared->wake.wait_for(hold, std::chrono::milliseconds(200), [&] { return shared->closedAtEnd; });
}

void Sound::start()
{
    if (muted || started)
        return;
    // Loaded by the pads already, as a rule; without it, said there.
    shared->sdl = sdlLibrary();
    if (shared->sdl == nullptr)
        return;
    started = true;
    // Here on the main thread rather than on the sound's: SDL's hints are
    // a list without a lock, which the pads' reading of SDL's events reads.
    // Through PulseAudio's protocol a PipeWire desktop doubles the latency:
    // PipeWire's own first. SDL_AUDIODRIVER in the environment still rules.
    shared->sdl->setHint(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio,alsa");
    shared->sdl->setHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "rally");
    shared->sdl->setHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "rally");
    shared->sdl->setHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "Game");
    shared->wantedUntilNs.store(nowNs() + restAfterSoundNs);
    // No thread to be had (the processes' or the address space's limit):
    // the game plays on silently, saying so.
    try {
        std::thread([keeper = shared] { keeper->keep(); }).detach();
    } catch (const std::system_error& failure) {
        std::fprintf(stderr, "rally: no sound: cannot start a thread to open it (%s); playing without sound\n",
                     failure.what());
        shared->closedAtEnd = true;
        return;
    }
    // Without its watch, a server that never answers only goes unreported.
    try {
        std::thread(watchOpenings, shared).detach();
    } catch (const std::system_error&) {
    }
}

// The stream is wanted again: opened at once where it rested.
void Sound::wakeStream(bool retry)
{
    if (!started)
        return;
    shared->wantedUntilNs.store(nowNs() + restAfterSoundNs);
    if (shared->streamOpen.load(std::memory_order_relaxed))
        return;
    const std::lock_guard<std::mutex> hold(shared->lock);
    if (retry)
        shared->retryNow = true;
    shared->wake.notify_all();
}

void Sound::setSilent()
{
    const bool silent = muted || holds > 0;
    const bool was = shared->silent.exchange(silent);
    if (silent && !was)
        shared->wantedUntilNs.store(nowNs() + restAfterSilenceNs);
    else if (!silent && was)
        wakeStream(false);
}

void Sound::play(Cue cue, int x)
{
    if (muted || !shared->usable.load(std::memory_order_acquire) || shared->silent.load(std::memory_order_relaxed))
        return;
    const unsigned at = shared->written.load(std::memory_order_relaxed);
    if (at - shared->taken.load(std::memory_order_acquire) >= SoundShared::queueSize)
        return;
    // Equal power across the court, the edges kept a little short of one ear.
    const float half = courtWidth / 2.0f;
    const float middle = static_cast<float>(x) - half;
    const float pan = std::clamp(middle / half, -1.0f, 1.0f) * 0.8f;
    const float angle = (pan + 1.0f) * 0.78539816f;
    shared->queue[at % SoundShared::queueSize] = Event{cue, std::cos(angle), std::sin(angle), nowNs()};
    shared->written.store(at + 1, std::memory_order_release);
    wakeStream(false);
}

void Sound::toggleMute()
{
    muted = !muted;
    start();
    setSilent();
    // Turned on, a server that did not answer before is asked again now.
    if (!muted)
        wakeStream(true);
}

void Sound::fadeOut()
{
    holds++;
    setSilent();
}

void Sound::resume()
{
    if (holds > 0)
        holds--;
    setSilent();
}
