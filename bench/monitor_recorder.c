/* Records the default sink's monitor through SDL's PipeWire capture (the
 * stream asks PipeWire for the sink's monitor with stream.capture.sink, in
 * PIPEWIRE_PROPS, set by the caller), for the sound tests and the benchmark:
 *   usage: monitor_recorder OUTPUT SECONDS [SAMPLES]
 * writes OUTPUT.ready once the first samples came, then, after SECONDS (or
 * at SIGTERM), OUTPUT: one line per buffer, "<monotonic ns at its arrival>
 * <frames>", and OUTPUT.raw, the samples themselves, 16-bit stereo at
 * 48 kHz. SAMPLES (128 unless given) is the capture's buffer, and so the
 * shortest server cycle it asks for. Status 1, with a line, when the capture cannot be opened. */
#define _GNU_SOURCE
#include <SDL.h>

#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { MOST_FRAMES = 48000 * 60, MOST_BUFFERS = 60 * 48000 / 16 };
static int16_t samples[MOST_FRAMES * 2];
static int frames;
static int64_t arrivedAt[MOST_BUFFERS];
static int bufferFrames[MOST_BUFFERS];
static int buffers;
static const char* output;
static volatile sig_atomic_t stop;

static int64_t now(void)
{
    struct timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return (int64_t)time.tv_sec * 1000000000 + time.tv_nsec;
}

static void arrived(void* userdata, Uint8* stream, int length)
{
    (void)userdata;
    const int count = length / 4;
    if (buffers == 0) {
        /* Real-time where the system offers it, as the game's stream is: a
         * recording that misses a cycle on a busy machine would count as a
         * gap in the game's sound. */
        struct sched_param parameter;
        memset(&parameter, 0, sizeof parameter);
        parameter.sched_priority = 20;
        sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameter);
        char ready[4096];
        snprintf(ready, sizeof ready, "%s.ready", output);
        FILE* file = fopen(ready, "w");
        if (file != NULL)
            fclose(file);
    }
    if (buffers >= MOST_BUFFERS || frames + count > MOST_FRAMES)
        return;
    arrivedAt[buffers] = now();
    bufferFrames[buffers++] = count;
    memcpy(samples + 2 * frames, stream, (size_t)length);
    frames += count;
}

static void stopNow(int signal)
{
    (void)signal;
    stop = 1;
}

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fputs("usage: monitor_recorder OUTPUT SECONDS [SAMPLES]\n", stderr);
        return 2;
    }
    output = argv[1];
    const double seconds = atof(argv[2]);
    signal(SIGTERM, stopNow);
    signal(SIGINT, stopNow);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "monitor_recorder: no audio: %s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = 48000;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = (Uint16)(argc == 4 ? atoi(argv[3]) : 128);
    wanted.callback = arrived;
    SDL_AudioSpec got;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(NULL, 1, &wanted, &got, 0);
    if (device == 0) {
        fprintf(stderr, "monitor_recorder: cannot record: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);
    const int64_t end = now() + (int64_t)(seconds * 1e9);
    while (!stop && now() < end)
        SDL_Delay(10);
    SDL_PauseAudioDevice(device, 1);
    SDL_CloseAudioDevice(device);

    FILE* times = fopen(output, "w");
    char rawName[4096];
    snprintf(rawName, sizeof rawName, "%s.raw", output);
    FILE* raw = fopen(rawName, "wb");
    if (times == NULL || raw == NULL) {
        fprintf(stderr, "monitor_recorder: cannot write %s\n", output);
        return 1;
    }
    for (int i = 0; i < buffers; i++)
        fprintf(times, "%lld %d\n", (long long)arrivedAt[i], bufferFrames[i]);
    fwrite(samples, 4, (size_t)frames, raw);
    fclose(times);
    fclose(raw);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
