// The pipeline's context and buffers, the draw, the pipeline camera, the
// mode switches, constants and the active light list.
#include "engine/pipeline/pipeline.h"
#include "engine/pipeline/pipeline_internal.h"

#include "engine/core/device.h"
#include "engine/memory/memory.h"

using namespace bapipeline;

namespace {

constexpr float kAmbient = 0.197f;
constexpr uint32_t kDefaultConstantColour = 0xFF00FF00u;  // blue 0, green 255, red 0, alpha 255

// Zero-filled at start. initialContext takes the addresses of its settings and view, so the
// context points at real storage before any camera values are set.
BaPipelineCamera gCamera{};
BaLightingValues gDefaultLighting = {{1.0f, 1.0f, 1.0f}, {0.5f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f},
                                     5.0f, {1.0f, 0.0f}};
uint8_t gSelectors[baPIPELINESELECTORCOUNT] = {0, 0, 0, 0, 0, 2};

// A result of 0 means nothing is visible, so a draw through this slot returns before lighting.
// noClip answers 1 (all done) so that the clip loop would end after one pass.
int noTransform(BaPipelineContext*) { return 0; }
int noClip(BaPipelineContext*) { return 1; }
void noInterpolate(BaPipelineContext*, int32_t, float, int32_t, int32_t) {}

// Slots that do nothing; the current view settings, transform and lighting
// values are never null.
constexpr BaPipelineContext initialContext() {
    BaPipelineContext c{};
    c.constantFog = 255;
    c.constantColour = kDefaultConstantColour;
    c.viewSettings = &gCamera.settings;
    c.transform = &gCamera.view;
    c.lightingValues = &gDefaultLighting;
    c.ambientRed = c.ambientGreen = c.ambientBlue = kAmbient;
    c.transformStage = noTransform;
    c.clipStage = noClip;
    c.clipInterpolator = noInterpolate;
    c.lightingStage = _baPipelineStageNone;
    c.colourStage = _baPipelineStageNone;
    c.drawStage = _baPipelineStageNone;
    c.ambientFill = _baPipelineStageNone;
    c.lightWalk = _baPipelineStageNone;
    c.colourFill = _baPipelineStageNone;
    c.alphaFog = _baPipelineStageNone;
    c.depth = _baPipelineStageNone;
    return c;
}

// Initialised at compile time, so code that runs during static construction already finds the
// do-nothing slots and non-null pointers.
constinit BaPipelineContext gContext = initialContext();

// ---------------------------------------------------------------- buffers

constexpr size_t align16(size_t n) { return (n + 15) & ~size_t(15); }

// Byte offsets from the aligned base of the block; total is the end of the last array, without the
// slack needed to align the base.
struct Layout {
    size_t codes, positions, accumulators, screen, triangles, total;
};

// Places the arrays one after another, rounding each start up to 16. With 1537 vertices the
// one-byte clip codes end at 1537, so positions start at 1552. Triangles come last and need three
// 16-bit indices each: 1536 of them take 9216 bytes.
Layout layoutFor(int32_t triangles, int32_t vertices) {
    const size_t v = size_t(vertices);
    Layout l{};
    l.codes = 0;
    l.positions = align16(l.codes + v * sizeof(BaClipCode));
    l.accumulators = align16(l.positions + v * sizeof(BaVector));
    l.screen = align16(l.accumulators + v * sizeof(BaLightAccumulator));
    l.triangles = align16(l.screen + v * sizeof(BaScreenVertex));
    l.total = l.triangles + size_t(triangles) * 3 * sizeof(uint16_t);
    return l;
}

// Leaves the context as if it had no buffers: a null block makes BaPipelineDrawTriangles return at
// once. The fill counts must go to 0 as well, because they describe bytes already written into the
// screen vertices being freed.
void dropBuffers(BaPipelineContext* c) {
    if (c->block) BaMemoryFree(c->block);
    c->block = nullptr;
    c->clipCodes = nullptr;
    c->positions = nullptr;
    c->accumulators = nullptr;
    c->screenVertices = nullptr;
    c->clippedTriangles = nullptr;
    c->vertexCapacity = 0;
    c->triangleCapacity = 0;
    c->alphaFillCount = 0;
    c->fogFillCount = 0;
}

// A zeroed block carved into the arrays, each on a 16-byte boundary.
// False (and nothing changed) when it cannot be allocated.
bool installBuffers(BaPipelineContext* c, int32_t triangles, int32_t vertices) {
    const Layout l = layoutFor(triangles, vertices);
    // Moving the base up to a 16-byte boundary can skip up to 15 bytes, hence the extra 15.
    void* block = BaMemoryAllocateZeroed(1, l.total + 15);
    if (!block) return false;
    // The old arrays are released only once the new block exists, which lets makeVertexRoom fall
    // back on them. Their contents are not carried over, so this must not run between the stages
    // of a batch.
    dropBuffers(c);
    auto* base = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
    // Keeps the pointer as allocated, not the aligned base, because this is the one handed to
    // BaMemoryFree.
    c->block = block;
    c->clipCodes = reinterpret_cast<BaClipCode*>(base + l.codes);
    c->positions = reinterpret_cast<BaVector*>(base + l.positions);
    c->accumulators = reinterpret_cast<BaLightAccumulator*>(base + l.accumulators);
    c->screenVertices = reinterpret_cast<BaScreenVertex*>(base + l.screen);
    c->clippedTriangles = reinterpret_cast<uint16_t*>(base + l.triangles);
    c->vertexCapacity = vertices;
    c->triangleCapacity = triangles;
    return true;
}

// Room for a batch of `vertices` and what clipping one triangle adds; the
// buffers grow with some slack for the next such batch. False when even
// the batch itself does not fit.
bool makeVertexRoom(BaPipelineContext* c, int32_t vertices) {
    int32_t wanted = vertices + baPIPELINECLIPVERTICES;
    if (wanted > baPIPELINEMAXVERTICES) wanted = baPIPELINEMAXVERTICES;
    if (wanted <= c->vertexCapacity) return true;
    int64_t grown = int64_t(wanted) + wanted / 4;
    if (grown > baPIPELINEMAXVERTICES) grown = baPIPELINEMAXVERTICES;
    if (installBuffers(c, c->triangleCapacity, int32_t(grown))) return true;
    // Growing failed but the old buffers are still there. With a capacity of 1536, a batch of 1530
    // wanted 1542 yet can still run with 6 spare vertices.
    return vertices <= c->vertexCapacity;
}

// Gives 0 for an empty list, which looks the same as a list of zeros; the draw calls it with at
// least one triangle.
uint32_t largestIndex(const uint16_t* indices, int32_t count) {
    uint32_t largest = 0;
    for (int32_t i = 0; i < count; ++i) largest = indices[i] > largest ? indices[i] : largest;
    return largest;
}

void setRenderState(int32_t state, intptr_t value) { BaDeviceGetBlock()->RenderStateSet(state, value); }

}  // namespace

BaPipelineContext* BaPipelineGetContext() { return &gContext; }
BaPipelineCamera* BaPipelineGetCamera() { return &gCamera; }

// ------------------------------------------------------------- life cycle

int _baPipelineSetCapacity(int32_t triangleCapacity, int32_t vertexCapacity) {
    if (triangleCapacity < 0 || triangleCapacity > baPIPELINEMAXTRIANGLES || vertexCapacity < 0 ||
        vertexCapacity > baPIPELINEMAXVERTICES)
        return 0;
    // Frees before allocating, so the old and new blocks are not held at the same time. The price
    // is that a failed allocation leaves no buffers, unlike growth in makeVertexRoom.
    dropBuffers(&gContext);
    if (triangleCapacity == 0 && vertexCapacity == 0) return 1;
    return installBuffers(&gContext, triangleCapacity, vertexCapacity) ? 1 : 0;
}

int _baPipelineContextInit() {
    // The reset below overwrites every field, and the block pointer is the sole handle on the old
    // memory. Putting it back lets dropBuffers free it; without this a second initialisation would
    // leak the block.
    void* block = gContext.block;
    gContext = initialContext();
    gContext.block = block;  // freed by the capacity change
    return _baPipelineSetCapacity(baPIPELINEDEFAULTCAPACITY, baPIPELINEDEFAULTCAPACITY);
}

// The context reset puts do-nothing functions into the slots, so the stages have to be selected
// after it. They are selected even when the allocation fails; draws then stop at the null block.
int BaPipelineOpen() {
    const int ok = _baPipelineContextInit();
    for (uint8_t& s : gSelectors) s = 0;
    gSelectors[baPIPELINEDEPTH] = 2;
    _baPipelineSelectStages();
    return ok;
}

// Selectors, stage slots and the light list keep their values; draws do nothing from here on
// because the block is null.
void BaPipelineClose() { _baPipelineSetCapacity(0, 0); }

// -------------------------------------------------------------- selectors

uint8_t* _baPipelineGetSelectors() { return gSelectors; }

void _baPipelineSelectLightingStages() {
    gContext.ambientFill = ambientFillStage(gSelectors[baPIPELINELIGHTING]);
    gContext.lightWalk = lightWalkStage(gSelectors[baPIPELINELIGHTING]);
}

namespace {

// Refreshes the light walk alone. The ambientFill slot keeps its function until
// _baPipelineSelectLightingStages runs, directly or through _baPipelineSelectStages.
void selectLightWalk() { gContext.lightWalk = lightWalkStage(gSelectors[baPIPELINELIGHTING]); }
void selectClip() { gContext.clipInterpolator = _baPipelineGetClipInterpolator(gSelectors[baPIPELINECLIP]); }
void selectColour() { gContext.colourFill = colourFillStage(gSelectors[baPIPELINECOLOUR]); }
void selectAlphaFog() { gContext.alphaFog = alphaFogStage(gSelectors[baPIPELINEFOG]); }

// Sets bits first and clears second, so a bit named in both ends up clear. Setting 8 in a selector
// of 2 gives 10, and clearing 8 gives 2 again. The slots do not follow by themselves: the caller
// must run the matching select function.
void change(int selector, uint8_t set, uint8_t clear) {
    gSelectors[selector] = uint8_t((gSelectors[selector] | set) & ~clear);
}

}  // namespace

// The five main stages are fixed here; the selector bytes decide the clip interpolator and the
// sub-slots. This is also the one place that fills the depth slot, since no mode switch touches
// that byte.
void _baPipelineSelectStages() {
    gContext.transformStage = _baPipelineTransformClipCodes;
    gContext.clipStage = _baPipelineClipTriangles;
    gContext.lightingStage = _baPipelineLight;
    gContext.colourStage = _baPipelineColour;
    gContext.drawStage = _baPipelineDraw;
    _baPipelineSelectLightingStages();
    selectClip();
    selectColour();
    selectAlphaFog();
    gContext.depth = depthStage(gSelectors[baPIPELINEDEPTH]);
}

// ---------------------------------------------------------------- drawing

void BaPipelineDrawTriangles(const BaPipelineVertex* vertices, int32_t vertexCount,
                             const uint16_t* triangles, int32_t triangleCount) {
    BaPipelineContext* c = &gContext;
    if (!c->block || !vertices || !triangles || vertexCount <= 0 || triangleCount <= 0) return;
    // The device takes the index count as a 32-bit word.
    if (triangleCount > INT32_MAX / 3) triangleCount = INT32_MAX / 3;
    // No index reaches a vertex beyond the 16-bit range.
    if (vertexCount > baPIPELINEMAXVERTICES) vertexCount = baPIPELINEMAXVERTICES;
    // Has to come before the transform stage: growing replaces every array without copying, which
    // would lose codes and positions already computed.
    if (!makeVertexRoom(c, vertexCount)) return;

    // vertexCount, triangleCount and triangles are working values that clipping changes. The batch
    // fields below hold the caller's figures, so that the clip stage can resume and the loop can
    // restore the vertex count.
    c->vertexCount = vertexCount;
    c->vertices = vertices;
    c->triangleCount = triangleCount;
    c->triangles = triangles;
    c->batchVertexCount = vertexCount;
    c->batchTriangleCount = triangleCount;
    c->batchTriangles = triangles;
    c->clipCursor = 0;
    c->colourStart = 0;

    int result = c->transformStage(c);
    if (result == 0) return;
    // The caller's list goes to the device as it stands only when every
    // index is in range; otherwise the clip stage passes the good triangles.
    if (result == 1 && largestIndex(triangles, 3 * triangleCount) >= uint32_t(vertexCount)) result = 2;

    // Runs once per batch and ahead of clipping, while vertexCount still equals the caller's
    // count, so the light sources see just the caller's vertices.
    c->lightingStage(c);
    if (result == 1) {
        c->colourStage(c);
        c->drawStage(c);
        return;
    }
    // Each pass draws one part of the clipped list. Take a batch of 100 vertices whose first pass
    // makes 30 more: colours are written from 0, then colourStart becomes 100, vertexCount drops
    // from 130 back to 100, and the next pass reuses the room from 100 on. clipCursor is not reset
    // here, so clipping goes on where it stopped.
    for (;;) {
        const int done = c->clipStage(c);
        // A pass can end with an empty list when its triangles were all dropped. Skipping it
        // avoids an empty device call and leaves colourStart alone, so the batch's own vertices
        // are still coloured by the first pass that draws.
        if (c->triangleCount > 0) {
            c->colourStage(c);
            c->drawStage(c);
            // The batch's own vertices are final; the next part reuses the
            // room after them.
            c->colourStart = c->batchVertexCount;
        }
        if (done) break;
        c->vertexCount = c->batchVertexCount;
    }
}

void BaPipelineDrawScreenTriangle(const BaScreenVertex* a, const BaScreenVertex* b,
                                  const BaScreenVertex* c) {
    if (!a || !b || !c) return;
    // The copies make the three vertices contiguous for the device, and exchanging b and c
    // reverses the winding.
    const BaScreenVertex triangle[3] = {*a, *c, *b};
    BaDeviceGetBlock()->DrawPrimitive(baPRIMITIVETRIANGLELIST, triangle, 3);
}

BaClipCode BaPipelineTransformPoint(const BaVector* point, BaVector* cameraPoint,
                                    BaVector* screenPoint, float* reciprocalDepth) {
    const BaMatrix& m = gContext.transform->combined;
    const BaViewSettings& view = *gContext.viewSettings;
    const BaVector p = *point;
    // Points are row vectors: each coordinate scales one matrix row, and pos is added as the
    // translation. There is no separate w, because z itself is the divisor.
    const float x = p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x;
    const float y = p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y;
    const float z = p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z;
    // The tests are strict, so a point exactly on a plane counts as inside. With near 0.1 and far
    // 30, the point (-1, 5, 2) fails x >= 0 and y <= z and gets 1 + 8 = 9.
    uint32_t code = 0;
    if (z < view.nearClip) code |= baCLIPNEAR;
    if (z > view.farClip) code |= baCLIPFAR;
    if (x < 0.0f) code |= baCLIPXNEGATIVE;
    if (x > z) code |= baCLIPXBEYOND;
    if (y < 0.0f) code |= baCLIPYNEGATIVE;
    if (y > z) code |= baCLIPYBEYOND;
    if (cameraPoint) *cameraPoint = {x, y, z};
    // Code 0 implies z is at least the near distance, so a positive near keeps the division away
    // from zero. For (1, 0.5, 2) on a 640 x 480 viewport, r is 0.5 and the screen point is (320,
    // 120). With any other code, screenPoint and reciprocalDepth keep their old contents.
    if (code == 0) {
        const float r = 1.0f / z;
        if (screenPoint) *screenPoint = {x * r * view.width, y * r * view.height, depthOf(view, r)};
        if (reciprocalDepth) *reciprocalDepth = r;
    }
    return BaClipCode(code);
}

int BaSceneBegin() { return BaDeviceGetBlock()->SceneBegin(); }
int BaSceneEnd() { return BaDeviceGetBlock()->SceneEnd(); }

// --------------------------------------------------------- view settings

namespace {

// Chosen so that scale / z + offset runs from about 0 at near to about 0.9999 at far. Near 0.1 and
// far 30 give a scale of about -0.1003 and an offset of about 1.0032: at z = 0.1 they cancel, at z
// = 30 about 0.9999 remains. Near and far must be non-zero and different. Writing either field
// directly would leave both values stale.
void updateDepth(BaViewSettings* s) {
    s->depthScale = 0.9999f / (1.0f / s->farClip - 1.0f / s->nearClip);
    s->depthOffset = s->nearClip / (s->farClip - s->nearClip) + 0.9999f;
}

}  // namespace

void BaViewSettingsSetNear(BaViewSettings* settings, float nearClip) {
    settings->nearClip = nearClip;
    updateDepth(settings);
}

void BaViewSettingsSetFar(BaViewSettings* settings, float farClip) {
    settings->farClip = farClip;
    updateDepth(settings);
}

void BaViewSettingsSetWidth(BaViewSettings* settings, float width) { settings->width = width; }
void BaViewSettingsSetHeight(BaViewSettings* settings, float height) { settings->height = height; }

// ------------------------------------------------------ camera, transforms

namespace {

float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The camera's right axis points to the left edge of the screen and its up
// axis to the top edge: x' = 0.5 (d.at) - 0.5 (d.right) / w and so on.
void buildProjection(BaPipelineCamera* camera, const BaMatrix* cameraMatrix) {
    const BaVector r = cameraMatrix->right, u = cameraMatrix->up, a = cameraMatrix->at;
    const BaVector p = cameraMatrix->pos;
    const float rw = camera->reciprocalWindowWidth, rh = camera->reciprocalWindowHeight;
    // c0, c1 and c2 yield clip x, y and z as dot products with the offset d from the camera. With
    // a window half extent of 1 and d.at = 2, a point with d.right = 0 gets x' = 1, half of z and
    // so mid-screen; d.right = 2 gives x' = 0, the left edge; d.right = -2 gives x' = 2 = z, the
    // right edge.
    const BaVector c0 = {0.5f * a.x - 0.5f * rw * r.x, 0.5f * a.y - 0.5f * rw * r.y,
                         0.5f * a.z - 0.5f * rw * r.z};
    const BaVector c1 = {0.5f * a.x - 0.5f * rh * u.x, 0.5f * a.y - 0.5f * rh * u.y,
                         0.5f * a.z - 0.5f * rh * u.z};
    const BaVector c2 = a;
    BaMatrix& m = camera->projection;
    // The three vectors are the columns of the matrix, so their components are spread across its
    // rows to suit row-vector points.
    m.right = {c0.x, c1.x, c2.x};
    m.up = {c0.y, c1.y, c2.y};
    m.at = {c0.z, c1.z, c2.z};
    // Folds the subtraction of the camera position into the translation: (q - p) . c0 equals q .
    // c0 - p . c0.
    m.pos = {-dot(p, c0), -dot(p, c1), -dot(p, c2)};
}

}  // namespace

void BaPipelineCameraInit(BaPipelineCamera* camera) {
    camera->reciprocalWindowWidth = 1.0f;
    camera->reciprocalWindowHeight = 1.0f;
    // buildProjection writes just the four vectors, so these flag bytes survive each camera update
    // and are copied along with the projection into the view transform.
    camera->projection.identity = 0;
    camera->projection.changed = 1;
    camera->projection.type = 1;
    camera->projection.flag4 = 255;
    BaViewSettings* s = &camera->settings;
    // The depth values computed by this call still use whatever far distance the record held; the
    // SetFar call that follows makes them consistent.
    BaViewSettingsSetNear(s, 0.05f);
    BaViewSettingsSetFar(s, 10.0f);
    BaViewSettingsSetWidth(s, 320.0f);
    BaViewSettingsSetHeight(s, 200.0f);
    BaViewSettingsSetNear(s, 0.1f);
    BaViewSettingsSetFar(s, 30.0f);
    BaViewSettingsSetWidth(s, 640.0f);
    BaViewSettingsSetHeight(s, 480.0f);
}

// The view transform is a copy, so the projection must be built first. The object transform is not
// touched: it still contains the previous projection until BaPipelineSetModelTransform runs again.
void BaPipelineCameraSetViewMatrix(BaPipelineCamera* camera, const BaMatrix* cameraMatrix) {
    camera->position = cameraMatrix->pos;
    buildProjection(camera, cameraMatrix);
    BaPipelineTransform& view = camera->view;
    view.combined = camera->projection;
    // Null marks vertices that are already in world space, which is why the camera position below
    // needs no conversion.
    view.model = nullptr;
    view.cameraPosition = camera->position;
}

void _baPipelineSetCameraValues(BaPipelineCamera* camera, float width, float height,
                                float nearClip, float farClip, float windowWidth,
                                float windowHeight, const BaMatrix* cameraMatrix) {
    BaViewSettingsSetWidth(&camera->settings, width);
    BaViewSettingsSetHeight(&camera->settings, height);
    BaViewSettingsSetNear(&camera->settings, nearClip);
    BaViewSettingsSetFar(&camera->settings, farClip);
    // Must be set before the view matrix, because buildProjection reads both reciprocals. The
    // window extents have to be non-zero.
    camera->reciprocalWindowWidth = 1.0f / windowWidth;
    camera->reciprocalWindowHeight = 1.0f / windowHeight;
    BaPipelineCameraSetViewMatrix(camera, cameraMatrix);
    BaPipelineSetViewTransform(camera);
    // The context stores pointers into the camera here and in the call above, so the camera has to
    // outlive its use by the pipeline.
    gContext.viewSettings = &camera->settings;
}

// Rebuilds the camera's single object transform, so a later call overwrites what an earlier one
// produced. Model comes first in the product because points are row vectors: model to world, then
// world to clip space.
void BaPipelineSetModelTransform(BaPipelineCamera* camera, const BaMatrix* model) {
    BaPipelineTransform& t = camera->object;
    BaMatrixMultiply(&t.combined, model, &camera->projection);
    // Just the pointer is kept, so the caller's matrix must stay alive and unchanged while this
    // transform is in use.
    t.model = model;
    BaMatrixInvert(&t.inverseModel, model);
    // Starts from the world position and converts it in place, which needs the inverse computed
    // above. For a model moved by (5, 0, 0) and a camera at (5, 0, -10), the result is (0, 0,
    // -10).
    t.cameraPosition = camera->position;
    BaMatrixTransformPoint(&t.cameraPosition, &t.inverseModel);
    gContext.transform = &t;
}

void BaPipelineSetViewTransform(BaPipelineCamera* camera) { gContext.transform = &camera->view; }

// Stored as given, not copied. BaPipelineTransformPoint reads through the transform and the view
// settings without a test, so neither may be set to null.
void BaPipelineSetTransform(BaPipelineTransform* transform) { gContext.transform = transform; }
BaPipelineTransform* BaPipelineGetTransform() { return gContext.transform; }
void BaPipelineSetLightingValues(BaLightingValues* values) { gContext.lightingValues = values; }
BaLightingValues* BaPipelineGetLightingValues() { return gContext.lightingValues; }
void BaPipelineSetViewSettings(BaViewSettings* settings) { gContext.viewSettings = settings; }
BaViewSettings* BaPipelineGetViewSettings() { return gContext.viewSettings; }

// ----------------------------------------------------------- mode switches

void BaPipelineEnableTextures() {
    change(baPIPELINECLIP, 8, 0);
    change(baPIPELINECOLOUR, 8, 0);
    selectClip();
    selectColour();
}

void BaPipelineDisableTextures() {
    change(baPIPELINECLIP, 0, 8);
    change(baPIPELINECOLOUR, 0, 8);
    selectClip();
    selectColour();
}

// One mode has a different bit in each selector: specular is 1 for lighting but 2 for clip and
// colour, while coloured lighting is 2 for lighting and 1 for the others. All the affected slots
// are re-selected together so that they agree on which attributes are in use.
void BaPipelineEnableSpecular() {
    setRenderState(baRENDERSTATESPECULARENABLE, 1);
    change(baPIPELINELIGHTING, 1, 0);
    change(baPIPELINECLIP, 2, 0);
    change(baPIPELINECOLOUR, 2, 0);
    selectLightWalk();
    selectClip();
    selectColour();
}

void BaPipelineDisableSpecular() {
    setRenderState(baRENDERSTATESPECULARENABLE, 0);
    change(baPIPELINELIGHTING, 0, 1);
    change(baPIPELINECLIP, 0, 2);
    change(baPIPELINECOLOUR, 0, 2);
    selectLightWalk();
    selectClip();
    selectColour();
}

void BaPipelineEnableColouredLighting() {
    change(baPIPELINELIGHTING, 2, 0);
    change(baPIPELINECLIP, 1, 0);
    change(baPIPELINECOLOUR, 1, 0);
    selectLightWalk();
    selectClip();
    selectColour();
}

void BaPipelineDisableColouredLighting() {
    change(baPIPELINELIGHTING, 0, 2);
    change(baPIPELINECLIP, 0, 1);
    change(baPIPELINECOLOUR, 0, 1);
    selectLightWalk();
    selectClip();
    selectColour();
}

// The clip selector uses 16 for this mode, since its bit 4 already means vertex alpha.
void BaPipelineEnableConstantColour() {
    change(baPIPELINELIGHTING, 4, 0);
    change(baPIPELINECLIP, 16, 0);
    change(baPIPELINECOLOUR, 4, 0);
    selectLightWalk();
    selectClip();
    selectColour();
}

void BaPipelineDisableConstantColour() {
    change(baPIPELINELIGHTING, 0, 4);
    change(baPIPELINECLIP, 0, 16);
    change(baPIPELINECOLOUR, 0, 4);
    selectLightWalk();
    selectClip();
    selectColour();
}

// The device state is the same as for vertex alpha; the difference lies in the pipeline, where the
// clip and fog selectors lose their vertex-alpha bits.
void BaPipelineEnableConstantAlpha() {
    setRenderState(baRENDERSTATEVERTEXALPHA, 1);
    change(baPIPELINECLIP, 0, 4);
    change(baPIPELINEFOG, 0, 1);
    selectClip();
    selectAlphaFog();
}

void BaPipelineEnableVertexAlpha() {
    setRenderState(baRENDERSTATEVERTEXALPHA, 1);
    change(baPIPELINECLIP, 4, 0);
    change(baPIPELINEFOG, 1, 0);
    selectClip();
    selectAlphaFog();
}

void BaPipelineDisableAlpha() {
    setRenderState(baRENDERSTATEVERTEXALPHA, 0);
    // Goes through the setter so that a changed alpha also empties the alpha fill count.
    BaPipelineSetConstantAlpha(255);
    change(baPIPELINECLIP, 0, 4);
    change(baPIPELINEFOG, 0, 1);
    selectClip();
    selectAlphaFog();
}

// The clip selector has no fog bit, so the interpolator does not need to be selected again.
void BaPipelineEnableFog() {
    setRenderState(baRENDERSTATEFOGENABLE, 1);
    change(baPIPELINEFOG, 2, 0);
    selectAlphaFog();
}

void BaPipelineDisableFog() {
    setRenderState(baRENDERSTATEFOGENABLE, 0);
    change(baPIPELINEFOG, 0, 2);
    selectAlphaFog();
}

// --------------------------------------------------------------- constants

void BaPipelineSetConstantColour(uint8_t blue, uint8_t green, uint8_t red) {
    // Keeps the top byte, which holds the constant alpha, so no fill count needs resetting. Blue
    // 0x10, green 0x20 and red 0x30 under alpha 0xFF give 0xFF302010.
    gContext.constantColour = (gContext.constantColour & 0xFF000000u) | (uint32_t(red) << 16) |
                              (uint32_t(green) << 8) | blue;
}

void BaPipelineSetConstantAlpha(uint8_t alpha) {
    // Returning early for an unchanged value preserves the fill count, so screen vertices that
    // already hold this alpha still count as filled.
    if (uint8_t(gContext.constantColour >> 24) == alpha) return;
    gContext.alphaFillCount = 0;
    gContext.constantColour = (gContext.constantColour & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
}

void BaPipelineSetConstantFog(uint8_t fog) {
    if (gContext.constantFog == fog) return;
    gContext.fogFillCount = 0;
    gContext.constantFog = fog;
}

// Serves the case where the fog bytes in the screen vertices were overwritten while the constant
// stayed the same, which BaPipelineSetConstantFog would not notice.
void BaPipelineInvalidateFog() { gContext.fogFillCount = 0; }

// ----------------------------------------------------------- light sources

void BaPipelineAddLightSource(BaLightSource* source) {
    // Linking a source twice would corrupt the ring, so an active one is ignored. The list does
    // not own its sources; an owner must remove its source before the record goes away.
    if (!source || source->active) return;
    BaLightSource* head = gContext.lights;
    if (head) {
        // In the ring the head's previous link is the tail, so inserting needs no walk. It is read
        // before being overwritten below. Adding B to a list holding just A leaves A and B
        // pointing at each other both ways, with B as the head.
        BaLightSource* last = head->activePrevious;
        source->activeNext = head;
        source->activePrevious = last;
        last->activeNext = source;
        head->activePrevious = source;
    } else {
        source->activeNext = source;
        source->activePrevious = source;
    }
    gContext.lights = source;
    source->active = 1;
}

void BaPipelineRemoveLightSource(BaLightSource* source) {
    if (!source || source->active != 1) return;
    // A source that is its own neighbour is the last one, so the list becomes empty.
    if (source->activeNext == source) {
        gContext.lights = nullptr;
    } else {
        source->activePrevious->activeNext = source->activeNext;
        source->activeNext->activePrevious = source->activePrevious;
        // Moves the head on when it is the one leaving; otherwise the context would keep pointing
        // at an unlinked source.
        if (gContext.lights == source) gContext.lights = source->activeNext;
    }
    source->activeNext = nullptr;
    source->activePrevious = nullptr;
    source->active = 0;
}
