// The race's synthesised sounds: every library name made, the loops
// joining without a click, the files the same every run.
#include "tools/sound/racesounds.h"

#include "engine/libraries/libraries.h"
#include "engine/streams/testing/temp_folder.h"
#include "world/sound/sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A file that cannot be opened gives an empty vector, which the size check in the test below then
// reports as a failure.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RaceSounds, EveryLibraryNameIsWrittenTheSameEveryRun) {
    TempFolder a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    const char* error = nullptr;
    ASSERT_EQ(KtRaceSoundsWrite((a.path() + "/").c_str(), &error), 1) << (error ? error : "");
    // The second folder is a separate full run, so comparing the two shows up any output that
    // varies between runs.
    ASSERT_EQ(KtRaceSoundsWrite((b.path() + "/").c_str(), &error), 1);
    int32_t effects = 0, speech = 0;
    const BaLibName* effectNames = KvEffectsSoundNames(&effects);
    const BaLibName* speechNames = KvSpeechSoundNames(&speech);
    // These counts tie the library's name lists to the 21 effects and 17 announcer rows the writer
    // makes; a name added on one side only should fail here or in the loop below.
    ASSERT_EQ(effects, 21);
    ASSERT_EQ(speech, 17);
    const struct {
        const char* dir;
        const BaLibName* names;
        int32_t count;
    } sets[] = {{"sounds/", effectNames, effects}, {"language/english/sound/", speechNames, speech}};
    for (const auto& set : sets)
        for (int32_t i = 0; i < set.count; ++i) {
            const std::string name = std::string(set.dir) + set.names[i].name;
            const std::vector<uint8_t> bytes = ReadFile(a.host(name));
            // A plain PCM file has 44 bytes before its first sample: 12 of RIFF header, 24 of
            // format chunk and 8 of data chunk header. More than that means it holds sound.
            EXPECT_GT(bytes.size(), 44u) << name;
            EXPECT_EQ(bytes, ReadFile(b.host(name))) << name;
            EXPECT_EQ(bytes, KtRaceSoundFile(set.names[i].name)) << name;
        }
    EXPECT_TRUE(KtRaceSoundFile("nosuch.wav").empty());
    EXPECT_TRUE(KtRaceSoundFile(nullptr).empty());
}

// A loop's last sample leads into its first as any two neighbours do.
TEST(RaceSounds, LoopsJoinWithoutAClick) {
    for (const char* name : {"engrev.wav", "engrevrb.wav", "windalp2.wav", "brook.wav", "mill.wav"}) {
        const std::vector<int16_t> s = KtRaceSoundSamples(name);
        // This must stop the test on failure, since front() and back() below need a sample to
        // exist.
        ASSERT_GT(s.size(), 1000u) << name;
        int largest = 0;
        bool sounds = false;
        for (size_t i = 1; i < s.size(); ++i) {
            largest = std::max(largest, std::abs(int(s[i]) - int(s[i - 1])));
            // Silence would pass the join check trivially, so the loop must also reach a clearly
            // audible level.
            sounds = sounds || std::abs(int(s[i])) > 3000;
        }
        EXPECT_TRUE(sounds) << name;
        // The step from the last sample back to the first may be no larger than the largest step
        // inside the loop.
        EXPECT_LE(std::abs(int(s.front()) - int(s.back())), largest) << name;
    }
}

}  // namespace
