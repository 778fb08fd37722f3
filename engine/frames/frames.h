// Engine frames: the transform hierarchy, the dirty-frame list of roots and
// the frame update that brings world matrices up to date and tells the
// objects hanging on moved frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/maths/maths.h"

struct BaPool;
struct BaWorld;
struct BaFrame;

// A link of a circular doubly linked list. A list head is a link of its own;
// the list is empty when the head points to itself.
struct BaLink {
    BaLink* next;
    BaLink* prev;
};

// Circular doubly linked lists: an empty list (or a lone link) points at itself.
inline void BaLinkInit(BaLink* link) {
    link->next = link;
    link->prev = link;
}

// Puts `link` right after `at` (after a list head: at the front).
inline void BaLinkInsertAfter(BaLink* at, BaLink* link) {
    link->next = at->next;
    link->prev = at;
    at->next->prev = link;
    at->next = link;
}

// Takes `link` out of its list and leaves it pointing at itself.
inline void BaLinkRemove(BaLink* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    BaLinkInit(link);
}

// Object types held in the first byte of every engine scene object.
enum BaObjectType {
    baOBJECTFRAME = 0,
    baOBJECTATOMIC = 1,
    baOBJECTCLUMP = 2,
    baOBJECTLIGHT = 3,
    baOBJECTCAMERA = 4,
    baOBJECTHULL = 5,
    baOBJECTTEXDICTIONARY = 6,
    baOBJECTGEOMETRY = 8,
    baOBJECTSPLINE = 9,
    baOBJECTPATH = 10,
};

// The header every object that hangs on a frame starts with (atomics,
// lights, cameras, hulls). The owner module embeds it as its first member.
struct BaFrameObject {
    uint8_t type;          // BaObjectType
    uint8_t ownerByte1;    // meaning belongs to the owner (atomic: sector-link mode)
    uint8_t ownerByte2;    // meaning belongs to the owner (atomic, light: flags)
    uint8_t privateFlags;  // atomic, hull: bit 0 dirty
    void* userData;        // free for the owner (the game keeps its object here)
    BaFrame* frame;        // null while not attached
    BaLink frameLink;      // place in the frame's object list
    BaWorld* world;        // null while in no world; only objects in a world are synced
};

// Frame flags.
enum {
    baFRAMEQUEUED = 0x01,  // a root queued on the dirty-frame list
};

// A node of the transform hierarchy, from the frame pool.
struct BaFrame {
    uint8_t type;  // baOBJECTFRAME
    uint8_t reserved1;
    uint8_t flags;  // baFRAMEQUEUED
    uint8_t reserved3;
    int32_t id;        // given by model files to find parts of a model; 0 for a new frame
    BaFrame* parent;   // null for a root
    BaLink dirtyLink;  // membership of the dirty-frame list, valid only while queued
    BaLink objects;    // head of the list of attached objects (BaFrameObject::frameLink)
    BaMatrix modelling;  // relative to the parent
    BaMatrix world;      // absolute; current after an update
    BaFrame* firstChild;
    BaFrame* nextSibling;
    BaFrame* root;  // top of this frame's hierarchy (itself for a root); the copy while cloning
};

// Frames per block of the frame pool.
constexpr uint32_t baFRAMEPOOLBLOCK = 40;

// ---------------------------------------------------------------- module

// Create and destroy the frame pool (engine start and stop). Closing
// tolerates a module that never opened and leaves the dirty list empty.
int _baFrameOpen();
void _baFrameClose();

extern BaPool* _bagFramePool;

// Head of the dirty-frame list: the roots whose hierarchy changed since the
// last update, newest first.
extern BaLink _bagFrameDirtyList;

// Empties the dirty-frame list, clearing the queued flag of every root on it
// (the camera module does so when it opens).
void _baFrameDirtyListReset();

// ---------------------------------------------------------------- object sync

// Called by the full frame update for every object in a world that hangs on
// a frame whose world matrix may have changed. Filled in by the owner
// modules: the atomic and light modules relink into the world's sectors,
// the camera module recomputes its view, the hull module sets its dirty bit.
typedef void (*BaFrameSyncHook)(BaFrameObject* object);

constexpr int baFRAMESYNCHOOKS = 8;

// Installs the hook for objects of one type (null removes it); 0 when the
// type is outside the table. Types without a hook are skipped.
int _baFrameSetSyncHook(int objectType, BaFrameSyncHook hook);
BaFrameSyncHook _baFrameGetSyncHook(int objectType);

// ---------------------------------------------------------------- objects

// Attach an object at the front of the frame's object list, detaching it
// from any frame it hangs on first (attaching to null only detaches);
// detach takes it off its frame (nothing when it hangs on none). Neither
// marks the frame dirty. A new object starts with a null frame.
void _baFrameAttachObject(BaFrame* frame, BaFrameObject* object);
void _baFrameDetachObject(BaFrameObject* object);

BaFrameObject* BaFrameGetFirstObject(BaFrame* frame);
BaFrameObject* BaFrameGetNextObject(BaFrame* frame, BaFrameObject* object);

// ---------------------------------------------------------------- frames

BaFrame* BaFrameCreate();
// Takes a queued root off the dirty list and returns the frame to the pool.
// Children, parent and attached objects are the caller's to detach first.
int BaFrameDestroy(BaFrame* frame);
// Destroys the frame, its descendants and its later siblings with theirs.
int BaFrameDestroyHierarchy(BaFrame* root);

// Puts child at the front of parent's children (taking it from its old
// parent first) and queues the hierarchy's root; returns child.
BaFrame* BaFrameAddChild(BaFrame* parent, BaFrame* child);
// Makes child a root of its own and queues both it and its old root.
// Nothing happens when child has no parent.
BaFrame* BaFrameRemoveChild(BaFrame* child);

BaFrame* BaFrameGetFirstChild(BaFrame* frame);
BaFrame* BaFrameGetNextSibling(BaFrame* frame);

// Flags the modelling matrix changed and queues the root; returns the root.
BaFrame* BaFrameMarkDirty(BaFrame* frame);
// The modelling matrix, already marked dirty: change it in place.
BaMatrix* BaFrameGetMatrix(BaFrame* frame);
// The world matrix, brought up to date first when the hierarchy is queued.
BaMatrix* BaFrameGetWorldMatrix(BaFrame* frame);
// Rotates the modelling matrix (angle in degrees, BaCombine); replace keeps
// the position. Returns the root.
BaFrame* BaFrameRotate(BaFrame* frame, const BaVector* axis, float angle, int combine);

// The frame itself when its id matches, else the first match of a
// depth-first search of its descendants in child order, else null.
BaFrame* BaFrameFindById(BaFrame* frame, int32_t id);
// Frames of the hierarchy: the frame, its descendants and its later
// siblings with theirs.
int32_t BaFrameCount(BaFrame* root);

// Copies the frame and its descendants (children in reverse order, world
// matrices left to the next update). While the copy is in use each source
// frame's root field points to its copy; BaFrameResetRoots(source) puts the
// source roots back and must follow every clone that succeeded. Null when
// the pool cannot grow; the sources are then already restored.
BaFrame* BaFrameClone(BaFrame* frame);
int BaFrameResetRoots(BaFrame* root);

// Full update of every queued root, syncing the objects on the way; the
// dirty list is then empty.
int BaFrameUpdateDirty();

// Steps of the update, for the engine's own use.
void _baFrameQueueRoot(BaFrame* frame);
void _baFrameUpdateHierarchy(BaFrame* root);
void _baFrameUpdateMatrices(BaFrame* root);
void _baFrameUpdateIfQueued(BaFrame* frame);
void _baFrameSyncObjects(BaFrame* frame);
