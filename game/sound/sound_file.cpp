#include "sound/sound_file.h"

#include "text/outside_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const int longestSeconds = 2;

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
    std::string fault;
    struct stat status = {};
    if (fstat(file, &status) != 0)
        fault = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        fault = std::string("it is ") + kindOfFile(status.st_mode) + ", not a sound file";
    else if (status.st_size > 48000 * 4 * longestSeconds + 65536)
        fault = "it is longer than the " + std::to_string(longestSeconds) + " s a sound may last";
    else {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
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
        bytes.resize(got);
    }
    close(file);
    return fault;
}

std::string parseWav(const std::vector<unsigned char>& bytes, SoundSamples& sound)
{
    const char* const form = "; the game reads WAV files of 16-bit PCM at 48000 Hz, mono or stereo";
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::string("it is not a WAV file") + form;
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + at;
        const std::size_t size = little(chunk + 4, 4);
        const std::size_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || body + 16 > bytes.size())
                return "its format is cut short";
            const std::uint32_t encoding = little(chunk + 8, 2);
            const std::uint32_t channels = little(chunk + 10, 2);
            const std::uint32_t rate = little(chunk + 12, 4);
            const std::uint32_t bits = little(chunk + 22, 2);
            // WAVE_FORMAT_EXTENSIBLE's sub-format is PCM's first two bytes.
            const bool pcm = encoding == 1 || (encoding == 0xFFFE && size >= 40 && body + 26 <= bytes.size() &&
                                               little(chunk + 32, 2) == 1);
            if (!pcm || bits != 16 || rate != 48000 || (channels != 1 && channels != 2))
                return "it holds " + std::to_string(channels) + " channel(s) of " + std::to_string(bits) + "-bit " +
                       (pcm ? "PCM" : "non-PCM") + " at " + std::to_string(rate) + " Hz" + form;
            sound.channels = static_cast<int>(channels);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return std::string("its samples come before their format") + form;
            if (body + size > bytes.size())
                return "it is cut short: " + std::to_string(bytes.size()) + " bytes where its header needs " +
                       std::to_string(body + size);
            const std::size_t count = size / 2;
            if (count == 0 || count % static_cast<std::size_t>(sound.channels) != 0)
                return "it holds no whole sample";
            sound.samples.resize(count);
            for (std::size_t i = 0; i < count; i++)
                sound.samples[i] = static_cast<std::int16_t>(little(bytes.data() + body + 2 * i, 2));
            return "";
        }
        at = body + size + (size & 1);
    }
    return haveFormat ? "it holds no samples" : std::string("it has no format") + form;
}

}  // namespace

std::string readSoundFile(const char* fileName, SoundSamples& sound)
{
    const std::string where = std::string(fileName) + " in " + workingDirectoryText();
    std::vector<unsigned char> bytes;
    std::string fault = readWhole(fileName, bytes);
    if (fault.empty())
        fault = parseWav(bytes, sound);
    return fault.empty() ? "" : "cannot read " + where + ": " + fault;
}
