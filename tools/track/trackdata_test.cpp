/*
 * Writes the sample track's archive twice into separate temporary folders, compares the bytes,
 * then mounts one copy and loads its database, world, textures and backdrop by name. The report
 * filled while writing supplies the expected counts for what is read back. Mounting is shared
 * state: names such as track.bsp resolve inside the mounted archive, so these reads have to happen
 * before the unmount, and the second archive is mounted only after it. A separate test needs no
 * archive and measures the heights in the generated mesh directly.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "engine/atomics/atomics.h"
#include "engine/chunks/chunks.h"
#include "engine/database/database.h"
#include "engine/geometry/geometry.h"
#include "engine/images/images.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/temp_folder.h"
#include "tools/builder/worldbuild.h"
#include "tools/testing/tools_fixture.h"
#include "tools/textures/proctex.h"
#include "tools/track/sampletrack.h"
#include "tools/track/trackdata.h"
#include "world/descriptions/descriptions.h"
#include "world/track/clumps.h"
#include "world/track/texdict.h"

namespace {

using kttest::ToolsFixture;

// Copies the cell's four bytes out instead of casting its pointer. A cell without a value gives
// -1, which the lower bounds in the visibility loop turn into a failure.
int32_t IntegerAt(BaDbTable* table, const char* column, int32_t row) {
    const void* v = BaDbRowGetValue(BaDbTableGetRow(table, row), BaDbTableFindColumn(table, column));
    int32_t out = -1;
    if (v) std::memcpy(&out, v, 4);
    return out;
}

// The data kit writes the same bytes every run, and what it writes reads
// as a track through the race world's own readers: the description
// database under the description key with its tables, the world, the
// texture dictionary with the map picture and its mask, and the backdrop.
TEST_F(ToolsFixture, TheSampleTrackIsTheSameEveryRunAndReadsAsATrack) {
    TempFolder first, second;
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first.makeFolder("tracks") && second.makeFolder("tracks"));
    KtTrackReport report{}, again{};
    const char* error = nullptr;
    ASSERT_EQ(KtSampleTrackWriteArchive((first.path() + "/").c_str(), ktSAMPLETRACKNAME, &report, &error), 1)
        << (error ? error : "");
    ASSERT_EQ(KtSampleTrackWriteArchive((second.path() + "/").c_str(), ktSAMPLETRACKNAME, &again, &error), 1);
    const std::string rem = first.contents("tracks/meadow.rem");
    // Two empty strings would compare equal, so the byte comparison proves something only once
    // this content is known to exist.
    ASSERT_FALSE(rem.empty());
    EXPECT_TRUE(rem == second.contents("tracks/meadow.rem"));
    EXPECT_FALSE(first.contents("tracks/meadow.loc").empty());
    EXPECT_TRUE(first.contents("tracks/meadow.loc") == second.contents("tracks/meadow.loc"));
    EXPECT_EQ(report.archiveEntries, 17u);  // with the moving scenery's models, path and sounds

    ASSERT_EQ(BaCompoundFileMount(first.host("tracks/meadow.rem").c_str(), baCOMPOUNDFILEREAD), 1);
    ZrDesc desc{};
    std::snprintf(desc.sFolder, sizeof desc.sFolder, "%s\\tracks\\meadow\\", first.path().c_str());
    BaDatabase* database = ZrDescDatabaseOpen(&desc);
    ASSERT_NE(database, nullptr);
    char name[50] = "";
    ASSERT_EQ(ZrDatabaseGetValue(database, "track", "name", 0, name, sizeof name), 1);
    EXPECT_STREQ(name, ktSAMPLETRACKTITLE);
    BaDbTable* waypoints = BaDatabaseFindTable(database, "waypoint");
    ASSERT_NE(waypoints, nullptr);
    EXPECT_EQ(BaDbTableGetRowCount(waypoints), report.waypoints);
    EXPECT_GE(report.waypoints, 50);
    for (int32_t i = 0; i < BaDbTableGetRowCount(waypoints); ++i) {
        float d[3];
        ASSERT_EQ(ZrDatabaseGetValue(database, "waypoint", "direction", i, d, sizeof d), 1);
        // The squared length needs no root; a tolerance of 1e-4 on it keeps the length itself
        // within about 0.00005 of 1.
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-4f);
    }
    // Every gate sees some sectors, every row names a real sector.
    BaDbTable* pvs = BaDatabaseFindTable(database, "pvs");
    ASSERT_NE(pvs, nullptr);
    EXPECT_EQ(BaDbTableGetRowCount(pvs), report.pvsRows);
    std::set<int32_t> seen;
    for (int32_t r = 0; r < BaDbTableGetRowCount(pvs); ++r) {
        const int32_t w = IntegerAt(pvs, "waypoint", r), s = IntegerAt(pvs, "sector", r);
        EXPECT_TRUE(w >= 0 && w < report.waypoints && s >= 0 && s < report.sectors) << r;
        seen.insert(w);
    }
    // Numbers outside the range have already failed above, so a set as large as the gate count
    // means that no gate lacks a row. Several sectors for one gate count once here.
    EXPECT_EQ(int32_t(seen.size()), report.waypoints);
    BaDbTable* surfaces = BaDatabaseFindTable(database, "surfaces");
    ASSERT_NE(surfaces, nullptr);
    // One row for each world texture: road, kerb, grass and barrier, the same four as the world's
    // materials checked further down.
    EXPECT_EQ(BaDbTableGetRowCount(surfaces), 4);
    EXPECT_NE(BaDatabaseFindTable(database, "checkfor"), nullptr);
    BaDatabaseDestroy(database);

    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, "track.bsp");
    ASSERT_NE(stream, nullptr);
    BaWorld* world = nullptr;
    ASSERT_EQ(BaChunkFind(stream, baCHUNKWORLD), 1);
    ASSERT_EQ(BaChunkRead(stream, baCHUNKWORLD, &world, 0), 1);
    BaStreamClose(stream, nullptr);
    KtWorldStats stats;
    ASSERT_EQ(KtWorldGetStats(world, &stats), 1);
    EXPECT_EQ(stats.sectors, report.sectors);
    EXPECT_EQ(stats.polygons, report.polygons);
    EXPECT_EQ(BaWorldGetNumMaterials(world), 4);
    BaWorldDestroy(world);

    stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, "tex0.dic");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(BaChunkFind(stream, zrCHUNKDICTIONARY), 1);
    uint32_t length = 0, count = 0;
    ASSERT_EQ(BaChunkReadLength(stream, &length), 1);
    // The count stands in a small chunk of its own ahead of the textures, so it has to be read off
    // before the loop looks for the first one. Masks travel with their texture through maskName
    // and are not counted.
    ASSERT_EQ(BaStreamRead(stream, &count, 4), 1);
    EXPECT_EQ(count, 12u);
    std::set<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
        ZrTexDictionaryEntry entry{};
        ASSERT_EQ(BaChunkFind(stream, zrCHUNKTEXTURE), 1);
        ASSERT_EQ(BaChunkRead(stream, zrCHUNKTEXTURE, &entry, 0), 1);
        // The set drops duplicates, so a repeated name would leave it short of the twelve expected
        // after the loop.
        names.insert(entry.name);
        if (std::strcmp(entry.name, ktTEXTUREMAP) == 0) {
            EXPECT_STREQ(entry.maskName, ktTEXTUREMAPMASK);
            // Road drawn, the rest see-through.
            int opaque = 0, clear = 0;
            for (int32_t y = 0; y < entry.image->height; ++y)
                for (int32_t x = 0; x < entry.image->width; ++x)
                    (KtImagePixel(entry.image, x, y)->alpha == 255 ? opaque : clear) += 1;
            EXPECT_GT(opaque, 1000);
            EXPECT_GT(clear, 1000);
        }
        if (std::strcmp(entry.name, ktTEXTURESKID) == 0) {
            EXPECT_STREQ(entry.maskName, ktTEXTURESKIDMASK);
            // The start cap (cell 1, the left column's lower half) fades in
            // along the mark and the end cap (cell 0, above it) fades out.
            const int32_t h = entry.image->height, w = entry.image->width;
            // The atlas has four columns, so w / 8 is the middle of the first: at a width of 128
            // the column covers 0 to 31 and the sample is at 16. The rows h / 2 and h - 1 are the
            // first and last of the lower cell.
            EXPECT_LT(KtImagePixel(entry.image, w / 8, h / 2)->alpha, KtImagePixel(entry.image, w / 8, h - 1)->alpha);
            EXPECT_GT(KtImagePixel(entry.image, w / 8, 0)->alpha, KtImagePixel(entry.image, w / 8, h / 2 - 1)->alpha);
        }
        // Each entry read brings an image that the test has to release, here at the end of its
        // round while the pointer is still in scope.
        BaImageDestroy(entry.image);
    }
    BaStreamClose(stream, nullptr);
    EXPECT_EQ(names, (std::set<std::string>{ktTEXTUREROAD, ktTEXTUREKERB, ktTEXTUREGRASS, ktTEXTUREBARRIER,
                                            ktTEXTURESKY, ktTEXTUREMAP, "flare0", "flare1", "flare2",
                                            ktTEXTURESKID, "fall1", "fall2"}));

    BaClump* backdrop = ZrClumpRead("backdrop.dff");
    ASSERT_NE(backdrop, nullptr);
    ASSERT_EQ(BaClumpGetNumAtomics(backdrop), 1);
    EXPECT_GT(BaAtomicGetGeometry(BaClumpGetFirstAtomic(backdrop))->numTriangles, 32);
    ZrClumpDestroy(backdrop);
    EXPECT_EQ(BaCompoundFileUnmount(), 1);

    ASSERT_EQ(BaCompoundFileMount(first.host("tracks/meadow.loc").c_str(), baCOMPOUNDFILEREAD), 1);
    EXPECT_EQ(BaCompoundFileUnmount(), 1);
}

// Meadow's lake basin: the ground 3 m lower, only out beyond the back
// straight's barrier (the straight runs along -x, its outside is +z).
TEST(SampleTrackGround, TheBasinLiesBeyondTheBackStraightOnly) {
    KtSampleTrack* track = KtSampleTrackCreate();
    ASSERT_NE(track, nullptr);
    // Started inverted, so the first gate accepted sets both ends.
    float minX = 1e30f, maxX = -1e30f, sumZ = 0.0f;
    int n = 0;
    for (int32_t i = 0; i < track->numWaypoints; ++i) {
        const KtWaypointDesc& w = track->waypoints[i];
        // For a unit direction this keeps gates within about 2.6 degrees of -x, which leaves out
        // the bends.
        if (w.direction.x > -0.999f) continue;
        minX = std::min(minX, w.position.x);
        maxX = std::max(maxX, w.position.x);
        sumZ += w.position.z;
        ++n;
    }
    ASSERT_GT(n, 4);
    const float z = sumZ / float(n);
    int basin = 0;
    for (int32_t k = 0; k < track->mesh.numVertices; ++k) {
        const BaVector& p = track->mesh.vertices[k].position;
        EXPECT_GE(p.y, ktGROUNDLEVEL - 3.0f - 1e-4f);
        // Ground at its usual level or higher is passed over. Whatever is left has to lie a full 3
        // m down, so a vertex partway down the slope would fail.
        if (p.y > ktGROUNDLEVEL - 1e-4f) continue;
        ++basin;
        EXPECT_FLOAT_EQ(p.y, ktGROUNDLEVEL - 3.0f);
        EXPECT_GT(p.z, z + ktBARRIER + 10.0f) << "well beyond the barrier and its embankment";
        EXPECT_LT(p.z, z + 50.0f);
        EXPECT_GT(p.x, minX);
        EXPECT_LT(p.x, maxX);
    }
    // Without this count a mesh with no basin would pass the loop untested.
    EXPECT_GT(basin, 4);
    KtSampleTrackDestroy(track);
}

}  // namespace
