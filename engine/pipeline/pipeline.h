// The geometry pipeline: the engine's software front end of rendering.
//
// A batch is an array of model-space vertices and a list of 16-bit triangle
// indices. BaPipelineDrawTriangles transforms the vertices into clip space
// with a clip code each, lights them over the active light sources, clips
// the triangles that cross the view volume, turns light into device
// colours, alpha, fog and depth, and hands one indexed triangle list of
// screen vertices to the device.
//
// Clip space: a point (x, y, z) is visible when near <= z <= far,
// 0 <= x <= z and 0 <= y <= z; screen x = x / z * width and
// screen y = y / z * height.
//
// All of it is one global work area (BaPipelineContext) with six stage
// slots. Which function sits in a slot is chosen from fixed tables by six
// selector bytes; the mode switches (textures, specular, coloured
// lighting, constant colour, alpha, fog) change the selector bytes and
// re-select the slots, so the per-vertex loops never test a mode. Modes,
// constants and fill counts persist from batch to batch.
//
// Main thread only; no stage may be re-entered from a light function.
#pragma once

#include "engine/maths/maths.h"

#include <cstddef>
#include <cstdint>

struct BaPipelineContext;
struct BaLightSource;

// ------------------------------------------------------------------ vertices

// Input vertex: model-space position and normal, texture coordinates.
struct BaPipelineVertex {
    float x, y, z;
    float nx, ny, nz;  // read by the light sources only
    float u, v;
};
static_assert(sizeof(BaPipelineVertex) == 32, "BaPipelineVertex is 32 bytes");

// The device's transformed-and-lit vertex. The colour word is 0xAARRGGBB
// (bytes blue, green, red, alpha in memory); the specular word is
// 0xFFRRGGBB with the fog byte on top (255 no fog, 0 full fog).
struct BaScreenVertex {
    float x, y;  // screen position in pixels
    float z;     // depth: 0 at the near plane to 0.9999 at the far plane
    float rhw;   // reciprocal of the camera-space depth
    uint32_t colour;
    uint32_t specular;
    float u, v;
};
static_assert(sizeof(BaScreenVertex) == 32, "BaScreenVertex is the device's 32-byte vertex");
static_assert(offsetof(BaScreenVertex, colour) == 16 && offsetof(BaScreenVertex, u) == 24,
              "BaScreenVertex field offsets are the device's");

// One byte per vertex: the planes it lies outside of. A negative zero
// counts as below 0 in the batch transform. Vertices made by the clip stage
// carry the bit of the plane they lie on as well.
typedef uint8_t BaClipCode;
enum BaClipCodeBits {
    baCLIPXNEGATIVE = 1,  // x < 0
    baCLIPXBEYOND = 2,    // x > z
    baCLIPYNEGATIVE = 4,  // y < 0
    baCLIPYBEYOND = 8,    // y > z
    baCLIPNEAR = 16,      // z < near
    baCLIPFAR = 32,       // z > far
};

// Light gathered per vertex; nominally 0..1, clamped only when turned into
// colour bytes. Red doubles as the single intensity channel.
struct BaLightAccumulator {
    float red, green, blue, alpha;
    float specularRed, specularGreen, specularBlue;
};

// --------------------------------------------------------------- settings

// Depth scale and offset follow near and far: set them with the setters.
struct BaViewSettings {
    float nearClip;
    float farClip;
    float width;   // viewport, pixels
    float height;
    float depthScale;   // 0.9999 / (1/far - 1/near)
    float depthOffset;  // near / (far - near) + 0.9999
};

void BaViewSettingsSetNear(BaViewSettings* settings, float nearClip);
void BaViewSettingsSetFar(BaViewSettings* settings, float farClip);
void BaViewSettingsSetWidth(BaViewSettings* settings, float width);
void BaViewSettingsSetHeight(BaViewSettings* settings, float height);

// Lighting values of a batch: index 0 red, 1 green, 2 blue.
struct BaLightingValues {
    float ambient[3];   // factor on the pipeline's ambient colour (1, 1, 1)
    float diffuse[3];   // scales light into colour (0.5, 0, 0)
    float specular[3];  // (1, 1, 1)
    float specularPower;  // 5
    float spare[2];       // 1, 0; no stage reads them
};

// Model (or world) to clip space, and what the light sources need to light
// in model space.
struct BaPipelineTransform {
    BaMatrix combined;
    const BaMatrix* model;    // null in the view transform
    BaMatrix inverseModel;    // valid while model is set
    BaVector cameraPosition;  // model space; world space in the view transform
};

// The pipeline's copy of the current camera.
struct BaPipelineCamera {
    float reciprocalWindowWidth;   // 1 / w, w the half extent of the view at distance 1
    float reciprocalWindowHeight;  // 1 / h
    BaPipelineTransform view;      // world to clip space
    BaPipelineTransform object;    // rebuilt for every model drawn
    BaViewSettings settings;
    BaMatrix projection;
    BaVector position;  // world space
};

// ------------------------------------------------------------ light sources

// A light function adds one source's light to the accumulators of every
// vertex of the current batch (context->vertexCount, context->vertices).
typedef void (*BaLightingFunction)(BaPipelineContext* context, BaLightSource* source);

// Index into a source's lighting-function table.
enum BaLightingVariant {
    baLIGHTINGINTENSITY = 0,
    baLIGHTINGCOLOUR = 1,
    baLIGHTINGCOLOURSPECULAR = 2,
    baLIGHTINGVARIANTCOUNT = 4,  // the fourth entry is null
};

struct BaLightSourceMethods;

// A light source, embedded in its owner's record. The pipeline reads the
// active links, the active flag and the lighting functions; the lights
// module fills and keeps the rest.
struct BaLightSource {
    const BaMatrix* matrix;          // placement: at vector = direction, position = place
    BaLightSource* activeNext;       // the pipeline's circular active list
    BaLightSource* activePrevious;
    uint32_t active;                 // 1 while in the active list
    uint32_t spare[2];
    const BaLightingFunction* functions;  // baLIGHTINGVARIANTCOUNT entries, null allowed
    const BaLightSourceMethods* methods;
    float intensity;
    float colour[3];
    float colourIntensity[3];  // colour x intensity
    float innerRadius;
    float outerRadius;
    float outerRadiusSquared;
    float innerRadiusSquared;
    float falloff;  // 1 / (outer - inner)
};

// --------------------------------------------------------------- the context

// A stage or sub-stage over the current batch.
typedef void (*BaPipelineStage)(BaPipelineContext* context);
// Writes the listed attributes of vertex `index` as from + (to - from) t.
typedef void (*BaClipInterpolator)(BaPipelineContext* context, int32_t index, float t,
                                   int32_t from, int32_t to);

enum {
    baPIPELINEDEFAULTCAPACITY = 1536,
    // Indices are 16-bit: no batch reaches more vertices than this, the
    // ones the clip stage makes included.
    baPIPELINEMAXVERTICES = 65536,
    baPIPELINEMAXTRIANGLES = 1 << 20,
    // Vertices and triangles one clipped triangle may add: two new vertices
    // per plane, a fan of seven triangles.
    baPIPELINECLIPVERTICES = 12,
    baPIPELINECLIPTRIANGLES = 7,
};

struct BaPipelineContext {
    int32_t vertexCapacity;
    uint8_t constantFog;    // 255 = no fog
    int32_t fogFillCount;   // leading screen vertices that hold the constant fog byte
    uint32_t constantColour;  // 0xAARRGGBB; the alpha byte is the constant alpha
    int32_t alphaFillCount;   // leading screen vertices that hold the constant alpha

    // One owned block; each array below starts on a 16-byte boundary in it.
    void* block;
    BaClipCode* clipCodes;
    BaVector* positions;  // camera (clip) space
    BaLightAccumulator* accumulators;
    BaScreenVertex* screenVertices;
    uint16_t* clippedTriangles;  // three indices each
    int32_t triangleCapacity;

    BaViewSettings* viewSettings;
    BaPipelineTransform* transform;
    BaLightingValues* lightingValues;

    // The current draw. While clipping, vertexCount grows by the vertices
    // made and the triangles become the clipped list.
    int32_t vertexCount;
    const BaPipelineVertex* vertices;
    int32_t triangleCount;
    const uint16_t* triangles;

    BaLightSource* lights;  // head of the active list, most recent first
    float ambientRed, ambientGreen, ambientBlue;  // 0.197 each

    // Stage slots in the order they run.
    int (*transformStage)(BaPipelineContext*);  // 0 nothing visible, 1 nothing clipped, 2 clip
    // Fills the clipped list from the batch's triangles; 1 when every
    // triangle is done, 0 when it stopped for room (the part made so far is
    // drawn, then it goes on).
    int (*clipStage)(BaPipelineContext*);
    BaClipInterpolator clipInterpolator;
    BaPipelineStage lightingStage;
    BaPipelineStage colourStage;
    BaPipelineStage drawStage;

    // Sub-slots: the lighting stage runs ambientFill then lightWalk; the
    // colour stage runs colourFill, alphaFog, depth. A colour stream may
    // replace ambientFill (and lightWalk) for its batches.
    BaPipelineStage ambientFill;
    BaPipelineStage lightWalk;
    BaPipelineStage colourFill;
    BaPipelineStage alphaFog;
    BaPipelineStage depth;

    // The batch as the caller gave it, for the clip stage.
    int32_t batchVertexCount;
    int32_t batchTriangleCount;
    const uint16_t* batchTriangles;
    int32_t clipCursor;   // next batch triangle the clip stage takes
    int32_t colourStart;  // first vertex the colour stage still has to write
};

// The one context and the one pipeline camera.
BaPipelineContext* BaPipelineGetContext();
BaPipelineCamera* BaPipelineGetCamera();

// --------------------------------------------------------- selector bytes

// Index of each of the six selector bytes.
enum BaPipelineSelector {
    baPIPELINETRANSFORM = 0,  // always 0: the clip-code transform
    baPIPELINELIGHTING = 1,   // 1 specular, 2 coloured lighting, 4 constant colour
    baPIPELINECLIP = 2,       // 1 coloured, 2 specular, 4 vertex alpha, 8 textures, 16 constant colour
    baPIPELINECOLOUR = 3,     // 1 coloured, 2 specular, 4 constant colour, 8 textures
    baPIPELINEFOG = 4,        // 1 vertex alpha, 2 fog
    baPIPELINEDEPTH = 5,      // always 2: depth from reciprocal depth
    baPIPELINESELECTORCOUNT = 6,
};

// The selector bytes; after changing them directly, call
// _baPipelineSelectStages.
uint8_t* _baPipelineGetSelectors();
// Fills every slot and sub-slot from the selector bytes.
void _baPipelineSelectStages();
// Re-selects the ambient-fill and light-walk sub-slots from the lighting
// selector (a material does this before each lit batch).
void _baPipelineSelectLightingStages();
// A sub-stage that does nothing (e.g. the light walk under final colours).
void _baPipelineStageNone(BaPipelineContext* context);

// ---------------------------------------------------------------- life cycle

// Defaults, buffers for baPIPELINEDEFAULTCAPACITY vertices and triangles,
// selectors (depth 2, others 0) and stages. 0 when the buffers cannot be
// allocated.
int BaPipelineOpen();
// Frees the buffers.
void BaPipelineClose();
// Sets the context's fields to their defaults (stage slots doing nothing,
// no light sources) and allocates the buffers; 0 when that allocation
// fails.
int _baPipelineContextInit();
// Frees the old buffers, then allocates them for the new capacities
// (0 and 0 only free them). 0 for a capacity out of range (nothing
// changed) or a failed allocation (no buffers left). New buffers start
// with empty fill counts.
int _baPipelineSetCapacity(int32_t triangleCapacity, int32_t vertexCapacity);

// ------------------------------------------------------------------ drawing

// The whole pipeline over one batch. Nothing is drawn for bad arguments or
// when every vertex lies outside one common plane. A triangle with an index
// at or beyond the vertex count is dropped. The vertex buffers grow for a
// batch that does not fit (up to baPIPELINEMAXVERTICES; vertices beyond
// that cannot be indexed); clipping that outgrows the buffers is drawn in
// several device calls.
void BaPipelineDrawTriangles(const BaPipelineVertex* vertices, int32_t vertexCount,
                             const uint16_t* triangles, int32_t triangleCount);

// Three ready screen vertices drawn as one triangle; the device receives
// them in the order a, c, b.
void BaPipelineDrawScreenTriangle(const BaScreenVertex* a, const BaScreenVertex* b,
                                  const BaScreenVertex* c);

// One point through the current transform. The camera-space point is
// always written; when the code is 0 the screen point (x, y, depth) and the
// reciprocal depth are too. A negative zero is not below 0 here. Null
// outputs are skipped.
BaClipCode BaPipelineTransformPoint(const BaVector* point, BaVector* cameraPoint,
                                    BaVector* screenPoint, float* reciprocalDepth);

// The device's scene brackets; the device's answer.
int BaSceneBegin();
int BaSceneEnd();

// The stage functions themselves.
int _baPipelineTransformClipCodes(BaPipelineContext* context);
int _baPipelineClipTriangles(BaPipelineContext* context);
void _baPipelineLight(BaPipelineContext* context);
void _baPipelineColour(BaPipelineContext* context);
void _baPipelineDraw(BaPipelineContext* context);

// Outcome of clipping one triangle.
enum BaClipResult {
    baCLIPDROPPED = 0,   // nothing of it is visible
    baCLIPAPPENDED = 1,  // its fan is in the clipped list
    baCLIPNOROOM = 2,    // the buffers cannot take it now; nothing changed
};
// Clips one triangle of the current batch against the planes its codes
// name and appends its fan to the clipped list.
int _baPipelineClipTriangle(BaPipelineContext* context, uint16_t a, uint16_t b, uint16_t c);

// The 32 interpolators, by clip selector.
BaClipInterpolator _baPipelineGetClipInterpolator(int32_t clipSelector);

// ------------------------------------------------------ camera and transforms

// View window 1 x 1, the projection's flag bytes, view settings near 0.1,
// far 30, viewport 640 x 480.
void BaPipelineCameraInit(BaPipelineCamera* camera);
// Camera position and projection from the camera's matrix, then the view
// transform.
void BaPipelineCameraSetViewMatrix(BaPipelineCamera* camera, const BaMatrix* cameraMatrix);
// What a camera update takes from the camera: raster size, clip distances,
// view window (half extents at distance 1) and the frame's world matrix.
// Makes the view transform and the camera's view settings current. The
// cameras module's BaPipelineSetCamera passes its camera's values here.
void _baPipelineSetCameraValues(BaPipelineCamera* camera, float width, float height,
                                float nearClip, float farClip, float windowWidth,
                                float windowHeight, const BaMatrix* cameraMatrix);
// The object transform for a model matrix, made current.
void BaPipelineSetModelTransform(BaPipelineCamera* camera, const BaMatrix* model);
// The view transform made current (world-space vertices).
void BaPipelineSetViewTransform(BaPipelineCamera* camera);

void BaPipelineSetTransform(BaPipelineTransform* transform);
BaPipelineTransform* BaPipelineGetTransform();
void BaPipelineSetLightingValues(BaLightingValues* values);
BaLightingValues* BaPipelineGetLightingValues();
void BaPipelineSetViewSettings(BaViewSettings* settings);
BaViewSettings* BaPipelineGetViewSettings();

// ------------------------------------------------------------- mode switches

// Render states 28 (fog), 29 (specular) and 42 (vertex alpha) are set on
// the device where noted.
void BaPipelineEnableTextures();
void BaPipelineDisableTextures();
void BaPipelineEnableSpecular();   // state 29 = 1
void BaPipelineDisableSpecular();  // state 29 = 0
void BaPipelineEnableColouredLighting();
void BaPipelineDisableColouredLighting();
void BaPipelineEnableConstantColour();
void BaPipelineDisableConstantColour();
void BaPipelineEnableConstantAlpha();  // state 42 = 1
void BaPipelineEnableVertexAlpha();    // state 42 = 1
void BaPipelineDisableAlpha();         // state 42 = 0, constant alpha 255
void BaPipelineEnableFog();            // state 28 = 1
void BaPipelineDisableFog();           // state 28 = 0

// ---------------------------------------------------------------- constants

// The three bytes go into the colour word's blue, green and red bytes.
void BaPipelineSetConstantColour(uint8_t blue, uint8_t green, uint8_t red);
// A new value empties the alpha fill count.
void BaPipelineSetConstantAlpha(uint8_t alpha);
// A new value empties the fog fill count (255 = no fog).
void BaPipelineSetConstantFog(uint8_t fog);
void BaPipelineInvalidateFog();

// ------------------------------------------------------------ light sources

// Links a source that is not active at the head of the active list.
void BaPipelineAddLightSource(BaLightSource* source);
// Unlinks an active source.
void BaPipelineRemoveLightSource(BaLightSource* source);
