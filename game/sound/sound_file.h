// The game's own checked reader of its sound files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A sound as read: 16-bit samples at 48 kHz, one or two channels
// interleaved.
struct SoundSamples {
    int channels = 1;
    std::vector<std::int16_t> samples;
};

// Reads `fileName` from the working directory: a WAV file of 16-bit PCM at
// 48000 Hz, mono or stereo, at most 2 s long. Returns "" and fills `sound`,
// or says on one line (without "rally: ") what is wrong with it, naming the
// file and the folder.
std::string readSoundFile(const char* fileName, SoundSamples& sound);
