/*
 * Records the demo by running a headless race and saving what its replay holds. KtDemoDataWrite
 * makes the folders and the script first, then opens and starts the race on the data already in
 * the folder and steps it with the driver on. The record bytes are fetched while the game is open,
 * and the race is closed before the two demo files are written. A failure gives 0 with a reason,
 * and files written up to then stay.
 */
#include "tools/race/demodata.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/memory/memory.h"
#include "race/game/game_state.h"
#include "race/replay/replay.h"
#include "tools/race/headlessrace.h"
#include "tools/track/trackdata.h"

namespace {

constexpr const char* kScript = "TrackStart=" ktSAMPLETRACKNAME "\r\nDemo=0\r\nTrackEnd=\r\n";

// What the demo shows over its race.
constexpr const char* kCommands =
    "[0] CameraView 12\r\n"
    "[0] Text \"" ktSAMPLETRACKNAME "\"\r\n"
    "[0] TextOverlayOn\r\n"
    "[4000] TextOverlayOff\r\n"
    "[10000] CameraView 22\r\n"
    "[20000] CameraView 15\r\n";

// A short write and a failed close both count as failure, since buffered bytes may reach the disk
// only in fclose. The file is closed in either case.
bool writeFile(const std::string& path, const void* bytes, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

int fail(const char** error, const char* why) {
    if (error) *error = why;
    return 0;
}

}  // namespace

int KtDemoDataWrite(const char* folder, const char** error) {
    std::string root = folder ? folder : "";
    // A null or empty folder leaves the root empty, so the paths are then relative to the working
    // directory.
    if (!root.empty() && root.back() != '/') root += '/';
    // With an error code the calls don't throw for a folder that can't be made; that shows when
    // the file in it fails to open.
    std::error_code ignored;
    std::filesystem::create_directories(root + "common", ignored);
    std::filesystem::create_directories(root + "tracks/" ktSAMPLETRACKNAME, ignored);
    if (!writeFile(root + "common/mdemo.txt", kScript, std::char_traits<char>::length(kScript)))
        return fail(error, "cannot write common/mdemo.txt");

    if (!KtHeadlessRaceOpen(root.c_str())) return fail(error, "the demo race cannot open the sample data");
    if (!KtHeadlessRaceStart(ktSAMPLETRACKNAME, kvGAMEMODEARCADE)) {
        KtHeadlessRaceClose();
        return fail(error, "the demo race does not start");
    }
    KtHeadlessRaceDrive(1);
    for (uint32_t i = 0; i < ktDEMORACEFRAMES; ++i) KtHeadlessRaceFrame();
    uint32_t size = 0;
    // The buffer is the caller's from here and outlives the race; it is freed after the writes
    // whether they succeed or not.
    uint8_t* bytes = KvDemoDataFileBytes(&size);
    KtHeadlessRaceClose();
    if (!bytes) return fail(error, "the demo race recorded nothing");
    const std::string demo = root + "tracks/" ktSAMPLETRACKNAME "/demo0000";
    const bool ok = writeFile(demo + ".dat", bytes, size) &&
                    writeFile(demo + ".txt", kCommands, std::char_traits<char>::length(kCommands));
    BaMemoryFree(bytes);
    return ok ? 1 : fail(error, "cannot write the demo files");
}
