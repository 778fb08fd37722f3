/*
 * Keeps the list of bike descriptions, reads each one's physics, smoke and collision data, and
 * makes the bikes drawn in a race. A description's models are not read with it: the first instance
 * wanted builds a template from the level models, and each instance is a clone of that template.
 * Geometries and materials are shared through the description, so every draw first picks a level
 * and then writes the bike's own light levels into the material. ZrBikeDescOpen has to run before
 * any instance is made, as it sets up the common shadow grid, and instances keep a pointer to
 * their description.
 */
#include "world/bikes/bikes.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/core/debug.h"
#include "engine/database/database.h"
#include "engine/database/database_csv.h"
#include "engine/geometry/geometry.h"
#include "engine/images/images.h"
#include "engine/lights/lights.h"
#include "engine/memory/memory.h"
#include "engine/render/colourstream.h"
#include "engine/render/render.h"
#include "engine/render/rendernode.h"
#include "engine/renderer/renderer.h"
#include "engine/storage/compoundfs.h"
#include "race/app/app.h"
#include "race/bike/bike.h"
#include "world/descriptions/namesound.h"
#include "world/track/clumps.h"

// Names by index in the physics block. Null entries hold the place of words without a name so that
// the later ones keep their index; whoever walks the table has to expect them.
const char* const zrgBikePhysicsNames[zrBIKEPHYSICSWORDS] = {
    "Gravity",
    "Wheel Seperation",
    "Front Coeff Restitution",
    "Back Coeff Restitution",
    nullptr,
    nullptr,
    nullptr,
    "Front Break Torque",
    "Back Break Torque",
    "Front static Friction coeff",
    "Front dynamic Friction coeff",
    "Back static Friction coeff",
    "Back dynamic Friction coeff",
    "Engine Friction (damping)",
    "Engine MOI",
    "Engine Max Revs",
    "Engine Torque",
    "Engine Gear1",
    "Engine Gear2",
    "Engine Gear3",
    "Engine Gear4",
    "Engine Gear5",
    "Engine Gear6",
    "Gear Final Ratio",
    "Gear Up rotation theshold",
    "Gear Up Rev point",
    "Gear Down rotation theshold",
    "Gear Down Rev point",
    "Spring strength",
    "Spring damping",
    "Suspension Height",
    "Spring max",
    "Spring min",
    "Turning torque",
    nullptr,
    "Front Wheel Mass",
    "Front Wheel Radius",
    "Front Body Mass",
    "Back Wheel Mass",
    "Back Wheel Radius",
    "Back Body Mass",
    "Front Wheel Turn Speed",
    "Front Wheel Restore Speed",
    "Turbo Critical Speed",
    "Turbo Force",
    "Turbo Kick",
};

namespace {

// Both stay zeroed until ZrBikeDescOpen fills them. The grid is one object used by the shadows of
// all bikes.
ZrDescList gBikes{};
KvShadowGrid gBikeGrid{};

// Part colours by part id (the specular colour of the part's materials; 0
// switches their lighting off).
constexpr float kPartColours[zrBIKEPARTS][3] = {
    {0.0f, 0.0f, 0.0f}, {0.4f, 0.4f, 0.4f}, {0.4f, 0.4f, 0.4f}, {0.1f, 0.1f, 0.1f},
    {0.4f, 0.4f, 0.4f}, {0.1f, 0.1f, 0.1f}, {0.0f, 0.0f, 0.0f},
};
// Where levels 0 to 3 end, as fractions of the range, by part id; level 4
// runs to 1.0.
constexpr float kLevelEnds[zrBIKEPARTS][4] = {
    {0.08f, 0.1f, 0.15f, 0.2f},  {0.08f, 0.1f, 0.15f, 0.2f}, {0.05f, 0.1f, 0.15f, 0.2f},
    {0.05f, 0.1f, 0.18f, 0.2f},  {0.05f, 0.1f, 0.15f, 0.2f}, {0.05f, 0.1f, 0.18f, 0.2f},
    {0.05f, 0.1f, 0.15f, 0.2f},
};

// The headlight's place in bike space and its light.
constexpr BaVector kHeadlightPosition{0.0f, -0.4f, 9.0f};
constexpr float kHeadlightColour[3] = {1.0f, 1.0f, 0.0f};
constexpr float kHeadlightIntensity = 0.5f;
// Used twice on creation, for the light source and for the light's own radius, which have to stay
// equal.
constexpr float kHeadlightRadius = 7.0f;
constexpr float kHeadlightInnerRadius = 4.0f;
constexpr uint8_t kHeadlightKind = 3;

// The beam is see-through where its node vertices lie below this z.
constexpr float kBeamSolidBelow = 0.85f;
constexpr uint8_t kBeamAlpha = 128;

// Pairs a property name with the byte offset of its field, so that the table reader can fill a
// KvSmokeTemplate without knowing the type. The kind has to match what the field can take: four
// bytes for a real.
#define SMOKE(kind, name, field) {kind, name, uint32_t(offsetof(KvSmokeTemplate, field))}
const BaDbPropertyDesc kSmokeProperties[] = {
    SMOKE(BA_DB_PROPERTY_REAL, "Opacity", opacity),
    SMOKE(BA_DB_PROPERTY_REAL, "OpChange", opChange),
    SMOKE(BA_DB_PROPERTY_REAL, "PuffSize", puffSize),
    SMOKE(BA_DB_PROPERTY_REAL, "SizeChange", sizeChange),
    SMOKE(BA_DB_PROPERTY_REAL, "UpSpeed", upSpeed),
    SMOKE(BA_DB_PROPERTY_REAL, "LifePeriod", lifePeriod),
    SMOKE(BA_DB_PROPERTY_REAL, "ReproducePeriod", reproducePeriod),
    // Read as a real and truncated afterwards.
    SMOKE(BA_DB_PROPERTY_REAL, "NumPuffs", numPuffs),
    SMOKE(BA_DB_PROPERTY_REAL, "AirResist", airResist),
    SMOKE(BA_DB_PROPERTY_REAL, "PosRight", pos.x),
    SMOKE(BA_DB_PROPERTY_REAL, "PosUp", pos.y),
    SMOKE(BA_DB_PROPERTY_REAL, "PosAt", pos.z),
    SMOKE(BA_DB_PROPERTY_REAL, "Pos2Right", pos2.x),
    SMOKE(BA_DB_PROPERTY_REAL, "Pos2Up", pos2.y),
    SMOKE(BA_DB_PROPERTY_REAL, "Pos2At", pos2.z),
    SMOKE(BA_DB_PROPERTY_REAL, "VelRight", vel.x),
    SMOKE(BA_DB_PROPERTY_REAL, "VelUp", vel.y),
    SMOKE(BA_DB_PROPERTY_REAL, "VelAt", vel.z),
    SMOKE(BA_DB_PROPERTY_FLAG, "TwoPipes", twoPipes),
};
#undef SMOKE
// Stops the build when a row is added or lost without this count being looked at again.
static_assert(sizeof kSmokeProperties / sizeof kSmokeProperties[0] == 19);

// Valid because a ZrBikeDesc begins with its ZrDesc header; that member has to stay first.
ZrBikeDesc* bikeDesc(ZrDesc* desc) { return reinterpret_cast<ZrBikeDesc*>(desc); }

BaVector sub(BaVector a, BaVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector cross(BaVector a, BaVector b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
BaVector unitOr(BaVector a, BaVector fallback) {
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    // The negated comparison also catches a NaN length, and isfinite catches an overflow. {0, 3,
    // 4} has length 5 and gives {0, 0.6, 0.8}; two points that coincide give the fallback instead
    // of a division by zero.
    if (!(length > 1e-6f) || !std::isfinite(length)) return fallback;
    return {a.x / length, a.y / length, a.z / length};
}

void debugText(const char* text) { BaDebugPrint(BaDebugHandlerGet(0), "%s", text); }

// The first object of the frame when it is an atomic.
BaAtomic* frameAtomic(BaFrame* frame) {
    // A null frame is allowed, so the result of a failed search can be passed straight in. Only
    // the first object is looked at: an atomic attached behind something else is not found.
    BaFrameObject* object = frame ? BaFrameGetFirstObject(frame) : nullptr;
    return object && object->type == baOBJECTATOMIC ? reinterpret_cast<BaAtomic*>(object) : nullptr;
}

BaVector worldPosition(BaFrame* frame) { return BaFrameGetWorldMatrix(frame)->pos; }

// Copies the axes and position but not the source's flag. The identity flag has to be cleared, or
// a frame that was identity before would still be taken for one, and the frame marked dirty so
// that its world matrix is worked out again.
void setMatrix(BaFrame* frame, const BaMatrix& m) {
    BaMatrix* target = BaFrameGetMatrix(frame);
    target->right = m.right;
    target->up = m.up;
    target->at = m.at;
    target->pos = m.pos;
    target->identity = 0;
    BaFrameMarkDirty(frame);
}

void setIdentity(BaFrame* frame) {
    BaMatrix* target = BaFrameGetMatrix(frame);
    target->right = {1.0f, 0.0f, 0.0f};
    target->up = {0.0f, 1.0f, 0.0f};
    target->at = {0.0f, 0.0f, 1.0f};
    target->pos = {0.0f, 0.0f, 0.0f};
    target->identity = 1;
    BaFrameMarkDirty(frame);
}

// a x inverse(b).
BaMatrix relative(const BaMatrix& a, const BaMatrix& b) {
    // Gives the correction for a geometry whose frame changes from a to b: transformed by the
    // result and placed under b, it stands where it stood under a. With unrotated frames at z 5
    // and z 2 the result moves by 3, and 3 + 2 is 5 again.
    BaMatrix inverse{};
    BaMatrixInvert(&inverse, &b);
    BaMatrix out{};
    BaMatrixMultiply(&out, &a, &inverse);
    out.identity = 0;
    return out;
}

void collisionRead(ZrBikeDesc* desc) {
    // Set before anything can fail: a bike without a collision model is accepted and has no
    // spheres.
    desc->numCollisionSpheres = 0;
    // The 16 extra characters hold the file name put after the folder, with its terminator.
    char path[zrDESCFOLDERSIZE + 16];
    std::snprintf(path, sizeof path, "%scollisio.dff", desc->header.sFolder);
    BaClump* clump = ZrClumpRead(path);
    if (!clump) {
        debugText("Couldn't find collision information 'collisio.dff'");
        debugText(path);
        return;
    }
    if (!BaClumpGetFirstAtomic(clump)) debugText("No atomics in collision clump 'collisio.dff'");
    // Makes the world matrices below come from the frames as just read.
    BaFrameMarkDirty(clump->frame);
    // Visits direct children of the root, not deeper frames, and stops when the array is full;
    // children beyond that are left out.
    for (BaFrame* child = clump->frame ? BaFrameGetFirstChild(clump->frame) : nullptr;
         child && desc->numCollisionSpheres < zrBIKECOLLISIONSPHERES; child = BaFrameGetNextSibling(child)) {
        BaAtomic* atomic = frameAtomic(child);
        if (!atomic) continue;  // nothing to measure
        // The count grows only once an atomic is found, so the spheres lie without gaps. A centre
        // is the frame's position, not the middle of the geometry.
        const int32_t n = desc->numCollisionSpheres++;
        desc->collisionCentres[n] = worldPosition(child);
        desc->collisionRadii[n] = BaAtomicGetBoundingRadius(atomic);
    }
    ZrClumpDestroy(clump);
}

int physicsRead(ZrBikeDesc* desc) {
    // Words without a row stay zero.
    std::memset(desc->physics, 0, sizeof desc->physics);
    const BaDbTable* table = BaDatabaseFindTable(desc->database, "bikephysics");
    const BaDbColumn* value = table ? BaDbTableFindColumn(table, "value") : nullptr;
    const BaDbColumn* position = table ? BaDbTableFindColumn(table, "position") : nullptr;
    // The position has to be an integer column, but the value is judged by size alone, since its
    // four bytes are copied as they are, whatever their type.
    if (!value || !position || BaDbColumnGetSize(value) < 4 || BaDbColumnGetType(position) != BA_DB_INTEGER)
        return 0;
    for (const BaDbRow* row = BaDbTableGetFirstRow(table); row; row = BaDbTableGetNextRow(table, row)) {
        const void* v = BaDbRowGetValue(row, value);
        const void* p = BaDbRowGetValue(row, position);
        if (!v || !p) continue;
        int32_t word = 0;
        std::memcpy(&word, p, 4);
        // A position outside the block would write past it: the row is
        // left out.
        if (word < 0 || word >= zrBIKEPHYSICSWORDS) continue;
        // The bits go in unconverted, so a word is later read as whatever type the table stored.
        // When two rows give the same position, the later one wins.
        std::memcpy(&desc->physics[word], v, 4);
    }
    return 1;
}

int smokeRead(ZrBikeDesc* desc) {
    // Puts the defaults back first, so a property missing from the table does not keep a value
    // from an earlier read.
    desc->smoke = KvSmokeTemplate{};
    const BaDbTable* table = BaDatabaseFindTable(desc->database, "smoke data");
    if (!table) return 0;
    if (!BaDbTableToStruct(kSmokeProperties, int32_t(sizeof kSmokeProperties / sizeof kSmokeProperties[0]), table,
                           "property", "value", &desc->smoke))
        return 0;
    // At this point the integer field holds the bits of a real. They are taken out as a float and
    // converted, so 12.7 becomes 12. The limit lies just below 2 to the 31st, beyond which the
    // conversion to int32_t is undefined; NaN, infinities and larger values become 0.
    float puffs = 0.0f;
    std::memcpy(&puffs, &desc->smoke.numPuffs, 4);
    desc->smoke.numPuffs = std::isfinite(puffs) && std::fabs(puffs) < 2147483520.0f ? int32_t(puffs) : 0;
    return 1;
}

// Every loaded level model's geometry of the part transformed by the
// matrix.
void transformPart(ZrBikeDesc* desc, int32_t part, const BaMatrix& matrix) {
    // Changes the vertices in place, so it must run once for each change of a part's frame. Levels
    // that were not loaded are null and skipped. The template shares the geometries of level model
    // 2 and therefore follows without a call of its own.
    for (BaClump* model : desc->levelModels) {
        if (!model) continue;
        BaAtomic* atomic = frameAtomic(BaFrameFindById(model->frame, part));
        if (atomic && atomic->geometry) BaGeometryTransform(atomic->geometry, &matrix);
    }
}

// The template first (it shares the geometries of level model 2), then
// the level models with their geometries.
void freeModels(ZrBikeDesc* desc) {
    // Also used to back out of a build that failed halfway, so any of the pointers may be null
    // here.
    if (desc->model) BaClumpDestroy(desc->model);
    desc->model = nullptr;
    for (int32_t n = zrBIKELEVELMODELS - 1; n >= 0; --n) {
        ZrClumpDestroy(desc->levelModels[n]);
        desc->levelModels[n] = nullptr;
    }
    // The beam is a geometry of the models just freed, not something held separately.
    desc->beam = nullptr;
    // The level tables point into the same geometries; resetting them leaves no level that refers
    // to a freed one.
    for (BaLod& lod : desc->lods) {
        BaLodInit(&lod);
        BaLodSetRange(&lod, zrBIKELODRANGE);
    }
}

// The beam's first material loses its texture and is drawn through a pair
// with a colour stream: the material's diffuse colour, half see-through
// where the node's vertices lie low, invisible elsewhere.
void prepareBeam(BaGeometry* beam) {
    // Works on the first mesh group alone and expects it to be drawn with the geometry's first
    // material.
    BaInterface* material = ZrGeometryGetFirstMaterial(beam);
    BaInterface* found = nullptr;
    if (!material || !BaInterfaceQueryInterface(&beam->renderNode->object, baINTERFACEMESHNODE, &found)) return;
    BaMeshNode* node = reinterpret_cast<BaMeshNode*>(found);
    if (node->groups[0].material != material) return;  // wrapped already
    BaStdRenderMaterialSetTexture(material, nullptr);
    // Elements 3 to 5 are the diffuse colour. It is clamped before the cast because a byte would
    // wrap: 1.2 * 255 is 306, which has to become 255 and not 50.
    float lighting[12];
    BaStdRenderMaterialGetLighting(material, lighting);
    uint8_t colour[3];
    for (int k = 0; k < 3; ++k) {
        const int32_t byte = BaFloatToInt(lighting[3 + k] * 255.0f);
        colour[k] = uint8_t(byte < 0 ? 0 : byte > 255 ? 255 : byte);
    }
    const int32_t count = node->vertexCount;
    // Four bytes for each vertex, and room for one when there are none, so that a null result
    // means a failed allocation.
    auto* items = static_cast<uint8_t*>(BaMemoryAllocate(uint32_t(count > 0 ? count : 1) * 4u));
    BaInterface* stream = BaInterfaceCreate(BaColourStreamInit, sizeof(BaColourStream));
    BaInterface* pair = BaInterfaceCreate(BaPairRenderMaterialInit, sizeof(BaPairRenderMaterial));
    // All three pieces are made before the mesh is touched. On failure whatever was made is
    // dropped and the mesh keeps its plain material, by now without a texture.
    if (!items || !stream || !pair) {
        BaMemoryFree(items);
        BaInterfaceRelease(stream);
        BaInterfaceRelease(pair);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* item = items + 4 * i;
        item[0] = colour[2];  // blue, green, red, alpha
        item[1] = colour[1];
        item[2] = colour[0];
        item[3] = node->vertices[i].z < kBeamSolidBelow ? kBeamAlpha : 0;
    }
    // The pair takes hold of the stream and the material before this function lets go of either.
    // Releasing the mesh's reference first could destroy the material while it is being wrapped.
    // The reference from creating the pair passes to the mesh group and is not released here.
    BaColourStreamSetData(stream, items, count, 1);
    BaPairRenderMaterialSetB(pair, material);
    BaPairRenderMaterialSetA(pair, stream);
    BaInterfaceRelease(stream);
    BaInterfaceRelease(node->groups[0].material);  // the pair holds it now
    node->groups[0].material = pair;
}

// Sets the lighting of the atomic's first material from its bike.
void lightForBike(BaAtomic* atomic) {
    // Both directions of the link are checked: the clump has to name a bike and that bike has to
    // name this clump. A clump without such a bike keeps the material's lighting as it is.
    BaClump* clump = atomic->clump;
    auto* bike = clump ? static_cast<ZrObjBike*>(clump->userData) : nullptr;
    if (!bike || bike->clump != clump) return;
    BaInterface* material = ZrGeometryGetFirstMaterial(atomic->geometry);
    if (!material) return;
    float lighting[12];
    BaStdRenderMaterialGetLighting(material, lighting);
    // Replaces the ambient and diffuse triples with a grey of the bike's levels; elements 6 to 11
    // go back as they were read.
    for (int k = 0; k < 3; ++k) {
        lighting[k] = bike->ambientLevel;
        lighting[3 + k] = bike->directLevel;
    }
    // Bikes of one description share this material, so the values hold just for the draw that
    // follows and are written again for the next bike.
    BaStdRenderMaterialSetLighting(material, lighting);
}

int render(int32_t message, BaAtomic* atomic, bool body) {
    if (!atomic) return 0;
    // Other messages go straight to the default render, with no level choice, lighting or shadow.
    if (message != baDRAWFIRST && message != baDRAWINSTANCED) return BaAtomicDefaultRender(message, atomic);
    auto* lod = static_cast<const BaLod*>(atomic->object.userData);
    BaCamera* camera = BaCameraGetCurrent();
    // Selecting a level can change the atomic's geometry, so it has to come before the lighting,
    // which writes to the material of the geometry in place.
    if (lod && camera && BaCameraGetFrame(camera)) BaLodSelect(atomic, lod, BaCameraGetFrame(camera));
    // A new level dropped the instance data.
    if (message == baDRAWINSTANCED && !atomic->instanceData) message = baDRAWFIRST;
    lightForBike(atomic);
    const int result = BaAtomicDefaultRender(message, atomic);
    // The flag is set for the body alone, so a bike queues its shadow with one of its atomics and
    // not once for every wheel and part.
    if (body) {
        BaClump* clump = atomic->clump;
        auto* bike = clump ? static_cast<ZrObjBike*>(clump->userData) : nullptr;
        if (bike && bike->clump == clump) KvShadowQueueAdd(&bike->shadow);
    }
    return result;
}

// Reads both databases, so the descriptions have to be read before the list is sorted.
int32_t compareDifficulty(ZrDesc* a, ZrDesc* b) {
    return ZrDescCompareDifficulty(bikeDesc(a)->database, bikeDesc(b)->database, "bike");
}

}  // namespace

// ---------------------------------------------------------------- list

int ZrBikeDescOpen() {
    if (!ZrDescListOpen(&gBikes, sizeof(ZrBikeDesc), "bikes", ZrBikeDescRead, ZrBikeDescPurge, ZrBikeDescDestroy))
        return 0;
    // The sort needs the databases opened by the read callback, so it comes after the list is
    // open.
    ZrDescListSort(&gBikes, compareDifficulty);
    // One grid of 1.4 by 2.6 units for all bikes, whatever their model. The second range is not
    // centred: it runs from -1.4 to 1.2.
    KvShadowGridInit(&gBikeGrid, -0.7f, 0.7f, -1.4f, 1.2f);
    return 1;
}

void ZrBikeDescClose() { ZrDescListClose(&gBikes); }

ZrDescList* ZrBikeDescGetList() { return &gBikes; }
KvShadowGrid* _zrBikeShadowGrid() { return &gBikeGrid; }

int ZrBikeDescRead(ZrDesc* d) {
    ZrBikeDesc* desc = bikeDesc(d);
    if (!desc) return 0;
    // The level tables are made valid here, well before a model is built, since building may
    // happen much later or not at all.
    for (BaLod& lod : desc->lods) {
        BaLodInit(&lod);
        BaLodSetRange(&lod, zrBIKELODRANGE);
    }
    // The result of this step is not asked for: missing spheres are tolerated, while a missing
    // database, physics block or smoke table makes the read fail.
    collisionRead(desc);
    desc->database = ZrDescDatabaseOpen(d);
    if (!desc->database) return 0;
    if (!physicsRead(desc) || !smokeRead(desc)) {
        // A failed read leaves no database open, so the destroy that may follow has nothing to
        // close twice.
        BaDatabaseDestroy(desc->database);
        desc->database = nullptr;
        return 0;
    }
    return 1;
}

int ZrBikeDescPurge(ZrDesc* d) {
    // Drops the models and nothing else. Physics, smoke, spheres and the database stay, and
    // because the template is null again the next instance builds it anew.
    if (d) freeModels(bikeDesc(d));
    return 1;
}

int ZrBikeDescDestroy(ZrDesc* d) {
    ZrBikeDesc* desc = bikeDesc(d);
    // A null description counts as done.
    if (!desc) return 1;
    freeModels(desc);
    ZrBikeDescMenuDataClose(desc);
    if (desc->database) BaDatabaseDestroy(desc->database);
    desc->database = nullptr;
    return 1;
}

// ---------------------------------------------------------------- model

BaClump* ZrBikeModelBuild(ZrBikeDesc* desc, int32_t level) {
    // Levels stop at 2 because the template is cloned from level model 2, which would not be
    // loaded if the reading began higher. An existing template is refused, as its geometries have
    // already been transformed.
    if (!desc || level < 0 || level > 2 || desc->model) return nullptr;
    BaImageSetPath(desc->header.sFolder);
    freeModels(desc);

    // Level n comes from "bike<n + 1>.dff": a start at level 1 reads bike2.dff to bike5.dff and
    // leaves entry 0 null. One unreadable file gives up the whole build.
    for (int32_t n = level; n < zrBIKELEVELMODELS; ++n) {
        char path[zrDESCFOLDERSIZE + 16];
        std::snprintf(path, sizeof path, "%sbike%d.dff", desc->header.sFolder, int(n + 1));
        desc->levelModels[n] = ZrClumpRead(path);
        if (!desc->levelModels[n] || !desc->levelModels[n]->frame) {
            freeModels(desc);
            return nullptr;
        }
    }

    for (int32_t j = 0; j < zrBIKELEVELMODELS; ++j) {
        // Levels below the starting one borrow its model. With level 1, entries 0 and 1 both use
        // level model 1, so a close view shows the best model there is.
        BaClump* source = desc->levelModels[j < level ? level : j];
        for (int32_t i = 0; i < zrBIKEPARTS; ++i) {
            // Each level begins where the one before ends, leaving no gap. For part 1 level 0
            // covers 0 to 0.08, level 1 covers 0.08 to 0.1, and level 4 covers 0.2 to 1.0.
            const float start = j == 0 ? 0.0f : kLevelEnds[i][j - 1];
            const float end = j == zrBIKELEVELMODELS - 1 ? 1.0f : kLevelEnds[i][j];
            // Part 0 has no frame of its own, and a model may lack a part; both give a null
            // geometry for that level.
            BaFrame* frame = i == 0 ? nullptr : BaFrameFindById(source->frame, i);
            BaAtomic* atomic = frameAtomic(frame);
            BaGeometry* geometry = atomic ? atomic->geometry : nullptr;
            BaLodSetLevel(&desc->lods[i], start, end, j, geometry);
            if (geometry) BaGeometrySetMaterialColour(geometry, kPartColours[i]);
        }
    }

    // The light levels come from the most detailed model loaded; they are the starting values each
    // new bike copies.
    BaAtomic* first = BaClumpGetFirstAtomic(desc->levelModels[level]);
    if (first && first->geometry) {
        desc->lighting[0] = first->geometry->ambient;
        desc->lighting[1] = first->geometry->diffuse;
        desc->lighting[2] = first->geometry->specular;
    }

    BaClump* model = BaClumpClone(desc->levelModels[2]);
    if (!model) {
        freeModels(desc);
        return nullptr;
    }
    BaFrame* root = model->frame;
    BaFrameMarkDirty(root);
    BaFrame* f6 = BaFrameFindById(root, 6);
    BaFrame* f3 = BaFrameFindById(root, 3);
    BaFrame* f2 = BaFrameFindById(root, 2);
    BaFrame* f5 = BaFrameFindById(root, 5);
    BaFrame* f4 = BaFrameFindById(root, 4);
    BaAtomic* body = BaClumpGetFrameAtomic(model);
    BaAtomic* fork = frameAtomic(f2);
    BaAtomic* beamAtomic = frameAtomic(f6);
    // The two new frames are made in turn, f7 only if all parts were found and f8 only if f7
    // exists. A non-null f8 therefore vouches for everything before it, and the test below needs
    // no longer list.
    BaFrame* f7 = f6 && f3 && f2 && f5 && f4 && body && fork ? BaFrameCreate() : nullptr;
    BaFrame* f8 = f7 ? BaFrameCreate() : nullptr;
    // The parts must be children of the root, not of one another.
    const bool flat = f2 && f3 && f4 && f5 && f6 && f2->parent == root && f3->parent == root &&
                      f4->parent == root && f5->parent == root && f6->parent == root;
    if (!f8 || !flat) {
        if (f7) BaFrameDestroy(f7);
        if (f8) BaFrameDestroy(f8);
        BaClumpDestroy(model);
        freeModels(desc);
        return nullptr;
    }
    // The ids let an instance find its copies of these frames after cloning, the same way as the
    // model's own parts.
    f7->id = 7;
    f8->id = 8;

    // The level table goes into userData, where the render callback looks for it. Instances do not
    // set either again and rely on the clone carrying them over.
    body->object.userData = &desc->lods[1];
    BaAtomicSetRenderCallback(body, ZrBikeBodyRender);
    const int32_t parts[] = {3, 5, 2, 4, 6};
    for (int32_t part : parts) {
        BaAtomic* atomic = frameAtomic(BaFrameFindById(root, part));
        if (!atomic) continue;
        atomic->object.userData = &desc->lods[part];
        BaAtomicSetRenderCallback(atomic, ZrBikeAtomicRender);
    }
    BaAtomic* frontWheel = frameAtomic(f3);
    BaAtomic* rearWheel = frameAtomic(f5);
    // A wheel's bounding radius serves as its rolling radius; a wheel frame without an atomic
    // gives 0.
    desc->frontWheelRadius = frontWheel ? BaAtomicGetBoundingRadius(frontWheel) : 0.0f;
    desc->rearWheelRadius = rearWheel ? BaAtomicGetBoundingRadius(rearWheel) : 0.0f;

    // Where everything stands before the parts are moved.
    const BaMatrix rootWorld = *BaFrameGetWorldMatrix(root);
    const BaVector p2 = worldPosition(f2), p3 = worldPosition(f3), p4 = worldPosition(f4), p5 = worldPosition(f5);
    const BaMatrix beamWorld = *BaFrameGetWorldMatrix(f6);
    const BaMatrix m2Old = *BaFrameGetMatrix(f2);
    const BaMatrix m4Old = *BaFrameGetMatrix(f4);

    // Front end: the fork turns about its own axis, through the wheel.
    const BaVector u = unitOr({0.0f, p2.y - p3.y, p2.z - p3.z}, {0.0f, 1.0f, 0.0f});
    // The up axis u runs from the front wheel to the fork with x left out, so the fork leans in
    // the bike's own plane. An offset of {0, 4, -3} gives up {0, 0.8, -0.6} and at {0, 0.6, 0.8},
    // which are at right angles; coinciding points give an upright fork.
    BaMatrix m{};
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = u;
    m.at = {0.0f, -u.z, u.y};
    // The fork's origin moves to the wheel's centre, so that turning it about its up axis turns it
    // about the line through the wheel.
    m.pos = sub(p3, rootWorld.pos);
    transformPart(desc, 2, relative(m2Old, m));
    setMatrix(f2, m);
    // The wheel is going to hang below the fork, whose origin is now the wheel's centre, so its
    // own offset has to vanish.
    setIdentity(f3);
    desc->frontWheelPosition = m.pos;

    // Rear end: the swing arm points at the rear wheel.
    const BaVector v = unitOr(sub(p5, p4), {0.0f, 0.0f, -1.0f});
    BaMatrix m2{};
    m2.right = {1.0f, 0.0f, 0.0f};
    // Completes the axes round the arm's direction. An arm pointing straight back, v = {0, 0, -1},
    // gets up {0, -1, 0}, and right x up gives v again.
    m2.up = cross(v, m2.right);
    m2.at = v;
    m2.pos = m4Old.pos;
    // Every level's arm geometry is corrected for the frame's new axes and so looks unmoved; the
    // pivot keeps its old position.
    transformPart(desc, 4, relative(m4Old, m2));
    setMatrix(f4, m2);
    setIdentity(f5);
    BaMatrix m7{};
    m7.up = m2.up;
    m7.right = {1.0f, 0.0f, 0.0f};
    m7.at = cross(m7.right, m7.up);
    // Puts the rear wheel's carrier at the hub, relative to the root. It hangs from the root and
    // not from the arm, so turning the arm's frame does not move the wheel.
    m7.pos = sub(p5, rootWorld.pos);
    setMatrix(f7, m7);
    BaFrameAddChild(f7, f5);
    BaFrameAddChild(root, f7);
    // The fork's atomic moves from f2 to f8, and the wheel goes below f8 too. The tree becomes
    // root, f2, f8, f3: f2 keeps the lean of the axis while a turn of f8 steers fork and wheel
    // together.
    _baFrameAttachObject(f8, &fork->object);
    BaFrameAddChild(f8, f3);
    BaFrameAddChild(f2, f8);
    desc->rearWheelPosition = m7.pos;

    // The beam into model space, on no frame of its own.
    transformPart(desc, 6, relative(beamWorld, rootWorld));
    // The template's beam atomic goes, but its geometry lives on in level model 2 and is lent to
    // every instance. A model without a beam leaves this null.
    desc->beam = beamAtomic ? beamAtomic->geometry : nullptr;
    if (beamAtomic) BaAtomicDestroy(beamAtomic);
    while (BaFrame* child = BaFrameGetFirstChild(f6)) BaFrameAddChild(root, child);
    // The children were handed to the root just before, so destroying this frame takes nothing
    // else with it.
    BaFrameRemoveChild(f6);
    BaFrameDestroy(f6);
    // Has to follow the transform into model space, because the alpha is chosen by each vertex's
    // z.
    if (desc->beam) prepareBeam(desc->beam);

    // Distances along z, with the front wheel ahead. A front hub at 0.7 and a rear hub at -0.6
    // with the root at 0 give a wheel base of 1.3 and a rear offset of 0.6.
    desc->wheelBase = p3.z - p5.z;
    desc->rearOffset = -(p5.z - rootWorld.pos.z);
    // The height of the root above the ground when the rear wheel touches it: a radius of 0.3 and
    // a hub 0.2 below the root give 0.5.
    desc->bodyHeight = desc->rearWheelRadius - (p5.y - rootWorld.pos.y);

    // Takes the collision flag off every atomic and then gives it back to the body, so the body
    // alone stands for the bike in collision tests.
    for (BaAtomic* a = BaClumpGetFirstAtomic(model); a; a = BaClumpGetNextAtomic(model, a))
        BaAtomicSetFlags(a, uint8_t(BaAtomicGetFlags(a) & ~baATOMICCOLLISION));
    BaAtomicSetFlags(body, uint8_t(BaAtomicGetFlags(body) | baATOMICCOLLISION));
    BaFrameMarkDirty(root);
    // Set last, so a build that failed on the way leaves the template null, which is how callers
    // recognise it.
    desc->model = model;
    return model;
}

// ---------------------------------------------------------------- instances

int ZrBikeInstanceCreate(ZrObjBike* bike, ZrBikeDesc* desc, int32_t level) {
    if (!bike || !desc || level < 0 || level > 2) return 0;
    // The level matters only for the instance that builds the template; later ones get that
    // template whatever level they ask for, until a purge.
    if (!desc->model) {
        if (!ZrDescCompoundFileMount(&desc->header, zrDESCREMOTE, baCOMPOUNDFILEREAD)) return 0;
        ZrDescTexDictionaryRead(&desc->header, ZrGetDetailLevel());
        ZrBikeModelBuild(desc, level);
        // Unmounted whether or not the build worked; the test of the template after it decides the
        // result.
        ZrDescCompoundFileUnmount(&desc->header);
        if (!desc->model) return 0;
    }

    BaClump* clump = BaClumpClone(desc->model);
    if (!clump) return 0;
    BaFrame* root = clump->frame;
    BaAtomic* body = BaClumpGetFrameAtomic(clump);
    // Indexed by frame id, so entries 0, 1 and 6 stay null.
    BaFrame* frames[9] = {};
    for (int32_t id : {2, 3, 4, 5, 7, 8}) frames[id] = BaFrameFindById(root, id);
    // Everything that can fail is made before the bike's pointers are filled in, so a failure has
    // only these local pieces to undo.
    BaAtomic* beam = desc->beam ? BaAtomicCreate() : nullptr;
    BaFrame* lightFrame = BaFrameCreate();
    BaLight* light = lightFrame ? BaLightCreate(&bike->headlight.source) : nullptr;
    const bool parts = frames[2] && frames[3] && frames[4] && frames[5] && frames[7] && frames[8];
    if (!body || !parts || (desc->beam && !beam) || !light) {
        if (light) BaLightDestroy(light);
        if (lightFrame) BaFrameDestroy(lightFrame);
        if (beam) BaAtomicDestroy(beam);
        BaClumpDestroy(clump);
        return 0;
    }

    // The link is set both ways, as the render callbacks ignore a bike whose clump does not match.
    bike->clump = clump;
    clump->userData = bike;
    bike->header.frame = root;
    bike->front.frame = frames[3];
    bike->front.partFrame = frames[2];
    bike->rear.frame = frames[5];
    bike->rear.partFrame = frames[7];
    bike->partFrame4 = frames[4];
    bike->steerFrame = frames[8];
    KvShadowInit(&bike->shadow, body, &gBikeGrid);

    if (beam) {
        BaAtomicSetGeometry(beam, desc->beam);
        // The beam starts hidden, in step with beamShown below, and takes no part in collisions.
        BaAtomicSetFlags(beam, uint8_t(BaAtomicGetFlags(beam) & ~(baATOMICDRAWN | baATOMICCOLLISION)));
        // Its geometry is already in model space, so it sits on the root without a matrix of its
        // own.
        _baFrameAttachObject(root, &beam->object);
        BaClumpAddAtomic(clump, beam);
    }
    bike->beamAtomic = beam;

    BaMatrix* m = BaFrameGetMatrix(lightFrame);
    m->pos = kHeadlightPosition;
    // The position would be ignored if the matrix still counted as identity.
    m->identity = 0;
    BaLightSource* source = &bike->headlight.source;
    BaLightSourceInitPoint(source);
    source->methods->SetColour(source, kHeadlightColour);
    source->methods->SetIntensity(source, kHeadlightIntensity);
    source->methods->SetRadius(source, kHeadlightRadius);
    source->methods->SetInnerRadius(source, kHeadlightInnerRadius);
    // The source reads its place through this pointer, so the light's frame has to live as long as
    // the source is in use.
    source->matrix = &lightFrame->world;
    BaLightSetKind(light, kHeadlightKind);
    light->radius = kHeadlightRadius;
    BaLightSetFrame(light, lightFrame);
    bike->headlight.frame = lightFrame;
    bike->light = light;
    // The light is created but neither put in a world nor hung below the bike, which is what the
    // zero stands for.
    bike->lightsOn = 0;
    bike->beamShown = 0;

    bike->front.radius = desc->frontWheelRadius;
    bike->rear.radius = desc->rearWheelRadius;
    bike->bikeDesc = desc;
    // Copies, so that each bike can change its levels without touching the description. The
    // drawing here uses the ambient and direct ones.
    bike->ambientLevel = desc->lighting[0];
    bike->midLevel = desc->lighting[1];
    bike->directLevel = desc->lighting[2];
    return 1;
}

void ZrBikeInstanceDestroy(ZrObjBike* bike) {
    // A null clump marks a bike without an instance, so a second call does nothing.
    if (!bike || !bike->clump) return;
    if (bike->light && bike->light->object.world) BaWorldRemoveLight(bike->light);
    // The headlight's frame may hang below the bike's root. It is taken off first, so that
    // destroying the clump does not reach it and it can be destroyed on its own.
    if (bike->headlight.frame && bike->headlight.frame->parent) BaFrameRemoveChild(bike->headlight.frame);
    bike->lightsOn = 0;
    bike->beamShown = 0;
    KvShadowDestroy(&bike->shadow);
    // The beam leaves the clump before it is destroyed separately; left inside, it would be
    // destroyed once more with the clump.
    if (bike->beamAtomic) BaClumpRemoveAtomic(bike->clump, bike->beamAtomic);
    if (bike->light) BaLightDestroy(bike->light);
    if (bike->headlight.frame) BaFrameDestroy(bike->headlight.frame);
    if (bike->beamAtomic) BaAtomicDestroy(bike->beamAtomic);
    BaClumpDestroy(bike->clump);
    bike->clump = nullptr;
    bike->light = nullptr;
    bike->headlight.frame = nullptr;
    // The source belongs to the bike's record and outlives the frame, so its pointer into that
    // frame has to be cleared.
    bike->headlight.source.matrix = nullptr;
    bike->beamAtomic = nullptr;
    bike->header.frame = nullptr;
    bike->front.frame = bike->front.partFrame = nullptr;
    bike->rear.frame = bike->rear.partFrame = nullptr;
    bike->partFrame4 = nullptr;
    bike->steerFrame = nullptr;
    bike->bikeDesc = nullptr;
}

void ZrBikeClumpSetSurfaces(BaClump* clump) {
    if (!clump) return;
    for (BaAtomic* a = BaClumpGetFirstAtomic(clump); a; a = BaClumpGetNextAtomic(clump, a)) {
        // Parts are known by frame id, and ids outside 1 to 6 are left alone. In a built template
        // the fork's atomic hangs on frame 8 and is therefore passed over.
        const int32_t id = a->object.frame ? a->object.frame->id : 0;
        if (id >= 1 && id <= 6 && a->geometry) BaGeometrySetMaterialColour(a->geometry, kPartColours[id]);
    }
}

int ZrBikeAtomicRender(int32_t message, BaAtomic* atomic) { return render(message, atomic, false); }
int ZrBikeBodyRender(int32_t message, BaAtomic* atomic) { return render(message, atomic, true); }

// ---------------------------------------------------------------- menu data

int ZrBikeDescMenuDataOpen(ZrBikeDesc* desc) {
    if (!desc) return 0;
    ZrBikeDescMenuData& data = desc->menuData;
    // Frees the sound of an earlier call, so opening twice keeps one sound.
    ZrNameSoundDestroy(data.nameSound);
    data.nameSound = nullptr;
    data.owner = desc;
    // Copies as many bytes as the menu field holds, so the description's name field must be at
    // least that large.
    std::memcpy(data.descName, desc->header.sName, sizeof data.descName);
    // When the mount fails, the owner and name are already set, there is no sound, and the display
    // name and bars keep what they held.
    if (!ZrDescCompoundFileMount(&desc->header, zrDESCREMOTE, baCOMPOUNDFILEREAD)) return 0;
    char path[zrDESCFOLDERSIZE + 16];
    std::snprintf(path, sizeof path, "%sname.wav", desc->header.sFolder);
    data.nameSound = ZrNameSoundRead(path, "ZrBikeDescMenuDataOpen");
    ZrDescCompoundFileUnmount(&desc->header);
    // Emptied before the lookup, whose result is not checked, so a missing name gives an empty
    // string. The bars below are zeroed for the same reason.
    data.displayName[0] = '\0';
    ZrDatabaseGetValue(desc->database, "bike", "name", 0, data.displayName, sizeof data.displayName);
    struct Bar {
        const char* column;
        int32_t* value;
    };
    const Bar bars[] = {{"menuacceleration", &data.acceleration},
                        {"menutopspeed", &data.topSpeed},
                        {"menubraking", &data.braking},
                        {"menuhandling", &data.handling}};
    for (const Bar& bar : bars) {
        *bar.value = 0;
        ZrDatabaseGetValue(desc->database, "bike", bar.column, 0, bar.value, 4);
    }
    return 1;
}

void ZrBikeDescMenuDataClose(ZrBikeDesc* desc) {
    if (!desc) return;
    // Only the sound is owned here; the names and bars stay as they are. Clearing the pointer lets
    // destroy call this again after the menu has closed it.
    ZrNameSoundDestroy(desc->menuData.nameSound);
    desc->menuData.nameSound = nullptr;
}
