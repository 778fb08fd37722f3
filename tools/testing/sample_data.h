// The sample race data in a folder, as the tools' race tests, the capture
// tool and the benchmarks set it up: the sample track, bike and rider with
// the folders they go in, and the installation settings gameinst.ini.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "engine/storage/testing/archive_testing.h"
#include "tools/bikes/samplebike.h"
#include "tools/kit/engine.h"
#include "tools/riders/samplerider.h"
#include "tools/track/trackdata.h"

namespace kttest {

// Writes the sample track, bike and rider into the folder (its path ends in
// '/'), making the folders they go in and the further ones named first.
// True, or false with the writer's reason (or none) in *error.
inline bool WriteSampleRaceData(const std::string& root, const char** error,
                                std::initializer_list<const char*> more = {}) {
    for (const char* f : {"tracks", "bikes", "riders", "common", "uidata/riders"})
        std::filesystem::create_directories(root + f);
    for (const char* f : more) std::filesystem::create_directories(root + f);
    return KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, error) &&
           KtSampleBikeWriteArchive(root.c_str(), error) && KtSampleRiderWriteData(root.c_str(), error);
}

// Writes the folder's gameinst.ini: the folder as the CD folder and English;
// with cd false an empty file (the data is then read from the program
// folder, and there is no language folder). False when it cannot be written.
inline bool WriteInstallSettings(const std::string& root, bool cd = true) {
    return cf_testing::WriteHostFile(root + "gameinst.ini", cd ? "CD=" + root + "\nLanguage=english\n" : std::string());
}

// Makes a temporary folder from the mkdtemp pattern ("/tmp/kvXXXXXX"),
// starts the engine as the tools start it (headless) and writes the sample
// race data into the folder (WriteSampleRaceData, with the further folders).
// root is the folder with a trailing '/', set as soon as it is made, for the
// caller to remove. False at the first step that fails, with the reason in
// *why when why is given.
inline bool StartOnSampleRaceData(const char* pattern, std::string& root, const char** why,
                                  std::initializer_list<const char*> more = {}) {
    auto fail = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    std::string folder = pattern;
    if (!mkdtemp(folder.data())) return fail("cannot make a temporary folder");
    root = folder + "/";
    if (!KtEngineStart(ktDISPLAYHEADLESS)) return fail("the engine does not start");
    const char* error = nullptr;
    if (!WriteSampleRaceData(root, &error, more)) return fail(error ? error : "the sample data cannot be written");
    return true;
}

}  // namespace kttest
