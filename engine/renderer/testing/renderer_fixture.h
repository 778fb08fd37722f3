// Shared set-up of the renderer binding's tests: a started engine on a
// surface device (a recording device that keeps its rasters' pixels) with
// the renderer bound, and builders of geometries, worlds and models.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cache/instancecache.h"
#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/frames/frames.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/rasters/testing/surface_device.h"
#include "engine/render/render.h"
#include "engine/render/rendernode.h"
#include "engine/renderer/renderer.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"

namespace rendertest {

using Corner = std::array<uint16_t, 3>;

struct RendererFixture : ::testing::Test {
    void SetUp() override {
        recorder().fill(baDEVICEFNCAMERABEGINRENDER, 1);
        recorder().fill(baDEVICEFNCAMERAENDRENDER, 1);
        ASSERT_EQ(BaEngineStart(), 1);
        open = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(open, nullptr);
        ASSERT_EQ(BaRendererOpen(), 1);
        ASSERT_EQ(BaDeviceStart(open), 1);
        recorder().clear();
    }

    void TearDown() override {
        for (BaCamera* c : cameras) BaCameraDestroy(c);
        for (BaClump* c : clumps) BaClumpDestroy(c);
        for (BaWorld* w : worlds) BaWorldDestroy(w);
        for (BaGeometry* g : geometries) BaGeometryDestroy(g);
        for (BaFrame* f : frames) BaFrameDestroy(f);
        for (BaMaterial* m : materials) BaMaterialDestroy(m);
        for (BaTexture* t : textures) BaTextureDestroy(t);
        for (BaRaster* r : rasters) BaRasterDestroy(r);
        _baCameraSetRenderHooks(nullptr);
        BaAtomicSetDefaultRenderCallback(nullptr);
        BaWorldSetDefaultRenderCallback(nullptr);
        BaPipelineClose();
        if (open) BaDeviceClose(open);
        BaEngineStop();
    }

    kvtest::RecordingDevice& recorder() { return surfaces.recorder(); }

    // A material kept by the fixture (one reference); triangles and lists
    // take their own.
    BaMaterial* material(uint8_t opacity, BaColour colour = {200, 200, 200, 255}, BaTexture* texture = nullptr,
                         uint32_t mode = baMATERIALMODEUNTEXTURED | 1u) {
        BaMaterial* m = BaMaterialCreate();
        EXPECT_NE(m, nullptr);
        if (!m) return nullptr;
        materials.push_back(m);
        BaMaterialSetColour(m, &colour);
        m->opacity = opacity;
        if (texture) BaMaterialSetTexture(m, texture);
        m->mode = (m->mode & ~uint32_t(baMATERIALMODEFLAGS)) | (mode & baMATERIALMODEFLAGS);
        return m;
    }

    // A 16 x 16 texture of 4 x 4 squares in two colours.
    BaTexture* checkerTexture(BaColour a, BaColour b) {
        BaRaster* raster = BaRasterCreate(16, 16, 0, baRASTERTYPETEXTURE | (2u << baRASTERFORMATSHIFT));
        EXPECT_NE(raster, nullptr);
        if (!raster) return nullptr;
        BaImage* image = BaImageCreate(16, 16, 32);
        EXPECT_NE(image, nullptr);
        EXPECT_EQ(BaImageCreatePixels(image), 1);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                reinterpret_cast<BaColour*>(image->pixels + y * image->stride)[x] = ((x / 4 + y / 4) & 1) ? a : b;
        EXPECT_EQ(BaRasterSetImage(raster, image), 1);
        BaImageDestroy(image);
        BaTexture* texture = BaTextureCreate(raster);
        EXPECT_NE(texture, nullptr);
        if (texture) textures.push_back(texture);
        else rasters.push_back(raster);
        return texture;
    }

    // A geometry with the vertices (normals pointing away from the centre
    // of the vertices when `normals`), triangles of the given materials and
    // `targets` key shapes (every further one the first moved up by 1), not
    // yet instanced. Texture coordinates (x, z) / 10 of each vertex.
    BaGeometry* geometry(const std::vector<BaVector>& vertices, const std::vector<Corner>& triangles,
                         const std::vector<BaMaterial*>& triangleMaterials, int32_t targets = 1,
                         bool normals = true) {
        const uint32_t flags = baGEOMETRYTEXCOORDS | (normals ? uint32_t(baGEOMETRYNORMALS) : 0u);
        BaGeometry* g = BaGeometryCreate(int32_t(vertices.size()), int32_t(triangles.size()), targets, flags);
        EXPECT_NE(g, nullptr);
        if (!g) return nullptr;
        geometries.push_back(g);
        for (int32_t t = 1; t < targets; ++t) EXPECT_EQ(BaGeometryAddMorphTarget(g, nullptr), 1);
        BaVector centre{0, 0, 0};
        for (const BaVector& v : vertices) {
            centre.x += v.x / float(vertices.size());
            centre.y += v.y / float(vertices.size());
            centre.z += v.z / float(vertices.size());
        }
        for (int32_t t = 0; t < targets; ++t) {
            BaMorphTarget& target = g->morphTargets[t];
            for (size_t i = 0; i < vertices.size(); ++i) {
                target.vertices[i] = {vertices[i].x, vertices[i].y + float(t), vertices[i].z};
                if (target.normals) {
                    BaVector n{vertices[i].x - centre.x, vertices[i].y - centre.y, vertices[i].z - centre.z};
                    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                    target.normals[i] = length > 0 ? BaVector{n.x / length, n.y / length, n.z / length}
                                                   : BaVector{0, 1, 0};
                }
            }
            float radius = 0;
            BaVector sphere{};
            BaGeometryComputeBoundingSphere(g, t, &radius, &sphere);
            BaGeometrySetBoundingSphere(g, t, radius, &sphere);
        }
        for (size_t i = 0; i < vertices.size(); ++i)
            g->texCoords[i] = BaTexCoordPack(vertices[i].x / 10.0f, vertices[i].z / 10.0f);
        for (size_t t = 0; t < triangles.size(); ++t) {
            for (int k = 0; k < 3; ++k) g->triangles[t].vertices[k] = triangles[t][k];
            g->triangles[t].material = BaMaterialAddReference(triangleMaterials[t % triangleMaterials.size()]);
        }
        return g;
    }

    // A box of eight corners about the origin, each face two triangles
    // wound the way the device draws them facing outwards.
    BaGeometry* box(float half, BaMaterial* m) {
        std::vector<BaVector> v;
        for (int i = 0; i < 8; ++i) v.push_back({(i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half});
        const std::vector<Corner> faces = {
            {0, 2, 1}, {1, 2, 3},  // z-
            {4, 5, 6}, {5, 7, 6},  // z+
            {0, 1, 4}, {1, 5, 4},  // y-
            {2, 6, 3}, {3, 6, 7},  // y+
            {0, 4, 2}, {2, 4, 6},  // x-
            {1, 3, 5}, {3, 7, 5},  // x+
        };
        return geometry(v, faces, {m});
    }

    BaFrame* frameAt(BaVector position) {
        BaFrame* f = BaFrameCreate();
        EXPECT_NE(f, nullptr);
        BaMatrix* m = BaFrameGetMatrix(f);
        m->pos = position;
        m->identity = 0;
        return f;
    }

    // A clump of one atomic of the geometry on the clump's frame at the
    // position, drawn and linked into the sector of its position.
    BaAtomic* model(BaGeometry* g, BaVector position) {
        BaClump* clump = BaClumpCreate();
        EXPECT_NE(clump, nullptr);
        clumps.push_back(clump);
        clump->frame = frameAt(position);
        BaAtomic* atomic = BaAtomicCreate();
        EXPECT_NE(atomic, nullptr);
        BaAtomicSetGeometry(atomic, g);
        BaAtomicSetSectorLinkMode(atomic, baATOMICLINKPOINT);
        BaAtomicSetFlags(atomic, baATOMICCOLLISION | baATOMICDRAWN);
        _baFrameAttachObject(clump->frame, &atomic->object);
        BaClumpAddAtomic(clump, atomic);
        return atomic;
    }

    // A world over 100 - 300 on each axis (origin 0) whose one sector gets
    // the vertices and polygons; the 8-byte texture form with corner values
    // a = u x 8 (shift 4: a / 8), and the materials in list order.
    // Instanced again once filled.
    struct Polygon {
        uint8_t material;
        std::array<uint8_t, 3> vertices;
        std::array<float, 6> uv;  // u0, v0, u1, v1, u2, v2
        uint8_t shift = 4;
    };
    BaWorld* world(const std::vector<BaWorldVertex>& vertices, const std::vector<Polygon>& polygons,
                   const std::vector<BaMaterial*>& list, BaWorldSector** out = nullptr) {
        BaBox bounds{{300, 300, 300}, {100, 100, 100}};
        BaWorld* w = BaWorldCreate(&bounds);
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        worlds.push_back(w);
        for (BaMaterial* m : list) EXPECT_EQ(BaMaterialListAppend(&w->materials, BaMaterialAddReference(m)), 1);
        w->surface[0] = 1.0f;
        w->surface[1] = 1.0f;
        w->surface[2] = 1.0f;
        BaWorldSector* sector = BaWorldNodeSector(w->root);
        sector->box = w->box;
        EXPECT_EQ(_baWorldSectorAllocate(w, sector, int32_t(vertices.size()), int32_t(polygons.size())), 1);
        for (size_t i = 0; i < vertices.size(); ++i) sector->vertices[i] = vertices[i];
        uint8_t* data = BaWorldSectorPolygonData(sector);
        for (size_t p = 0; p < polygons.size(); ++p) {
            sector->polygons[p] = BaWorldPolygon{polygons[p].material,
                                                 {polygons[p].vertices[0], polygons[p].vertices[1], polygons[p].vertices[2]}};
            uint8_t* d = data + p * baWORLDPOLYGONDATA;
            for (int k = 0; k < 6; ++k) d[k] = uint8_t(std::lround(polygons[p].uv[k] * 8.0f));
            d[6] = polygons[p].shift;
        }
        reinstance(w);
        if (out) *out = sector;
        return w;
    }

    static void reinstance(BaWorld* w) {
        BaDeviceCall(baDEVICEFNWORLDUNINSTANCE, w, nullptr, 0);
        BaDeviceCall(baDEVICEFNWORLDINSTANCE, w, nullptr, 0);
    }

    static BaMeshNode* meshNode(BaRenderNode* node) {
        BaInterface* found = nullptr;
        if (!node || !BaInterfaceQueryInterface(&node->object, baINTERFACEMESHNODE, &found)) return nullptr;
        return reinterpret_cast<BaMeshNode*>(found);
    }

    static bool answers(BaInterface* object, int32_t id) {
        BaInterface* found = nullptr;
        return BaInterfaceQueryInterface(object, id, &found) == 1;
    }

    // The pipeline camera at the position looking along +z, 640 x 480,
    // view window 1 x 1, near 1, far 500.
    void pipelineCamera(BaVector position) {
        cameraMatrix = BaMatrix{};
        cameraMatrix.right = {1, 0, 0};
        cameraMatrix.up = {0, 1, 0};
        cameraMatrix.at = {0, 0, 1};
        cameraMatrix.pos = position;
        _baPipelineSetCameraValues(BaPipelineGetCamera(), 640, 480, 1.0f, 500.0f, 1.0f, 1.0f, &cameraMatrix);
    }

    int draws() const {
        return const_cast<RendererFixture*>(this)->recorder().count(kvtest::CallKind::DrawIndexedPrimitive,
                                                                    baPRIMITIVETRIANGLELIST);
    }

    kvtest::SurfaceDevice surfaces;
    BaDevice* open = nullptr;
    BaMatrix cameraMatrix{};
    std::vector<BaCamera*> cameras;
    std::vector<BaClump*> clumps;
    std::vector<BaWorld*> worlds;
    std::vector<BaGeometry*> geometries;  // not held by a clump
    std::vector<BaFrame*> frames;
    std::vector<BaMaterial*> materials;
    std::vector<BaTexture*> textures;
    std::vector<BaRaster*> rasters;
};

}  // namespace rendertest
