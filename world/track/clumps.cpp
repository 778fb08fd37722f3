/*
 * Loads model files into clumps, rebuilds vertex normals from the triangles, and reads or replaces
 * the materials of a geometry. ZrClumpRead passes what it read to ZrClumpComputeNormals, which
 * walks the atomics and gives each geometry found to ZrGeometryComputeNormals. Vertices, normals
 * and triangle materials are edited in place, so both editing functions uninstance the geometry
 * first and instance it again at the end.
 */
#include "world/track/clumps.h"

#include "engine/atomics/atomics.h"
#include "engine/chunks/chunks.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/render/render.h"
#include "engine/render/rendernode.h"
#include "engine/maths/maths.h"
#include "engine/streams/streams.h"

namespace {

BaVector minus(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void add(BaVector& to, const BaVector& v) {
    to.x += v.x;
    to.y += v.y;
    to.z += v.z;
}

}  // namespace

BaClump* ZrClumpRead(const char* fileName) {
    if (!fileName) return nullptr;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, fileName);
    if (!stream) return nullptr;
    BaClump* clump = nullptr;
    // A failed read sets clump back to null, so the normals pass and the caller never see what an
    // unfinished read left in it.
    if (!BaChunkFind(stream, baCHUNKCLUMP) || !BaChunkRead(stream, baCHUNKCLUMP, &clump, 0)) clump = nullptr;
    BaStreamClose(stream, nullptr);
    if (clump) ZrClumpComputeNormals(clump);
    return clump;
}

void ZrClumpDestroy(BaClump* clump) {
    if (!clump) return;
    // The geometries go first because they are found through the clump, which must still be alive
    // for that.
    BaClumpDestroyGeometries(clump);
    BaClumpDestroy(clump);
}

void ZrClumpComputeNormals(BaClump* clump) {
    if (!clump) return;
    // A geometry shared by two atomics is simply done twice: the sums restart from zero, so the
    // second pass gives the same normals.
    for (BaAtomic* a = BaClumpGetFirstAtomic(clump); a; a = BaClumpGetNextAtomic(clump, a))
        if (BaGeometry* geometry = BaAtomicGetGeometry(a)) ZrGeometryComputeNormals(geometry);
}

int ZrGeometryComputeNormals(BaGeometry* geometry) {
    if (!geometry || !(geometry->flags & baGEOMETRYNORMALS) || geometry->numVertices <= 0) return 0;
    // This comes before the first write, so a refusal leaves the old normals as they were.
    if (!BaGeometryUninstance(geometry)) return 0;
    const int32_t vertexCount = geometry->numVertices;
    for (int32_t m = 0; m < geometry->numMorphTargets; ++m) {
        BaVector* vertices = BaGeometryGetVertices(geometry, m);
        BaVector* normals = BaGeometryGetNormals(geometry, m);
        if (!vertices || !normals) continue;
        // The normals serve as the running sums, so the values from the file must be cleared
        // before any face is added.
        for (int32_t i = 0; i < vertexCount; ++i) normals[i] = {0.0f, 0.0f, 0.0f};
        for (int32_t t = 0; t < geometry->numTriangles; ++t) {
            const uint16_t* index = geometry->triangles[t].vertices;
            if (index[0] >= vertexCount || index[1] >= vertexCount || index[2] >= vertexCount) continue;
            const BaVector& v0 = vertices[index[0]];
            const BaVector& v1 = vertices[index[1]];
            const BaVector& v2 = vertices[index[2]];
            // For (0,0,0), (10,0,0), (10,0,10) the edges are (10,0,0) and (0,0,10), their product
            // is (0,-100,0) and the face normal becomes (0,-1,0). The winding order decides the
            // sign.
            const BaVector edges = cross(minus(v1, v0), minus(v2, v1));
            BaVector face;
            BaVectorNormaliseLength(&face, &edges);
            for (int k = 0; k < 3; ++k) add(normals[index[k]], face);
        }
        for (int32_t i = 0; i < vertexCount; ++i) BaVectorNormalise(&normals[i], &normals[i]);
    }
    return BaGeometryInstance(geometry);
}

BaInterface* ZrGeometryGetFirstMaterial(BaGeometry* geometry) {
    if (!geometry || !geometry->renderNode) return nullptr;
    BaInterface* found = nullptr;
    if (!BaInterfaceQueryInterface(&geometry->renderNode->object, baINTERFACEMESHNODE, &found) || !found)
        return nullptr;
    const BaMeshNode* node = reinterpret_cast<const BaMeshNode*>(found);
    if (node->groupCount < 1 || !node->groups) return nullptr;
    BaInterface* material = node->groups[0].material;
    BaInterface* inner = nullptr;
    // One wrapper is taken off: a pair gives its b, a callback material its argument. The check at
    // the end then turns anything but a standard material into null.
    if (BaInterfaceQueryInterface(material, baINTERFACEPAIRRENDERMATERIAL, &inner))
        material = reinterpret_cast<BaPairRenderMaterial*>(inner)->b;
    else if (BaInterfaceQueryInterface(material, baINTERFACECALLBACKRENDERMATERIAL, &inner))
        material = reinterpret_cast<BaCallbackRenderMaterial*>(inner)->argument;
    return BaStdRenderMaterialFrom(material) ? material : nullptr;
}

int ZrGeometrySetMaterial(BaGeometry* geometry, BaMaterial* material) {
    if (!geometry || !material) return 0;
    BaGeometryUninstance(geometry);
    for (int32_t t = 0; t < geometry->numTriangles; ++t) {
        BaGeometryTriangle& triangle = geometry->triangles[t];
        if (triangle.material) BaMaterialDestroy(triangle.material);
        // Each triangle takes a reference of its own; the caller's reference is not used up.
        triangle.material = BaMaterialAddReference(material);
    }
    BaGeometryInstance(geometry);
    return 1;
}
