// World files: the wrld, plan, asec and nohs chunk bodies, and the reader
// that builds a world node by node or in one block.
//
// wrld: strt of 44 bytes {version, reserved, root is a sector, origin (3
//       floats), three further floats, stream size, world flags}, an mlst
//       of the world's materials, then the root (plan or asec).
// plan: strt of 16 bytes {axis (0, 4, 8), value, below is a sector, above
//       is a sector}, then the below child and the above child.
// asec: strt of 44 bytes {sector word, polygon count, vertex count, minimum
//       corner, maximum corner, collision tree follows, older block
//       follows}, then 16 bytes per vertex, the polygon block (4 bytes per
//       polygon, then 8 or 12 bytes of render data per polygon), the older
//       block of 1048 bytes (skipped) and the collision tree of 384 bytes.
// nohs: strt of 20 bytes {count A, count B, three floats}, an mlst, then
//       count A x 44 bytes and count B x 16 bytes of records.
//
// With a stream size in its record a world is read into one block. The
// stream size counts the records as world files size them; the records in
// memory are larger (pointers), so the block is sized for what the parts
// really take in memory (never more than twice what the stream size counts
// for each), and every part carved from it is checked against its end.

#include <cstddef>
#include <cstring>

#include "engine/chunks/chunks.h"
#include "engine/core/debug.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/geometry/material.h"
#include "engine/memory/memory.h"
#include "engine/worlds/worlds.h"

namespace {

constexpr uint32_t kHeader = baCHUNKHEADERSIZE;
constexpr uint32_t kVertexBytes = 16;
constexpr uint32_t kPlaneChunk = 2 * kHeader + baPLANECHUNKRECORD;
constexpr uint32_t kSectorChunk = 2 * kHeader + baSECTORCHUNKRECORD;
constexpr uint32_t kWorldChunk = 2 * kHeader + baWORLDCHUNKRECORD;
constexpr uint32_t kNohsChunk = 2 * kHeader + baNOHSRECORD;
constexpr uint32_t kEmptyListChunk = kHeader + 4;

static_assert(sizeof(BaWorldVertex) == kVertexBytes, "world vertices are 16 bytes in memory and in files");
static_assert(baNOHSRECORDA % 4 == 0 && baNOHSRECORDB % 4 == 0, "nohs records are kept as words");

// ---------------------------------------------------------------- one block

// Parts carved from a world's block start on this boundary.
constexpr size_t kCarveAlign = 8;
constexpr size_t carved(size_t bytes) { return (bytes + kCarveAlign - 1) & ~(kCarveAlign - 1); }

static_assert(alignof(BaWorld) <= kCarveAlign && alignof(BaPlaneNode) <= kCarveAlign &&
                  alignof(BaWorldSector) <= kCarveAlign && alignof(BaWorldVertex) <= kCarveAlign,
              "carved parts keep their alignment");
// The block is sized as the world record plus twice what the stream size
// counts beyond the file's world record: every part takes at most twice its
// count in memory. Plane nodes and sectors by their sizes; vertex arrays
// take what they count; a polygon block (12 bytes a polygon at least) and a
// collision tree (8 bytes at least once rounded up to 4) gain at most 4
// bytes of alignment.
static_assert(carved(sizeof(BaPlaneNode)) <= 2 * baWORLDFILEPLANE, "plane nodes fit the block");
static_assert(carved(sizeof(BaWorldSector)) <= 2 * baWORLDFILESECTOR, "sectors fit the block");
static_assert(kCarveAlign == 8, "a polygon block or a tree, a multiple of 4 bytes, gains at most 4");
// Slack beyond the bound, as the file format asks for.
constexpr size_t kBlockSlack = 4096;

// What the stream size counts beyond the world record for each byte of the
// world's body at most: a sector's 88 against the 60 bytes of its asec
// chunk and record; everything else counts no more than it takes.
bool streamSizeFitsBody(uint32_t streamSize, uint32_t bodyLength) {
    return streamSize >= baWORLDFILERECORD &&
           uint64_t(streamSize - baWORLDFILERECORD) * kSectorChunk <= uint64_t(bodyLength) * baWORLDFILESECTOR;
}

uint32_t roundUp4(uint32_t n) { return (n + 3u) & ~3u; }

BaDebugHandler* debugEntry() { return BaDebugHandlerGet(0); }

// ---------------------------------------------------------------- reading helpers

bool readBytes(BaStream* stream, void* buffer, uint32_t count, uint32_t* left) {
    if (count > *left) return false;
    if (count > 0 && BaStreamRead(stream, buffer, count) != 1) return false;
    *left -= count;
    return true;
}

bool skipRest(BaStream* stream, uint32_t left) { return left == 0 || BaStreamSkip(stream, left) == 1; }

// Reaches the next chunk of the type within *left bytes, skipping chunks of
// other kinds; the stream then stands after its type word. With left null
// the body is not counted.
bool findWithin(BaStream* stream, uint32_t type, uint32_t* left) {
    for (;;) {
        uint32_t found, length;
        if (left && *left < kHeader) return false;
        if (!BaChunkReadType(stream, &found)) return false;
        if (left) *left -= 4;
        if (found == type) return true;
        if (!BaChunkReadLength(stream, &length)) return false;
        if (left) {
            if (length > *left - 4) return false;
            *left -= 4 + length;
        }
        if (length > 0 && BaStreamSkip(stream, length) != 1) return false;
    }
}

// The length word of a chunk whose type word was just read, held to what
// is left of its parent (when counted); *left loses the rest of the chunk.
bool readLengthWithin(BaStream* stream, uint32_t* left, uint32_t* length) {
    if (!BaChunkReadLength(stream, length)) return false;
    if (!left) return true;
    if (*length > *left - 4) return false;
    *left -= 4 + *length;
    return true;
}

BaVector vectorAt(const uint8_t* record, uint32_t offset) {
    return {BaChunkGetFloat(record, offset), BaChunkGetFloat(record, offset + 4),
            BaChunkGetFloat(record, offset + 8)};
}

void putVector(uint8_t* record, uint32_t offset, const BaVector& v) {
    BaChunkSetFloat(record, offset, v.x);
    BaChunkSetFloat(record, offset + 4, v.y);
    BaChunkSetFloat(record, offset + 8, v.z);
}

uint32_t polygonBytesFor(uint32_t worldFlags) {
    return uint32_t(sizeof(BaWorldPolygon)) +
           ((worldFlags & baWORLDFLAGWIDEPOLYGONDATA) ? baWORLDPOLYGONDATAWIDE : baWORLDPOLYGONDATA);
}

// ---------------------------------------------------------------- checks

// A collision tree for a sector of that many polygons and vertices; the
// first fault is reported when asked.
bool treeIsSound(const uint8_t* tree, int32_t numPolygons, int32_t numVertices, bool report) {
    if (!tree) return true;
    uint32_t pending[8];  // node numbers below 128: at most 6 pending
    uint32_t count = 0;
    uint32_t node = 1;
    for (;;) {
        const uint8_t* bytes = tree + 3 * node;
        const bool split = (bytes[0] & 0x80) != 0;
        const int32_t polygons = split ? (bytes[0] & 0x1F) : (bytes[0] & 0x7F);
        const int32_t first = bytes[2];
        if (polygons > 0 && first + polygons > numPolygons) {
            if (report)
                BaDebugPrint(debugEntry(), "World refused: collision tree node %d covers polygons %d to %d of %d",
                             int(node), first, first + polygons - 1, numPolygons);
            return false;
        }
        if (split) {
            const int32_t axis = (bytes[0] >> 5) & 3;
            if (axis > 2) {
                if (report)
                    BaDebugPrint(debugEntry(), "World refused: collision tree node %d splits on axis %d", int(node),
                                 axis);
                return false;
            }
            if (bytes[1] >= numVertices) {
                if (report)
                    BaDebugPrint(debugEntry(), "World refused: collision tree node %d splits at vertex %d of %d",
                                 int(node), int(bytes[1]), numVertices);
                return false;
            }
            if (2 * node + 1 >= baWORLDCOLLISIONTREENODES) {
                if (report)
                    BaDebugPrint(debugEntry(), "World refused: collision tree node %d has children beyond node %d",
                                 int(node), int(baWORLDCOLLISIONTREENODES - 1));
                return false;
            }
            pending[count++] = 2 * node + 1;
            node = 2 * node;
        } else if (count > 0) {
            node = pending[--count];
        } else {
            return true;
        }
    }
}

// A sector's counts, arrays and polygons: vertex indices within its
// vertices, materials (after its material base) within a list of
// numMaterials (not checked when negative), at most 255 polygons of one
// material.
bool polygonsAreSound(const BaWorldSector* sector, int64_t numMaterials, bool report) {
    if (sector->numVertices < 0 || sector->numVertices > baWORLDSECTORMAXVERTICES) {
        if (report)
            BaDebugPrint(debugEntry(), "World refused: a sector holds %d vertices (at most %d)", sector->numVertices,
                         baWORLDSECTORMAXVERTICES);
        return false;
    }
    if (sector->numPolygons < 0 || sector->numPolygons > baWORLDSECTORMAXPOLYGONS) {
        if (report)
            BaDebugPrint(debugEntry(), "World refused: a sector holds %d polygons (at most %d)", sector->numPolygons,
                         baWORLDSECTORMAXPOLYGONS);
        return false;
    }
    if ((sector->numVertices > 0 && !sector->vertices) || (sector->numPolygons > 0 && !sector->polygons))
        return false;
    int32_t perMaterial[256] = {};
    for (int32_t i = 0; i < sector->numPolygons; ++i) {
        const BaWorldPolygon& polygon = sector->polygons[i];
        for (uint8_t v : polygon.vertices) {
            if (v < sector->numVertices) continue;
            if (report)
                BaDebugPrint(debugEntry(), "World refused: polygon %d of a sector names vertex %d of %d", int(i),
                             int(v), sector->numVertices);
            return false;
        }
        const uint64_t material = uint64_t(sector->materialBase) + polygon.material;
        if (numMaterials >= 0 && material >= uint64_t(numMaterials)) {
            if (report)
                BaDebugPrint(debugEntry(), "World refused: polygon %d of a sector names material %d of %d", int(i),
                             material > INT32_MAX ? INT32_MAX : int(material), int(numMaterials));
            return false;
        }
        if (++perMaterial[polygon.material] > baWORLDSECTORMAXMATERIALRUN) {
            if (report)
                BaDebugPrint(debugEntry(), "World refused: a sector holds more than %d polygons of material %d",
                             baWORLDSECTORMAXMATERIALRUN, int(material > INT32_MAX ? INT32_MAX : material));
            return false;
        }
    }
    return true;
}

// A tree that the writers can put in a file the reader takes back.
bool nodeIsWritable(const BaWorldNode* root, int64_t numMaterials) {
    if (!_baWorldTreeIsSound(root)) return false;
    // Sound trees are at most baWORLDMAXDEPTH planes deep.
    const BaWorldNode* pending[baWORLDWALKSTACK];
    int32_t count = 0;
    const BaWorldNode* node = root;
    while (node) {
        if (BaWorldNodeIsSector(node)) {
            const auto* sector = reinterpret_cast<const BaWorldSector*>(node);
            if (!polygonsAreSound(sector, numMaterials, false) ||
                !treeIsSound(sector->collisionTree, sector->numPolygons, sector->numVertices, false))
                return false;
            node = count > 0 ? pending[--count] : nullptr;
        } else {
            const auto* plane = reinterpret_cast<const BaPlaneNode*>(node);
            pending[count++] = plane->above;
            node = plane->below;
        }
    }
    return true;
}

// ---------------------------------------------------------------- reading

struct WorldReader {
    BaWorld* world;
    uint32_t polygonBytes;  // per polygon: its record and its render data
    uint8_t* block;         // null: every part has its own allocation
    size_t used;
    size_t size;
    int32_t depth;  // planes above the node being read
};

// The world being read, for the plan and asec handlers.
WorldReader* sReading = nullptr;

// Memory for one part of the world: carved from the block, or its own.
void* takePart(WorldReader* reader, size_t bytes) {
    if (!reader->block) return BaMemoryAllocate(bytes);
    const size_t take = carved(bytes);
    if (take > reader->size - reader->used) {
        BaDebugPrint(debugEntry(), "World refused: its stream size %d is too small for what it holds",
                     int(reader->world->streamSize > INT32_MAX ? INT32_MAX : reader->world->streamSize));
        return nullptr;
    }
    void* part = reader->block + reader->used;
    reader->used += take;
    return part;
}

void vertexFromFile(BaWorldVertex* vertex, const uint8_t* in) {
    vertex->position = vectorAt(in, 0);
    std::memcpy(vertex->normal, in + 12, 3);
    vertex->intensity = in[15];
}

bool readNode(WorldReader* reader, BaStream* stream, bool sector, uint32_t* left, BaWorldNode** out);

bool readSectorBody(WorldReader* reader, BaStream* stream, uint32_t length, BaWorldNode** out) {
    uint32_t left = length;
    uint8_t record[baSECTORCHUNKRECORD] = {};
    if (!BaChunkReadStruct(stream, record, sizeof record, &left)) return false;
    const uint32_t numPolygons = BaChunkGetU32(record, 4);
    const uint32_t numVertices = BaChunkGetU32(record, 8);
    const bool hasTree = BaChunkGetU32(record, 36) != 0;
    const bool hasOlderBlock = BaChunkGetU32(record, 40) != 0;
    if (numVertices > uint32_t(baWORLDSECTORMAXVERTICES)) {
        BaDebugPrint(debugEntry(), "World refused: a sector holds %d vertices (at most %d)",
                     int(numVertices > INT32_MAX ? INT32_MAX : numVertices), baWORLDSECTORMAXVERTICES);
        return false;
    }
    if (numPolygons > uint32_t(baWORLDSECTORMAXPOLYGONS)) {
        BaDebugPrint(debugEntry(), "World refused: a sector holds %d polygons (at most %d)",
                     int(numPolygons > INT32_MAX ? INT32_MAX : numPolygons), baWORLDSECTORMAXPOLYGONS);
        return false;
    }
    const uint32_t vertexBytes = numVertices * kVertexBytes;
    const uint32_t polygonBytes = numPolygons * reader->polygonBytes;
    const uint32_t needed = vertexBytes + polygonBytes + (hasOlderBlock ? baSECTOROLDERBLOCK : 0) +
                            (hasTree ? baWORLDCOLLISIONTREEBYTES : 0);
    if (needed > left) return false;

    auto* sector = static_cast<BaWorldSector*>(takePart(reader, sizeof(BaWorldSector)));
    if (!sector) return false;
    _baWorldSectorInit(sector);
    sector->materialBase = BaChunkGetU32(record, 0);
    sector->numPolygons = int32_t(numPolygons);
    sector->numVertices = int32_t(numVertices);
    sector->box.minimum = vectorAt(record, 12);
    sector->box.maximum = vectorAt(record, 24);

    bool ok = true;
    if (numVertices > 0) {
        sector->vertices = static_cast<BaWorldVertex*>(takePart(reader, vertexBytes));
        ok = sector->vertices && readBytes(stream, sector->vertices, vertexBytes, &left);
        for (uint32_t i = 0; ok && i < numVertices; ++i) {
            uint8_t in[kVertexBytes];
            std::memcpy(in, &sector->vertices[i], sizeof in);
            vertexFromFile(&sector->vertices[i], in);
        }
    }
    if (ok && numPolygons > 0) {
        sector->polygons = static_cast<BaWorldPolygon*>(takePart(reader, polygonBytes));
        ok = sector->polygons && readBytes(stream, sector->polygons, polygonBytes, &left);
    }
    if (ok && hasOlderBlock) {
        ok = BaStreamSkip(stream, baSECTOROLDERBLOCK) == 1;
        left -= baSECTOROLDERBLOCK;
    }
    ok = ok && polygonsAreSound(sector, reader->world->materials.count, true);
    if (ok && hasTree) {
        uint8_t tree[baWORLDCOLLISIONTREEBYTES];
        ok = readBytes(stream, tree, sizeof tree, &left) &&
             treeIsSound(tree, sector->numPolygons, sector->numVertices, true);
        if (ok) {
            // A block keeps only the part of the tree that its walks reach.
            const uint32_t keep =
                reader->block ? roundUp4(_baWorldCollisionTreeBytes(tree)) : uint32_t(sizeof tree);
            sector->collisionTree = static_cast<uint8_t*>(takePart(reader, keep));
            ok = sector->collisionTree != nullptr;
            if (ok) std::memcpy(sector->collisionTree, tree, keep);
        }
    } else if (ok && numPolygons > 0) {
        BaDebugPrint(debugEntry(), "Atomic sector has no collision information");
    }
    ok = ok && skipRest(stream, left);
    if (!ok) {
        if (!reader->block) _baWorldTreeDestroy(&sector->node);
        return false;
    }
    *out = &sector->node;
    return true;
}

bool readPlaneBody(WorldReader* reader, BaStream* stream, uint32_t length, BaWorldNode** out) {
    uint32_t left = length;
    uint8_t record[baPLANECHUNKRECORD] = {};
    if (!BaChunkReadStruct(stream, record, sizeof record, &left)) return false;
    const int32_t axis = int32_t(BaChunkGetU32(record, 0));
    if (axis != baWORLDNODEX && axis != baWORLDNODEY && axis != baWORLDNODEZ) {
        BaDebugPrint(debugEntry(), "World refused: a plane splits on axis %d", int(axis));
        return false;
    }
    if (reader->depth >= baWORLDMAXDEPTH) {
        BaDebugPrint(debugEntry(), "World refused: more than %d planes on a path to a sector", baWORLDMAXDEPTH);
        return false;
    }
    auto* plane = static_cast<BaPlaneNode*>(takePart(reader, sizeof(BaPlaneNode)));
    if (!plane) return false;
    _baWorldPlaneInit(plane, axis, BaChunkGetFloat(record, 4), nullptr, nullptr);
    ++reader->depth;
    const bool ok = readNode(reader, stream, BaChunkGetU32(record, 8) != 0, &left, &plane->below) &&
                    readNode(reader, stream, BaChunkGetU32(record, 12) != 0, &left, &plane->above) &&
                    skipRest(stream, left);
    --reader->depth;
    if (!ok) {
        if (reader->block) return false;
        if (plane->below && plane->above) {
            _baWorldTreeDestroy(&plane->node);
        } else {
            if (plane->below) _baWorldTreeDestroy(plane->below);
            BaMemoryFree(plane);
        }
        return false;
    }
    *out = &plane->node;
    return true;
}

// The next plan or asec chunk within *left (not counted when null).
bool readNode(WorldReader* reader, BaStream* stream, bool sector, uint32_t* left, BaWorldNode** out) {
    uint32_t length;
    if (!findWithin(stream, sector ? baCHUNKATOMICSECTOR : baCHUNKPLANESECTOR, left) ||
        !readLengthWithin(stream, left, &length))
        return false;
    return sector ? readSectorBody(reader, stream, length, out) : readPlaneBody(reader, stream, length, out);
}

void freeWorld(WorldReader* reader) {
    BaWorld* world = reader->world;
    BaMaterialListDestroy(&world->materials);
    if (!reader->block) _baWorldTreeDestroy(world->root);
    BaMemoryFree(world);  // a block is headed by its world
}

bool readWorldBody(BaStream* stream, uint32_t length, BaWorld** out) {
    uint32_t left = length;
    // Older files have a shorter record: their stream size stays 0.
    uint8_t record[baWORLDCHUNKRECORD] = {};
    if (!BaChunkReadStruct(stream, record, sizeof record, &left)) return false;
    if (int32_t(BaChunkGetU32(record, 0)) != BaGetFileVersion()) return false;
    const uint32_t streamSize = BaChunkGetU32(record, 36);
    const uint32_t flags = BaChunkGetU32(record, 40);

    WorldReader reader{};
    BaWorld* world = nullptr;
    if (streamSize != 0) {
        if (!streamSizeFitsBody(streamSize, length)) {
            BaDebugPrint(debugEntry(), "World refused: a stream size of %d does not match its %d bytes",
                         int(streamSize > INT32_MAX ? INT32_MAX : streamSize),
                         int(length > INT32_MAX ? INT32_MAX : length));
            return false;
        }
        reader.size = carved(sizeof(BaWorld)) + 2 * size_t(streamSize - baWORLDFILERECORD) + kBlockSlack;
        reader.block = static_cast<uint8_t*>(BaMemoryAllocate(reader.size));
        if (!reader.block) return false;
        reader.used = carved(sizeof(BaWorld));
        world = reinterpret_cast<BaWorld*>(reader.block);
        std::memset(static_cast<void*>(world), 0, sizeof *world);
        world->blockFlags = baWORLDONEBLOCK;
    } else {
        world = static_cast<BaWorld*>(BaMemoryAllocateZeroed(1, sizeof(BaWorld)));
        if (!world) return false;
    }
    world->type = baOBJECTWORLD;
    world->origin = vectorAt(record, 12);
    world->surface[0] = BaChunkGetFloat(record, 24);
    world->surface[1] = BaChunkGetFloat(record, 28);
    world->surface[2] = BaChunkGetFloat(record, 32);
    world->streamSize = streamSize;
    world->flags = flags;
    world->clumps = {&world->clumps, &world->clumps};
    world->clumpCursor = &world->clumps;
    world->localLights = {&world->localLights, &world->localLights};
    world->globalLights = {&world->globalLights, &world->globalLights};
    world->renderCallback = BaWorldGetDefaultRenderCallback();
    reader.world = world;
    reader.polygonBytes = polygonBytesFor(flags);
    if (!BaMaterialListInit(&world->materials)) {
        BaMemoryFree(world);
        return false;
    }

    WorldReader* outer = sReading;
    sReading = &reader;
    // The material list keeps to its own length; what follows it is held
    // to the stream.
    bool ok = findWithin(stream, baCHUNKMATERIALLIST, &left) &&
              BaChunkRead(stream, baCHUNKMATERIALLIST, &world->materials, 0) &&
              readNode(&reader, stream, BaChunkGetU32(record, 8) != 0, nullptr, &world->root);
    sReading = outer;
    if (!ok) {
        freeWorld(&reader);
        return false;
    }

    BaWorldComputeBoundingBox(world, &world->box);
    for (int32_t i = 0; i < world->materials.count; ++i) {
        BaMaterial* material = world->materials.entries[i];
        if (!material->texture) continue;
        BaMaterialSetTexture(material, material->texture);
        BaMaterialSetTextureMode(material, baMATERIALMODETEXTURED48);
    }
    world->streamSize = BaWorldStreamSize(world);
    BaDeviceCall(baDEVICEFNWORLDINSTANCE, world, nullptr, 0);
    *out = world;
    return true;
}

// ---------------------------------------------------------------- writing

bool nodeChunkBytes(const BaWorldNode* node, uint32_t polygonBytes, uint64_t* size) {
    if (BaWorldNodeIsSector(node)) {
        const auto* sector = reinterpret_cast<const BaWorldSector*>(node);
        *size = kSectorChunk + uint64_t(sector->numVertices) * kVertexBytes +
                uint64_t(sector->numPolygons) * polygonBytes +
                (sector->collisionTree ? baWORLDCOLLISIONTREEBYTES : 0);
        return true;
    }
    const auto* plane = reinterpret_cast<const BaPlaneNode*>(node);
    uint64_t below, above;
    if (!nodeChunkBytes(plane->below, polygonBytes, &below) || !nodeChunkBytes(plane->above, polygonBytes, &above))
        return false;
    *size = kPlaneChunk + below + above;
    return *size <= UINT32_MAX;
}

// The chunk bytes of a writable tree; 0 when it can't be written.
uint32_t treeChunkBytes(const BaWorldNode* root, uint32_t worldFlags, int64_t numMaterials) {
    uint64_t size;
    if (!nodeIsWritable(root, numMaterials) || !nodeChunkBytes(root, polygonBytesFor(worldFlags), &size) ||
        size > UINT32_MAX)
        return 0;
    return uint32_t(size);
}

bool writeSector(BaStream* stream, const BaWorldSector* sector, uint32_t polygonBytes, uint32_t size) {
    uint8_t record[baSECTORCHUNKRECORD] = {};
    BaChunkSetU32(record, 0, sector->materialBase);
    BaChunkSetU32(record, 4, uint32_t(sector->numPolygons));
    BaChunkSetU32(record, 8, uint32_t(sector->numVertices));
    putVector(record, 12, sector->box.minimum);
    putVector(record, 24, sector->box.maximum);
    BaChunkSetU32(record, 36, sector->collisionTree ? 1 : 0);
    if (!BaChunkWriteHeader(stream, baCHUNKATOMICSECTOR, size - kHeader) ||
        !BaChunkWrite(stream, baCHUNKSTRUCT, record, sizeof record))
        return false;
    uint8_t vertices[baWORLDSECTORMAXVERTICES * kVertexBytes];
    for (int32_t i = 0; i < sector->numVertices; ++i) {
        const BaWorldVertex& vertex = sector->vertices[i];
        uint8_t* out = vertices + i * kVertexBytes;
        putVector(out, 0, vertex.position);
        std::memcpy(out + 12, vertex.normal, 3);
        out[15] = vertex.intensity;
    }
    const uint32_t vertexBytes = uint32_t(sector->numVertices) * kVertexBytes;
    const uint32_t polygonBlock = uint32_t(sector->numPolygons) * polygonBytes;
    if ((vertexBytes > 0 && BaStreamWrite(stream, vertices, vertexBytes) != 1) ||
        (polygonBlock > 0 && BaStreamWrite(stream, sector->polygons, polygonBlock) != 1))
        return false;
    if (!sector->collisionTree) return true;
    // Only the nodes that the tree's walks reach are kept (a world read
    // into one block holds no more); the rest of the 384 bytes is 0.
    uint8_t tree[baWORLDCOLLISIONTREEBYTES] = {};
    std::memcpy(tree, sector->collisionTree, _baWorldCollisionTreeBytes(sector->collisionTree));
    return BaStreamWrite(stream, tree, sizeof tree) == 1;
}

// Writes a writable tree, below children first.
bool writeNode(BaStream* stream, const BaWorldNode* node, uint32_t polygonBytes) {
    uint64_t size;
    if (!nodeChunkBytes(node, polygonBytes, &size)) return false;
    if (BaWorldNodeIsSector(node))
        return writeSector(stream, reinterpret_cast<const BaWorldSector*>(node), polygonBytes, uint32_t(size));
    const auto* plane = reinterpret_cast<const BaPlaneNode*>(node);
    uint8_t record[baPLANECHUNKRECORD] = {};
    BaChunkSetU32(record, 0, uint32_t(plane->node.type));
    BaChunkSetFloat(record, 4, plane->value);
    BaChunkSetU32(record, 8, BaWorldNodeIsSector(plane->below) ? 1 : 0);
    BaChunkSetU32(record, 12, BaWorldNodeIsSector(plane->above) ? 1 : 0);
    return BaChunkWriteHeader(stream, baCHUNKPLANESECTOR, uint32_t(size) - kHeader) &&
           BaChunkWrite(stream, baCHUNKSTRUCT, record, sizeof record) &&
           writeNode(stream, plane->below, polygonBytes) && writeNode(stream, plane->above, polygonBytes);
}

uint32_t worldChunkBytes(const BaWorld* world) {
    if (!world || !world->root) return 0;
    const uint32_t list = BaChunkGetSize(baCHUNKMATERIALLIST, &world->materials, 0);
    const uint32_t tree = treeChunkBytes(world->root, world->flags, world->materials.count);
    if (list == 0 || tree == 0) return 0;
    const uint64_t size = uint64_t(kWorldChunk) + list + tree;
    return size > UINT32_MAX ? 0 : uint32_t(size);
}

bool writeWorld(BaStream* stream, BaWorld* world) {
    const uint32_t size = worldChunkBytes(world);
    if (size == 0) return false;
    world->streamSize = BaWorldStreamSize(world);
    uint8_t record[baWORLDCHUNKRECORD] = {};
    BaChunkSetU32(record, 0, uint32_t(BaGetFileVersion()));
    BaChunkSetU32(record, 8, BaWorldNodeIsSector(world->root) ? 1 : 0);
    putVector(record, 12, world->origin);
    BaChunkSetFloat(record, 24, world->surface[0]);
    BaChunkSetFloat(record, 28, world->surface[1]);
    BaChunkSetFloat(record, 32, world->surface[2]);
    BaChunkSetU32(record, 36, world->streamSize);
    BaChunkSetU32(record, 40, world->flags);
    return BaChunkWriteHeader(stream, baCHUNKWORLD, size - kHeader) &&
           BaChunkWrite(stream, baCHUNKSTRUCT, record, sizeof record) &&
           BaChunkWrite(stream, baCHUNKMATERIALLIST, &world->materials, 0) &&
           writeNode(stream, world->root, polygonBytesFor(world->flags));
}

// ---------------------------------------------------------------- nohs

uint32_t nohsChunkBytes(const BaNohs* nohs) {
    if (!nohs || nohs->numA < 0 || nohs->numB < 0) return 0;
    if ((nohs->numA > 0 && !nohs->recordsA) || (nohs->numB > 0 && !nohs->recordsB)) return 0;
    const uint32_t list = BaChunkGetSize(baCHUNKMATERIALLIST, &nohs->materials, 0);
    if (list == 0) return 0;
    const uint64_t size = uint64_t(kNohsChunk) + list + uint64_t(nohs->numA) * baNOHSRECORDA +
                          uint64_t(nohs->numB) * baNOHSRECORDB;
    return size > UINT32_MAX ? 0 : uint32_t(size);
}

bool writeNohs(BaStream* stream, const BaNohs* nohs) {
    const uint32_t size = nohsChunkBytes(nohs);
    if (size == 0) return false;
    uint8_t record[baNOHSRECORD] = {};
    BaChunkSetU32(record, 0, uint32_t(nohs->numA));
    BaChunkSetU32(record, 4, uint32_t(nohs->numB));
    BaChunkSetFloat(record, 8, nohs->values[0]);
    BaChunkSetFloat(record, 12, nohs->values[1]);
    BaChunkSetFloat(record, 16, nohs->values[2]);
    const uint32_t a = uint32_t(nohs->numA) * baNOHSRECORDA;
    const uint32_t b = uint32_t(nohs->numB) * baNOHSRECORDB;
    return BaChunkWriteHeader(stream, baCHUNKNOHS, size - kHeader) &&
           BaChunkWrite(stream, baCHUNKSTRUCT, record, sizeof record) &&
           BaChunkWrite(stream, baCHUNKMATERIALLIST, &nohs->materials, 0) &&
           (a == 0 || BaChunkWriteWords(stream, nohs->recordsA, a)) &&
           (b == 0 || BaChunkWriteWords(stream, nohs->recordsB, b));
}

bool readNohsBody(BaStream* stream, uint32_t length, BaNohs** out) {
    uint32_t left = length;
    uint8_t record[baNOHSRECORD] = {};
    if (!BaChunkReadStruct(stream, record, sizeof record, &left)) return false;
    const uint32_t numA = BaChunkGetU32(record, 0);
    const uint32_t numB = BaChunkGetU32(record, 4);
    // Held to the body before anything is made.
    if (uint64_t(kEmptyListChunk) + uint64_t(numA) * baNOHSRECORDA + uint64_t(numB) * baNOHSRECORDB > left)
        return false;
    auto* nohs = static_cast<BaNohs*>(BaMemoryAllocateZeroed(1, sizeof(BaNohs)));
    if (!nohs) return false;
    nohs->values[0] = BaChunkGetFloat(record, 8);
    nohs->values[1] = BaChunkGetFloat(record, 12);
    nohs->values[2] = BaChunkGetFloat(record, 16);
    const uint32_t a = numA * baNOHSRECORDA;
    const uint32_t b = numB * baNOHSRECORDB;
    bool ok = BaMaterialListInit(&nohs->materials) && findWithin(stream, baCHUNKMATERIALLIST, &left) &&
              BaChunkRead(stream, baCHUNKMATERIALLIST, &nohs->materials, 0);
    if (ok && numA > 0) {
        nohs->recordsA = static_cast<uint32_t*>(BaMemoryAllocate(a));
        ok = nohs->recordsA && BaChunkReadWords(stream, nohs->recordsA, a);
        if (ok) nohs->numA = int32_t(numA);
    }
    if (ok && numB > 0) {
        nohs->recordsB = static_cast<uint32_t*>(BaMemoryAllocate(b));
        ok = nohs->recordsB && BaChunkReadWords(stream, nohs->recordsB, b);
        if (ok) nohs->numB = int32_t(numB);
    }
    if (!ok) {
        BaNohsDestroy(nohs);
        return false;
    }
    *out = nohs;
    return true;
}

// ---------------------------------------------------------------- dispatch

template <typename Object, typename Reader>
int readChunk(void* target, void* object, Reader reader) {
    if (!target || !object) return 0;
    *static_cast<Object**>(object) = nullptr;
    auto* stream = static_cast<BaStream*>(target);
    uint32_t length;
    if (!BaChunkReadLength(stream, &length)) return 0;
    return reader(stream, length, static_cast<Object**>(object)) ? 1 : 0;
}

bool readPlaneWithin(BaStream* stream, uint32_t length, BaWorldNode** out) {
    return readPlaneBody(sReading, stream, length, out);
}

bool readSectorWithin(BaStream* stream, uint32_t length, BaWorldNode** out) {
    return readSectorBody(sReading, stream, length, out);
}

}  // namespace

int _baWorldCollisionTreeIsSound(const uint8_t* tree, const BaWorldSector* sector) {
    if (!sector) return 0;
    return treeIsSound(tree, sector->numPolygons, sector->numVertices, false) ? 1 : 0;
}

int BaNohsDestroy(BaNohs* nohs) {
    if (!nohs) return 0;
    if (nohs->materials.entries) BaMaterialListDestroy(&nohs->materials);
    BaMemoryFree(nohs->recordsA);
    BaMemoryFree(nohs->recordsB);
    BaMemoryFree(nohs);
    return 1;
}

int _baWorldChunkRead(void* stream, uint32_t type, void* object, uint32_t) {
    switch (type) {
        case baCHUNKWORLD:
            return readChunk<BaWorld>(stream, object, readWorldBody);
        case baCHUNKPLANESECTOR:
            if (!sReading) return 0;
            return readChunk<BaWorldNode>(stream, object, readPlaneWithin);
        case baCHUNKATOMICSECTOR:
            if (!sReading) return 0;
            return readChunk<BaWorldNode>(stream, object, readSectorWithin);
        case baCHUNKNOHS:
            return readChunk<BaNohs>(stream, object, readNohsBody);
        default:
            return 0;
    }
}

int _baWorldChunkWrite(void* target, uint32_t type, void* object, uint32_t flags) {
    auto* stream = static_cast<BaStream*>(target);
    if (!stream) return 0;
    switch (type) {
        case baCHUNKWORLD:
            return writeWorld(stream, static_cast<BaWorld*>(object)) ? 1 : 0;
        case baCHUNKPLANESECTOR:
        case baCHUNKATOMICSECTOR: {
            const auto* node = static_cast<const BaWorldNode*>(object);
            if (!node || BaWorldNodeIsSector(node) != (type == baCHUNKATOMICSECTOR)) return 0;
            if (treeChunkBytes(node, flags, -1) == 0) return 0;
            return writeNode(stream, node, polygonBytesFor(flags)) ? 1 : 0;
        }
        case baCHUNKNOHS:
            return writeNohs(stream, static_cast<const BaNohs*>(object)) ? 1 : 0;
        default:
            return 0;
    }
}

int _baWorldChunkSize(void* target, uint32_t type, void* object, uint32_t flags) {
    auto* size = static_cast<uint32_t*>(target);
    if (!size) return 0;
    uint32_t bytes = 0;
    switch (type) {
        case baCHUNKWORLD:
            bytes = worldChunkBytes(static_cast<const BaWorld*>(object));
            break;
        case baCHUNKPLANESECTOR:
        case baCHUNKATOMICSECTOR: {
            const auto* node = static_cast<const BaWorldNode*>(object);
            if (!node || BaWorldNodeIsSector(node) != (type == baCHUNKATOMICSECTOR)) return 0;
            bytes = treeChunkBytes(node, flags, -1);
            break;
        }
        case baCHUNKNOHS:
            bytes = nohsChunkBytes(static_cast<const BaNohs*>(object));
            break;
        default:
            return 0;
    }
    if (bytes == 0) return 0;
    *size = bytes;
    return 1;
}
