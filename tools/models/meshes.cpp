/*
 * Builds simple models in memory and turns them into the bytes of a clump file. Mesh shapes append
 * vertices and triangles to shared arrays, KtModelGeometry copies one or more equally sized meshes
 * into a geometry as morph targets, KtModelClump hangs geometries on frames, and KtModelFile
 * writes the clump and destroys it. Ownership moves along the same path: a geometry given to
 * KtModelClump and a clump given to KtModelFile are no longer the caller's.
 */
#include "tools/models/meshes.h"

#include <cmath>

#include "engine/atomics/atomics.h"
#include "engine/chunks/chunks.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "engine/textures/textures.h"
#include "tools/files/archive.h"
#include "world/track/clumps.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Turns v about the x axis; a positive angle carries +y towards +z, so (0, 1, 0) at 90 degrees
// becomes (0, 0, 1).
BaVector pitched(BaVector v, float degrees) {
    const double a = double(degrees) * kPi / 180.0;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    return {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
}

}  // namespace

// Gives every face four vertices of its own, 24 in all, so that each can carry a flat normal. The
// pitch turns the box about its centre, before the centre is added. uv holds the left, top, right
// and bottom texture edges, in that order.
void KtModelMesh::Box(BaVector centre, BaVector half, std::array<float, 4> uv, float pitch) {
    // Each face: its normal and two axes (u, v) with u x v = normal.
    struct Face {
        BaVector n, u, v;
    };
    const Face faces[6] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    for (const Face& f : faces) {
        const auto base = uint16_t(positions.size());
        // The corners run (-1, -1), (1, -1), (1, 1), (-1, 1) along u and v. Because u x v is the
        // normal, this is counter-clockwise seen from outside, and both triangles below keep that
        // order.
        for (int k = 0; k < 4; ++k) {
            const float su = (k == 1 || k == 2) ? 1.0f : -1.0f;
            const float sv = (k >= 2) ? 1.0f : -1.0f;
            const BaVector local{(f.n.x + f.u.x * su + f.v.x * sv) * half.x,
                                 (f.n.y + f.u.y * su + f.v.y * sv) * half.y,
                                 (f.n.z + f.u.z * su + f.v.z * sv) * half.z};
            const BaVector p = pitched(local, pitch);
            positions.push_back({centre.x + p.x, centre.y + p.y, centre.z + p.z});
            normals.push_back(pitched(f.n, pitch));
            uvs.push_back({su < 0 ? uv[0] : uv[2], sv < 0 ? uv[3] : uv[1]});
        }
        triangles.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
        triangles.push_back({base, uint16_t(base + 2), uint16_t(base + 3)});
    }
}

// The axle lies along x. Each segment adds a vertex pair, the -x side at base + 2i and the +x side
// one after it, and the two hub centres follow the ring. Eight segments make 18 vertices and 32
// triangles. The modulo joins the last segment to the first pair.
void KtModelMesh::Wheel(BaVector centre, float radius, float halfWidth, int32_t segments) {
    const auto base = uint16_t(positions.size());
    for (int32_t i = 0; i < segments; ++i) {
        const double a = 2.0 * kPi * double(i) / segments;
        const float y = float(std::cos(a)), z = float(std::sin(a));
        for (float side : {-1.0f, 1.0f}) {
            positions.push_back({centre.x + side * halfWidth, centre.y + y * radius, centre.z + z * radius});
            normals.push_back({0, y, z});
            uvs.push_back({float(i) / float(segments), side < 0 ? 0.0f : 1.0f});
        }
    }
    const auto hubs = uint16_t(positions.size());
    for (float side : {-1.0f, 1.0f}) {
        positions.push_back({centre.x + side * halfWidth, centre.y, centre.z});
        normals.push_back({side, 0, 0});
        uvs.push_back({0.5f, 0.5f});
    }
    for (int32_t i = 0; i < segments; ++i) {
        const auto a0 = uint16_t(base + 2 * i), a1 = uint16_t(a0 + 1);
        const auto b0 = uint16_t(base + 2 * ((i + 1) % segments)), b1 = uint16_t(b0 + 1);
        // The tread faces out from the axle; the caps face along -x and +x.
        triangles.push_back({a0, b0, b1});
        triangles.push_back({a0, b1, a1});
        triangles.push_back({hubs, b0, a0});
        triangles.push_back({uint16_t(hubs + 1), a1, b1});
    }
}

// The cone widens from the apex towards +z and its base is left open. The ring follows the tip, so
// ring vertex i is tip + 1 + i, and the order tip, b, a makes the sides face outwards.
void KtModelMesh::Cone(BaVector apex, float length, float radius, int32_t segments) {
    const auto tip = uint16_t(positions.size());
    positions.push_back(apex);
    normals.push_back({0, 0, -1});
    uvs.push_back({0.5f, 0.0f});
    for (int32_t i = 0; i < segments; ++i) {
        const double a = 2.0 * kPi * double(i) / segments;
        const float x = float(std::cos(a)), y = float(std::sin(a));
        positions.push_back({apex.x + x * radius, apex.y + y * radius, apex.z + length});
        normals.push_back({x, y, 0});
        uvs.push_back({float(i) / float(segments), 1.0f});
    }
    for (int32_t i = 0; i < segments; ++i) {
        const auto a = uint16_t(tip + 1 + i), b = uint16_t(tip + 1 + (i + 1) % segments);
        triangles.push_back({tip, b, a});
    }
}

// Each shape becomes one morph target, so all must have the same vertex and triangle counts,
// otherwise the result is null. Texture coordinates and triangles are taken from the first shape
// alone; the others supply only positions and normals.
BaGeometry* KtModelGeometry(const std::vector<KtModelMesh>& shapes, const KtModelMaterial& desc) {
    if (shapes.empty()) return nullptr;
    const KtModelMesh& first = shapes[0];
    for (const KtModelMesh& s : shapes)
        if (s.positions.size() != first.positions.size() || s.triangles.size() != first.triangles.size())
            return nullptr;
    BaGeometry* geometry = BaGeometryCreate(int32_t(first.positions.size()), int32_t(first.triangles.size()),
                                            int32_t(shapes.size()), baGEOMETRYTEXCOORDS | baGEOMETRYNORMALS);
    // Each create runs only if the one before it succeeded, so the single test below catches any
    // failure and frees whatever was made.
    BaMaterial* material = geometry ? BaMaterialCreate() : nullptr;
    BaTexture* texture = desc.texture && material ? BaTextureCreate(nullptr) : nullptr;
    if (!material || (desc.texture && !texture)) {
        if (material) BaMaterialDestroy(material);
        if (geometry) BaGeometryDestroy(geometry);
        return nullptr;
    }
    BaMaterialSetColour(material, &desc.colour);
    material->mode |= 1u;  // Gouraud
    if (texture) {
        BaTextureSetNames(texture, desc.texture, nullptr);
        BaMaterialSetTexture(material, texture);
    }
    for (size_t t = 1; t < shapes.size(); ++t) BaGeometryAddMorphTarget(geometry, nullptr);
    for (size_t t = 0; t < shapes.size(); ++t) {
        BaMorphTarget& target = geometry->morphTargets[t];
        for (size_t i = 0; i < first.positions.size(); ++i) {
            target.vertices[i] = shapes[t].positions[i];
            target.normals[i] = shapes[t].normals[i];
        }
        float radius;
        BaVector centre;
        if (BaGeometryComputeBoundingSphere(geometry, int32_t(t), &radius, &centre))
            BaGeometrySetBoundingSphere(geometry, int32_t(t), radius, &centre);
    }
    for (size_t i = 0; i < first.uvs.size(); ++i)
        geometry->texCoords[i] = BaTexCoordPack(first.uvs[i][0], first.uvs[i][1]);
    for (size_t t = 0; t < first.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) geometry->triangles[t].vertices[k] = first.triangles[t][k];
        // Each triangle holds its own reference, which keeps the material in use after the
        // creating one is given up at the end.
        geometry->triangles[t].material = BaMaterialAddReference(material);
    }
    // The written material names its texture; the record itself is the
    // writer's only.
    BaMaterialDestroy(material);
    return geometry;
}

// The first part's frame becomes the root and the other frames its direct children, so their
// positions are relative to it. A part without geometry gives a bare frame. No parts, or any
// failed create, gives null.
BaClump* KtModelClump(const std::vector<KtModelPart>& parts) {
    BaClump* clump = parts.empty() ? nullptr : BaClumpCreate();
    bool ok = clump != nullptr;
    for (size_t i = 0; i < parts.size(); ++i) {
        BaFrame* frame = ok ? BaFrameCreate() : nullptr;
        BaAtomic* atomic = frame && parts[i].geometry ? BaAtomicCreate() : nullptr;
        ok = frame && (atomic || !parts[i].geometry);
        // Once ok is false it stays false, so the loop runs on only to destroy the geometries of
        // this part and the remaining ones; the earlier ones go with the clump.
        if (!ok) {
            if (frame) BaFrameDestroy(frame);
            if (parts[i].geometry) BaGeometryDestroy(parts[i].geometry);
            continue;
        }
        frame->id = parts[i].id;
        BaMatrix* m = BaFrameGetMatrix(frame);
        m->pos = parts[i].position;
        // The position is written straight into the matrix, so the mark that says it is an
        // identity must be cleared by hand.
        m->identity = 0;
        if (i == 0) clump->frame = frame;
        else BaFrameAddChild(clump->frame, frame);
        if (!atomic) continue;
        BaAtomicSetGeometry(atomic, parts[i].geometry);
        _baFrameAttachObject(frame, &atomic->object);
        BaClumpAddAtomic(clump, atomic);
    }
    if (!ok && clump) {
        ZrClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

// Consumes the clump and returns empty bytes for null. The textures are collected before the clump
// is destroyed, since they are reached through its materials, and each pointer is kept once
// because many triangles share a material and a second destroy would hit a freed record.
std::vector<uint8_t> KtModelFile(BaClump* clump) {
    std::vector<uint8_t> bytes;
    if (!clump) return bytes;
    bytes = KtWritten([&](BaStream* s) { return BaChunkWrite(s, baCHUNKCLUMP, clump, 0); });
    // Materials naming a texture hold a record made for the writer: it goes
    // with the geometries.
    std::vector<BaTexture*> textures;
    for (BaAtomic* a = BaClumpGetFirstAtomic(clump); a; a = BaClumpGetNextAtomic(clump, a))
        for (int32_t t = 0; a->geometry && t < a->geometry->numTriangles; ++t) {
            BaMaterial* m = a->geometry->triangles[t].material;
            if (m && m->texture) {
                bool seen = false;
                for (BaTexture* k : textures) seen = seen || k == m->texture;
                if (!seen) textures.push_back(m->texture);
            }
        }
    ZrClumpDestroy(clump);
    for (BaTexture* t : textures) BaTextureDestroy(t);
    return bytes;
}
