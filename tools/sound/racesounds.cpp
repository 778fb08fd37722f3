/*
 * Makes short sine tones from two tables of name, pitch and length, and saves them as 16-bit mono
 * WAV files. One index runs through both tables, effects first, and soundAt turns it into a row.
 * KtRaceSoundBytes synthesises that row in memory, while KtRaceSoundsWrite walks the whole index
 * range, picks the folder by the table the index falls in and saves the bytes. The result depends
 * on the index alone, so repeated runs give equal files.
 */
#include "tools/sound/racesounds.h"

#include <cmath>
#include <filesystem>
#include <string>

#include "tools/sound/wavfile.h"

namespace {

constexpr uint32_t kRate = 22050;

struct Sound {
    const char* name;
    float hertz;
    float seconds;
    bool loop;  // a steady tone; else one that fades out
};

// The order of the rows sets the public indices: a row added here moves all later effects and the
// whole of kSpeech up by one.
const Sound kEffects[] = {
    {"scrape.wav", 1300, 0.5f, true},   {"skid.wav", 900, 0.5f, true},      {"brake2.wav", 1500, 0.5f, true},
    {"engrev.wav", 110, 0.5f, true},    {"scrapst2.wav", 1200, 0.4f, false}, {"scrapehg.wav", 1000, 0.4f, false},
    {"scrapemt.wav", 1700, 0.4f, false}, {"scrapewd.wav", 600, 0.4f, false}, {"crashbrk.wav", 300, 0.6f, false},
    {"crashbsh.wav", 250, 0.6f, false}, {"crashmet.wav", 700, 0.6f, false}, {"crashwd.wav", 200, 0.6f, false},
    {"engrevrb.wav", 110, 0.5f, true},  {"suspens.wav", 150, 0.3f, false},  {"crunch1.wav", 400, 0.3f, false},
    {"crunch2.wav", 450, 0.3f, false},  {"crunch3.wav", 500, 0.3f, false},  {"crunch4.wav", 550, 0.3f, false},
    {"bodyland.wav", 120, 0.3f, false}, {"screamm.wav", 800, 0.6f, false},  {"screamf.wav", 1100, 0.6f, false},
};
const Sound kSpeech[] = {
    {"checkpnt.wav", 660, 0.4f, false}, {"three.wav", 440, 0.3f, false},   {"two.wav", 440, 0.3f, false},
    {"one.wav", 440, 0.3f, false},      {"go.wav", 880, 0.5f, false},      {"firstpl.wav", 520, 0.4f, false},
    {"catchup.wav", 500, 0.4f, false},  {"finallp.wav", 620, 0.4f, false}, {"gold.wav", 700, 0.4f, false},
    {"silver.wav", 640, 0.4f, false},   {"bronze.wav", 580, 0.4f, false},  {"wrongway.wav", 330, 0.5f, false},
    {"goodmv.wav", 740, 0.4f, false},   {"winner.wav", 780, 0.6f, false},  {"loser.wav", 260, 0.6f, false},
    {"bluck.wav", 300, 0.4f, false},    {"timeout.wav", 280, 0.6f, false},
};
constexpr int32_t kEffectCount = int32_t(sizeof kEffects / sizeof kEffects[0]);
constexpr int32_t kSpeechCount = int32_t(sizeof kSpeech / sizeof kSpeech[0]);

const Sound* soundAt(int32_t index) {
    if (index < 0) return nullptr;
    if (index < kEffectCount) return &kEffects[index];
    // With 21 effects, index 21 is the first announcer row, "checkpnt.wav".
    if (index < kEffectCount + kSpeechCount) return &kSpeech[index - kEffectCount];
    return nullptr;
}

}  // namespace

int32_t KtRaceSoundCount() { return kEffectCount + kSpeechCount; }

std::vector<uint8_t> KtRaceSoundBytes(int32_t index) {
    const Sound* s = soundAt(index);
    if (!s) return {};
    uint32_t frames = uint32_t(s->seconds * float(kRate));
    if (s->loop) {
        // Whole periods: the loop joins where it began.
        const double period = double(kRate) / double(s->hertz);
        // Rounding down drops a started period. A loop of 111 Hz and 0.5 s would have 11025
        // frames, or 55.5 periods; 55 are kept, which makes 10926 frames.
        const uint32_t periods = uint32_t(std::floor(double(frames) / period));
        frames = uint32_t(std::lround(double(periods) * period));
    }
    std::vector<int16_t> samples(frames);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / double(kRate);
        // A one-shot sound falls in a straight line from full level to nearly zero at its last
        // frame, so it ends without a click. A loop must keep its level, or each repeat would be
        // heard as a pulse.
        const double envelope = s->loop ? 1.0 : 1.0 - double(i) / double(frames);
        // The factor 0.3 puts the peak at about 9830 of 32767.
        samples[i] = int16_t(std::lround(0.3 * envelope * std::sin(2.0 * pi * double(s->hertz) * t) * 32767.0));
    }
    return KtWavWrite(ktWAVPCM, 1, kRate, 16, samples.data(), frames);
}

int KtRaceSoundsWrite(const char* folder, const char** error) {
    // Unlike KtMusicWrite, this adds no separator, so the caller's folder must end in one. Null
    // means paths relative to the current folder.
    const std::string root = folder ? folder : "";
    const std::string effects = root + "sounds/";
    const std::string speech = root + "language/english/sound/";
    std::error_code ignored;
    std::filesystem::create_directories(effects, ignored);
    std::filesystem::create_directories(speech, ignored);
    for (int32_t i = 0; i < KtRaceSoundCount(); ++i) {
        // The index stays below KtRaceSoundCount, so soundAt cannot return null here.
        const std::string path = (i < kEffectCount ? effects : speech) + soundAt(i)->name;
        if (!KtWavSave(path.c_str(), KtRaceSoundBytes(i))) {
            if (error) *error = "cannot write the race sounds";
            return 0;
        }
    }
    return 1;
}
