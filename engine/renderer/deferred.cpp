// The deferred render node.
#include "engine/renderer/deferred.h"

#include "engine/atomics/atomics.h"
#include "engine/cache/instancecache.h"
#include "engine/cameras/cameras.h"
#include "engine/geometry/geometry.h"

namespace {

int deferredQueryInterface(BaInterface* object, int32_t id, BaInterface** out);
int32_t deferredRelease(BaInterface* object);
int deferredRender(BaInterface* node, void* owner);
int deferredInstanceCreate(BaInterface*, void*) { return 1; }
void deferredInstanceDestroy(BaInterface*, void*) {}
void deferredSetInner(BaInterface* node, BaInterface* inner);
BaInterface* deferredGetInner(BaInterface* node);

// BaDeferredNodeInit puts this table on an object. BaDeferredNodeSetInner and
// BaDeferredNodeGetInner cast the object's methods pointer back to it.
const BaDeferredNodeMethods kDeferredMethods = {
    {{deferredQueryInterface, _baInterfaceAddRef, deferredRelease},
     deferredRender,
     deferredInstanceCreate,
     deferredInstanceDestroy},
    deferredSetInner,
    deferredGetInner,
};

// The query doubles as a type check: null means another kind of object. The cast holds because
// deferredQueryInterface answers with the object itself.
BaDeferredNode* asDeferred(BaInterface* object) {
    BaInterface* found = nullptr;
    if (!BaInterfaceQueryInterface(object, baINTERFACEDEFERREDNODE, &found)) return nullptr;
    return reinterpret_cast<BaDeferredNode*>(found);
}

int deferredQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    // One pointer serves both ids because the render node is the first member. No reference is
    // added here, so asDeferred has nothing to release.
    if (id == baINTERFACEDEFERREDNODE || id == baINTERFACERENDERNODE) {
        *out = object;
        return 1;
    }
    return _baInterfaceQueryInterface(object, id, out);
}

int32_t deferredRelease(BaInterface* object) {
    // The inner node goes with the last reference.
    if (object->referenceCount == 1) {
        // A count of 1 means this call gives up the last reference, so inner is read and released
        // while the object still exists.
        BaDeferredNode* node = reinterpret_cast<BaDeferredNode*>(object);
        BaInterface* inner = node->inner;
        node->inner = nullptr;
        BaInterfaceRelease(inner);
    }
    return _baInterfaceRelease(object);
}

int deferredRender(BaInterface*, void* owner) {
    // The owner arrives untyped; sectors are turned away first because the cast below is right
    // only for atomics.
    if (!owner || _baInstanceOwnerIsSector(owner)) return 0;
    return BaDeferredQueueAdd(static_cast<BaAtomic*>(owner));
}

void deferredSetInner(BaInterface* object, BaInterface* inner) {
    BaDeferredNode* node = reinterpret_cast<BaDeferredNode*>(object);
    // Adding before releasing keeps a node alive when it is set again: a count of 1 goes to 2 and
    // back, not to 0.
    BaInterfaceAddRef(inner);
    BaInterface* old = node->inner;
    node->inner = inner;
    BaInterfaceRelease(old);
}

BaInterface* deferredGetInner(BaInterface* object) { return reinterpret_cast<BaDeferredNode*>(object)->inner; }

}  // namespace

int BaDeferredNodeInit(BaInterface* object, int owned) {
    if (!BaRenderNodeInit(object, owned)) return 0;
    // Set after BaRenderNodeInit has succeeded, so that this table is the one that stays.
    object->methods = &kDeferredMethods.base.base;
    reinterpret_cast<BaDeferredNode*>(object)->inner = nullptr;
    return 1;
}

void BaDeferredNodeSetInner(BaInterface* node, BaInterface* inner) {
    // Another node's table need not have these slots, so the check must come before the cast.
    if (!asDeferred(node)) return;
    reinterpret_cast<const BaDeferredNodeMethods*>(node->methods)->SetInner(node, inner);
}

BaInterface* BaDeferredNodeGetInner(BaInterface* node) {
    if (!asDeferred(node)) return nullptr;
    return reinterpret_cast<const BaDeferredNodeMethods*>(node->methods)->GetInner(node);
}

void _baRendererDrawDeferred(BaAtomic* atomic) {
    if (!atomic || !atomic->geometry || !atomic->geometry->renderNode) return;
    BaInterface* inner = BaDeferredNodeGetInner(&atomic->geometry->renderNode->object);
    if (!inner) return;
    // Instance data made by an earlier draw is reused. Both calls go to the inner node, since
    // rendering through the deferred node would only queue the atomic again.
    if (!atomic->instanceData && !BaRenderNodeInstanceCreate(inner, atomic)) return;
    BaRenderNodeRender(inner, atomic);
}
