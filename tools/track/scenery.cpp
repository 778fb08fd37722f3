// Meadow's moving scenery and its sounds.
#include "tools/track/scenery.h"

#include <cmath>

#include "engine/chunks/chunks.h"
#include "engine/database/database.h"
#include "engine/geometry/geometry.h"
#include "engine/splines/splines.h"
#include "engine/worlds/worlds.h"
#include "tools/models/meshes.h"
#include "tools/sound/racesounds.h"
#include "tools/track/sampletrack.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the database tables and archive files behind a windmill, a circling bird, wind and
// ambient sound. KtSceneryAddTables fills the tables and KtSceneryAddFiles makes the sounds,
// models and path. The two halves meet only through names, row numbers and the sails' tag, so a
// change to one usually needs the same change in the other. Both place things by the ring of
// gates: the tables by gate number, the models by the mean of the gate positions. Geometry, spline
// and path objects live just long enough to be turned into bytes.
constexpr double kPi = 3.14159265358979323846;
// The sails reach 8.8 + 5.0 = 13.8 above the ground, so even the lowest points of the path lie
// over their tips.
constexpr float kBirdHeight = 14.0f;  // above the ground
constexpr float kBirdRadius = 18.0f;  // of its circle round the windmill

// The infield's middle: the mean of the gates (absolute).
BaVector infield(const KtSampleTrack* track) {
    // Heights are left out of the sum because the result is put at ground level, whatever the road
    // does.
    BaVector sum{0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < track->numWaypoints; ++i) {
        sum.x += track->waypoints[i].position.x;
        sum.z += track->waypoints[i].position.z;
    }
    // With no gates the divisor is 1, which gives x = z = 0 instead of a division by zero.
    const float n = track->numWaypoints > 0 ? float(track->numWaypoints) : 1.0f;
    return {sum.x / n, ktGROUNDLEVEL, sum.z / n};
}

// A name table: one "name" per row, the handle being the row + 1.
bool addNames(BaDatabase* database, const char* table, std::initializer_list<const char*> names) {
    // The order of the names matters: addAnimationTables refers to them by handle, so a name put
    // in front of the others shifts the handles after it. The column holds 16 characters, and the
    // longest name passed here, "windmill.dff", takes 12.
    KtTableWriter t(database, table);
    t.Column("name", BA_DB_CHARARRAY, 16);
    for (const char* name : names) {
        t.Begin();
        t.Text("name", name);
        t.Commit();
    }
    return t.ok;
}

// The wind: calm on the start straight, rising to a gust half way round.
bool addWindTable(BaDatabase* database, int32_t waypoints) {
    KtTableWriter t(database, "effects");
    t.Column("waypoint", BA_DB_INTEGER, 1);
    t.Column("wind", BA_DB_REAL, 1);
    // Two rows are enough, as the gates between them get blended values: a quarter of the way
    // round, the wind lies near (-24 - 8) / 2 = -16.
    const struct {
        int32_t waypoint;
        float wind;
    } rows[] = {{0, -24.0f}, {waypoints / 2, -8.0f}};
    for (const auto& r : rows) {
        t.Begin();
        t.Integer("waypoint", r.waypoint);
        t.Real("wind", r.wind);
        t.Commit();
    }
    return t.ok;
}

// A column a sound, its first row the count n of the rows after it, each
// {waypoint, volume in dB, unused}; the first column ("null") never sounds.
bool addAmbientTable(BaDatabase* database, int32_t waypoints) {
    struct Row {
        float waypoint, volume;
    };
    // The column names double as file names, so they must match the sounds that KtSceneryAddFiles
    // puts into the archive.
    const struct {
        const char* name;
        Row rows[2];
    } columns[] = {
        {"null", {{0.0f, -100.0f}, {float(waypoints / 2), -100.0f}}},
        {"birds.wav", {{float(waypoints / 4), -6.0f}, {float(3 * waypoints / 4), -40.0f}}},
        {"brook.wav", {{0.0f, -40.0f}, {float(waypoints / 2), -10.0f}}},
    };
    KtTableWriter t(database, "ambientsounds");
    for (const auto& c : columns) t.Column(c.name, BA_DB_REAL, 3);
    // Three rows are one count row and the two of c.rows. With 100 gates the birds' column reads
    // {2, 0, 0}, {25, -6, 0}, {75, -40, 0}. Another row in Row rows[2] needs this limit and the
    // 2.0f below raised with it.
    for (int32_t row = 0; row < 3; ++row) {
        t.Begin();
        for (const auto& c : columns) {
            const float cell[3] = {row == 0 ? 2.0f : c.rows[row - 1].waypoint, row == 0 ? 0.0f : c.rows[row - 1].volume,
                                   0.0f};
            t.Reals(c.name, cell, 3);
        }
        t.Commit();
    }
    return t.ok;
}

// The clump, path and sound columns hold handles into the tables made by addNames, counted from 1,
// with 0 for none. ROTOR's clump 1 is "windmill.dff" and its sound 1 "mill.wav"; BIRD's clump 2 is
// "bird.dff" and its path 1 "bird.pth".
bool addAnimationTables(BaDatabase* database) {
    KtTableWriter t(database, "animatio");
    t.Column("type", BA_DB_CHARARRAY, 8);
    for (const char* name : {"clump", "path", "sound"}) t.Column(name, BA_DB_INTEGER, 1);
    for (const char* name : {"forwardspeed", "animationspeed", "volume", "frequency", "offset"})
        t.Column(name, BA_DB_REAL, 1);
    const struct {
        const char* type;
        int32_t clump, path, sound;
        float forward, animation, volume, frequency, offset;
    } rows[] = {
        {"ROTOR", 1, 0, 1, 0.0f, 0.0f, -6.0f, float(ktRACESOUNDRATE), 0.0f},  // the windmill with its creak
        {"BIRD", 2, 1, 0, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f},                      // silent, on its path
    };
    for (const auto& r : rows) {
        t.Begin();
        t.Text("type", r.type);
        t.Integer("clump", r.clump);
        t.Integer("path", r.path);
        t.Integer("sound", r.sound);
        t.Real("forwardspeed", r.forward);
        t.Real("animationspeed", r.animation);
        t.Real("volume", r.volume);
        t.Real("frequency", r.frequency);
        t.Real("offset", r.offset);
        t.Commit();
    }
    KtTableWriter rotor(database, "rotor");
    rotor.Column("animation", BA_DB_INTEGER, 1);
    rotor.Column("tag", BA_DB_INTEGER, 1);
    rotor.Column("speed", BA_DB_REAL, 1);
    rotor.Column("axis", BA_DB_REAL, 3);
    // The blades are thin along z (0.08), so a turn about z keeps them in their own plane.
    const float axis[3] = {0.0f, 0.0f, 1.0f};
    rotor.Begin();
    // This is the row number of ROTOR in the table above, counted from 1; it must follow if the
    // rows there are reordered.
    rotor.Integer("animation", 1);
    // The same constant tags the sails' frame in windmillBytes, which is how the turning part is
    // found on the model.
    rotor.Integer("tag", ktWINDMILLSAILSTAG);
    rotor.Real("speed", ktWINDMILLSAILSSPEED);
    rotor.Reals("axis", axis, 3);
    rotor.Commit();
    return t.ok && rotor.ok;
}

// A tower with its cap at the place (relative to the world's origin), and
// the sails (two crossed blades) on their tagged frame at the cap's front.
Bytes windmillBytes(BaVector place) {
    // Each box is a centre and half sizes: the tower spans heights 0 to 8, and the cap sits on it
    // from 8 to 9.6.
    KtModelMesh tower;
    tower.Box({0.0f, 4.0f, 0.0f}, {1.6f, 4.0f, 1.6f});
    tower.Box({0.0f, 8.8f, 0.0f}, {1.2f, 0.8f, 1.4f});
    KtModelMesh sails;
    sails.Box({0.0f, 0.0f, 0.0f}, {0.35f, 5.0f, 0.08f});
    sails.Box({0.0f, 0.0f, 0.0f}, {5.0f, 0.35f, 0.08f});
    BaGeometry* towerGeometry = KtModelGeometry({tower}, {{225, 215, 190, 255}});
    // The sails are tried only once the tower exists, so a null here covers both failures and the
    // tower is the one thing left to free.
    BaGeometry* sailsGeometry = towerGeometry ? KtModelGeometry({sails}, {{120, 80, 50, 255}}) : nullptr;
    if (!sailsGeometry) {
        if (towerGeometry) BaGeometryDestroy(towerGeometry);
        return {};
    }
    return KtModelFile(KtModelClump({{1, place, towerGeometry}, {ktWINDMILLSAILSTAG, {0.0f, 8.8f, -1.6f},
                                                                   sailsGeometry}}));
}

// A body and two wings whose tips beat through the four key shapes.
Bytes birdBytes() {
    std::vector<KtModelMesh> shapes(ktBIRDMORPHTARGETS);
    for (int32_t t = 0; t < ktBIRDMORPHTARGETS; ++t) {
        // For the four shapes the lift is 0, 0.25, 0 and -0.25, so the last shape leads back into
        // the first and the beat can repeat.
        const float lift = 0.25f * float(std::sin(2.0 * kPi * t / ktBIRDMORPHTARGETS));
        // Each shape gets the same boxes in the same order, so that a vertex keeps its number from
        // one shape to the next and can be blended.
        KtModelMesh& m = shapes[size_t(t)];
        m.Box({0.0f, 0.0f, 0.0f}, {0.12f, 0.1f, 0.35f});
        // The inner wing rises half as far as the tip, which makes the wing appear to bend.
        m.Box({-0.35f, lift * 0.5f, 0.0f}, {0.25f, 0.03f, 0.15f});
        m.Box({0.35f, lift * 0.5f, 0.0f}, {0.25f, 0.03f, 0.15f});
        m.Box({-0.75f, lift, 0.0f}, {0.15f, 0.03f, 0.12f});
        m.Box({0.75f, lift, 0.0f}, {0.15f, 0.03f, 0.12f});
    }
    BaGeometry* geometry = KtModelGeometry(shapes, {{60, 55, 50, 255}});
    if (!geometry) return {};
    return KtModelFile(KtModelClump({{1, {0.0f, 0.0f, 0.0f}, geometry}}));
}

// A closed loop round the windmill (absolute, as paths are), once per
// ktBIRDPATHTIME of path time.
Bytes birdPathBytes(BaVector centre) {
    constexpr int32_t kPoints = 8;
    BaVector points[kPoints];
    for (int32_t i = 0; i < kPoints; ++i) {
        const double a = 2.0 * kPi * i / kPoints;
        // Every second point is 1.5 higher. With the centre at ground level, -0.6, the heights
        // alternate between 13.4 and 14.9, so the bird rises and sinks four times a lap.
        points[i] = {centre.x + kBirdRadius * float(std::cos(a)), centre.y + kBirdHeight + (i % 2 ? 1.5f : 0.0f),
                     centre.z + kBirdRadius * float(std::sin(a))};
    }
    // The spline tables are the engine's; open them only when nobody has.
    BaSpline* spline = BaSplineCreate(kPoints, baSPLINECLOSED, points);
    // True only when the first attempt failed and the tables were opened here; it decides whether
    // they are closed again at the end.
    const bool opened = !spline && BaSplineOpen();
    if (opened) spline = BaSplineCreate(kPoints, baSPLINECLOSED, points);
    BaPath* path = spline ? BaPathCreate(spline, 2, 0) : nullptr;
    Bytes bytes;
    // If the path or its tables can't be had, bytes stays empty, and the caller takes that as
    // failure.
    if (path && BaPathOpen()) {
        // Two keys span the loop: time 0 is parameter 0 and time 10 is parameter 1, the same place
        // on a closed spline, so the lap joins up.
        path->times[0] = 0.0f;
        path->times[1] = ktBIRDPATHTIME;
        path->parameters[0] = 0.0f;
        path->parameters[1] = 1.0f;
        // Both keys hold the identity quaternion, so the path adds no rotation of its own.
        path->rotations[0] = path->rotations[1] = {0.0f, 0.0f, 0.0f, 1.0f};
        path->startTime = 0.0f;
        path->endTime = ktBIRDPATHTIME;
        bytes = KtWritten([&](BaStream* s) { return BaChunkWrite(s, baCHUNKPATH, path, 0); });
        BaPathClose();
    }
    // The path was created on the spline, so it goes first, and the tables are closed last.
    if (path) BaPathDestroy(path);
    if (spline) BaSplineDestroy(spline);
    if (opened) BaSplineClose();
    return bytes;
}

}  // namespace

int KtSceneryAddTables(BaDatabase* database, const KtSampleTrack* track, const BaWorld*) {
    if (!database || !track) return 0;
    // The chain stops at the first table that fails; those already added stay in the database.
    const bool ok = addWindTable(database, track->numWaypoints) && addAmbientTable(database, track->numWaypoints) &&
                    addNames(database, "clumps", {"windmill.dff", "bird.dff"}) &&
                    addNames(database, "splines", {"bird.pth"}) && addNames(database, "sounds", {"mill.wav"}) &&
                    addAnimationTables(database);
    return ok ? 1 : 0;
}

int KtSceneryAddFiles(std::vector<KtArchiveEntry>* entries, const KtSampleTrack* track, const BaWorld* world,
                      const char** error) {
    // A missing argument returns 0 without setting *error, so a caller should start it at null.
    if (!entries || !track || !world) return 0;
    // On a later failure the entries already appended remain in the list.
    for (const char* name : {"windalp2.wav", "birds.wav", "brook.wav", "mill.wav"}) {
        Bytes bytes = KtRaceSoundFile(name);
        if (bytes.empty()) {
            if (error) *error = "the track's sounds cannot be made";
            return 0;
        }
        entries->push_back({name, std::move(bytes)});
    }
    const BaVector centre = infield(track);
    const BaVector origin = world->origin;
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {
        {"windmill.dff", windmillBytes({centre.x - origin.x, centre.y - origin.y, centre.z - origin.z})},
        {"bird.dff", birdBytes()},
        {"bird.pth", birdPathBytes(centre)},
    };
    for (const auto& f : files) {
        if (f.bytes.empty()) {
            if (error) *error = "the track's animated models cannot be made";
            return 0;
        }
        entries->push_back({f.name, f.bytes});
    }
    return 1;
}
