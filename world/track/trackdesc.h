// Track descriptions: one ZrTrackDesc per <name>.rem archive of the type
// folder "tracks". At application open every track's database is read and
// its menu settings kept; the race data (world, surfaces, waypoints,
// backdrop, minimap, visibility table, animations, effects) is loaded only
// for the track of a race, by ZrTrackDescReference, and dropped again by
// ZrTrackDescPurge. Only one track is loaded at a time.
//
// While a track is loaded every distinct world texture's user word
// (BaTexture::reserved) holds its ZrSurface, and every world sector's spare
// word (BaWorldSector::reserved) its visibility: 1 drawn, 0 passed over.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/flare/flare.h"
#include "engine/libraries/libraries.h"
#include "engine/lights/lights.h"
#include "engine/maths/maths.h"
#include "world/descriptions/descriptions.h"
#include "world/track/trackmap.h"
#include "world/track/waypoints.h"

struct BaClump;
struct BaPath;
struct ZrFlyByPath;
struct BaRaster;
struct BaTexture;
struct BaWorld;
struct BaWorldSector;
struct BaCollisionHit;
struct KvHighScoreTable;
struct SnSound;

// What a wheel or a camera meets: one per world texture.
struct ZrSurface {
    BaTexture* texture;  // the key; null for the default surface
    float friction;
    float drag;
    int32_t type;    // the surface id of the particle table
    uint32_t flags;  // zrSURFACECOLLISION
};

enum : uint32_t {
    zrSURFACECOLLISION = 0x01,  // polygons of the surface are solid
};

// The difficulty settings of the race's difficulty.
struct ZrDifficultySettings {
    float balance;
    int32_t numBikes;
    float maxSpeedLimit;
    float corneringSpeed;
    float minSkill;
    float maxSkill;
    float minBike;
    float maxBike;
};

enum {
    zrTRACKDISPLAYNAMESIZE = 50,
    zrTRACKMEDALS = 6,
};

// What the menus keep of a track; the menus hold its address.
struct ZrTrackDescMenuData {
    BaRaster* loadingPicture;  // folder + "loadP.bmp"
    SnSound* nameSound;        // folder + "name.wav", or null
    char displayName[zrTRACKDISPLAYNAMESIZE];  // "track", "name"; empty when missing
    char descName[zrDESCNAMESIZE];
    int32_t accessible;       // the front end's access rules
    int32_t maxDifficulty;
    int32_t reverse;
    int32_t loadingCount;     // ticks of the last load; "track", "loadingcount", default 1000
    ZrTrackDesc* owner;
    int32_t medals[zrTRACKMEDALS];
};

// The holders of the pre-race fly-bys (look point and path,
// race/replay/demo_camera.h), each from the memory table with the path it
// owns; no track file supplies them yet.
struct ZrFlyByPaths {
    ZrFlyByPath* forward;
    ZrFlyByPath* reverse;
};

struct ZrTrackDesc {
    ZrDesc header;
    int32_t laps;
    BaDatabase* database;
    int32_t startTime;  // milliseconds
    float farClip;
    float lowClip;
    int32_t musicTrack;
    float backdropHeight;
    float menuRotation;
    ZrDifficultySettings difficulty;
    float lapFactor;  // 1 / number of waypoints
    float directionalIntensity;
    BaVector lightDirection;  // unit, from the scene towards the light
    float turboTimeAtStart;
    float turboTimePerCheck;
    float turboTimeMax;
    BaLightSource light;  // the sun, built at the race load
    BaMatrix lightMatrix;
    BaClump* map3D;  // the menus' 3D map, null until first asked
    BaLib animationClumps;
    BaLib animationSplines;
    BaLib animationSounds;
    ZrSurface defaultSurface;  // untextured world materials
    int32_t numSurfaces;
    ZrSurface* surfaces;  // one per distinct world texture; null while not loaded
    ZrSurface** materialSurfaces;  // one per world material
    int32_t numMaterialSurfaces;
    BaWorld* world;
    ZrWaypointList* waypoints;
    BaWorldSector** visibilityTable;  // one sector per "pvs" row
    ZrWaypoint* visibilitySlice;      // the waypoint whose slice is switched in, or null
    ZrFlyByPaths flyBy;
    BaClump* backdrop;  // null when the track has none
    BaColour sky;
    BaLensFlare flare;
    ZrTrackMap map;
    ZrTrackDescMenuData menuData;
    KvHighScoreTable* raceHighScores;
    KvHighScoreTable* lapHighScores;
};

// ---------------------------------------------------------------- list

// The list "tracks", sorted by "track", "difficulty" ascending. 1 / 0.
int ZrTrackDescOpen();
void ZrTrackDescClose();
ZrDescList* ZrTrackDescGetList();
// The track of that name (letter case ignored), or null.
ZrTrackDesc* ZrTrackDescFind(const char* name);
// Purges every track.
void ZrPurgeAllTrackDescs();

// The list's callbacks.
int ZrTrackDescRead(ZrDesc* track);
int ZrTrackDescPurge(ZrDesc* track);
int ZrTrackDescDestroy(ZrDesc* track);

// ---------------------------------------------------------------- race data

// Loads the race data for a race run forward (1) or in reverse (0): the
// texture dictionary of the detail level into the current dictionary, the
// race data, the animations, tyre trails and track effects; the sun joins
// the pipeline's lights. 1; 0 with nothing left loaded and the archive
// unmounted (also for a track already loaded).
int ZrTrackDescReference(ZrTrackDesc* track, int32_t forward);
// The race data alone, with the archive mounted (the steps of the race load
// between the texture dictionary and the animations). 1; 0 with what it
// made undone.
int ZrTrackDescRaceDataRead(ZrTrackDesc* track, int32_t forward);
// 1 while the race data is loaded.
int ZrTrackDescIsLoaded(const ZrTrackDesc* track);

// The waypoints and race settings of the track's tables. 1; 0 when table
// "waypoint" is missing, lacks a column, holds a value of the wrong type or
// count, has no rows or more than 65535, a gate has no horizontal
// direction, or memory runs out.
int ZrTrackDescRaceTablesRead(ZrTrackDesc* track, int32_t forward);

// The directional light from the light direction and intensity.
void ZrTrackDescLightBuild(ZrTrackDesc* track);
// Surfaces of the loaded world's materials and table "surfaces". 1 / 0.
int ZrTrackDescSurfacesCreate(ZrTrackDesc* track);
void ZrTrackDescSurfacesDestroy(ZrTrackDesc* track);
// Reads "%sbackdrop.dff" and prepares it; sets the sky colour. Never fails.
void ZrTrackDescBackdropRead(ZrTrackDesc* track);
// The sky colour of a backdrop clump: of the triangle with the highest
// vertex.
BaColour ZrTrackDescBackdropGetSkyColour(BaClump* backdrop);
// Destroys the world and what is attached to it.
void ZrTrackDescWorldDestroy(ZrTrackDesc* track);

// ---------------------------------------------------------------- race queries

// The surface the hit polygon carries; the default surface when the hit's
// material lies outside the list.
ZrSurface* ZrTrackDescGetSurface(ZrTrackDesc* track, const BaCollisionHit* hit);
// The place and direction of a grid slot; progress, when given, becomes
// the bike's track distance there. The waypoint behind the place, or null
// without waypoints.
ZrWaypoint* ZrTrackDescGetStartPosition(ZrTrackDesc* track, int32_t slot, BaVector* position, BaVector* direction,
                                        float* progress);
// low clip + view-distance option x 0.01 x (far clip - low clip).
float ZrTrackDescGetViewDistance(ZrTrackDesc* track);
ZrWaypoint* ZrTrackDescGetFirstCheckpoint(ZrTrackDesc* track);
float ZrTrackDescGetTurboTime(ZrTrackDesc* track);
int32_t ZrTrackDescGetStartTime(ZrTrackDesc* track);
int32_t ZrTrackDescGetMusicTrack(ZrTrackDesc* track);
ZrFlyByPath* ZrTrackDescGetFlyByPath(ZrTrackDesc* track, uint32_t reverse);

// ---------------------------------------------------------------- drawing

// Each frame before the world, inside the current camera's update.
void ZrTrackDescRenderBackdrop(ZrTrackDesc* track);
// The minimap onto the current render target; the race camera calls it
// while the MAP state flag is set.
void ZrTrackDescRenderMap(ZrTrackDesc* track);
// Switches the visible sectors to the waypoint's slice (null: every sector
// drawn by the engine's default).
void ZrTrackDescSetVisibility(ZrTrackDesc* track, ZrWaypoint* slice);
// The world's sector callback while a slice is switched in.
int ZrTrackDescSectorRender(int32_t message, BaWorldSector* sector);

// ---------------------------------------------------------------- fly-by

void ZrFlyByPathsInit(ZrFlyByPaths* paths);
void ZrFlyByPathsDestroy(ZrFlyByPaths* paths);

// ---------------------------------------------------------------- menu data and records

int ZrTrackDescMenuDataOpen(ZrTrackDesc* track);
void ZrTrackDescMenuDataClose(ZrTrackDesc* track);
// The race and lap tables of the race's direction from the local archive.
int ZrTrackDescHighScoreDataOpen(ZrTrackDesc* track);
// Writes the changed tables and frees both; 0 when the local archive
// cannot be mounted (nothing written).
int ZrTrackDescHighScoreDataClose(ZrTrackDesc* track);
// A new clump sharing the 3D map's geometry, or null.
BaClump* ZrTrackDesc3DMapCreate(ZrTrackDesc* track);
