// The race load and purge of the sample track, and the switching of its
// visible sectors along one lap of waypoints.
#include <benchmark/benchmark.h>

#include "bench/bench_scene.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/textures/textures.h"
#include "race/app/globals.h"
#include "tools/kit/engine.h"
#include "tools/track/trackdata.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"

namespace {

// Static storage keeps the folder until the program ends, so both benchmarks read the same files.
kvbench::Scratch gScratch;

// The sample track, written once into a temporary folder; false when that
// fails.
bool sampleData() {
    // The initialiser runs on the first call only, and a failure is remembered too: later calls
    // return false without trying again.
    static const bool written = kvbench::WriteScratch(gScratch, [](const std::string& root) {
        std::error_code failed;
        // The name is joined without a separator, so root has to end in one. The error code form
        // reports a failure in failed instead of throwing.
        std::filesystem::create_directories(root + "tracks", failed);
        return !failed && KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, nullptr) == 1;
    });
    return written;
}

// The sample track read as a description on an engine started for one
// benchmark (the benchmarks after it start their own); null when that
// fails. closeTrack gives both back.
ZrTrackDesc* sampleTrack() {
    // The data comes first, so when it cannot be written no engine has been started and there is
    // nothing to undo.
    if (!sampleData() || !KtEngineStart(ktDISPLAYHEADLESS)) return nullptr;
    auto* t = new ZrTrackDesc{};
    const std::string root = gScratch.root + "/";
    std::snprintf(t->header.sFolder, sizeof t->header.sFolder, "%stracks\\%s\\", root.c_str(), ktSAMPLETRACKNAME);
    std::memcpy(t->header.sLocalFolder, t->header.sFolder, sizeof t->header.sFolder);
    std::snprintf(t->header.sName, sizeof t->header.sName, "%s", ktSAMPLETRACKNAME);
    int read = 0;
    // The compound file is mounted just for the read and unmounted whether or not the read
    // succeeds. A failed mount leaves read at 0, so both failures end in the same clean-up below.
    if (ZrDescCompoundFileMount(&t->header, zrDESCREMOTE, 1)) {
        read = ZrTrackDescRead(&t->header);
        ZrDescCompoundFileUnmount(&t->header);
    }
    gdGCurrentGameData.nGraphicsViewDistance = 100;
    if (read) return t;
    delete t;
    KtEngineStop();
    return nullptr;
}

void closeTrack(ZrTrackDesc* track) {
    ZrTrackDescDestroy(&track->header);
    delete track;
    KtEngineStop();
}

// The new dictionary is pushed only around the reference call and popped whatever its result. On
// success the caller holds the dictionary and hands it to unload.
bool load(ZrTrackDesc* track, BaTexDictionary** dictionary) {
    *dictionary = BaTexDictionaryCreate();
    if (!*dictionary || !ZrTexDictionaryPush(*dictionary)) return false;
    const int loaded = ZrTrackDescReference(track, 1);
    ZrTexDictionaryPop();
    return loaded != 0;
}

// The reverse of load: the track is purged while the dictionary it was loaded under still exists.
void unload(ZrTrackDesc* track, BaTexDictionary* dictionary) {
    ZrTrackDescPurge(&track->header);
    BaTexDictionaryDestroy(dictionary);
}

void BM_TrackRaceLoadAndPurge(benchmark::State& state) {
    ZrTrackDesc* track = sampleTrack();
    if (!track) {
        state.SkipWithError("the sample track cannot be made");
        return;
    }
    for (auto _ : state) {
        BaTexDictionary* dictionary = nullptr;
        if (!load(track, &dictionary)) {
            state.SkipWithError("the race load failed");
            // The library wants the loop left after an error; the break still leads to closeTrack.
            break;
        }
        unload(track, dictionary);
    }
    closeTrack(track);
}
BENCHMARK(BM_TrackRaceLoadAndPurge)->Unit(benchmark::kMillisecond);

void BM_TrackSliceSwitchesOverALap(benchmark::State& state) {
    ZrTrackDesc* track = sampleTrack();
    BaTexDictionary* dictionary = nullptr;
    if (!track) {
        state.SkipWithError("the sample track cannot be made");
        return;
    }
    // The load happens once, ahead of the timed loop, so the result holds the switching alone.
    if (!load(track, &dictionary)) {
        state.SkipWithError("the sample track cannot be loaded");
        closeTrack(track);
        return;
    }
    int64_t switches = 0;
    for (auto _ : state) {
        ZrWaypoint* w = track->waypoints->first;
        // The waypoints must form a closed ring with at least one member, as the loop ends only on
        // coming back to the first. Testing at the end lets the first one count: a ring of three
        // gives three switches.
        do {
            ZrTrackDescSetVisibility(track, w);
            ++switches;
            w = w->next;
        } while (w != track->waypoints->first);
    }
    // Items are single switches, not laps, so the rate does not hang on how many waypoints the
    // track has.
    state.SetItemsProcessed(switches);
    unload(track, dictionary);
    closeTrack(track);
}
BENCHMARK(BM_TrackSliceSwitchesOverALap);

}  // namespace
