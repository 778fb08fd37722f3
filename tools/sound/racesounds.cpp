// The race's sample sounds.
#include "tools/sound/racesounds.h"

#include "engine/libraries/libraries.h"
#include "tools/sound/wavfile.h"
#include "world/sound/sounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = double(ktRACESOUNDRATE);

// A small generator of the same noise every run.
struct Noise {
    uint32_t state;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return double(int32_t(state >> 8) - (1 << 23)) / double(1 << 23);
    }
};

enum Kind {
    kTone,    // a falling or rising tone of a few harmonics
    kNoise,   // filtered noise
    kMotor,   // a loop of harmonics of rate / period
    kBreeze,  // filtered noise made into a loop
    kChirps,  // short high sweeps
    kWord,    // syllables of a voiced buzz
};

struct Recipe {
    const char* name;
    Kind kind;
    double a;        // tone: start hertz; noise: filter (0..1); motor: period in frames; word: pitch
    double b;        // tone: end hertz; noise: decay per second; motor: cycles; word: syllables
    double seconds;  // tone, noise, chirps, breeze, word
    uint32_t seed;
    double level;
};

const Recipe kRecipes[] = {
    // effects
    {"scrape.wav", kNoise, 0.55, 2.0, 0.6, 11, 0.55},
    {"skid.wav", kTone, 1250.0, 1150.0, 0.5, 12, 0.35},
    {"brake2.wav", kTone, 2100.0, 1800.0, 0.4, 13, 0.30},
    {"engrev.wav", kMotor, 200.0, 60.0, 0.0, 14, 0.50},  // 110.25 Hz, 60 cycles
    {"scrapst2.wav", kNoise, 0.35, 3.0, 0.5, 15, 0.55},
    {"scrapehg.wav", kNoise, 0.15, 2.5, 0.5, 16, 0.60},
    {"scrapemt.wav", kNoise, 0.80, 2.5, 0.5, 17, 0.45},
    {"scrapewd.wav", kNoise, 0.25, 3.5, 0.5, 18, 0.55},
    {"crashbrk.wav", kNoise, 0.70, 6.0, 0.7, 19, 0.80},
    {"crashbsh.wav", kNoise, 0.20, 7.0, 0.6, 20, 0.80},
    {"crashmet.wav", kTone, 420.0, 380.0, 0.8, 21, 0.70},
    {"crashwd.wav", kNoise, 0.10, 8.0, 0.6, 22, 0.85},
    {"engrevrb.wav", kMotor, 160.0, 75.0, 0.0, 23, 0.45},  // 137.8 Hz, 75 cycles
    {"suspens.wav", kTone, 90.0, 60.0, 0.3, 24, 0.60},
    {"crunch1.wav", kNoise, 0.30, 12.0, 0.3, 25, 0.80},
    {"crunch2.wav", kNoise, 0.40, 11.0, 0.3, 26, 0.80},
    {"crunch3.wav", kNoise, 0.50, 10.0, 0.3, 27, 0.80},
    {"crunch4.wav", kNoise, 0.60, 9.0, 0.3, 28, 0.80},
    {"bodyland.wav", kTone, 70.0, 45.0, 0.25, 29, 0.85},
    {"screamm.wav", kWord, 180.0, 1.0, 0.8, 30, 0.60},
    {"screamf.wav", kWord, 330.0, 1.0, 0.8, 31, 0.60},
    // speech
    {"checkpnt.wav", kWord, 130.0, 2.0, 0.7, 40, 0.60},
    {"three.wav", kWord, 140.0, 1.0, 0.45, 41, 0.60},
    {"two.wav", kWord, 135.0, 1.0, 0.4, 42, 0.60},
    {"one.wav", kWord, 130.0, 1.0, 0.4, 43, 0.60},
    {"go.wav", kWord, 160.0, 1.0, 0.5, 44, 0.70},
    {"firstpl.wav", kWord, 135.0, 3.0, 0.8, 45, 0.60},
    {"catchup.wav", kWord, 125.0, 2.0, 0.6, 46, 0.60},
    {"finallp.wav", kWord, 130.0, 3.0, 0.8, 47, 0.60},
    {"gold.wav", kWord, 150.0, 1.0, 0.45, 48, 0.60},
    {"silver.wav", kWord, 145.0, 2.0, 0.55, 49, 0.60},
    {"bronze.wav", kWord, 140.0, 1.0, 0.5, 50, 0.60},
    {"wrongway.wav", kWord, 120.0, 2.0, 0.7, 51, 0.60},
    {"goodmv.wav", kWord, 140.0, 3.0, 0.8, 52, 0.60},
    {"winner.wav", kWord, 155.0, 2.0, 0.6, 53, 0.70},
    {"loser.wav", kWord, 115.0, 2.0, 0.6, 54, 0.60},
    {"bluck.wav", kWord, 120.0, 2.0, 0.6, 55, 0.60},
    {"timeout.wav", kWord, 125.0, 2.0, 0.7, 56, 0.60},
    // the sample track's own
    {"windalp2.wav", kBreeze, 0.04, 0.0, 3.0, 60, 0.50},
    {"birds.wav", kChirps, 0.0, 0.0, 2.0, 61, 0.40},
    {"brook.wav", kBreeze, 0.35, 0.0, 2.0, 62, 0.40},
    {"mill.wav", kMotor, 441.0, 100.0, 0.0, 63, 0.40},  // 50 Hz, 2 s
};

const Recipe* findRecipe(const char* name) {
    if (!name) return nullptr;
    for (const Recipe& r : kRecipes)
        if (std::strcmp(r.name, name) == 0) return &r;
    return nullptr;
}

int16_t toSample(double v) {
    if (v > 1.0) v = 1.0;
    if (v < -1.0) v = -1.0;
    return int16_t(std::lround(v * 32767.0));
}

// Attack of 5 ms, then the exponential decay per second (0: none), and a
// fade over the last 20 ms.
double envelope(uint32_t i, uint32_t frames, double decay) {
    const double t = double(i) / kRate;
    const double attack = std::min(1.0, t / 0.005);
    const double tail = std::min(1.0, double(frames - i) / (0.02 * kRate));
    return attack * tail * (decay > 0.0 ? std::exp(-decay * t) : 1.0);
}

std::vector<int16_t> tone(const Recipe& r) {
    const uint32_t frames = uint32_t(r.seconds * kRate);
    std::vector<int16_t> out(frames);
    double phase = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double f = r.a + (r.b - r.a) * double(i) / double(frames);
        phase += 2.0 * kPi * f / kRate;
        const double v = 0.6 * std::sin(phase) + 0.25 * std::sin(2.0 * phase) + 0.15 * std::sin(3.0 * phase);
        out[i] = toSample(r.level * envelope(i, frames, 3.0) * v);
    }
    return out;
}

std::vector<int16_t> noise(const Recipe& r) {
    const uint32_t frames = uint32_t(r.seconds * kRate);
    std::vector<int16_t> out(frames);
    Noise n{r.seed};
    double low = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
        low += r.a * (n.Next() - low);
        out[i] = toSample(r.level * envelope(i, frames, r.b) * low / std::sqrt(r.a));
    }
    return out;
}

// Whole cycles of the period: the last frame runs on into the first.
std::vector<int16_t> motor(const Recipe& r) {
    const uint32_t period = uint32_t(r.a);
    const uint32_t frames = period * uint32_t(r.b);
    std::vector<int16_t> out(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double p = 2.0 * kPi * double(i % period) / double(period);
        const double v = 0.5 * std::sin(p) + 0.25 * std::sin(2.0 * p + 0.3) + 0.15 * std::sin(3.0 * p + 1.1) +
                         0.10 * std::sin(5.0 * p + 2.0);
        out[i] = toSample(r.level * v);
    }
    return out;
}

// Noise of the loop's length and a crossfade more: the crossfade's end is
// blended into the start, so that the last frame leads into the first.
std::vector<int16_t> breeze(const Recipe& r) {
    const uint32_t frames = uint32_t(r.seconds * kRate);
    const uint32_t fade = uint32_t(0.25 * kRate);
    std::vector<double> raw(frames + fade);
    Noise n{r.seed};
    double low = 0.0, slow = 0.0;
    for (double& v : raw) {
        low += r.a * (n.Next() - low);
        slow += 0.0002 * (n.Next() - slow);
        v = low / std::sqrt(r.a) * (0.7 + 10.0 * slow);
    }
    std::vector<int16_t> out(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        double v = raw[i];
        if (i < fade) {
            const double w = double(i) / double(fade);
            v = raw[i] * w + raw[frames + i] * (1.0 - w);
        }
        out[i] = toSample(r.level * v);
    }
    return out;
}

std::vector<int16_t> chirps(const Recipe& r) {
    const uint32_t frames = uint32_t(r.seconds * kRate);
    std::vector<int16_t> out(frames);
    Noise n{r.seed};
    const uint32_t chirp = uint32_t(0.08 * kRate);
    uint32_t start = uint32_t(0.1 * kRate);
    while (start + chirp < frames) {
        const double from = 2600.0 + 900.0 * n.Next(), to = from + 1200.0 + 400.0 * n.Next();
        double phase = 0.0;
        for (uint32_t i = 0; i < chirp; ++i) {
            const double f = from + (to - from) * double(i) / double(chirp);
            phase += 2.0 * kPi * f / kRate;
            const double e = std::sin(kPi * double(i) / double(chirp));
            out[start + i] = toSample(r.level * e * std::sin(phase));
        }
        start += chirp + uint32_t((0.12 + 0.1 * (n.Next() + 1.0)) * kRate);
    }
    return out;
}

// Syllables of a buzz at the pitch (falling a little through each) with
// two vowel-like bands of harmonics.
std::vector<int16_t> word(const Recipe& r) {
    const uint32_t frames = uint32_t(r.seconds * kRate);
    const int32_t syllables = int32_t(r.b);
    std::vector<int16_t> out(frames);
    Noise n{r.seed};
    double formants[4][2];
    for (auto& f : formants) {
        f[0] = 500.0 + 300.0 * n.Next();
        f[1] = 1500.0 + 500.0 * n.Next();
    }
    double phase = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double at = double(i) / double(frames) * syllables;
        const int32_t s = std::min(int32_t(at), syllables - 1);
        const double in = at - s;
        const double pitch = r.a * (1.1 - 0.2 * in);
        phase += 2.0 * kPi * pitch / kRate;
        double v = 0.0;
        for (int h = 1; h <= 20; ++h) {
            const double f = pitch * h;
            const double d0 = (f - formants[s % 4][0]) / 200.0, d1 = (f - formants[s % 4][1]) / 300.0;
            v += (std::exp(-d0 * d0) + 0.5 * std::exp(-d1 * d1) + 0.05) * std::sin(h * phase) / 3.0;
        }
        out[i] = toSample(r.level * std::sin(kPi * in) * v);
    }
    return out;
}

}  // namespace

std::vector<int16_t> KtRaceSoundSamples(const char* name) {
    const Recipe* r = findRecipe(name);
    if (!r) return {};
    switch (r->kind) {
        case kTone: return tone(*r);
        case kNoise: return noise(*r);
        case kMotor: return motor(*r);
        case kBreeze: return breeze(*r);
        case kChirps: return chirps(*r);
        case kWord: return word(*r);
    }
    return {};
}

std::vector<uint8_t> KtRaceSoundFile(const char* name) {
    const std::vector<int16_t> samples = KtRaceSoundSamples(name);
    if (samples.empty()) return {};
    return KtWavWrite(ktWAVPCM, 1, ktRACESOUNDRATE, 16, samples.data(), uint32_t(samples.size()));
}

int KtRaceSoundsWrite(const char* folder, const char** error) {
    std::string root = folder ? folder : ".";
    if (!root.empty() && root.back() != '/') root += '/';
    int32_t effects = 0, speech = 0;
    const BaLibName* effectNames = KvEffectsSoundNames(&effects);
    const BaLibName* speechNames = KvSpeechSoundNames(&speech);
    const struct {
        std::string dir;
        const BaLibName* names;
        int32_t count;
    } sets[] = {{root + "sounds/", effectNames, effects}, {root + "language/english/sound/", speechNames, speech}};
    for (const auto& set : sets) {
        std::error_code ignored;
        std::filesystem::create_directories(set.dir, ignored);
        for (int32_t i = 0; i < set.count; ++i) {
            const std::vector<uint8_t> bytes = KtRaceSoundFile(set.names[i].name);
            if (bytes.empty() || !KtWavSave((set.dir + set.names[i].name).c_str(), bytes)) {
                if (error) *error = "cannot write the race sounds";
                return 0;
            }
        }
    }
    return 1;
}
