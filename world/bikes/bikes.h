// Bike descriptions: one ZrBikeDesc per archive of the type folder
// "bikes", holding the bike's physics parameters, its exhaust smoke
// template, its collision spheres, its level-of-detail model (built by the
// first instance) and its menu data.
//
// The archive holds the database ("bike", "bikephysics", "smoke data"),
// the collision model "collisio.dff", the level models "bike1.dff" (finest)
// to "bike5.dff", the texture dictionaries and "name.wav". Model parts are
// frame ids: 1 body (the root frame's atomic), 2 front fork, 3 front wheel,
// 4 rear swing arm, 5 rear wheel, 6 headlight beam; the build adds 7 (the
// rear wheel's carrier) and 8 (the steering, carrying the fork and the
// front wheel).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/lod/lod.h"
#include "world/descriptions/descriptions.h"
#include "world/effects/shadows.h"

struct BaAtomic;
struct BaClump;
struct BaGeometry;
struct SnSound;
struct ZrObjBike;

constexpr int32_t zrBIKEPHYSICSWORDS = 46;
constexpr int32_t zrBIKECOLLISIONSPHERES = 5;
constexpr int32_t zrBIKEPARTS = 7;        // ids 0 to 6; part 0 holds nothing
constexpr int32_t zrBIKELEVELMODELS = 5;  // bike1.dff to bike5.dff
constexpr float zrBIKELODRANGE = 100.0f;

// Words of the physics block by name ("bikephysics" rows address the block
// by word, column "position"); words 4, 5, 6 and 34 have no name.
enum ZrBikePhysicsWord {
    zrBIKEGRAVITY = 0,
    zrBIKEWHEELSEPARATION = 1,
    zrBIKEFRONTRESTITUTION = 2,
    zrBIKEBACKRESTITUTION = 3,
    zrBIKEFRONTBRAKETORQUE = 7,
    zrBIKEBACKBRAKETORQUE = 8,
    zrBIKEFRONTSTATICFRICTION = 9,
    zrBIKEFRONTDYNAMICFRICTION = 10,
    zrBIKEBACKSTATICFRICTION = 11,
    zrBIKEBACKDYNAMICFRICTION = 12,
    zrBIKEENGINEFRICTION = 13,
    zrBIKEENGINEMOI = 14,
    zrBIKEENGINEMAXREVS = 15,
    zrBIKEENGINETORQUE = 16,
    zrBIKEENGINEGEAR1 = 17,  // to gear 6 at 22
    zrBIKEGEARFINALRATIO = 23,
    zrBIKEGEARUPROTATION = 24,
    zrBIKEGEARUPREVS = 25,
    zrBIKEGEARDOWNROTATION = 26,
    zrBIKEGEARDOWNREVS = 27,
    zrBIKESPRINGSTRENGTH = 28,
    zrBIKESPRINGDAMPING = 29,
    zrBIKESUSPENSIONHEIGHT = 30,
    zrBIKESPRINGMAX = 31,
    zrBIKESPRINGMIN = 32,
    zrBIKETURNINGTORQUE = 33,
    zrBIKEFRONTWHEELMASS = 35,
    zrBIKEFRONTWHEELRADIUS = 36,
    zrBIKEFRONTBODYMASS = 37,
    zrBIKEBACKWHEELMASS = 38,
    zrBIKEBACKWHEELRADIUS = 39,
    zrBIKEBACKBODYMASS = 40,
    zrBIKEFRONTWHEELTURNSPEED = 41,
    zrBIKEFRONTWHEELRESTORESPEED = 42,
    zrBIKETURBOCRITICALSPEED = 43,
    zrBIKETURBOFORCE = 44,
    zrBIKETURBOKICK = 45,
};

// The names of the physics words as the tools and the bike physics know
// them (null for the four unnamed words).
extern const char* const zrgBikePhysicsNames[zrBIKEPHYSICSWORDS];

// Exhaust smoke of a bike (table "smoke data": column "property" names the
// field, "value" gives it; fields without a row are 0).
struct KvSmokeTemplate {
    float opacity;
    float opChange;
    float puffSize;
    float sizeChange;
    float upSpeed;
    float lifePeriod;
    float reproducePeriod;
    int32_t numPuffs;  // from a real, truncated
    float airResist;
    BaVector pos;   // first pipe along the bike's right, up and at axes
    BaVector pos2;  // second pipe
    BaVector vel;   // start velocity
    uint32_t twoPipes;  // 1 when the value is not 0
};
static_assert(sizeof(KvSmokeTemplate) == 19 * 4);

struct ZrBikeDescMenuData {
    SnSound* nameSound;  // "name.wav", or null
    char displayName[50];  // table "bike", column "name", row 0
    char descName[zrDESCNAMESIZE];
    int32_t acceleration;  // the four menu bars: "menuacceleration",
    int32_t topSpeed;      // "menutopspeed", "menubraking" and
    int32_t braking;       // "menuhandling" of table "bike", row 0
    int32_t handling;
    uint32_t accessible;  // set by the front end's access rules
    uint32_t modified;
    uint32_t manual;
    struct ZrBikeDesc* owner;
};

struct ZrBikeDesc {
    ZrDesc header;
    float physics[zrBIKEPHYSICSWORDS];
    BaDatabase* database;
    KvSmokeTemplate smoke;
    // Measured when the model is built.
    float wheelBase;   // front wheel z - rear wheel z
    float rearOffset;  // minus the rear wheel's z
    float bodyHeight;  // rear wheel radius minus the rear wheel's y
    BaVector frontWheelPosition;  // relative to the model's root
    float frontWheelRadius;
    BaVector rearWheelPosition;
    float rearWheelRadius;
    int32_t numCollisionSpheres;
    BaVector collisionCentres[zrBIKECOLLISIONSPHERES];
    float collisionRadii[zrBIKECOLLISIONSPHERES];
    BaLod lods[zrBIKEPARTS];  // by part id
    BaClump* model;           // the template, null until built
    BaClump* levelModels[zrBIKELEVELMODELS];  // null below the build's detail level
    BaGeometry* beam;         // part 6, shown while the lights are on
    float lighting[3];        // ambient, diffuse, specular surface values
    ZrBikeDescMenuData menuData;
};

// ---------------------------------------------------------------- list

// Opens the list "bikes" sorted by difficulty (table "bike") and prepares
// the bike shadow grid. 0 when the list can't be opened.
int ZrBikeDescOpen();
void ZrBikeDescClose();
ZrDescList* ZrBikeDescGetList();
// The grid every bike shadow uses.
KvShadowGrid* _zrBikeShadowGrid();

// The list callbacks: read (archive mounted), purge (the model and the
// level models go), destroy (the database goes).
int ZrBikeDescRead(ZrDesc* desc);
int ZrBikeDescPurge(ZrDesc* desc);
int ZrBikeDescDestroy(ZrDesc* desc);

// ---------------------------------------------------------------- models

// Builds the description's template from its level models for the detail
// level (0 best .. 2), with the description's archive mounted. The
// template, or null with nothing left made.
BaClump* ZrBikeModelBuild(ZrBikeDesc* desc, int32_t level);

// Puts a clone of the model (built first when needed) on the bike, with
// its beam atomic, headlight and shadow; sets the wheel radii, the
// description and the lighting levels. 1; 0 with nothing left on the bike
// for a level outside 0..2 or when anything fails.
int ZrBikeInstanceCreate(ZrObjBike* bike, ZrBikeDesc* desc, int32_t level);
void ZrBikeInstanceDestroy(ZrObjBike* bike);

// Gives every atomic of the clump on a frame of id 1 to 6 its part colour
// (the menu carousel's bikes).
void ZrBikeClumpSetSurfaces(BaClump* clump);

// The draw callbacks of the model's atomics (user data: the part's level
// of detail). The body's also queues the bike's shadow.
int ZrBikeAtomicRender(int32_t message, BaAtomic* atomic);
int ZrBikeBodyRender(int32_t message, BaAtomic* atomic);

// ---------------------------------------------------------------- menu data

// Name sound, display name and menu bars. 1; 0 when the archive does not
// mount.
int ZrBikeDescMenuDataOpen(ZrBikeDesc* desc);
void ZrBikeDescMenuDataClose(ZrBikeDesc* desc);
