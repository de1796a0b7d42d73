// The game's sound: the wall, return, goal and win sounds, mixed by the game
// itself into one stereo stream of the desktop's sound server, each panned
// to where on the court it happens.
#pragma once

#include <memory>

enum class Cue { wall, paddleReturn, goal, won };

struct SoundShared;

class Sound {
public:
    // Names the stream for the sound servers (in the environment, read as
    // they connect): call it before any other thread than the end watch
    // runs. Opens nothing yet.
    explicit Sound(bool muted);
    // Stops what plays at once, with a fade of a millisecond or two so that
    // it does not click, and has the sound's thread close the stream; a
    // stream whose server does not answer is left behind, never waited for
    // more than a moment.
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Starts the sound's own thread, unless muted: the four sound files read
    // from the working directory, then the desktop's sound server asked for
    // a stream, through PipeWire, PulseAudio or ALSA, in that order. Whatever
    // fails is said in one line on stderr, and the game plays on silently;
    // the thread asks again every few seconds (and at once when M turns the
    // sound on), so that a server started later, or restarted, is heard.
    // The stream rests (is closed) while nothing has sounded for a while,
    // and opens again for the next sound. Returns at once.
    void start();

    // `cue` happened at court column `x` (0 at the left edge, 640 at the
    // right): it starts sounding within the server's next cycle (the
    // stream's opening later, where it rested), unless the sound is muted
    // or faded out. Never waits for the sound's thread.
    void play(Cue cue, int x);

    // The sound off, or on again (on opens it, if --mute kept it closed).
    void toggleMute();

    // What plays fades out over some 20 ms, and no new sound starts until
    // as many resume() as fadeOut(); for the game's waits and its pause.
    void fadeOut();
    void resume();

private:
    void wakeStream(bool retry);
    void setSilent();

    std::shared_ptr<SoundShared> shared;
    bool muted;
    bool started = false;  // the sound's thread runs
    int holds = 0;  // fadeOut() not yet resumed
};
