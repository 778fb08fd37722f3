// Work meshes, indexed meshes, connected parts and the weld table.
#include "engine/render/workmesh.h"

#include "engine/memory/memory.h"
#include "engine/render/colourstream.h"
#include "engine/render/render.h"
#include "engine/worlds/worlds.h"

#include <cstddef>
#include <cstring>

namespace {

// Vertex numbers in a map stay below a signed 32-bit count, so this largest 32-bit value can't be
// taken for one.
constexpr uint32_t kUnmarked = 0xFFFFFFFFu;

// Bytes of a block that the memory table can allocate, or 0.
uint32_t blockSize(uint64_t bytes) { return bytes == 0 || bytes > UINT32_MAX ? 0 : uint32_t(bytes); }

// Every index of every triangle names a vertex of the mesh.
bool indicesInRange(const BaWorkMesh* mesh) {
    // Indices are unsigned, so one comparison per corner covers the whole range. A mesh without
    // triangles passes.
    const uint32_t vertices = uint32_t(mesh->vertexCount);
    for (int32_t t = 0; t < mesh->triangleCount; ++t)
        for (uint32_t index : mesh->triangles[t].vertices)
            if (index >= vertices) return false;
    return true;
}

// The vertices that `vertexMap` numbers (kUnmarked: left out) and the
// triangles whose flag equals `take`, indices mapped.
BaWorkMesh* extract(const BaWorkMesh* mesh, const uint32_t* vertexMap, int32_t vertexCount,
                    const uint8_t* triangleFlags, uint8_t take, int32_t triangleCount) {
    // Both counts must be exactly the numbers of mapped vertices and matching triangles, because
    // the loops below fill the arrays without checking their room.
    BaWorkMesh* part = BaWorkMeshCreate(vertexCount, triangleCount);
    if (!part) return nullptr;
    // Mapped vertices were numbered in ascending order, so this running counter reaches the slot
    // that the map names. With numbers 0 and 1 for vertices 1 and 3, those two land in slots 0 and
    // 1.
    int32_t v = 0;
    for (int32_t i = 0; i < mesh->vertexCount; ++i)
        if (vertexMap[i] != kUnmarked) part->vertices[v++] = mesh->vertices[i];
    int32_t t = 0;
    // The map is read without a test for kUnmarked. That relies on the caller's split: a triangle
    // and its three vertices lie on the same side, so a taken triangle has no left-out corner.
    for (int32_t i = 0; i < mesh->triangleCount; ++i) {
        if (triangleFlags[i] != take) continue;
        for (int k = 0; k < 3; ++k) part->triangles[t].vertices[k] = vertexMap[mesh->triangles[i].vertices[k]];
        ++t;
    }
    return part;
}

}  // namespace

// ---------------------------------------------------------------- work mesh

BaWorkMesh* BaWorkMeshCreate(int32_t vertexCount, int32_t triangleCount) {
    // Negative counts must go before the casts below, which would turn them into huge unsigned
    // values.
    if (vertexCount < 0 || triangleCount < 0) return nullptr;
    // The products are formed in 64 bits, where 32-bit counts can't overflow them. The header
    // makes the sum nonzero, so a size of 0 from blockSize means only that the total exceeds 32
    // bits.
    const uint64_t vertexBytes = uint64_t(vertexCount) * sizeof(BaWorkVertex);
    const uint64_t triangleBytes = uint64_t(triangleCount) * sizeof(BaWorkTriangle);
    const uint32_t size = blockSize(sizeof(BaWorkMesh) + vertexBytes + triangleBytes);
    if (!size) return nullptr;
    // Header and arrays share this block, so the pointers stored below stay valid until the mesh
    // is destroyed and must not be freed on their own.
    auto* block = static_cast<unsigned char*>(BaMemoryAllocate(size));
    if (!block) return nullptr;
    auto* mesh = reinterpret_cast<BaWorkMesh*>(block);
    mesh->vertexCount = vertexCount;
    mesh->vertices = reinterpret_cast<BaWorkVertex*>(block + sizeof(BaWorkMesh));
    mesh->triangleCount = triangleCount;
    // Vertices and triangles consist of 4-byte members, so the triangles stay aligned after any
    // number of vertices.
    mesh->triangles = reinterpret_cast<BaWorkTriangle*>(block + sizeof(BaWorkMesh) + vertexBytes);
    return mesh;
}

int BaWorkMeshDestroy(BaWorkMesh* mesh) {
    if (!mesh) return 0;
    BaMemoryFree(mesh);
    return 1;
}

// One scratch block serves the whole split: a table lists each vertex's triangles, a flood fill
// marks what triangle 0 reaches, and two extractions copy the marked and the unmarked side.
int BaWorkMeshSplit(const BaWorkMesh* mesh, BaWorkMesh** first, BaWorkMesh** rest) {
    // The outputs are cleared before any check, so each return of 0 leaves null in those that were
    // given.
    if (first) *first = nullptr;
    if (rest) *rest = nullptr;
    // The passes below index their tables with the vertex numbers unchecked, so the range test has
    // to come first.
    if (!mesh || !first || !rest || mesh->triangleCount <= 0 || !indicesInRange(mesh)) return 0;
    const uint32_t vertexCount = uint32_t(mesh->vertexCount);
    const uint32_t triangleCount = uint32_t(mesh->triangleCount);

    // Scratch: per vertex its mark (later its new number) and the start of
    // its run in the vertex-to-triangle table; the table itself (three
    // entries per triangle); the stack of triangles to visit; per triangle
    // its mark.
    const uint64_t words = uint64_t(vertexCount) + (uint64_t(vertexCount) + 1) + 3 * uint64_t(triangleCount) +
                           uint64_t(triangleCount);
    // The 32-bit words are counted first, then one mark byte per triangle. Six vertices and two
    // triangles take 6 + 7 + 6 + 2 = 21 words plus 2 bytes, 86 bytes in all.
    const uint32_t size = blockSize(words * sizeof(uint32_t) + triangleCount);
    if (!size) return 0;
    auto* scratch = static_cast<uint32_t*>(BaMemoryAllocate(size));
    if (!scratch) return 0;
    uint32_t* vertexMark = scratch;
    uint32_t* runStart = vertexMark + vertexCount;
    uint32_t* users = runStart + vertexCount + 1;
    uint32_t* stack = users + 3 * uint64_t(triangleCount);
    // The byte marks come last so that the word arrays before them stay aligned.
    auto* triangleMark = reinterpret_cast<uint8_t*>(stack + triangleCount);

    // The triangles that use each vertex, in one table of runs.
    std::memset(runStart, 0, (size_t(vertexCount) + 1) * sizeof(uint32_t));
    // Uses of vertex v are counted one slot late, in runStart[v + 1], so the running sum below
    // turns counts into starts in place. Triangles (0, 1, 2) and (0, 3, 4) give the starts 0, 2,
    // 3, 4, 5, 6.
    for (uint32_t t = 0; t < triangleCount; ++t)
        for (uint32_t v : mesh->triangles[t].vertices) ++runStart[v + 1];
    for (uint32_t v = 0; v < vertexCount; ++v) runStart[v + 1] += runStart[v];
    // The cursors are a copy because filling advances them, while the flood fill still needs the
    // original starts. The run of v ends where that of v + 1 begins.
    for (uint32_t v = 0; v < vertexCount; ++v) vertexMark[v] = runStart[v];  // fill cursor
    // For the two triangles above the table becomes 0, 1 | 0 | 0 | 1 | 1. A triangle that names a
    // vertex twice appears twice in its run, which the triangle marks absorb.
    for (uint32_t t = 0; t < triangleCount; ++t)
        for (uint32_t v : mesh->triangles[t].vertices) users[vertexMark[v]++] = t;

    // Flood fill from triangle 0: every triangle enters the stack once, when
    // it is marked.
    for (uint32_t v = 0; v < vertexCount; ++v) vertexMark[v] = kUnmarked;
    // After the fill, 1 stands for the part and 0 for the rest; extract selects triangles by these
    // values.
    std::memset(triangleMark, 0, triangleCount);
    uint32_t depth = 0;
    uint32_t markedTriangles = 1;
    triangleMark[0] = 1;
    stack[depth++] = 0;
    while (depth > 0) {
        // The reference points into the mesh, not the stack, so pushes that reuse the popped slot
        // don't disturb it.
        const BaWorkTriangle& triangle = mesh->triangles[stack[--depth]];
        for (uint32_t v : triangle.vertices) {
            // A vertex's run is scanned only the first time the vertex is met, which keeps the
            // total work linear even when many triangles share it.
            if (vertexMark[v] != kUnmarked) continue;
            // Zero only means reached here; the real number is assigned after the fill.
            vertexMark[v] = 0;
            for (uint32_t u = runStart[v]; u < runStart[v + 1]; ++u) {
                const uint32_t t = users[u];
                if (triangleMark[t]) continue;
                // Marking on push rather than on pop keeps a triangle reached through two vertices
                // from entering twice, and so keeps the stack within its triangleCount entries.
                triangleMark[t] = 1;
                ++markedTriangles;
                stack[depth++] = t;
            }
        }
    }

    int result = 0;
    // When the fill reached every triangle there is nothing to split off, even if some vertices
    // are used by none.
    if (markedTriangles < triangleCount) {
        // The part: marked vertices numbered in order.
        uint32_t partVertices = 0;
        for (uint32_t v = 0; v < vertexCount; ++v)
            if (vertexMark[v] != kUnmarked) vertexMark[v] = partVertices++;
        // The part has to be copied before the renumbering below, which overwrites its vertex
        // numbers in the same array.
        BaWorkMesh* part = extract(mesh, vertexMark, int32_t(partVertices), triangleMark, 1,
                                   int32_t(markedTriangles));
        // The rest: the other vertices numbered in order.
        uint32_t restVertices = 0;
        // The map is inverted in place: unreached vertices get numbers, reached ones become
        // kUnmarked. With vertices 3 to 6 of 7 in the part, 0 to 2 get the numbers 0 to 2.
        for (uint32_t v = 0; v < vertexCount; ++v)
            vertexMark[v] = vertexMark[v] == kUnmarked ? restVertices++ : kUnmarked;
        BaWorkMesh* others = part ? extract(mesh, vertexMark, int32_t(restVertices), triangleMark, 0,
                                            int32_t(triangleCount - markedTriangles))
                                  : nullptr;
        // The outputs are set only when both meshes exist, so the caller never receives half a
        // split.
        if (part && others) {
            *first = part;
            *rest = others;
            result = 1;
        } else {
            // Here the part is null or was made without its counterpart; destroying null does
            // nothing.
            BaWorkMeshDestroy(part);
        }
    }
    BaMemoryFree(scratch);
    return result;
}

// ---------------------------------------------------------------- indexed mesh

BaIndexedMesh* BaIndexedMeshCreate(const BaWorkMesh* mesh) {
    // The negative counts are refused before indicesInRange, which converts the vertex count to
    // unsigned.
    if (!mesh || mesh->vertexCount < 0 || mesh->triangleCount < 0 ||
        mesh->vertexCount > baINDEXEDMESHMAXVERTICES || !indicesInRange(mesh))
        return nullptr;
    const uint64_t vertexBytes = uint64_t(mesh->vertexCount) * sizeof(BaPipelineVertex);
    const uint64_t indexBytes = uint64_t(mesh->triangleCount) * 3 * sizeof(uint16_t);
    static_assert(sizeof(BaIndexedMesh) % 16 == 0, "the vertices follow the header on a 16-byte boundary");
    const uint32_t size = blockSize(sizeof(BaIndexedMesh) + vertexBytes + indexBytes);
    if (!size) return nullptr;
    auto* block = static_cast<unsigned char*>(BaMemoryAllocate(size));
    if (!block) return nullptr;
    auto* out = reinterpret_cast<BaIndexedMesh*>(block);
    out->vertexCount = mesh->vertexCount;
    out->vertices = reinterpret_cast<BaPipelineVertex*>(block + sizeof(BaIndexedMesh));
    out->triangleCount = mesh->triangleCount;
    out->indices = reinterpret_cast<uint16_t*>(block + sizeof(BaIndexedMesh) + vertexBytes);
    for (int32_t i = 0; i < mesh->vertexCount; ++i) {
        const BaWorkVertex& w = mesh->vertices[i];
        // The source index has no place in a pipeline vertex and ends here; whoever needs it must
        // read it from the work mesh.
        out->vertices[i] = BaPipelineVertex{w.x, w.y, w.z, w.nx, w.ny, w.nz, w.u, w.v};
    }
    // Narrowing loses nothing: each index is below a vertex count of at most 65536, so it is 65535
    // or less.
    for (int32_t t = 0; t < mesh->triangleCount; ++t)
        for (int k = 0; k < 3; ++k) out->indices[3 * t + k] = uint16_t(mesh->triangles[t].vertices[k]);
    return out;
}

int BaIndexedMeshDestroy(BaIndexedMesh* mesh) {
    if (!mesh) return 0;
    BaMemoryFree(mesh);
    return 1;
}

// ---------------------------------------------------------------- weld table

void _baWeldTableReset(BaWeldTable* table) {
    // Only the counts are cleared, since entries at or beyond them are not read. A newly allocated
    // table must pass through here before its first use.
    table->triangleCount = 0;
    table->cornerCount = 0;
}

int _baWeldTableFind(const BaWeldTable* table, const BaWeldCorner* corner, int32_t* index) {
    // A linear search is bounded by the table's 768 corners and returns the earliest match.
    for (int32_t i = 0; i < table->cornerCount; ++i) {
        const BaWeldCorner& c = table->corners[i];
        // Coordinates are fixed-point integers, so equality is exact: v values 0x20000 and 0x20001
        // stay apart. Comparing member by member also keeps the padding after the vertex byte out
        // of it.
        if (c.vertex == corner->vertex && c.u == corner->u && c.v == corner->v) {
            if (index) *index = i;
            return 1;
        }
    }
    return 0;
}

int32_t _baWeldTableAddVertex(BaWeldTable* table, const BaWeldCorner* corner) {
    // Duplicates are not looked for; the caller runs _baWeldTableFind first.
    if (table->cornerCount >= baWELDMAXCORNERS) return -1;
    table->corners[table->cornerCount] = *corner;
    return table->cornerCount++;
}

int _baWeldTableAddTriangle(BaWeldTable* table, int32_t a, int32_t b, int32_t c) {
    if (table->triangleCount >= baWELDMAXTRIANGLES) return 0;
    const int32_t corners = table->cornerCount;
    // Corners must be in the table before a triangle names them. The count moves only after these
    // checks, so a refused triangle leaves the table unchanged.
    if (a < 0 || a >= corners || b < 0 || b >= corners || c < 0 || c >= corners) return 0;
    uint16_t* t = table->triangles[table->triangleCount++];
    t[0] = uint16_t(a);
    t[1] = uint16_t(b);
    t[2] = uint16_t(c);
    return 1;
}

// ---------------------------------------------------------------- world sectors

namespace {

// a << shift as a 32-bit word; false when it does not fit.
bool fixedCoordinate(uint32_t a, uint32_t shift, uint32_t* out) {
    // With the shift at most 31, a 32-bit value can't leave the 64-bit word below, so the range
    // test sees the true result. 255 << 24 fits 32 bits, 255 << 25 does not.
    if (shift > 31) return false;
    const uint64_t value = uint64_t(a) << shift;
    if (value > UINT32_MAX) return false;
    *out = uint32_t(value);
    return true;
}

}  // namespace

int _baWorldSectorGetCornerCoordinates(const BaWorld* world, BaWorldSector* sector, int32_t polygon,
                                       uint32_t coordinates[6]) {
    if (!world || !sector || !coordinates || !sector->polygons || polygon < 0 || polygon >= sector->numPolygons)
        return 0;
    const uint8_t* data = BaWorldSectorPolygonData(sector);
    if (world->flags & baWORLDFLAGWIDEPOLYGONDATA) {
        // Six 16-bit values in units of 1/4096.
        const uint8_t* p = data + size_t(polygon) * baWORLDPOLYGONDATAWIDE;
        for (int i = 0; i < 6; ++i) {
            // The low byte comes first. Reading byte by byte makes the result independent of
            // alignment and byte order.
            const uint32_t a = uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8;
            // Units of 2^-12 become units of 2^-16 by a shift of 4: 2048 gives 0x8000, which is
            // 0.5. The largest input gives 0xFFFF0, so this form can't overflow.
            coordinates[i] = a << 4;
        }
        return 1;
    }
    // Six bytes and a shift s: value a x 2^(s - 7).
    const uint8_t* p = data + size_t(polygon) * baWORLDPOLYGONDATA;
    const uint32_t shift = p[6];
    if (shift > baWORLDSECTORMAXSHIFT) return 0;
    // In 16.16 form a x 2^(s - 7) is a << (s + 9): 64 with shift 0 gives 0x8000, or 0.5. When a
    // later value fails, earlier ones are already written, so the output counts only with a result
    // of 1.
    for (int i = 0; i < 6; ++i)
        if (!fixedCoordinate(p[i], shift + 9, &coordinates[i])) return 0;
    return 1;
}

BaWorkMesh* _baWorldSectorBuildGroupMesh(BaWorld* world, BaWorldSector* sector, const uint8_t* polygons,
                                         int32_t count, BaInterface** stream) {
    if (stream) *stream = nullptr;
    // A count within the limit needs at most 256 x 3 = 768 corners, exactly the table's room. An
    // empty list may come with a null pointer.
    if (!world || !sector || !stream || count < 0 || count > baWELDMAXTRIANGLES || (count > 0 && !polygons))
        return nullptr;
    auto* table = static_cast<BaWeldTable*>(BaMemoryAllocate(sizeof(BaWeldTable)));
    if (!table) return nullptr;
    _baWeldTableReset(table);

    bool full = false;
    for (int32_t i = 0; i < count && !full; ++i) {
        const int32_t index = polygons[i];
        uint32_t coordinates[6];
        // Polygons that name no polygon or vertex of the sector, or whose
        // coordinates do not decode, are left out.
        if (!_baWorldSectorGetCornerCoordinates(world, sector, index, coordinates)) continue;
        const BaWorldPolygon& polygon = sector->polygons[index];
        // All three corners are checked before any is welded, so a skipped polygon leaves no stray
        // vertices in the mesh.
        if (!sector->vertices || polygon.vertices[0] >= sector->numVertices ||
            polygon.vertices[1] >= sector->numVertices || polygon.vertices[2] >= sector->numVertices)
            continue;
        int32_t welded[3];
        for (int k = 0; k < 3 && !full; ++k) {
            const BaWeldCorner corner{polygon.vertices[k], coordinates[2 * k], coordinates[2 * k + 1]};
            if (!_baWeldTableFind(table, &corner, &welded[k])) welded[k] = _baWeldTableAddVertex(table, &corner);
            // A corner that was found has an index of 0 or more, so a negative one can only come
            // from a full table.
            full = welded[k] < 0;
        }
        if (!full) full = !_baWeldTableAddTriangle(table, welded[0], welded[1], welded[2]);
    }

    // Each allocation is attempted only if the one before it succeeded, so the single test of made
    // covers them all. The extra intensity byte keeps the request above zero for an empty group.
    BaWorkMesh* mesh = full ? nullptr : BaWorkMeshCreate(table->cornerCount, table->triangleCount);
    uint8_t* intensities = mesh ? static_cast<uint8_t*>(BaMemoryAllocate(table->cornerCount + 1u)) : nullptr;
    BaInterface* made = intensities ? BaInterfaceCreate(BaIntensityStreamInit, sizeof(BaColourStream)) : nullptr;
    if (!made) {
        BaMemoryFree(intensities);
        BaWorkMeshDestroy(mesh);
        BaMemoryFree(table);
        return nullptr;
    }
    // Mesh vertices and intensities share the numbering of the table's corners, so the triangle
    // indices need no further mapping.
    for (int32_t k = 0; k < table->cornerCount; ++k) {
        const BaWeldCorner& corner = table->corners[k];
        const BaWorldVertex& vertex = sector->vertices[corner.vertex];
        // The float conversion happens only after welding. A normal byte of -64 becomes -0.5, and
        // a coordinate of 0x8000 becomes 0.5.
        mesh->vertices[k] = BaWorkVertex{vertex.position.x,
                                         vertex.position.y,
                                         vertex.position.z,
                                         float(vertex.normal[0]) / 128.0f,
                                         float(vertex.normal[1]) / 128.0f,
                                         float(vertex.normal[2]) / 128.0f,
                                         float(corner.u) / 65536.0f,
                                         float(corner.v) / 65536.0f,
                                         corner.vertex};
        intensities[k] = vertex.intensity;
    }
    // Second and third corners swap places.
    for (int32_t t = 0; t < table->triangleCount; ++t) {
        // The swap reverses the winding: welded corners (2, 1, 3) become (2, 3, 1).
        const uint16_t* w = table->triangles[t];
        mesh->triangles[t] = BaWorkTriangle{{w[0], w[2], w[1]}};
    }
    // The last argument hands the intensity bytes to the stream, so they are not freed here. The
    // table goes only after its corner count has been read.
    BaColourStreamSetData(made, intensities, table->cornerCount, 1);
    BaMemoryFree(table);
    *stream = made;
    return mesh;
}
