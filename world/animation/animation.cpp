/*
 * Builds a track's animated objects from its database. Splines, clumps and sounds named in tables
 * are loaded into three libraries, then rows of the "animatio" table become objects that each own
 * a clone of a library clump. The three object types are nested, a plain animation inside a sound
 * animation inside a rotor, so creating, moving and destroying pass down to the plain one. The
 * calls run in the order KvAnimationResourcesInit, Read, Clear, Destroy, and Clear removes the
 * objects before the libraries they draw on.
 */
#include "world/animation/animation.h"

#include "engine/atomics/atomics.h"
#include "engine/chunks/chunks.h"
#include "engine/core/debug.h"
#include "engine/database/database.h"
#include "engine/geometry/geometry.h"
#include "engine/images/images.h"
#include "engine/libraries/libraries.h"
#include "engine/maths/maths.h"
#include "engine/memory/memory.h"
#include "engine/splines/splines.h"
#include "engine/streams/streams.h"
#include "engine/worlds/worlds.h"
#include "platform/sound/sound.h"
#include "platform/sound/stream.h"
#include "race/app/globals.h"
#include "world/track/clumps.h"
#include "world/track/trackdesc.h"

#include <cmath>
#include <cstring>

namespace {

// The text is passed as an argument to "%s", so a percent sign in it is printed as it stands.
void debugText(const char* text) { BaDebugPrint(BaDebugHandlerGet(0), "%s", text); }

// ---------------------------------------------------------------- library callbacks

void* clumpLoad(const char* fullName) { return KvAnimationClumpLoad(fullName); }
void clumpDestroy(void* clump) { ZrClumpDestroy(static_cast<BaClump*>(clump)); }

// Returns null when the file does not open or holds no readable path chunk. Once opened, the
// stream is closed on both outcomes.
void* splineLoad(const char* fullName) {
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, fullName);
    if (!stream) return nullptr;
    BaPath* path = nullptr;
    if (!BaChunkFind(stream, baCHUNKPATH) || !BaChunkRead(stream, baCHUNKPATH, &path, 0)) path = nullptr;
    BaStreamClose(stream, nullptr);
    return path;
}
void splineDestroy(void* path) { BaPathDestroy(static_cast<BaPath*>(path)); }

// The library gets either a sound with its image attached or null, never a sound without data. The
// image belongs to this call and is destroyed whether or not attaching it worked.
void* soundLoad(const char* fullName) {
    SnSoundImageSetPath("");
    SnSoundImage* image = SnSoundImageRead(fullName);
    if (!image) return nullptr;
    SnSound* sound = SnSoundCreate();
    if (sound && !SnSoundSetImage(sound, image)) {
        SnSoundDestroy(sound);
        sound = nullptr;
    }
    SnSoundImageDestroy(image);
    return sound;
}
void soundDestroy(void* sound) { SnSoundDestroy(static_cast<SnSound*>(sound)); }

// Every row's "name" under handle row + 1, stopping at the first failure.
void loadLibrary(BaLib* library, const ZrTrackDesc* track, const char* tableName) {
    // A track without a database or without this table is no error: the library simply stays
    // empty.
    const BaDbTable* table = track->database ? BaDatabaseFindTable(track->database, tableName) : nullptr;
    if (!table) return;
    BaLibSetPath(library, track->header.sFolder);
    const BaDbColumn* name = BaDbTableFindColumn(table, "name");
    if (!name || BaDbColumnGetType(name) != BA_DB_CHARARRAY) return;
    const int32_t rows = BaDbTableGetRowCount(table);
    for (int32_t i = 0; i < rows; ++i) {
        const char* text = static_cast<const char*>(BaDbRowGetValue(BaDbTableGetRow(table, i), name));
        // Handles start at 1 because handleObject takes 0 as no object. If the row with index 3
        // fails, handles 1 to 3 remain usable and the later rows are not tried.
        if (!text || !BaLibLoadObject(library, text, uint32_t(i) + 1)) break;
    }
}

// ---------------------------------------------------------------- cells

bool cellInt(const BaDbRow* row, const BaDbColumn* column, int32_t* out) {
    // A missing row, column or value returns false and leaves *out untouched, so callers keep the
    // default they set beforehand.
    const void* v = row && column ? BaDbRowGetValue(row, column) : nullptr;
    if (!v) return false;
    if (BaDbColumnGetType(column) == BA_DB_REAL) {
        float f;
        std::memcpy(&f, v, 4);
        // The limit keeps the floored value within int32_t, and refusing NaN and infinity keeps
        // the conversion defined. Rounding is downwards: 2.9 gives 2 and -0.5 gives -1.
        if (!std::isfinite(f) || std::fabs(f) > 1.0e9f) return false;
        *out = int32_t(std::floor(f));
    } else if (BaDbColumnGetType(column) == BA_DB_INTEGER) {
        std::memcpy(out, v, 4);
    } else {
        return false;
    }
    return true;
}

// Returns 0 for whatever cannot be read: a missing cell, an index past the column's count, a
// column of another type or a value that is not finite. Callers therefore cannot tell a missing
// cell from a stored 0.
float cellReal(const BaDbRow* row, const BaDbColumn* column, int32_t index = 0) {
    const void* v = row && column && index < BaDbColumnGetCount(column) ? BaDbRowGetValue(row, column) : nullptr;
    if (!v) return 0.0f;
    if (BaDbColumnGetType(column) == BA_DB_INTEGER) {
        int32_t i;
        // Elements lie four bytes apart, so index 2 starts at byte 8 of the cell.
        std::memcpy(&i, static_cast<const char*>(v) + 4 * index, 4);
        return float(i);
    }
    if (BaDbColumnGetType(column) != BA_DB_REAL) return 0.0f;
    float f;
    std::memcpy(&f, static_cast<const char*>(v) + 4 * index, 4);
    return std::isfinite(f) ? f : 0.0f;
}

// A cell that is unreadable, 0 or negative names no object. The sign test also keeps a negative
// number from becoming a huge unsigned handle.
void* handleObject(const BaLib* library, const BaDbRow* row, const BaDbColumn* column) {
    int32_t handle = 0;
    if (!cellInt(row, column, &handle) || handle <= 0) return nullptr;
    return BaLibGetObject(library, uint32_t(handle));
}

// KvAnimationResourcesClear uses this to tell the objects made here from other owners of clumps in
// the world. A new handler in this group has to be added, or its objects are passed over there.
bool isAnimationHandler(ZrObjCallBack handler) {
    return handler == KvObjAnimationCallBack || handler == KvObjAnimationSoundCallBack ||
           handler == KvObjRotorCallBack;
}

// ---------------------------------------------------------------- type 10

uint32_t animationDestroy(KvAnimation* animation);

// Works in a fresh zeroed record or, when animation is not null, in one supplied by the caller, as
// the sound and rotor types do. Type, flag and handler are set for a fresh record only, so a
// supplied one must arrive with them filled in. On failure *out is not written.
uint32_t animationCreate(KvAnimation* animation, ZrObj** out, const KvAnimationParams* params) {
    if (!out || !params) return 0;
    if (!animation) {
        animation = static_cast<KvAnimation*>(BaMemoryAllocateZeroed(1, sizeof(KvAnimation)));
        if (!animation) return 0;
        animation->header.type = zrOBJTYPEANIMATION;
        animation->header.allocated = zrOBJALLOCATED;
        animation->header.handler = KvObjAnimationCallBack;
    }
    animation->clump = nullptr;
    animation->path = nullptr;
    animation->frame = nullptr;
    animation->pathPosition = params->offset;
    // Listed before the clump is cloned, so that animationDestroy, which takes the object off the
    // list, can serve as the cleanup when cloning fails.
    ZrObjListAdd(&animation->header);
    animation->forwardSpeed = params->forwardSpeed;
    animation->animationSpeed = params->animationSpeed;
    // Each object needs its own clone, because its frame and its animation time change
    // independently of other rows that name the same clump.
    animation->clump = params->clump ? BaClumpClone(params->clump) : nullptr;
    if (!animation->clump) {
        animationDestroy(animation);
        return 0;
    }
    animation->frame = animation->clump->frame;
    animation->header.frame = animation->frame;
    // The path is borrowed from the spline library; animationDestroy does not free it.
    animation->path = params->path;
    if (params->world) BaWorldAddClump(params->world, animation->clump);
    // This link back is how KvAnimationResourcesClear gets from the world's clumps to their
    // objects.
    animation->clump->userData = animation;
    *out = &animation->header;
    return 1;
}

// Moves the clump along its path and then advances its animation by the frame time. An object
// without a path stays in place and still animates.
uint32_t animationUpdate(KvAnimation* animation) {
    const float dt = _zrgGGlobals.fFrameTime;
    if (animation->path && animation->frame) {
        animation->pathPosition += animation->forwardSpeed * dt;
        // A long frame or a fast object may pass the end more than once; a
        // path without length keeps its object at its start.
        const float end = animation->path->endTime;
        // With an end of 10, a position of 23.5 wraps to 3.5, while exactly 10 is kept.
        if (animation->pathPosition > end)
            animation->pathPosition = end > 0.0f ? std::fmod(animation->pathPosition, end) : 0.0f;
        BaMatrix* m = BaFrameGetMatrix(animation->frame);
        // The path's matrix is worked out in a copy, so a failing BaPathGetMatrix leaves the
        // frame's matrix as it was.
        BaMatrix placed;
        std::memcpy(&placed, m, sizeof placed);
        BaVector position{0.0f, 0.0f, 0.0f};
        if (BaPathGetMatrix(animation->path, animation->pathPosition, &placed)) {
            if (BaPathGetPosition(&position, animation->path, animation->pathPosition)) placed.pos = position;
            BaMatrixOrthoNormalise(m, &placed);
            // The path's position is made relative to the world's origin: a path x of 500 with an
            // origin x of 400 places the clump at 100. A clump in no world keeps the path's
            // position.
            if (BaWorld* world = animation->clump ? BaClumpGetWorld(animation->clump) : nullptr) {
                const BaVector* origin = BaWorldGetOrigin(world);
                if (origin) {
                    m->pos.x -= origin->x;
                    m->pos.y -= origin->y;
                    m->pos.z -= origin->z;
                }
            }
            // The matrix was written in place, so the frame must be told, or whatever is derived
            // from it stays out of date.
            BaFrameMarkDirty(animation->frame);
        }
    }
    if (animation->clump) BaClumpAddTime(animation->clump, animation->animationSpeed * dt);
    return 1;
}

// Also cleans up a half-built object, hence the test for a clump. The record is freed only if its
// allocated flag is set, which lets an enclosing type clear the flag and free the whole record
// itself.
uint32_t animationDestroy(KvAnimation* animation) {
    if (animation->clump) {
        animation->clump->userData = nullptr;
        BaClumpDestroy(animation->clump);
        animation->clump = nullptr;
    }
    animation->frame = nullptr;
    animation->header.frame = nullptr;
    ZrObjListRemove(&animation->header);
    if (animation->header.allocated & zrOBJALLOCATED) BaMemoryFree(animation);
    return 1;
}

// ---------------------------------------------------------------- type 11

uint32_t soundDestroyObject(KvAnimationSound* object) {
    // Remembered before the flag is cleared below. With the flag clear, animationDestroy leaves
    // the memory alone, and the record is freed here once nothing reads it any more.
    const bool allocated = object->animation.header.allocated & zrOBJALLOCATED;
    // The voice was created on the clump's frame, so it goes before animationDestroy takes the
    // clump away.
    if (object->voice != -1) SnVoiceDestroy(object->voice);
    object->voice = -1;
    object->animation.header.allocated &= uint8_t(~zrOBJALLOCATED);
    animationDestroy(&object->animation);
    if (allocated) BaMemoryFree(object);
    return 1;
}

// Serves sound animations and rotors. A null object is allocated with the given size, type and
// handler; rotorCreate passes a record it has already filled in, so these three are not used for
// it. On failure a record with its allocated flag set is freed here, and the caller must not touch
// it again.
uint32_t soundCreateObject(KvAnimationSound* object, ZrObj** out, const KvAnimationParams* params, size_t size,
                           uint8_t type, ZrObjCallBack handler) {
    if (!out || !params) return 0;
    if (!object) {
        object = static_cast<KvAnimationSound*>(BaMemoryAllocateZeroed(1, size));
        if (!object) return 0;
        object->animation.header.type = type;
        object->animation.header.allocated = zrOBJALLOCATED;
        object->animation.header.handler = handler;
    }
    // Marks that there is no voice. The 0 of a zeroed record would not do, since
    // soundDestroyObject destroys anything other than -1.
    object->voice = -1;
    object->sound = nullptr;
    // The record stays ours until the type 10 part is made: a failing
    // create there must not free it under us.
    const uint8_t allocated = object->animation.header.allocated;
    object->animation.header.allocated &= uint8_t(~zrOBJALLOCATED);
    ZrObj* made = nullptr;
    if (!animationCreate(&object->animation, &made, params)) {
        if (allocated & zrOBJALLOCATED) BaMemoryFree(object);
        return 0;
    }
    // The flag returns once the inner part stands, so that soundDestroyObject later knows whether
    // to free the record.
    object->animation.header.allocated = allocated;
    object->sound = params->sound;
    // A rotor without a sound spins silently.
    if (!object->sound) {
        *out = &object->animation.header;
        return 1;
    }
    object->voice = object->animation.frame ? SnVoiceCreate(object->animation.frame, object->sound) : -1;
    // Without a voice (no sound device, or none to spare) the object moves
    // silently.
    if (object->voice == -1) {
        *out = &object->animation.header;
        return 1;
    }
    // The table's volume is added to the game's effects level, so a 0 in the table plays at
    // exactly that level. The sum is taken once, at creation.
    SnVoiceSetVolume(object->voice, params->volume + gdGCurrentGameData.fEffectsLevel);
    SnVoiceSetMinDistance(object->voice, 1.333f);
    SnVoiceSetMaxDistance(object->voice, 66.6f);
    // The update handlers do not touch the voice, so it has to loop by itself until the object is
    // destroyed.
    SnVoicePlayLooped(object->voice);
    *out = &object->animation.header;
    return 1;
}

// ---------------------------------------------------------------- type 12

uint32_t rotorCreate(KvRotor* rotor, ZrObj** out, const KvAnimationParams* params) {
    if (!out || !params || !params->database) return 0;
    const BaDbTable* table = BaDatabaseFindTable(params->database, "rotor");
    if (!table) return 0;
    const BaDbColumn* animation = BaDbTableFindColumn(table, "animation");
    const BaDbColumn* tag = BaDbTableFindColumn(table, "tag");
    const BaDbColumn* speed = BaDbTableFindColumn(table, "speed");
    const BaDbColumn* axis = BaDbTableFindColumn(table, "axis");
    if (!animation || !tag || !speed || !axis) return 0;
    // The "rotor" table is walked twice: this pass counts the rows that carry this animation's
    // number, to size the record, and the later one fills the parts.
    const int32_t rows = BaDbTableGetRowCount(table);
    int32_t count = 0;
    for (int32_t i = 0; i < rows; ++i) {
        int32_t n = 0;
        if (cellInt(BaDbTableGetRow(table, i), animation, &n) && n == params->animationNumber) ++count;
    }
    // The parts are a trailing array, so three matching rows need the array's offset plus three
    // parts. Room for one is kept even when no row matches.
    const size_t size = offsetof(KvRotor, parts) + sizeof(KvRotorPart) * size_t(count > 0 ? count : 1);
    if (!rotor) {
        rotor = static_cast<KvRotor*>(BaMemoryAllocateZeroed(1, size));
        if (!rotor) return 0;
        rotor->animation.animation.header.type = zrOBJTYPEROTOR;
        rotor->animation.animation.header.allocated = zrOBJALLOCATED;
        rotor->animation.animation.header.handler = KvObjRotorCallBack;
    }
    ZrObj* made = nullptr;
    // On failure the record made above has already been freed through its allocated flag, so there
    // is nothing left to clean up.
    if (!soundCreateObject(&rotor->animation, &made, params, size, zrOBJTYPEROTOR, KvObjRotorCallBack)) return 0;
    rotor->count = count;
    int32_t at = 0;
    for (int32_t i = 0; i < rows && at < count; ++i) {
        const BaDbRow* row = BaDbTableGetRow(table, i);
        int32_t n = 0, id = 0;
        if (!cellInt(row, animation, &n) || n != params->animationNumber) continue;
        KvRotorPart& part = rotor->parts[at++];
        // The search starts at the clone's own frame, so each object turns its own parts. A tag
        // that is not found leaves a null frame, which keeps its entry and is skipped by
        // rotorUpdate.
        part.frame = cellInt(row, tag, &id) ? BaFrameFindById(rotor->animation.animation.frame, id) : nullptr;
        part.speed = cellReal(row, speed);
        part.axis = {cellReal(row, axis, 0), cellReal(row, axis, 1), cellReal(row, axis, 2)};
    }
    *out = made;
    return 1;
}

// Turns the parts first and then moves the whole clump. The angle is speed times frame time, so a
// speed of 90 and a frame time of 0.02 turn a part by 1.8 in that update.
uint32_t rotorUpdate(KvRotor* rotor) {
    const float dt = _zrgGGlobals.fFrameTime;
    for (int32_t i = 0; i < rotor->count; ++i) {
        KvRotorPart& part = rotor->parts[i];
        if (part.frame) BaFrameRotate(part.frame, &part.axis, part.speed * dt, baCOMBINEPRECONCAT);
    }
    return animationUpdate(&rotor->animation.animation);
}

}  // namespace

// ---------------------------------------------------------------- handlers

uint32_t KvObjAnimationCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    // The cast relies on the ZrObj header standing at the start of the record. For zrOBJCREATE a
    // null object asks for a new record, a is where the result goes and b holds the parameters;
    // the other messages return 0 for a null object.
    KvAnimation* animation = reinterpret_cast<KvAnimation*>(object);
    switch (message) {
        case zrOBJCREATE:
            return animationCreate(animation, reinterpret_cast<ZrObj**>(a),
                                   reinterpret_cast<const KvAnimationParams*>(b));
        case zrOBJDESTROY:
            return animation ? animationDestroy(animation) : 0;
        case zrOBJPOSTUPDATE:
            return animation ? animationUpdate(animation) : 0;
        default:
            return 0;
    }
}

uint32_t KvObjAnimationSoundCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    KvAnimationSound* sound = reinterpret_cast<KvAnimationSound*>(object);
    switch (message) {
        case zrOBJCREATE:
            return soundCreateObject(sound, reinterpret_cast<ZrObj**>(a), reinterpret_cast<const KvAnimationParams*>(b),
                                     sizeof(KvAnimationSound), zrOBJTYPEANIMATIONSOUND, KvObjAnimationSoundCallBack);
        case zrOBJDESTROY:
            return sound ? soundDestroyObject(sound) : 0;
        case zrOBJPOSTUPDATE:
            // The voice was given the object's frame when it was made, so only the animation part
            // needs an update.
            return sound ? animationUpdate(&sound->animation) : 0;
        default:
            return 0;
    }
}

uint32_t KvObjRotorCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    KvRotor* rotor = reinterpret_cast<KvRotor*>(object);
    switch (message) {
        case zrOBJCREATE:
            return rotorCreate(rotor, reinterpret_cast<ZrObj**>(a), reinterpret_cast<const KvAnimationParams*>(b));
        case zrOBJDESTROY:
            // The parts lie in the rotor's own allocation and their frames belong to the clump, so
            // the sound type's cleanup covers them.
            return rotor ? soundDestroyObject(&rotor->animation) : 0;
        case zrOBJPOSTUPDATE:
            return rotor ? rotorUpdate(rotor) : 0;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------- models

BaClump* KvAnimationClumpLoad(const char* fileName) {
    // Besides reading the model, this gives each geometry with more than one morph target a closed
    // chain of keys, so that BaClumpAddTime has a morph to play.
    BaClump* clump = ZrClumpRead(fileName);
    if (!clump) return nullptr;
    for (BaAtomic* atomic = BaClumpGetFirstAtomic(clump); atomic; atomic = BaClumpGetNextAtomic(clump, atomic)) {
        BaAtomicSetFlags(atomic, uint8_t(BaAtomicGetFlags(atomic) & ~1u));
        BaGeometry* geometry = BaAtomicGetGeometry(atomic);
        const int32_t n = geometry ? geometry->numMorphTargets : 0;
        if (n <= 1) continue;
        // Geometries shared by several atomics get their keys once.
        BaInterpolator* first = nullptr;
        // The list is circular: an empty one points back at its own head, and a null link counts
        // as empty too. The links sit inside the keys, so taking off the offset of geometryLink
        // leads from a link to its key.
        if (geometry->interpolators.next && geometry->interpolators.next != &geometry->interpolators) {
            first = reinterpret_cast<BaInterpolator*>(reinterpret_cast<char*>(geometry->interpolators.next) -
                                                      offsetof(BaInterpolator, geometryLink));
            // The list is newest first: the first key of the chain is the oldest.
            while (first->geometryLink.next != &geometry->interpolators)
                first = reinterpret_cast<BaInterpolator*>(reinterpret_cast<char*>(first->geometryLink.next) -
                                                          offsetof(BaInterpolator, geometryLink));
        } else {
            // The whole cycle lasts 1. Four targets give keys 0 to 1, 1 to 2, 2 to 3 and 3 back to
            // 0, each lasting 0.25.
            const float duration = 1.0f / float(n);
            BaInterpolator* last = nullptr;
            for (int32_t i = 0; i < n; ++i) {
                BaInterpolator* key = BaInterpolatorCreate(geometry, i, i + 1 < n ? i + 1 : 0, duration);
                // A key that cannot be made ends the chain early. The keys before it are still
                // used, and if there are none the atomic gets no interpolator here.
                if (!key) break;
                if (last) BaInterpolatorInsertAfter(last, key);
                else first = key;
                last = key;
            }
        }
        // The morph plays from the first key.
        if (first) BaAtomicSetInterpolator(atomic, first);
    }
    return clump;
}

// ---------------------------------------------------------------- resources

int KvAnimationOpen() { return BaPathOpen() ? 1 : 0; }
void KvAnimationClose() { BaPathClose(); }

void KvAnimationResourcesInit(ZrTrackDesc* track) {
    if (!track) return;
    // Each library is paired with its own load and destroy functions, which must be in place
    // before KvAnimationResourcesRead fills it.
    BaLibInit(&track->animationClumps, clumpLoad, clumpDestroy);
    BaLibInit(&track->animationSplines, splineLoad, splineDestroy);
    BaLibInit(&track->animationSounds, soundLoad, soundDestroy);
}

void KvAnimationResourcesDestroy(ZrTrackDesc* track) {
    if (!track) return;
    BaLibDestroy(&track->animationClumps);
    BaLibDestroy(&track->animationSplines);
    BaLibDestroy(&track->animationSounds);
}

int KvAnimationResourcesRead(ZrTrackDesc* track) {
    // The result is 1 in every case: a track without animations, or with some that fail to load,
    // is not treated as an error.
    if (!track) return 1;
    BaImageSetPath(track->header.sFolder);
    loadLibrary(&track->animationSplines, track, "splines");
    loadLibrary(&track->animationClumps, track, "clumps");
    loadLibrary(&track->animationSounds, track, "sounds");
    // Comes last, because each row looks up its clump, path and sound in the libraries filled
    // above.
    KvAnimationsRead(track);
    return 1;
}

void KvAnimationResourcesClear(ZrTrackDesc* track) {
    if (!track) return;
    // The objects share the libraries' geometries and sounds: they go
    // before what they use.
    if (BaWorld* world = track->world) {
        // Destroying an object also destroys its clump, so the walk cannot go on from there. It
        // starts again at the first clump after each one and ends when a full pass finds no more.
        for (bool again = true; again;) {
            again = false;
            for (BaClump* clump = BaWorldGetFirstClump(world); clump; clump = BaWorldGetNextClump(world, clump)) {
                ZrObj* object = static_cast<ZrObj*>(clump->userData);
                if (!object || !isAnimationHandler(object->handler)) continue;
                // Cleared first, so that the next pass cannot pick the same object again.
                clump->userData = nullptr;
                ZrObjDestroy(object);
                again = true;
                break;
            }
        }
    }
    // Playback is stopped before the sound library lets go of its sounds.
    SnSoundInstanceSetAll(snPROPSTOP, nullptr, nullptr);
    BaLibClear(&track->animationClumps);
    BaLibClear(&track->animationSplines);
    BaLibClear(&track->animationSounds);
}

void KvAnimationsRead(ZrTrackDesc* track) {
    const BaDbTable* table = track && track->database ? BaDatabaseFindTable(track->database, "animatio") : nullptr;
    if (!table) return;
    debugText("Reading animations\n");
    const BaDbColumn* type = BaDbTableFindColumn(table, "type");
    const BaDbColumn* clump = BaDbTableFindColumn(table, "clump");
    const BaDbColumn* path = BaDbTableFindColumn(table, "path");
    const BaDbColumn* forward = BaDbTableFindColumn(table, "forwardspeed");
    const BaDbColumn* speed = BaDbTableFindColumn(table, "animationspeed");
    const BaDbColumn* sound = BaDbTableFindColumn(table, "sound");
    const BaDbColumn* volume = BaDbTableFindColumn(table, "volume");
    const BaDbColumn* frequency = BaDbTableFindColumn(table, "frequency");
    const BaDbColumn* offset = BaDbTableFindColumn(table, "offset");
    // All nine columns are required. If one is missing no object is made, and the closing message
    // is still printed.
    if (type && clump && path && forward && speed && sound && volume && frequency && offset) {
        const int32_t rows = BaDbTableGetRowCount(table);
        for (int32_t i = 0; i < rows; ++i) {
            const BaDbRow* row = BaDbTableGetRow(table, i);
            KvAnimationParams params{};
            params.world = track->world;
            params.database = track->database;
            // A row without a usable clump fails later in animationCreate, while a missing path or
            // sound is allowed and only leaves out the movement or the voice.
            params.clump = static_cast<BaClump*>(handleObject(&track->animationClumps, row, clump));
            params.path = static_cast<BaPath*>(handleObject(&track->animationSplines, row, path));
            params.animationSpeed = cellReal(row, speed);
            params.forwardSpeed = cellReal(row, forward);
            // Counted from 1, and matched by rotorCreate against the "animation" column of the
            // "rotor" table: the parts of the first row's object carry a 1.
            params.animationNumber = i + 1;
            params.offset = cellReal(row, offset);
            params.sound = static_cast<SnSound*>(handleObject(&track->animationSounds, row, sound));
            params.volume = cellReal(row, volume);
            params.frequency = cellReal(row, frequency);
            const char* kind = BaDbColumnGetType(type) == BA_DB_CHARARRAY
                                   ? static_cast<const char*>(BaDbRowGetValue(row, type))
                                   : nullptr;
            // "ROTOR" is tested before the sound, because a rotor handles its own sound. For any
            // other kind the presence of a sound alone decides.
            ZrObjCallBack handler = kind && std::strcmp(kind, "ROTOR") == 0 ? KvObjRotorCallBack
                                    : params.sound                         ? KvObjAnimationSoundCallBack
                                                                           : KvObjAnimationCallBack;
            // A failing row is reported and the next one is still tried. The new object is not
            // kept here, since it can be reached through its clump's userData.
            if (!ZrObjCreate(handler, &params)) debugText("Unable to create animation\n");
        }
    }
    debugText("Animations read\n");
}
