/*
 * Creates and destroys objects through their handlers, sends messages to every object on the
 * global list, and tracks which objects refer to which. A reference sits in its target's followers
 * ring and is also held by a field in the follower, so destroying the target can clear that field
 * and tell the follower. The list head, the chain of running broadcasts and the reference pool are
 * shared state. The pool must be open before a reference can be attached.
 */
#include "race/objects/objects.h"

#include <cstddef>

#include "engine/memory/memory.h"
#include "race/app/globals.h"

namespace {

// Steps back from the embedded link to its object. The list head is not inside an object, so
// callers must rule it out first.
ZrObj* objectOfLink(BaLink* link) {
    return reinterpret_cast<ZrObj*>(reinterpret_cast<char*>(link) - offsetof(ZrObj, objectLink));
}

ZrReference* referenceOfLink(BaLink* link) {
    return reinterpret_cast<ZrReference*>(reinterpret_cast<char*>(link) -
                                          offsetof(ZrReference, link));
}

// Leaves the link pointing at itself, so unlinking it again does no harm and ZrObjListRemove can
// tell that it is out.
void unlink(BaLink* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = link;
    link->prev = link;
}

void insertAfter(BaLink* head, BaLink* link) {
    link->next = head->next;
    link->prev = head;
    head->next->prev = link;
    head->next = link;
}

// Each running broadcast keeps the link it visits next here, innermost
// first, so that an object leaving the list moves the walks past it.
struct BroadcastCursor {
    BaLink* next;
    BroadcastCursor* outer;
};

// Top of a chain of cursors on the stack, one per nested broadcast; null when none runs.
BroadcastCursor* gBroadcasts = nullptr;

BaPool* gReferencePool = nullptr;

}  // namespace

// ---------------------------------------------------------------- objects

ZrObj* ZrObjCreate(ZrObjCallBack handler, void* parameters) {
    if (!handler) return nullptr;
    ZrObj* object = nullptr;
    if (!handler(nullptr, zrOBJCREATE, reinterpret_cast<intptr_t>(&object),
                 reinterpret_cast<intptr_t>(parameters)))
        return nullptr;
    if (!object) return nullptr;
    object->handler = handler;
    // The ring is set up only after the handler returns, so nothing may attach to the object
    // during its own creation.
    ZrListHeadInit(&object->followers);
    return object;
}

void ZrObjDestroy(ZrObj* object) {
    if (!object) return;
    // Must come before the destroy message, whose handler may free the object that holds the
    // followers ring.
    _zrReferenceRelease(object);
    if (object->handler) object->handler(object, zrOBJDESTROY, 0, 0);
}

void ZrObjBroadcast(int32_t message, intptr_t a, intptr_t b) {
    BaLink* head = &_zrgGGlobals.lhObjects;
    BroadcastCursor cursor{head->next, gBroadcasts};
    gBroadcasts = &cursor;
    while (cursor.next && cursor.next != head) {
        BaLink* link = cursor.next;
        // Saved before the call because the handler may remove or destroy its own object. Objects
        // added meanwhile go in at the head, behind this walk, and are not visited by it.
        cursor.next = link->next;
        ZrObj* object = objectOfLink(link);
        if (object->handler) object->handler(object, message, a, b);
    }
    gBroadcasts = cursor.outer;
}

void ZrObjListAdd(ZrObj* object) {
    if (!object) return;
    insertAfter(&_zrgGGlobals.lhObjects, &object->objectLink);
}

void ZrObjListRemove(ZrObj* object) {
    if (!object) return;
    BaLink* link = &object->objectLink;
    // A null next means the object was never listed, a self link that it was already removed.
    if (!link->next || link->next == link) return;
    // With A, B, C listed and A's handler removing B, the cursor moves from B to C. This has to
    // precede unlink, which makes link->next point back at the link itself.
    for (BroadcastCursor* c = gBroadcasts; c; c = c->outer)
        if (c->next == link) c->next = link->next;
    unlink(link);
}

ZrObj* ZrObjListGetFirst() {
    BaLink* head = &_zrgGGlobals.lhObjects;
    return head->next && head->next != head ? objectOfLink(head->next) : nullptr;
}

ZrObj* ZrObjListGetNext(ZrObj* object) {
    if (!object) return nullptr;
    BaLink* next = object->objectLink.next;
    // Gives null at the end of the list and also for an object that is not on it.
    return next && next != &_zrgGGlobals.lhObjects && next != &object->objectLink
               ? objectOfLink(next)
               : nullptr;
}

uint32_t ZrObjBaseCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t) {
    switch (message) {
    case zrOBJCREATE:
        return 1;
    case zrOBJDESTROY:
        // A nonzero first argument leaves the frame alone. Clearing the pointer makes a repeated
        // destroy message harmless to the frame.
        if (a == 0 && object && object->frame) {
            BaFrameDestroy(object->frame);
            object->frame = nullptr;
        }
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- references

int _zrReferenceOpen() {
    if (!gReferencePool) gReferencePool = BaPoolCreate(sizeof(ZrReference), zrREFERENCEPOOLBLOCK);
    return gReferencePool ? 1 : 0;
}

void _zrReferenceClose() {
    if (!gReferencePool) return;
    BaPoolDestroy(gReferencePool);
    gReferencePool = nullptr;
}

void _zrReferenceDetach(ZrReference** field) {
    if (!field || !*field) return;
    ZrReference* reference = *field;
    *field = nullptr;
    unlink(&reference->link);
    if (gReferencePool) BaPoolFree(gReferencePool, reference);
}

// Any reference already in the field is dropped first, so a null target simply clears it. The
// result is 1 on every path; whether the field is set tells if a reference was made.
int _zrReferenceAttach(ZrObj* follower, ZrObj* target, ZrReference** field) {
    if (!field) return 1;
    _zrReferenceDetach(field);
    if (!follower || !target || !gReferencePool) return 1;
    auto* reference = static_cast<ZrReference*>(BaPoolAlloc(gReferencePool));
    if (!reference) return 1;
    reference->follower = follower;
    reference->target = target;
    // The field's address is kept so that release can clear it, so the field must not move while
    // attached.
    reference->followerField = field;
    insertAfter(&target->followers, &reference->link);
    *field = reference;
    return 1;
}

void _zrReferenceRelease(ZrObj* target) {
    if (!target) return;
    BaLink* head = &target->followers;
    if (!head->next) {
        ZrListHeadInit(head);
        return;
    }
    // Take the links present now; a follower that attaches to the target
    // again while it is told gets its new link dropped below.
    BaLink pending;
    ZrListHeadInit(&pending);
    if (head->next != head) {
        // Moves the whole ring onto the local head by repointing its two ends, leaving the
        // target's own ring empty for late arrivals.
        pending.next = head->next;
        pending.prev = head->prev;
        pending.next->prev = &pending;
        pending.prev->next = &pending;
        ZrListHeadInit(head);
    }
    while (pending.next != &pending) {
        ZrReference* reference = referenceOfLink(pending.next);
        unlink(&reference->link);
        // Cleared before the follower is told, so its handler sees no target and may attach the
        // field elsewhere. A field that already holds another reference is left alone.
        if (reference->followerField && *reference->followerField == reference)
            *reference->followerField = nullptr;
        ZrObj* follower = reference->follower;
        if (follower && follower->handler)
            follower->handler(follower, zrOBJTARGETGONE, reinterpret_cast<intptr_t>(target), 0);
        if (gReferencePool) BaPoolFree(gReferencePool, reference);
    }
    // Drops what was attached during the calls above without sending another message; telling
    // those followers again could go on forever.
    while (head->next != head) {
        ZrReference* reference = referenceOfLink(head->next);
        ZrReference** field = reference->followerField;
        if (field && *field == reference) _zrReferenceDetach(field);
        else {
            unlink(&reference->link);
            if (gReferencePool) BaPoolFree(gReferencePool, reference);
        }
    }
}

ZrObj* ZrReferenceGetTarget(const ZrReference* link) { return link ? link->target : nullptr; }
