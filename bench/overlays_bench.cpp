// One race frame of the overlays: the HUD values refreshed and the HUD drawn
// with every HUD flag on (frame rate, position, time, wrong way and off
// track with their warnings, the gauges, the countdown light) and the
// high-score tables scrolling, on the software device.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/ui_device.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"
#include "frontend/overlays/overlays.h"
#include "frontend/records/records.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "race/game/states.h"
#include "tools/frontend/overlaysdata.h"
#include "tools/frontend/recordsdata.h"
#include "world/track/trackdesc.h"

namespace {

void BM_OverlaysRaceFrame(benchmark::State& state) {
    kvbench::UiDevice ui;
    if (!ui.ok || !KtRecordsDataWrite(ui.root.c_str(), nullptr) ||
        !KtOverlaysDataWrite(ui.root.c_str(), nullptr)) {
        state.SkipWithError("no device or sample data");
        return;
    }
    const std::string ini = ui.root + "gameinst.ini";
    if (FILE* f = std::fopen(ini.c_str(), "w")) {
        std::fputs("CD=x\nLanguage=english\nCDInstall=False\n", f);
        std::fclose(f);
    }
    _zrInstallIniReadFrom(ui.root.c_str());
    BaRaster* screen = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
    BaTexDictionary* dictionary = BaTexDictionaryCreate();
    BaTexDictionarySetCurrent(dictionary);
    if (!screen || !BaRasterPushTarget(screen) || !KvStringResourcesOpen()) {
        state.SkipWithError("no screen or strings");
        return;
    }

    // Static, so fields not set here start at zero and the global pointers taken below stay valid
    // until they are cleared. The values persist between calls, so the fields used are set again
    // each time.
    static ZrObjPlayerBike player{};
    player.comp.bike.header.type = zrOBJTYPEPLAYERBIKE;
    player.comp.bike.revs = 800.0f;
    player.comp.bike.gear = 4;
    player.comp.bike.rear.spin = 30.0f;
    player.comp.bike.rear.radius = 0.4f;
    player.comp.bike.lapTime[0] = 64000;
    player.comp.bike.position = 3;
    player.comp.bike.offTrack = 1;
    player.wrongWay = 1;
    player.comp.bike.turboReserve = 2.0f;
    static ZrTrackDesc track{};
    static KvHighScoreTable tables[2];
    for (auto& t : tables)
        for (int i = 0; i < kvHIGHSCORECOUNT; ++i) {
            // Times rise by 13 per place (700, 713, 726), so each table is already in rank order.
            // snprintf cuts a name that is too long and still terminates it.
            t.times[i] = 700 + 13 * i;
            std::snprintf(t.names[i], kvHIGHSCORENAMESIZE, "RIDER%d", i + 1);
        }
    track.raceHighScores = &tables[0];
    track.lapHighScores = &tables[1];
    // With a reserve of 2 out of 4, the turbo stands at half.
    track.turboTimeMax = 4.0f;
    _zrgGGlobals.opPlayerBike = &player.comp.bike;
    _zrgGGlobals.tdCurrentTrack = &track;
    _zrgGGlobals.nGameClock = 100000;
    // Both deadlines lie 30000 beyond the clock set above. At 16 per frame they are reached after
    // 1875 frames.
    player.comp.bike.timeLimit = player.comp.bike.offTrackEnd = 130000;
    gdGCurrentGameData.gsGameState = kvGAMESTATENORMAL;
    // The flags are an array with one whole element per flag, indexed by the constant, not bits in
    // a mask.
    for (uint32_t f : {kvGSFFPS, kvGSFPOSITION, kvGSFTIME, kvGSFWRONGWAY, kvGSFOFFTRACK,
                       kvGSFOVERLAYS, kvGSFCOUNTDOWN, kvGSFHIGHSCORES})
        gdGCurrentGameData.bGameStateFlags[f] = 1;

    if (!KvOverlaysOpen() || !KvOverlayHighScoreShow()) {
        state.SkipWithError("the overlays do not open");
        return;
    }
    _kvOverlayCountdown()->n = 1;
    for (auto _ : state) {
        // The clock moves on before the update, so each iteration shows a new moment, 16 ms later
        // or about 60 frames a second. Without this, anything driven by the clock would stand
        // still.
        _zrgGGlobals.nGameClock += 16;
        KvOverlaysUpdate();
        KvOverlaysRender();
        KvOverlayHighScoreRender();
    }
    // Closing runs in the reverse order of opening: tables, overlays, then strings.
    KvOverlayHighScoreHide();
    KvOverlaysClose();
    KvStringResourcesClose();
    // The game data is global to the program, so every flag is cleared, not just those set above,
    // and later benchmarks start without them.
    for (uint32_t& f : gdGCurrentGameData.bGameStateFlags)
        f = 0;
    // The globals must not go on pointing at this function's sample bike and track.
    _zrgGGlobals.opPlayerBike = nullptr;
    _zrgGGlobals.tdCurrentTrack = nullptr;
    // The dictionary stops being the current one before it is destroyed, and likewise the screen
    // is popped as target before it goes.
    BaTexDictionarySetCurrent(nullptr);
    BaTexDictionaryDestroy(dictionary);
    BaRasterPopTarget();
    BaRasterDestroy(screen);
}
BENCHMARK(BM_OverlaysRaceFrame)->Unit(benchmark::kMicrosecond);

} // namespace
