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
    t.begin();
    t.text("name", ktSAMPLETRACKTITLE, 50);
    t.integer("difficulty", 0);
    t.integer("laps", 3);
    t.real("farclip", ktSAMPLETRACKFARCLIP);
    t.real("directional", 1.8f);
    t.reals("lightdirection", ktLIGHTDIRECTION, 3);
    t.end();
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
                    addWaypointTable(database, track, world) && addTrackTable(database);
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
