// The game's own checked reader of its sound files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SdlLibrary;

// A sound as the game mixes it: 16-bit samples at 48 kHz, one or two
// channels interleaved.
struct SoundSamples {
    int channels = 1;
    std::vector<std::int16_t> samples;
};

// Reads `fileName` from the working directory: a WAV file of 8, 16, 24 or
// 32-bit PCM or of 32-bit floats, at 8000 to 192000 Hz, mono or stereo, at
// most 2 s long. Any other rate or depth than 16 bits at 48000 Hz is
// converted by SDL's converter, so that it sounds at its own pitch. Returns
// "" and fills `sound`, or says on one line (without "rally: ") what is wrong
// with it, naming the file and the folder.
std::string readSoundFile(const char* fileName, const SdlLibrary& sdl, SoundSamples& sound);
