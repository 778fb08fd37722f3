/*
 * Builds the menus' carousels of 3D models and draws at most one of them per frame, with all state
 * held in gS. KvSpinnyCreateAll fills five from the font files and the description lists. The
 * combined one is filled on demand by KvSpinnyRenderCombined and dropped again by the next
 * KvSpinnyRender that draws another carousel. KvSpinnyNewFrame has to run before each frame's
 * draw, because the first draw sets gS.drawn and later ones then do nothing. Loading steps simply
 * return false on failure and leave what they built in gS, where KvSpinnyDestroyAll finds and
 * frees it.
 */
#include "frontend/menu3d/spinny.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/core/debug.h"
#include "engine/geometry/geometry.h"
#include "engine/images/images.h"
#include "engine/lights/lights.h"
#include "engine/memory/memory.h"
#include "engine/pipeline/pipeline.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "frontend/menu3d/carousel.h"
#include "frontend/menus/menudata.h"
#include "frontend/records/records.h"
#include "frontend/menus/handlers.h"
#include "platform/shell/events.h"
#include "race/app/app.h"
#include "race/bike/bike.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"

namespace {

// One host for each slot of the male carousel and one for each slot of the female carousel.
constexpr int32_t kMaxHosts = 2 * kvCAROUSELMAXSLOTS;

// The per-slot arrays run parallel to the carousel slots, so entry i describes the model in slot
// i. The counts say how many entries are valid.
struct Spinny {
    KvCarousel* carousels[kvSPINNYCOUNT];
    // The offset reported when each bike was loaded. combinedCreate applies its negative to the
    // clone.
    BaVector bikeOffsets[kvCAROUSELMAXSLOTS];
    int32_t numBikes;
    float trackSpins[kvCAROUSELMAXSLOTS];
    BaClump* trackMaps[kvCAROUSELMAXSLOTS];  // the 3D map copies shown by the track carousel
    int32_t numTracks;
    // Owned here, together with their clumps. Male hosts come first, then female ones.
    ZrObjBike* hosts[kMaxHosts];
    int32_t numHosts;
    BaClump* combinedClone;
    ZrObjBike* combinedHost;
    // Non-zero once a carousel has been drawn in this frame.
    uint32_t drawn;
    uint32_t lastClock;
    KvCarousel* lastDrawn;
    // Asked at each track draw for the direction of spin; null counts as forward.
    KvSpinnyDirectionQuery query;
    BaLightSource light;
    BaMatrix lightMatrix;
    uint32_t lightOn;
};
Spinny gS{};
uint32_t (*gClock)() = nullptr;

constexpr BaColour kGrey = {64, 115, 148, 100};

// A clock set through _kvSpinnySetClock wins over the platform's time event.
uint32_t readClock() {
    if (gClock) return gClock();
    uint32_t now = 0;
    PiEventDefaultHandler(piEVENTGETTIME, &now, nullptr, 0);
    return now;
}

// Seconds since the previous call, from a millisecond clock: readings of 1000 and then 1016 give
// 0.016. The unsigned subtraction stays right when the counter wraps. Each call restarts the
// interval, so a draw must call it exactly once.
float frameTime() {
    const uint32_t now = readClock();
    const float t = float(now - gS.lastClock) * 0.001f;
    gS.lastClock = now;
    return t;
}

// Halving both sides of the view window makes models look twice as large. It scales the current
// window, so a second call on the same carousel would halve it again.
void zoom2(KvCarousel* c) {
    BaCamera* camera = c->camera;
    float w = 1.0f, h = 1.0f;
    BaCameraGetViewWindow(camera, &w, &h);
    BaCameraSetViewWindow(camera, w * 0.5f, h * 0.5f);
}

struct Settings {
    float radius, spacing, height, distance, raise, tilt, farClip;
};
void apply(KvCarousel* c, const Settings& s) {
    KvCarouselSet(c, kvCAROUSELRADIUS, 0, s.radius);
    KvCarouselSet(c, kvCAROUSELSPACING, 0, s.spacing);
    KvCarouselSet(c, kvCAROUSELHEIGHT, 0, s.height);
    KvCarouselSet(c, kvCAROUSELDISTANCE, 0, s.distance);
    KvCarouselSet(c, kvCAROUSELRAISE, 0, s.raise);
    KvCarouselSet(c, kvCAROUSELTILT, 0, s.tilt);
    KvCarouselSet(c, kvCAROUSELFARCLIP, 0, s.farClip);
}
constexpr float kPi = 3.1415925f;
constexpr float kTwoPi = 6.283185f;
// The spacing equals 2 * pi * 700 / 28, the circumference at this radius divided by the 28 models
// addLetters loads. A change to the radius or to the number of letters calls for a new value.
constexpr Settings kLetters = {700.0f, 157.07962f, 100.0f, 370.0f, 150.0f, 32.0f, 2000.0f};
constexpr Settings kBikes = {100.0f, kPi, 0.9f, 7.2f, 3.0f, 20.0f, 20.0f};
constexpr Settings kRiders = {100.0f, kTwoPi, 0.5f, 7.5f, 3.8f, 20.0f, 20.0f};
constexpr Settings kTracks = {100.0f, kTwoPi, 1.5f, 2.3f, 0.0f, 60.0f, 20.0f};
constexpr Settings kCombined = {5.0f, 0.0f, 0.5f, 6.7f, 3.0f, 20.0f, 20.0f};
// Indexed by carousel number. combinedCreate passes the same 150 as a literal when it rebuilds the
// last one.
constexpr float kWorldSizes[kvSPINNYCOUNT] = {900.0f, 150.0f, 150.0f, 150.0f, 150.0f, 150.0f};

// Shows a locked model in one flat colour by stripping its textures. The geometry is uninstanced
// first and instanced again afterwards, so that the drawn data is rebuilt from the changed
// materials. Materials are edited in place, so whatever shares them changes too; one used by
// several triangles is just set again to the same values.
void grey(BaClump* model) {
    for (BaAtomic* a = BaClumpGetFirstAtomic(model); a; a = BaClumpGetNextAtomic(model, a)) {
        BaGeometry* g = a->geometry;
        if (!g || !BaGeometryUninstance(g)) continue;
        for (int32_t i = 0; i < g->numTriangles; ++i) {
            BaMaterial* m = g->triangles[i].material;
            if (!m) continue;
            BaMaterialSetTexture(m, nullptr);
            BaMaterialSetColour(m, &kGrey);
        }
        BaGeometryInstance(g);
    }
}

// The direction comes from two turns, 135 degrees about the x-z diagonal and then 90 degrees about
// the vertical. The order matters, since the first replaces the matrix and the second is applied
// on top of it.
void lightOpen() {
    BaMatrixSetIdentity(&gS.lightMatrix);
    const BaVector diagonal = {1.0f, 0.0f, 1.0f}, up = {0.0f, 1.0f, 0.0f};
    BaMatrixRotate(&gS.lightMatrix, &diagonal, 135.0f, baCOMBINEREPLACE);
    BaMatrixRotate(&gS.lightMatrix, &up, 90.0f, baCOMBINEPOSTCONCAT);
    std::memset(static_cast<void*>(&gS.light), 0, sizeof gS.light);
    BaLightSourceInitDirectional(&gS.light);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    gS.light.methods->SetColour(&gS.light, white);
    gS.light.methods->SetIntensity(&gS.light, 1.0f);
    // The light holds a pointer, not a copy, so the matrix has to live as long as the light; both
    // sit in gS.
    gS.light.matrix = &gS.lightMatrix;
    BaPipelineAddLightSource(&gS.light);
    gS.lightOn = 1;
}

// The flag lets this run when no light was added, as happens when KvSpinnyCreateAll clears up
// before its first build.
void lightClose() {
    if (!gS.lightOn) return;
    BaPipelineRemoveLightSource(&gS.light);
    gS.lightOn = 0;
}

void debugFolder(const ZrDesc* desc) {
    if (BaDebugHandler* handler = BaDebugHandlerGet(0)) BaDebugPrint(handler, "%s", desc->sFolder);
}

// A bike record that only carries a rider model on the clump.
ZrObjBike* hostCreate(BaClump* clump) {
    // Links host and clump both ways, through host->clump and clump->userData. The caller owns the
    // host and must release it with BaMemoryFree.
    auto* host = static_cast<ZrObjBike*>(BaMemoryAllocateZeroed(1, sizeof(ZrObjBike)));
    if (!host) return nullptr;
    host->clump = clump;
    host->header.frame = clump->frame;
    // The zeroed allocation would otherwise leave all three light levels at 0.
    host->ambientLevel = host->midLevel = host->directLevel = 1.0f;
    clump->userData = host;
    return host;
}

// Needs a rider instance on the host already, because hostCreate leaves riderSeq and riderAtomic
// null.
void riderStart(ZrObjBike* host) {
    ZrObjBikeSetRiderAnim(host, 0);
    ZrRiderSeqStart(host->riderSeq, host->riderAtomic);
}

// Adds one slot per rider description, in list order and without skipping any. combinedCreate
// depends on this when it turns the selected slot back into a description.
bool addRiders(KvCarousel* c, int32_t female) {
    ZrDescList* riders = ZrRiderDescGetList();
    int32_t n = 0;
    for (ZrDesc* d = ZrDescListFirst(riders); d && n < kvCAROUSELMAXSLOTS; d = ZrDescListNext(riders, d), ++n) {
        if (gS.numHosts >= kMaxHosts) return false;
        const BaVector at = {0.0f, 0.0f, 0.0f};
        BaClump* clump = BaClumpCreateEmpty(&at, 1000.0f);
        ZrObjBike* host = clump ? hostCreate(clump) : nullptr;
        if (!host) {
            // No host refers to this clump yet, so it has to be freed here.
            if (clump) BaClumpDestroy(clump);
            return false;
        }
        // Recorded before the rider is created, so that a failure further down still leaves the
        // host where KvSpinnyDestroyAll will free it.
        gS.hosts[gS.numHosts++] = host;
        if (!ZrRiderMenuInstanceCreate(host, reinterpret_cast<ZrRiderDesc*>(d), female, 0)) {
            debugFolder(d);
            return false;
        }
        riderStart(host);
        if (KvCarouselAddClump(c, clump, nullptr) < 0) return false;
    }
    return true;
}

// Loads the visible bikes in list order. The index i advances only for a bike that was added, so
// hidden bikes leave no gap: if the second of three is hidden, the third gets slot 1.
bool addBikes(KvCarousel* c) {
    ZrDescList* bikes = ZrBikeDescGetList();
    int32_t i = 0;
    for (ZrDesc* d = ZrDescListFirst(bikes); d; d = ZrDescListNext(bikes, d)) {
        auto* bike = reinterpret_cast<ZrBikeDesc*>(d);
        _piDebugPrintf("Spinny bike %i '%s'\n", int(i), d->sName);
        // Only the bikes the bike list holds, so that list index and slot agree.
        int32_t accessible = 1, visible = 1;
        KvRewardBikeAccess(bike, &accessible, &visible, nullptr, nullptr, nullptr);
        if (!visible) continue;
        if (i >= kvCAROUSELMAXSLOTS) break;
        // The bike's files are read from its compound file, which stays mounted only while the
        // textures and the model load.
        if (!ZrDescCompoundFileMount(d, zrDESCREMOTE, 1)) return false;
        bool ok = ZrDescTexDictionaryRead(d, ZrGetDetailLevel()) != 0;
        char name[zrDESCFOLDERSIZE + 16];
        std::snprintf(name, sizeof name, "%sbike1.dff", d->sFolder);
        // A failed texture read becomes slot -1, so both kinds of failure pass through the same
        // unmount before returning.
        const int32_t slot = ok ? KvCarouselAddFile(c, name, 0, nullptr, 0.0f) : -1;
        ZrDescCompoundFileUnmount(d);
        if (slot < 0) return false;
        // Has to be read before the next model is added, since it reports only the latest one.
        gS.bikeOffsets[i] = _kvCarouselLastCentringOffset();
        ZrBikeClumpSetSurfaces(c->model[slot]);
        ++i;
        gS.numBikes = i;
        // A bike that is visible but not yet accessible keeps its slot and is shown grey.
        if (!accessible) grey(c->model[slot]);
    }
    return true;
}

bool addTracks(KvCarousel* c) {
    ZrDescList* tracks = ZrTrackDescGetList();
    for (ZrDesc* d = ZrDescListFirst(tracks); d; d = ZrDescListNext(tracks, d)) {
        auto* track = reinterpret_cast<ZrTrackDesc*>(d);
        // Changes the global image path for each track; KvSpinnyCreateAll puts the caller's path
        // back afterwards.
        BaImageSetPath(d->sFolder);
        int32_t accessible = 1, visible = 1;
        KvRewardTrackAccess(track, &accessible, &visible, nullptr, nullptr);
        if (!visible) continue;
        if (gS.numTracks >= kvCAROUSELMAXSLOTS) break;
        BaClump* map = ZrTrackDesc3DMapCreate(track);
        if (!map) return false;
        if (KvCarouselAddClump(c, map, nullptr) < 0) {
            // The map is not in gS.trackMaps yet, so nothing else would free it.
            BaClumpDestroy(map);
            return false;
        }
        // Kept because KvSpinnyDestroyAll destroys the maps itself, after the carousel.
        gS.trackMaps[gS.numTracks] = map;
        gS.trackSpins[gS.numTracks++] = track->menuRotation;
        if (!accessible) grey(map);
    }
    return true;
}

// Adds a to z, then space and edit, in that order; a letter's slot is therefore its distance from
// 'a', with space at 26 and edit at 27.
bool addLetters(KvCarousel* c, const char* path) {
    char name[600];
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        // The escaped backslash is followed by an ordinary character '0', not a terminator. The
        // search from the right finds this placeholder even if the path itself contains zeros, so
        // 'c' gives "3dfont\c.dff".
        std::snprintf(name, sizeof name, "%s3dfont\\0.dff", path);
        *std::strrchr(name, '0') = letter;
        if (KvCarouselAddFile(c, name, 0, nullptr, 90.0f) < 0) return false;
    }
    for (const char* extra : {"space", "edit"}) {
        std::snprintf(name, sizeof name, "%s3dfont\\%s.dff", path, extra);
        if (KvCarouselAddFile(c, name, 0, nullptr, 90.0f) < 0) return false;
    }
    return true;
}

KvCarousel* riderCarousel() {
    return KvMenuRiderGenderGet() ? gS.carousels[kvSPINNYFEMALE] : gS.carousels[kvSPINNYMALE];
}

// Selects the slot that is already selected once more. For the male carousel the female one is
// treated the same way, each with its own selected slot.
void resync(KvCarousel* c) {
    KvCarouselSet(c, kvCAROUSELSELECT, c->selected, 0.0f);
    if (c == gS.carousels[kvSPINNYMALE] && gS.carousels[kvSPINNYFEMALE])
        KvCarouselSet(gS.carousels[kvSPINNYFEMALE], kvCAROUSELSELECT, gS.carousels[kvSPINNYFEMALE]->selected, 0.0f);
}

// Copes with a half-built combination, since each part is checked before use. The rider goes
// before the clump it sits on, and the host is freed only after both.
void combinedDestroy() {
    KvCarousel* bikes = gS.carousels[kvSPINNYBIKES];
    if (gS.combinedClone) {
        BaWorldRemoveClump(gS.combinedClone);
        if (gS.combinedHost) ZrRiderInstanceDestroy(gS.combinedHost);
        // combinedCreate shifted the clone by minus the bike's offset; this adds the offset of the
        // bike selected now. With the selection unchanged, -0.3 and +0.3 cancel out.
        if (bikes && bikes->selected >= 0 && bikes->selected < gS.numBikes)
            _kvCarouselClumpTransform(gS.combinedClone, &gS.bikeOffsets[bikes->selected], 0.0f);
        ZrBikeClumpSetSurfaces(gS.combinedClone);
        BaClumpDestroy(gS.combinedClone);
        gS.combinedClone = nullptr;
    }
    BaMemoryFree(gS.combinedHost);
    gS.combinedHost = nullptr;
    if (gS.carousels[kvSPINNYCOMBINED]) KvCarouselDestroy(gS.carousels[kvSPINNYCOMBINED]);
    gS.carousels[kvSPINNYCOMBINED] = nullptr;
}

// Clones the selected bike, puts the selected rider on it and makes the result the only model of a
// new carousel. On failure the finished parts stay in gS for the caller to destroy.
bool combinedCreate() {
    KvCarousel* letters = gS.carousels[kvSPINNYLETTERS];
    KvCarousel* bikes = gS.carousels[kvSPINNYBIKES];
    if (!letters || !bikes || bikes->count < 1 || bikes->selected >= gS.numBikes) return false;
    // Draws into the same rasters as the letters carousel, which is why that one must exist.
    KvCarousel* c = KvCarouselCreate(BaCameraGetRaster(letters->camera), BaCameraGetZRaster(letters->camera), 150.0f);
    if (!c) return false;
    gS.carousels[kvSPINNYCOMBINED] = c;
    zoom2(c);
    apply(c, kCombined);
    BaClump* model = KvCarouselGetClump(bikes, bikes->selected);
    BaClump* clone = model ? BaClumpClone(model) : nullptr;
    if (!clone) return false;
    gS.combinedClone = clone;
    // Takes back the centring given to the menu bike: an offset of (0.1, 0, -0.2) moves the clone
    // by (-0.1, 0, 0.2).
    const BaVector back = {-gS.bikeOffsets[bikes->selected].x, -gS.bikeOffsets[bikes->selected].y,
                           -gS.bikeOffsets[bikes->selected].z};
    _kvCarouselClumpTransform(clone, &back, 0.0f);
    ZrBikeClumpSetSurfaces(clone);

    const uint32_t female = KvMenuRiderGenderGet() ? 1 : 0;
    KvCarousel* riders = gS.carousels[female ? kvSPINNYFEMALE : kvSPINNYMALE];
    ZrDescList* list = ZrRiderDescGetList();
    ZrDesc* rider = ZrDescListFirst(list);
    // Steps through the list to the selected slot; slot 2 takes two steps and ends on the third
    // rider. A list that is too short ends in null and fails below.
    for (int32_t k = 0; rider && riders && k < riders->selected; ++k) rider = ZrDescListNext(list, rider);
    if (!rider) return false;
    gS.combinedHost = hostCreate(clone);
    if (!gS.combinedHost) return false;
    if (!ZrRiderInstanceCreate(gS.combinedHost, reinterpret_cast<ZrRiderDesc*>(rider), int32_t(female), 0)) {
        debugFolder(rider);
        return false;
    }
    riderStart(gS.combinedHost);
    return KvCarouselAddClump(c, clone, nullptr) >= 0;
}

}  // namespace

KvCarousel* KvSpinnyGet(int32_t index) {
    return index >= 0 && index < kvSPINNYCOUNT ? gS.carousels[index] : nullptr;
}
BaVector _kvSpinnyBikeOffset(int32_t slot) {
    return slot >= 0 && slot < gS.numBikes ? gS.bikeOffsets[slot] : BaVector{0.0f, 0.0f, 0.0f};
}
// An unknown slot gives 1, which leaves the spin unchanged when multiplied.
float _kvSpinnyTrackSpin(int32_t slot) { return slot >= 0 && slot < gS.numTracks ? gS.trackSpins[slot] : 1.0f; }
void _kvSpinnySetClock(uint32_t (*clock)()) { gClock = clock; }

// Once a step fails, ok stays false and the remaining steps are skipped, but the image path is
// still restored before everything is freed.
int KvSpinnyCreateAll(BaRaster* raster, BaRaster* zRaster) {
    // Makes a repeated call start from nothing instead of losing the earlier models.
    KvSpinnyDestroyAll();
    for (int32_t n = 0; n < kvSPINNYCOUNT; ++n) {
        gS.carousels[n] = KvCarouselCreate(raster, zRaster, kWorldSizes[n]);
        if (!gS.carousels[n]) {
            KvSpinnyDestroyAll();
            return 0;
        }
    }
    // Copied into a string, because the path is replaced several times during loading.
    const std::string savedPath = BaImageGetPath() ? BaImageGetPath() : "";
    const std::string uiPath = std::string(ZrGetDataPath()) + "uidata\\";
    BaImageSetPath(uiPath.c_str());
    apply(gS.carousels[kvSPINNYLETTERS], kLetters);
    bool ok = addLetters(gS.carousels[kvSPINNYLETTERS], uiPath.c_str());
    if (ok) {
        zoom2(gS.carousels[kvSPINNYBIKES]);
        apply(gS.carousels[kvSPINNYBIKES], kBikes);
        ok = addBikes(gS.carousels[kvSPINNYBIKES]);
    }
    if (ok) {
        apply(gS.carousels[kvSPINNYMALE], kRiders);
        ok = addRiders(gS.carousels[kvSPINNYMALE], 0);
    }
    if (ok) {
        apply(gS.carousels[kvSPINNYFEMALE], kRiders);
        ok = addRiders(gS.carousels[kvSPINNYFEMALE], 1);
    }
    if (ok) {
        apply(gS.carousels[kvSPINNYTRACKS], kTracks);
        ok = addTracks(gS.carousels[kvSPINNYTRACKS]);
    }
    BaImageSetPath(savedPath.c_str());
    if (!ok) {
        KvSpinnyDestroyAll();
        return 0;
    }
    lightOpen();
    // Starts the clock after loading, so the loading time does not count in the first animation
    // step.
    gS.lastClock = readClock();
    return 1;
}

// Can be called at any stage of building, and again when nothing is left, because pointers and
// counts are cleared as it goes.
void KvSpinnyDestroyAll() {
    lightClose();
    // Comes first because it still reads the bike carousel's selection and the bike offsets.
    combinedDestroy();
    for (int32_t i = 0; i < gS.numHosts; ++i) {
        ZrObjBike* host = gS.hosts[i];
        if (!host) continue;
        if (host->clump) {
            BaWorldRemoveClump(host->clump);
            ZrRiderInstanceDestroy(host);
            BaClumpDestroyGeometries(host->clump);
            BaClumpDestroy(host->clump);
        }
        BaMemoryFree(host);
        gS.hosts[i] = nullptr;
    }
    gS.numHosts = 0;
    for (KvCarousel*& c : gS.carousels) {
        if (c) KvCarouselDestroy(c);
        c = nullptr;
    }
    // The map copies share the track's geometry: only the copies go.
    for (int32_t j = 0; j < gS.numTracks; ++j) {
        if (gS.trackMaps[j]) BaClumpDestroy(gS.trackMaps[j]);
        gS.trackMaps[j] = nullptr;
    }
    gS.numTracks = 0;
    gS.numBikes = 0;
    gS.lastDrawn = nullptr;
    gS.drawn = 0;
    // The descriptions are purged last, once the models made from them are gone.
    ZrPurgeAllDescs(ZrTrackDescGetList());
    ZrPurgeAllDescs(ZrBikeDescGetList());
    ZrPurgeAllDescs(ZrRiderDescGetList());
}

void KvSpinnyNewFrame() { gS.drawn = 0; }

// For tracks the sign gives the direction and the track's own factor scales it: a factor of 1.5 in
// reverse gives -30. Other carousels turn at a fixed 40.
float _kvSpinnySpinFor(int32_t index) {
    if (index != kvSPINNYTRACKS) return 40.0f;
    KvCarousel* c = gS.carousels[kvSPINNYTRACKS];
    const float factor = c ? _kvSpinnyTrackSpin(c->selected) : 1.0f;
    const bool reverse = gS.query && gS.query() != 0;
    return (reverse ? -20.0f : 20.0f) * factor;
}

void KvSpinnyRender(int32_t index) {
    if (gS.drawn) return;
    if (index != kvSPINNYLETTERS && index != kvSPINNYMALE && index != kvSPINNYBIKES && index != kvSPINNYTRACKS) return;
    // The clone shows one particular choice of bike and rider. Dropping it here makes the next
    // combined draw build it again from the current selections.
    if (gS.combinedClone || gS.carousels[kvSPINNYCOMBINED]) combinedDestroy();
    const float spin = _kvSpinnySpinFor(index);
    KvCarousel* c = index == kvSPINNYMALE ? riderCarousel() : gS.carousels[index];
    if (!c) return;
    bool copied = false;
    KvCarousel* male = gS.carousels[kvSPINNYMALE];
    KvCarousel* female = gS.carousels[kvSPINNYFEMALE];
    // Switching between the two rider carousels carries the pose over, so the change of gender
    // does not disturb the rotation. If the copy fails, the new carousel is resynchronised like
    // any other newly shown one.
    if ((c == male && gS.lastDrawn == female) || (c == female && gS.lastDrawn == male))
        copied = KvCarouselCopyPose(c, gS.lastDrawn) != 0;
    if (c != gS.lastDrawn) {
        gS.lastDrawn = c;
        if (!copied) resync(c);
    }
    KvCarouselSet(c, kvCAROUSELSPIN, 0, spin);
    KvCarouselRender(c, frameTime());
    gS.drawn = 1;
}

void KvSpinnyRenderCombined() {
    if (!gS.carousels[kvSPINNYCOMBINED] || !gS.combinedClone) {
        // A carousel without a clone is the empty one KvSpinnyCreateAll made; it is replaced, not
        // filled.
        if (gS.carousels[kvSPINNYCOMBINED]) combinedDestroy();
        if (!combinedCreate()) {
            // A failed build takes down all the carousels, not just this one.
            KvSpinnyDestroyAll();
            return;
        }
    }
    if (gS.drawn) return;
    KvCarousel* c = gS.carousels[kvSPINNYCOMBINED];
    // These replace part of kCombined before each draw, for example the height of 0.5 becomes 1.9.
    KvCarouselSet(c, kvCAROUSELHEIGHT, 0, 1.9f);
    KvCarouselSet(c, kvCAROUSELDISTANCE, 0, 6.8f);
    KvCarouselSet(c, kvCAROUSELRAISE, 0, 3.0f);
    KvCarouselSet(c, kvCAROUSELTILT, 0, 20.0f);
    KvCarouselSet(c, kvCAROUSELFARCLIP, 0, 20.0f);
    KvCarouselRender(c, frameTime());
    gS.lastDrawn = c;
    gS.drawn = 1;
}

// Selecting a male rider moves the female carousel to the same slot, so a change of gender stays
// on the same rider. The result is that of the requested carousel alone.
int KvSpinnySelect(int32_t index, int32_t slot) {
    KvCarousel* c = KvSpinnyGet(index);
    if (!c) return 0;
    const int result = KvCarouselSet(c, kvCAROUSELSELECT, slot, 1.0f);
    if (index == kvSPINNYMALE && gS.carousels[kvSPINNYFEMALE])
        KvCarouselSet(gS.carousels[kvSPINNYFEMALE], kvCAROUSELSELECT, slot, 1.0f);
    return result;
}

void KvSpinnySetSingle(int32_t index, KvSpinnyDirectionQuery query, int32_t single) {
    // Stored before the checks below, so a new query takes effect even when the single flag does
    // not change.
    gS.query = query;
    KvCarousel* c = KvSpinnyGet(index);
    if (!c) return;
    const uint32_t flag = single ? 1 : 0;
    if (c->single == flag) return;
    KvCarouselSet(c, kvCAROUSELSINGLE, int32_t(flag), 0.0f);
    // The values for leaving single mode, 1.5 and 2.3, match kTracks and so bring back the normal
    // track view.
    KvCarouselSet(c, kvCAROUSELHEIGHT, 0, flag ? 3.0f : 1.5f);
    KvCarouselSet(c, kvCAROUSELDISTANCE, 0, flag ? 4.0f : 2.3f);
    KvCarouselSet(c, kvCAROUSELOFFSET, 0, flag ? -2.65f : 0.0f);
}

void KvSpinnyNotify(int32_t) {}
