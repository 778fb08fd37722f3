// kestova-datakit [folder]: writes the sample data set into the folder the
// game reads its data from (by default the current folder): the sample
// track's archive tracks/meadow.rem and its empty local archive
// tracks/meadow.loc, the sample bikes bikes/comet.rem and bikes/dart.rem,
// the sample riders riders/pilot.rem and riders/scout.rem with the rider
// models and shadow pictures they share in common/ and uidata/riders/, the race's common clump common/normal.dff,
// the force-feedback project common/kestova.ifr,
// the installation settings gameinst.ini and the UI library's folders with
// their pictures, cursors and anim, the race's effects and announcer
// sounds (sounds/, language/english/sound/), the music tracks music/track02.wav to
// music/track06.wav, the string resources, the loading-screen and medal
// pictures, an empty progress store, the name-entry letters
// uidata/3dfont/*.dff and the banner's logo common/kvx.bmp, the intro
// animations with their jingles, the logo pictures and the credits font,
// and the marketing demo's script common/mdemo.txt with demo 0 of the
// sample track (tracks/meadow/demo0000.dat and .txt, recorded from a
// headless race). The same bytes every run.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/bikes/samplebike.h"
#include "tools/feedback/feedback.h"
#include "tools/frontend/menu3ddata.h"
#include "tools/frontend/overlaysdata.h"
#include "tools/frontend/recordsdata.h"
#include "tools/intro/patfile.h"
#include "tools/kit/engine.h"
#include "tools/race/demodata.h"
#include "tools/riders/samplerider.h"
#include "tools/sound/music.h"
#include "tools/sound/racesounds.h"
#include "tools/track/trackdata.h"
#include "tools/ui/uidata.h"

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: kestova-datakit [folder]\n");
        return 2;
    }
    std::string folder = argc == 2 ? argv[1] : ".";
    if (folder.back() != '/') folder += '/';
    std::error_code ignored;
    for (const char* sub : {"tracks", "bikes", "riders", "common", "uidata/riders"})
        std::filesystem::create_directories(folder + sub, ignored);
    if (!KtEngineStart(ktDISPLAYHEADLESS)) {
        std::fprintf(stderr, "kestova-datakit: the engine does not start\n");
        return 1;
    }
    KtTrackReport report{};
    const char* error = nullptr;
    const int ok = KtSampleTrackWriteArchive(folder.c_str(), ktSAMPLETRACKNAME, &report, &error) &&
                   KtSampleTrackWriteVariant(folder.c_str(), ktFROSTTRACKNAME, ktTRACKSNOW, nullptr, &error) &&
                   KtSampleTrackWriteVariant(folder.c_str(), ktSQUALLTRACKNAME, ktTRACKRAIN, nullptr, &error) &&
                   KtSampleBikeWriteArchive(folder.c_str(), &error) && KtSecondBikeWriteArchive(folder.c_str(), &error) &&
                   KtSampleRiderWriteData(folder.c_str(), &error) && KtSecondRiderWriteArchive(folder.c_str(), &error) &&
                   KtMenu3dDataWrite(folder.c_str(), &error) &&
                   KtFeedbackProjectWrite(folder.c_str(), &error) && KtUiDataWrite(folder.c_str(), &error) &&
                   KtMusicWrite(folder.c_str(), &error) && KtRaceSoundsWrite(folder.c_str(), &error) && KtRecordsDataWrite(folder.c_str(), &error) &&
                   KtOverlaysDataWrite(folder.c_str(), &error) && KtIntroDataWrite(folder.c_str(), &error) &&
                   KtDemoDataWrite(folder.c_str(), &error);
    KtEngineStop();
    if (!ok) {
        std::fprintf(stderr, "kestova-datakit: %s\n", error ? error : "failed");
        return 1;
    }
    std::printf("%stracks/%s.rem: %d sectors under %d planes (depth %d), %d polygons, %d vertices, "
                "%u bytes of world; %d waypoints, %d visibility rows\n",
                folder.c_str(), ktSAMPLETRACKNAME, report.sectors, report.planes, report.depth, report.polygons,
                report.vertices, report.worldBytes, report.waypoints, report.pvsRows);
    std::printf("%sbikes/%s.rem, %sriders/%s.rem and the shared rider models\n", folder.c_str(), ktSAMPLEBIKENAME,
                folder.c_str(), ktSAMPLERIDERNAME);
    return 0;
}
