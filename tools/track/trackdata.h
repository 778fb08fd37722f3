// The sample track's data set: its world, texture dictionary and
// description database, packed into the archive the race world reads.
//
// <folder>tracks\<name>.rem holds
//   track.bsp     the world (one wrld chunk), read back and checked when made
//   tex0.dic      the textures (road, kerb, grass, barrier, the map picture
//                 "map" with its mask "mapm", the backdrop's sky and the
//                 tyre marks' 4 x 2 atlas "skid" with its mask "skidm", the
//                 waterfall's sheets "fall1"/"fall1m" and "fall2"/"fall2m")
//   backdrop.dff  the backdrop: a ring of sky and far hills (one clmp chunk)
//   flares.dat    the lens flare, its glows "flare0" to "flare2" in tex0.dic
//   loadP.bmp     the menus' loading picture
//   name.wav      the spoken name (a chime), 16-bit PCM
//   3dmap.dff     the track carousel's map: a ribbon of the road (one clmp chunk)
//   watermap.ras  the sea's water map (8-bit Sun raster, 0 over the lake
//                 beyond the back straight's barrier)
//   envmap.bmp    the sea's colours (8-bit palette BMP)
//   database.ddb  the description database, scrambled with the description key:
//                 "track" (one row of settings), "difficulty" (the computer
//                 riders' settings by difficulty), "wayeffec" (a stretch
//                 with lights on and one without tyre trails), "waypoint" (the ring of
//                 gates, their positions relative to the world's origin
//                 as every frame in the world is), "checkfor" and "checkbac" (checkpoints of either
//                 direction), "surfaces" (one row per world texture, its
//                 type the particle id), "particles data" (sparks from the
//                 tarmac and the barrier, bursts from the grass), "trails"
//                 (skid marks on hard ground) and
//                 "pvs" (the sectors seen from each gate's stretch), "activefx"
//                 (the sea list: 1, then the lake's height) and "waterfal" (the
//                 fall into the lake, its position absolute); the plain
//                 circuit's database also the wind, ambient sound and
//                 animation tables and its archive the windmill, the bird
//                 with its path and the track's sounds (tools/track/scenery.h)
// and <folder>tracks\<name>.loc is an empty local archive for the player's
// records of the track.
#pragma once

#include <cstdint>

struct BaDatabase;
struct BaWorld;
struct KtSampleTrack;

// The sample track's archive name and display name.
#define ktSAMPLETRACKNAME "meadow"
#define ktSAMPLETRACKTITLE "Meadow Ring"

// The two variants of the circuit: the same world and textures with a
// weather of their own in their own database ("effects": snow over the
// middle third of the lap with "flake"/"flakem", or rain all round with
// "flake1"/"flake1m").
enum KtTrackVariant : int32_t {
    ktTRACKPLAIN = 0,
    ktTRACKSNOW = 1,
    ktTRACKRAIN = 2,
};
#define ktFROSTTRACKNAME "frost"
#define ktFROSTTRACKTITLE "Frost Ring"
#define ktSQUALLTRACKNAME "squall"
#define ktSQUALLTRACKTITLE "Squall Ring"
const char* KtSampleTrackVariantName(KtTrackVariant variant);
const char* KtSampleTrackVariantTitle(KtTrackVariant variant);

// Far clip of the track's table: also the reach of the visibility table.
constexpr float ktSAMPLETRACKFARCLIP = 120.0f;
// The nearest far clip the view-distance setting gives.
constexpr float ktSAMPLETRACKLOWCLIP = 100.0f;
// Seconds added to the first checkpoint's time for the first time limit.
constexpr int32_t ktSAMPLETRACKSTARTTIME = 10;

// The builder's settings for the sample track's world.
constexpr float ktSAMPLETRACKSECTORSIDE = 48.0f;

// What the data kit made, for its report and for tests.
struct KtTrackReport {
    int32_t sectors;
    int32_t planes;
    int32_t depth;
    int32_t polygons;
    int32_t vertices;
    int32_t waypoints;
    int32_t pvsRows;
    uint32_t worldBytes;
    uint32_t archiveEntries;
};

// The sample track's world, built from its mesh. Null when it can't be
// built (*error says why).
BaWorld* KtSampleTrackBuildWorld(const KtSampleTrack* track, const char** error);

// The description database of the track over its built world (the
// visibility table numbers the world's sectors). Not scrambled. Null when
// memory runs out.
BaDatabase* KtSampleTrackDatabaseCreate(const KtSampleTrack* track, BaWorld* world);
BaDatabase* KtSampleTrackVariantDatabaseCreate(const KtSampleTrack* track, BaWorld* world, KtTrackVariant variant);

// Writes <folder>tracks\<name>.rem and .loc (the folder ends in a
// separator and holds a "tracks" folder). 1, or 0 with a reason in *error.
int KtSampleTrackWriteArchive(const char* folder, const char* name, KtTrackReport* report, const char** error);
// The same for a variant (its textures and database as above).
int KtSampleTrackWriteVariant(const char* folder, const char* name, KtTrackVariant variant, KtTrackReport* report,
                              const char** error);
