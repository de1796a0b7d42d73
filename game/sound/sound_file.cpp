/*
 * Loads a short WAV file into memory, checks it chunk by chunk and delivers its samples as 16-bit
 * ones at 48 kHz. readSoundFile() has readWhole() fetch the bytes; parseWav() then finds the
 * format and the samples, and convert() fills the result, by a plain copy or through SDL. Each
 * step returns an empty text on success and otherwise the reason, which travels up until
 * readSoundFile() puts the file's name and folder before it.
 */
#include "sound/sound_file.h"

#include "sdl/sdl_library.h"
#include "text/outside_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Limits both the file's size, before reading, and the count of frames, once the rate is known.
const int longestSeconds = 2;
const int mixRate = 48000;
const std::uint32_t lowestRate = 8000;
const std::uint32_t highestRate = 192000;
// The largest file a sound of at most 2 s makes (stereo 32-bit samples at the
// highest rate), with room for the chunks that editors add; a larger one is
// not read at all.
const long largestFile = long(highestRate) * 2 * 4 * longestSeconds + 65536;

const char* const form =
    "; the game reads WAV files of 8, 16, 24 or 32-bit PCM or of 32-bit floats, at 8000 to 192000 Hz, mono or stereo";

// Puts together a number stored lowest byte first, whatever the machine's own byte order, by going
// from the last byte to the first: 44 AC 00 00 gives 0xAC44, that is 44100. `size` may be at most
// 4, and the caller makes sure that the bytes are there.
std::uint32_t little(const unsigned char* bytes, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; i--)
        value = (value << 8) | bytes[i];
    return value;
}

// The whole file, which is small or refused: "" or why not.
std::string readWhole(const char* fileName, std::vector<unsigned char>& bytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int file = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0)
        return std::strerror(errno);
    // From here on a failure is kept in `fault` instead of returned, so that each path reaches the
    // close() below.
    std::string fault;
    struct stat status = {};
    if (fstat(file, &status) != 0)
        fault = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        fault = std::string("it is ") + kindOfFile(status.st_mode) + ", not a sound file";
    else if (status.st_size > largestFile)
        fault = "at " + std::to_string(status.st_size) + " bytes it is larger than any sound of at most " +
                std::to_string(longestSeconds) + " s";
    else {
        // The size is what fstat() told; the file may still shrink while it is read, so `got`
        // counts what really arrived.
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            // One read() may bring fewer bytes than asked for, hence the loop, which goes on where
            // the last one ended.
            const ssize_t now = read(file, bytes.data() + got, bytes.size() - got);
            if (now < 0 && errno == EINTR)
                continue;
            if (now < 0) {
                fault = std::strerror(errno);
                break;
            }
            if (now == 0)
                break;
            got += static_cast<std::size_t>(now);
        }
        // Drops the tail that was never filled. A file that ended early is no fault here:
        // parseWav() finds what its chunks lack.
        bytes.resize(got);
    }
    close(file);
    return fault;
}

// What the format chunk says of the samples.
struct Format {
    // Set by parseWav() after its checks, so convert() can rely on one or two channels, 1 to 4
    // bytes a sample and a rate that fits an int.
    int channels = 1;
    std::uint32_t rate = 0;
    int bytesPerSample = 2;
    bool floats = false;
};

// The samples of `frames` frames at `body`, as the game mixes them: copied
// when they are 16-bit at 48 kHz already, else converted by SDL.
std::string convert(const unsigned char* body, std::size_t frames, const Format& format, const SdlLibrary& sdl,
                    SoundSamples& sound)
{
    sound.channels = format.channels;
    // Samples, not frames: 1000 stereo frames are 2000 samples.
    const std::size_t count = frames * static_cast<std::size_t>(format.channels);
    if (!format.floats && format.bytesPerSample == 2 && format.rate == mixRate) {
        sound.samples.resize(count);
        // The cast brings the sign back: the bytes FF FF are 65535 from little() and -1 as a
        // sample.
        for (std::size_t i = 0; i < count; i++)
            sound.samples[i] = static_cast<std::int16_t>(little(body + 2 * i, 2));
        return "";
    }
    // SDL has no 24-bit samples: those go as 32-bit ones.
    SDL_AudioFormat from = AUDIO_S16LSB;
    // SDL converts in place, so it gets a copy that it may overwrite and that can grow.
    std::vector<Uint8> in;
    if (format.floats) {
        from = AUDIO_F32LSB;
        in.resize(count * 4);
        for (std::size_t i = 0; i < count; i++) {
            const std::uint32_t bits = little(body + 4 * i, 4);
            float value = 0;
            std::memcpy(&value, &bits, 4);
            // What SDL's converter would turn into undefined integers.
            if (!std::isfinite(value))
                value = 0;
            std::memcpy(in.data() + 4 * i, &value, 4);
        }
    } else if (format.bytesPerSample == 3) {
        from = AUDIO_S32SYS;
        in.resize(count * 4);
        for (std::size_t i = 0; i < count; i++) {
            // The shift moves the 24-bit sign bit to the top of the 32: 0x800000, the lowest
            // value, becomes 0x80000000, again the lowest. The number is then stored in the
            // machine's own order, hence AUDIO_S32SYS above.
            const std::uint32_t value = little(body + 3 * i, 3) << 8;
            std::memcpy(in.data() + 4 * i, &value, 4);
        }
    } else {
        // 8-bit PCM in a WAV file is unsigned, with silence at 128; the wider depths are signed.
        from = format.bytesPerSample == 1 ? AUDIO_U8 : format.bytesPerSample == 2 ? AUDIO_S16LSB : AUDIO_S32LSB;
        in.assign(body, body + count * static_cast<std::size_t>(format.bytesPerSample));
    }
    const Uint8 channels = static_cast<Uint8>(format.channels);
    SDL_AudioCVT converter{};
    // The channels are the same on both sides, so a stereo sound stays stereo. A result of 0 is no
    // error: it means that nothing needs converting.
    if (sdl.buildAudioCvt(&converter, from, channels, static_cast<int>(format.rate), AUDIO_S16SYS, channels,
                          mixRate) < 0)
        return "SDL cannot convert its samples to 16 bits at 48000 Hz (" + quotedText(sdl.getError(), '\0') + ")";
    const std::size_t length = in.size();
    // The conversion may need more room on its way than its input takes: `len_mult` times as much.
    // The buffer must grow before its address goes to the converter, as resize() can move it,
    // while `len` stays the length of the input.
    in.resize(length * static_cast<std::size_t>(std::max(1, converter.len_mult)));
    converter.buf = in.data();
    converter.len = static_cast<int>(length);
    if (converter.needed && sdl.convertAudio(&converter) != 0)
        return "SDL cannot convert its samples to 16 bits at 48000 Hz (" + quotedText(sdl.getError(), '\0') + ")";
    // `len_cvt` is the length after the conversion, usually less than the enlarged buffer.
    const std::size_t converted = converter.needed ? static_cast<std::size_t>(converter.len_cvt) : length;
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(format.channels);
    // The division rounds down to whole frames: 4002 bytes of stereo, at 4 bytes a frame, give
    // 1000 frames and so 2000 samples.
    sound.samples.resize(converted / frameBytes * static_cast<std::size_t>(format.channels));
    std::memcpy(sound.samples.data(), in.data(), sound.samples.size() * 2);
    if (sound.samples.empty())
        return "it holds no whole sample";
    return "";
}

// Walks the chunks from byte 12, after the RIFF header, whose own size field is not looked at.
// Chunks of other names are skipped, the format is remembered, and the first "data" chunk ends the
// walk: whatever follows it is ignored.
std::string parseWav(const std::vector<unsigned char>& bytes, const SdlLibrary& sdl, SoundSamples& sound)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::string("it is not a WAV file") + form;
    bool haveFormat = false;
    Format format;
    std::size_t at = 12;
    while (at < bytes.size()) {
        const unsigned char* chunk = bytes.data() + at;
        // Fewer than 4 bytes may be left at the end of the file, so the name is cut to what is
        // there.
        const std::string name = quotedText(std::string(reinterpret_cast<const char*>(chunk),
                                                        std::min<std::size_t>(4, bytes.size() - at)));
        if (at + 8 > bytes.size()) {
            // A name cut short counts as "data" as far as it goes: "da" at the file's end is taken
            // for the samples' header.
            const bool samples = std::memcmp(chunk, "data", std::min<std::size_t>(4, bytes.size() - at)) == 0;
            return "it is cut short inside the header of " +
                   (samples ? std::string("its samples (the \"data\" chunk)") : "its chunk " + name) + ", at byte " +
                   std::to_string(bytes.size());
        }
        const std::size_t size = little(chunk + 4, 4);
        const std::size_t body = at + 8;
        const bool isData = std::memcmp(chunk, "data", 4) == 0;
        // The samples are let through here, since their own check below has a plainer message, and
        // a missing format is to be reported first.
        if (!isData && body + size > bytes.size())
            return "its chunk " + name + " claims " + std::to_string(size) + " bytes, past the file's end at byte " +
                   std::to_string(bytes.size());
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below take up the chunk's first 16 bytes, at 8 to 23 counted from
            // its header.
            if (size < 16)
                return "its format is cut short";
            const std::uint32_t encoding = little(chunk + 8, 2);
            const std::uint32_t channels = little(chunk + 10, 2);
            const std::uint32_t rate = little(chunk + 12, 4);
            const std::uint32_t frameBytes = little(chunk + 20, 2);
            const std::uint32_t bits = little(chunk + 22, 2);
            // WAVE_FORMAT_EXTENSIBLE's sub-format starts with PCM's or float's
            // own code.
            const std::uint32_t kind = encoding == 0xFFFE && size >= 40 ? little(chunk + 32, 2) : encoding;
            const bool pcm = kind == 1, floats = kind == 3;
            const bool depth = pcm ? bits == 8 || bits == 16 || bits == 24 || bits == 32 : floats && bits == 32;
            // `frameBytes` must agree with the rest: 16-bit stereo needs 2 * 16 / 8 = 4. convert()
            // steps through the samples by channels and depth alone.
            if (!depth || rate < lowestRate || rate > highestRate || (channels != 1 && channels != 2) ||
                frameBytes != channels * bits / 8)
                return "it holds " + std::to_string(channels) + " channel(s) of " + std::to_string(bits) + "-bit " +
                       (pcm ? "PCM" : floats ? "floats" : "non-PCM") + " at " + std::to_string(rate) + " Hz" + form;
            format.channels = static_cast<int>(channels);
            format.rate = rate;
            format.bytesPerSample = static_cast<int>(bits / 8);
            format.floats = floats;
            haveFormat = true;
        } else if (isData) {
            // Without the format the size of a frame is unknown, so the order of the two chunks
            // matters.
            if (!haveFormat)
                return std::string("its samples come before their format") + form;
            if (body + size > bytes.size())
                return "it is cut short: " + std::to_string(bytes.size()) + " bytes where its header needs " +
                       std::to_string(body + size);
            // Its length in frames at its own rate, whatever their size.
            const std::size_t frames = size / (static_cast<std::size_t>(format.channels * format.bytesPerSample));
            if (frames == 0)
                return "it holds no whole sample";
            // At 44100 Hz the limit is 88200 frames; exactly that many still pass.
            if (frames > std::size_t(longestSeconds) * format.rate)
                return "it is longer than the " + std::to_string(longestSeconds) + " s a sound may last";
            return convert(bytes.data() + body, frames, format, sdl, sound);
        }
        // A chunk of an odd size is followed by a pad byte.
        at = body + size + (size & 1);
    }
    // The chunks ran out before any samples came.
    return haveFormat ? "it holds no samples" : std::string("it has no format") + form;
}

}  // namespace

// Use `sound` only when the returned text is empty: convert() sets its channels before SDL may
// still refuse the samples.
std::string readSoundFile(const char* fileName, const SdlLibrary& sdl, SoundSamples& sound)
{
    const std::string where = std::string(fileName) + " in " + workingDirectoryText();
    std::vector<unsigned char> bytes;
    std::string fault = readWhole(fileName, bytes);
    if (fault.empty())
        fault = parseWav(bytes, sdl, sound);
    return fault.empty() ? "" : "cannot read " + where + ": " + fault;
}
