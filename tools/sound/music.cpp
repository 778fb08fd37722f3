// The sample music tracks.
#include "tools/sound/music.h"

#include "tools/sound/wavfile.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// KtMusicSamples splits this into four equal chords of 5 seconds each.
constexpr uint32_t kSeconds = 20;
constexpr double kPi = 3.14159265358979323846;

// Semitone steps of each track's four chords (root, third, fifth above
// the chord's root), the chords' roots above the base tone.
struct Progression {
    int roots[4];
    int third[4];
};

// The row here and the entry in kBase are both picked by track minus ktMUSICFIRST, so a wider
// track range needs a new entry in both tables. A third of 4 steps makes a major chord, 3 steps a
// minor one.
const Progression kProgressions[5] = {
    {{0, 5, 7, 3}, {4, 4, 4, 3}},    // 2
    {{0, 8, 3, 10}, {3, 4, 4, 4}},   // 3
    {{0, 7, 9, 5}, {4, 4, 3, 4}},    // 4
    {{0, 3, 5, 7}, {3, 4, 3, 4}},    // 5
    {{0, 9, 5, 7}, {4, 3, 4, 4}},    // 6, the menus'
};

const float kBase[5] = {55.0f, 61.74f, 65.41f, 73.42f, 82.41f};

// Equal temperament: 12 steps double the frequency, and 7 steps give about 1.498 times it, the
// fifth.
double Semitones(double hz, int steps) { return hz * std::pow(2.0, steps / 12.0); }

}  // namespace

float KtMusicBaseTone(int32_t track) {
    if (track < ktMUSICFIRST || track > ktMUSICLAST) return 0.0f;
    return kBase[track - ktMUSICFIRST];
}

std::vector<int16_t> KtMusicSamples(int32_t track) {
    if (track < ktMUSICFIRST || track > ktMUSICLAST) return {};
    const Progression& p = kProgressions[track - ktMUSICFIRST];
    const double base = KtMusicBaseTone(track);
    const uint32_t frames = ktMUSICRATE * kSeconds;
    const uint32_t chordFrames = frames / 4;
    std::vector<int16_t> out(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        // With 441000 frames a chord has exactly 110250, so the index ends at 3 by itself. The
        // clamp keeps it inside the tables if the length stops being a multiple of four.
        const uint32_t chord = i / chordFrames < 4 ? i / chordFrames : 3;
        const double t = double(i) / ktMUSICRATE;
        const double inChord = double(i - chord * chordFrames) / chordFrames;
        // Each chord swells in and out, so that the loop joins smoothly.
        const double envelope = std::sin(kPi * inChord);
        // The chord sits two octaves above the bass. For track 2's second chord, 55 * 4 = 220 Hz
        // raised by 5 steps is about 293.7 Hz, with the third near 370 Hz and the fifth near 440
        // Hz. The pitch jumps only where the envelope is zero.
        const double root = Semitones(base * 4.0, p.roots[chord]);
        const double a = std::sin(2 * kPi * root * t);
        const double b = std::sin(2 * kPi * Semitones(root, p.third[chord]) * t);
        const double c = std::sin(2 * kPi * Semitones(root, 7) * t);
        const double bass = std::sin(2 * kPi * base * t);
        // The weights add up to 0.83, so the sum cannot leave the 16-bit range. The right channel
        // swaps the weights of root and fifth, which spreads the chord across the stereo field.
        const double left = 0.35 * bass + envelope * (0.22 * a + 0.16 * b + 0.10 * c);
        const double right = 0.35 * bass + envelope * (0.10 * a + 0.16 * b + 0.22 * c);
        out[size_t(i) * 2] = int16_t(std::lround(left * 32767.0));
        out[size_t(i) * 2 + 1] = int16_t(std::lround(right * 32767.0));
    }
    return out;
}

std::vector<uint8_t> KtMusicFile(int32_t track) {
    const std::vector<int16_t> samples = KtMusicSamples(track);
    if (samples.empty()) return {};
    // The writer counts frames, not values, hence the halving.
    return KtWavWrite(ktWAVIMAADPCM, 2, ktMUSICRATE, 16, samples.data(), uint32_t(samples.size() / 2));
}

int KtMusicWrite(const char* folder, const char** error) {
    std::string dir = folder ? folder : ".";
    if (!dir.empty() && dir.back() != '/') dir += '/';
    dir += "music/";
    std::error_code ignored;
    // An error here is not reported at once: without the folder, KtWavSave cannot open its file
    // and the loop below returns 0.
    std::filesystem::create_directories(dir, ignored);
    for (int32_t track = ktMUSICFIRST; track <= ktMUSICLAST; ++track) {
        char name[32];
        std::snprintf(name, sizeof name, "track%02d.wav", int(track));
        if (!KtWavSave((dir + name).c_str(), KtMusicFile(track))) {
            if (error) *error = "cannot write the music tracks";
            return 0;
        }
    }
    return 1;
}
