// The deferred render node: a node that draws later. Its Render queues the
// atomic in the camera module's deferred queue (at most ten a frame), and
// after the world the queue draws each atomic through the inner node, so
// that translucent models are drawn over the opaque scene. The game wraps
// the nodes of such models in one.
//
//   BaInterface* deferred = BaInterfaceCreate(BaDeferredNodeInit, sizeof(BaDeferredNode));
//   BaDeferredNodeSetInner(deferred, &geometry->renderNode->object);
//   BaInterfaceRelease(&geometry->renderNode->object);
//   geometry->renderNode = reinterpret_cast<BaRenderNode*>(deferred);
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/render/rendernode.h"

struct BaAtomic;

struct BaDeferredNode {
    BaRenderNode node;
    BaInterface* inner;  // one reference; null until set
};

struct BaDeferredNodeMethods {
    BaRenderNodeMethods base;  // Release, Render, InstanceCreate, InstanceDestroy its own
    void (*SetInner)(BaInterface* node, BaInterface* inner);  // 6
    BaInterface* (*GetInner)(BaInterface* node);              // 7
};

// Answers 0, 512 and 518 (baINTERFACEDEFERREDNODE); no inner node. Render queues the owner (an
// atomic): 1, or 0 when the queue is full or the owner is a sector.
// InstanceCreate succeeds and makes nothing (the inner node makes the
// atomic's data when the queue draws it); InstanceDestroy does nothing.
// The last reference releases the inner node.
int BaDeferredNodeInit(BaInterface* object, int owned);

// Slots 6 and 7 through the node's table. Set adds a reference to the new
// inner node and releases the old one; Get adds none. Nothing (null) for a
// node that is not a deferred one.
void BaDeferredNodeSetInner(BaInterface* node, BaInterface* inner);
BaInterface* BaDeferredNodeGetInner(BaInterface* node);

// Draws a queued atomic, its model transform already current: through the
// inner node of its geometry's deferred node, InstanceCreate first when the
// atomic has no instance data (a failure skips the atomic), then Render.
// Nothing for an atomic whose geometry has no deferred node. The camera
// module's DrawDeferred hook.
void _baRendererDrawDeferred(BaAtomic* atomic);
