// The chunk bodies of geometries (geom), material lists (mlst) and
// materials (matl), with the texture reference (texr) that a material holds.
//
// geom: strt of 36 bytes {0, flags, triangle count, vertex count, key-shape
//       capacity, key-shape count, ambient, diffuse, specular}; with
//       vertices: an mlst of the distinct materials, the packed texture
//       coordinates (4 bytes a vertex, when the flags have 4 or 8) and the
//       triangles (four u16 each: vertices a, b, c, material index); then per
//       key shape a strt of 24 bytes {centre, radius, positions present,
//       normals present} and the positions and normals (12 bytes a vertex).
// mlst: entry count, then per entry an i32: the index of an earlier entry
//       with the same material, or -1 followed by a matl chunk.
// matl: strt of 16 bytes {mode, colour r g b, opacity, colour-source word,
//       reserved, filter (0: no texture), 2 reserved}, then a texr chunk when
//       the filter is not 0.
// texr: two stng chunks, the texture name and the mask name (the texture
//       module's chunk).
//
// Readers keep to the body they were given: a sub-chunk must lie within
// its parent, counts are checked against the bytes left before anything is
// allocated, and a reader that stops early skips the rest of its body.

#include <cstring>

#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/memory/memory.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"

namespace {

constexpr uint32_t kHeader = baCHUNKHEADERSIZE;
constexpr uint32_t kGeometryRecord = 36;
constexpr uint32_t kMorphTargetRecord = 24;
constexpr uint32_t kMaterialRecord = 16;
constexpr uint32_t kTriangleBytes = 8;
constexpr uint32_t kVertexBytes = 12;
constexpr uint32_t kTexCoordBytes = 4;
// The smallest mlst chunk (no entries) and the smallest key shape in a file.
constexpr uint32_t kEmptyListChunk = kHeader + 4;
constexpr uint32_t kMorphTargetChunk = kHeader + kMorphTargetRecord;
// Key shapes a file may ask room for beyond the ones it holds.
constexpr uint32_t kSpareMorphTargets = 1024;
// Triangles converted at a time.
constexpr uint32_t kTriangleBatch = 256;

static_assert(sizeof(BaVector) == kVertexBytes, "positions and normals are read as they lie in memory");

// ---------------------------------------------------------------- reading helpers

bool readBytes(BaStream* stream, void* buffer, uint32_t count, uint32_t* left) {
    if (count > *left) return false;
    if (count > 0 && BaStreamRead(stream, buffer, count) != 1) return false;
    *left -= count;
    return true;
}

bool readU32(BaStream* stream, uint32_t* value, uint32_t* left) {
    uint8_t bytes[4];
    if (!readBytes(stream, bytes, 4, left)) return false;
    *value = BaChunkGetU32(bytes, 0);
    return true;
}

// The header of the next chunk, which must be of the type and lie within
// what is left of its parent's body; *left loses the whole chunk.
bool readChildHeader(BaStream* stream, uint32_t type, uint32_t* left, uint32_t* length) {
    if (*left < kHeader) return false;
    uint32_t found;
    if (!BaChunkReadType(stream, &found) || found != type) return false;
    if (!BaChunkReadLength(stream, length)) return false;
    if (*length > *left - kHeader) return false;
    *left -= kHeader + *length;
    return true;
}

bool skipRest(BaStream* stream, uint32_t left) { return left == 0 || BaStreamSkip(stream, left) == 1; }

// A stng chunk inside a parent body: the text (zero-terminated, from the
// memory table) or null for an empty body.
bool readStringChild(BaStream* stream, uint32_t* left, char** text) {
    *text = nullptr;
    uint32_t length;
    if (!readChildHeader(stream, baCHUNKSTRING, left, &length)) return false;
    if (length == 0) return true;
    if (length > baCHUNKSTRINGLIMIT) return false;
    auto* buffer = static_cast<char*>(BaMemoryAllocate(size_t(length) + 1));
    if (!buffer) return false;
    if (BaStreamRead(stream, buffer, length) != 1) {
        BaMemoryFree(buffer);
        return false;
    }
    buffer[length] = '\0';
    *text = buffer;
    return true;
}

// ---------------------------------------------------------------- texr

// The texr chunk is the texture module's; a material reads the one it holds
// here, within its own body, as that module's reader does: the two names,
// then the texture of that name (null when it can't be found or loaded).
bool readTextureBody(BaStream* stream, uint32_t length, BaTexture** texture) {
    *texture = nullptr;
    uint32_t left = length;
    char* name = nullptr;
    char* mask = nullptr;
    bool ok = readStringChild(stream, &left, &name) && readStringChild(stream, &left, &mask) &&
              skipRest(stream, left);
    if (ok && name && name[0]) *texture = BaTextureRead(name, mask);
    BaMemoryFree(name);
    BaMemoryFree(mask);
    return ok;
}

bool textureChunkSize(const BaTexture* texture, uint32_t* size) {
    *size = BaChunkGetSize(baCHUNKTEXTURE, texture, 0);
    return *size != 0;
}

bool hasMipmaps(const BaTexture* texture) {
    constexpr uint32_t mipmapped = baRASTERFORMATMIPMAP >> baRASTERFORMATSHIFT;
    return texture->raster && (texture->raster->formatCode & mipmapped) != 0;
}

// ---------------------------------------------------------------- matl

bool isMipmapFilter(uint32_t filter) {
    return filter >= baTEXTUREFILTERMIPNEAREST && filter <= baTEXTUREFILTERLINEARMIPLINEAR;
}

// The filter byte written for a material: 0 without a texture; the
// mipmapped filters fall back to linear when the texture has no mipmaps.
uint8_t writtenFilter(const BaMaterial* material) {
    if (!material->texture) return 0;
    uint8_t filter = material->filter ? material->filter : uint8_t(baTEXTUREFILTERNEAREST);
    if (isMipmapFilter(filter) && !hasMipmaps(material->texture)) filter = baTEXTUREFILTERLINEAR;
    return filter;
}

bool materialChunkSize(const BaMaterial* material, uint32_t* size) {
    if (!material) return false;
    uint32_t texture = 0;
    if (writtenFilter(material) && !textureChunkSize(material->texture, &texture)) return false;
    *size = kHeader + kHeader + kMaterialRecord + texture;
    return true;
}

bool writeMaterial(BaStream* stream, const BaMaterial* material) {
    uint32_t size;
    if (!materialChunkSize(material, &size)) return false;
    uint8_t record[kMaterialRecord] = {};
    BaChunkSetU32(record, 0, material->mode);
    record[4] = material->colour.red;
    record[5] = material->colour.green;
    record[6] = material->colour.blue;
    record[7] = material->opacity;
    BaChunkSetU32(record, 8, material->colourSource);
    record[13] = writtenFilter(material);
    if (!BaChunkWriteHeader(stream, baCHUNKMATERIAL, size - kHeader) ||
        !BaChunkWrite(stream, baCHUNKSTRUCT, record, sizeof record))
        return false;
    return record[13] == 0 || BaChunkWrite(stream, baCHUNKTEXTURE, material->texture, 0);
}

bool readMaterialBody(BaStream* stream, uint32_t length, BaMaterial** out) {
    *out = nullptr;
    uint32_t left = length;
    uint8_t record[kMaterialRecord] = {};
    if (!BaChunkReadStruct(stream, record, sizeof record, &left)) return false;
    BaMaterial* material = BaMaterialCreate();
    if (!material) return false;
    material->mode = BaChunkGetU32(record, 0);
    material->opacity = record[7];
    if (BaMaterialModeBase(material->mode) == baMATERIALMODECOLOURWORD) {
        material->colourSource = BaChunkGetU32(record, 8);
    } else {
        const BaColour colour{record[4], record[5], record[6], 255};
        BaMaterialSetColour(material, &colour);
    }
    const uint8_t filter = record[13];
    if (filter != 0) {
        material->filter = filter;
        BaTextureSetMipmapping(isMipmapFilter(filter) ? 1 : 0);
        uint32_t textureLength;
        BaTexture* texture = nullptr;
        if (!readChildHeader(stream, baCHUNKTEXTURE, &left, &textureLength) ||
            !readTextureBody(stream, textureLength, &texture)) {
            BaMaterialDestroy(material);
            return false;
        }
        material->texture = texture;
    }
    if (!skipRest(stream, left)) {
        BaMaterialDestroy(material);
        return false;
    }
    *out = material;
    return true;
}

// ---------------------------------------------------------------- mlst

// The index of the first entry before `index` with the same material, or -1.
int32_t earlierEntry(const BaMaterialList* list, int32_t index) {
    for (int32_t i = 0; i < index; ++i)
        if (list->entries[i] == list->entries[index]) return i;
    return -1;
}

bool listChunkSize(const BaMaterialList* list, uint32_t* size) {
    if (!list || list->count < 0 || (list->count > 0 && !list->entries)) return false;
    uint64_t total = kHeader + 4;
    for (int32_t i = 0; i < list->count; ++i) {
        total += 4;
        if (earlierEntry(list, i) >= 0) continue;
        uint32_t material;
        if (!materialChunkSize(list->entries[i], &material)) return false;
        total += material;
        if (total > UINT32_MAX) return false;
    }
    *size = uint32_t(total);
    return true;
}

bool writeList(BaStream* stream, const BaMaterialList* list) {
    uint32_t size;
    if (!listChunkSize(list, &size)) return false;
    uint8_t word[4];
    BaChunkSetU32(word, 0, uint32_t(list->count));
    if (!BaChunkWriteHeader(stream, baCHUNKMATERIALLIST, size - kHeader) || BaStreamWrite(stream, word, 4) != 1)
        return false;
    for (int32_t i = 0; i < list->count; ++i) {
        const int32_t earlier = earlierEntry(list, i);
        BaChunkSetU32(word, 0, uint32_t(earlier));
        if (BaStreamWrite(stream, word, 4) != 1) return false;
        if (earlier < 0 && !writeMaterial(stream, list->entries[i])) return false;
    }
    return true;
}

void dropEntriesFrom(BaMaterialList* list, int32_t base) {
    while (list->count > base) BaMaterialDestroy(list->entries[--list->count]);
}

bool readListBody(BaStream* stream, uint32_t length, BaMaterialList* list) {
    uint32_t left = length;
    uint32_t count;
    // Every entry takes at least its word.
    if (!readU32(stream, &count, &left) || count > left / 4 || count > uint32_t(INT32_MAX - list->count))
        return false;
    const int32_t base = list->count;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word;
        if (!readU32(stream, &word, &left)) {
            dropEntriesFrom(list, base);
            return false;
        }
        const int32_t earlier = int32_t(word);
        BaMaterial* material = nullptr;
        if (earlier == -1) {
            uint32_t materialLength;
            if (!readChildHeader(stream, baCHUNKMATERIAL, &left, &materialLength) ||
                !readMaterialBody(stream, materialLength, &material)) {
                dropEntriesFrom(list, base);
                return false;
            }
        } else if (earlier >= 0 && uint32_t(earlier) < i) {
            material = BaMaterialAddReference(list->entries[base + earlier]);
        } else {
            dropEntriesFrom(list, base);
            return false;
        }
        if (!BaMaterialListAppend(list, material)) {
            BaMaterialDestroy(material);
            dropEntriesFrom(list, base);
            return false;
        }
    }
    if (!skipRest(stream, left)) {
        dropEntriesFrom(list, base);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- geom

bool hasTexCoords(const BaGeometry* geometry) {
    return (geometry->flags & baGEOMETRYANYTEXCOORDS) != 0 && geometry->numVertices > 0;
}

// A geometry the reader would take back: counts in range, every triangle
// with a material and its vertices within the vertex count.
bool writable(const BaGeometry* geometry) {
    if (!geometry || geometry->numVertices < 0 || geometry->numTriangles < 0 || geometry->numMorphTargets < 1)
        return false;
    if (geometry->numTriangles > 0 && (geometry->numVertices == 0 || !geometry->triangles)) return false;
    if (hasTexCoords(geometry) && !geometry->texCoords) return false;
    for (int32_t t = 0; t < geometry->numTriangles; ++t) {
        const BaGeometryTriangle& triangle = geometry->triangles[t];
        if (!triangle.material) return false;
        for (uint16_t v : triangle.vertices)
            if (v >= geometry->numVertices) return false;
    }
    for (int32_t m = 0; m < geometry->numMorphTargets; ++m)
        if (geometry->numVertices > 0 && !geometry->morphTargets[m].vertices) return false;
    return true;
}

// The size of the geom chunk, with the geometry's material list (built).
bool geometryChunkSize(const BaGeometry* geometry, const BaMaterialList* list, uint32_t* size) {
    const uint64_t v = uint64_t(geometry->numVertices);
    uint64_t total = kHeader + kHeader + kGeometryRecord;
    if (v > 0) {
        uint32_t listSize;
        if (!listChunkSize(list, &listSize)) return false;
        total += listSize;
        if (hasTexCoords(geometry)) total += v * kTexCoordBytes;
        total += uint64_t(geometry->numTriangles) * kTriangleBytes;
    }
    for (int32_t m = 0; m < geometry->numMorphTargets; ++m) {
        const BaMorphTarget& target = geometry->morphTargets[m];
        total += kMorphTargetChunk;
        if (target.vertices) total += v * kVertexBytes;
        if (target.normals) total += v * kVertexBytes;
    }
    if (total > UINT32_MAX) return false;
    *size = uint32_t(total);
    return true;
}

// Builds the material list of a writable geometry.
bool geometryList(const BaGeometry* geometry, BaMaterialList* list) {
    if (!writable(geometry) || !BaMaterialListInit(list)) return false;
    if (_baMaterialListBuild(list, geometry)) return true;
    BaMaterialListDestroy(list);
    return false;
}

bool writeTriangles(BaStream* stream, const BaGeometry* geometry, const BaMaterialList* list) {
    uint8_t buffer[kTriangleBatch * kTriangleBytes];
    int32_t t = 0;
    while (t < geometry->numTriangles) {
        uint32_t n = 0;
        // Materials come in order of first use: the last one found is the
        // likeliest for the next triangle.
        int32_t last = 0;
        for (; n < kTriangleBatch && t < geometry->numTriangles; ++n, ++t) {
            const BaGeometryTriangle& triangle = geometry->triangles[t];
            if (list->entries[last] != triangle.material) {
                last = 0;
                while (list->entries[last] != triangle.material) ++last;
            }
            uint8_t* out = buffer + n * kTriangleBytes;
            BaChunkSetU16(out, 0, triangle.vertices[0]);
            BaChunkSetU16(out, 2, triangle.vertices[1]);
            BaChunkSetU16(out, 4, triangle.vertices[2]);
            BaChunkSetU16(out, 6, uint16_t(last));
        }
        if (BaStreamWrite(stream, buffer, n * kTriangleBytes) != 1) return false;
    }
    return true;
}

bool writeGeometry(BaStream* stream, const BaGeometry* geometry) {
    BaMaterialList list{};
    if (!geometryList(geometry, &list)) return false;
    uint32_t size;
    bool ok = geometryChunkSize(geometry, &list, &size) && list.count <= 0x10000;
    if (ok) {
        uint8_t record[kGeometryRecord] = {};
        BaChunkSetU32(record, 4, geometry->flags);
        BaChunkSetU32(record, 8, uint32_t(geometry->numTriangles));
        BaChunkSetU32(record, 12, uint32_t(geometry->numVertices));
        BaChunkSetU32(record, 16, uint32_t(geometry->morphTargetCapacity));
        BaChunkSetU32(record, 20, uint32_t(geometry->numMorphTargets));
        BaChunkSetFloat(record, 24, geometry->ambient);
        BaChunkSetFloat(record, 28, geometry->diffuse);
        BaChunkSetFloat(record, 32, geometry->specular);
        ok = BaChunkWriteHeader(stream, baCHUNKGEOMETRY, size - kHeader) &&
             BaChunkWrite(stream, baCHUNKSTRUCT, record, sizeof record);
    }
    const uint32_t v = uint32_t(geometry->numVertices);
    if (ok && v > 0) {
        ok = writeList(stream, &list) &&
             (!hasTexCoords(geometry) || BaChunkWriteWords(stream, geometry->texCoords, v * kTexCoordBytes)) &&
             writeTriangles(stream, geometry, &list);
    }
    for (int32_t m = 0; ok && m < geometry->numMorphTargets; ++m) {
        const BaMorphTarget& target = geometry->morphTargets[m];
        uint8_t record[kMorphTargetRecord] = {};
        BaChunkSetFloat(record, 0, target.centre.x);
        BaChunkSetFloat(record, 4, target.centre.y);
        BaChunkSetFloat(record, 8, target.centre.z);
        BaChunkSetFloat(record, 12, target.radius);
        BaChunkSetU32(record, 16, target.vertices ? 1 : 0);
        BaChunkSetU32(record, 20, target.normals ? 1 : 0);
        ok = BaChunkWrite(stream, baCHUNKSTRUCT, record, sizeof record) &&
             (!target.vertices || BaChunkWriteReals(stream, target.vertices, v * kVertexBytes)) &&
             (!target.normals || BaChunkWriteReals(stream, target.normals, v * kVertexBytes));
    }
    BaMaterialListDestroy(&list);
    return ok;
}

bool readTriangles(BaStream* stream, BaGeometry* geometry, const BaMaterialList* list, uint32_t* left) {
    uint8_t buffer[kTriangleBatch * kTriangleBytes];
    const uint32_t vertices = uint32_t(geometry->numVertices);
    int32_t t = 0;
    while (t < geometry->numTriangles) {
        const uint32_t n = uint32_t(geometry->numTriangles - t) < kTriangleBatch
                               ? uint32_t(geometry->numTriangles - t)
                               : kTriangleBatch;
        if (!readBytes(stream, buffer, n * kTriangleBytes, left)) return false;
        for (uint32_t i = 0; i < n; ++i, ++t) {
            const uint8_t* in = buffer + i * kTriangleBytes;
            BaGeometryTriangle& triangle = geometry->triangles[t];
            for (int k = 0; k < 3; ++k) {
                triangle.vertices[k] = BaChunkGetU16(in, uint32_t(2 * k));
                if (triangle.vertices[k] >= vertices) return false;
            }
            triangle.unused = 0;
            BaMaterial* material = BaMaterialListGet(list, BaChunkGetU16(in, 6));
            if (!material) return false;
            triangle.material = BaMaterialAddReference(material);
        }
    }
    return true;
}

// The key shapes' records and arrays, after the triangles.
bool readMorphTargets(BaStream* stream, BaGeometry* geometry, uint32_t* left) {
    const uint32_t v = uint32_t(geometry->numVertices);
    for (int32_t m = 0; m < geometry->numMorphTargets; ++m) {
        BaMorphTarget& target = geometry->morphTargets[m];
        uint8_t record[kMorphTargetRecord] = {};
        if (!BaChunkReadStruct(stream, record, sizeof record, left)) return false;
        const BaVector centre{BaChunkGetFloat(record, 0), BaChunkGetFloat(record, 4), BaChunkGetFloat(record, 8)};
        BaGeometrySetBoundingSphere(geometry, m, BaChunkGetFloat(record, 12), &centre);
        if (v == 0) continue;
        // Every key shape of a geometry with vertices has its positions; it
        // may carry normals only when the geometry has room for them.
        const bool positions = BaChunkGetU32(record, 16) != 0;
        const bool normals = BaChunkGetU32(record, 20) != 0;
        if (!positions || (normals && !target.normals)) return false;
        if (v * kVertexBytes > *left || !BaChunkReadReals(stream, target.vertices, v * kVertexBytes)) return false;
        *left -= v * kVertexBytes;
        if (normals) {
            if (v * kVertexBytes > *left || !BaChunkReadReals(stream, target.normals, v * kVertexBytes))
                return false;
            *left -= v * kVertexBytes;
        } else if (target.normals) {
            std::memset(static_cast<void*>(target.normals), 0, size_t(v) * sizeof(BaVector));
        }
    }
    return true;
}

bool readGeometryBody(BaStream* stream, uint32_t length, BaGeometry** out) {
    *out = nullptr;
    uint32_t left = length;
    uint8_t record[kGeometryRecord] = {};
    if (!BaChunkReadStruct(stream, record, sizeof record, &left)) return false;
    const uint32_t flags = BaChunkGetU32(record, 4);
    const uint32_t t = BaChunkGetU32(record, 8);
    const uint32_t v = BaChunkGetU32(record, 12);
    const uint32_t capacity = BaChunkGetU32(record, 16);
    const uint32_t count = BaChunkGetU32(record, 20);

    // Counts held to what the body can hold, before anything is made.
    if (t > INT32_MAX || v > INT32_MAX || count < 1 || count > capacity || capacity > INT32_MAX ||
        capacity - count > kSpareMorphTargets || count > left / kMorphTargetChunk)
        return false;
    if (v == 0 && t > 0) return false;  // triangles without vertices
    const bool texCoords = (flags & baGEOMETRYANYTEXCOORDS) != 0 && v > 0;
    uint64_t needed = uint64_t(count) * (kMorphTargetChunk + uint64_t(v) * kVertexBytes);
    if (v > 0) needed += kEmptyListChunk + (texCoords ? uint64_t(v) * kTexCoordBytes : 0) + uint64_t(t) * kTriangleBytes;
    if (needed > left) return false;

    BaGeometry* geometry = BaGeometryCreate(int32_t(v), int32_t(t), int32_t(capacity), flags);
    if (!geometry) return false;
    bool ok = true;
    while (ok && geometry->numMorphTargets < int32_t(count)) ok = BaGeometryAddMorphTarget(geometry, nullptr) == 1;
    geometry->ambient = BaChunkGetFloat(record, 24);
    geometry->diffuse = BaChunkGetFloat(record, 28);
    geometry->specular = BaChunkGetFloat(record, 32);

    if (ok && v > 0) {
        BaMaterialList list{};
        uint32_t listLength;
        ok = BaMaterialListInit(&list) && readChildHeader(stream, baCHUNKMATERIALLIST, &left, &listLength) &&
             readListBody(stream, listLength, &list);
        if (ok && texCoords) {
            ok = v * kTexCoordBytes <= left && BaChunkReadWords(stream, geometry->texCoords, v * kTexCoordBytes);
            if (ok) left -= v * kTexCoordBytes;
        }
        ok = ok && readTriangles(stream, geometry, &list, &left);
        BaMaterialListDestroy(&list);
    }
    ok = ok && readMorphTargets(stream, geometry, &left) && skipRest(stream, left);
    if (!ok) {
        BaGeometryDestroy(geometry);
        return false;
    }
    // A geometry without device data yet is still whole: the renderer
    // builds it when the slot is filled.
    BaGeometryInstance(geometry);
    *out = geometry;
    return true;
}

// A read handler's body: the length word first, checked against the stream.
template <typename Object, typename Reader>
int readChunk(void* target, void* object, Reader reader) {
    if (!object) return 0;
    auto* stream = static_cast<BaStream*>(target);
    uint32_t length;
    if (!BaChunkReadLength(stream, &length)) return 0;
    return reader(stream, length, static_cast<Object*>(object)) ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- handlers

int _baGeometryChunkRead(void* stream, uint32_t type, void* object, uint32_t) {
    switch (type) {
        case baCHUNKGEOMETRY:
            if (object) *static_cast<BaGeometry**>(object) = nullptr;
            return readChunk<BaGeometry*>(stream, object, readGeometryBody);
        case baCHUNKMATERIALLIST:
            return readChunk<BaMaterialList>(stream, object, readListBody);
        case baCHUNKMATERIAL:
            if (object) *static_cast<BaMaterial**>(object) = nullptr;
            return readChunk<BaMaterial*>(stream, object, readMaterialBody);
        default:
            return 0;
    }
}

int _baGeometryChunkWrite(void* target, uint32_t type, void* object, uint32_t) {
    auto* stream = static_cast<BaStream*>(target);
    switch (type) {
        case baCHUNKGEOMETRY:
            return writeGeometry(stream, static_cast<const BaGeometry*>(object)) ? 1 : 0;
        case baCHUNKMATERIALLIST:
            return writeList(stream, static_cast<const BaMaterialList*>(object)) ? 1 : 0;
        case baCHUNKMATERIAL:
            return writeMaterial(stream, static_cast<const BaMaterial*>(object)) ? 1 : 0;
        default:
            return 0;
    }
}

int _baGeometryChunkSize(void* target, uint32_t type, void* object, uint32_t) {
    auto* size = static_cast<uint32_t*>(target);
    bool ok = false;
    switch (type) {
        case baCHUNKGEOMETRY: {
            const auto* geometry = static_cast<const BaGeometry*>(object);
            BaMaterialList list{};
            if (!size || !geometryList(geometry, &list)) return 0;
            ok = geometryChunkSize(geometry, &list, size);
            BaMaterialListDestroy(&list);
            break;
        }
        case baCHUNKMATERIALLIST:
            ok = size && listChunkSize(static_cast<const BaMaterialList*>(object), size);
            break;
        case baCHUNKMATERIAL:
            ok = size && materialChunkSize(static_cast<const BaMaterial*>(object), size);
            break;
        default:
            return 0;
    }
    return ok ? 1 : 0;
}
