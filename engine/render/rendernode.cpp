// Render nodes: the base node, the mesh node, the morphing mesh node and
// the packed mesh node, and the game's colouring of a geometry's groups.
#include "engine/render/rendernode.h"

#include "engine/atomics/atomics.h"
#include "engine/cache/instancecache.h"
#include "engine/geometry/geometry.h"
#include "engine/maths/maths.h"
#include "engine/memory/memory.h"

#include <cstring>

namespace {

using Byte = unsigned char;

// Blocks stay well inside the memory table's 32-bit sizes.
constexpr size_t kMaxBlock = size_t(1) << 31;

// Rounds n up to a multiple of alignment, which must be a power of two for the mask to work:
// alignUp(13, 8) is 20 & ~7, which is 16, and a multiple stays as it is.
constexpr size_t alignUp(size_t n, size_t alignment) { return (n + alignment - 1) & ~(alignment - 1); }

// Moves the pointer forward by at most alignment - 1 bytes, so whoever allocates the memory must
// ask for that many spare bytes.
template <typename T>
T* alignPointer(void* p, size_t alignment) {
    return reinterpret_cast<T*>(alignUp(reinterpret_cast<uintptr_t>(p), alignment));
}

// ---------------------------------------------------------------- input

struct Totals {
    size_t vertices = 0;
    size_t triangles = 0;
};

// The checks every node makes of its input before it copies anything.
bool checkInput(int32_t groupCount, const BaRenderGroup* groups, int32_t pieceCount,
                BaIndexedMesh* const* meshes, Totals* totals) {
    if (groupCount < 0 || pieceCount < 0) return false;
    if ((groupCount > 0 && !groups) || (pieceCount > 0 && !meshes)) return false;
    // The sum is 64-bit, so large piece counts spread over many groups cannot overflow it before
    // the comparison below.
    int64_t listed = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        if (groups[g].pieceCount < 0) return false;
        listed += groups[g].pieceCount;
    }
    // The groups must share out the pieces exactly. Pieces carry no group number, and drawGroups
    // finds a group's pieces by counting through the list.
    if (listed != pieceCount) return false;
    Totals t;
    for (int32_t p = 0; p < pieceCount; ++p) {
        const BaIndexedMesh* m = meshes[p];
        if (!m || m->vertexCount < 0 || m->vertexCount > baINDEXEDMESHMAXVERTICES || m->triangleCount < 0)
            return false;
        if ((m->vertexCount > 0 && !m->vertices) || (m->triangleCount > 0 && !m->indices)) return false;
        const size_t indexCount = 3 * size_t(m->triangleCount);
        // Indices are relative to their own mesh, so each is checked against that mesh's vertex
        // count. A mesh with triangles but no vertices therefore fails on its first index.
        for (size_t i = 0; i < indexCount; ++i)
            if (m->indices[i] >= m->vertexCount) return false;
        t.vertices += size_t(m->vertexCount);
        t.triangles += size_t(m->triangleCount);
        // Testing the running totals inside the loop stops them long before they could wrap. The
        // caller's totals are written only once every mesh has passed.
        if (t.vertices > kMaxBlock || t.triangles > kMaxBlock) return false;
    }
    *totals = t;
    return true;
}

// ---------------------------------------------------------------- drawing

// The groups in order: each material applied, then each of its pieces drawn.
void drawGroups(const BaRenderGroup* groups, int32_t groupCount, const BaRenderPiece* pieces,
                int32_t pieceCount) {
    // This index runs on across groups and is not reset: with piece counts 2 and 3, the second
    // group draws pieces 2, 3 and 4.
    int32_t p = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        // A group without a material applies nothing, so its pieces are drawn with whatever state
        // is already current.
        if (groups[g].material) BaRenderMaterialApply(groups[g].material);
        for (int32_t k = 0; k < groups[g].pieceCount && p < pieceCount; ++k, ++p) {
            const BaRenderPiece& piece = pieces[p];
            // Empty pieces still take up a place in the list, so they are skipped here and not
            // left out when the node is built.
            if (piece.triangleCount > 0 && piece.vertexCount > 0)
                BaPipelineDrawTriangles(piece.vertices, piece.vertexCount, piece.indices,
                                        piece.triangleCount);
        }
    }
}

void releaseGroups(BaRenderGroup* groups, int32_t groupCount) {
    for (int32_t g = 0; g < groupCount; ++g) {
        BaInterface* material = groups[g].material;
        // The node's pointer is cleared before the reference is given up, so the group never
        // points at a material it no longer holds.
        groups[g].material = nullptr;
        BaInterfaceRelease(material);
    }
}

BaInstanceRecord* recordOf(void* owner) {
    // The result is null while the owner has no record, and callers test for that. The owner
    // itself must not be null.
    return static_cast<BaInstanceRecord*>(*_baInstanceOwnerData(owner));
}

// ---------------------------------------------------------------- tables

int answer(BaInterface* object, int32_t id, int32_t own, BaInterface** out) {
    if (id == own) {
        *out = object;
        // The pointer is handed out without a reference being added here, so a caller that only
        // looks at the node has nothing to release.
        return 1;
    }
    *out = nullptr;
    return 0;
}

// Each query function asks its parent type first and then tries its own identifier. A morphing
// node thus also answers as a mesh node and a render node, while a packed node answers as a render
// node but not as a mesh node.
int nodeQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (_baInterfaceQueryInterface(object, id, out)) return 1;
    return answer(object, id, baINTERFACERENDERNODE, out);
}
int meshQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (nodeQueryInterface(object, id, out)) return 1;
    return answer(object, id, baINTERFACEMESHNODE, out);
}
int morphQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (meshQueryInterface(object, id, out)) return 1;
    return answer(object, id, baINTERFACEMORPHMESHNODE, out);
}
int packedQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (nodeQueryInterface(object, id, out)) return 1;
    return answer(object, id, baINTERFACEPACKEDMESHNODE, out);
}

// The tables share one layout, so the public calls can dispatch without knowing the node's type. A
// type replaces only the slots where it differs; the interface part has to come first because
// object->methods points at it.
const BaRenderNodeMethods kRenderNodeMethods = {
    {nodeQueryInterface, _baInterfaceAddRef, _baInterfaceRelease},
    _baRenderNodeRender,
    _baRenderNodeInstanceCreate,
    _baRenderNodeInstanceDestroy,
};
const BaRenderNodeMethods kMeshNodeMethods = {
    {meshQueryInterface, _baInterfaceAddRef, _baMeshNodeRelease},
    _baMeshNodeRender,
    _baRenderNodeInstanceCreate,
    _baRenderNodeInstanceDestroy,
};
const BaRenderNodeMethods kMorphNodeMethods = {
    {morphQueryInterface, _baInterfaceAddRef, _baMorphMeshNodeRelease},
    _baMorphMeshNodeRender,
    _baRenderNodeInstanceCreate,
    _baRenderNodeInstanceDestroy,
};
// The packed node is the one type here with its own InstanceCreate, because its records must also
// hold unpacked geometry.
const BaRenderNodeMethods kPackedNodeMethods = {
    {packedQueryInterface, _baInterfaceAddRef, _baPackedMeshNodeRelease},
    _baPackedMeshNodeRender,
    _baPackedMeshNodeInstanceCreate,
    _baRenderNodeInstanceDestroy,
};

const BaRenderNodeMethods* nodeMethods(BaInterface* node) {
    // This holds only for objects whose methods pointer was set from the base part of a
    // BaRenderNodeMethods table, as the Init functions do.
    return reinterpret_cast<const BaRenderNodeMethods*>(node->methods);
}

// These casts check nothing; the caller must know the type from the method table or a query.
// asMesh also serves morphing nodes, whose mesh part lies at the start.
BaMeshNode* asMesh(BaInterface* node) { return reinterpret_cast<BaMeshNode*>(node); }
BaMorphMeshNode* asMorph(BaInterface* node) { return reinterpret_cast<BaMorphMeshNode*>(node); }
BaPackedMeshNode* asPacked(BaInterface* node) { return reinterpret_cast<BaPackedMeshNode*>(node); }

// Makes a node of `size` bytes through its Init; null when Init fails.
template <typename Init>
BaInterface* createNode(size_t size, Init init) {
    // The size is passed in because a packed node's arrays follow its struct in the same
    // allocation.
    auto* object = static_cast<BaInterface*>(BaMemoryAllocateZeroed(1, size));
    if (!object) return nullptr;
    // On failure only the node's own memory is freed, so an Init function must free whatever else
    // it allocated before it returns 0.
    if (!init(object)) {
        BaMemoryFree(object);
        return nullptr;
    }
    return object;
}

}  // namespace

// ---------------------------------------------------------------- base node

int BaRenderNodeInit(BaInterface* object, int owned) {
    if (!BaInterfaceInit(object, owned)) return 0;
    // A derived Init has to set its own table after calling this one, or this line would overwrite
    // it.
    object->methods = &kRenderNodeMethods.base;
    return 1;
}

int BaRenderNodeRender(BaInterface* node, void* owner) {
    return node && owner ? nodeMethods(node)->Render(node, owner) : 0;
}

int BaRenderNodeInstanceCreate(BaInterface* node, void* owner) {
    return node && owner ? nodeMethods(node)->InstanceCreate(node, owner) : 0;
}

void BaRenderNodeInstanceDestroy(BaInterface* node, void* owner) {
    if (node && owner) nodeMethods(node)->InstanceDestroy(node, owner);
}

// The base node draws nothing; it only touches the owner's record and reports success.
int _baRenderNodeRender(BaInterface* node, void* owner) {
    _baRenderNodeTouch(node, owner);
    return 1;
}

int _baRenderNodeInstanceCreate(BaInterface*, void* owner) {
    BaInstanceCache* cache = BaInstanceCacheGetCurrent();
    if (!cache || !owner) return 0;
    void** data = _baInstanceOwnerData(owner);
    // The old record goes first, so an owner holds one record at a time. The slot then takes the
    // new result even when it is null, and so does not keep pointing at the freed record.
    if (*data) BaInstanceCacheFree(cache, static_cast<BaInstanceRecord*>(*data));
    // The size is 0 because these nodes draw from their own memory and need no data per owner.
    BaInstanceRecord* record = BaInstanceCacheAllocate(cache, owner, 0);
    *data = record;
    return record ? 1 : 0;
}

void _baRenderNodeInstanceDestroy(BaInterface*, void* owner) {
    BaInstanceCache* cache = BaInstanceCacheGetCurrent();
    if (!cache || !owner) return;
    if (BaInstanceRecord* record = recordOf(owner)) BaInstanceCacheFree(cache, record);
}

void _baRenderNodeTouch(BaInterface*, void* owner) {
    BaInstanceCache* cache = BaInstanceCacheGetCurrent();
    if (!cache || !owner) return;
    // An owner without a record is normal here, for example one drawn before InstanceCreate was
    // called for it.
    if (BaInstanceRecord* record = recordOf(owner)) BaInstanceCacheTouch(cache, record);
}

// ---------------------------------------------------------------- mesh node

int BaMeshNodeInit(BaInterface* object, int owned, int32_t groupCount, const BaRenderGroup* groups,
                   int32_t pieceCount, BaIndexedMesh* const* meshes) {
    if (!object) return 0;
    Totals totals;
    if (!checkInput(groupCount, groups, pieceCount, meshes, &totals)) return 0;

    // Group records, piece records, vertices on a 16-byte boundary, indices.
    const size_t piecesAt = alignUp(size_t(groupCount) * sizeof(BaRenderGroup), alignof(BaRenderPiece));
    const size_t verticesAt = alignUp(piecesAt + size_t(pieceCount) * sizeof(BaRenderPiece), 16);
    const size_t indicesAt = verticesAt + totals.vertices * sizeof(BaPipelineVertex);
    const size_t bytes = indicesAt + totals.triangles * 3 * sizeof(uint16_t);
    if (bytes > kMaxBlock) return 0;
    // The 15 spare bytes let the base move up to a 16-byte boundary wherever the block starts.
    // They also keep the request above zero for an empty node.
    void* block = BaMemoryAllocate(bytes + 15);
    if (!block) return 0;

    // The block is obtained before the object is initialised, so a failed allocation leaves the
    // object untouched.
    if (!BaRenderNodeInit(object, owned)) {
        BaMemoryFree(block);
        return 0;
    }
    object->methods = &kMeshNodeMethods.base;
    BaMeshNode* node = asMesh(object);
    Byte* base = alignPointer<Byte>(block, 16);
    // The original pointer is kept because the aligned base may differ from it, and only the
    // original may be passed to BaMemoryFree.
    node->block = block;
    node->groupCount = groupCount;
    node->groups = groupCount > 0 ? reinterpret_cast<BaRenderGroup*>(base) : nullptr;
    node->pieceCount = pieceCount;
    node->pieces = reinterpret_cast<BaRenderPiece*>(base + piecesAt);
    node->vertexCount = int32_t(totals.vertices);
    node->vertices = reinterpret_cast<BaPipelineVertex*>(base + verticesAt);

    // The material pointers are copied without adding references, yet release gives up one per
    // group. A successful Init therefore takes over one reference per group from the caller, two
    // if two groups share a material; after a failure they remain the caller's.
    for (int32_t g = 0; g < groupCount; ++g) node->groups[g] = groups[g];
    BaPipelineVertex* vertices = node->vertices;
    auto* indices = reinterpret_cast<uint16_t*>(base + indicesAt);
    for (int32_t p = 0; p < pieceCount; ++p) {
        const BaIndexedMesh* m = meshes[p];
        BaRenderPiece& piece = node->pieces[p];
        piece.vertexCount = m->vertexCount;
        piece.vertices = vertices;
        piece.triangleCount = m->triangleCount;
        piece.indices = indices;
        // The guards matter because an empty mesh may have null arrays, and memcpy must not be
        // given a null pointer even for zero bytes.
        if (m->vertexCount > 0) std::memcpy(vertices, m->vertices, size_t(m->vertexCount) * sizeof *vertices);
        if (m->triangleCount > 0)
            std::memcpy(indices, m->indices, size_t(m->triangleCount) * 3 * sizeof *indices);
        vertices += m->vertexCount;
        // Indices are copied unchanged: they stay relative to their piece's first vertex, which
        // matches how drawGroups passes each piece's own vertex pointer.
        indices += 3 * size_t(m->triangleCount);
    }
    return 1;
}

BaInterface* BaMeshNodeCreate(int32_t groupCount, const BaRenderGroup* groups, int32_t pieceCount,
                              BaIndexedMesh* const* meshes) {
    return createNode(sizeof(BaMeshNode), [&](BaInterface* object) {
        return BaMeshNodeInit(object, 1, groupCount, groups, pieceCount, meshes);
    });
}

int _baMeshNodeRender(BaInterface* object, void* owner) {
    _baRenderNodeTouch(object, owner);
    const BaMeshNode* node = asMesh(object);
    drawGroups(node->groups, node->groupCount, node->pieces, node->pieceCount);
    return 1;
}

int32_t _baMeshNodeRelease(BaInterface* object) {
    // The last reference is recognised before _baInterfaceRelease runs, because the object may no
    // longer be readable afterwards. With other references left, nothing is torn down.
    if (object->referenceCount == 1) {
        BaMeshNode* node = asMesh(object);
        releaseGroups(node->groups, node->groupCount);
        BaMemoryFree(node->block);
        node->block = nullptr;
        node->groups = nullptr;
        node->pieces = nullptr;
        node->vertices = nullptr;
        node->groupCount = 0;
        node->pieceCount = 0;
        node->vertexCount = 0;
    }
    return _baInterfaceRelease(object);
}

// ---------------------------------------------------------------- morphing mesh node

int BaMorphMeshNodeInit(BaInterface* object, int owned, int32_t groupCount, const BaRenderGroup* groups,
                        int32_t pieceCount, BaIndexedMesh* const* meshes, const uint16_t* map,
                        int32_t mapCount) {
    if (!object || mapCount < 0 || (mapCount > 0 && !map)) return 0;
    Totals totals;
    // The map needs exactly one entry per vertex, counted across the pieces in order. Meshes of 4
    // and 6 vertices need 10 entries, and entry 4 belongs to the second mesh's first vertex.
    if (!checkInput(groupCount, groups, pieceCount, meshes, &totals) || size_t(mapCount) != totals.vertices)
        return 0;
    uint16_t* copy = nullptr;
    if (mapCount > 0) {
        // The map is copied before the mesh part is built, so a later failure has only this copy
        // to undo.
        copy = static_cast<uint16_t*>(BaMemoryAllocate(size_t(mapCount) * sizeof *copy));
        if (!copy) return 0;
        std::memcpy(copy, map, size_t(mapCount) * sizeof *copy);
    }
    if (!BaMeshNodeInit(object, owned, groupCount, groups, pieceCount, meshes)) {
        BaMemoryFree(copy);
        return 0;
    }
    object->methods = &kMorphNodeMethods.base;
    BaMorphMeshNode* node = asMorph(object);
    node->map = copy;
    // Keeping the largest entry lets each interpolation check the whole map against the geometry
    // with one comparison. The check cannot be made here, where no geometry is known.
    node->mapLargest = 0;
    for (int32_t i = 0; i < mapCount; ++i)
        if (copy[i] > node->mapLargest) node->mapLargest = copy[i];
    return 1;
}

BaInterface* BaMorphMeshNodeCreate(int32_t groupCount, const BaRenderGroup* groups, int32_t pieceCount,
                                   BaIndexedMesh* const* meshes, const uint16_t* map, int32_t mapCount) {
    return createNode(sizeof(BaMorphMeshNode), [&](BaInterface* object) {
        return BaMorphMeshNodeInit(object, 1, groupCount, groups, pieceCount, meshes, map, mapCount);
    });
}

// Writes the atomic's current shape into the node's own vertices and updates the atomic's bounding
// radius. Positions and normals change; texture coordinates keep the values copied at Init.
int _baMorphMeshNodeInterpolate(BaInterface* object, BaAtomic* atomic) {
    if (!object || !atomic) return 0;
    BaMorphMeshNode* node = asMorph(object);
    const BaGeometry* geometry = atomic->geometry;
    if (!geometry || geometry->numMorphTargets < 1 || !geometry->morphTargets) return 0;
    const int32_t count = node->mesh.vertexCount;
    if (count > 0 && int64_t(node->mapLargest) >= int64_t(geometry->numVertices)) return 0;

    const BaMorphTarget* targets = geometry->morphTargets;
    const auto exists = [&](int32_t t) { return t >= 0 && t < geometry->numMorphTargets; };
    const BaInterpolator* key = atomic->currentKey;
    const float time = atomic->time;
    const uint16_t* map = node->map;
    BaPipelineVertex* out = node->mesh.vertices;

    // Target 0 is the fallback when there is no key or the key names a target that does not exist.
    // It is there to use because a geometry with no targets was turned away above.
    int32_t pick = 0;
    if (key && exists(key->startMorphTarget) && exists(key->endMorphTarget)) {
        const BaMorphTarget& start = targets[key->startMorphTarget];
        const BaMorphTarget& end = targets[key->endMorphTarget];
        // Blending needs two different targets and a time strictly inside the key. A zero duration
        // can never pass, so it falls through to the single-target path.
        if (key->startMorphTarget != key->endMorphTarget && time > 0.0f && time < key->duration) {
            // With a duration of 2 and its reciprocal of 0.5, a time of 0.5 gives t = 0.25, and
            // radii of 4 and 8 blend to 5.
            const float t = time * key->reciprocalDuration;
            atomic->boundingRadius = start.radius + (end.radius - start.radius) * t;
            if (count > 0 && (!start.vertices || !end.vertices)) return 0;
            for (int32_t i = 0; i < count; ++i) {
                // The map leads from a node vertex to a geometry vertex. Several node vertices may
                // share one geometry vertex, and they then move together.
                const BaVector& a = start.vertices[map[i]];
                const BaVector& b = end.vertices[map[i]];
                out[i].x = a.x + (b.x - a.x) * t;
                out[i].y = a.y + (b.y - a.y) * t;
                out[i].z = a.z + (b.z - a.z) * t;
            }
            // Normals are blended only when both targets have them; otherwise the node keeps those
            // it already holds. The blended normals are not brought back to unit length.
            if (start.normals && end.normals) {
                for (int32_t i = 0; i < count; ++i) {
                    const BaVector& a = start.normals[map[i]];
                    const BaVector& b = end.normals[map[i]];
                    out[i].nx = a.x + (b.x - a.x) * t;
                    out[i].ny = a.y + (b.y - a.y) * t;
                    out[i].nz = a.z + (b.z - a.z) * t;
                }
            }
            return 1;
        }
        // This is reached at or beyond the ends of the key, or when both targets are the same.
        // With a duration of 2, time 0 gives 0 and picks the start, while time 2 gives 1 and picks
        // the end.
        pick = time * key->reciprocalDuration >= 0.5f ? key->endMorphTarget : key->startMorphTarget;
    }

    const BaMorphTarget& target = targets[pick];
    atomic->boundingRadius = target.radius;
    if (count > 0 && !target.vertices) return 0;
    for (int32_t i = 0; i < count; ++i) {
        const BaVector& a = target.vertices[map[i]];
        out[i].x = a.x;
        out[i].y = a.y;
        out[i].z = a.z;
    }
    if (target.normals) {
        for (int32_t i = 0; i < count; ++i) {
            const BaVector& n = target.normals[map[i]];
            out[i].nx = n.x;
            out[i].ny = n.y;
            out[i].nz = n.z;
        }
    }
    return 1;
}

int _baMorphMeshNodeRender(BaInterface* object, void* owner) {
    _baRenderNodeTouch(object, owner);
    // The node has one set of vertices, rewritten for each atomic that uses it, so interpolation
    // has to come directly before the draw. Sectors are skipped because they are not atomics and
    // the cast would be invalid. If interpolation returns 0, the vertices are drawn as they stand.
    if (owner && !_baInstanceOwnerIsSector(owner))
        _baMorphMeshNodeInterpolate(object, static_cast<BaAtomic*>(owner));
    const BaMeshNode* node = asMesh(object);
    drawGroups(node->groups, node->groupCount, node->pieces, node->pieceCount);
    return 1;
}

int32_t _baMorphMeshNodeRelease(BaInterface* object) {
    if (object->referenceCount == 1) {
        BaMorphMeshNode* node = asMorph(object);
        // The map goes first, while the object still exists. The count is not lowered here, so
        // _baMeshNodeRelease sees the same last reference and frees the mesh part.
        BaMemoryFree(node->map);
        node->map = nullptr;
        node->mapLargest = 0;
    }
    return _baMeshNodeRelease(object);
}

// ---------------------------------------------------------------- packed mesh node

namespace {

// Where each part of a packed node lies, from the start of the node.
struct PackedLayout {
    size_t groups, positions, normals, texCoords, pieceCounts, indices, total;
};

PackedLayout packedLayout(size_t groups, size_t pieces, size_t vertices, size_t triangles) {
    PackedLayout l{};
    // The arrays follow the struct, with the byte arrays last so that they need no padding.
    l.groups = alignUp(sizeof(BaPackedMeshNode), alignof(BaRenderGroup));
    l.positions = alignUp(l.groups + groups * sizeof(BaRenderGroup), alignof(float));
    l.normals = l.positions + vertices * 3 * sizeof(float);
    // Normals take three bytes per vertex, so an odd vertex count ends on an odd address. Five
    // vertices use 15 bytes, and one byte of padding brings the texture coordinates back to an
    // even offset.
    l.texCoords = alignUp(l.normals + vertices * 3, alignof(uint16_t));
    l.pieceCounts = l.texCoords + vertices * 2 * sizeof(uint16_t);
    l.indices = l.pieceCounts + pieces * 2;
    l.total = l.indices + triangles * 3;
    return l;
}

bool fitsPacked(int32_t groupCount, int32_t pieceCount, const Totals& totals) {
    // The counts, and the indices into the joined vertex list, are stored in single bytes, so the
    // limit applies to the totals of the node and not to each mesh.
    return groupCount < baPACKEDMESHLIMIT && pieceCount < baPACKEDMESHLIMIT &&
           totals.vertices < size_t(baPACKEDMESHLIMIT) && totals.triangles < size_t(baPACKEDMESHLIMIT);
}

uint32_t gPackedSerial = 0;

int8_t packNormal(float n) {
    // The value is scaled to 16 fractional bits and clamped, then the shift keeps a signed byte.
    // 0.5 becomes 32768 and then 64; 1.0 is clamped to 65535 and gives 127; -1.0 gives -128.
    int32_t v = BaFloatToInt(n * 65536.0f);
    if (v > 65535) v = 65535;
    if (v < -65535) v = -65535;
    return int8_t(v >> 9);
}

// Keeps 12 fractional bits and wraps modulo 16: 1.5 is stored as 6144, 16.0 as 0, and -0.25 as
// 64512, which reads back as 15.75.
uint16_t packTexCoord(float value) { return uint16_t(uint32_t(BaFloatToInt(value * 4096.0f)) & 0xFFFFu); }

// The unpacked form in an owner's record: this header, the piece records
// (where the record's payload points), the vertices, the indices.
struct Unpacked {
    uint32_t serial;  // of the node it was unpacked from
    uint32_t unused;
};
static_assert(sizeof(Unpacked) % alignof(BaRenderPiece) == 0, "the piece records follow the header");

size_t unpackedSize(const BaPackedMeshNode* node) {
    // The 15 bytes cover the worst case of moving the vertices up to a 16-byte boundary after the
    // piece records.
    return sizeof(Unpacked) + size_t(node->pieceCount) * sizeof(BaRenderPiece) + 15 +
           size_t(node->vertexCount) * sizeof(BaPipelineVertex) +
           size_t(node->triangleCount) * 3 * sizeof(uint16_t);
}

// A record this node unpacked itself (a record made by any other node has
// no payload or another serial).
bool recordIsNodes(BaInstanceRecord* record, const BaPackedMeshNode* node) {
    // The payload is tested first because the other node types allocate records of size 0, which
    // have no header to read. Comparing serials and not addresses also tells apart a new node
    // placed where a freed one used to be.
    return record->payload &&
           static_cast<const Unpacked*>(BaInstanceRecordMemory(record))->serial == node->serial;
}

}  // namespace

uint32_t _baPackedMeshNodeSize(int32_t groupCount, const BaRenderGroup* groups, int32_t pieceCount,
                               BaIndexedMesh* const* meshes) {
    Totals totals;
    // A return of 0 means the input was refused; an accepted node is never 0 bytes, since the size
    // includes its struct.
    if (!checkInput(groupCount, groups, pieceCount, meshes, &totals)) return 0;
    if (!fitsPacked(groupCount, pieceCount, totals)) return 0;
    const PackedLayout l =
        packedLayout(size_t(groupCount), size_t(pieceCount), totals.vertices, totals.triangles);
    return uint32_t(l.total);
}

int BaPackedMeshNodeInit(BaInterface* object, int owned, int32_t groupCount, const BaRenderGroup* groups,
                         int32_t pieceCount, BaIndexedMesh* const* meshes) {
    // The object must have at least the number of bytes _baPackedMeshNodeSize reports, as the
    // arrays are written beyond the struct. Calling it here also validates the input, so the code
    // below needs no further checks.
    if (!object || _baPackedMeshNodeSize(groupCount, groups, pieceCount, meshes) == 0) return 0;
    if (!BaRenderNodeInit(object, owned)) return 0;
    object->methods = &kPackedNodeMethods.base;

    size_t vertexTotal = 0, triangleTotal = 0;
    for (int32_t p = 0; p < pieceCount; ++p) {
        vertexTotal += size_t(meshes[p]->vertexCount);
        triangleTotal += size_t(meshes[p]->triangleCount);
    }
    const PackedLayout l = packedLayout(size_t(groupCount), size_t(pieceCount), vertexTotal, triangleTotal);
    BaPackedMeshNode* node = asPacked(object);
    Byte* base = reinterpret_cast<Byte*>(object);
    node->groupCount = uint8_t(groupCount);
    node->pieceCount = uint8_t(pieceCount);
    node->vertexCount = uint8_t(vertexTotal);
    node->triangleCount = uint8_t(triangleTotal);
    // Zero is skipped when the counter wraps, so no node has serial 0.
    if (++gPackedSerial == 0) ++gPackedSerial;
    node->serial = gPackedSerial;
    node->groups = reinterpret_cast<BaRenderGroup*>(base + l.groups);
    node->positions = reinterpret_cast<float*>(base + l.positions);
    node->normals = reinterpret_cast<int8_t*>(base + l.normals);
    node->texCoords = reinterpret_cast<uint16_t*>(base + l.texCoords);
    node->pieceCounts = base + l.pieceCounts;
    node->indices = base + l.indices;

    for (int32_t g = 0; g < groupCount; ++g) node->groups[g] = groups[g];
    int32_t vertexBase = 0;
    size_t triangleBase = 0;
    for (int32_t p = 0; p < pieceCount; ++p) {
        const BaIndexedMesh* m = meshes[p];
        // Each piece has a pair of bytes, triangles first and then vertices. Offsets are not
        // stored, so a reader must add up the counts from the first piece.
        node->pieceCounts[2 * p] = uint8_t(m->triangleCount);
        node->pieceCounts[2 * p + 1] = uint8_t(m->vertexCount);
        for (int32_t i = 0; i < m->vertexCount; ++i) {
            const BaPipelineVertex& v = m->vertices[i];
            const size_t k = size_t(vertexBase + i);
            node->positions[3 * k] = v.x;
            node->positions[3 * k + 1] = v.y;
            node->positions[3 * k + 2] = v.z;
            node->normals[3 * k] = packNormal(v.nx);
            node->normals[3 * k + 1] = packNormal(v.ny);
            node->normals[3 * k + 2] = packNormal(v.nz);
            node->texCoords[2 * k] = packTexCoord(v.u);
            node->texCoords[2 * k + 1] = packTexCoord(v.v);
        }
        // Indices are stored relative to the node's whole vertex list. If the first piece has 4
        // vertices, index 2 of the second piece is stored as 6.
        for (size_t i = 0; i < 3 * size_t(m->triangleCount); ++i)
            node->indices[3 * triangleBase + i] = uint8_t(m->indices[i] + vertexBase);
        vertexBase += m->vertexCount;
        triangleBase += size_t(m->triangleCount);
    }
    return 1;
}

BaInterface* BaPackedMeshNodeCreate(int32_t groupCount, const BaRenderGroup* groups, int32_t pieceCount,
                                    BaIndexedMesh* const* meshes) {
    // The size is needed before there is an object, and refused input ends here without an
    // allocation.
    const uint32_t size = _baPackedMeshNodeSize(groupCount, groups, pieceCount, meshes);
    if (size == 0) return nullptr;
    return createNode(size, [&](BaInterface* object) {
        return BaPackedMeshNodeInit(object, 1, groupCount, groups, pieceCount, meshes);
    });
}

int _baPackedMeshNodeInstanceCreate(BaInterface* object, void* owner) {
    BaInstanceCache* cache = BaInstanceCacheGetCurrent();
    if (!object || !cache || !owner) return 0;
    const BaPackedMeshNode* node = asPacked(object);
    void** data = _baInstanceOwnerData(owner);
    // Any record the owner holds is freed, even one made by another node, since the owner has a
    // single slot.
    if (*data) BaInstanceCacheFree(cache, static_cast<BaInstanceRecord*>(*data));
    BaInstanceRecord* record = BaInstanceCacheAllocate(cache, owner, unpackedSize(node));
    *data = record;
    if (!record) return 0;

    auto* unpacked = static_cast<Unpacked*>(BaInstanceRecordMemory(record));
    unpacked->serial = node->serial;
    unpacked->unused = 0;
    auto* pieces = reinterpret_cast<BaRenderPiece*>(unpacked + 1);
    // The vertices are aligned by address, because the record's memory may start anywhere. This
    // has to agree with the layout unpackedSize allows for.
    BaPipelineVertex* vertices = alignPointer<BaPipelineVertex>(pieces + node->pieceCount, 16);
    auto* indices = reinterpret_cast<uint16_t*>(vertices + node->vertexCount);

    int32_t vertexBase = 0;
    size_t triangleBase = 0;
    for (int32_t p = 0; p < node->pieceCount; ++p) {
        const int32_t triangles = node->pieceCounts[2 * p];
        const int32_t count = node->pieceCounts[2 * p + 1];
        BaRenderPiece& piece = pieces[p];
        piece.triangleCount = triangles;
        piece.indices = indices;
        piece.vertexCount = count;
        piece.vertices = vertices;
        for (int32_t i = 0; i < count; ++i) {
            const size_t k = size_t(vertexBase + i);
            BaPipelineVertex& v = vertices[i];
            v.x = node->positions[3 * k];
            v.y = node->positions[3 * k + 1];
            v.z = node->positions[3 * k + 2];
            // Reverses packNormal with some loss: 64 gives 0.5 and -128 gives -1, but 127 gives
            // 0.9921875, so a component of 1 comes back slightly short.
            v.nx = float(node->normals[3 * k]) / 128.0f;
            v.ny = float(node->normals[3 * k + 1]) / 128.0f;
            v.nz = float(node->normals[3 * k + 2]) / 128.0f;
            v.u = float(node->texCoords[2 * k]) / 4096.0f;
            v.v = float(node->texCoords[2 * k + 1]) / 4096.0f;
        }
        // Takes the vertex base off again, since each piece is drawn from its own vertex pointer:
        // a stored 6 with a base of 4 becomes 2.
        for (size_t i = 0; i < 3 * size_t(triangles); ++i)
            indices[i] = uint16_t(node->indices[3 * triangleBase + i] - vertexBase);
        vertices += count;
        indices += 3 * size_t(triangles);
        vertexBase += count;
        triangleBase += size_t(triangles);
    }
    // The payload is set last, and recordIsNodes relies on it, so a record counts as unpacked only
    // once its contents are complete.
    record->payload = pieces;
    return 1;
}

int _baPackedMeshNodeRender(BaInterface* object, void* owner) {
    if (!object || !owner) return 0;
    const BaPackedMeshNode* node = asPacked(object);
    BaInstanceRecord* record = recordOf(owner);
    // Unpacked data is reused while the owner still holds this node's record. A missing record, or
    // one from another node, is rebuilt on the spot, so drawing does not depend on an earlier
    // InstanceCreate call.
    if (record && recordIsNodes(record, node)) {
        _baRenderNodeTouch(object, owner);
    } else {
        if (!_baPackedMeshNodeInstanceCreate(object, owner)) return 0;
        // The record must be fetched again because creating the instance replaced the one read
        // above.
        record = recordOf(owner);
    }
    drawGroups(node->groups, node->groupCount, static_cast<const BaRenderPiece*>(record->payload),
               node->pieceCount);
    return 1;
}

int32_t _baPackedMeshNodeRelease(BaInterface* object) {
    if (object->referenceCount == 1) {
        BaPackedMeshNode* node = asPacked(object);
        // Only the materials need releasing here: the arrays lie inside the node's own allocation,
        // so there is no separate block to free.
        releaseGroups(node->groups, node->groupCount);
        node->groupCount = 0;
    }
    return _baInterfaceRelease(object);
}

// ---------------------------------------------------------------- game operations

int BaGeometrySetMaterialColour(BaGeometry* geometry, const float colour[3]) {
    if (!geometry || !colour || !geometry->renderNode) return 0;
    BaInterface* mesh = nullptr;
    // Asking for the mesh interface admits mesh and morphing nodes, whose groups can be read
    // through BaMeshNode. A packed node has a different layout and does not answer to it, so the
    // call returns 0 for one.
    if (!BaInterfaceQueryInterface(&geometry->renderNode->object, baINTERFACEMESHNODE, &mesh)) return 0;
    const BaMeshNode* node = asMesh(mesh);
    // The colour goes to the material objects the groups point at, not to a copy in the node, so a
    // material shared with another geometry is the same object there.
    for (int32_t g = 0; g < node->groupCount; ++g)
        _baRenderMaterialSetColour(node->groups[g].material, colour);
    return 1;
}
