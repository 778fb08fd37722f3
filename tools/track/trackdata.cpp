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
#include "engine/memory/memory.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "tools/builder/worldbuild.h"
#include "tools/images/bmpfile.h"
#include "tools/files/wavfile.h"
#include "tools/textures/dictfile.h"
#include "tools/textures/proctex.h"
#include "tools/track/sampletrack.h"
#include "world/track/clumps.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes that write(stream) puts in a memory stream; empty when it fails.
template <typename Write>
Bytes written(Write write) {
    BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    if (!stream) return {};
    const int ok = write(stream);
    BaMemoryDescriptor out{nullptr, 0};
    BaStreamClose(stream, &out);
    Bytes bytes;
    if (ok && out.buffer)
        bytes.assign(static_cast<const uint8_t*>(out.buffer), static_cast<const uint8_t*>(out.buffer) + out.size);
    BaMemoryFree(out.buffer);
    return bytes;
}

// ---------------------------------------------------------------- database

struct TableWriter {
    BaDbTable* table = nullptr;
    BaDbRow* row = nullptr;
    bool ok = true;

    TableWriter(BaDatabase* database, const char* name) {
        table = BaDbTableCreate(database, name);
        ok = table != nullptr;
    }
    void column(const char* name, int32_t type, int32_t count) {
        if (ok) ok = BaDbTableAddColumn(table, BaDbTableGetColumnCount(table), name, type, count, 0) == 1;
    }
    void begin() {
        if (ok) row = BaDbRowCreate(table);
        ok = ok && row;
    }
    void* value(const char* name) {
        if (!ok) return nullptr;
        void* v = BaDbRowSetValue(row, BaDbTableFindColumn(table, name));
        ok = v != nullptr;
        return v;
    }
    void integer(const char* name, int32_t v) {
        if (void* p = value(name)) std::memcpy(p, &v, 4);
    }
    void real(const char* name, float v) {
        if (void* p = value(name)) std::memcpy(p, &v, 4);
    }
    void reals(const char* name, const float* v, int32_t count) {
        if (void* p = value(name)) std::memcpy(p, v, size_t(count) * 4);
    }
    void text(const char* name, const char* v, int32_t size) {
        if (void* p = value(name)) std::snprintf(static_cast<char*>(p), size_t(size), "%s", v);
    }
    void end() {
        if (ok) ok = BaDbRowCommit(row) == 1;
        row = nullptr;
    }
};

// The arcade medals: a third place sets the bronze bit of the race's
// difficulty and direction in MEADOWMEDALS, a second the silver, a win the
// gold (medal k = 2 x difficulty + direction holds bits 3k to 3k + 2).
bool addRulesTable(BaDatabase* database) {
    TableWriter t(database, "rules");
    for (const char* name : {"gametype", "difficulty", "direction", "comparison", "state", "operation"})
        t.column(name, BA_DB_CHARARRAY, 20);
    t.column("value", BA_DB_INTEGER, 1);
    t.column("opvalue", BA_DB_INTEGER, 1);
    const char* const difficulties[3] = {"EASY", "MEDIUM", "HARD"};
    const char* const directions[2] = {"FORWARD", "BACKWARD"};
    for (int32_t d = 0; d < 3; ++d) {
        for (int32_t r = 0; r < 2; ++r) {
            for (int32_t place = 1; place <= 3; ++place) {
                t.begin();
                t.text("gametype", "ARCADE", 20);
                t.text("difficulty", difficulties[d], 20);
                t.text("direction", directions[r], 20);
                t.text("comparison", "=", 20);
                t.integer("value", place);
                t.text("state", "MEADOWMEDALS", 20);
                t.text("operation", "BIT", 20);
                t.integer("opvalue", 3 * (2 * d + r) + (3 - place));
                t.end();
            }
        }
    }
    return t.ok;
}

// Hard races open once any medal of the track is won.
bool addAccessTable(BaDatabase* database) {
    TableWriter t(database, "access");
    for (const char* name : {"feature", "state", "comparison"}) t.column(name, BA_DB_CHARARRAY, 20);
    t.column("value", BA_DB_INTEGER, 1);
    t.begin();
    t.text("feature", "HARD", 20);
    t.text("state", "MEADOWMEDALS", 20);
    t.text("comparison", "BITCOUNT", 20);
    t.integer("value", 1);
    t.end();
    return t.ok;
}

struct SectorNumbering {
    std::vector<BaWorldSector*> sectors;
};

bool addTrackTable(BaDatabase* database) {
    TableWriter t(database, "track");
    t.column("name", BA_DB_CHARARRAY, 50);
    t.column("difficulty", BA_DB_INTEGER, 1);
    t.column("laps", BA_DB_INTEGER, 1);
    t.column("farclip", BA_DB_REAL, 1);
    t.column("directional", BA_DB_REAL, 1);
    t.column("lightdirection", BA_DB_REAL, 3);
    t.column("starttime", BA_DB_INTEGER, 1);
    t.column("lowclip", BA_DB_REAL, 1);
    t.column("turbotimeatstart", BA_DB_REAL, 1);
    t.column("turbotimepercheck", BA_DB_REAL, 1);
    t.column("turbotimemax", BA_DB_REAL, 1);
    t.column("backheight", BA_DB_REAL, 1);
    t.column("balance", BA_DB_REAL, 1);
    t.column("musictrack", BA_DB_INTEGER, 1);
    t.column("menu_rotat", BA_DB_REAL, 1);
    t.column("loadingcount", BA_DB_INTEGER, 1);
    t.begin();
    t.text("name", ktSAMPLETRACKTITLE, 50);
    t.integer("difficulty", 0);
    t.integer("laps", 3);
    t.real("farclip", ktSAMPLETRACKFARCLIP);
    t.real("directional", 1.8f);
    t.reals("lightdirection", ktLIGHTDIRECTION, 3);
    t.integer("starttime", ktSAMPLETRACKSTARTTIME);
    t.real("lowclip", ktSAMPLETRACKLOWCLIP);
    t.real("turbotimeatstart", 3.0f);
    t.real("turbotimepercheck", 1.0f);
    t.real("turbotimemax", 12.0f);
    t.real("backheight", 0.0f);
    t.real("balance", 0.0f);
    t.integer("musictrack", 2);
    t.real("menu_rotat", 1.0f);
    t.integer("loadingcount", 1000);
    t.end();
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
        {"minskill", 0.5f, 0.6f, 0.8f},      {"maxskill", 0.9f, 1.1f, 1.2f},        {"minbike", 1.0f, 1.0f, 2.0f},
        {"maxbike", 2.0f, 3.0f, 3.0f},
    };
    TableWriter t(database, "difficulty");
    t.column("property", BA_DB_CHARARRAY, 16);
    t.column("easy", BA_DB_REAL, 1);
    t.column("medium", BA_DB_REAL, 1);
    t.column("hard", BA_DB_REAL, 1);
    for (const Row& r : rows) {
        t.begin();
        t.text("property", r.property, 16);
        t.real("easy", r.easy);
        t.real("medium", r.medium);
        t.real("hard", r.hard);
        t.end();
    }
    return t.ok;
}

// Lights on along the back straight's rise, no tyre trails through the
// chicane's first gates.
bool addWayEffectTable(BaDatabase* database, int32_t waypoints) {
    TableWriter t(database, "wayeffec");
    t.column("start", BA_DB_INTEGER, 1);
    t.column("end", BA_DB_INTEGER, 1);
    t.column("effect", BA_DB_CHARARRAY, 12);
    const struct {
        int32_t start, end;
        const char* effect;
    } rows[] = {
        {waypoints / 2, waypoints / 2 + waypoints / 8, "LIGHTS"},
        {waypoints / 8, waypoints / 8 + 3, "TRAILS_OFF"},
    };
    for (const auto& r : rows) {
        t.begin();
        t.integer("start", r.start);
        t.integer("end", r.end);
        t.text("effect", r.effect, 12);
        t.end();
    }
    return t.ok;
}

// Gate positions are stored as frames in the world are: relative to the
// world's origin.
bool addWaypointTable(BaDatabase* database, const KtSampleTrack* track, const BaWorld* world) {
    TableWriter t(database, "waypoint");
    t.column("position", BA_DB_REAL, 3);
    t.column("direction", BA_DB_REAL, 3);
    t.column("speed", BA_DB_REAL, 1);
    for (const char* name : {"leftroad", "rightroad", "leftbarrier", "rightbarrier", "leftguide", "rightguide",
                             "raceline", "lighting"})
        t.column(name, BA_DB_REAL, 1);
    for (int32_t i = 0; i < track->numWaypoints; ++i) {
        const KtWaypointDesc& w = track->waypoints[i];
        const float position[3] = {w.position.x - world->origin.x, w.position.y - world->origin.y,
                                   w.position.z - world->origin.z};
        const float direction[3] = {w.direction.x, w.direction.y, w.direction.z};
        t.begin();
        t.reals("position", position, 3);
        t.reals("direction", direction, 3);
        t.real("speed", w.speed);
        t.real("leftroad", w.leftRoad);
        t.real("rightroad", w.rightRoad);
        t.real("leftbarrier", w.leftBarrier);
        t.real("rightbarrier", w.rightBarrier);
        t.real("leftguide", w.leftGuide);
        t.real("rightguide", w.rightGuide);
        t.real("raceline", w.raceLine);
        t.real("lighting", w.lighting);
        t.end();
    }
    return t.ok;
}

// Checkpoints at the start line and a third and two thirds round, for both
// directions (ids are rows of the waypoint table either way).
bool addCheckpointTable(BaDatabase* database, const char* name, int32_t waypoints) {
    TableWriter t(database, name);
    t.column("waypoint", BA_DB_INTEGER, 1);
    t.column("time", BA_DB_INTEGER, 1);
    const int32_t ids[3] = {0, waypoints / 3, 2 * waypoints / 3};
    const int32_t times[3] = {30, 15, 15};
    for (int k = 0; k < 3; ++k) {
        t.begin();
        t.integer("waypoint", ids[k]);
        t.integer("time", times[k]);
        t.end();
    }
    return t.ok;
}

bool addSurfaceTable(BaDatabase* database) {
    struct Surface {
        const char* texture;
        int32_t type;
        float friction, drag;
    };
    // Types are the surface ids of the particle table; 14 and above are
    // barriers, which throw sparks.
    const Surface surfaces[] = {
        {ktTEXTUREROAD, 0, 1.0f, 1.0f},
        {ktTEXTUREKERB, 1, 0.9f, 1.0f},
        {ktTEXTUREGRASS, 2, 0.55f, 2.5f},
        {ktTEXTUREBARRIER, 14, 0.3f, 1.0f},
    };
    TableWriter t(database, "surfaces");
    t.column("texture", BA_DB_CHARARRAY, 10);
    t.column("type", BA_DB_INTEGER, 1);
    t.column("friction", BA_DB_REAL, 1);
    t.column("drag", BA_DB_REAL, 1);
    t.column("collision", BA_DB_INTEGER, 1);
    for (const Surface& s : surfaces) {
        t.begin();
        t.text("texture", s.texture, 10);
        t.integer("type", s.type);
        t.real("friction", s.friction);
        t.real("drag", s.drag);
        t.integer("collision", 1);
        t.end();
    }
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
    TableWriter t(database, "pvs");
    t.column("waypoint", BA_DB_INTEGER, 1);
    t.column("sector", BA_DB_INTEGER, 1);
    const float reach = ktSAMPLETRACKFARCLIP + 25.0f;
    for (int32_t i = 0; i < track->numWaypoints; ++i) {
        const BaVector& gate = track->waypoints[i].position;
        const BaVector p{gate.x - world->origin.x, gate.y - world->origin.y, gate.z - world->origin.z};
        for (size_t n = 0; n < numbering.sectors.size(); ++n) {
            const BaWorldSector* sector = numbering.sectors[n];
            if (sector->numPolygons == 0 || boxDistance(sector->box, p) > reach) continue;
            t.begin();
            t.integer("waypoint", i);
            t.integer("sector", int32_t(n));
            t.end();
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

constexpr int32_t kTextureSide = 128;

struct Pictures {
    std::vector<KtTexture> textures;
    ~Pictures() {
        for (KtTexture& t : textures) BaImageDestroy(t.image);
    }
};

bool makePictures(const KtSampleTrack* track, Pictures* pictures) {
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
    };
    bool ok = true;
    for (const auto& m : made) {
        if (!m.image) ok = false;
        if (m.image) pictures->textures.push_back(KtTexture{m.name, m.mask, m.image});
    }
    return ok;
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
        bytes = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKCLUMP, clump, 0); });
        ZrClumpDestroy(clump);
    } else {
        if (clump) BaClumpDestroy(clump);
        if (atomic) BaAtomicDestroy(atomic);
        if (frame) BaFrameDestroy(frame);
        BaGeometryDestroy(geometry);
    }
    return bytes;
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
        bytes = written([&](BaStream* s) { return KtBmpWrite(s, picture); });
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
    return written([&](BaStream* s) { return KtWavWrite(s, samples.data(), uint32_t(samples.size()), 1, kRate); });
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
        // Facing up: (b - a) x (c - a) points +y for a clockwise ring seen from above.
        const int32_t tris[2][3] = {{l0, l1, r0}, {r0, l1, r1}};
        for (int k = 0; k < 2; ++k) {
            BaGeometryTriangle& tri = geometry->triangles[2 * i + k];
            for (int v = 0; v < 3; ++v) tri.vertices[v] = uint16_t(tris[k][v]);
            tri.material = BaMaterialAddReference(material);
        }
    }
    BaMaterialDestroy(material);
    float radius;
    BaVector sphere;
    if (BaGeometryComputeBoundingSphere(geometry, 0, &radius, &sphere))
        BaGeometrySetBoundingSphere(geometry, 0, radius, &sphere);
    BaClump* clump = BaClumpCreate();
    BaAtomic* atomic = BaAtomicCreate();
    BaFrame* frame = BaFrameCreate();
    Bytes bytes;
    if (clump && atomic && frame) {
        clump->frame = frame;
        BaAtomicSetGeometry(atomic, geometry);
        _baFrameAttachObject(frame, &atomic->object);
        BaClumpAddAtomic(clump, atomic);
        bytes = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKCLUMP, clump, 0); });
        ZrClumpDestroy(clump);
    } else {
        if (clump) BaClumpDestroy(clump);
        if (atomic) BaAtomicDestroy(atomic);
        if (frame) BaFrameDestroy(frame);
        BaGeometryDestroy(geometry);
    }
    return bytes;
}

struct Entry {
    const char* name;
    Bytes bytes;
};

bool writeArchive(const std::string& path, const std::vector<Entry>& entries) {
    if (!BaCompoundFileMount(path.c_str(), baCOMPOUNDFILECREATE)) return false;
    bool ok = true;
    for (const Entry& e : entries) {
        BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, e.name);
        if (!s) {
            ok = false;
            continue;
        }
        if (!e.bytes.empty() && !BaStreamWrite(s, e.bytes.data(), uint32_t(e.bytes.size()))) ok = false;
        if (!BaStreamClose(s, nullptr)) ok = false;
    }
    return BaCompoundFileUnmount() == 1 && ok;
}

}  // namespace

BaWorld* KtSampleTrackBuildWorld(const KtSampleTrack* track, const char** error) {
    if (!track) return nullptr;
    KtWorldOptions options = KtWorldOptionsDefault();
    options.maxSectorSide = ktSAMPLETRACKSECTORSIDE;
    return KtWorldBuild(&track->mesh, &options, error);
}

BaDatabase* KtSampleTrackDatabaseCreate(const KtSampleTrack* track, BaWorld* world) {
    if (!track || !world) return nullptr;
    BaDatabase* database = BaDatabaseCreate(ktSAMPLETRACKNAME);
    if (!database) return nullptr;
    const bool ok = addPvsTable(database, track, world) && addSurfaceTable(database) &&
                    addCheckpointTable(database, "checkbac", track->numWaypoints) &&
                    addCheckpointTable(database, "checkfor", track->numWaypoints) &&
                    addWaypointTable(database, track, world) && addWayEffectTable(database, track->numWaypoints) &&
                    addDifficultyTable(database) && addTrackTable(database) && addRulesTable(database) &&
                    addAccessTable(database);
    if (!ok) {
        BaDatabaseDestroy(database);
        return nullptr;
    }
    return database;
}

int KtSampleTrackWriteArchive(const char* folder, const char* name, KtTrackReport* report, const char** error) {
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
    BaDatabase* database = world ? KtSampleTrackDatabaseCreate(track, world) : nullptr;
    bool ok = world && (database || fail("the database cannot be made"));

    std::vector<Entry> entries;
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

        Bytes worldBytes = written([&](BaStream* s) { return KtWorldWrite(world, s); });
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
        ok = makePictures(track, &pictures) || fail("the textures cannot be made");
        if (ok) {
            Bytes dictionary = written([&](BaStream* s) {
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
        BaDatabaseScramble(database, BA_DB_KEY_DESCRIPTION);
        Bytes bytes = written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKDATABASE, database, 0); });
        ok = !bytes.empty() || fail("the database cannot be written");
        entries.push_back({"database.ddb", std::move(bytes)});
    }
    if (ok) {
        const std::string base = std::string(folder) + "tracks/" + name;
        ok = writeArchive(base + ".rem", entries) || fail("the track archive cannot be written");
        ok = ok && (writeArchive(base + ".loc", {}) || fail("the local archive cannot be written"));
        made.archiveEntries = uint32_t(entries.size());
    }
    if (database) BaDatabaseDestroy(database);
    if (world) BaWorldDestroy(world);
    KtSampleTrackDestroy(track);
    if (report) *report = made;
    if (!ok && error) *error = fault ? fault : "the track cannot be made";
    return ok ? 1 : 0;
}
