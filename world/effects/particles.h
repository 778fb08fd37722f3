// Particles by surface: the track's table "particles data" says, surface
// by surface, what flies up when the player's wheels run over it (nothing,
// a spark shower or a burst of debris), and the particle burst: a game
// object of 15 small triangles that fly, fall, bounce on the ground plane
// and come to rest, drawn flat-coloured or with a patch of the ground's
// texture.
//
// The module opens with the game once the track is loaded, and opens the
// spark showers with it. Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"
#include "race/objects/objects.h"

struct BaClump;
struct BaRaster;
struct ZrSurface;

constexpr int32_t zrPARTICLESMAXRECORDS = 30;
constexpr int32_t zrPARTICLESMAXBURSTS = 6;
constexpr int32_t zrPARTICLESPERBURST = 15;
constexpr uint32_t zrPARTICLEBURSTPOOLBLOCK = 20;
constexpr float zrPARTICLEBURSTLIFE = 1.0f;  // seconds

// Surface names of the table, case-sensitive; closed by "" / -1.
struct ZrParticlesName {
    char name[20];
    int32_t id;
};
extern const ZrParticlesName zrgParticlesNames[14];
// The id of the name, or -1.
int32_t ZrParticlesNameToId(const char* name);

enum ZrParticleType : int32_t {
    zrPARTICLETYPESPARKS = 0,
    zrPARTICLETYPEBURST = 1,
};

// One row of the table.
struct ZrSurfaceParticles {
    int32_t surfaceId;
    int32_t particleType;  // ZrParticleType; any other value: nothing
    int32_t hasColour;
    uint32_t colour;  // 0xFFRRGGBB
    float threshold;  // wheel speed at or above which the effect fires
    int32_t alwaysFly;  // a burst fires also when the wheel does not slide
};

struct ZrParticle {
    uint32_t alive;
    BaVector position;
    BaVector velocity;
};

enum ZrParticleBurstKind : uint32_t {
    zrPARTICLEBURSTTEXTURED = 0,  // a patch of the ground's texture
    zrPARTICLEBURSTFLAT = 1,      // the surface's colour
    zrPARTICLEBURSTSPLASH = 2,    // the sea's splash, flat-coloured
};

struct ZrParticleBurst {
    ZrObj header;  // type zrOBJTYPEPARTICLES
    uint32_t kind;  // ZrParticleBurstKind
    uint32_t colour;  // ARGB, flat kinds
    int32_t liveCount;
    BaClump* holder;  // clone of the module's empty holder
    ZrParticle particles[zrPARTICLESPERBURST];
    float age;  // seconds since launch
    float groundDistance;  // p is below the ground when p . normal - d < 0
    BaVector groundNormal;
    float ua, ub, uc, va, vb, vc;  // texture coordinates of vertices 0, 1, 2
    BaRaster* raster;  // textured kind
};

// The create argument of ZrObjParticlesCallBack.
struct ZrParticleLaunch {
    uint32_t kind;
    BaVector position;
    BaVector velocity;  // base velocity
    BaVector normal;    // ground normal
    float distance;     // ground distance
    uint32_t colour;    // flat kinds
    float u, v;         // texture centre, textured kind
    BaRaster* raster;   // textured kind
};

// 1 while the table is loaded and the burst and spark pools are open.
extern uint32_t bParticlesOn;

// Reads the table; a track without a usable table gives 1 with particles
// off. 0 when a pool or holder can't be made.
int ZrParticlesOpen();
// Destroys the live bursts and showers, closes both pools, empties the
// table.
void ZrParticlesClose();
// Fills the table from the current track's "particles data": 0 without the
// table or one of the columns "surface", "particle type", "threshold",
// "always fly" ("color" may be missing). Unknown names are skipped; at
// most zrPARTICLESMAXRECORDS rows are kept, sorted by surface id.
int ZrParticlesRead();
// The record of the surface id, or null.
const ZrSurfaceParticles* ZrParticlesFind(int32_t surfaceId);
// 0 for null and for a spark record with flag 1 (the front wheel);
// otherwise 1 when threshold <= speed.
int ZrParticlesTest(const ZrSurfaceParticles* record, float speed, int32_t flag);
// Launches a burst of the record at the contact; null when refused (six
// alive, no pool, or a textured burst on a surface without texture).
ZrObj* ZrParticlesSpawnBurst(const ZrSurfaceParticles* record, const BaVector* wheelVelocity,
                             const BaVector* contactPoint, const BaVector* contactNormal, const ZrSurface* surface);
// The burst's handler: create (b: ZrParticleLaunch*), destroy, post update.
uint32_t ZrObjParticlesCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);

// The table as it stands, and a table set directly (tests).
int32_t _zrParticlesGetCount();
const ZrSurfaceParticles* _zrParticlesGetRecords();
void _zrParticlesSetRecords(const ZrSurfaceParticles* records, int32_t count);
// Bursts alive.
int32_t _zrParticleBurstsGetLive();
// Draws one burst as its holder's callback does: render states, then one
// triangle per live particle through the current camera. Triangles drawn.
int32_t _zrParticleBurstRender(ZrParticleBurst* burst);
