/*
 * Runs the waterfall against a small database, world and camera, and checks both the tables it
 * builds and the draw calls that a recording device receives. The fixture sets up the track and
 * the camera; the tests add the table with AddFallTable and the textures with WriteTextures, then
 * call KvWaterfallsOpen and KvWaterfallsInit in that order. Drawn plays one frame and stands in
 * for the world's rendering by calling the holder's callback itself. The waterfall is module
 * state, so TearDown closes it before the next test.
 */
#include "world/effects/waterfall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/database/database.h"
#include "engine/pipeline/pipeline.h"
#include "engine/worlds/worlds.h"
#include "world/testing/models.h"
#include "world/track/trackdesc.h"

namespace {

using kvtest::CallKind;

// One column of the table and its value in the last row. Either text or reals is used, as type
// says; reals must not hold more than count values.
struct Field {
    const char* name;
    int32_t type;  // BA_DB_CHARARRAY or BA_DB_REAL
    int32_t count;
    std::string text;
    std::vector<float> reals;
};

// A complete set of columns. Tests remove entries by index, so the order matters to them.
std::vector<Field> FallFields() {
    return {{"tex1", BA_DB_CHARARRAY, 32, "fall1", {}},
            {"tex1msk", BA_DB_CHARARRAY, 32, "fall1m", {}},
            {"tex2", BA_DB_CHARARRAY, 32, "fall2", {}},
            {"tex2msk", BA_DB_CHARARRAY, 32, "fall2m", {}},
            {"position", BA_DB_REAL, 3, "", {150, 220, 160}},
            {"width", BA_DB_REAL, 1, "", {6}},
            {"height", BA_DB_REAL, 1, "", {10}},
            {"splishtop", BA_DB_REAL, 1, "", {1.0f}},
            {"splishbot", BA_DB_REAL, 1, "", {1.1f}},
            {"splishwidth", BA_DB_REAL, 1, "", {1.5f}},
            {"orientation", BA_DB_REAL, 1, "", {90}}};
}

// Table "waterfal" with a first row of zeros and the fields as the last.
void AddFallTable(BaDatabase* database, const std::vector<Field>& fields) {
    BaDbTable* table = BaDbTableCreate(database, "waterfal");
    for (size_t c = 0; c < fields.size(); ++c)
        BaDbTableAddColumn(table, int32_t(c), fields[c].name, fields[c].type, fields[c].count, 0);
    // Row 0 gets its values set but not filled. Reading the first row by mistake would give no
    // names and no sizes, and the checks would fail.
    for (int r = 0; r < 2; ++r) {
        BaDbRow* row = BaDbRowCreate(table);
        for (const Field& f : fields) {
            void* at = BaDbRowSetValue(row, BaDbTableFindColumn(table, f.name));
            if (r == 0) continue;
            if (f.type == BA_DB_CHARARRAY) std::snprintf(static_cast<char*>(at), size_t(f.count), "%s", f.text.c_str());
            else std::memcpy(at, f.reals.data(), 4 * f.reals.size());
        }
        BaDbRowCommit(row);
    }
}

// Owns the track's database and world and the camera with its frame and raster. The waterfall's
// own objects live in the module.
struct WaterfallTest : wtest::ModelFixture {
    ZrTrackDesc track{};
    BaCamera* camera = nullptr;
    BaFrame* eye = nullptr;
    BaRaster* raster = nullptr;

    void SetUp() override {
        ModelFixture::SetUp();
        // The wavers and droplet arcs are drawn from BaRandomNext, so the sequence is reset before
        // each test.
        BaRandomReset();
        std::snprintf(track.header.sFolder, sizeof track.header.sFolder, "%s", root.c_str());
        track.database = BaDatabaseCreate("track");
        BaBox box{{400, 400, 400}, {200, 200, 200}};  // origin (100, 100, 100)
        track.world = BaWorldCreate(&box);
        camera = BaCameraCreate();
        eye = BaFrameCreate();
        raster = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        ASSERT_TRUE(track.database && track.world && camera && eye && raster);
        BaCameraSetFrame(camera, eye);
        BaCameraSetRaster(camera, raster);
        BaCameraSetNearClipPlane(camera, 0.5f);
        BaCameraSetFarClipPlane(camera, 300.0f);
        BaCameraSetViewWindow(camera, 0.5f, 0.375f);
    }
    void TearDown() override {
        // Comes first because the holder is still in track.world, which is destroyed below.
        KvWaterfallsClose();
        BaCameraDestroy(camera);
        BaFrameDestroy(eye);
        BaRasterDestroy(raster);
        BaWorldDestroy(track.world);
        BaDatabaseDestroy(track.database);
        ModelFixture::TearDown();
    }

    void WriteTextures() {
        BaImage* picture = wtest::PatternImage(16, 16, 5);
        // The file name is appended directly to root, and root is also the track's folder, so Init
        // finds these as the sheet textures and their masks.
        for (const char* name : {"fall1.ras", "fall1m.ras", "fall2.ras", "fall2m.ras"})
            ASSERT_EQ(BaImageWrite(picture, (root + name).c_str()), 1);
        BaImageDestroy(picture);
    }

    // The camera 20 in front of the fall's holder (which faces it after
    // the turn), looking at it.
    int Drawn(bool seen) {
        // Needs a successful Init, since the holder is used without a test.
        KvWaterfallShape* shape = _kvWaterfallsGetShape();
        const BaVector c = BaFrameGetWorldMatrix(shape->holder->frame)->pos;
        BaMatrix* e = BaFrameGetMatrix(eye);
        // The camera looks along +x. The fall has been turned by 90 degrees, so its width lies
        // along z, across the view.
        e->right = {0, 0, -1};
        e->up = {0, 1, 0};
        e->at = {1, 0, 0};
        e->pos = {c.x - 20, c.y, c.z};
        e->identity = 0;
        BaFrameMarkDirty(eye);
        BaFrameUpdateDirty();
        EXPECT_EQ(BaCameraBeginRender(camera), 1);
        BaPipelineBeginUpdate(camera);
        // Cleared after the camera has begun, so the count below covers the calls of
        // KvWaterfallsRender alone.
        device.recorder().clear();
        if (seen) {
            // The world is not rendered here. The callback is called directly with message 1, one
            // of the two that mark the holder as seen.
            BaAtomic* atomic = BaClumpGetFirstAtomic(shape->holder);
            EXPECT_EQ(atomic->callback(1, atomic), 0);
        }
        KvWaterfallsRender(camera);
        // The triangles arrive as one call each, so this is the number of triangles.
        const int n = device.recorder().count(CallKind::DrawPrimitive, baPRIMITIVETRIANGLELIST);
        BaSceneEnd();
        BaCameraEndRender(camera);
        return n;
    }
};

TEST_F(WaterfallTest, OpenReadsTheLastRowAndNeedsEveryRequiredColumn) {
    EXPECT_EQ(KvWaterfallsOpen(&track), 0) << "no table";
    std::vector<Field> fields = FallFields();
    // 28 characters fit the column of 32, so the cut to 19 comes from the reader and not from the
    // table.
    fields[0].text = "averyveryverylongtexturename";
    AddFallTable(track.database, fields);
    ASSERT_EQ(KvWaterfallsOpen(&track), 1);
    const KvWaterfallSettings* s = _kvWaterfallsGetSettings();
    EXPECT_STREQ(s->tex1, "averyveryverylongte") << "19 characters at most";
    EXPECT_STREQ(s->tex2Mask, "fall2m");
    EXPECT_EQ(s->position.y, 220.0f);
    EXPECT_EQ(s->height, 10.0f);
    EXPECT_EQ(s->orientation, 90.0f);
}

TEST_F(WaterfallTest, WithoutAPositionTheFallStandsAtTheOriginAndAMissingRequiredColumnMeansNone) {
    std::vector<Field> fields = FallFields();
    fields.erase(fields.begin() + 4);  // "position"
    AddFallTable(track.database, fields);
    ASSERT_EQ(KvWaterfallsOpen(&track), 1);
    EXPECT_EQ(_kvWaterfallsGetSettings()->position.x, 0.0f);
    EXPECT_EQ(_kvWaterfallsGetSettings()->position.z, 0.0f);

    // Open looks the table up by name, so the old one has to go before a second "waterfal" is
    // added.
    BaDbTableDestroy(BaDatabaseFindTable(track.database, "waterfal"));
    // With "position" gone the columns are four names, width and height, which puts height at
    // index 5.
    fields.erase(fields.begin() + 5);  // "height"
    AddFallTable(track.database, fields);
    EXPECT_EQ(KvWaterfallsOpen(&track), 0);
}

TEST_F(WaterfallTest, InitBuildsTheSheetsTheSplashAndTheHolderInTheWorld) {
    AddFallTable(track.database, FallFields());
    ASSERT_EQ(KvWaterfallsOpen(&track), 1);
    // The settings are good, so the missing files are what makes Init fail. It has to clean up
    // after itself, and the settings have to survive for the second Init below, which is called
    // without another Open.
    EXPECT_EQ(KvWaterfallsInit(&track), 0) << "no textures";
    EXPECT_EQ(_kvWaterfallsGetShape()->holder, nullptr);
    EXPECT_EQ(_kvWaterfallsGetSplashRaster(), nullptr);
    KvWaterfallsClose();  // closing a closed waterfall is harmless
    KvWaterfallsClose();

    WriteTextures();
    ASSERT_EQ(KvWaterfallsInit(&track), 1);
    KvWaterfallShape* shape = _kvWaterfallsGetShape();
    ASSERT_NE(shape->holder, nullptr);
    EXPECT_EQ(BaClumpGetWorld(shape->holder), track.world);
    BaAtomic* atomic = BaClumpGetFirstAtomic(shape->holder);
    EXPECT_EQ(BaAtomicGetFlags(atomic) & baATOMICCOLLISION, 0);
    // Half of the height 10.
    EXPECT_EQ(BaAtomicGetBoundingRadius(atomic), 5.0f);
    BaFrameUpdateDirty();
    const BaMatrix* m = BaFrameGetWorldMatrix(shape->holder->frame);
    EXPECT_NEAR(m->pos.x, 50.0f, 1e-4f) << "position minus the origin";
    EXPECT_NEAR(m->pos.y, 115.0f, 1e-4f) << "and minus half the height";
    EXPECT_NEAR(m->pos.z, 60.0f, 1e-4f);
    // The absolute value accepts a quarter turn in either direction.
    EXPECT_NEAR(std::fabs(m->right.z), 1.0f, 1e-4f) << "turned a quarter about the vertical";

    EXPECT_EQ(shape->rowVertices[0], 10);
    EXPECT_EQ(shape->rowVertices[1], 12);
    EXPECT_EQ(shape->rowVertices[15], 12);
    EXPECT_FLOAT_EQ(shape->rows[0][0].y, 5.0f);
    EXPECT_FLOAT_EQ(shape->rows[0][9].y, -5.0f);
    EXPECT_FLOAT_EQ(shape->rows[0][1].x, 3.0f);
    // Vertices 0 and 1 are the fixed top row, so index 2 is the first moving row, at t = 4/64.
    // Index 11 closes the last one, four quarters further on.
    EXPECT_FLOAT_EQ(shape->rows[4][2].y, _kvWaterfallRowY(4.0f / 64, 10));
    EXPECT_FLOAT_EQ(shape->rows[4][11].y, _kvWaterfallRowY(1.0f + 4.0f / 64, 10));
    EXPECT_FLOAT_EQ(shape->splash[0].y, -5.0f) << "splishtop 1.0: minus half the height";
    EXPECT_NEAR(shape->splash[3].y, -7.1f, 1e-4f) << "splishbot 1.1: minus 0.71 of it";
    // Width 6 times 1.5, halved.
    EXPECT_FLOAT_EQ(shape->splash[1].x, 4.5f);
    for (const auto& sheet : shape->waver)
        for (float w : sheet) EXPECT_TRUE(w >= 0.8f && w <= 1.2f) << w;
    EXPECT_EQ(shape->splashFrame, 1);

    // The splash field: frame numbers 1..15 only, lit along arcs from the bottom.
    int lit = 0, bottom = 0;
    for (int32_t r = 0; r < kvSPLASHSIZE; ++r)
        for (int32_t c = 0; c < kvSPLASHSIZE; ++c) {
            const uint8_t v = shape->field[r * kvSPLASHSIZE + c];
            EXPECT_LE(v, 15);
            if (v) ++lit;
            // Arcs start on row 127 at x from 31 to 94, inside the field, so some of that row has
            // to be lit.
            if (v && r == 127) ++bottom;
        }
    // A loose lower bound: 200 arcs of at least twelve steps write 2 x 2 texels a step, but they
    // overlap and some leave the field.
    EXPECT_GT(lit, 1000);
    EXPECT_GT(bottom, 0);

    KvWaterfallsClose();
    // Shows that the holder was taken out of the world and not just destroyed.
    EXPECT_EQ(track.world->numClumps, 0);
    EXPECT_EQ(_kvWaterfallsGetShape()->holder, nullptr);
}

TEST_F(WaterfallTest, OnlyAFrameThatSawTheHolderDrawsAndAnimates) {
    AddFallTable(track.database, FallFields());
    ASSERT_EQ(KvWaterfallsOpen(&track), 1);
    WriteTextures();
    ASSERT_EQ(KvWaterfallsInit(&track), 1);
    KvWaterfallShape* shape = _kvWaterfallsGetShape();

    // Init has succeeded, but without the callback there must be no triangles and no step of the
    // animation.
    EXPECT_EQ(Drawn(false), 0);
    EXPECT_EQ(shape->phase[0], 0);
    EXPECT_EQ(shape->phase[1], 0);
    EXPECT_EQ(shape->splashFrame, 1);

    // Copied before the draw, because drawing at phase 0 moves the factors.
    const float w0 = shape->waver[0][0], w7 = shape->waver[0][7];
    BaDevice* block = BaDeviceGetBlock();
    // Rendering sets both of these to 0, so finding 1 afterwards proves that they were put back.
    block->RenderStateSet(baRENDERSTATEZWRITEENABLE, 1);
    block->RenderStateSet(baRENDERSTATEFOGENABLE, 1);
    // Phase 0: four bands; then phase 0 of the second sheet: four more; the
    // splash quad two.
    EXPECT_EQ(Drawn(true), 8 + 8 + 2);
    EXPECT_EQ(shape->phase[0], 1);
    EXPECT_EQ(shape->phase[1], 2) << "the second sheet scrolls twice as fast";
    EXPECT_EQ(shape->splashFrame, 2);
    EXPECT_EQ(shape->waver[0][2], w0) << "at phase 0 the waver moves down by two";
    EXPECT_EQ(shape->waver[0][9], w7);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEZWRITEENABLE), 1);
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATEFOGENABLE), 1);
    // The texture raster is not put back, so this also shows that the splash was drawn last.
    EXPECT_EQ(device.recorder().renderState(baRENDERSTATETEXTURERASTER),
              reinterpret_cast<intptr_t>(_kvWaterfallsGetSplashRaster()));

    // The splash texels of frame 1 are lit.
    BaRaster* splash = _kvWaterfallsGetSplashRaster();
    auto* p = static_cast<uint8_t*>(BaRasterLock(splash, 2));
    ASSERT_NE(p, nullptr);
    // A sample of 19 rows by 43 columns. splashFrame is already 2 here, but the texels were
    // written while it was 1.
    for (int32_t r = 0; r < kvSPLASHSIZE; r += 7)
        for (int32_t c = 0; c < kvSPLASHSIZE; c += 3) {
            uint16_t v = 0;
            std::memcpy(&v, p + size_t(r) * size_t(splash->stride) + size_t(c) * 2, 2);
            EXPECT_EQ(v, shape->field[r * kvSPLASHSIZE + c] == 1 ? 0xFFFF : 0) << r << ", " << c;
        }
    BaDeviceCall(baDEVICEFNRASTERUNLOCK, nullptr, splash, 0);

    EXPECT_EQ(Drawn(false), 0) << "seen counts for one frame";
    EXPECT_EQ(shape->phase[0], 1);
    // Twelve vertices make five bands of two triangles for each sheet. The phases then go from 1
    // to 2 and from 2 to 4.
    EXPECT_EQ(Drawn(true), 10 + 10 + 2) << "phase 1 and 2 have five bands";
    EXPECT_EQ(shape->phase[0], 2);
    EXPECT_EQ(shape->phase[1], 4);
}

}  // namespace
