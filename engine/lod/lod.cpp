// Level of detail: the distance table and the selection for an atomic.

#include "engine/lod/lod.h"

#include <cmath>

#include "engine/atomics/atomics.h"
#include "engine/frames/frames.h"
#include "engine/geometry/geometry.h"
#include "engine/maths/maths.h"

namespace {

constexpr float kDefaultRange = 10.0f;

// The level of an entry as an index into the geometry slots; levels are
// only ever stored by BaLodSetLevel (0-7), the mask keeps a record filled
// by other means inside the slots.
BaGeometry* geometryOfEntry(const BaLod* lod, int32_t entry) {
    return lod->geometries[lod->levels[entry] & (baLODLEVELS - 1)];
}

}  // namespace

int BaLodInit(BaLod* lod) {
    if (!lod) return 0;
    lod->range = kDefaultRange;
    lod->scale = float(baLODENTRIES) / kDefaultRange;
    for (int8_t& level : lod->levels) level = 0;
    for (BaGeometry*& geometry : lod->geometries) geometry = nullptr;
    return 1;
}

int BaLodSetRange(BaLod* lod, float range) {
    if (!lod || !std::isfinite(range) || !(range > 0.0f)) return 0;
    lod->range = range;
    lod->scale = float(baLODENTRIES) / range;
    return 1;
}

int BaLodSetLevel(BaLod* lod, float start, float end, int32_t level, BaGeometry* geometry) {
    if (!lod || !(start >= 0.0f) || !(start < end) || !(end <= 1.0f)) return 0;
    if (level < 0 || level >= baLODLEVELS) return 0;
    const int32_t first = BaFloatToInt(start * float(baLODENTRIES) + 0.5f);
    const int32_t last = BaFloatToInt(end * float(baLODENTRIES) + 0.5f);
    for (int32_t i = first; i < last; ++i) lod->levels[i] = int8_t(level);
    lod->geometries[level] = geometry;
    if (end == 1.0f)
        for (int32_t higher = level + 1; higher < baLODLEVELS; ++higher) lod->geometries[higher] = geometry;
    return 1;
}

int BaLodSelect(BaAtomic* atomic, const BaLod* lod, BaFrame* camera) {
    if (!atomic || !lod || !camera || !atomic->object.frame) return 0;
    const BaMatrix* object = BaFrameGetWorldMatrix(atomic->object.frame);
    const BaMatrix* view = BaFrameGetWorldMatrix(camera);
    const BaVector offset{object->pos.x - view->pos.x, object->pos.y - view->pos.y, object->pos.z - view->pos.z};
    const float distance = offset.x * view->at.x + offset.y * view->at.y + offset.z * view->at.z;
    int32_t entry = BaFloatToInt(distance * lod->scale);
    if (entry >= baLODENTRIES - 1) return BaAtomicSetGeometryKeepLinks(atomic, geometryOfEntry(lod, baLODENTRIES - 1));
    if (entry < 0) entry = 0;
    BaGeometry* candidate = geometryOfEntry(lod, entry);
    if (!candidate) return BaAtomicSetGeometryKeepLinks(atomic, nullptr);
    const BaGeometry* current = atomic->geometry;
    // Coming nearer from a coarser geometry (or from none): the next entry.
    if (!current || current->numTriangles < candidate->numTriangles) candidate = geometryOfEntry(lod, entry + 1);
    return BaAtomicSetGeometryKeepLinks(atomic, candidate);
}
