// Reading the game's sound files: every rate and depth a player's sound may
// come in, converted by the real SDL (loaded as the game loads it) to 48 kHz
// and heard at its own pitch and length; the chunks editors add; and the
// files that are refused, each with the line that names why.
#include "sdl/sdl_library.h"
#include "sound/sound_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Builds WAV files in memory, passes them to readSoundFile through a scratch directory and checks
// the samples or the refusal that comes back. Numbers go in as little-endian bytes, chunks wrap
// them, and Wav joins the chunks into a file whose tone has a known pitch, level and length. The
// fixture's read() saves the bytes under a fixed relative name, so it depends on SetUp having made
// the scratch directory current, and on SDL having loaded. An empty answer means the sound was
// taken. Taken sounds are then measured by zero crossings and peak, or compared byte for byte,
// while refusals must match their whole line.
void putLittle(std::string& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; i++)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The size field holds the body's length without the pad byte, as RIFF has it, yet the next chunk
// starts on an even offset. A 3-byte body gives 4 + 4 + 3 + 1 = 12 bytes with a size field of 3.
// `name` must be four characters, since it is copied in unpadded.
std::string chunk(const char* name, const std::string& body)
{
    std::string bytes = name;
    putLittle(bytes, body.size(), 4);
    bytes += body;
    if (body.size() % 2 == 1)
        bytes += '\0';
    return bytes;
}

// A WAV file of a 1000 Hz tone: half of full scale on the left, a quarter on
// the right.
struct Wav {
    // The defaults make a plain file that is accepted, so a case names just what differs from it.
    explicit Wav(int code = 1, int depth = 16, int hz = 48000, int count = 1, double length = 0.5)
        : encoding(code), bits(depth), rate(hz), channels(count), seconds(length)
    {
    }
    // The arguments run against the file's order: the first goes after the format, the second
    // ahead of it. Both must be whole chunks, header and padding included, because bytes() joins
    // them in unchanged.
    Wav& with(const std::string& chunksBefore, const std::string& chunksFirst = "")
    {
        before = chunksBefore;
        first = chunksFirst;
        return *this;
    }

    int encoding;  // 1 PCM, 3 floats, 0xFFFE extensible (of PCM, or of floats with `floats`)
    int bits;
    int rate;
    int channels;
    double seconds;
    bool floats = false;
    std::string before;  // chunks between the format and the samples
    std::string first;   // chunks before the format

    // The body is 16 bytes for the plain encodings and 40 for the extensible one. Depths that are
    // not whole bytes round down in the block size: 12-bit mono gives 1, 4-bit mono gives 0.
    std::string formatBody() const
    {
        std::string body;
        putLittle(body, static_cast<std::uint64_t>(encoding), 2);
        putLittle(body, static_cast<std::uint64_t>(channels), 2);
        putLittle(body, static_cast<std::uint64_t>(rate), 4);
        putLittle(body, static_cast<std::uint64_t>(rate * channels * bits / 8), 4);
        putLittle(body, static_cast<std::uint64_t>(channels * bits / 8), 2);
        putLittle(body, static_cast<std::uint64_t>(bits), 2);
        if (encoding == 0xFFFE) {
            // The 22 bytes announced here are those written below: 2 for the valid bits, 4 for the
            // speaker mask, and 2 + 14 for the sub-format, whose first two bytes carry the real
            // encoding.
            putLittle(body, 22, 2);
            putLittle(body, static_cast<std::uint64_t>(bits), 2);
            putLittle(body, channels == 1 ? 4 : 3, 4);
            putLittle(body, floats ? 3 : 1, 2);
            // The length is given because the bytes contain zeros, at which a plain C string would
            // end.
            body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
        }
        return body;
    }

    // The result depends on the fields alone, so a test can call this again to get the very bytes
    // that bytes() put in the file.
    std::string samples() const
    {
        std::string body;
        // Rounded rather than truncated, so that a product such as 2.01 * 8000, if it falls just
        // under 16080 in floating point, does not lose a frame.
        const int frames = static_cast<int>(std::lround(seconds * rate));
        const bool isFloat = encoding == 3 || floats;
        for (int i = 0; i < frames; i++)
            for (int channel = 0; channel < channels; channel++) {
                const double value = (channel == 0 ? 0.5 : 0.25) * std::sin(2 * M_PI * 1000.0 * i / rate);
                if (isFloat && bits == 32) {
                    // Floats go in by their bit pattern; converting the value itself to an integer
                    // would leave 0.
                    const float single = static_cast<float>(value);
                    std::uint32_t word = 0;
                    std::memcpy(&word, &single, 4);
                    putLittle(body, word, 4);
                } else if (isFloat) {
                    std::uint64_t word = 0;
                    std::memcpy(&word, &value, 8);
                    putLittle(body, word, 8);
                } else if (bits == 8) {
                    // 8-bit WAV samples are unsigned with silence at 128, so the left tone swings
                    // between 64 and 192.
                    putLittle(body, static_cast<std::uint64_t>(128 + std::lround(value * 128)), 1);
                } else {
                    // Full scale is 2^(bits - 1): at 16 bits the left peak is 0.5 * 32768 = 16384,
                    // at 24 bits 4194304. A negative value cast to 64 unsigned bits keeps its
                    // two's complement form, so its low bytes are right at each depth. At 4 bits,
                    // bits / 8 is 0 and nothing is written.
                    const long scaled = std::lround(value * std::ldexp(1.0, bits - 1));
                    putLittle(body, static_cast<std::uint64_t>(scaled), bits / 8);
                }
            }
        return body;
    }

    std::string bytes() const
    {
        // The RIFF size counts from "WAVE" on, 8 less than the file's length. The default file has
        // 24000 frames of 2 bytes, so its size field is 4 + 24 + 8 + 48000 = 48036 and the file is
        // 48044 bytes long.
        const std::string body = "WAVE" + first + chunk("fmt ", formatBody()) + before + chunk("data", samples());
        std::string file = "RIFF";
        putLittle(file, body.size(), 4);
        return file + body;
    }
};

// What editors write beside the samples: a LIST chunk of an odd size, so
// followed by a pad byte.
const std::string oddList = chunk("LIST", std::string("INFOISFT\x06\x00\x00\x00" "Lavf\x00\x00" "ICMT\x03\x00\x00\x00" "ok\x00", 25));

class SoundFileTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(sdlLibrary(), nullptr) << "SDL did not load";
    }

    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a literal.
        char pattern[] = "/tmp/rally-sound-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_EQ(chdir(directory.c_str()), 0);
    }

    void TearDown() override
    {
        // The process leaves the directory before it is deleted, and if it cannot leave, the
        // directory stays.
        if (chdir("/") == 0)
            std::filesystem::remove_all(directory);
    }

    // The reader's answer for a file of these bytes.
    std::string read(const std::string& bytes, SoundSamples& sound)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the reader opens it. Opening it also empties what the case before wrote.
        std::ofstream("sound.wav", std::ios::binary) << bytes;
        return readSoundFile("sound.wav", *sdlLibrary(), sound);
    }

    std::string directory;
};

// The tone's pitch on `channel`, from its zero crossings away from its ends.
double pitch(const SoundSamples& sound, int channel)
{
    const std::size_t frames = sound.samples.size() / static_cast<std::size_t>(sound.channels);
    int crossings = 0;
    // 10 ms at 48 kHz, left out at both ends. The sound must have more than 960 frames, because
    // the unsigned subtraction in the result would wrap around otherwise.
    const std::size_t margin = 480;
    for (std::size_t i = margin + 1; i + margin < frames; i++) {
        const int before = sound.samples[(i - 1) * std::size_t(sound.channels) + std::size_t(channel)];
        const int now = sound.samples[i * std::size_t(sound.channels) + std::size_t(channel)];
        // Zero counts as positive, so a wave that touches zero on its way through is counted once.
        crossings += (before < 0) != (now < 0);
    }
    // Two crossings make a period. For 0.5 s, 24000 - 960 = 23040 frames last 0.48 s, and 960
    // crossings give 960 / 2 / 0.48 = 1000 Hz. One crossing more or less moves this by about 1 Hz.
    return crossings / 2.0 / (static_cast<double>(frames - 2 * margin) / 48000);
}

int peak(const SoundSamples& sound, int channel)
{
    int most = 0;
    for (std::size_t i = std::size_t(channel); i < sound.samples.size(); i += std::size_t(sound.channels))
        most = std::max(most, std::abs(int(sound.samples[i])));
    return most;
}

TEST_F(SoundFileTest, EveryCommonRateAndDepthIsTakenAtItsOwnPitchAndLength)
{
    struct TakenCase {
        const char* what;
        Wav wav;
    };
    Wav extensibleFloat(0xFFFE, 32, 32000, 2);
    // The constructor takes no such flag; without this line the case would be 32-bit PCM in an
    // extensible header.
    extensibleFloat.floats = true;
    const std::vector<TakenCase> cases = {
        {"16-bit at 48 kHz", Wav()},
        {"16-bit stereo at 48 kHz, 2 s", Wav(1, 16, 48000, 2, 2.0)},
        {"16-bit at 44.1 kHz", Wav(1, 16, 44100)},
        {"16-bit stereo at 44.1 kHz", Wav(1, 16, 44100, 2)},
        {"16-bit at 32 kHz", Wav(1, 16, 32000)},
        {"16-bit at 22.05 kHz", Wav(1, 16, 22050)},
        {"16-bit at 96 kHz", Wav(1, 16, 96000)},
        {"8-bit at 48 kHz", Wav(1, 8, 48000)},
        {"8-bit at 22.05 kHz", Wav(1, 8, 22050)},
        {"24-bit at 48 kHz", Wav(1, 24, 48000)},
        {"24-bit stereo at 96 kHz", Wav(1, 24, 96000, 2)},
        {"32-bit at 48 kHz", Wav(1, 32, 48000)},
        {"32-bit floats at 48 kHz", Wav(3, 32, 48000)},
        {"32-bit floats, stereo at 44.1 kHz", Wav(3, 32, 44100, 2)},
        {"extensible 24-bit at 44.1 kHz", Wav(0xFFFE, 24, 44100)},
        {"extensible floats, stereo at 32 kHz", extensibleFloat},
        {"16-bit at 48 kHz, an odd LIST chunk before its samples", Wav().with(oddList)},
        {"16-bit at 44.1 kHz, odd chunks before its format and its samples",
         Wav(1, 16, 44100).with(oddList, chunk("junk", "abc"))},
    };
    for (const TakenCase& taken : cases) {
        SoundSamples sound;
        // Stops the test on a refusal, since the measurements below need samples to work on.
        ASSERT_EQ(read(taken.wav.bytes(), sound), "") << taken.what;
        EXPECT_EQ(sound.channels, taken.wav.channels) << taken.what;
        // Its length at 48 kHz to within a millisecond, its pitch to 5 Hz:
        // taken at the wrong rate, 44.1 kHz would play 8 % higher and shorter.
        const double frames = static_cast<double>(sound.samples.size()) / sound.channels;
        EXPECT_NEAR(frames, taken.wav.seconds * 48000, 48) << taken.what;
        EXPECT_NEAR(pitch(sound, 0), 1000, 5) << taken.what;
        // Its level kept, whatever its depth.
        EXPECT_NEAR(peak(sound, 0), 16384, 400) << taken.what;
        // The right channel was written at half the left's level, so swapped or mixed channels
        // would show here.
        if (sound.channels == 2) {
            EXPECT_NEAR(pitch(sound, 1), 1000, 5) << taken.what;
            EXPECT_NEAR(peak(sound, 1), 8192, 300) << taken.what;
        }
    }
}

TEST_F(SoundFileTest, SixteenBitsAt48kHzAreTakenSampleForSample)
{
    // The odd LIST chunk stands right before the samples, so a reader that missed its pad byte
    // would look for the next header one byte early.
    const Wav wav = Wav(1, 16, 48000, 2, 0.25).with(oddList);
    SoundSamples sound;
    ASSERT_EQ(read(wav.bytes(), sound), "");
    const std::string samples = wav.samples();
    // The sizes must agree first, or the comparison below could read past the shorter buffer.
    ASSERT_EQ(sound.samples.size() * 2, samples.size());
    EXPECT_EQ(std::memcmp(sound.samples.data(), samples.data(), samples.size()), 0);
}

TEST_F(SoundFileTest, WhatCannotBeTakenIsRefusedWithItsLine)
{
    const std::string form = "; the game reads WAV files of 8, 16, 24 or 32-bit PCM or of 32-bit floats, at 8000 to "
                             "192000 Hz, mono or stereo";
    const std::string tooLong = "it is longer than the 2 s a sound may last";
    const std::string sound = Wav().bytes();
    std::string hugeFormat = sound;
    // The size field of the format chunk: 12 bytes of RIFF header, then 4 of the chunk's name.
    hugeFormat.replace(16, 4, "\xFF\xFF\xFF\xFF");
    std::string hugeList = Wav().with(oddList).bytes();
    // The LIST chunk also starts at byte 36. The file is kept to 10 bytes of its body, 54 in all,
    // and its size field at byte 40 then set to 0x00010000, or 65536.
    hugeList.resize(36 + 8 + 10);
    hugeList.replace(40, 4, std::string("\x00\x00\x01\x00", 4));
    // The samples' header starts at byte 36.
    const std::string cutInDataHeader = sound.substr(0, 36 + 6);
    const std::string cutInItsName = sound.substr(0, 36 + 2);
    struct RefusedCase {
        const char* what;
        std::string bytes;
        std::string line;
    };
    // The lengths are picked to catch a limit counted in the wrong unit. Mono of 2.5 s at 48 kHz
    // is 240000 bytes, under the 384000 of 2 s in stereo, and 2.01 s at 8 kHz is just 16080
    // frames, far fewer than 2 s at 48 kHz. The ADPCM file's data chunk is empty, yet the line
    // expected names its format, so the format has to be judged before missing samples are.
    const std::vector<RefusedCase> cases = {
        // The 2 s by the count of frames at the file's own rate and channels.
        {"mono, 2.5 s", Wav(1, 16, 48000, 1, 2.5).bytes(), tooLong},
        {"mono, 4.5 s", Wav(1, 16, 48000, 1, 4.5).bytes(), tooLong},
        {"stereo, 2.3 s", Wav(1, 16, 48000, 2, 2.3).bytes(), tooLong},
        {"stereo, 2.4 s", Wav(1, 16, 48000, 2, 2.4).bytes(), tooLong},
        {"8-bit mono at 22.05 kHz, 2.5 s", Wav(1, 8, 22050, 1, 2.5).bytes(), tooLong},
        {"mono at 8 kHz, 2.01 s", Wav(1, 16, 8000, 1, 2.01).bytes(), tooLong},
        // Chunks that claim more than the file holds, and a cut header.
        {"a format claiming 0xFFFFFFFF bytes", hugeFormat,
         "its chunk \"fmt \" claims 4294967295 bytes, past the file's end at byte " + std::to_string(sound.size())},
        {"a LIST chunk claiming 65536 bytes", hugeList,
         "its chunk \"LIST\" claims 65536 bytes, past the file's end at byte 54"},
        {"cut inside the samples' header", cutInDataHeader,
         "it is cut short inside the header of its samples (the \"data\" chunk), at byte 42"},
        {"cut inside the samples' chunk name", cutInItsName,
         "it is cut short inside the header of its samples (the \"data\" chunk), at byte 38"},
        {"cut inside the samples", sound.substr(0, 100), "it is cut short: 100 bytes where its header needs 48044"},
        {"no samples", sound.substr(0, 36), "it holds no samples"},
        {"samples before their format", std::string("RIFF\x04\x00\x00\x00WAVE", 12) + chunk("data", "abcd"),
         "its samples come before their format" + form},
        {"no format", std::string("RIFF\x04\x00\x00\x00WAVE", 12) + oddList, "it has no format" + form},
        // Encodings, depths, rates and channels that are not converted.
        {"ADPCM", Wav(2, 4, 48000).bytes(), "it holds 1 channel(s) of 4-bit non-PCM at 48000 Hz" + form},
        {"64-bit floats", Wav(3, 64, 48000).bytes(), "it holds 1 channel(s) of 64-bit floats at 48000 Hz" + form},
        {"12-bit PCM", Wav(1, 12, 48000).bytes(), "it holds 1 channel(s) of 12-bit PCM at 48000 Hz" + form},
        {"6 channels", Wav(1, 16, 48000, 6).bytes(), "it holds 6 channel(s) of 16-bit PCM at 48000 Hz" + form},
        {"4 kHz", Wav(1, 16, 4000).bytes(), "it holds 1 channel(s) of 16-bit PCM at 4000 Hz" + form},
        {"384 kHz", Wav(1, 16, 384000, 1, 0.1).bytes(), "it holds 1 channel(s) of 16-bit PCM at 384000 Hz" + form},
        {"not a WAV file", "RIFF and not much more", "it is not a WAV file" + form},
    };
    for (const RefusedCase& refused : cases) {
        SoundSamples samples;
        // The text is compared whole, with the scratch directory in it, as the file is named
        // relative to the current directory. A mismatch does not stop the loop, so the remaining
        // cases still run.
        EXPECT_EQ(read(refused.bytes, samples), "cannot read sound.wav in " + directory + ": " + refused.line)
            << refused.what;
    }
}

}  // namespace
