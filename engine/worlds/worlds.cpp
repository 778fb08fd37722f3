// Worlds: creation and destruction, the walks of the tree, clumps in a
// world, and the parts that hand-built worlds and the world reader make.

#include "engine/worlds/worlds.h"

#include <cmath>
#include <cstring>

#include "engine/atomics/atomics.h"
#include "engine/core/device.h"
#include "engine/memory/memory.h"

namespace {

// Steps back from the link embedded in a clump to the clump itself. Valid only for a link that
// sits in a BaClump: the list head in BaWorld is a bare BaLink, so callers compare against the
// head before converting.
BaClump* clumpOfWorldLink(BaLink* link) {
    return reinterpret_cast<BaClump*>(reinterpret_cast<char*>(link) - offsetof(BaClump, worldLink));
}

BaAtomic* atomicOfClumpLink(BaLink* link) {
    return reinterpret_cast<BaAtomic*>(reinterpret_cast<char*>(link) - offsetof(BaAtomic, clumpLink));
}

// ---------------------------------------------------------------- callbacks

BaInstanceCacheHooks sInstanceHooks{nullptr, nullptr};

// The engine's own sector callback: draws nothing, frees instance data.
int renderNothing(int32_t message, BaWorldSector* sector) {
    // Draw messages give 0. baDRAWFREE gives 1 even when the sector had no instance data or no
    // cache hooks are installed.
    if (message != baDRAWFREE) return 0;
    if (sector->instanceData && sInstanceHooks.Free) sInstanceHooks.Free(sector->instanceData);
    return 1;
}

// Copied into each world when it is created or when null is passed to BaWorldSetRenderCallback.
// Changing it later does not reach worlds that already hold a copy.
BaWorldRenderCallback sDefaultRender = renderNothing;

// ---------------------------------------------------------------- walks

// The pending nodes of a walk. A push beyond the stack is refused: sound
// trees never need it, and a walk of any other tree skips what would not
// fit rather than run past the stack.
class WalkStack {
public:
    // The walks ignore the result. Each plane on the current path leaves at most one pending node,
    // so a sound tree of at most 23 planes deep fits in the 24 entries.
    bool push(BaWorldNode* node) {
        if (count_ == baWORLDWALKSTACK) return false;
        nodes_[count_++] = node;
        return true;
    }
    // Null from an empty stack is what ends the walk loops.
    BaWorldNode* pop() { return count_ > 0 ? nodes_[--count_] : nullptr; }

private:
    BaWorldNode* nodes_[baWORLDWALKSTACK];
    int32_t count_ = 0;
};

// Visits every node, depth first, a plane before its children, below
// before above.
template <typename Visit>
void forAllNodes(BaWorldNode* root, Visit visit) {
    WalkStack pending;
    BaWorldNode* node = root;
    while (node) {
        // The visitor must leave the node allocated and its children intact, because a plane's
        // children are read after the visit.
        visit(node);
        if (BaWorldNodeIsSector(node)) {
            node = pending.pop();
        } else {
            BaPlaneNode* plane = BaWorldNodePlane(node);
            pending.push(plane->above);
            node = plane->below;
        }
    }
}

template <typename Visit>
void forAllSectorNodes(BaWorldNode* root, Visit visit) {
    forAllNodes(root, [&](BaWorldNode* node) {
        if (BaWorldNodeIsSector(node)) visit(BaWorldNodeSector(node));
    });
}

bool isFinite(const BaVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Not below 0 on any axis; NaN fails.
bool isNonNegative(const BaVector& v) { return v.x >= 0.0f && v.y >= 0.0f && v.z >= 0.0f; }

// Checks the exact type words, which is stricter than BaWorldNodeIsSector, where any negative type
// counts as a sector. The depth limit bounds the recursion, so even a path that loops back on
// itself ends in a refusal.
bool treeIsSound(const BaWorldNode* node, int32_t planesAbove) {
    if (!node) return false;
    if (node->type == baWORLDNODESECTOR) return true;
    if (node->type != baWORLDNODEX && node->type != baWORLDNODEY && node->type != baWORLDNODEZ) return false;
    // planesAbove counts the planes already passed. With 23 above, a sector is still accepted here
    // but a 24th plane is not.
    if (planesAbove == baWORLDMAXDEPTH) return false;
    const auto* plane = reinterpret_cast<const BaPlaneNode*>(node);
    return treeIsSound(plane->below, planesAbove + 1) && treeIsSound(plane->above, planesAbove + 1);
}

// Leaves the sector itself allocated, with null arrays and zero counts. Only for sectors whose
// arrays are separate allocations; in a one-block world they are part of the world's own block.
void freeSectorArrays(BaWorldSector* sector) {
    BaMemoryFree(sector->polygons);
    BaMemoryFree(sector->vertices);
    BaMemoryFree(sector->collisionTree);
    sector->polygons = nullptr;
    sector->vertices = nullptr;
    sector->collisionTree = nullptr;
    sector->numPolygons = 0;
    sector->numVertices = 0;
}

// Adds 3 and clears the two low bits: 6 becomes 8, and 8 stays 8.
uint32_t roundUp4(uint32_t n) { return (n + 3u) & ~3u; }

}  // namespace

// ---------------------------------------------------------------- instance cache

void _baInstanceCacheSetHooks(const BaInstanceCacheHooks* hooks) {
    // The hooks are copied, so the caller's struct need not outlive the call. Null clears both
    // pointers, which users test before calling.
    sInstanceHooks = hooks ? *hooks : BaInstanceCacheHooks{nullptr, nullptr};
}

// Points at the module's own copy, so a pointer kept by the caller also shows hooks installed or
// removed later.
const BaInstanceCacheHooks* _baInstanceCacheGetHooks() { return &sInstanceHooks; }

// ---------------------------------------------------------------- building

void _baWorldSectorInit(BaWorldSector* sector) {
    // Meant for fresh memory: array pointers already in the record would be overwritten, not
    // freed. The list heads must be set up after this, since an empty list is a head linked to
    // itself, not zeros.
    std::memset(sector, 0, sizeof *sector);
    sector->node.type = baWORLDNODESECTOR;
    BaLinkInit(&sector->collisionAtomics);
    BaLinkInit(&sector->atomics);
    BaLinkInit(&sector->lights);
}

BaWorldSector* _baWorldSectorCreate() {
    auto* sector = static_cast<BaWorldSector*>(BaMemoryAllocate(sizeof(BaWorldSector)));
    if (sector) _baWorldSectorInit(sector);
    return sector;
}

void _baWorldPlaneInit(BaPlaneNode* plane, int32_t axis, float value, BaWorldNode* below, BaWorldNode* above) {
    plane->node.type = axis;
    plane->value = value;
    plane->below = below;
    plane->above = above;
}

// On failure the two children are untouched and still belong to the caller. Neither the axis nor
// the children are checked here; _baWorldSetRoot does that for the whole tree.
BaPlaneNode* _baWorldPlaneCreate(int32_t axis, float value, BaWorldNode* below, BaWorldNode* above) {
    auto* plane = static_cast<BaPlaneNode*>(BaMemoryAllocate(sizeof(BaPlaneNode)));
    if (plane) _baWorldPlaneInit(plane, axis, value, below, above);
    return plane;
}

// Allocates both new arrays before freeing the old ones, so a failure at either step leaves the
// sector as it was. World streamSize is not updated here; _baWorldSetRoot recomputes it, also when
// given the root the world already has.
int _baWorldSectorAllocate(BaWorld* world, BaWorldSector* sector, int32_t numVertices, int32_t numPolygons) {
    // In a one-block world the sector's arrays lie inside the world's allocation and cannot be
    // freed one by one.
    if (!world || !sector || (world->blockFlags & baWORLDONEBLOCK)) return 0;
    if (numVertices < 0 || numVertices > baWORLDSECTORMAXVERTICES) return 0;
    if (numPolygons < 0 || numPolygons > baWORLDSECTORMAXPOLYGONS) return 0;
    const uint32_t data =
        (world->flags & baWORLDFLAGWIDEPOLYGONDATA) ? baWORLDPOLYGONDATAWIDE : baWORLDPOLYGONDATA;
    void* polygons = nullptr;
    void* vertices = nullptr;
    if (numPolygons > 0) {
        // Records and render data share one block. For 10 polygons it takes 10 x (4 + 8) = 120
        // bytes, or 160 with wide data, and the render data starts at byte 40, where
        // BaWorldSectorPolygonData finds it from numPolygons.
        polygons = BaMemoryAllocateZeroed(size_t(numPolygons), sizeof(BaWorldPolygon) + data);
        if (!polygons) return 0;
    }
    if (numVertices > 0) {
        vertices = BaMemoryAllocateZeroed(size_t(numVertices), sizeof(BaWorldVertex));
        if (!vertices) {
            BaMemoryFree(polygons);
            return 0;
        }
    }
    BaMemoryFree(sector->polygons);
    BaMemoryFree(sector->vertices);
    sector->polygons = static_cast<BaWorldPolygon*>(polygons);
    sector->numPolygons = numPolygons;
    sector->vertices = static_cast<BaWorldVertex*>(vertices);
    sector->numVertices = numVertices;
    return 1;
}

// Has its own loop because forAllNodes reads a plane's children after visiting it, when the plane
// would already be freed. A null root frees nothing.
void _baWorldTreeDestroy(BaWorldNode* root) {
    WalkStack pending;
    BaWorldNode* node = root;
    while (node) {
        if (BaWorldNodeIsSector(node)) {
            BaWorldSector* sector = BaWorldNodeSector(node);
            freeSectorArrays(sector);
            BaMemoryFree(sector);
            node = pending.pop();
        } else {
            BaPlaneNode* plane = BaWorldNodePlane(node);
            // Both children must be taken out of the plane before it is freed.
            BaWorldNode* below = plane->below;
            pending.push(plane->above);
            BaMemoryFree(plane);
            node = below;
        }
    }
}

int _baWorldTreeIsSound(const BaWorldNode* root) { return treeIsSound(root, 0) ? 1 : 0; }

// On success the world owns the tree and frees it in BaWorldDestroy. On 0 the caller still owns
// it.
int _baWorldSetRoot(BaWorld* world, BaWorldNode* root) {
    if (!world || !root || (world->blockFlags & baWORLDONEBLOCK)) return 0;
    if (!_baWorldTreeIsSound(root)) return 0;
    // Passing the current root again is allowed: the tree is kept and only the stream size is
    // recomputed, which suits a tree whose sectors were filled in place.
    if (world->root != root) _baWorldTreeDestroy(world->root);
    world->root = root;
    world->streamSize = BaWorldStreamSize(world);
    return 1;
}

// Nodes are numbered as in a binary heap: the children of node n are 2n and 2n + 1, and the top
// bit of a node's first byte marks a split. A lone root gives 3 x 1 + 3 = 6 bytes; a root split
// into two leaves reaches node 3 and gives 12.
uint32_t _baWorldCollisionTreeBytes(const uint8_t* tree) {
    if (!tree) return 0;
    constexpr uint32_t kNodes = baWORLDCOLLISIONTREEBYTES / 3;
    uint32_t pending[16];
    uint32_t count = 0;
    uint32_t largest = 1;
    uint32_t node = 1;
    for (;;) {
        // The highest number need not come last: when node 2 splits, nodes 4 and 5 are visited
        // before node 3.
        if (node > largest) largest = node;
        const bool split = (tree[3 * node] & 0x80) != 0;
        // Nodes from 64 up would have children at 128 or beyond, so they are treated as leaves and
        // the reads stay within the 384 bytes.
        if (split && 2 * node + 1 < kNodes) {
            pending[count++] = 2 * node + 1;  // depth stays below 7: never more than 7 pending
            node = 2 * node;
        } else if (split && 2 * node < kNodes) {
            node = 2 * node;
        } else if (count > 0) {
            node = pending[--count];
        } else {
            break;
        }
    }
    return 3 * largest + 3;
}

// ---------------------------------------------------------------- world

BaWorld* BaWorldCreate(const BaBox* box) {
    if (!box || !isFinite(box->maximum) || !isFinite(box->minimum)) return nullptr;
    // Equal corners pass, so a flat or single-point box is accepted.
    if (!(box->maximum.x >= box->minimum.x && box->maximum.y >= box->minimum.y &&
          box->maximum.z >= box->minimum.z))
        return nullptr;
    auto* world = static_cast<BaWorld*>(BaMemoryAllocateZeroed(1, sizeof(BaWorld)));
    if (!world) return nullptr;
    BaWorldSector* sector = _baWorldSectorCreate();
    if (!sector || !BaMaterialListInit(&world->materials)) {
        BaMemoryFree(sector);
        BaMemoryFree(world);
        return nullptr;
    }
    world->type = baOBJECTWORLD;
    world->root = &sector->node;
    // A box from 0 to 50 on an axis gets origin -100 there and is stored as 100 to 150. The margin
    // leaves room for objects up to 100 units outside the box before their coordinates turn
    // negative.
    world->origin = {box->minimum.x - 100.0f, box->minimum.y - 100.0f, box->minimum.z - 100.0f};
    const BaVector& o = world->origin;
    world->box.maximum = {box->maximum.x - o.x, box->maximum.y - o.y, box->maximum.z - o.z};
    world->box.minimum = {box->minimum.x - o.x, box->minimum.y - o.y, box->minimum.z - o.z};
    sector->box = world->box;
    BaLinkInit(&world->clumps);
    // The cursor standing at the list head means the end of the walk, so BaWorldGetNextClump gives
    // null until a walk is started.
    world->clumpCursor = &world->clumps;
    BaLinkInit(&world->localLights);
    BaLinkInit(&world->globalLights);
    world->renderCallback = sDefaultRender;
    // Needs the root in place, since it walks the tree. A new world counts 124 + 88 = 212 bytes.
    world->streamSize = BaWorldStreamSize(world);
    // Comes last, so the device is handed a world with its tree, lists and callback already filled
    // in.
    BaDeviceCall(baDEVICEFNWORLDINSTANCE, world, nullptr, 0);
    return world;
}

int BaWorldDestroy(BaWorld* world) {
    if (!world) return 0;
    BaDeviceCall(baDEVICEFNWORLDUNINSTANCE, world, nullptr, 0);
    // Must run while the sectors and atomics still exist, because emptying the cache hands each
    // record back to its owner.
    if (sInstanceHooks.Empty) sInstanceHooks.Empty();
    // Clumps left in the world would keep links into the sectors freed here.
    while (world->clumps.next != &world->clumps) BaWorldRemoveClump(clumpOfWorldLink(world->clumps.next));
    BaMaterialListDestroy(&world->materials);
    // The nodes and arrays lie in the same allocation as the world, so _baWorldTreeDestroy must
    // not be run on them.
    if (world->blockFlags & baWORLDONEBLOCK) {
        BaMemoryFree(world);  // the world record heads its block
        return 1;
    }
    _baWorldTreeDestroy(world->root);
    BaMemoryFree(world);
    return 1;
}

BaVector* BaWorldGetOrigin(BaWorld* world) { return world ? &world->origin : nullptr; }

int32_t BaWorldGetNumMaterials(const BaWorld* world) { return world ? world->materials.count : 0; }

BaMaterial* BaWorldGetMaterial(const BaWorld* world, int32_t index) {
    return world ? BaMaterialListGet(&world->materials, index) : nullptr;
}

int BaWorldSetRenderCallback(BaWorld* world, BaWorldRenderCallback callback) {
    if (!world) return 0;
    // Null copies the default of this moment; a later change of default does not follow.
    world->renderCallback = callback ? callback : sDefaultRender;
    return 1;
}

void BaWorldSetDefaultRenderCallback(BaWorldRenderCallback callback) {
    sDefaultRender = callback ? callback : renderNothing;
}

BaWorldRenderCallback BaWorldGetDefaultRenderCallback() { return sDefaultRender; }

// ---------------------------------------------------------------- clumps

int BaWorldAddClump(BaWorld* world, BaClump* clump) {
    // A clump belongs to one world at a time. To move it, call BaWorldRemoveClump first.
    if (!world || !clump || clump->world) return 0;
    BaLinkInsertAfter(&world->clumps, &clump->worldLink);
    ++world->numClumps;
    clump->world = world;
    for (BaLink* l = clump->atomics.next; l != &clump->atomics; l = l->next) {
        BaAtomic* atomic = atomicOfClumpLink(l);
        atomic->object.world = world;
        // Atomics and the clump may each have a frame or none. Nothing is linked into sectors
        // here; queuing leaves that to the next frame update.
        if (atomic->object.frame) _baFrameQueueRoot(atomic->object.frame);
    }
    if (clump->frame) _baFrameQueueRoot(clump->frame);
    return 1;
}

int BaWorldRemoveClump(BaClump* clump) {
    if (!clump || !clump->world) return 0;
    BaWorld* world = clump->world;
    --world->numClumps;
    // Done before unlinking, while this link's next still names its neighbour in the list. If the
    // clump was the last one, the cursor lands on the list head, the end of the walk.
    if (world->clumpCursor == &clump->worldLink) world->clumpCursor = clump->worldLink.next;
    BaLinkRemove(&clump->worldLink);
    for (BaLink* l = clump->atomics.next; l != &clump->atomics; l = l->next) {
        BaAtomic* atomic = atomicOfClumpLink(l);
        // Sent while the atomic still has its world and its sector links; both are dropped just
        // after.
        BaAtomicSendMessage(baDRAWFREE, atomic);
        BaAtomicUnlinkSectors(atomic);
        atomic->object.world = nullptr;
    }
    clump->world = nullptr;
    return 1;
}

BaClump* BaWorldGetFirstClump(BaWorld* world) {
    if (!world) return nullptr;
    // Puts the cursor on the first link and lets BaWorldGetNextClump do the rest, including the
    // empty list, where next is the head itself. A world has one cursor, so starting a second walk
    // moves the place the first one falls back on.
    world->clumpCursor = world->clumps.next;
    return BaWorldGetNextClump(world, nullptr);
}

// With clumps A, B, C, returning A leaves the cursor at B. If A is then removed, its world is null
// and the walk goes on from the cursor at B. If B is removed instead, A's own link already leads
// to C. The clump passed in is read, so it may be removed from the world but must not have been
// freed.
BaClump* BaWorldGetNextClump(BaWorld* world, BaClump* clump) {
    if (!world) return nullptr;
    BaLink* link = (clump && clump->world == world) ? clump->worldLink.next : world->clumpCursor;
    if (link == &world->clumps) {
        world->clumpCursor = link;
        return nullptr;
    }
    world->clumpCursor = link->next;
    return clumpOfWorldLink(link);
}

int32_t BaWorldGetNumClumps(const BaWorld* world) { return world ? world->numClumps : 0; }

// ---------------------------------------------------------------- queries

BaWorldSector* BaWorldFindSector(BaWorld* world, const BaVector* point) {
    if (!world || !point) return nullptr;
    BaWorldNode* node = world->root;
    for (int32_t planes = 0; node && !BaWorldNodeIsSector(node); ++planes) {
        if (planes == baWORLDWALKSTACK) return nullptr;  // no sound tree goes this deep
        BaPlaneNode* plane = BaWorldNodePlane(node);
        // With a plane at 150, a coordinate of 149.9 goes below and exactly 150 goes above.
        node = BaWorldAxisValue(*point, plane->node.type) < plane->value ? plane->below : plane->above;
    }
    return node ? BaWorldNodeSector(node) : nullptr;
}

int BaWorldForAllSectors(BaWorld* world, BaWorldSectorFunction function, void* data) {
    if (!world || !function) return 0;
    int result = 0;
    // The result is overwritten at each sector, so a function that must report something about all
    // of them should gather it through data.
    forAllSectorNodes(world->root, [&](BaWorldSector* sector) { result = function(sector, data); });
    return result;
}

int32_t _baWorldForSectorsInBox(BaWorld* world, const BaBox* box, BaWorldSectorFunction function, void* data) {
    if (!world || !box || !function || !isNonNegative(box->minimum)) return 0;
    int32_t visited = 0;
    WalkStack pending;
    BaWorldNode* node = world->root;
    while (node) {
        if (BaWorldNodeIsSector(node)) {
            ++visited;
            // The sector that stops the walk is already counted in the result.
            if (!function(BaWorldNodeSector(node), data)) break;
            node = pending.pop();
            continue;
        }
        BaPlaneNode* plane = BaWorldNodePlane(node);
        const int32_t axis = plane->node.type;
        // For a plane at 150, a box from 140 to 160 visits both sides, 140 to 150 only below, and
        // 150 to 160 only above.
        if (BaWorldAxisValue(box->minimum, axis) < plane->value) {
            if (BaWorldAxisValue(box->maximum, axis) > plane->value) pending.push(plane->above);
            node = plane->below;
        } else {
            node = plane->above;
        }
    }
    return visited;
}

// Works from the vertices, not the stored sector boxes, so the result can differ from the world's
// box. It is relative to the world's origin.
int BaWorldComputeBoundingBox(BaWorld* world, BaBox* box) {
    if (!world || !box) return 0;
    bool found = false;
    BaBox result{};
    forAllSectorNodes(world->root, [&](BaWorldSector* sector) {
        for (int32_t i = 0; i < sector->numVertices; ++i) {
            const BaVector& p = sector->vertices[i].position;
            // The first vertex seeds both corners. Starting from the zeroed box would pull the
            // minimum to 0, although world coordinates are positive.
            if (!found) {
                result.maximum = p;
                result.minimum = p;
                found = true;
                continue;
            }
            result.maximum = {std::fmax(result.maximum.x, p.x), std::fmax(result.maximum.y, p.y),
                              std::fmax(result.maximum.z, p.z)};
            result.minimum = {std::fmin(result.minimum.x, p.x), std::fmin(result.minimum.y, p.y),
                              std::fmin(result.minimum.z, p.z)};
        }
    });
    if (!found) return 0;
    *box = result;
    return 1;
}

uint32_t BaWorldStreamSize(BaWorld* world) {
    if (!world) return 0;
    const uint32_t data =
        (world->flags & baWORLDFLAGWIDEPOLYGONDATA) ? baWORLDPOLYGONDATAWIDE : baWORLDPOLYGONDATA;
    // Summed in 64 bits so that large trees cannot wrap; the result is capped at UINT32_MAX.
    uint64_t size = baWORLDFILERECORD;
    forAllNodes(world->root, [&](BaWorldNode* node) {
        if (!BaWorldNodeIsSector(node)) {
            size += baWORLDFILEPLANE;
            return;
        }
        const BaWorldSector* sector = BaWorldNodeSector(node);
        size += baWORLDFILESECTOR;
        // A sector with 10 polygons, 8 vertices and no collision tree counts 88 + 120 + 128 = 336
        // bytes, or 376 with wide polygon data.
        size += uint64_t(sector->numPolygons) * (sizeof(BaWorldPolygon) + data);
        size += uint64_t(sector->numVertices) * sizeof(BaWorldVertex);
        size += roundUp4(_baWorldCollisionTreeBytes(sector->collisionTree));
    });
    return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

// The two maxima are taken separately and may come from different sectors. Either output may be
// null when it is not wanted, and a world without a root gives 0 for both.
int BaWorldGetMaxSectorCounts(BaWorld* world, int32_t* vertices, int32_t* polygons) {
    if (!world) return 0;
    int32_t mostVertices = 0, mostPolygons = 0;
    forAllSectorNodes(world->root, [&](BaWorldSector* sector) {
        if (sector->numVertices > mostVertices) mostVertices = sector->numVertices;
        if (sector->numPolygons > mostPolygons) mostPolygons = sector->numPolygons;
    });
    if (vertices) *vertices = mostVertices;
    if (polygons) *polygons = mostPolygons;
    return 1;
}
