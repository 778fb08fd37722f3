// Game objects: everything in a race that reacts to time (bikes, the race
// camera, smoke, particle bursts, sparks, animated scenery) is a block that
// starts with a ZrObj header and is driven by one handler that receives
// numbered messages.
//
// Objects that join the global object list (_zrgGGlobals.lhObjects) get
// every broadcast. Reference links let one object (the race camera) follow
// another and be told, before the other is destroyed, that it is going.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/frames/frames.h"

struct BaCamera;
struct BaPool;
struct ZrObj;

// (object, message, a, b) -> 1 when the handler handled the message, 0
// otherwise (also for a message it does not know). a and b are
// pointer-sized; their meaning depends on the message.
typedef uint32_t (*ZrObjCallBack)(ZrObj* object, int32_t message, intptr_t a, intptr_t b);

enum ZrObjMessage : int32_t {
    // object: null (the handler allocates) or a block given by the caller;
    // a: ZrObj** where the new object goes; b: the kind's parameters.
    zrOBJCREATE = 1,
    // Release what was made, leave the lists joined, free the block when
    // the allocated bit is set. Base handler: a != 0 keeps the frame.
    zrOBJDESTROY = 2,
    zrOBJUPDATE = 3,      // one simulation sub-step
    zrOBJPOSTUPDATE = 4,  // once a frame after the sub-steps
    zrOBJTARGETGONE = 5,  // a: the followed object, being destroyed
    zrOBJRENDEROVERLAY = 6,  // a: the engine camera, its render open
    zrOBJNETSTATE = 7,    // a: a received bike state message
    zrOBJNETSEND = 8,     // send the state to the network now
    zrOBJPLACE = 9,       // a: BaMatrix* to place the object at
    zrOBJSPECIALANIM = 16,
    zrOBJCRASH = 17,      // a = 0: the rider comes off; a = 1: the rider remounts
    zrOBJMESSAGE18 = 18,  // bikes accept it and do nothing
    zrOBJVIEWMODE = 20,   // a: the view-mode argument
    zrOBJREPLAYSTEP = 21,
};

enum ZrObjType : uint8_t {
    zrOBJTYPEBIKE = 1,
    zrOBJTYPEAIRIDER = 3,
    zrOBJTYPEPLAYERBIKE = 5,
    zrOBJTYPEANIMATION = 10,
    zrOBJTYPEANIMATIONSOUND = 11,
    zrOBJTYPEROTOR = 12,
    zrOBJTYPECAMERA = 0x20,
    zrOBJTYPECOMPBIKE = 0x21,
    zrOBJTYPEAIBIKE = 0x23,
    zrOBJTYPEPARTICLES = 0x40,
    zrOBJTYPEREMOTEBIKE = 0x43,
    zrOBJTYPESMOKE = 0x60,
};

enum {
    zrOBJALLOCATED = 0x01,  // bit of ZrObj::allocated: the handler frees the block on destroy
};

// The header of every game object. The kind's own fields follow it.
struct ZrObj {
    uint8_t type;  // ZrObjType
    uint8_t zero1;
    uint8_t allocated;  // zrOBJALLOCATED
    uint8_t zero3;
    ZrObjCallBack handler;
    BaLink followers;   // the reference links of the objects following this one
    BaLink objectLink;  // membership of the object list
    BaFrame* frame;     // the object's engine frame, when it has one
};

// A reference link: membership of the target's followers list, the two
// objects, and the follower's own field that points to the link.
struct ZrReference {
    BaLink link;
    ZrObj* follower;
    ZrObj* target;
    ZrReference** followerField;
};

// Links per block of the link pool.
constexpr uint32_t zrREFERENCEPOOLBLOCK = 50;

// ---------------------------------------------------------------- objects

// Calls handler(null, create, &result, parameters). Null when the handler
// answers 0; otherwise the new object with its handler stored and its
// followers list empty. The handler sets the type, the allocated bit, the
// kind's fields and, where the kind has them, the frame and the object-list
// membership.
ZrObj* ZrObjCreate(ZrObjCallBack handler, void* parameters);

// Tells the followers that the object goes (message 5 to each), then sends
// the object the destroy message. Nothing for null.
void ZrObjDestroy(ZrObj* object);

// Sends the message to every object of the object list, first to last. A
// handler may take any object off the list meanwhile (itself included, by
// destroying it): the walk goes on with the object that follows in the list
// as it then stands. Objects that join during the walk are not visited.
void ZrObjBroadcast(int32_t message, intptr_t a, intptr_t b);

// Object-list membership; an object joins at the front. Removing an object
// that is in no list does nothing. Kinds leave the list through
// ZrObjListRemove, which keeps a running broadcast on track.
void ZrObjListAdd(ZrObj* object);
void ZrObjListRemove(ZrObj* object);
// The objects of the list, first to last; null at the end.
ZrObj* ZrObjListGetFirst();
ZrObj* ZrObjListGetNext(ZrObj* object);

// Base handler of kinds with a frame: create -> 1 (the kind makes and
// stores its frame itself); destroy with a = 0 destroys the header's frame
// and clears it, -> 1; destroy with a != 0 -> 1 at once; anything else 0.
uint32_t ZrObjBaseCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);

// ---------------------------------------------------------------- references

// The link pool: made at game open, destroyed at game close. Open gives 1
// when the pool exists; close tolerates a pool never made.
int _zrReferenceOpen();
void _zrReferenceClose();

// Makes follower follow target. The follower keeps its link in a field of
// its own (field): a link already there is taken off its target and freed
// first; the new link goes to the front of the target's followers list and
// into the field (null when the pool can't grow or is not open). Returns 1.
int _zrReferenceAttach(ZrObj* follower, ZrObj* target, ZrReference** field);

// Takes the follower's link (if any) off its target, frees it and clears
// the field. For a follower that goes before its target.
void _zrReferenceDetach(ZrReference** field);

// For every follower of target, front to back: its link leaves the list and
// its field is cleared, the follower gets message 5 with a = target, and the
// link is freed. The target's followers list ends empty, also when a
// follower attached to it again meanwhile.
void _zrReferenceRelease(ZrObj* target);

// The object a link points at, or null for no link.
ZrObj* ZrReferenceGetTarget(const ZrReference* link);
