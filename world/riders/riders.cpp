/*
 * Loads what all riders share, reads each rider's animation sequences from its database, and puts
 * riders on bikes, draws them and plays their sequences. ZrRiderDescOpen builds the shared part
 * first: the geometry that keys are made on, the model sets, the collision spheres and one
 * material. Creating an instance then hangs an atomic on a bike, and its render callback puts that
 * rider's texture and light on the shared material just before drawing. Playing runs through a
 * chain callback that moves from key to key, and a global stop key tells the stepping function
 * when the sequence has ended.
 */
#include "world/riders/riders.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/database/database.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/rasters/rasters.h"
#include "engine/render/render.h"
#include "engine/renderer/renderer.h"
#include "engine/storage/compoundfs.h"
#include "engine/textures/textures.h"
#include "race/app/app.h"
#include "race/bike/bike.h"
#include "world/descriptions/namesound.h"
#include "world/track/clumps.h"

// The index is the sequence's id in speedFactors and sequences, and the text is compared exactly
// with the database's sequence columns, so neither order nor spelling can change alone.
const char* const zrgRiderSeqNames[zrRIDERSEQUENCES] = {
    "WAITING",
    "STOP_TO_SLOW",
    "STOP_TO_SLOW_SYNC_IN",
    "SLOW_TO_STOP",
    "SLOW_TO_STOP_SYNC_OUT",
    "SLOW_MOVE",
    "FAST_MOVE",
    "FAST_DOWN_MOVE",
    "LOOK_LEFT",
    "LOOK_RIGHT",
    "WIN",
    "LOSE",
    "ANNOYED",
    "CRASH",
    "SLOW_TO_FAST_SYNC_IN",
    "SLOW_TO_FAST",
    "SLOW_TO_FAST_SYNC_OUT",
    "FAST_TO_SLOW_SYNC_IN",
    "FAST_TO_SLOW",
    "FAST_TO_SLOW_SYNC_OUT",
    "SYNC_IN",
    "ANIMATE",
    "SYNC_OUT",
    "CRASH_TWITCH",
};

namespace {

// The order the sequences are read in.
constexpr int32_t kReadOrder[zrRIDERSEQUENCES] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                  12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 21, 23};
// Indexed like the model sets, 0 male and 1 female, and also the start of the model file names.
const char* const kGenders[2] = {"male", "female"};

ZrDescList gRiders{};
// Animation keys are created on this small geometry and later played on the riders' atomics. It
// must outlive the keys, and a null here also means that the riders aren't open.
BaGeometry* gHolder = nullptr;
ZrRiderModelSet gRaceSets[2]{};
ZrRiderModelSet gMenuSets[2]{};
// One material for the race and menu models alike; its texture and light are right for one rider
// at a time.
BaMaterial* gMaterial = nullptr;
KvShadowGrid gRiderGrid{};
// The key whose end stops the sequence being stepped.
BaInterpolator* gStopKey = nullptr;

// Works because the ZrDesc header is the first thing in a ZrRiderDesc.
ZrRiderDesc* riderDesc(ZrDesc* desc) { return reinterpret_cast<ZrRiderDesc*>(desc); }

// The text of a character column's value, or null.
const char* text(const BaDbRow* row, const BaDbColumn* column, char* buffer, size_t size) {
    const void* value = BaDbRowGetValue(row, column);
    if (!value) return nullptr;
    // The value is copied by the column's width and ended here, so the column needs no terminator.
    // Longer text is cut: a 64-byte buffer takes 63 characters. The size must be at least 1.
    const size_t n = std::min<size_t>(BaDbColumnGetSize(column), size - 1);
    std::memcpy(buffer, value, n);
    buffer[n] = '\0';
    return buffer;
}

// Copies four bytes whatever the column holds, so the caller checks the type first. Without a
// value it returns false and leaves out as it was.
bool realValue(const BaDbRow* row, const BaDbColumn* column, float* out) {
    const void* value = BaDbRowGetValue(row, column);
    if (!value) return false;
    std::memcpy(out, value, 4);
    return true;
}

bool intValue(const BaDbRow* row, const BaDbColumn* column, int32_t* out) {
    const void* value = BaDbRowGetValue(row, column);
    if (!value) return false;
    std::memcpy(out, value, 4);
    return true;
}

// Also takes a half-built sequence: numKeys counts the keys made so far and endKey may still be
// null. The key array lies in the same block as the record, so one free covers both.
void freeSequence(ZrRiderSeq* seq) {
    if (!seq) return;
    for (int32_t k = 0; k < seq->numKeys; ++k)
        if (seq->keys[k]) BaInterpolatorDestroy(seq->keys[k]);
    if (seq->endKey) BaInterpolatorDestroy(seq->endKey);
    BaMemoryFree(seq);
}

// Each key after the one before it, the end key after the last.
void linkSequence(ZrRiderSeq* seq) {
    for (int32_t k = 0; k < seq->numKeys; ++k) {
        // The key leaves any chain it is in before it joins this one. The key before it is already
        // in place by then.
        BaInterpolatorUnlink(seq->keys[k]);
        if (k > 0) BaInterpolatorInsertAfter(seq->keys[k - 1], seq->keys[k]);
    }
    // Reads the last key, so the sequence needs at least one. ZrRiderSeqsRead makes none without
    // rows.
    BaInterpolatorUnlink(seq->endKey);
    BaInterpolatorInsertAfter(seq->keys[seq->numKeys - 1], seq->endKey);
}

BaAtomic* firstAtomic(BaClump* clump) { return clump ? BaClumpGetFirstAtomic(clump) : nullptr; }

// The geometry of the model file's first atomic, its pose baked in; the
// rest of the file is freed. Null when the file or the atomic is missing.
BaGeometry* readPosedGeometry(const char* path) {
    BaClump* clump = ZrClumpRead(path);
    BaAtomic* atomic = firstAtomic(clump);
    BaGeometry* geometry = atomic ? atomic->geometry : nullptr;
    if (!geometry || !atomic->object.frame) {
        ZrClumpDestroy(clump);
        return nullptr;
    }
    // Makes the world matrices be worked out from the pose in the file before one is read.
    BaFrameMarkDirty(clump->frame);
    // Copied by value, since the frame goes with the clump below.
    const BaMatrix pose = *BaFrameGetWorldMatrix(atomic->object.frame);
    // Taken off the atomic first, so that destroying the clump leaves the geometry alive.
    BaAtomicSetGeometry(atomic, nullptr);
    ZrClumpDestroy(clump);
    BaGeometryTransform(geometry, &pose);
    return geometry;
}

void freeSet(ZrRiderModelSet* set) {
    for (int32_t i = 0; i < zrRIDERMODELS; ++i) {
        // Every slot holding this geometry is cleared before it is destroyed. In a menu set the
        // first round empties all five slots, so there is one destroy; in a race set each slot
        // goes on its own.
        BaGeometry* geometry = set->models[i];
        if (!geometry) continue;
        // The menu sets use one geometry for all five.
        for (int32_t k = i; k < zrRIDERMODELS; ++k)
            if (set->models[k] == geometry) set->models[k] = nullptr;
        BaGeometryDestroy(geometry);
    }
    // The LODs still name the geometries just freed.
    for (BaLod& lod : set->lods) BaLodInit(&lod);
}

// Reads male1.dff to male5.dff, or the female ones, from the common folder into slots 0 to 4. A
// missing model fails the whole set, and those already read are freed.
int readRaceSet(ZrRiderModelSet* set, const char* gender) {
    char folder[300];
    std::snprintf(folder, sizeof folder, "%scommon\\", ZrGetDataPath());
    BaImageSetPath(folder);
    for (int32_t n = 1; n <= zrRIDERMODELS; ++n) {
        char path[400];
        std::snprintf(path, sizeof path, "%s%s%d.dff", folder, gender, int(n));
        set->models[n - 1] = readPosedGeometry(path);
        if (!set->models[n - 1]) {
            freeSet(set);
            return 0;
        }
    }
    ZrRiderModelLodInit(set);
    return 1;
}

int readMenuSet(ZrRiderModelSet* set, const char* gender) {
    char folder[300];
    std::snprintf(folder, sizeof folder, "%suidata\\riders\\", ZrGetDataPath());
    BaImageSetPath(folder);
    char path[400];
    std::snprintf(path, sizeof path, "%s%s.dff", folder, gender);
    BaGeometry* geometry = readPosedGeometry(path);
    if (!geometry) return 0;
    // The five slots share one geometry, so the LOD can't change a menu rider's shape, just drop
    // it when it is too far.
    for (BaGeometry*& model : set->models) model = geometry;
    ZrRiderModelLodInit(set);
    return 1;
}

int readCollision(ZrRiderCollision* out) {
    *out = ZrRiderCollision{};
    char path[300];
    std::snprintf(path, sizeof path, "%scommon\\mancol.dff", ZrGetDataPath());
    BaClump* clump = ZrClumpRead(path);
    if (!clump) return 0;
    BaFrameMarkDirty(clump->frame);
    for (BaAtomic* a = BaClumpGetFirstAtomic(clump); a; a = BaClumpGetNextAtomic(clump, a)) {
        BaFrame* frame = a->object.frame;
        // The frame's id says which sphere this atomic is. An id outside the table fails the whole
        // read; a sphere without an atomic keeps the zeros set above.
        if (!frame || frame->id < 0 || frame->id >= zrRIDERSPHERES) {
            ZrClumpDestroy(clump);
            return 0;
        }
        out->centres[frame->id] = BaFrameGetWorldMatrix(frame)->pos;
        out->radii[frame->id] = BaAtomicGetBoundingRadius(a);
    }
    ZrClumpDestroy(clump);
    return 1;
}

// Everything the open made, in reverse.
void closeAll() {
    // Takes a half-open or closed state too, so the open uses it both to start afresh and to clean
    // up after a failure. The geometries go before the material they were given.
    for (int32_t g = 1; g >= 0; --g) freeSet(&gMenuSets[g]);
    for (int32_t g = 1; g >= 0; --g) freeSet(&gRaceSets[g]);
    if (gMaterial) BaMaterialDestroy(gMaterial);
    gMaterial = nullptr;
    // Closing the list frees the riders' keys, so it comes before the geometry they were made on
    // is destroyed.
    ZrDescListClose(&gRiders);
    if (gHolder) BaGeometryDestroy(gHolder);
    gHolder = nullptr;
    gStopKey = nullptr;
    for (ZrRiderModelSet& set : gRaceSets) set = ZrRiderModelSet{};
    for (ZrRiderModelSet& set : gMenuSets) set = ZrRiderModelSet{};
}

int instanceCreate(ZrObjBike* bike, ZrRiderDesc* rider, int32_t female, int32_t level, ZrRiderModelSet* sets) {
    if (!bike || !rider || level < 0 || level >= zrDETAILLEVELS || !bike->clump || !bike->header.frame) return 0;
    ZrRiderModelSet* set = &sets[female ? 1 : 0];
    // Slot 2 is the model a new rider starts with; it is empty until the sets have been read.
    if (!set->models[2]) return 0;
    // The texture is read by the first instance that needs it and shared by later ones.
    // ZrRiderDescPurge sets it to null, so the next instance reads it again.
    if (!rider->texture) {
        if (!ZrDescCompoundFileMount(&rider->header, zrDESCREMOTE, baCOMPOUNDFILEREAD)) return 0;
        BaImageSetPath(rider->header.sFolder);
        ZrDescTexDictionaryRead(&rider->header, ZrGetDetailLevel());
        rider->texture = BaTextureRead(rider->textureName, nullptr);
        // Unmounted before the texture is tested, so the compound file is let go on failure as
        // well.
        ZrDescCompoundFileUnmount(&rider->header);
        if (!rider->texture) return 0;
    }

    BaAtomic* atomic = BaAtomicCreate();
    BaFrame* frame = atomic ? BaFrameCreate() : nullptr;
    BaFrame* child = frame ? BaFrameCreate() : nullptr;
    // Each create runs only if the one before it worked, so a child means that all three exist.
    if (!child) {
        if (frame) BaFrameDestroy(frame);
        if (atomic) BaAtomicDestroy(atomic);
        return 0;
    }
    // Clears the collision bit and keeps the others. The rider's own spheres are handed over in
    // riderCollision.
    BaAtomicSetFlags(atomic, uint8_t(BaAtomicGetFlags(atomic) & ~baATOMICCOLLISION));
    BaAtomicSetGeometry(atomic, set->models[2]);
    _baFrameAttachObject(bike->header.frame, &atomic->object);
    BaClumpAddAtomic(bike->clump, atomic);
    // Points into the static set, which therefore has to stay open as long as the atomic is drawn.
    atomic->object.userData = &set->lods[level];
    BaAtomicSetRenderCallback(atomic, ZrRiderAtomicRender);
    bike->riderAtomic = atomic;

    BaFrameAddChild(frame, child);
    BaMatrix* m = BaFrameGetMatrix(child);
    const BaVector& centre = set->collision.centres[0];
    // Puts sphere 0 at the parent frame's origin, so turning the parent turns the body about that
    // sphere. With its centre at (0, 0.9, 0), for example, the child sits at (0, -0.9, 0).
    m->pos = {-centre.x, -centre.y, -centre.z};
    m->identity = 0;
    bike->riderFrame = frame;
    bike->riderChildFrame = child;

    KvShadowInit(&bike->riderShadow, atomic, &gRiderGrid);
    bike->riderDesc = rider;
    bike->riderCollision = &set->collision;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- list

int ZrRiderDescOpen() {
    closeAll();
    // Made before the list is opened, because ZrRiderSeqsRead refuses to work without it.
    gHolder = BaGeometryCreate(1, 1, 1, 0);
    if (!gHolder) return 0;
    ZrRiderCollision collision{};
    bool ok = readCollision(&collision);
    if (ok) {
        gRaceSets[0].collision = collision;
        gRaceSets[1].collision = collision;
        ok = ZrDescListOpen(&gRiders, sizeof(ZrRiderDesc), "riders", ZrRiderDescRead, ZrRiderDescPurge,
                            ZrRiderDescDestroy) != 0;
    }
    // From here on the first failure skips the later steps, and closeAll undoes whatever was made.
    ok = ok && readRaceSet(&gRaceSets[0], kGenders[0]) && readRaceSet(&gRaceSets[1], kGenders[1]);
    if (ok) {
        gMaterial = BaMaterialCreate();
        ok = gMaterial != nullptr;
    }
    if (ok) {
        gMaterial->mode |= 1u;
        for (ZrRiderModelSet& set : gRaceSets)
            for (BaGeometry* g : set.models) ZrGeometrySetMaterial(g, gMaterial);
    }
    ok = ok && readMenuSet(&gMenuSets[0], kGenders[0]) && readMenuSet(&gMenuSets[1], kGenders[1]);
    // Slot 0 is enough, as the menu set's slots share one geometry.
    if (ok)
        for (ZrRiderModelSet& set : gMenuSets) ZrGeometrySetMaterial(set.models[0], gMaterial);
    if (!ok) {
        closeAll();
        return 0;
    }
    KvShadowGridInit(&gRiderGrid, -1.0f, 1.0f, -1.0f, 1.0f);
    return 1;
}

void ZrRiderDescClose() { closeAll(); }

ZrDescList* ZrRiderDescGetList() { return &gRiders; }
BaGeometry* _zrRiderKeyHolder() { return gHolder; }
ZrRiderModelSet* _zrRiderModelSet(int32_t female, int32_t menu) {
    if (!gHolder) return nullptr;
    return menu ? &gMenuSets[female ? 1 : 0] : &gRaceSets[female ? 1 : 0];
}
KvShadowGrid* _zrRiderShadowGrid() { return &gRiderGrid; }

// On success the database stays open, since the menu data is read from it later. The texture's
// name is noted here, but the texture itself waits for the first instance.
int ZrRiderDescRead(ZrDesc* d) {
    ZrRiderDesc* desc = riderDesc(d);
    if (!desc) return 0;
    desc->texture = nullptr;
    desc->database = ZrDescDatabaseOpen(d);
    if (!desc->database) return 0;
    bool ok = ZrRiderSeqsRead(desc) != 0;
    if (ok) {
        const BaDbTable* table = BaDatabaseFindTable(desc->database, "rider");
        const BaDbColumn* texture = table ? BaDbTableFindColumn(table, "texture") : nullptr;
        // The table must have exactly one row. A missing table leaves texture null, so the test
        // stops before the table is used.
        ok = texture && BaDbTableGetRowCount(table) == 1 && BaDbColumnGetType(texture) == BA_DB_CHARARRAY &&
             text(BaDbTableGetRow(table, 0), texture, desc->textureName, sizeof desc->textureName);
        // The sequences were read in full by then and have to go. When ZrRiderSeqsRead itself
        // fails, there is nothing for this branch to free.
        if (!ok) ZrRiderSeqsFree(desc);
    }
    if (!ok) {
        BaDatabaseDestroy(desc->database);
        desc->database = nullptr;
        return 0;
    }
    return 1;
}

int ZrRiderDescPurge(ZrDesc* d) {
    if (d) riderDesc(d)->texture = nullptr;  // it belongs to the race's dictionary
    return 1;
}

int ZrRiderDescDestroy(ZrDesc* d) {
    ZrRiderDesc* desc = riderDesc(d);
    if (!desc) return 1;
    ZrRiderSeqsFree(desc);
    ZrRiderDescMenuDataClose(desc);
    if (desc->database) BaDatabaseDestroy(desc->database);
    desc->database = nullptr;
    desc->texture = nullptr;
    return 1;
}

// ---------------------------------------------------------------- sequences

int ZrRiderSeqsRead(ZrRiderDesc* desc) {
    if (!desc || !gHolder) return 0;
    const BaDbTable* animations = BaDatabaseFindTable(desc->database, "riderani");
    const BaDbTable* speeds = BaDatabaseFindTable(desc->database, "riderspe");
    if (!animations || !speeds) return 0;
    const BaDbColumn* sequence = BaDbTableFindColumn(animations, "sequence");
    const BaDbColumn* from = BaDbTableFindColumn(animations, "from");
    const BaDbColumn* to = BaDbTableFindColumn(animations, "to");
    const BaDbColumn* time = BaDbTableFindColumn(animations, "time");
    const BaDbColumn* speedSequence = BaDbTableFindColumn(speeds, "sequence");
    const BaDbColumn* speed = BaDbTableFindColumn(speeds, "speed");
    // The types are checked once here, because the loops below copy four bytes from each number
    // without looking.
    if (!sequence || !from || !to || !time || !speedSequence || !speed ||
        BaDbColumnGetType(sequence) != BA_DB_CHARARRAY || BaDbColumnGetType(speedSequence) != BA_DB_CHARARRAY ||
        BaDbColumnGetType(from) != BA_DB_INTEGER || BaDbColumnGetType(to) != BA_DB_INTEGER ||
        BaDbColumnGetType(time) != BA_DB_REAL || BaDbColumnGetType(speed) != BA_DB_REAL)
        return 0;

    for (int32_t id : kReadOrder) {
        const char* name = zrgRiderSeqNames[id];
        char buffer[64];
        // Holds 1 / speed, so a speed of 4 gives 0.25. It stays 0 when there is no row for the
        // sequence or its speed is zero or missing. The first row with the name decides.
        desc->speedFactors[id] = 0.0f;
        for (const BaDbRow* row = BaDbTableGetFirstRow(speeds); row; row = BaDbTableGetNextRow(speeds, row)) {
            const char* rowName = text(row, speedSequence, buffer, sizeof buffer);
            float value = 0.0f;
            if (!rowName || std::strcmp(rowName, name) != 0) continue;
            if (realValue(row, speed, &value) && value != 0.0f) desc->speedFactors[id] = 1.0f / value;
            break;
        }

        int32_t count = 0;
        for (const BaDbRow* row = BaDbTableGetFirstRow(animations); row; row = BaDbTableGetNextRow(animations, row)) {
            const char* rowName = text(row, sequence, buffer, sizeof buffer);
            if (rowName && std::strcmp(rowName, name) == 0) ++count;
        }
        desc->sequences[id] = nullptr;
        // A sequence without rows is not an error: its pointer stays null, and the playing
        // functions do nothing for null.
        if (count == 0) continue;

        // One block: the record, then count key pointers right behind it. That is why the rows are
        // counted in a first pass and turned into keys in a second.
        const uint32_t size = uint32_t(sizeof(ZrRiderSeq) + sizeof(BaInterpolator*) * size_t(count));
        auto* seq = static_cast<ZrRiderSeq*>(BaMemoryAllocate(size));
        if (!seq) {
            ZrRiderSeqsFree(desc);
            return 0;
        }
        std::memset(static_cast<void*>(seq), 0, size);
        seq->keys = reinterpret_cast<BaInterpolator**>(seq + 1);
        // Stored before its keys are made, so that a failure below frees this half-built sequence
        // too.
        desc->sequences[id] = seq;
        int32_t lastTo = 0;
        for (const BaDbRow* row = BaDbTableGetFirstRow(animations); row; row = BaDbTableGetNextRow(animations, row)) {
            const char* rowName = text(row, sequence, buffer, sizeof buffer);
            if (!rowName || std::strcmp(rowName, name) != 0) continue;
            int32_t start = 0, end = 0;
            float duration = 0.0f;
            // Keys follow the order of the rows. A row lacking any of its three values makes no
            // key, and that fails the whole rider.
            BaInterpolator* key = intValue(row, from, &start) && intValue(row, to, &end) &&
                                          realValue(row, time, &duration)
                                      ? BaInterpolatorCreate(gHolder, start, end, duration)
                                      : nullptr;
            if (!key) {
                ZrRiderSeqsFree(desc);
                return 0;
            }
            seq->keys[seq->numKeys++] = key;
            lastTo = end;
        }
        // Holds the last pose: rows 0 to 10 and 10 to 20 give an end key from 20 to 20. It is also
        // the key that ZrRiderSeqStep watches for.
        seq->endKey = BaInterpolatorCreate(gHolder, lastTo, lastTo, zrRIDERENDKEYTIME);
        if (!seq->endKey) {
            ZrRiderSeqsFree(desc);
            return 0;
        }
        linkSequence(seq);
    }
    return 1;
}

void ZrRiderSeqsFree(ZrRiderDesc* desc) {
    if (!desc) return;
    for (ZrRiderSeq*& seq : desc->sequences) {
        // A stop key about to be freed is forgotten first, so it can't be compared with a dead
        // pointer later.
        if (gStopKey && seq && gStopKey == seq->endKey) gStopKey = nullptr;
        freeSequence(seq);
        seq = nullptr;
    }
}

void ZrRiderModelLodInit(ZrRiderModelSet* set) {
    if (!set) return;
    // The bounds cover 0 to 1 with no gap. Level 0 goes through models 0, 1, 2, 3 and 4; level 1
    // through 1, 1, 2, 3 and 4. So the detail level matters below 0.1 and not beyond.
    for (int32_t d = 0; d < zrDETAILLEVELS; ++d) {
        BaLod* lod = &set->lods[d];
        BaLodInit(lod);
        BaLodSetRange(lod, zrRIDERLODRANGE);
        BaLodSetLevel(lod, 0.0f, 0.08f, 0, set->models[d]);
        BaLodSetLevel(lod, 0.08f, 0.1f, 1, set->models[d == 0 ? 1 : d]);
        BaLodSetLevel(lod, 0.1f, 0.15f, 2, set->models[2]);
        BaLodSetLevel(lod, 0.15f, 0.2f, 3, set->models[3]);
        BaLodSetLevel(lod, 0.2f, 0.3f, 4, set->models[4]);
        BaLodSetLevel(lod, 0.3f, 1.0f, 5, nullptr);  // too far to be drawn
    }
}

// ---------------------------------------------------------------- instances

int ZrRiderInstanceCreate(ZrObjBike* bike, ZrRiderDesc* rider, int32_t female, int32_t level) {
    return instanceCreate(bike, rider, female, level, gRaceSets);
}

int ZrRiderMenuInstanceCreate(ZrObjBike* bike, ZrRiderDesc* rider, int32_t female, int32_t level) {
    return instanceCreate(bike, rider, female, level, gMenuSets);
}

// riderAtomic marks a bike that has a rider, so a second call does nothing.
void ZrRiderInstanceDestroy(ZrObjBike* bike) {
    if (!bike || !bike->riderAtomic) return;
    KvShadowDestroy(&bike->riderShadow);
    BaAtomic* atomic = bike->riderAtomic;
    // The atomic may hang on one of the rider's frames by now. It goes back to the bike's frame
    // before those are destroyed.
    if (bike->header.frame) _baFrameAttachObject(bike->header.frame, &atomic->object);
    if (bike->riderChildFrame) {
        BaFrameRemoveChild(bike->riderChildFrame);
        BaFrameDestroy(bike->riderChildFrame);
    }
    if (bike->riderFrame) {
        BaFrameRemoveChild(bike->riderFrame);
        BaFrameDestroy(bike->riderFrame);
    }
    // Taken out of the clump first, so the clump doesn't keep a pointer to a destroyed atomic.
    if (atomic->clump) BaClumpRemoveAtomic(atomic->clump, atomic);
    BaAtomicDestroy(atomic);
    bike->riderAtomic = nullptr;
    bike->riderFrame = nullptr;
    bike->riderChildFrame = nullptr;
    bike->riderDesc = nullptr;
    bike->riderCollision = nullptr;
}

int ZrRiderAtomicRender(int32_t message, BaAtomic* atomic) {
    if (!atomic) return 0;
    // Other messages go straight to the default; the model, texture and light matter just for
    // these two.
    if (message != baDRAWFIRST && message != baDRAWINSTANCED) return BaAtomicDefaultRender(message, atomic);
    auto* lod = static_cast<const BaLod*>(atomic->object.userData);
    BaCamera* camera = BaCameraGetCurrent();
    if (lod && camera && BaCameraGetFrame(camera)) BaLodSelect(atomic, lod, BaCameraGetFrame(camera));
    // Asked after the LOD choice, which may have changed the model. Without instance data the
    // atomic is drawn the first-time way.
    if (message == baDRAWINSTANCED && !atomic->instanceData) message = baDRAWFIRST;
    BaClump* clump = atomic->clump;
    auto* bike = clump ? static_cast<ZrObjBike*>(clump->userData) : nullptr;
    // The clump's user data counts as the bike only if that bike points back at this clump.
    // Otherwise the atomic is drawn with the material as it is.
    if (bike && bike->clump != clump) bike = nullptr;
    // All riders share one material: this rider's texture and light go on
    // it every time.
    if (BaInterface* material = ZrGeometryGetFirstMaterial(atomic->geometry)) {
        if (bike && bike->riderDesc) BaStdRenderMaterialSetTexture(material, bike->riderDesc->texture);
        if (bike) {
            float lighting[12];
            // Read first because six of the twelve values are kept: 0 to 2 become the ambient
            // level and 3 to 5 the direct one.
            BaStdRenderMaterialGetLighting(material, lighting);
            for (int k = 0; k < 3; ++k) {
                lighting[k] = bike->ambientLevel;
                lighting[3 + k] = bike->directLevel;
            }
            BaStdRenderMaterialSetLighting(material, lighting);
        }
    }
    // Has to follow the material changes at once, as the next rider drawn overwrites them.
    const int result = BaAtomicDefaultRender(message, atomic);
    // The rider's own shadow is queued only while ZrObjBikeIsRiderOn gives zero.
    if (bike && !ZrObjBikeIsRiderOn(bike)) KvShadowQueueAdd(&bike->riderShadow);
    return result;
}

// ---------------------------------------------------------------- playing

void ZrRiderSeqStart(const ZrRiderSeq* sequence, BaAtomic* atomic) {
    if (!sequence || !atomic || sequence->numKeys < 1) return;
    BaAtomicSetInterpolator(atomic, sequence->keys[0]);
    // This callback moves the atomic to the next key and notices the end. Without it
    // ZrRiderSeqStep would go on saying that the sequence runs.
    BaAtomicSetInterpolatorCallback(atomic, _zrRiderSeqChain);
}

int ZrRiderSeqStep(const ZrRiderSeq* sequence, BaAtomic* atomic, float step) {
    if (!sequence || !atomic) return 0;
    // Passes the end key to _zrRiderSeqChain, which BaAtomicAddTime calls when a key runs out and
    // which clears it at the end. Still set afterwards means running, 1; cleared means ended, 0.
    gStopKey = sequence->endKey;
    BaAtomicAddTime(atomic, step);
    const int running = gStopKey != nullptr;
    // Cleared so that time added outside this function finds no stop key and simply follows the
    // chain.
    gStopKey = nullptr;
    return running;
}

void ZrRiderSeqSetPosition(const ZrRiderSeq* sequence, BaAtomic* atomic, float position) {
    // Not-a-number has no whole part to choose a key by, so the pose is left alone.
    if (!sequence || !atomic || sequence->numKeys < 1 || std::isnan(position)) return;
    // The whole part picks the key and the rest is the time within it: with four keys, 2.25 is key
    // 2 at 0.25. Past the end, 9 becomes key 3 at 1; a negative k becomes key 0 at 0.
    int32_t k = BaFloatToInt(position);
    float f = position - float(k);
    if (k >= sequence->numKeys) {
        k = sequence->numKeys - 1;
        f = 1.0f;
    }
    if (k < 0) {
        k = 0;
        f = 0.0f;
    }
    BaInterpolator* key = sequence->keys[k];
    BaAtomicSetInterpolator(atomic, key);
    // A time the key refuses goes to the nearer end: 0.75 in a key lasting 0.5 is set to 0.5, and
    // one not above zero to the start.
    if (!BaAtomicSetTime(atomic, f)) BaAtomicSetTime(atomic, f > 0.0f ? key->duration : 0.0f);
}

// Called with the key that has run out and the time reached; sets the next key and returns the
// time to begin it at.
float _zrRiderSeqChain(BaAtomic* atomic, BaInterpolator* key, float time) {
    if (key == gStopKey) {
        gStopKey = nullptr;  // the sequence has ended: it stays on its last pose
        atomic->currentKey = key;
        return 0.0f;
    }
    BaInterpolator* next = BaInterpolatorGetNext(key);
    // A key that follows itself is alone in its chain and starts over.
    if (next == key) return 0.0f;
    atomic->currentKey = next;
    const float rest = time - key->duration;
    // The overshoot carries on: 0.7 in a key of 0.5 starts the next at 0.2. A key with no duration
    // would pass on the same time, so it gives 0 instead.
    return rest < time ? rest : 0.0f;
}

// ---------------------------------------------------------------- menu data

int ZrRiderDescMenuDataOpen(ZrRiderDesc* desc) {
    if (!desc) return 0;
    // Opening again first lets go of the earlier logo and sound.
    ZrRiderDescMenuDataClose(desc);
    ZrRiderDescMenuData& data = desc->menuData;
    data.owner = desc;
    std::memcpy(data.descName, desc->header.sName, sizeof data.descName);
    if (!ZrDescCompoundFileMount(&desc->header, zrDESCREMOTE, baCOMPOUNDFILEREAD)) return 0;
    BaImageSetPath(desc->header.sFolder);
    data.logo = BaRasterRead("logo.bmp");
    // The menu can't do without the logo, but the spoken name is optional: nameSound isn't tested.
    if (!data.logo) {
        ZrDescCompoundFileUnmount(&desc->header);
        return 0;
    }
    char path[zrDESCFOLDERSIZE + 16];
    // The folder is joined without a separator, so sFolder has to end with one. The 16 extra bytes
    // leave room for the file name.
    std::snprintf(path, sizeof path, "%sname.wav", desc->header.sFolder);
    data.nameSound = ZrNameSoundRead(path, nullptr);
    ZrDescCompoundFileUnmount(&desc->header);
    // Emptied first, so the field is a proper string even if the lookup writes nothing.
    data.displayName[0] = '\0';
    ZrDatabaseGetValue(desc->database, "rider", "name", 0, data.displayName, sizeof data.displayName);
    return 1;
}

// Clears both pointers, so it can run again, as it does when the menu data is closed and the rider
// is destroyed later.
void ZrRiderDescMenuDataClose(ZrRiderDesc* desc) {
    if (!desc) return;
    if (desc->menuData.logo) BaRasterDestroy(desc->menuData.logo);
    desc->menuData.logo = nullptr;
    ZrNameSoundDestroy(desc->menuData.nameSound);
    desc->menuData.nameSound = nullptr;
}
