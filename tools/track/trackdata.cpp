// The sample track's archive: world, textures, backdrop and database.

#include "tools/track/trackdata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/chunks/chunks.h"
#include "engine/database/database.h"
#include "engine/database/database_file.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "tools/builder/worldbuild.h"
#include "tools/files/archive.h"
#include "tools/images/bmpfile.h"
#include "tools/sound/wavfile.h"
#include "tools/textures/dictfile.h"
#include "tools/textures/proctex.h"
#include "tools/track/sampletrack.h"
#include "tools/sound/racesounds.h"
#include "tools/track/scenery.h"
#include "world/track/clumps.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- database

// The arcade medals: a third place sets the bronze bit of the race's
// difficulty and direction in MEADOWMEDALS, a second the silver, a win the
// gold (medal k = 2 x difficulty + direction holds bits 3k to 3k + 2).
bool addRulesTable(BaDatabase* database) {
    KtTableWriter t(database, "rules");
    for (const char* name : {"gametype", "difficulty", "direction", "comparison", "state", "operation"})
        t.Column(name, BA_DB_CHARARRAY, 20);
    t.Column("value", BA_DB_INTEGER, 1);
    t.Column("opvalue", BA_DB_INTEGER, 1);
    const char* const difficulties[3] = {"EASY", "MEDIUM", "HARD"};
    const char* const directions[2] = {"FORWARD", "BACKWARD"};
    for (int32_t d = 0; d < 3; ++d) {
        for (int32_t r = 0; r < 2; ++r) {
            for (int32_t place = 1; place <= 3; ++place) {
                t.Begin();
                t.Text("gametype", "ARCADE");
                t.Text("difficulty", difficulties[d]);
                t.Text("direction", directions[r]);
                t.Text("comparison", "=");
                t.Integer("value", place);
                t.Text("state", "MEADOWMEDALS");
                t.Text("operation", "BIT");
                t.Integer("opvalue", 3 * (2 * d + r) + (3 - place));
                t.Commit();
            }
        }
    }
    return t.ok;
}

// Hard races open once any medal of the track is won.
bool addAccessTable(BaDatabase* database) {
    KtTableWriter t(database, "access");
    for (const char* name : {"feature", "state", "comparison"}) t.Column(name, BA_DB_CHARARRAY, 20);
    t.Column("value", BA_DB_INTEGER, 1);
    t.Begin();
    t.Text("feature", "HARD");
    t.Text("state", "MEADOWMEDALS");
    t.Text("comparison", "BITCOUNT");
    t.Integer("value", 1);
    t.Commit();
    return t.ok;
}

struct SectorNumbering {
    std::vector<BaWorldSector*> sectors;
};

bool addTrackTable(BaDatabase* database, const char* title) {
    KtTableWriter t(database, "track");
    t.Column("name", BA_DB_CHARARRAY, 50);
    t.Column("difficulty", BA_DB_INTEGER, 1);
    t.Column("laps", BA_DB_INTEGER, 1);
    t.Column("farclip", BA_DB_REAL, 1);
    t.Column("directional", BA_DB_REAL, 1);
    t.Column("lightdirection", BA_DB_REAL, 3);
    t.Column("starttime", BA_DB_INTEGER, 1);
    t.Column("lowclip", BA_DB_REAL, 1);
    t.Column("turbotimeatstart", BA_DB_REAL, 1);
    t.Column("turbotimepercheck", BA_DB_REAL, 1);
    t.Column("turbotimemax", BA_DB_REAL, 1);
    t.Column("backheight", BA_DB_REAL, 1);
    t.Column("balance", BA_DB_REAL, 1);
    t.Column("musictrack", BA_DB_INTEGER, 1);
    t.Column("menu_rotat", BA_DB_REAL, 1);
    t.Column("loadingcount", BA_DB_INTEGER, 1);
    t.Begin();
    t.Text("name", title);
    t.Integer("difficulty", 0);
    t.Integer("laps", 3);
    t.Real("farclip", ktSAMPLETRACKFARCLIP);
    t.Real("directional", 1.8f);
    t.Reals("lightdirection", ktLIGHTDIRECTION, 3);
    t.Integer("starttime", ktSAMPLETRACKSTARTTIME);
    t.Real("lowclip", ktSAMPLETRACKLOWCLIP);
    t.Real("turbotimeatstart", 3.0f);
    t.Real("turbotimepercheck", 1.0f);
    t.Real("turbotimemax", 12.0f);
    t.Real("backheight", 0.0f);
    t.Real("balance", 0.0f);
    t.Integer("musictrack", 2);
    t.Real("menu_rotat", 1.0f);
    t.Integer("loadingcount", 1000);
    t.Commit();
    return t.ok;
}

// The computer riders' settings by difficulty.
bool addDifficultyTable(BaDatabase* database) {
    struct Row {
        const char* property;
        float easy, medium, hard;
    };
    const Row rows[] = {
        {"maxspeedlimit", 0.8f, 0.9f, 1.0f}, {"corneringspeed", 0.7f, 0.75f, 0.8f}, {"numbikes", 5.0f, 7.0f, 9.0f},
        {"minskill", 0.84f, 1.04f, 1.14f},   {"maxskill", 0.9f, 1.1f, 1.2f},        {"minbike", 1.0f, 1.0f, 2.0f},
        {"maxbike", 2.0f, 3.0f, 3.0f},
    };
    KtTableWriter t(database, "difficulty");
    t.Column("property", BA_DB_CHARARRAY, 16);
    t.Column("easy", BA_DB_REAL, 1);
    t.Column("medium", BA_DB_REAL, 1);
    t.Column("hard", BA_DB_REAL, 1);
    for (const Row& r : rows) {
        t.Begin();
        t.Text("property", r.property);
        t.Real("easy", r.easy);
        t.Real("medium", r.medium);
        t.Real("hard", r.hard);
        t.Commit();
    }
    return t.ok;
}

// Lights on along the back straight's rise, no tyre trails through the
// chicane's first gates.
bool addWayEffectTable(BaDatabase* database, int32_t waypoints) {
    KtTableWriter t(database, "wayeffec");
    t.Column("start", BA_DB_INTEGER, 1);
    t.Column("end", BA_DB_INTEGER, 1);
    t.Column("effect", BA_DB_CHARARRAY, 12);
    const struct {
        int32_t start, end;
        const char* effect;
    } rows[] = {
        {waypoints / 2, waypoints / 2 + waypoints / 8, "LIGHTS"},
        {waypoints / 8, waypoints / 8 + 3, "TRAILS_OFF"},
    };
    for (const auto& r : rows) {
        t.Begin();
        t.Integer("start", r.start);
        t.Integer("end", r.end);
        t.Text("effect", r.effect);
        t.Commit();
    }
    return t.ok;
}

// Gate positions are stored as frames in the world are: relative to the
// world's origin.
// The weather of a variant: snow over the middle third of the lap with the
// wind rising there, or rain all the way round.
bool addEffectsTable(BaDatabase* database, KtTrackVariant variant, int32_t waypoints) {
    if (variant == ktTRACKPLAIN) return true;
    KtTableWriter t(database, "effects");
    t.Column("waypoint", BA_DB_INTEGER, 1);
    if (variant == ktTRACKSNOW) {
        t.Column("wind", BA_DB_REAL, 1);
        t.Column("snow", BA_DB_INTEGER, 1);
        const struct {
            int32_t waypoint;
            float wind;
            int32_t snow;
        } rows[] = {{0, -30.0f, 0}, {waypoints / 3, -12.0f, 1}, {2 * waypoints / 3, -24.0f, 0}};
        for (const auto& r : rows) {
            t.Begin();
            t.Integer("waypoint", r.waypoint);
            t.Real("wind", r.wind);
            t.Integer("snow", r.snow);
            t.Commit();
        }
    } else {
        t.Column("rain", BA_DB_INTEGER, 1);
        t.Begin();
        t.Integer("waypoint", 0);
        t.Integer("rain", 1);
        t.Commit();
    }
    return t.ok;
}

// The lake beyond the back straight's barrier: its rectangle relative to
// the world's origin, and the sea's height over it (relative to the origin
// as the gates are). The ground's basin lies 3 m lower inside it; the
// water stands a little above the ground round it and hides the basin.
struct Lake {
    float x0, x1, z0, z1;
    float height;
};

Lake lakeOf(const KtSampleTrack* track, const BaWorld* world) {
    // The back straight runs along -x; its outside (the left) is +z.
    float minX = 1e30f, maxX = -1e30f, sumZ = 0.0f;
    int32_t n = 0;
    for (int32_t i = 0; i < track->numWaypoints; ++i) {
        const KtWaypointDesc& w = track->waypoints[i];
        if (w.direction.x > -0.999f) continue;
        minX = std::min(minX, w.position.x);
        maxX = std::max(maxX, w.position.x);
        sumZ += w.position.z;
        ++n;
    }
    const float z = n > 0 ? sumZ / float(n) : 0.0f;
    if (n == 0) minX = maxX = 0.0f;
    return Lake{minX + 10.0f - world->origin.x, maxX - 10.0f - world->origin.x, z + 20.0f - world->origin.z,
                z + 50.0f - world->origin.z, ktGROUNDLEVEL + 1.6f - world->origin.y};
}

bool addActiveEffectsTable(BaDatabase* database, const KtSampleTrack* track, const BaWorld* world) {
    KtTableWriter t(database, "activefx");
    t.Column("sea", BA_DB_REAL, 1);
    for (float value : {1.0f, lakeOf(track, world).height}) {
        t.Begin();
        t.Real("sea", value);
        t.Commit();
    }
    return t.ok;
}

// The waterfall over the embankment into the lake's near edge, half way
// along the back straight; its position (the top's middle) is absolute,
// not relative to the world's origin.
bool addWaterfallTable(BaDatabase* database, const KtSampleTrack* track, const BaWorld* world) {
    const Lake lake = lakeOf(track, world);
    KtTableWriter t(database, "waterfal");
    for (const char* name : {"tex1", "tex1msk", "tex2", "tex2msk"}) t.Column(name, BA_DB_CHARARRAY, 20);
    t.Column("position", BA_DB_REAL, 3);
    for (const char* name : {"width", "height", "splishtop", "splishbot", "splishwidth", "orientation"})
        t.Column(name, BA_DB_REAL, 1);
    constexpr float kHeight = 4.0f;
    const float top[3] = {(lake.x0 + lake.x1) * 0.5f + world->origin.x, lake.height + kHeight + world->origin.y,
                          lake.z0 + 2.0f + world->origin.z};
    t.Begin();
    t.Text("tex1", "fall1");
    t.Text("tex1msk", "fall1m");
    t.Text("tex2", "fall2");
    t.Text("tex2msk", "fall2m");
    t.Reals("position", top, 3);
    t.Real("width", 6.0f);
    t.Real("height", kHeight);
    t.Real("splishtop", 1.0f);
    t.Real("splishbot", 1.1f);
    t.Real("splishwidth", 0.8f);
    t.Real("orientation", 0.0f);
    t.Commit();
    return t.ok;
}

bool addWaypointTable(BaDatabase* database, const KtSampleTrack* track, const BaWorld* world) {
    KtTableWriter t(database, "waypoint");
    t.Column("position", BA_DB_REAL, 3);
    t.Column("direction", BA_DB_REAL, 3);
    t.Column("speed", BA_DB_REAL, 1);
    for (const char* name : {"leftroad", "rightroad", "leftbarrier", "rightbarrier", "leftguide", "rightguide",
                             "raceline", "lighting"})
        t.Column(name, BA_DB_REAL, 1);
    for (int32_t i = 0; i < track->numWaypoints; ++i) {
        const KtWaypointDesc& w = track->waypoints[i];
        const float position[3] = {w.position.x - world->origin.x, w.position.y - world->origin.y,
                                   w.position.z - world->origin.z};
        const float direction[3] = {w.direction.x, w.direction.y, w.direction.z};
        t.Begin();
        t.Reals("position", position, 3);
        t.Reals("direction", direction, 3);
        t.Real("speed", w.speed);
        t.Real("leftroad", w.leftRoad);
        t.Real("rightroad", w.rightRoad);
        t.Real("leftbarrier", w.leftBarrier);
        t.Real("rightbarrier", w.rightBarrier);
        t.Real("leftguide", w.leftGuide);
        t.Real("rightguide", w.rightGuide);
        t.Real("raceline", w.raceLine);
        t.Real("lighting", w.lighting);
        t.Commit();
    }
    return t.ok;
}

// Checkpoints at the start line and a third and two thirds round, for both
// directions (ids are rows of the waypoint table either way).
bool addCheckpointTable(BaDatabase* database, const char* name, int32_t waypoints) {
    KtTableWriter t(database, name);
    t.Column("waypoint", BA_DB_INTEGER, 1);
    t.Column("time", BA_DB_INTEGER, 1);
    const int32_t ids[3] = {0, waypoints / 3, 2 * waypoints / 3};
    const int32_t times[3] = {30, 15, 15};
    for (int k = 0; k < 3; ++k) {
        t.Begin();
        t.Integer("waypoint", ids[k]);
        t.Integer("time", times[k]);
        t.Commit();
    }
    return t.ok;
}

bool addSurfaceTable(BaDatabase* database) {
    struct Surface {
        const char* texture;
        int32_t type;
        float friction, drag;
    };
    // Types are the surface ids of the particle table ("tarmac" 0, "grass"
    // 10, "barrier metal" 258); 14 and above are barriers, which throw
    // sparks.
    const Surface surfaces[] = {
        {ktTEXTUREROAD, 0, 1.0f, 1.0f},
        {ktTEXTUREKERB, 0, 0.9f, 1.0f},
        {ktTEXTUREGRASS, 10, 0.55f, 2.5f},
        {ktTEXTUREBARRIER, 258, 0.3f, 1.0f},
    };
    KtTableWriter t(database, "surfaces");
    t.Column("texture", BA_DB_CHARARRAY, 10);
    t.Column("type", BA_DB_INTEGER, 1);
    t.Column("friction", BA_DB_REAL, 1);
    t.Column("drag", BA_DB_REAL, 1);
    t.Column("collision", BA_DB_INTEGER, 1);
    for (const Surface& s : surfaces) {
        t.Begin();
        t.Text("texture", s.texture);
        t.Integer("type", s.type);
        t.Real("friction", s.friction);
        t.Real("drag", s.drag);
        t.Integer("collision", 1);
        t.Commit();
    }
    return t.ok;
}

// What flies up from the surfaces: sparks from the tarmac (rear wheel, 6
// units per second and faster) and the barrier, a burst of the grass's
// own texture from a sliding wheel (red -1: no colour).
bool addParticlesTable(BaDatabase* database) {
    struct Particles {
        const char* surface;
        int32_t type;
        int32_t colour[3];
        float threshold;
        int32_t alwaysFly;
    };
    const Particles rows[] = {
        {"tarmac", 0, {-1, 0, 0}, 6.0f, 0},
        {"barrier metal", 0, {-1, 0, 0}, 2.0f, 0},
        {"grass", 1, {-1, 0, 0}, 2.0f, 0},
    };
    KtTableWriter t(database, "particles data");
    t.Column("surface", BA_DB_CHARARRAY, 20);
    t.Column("particle type", BA_DB_INTEGER, 1);
    t.Column("color", BA_DB_INTEGER, 3);
    t.Column("threshold", BA_DB_REAL, 1);
    t.Column("always fly", BA_DB_INTEGER, 1);
    for (const Particles& r : rows) {
        t.Begin();
        t.Text("surface", r.surface);
        t.Integer("particle type", r.type);
        t.Integers("color", r.colour, 3);
        t.Real("threshold", r.threshold);
        t.Integer("always fly", r.alwaysFly);
        t.Commit();
    }
    return t.ok;
}

// Skid marks on hard ground, from the atlas "skid" of the dictionary.
bool addTrailsTable(BaDatabase* database) {
    KtTableWriter t(database, "trails");
    t.Column("tex", BA_DB_CHARARRAY, 30);
    t.Column("texmask", BA_DB_CHARARRAY, 30);
    t.Column("softness", BA_DB_REAL, 1);
    t.Column("height", BA_DB_REAL, 1);
    t.Column("width", BA_DB_REAL, 1);
    t.Column("opacity", BA_DB_REAL, 1);
    t.Begin();
    t.Text("tex", ktTEXTURESKID);
    t.Text("texmask", ktTEXTURESKIDMASK);
    t.Real("softness", 0.2f);
    t.Real("height", 0.03f);
    t.Real("width", 0.09f);
    t.Real("opacity", 0.7f);
    t.Commit();
    return t.ok;
}

float boxDistance(const BaBox& box, const BaVector& p) {
    const float dx = std::max({box.minimum.x - p.x, 0.0f, p.x - box.maximum.x});
    const float dy = std::max({box.minimum.y - p.y, 0.0f, p.y - box.maximum.y});
    const float dz = std::max({box.minimum.z - p.z, 0.0f, p.z - box.maximum.z});
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Every sector with polygons within the far clip (and a gate's spacing and
// the chase camera's distance beyond it) of a gate is seen from that gate's
// stretch.
bool addPvsTable(BaDatabase* database, const KtSampleTrack* track, BaWorld* world) {
    SectorNumbering numbering;
    BaWorldForAllSectors(
        world,
        [](BaWorldSector* sector, void* data) {
            static_cast<SectorNumbering*>(data)->sectors.push_back(sector);
            return 1;
        },
        &numbering);
    KtTableWriter t(database, "pvs");
    t.Column("waypoint", BA_DB_INTEGER, 1);
    t.Column("sector", BA_DB_INTEGER, 1);
    const float reach = ktSAMPLETRACKFARCLIP + 25.0f;
    for (int32_t i = 0; i < track->numWaypoints; ++i) {
        const BaVector& gate = track->waypoints[i].position;
        const BaVector p{gate.x - world->origin.x, gate.y - world->origin.y, gate.z - world->origin.z};
        for (size_t n = 0; n < numbering.sectors.size(); ++n) {
            const BaWorldSector* sector = numbering.sectors[n];
            if (sector->numPolygons == 0 || boxDistance(sector->box, p) > reach) continue;
            t.Begin();
            t.Integer("waypoint", i);
            t.Integer("sector", int32_t(n));
            t.Commit();
        }
    }
    return t.ok;
}

// ---------------------------------------------------------------- pictures

// The map: the road from above over the bounds the minimap stretches it
// to (the first gate and every other gate's road edges), the road light
// with a dark rim, the rest transparent.
BaImage* makeMapPicture(const KtSampleTrack* track, int32_t side) {
    BaImage* image = KtImageCreate(side, side, {0, 0, 0, 0});
    if (!image) return nullptr;
    float minX = track->waypoints[0].position.x, maxX = minX;
    float minZ = track->waypoints[0].position.z, maxZ = minZ;
    for (int32_t i = 1; i < track->numWaypoints; ++i) {
        const KtWaypointDesc& w = track->waypoints[i];
        const float sx = -w.direction.z, sz = w.direction.x;
        for (float offset : {w.leftRoad, w.rightRoad}) {
            const float x = w.position.x + sx * offset, z = w.position.z + sz * offset;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
        }
    }
    for (int32_t py = 0; py < side; ++py)
        for (int32_t px = 0; px < side; ++px) {
            const float x = minX + (float(px) + 0.5f) / float(side) * (maxX - minX);
            const float z = minZ + (float(py) + 0.5f) / float(side) * (maxZ - minZ);
            float nearest = 1e30f;
            for (int32_t i = 0; i < track->numWaypoints; ++i) {
                const BaVector& a = track->waypoints[i].position;
                const BaVector& b = track->waypoints[(i + 1) % track->numWaypoints].position;
                const float ex = b.x - a.x, ez = b.z - a.z;
                const float t = std::clamp(((x - a.x) * ex + (z - a.z) * ez) / (ex * ex + ez * ez), 0.0f, 1.0f);
                const float dx = a.x + ex * t - x, dz = a.z + ez * t - z;
                nearest = std::min(nearest, dx * dx + dz * dz);
            }
            const float d = std::sqrt(nearest);
            if (d < ktSHOULDER * 1.4f)
                *KtImagePixel(image, px, py) = BaColour{236, 236, 228, 255};
            else if (d < ktSHOULDER * 2.2f)
                *KtImagePixel(image, px, py) = BaColour{24, 24, 32, 255};
        }
    return image;
}

// A soft disc of light for the lens flare: a white glow (kind 0), a warm
// ring (1) or a cool ring (2); the alpha fades outwards.
BaImage* makeGlowPicture(int32_t side, int32_t kind) {
    BaImage* image = KtImageCreate(side, side, {0, 0, 0, 0});
    if (!image) return nullptr;
    const float middle = float(side - 1) * 0.5f;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const float dx = (float(x) - middle) / middle, dy = (float(y) - middle) / middle;
            const float r = std::sqrt(dx * dx + dy * dy);
            float a = kind == 0 ? 1.0f - r : 1.0f - std::fabs(r - 0.75f) * 5.0f;
            a = std::clamp(a, 0.0f, 1.0f);
            const uint8_t alpha = uint8_t(a * a * 255.0f);
            const BaColour colour = kind == 0   ? BaColour{255, 255, 240, alpha}
                                    : kind == 1 ? BaColour{255, 200, 120, alpha}
                                                : BaColour{150, 200, 255, alpha};
            *KtImagePixel(image, x, y) = colour;
        }
    return image;
}

// The tyre marks' atlas: 4 columns by 2 rows of cells, each across the
// tyre in x and along the mark in y; cell 1 fades in (the start), cell 0
// fades out (the end), cells 2 to 7 are tread of varied wear.
BaImage* makeSkidPicture(int32_t side) {
    BaImage* image = KtImageCreate(side, side, {0, 0, 0, 0});
    if (!image) return nullptr;
    const int32_t cellWidth = side / 4, cellHeight = side / 2;
    for (int32_t cell = 0; cell < 8; ++cell) {
        const int32_t x0 = cellWidth * (cell / 2), y0 = cellHeight * (cell % 2);
        for (int32_t y = 0; y < cellHeight; ++y)
            for (int32_t x = 0; x < cellWidth; ++x) {
                const float across = std::fabs((float(x) + 0.5f) / float(cellWidth) * 2.0f - 1.0f);
                const float along = (float(y) + 0.5f) / float(cellHeight);
                float a = 1.0f - across * across;
                if (cell == 1) a *= along;
                if (cell == 0) a *= 1.0f - along;
                if (cell >= 2 && ((y + cell * 3) / 3) % (cell + 1) == 0) a *= 0.6f;  // worn tread
                const uint8_t alpha = uint8_t(std::clamp(a, 0.0f, 1.0f) * 230.0f);
                *KtImagePixel(image, x0 + x, y0 + y) = BaColour{24, 22, 20, alpha};
            }
    }
    return image;
}

constexpr int32_t kTextureSide = 128;

struct Pictures {
    std::vector<KtTexture> textures;
    ~Pictures() {
        for (KtTexture& t : textures) BaImageDestroy(t.image);
    }
};

// A soft white flake (snow) or a thin streak (rain) in the 16 x 16 cell
// at the top left of a clear 128 x 128 picture, where the weather's
// triangles take their texels; the mask is the picture's alpha.
BaImage* makeFlakePicture(KtTrackVariant variant) {
    constexpr int32_t kSide = 128, kCell = 16;
    BaImage* image = KtImageCreate(kSide, kSide, {0, 0, 0, 0});
    if (!image) return nullptr;
    const float middle = float(kCell) * 0.5f;
    for (int32_t y = 0; y < kCell; ++y)
        for (int32_t x = 0; x < kCell; ++x) {
            const float dx = (float(x) + 0.5f - middle) / middle, dy = (float(y) + 0.5f - middle) / middle;
            const float r = variant == ktTRACKSNOW ? std::sqrt(dx * dx + dy * dy) : std::fabs(dx) * 3.0f + dy * dy * 0.5f;
            const float a = std::clamp(1.0f - r, 0.0f, 1.0f);
            const BaColour colour = variant == ktTRACKSNOW ? BaColour{255, 255, 255, uint8_t(a * 255.0f)}
                                                            : BaColour{210, 220, 240, uint8_t(a * 220.0f)};
            *KtImagePixel(image, x, y) = colour;
        }
    return image;
}

// A waterfall's sheet: streaks of white and pale blue running down, the
// second sheet's streaks offset from the first's; alpha from the streaks.
BaImage* makeFallPicture(int32_t side, int32_t sheet) {
    BaImage* image = KtImageCreate(side, side, {0, 0, 0, 0});
    if (!image) return nullptr;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const float across = std::sin(float(x + 3 * sheet) * 0.9f) * 0.5f + 0.5f;
            const float along = std::sin(float(y) * 0.35f + float(x % 5)) * 0.25f + 0.75f;
            const float a = std::clamp(across * along, 0.0f, 1.0f);
            *KtImagePixel(image, x, y) = BaColour{uint8_t(200 + 55 * a), uint8_t(220 + 35 * a), 255, uint8_t(90 + 150 * a)};
        }
    return image;
}

bool makePictures(const KtSampleTrack* track, Pictures* pictures, KtTrackVariant variant) {
    const struct {
        const char* name;
        const char* mask;
        BaImage* image;
    } made[] = {
        {ktTEXTUREROAD, "", KtTextureAsphalt(kTextureSide)},
        {ktTEXTUREKERB, "", KtTextureKerb(kTextureSide)},
        {ktTEXTUREGRASS, "", KtTextureGrass(kTextureSide)},
        {ktTEXTUREBARRIER, "", KtTextureBarrier(kTextureSide)},
        {ktTEXTURESKY, "", KtTextureSky(kTextureSide, kTextureSide)},
        {ktTEXTUREMAP, ktTEXTUREMAPMASK, makeMapPicture(track, kTextureSide)},
        {"flare0", "flarem", makeGlowPicture(32, 0)},
        {"flare1", "flarem", makeGlowPicture(32, 1)},
        {"flare2", "flarem", makeGlowPicture(32, 2)},
        {ktTEXTURESKID, ktTEXTURESKIDMASK, makeSkidPicture(64)},
        {"fall1", "fall1m", makeFallPicture(32, 0)},
        {"fall2", "fall2m", makeFallPicture(32, 1)},
    };
    bool ok = true;
    for (const auto& m : made) {
        if (!m.image) ok = false;
        if (m.image) pictures->textures.push_back(KtTexture{m.name, m.mask, m.image});
    }
    if (variant != ktTRACKPLAIN) {
        BaImage* flake = makeFlakePicture(variant);
        if (!flake) return false;
        pictures->textures.push_back(variant == ktTRACKSNOW ? KtTexture{"flake", "flakem", flake}
                                                            : KtTexture{"flake1", "flake1m", flake});
    }
    return ok;
}

// ---------------------------------------------------------------- the lake

// The sea's water map: one byte per 10-unit cell from six cells before the
// world box's minimum corner, 0 over the lake, 1 elsewhere; a Sun raster.
Bytes waterMapBytes(const KtSampleTrack* track, const BaWorld* world, const std::string& scratch) {
    const Lake lake = lakeOf(track, world);
    const BaBox& box = world->box;
    const int32_t w = int32_t(std::ceil((box.maximum.x - box.minimum.x) / 10.0f)) + 12;
    const int32_t h = int32_t(std::ceil((box.maximum.z - box.minimum.z) / 10.0f)) + 12;
    BaImage* map = BaImageCreate(w, h, 8);
    if (!map || !BaImageCreatePixels(map)) {
        if (map) BaImageDestroy(map);
        return {};
    }
    for (int32_t k = 0; k < 256; ++k) map->palette[k] = BaColour{uint8_t(k), uint8_t(k), uint8_t(k), 255};
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            const float x = box.minimum.x + 10.0f * float(i - 6) + 5.0f;
            const float z = box.minimum.z + 10.0f * float(j - 6) + 5.0f;
            const bool water = x > lake.x0 && x < lake.x1 && z > lake.z0 && z < lake.z1;
            map->pixels[size_t(j) * size_t(map->stride) + size_t(i)] = water ? 0 : 1;
        }
    const int written = BaImageWrite(map, scratch.c_str());
    BaImageDestroy(map);
    Bytes bytes;
    if (written) {
        if (FILE* f = std::fopen(scratch.c_str(), "rb")) {
            uint8_t buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
            std::fclose(f);
        }
    }
    std::remove(scratch.c_str());
    return bytes;
}

// The sea's colours: an 8-bit picture whose rows run from deep blue at the
// top to pale green-blue at the bottom, the same across (the sea reads
// its middle column).
Bytes environmentMapBytes() {
    constexpr int32_t kSide = 32;
    BaImage* image = BaImageCreate(kSide, kSide, 8);
    if (!image || !BaImageCreatePixels(image)) {
        if (image) BaImageDestroy(image);
        return {};
    }
    for (int32_t k = 0; k < 256; ++k) image->palette[k] = BaColour{0, 0, 0, 255};
    for (int32_t y = 0; y < kSide; ++y) {
        const float t = float(y) / float(kSide - 1);
        image->palette[y] = BaColour{uint8_t(20 + 60 * t), uint8_t(60 + 120 * t), uint8_t(140 + 80 * t), 255};
        for (int32_t x = 0; x < kSide; ++x) image->pixels[size_t(y) * size_t(image->stride) + size_t(x)] = uint8_t(y);
    }
    Bytes bytes = KtBmpBytes(image);
    BaImageDestroy(image);
    return bytes;
}

// ---------------------------------------------------------------- model files

// A model file of one atomic of the geometry, its bounding sphere set, on
// the clump's root frame; the geometry goes with the clump (or alone when
// the clump can't be made).
Bytes oneAtomicModelBytes(BaGeometry* geometry) {
    float radius;
    BaVector centre;
    if (BaGeometryComputeBoundingSphere(geometry, 0, &radius, &centre))
        BaGeometrySetBoundingSphere(geometry, 0, radius, &centre);
    BaClump* clump = BaClumpCreate();
    BaAtomic* atomic = BaAtomicCreate();
    BaFrame* frame = BaFrameCreate();
    Bytes bytes;
    if (clump && atomic && frame) {
        clump->frame = frame;
        BaAtomicSetGeometry(atomic, geometry);
        _baFrameAttachObject(frame, &atomic->object);
        BaClumpAddAtomic(clump, atomic);
        bytes = KtWritten([&](BaStream* s) { return BaChunkWrite(s, baCHUNKCLUMP, clump, 0); });
        ZrClumpDestroy(clump);
    } else {
        if (clump) BaClumpDestroy(clump);
        if (atomic) BaAtomicDestroy(atomic);
        if (frame) BaFrameDestroy(frame);
        BaGeometryDestroy(geometry);
    }
    return bytes;
}

// ---------------------------------------------------------------- backdrop

// A ring of sky and far hills round the origin, radius 1, seen from
// inside, a skirt of the hills' foot below it (so that no clear colour
// shows under the hills from a raised camera), and a cap of sky over it
// whose middle is the highest point (the track takes its sky colour from
// the triangle there).
Bytes backdropBytes() {
    constexpr int32_t kSegments = 32;
    constexpr float kTop = 0.6f, kBottom = -0.05f, kSkirt = -0.5f, kCap = 0.8f, kRepeats = 4.0f;
    constexpr int32_t kRows = 3;  // top, bottom, skirt
    const int32_t numVertices = kRows * (kSegments + 1) + kSegments + 1;
    const int32_t numTriangles = 2 * (kRows - 1) * kSegments + kSegments;
    BaGeometry* geometry =
        BaGeometryCreate(numVertices, numTriangles, 1, baGEOMETRYTEXCOORDS | baGEOMETRYNORMALS);
    BaMaterial* material = BaMaterialCreate();
    BaTexture* texture = KtTextureByName(ktTEXTURESKY, "");
    if (!geometry || !material || !texture) {
        if (geometry) BaGeometryDestroy(geometry);
        if (material) BaMaterialDestroy(material);
        return {};
    }
    const BaColour white{255, 255, 255, 255};
    BaMaterialSetColour(material, &white);
    BaMaterialSetTexture(material, texture);

    BaMorphTarget& shape = geometry->morphTargets[0];
    const float heights[kRows] = {kTop, kBottom, kSkirt};
    const float rows[kRows] = {0.0f, 1.0f - 1.0f / 128.0f, 1.0f - 1.0f / 128.0f};
    int32_t v = 0;
    for (int32_t i = 0; i <= kSegments; ++i) {
        const double angle = 2.0 * 3.14159265358979323846 * double(i) / kSegments;
        const float x = float(std::cos(angle)), z = float(std::sin(angle));
        const float u = kRepeats * float(i) / kSegments;
        for (int k = 0; k < kRows; ++k, ++v) {
            shape.vertices[v] = {x, heights[k], z};
            shape.normals[v] = {-x, 0.0f, -z};
            geometry->texCoords[v] = BaTexCoordPack(u, rows[k]);
        }
    }
    const int32_t capBase = v;
    for (int32_t i = 0; i <= kSegments; ++i, ++v) {
        const double angle = 2.0 * 3.14159265358979323846 * double(i) / kSegments;
        shape.vertices[v] = {float(std::cos(angle)), kTop, float(std::sin(angle))};
        shape.normals[v] = {0.0f, -1.0f, 0.0f};
        geometry->texCoords[v] = BaTexCoordPack(kRepeats * float(i) / kSegments, 0.0f);
    }
    int32_t t = 0;
    auto triangle = [&](int32_t a, int32_t b, int32_t c) {
        BaGeometryTriangle& tri = geometry->triangles[t++];
        tri.vertices[0] = uint16_t(a);
        tri.vertices[1] = uint16_t(b);
        tri.vertices[2] = uint16_t(c);
        tri.material = BaMaterialAddReference(material);
    };
    for (int32_t i = 0; i < kSegments; ++i)
        for (int k = 0; k + 1 < kRows; ++k) {
            const int32_t upper0 = kRows * i + k, lower0 = upper0 + 1;
            const int32_t upper1 = upper0 + kRows, lower1 = lower0 + kRows;
            // Facing the middle: (b - a) x (c - a) points inwards.
            triangle(upper0, lower1, upper1);
            triangle(upper0, lower0, lower1);
        }
    // The cap's middle takes the place of the cap ring's last vertex (the
    // ring closes on its first).
    const int32_t middle = numVertices - 1;
    shape.vertices[middle] = {0.0f, kCap, 0.0f};
    shape.normals[middle] = {0.0f, -1.0f, 0.0f};
    geometry->texCoords[middle] = BaTexCoordPack(0.0f, 0.0f);
    for (int32_t i = 0; i < kSegments; ++i) {
        const int32_t a = capBase + i, b = capBase + (i + 1) % kSegments;
        triangle(a, b, middle);
    }
    BaMaterialDestroy(material);  // each triangle holds its own reference
    return oneAtomicModelBytes(geometry);
}

// ---------------------------------------------------------------- menu and flare files

// The lens flare: a fade of half a second, a mild glare and a chain of
// glows from the sun through the screen centre.
Bytes flareBytes() {
    const char* text =
        "0.5\n"
        "0.4\n"
        "5\n"
        "0.0 1.2 0.9 flare0 flarem\n"
        "0.3 0.5 0.5 flare1 flarem\n"
        "0.6 0.3 0.4 flare2 flarem\n"
        "1.1 0.7 0.3 flare1 flarem\n"
        "1.6 0.4 0.5 flare2 flarem\n";
    return Bytes(text, text + std::strlen(text));
}

// The menus' loading picture: the sky and hills over grass, 256 x 192.
Bytes loadingPictureBytes() {
    BaImage* sky = KtTextureSky(256, 128);
    BaImage* grass = KtTextureGrass(64);
    BaImage* picture = KtImageCreate(256, 192, {0, 0, 0, 255});
    Bytes bytes;
    if (sky && grass && picture) {
        for (int32_t y = 0; y < 192; ++y)
            for (int32_t x = 0; x < 256; ++x)
                *KtImagePixel(picture, x, y) = y < 128 ? *KtImagePixel(sky, x, y) : *KtImagePixel(grass, x % 64, y % 64);
        bytes = KtBmpBytes(picture);
    }
    for (BaImage* image : {sky, grass, picture})
        if (image) BaImageDestroy(image);
    return bytes;
}

// The spoken name stands in as a chime: three falling tones, 16-bit mono
// at 22050 Hz, each fading out.
Bytes nameSoundBytes() {
    constexpr uint32_t kRate = 22050;
    constexpr uint32_t kToneFrames = kRate / 4;
    const double tones[3] = {880.0, 660.0, 440.0};
    std::vector<int16_t> samples;
    for (double frequency : tones)
        for (uint32_t i = 0; i < kToneFrames; ++i) {
            const double t = double(i) / kRate;
            const double fade = 1.0 - double(i) / kToneFrames;
            samples.push_back(int16_t(std::lround(std::sin(2.0 * 3.14159265358979323846 * frequency * t) * fade * 9000.0)));
        }
    return KtWavWrite(ktWAVPCM, 1, kRate, 16, samples.data(), uint32_t(samples.size()));
}

// The track carousel's 3D map: a ribbon of the road between its edges at
// every gate, centred on the ring's middle and one unit across.
Bytes mapModelBytes(const KtSampleTrack* track) {
    const int32_t n = track->numWaypoints;
    if (n < 3) return {};
    float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f, sumY = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const BaVector& p = track->waypoints[i].position;
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
        sumY += p.y;
    }
    const BaVector centre{(minX + maxX) * 0.5f, sumY / float(n), (minZ + maxZ) * 0.5f};
    const float scale = 1.0f / std::max(maxX - minX, maxZ - minZ);
    BaGeometry* geometry = BaGeometryCreate(2 * n, 2 * n, 1, baGEOMETRYNORMALS);
    BaMaterial* material = BaMaterialCreate();
    if (!geometry || !material) {
        if (geometry) BaGeometryDestroy(geometry);
        if (material) BaMaterialDestroy(material);
        return {};
    }
    const BaColour grey{200, 200, 190, 255};
    BaMaterialSetColour(material, &grey);
    BaMorphTarget& shape = geometry->morphTargets[0];
    for (int32_t i = 0; i < n; ++i) {
        const KtWaypointDesc& w = track->waypoints[i];
        const float sx = -w.direction.z, sz = w.direction.x;
        const float offsets[2] = {w.leftRoad, w.rightRoad};
        for (int k = 0; k < 2; ++k) {
            const BaVector p{w.position.x + sx * offsets[k], w.position.y, w.position.z + sz * offsets[k]};
            shape.vertices[2 * i + k] = {(p.x - centre.x) * scale, (p.y - centre.y) * scale, (p.z - centre.z) * scale};
            shape.normals[2 * i + k] = {0.0f, 1.0f, 0.0f};
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t l0 = 2 * i, r0 = l0 + 1, l1 = 2 * ((i + 1) % n), r1 = l1 + 1;
        // Facing up: (b - a) x (c - a) points +y, whichever way the road runs.
        int32_t tris[2][3] = {{l0, l1, r0}, {r0, l1, r1}};
        for (int k = 0; k < 2; ++k) {
            const BaVector& a = shape.vertices[tris[k][0]];
            const BaVector& b = shape.vertices[tris[k][1]];
            const BaVector& c = shape.vertices[tris[k][2]];
            if ((b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z) < 0.0f) std::swap(tris[k][1], tris[k][2]);
            BaGeometryTriangle& tri = geometry->triangles[2 * i + k];
            for (int v = 0; v < 3; ++v) tri.vertices[v] = uint16_t(tris[k][v]);
            tri.material = BaMaterialAddReference(material);
        }
    }
    BaMaterialDestroy(material);
    return oneAtomicModelBytes(geometry);
}

}  // namespace

BaWorld* KtSampleTrackBuildWorld(const KtSampleTrack* track, const char** error) {
    if (!track) return nullptr;
    KtWorldOptions options = KtWorldOptionsDefault();
    options.maxSectorSide = ktSAMPLETRACKSECTORSIDE;
    return KtWorldBuild(&track->mesh, &options, error);
}

BaDatabase* KtSampleTrackDatabaseCreate(const KtSampleTrack* track, BaWorld* world) {
    return KtSampleTrackVariantDatabaseCreate(track, world, ktTRACKPLAIN);
}

BaDatabase* KtSampleTrackVariantDatabaseCreate(const KtSampleTrack* track, BaWorld* world, KtTrackVariant variant) {
    if (!track || !world) return nullptr;
    BaDatabase* database = BaDatabaseCreate(KtSampleTrackVariantName(variant));
    if (!database) return nullptr;
    const bool ok = addPvsTable(database, track, world) && addSurfaceTable(database) &&
                    addParticlesTable(database) && addTrailsTable(database) &&
                    addCheckpointTable(database, "checkbac", track->numWaypoints) &&
                    addCheckpointTable(database, "checkfor", track->numWaypoints) &&
                    addWaypointTable(database, track, world) && addWayEffectTable(database, track->numWaypoints) &&
                    addDifficultyTable(database) && addTrackTable(database, KtSampleTrackVariantTitle(variant)) &&
                    addRulesTable(database) && addAccessTable(database) &&
                    addEffectsTable(database, variant, track->numWaypoints) &&
                    addActiveEffectsTable(database, track, world) && addWaterfallTable(database, track, world) &&
                    (variant != ktTRACKPLAIN || KtSceneryAddTables(database, track, world));
    if (!ok) {
        BaDatabaseDestroy(database);
        return nullptr;
    }
    return database;
}

const char* KtSampleTrackVariantName(KtTrackVariant variant) {
    return variant == ktTRACKSNOW ? ktFROSTTRACKNAME : variant == ktTRACKRAIN ? ktSQUALLTRACKNAME : ktSAMPLETRACKNAME;
}

const char* KtSampleTrackVariantTitle(KtTrackVariant variant) {
    return variant == ktTRACKSNOW ? ktFROSTTRACKTITLE : variant == ktTRACKRAIN ? ktSQUALLTRACKTITLE : ktSAMPLETRACKTITLE;
}

int KtSampleTrackWriteArchive(const char* folder, const char* name, KtTrackReport* report, const char** error) {
    return KtSampleTrackWriteVariant(folder, name, ktTRACKPLAIN, report, error);
}

int KtSampleTrackWriteVariant(const char* folder, const char* name, KtTrackVariant variant, KtTrackReport* report,
                              const char** error) {
    const char* fault = nullptr;
    auto fail = [&](const char* why) {
        if (!fault) fault = why;
        return false;
    };
    KtSampleTrack* track = KtSampleTrackCreate();
    if (!track) {
        if (error) *error = "out of memory";
        return 0;
    }
    BaWorld* world = KtSampleTrackBuildWorld(track, &fault);
    BaDatabase* database = world ? KtSampleTrackVariantDatabaseCreate(track, world, variant) : nullptr;
    bool ok = world && (database || fail("the database cannot be made"));

    std::vector<KtArchiveEntry> entries;
    KtTrackReport made{};
    if (ok) {
        KtWorldStats stats;
        KtWorldGetStats(world, &stats);
        made.sectors = stats.sectors;
        made.planes = stats.planes;
        made.depth = stats.depth;
        made.polygons = stats.polygons;
        made.vertices = stats.vertices;
        made.waypoints = track->numWaypoints;
        made.pvsRows = BaDbTableGetRowCount(BaDatabaseFindTable(database, "pvs"));

        Bytes worldBytes = KtWritten([&](BaStream* s) { return KtWorldWrite(world, s); });
        ok = !worldBytes.empty() || fail("the world cannot be written");
        // What was written must read back as the same world.
        if (ok) {
            BaWorld* read = KtWorldReadMemory(worldBytes.data(), uint32_t(worldBytes.size()));
            KtWorldStats readStats{};
            ok = (read && KtWorldGetStats(read, &readStats) && readStats.sectors == stats.sectors &&
                  readStats.polygons == stats.polygons && readStats.soundTrees == stats.sectors &&
                  read->streamSize == world->streamSize) ||
                 fail("the written world does not read back");
            if (read) BaWorldDestroy(read);
        }
        made.worldBytes = uint32_t(worldBytes.size());
        entries.push_back({"track.bsp", std::move(worldBytes)});
    }
    if (ok) {
        Pictures pictures;
        ok = makePictures(track, &pictures, variant) || fail("the textures cannot be made");
        if (ok) {
            Bytes dictionary = KtWritten([&](BaStream* s) {
                return KtTexDictionaryWrite(s, pictures.textures.data(), int32_t(pictures.textures.size()));
            });
            ok = !dictionary.empty() || fail("the texture dictionary cannot be written");
            entries.push_back({"tex0.dic", std::move(dictionary)});
        }
    }
    if (ok) {
        Bytes backdrop = backdropBytes();
        ok = !backdrop.empty() || fail("the backdrop cannot be written");
        entries.push_back({"backdrop.dff", std::move(backdrop)});
    }
    if (ok) {
        entries.push_back({"flares.dat", flareBytes()});
        Bytes picture = loadingPictureBytes();
        ok = !picture.empty() || fail("the loading picture cannot be written");
        entries.push_back({"loadP.bmp", std::move(picture)});
    }
    if (ok) {
        Bytes sound = nameSoundBytes();
        ok = !sound.empty() || fail("the name sound cannot be written");
        entries.push_back({"name.wav", std::move(sound)});
    }
    if (ok) {
        Bytes map = mapModelBytes(track);
        ok = !map.empty() || fail("the 3D map cannot be written");
        entries.push_back({"3dmap.dff", std::move(map)});
    }
    if (ok) {
        Bytes map = waterMapBytes(track, world, std::string(folder) + "tracks/" + name + ".ras.tmp");
        ok = !map.empty() || fail("the water map cannot be written");
        entries.push_back({"watermap.ras", std::move(map)});
        Bytes environment = environmentMapBytes();
        ok = ok && (!environment.empty() || fail("the sea's colours cannot be written"));
        entries.push_back({"envmap.bmp", std::move(environment)});
    }
    if (ok && variant == ktTRACKPLAIN) ok = KtSceneryAddFiles(&entries, track, world, &fault) != 0;
    // The snow and rain variants blow too: they carry the wind's sound.
    if (ok && variant != ktTRACKPLAIN) {
        Bytes wind = KtRaceSoundFile("windalp2.wav");
        ok = !wind.empty() || fail("the wind's sound cannot be made");
        entries.push_back({"windalp2.wav", std::move(wind)});
    }
    if (ok) {
        BaDatabaseScramble(database, BA_DB_KEY_DESCRIPTION);
        Bytes bytes = KtWritten([&](BaStream* s) { return BaChunkWrite(s, baCHUNKDATABASE, database, 0); });
        ok = !bytes.empty() || fail("the database cannot be written");
        entries.push_back({"database.ddb", std::move(bytes)});
    }
    if (ok) {
        const std::string base = std::string(folder) + "tracks/" + name;
        ok = KtArchiveWrite(base + ".rem", entries) || fail("the track archive cannot be written");
        ok = ok && (KtArchiveWrite(base + ".loc", {}) || fail("the local archive cannot be written"));
        made.archiveEntries = uint32_t(entries.size());
    }
    if (database) BaDatabaseDestroy(database);
    if (world) BaWorldDestroy(world);
    KtSampleTrackDestroy(track);
    if (report) *report = made;
    if (!ok && error) *error = fault ? fault : "the track cannot be made";
    return ok ? 1 : 0;
}
