// kestova-datakit [folder]: writes the sample data set into the folder the
// game reads its data from (by default the current folder): the sample
// track's archive tracks/meadow.rem and its empty local archive
// tracks/meadow.loc, the installation settings gameinst.ini and the UI
// library's folders with their pictures, cursors and anim. The same bytes
// every run.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/kit/engine.h"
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
    std::filesystem::create_directories(folder + "tracks", ignored);
    if (!KtEngineStart(ktDISPLAYHEADLESS)) {
        std::fprintf(stderr, "kestova-datakit: the engine does not start\n");
        return 1;
    }
    KtTrackReport report{};
    const char* error = nullptr;
    int ok = KtSampleTrackWriteArchive(folder.c_str(), ktSAMPLETRACKNAME, &report, &error);
    if (ok) ok = KtUiDataWrite(folder.c_str(), &error);
    KtEngineStop();
    if (!ok) {
        std::fprintf(stderr, "kestova-datakit: %s\n", error ? error : "failed");
        return 1;
    }
    std::printf("%stracks/%s.rem: %d sectors under %d planes (depth %d), %d polygons, %d vertices, "
                "%u bytes of world; %d waypoints, %d visibility rows\n",
                folder.c_str(), ktSAMPLETRACKNAME, report.sectors, report.planes, report.depth, report.polygons,
                report.vertices, report.worldBytes, report.waypoints, report.pvsRows);
    return 0;
}
