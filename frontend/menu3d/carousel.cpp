/*
 * Sets models out on a ring, turns the selected one to the front, pushes it outwards, spins it,
 * and draws the ring with its own camera into the caller's rasters. Each slot has a matrix in ring
 * coordinates; turns and raises change that matrix first and then copy it, less the world's
 * origin, into the frames of the slot's model and alternate. Selecting only sets a turn rate or
 * jumps; the render call carries the motion on by the elapsed time it is given. The spin exists
 * only in the shown model's frame, so a full copy from the slot matrix wipes it out.
 */
#include "frontend/menu3d/carousel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/frames/frames.h"
#include "engine/geometry/geometry.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/pipeline/pipeline.h"
#include "engine/worlds/worlds.h"
#include "world/track/clumps.h"

namespace {

constexpr BaVector kXAxis = {1.0f, 0.0f, 0.0f};
constexpr BaVector kYAxis = {0.0f, 1.0f, 0.0f};
constexpr float kDegreesPerRadian = 57.295780490442965f;
constexpr float kTwoPi = 6.283185307179586f;

// Overwritten each time a model is centred, so it tells only about the latest one.
BaVector gLastCentringOffset = {0.0f, 0.0f, 0.0f};

BaVector origin(const KvCarousel* c) {
    const BaVector* o = BaWorldGetOrigin(c->world);
    return o ? *o : BaVector{0.0f, 0.0f, 0.0f};
}

// Copies a carousel-coordinate matrix into a model's frame.
void toFrame(const KvCarousel* c, BaClump* model, const BaMatrix* slot, bool positionOnly) {
    if (!model || !model->frame) return;
    BaMatrix* m = BaFrameGetMatrix(model->frame);
    const BaVector o = origin(c);
    // A position-only copy leaves the frame's rotation, and with it the spin, as it is. A full
    // copy puts the slot's own orientation back.
    if (!positionOnly) {
        *m = *slot;
    }
    m->pos = {slot->pos.x - o.x, slot->pos.y - o.y, slot->pos.z - o.z};
    m->identity = 0;
    m->changed = 1;
    BaFrameMarkDirty(model->frame);
}

void setState(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet) device->RenderStateSet(state, value);
}
intptr_t getState(int32_t state) {
    BaDevice* device = BaDeviceGetBlock();
    intptr_t value = 0;
    if (device && device->RenderStateGet) device->RenderStateGet(state, &value);
    return value;
}

bool inWorld(const KvCarousel* c, BaClump* clump) { return clump && clump->world && clump->world == c->world; }

void lookAt(BaMatrix* m, const BaVector& target) {
    BaVector at = {target.x - m->pos.x, target.y - m->pos.y, target.z - m->pos.z};
    BaVectorNormalise(&at, &at);
    // Horizontal and at right angles to the view, so the camera never rolls. A view straight up or
    // down would make this vector zero; placeCamera looks along -z, which gives right = (-1, 0, 0)
    // and up = (0, 1, 0).
    BaVector right = {at.z, 0.0f, -at.x};
    BaVectorNormalise(&right, &right);
    const BaVector up = {at.y * right.z - at.z * right.y, at.z * right.x - at.x * right.z,
                         at.x * right.y - at.y * right.x};
    m->right = right;
    m->up = up;
    m->at = at;
    m->identity = 0;
    m->changed = 1;
}

// Has to follow any change of radius, tilt, height, distance or offset, because the frame is built
// from them only here. With the starting values the camera stands at (0, 2, 15), which is 5 in
// front of the front slot at z = 10, and looks back at the ring.
void placeCamera(KvCarousel* c) {
    BaMatrix* m = BaFrameGetMatrix(c->cameraFrame);
    BaMatrixSetIdentity(m);
    const BaVector o = origin(c);
    const BaVector position = {c->cameraOffset, c->cameraHeight, c->radius + c->cameraDistance};
    m->pos = position;
    lookAt(m, {position.x, position.y, position.z - 1.0f});
    BaMatrixRotate(m, &kXAxis, c->tilt, baCOMBINEPRECONCAT);
    m->pos = {position.x - o.x, position.y - o.y, position.z - o.z};
    m->changed = 1;
    BaFrameMarkDirty(c->cameraFrame);
}

float vectorAngleCos(const BaVector& a, const BaVector& b) {
    const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    const float lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    // A vector without length counts as pointing the right way, which gives an angle of 0 and
    // avoids a division by zero. The clamps below keep rounding errors from pushing acos out of
    // its range.
    if (la == 0.0f || lb == 0.0f) return 1.0f;
    float cosine = (a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb);
    if (cosine > 1.0f) cosine = 1.0f;
    if (cosine < -1.0f) cosine = -1.0f;
    return cosine;
}

// Turns all slots by angle degrees about the ring's vertical axis. Rotating after the slot's own
// transform moves its position along the ring as well as its facing.
void turn(KvCarousel* c, float angle) {
    for (int32_t k = 0; k < c->count; ++k) {
        BaMatrix* slot = c->slotMatrix[k];
        if (!slot) continue;
        BaMatrixRotate(slot, &kYAxis, angle, baCOMBINEPOSTCONCAT);
        toFrame(c, c->model[k], slot, false);
        toFrame(c, c->alternate[k], slot, false);
    }
}

void nudge(KvCarousel* c) {
    if (c->count < 1 || c->selected < 0 || c->selected >= c->count) return;
    const BaMatrix* slot = c->slotMatrix[c->selected];
    if (!slot) return;
    // Creeps the selected slot towards the front by 1 / radius degrees per call, 0.1 for a radius
    // of 10, regardless of the elapsed time. It stops once the slot is within about 0.57 degrees,
    // whose cosine is 0.99995, and acts only on the side from which a positive turn leads to the
    // front.
    if (slot->at.z < 0.99995f && slot->at.x <= 0.0f) turn(c, 1.0f / c->radius);
}

// Hides by a flag on the atomics and leaves the clump in its world, so KvCarouselGetClump still
// finds a hidden model.
void clumpSetVisible(BaClump* clump, bool visible) {
    if (!clump) return;
    for (BaAtomic* a = BaClumpGetFirstAtomic(clump); a; a = BaClumpGetNextAtomic(clump, a)) {
        const uint8_t flags = BaAtomicGetFlags(a);
        BaAtomicSetFlags(a, visible ? uint8_t(flags | baATOMICDRAWN) : uint8_t(flags & ~baATOMICDRAWN));
    }
}

// Sets all slots first and then the selected one, so it can be called after any change of mode or
// selection. The alternates are treated like the models, whichever of the two is in the world.
void showSingle(KvCarousel* c) {
    for (int32_t k = 0; k < c->count; ++k) {
        clumpSetVisible(c->model[k], !c->single);
        clumpSetVisible(c->alternate[k], !c->single);
    }
    if (c->single && c->selected >= 0 && c->selected < c->count) {
        clumpSetVisible(c->model[c->selected], true);
        clumpSetVisible(c->alternate[c->selected], true);
    }
}

void clumpBounds(BaClump* clump, BaVector* minimum, BaVector* maximum) {
    *minimum = {1e30f, 1e30f, 1e30f};
    *maximum = {-1e30f, -1e30f, -1e30f};
    for (BaAtomic* a = BaClumpGetFirstAtomic(clump); a; a = BaClumpGetNextAtomic(clump, a)) {
        const BaGeometry* g = a->geometry;
        if (!g || g->numMorphTargets < 1 || !g->morphTargets[0].vertices) continue;
        for (int32_t i = 0; i < g->numVertices; ++i) {
            const BaVector& v = g->morphTargets[0].vertices[i];
            minimum->x = std::fmin(minimum->x, v.x);
            minimum->y = std::fmin(minimum->y, v.y);
            minimum->z = std::fmin(minimum->z, v.z);
            maximum->x = std::fmax(maximum->x, v.x);
            maximum->y = std::fmax(maximum->y, v.y);
            maximum->z = std::fmax(maximum->z, v.z);
        }
    }
}

// Moves the vertices and not the frame, so that the frame's origin, about which the model spins,
// lies in its middle. A model reaching from x = -1 to 3 is shifted by -1. The box is measured
// before the rotation by angle.
void clumpCentre(BaClump* clump, float angle, bool keepVertical) {
    BaVector minimum, maximum;
    clumpBounds(clump, &minimum, &maximum);
    BaVector offset = {0.0f, 0.0f, 0.0f};
    if (minimum.x <= maximum.x) {
        offset = {-0.5f * (minimum.x + maximum.x), -0.5f * (minimum.y + maximum.y), -0.5f * (minimum.z + maximum.z)};
    }
    if (keepVertical) offset.y = 0.0f;
    _kvCarouselClumpTransform(clump, &offset, angle);
    gLastCentringOffset = offset;
}

// Accepts null, so both clumps of a slot can be passed without a test. The geometries go first,
// while the clump can still lead to them.
void clumpDestroy(BaClump* clump) {
    if (!clump) return;
    BaWorldRemoveClump(clump);
    BaClumpDestroyGeometries(clump);
    BaClumpDestroy(clump);
}

// Drops the part on frame id 6 (a headlight beam): its frame, its atomic
// and the atomic's geometry. 1 when the model had one. Only a leaf frame
// below the root that holds nothing but one of the clump's atomics is a
// beam: anything else on it would be left hanging on a destroyed frame.
bool removeBeam(BaClump* clump) {
    BaFrame* frame = clump->frame ? BaFrameFindById(clump->frame, 6) : nullptr;
    if (!frame || frame == clump->frame || frame->firstChild) return false;
    BaFrameObject* object = BaFrameGetFirstObject(frame);
    if (!object || object->type != baOBJECTATOMIC || BaFrameGetNextObject(frame, object)) return false;
    // The cast holds only because the type was tested just above.
    BaAtomic* atomic = reinterpret_cast<BaAtomic*>(object);
    if (atomic->clump != clump) return false;
    // The atomic is taken off the frame before the frame is destroyed, so that it does not keep a
    // pointer to it.
    _baFrameDetachObject(&atomic->object);
    BaFrameRemoveChild(frame);
    BaFrameDestroy(frame);
    // Remembered here because the atomic's own pointer is cleared below, before the geometry is
    // destroyed.
    BaGeometry* geometry = atomic->geometry;
    BaClumpRemoveAtomic(clump, atomic);
    BaAtomicSetGeometry(atomic, nullptr);
    if (geometry) BaGeometryDestroy(geometry);
    BaAtomicDestroy(atomic);
    return true;
}

bool select(KvCarousel* c, int32_t index, float duration) {
    if (index < 0 || index >= c->count) return false;
    // Asking again for the selected slot with a duration does not restart a turn under way. With a
    // duration of 0 the call goes on and snaps the slot to the front.
    if (index == c->selected && duration > 0.0f) {
        if (c->single) showSingle(c);
        return true;
    }
    // A selected slot shows its alternate and the others their model, so the old slot is changed
    // back before the selection moves.
    if (c->selected >= 0 && c->selected < c->count && c->alternate[c->selected]) {
        BaWorldRemoveClump(c->alternate[c->selected]);
        BaWorldAddClump(c->world, c->model[c->selected]);
    }
    c->selected = index;
    // Reads c->selected, so it must come after the assignment above.
    const float angle = _kvCarouselSelectedAngle(c);
    if (duration > 0.0f && !c->single) {
        // The sign gives the direction: 90 degrees over a duration of 0.5 make a rate of 180. The
        // render call ends the turn when the slot reaches the front. Single mode has no visible
        // ring to turn and jumps.
        c->turnRate = angle / duration;
    } else {
        c->turnRate = 0.0f;
        turn(c, angle);
    }
    if (c->alternate[index]) {
        BaWorldRemoveClump(c->model[index]);
        BaWorldAddClump(c->world, c->alternate[index]);
    }
    if (c->single) showSingle(c);
    return true;
}

}  // namespace

void _kvCarouselClumpTransform(BaClump* model, const BaVector* offset, float angle) {
    if (!model) return;
    BaMatrix m;
    BaMatrixSetIdentity(&m);
    BaMatrixTranslate(&m, offset, baCOMBINEREPLACE);
    // Applied after the translation, so the model turns about the point that the offset has moved
    // to the origin. The geometry itself is changed, so repeated calls add up.
    BaMatrixRotate(&m, &kXAxis, angle, baCOMBINEPOSTCONCAT);
    for (BaAtomic* a = BaClumpGetFirstAtomic(model); a; a = BaClumpGetNextAtomic(model, a))
        if (a->geometry) BaGeometryTransform(a->geometry, &m);
}

BaVector _kvCarouselLastCentringOffset() { return gLastCentringOffset; }

void _kvPathFolder(const char* fileName, char* folder, uint32_t size) {
    if (!folder || size == 0) return;
    const size_t n = fileName ? std::strlen(fileName) : 0;
    size_t cut = 0;
    if (n >= 2) {
        // Starts at the last character but one, so a backslash at the very end is not taken as the
        // cut: "a\b\" gives "a\". Forward slashes do not count as separators.
        for (size_t i = n - 1; i-- > 0;) {
            if (fileName[i] == '\\') {
                cut = i + 1;
                break;
            }
        }
    }
    // A name without a folder, or a folder that does not fit together with its terminator, becomes
    // the current folder; it is never cut short.
    if (cut == 0 || cut >= size) {
        std::snprintf(folder, size, ".\\");
        return;
    }
    std::memcpy(folder, fileName, cut);
    folder[cut] = '\0';
}

// The turn in degrees that would bring the selected slot to the front, or 0 without a valid
// selection. A slot standing 30 degrees round has at = (0.5, 0, 0.866) and right.z = -0.5, so the
// result is -30. acos alone gives no sign, hence the look at right.z.
float _kvCarouselSelectedAngle(const KvCarousel* c) {
    if (!c || c->count < 1 || c->selected < 0 || c->selected >= c->count || !c->slotMatrix[c->selected])
        return 0.0f;
    const BaMatrix* slot = c->slotMatrix[c->selected];
    const BaVector at = {slot->at.x, 0.0f, slot->at.z};
    const float angle = std::acos(vectorAngleCos({0.0f, 0.0f, 1.0f}, at)) * kDegreesPerRadian;
    return slot->right.z < 0.0f ? -angle : angle;
}

KvCarousel* KvCarouselCreate(BaRaster* raster, BaRaster* zRaster, float size) {
    // Written as a negation so that NaN is refused as well. The z raster may be null; the render
    // then switches depth testing off.
    if (!raster || !(size > 0.0f)) return nullptr;
    auto* c = static_cast<KvCarousel*>(BaMemoryAllocate(sizeof(KvCarousel)));
    if (!c) return nullptr;
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    BaBox box;
    box.maximum = {size, size, size};
    box.minimum = {-size, -size, -size};
    c->world = BaWorldCreate(&box);
    // Each creation depends on the one before it, so the test of the frame covers all three, and
    // the failure branch frees just what exists.
    c->camera = c->world ? BaCameraCreate() : nullptr;
    c->cameraFrame = c->camera ? BaFrameCreate() : nullptr;
    if (!c->cameraFrame) {
        if (c->camera) BaCameraDestroy(c->camera);
        if (c->world) BaWorldDestroy(c->world);
        BaMemoryFree(c);
        return nullptr;
    }
    BaCameraSetNearClipPlane(c->camera, 1.0f);
    BaCameraSetFarClipPlane(c->camera, 3000.0f);
    BaCameraSetFrame(c->camera, c->cameraFrame);
    BaCameraSetRaster(c->camera, raster);
    BaCameraSetZRaster(c->camera, zRaster);
    BaCameraSetViewWindow(c->camera, 1.33f, 1.0f);
    BaWorldAddCamera(c->world, c->camera);
    // These have to be set before placeCamera, which reads the radius, tilt, height and distance.
    c->raiseSpeed = 3.0f;
    c->radius = 10.0f;
    c->spacing = 0.5f;
    c->raise = 3.0f;
    c->spin = 40.0f;
    c->tilt = 20.0f;
    c->cameraHeight = 2.0f;
    c->cameraDistance = 5.0f;
    placeCamera(c);
    return c;
}

int KvCarouselDestroy(KvCarousel* c) {
    if (!c) return 0;
    for (int32_t k = 0; k < c->count; ++k) {
        // Only clumps that the carousel read from a file itself are destroyed; those handed to
        // KvCarouselAddClump are not, nor are the rasters.
        if (c->owned[k]) {
            clumpDestroy(c->model[k]);
            clumpDestroy(c->alternate[k]);
        }
        if (c->slotMatrix[k]) BaMatrixDestroy(c->slotMatrix[k]);
        c->model[k] = c->alternate[k] = nullptr;
        c->slotMatrix[k] = nullptr;
        c->owned[k] = 0;
    }
    c->count = 0;
    BaWorldRemoveCamera(c->camera);
    BaCameraDestroy(c->camera);
    BaFrameDestroy(c->cameraFrame);
    BaWorldDestroy(c->world);
    BaMemoryFree(c);
    return 1;
}

int32_t KvCarouselAddClump(KvCarousel* c, BaClump* model, BaClump* alternate) {
    if (!c || !model || c->count >= kvCAROUSELMAXSLOTS) return -1;
    const int32_t k = c->count;
    BaMatrix* slot = BaMatrixCreate(0);
    if (!slot) return -1;
    if (k == 0) {
        const BaVector front = {0.0f, 0.0f, c->radius};
        BaMatrixTranslate(slot, &front, baCOMBINEREPLACE);
    } else {
        *slot = *c->slotMatrix[k - 1];
        // The spacing is a length along the ring: 0.5 on a radius of 10 is 0.5 / 62.83 * 360 =
        // 2.86 degrees. The new slot starts from its predecessor's matrix, so it fits a ring that
        // has already turned. A later change of spacing does not move slots that are already in.
        BaMatrixRotate(slot, &kYAxis, c->spacing / (kTwoPi * c->radius) * 360.0f, baCOMBINEPOSTCONCAT);
    }
    slot->changed = 1;
    // Only the model enters the world. The alternate waits outside until its slot is selected, but
    // its frame is kept in step from the start.
    BaWorldAddClump(c->world, model);
    c->model[k] = model;
    c->alternate[k] = alternate;
    c->slotMatrix[k] = slot;
    toFrame(c, model, slot, false);
    toFrame(c, alternate, slot, false);
    c->owned[k] = 0;
    c->count = k + 1;
    return k;
}

int32_t KvCarouselAddFile(KvCarousel* c, const char* fileName, int32_t withAlternate, const char* imageFolder,
                          float angle) {
    if (!c || !fileName || c->count >= kvCAROUSELMAXSLOTS) return -1;
    // The image path is global, so it is copied here and put back on each way out once it has been
    // changed.
    const std::string savedPath = BaImageGetPath() ? BaImageGetPath() : "";
    char folder[260];
    if (imageFolder) std::snprintf(folder, sizeof folder, "%s", imageFolder);
    else _kvPathFolder(fileName, folder, sizeof folder);
    BaImageSetPath(folder);

    BaClump* model = ZrClumpRead(fileName);
    if (!model) {
        BaImageSetPath(savedPath.c_str());
        return -1;
    }
    const bool beam = removeBeam(model);
    // A model that had a beam is centred only sideways and in depth and keeps its height.
    clumpCentre(model, angle, beam);
    BaClump* alternate = nullptr;
    if (withAlternate) {
        // A second read, so the alternate keeps its beam and the coordinates of the file, unlike
        // the model.
        alternate = ZrClumpRead(fileName);
        if (!alternate) {
            clumpDestroy(model);
            BaImageSetPath(savedPath.c_str());
            return -1;
        }
    }
    BaImageSetPath(savedPath.c_str());
    const int32_t k = KvCarouselAddClump(c, model, alternate);
    // A refused slot has taken nothing over, so both clumps are still this function's to destroy.
    if (k < 0) {
        clumpDestroy(model);
        clumpDestroy(alternate);
        return -1;
    }
    c->owned[k] = 1;
    return k;
}

int KvCarouselSet(KvCarousel* c, int32_t command, int32_t integer, float value) {
    if (!c) return 0;
    switch (command) {
    case kvCAROUSELRADIUS:
        if (!(value > 0.0f)) return 0;  // the slot spacing divides by it
        c->radius = value;
        placeCamera(c);
        return 1;
    case kvCAROUSELSPACING: c->spacing = value; return 1;
    case kvCAROUSELRAISE:
        // The speed follows the height, so a full raise lasts one unit of time whatever its size.
        c->raise = value;
        c->raiseSpeed = value;
        return 1;
    case kvCAROUSELSPIN: c->spin = value; return 1;
    case kvCAROUSELTILT:
        c->tilt = value;
        placeCamera(c);
        return 1;
    case kvCAROUSELHEIGHT:
        c->cameraHeight = value;
        placeCamera(c);
        return 1;
    case kvCAROUSELDISTANCE:
        c->cameraDistance = value;
        placeCamera(c);
        return 1;
    // Here value is the duration of the turn; 0 or less jumps.
    case kvCAROUSELSELECT: return select(c, integer, value) ? 1 : 0;
    case kvCAROUSELFARCLIP: return BaCameraSetFarClipPlane(c->camera, value);
    case kvCAROUSELSINGLE:
        c->single = integer ? 1 : 0;
        showSingle(c);
        return 1;
    case kvCAROUSELOFFSET:
        c->cameraOffset = value;
        placeCamera(c);
        return 1;
    default: return 0;  // the clump (9) is only read
    }
}

// Returns whichever clump of the slot is in the carousel's world, which is the one being drawn, or
// null when neither is.
BaClump* KvCarouselGetClump(KvCarousel* c, int32_t slot) {
    if (!c || slot < 0 || slot >= c->count) return nullptr;
    if (inWorld(c, c->model[slot])) return c->model[slot];
    if (inWorld(c, c->alternate[slot])) return c->alternate[slot];
    return nullptr;
}

int KvCarouselGet(KvCarousel* c, int32_t command, int32_t* integer, float* value) {
    if (!c) return 0;
    if (command >= kvCAROUSELRADIUS && command <= kvCAROUSELDISTANCE) {
        if (!value) return 0;
        // Indexed by command - 1, so the seven float commands must keep the numbers 1 to 7 in this
        // order.
        const float values[7] = {c->radius, c->spacing,     c->raise,         c->spin,
                                 c->tilt,   c->cameraHeight, c->cameraDistance};
        *value = values[command - 1];
        return 1;
    }
    if (!integer) return 0;
    switch (command) {
    case kvCAROUSELSELECT: *integer = c->selected; return 1;
    case kvCAROUSELCLUMP:
        // For this command integer is an input, the slot number, and is only checked against the
        // range.
        if (*integer < 0 || *integer >= c->count) return 0;
        return 1;  // the clump itself: KvCarouselGetClump
    case kvCAROUSELSINGLE: *integer = int32_t(c->single); return 1;
    default: return 0;  // far clip and offset are only set
    }
}

int KvCarouselRender(KvCarousel* c, float t) {
    if (!c) return 0;
    if (c->turnRate != 0.0f) {
        const float a0 = _kvCarouselSelectedAngle(c);
        turn(c, c->turnRate * t);
        const float a1 = _kvCarouselSelectedAngle(c);
        // A change of sign means that the slot has reached or passed the front. With 5 degrees
        // left and a step of 8 the new angle is -3, and turning by that last -3 lands it exactly.
        if (a0 * a1 <= 0.0f) {
            c->turnRate = 0.0f;
            turn(c, a1);
        }
    } else {
        nudge(c);
    }

    // With a raise of 0 the distances are left alone altogether, even for a slot that is still
    // out.
    if (c->raise != 0.0f) {
        const float step = c->raiseSpeed * t;
        for (int32_t k = 0; k < c->count; ++k) {
            BaMatrix* slot = c->slotMatrix[k];
            if (!slot) continue;
            const float d = std::sqrt(slot->pos.x * slot->pos.x + slot->pos.y * slot->pos.y + slot->pos.z * slot->pos.z);
            // With a radius of 10 and a raise of 3 the selected slot heads for 13 and the others
            // for 10. fmin cuts the last step, so they stop there without swinging past.
            const float target = k == c->selected ? c->radius + c->raise : c->radius;
            float move = 0.0f;
            if (target < d) move = -std::fmin(step, d - target);
            else if (target > d) move = std::fmin(step, target - d);
            if (move == 0.0f) continue;
            const BaVector step3 = {0.0f, 0.0f, move};
            // Moves along the slot's own z axis, which points outwards from the ring's centre.
            BaMatrixTranslate(slot, &step3, baCOMBINEPRECONCAT);
            toFrame(c, c->model[k], slot, true);
            toFrame(c, c->alternate[k], slot, true);
        }
    }

    if (c->spin != 0.0f && c->selected >= 0 && c->selected < c->count) {
        BaClump* model = KvCarouselGetClump(c, c->selected);
        if (model && model->frame) {
            // Turns the model about its own vertical axis, in the frame only; at 40 degrees per
            // unit of time a full turn takes 9. The slot matrix stays unspun, so the angle to the
            // front can still be measured from it.
            BaMatrixRotate(BaFrameGetMatrix(model->frame), &kYAxis, c->spin * t, baCOMBINEPRECONCAT);
            BaFrameMarkDirty(model->frame);
        }
    }

    // Saved and put back after the drawing, because whoever drew before may count on these states.
    const intptr_t shade = getState(baRENDERSTATESHADEMODE);
    const intptr_t texture = getState(baRENDERSTATETEXTURERASTER);
    const intptr_t alpha = getState(baRENDERSTATEVERTEXALPHA);
    setState(baRENDERSTATESHADEMODE, baSHADEMODEGOURAUD);
    setState(baRENDERSTATETEXTURERASTER, 0);
    setState(baRENDERSTATEVERTEXALPHA, 1);
    // Depth testing follows the presence of a z raster and is set anew in each call.
    const intptr_t z = BaCameraGetZRaster(c->camera) ? 1 : 0;
    setState(baRENDERSTATEZWRITEENABLE, z);
    setState(baRENDERSTATEZENABLE, z);
    // When the camera cannot begin, nothing is drawn, but the states are still restored and the
    // result is 1 all the same.
    if (BaCameraBeginRender(c->camera)) {
        BaPipelineBeginUpdate(c->camera);
        BaCameraRenderWorld(c->camera);
        BaSceneEnd();
        BaCameraEndRender(c->camera);
    }
    setState(baRENDERSTATESHADEMODE, shade);
    setState(baRENDERSTATETEXTURERASTER, texture);
    setState(baRENDERSTATEVERTEXALPHA, alpha);
    return 1;
}

int KvCarouselCopyPose(KvCarousel* d, const KvCarousel* s) {
    // Slots are matched by index, so both carousels must hold the same number.
    if (!d || !s || d->count != s->count) return 0;
    for (int32_t k = 0; k < s->count; ++k) {
        if (!d->slotMatrix[k] || !s->slotMatrix[k]) continue;
        *d->slotMatrix[k] = *s->slotMatrix[k];
        toFrame(d, d->model[k], d->slotMatrix[k], false);
        toFrame(d, d->alternate[k], d->slotMatrix[k], false);
    }
    // The spin is not in the slot matrices, so the frame of the model shown in the selected slot
    // is copied too. Each carousel uses its own selection, which is not copied. The const_cast is
    // harmless because the lookup changes nothing.
    BaClump* from = KvCarouselGetClump(const_cast<KvCarousel*>(s), s->selected);
    BaClump* to = KvCarouselGetClump(d, d->selected);
    if (from && to && from->frame && to->frame) {
        BaMatrix* m = BaFrameGetMatrix(to->frame);
        *m = *BaFrameGetMatrix(from->frame);
        const BaVector so = origin(s), dO = origin(d);
        // Goes from one world's origin to the other's: 4 with a source origin of 1 is 5 on the
        // ring, and 2 with a destination origin of 3.
        m->pos = {m->pos.x + so.x - dO.x, m->pos.y + so.y - dO.y, m->pos.z + so.z - dO.z};
        m->changed = 1;
        BaFrameMarkDirty(to->frame);
    }
    // Ends a turn of the destination's own, which would otherwise carry it away from the copied
    // pose at the next render.
    d->turnRate = 0.0f;
    return 1;
}
