// make_sounds: writes rally's four sounds as 16-bit PCM WAV files, 48 kHz,
// mono, into OUTPUT_DIR: wall.wav (the ball turning at the top or bottom
// edge), return.wav (a paddle sending it back), goal.wav (a point scored)
// and won.wav (a match won).
//
//   usage: make_sounds OUTPUT_DIR
//
// Each is a few partials under an envelope that rises over 3 ms and falls to
// exactly zero at its end, so that neither end clicks, and peaks at half of
// full scale, so that a few at once in the game's mixer still do not clip.
// They differ in pitch and length: wall a short high knock, return a
// brighter, longer tap, goal a falling two-note call, won a rising call of
// three notes that holds the last.
//
// Only additions and multiplications of doubles (the sine is the program's
// own series), so every run on every machine writes the very same bytes; the
// committed assets/sounds/ must equal this program's output.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// sin(x) for any x: reduced to [-pi, pi] by whole turns, then a series long
// enough for 16-bit samples.
double ownSin(double x)
{
    const double turn = 2 * kPi;
    const long turns = static_cast<long>(x / turn);
    x -= static_cast<double>(turns) * turn;
    if (x > kPi)
        x -= turn;
    if (x < -kPi)
        x += turn;
    double term = x, sum = x;
    const double square = x * x;
    for (int n = 1; n < 14; n++) {
        term *= -square / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

struct Partial {
    double startHz;
    double endHz;  // the pitch glides linearly from startHz to endHz
    double level;
};

struct Tone {
    std::vector<Partial> partials;
    double fromSeconds;
    double seconds;
    double decay;  // how fast it dies away: the envelope's exponent per second, as a product
};

// The envelope: a 3 ms rise, an exponential-like fall (a power series, to
// stay with + and *), and a last 8 ms that takes it to exactly zero.
double envelope(double t, double seconds, double decay)
{
    const double rise = 0.003, tail = 0.008;
    double level = 1.0;
    if (t < rise)
        level = t / rise;
    // (1 - t / seconds)^decay by repeated multiplication of the linear fall.
    const double fall = 1.0 - t / seconds;
    double shaped = 1.0;
    for (int i = 0; i < static_cast<int>(decay); i++)
        shaped *= fall;
    level *= shaped;
    if (t > seconds - tail)
        level *= (seconds - t) / tail;
    return level < 0 ? 0 : level;
}

std::vector<std::int16_t> render(const std::vector<Tone>& tones, double seconds)
{
    const int count = static_cast<int>(seconds * kRate);
    std::vector<double> mix(static_cast<std::size_t>(count), 0.0);
    for (const Tone& tone : tones) {
        const int first = static_cast<int>(tone.fromSeconds * kRate);
        const int length = static_cast<int>(tone.seconds * kRate);
        for (const Partial& partial : tone.partials) {
            double phase = 0;
            for (int i = 0; i < length && first + i < count; i++) {
                const double t = static_cast<double>(i) / kRate;
                const double hz = partial.startHz + (partial.endHz - partial.startHz) * (t / tone.seconds);
                phase += 2 * kPi * hz / kRate;
                mix[static_cast<std::size_t>(first + i)] +=
                    partial.level * envelope(t, tone.seconds, tone.decay) * ownSin(phase);
            }
        }
    }
    // Peak at half of full scale.
    double peak = 0;
    for (double value : mix)
        peak = value > peak ? value : (-value > peak ? -value : peak);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
        const double scaled = mix[static_cast<std::size_t>(i)] / peak * 16384.0;
        samples[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(scaled < 0 ? -static_cast<int>(-scaled + 0.5) : static_cast<int>(scaled + 0.5));
    }
    return samples;
}

void putLittle(std::string& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; i++)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples)
{
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::string bytes = "RIFF";
    putLittle(bytes, 36 + dataSize, 4);
    bytes += "WAVEfmt ";
    putLittle(bytes, 16, 4);
    putLittle(bytes, 1, 2);  // PCM
    putLittle(bytes, 1, 2);  // mono
    putLittle(bytes, kRate, 4);
    putLittle(bytes, kRate * 2, 4);
    putLittle(bytes, 2, 2);
    putLittle(bytes, 16, 2);
    bytes += "data";
    putLittle(bytes, dataSize, 4);
    for (std::int16_t sample : samples)
        putLittle(bytes, static_cast<std::uint16_t>(sample), 2);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_sounds OUTPUT_DIR\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code error;
    std::filesystem::create_directories(out, error);

    // The wall: a dull knock around 520 Hz, 70 ms.
    const std::vector<Tone> wall = {{{{520, 480, 1.0}, {1040, 960, 0.25}}, 0.0, 0.07, 3}};
    // The return: a bright tap at 1040 Hz with a hollow body, 110 ms.
    const std::vector<Tone> paddleReturn = {{{{1040, 1040, 1.0}, {2080, 2080, 0.3}, {3120, 3120, 0.1}}, 0.0, 0.11, 4}};
    // The goal: two falling notes, 660 then 440 Hz, 260 ms in all.
    const std::vector<Tone> goal = {{{{660, 640, 1.0}, {1320, 1280, 0.2}}, 0.0, 0.10, 2},
                                    {{{440, 420, 1.0}, {880, 840, 0.2}}, 0.09, 0.17, 2}};

    // The win: three rising notes, 523, 659 and 784 Hz, the last held, 700 ms
    // in all; it starts as the goal's call ends.
    const std::vector<Tone> won = {{{{523, 523, 1.0}, {1046, 1046, 0.25}}, 0.26, 0.12, 2},
                                   {{{659, 659, 1.0}, {1318, 1318, 0.25}}, 0.37, 0.12, 2},
                                   {{{784, 784, 1.0}, {1568, 1568, 0.25}, {2352, 2352, 0.08}}, 0.48, 0.48, 3}};

    const bool written = writeWav(out / "wall.wav", render(wall, 0.07)) &&
                         writeWav(out / "return.wav", render(paddleReturn, 0.11)) &&
                         writeWav(out / "goal.wav", render(goal, 0.26)) &&
                         writeWav(out / "won.wav", render(won, 0.96));
    if (!written) {
        std::cerr << "make_sounds: cannot write the sounds in " << out << "\n";
        return 1;
    }
    return 0;
}
