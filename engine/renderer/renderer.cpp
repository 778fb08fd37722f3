// The renderer binding's opening, its instancing functions in the device
// table, the default draw callbacks and the camera module's render hooks.
#include "engine/renderer/renderer.h"

#include "engine/atomics/atomics.h"
#include "engine/cache/instancecache.h"
#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/frames/frames.h"
#include "engine/geometry/geometry.h"
#include "engine/pipeline/pipeline.h"
#include "engine/render/rendernode.h"
#include "engine/renderer/deferred.h"
#include "engine/worlds/worlds.h"

namespace {

// The lighting values current between materials.
BaLightingValues sDefaultLighting = {
    {1.0f, 1.0f, 1.0f}, {0.5f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 5.0f, {1.0f, 0.0f},
};

// What a world's instance-data word holds while the world is instanced.
const char sInstancedMark = 0;

// Null stays null, so callers can test the result directly. The node builders cast an interface
// back to a node, so the object must stay at the node's very start.
BaInterface* nodeObject(BaRenderNode* node) { return node ? &node->object : nullptr; }

// Clearing the pointer keeps a later draw or instancing walk from touching a node whose reference
// is gone.
int releaseSectorNode(BaWorldSector* sector, void*) {
    BaInterfaceRelease(nodeObject(sector->renderNode));
    sector->renderNode = nullptr;
    return 1;
}

// Carries the world through the walk's untyped data pointer. It lives on the stack of the
// instancing function, so it must not be kept after the walk.
struct InstanceWalk {
    BaWorld* world;
};

int instanceSector(BaWorldSector* sector, void* data) {
    BaWorld* world = static_cast<InstanceWalk*>(data)->world;
    // A node left from before goes first.
    BaInterfaceRelease(nodeObject(sector->renderNode));
    // A failed build stores null here, which also overwrites the pointer released above; the
    // failure is not reported to the caller.
    sector->renderNode = _baWorldSectorBuildRenderNode(world, sector);
    return 1;
}

// The initialisers are positional and must follow the field order of the hooks struct. Static
// storage keeps the address valid after the opening function returns.
const BaCameraRenderHooks kCameraHooks = {_baInstanceCacheReplace, _baInstanceCacheClose, _baInstanceCacheStartFrame,
                                          _baRendererDrawDeferred};

}  // namespace

// ---------------------------------------------------------------- opening

int BaRendererOpen() {
    // This comes first so that a failure returns before any callback, table slot or hook has been
    // changed.
    if (!BaPipelineOpen()) return 0;
    BaPipelineCameraInit(BaPipelineGetCamera());
    BaAtomicSetDefaultRenderCallback(BaAtomicDefaultRender);
    BaWorldSetDefaultRenderCallback(BaWorldSectorRenderDefault);
    BaDeviceFunctionTable* table = BaDeviceGetFunctions();
    table->slots[baDEVICEFNWORLDUNINSTANCE] = _baRendererWorldUninstance;
    table->slots[baDEVICEFNWORLDINSTANCE] = _baRendererWorldInstance;
    table->slots[baDEVICEFNGEOMETRYUNINSTANCE] = _baRendererGeometryUninstance;
    table->slots[baDEVICEFNGEOMETRYINSTANCE] = _baRendererGeometryInstance;
    BaPipelineSetLightingValues(&sDefaultLighting);
    // The instance cache comes with the hooks; without one nothing is
    // drawn, which is no reason to refuse the binding.
    _baCameraSetRenderHooks(&kCameraHooks);
    return 1;
}

// ---------------------------------------------------------------- instancing

int32_t _baRendererGeometryInstance(void* object, void*, intptr_t) {
    BaGeometry* geometry = static_cast<BaGeometry*>(object);
    // Building over an existing node would lose the reference to it, so an edited geometry must be
    // uninstanced first. A result of 0 therefore covers a null geometry, a node already present
    // and a failed build.
    if (!geometry || geometry->renderNode) return 0;
    geometry->renderNode = _baGeometryBuildRenderNode(geometry);
    return geometry->renderNode ? 1 : 0;
}

int32_t _baRendererGeometryUninstance(void* object, void*, intptr_t) {
    BaGeometry* geometry = static_cast<BaGeometry*>(object);
    if (!geometry) return 1;
    BaInterfaceRelease(nodeObject(geometry->renderNode));
    // With the pointer cleared, a second call finds no node and does not release the same
    // reference twice.
    geometry->renderNode = nullptr;
    return 1;
}

int _baRendererWorldIsInstanced(const BaWorld* world) { return world && world->instanceData ? 1 : 0; }

int32_t _baRendererWorldInstance(void* object, void*, intptr_t) {
    BaWorld* world = static_cast<BaWorld*>(object);
    if (!world || _baRendererWorldIsInstanced(world)) return 0;
    // Only the address matters, as a non-null mark. It is set before the walk and stays even if
    // some sectors get no node, so instancing again returns 0 until the world is uninstanced.
    world->instanceData = const_cast<char*>(&sInstancedMark);
    InstanceWalk walk{world};
    BaWorldForAllSectors(world, instanceSector, &walk);
    return 1;
}

int32_t _baRendererWorldUninstance(void* object, void*, intptr_t) {
    BaWorld* world = static_cast<BaWorld*>(object);
    // A null world also leaves here, because the test gives 0 for it.
    if (!_baRendererWorldIsInstanced(world)) return 1;
    BaWorldForAllSectors(world, releaseSectorNode, nullptr);
    world->instanceData = nullptr;
    return 1;
}

// ---------------------------------------------------------------- draw callbacks

int BaAtomicDefaultRender(int32_t message, BaAtomic* atomic) {
    if (!atomic) return 0;
    BaGeometry* geometry = atomic->geometry;
    BaInterface* node = geometry ? nodeObject(geometry->renderNode) : nullptr;
    switch (message) {
        case baDRAWFIRST:
            // The node test must come first: a non-null node implies a geometry, which makes
            // reading its vertex count valid.
            if (!node || geometry->numVertices <= 0) return 0;
            if (!BaRenderNodeInstanceCreate(node, atomic)) return 0;
            [[fallthrough]];
        case baDRAWINSTANCED:
            if (!node || !atomic->object.frame) return 0;
            // The transform must be set before the render call, which draws with the pipeline's
            // current state.
            BaPipelineSetModelTransform(BaPipelineGetCamera(), BaFrameGetWorldMatrix(atomic->object.frame));
            BaRenderNodeRender(node, atomic);
            return 0;
        case baDRAWFREE:
        case baDRAWREPLACED:
            // Needs neither node nor geometry, so instance data can still be freed after the
            // geometry was uninstanced.
            BaAtomicFreeInstance(atomic);
            return 1;
        default:
            return 0;
    }
}

int BaWorldSectorRenderDefault(int32_t message, BaWorldSector* sector) {
    if (!sector) return 0;
    BaInterface* node = nodeObject(sector->renderNode);
    switch (message) {
        case baDRAWFIRST:
            if (!node) return 0;
            if (!BaRenderNodeInstanceCreate(node, sector)) return 0;
            [[fallthrough]];
        case baDRAWINSTANCED:
            if (!node) return 0;
            BaPipelineSetViewTransform(BaPipelineGetCamera());
            BaRenderNodeRender(node, sector);
            return 0;
        case baDRAWFREE: {
            const BaInstanceCacheHooks* hooks = _baInstanceCacheGetHooks();
            // Without hooks or a free function nothing is released here, yet the message still
            // returns 1.
            if (sector->instanceData && hooks && hooks->Free) hooks->Free(sector->instanceData);
            return 1;
        }
        // The replaced message lands here too, unlike in the atomic callback, which frees on it.
        default:
            return 0;
    }
}
