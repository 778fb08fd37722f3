// Test support for the bike and rider descriptions: a fixture with the
// renderer bound and a data root, models built in memory and written as
// clump files, and description databases written as the archives hold
// them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/pipeline/pipeline.h"
#include "engine/renderer/renderer.h"
#include "race/app/app.h"
#include "race/app/seams.h"
#include "tools/models/meshes.h"
#include "world/testing/tables.h"
#include "world/testing/world_testing.h"
#include "world/track/clumps.h"

namespace wtest {

// A box of the half extents about the centre, `targets` key shapes (key
// shape t moved up by t / 10), normals and texture coordinates, every
// triangle of one new material of the colour.
inline BaGeometry* BoxGeometry(BaVector centre, BaVector half, int32_t targets = 1,
                               BaColour colour = {180, 60, 40, 255}) {
    BaGeometry* g = BaGeometryCreate(8, 12, targets, baGEOMETRYTEXCOORDS | baGEOMETRYNORMALS);
    if (!g) return nullptr;
    for (int32_t t = 1; t < targets; ++t) BaGeometryAddMorphTarget(g, nullptr);
    for (int32_t t = 0; t < g->numMorphTargets; ++t) {
        for (int i = 0; i < 8; ++i) {
            const BaVector corner{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
            g->morphTargets[t].vertices[i] = {centre.x + corner.x * half.x,
                                              centre.y + corner.y * half.y + 0.1f * float(t),
                                              centre.z + corner.z * half.z};
            const float k = 0.57735f;
            g->morphTargets[t].normals[i] = {corner.x * k, corner.y * k, corner.z * k};
        }
        float radius = 0;
        BaVector sphere{};
        BaGeometryComputeBoundingSphere(g, t, &radius, &sphere);
        BaGeometrySetBoundingSphere(g, t, radius, &sphere);
    }
    for (int i = 0; i < 8; ++i) g->texCoords[i] = BaTexCoordPack((i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f);
    const uint16_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    BaMaterial* m = BaMaterialCreate();
    BaMaterialSetColour(m, &colour);
    for (int t = 0; t < 12; ++t) {
        for (int k = 0; k < 3; ++k) g->triangles[t].vertices[k] = faces[t][k];
        g->triangles[t].material = BaMaterialAddReference(m);
    }
    BaMaterialDestroy(m);
    BaGeometryInstance(g);
    return g;
}

// One frame of a model: its id, its place (relative to the root; the root
// itself at the origin), and a box atomic unless `half` is zero.
struct Part {
    int32_t id;
    BaVector position;
    BaVector half;
    BaVector boxCentre = {0, 0, 0};
};

// parts[0] is the root; the others are its children (built by the kit's
// model builder). Null when anything can't be made.
inline BaClump* PartsClump(const std::vector<Part>& parts, int32_t targets = 1) {
    std::vector<KtModelPart> model;
    for (const Part& p : parts) {
        const bool box = p.half.x != 0 || p.half.y != 0 || p.half.z != 0;
        model.push_back({p.id, p.position, box ? BoxGeometry(p.boxCentre, p.half, targets) : nullptr});
    }
    return KtModelClump(model);
}

// The clump as a model file; the clump is destroyed with its geometries.
inline std::string ClumpFile(BaClump* clump) {
    std::string bytes = clump ? ChunkBytes(baCHUNKCLUMP, clump) : std::string();
    ZrClumpDestroy(clump);
    return bytes;
}

// The parts of a bike model: body on the root, fork, front wheel, swing
// arm, rear wheel and beam, each a box; `size` scales the boxes (so the
// level models differ).
inline std::vector<Part> BikeParts(float size = 1.0f) {
    return {
        {1, {0, 0, 0}, {0.2f * size, 0.2f * size, 0.6f * size}, {0, 0.6f, 0}},
        {2, {0, 0.9f, 0.6f}, {0.05f * size, 0.3f * size, 0.05f * size}},
        {3, {0, 0.3f, 0.7f}, {0.05f * size, 0.3f * size, 0.3f * size}},
        {4, {0, 0.4f, -0.2f}, {0.05f * size, 0.05f * size, 0.25f * size}},
        {5, {0, 0.3f, -0.7f}, {0.06f * size, 0.3f * size, 0.3f * size}},
        {6, {0, 0.8f, 0.9f}, {0.3f * size, 0.2f * size, 1.0f * size}, {0, 0, 0.3f}},
    };
}

// Tables are added with AddTable (world/testing/tables.h).

// The database scrambled and written as a datb chunk; destroyed.
inline std::string DatabaseFile(BaDatabase* database) {
    BaDatabaseScramble(database, BA_DB_KEY_DESCRIPTION);
    std::string bytes = ChunkBytes(baCHUNKDATABASE, database);
    BaDatabaseDestroy(database);
    return bytes;
}

// A started engine with the renderer bound, and a data root (also the
// program folder) that the installation settings point at.
struct ModelFixture : WorldFixture {
    std::string root;

    void SetUp() override {
        device.recorder().fill(baDEVICEFNCAMERABEGINRENDER, 1);
        device.recorder().fill(baDEVICEFNCAMERAENDRENDER, 1);
        WorldFixture::SetUp();
        ASSERT_EQ(BaRendererOpen(), 1);
        root = folder.path() + "/";
        ASSERT_TRUE(folder.makeFile("gameinst.ini", ""));
        _zrInstallIniReadFrom(root.c_str());
        ASSERT_EQ(std::string(ZrGetDataPath()), root);
        for (const char* f : {"bikes", "riders", "common", "uidata", "uidata/riders"}) folder.makeFolder(f);
    }
    void TearDown() override {
        _baCameraSetRenderHooks(nullptr);
        BaAtomicSetDefaultRenderCallback(nullptr);
        BaWorldSetDefaultRenderCallback(nullptr);
        BaPipelineClose();
        ZrAppSeamsReset();
        WorldFixture::TearDown();
    }
};

}  // namespace wtest
