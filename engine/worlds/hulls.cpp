// Hulls: the hull pool, creation with the face mask, the frame sync and
// the hull chunk; the module step that also registers the world chunks.

#include <cstring>

#include "engine/chunks/chunks.h"
#include "engine/memory/memory.h"
#include "engine/worlds/worlds.h"

namespace {

// Doubles as the module's open flag: BaHullOpen returns early when it is set, BaHullClose when it
// is null, and BaHullCreate refuses without it.
BaPool* sHullPool = nullptr;

// Run by the frame sync for hull objects: it sets bit 0 again, the bit a new hull starts with.
void hullSync(BaFrameObject* object) { object->privateFlags |= 1; }

// Five faces give (1 << 5) - 1 = 0x1F. A full 32 needs its own case because shifting a 32-bit
// value by 32 is undefined. No faces also gives all ones, where the formula would give 0.
uint32_t faceMaskFor(int32_t faces) {
    if (faces == 0 || faces == baHULLMAXFACES) return 0xFFFFFFFFu;
    return (1u << faces) - 1u;
}

// An array of count elements from the memory table, cleared; null for 0
// (at least one element when `always`). False when the size is beyond the
// table's reach or memory runs out.
bool allocateArray(int32_t count, size_t size, bool always, void** out) {
    *out = nullptr;
    size_t n = size_t(count);
    if (n == 0 && !always) return true;
    if (n == 0) n = 1;
    // Tested by division, since n * size could itself overflow. The product then always fits in 32
    // bits.
    if (n > UINT32_MAX / size) return false;
    *out = BaMemoryAllocateZeroed(n, size);
    return *out != nullptr;
}

// Frees the arrays but not the hull. Edges and faces point into the vertex array, so none of those
// pointers may be followed afterwards.
void freeArrays(BaHull* hull) {
    BaMemoryFree(hull->vertices);
    BaMemoryFree(hull->faces);
    BaMemoryFree(hull->edges);
}

// ---------------------------------------------------------------- chunk

constexpr uint32_t kRecordSize = 32;
// Three floats: x, y, z.
constexpr uint32_t kVertexBytes = 12;
// Two vertex indices, then the edge's word.
constexpr uint32_t kEdgeBytes = 12;
// Three data words, then three vertex indices from byte 12. As the largest element it also sizes
// the buffer that readHull and writeHull share among all three arrays.
constexpr uint32_t kFaceBytes = 24;

// Worked in 64 bits so that no 32-bit counts can wrap the sum. 4 vertices, 4 faces and 6 edges
// give 48 + 96 + 72 = 216.
uint64_t arrayBytes(uint64_t vertices, uint64_t faces, uint64_t edges) {
    return vertices * kVertexBytes + edges * kEdgeBytes + faces * kFaceBytes;
}

// The index of a vertex pointer of the hull, or -1.
int64_t vertexIndex(const BaHull* hull, const BaHullVertex* vertex) {
    // The range is half open, so a pointer just past the last vertex is refused, as is one into
    // another hull's array.
    if (!vertex || vertex < hull->vertices || vertex >= hull->vertices + hull->numVertices) return -1;
    return vertex - hull->vertices;
}

// Whole chunk bytes; 0 for a hull that can't be written.
uint32_t hullChunkBytes(const BaHull* hull) {
    // A negative count would turn into a huge one in the unsigned casts below.
    if (!hull || hull->numVertices < 0 || hull->numFaces < 0 || hull->numEdges < 0) return 0;
    if (hull->numFaces > baHULLMAXFACES) return 0;
    // Every edge and face pointer is checked here, before a byte is written, so writeHull can cast
    // the results of vertexIndex without testing for -1.
    for (int32_t i = 0; i < hull->numEdges; ++i)
        for (const BaHullVertex* v : hull->edges[i].vertices)
            if (vertexIndex(hull, v) < 0) return 0;
    for (int32_t i = 0; i < hull->numFaces; ++i)
        for (const BaHullVertex* v : hull->faces[i].vertices)
            if (vertexIndex(hull, v) < 0) return 0;
    // Two headers: the hull chunk's own and that of the struct inside it.
    const uint64_t size = 2 * baCHUNKHEADERSIZE + kRecordSize +
                          arrayBytes(uint32_t(hull->numVertices), uint32_t(hull->numFaces), uint32_t(hull->numEdges));
    return size > UINT32_MAX ? 0 : uint32_t(size);
}

// Turns a stored index back into a pointer. It relies on numVertices and vertices being set
// already; with 4 vertices, index 4 fails, and with none every index does.
bool readIndex(const uint8_t* record, uint32_t offset, const BaHull* hull, BaHullVertex** out) {
    const uint32_t index = BaChunkGetU32(record, offset);
    if (index >= uint32_t(hull->numVertices)) return false;
    *out = hull->vertices + index;
    return true;
}

// Sets *out only on success, when the caller takes over the hull. A failure after creation
// destroys the partly filled hull.
int readHull(BaStream* stream, BaHull** out) {
    uint32_t left;
    if (!BaChunkReadLength(stream, &left)) return 0;
    uint8_t record[kRecordSize] = {};
    if (!BaChunkReadStruct(stream, record, kRecordSize, &left)) return 0;
    const uint32_t vertices = BaChunkGetU32(record, 0);
    const uint32_t faces = BaChunkGetU32(record, 4);
    const uint32_t edges = BaChunkGetU32(record, 8);
    // Held to the body before anything is made for them.
    if (faces > uint32_t(baHULLMAXFACES) || vertices > left / kVertexBytes || edges > left / kEdgeBytes) return 0;
    // Each count may fit alone while together they don't: in 216 bytes, 4 vertices, 4 faces and 7
    // edges would need 228.
    const uint64_t need = arrayBytes(vertices, faces, edges);
    if (need > left) return 0;
    // The casts can't go negative: the checks above hold vertices and edges to at most UINT32_MAX
    // / 12, well below INT32_MAX.
    BaHull* hull = BaHullCreate(int32_t(faces), int32_t(vertices), int32_t(edges));
    if (!hull) return 0;
    // The words start at 16. The mask stored at 12 is passed over, because BaHullCreate has
    // derived one from the face count.
    for (int i = 0; i < 4; ++i) hull->words[i] = BaChunkGetU32(record, 16 + 4 * uint32_t(i));

    bool ok = true;
    uint8_t bytes[kFaceBytes];
    // The arrays follow in the order vertices, edges, faces, although the record counts faces
    // before edges. The first failure ends all three loops through ok.
    for (uint32_t i = 0; ok && i < vertices; ++i) {
        ok = BaStreamRead(stream, bytes, kVertexBytes) == 1;
        if (ok)
            hull->vertices[i].position = {BaChunkGetFloat(bytes, 0), BaChunkGetFloat(bytes, 4),
                                          BaChunkGetFloat(bytes, 8)};
    }
    for (uint32_t i = 0; ok && i < edges; ++i) {
        BaHullEdge& edge = hull->edges[i];
        ok = BaStreamRead(stream, bytes, kEdgeBytes) == 1 && readIndex(bytes, 0, hull, &edge.vertices[0]) &&
             readIndex(bytes, 4, hull, &edge.vertices[1]);
        if (ok) edge.word = BaChunkGetU32(bytes, 8);
    }
    for (uint32_t i = 0; ok && i < faces; ++i) {
        BaHullFace& face = hull->faces[i];
        ok = BaStreamRead(stream, bytes, kFaceBytes) == 1;
        for (uint32_t k = 0; ok && k < 3; ++k) {
            face.data[k] = BaChunkGetU32(bytes, 4 * k);
            ok = readIndex(bytes, 12 + 4 * k, hull, &face.vertices[k]);
        }
    }
    // Bytes left over after the arrays are skipped so the stream ends up at the end of the chunk:
    // with 220 left and 216 needed, 4 are skipped.
    if (!ok || BaStreamSkip(stream, uint32_t(left - need)) != 1) {
        BaHullDestroy(hull);
        return 0;
    }
    *out = hull;
    return 1;
}

// A hull that can't be written is refused before anything reaches the stream, but a stream failure
// later leaves the part already written.
int writeHull(BaStream* stream, const BaHull* hull) {
    const uint32_t size = hullChunkBytes(hull);
    if (size == 0) return 0;
    uint8_t record[kRecordSize];
    BaChunkSetU32(record, 0, uint32_t(hull->numVertices));
    BaChunkSetU32(record, 4, uint32_t(hull->numFaces));
    BaChunkSetU32(record, 8, uint32_t(hull->numEdges));
    // Stored as it stands, even if it disagrees with the face count.
    BaChunkSetU32(record, 12, hull->faceMask);
    for (uint32_t i = 0; i < 4; ++i) BaChunkSetU32(record, 16 + 4 * i, hull->words[i]);
    // The length in a header leaves out the header itself.
    bool ok = BaChunkWriteHeader(stream, baCHUNKHULL, size - baCHUNKHEADERSIZE) &&
              BaChunkWriteHeader(stream, baCHUNKSTRUCT, kRecordSize) &&
              BaStreamWrite(stream, record, kRecordSize) == 1;
    uint8_t bytes[kFaceBytes];
    for (int32_t i = 0; ok && i < hull->numVertices; ++i) {
        const BaVector& p = hull->vertices[i].position;
        BaChunkSetFloat(bytes, 0, p.x);
        BaChunkSetFloat(bytes, 4, p.y);
        BaChunkSetFloat(bytes, 8, p.z);
        ok = BaStreamWrite(stream, bytes, kVertexBytes) == 1;
    }
    for (int32_t i = 0; ok && i < hull->numEdges; ++i) {
        const BaHullEdge& edge = hull->edges[i];
        BaChunkSetU32(bytes, 0, uint32_t(vertexIndex(hull, edge.vertices[0])));
        BaChunkSetU32(bytes, 4, uint32_t(vertexIndex(hull, edge.vertices[1])));
        BaChunkSetU32(bytes, 8, edge.word);
        ok = BaStreamWrite(stream, bytes, kEdgeBytes) == 1;
    }
    for (int32_t i = 0; ok && i < hull->numFaces; ++i) {
        const BaHullFace& face = hull->faces[i];
        for (uint32_t k = 0; k < 3; ++k) {
            BaChunkSetU32(bytes, 4 * k, face.data[k]);
            BaChunkSetU32(bytes, 12 + 4 * k, uint32_t(vertexIndex(hull, face.vertices[k])));
        }
        ok = BaStreamWrite(stream, bytes, kFaceBytes) == 1;
    }
    return ok ? 1 : 0;
}

// The module's handlers: hulls, then worlds; one per list (read, write,
// size) in each row.
constexpr int32_t kHandlerRows = 2;
const BaChunkHandler kHandlers[kHandlerRows][3] = {
    {_baHullChunkRead, _baHullChunkWrite, _baHullChunkSize},
    {_baWorldChunkRead, _baWorldChunkWrite, _baWorldChunkSize},
};
constexpr int32_t kHandlerCount = kHandlerRows * 3;

// Row by i / 3, column by i % 3, the column being the list number too: 4 is the world write
// handler. A flat index lets BaHullOpen undo its work by counting down.
BaChunkHandler handlerAt(int32_t i) { return kHandlers[i / 3][i % 3]; }

}  // namespace

// ---------------------------------------------------------------- module

int BaHullOpen() {
    // Opens aren't counted: a second one succeeds without registering again, and a single close
    // ends the module.
    if (sHullPool) return 1;
    sHullPool = BaPoolCreate(sizeof(BaHull), baHULLPOOLBLOCK);
    if (!sHullPool) return 0;
    for (int32_t i = 0; i < kHandlerCount; ++i) {
        // On failure only the earlier handlers are taken out: if 3 fails, then 2, 1 and 0 are
        // unregistered.
        if (BaChunkHandlerRegister(i % 3, handlerAt(i))) continue;
        while (--i >= 0) BaChunkHandlerUnregister(i % 3, handlerAt(i));
        BaPoolDestroy(sHullPool);
        sHullPool = nullptr;
        return 0;
    }
    // Set last, so a failed open has no hook to undo.
    _baFrameSetSyncHook(baOBJECTHULL, hullSync);
    return 1;
}

// Hulls must be destroyed before this, since BaHullDestroy gives their memory back to the pool.
void BaHullClose() {
    if (!sHullPool) return;
    for (int32_t i = 0; i < kHandlerCount; ++i) BaChunkHandlerUnregister(i % 3, handlerAt(i));
    _baFrameSetSyncHook(baOBJECTHULL, nullptr);
    BaPoolDestroy(sHullPool);
    sHullPool = nullptr;
}

// ---------------------------------------------------------------- hulls

BaHull* BaHullCreate(int32_t numFaces, int32_t numVertices, int32_t numEdges) {
    if (!sHullPool || numFaces < 0 || numVertices < 0 || numEdges < 0) return nullptr;
    if (numFaces > baHULLMAXFACES) return nullptr;  // one face-mask bit per face
    auto* hull = static_cast<BaHull*>(BaPoolAlloc(sHullPool));
    if (!hull) return nullptr;
    std::memset(hull, 0, sizeof *hull);
    void* vertices;
    // Null from the start because the || chain stops at the first failure, yet the clean-up frees
    // all three. The first call always sets vertices.
    void* faces = nullptr;
    void* edges = nullptr;
    if (!allocateArray(numVertices, sizeof(BaHullVertex), true, &vertices) ||
        !allocateArray(numFaces, sizeof(BaHullFace), false, &faces) ||
        !allocateArray(numEdges, sizeof(BaHullEdge), false, &edges)) {
        BaMemoryFree(vertices);
        BaMemoryFree(faces);
        BaMemoryFree(edges);
        BaPoolFree(sHullPool, hull);
        return nullptr;
    }
    hull->object.type = baOBJECTHULL;
    hull->object.privateFlags = 1;
    // Linked to itself: the hull is in no frame's list yet.
    hull->object.frameLink = {&hull->object.frameLink, &hull->object.frameLink};
    hull->numVertices = numVertices;
    hull->vertices = static_cast<BaHullVertex*>(vertices);
    hull->numFaces = numFaces;
    hull->faces = static_cast<BaHullFace*>(faces);
    hull->numEdges = numEdges;
    hull->edges = static_cast<BaHullEdge*>(edges);
    hull->faceMask = faceMaskFor(numFaces);
    return hull;
}

// The hull must leave its frame before its memory goes back to the pool, as the frame's list runs
// through the link inside it.
int BaHullDestroy(BaHull* hull) {
    if (!hull) return 0;
    freeArrays(hull);
    _baFrameDetachObject(&hull->object);
    BaPoolFree(sHullPool, hull);
    return 1;
}

// ---------------------------------------------------------------- chunk handlers

int _baHullChunkRead(void* target, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKHULL) return 0;
    auto* stream = static_cast<BaStream*>(target);
    auto** out = static_cast<BaHull**>(object);
    // Clearing *out first means a failed read leaves null there, not an old pointer.
    if (!stream || !out) return 0;
    *out = nullptr;
    return readHull(stream, out);
}

int _baHullChunkWrite(void* target, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKHULL || !target) return 0;
    return writeHull(static_cast<BaStream*>(target), static_cast<const BaHull*>(object));
}

// A null hull, or one that can't be written, gives 0 and leaves the target untouched.
int _baHullChunkSize(void* target, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKHULL || !target) return 0;
    const uint32_t size = hullChunkBytes(static_cast<const BaHull*>(object));
    if (size == 0) return 0;
    *static_cast<uint32_t*>(target) = size;
    return 1;
}
