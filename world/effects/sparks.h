// Spark showers: seven glowing streaks that fly off a scrape or a crash,
// each a thin camera-facing triangle from a yellow head to a redder tail,
// with a small point light that lights the scene for the shower's short
// life. Opened and closed with the particle bursts. Main thread only.
#pragma once

#include <cstdint>

#include "engine/lights/lights.h"
#include "engine/maths/maths.h"
#include "race/objects/objects.h"

struct BaClump;
struct ZrObjBike;
struct ZrSurfaceParticles;

constexpr int32_t zrSPARKSPERSHOWER = 7;
constexpr int32_t zrSPARKSMAXSHOWERS = 6;
constexpr uint32_t zrSPARKPOOLBLOCK = 20;
// Surface ids from this one up are barriers.
constexpr int32_t zrSPARKBARRIERID = 14;

enum ZrSparkKind : uint32_t {
    zrSPARKGROUND = 0,   // a scrape on the ground
    zrSPARKBARRIER = 1,  // a scrape on a barrier
    zrSPARKSPRAY = 2,    // a crash spray
};

// The create argument of ZrObjSparksCallBack.
struct ZrSparkLaunch {
    uint32_t kind;  // ZrSparkKind
    BaVector position;
    BaVector direction;  // d, unit
    BaVector base;       // F
    float spread;        // s, sprays only
};

struct ZrSpark {
    BaVector velocity;
    BaVector position;
    uint32_t colour;  // index of the tail colour
};

struct ZrSparkShower {
    ZrObj header;  // type zrOBJTYPEPARTICLES; frame: the holder's
    BaClump* holder;
    BaLight* light;
    BaLightSource source;
    ZrSpark streaks[zrSPARKSPERSHOWER];
    float life;  // seconds left
};

// The colours (0xAARRGGBB) and the two tail orders, filled at open.
extern uint32_t zrgSparkColours[7];
extern uint32_t zrgSparkOrderA[zrSPARKSPERSHOWER];
extern uint32_t zrgSparkOrderB[zrSPARKSPERSHOWER];

int ZrSparksOpen();
// Destroys the live showers, then the pool and the holder.
void ZrSparksClose();
// A scrape of the bike at the contact: barriers always launch; on the
// ground, d (about -up) is written back into *normal, and nothing is
// launched while the bike's up axis is within cos 0.9 of the normal.
void ZrParticlesSpawnSparks(ZrObjBike* bike, const ZrSurfaceParticles* record, const BaVector* point, BaVector* normal);
// The shower's handler: create (b: ZrSparkLaunch*), destroy, update,
// post update.
uint32_t ZrObjSparksCallBack(ZrObj* object, int32_t message, intptr_t a, intptr_t b);

int32_t _zrSparksGetLive();
// Draws one shower as its holder's callback does; streaks drawn.
int32_t _zrSparkShowerRender(ZrSparkShower* shower);
// The tail vector of a streak moving at the velocity.
BaVector _zrSparkTail(BaVector velocity);
