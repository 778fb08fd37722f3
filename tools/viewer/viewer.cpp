// The track viewer: the track's pieces loaded as the race loads them, and a
// camera over the world.

#include "tools/viewer/viewer.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/database/database.h"
#include "engine/database/database_file.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/images/images.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "world/track/clumps.h"
#include "world/track/texdict.h"

struct KtViewer {
    BaTexDictionary* dictionary = nullptr;
    BaWorld* world = nullptr;
    BaClump* backdrop = nullptr;
    BaCamera* camera = nullptr;
    BaFrame* eye = nullptr;
    BaRaster* target = nullptr;
    BaRaster* depth = nullptr;
    BaColour sky{0, 0, 0, 255};
    float farClip = 70.0f;
    std::vector<BaVector> positions, directions;
};

namespace {

BaVector add(BaVector a, BaVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
BaVector sub(BaVector a, BaVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector scale(BaVector a, float k) { return {a.x * k, a.y * k, a.z * k}; }
BaVector cross(BaVector a, BaVector b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
BaVector unit(BaVector a) {
    const float n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return n > 0.0f ? scale(a, 1.0f / n) : BaVector{0.0f, 0.0f, 1.0f};
}

template <typename Read>
bool readFile(const char* name, Read read) {
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name);
    if (!stream) return false;
    const bool ok = read(stream);
    BaStreamClose(stream, nullptr);
    return ok;
}

bool readGates(KtViewer* viewer) {
    BaDatabase* database = nullptr;
    if (!readFile("database.ddb", [&](BaStream* s) {
            return BaChunkFind(s, baCHUNKDATABASE) && BaChunkRead(s, baCHUNKDATABASE, &database, 0);
        }))
        return false;
    BaDatabaseUnscramble(database, BA_DB_KEY_DESCRIPTION);
    BaDbTable* waypoints = BaDatabaseFindTable(database, "waypoint");
    BaDbColumn* position = waypoints ? BaDbTableFindColumn(waypoints, "position") : nullptr;
    BaDbColumn* direction = waypoints ? BaDbTableFindColumn(waypoints, "direction") : nullptr;
    for (int32_t i = 0; position && direction && i < BaDbTableGetRowCount(waypoints); ++i) {
        const BaDbRow* row = BaDbTableGetRow(waypoints, i);
        const void* p = BaDbRowGetValue(row, position);
        const void* d = BaDbRowGetValue(row, direction);
        if (!p || !d) continue;
        BaVector vp, vd;
        std::memcpy(&vp, p, sizeof vp);
        std::memcpy(&vd, d, sizeof vd);
        viewer->positions.push_back(vp);
        viewer->directions.push_back(vd);
    }
    if (BaDbTable* track = BaDatabaseFindTable(database, "track"))
        if (BaDbColumn* far = BaDbTableFindColumn(track, "farclip"))
            if (const void* v = BaDbRowGetValue(BaDbTableGetRow(track, 0), far)) std::memcpy(&viewer->farClip, v, 4);
    BaDatabaseDestroy(database);
    return !viewer->positions.empty();
}

// The world's materials as the race sets them: the texture set again
// (textured or not), Gouraud shading (flag bit 0), texture mode 48.
void prepareMaterials(BaWorld* world) {
    for (int32_t i = 0; i < BaWorldGetNumMaterials(world); ++i) {
        BaMaterial* material = BaWorldGetMaterial(world, i);
        BaMaterialSetTexture(material, material->texture);
        material->mode |= 1u;
        BaMaterialSetTextureMode(material, baMATERIALMODETEXTURED48);
    }
}

// The backdrop made unit-sized and scaled to the view distance; the sky
// colour from the highest triangle's picture.
void prepareBackdrop(KtViewer* viewer) {
    BaAtomic* atomic = BaClumpGetFirstAtomic(viewer->backdrop);
    BaGeometry* geometry = atomic ? BaAtomicGetGeometry(atomic) : nullptr;
    if (!geometry || geometry->numTriangles == 0) return;
    const BaVector* vertices = geometry->morphTargets[0].vertices;
    int32_t highest = 0;
    float top = -1e30f;
    for (int32_t t = 0; t < geometry->numTriangles; ++t)
        for (uint16_t v : geometry->triangles[t].vertices)
            if (vertices[v].y > top) {
                top = vertices[v].y;
                highest = t;
            }
    const BaMaterial* material = geometry->triangles[highest].material;
    if (material && material->texture && material->texture->raster)
        BaRasterReadPixel(&viewer->sky, material->texture->raster, 0, 0);
    else if (material)
        viewer->sky = material->colour;
    viewer->sky.alpha = 255;

    const float radius = geometry->morphTargets[0].radius > 0.0f ? geometry->morphTargets[0].radius : 1.0f;
    BaMatrix* m = BaFrameGetMatrix(viewer->backdrop->frame);
    const float size = viewer->farClip / radius;
    m->right = {size, 0.0f, 0.0f};
    m->up = {0.0f, size, 0.0f};
    m->at = {0.0f, 0.0f, size};
    m->identity = 0;
    BaFrameMarkDirty(viewer->backdrop->frame);
}

}  // namespace

KtViewer* KtViewerOpen(const char* folder, const char* name, const char** error) {
    auto fail = [&](KtViewer* v, const char* why) -> KtViewer* {
        if (error) *error = why;
        KtViewerClose(v);
        return nullptr;
    };
    auto* viewer = new KtViewer;
    const std::string archive = std::string(folder) + "tracks/" + name + ".rem";
    if (!BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD)) return fail(viewer, "the track archive does not open");

    // The textures go into a dictionary of their own, current while the
    // world and the backdrop find their materials' textures by name.
    viewer->dictionary = BaTexDictionaryCreate();
    bool ok = viewer->dictionary && ZrTexDictionaryPush(viewer->dictionary);
    if (ok) {
        ZrTexDictionaryRead("tex0.dic");  // without it the world stays untextured
        ok = readFile("track.bsp", [&](BaStream* s) {
            return BaChunkFind(s, baCHUNKWORLD) && BaChunkRead(s, baCHUNKWORLD, &viewer->world, 0);
        });
        viewer->backdrop = ZrClumpRead("backdrop.dff");
        ok = ok && readGates(viewer);
        ZrTexDictionaryPop();
    }
    BaCompoundFileUnmount();
    if (!ok) return fail(viewer, "the track's world or waypoints cannot be read");
    prepareMaterials(viewer->world);
    if (viewer->backdrop) prepareBackdrop(viewer);

    viewer->camera = BaCameraCreate();
    viewer->eye = BaFrameCreate();
    viewer->target = BaRasterCreate(ktVIEWERWIDTH, ktVIEWERHEIGHT, 0, baRASTERTYPECAMERA);
    viewer->depth = BaRasterCreate(ktVIEWERWIDTH, ktVIEWERHEIGHT, 0, baRASTERTYPEZBUFFER);
    if (!viewer->camera || !viewer->eye || !viewer->target || !viewer->depth)
        return fail(viewer, "the camera cannot be made");
    BaCameraSetFrame(viewer->camera, viewer->eye);
    BaCameraSetRaster(viewer->camera, viewer->target);
    BaCameraSetZRaster(viewer->camera, viewer->depth);
    BaCameraSetViewWindow(viewer->camera, 0.5f, 0.375f);
    BaCameraSetNearClipPlane(viewer->camera, 0.5f);
    BaCameraSetFarClipPlane(viewer->camera, viewer->farClip);
    if (!BaWorldAddCamera(viewer->world, viewer->camera)) return fail(viewer, "the camera cannot join the world");
    return viewer;
}

void KtViewerClose(KtViewer* viewer) {
    if (!viewer) return;
    if (viewer->camera) {
        BaWorldRemoveCamera(viewer->camera);
        BaCameraDestroy(viewer->camera);
    }
    if (viewer->eye) BaFrameDestroy(viewer->eye);
    if (viewer->target) BaRasterDestroy(viewer->target);
    if (viewer->depth) BaRasterDestroy(viewer->depth);
    if (viewer->backdrop) ZrClumpDestroy(viewer->backdrop);
    if (viewer->world) BaWorldDestroy(viewer->world);
    if (viewer->dictionary) BaTexDictionaryDestroy(viewer->dictionary);
    delete viewer;
}

int32_t KtViewerGetNumGates(const KtViewer* viewer) { return viewer ? int32_t(viewer->positions.size()) : 0; }

int KtViewerGetGate(const KtViewer* viewer, int32_t index, BaVector* position, BaVector* direction) {
    if (!viewer || index < 0 || index >= KtViewerGetNumGates(viewer)) return 0;
    if (position) *position = viewer->positions[size_t(index)];
    if (direction) *direction = viewer->directions[size_t(index)];
    return 1;
}

void KtViewerFlyBy(const KtViewer* viewer, float t, BaVector* eye, BaVector* target) {
    const int32_t n = KtViewerGetNumGates(viewer);
    auto along = [&](float at) {
        float wrapped = std::fmod(at, float(n));
        if (wrapped < 0.0f) wrapped += float(n);
        const int32_t i = int32_t(std::floor(wrapped)) % n;
        const float f = wrapped - std::floor(wrapped);
        const BaVector& a = viewer->positions[size_t(i)];
        const BaVector& b = viewer->positions[size_t((i + 1) % n)];
        return add(a, scale(sub(b, a), f));
    };
    *eye = add(along(t), {0.0f, 2.2f, 0.0f});
    *target = add(along(t + 2.0f), {0.0f, 0.8f, 0.0f});
}

int KtViewerRender(KtViewer* viewer, const BaVector* eye, const BaVector* target) {
    if (!viewer || !eye || !target) return 0;
    BaMatrix* m = BaFrameGetMatrix(viewer->eye);
    const BaVector at = unit(sub(*target, *eye));
    const BaVector right = unit(cross({0.0f, 1.0f, 0.0f}, at));
    m->at = at;
    m->right = right;
    m->up = cross(at, right);
    m->pos = *eye;
    m->identity = 0;
    BaFrameMarkDirty(viewer->eye);

    if (!BaCameraBeginRender(viewer->camera)) return 0;
    // The z-buffer cleared, then the picture to the sky colour.
    BaRasterPushTarget(viewer->depth);
    BaRasterClear(0);
    BaRasterPopTarget();
    BaRasterClear(BaColourToPixel(&viewer->sky, 0));
    BaPipelineBeginUpdate(viewer->camera);
    BaDevice* device = BaDeviceGetBlock();
    if (viewer->backdrop) {
        // Round the camera, unlit, behind everything.
        BaMatrix* b = BaFrameGetMatrix(viewer->backdrop->frame);
        b->pos = *eye;
        BaFrameMarkDirty(viewer->backdrop->frame);
        BaPipelineSetConstantColour(255, 255, 255);
        BaPipelineEnableConstantColour();
        if (device->RenderStateSet) device->RenderStateSet(baRENDERSTATEZWRITEENABLE, 0);
        BaClumpRender(viewer->backdrop);
        if (device->RenderStateSet) device->RenderStateSet(baRENDERSTATEZWRITEENABLE, 1);
        BaPipelineDisableConstantColour();
    }
    BaCameraRenderWorld(viewer->camera);
    BaSceneEnd();
    BaCameraEndRender(viewer->camera);
    return 1;
}

int KtViewerShow(KtViewer* viewer) {
    if (!viewer) return 0;
    return BaDeviceSendRequest(BaDeviceGetCurrent(), baDEVICEFLIP, nullptr, nullptr, 0) != 0;
}

BaImage* KtViewerGrab(KtViewer* viewer) {
    if (!viewer) return nullptr;
    BaImage* image = BaImageCreate(ktVIEWERWIDTH, ktVIEWERHEIGHT, 32);
    if (!image) return nullptr;
    if (!BaImageCreatePixels(image) || !BaImageCopyFromRaster(image, viewer->target, 0)) {
        BaImageDestroy(image);
        return nullptr;
    }
    return image;
}

int KtViewerGetSkyColour(const KtViewer* viewer, uint8_t rgb[3]) {
    if (!viewer) return 0;
    rgb[0] = viewer->sky.red;
    rgb[1] = viewer->sky.green;
    rgb[2] = viewer->sky.blue;
    return 1;
}
