/*
 * Keeps the list of tracks and loads, queries, draws and frees the data a race needs from one of
 * them. ZrTrackDescRead gives a track its defaults and its database values; ZrTrackDescReference
 * later mounts the track's compound file, has ZrTrackDescRaceDataRead build the world, surfaces,
 * race tables, backdrop, map and visibility, and then starts animations, trails and effects.
 * ZrTrackDescPurge takes that down in reverse, and a failed load undoes its own steps. A non-null
 * surfaces array is what marks a track as loaded. While drawing, ZrTrackDescSetVisibility marks
 * sectors and ZrTrackDescSectorRender reads the marks, reaching the track's light through gLoaded.
 */
#include "world/track/trackdesc.h"

#include "world/animation/animation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/chunks/chunks.h"
#include "engine/collision/collision.h"
#include "engine/core/device.h"
#include "engine/database/database.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/render/rendernode.h"
#include "engine/splines/splines.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "platform/cdaudio/cdaudio.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/objects/objects.h"
#include "race/replay/demo_camera.h"
#include "world/effects/trails.h"
#include "world/track/clumps.h"

namespace {

// Opened with items of sizeof(ZrTrackDesc), which is what allows trackOf to cast the entries
// handed to the callbacks below.
ZrDescList gTracks{};
// The track whose race data is loaded (its world draws through
// ZrTrackDescSectorRender), or null.
ZrTrackDesc* gLoaded = nullptr;

// Leaves 32 characters after the folder, terminator included, for names such as "backdrop.dff".
constexpr size_t kNameSize = zrDESCFOLDERSIZE + 32;

// Works only while the ZrDesc header is the first member of ZrTrackDesc. Moving it would break
// each callback that gets a ZrDesc.
ZrTrackDesc* trackOf(ZrDesc* desc) { return reinterpret_cast<ZrTrackDesc*>(desc); }

// No separator is added, so sFolder has to bring its own. snprintf returns the length it wanted to
// write, so a result of kNameSize or more means the name was cut, and the function answers false.
bool fileName(char* out, const ZrTrackDesc* track, const char* name) {
    const int n = std::snprintf(out, kNameSize, "%s%s", track->header.sFolder, name);
    return n > 0 && size_t(n) < kNameSize;
}

// The negated comparison also catches NaN, which an ordinary "length <= 0" would let through. The
// fallback is returned as it stands, so a caller that needs a unit vector must pass one.
BaVector unit(BaVector v, BaVector fallback) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f) || !std::isfinite(length)) return fallback;
    return {v.x / length, v.y / length, v.z / length};
}

// Stands in wherever a hit or a material has no textured surface. It differs from the start values
// of textured surfaces, which have friction 1, drag 1 and type 0.
void defaultSurface(ZrSurface* s) {
    s->texture = nullptr;
    s->friction = 0.0f;
    s->drag = 0.0f;
    s->type = 2;
    s->flags = zrSURFACECOLLISION;
}

// Works from the two tracks' databases, so both must be open when the list is sorted.
int32_t compareTracks(ZrDesc* a, ZrDesc* b) {
    return ZrDescCompareDifficulty(trackOf(a)->database, trackOf(b)->database, "track");
}

// Reads the first wrld chunk of the file.
BaWorld* readWorld(const char* name) {
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name);
    if (!stream) return nullptr;
    BaWorld* world = nullptr;
    // A read that fails counts as no world, whatever it may have left in the pointer; the stream
    // is closed on both paths.
    if (!BaChunkFind(stream, baCHUNKWORLD) || !BaChunkRead(stream, baCHUNKWORLD, &world, 0)) world = nullptr;
    BaStreamClose(stream, nullptr);
    return world;
}

// Frees what the race data read made, in reverse order of the read; safe
// for any part that is missing.
void freeRaceData(ZrTrackDesc* track) {
    ZrTrackDescPvsFree(track);
    ZrWaypointListDestroy(track->waypoints);
    track->waypoints = nullptr;
    if (track->backdrop) ZrClumpDestroy(track->backdrop);
    track->backdrop = nullptr;
    std::memset(&track->map, 0, sizeof track->map);
    // This also clears the surfaces pointer, after which ZrTrackDescIsLoaded answers 0 and a later
    // purge stops early.
    ZrTrackDescSurfacesDestroy(track);
    if (track->world) ZrTrackDescWorldDestroy(track);
    BaLensFlareGlareReset(&track->flare);
    // Cleared only for the track being freed, so that freeing one track does not take the sector
    // callback's light away from another.
    if (gLoaded == track) gLoaded = nullptr;
}

// Saves a render state and sets it; restore() puts back what was saved.
struct SavedState {
    BaDevice* device;
    int32_t state;
    // Means something only while saved is true.
    intptr_t value = 0;
    bool saved = false;
    SavedState(BaDevice* d, int32_t s) : device(d), state(s) {}
    // Answers whether the device took the new value, which lets the caller try another one.
    bool set(intptr_t v) {
        if (!device || !device->RenderStateSet) return false;
        // Saved once only: when mirror is refused and clamp is tried next, restore() still goes
        // back to the value from before the first attempt.
        if (!saved && device->RenderStateGet) saved = device->RenderStateGet(state, &value) == 1;
        return device->RenderStateSet(state, v) == 1;
    }
    // Does nothing when no value was saved, so states that ended up not being set can be restored
    // without a test. Clearing saved makes a second call harmless.
    void restore() {
        if (saved && device && device->RenderStateSet) device->RenderStateSet(state, value);
        saved = false;
    }
};

}  // namespace

// ---------------------------------------------------------------- list

int ZrTrackDescOpen() {
    if (!ZrDescListOpen(&gTracks, sizeof(ZrTrackDesc), "tracks", ZrTrackDescRead, ZrTrackDescPurge,
                        ZrTrackDescDestroy))
        return 0;
    // Comes after the list is open because the comparison reads the databases of the tracks in it.
    ZrDescListSort(&gTracks, compareTracks);
    return 1;
}

void ZrTrackDescClose() { ZrDescListClose(&gTracks); }

ZrDescList* ZrTrackDescGetList() { return &gTracks; }

ZrTrackDesc* ZrTrackDescFind(const char* name) { return trackOf(ZrDescListFind(&gTracks, name)); }

void ZrPurgeAllTrackDescs() { ZrPurgeAllDescs(&gTracks); }

// Empties the race data pointers before anything can fail, since loading, purging and the queries
// all decide by testing them for null. Answers 0 when the track has no database or its "track"
// table has no row.
int ZrTrackDescRead(ZrDesc* desc) {
    ZrTrackDesc* track = trackOf(desc);
    std::memset(&track->animationClumps, 0, sizeof track->animationClumps);
    std::memset(&track->animationSplines, 0, sizeof track->animationSplines);
    std::memset(&track->animationSounds, 0, sizeof track->animationSounds);
    track->waypoints = nullptr;
    track->visibilityTable = nullptr;
    track->visibilitySlice = nullptr;
    track->backdrop = nullptr;
    track->surfaces = nullptr;
    track->numSurfaces = 0;
    track->materialSurfaces = nullptr;
    track->numMaterialSurfaces = 0;
    track->world = nullptr;
    track->map3D = nullptr;
    track->raceHighScores = track->lapHighScores = nullptr;
    std::memset(&track->flare, 0, sizeof track->flare);
    std::memset(&track->map, 0, sizeof track->map);
    defaultSurface(&track->defaultSurface);
    track->laps = 3;
    track->farClip = 70.0f;
    // With the default far clip of 70 this is 57.75. ZrTrackDescGetViewDistance moves between
    // these two values.
    track->lowClip = track->farClip * 0.825f;

    track->database = ZrDescDatabaseOpen(desc);
    if (!track->database) return 0;
    const BaDbTable* table = BaDatabaseFindTable(track->database, "track");
    if (!table || BaDbTableGetRowCount(table) < 1) {
        // Closed and cleared together, so that ZrTrackDescDestroy cannot close the same database
        // twice.
        BaDatabaseDestroy(track->database);
        track->database = nullptr;
        return 0;
    }
    ZrFlyByPathsInit(&track->flyBy);
    KvAnimationResourcesInit(track);

    // The default is set first and the lookup's result is not tested: it stands unless the
    // database call overwrites it. The two values below work the same way.
    track->menuRotation = 1.0f;
    ZrDatabaseGetValue(track->database, "track", "menu_rotat", 0, &track->menuRotation, 4);
    track->directionalIntensity = 1.8f;
    ZrDatabaseGetValue(track->database, "track", "directional", 0, &track->directionalIntensity, 4);
    const BaVector fallback{-0.24f, 0.91f, 0.33f};
    float direction[3] = {fallback.x, fallback.y, fallback.z};
    ZrDatabaseGetValue(track->database, "track", "lightdirection", 0, direction, sizeof direction);
    // The fallback is normalised as well because its length is about 0.997. A direction of zero
    // length, or one that is not finite, ends up there.
    track->lightDirection = unit({direction[0], direction[1], direction[2]}, unit(fallback, fallback));
    return 1;
}

// Undoes ZrTrackDescRead only. The race data belongs to ZrTrackDescPurge, which has to run before
// this for a loaded track.
int ZrTrackDescDestroy(ZrDesc* desc) {
    ZrTrackDesc* track = trackOf(desc);
    if (track->database) BaDatabaseDestroy(track->database);
    track->database = nullptr;
    ZrFlyByPathsDestroy(&track->flyBy);
    KvAnimationResourcesDestroy(track);
    return 1;
}

// ---------------------------------------------------------------- race load

int ZrTrackDescIsLoaded(const ZrTrackDesc* track) { return track && track->surfaces ? 1 : 0; }

// Answers 0 for a track that is already loaded as well as for null. The compound file is mounted
// only for the time of the load, and each way out after mounting unmounts it.
int ZrTrackDescReference(ZrTrackDesc* track, int32_t forward) {
    if (!track || ZrTrackDescIsLoaded(track)) return 0;
    if (!ZrDescCompoundFileMount(&track->header, zrDESCREMOTE, baCOMPOUNDFILEREAD)) return 0;
    // Textures are read ahead of the race data, which looks up its map texture by name.
    // ZrTrackDescRaceDataRead cleans up after itself when it fails, so only the unmount is left to
    // do here.
    if (!ZrDescTexDictionaryRead(&track->header, ZrGetDetailLevel()) || !ZrTrackDescRaceDataRead(track, forward)) {
        ZrDescCompoundFileUnmount(&track->header);
        return 0;
    }
    ZrAppSeams* seams = ZrAppSeamsGet();
    bool ok = seams->TrackAnimationsOpen(track) != 0;
    if (ok) {
        // Animations, trails and effects open in this order, and a failure closes those already
        // open in reverse. If the effects fail, the trails close first and then the animations.
        ok = KvTrailsOpen(track, kvTRAILSDEFAULTCOUNT) != 0;
        if (ok) {
            ok = seams->TrackEffectsOpen(track) != 0;
            if (!ok) KvTrailsClose(track);
        }
        if (!ok) seams->TrackAnimationsClose(track);
    }
    if (!ok) {
        freeRaceData(track);
        ZrDescCompoundFileUnmount(&track->header);
        return 0;
    }
    ZrDescCompoundFileUnmount(&track->header);
    // Added last, when nothing more can fail, so the failure paths above need not remove the
    // light.
    BaPipelineAddLightSource(&track->light);
    return 1;
}

// Builds the parts in the order in which they depend on each other. Until the world is read there
// is only the flare to reset; after that a failure goes through freeRaceData, which accepts
// missing parts.
int ZrTrackDescRaceDataRead(ZrTrackDesc* track, int32_t forward) {
    if (!track || !track->database) return 0;
    char name[kNameSize];
    BaImageSetPath(track->header.sFolder);

    // The lens flare is optional; a damaged one fails the load.
    if (!fileName(name, track, "flares.dat")) return 0;
    const int report = ZrFileErrorReportGet();
    // Reporting is off for this one read and put back before the result is looked at, so both
    // outcomes leave the setting as it was.
    ZrFileErrorReportSet(0);
    const int flare = BaLensFlareRead(&track->flare, name);
    ZrFileErrorReportSet(report);
    if (!flare) return 0;
    track->flare.sunOffset = {0.0f, 200.0f, 500.0f};
    // The offset has a length of about 538.5, which gives a direction of roughly (0, 0.371,
    // 0.928).
    track->flare.sunDirection = unit(track->flare.sunOffset, {0.0f, 0.0f, 1.0f});

    if (!fileName(name, track, "track.bsp")) return 0;
    track->world = readWorld(name);
    if (!track->world) {
        BaLensFlareGlareReset(&track->flare);
        return 0;
    }
    for (int32_t i = 0; i < BaWorldGetNumMaterials(track->world); ++i) {
        BaMaterial* material = BaWorldGetMaterial(track->world, i);
        if (!material) continue;
        BaMaterialSetTexture(material, material->texture);
        material->mode |= 1u;
        BaMaterialSetTextureMode(material, baMATERIALMODETEXTURED48);
    }
    BaWorldSetRenderCallback(track->world, ZrTrackDescSectorRender);
    // Set as soon as the world has its callback, which finds the light to switch off through this
    // pointer. A later failure clears it again in freeRaceData.
    gLoaded = track;
    ZrTrackDescLightBuild(track);

    // The surfaces need the world's materials, and the race tables supply the waypoints used
    // further down. When the surfaces fail, the tables are not read at all.
    bool ok = ZrTrackDescSurfacesCreate(track) && ZrTrackDescRaceTablesRead(track, forward);
    if (ok) {
        // The backdrop is optional and nothing is tested here: without one the track simply keeps
        // a sky colour.
        ZrTrackDescBackdropRead(track);
        BaTexture* map = BaTextureRead("map", "mapm");
        ok = map != nullptr;
        if (ok) {
            // One waypoint's share of a lap: 50 waypoints give 0.02. It relies on the race tables
            // having left a list with at least one waypoint.
            track->lapFactor = 1.0f / float(track->waypoints->count);
            ok = ZrTrackMapCreate(&track->map, map->raster, track, 0.4f, 0.1f, 0.2f) && ZrTrackDescPvsRead(track);
        }
    }
    if (!ok) {
        freeRaceData(track);
        return 0;
    }
    return 1;
}

// Answers 1 whether or not there was something to free, so it may be called for a track that was
// not raced.
int ZrTrackDescPurge(ZrDesc* desc) {
    ZrTrackDesc* track = trackOf(desc);
    // Handled before the loaded test, because this clump can exist on a track whose race data was
    // not read.
    if (track->map3D) {
        ZrClumpDestroy(track->map3D);
        track->map3D = nullptr;
    }
    if (!ZrTrackDescIsLoaded(track)) return 1;
    ZrAppSeams* seams = ZrAppSeamsGet();
    // Takes the steps of ZrTrackDescReference backwards: the light, added last, goes first, and
    // the world and its surfaces go at the end.
    BaPipelineRemoveLightSource(&track->light);
    seams->TrackEffectsClose(track);
    KvTrailsClose(track);
    seams->TrackAnimationsClose(track);
    BaLensFlareGlareReset(&track->flare);
    CdStop();
    freeRaceData(track);
    return 1;
}

void ZrTrackDescLightBuild(ZrTrackDesc* track) {
    BaMatrix& m = track->lightMatrix;
    std::memset(&m, 0, sizeof m);
    // The matrix looks against lightDirection. For the default direction, at is about (0.24,
    // -0.91, -0.33), so the light shines downwards.
    const BaVector at{-track->lightDirection.x, -track->lightDirection.y, -track->lightDirection.z};
    BaVector right{-at.z, 0.0f, at.x};
    // The usual right vector is horizontal and shrinks to nothing as the light turns vertical.
    // Below a length of 0.1 another vector perpendicular to at is used: straight down, at (0, -1,
    // 0), gives right (0, 0, 1).
    if (std::sqrt(right.x * right.x + right.z * right.z) < 0.1f) right = {0.0f, at.z, -at.y};
    right = unit(right, {1.0f, 0.0f, 0.0f});
    m.at = at;
    m.right = right;
    // The cross product of at and right. As both are unit vectors at right angles, up needs no
    // normalising.
    m.up = {at.y * right.z - at.z * right.y, at.z * right.x - at.x * right.z, at.x * right.y - at.y * right.x};
    m.pos = {0.0f, 0.0f, 0.0f};
    m.identity = 0;
    m.changed = 1;
    BaLightSourceInitDirectional(&track->light);
    // The light keeps a pointer into the track itself, so the track must stay where it is in
    // memory while the light is in use.
    track->light.matrix = &m;
    const float white[3] = {1.0f, 1.0f, 1.0f};
    if (track->light.methods) {
        track->light.methods->SetColour(&track->light, white);
        track->light.methods->SetIntensity(&track->light, track->directionalIntensity);
    }
}

// ---------------------------------------------------------------- surfaces

int ZrTrackDescSurfacesCreate(ZrTrackDesc* track) {
    // Frees an earlier set first, so the function can be called again for the same track without
    // leaking.
    ZrTrackDescSurfacesDestroy(track);
    defaultSurface(&track->defaultSurface);
    const int32_t materials = track->world ? BaWorldGetNumMaterials(track->world) : 0;
    // One surface for each distinct texture, however many materials use it. With five materials,
    // two on grass, two on road and one without texture, there are two surfaces and five material
    // entries, the last of them pointing to defaultSurface.
    std::unordered_map<BaTexture*, int32_t> index;
    for (int32_t i = 0; i < materials; ++i) {
        const BaMaterial* material = BaWorldGetMaterial(track->world, i);
        // The map's size before the insertion is the next free number, and emplace leaves a
        // texture that is already there with its old one.
        if (material && material->texture) index.emplace(material->texture, int32_t(index.size()));
    }
    // One block each, even when empty, so that a loaded track always has
    // its surfaces array.
    track->surfaces = static_cast<ZrSurface*>(BaMemoryAllocateZeroed(uint32_t(index.size() + 1), sizeof(ZrSurface)));
    track->materialSurfaces =
        static_cast<ZrSurface**>(BaMemoryAllocateZeroed(uint32_t(materials + 1), sizeof(ZrSurface*)));
    // Either block missing releases the other and leaves both pointers null, so a half-made set
    // does not pass for a loaded track.
    if (!track->surfaces || !track->materialSurfaces) {
        ZrTrackDescSurfacesDestroy(track);
        return 0;
    }
    track->numSurfaces = int32_t(index.size());
    track->numMaterialSurfaces = materials;
    for (const auto& [texture, i] : index) {
        ZrSurface& s = track->surfaces[i];
        s.texture = texture;
        s.friction = 1.0f;
        s.drag = 1.0f;
        s.type = 0;
        s.flags = zrSURFACECOLLISION;
        // Leads from a texture straight to its surface. The pointer holds only as long as the
        // surfaces array does.
        texture->reserved = &s;
    }
    for (int32_t i = 0; i < materials; ++i) {
        const BaMaterial* material = BaWorldGetMaterial(track->world, i);
        // Entries follow the world's material order, and a material that is missing or has no
        // texture gets the default, so no entry is null.
        track->materialSurfaces[i] =
            material && material->texture ? &track->surfaces[index[material->texture]] : &track->defaultSurface;
    }

    const BaDbTable* table = BaDatabaseFindTable(track->database, "surfaces");
    BaDbColumn* texture = table ? BaDbTableFindColumn(table, "texture") : nullptr;
    BaDbColumn* type = table ? BaDbTableFindColumn(table, "type") : nullptr;
    BaDbColumn* friction = table ? BaDbTableFindColumn(table, "friction") : nullptr;
    BaDbColumn* drag = table ? BaDbTableFindColumn(table, "drag") : nullptr;
    BaDbColumn* collision = table ? BaDbTableFindColumn(table, "collision") : nullptr;
    // The table is optional: if it, a column or the expected type is missing, the surfaces keep
    // the values set above and the call still succeeds. The types matter because the cells are
    // copied below as plain 4-byte values.
    if (!texture || !type || !friction || !drag || !collision || BaDbColumnGetType(texture) != BA_DB_CHARARRAY ||
        BaDbColumnGetType(type) != BA_DB_INTEGER || BaDbColumnGetType(friction) != BA_DB_REAL ||
        BaDbColumnGetType(drag) != BA_DB_REAL || BaDbColumnGetType(collision) != BA_DB_INTEGER)
        return 1;
    const size_t textSize = size_t(BaDbColumnGetCount(texture));
    for (int32_t i = 0; i < track->numSurfaces; ++i) {
        ZrSurface& s = track->surfaces[i];
        for (int32_t r = 0; r < BaDbTableGetRowCount(table); ++r) {
            const BaDbRow* row = BaDbTableGetRow(table, r);
            const char* text = static_cast<const char*>(BaDbRowGetValue(row, texture));
            if (!text) continue;
            // One byte larger than what is copied at most, and zeroed, so the name is terminated
            // even when the column's text is not.
            char name[baTEXTURENAMESIZE + 1] = {};
            std::memcpy(name, text, std::min(textSize, sizeof name - 1));
            // A text that fills baTEXTURENAMESIZE or more cannot be a whole texture name and is
            // passed over, so that its cut form does not match by accident. strnlen stays within
            // the column's width.
            if (strnlen(text, textSize) >= sizeof name - 1 || !_baTextureNameEqual(name, s.texture->name)) continue;
            // An empty cell leaves the value the surface already has, so a row may override just
            // some of them.
            if (const void* v = BaDbRowGetValue(row, type)) std::memcpy(&s.type, v, 4);
            if (const void* v = BaDbRowGetValue(row, friction)) std::memcpy(&s.friction, v, 4);
            if (const void* v = BaDbRowGetValue(row, drag)) std::memcpy(&s.drag, v, 4);
            if (const void* v = BaDbRowGetValue(row, collision)) {
                int32_t bits;
                std::memcpy(&bits, v, 4);
                // Only the collision bit is taken from the cell; its other bits are dropped.
                s.flags = uint32_t(bits) & zrSURFACECOLLISION;
            }
            // The first row that matches wins, and later rows for the same texture are ignored.
            break;
        }
    }
    return 1;
}

void ZrTrackDescSurfacesDestroy(ZrTrackDesc* track) {
    BaMemoryFree(track->surfaces);
    BaMemoryFree(track->materialSurfaces);
    track->surfaces = nullptr;
    track->materialSurfaces = nullptr;
    track->numSurfaces = 0;
    track->numMaterialSurfaces = 0;
}

// With a track given, a missing, sectorless or out-of-range hit yields the default surface, so
// null comes back only for a null track.
ZrSurface* ZrTrackDescGetSurface(ZrTrackDesc* track, const BaCollisionHit* hit) {
    if (!track) return nullptr;
    if (!hit || !hit->sector || !track->materialSurfaces || hit->polygon < 0 ||
        hit->polygon >= hit->sector->numPolygons)
        return &track->defaultSurface;
    // Polygons number their materials from the sector's base: base 10 and polygon material 3 mean
    // entry 13 of the world's list.
    const uint32_t material = hit->sector->materialBase + hit->sector->polygons[hit->polygon].material;
    if (material >= uint32_t(track->numMaterialSurfaces)) return &track->defaultSurface;
    return track->materialSurfaces[material];
}

// ---------------------------------------------------------------- world

void ZrTrackDescWorldDestroy(ZrTrackDesc* track) {
    // Objects go first, then lights, then the world. The clumps and lights are reached through the
    // world, so it has to outlive both loops.
    BaWorld* world = track->world;
    if (!world) return;
    // Every game object on a world clump goes; its destroy may take any
    // clump away, so the scan starts again after each one.
    for (bool again = true; again;) {
        again = false;
        for (BaClump* clump = BaWorldGetFirstClump(world); clump; clump = BaWorldGetNextClump(world, clump)) {
            if (!clump->userData) continue;
            ZrObj* object = static_cast<ZrObj*>(clump->userData);
            clump->userData = nullptr;  // so that the scan ends whatever the object leaves behind
            ZrObjDestroy(object);
            again = true;
            break;
        }
    }
    while (BaLight* light = BaWorldGetFirstLight(world)) {
        // Fetched before the light lets go of it; afterwards there would be no way to reach the
        // frame. It is destroyed once the light no longer refers to it. Taking each light out of
        // the world is also what ends the loop.
        BaFrame* frame = BaLightGetFrame(light);
        BaWorldRemoveLight(light);
        BaLightSetFrame(light, nullptr);
        if (frame) BaFrameDestroy(frame);
        BaLightDestroy(light);
    }
    BaWorldDestroy(world);
    track->world = nullptr;
    // The slice lists sectors of the world just destroyed. Kept, it would make the next
    // ZrTrackDescSetVisibility write marks into freed sectors.
    track->visibilitySlice = nullptr;
}

// ---------------------------------------------------------------- backdrop

BaColour ZrTrackDescBackdropGetSkyColour(BaClump* backdrop) {
    // Also the answer when no colour can be found; its alpha is 0.
    BaColour sky{0, 0, 0, 0};
    BaAtomic* atomic = backdrop ? BaClumpGetFirstAtomic(backdrop) : nullptr;
    BaGeometry* geometry = atomic ? BaAtomicGetGeometry(atomic) : nullptr;
    if (!geometry || geometry->numTriangles < 1 || !geometry->triangles || geometry->numMorphTargets < 1) return sky;
    const BaVector* vertices = geometry->morphTargets[0].vertices;
    if (!vertices) return sky;
    // Looks for the triangle that holds the highest vertex. The comparison is strict, so when
    // triangles 4 and 7 share the peak, 4 is taken. Indices beyond the vertex count are passed
    // over.
    int32_t highest = -1;
    float top = -FLT_MAX;
    for (int32_t t = 0; t < geometry->numTriangles; ++t)
        for (uint16_t v : geometry->triangles[t].vertices)
            if (v < geometry->numVertices && vertices[v].y > top) {
                top = vertices[v].y;
                highest = t;
            }
    if (highest < 0) return sky;
    const BaMaterial* material = geometry->triangles[highest].material;
    if (!material) return sky;
    // A texture takes precedence, with its pixel at (0, 0) standing for the whole sky; the
    // material's own colour counts only when there is no raster.
    if (material->texture && material->texture->raster) {
        if (!BaRasterReadPixel(&sky, material->texture->raster, 0, 0)) sky = BaColour{0, 0, 0, 0};
    } else {
        sky = material->colour;
    }
    return sky;
}

void ZrTrackDescBackdropRead(ZrTrackDesc* track) {
    char name[kNameSize];
    track->backdrop = nullptr;
    // Opaque black remains the sky when there is no backdrop file.
    track->sky = BaColour{0, 0, 0, 255};
    if (!fileName(name, track, "backdrop.dff")) return;
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    BaClump* clump = ZrClumpRead(name);
    ZrFileErrorReportSet(report);
    if (!clump) return;

    BaAtomic* atomic = BaClumpGetFirstAtomic(clump);
    BaGeometry* geometry = atomic ? BaAtomicGetGeometry(atomic) : nullptr;
    const float radius = atomic ? BaAtomicGetBoundingRadius(atomic) : 0.0f;
    // Has to come before the materials are painted black further down, or an untextured backdrop
    // would give a black sky.
    track->sky = ZrTrackDescBackdropGetSkyColour(clump);
    // Without a shape or a size there is nothing to draw round the camera.
    if (!geometry || !(radius > 0.0f) || !std::isfinite(radius)) {
        ZrClumpDestroy(clump);
        return;
    }
    geometry->flags &= uint8_t(~0x60u);
    // The twist: each vertex turned about the vertical by its height above
    // vertex 0, in degrees.
    if ((geometry->flags & baGEOMETRYANYTEXCOORDS) && geometry->numVertices > 0 &&
        BaGeometryUninstance(geometry)) {
        BaVector* vertices = geometry->morphTargets[0].vertices;
        // Taken before the loop starts changing vertices. Turning about the vertical leaves y
        // alone, so the later heights still compare with it; a vertex 30 units above it turns by
        // 30 degrees.
        const float base = vertices[0].y;
        const BaVector up{0.0f, 1.0f, 0.0f};
        for (int32_t i = 0; i < geometry->numVertices; ++i) {
            BaMatrix turn;
            BaMatrixSetIdentity(&turn);
            BaMatrixRotate(&turn, &up, vertices[i].y - base, 0);
            BaMatrixTransformVector(&vertices[i], &turn);
        }
        // The counterpart of BaGeometryUninstance above; the changed vertices are instanced again
        // before the geometry is used.
        BaGeometryInstance(geometry);
    }
    BaMatrix scale;
    BaMatrixSetIdentity(&scale);
    // Shrinks the shape to a radius of 1, which the frame below enlarges to the view distance. A
    // radius of 200 and a distance of 60 give 1/200 and then 60.
    const BaVector unitScale{1.0f / radius, 1.0f / radius, 1.0f / radius};
    BaMatrixScale(&scale, &unitScale, 0);
    BaGeometryTransform(geometry, &scale);
    geometry->flags &= uint8_t(~0x20u);
    const float black[3] = {0.0f, 0.0f, 0.0f};
    BaGeometrySetMaterialColour(geometry, black);

    // Taken once, at load time: the view distance setting in force now decides the size of the
    // backdrop.
    const float d = ZrTrackDescGetViewDistance(track);
    BaMatrix* m = BaFrameGetMatrix(clump->frame);
    m->right = {d, 0.0f, 0.0f};
    m->up = {0.0f, d, 0.0f};
    m->at = {0.0f, 0.0f, d};
    m->identity = 0;
    BaFrameMarkDirty(clump->frame);
    const BaVector origin{0.0f, 0.0f, 0.0f};
    // The geometry's sphere and the atomic's radius are both set by hand to the distance,
    // replacing the radius from before the scaling.
    BaGeometrySetBoundingSphere(geometry, 0, d, &origin);
    atomic->boundingRadius = d;

    int32_t side = 0;
    BaDeviceSendRequest(BaDeviceGetCurrent(), baDEVICEGETMAXTEXTURESIZE, &side, nullptr, 0);
    // A device that cannot hold textures of 32 on a side gets no backdrop, only the sky colour
    // found above. A side still at 0 means the device gave no answer, and the backdrop is kept.
    if (side >= 1 && side <= 31) {
        ZrClumpDestroy(clump);
        return;
    }
    track->backdrop = clump;
}

void ZrTrackDescRenderBackdrop(ZrTrackDesc* track) {
    if (!track) return;
    BaCamera* camera = BaCameraGetCurrent();
    // Depth is cleared by making the depth raster the target for a moment. The pop belongs to a
    // successful push only, hence its place inside the test.
    if (camera && BaCameraGetZRaster(camera) && BaRasterPushTarget(BaCameraGetZRaster(camera))) {
        BaRasterClear(0);
        BaRasterPopTarget();
    }
    BaColour clear;
    BaLensFlareTint(&track->flare, &clear, &track->sky);
    // Clears with the sky colour as tinted by the flare, even when there is no backdrop to draw
    // over it.
    BaRasterClear(BaColourToPixel(&clear, 0));
    if (!track->backdrop || !camera || !BaCameraGetFrame(camera)) return;

    const BaMatrix* eye = BaFrameGetWorldMatrix(BaCameraGetFrame(camera));
    BaMatrix* m = BaFrameGetMatrix(track->backdrop->frame);
    const float h = track->backdropHeight;
    // Moves with the camera, shifted by backdropHeight along the camera's own up vector, so
    // driving on brings the backdrop no nearer.
    m->pos = {eye->pos.x + eye->up.x * h, eye->pos.y + eye->up.y * h, eye->pos.z + eye->up.z * h};
    BaFrameMarkDirty(track->backdrop->frame);

    BaDevice* device = BaDeviceGetBlock();
    BaPipelineSetConstantColour(255, 255, 255);
    BaPipelineEnableConstantColour();
    BaPipelineDisableSpecular();
    SavedState zWrite(device, baRENDERSTATEZWRITEENABLE);
    SavedState address(device, baRENDERSTATETEXTUREADDRESS);
    SavedState magnify(device, baRENDERSTATETEXTUREMAG);
    SavedState minify(device, baRENDERSTATETEXTUREMIN);
    // The backdrop leaves no depth behind, so whatever is drawn afterwards covers it regardless of
    // distance.
    zWrite.set(0);
    // Clamp is tried only when mirror is refused. If both are, filtering would blend in texels
    // from the opposite edge and show seams, so nearest filtering is used instead.
    if (!address.set(baTEXTUREADDRESSMIRROR) && !address.set(baTEXTUREADDRESSCLAMP)) {
        magnify.set(baTEXTUREFILTERNEAREST);
        minify.set(baTEXTUREFILTERNEAREST);
    }
    BaClumpRender(track->backdrop);
    minify.restore();
    magnify.restore();
    address.restore();
    zWrite.restore();
    BaPipelineDisableConstantColour();
}

// ---------------------------------------------------------------- queries

float ZrTrackDescGetViewDistance(ZrTrackDesc* track) {
    if (!track) return 0.0f;
    // The setting works as a percentage between the two clips: with the defaults, 0 gives 57.75,
    // 50 gives 63.875 and 100 gives 70.
    return track->lowClip +
           float(gdGCurrentGameData.nGraphicsViewDistance) * 0.01f * (track->farClip - track->lowClip);
}

// Finds a grid place by walking the waypoint ring backwards, 8 units a slot, measured from the
// waypoint before the first. Returns the waypoint just behind the place, or null without
// waypoints. The three outputs may each be null.
ZrWaypoint* ZrTrackDescGetStartPosition(ZrTrackDesc* track, int32_t slot, BaVector* position, BaVector* direction,
                                        float* progress) {
    if (!track || !track->waypoints) return nullptr;
    ZrWaypointList* list = track->waypoints;
    // Slot 3 asks for 24.001 units. Even slots stand 2 units to one side of the line and odd slots
    // 2 to the other.
    float wanted = float(slot) * 8.0f + 0.001f;
    const float side = (slot % 2 == 0) ? 2.0f : -2.0f;
    // The walk takes 1 off for each waypoint passed and gives 1 back at the end. A place found in
    // the first stretch thus ends at -2, which is the number of the returned waypoint counted from
    // the first.
    if (progress) *progress -= 2.0f;

    // A ring without length has no place behind its gates: the first gate.
    float ringLength = 0.0f;
    // Goes once round by next and measures each stretch back to prev, so it needs a closed ring
    // with at least one waypoint.
    ZrWaypoint* w = list->first;
    do {
        const BaVector d{w->position.x - w->prev->position.x, w->position.y - w->prev->position.y,
                         w->position.z - w->prev->position.z};
        ringLength += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        w = w->next;
    } while (w != list->first);
    if (!(ringLength > 0.0f) || !std::isfinite(ringLength) || !std::isfinite(wanted)) {
        if (position) *position = list->first->position;
        if (direction) *direction = list->first->direction;
        return list->first;
    }

    // Whole laps behind the line are taken at once, so that no slot number
    // (it may come from the network) walks the ring for long.
    if (wanted >= ringLength) {
        // On a ring of 100 units, slot 30 wants 240.001: two laps come off, 40.001 remains, and
        // progress drops by twice the number of waypoints.
        const float laps = std::floor(wanted / ringLength);
        wanted -= laps * ringLength;
        if (progress) *progress -= laps * float(list->count);
    }
    float total = 0.0f, length = 0.0f;
    ZrWaypoint* later = list->first->prev;
    ZrWaypoint* earlier = later->prev;
    BaVector along{0.0f, 0.0f, 1.0f};
    for (;;) {
        earlier = later->prev;
        const BaVector d{later->position.x - earlier->position.x, later->position.y - earlier->position.y,
                         later->position.z - earlier->position.z};
        length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (progress) *progress -= 1.0f;
        // Two waypoints in the same place are stepped over, which avoids dividing by zero and
        // keeps the last good direction; progress still counts them.
        if (length > 0.0f) {
            total += length;
            along = {d.x / length, d.y / length, d.z / length};
            if (wanted < total) break;
        }
        later = earlier;
    }
    if (progress) *progress += 1.0f;
    // The share of the way from the earlier to the later waypoint. With stretches of 10 and 24.001
    // wanted, total is 30 at the break, so f is 1 - 4.001 / 10 = 0.5999.
    const float f = 1.0f - (wanted - total + length) / length;
    const BaVector& e = earlier->position;
    const BaVector& l = later->position;
    if (position) {
        *position = {e.x + (l.x - e.x) * f, e.y + (l.y - e.y) * f, e.z + (l.z - e.z) * f};
        // Shifts level with the ground, at right angles to the track. Heading along +z, slot 0
        // moves to x - 2 and slot 1 to x + 2.
        position->x += -along.z * side;
        position->z += along.x * side;
    }
    if (direction) *direction = along;
    return earlier;
}

ZrWaypoint* ZrTrackDescGetFirstCheckpoint(ZrTrackDesc* track) {
    return track && track->waypoints ? track->waypoints->first->nextCheckpoint : nullptr;
}

float ZrTrackDescGetTurboTime(ZrTrackDesc* track) { return track ? track->turboTimeAtStart : 0.0f; }

int32_t ZrTrackDescGetStartTime(ZrTrackDesc* track) { return track ? track->startTime : 0; }

int32_t ZrTrackDescGetMusicTrack(ZrTrackDesc* track) { return track ? track->musicTrack : 0; }

// Null also comes back when the chosen direction has no path.
ZrFlyByPath* ZrTrackDescGetFlyByPath(ZrTrackDesc* track, uint32_t reverse) {
    if (!track) return nullptr;
    return reverse ? track->flyBy.reverse : track->flyBy.forward;
}

// ---------------------------------------------------------------- visibility

void ZrTrackDescSetVisibility(ZrTrackDesc* track, ZrWaypoint* slice) {
    if (!track || !track->world) return;
    // A null slice hands drawing back to the default callback, so the marks are no longer
    // consulted. They and visibilitySlice stay as they are, which lets a later call with the same
    // slice return early.
    BaWorldSetRenderCallback(track->world, slice ? ZrTrackDescSectorRender : BaWorldGetDefaultRenderCallback());
    if (!slice || slice == track->visibilitySlice) return;
    // Both slices are in ascending address order: one merge.
    BaWorldSector* const* oldSectors = track->visibilitySlice ? track->visibilitySlice->visibleSectors : nullptr;
    const int32_t oldCount = track->visibilitySlice ? track->visibilitySlice->numVisibleSectors : 0;
    BaWorldSector* const* newSectors = slice->visibleSectors;
    const int32_t newCount = slice->numVisibleSectors;
    int32_t i = 0, j = 0;
    while (i < oldCount || j < newCount) {
        // Sectors only in the old slice are unmarked, those only in the new one are marked, and
        // shared ones are left alone. Old A, B, C and new B, C, D change just A and D. With no old
        // slice nothing is cleared, so the marks must start at 0.
        if (j >= newCount || (i < oldCount && oldSectors[i] < newSectors[j])) {
            oldSectors[i++]->reserved = 0;
        } else if (i >= oldCount || newSectors[j] < oldSectors[i]) {
            newSectors[j++]->reserved = 1;
        } else {
            ++i, ++j;
        }
    }
    track->visibilitySlice = slice;
}

int ZrTrackDescSectorRender(int32_t message, BaWorldSector* sector) {
    BaWorldRenderCallback drawDefault = BaWorldGetDefaultRenderCallback();
    // Messages other than the two for drawing go straight to the default callback, for hidden
    // sectors too.
    if (message != baDRAWFIRST && message != baDRAWINSTANCED) return drawDefault ? drawDefault(message, sector) : 0;
    // A hidden sector reports success without drawing; 0 would look like a failed draw.
    if (!sector || sector->reserved == 0) return 1;
    // The world is lit by its own vertex colours.
    BaLightSource* sun = gLoaded ? &gLoaded->light : nullptr;
    const bool active = sun && sun->active;
    // The light is out of the pipeline only while the sector is drawn. It is put back only if it
    // was active before, so one that was off does not get switched on here.
    if (active) BaPipelineRemoveLightSource(sun);
    const int result = drawDefault ? drawDefault(message, sector) : 0;
    if (active) BaPipelineAddLightSource(sun);
    return result;
}

// ---------------------------------------------------------------- fly-by

void ZrFlyByPathsInit(ZrFlyByPaths* paths) {
    if (paths) paths->forward = paths->reverse = nullptr;
}

void ZrFlyByPathsDestroy(ZrFlyByPaths* paths) {
    if (!paths) return;
    for (ZrFlyByPath* holder : {paths->forward, paths->reverse}) {
        if (!holder) continue;
        // The holder and the path inside it are separate allocations, and the path must go first,
        // while the holder still leads to it.
        if (holder->path) BaPathDestroy(holder->path);
        BaMemoryFree(holder);
    }
    // Clearing both makes a second destroy do nothing.
    paths->forward = paths->reverse = nullptr;
}

void ZrTrackDescRenderMap(ZrTrackDesc* track) {
    if (track) ZrTrackMapRender(&track->map);
}
