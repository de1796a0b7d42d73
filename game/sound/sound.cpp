#include "sound/sound.h"

#include "sound/sound_file.h"

#include "sdl/sdl_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

const int sampleRate = 48000;
// 256 samples, 5.3 ms a cycle: the sound of a step reaches the server within
// a cycle of the step.
const Uint16 bufferSamples = 256;
// A fade to silence: 20 ms for a wait or the M key, 1.5 ms at the end.
const float hushStep = 1.0f / (0.020f * sampleRate);
const float stopStep = 1.0f / (0.0015f * sampleRate);

// A server that has not answered by then is given up on, and said so.
const auto patience = std::chrono::seconds(3);

const char* const soundFiles[4] = {"sounds/wall.wav", "sounds/return.wav", "sounds/goal.wav", "sounds/won.wav"};

struct Event {
    Cue cue;
    float left;
    float right;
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

}  // namespace

// What the game, the opening thread and the sound callback share; the
// opening thread holds it too, so that it may outlive the Sound that gave
// up on it.
struct SoundShared {
    std::array<SoundSamples, 4> sounds;

    // Events from the game to the callback: one writer, one reader.
    static const unsigned queueSize = 16;
    std::array<Event, queueSize> queue{};
    std::atomic<unsigned> written{0};
    std::atomic<unsigned> taken{0};

    std::atomic<bool> ready{false};   // the stream plays
    std::atomic<bool> silent{false};  // muted or faded out: fade, start nothing
    std::atomic<bool> stopping{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> silentCyclesAfterStop{0};  // cycles asked for since the fade ended

    // The callback's own.
    std::array<Voice, 8> voices{};
    float gain = 1.0f;

    // The opening, under the lock.
    std::mutex lock;
    enum class State { closed, opening, open, failed } state = State::closed;
    bool abandoned = false;  // the game ends
    bool givenUp = false;    // the server took too long
    std::condition_variable settled;
    SDL_AudioDeviceID device = 0;
    const SdlLibrary* sdl = nullptr;  // loaded before the state is opening

    void mix(Sint16* out, int frames);
};

void SoundShared::mix(Sint16* out, int frames)
{
    if (stopped.load(std::memory_order_relaxed)) {
        std::fill(out, out + 2 * frames, Sint16(0));
        silentCyclesAfterStop.fetch_add(1, std::memory_order_release);
        return;
    }
    for (unsigned at = taken.load(std::memory_order_relaxed); at != written.load(std::memory_order_acquire); at++) {
        const Event event = queue[at % queueSize];
        taken.store(at + 1, std::memory_order_release);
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
    const bool ending = stopping.load(std::memory_order_relaxed);
    const float step = ending ? stopStep : hushStep;
    const float target = quiet || ending ? 0.0f : 1.0f;
    // Most cycles nothing plays.
    const bool playing = std::any_of(voices.begin(), voices.end(), [](const Voice& voice) { return voice.sound; });
    if (!playing) {
        std::fill(out, out + 2 * frames, Sint16(0));
        gain = target;
        if (ending)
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
        if (ending)
            stopped.store(true, std::memory_order_release);
    }
}

namespace {

void soundCallback(void* userdata, Uint8* stream, int length)
{
    static_cast<SoundShared*>(userdata)->mix(reinterpret_cast<Sint16*>(stream),
                                            length / static_cast<int>(2 * sizeof(Sint16)));
}

// One line, unless the opening was given up on or the game is ending.
void fail(SoundShared& shared, const std::string& line)
{
    const std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.givenUp && !shared.abandoned)
        std::fprintf(stderr, "rally: %s\n", line.c_str());
    shared.state = SoundShared::State::failed;
    shared.settled.notify_all();
}

// Waits for the opening to settle, and gives up on a server that does not
// answer in time.
void watchOpening(std::shared_ptr<SoundShared> shared)
{
    std::unique_lock<std::mutex> hold(shared->lock);
    if (shared->settled.wait_for(hold, patience,
                                 [&] { return shared->state != SoundShared::State::opening; }))
        return;
    shared->givenUp = true;
    if (!shared->abandoned)
        std::fprintf(stderr, "rally: no sound: the sound server has not answered in %d s; playing without sound: "
                             "restart the desktop's sound server, or play with --mute\n",
                     static_cast<int>(patience.count()));
}

// SDL keeps its error text for this thread in storage of the thread's own,
// freed only when asked.
struct ThreadStorageFreed {
    const SdlLibrary& sdl;
    ~ThreadStorageFreed() { sdl.tlsCleanup(); }
};

void openSound(std::shared_ptr<SoundShared> shared)
{
    const SdlLibrary& sdl = *shared->sdl;
    const ThreadStorageFreed freed{sdl};
    for (std::size_t i = 0; i < std::size(soundFiles); i++) {
        const std::string fault = readSoundFile(soundFiles[i], sdl, shared->sounds[i]);
        if (!fault.empty()) {
            fail(*shared, fault + "; playing without sound");
            return;
        }
    }

    quietAlsa();
    // SDL starts its parts one at a time; the main thread never waits for
    // this (it only tries the lock as it ends), so a server that does not
    // answer keeps only this thread.
    std::unique_lock<std::mutex> parts(sdlPartsLock());
    if (sdl.initSubSystem(SDL_INIT_AUDIO) != 0) {
        const std::string why = sdl.getError();
        parts.unlock();
        fail(*shared, "no sound: no sound server or device answered (" + why +
                          "); playing without sound: start the desktop's sound server, or play with --mute");
        return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = bufferSamples;
    wanted.callback = soundCallback;
    wanted.userdata = shared.get();
    SDL_AudioSpec got{};
    const SDL_AudioDeviceID device = sdl.openAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (device == 0) {
        const std::string why = sdl.getError();
        const std::string driver = sdl.getCurrentAudioDriver() != nullptr ? sdl.getCurrentAudioDriver() : "";
        sdl.quitSubSystem(SDL_INIT_AUDIO);
        parts.unlock();
        // SDL falls back on ALSA when no server answers.
        if (driver == "alsa")
            fail(*shared, "no sound: neither PipeWire nor PulseAudio answered, and ALSA opened no device (" + why +
                              "); playing without sound: start the desktop's sound server, or play with --mute");
        else
            fail(*shared, "no sound: " + driver + " opened no stream (" + why +
                              "); playing without sound: check the sound server's output device, or play with --mute");
        return;
    }
    parts.unlock();
    std::unique_lock<std::mutex> hold(shared->lock);
    // The game ended while this waited on the server: the process is on
    // its way out, and leaves the stream to it.
    if (shared->abandoned)
        return;
    if (shared->givenUp) {
        shared->state = SoundShared::State::failed;
        hold.unlock();
        const std::lock_guard<std::mutex> stopping(sdlPartsLock());
        sdl.closeAudioDevice(device);
        sdl.quitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    shared->settled.notify_all();
    shared->state = SoundShared::State::open;
    shared->device = device;
    sdl.pauseAudioDevice(device, 0);
    shared->ready.store(true, std::memory_order_release);
}

void setIfUnset(const char* name, const char* value)
{
    setenv(name, value, 0);
}

}  // namespace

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
    std::unique_lock<std::mutex> hold(shared->lock);
    if (shared->state == SoundShared::State::opening) {
        shared->abandoned = true;
        return;
    }
    if (shared->state != SoundShared::State::open)
        return;
    hold.unlock();
    shared->stopping.store(true);
    // The callback fades out within a cycle, and the server has played the
    // fade once it has asked for a few silent cycles more (closed before,
    // the stream would end on what was queued before the fade, a click); a
    // stream that stopped asking for samples is not waited for longer.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
    while (shared->silentCyclesAfterStop.load(std::memory_order_acquire) < 3 &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The opening is over, so the lock is free or about to be.
    const std::lock_guard<std::mutex> parts(sdlPartsLock());
    shared->sdl->closeAudioDevice(shared->device);
    shared->sdl->quitSubSystem(SDL_INIT_AUDIO);
}

void Sound::start()
{
    if (muted)
        return;
    const std::lock_guard<std::mutex> hold(shared->lock);
    if (shared->state != SoundShared::State::closed)
        return;
    // Loaded by the pads already, as a rule; without it, said there.
    shared->sdl = sdlLibrary();
    if (shared->sdl == nullptr) {
        shared->state = SoundShared::State::failed;
        return;
    }
    // Here on the main thread rather than on the opening's: SDL's hints are
    // a list without a lock, which the pads' reading of SDL's events reads.
    // Through PulseAudio's protocol a PipeWire desktop doubles the latency:
    // PipeWire's own first. SDL_AUDIODRIVER in the environment still rules.
    shared->sdl->setHint(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio,alsa");
    shared->sdl->setHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "rally");
    shared->sdl->setHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "rally");
    shared->sdl->setHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "Game");
    // No thread to be had (the processes' or the address space's limit):
    // the game plays on silently, saying so.
    try {
        std::thread(openSound, shared).detach();
    } catch (const std::system_error& failure) {
        shared->state = SoundShared::State::failed;
        std::fprintf(stderr, "rally: no sound: cannot start a thread to open it (%s); playing without sound\n",
                     failure.what());
        return;
    }
    shared->state = SoundShared::State::opening;
    // Without its watch, a server that never answers only goes unreported.
    try {
        std::thread(watchOpening, shared).detach();
    } catch (const std::system_error&) {
    }
}

void Sound::play(Cue cue, int x)
{
    if (muted || !shared->ready.load(std::memory_order_acquire) || shared->silent.load(std::memory_order_relaxed))
        return;
    const unsigned at = shared->written.load(std::memory_order_relaxed);
    if (at - shared->taken.load(std::memory_order_acquire) >= SoundShared::queueSize)
        return;
    // Equal power across the court, the edges kept a little short of one ear.
    const float middle = static_cast<float>(x) - 320.0f;
    const float pan = std::clamp(middle / 320.0f, -1.0f, 1.0f) * 0.8f;
    const float angle = (pan + 1.0f) * 0.78539816f;
    shared->queue[at % SoundShared::queueSize] = Event{cue, std::cos(angle), std::sin(angle)};
    shared->written.store(at + 1, std::memory_order_release);
}

void Sound::toggleMute()
{
    muted = !muted;
    shared->silent.store(muted || holds > 0);
    start();
}

void Sound::fadeOut()
{
    holds++;
    shared->silent.store(true);
}

void Sound::resume()
{
    if (holds > 0)
        holds--;
    shared->silent.store(muted || holds > 0);
}
