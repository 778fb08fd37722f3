// The kit's weather variants of the circuit as a race loads them: frost
// snows over the middle third of the lap and squall rains all round; the
// weather opened on the loaded track adds its flakes and drops to the view
// along the track. Meadow's lake beyond the back straight shows moving
// water under a camera over it.

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/database/database.h"
#include "engine/images/images.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/testing/temp_folder.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "tools/testing/tools_fixture.h"
#include "tools/textures/proctex.h"
#include "tools/track/trackdata.h"
#include "engine/storage/compoundfs.h"
#include "world/descriptions/descriptions.h"
#include "world/effects/sea.h"
#include "world/effects/waterfall.h"
#include "world/effects/weather.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/track/waypoints.h"

namespace {

// Each test starts with both weather variants written to a temporary folder, the install settings
// pointing there, and a 640 x 480 camera with its own frame, colour raster and depth raster. The
// tests call ZrTrackDescOpen themselves, after writing whatever further archive they use. Draw and
// HeldAt serve the weather test; the lake test has its own view.
struct TrackWeatherTest : kttest::ToolsFixture {
    TempFolder folder;
    std::string root;
    BaCamera* camera = nullptr;
    BaFrame* eye = nullptr;
    BaRaster* target = nullptr;
    BaRaster* depth = nullptr;

    void SetUp() override {
        ToolsFixture::SetUp();
        ASSERT_TRUE(folder.ok() && folder.makeFolder("tracks"));
        root = folder.path() + "/";
        const char* error = nullptr;
        for (KtTrackVariant v : {ktTRACKSNOW, ktTRACKRAIN})
            ASSERT_EQ(KtSampleTrackWriteVariant(root.c_str(), KtSampleTrackVariantName(v), v, nullptr, &error), 1)
                << (error ? error : "");
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=" + root + "\nLanguage=english\n"));
        ASSERT_EQ(_zrInstallIniReadFrom(root.c_str()), 1);
        gdGCurrentGameData.nGraphicsViewDistance = 100;
        gdGCurrentGameData.bTrackReverseMode = 0;
        camera = BaCameraCreate();
        eye = BaFrameCreate();
        target = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        depth = BaRasterCreate(640, 480, 0, baRASTERTYPEZBUFFER);
        ASSERT_TRUE(camera && eye && target && depth);
        BaCameraSetFrame(camera, eye);
        BaCameraSetRaster(camera, target);
        BaCameraSetZRaster(camera, depth);
        // 0.5 to 0.375 is 4 to 3, the shape of the 640 x 480 raster, so the picture isn't
        // stretched.
        BaCameraSetViewWindow(camera, 0.5f, 0.375f);
        BaCameraSetNearClipPlane(camera, 0.5f);
    }
    void TearDown() override {
        // A test that stops at a failed assertion skips its own closing, so the weather and the
        // current track pointer are cleared here too. The pointer goes before the descriptions it
        // refers to are closed, and the base fixture comes last.
        KvWeatherClose();
        BaCameraDestroy(camera);
        BaFrameDestroy(eye);
        BaRasterDestroy(target);
        BaRasterDestroy(depth);
        _zrgGGlobals.tdCurrentTrack = nullptr;
        ZrTrackDescClose();
        ZrAppSeamsReset();
        ToolsFixture::TearDown();
    }

    // The view from above the gate along the track, with the weather or
    // without it.
    BaImage* Draw(ZrTrackDesc* track, const ZrWaypoint* gate, KvWeather* weather) {
        BaMatrix* m = BaFrameGetMatrix(eye);
        const BaVector at = gate->direction;
        m->at = at;
        // right is horizontal, a quarter turn from at, and up is the cross product of at and
        // right: at = (0, 0, 1) gives right (1, 0, 0) and up (0, 1, 0). These two have unit length
        // only for a level direction, since right leaves out at.y.
        m->right = {at.z, 0.0f, -at.x};
        m->up = {at.y * m->right.z - at.z * m->right.y, at.z * m->right.x - at.x * m->right.z,
                 at.x * m->right.y - at.y * m->right.x};
        m->pos = {gate->position.x, gate->position.y + 2.2f, gate->position.z};
        // The matrix was written field by field, so its identity mark has to be cleared by hand
        // and the frame told of the change; otherwise the camera could go on using the old
        // placement.
        m->identity = 0;
        BaFrameMarkDirty(eye);
        BaCameraSetFarClipPlane(camera, ZrTrackDescGetViewDistance(track));
        // Chooses the sectors to draw by the gate nearest the eye, so it has to follow the
        // placement and precede the world's rendering.
        ZrTrackDescSetVisibility(track, ZrWaypointListFindNearest(track->waypoints, &m->pos));
        if (!BaCameraBeginRender(camera)) return nullptr;
        BaPipelineBeginUpdate(camera);
        // The backdrop comes first so that the world covers it, and the weather last so that it
        // falls over a finished scene.
        ZrTrackDescRenderBackdrop(track);
        BaCameraRenderWorld(camera);
        if (weather) KvWeatherRender(weather, camera);
        BaSceneEnd();
        BaCameraEndRender(camera);
        BaImage* image = BaImageCreate(640, 480, 32);
        if (image && (!BaImageCreatePixels(image) || !BaImageCopyFromRaster(image, target, 0))) {
            BaImageDestroy(image);
            image = nullptr;
        }
        return image;
    }

    // The effects table's column by waypoint, as the track effects read it:
    // each row's value held up to the next row's waypoint.
    static int32_t HeldAt(BaDbTable* table, const char* column, int32_t waypoint) {
        BaDbColumn* w = BaDbTableFindColumn(table, "waypoint");
        BaDbColumn* v = BaDbTableFindColumn(table, column);
        if (!w || !v) return -1;
        int32_t value = 0;
        for (BaDbRow* row = BaDbTableGetFirstRow(table); row; row = BaDbTableGetNextRow(table, row)) {
            const auto* at = static_cast<const int32_t*>(BaDbRowGetValue(row, w));
            const auto* held = static_cast<const int32_t*>(BaDbRowGetValue(row, v));
            if (!at || !held) return -1;
            // Later rows overwrite earlier ones, so the rows must be in rising waypoint order.
            // With rows 0:0, 20:1 and 40:0, gate 30 gives 1 and gate 45 gives 0; a gate before the
            // first row gives 0.
            if (*at <= waypoint) value = *held;
        }
        return value;
    }
};

// For each variant, loads the track, checks its effects table, then draws one view without and
// with weather and counts the pixels that differ. Everything opened in a round is closed in it, so
// the second variant starts with no current track or weather.
TEST_F(TrackWeatherTest, FrostSnowsAndSquallRainsIntoTheViewOfTheLoadedTrack) {
    ASSERT_EQ(ZrTrackDescOpen(), 1);
    const struct Case {
        KtTrackVariant variant;
        uint32_t kind;
        const char* column;
    } cases[] = {{ktTRACKSNOW, kvWEATHERSNOW, "snow"}, {ktTRACKRAIN, kvWEATHERRAIN, "rain"}};
    for (const Case& c : cases) {
        const char* name = KtSampleTrackVariantName(c.variant);
        ZrTrackDesc* track = ZrTrackDescFind(name);
        ASSERT_NE(track, nullptr) << name;
        BaTexDictionary* race = BaTexDictionaryCreate();
        // The track is loaded and the weather opened while this dictionary is current, so that the
        // weather can find its flake texture. It is popped right after, but destroyed only once
        // the track is purged.
        ASSERT_EQ(ZrTexDictionaryPush(race), 1);
        ASSERT_EQ(ZrTrackDescReference(track, 1), 1) << name;
        _zrgGGlobals.tdCurrentTrack = track;

        BaDbTable* effects = BaDatabaseFindTable(track->database, "effects");
        ASSERT_NE(effects, nullptr) << name;
        const int32_t count = track->waypoints->count;
        if (c.variant == ktTRACKSNOW) {
            EXPECT_EQ(HeldAt(effects, "snow", 0), 0);
            EXPECT_EQ(HeldAt(effects, "snow", count / 2), 1) << "the middle third snows";
            EXPECT_EQ(HeldAt(effects, "snow", count - 1), 0);
        } else {
            EXPECT_EQ(HeldAt(effects, "rain", count / 2), 1);
        }

        ASSERT_EQ(KvWeatherOpen(track, c.kind), 1) << name << ": its flake texture is in the track's dictionary";
        ZrTexDictionaryPop();
        KvWeather* weather = KvWeatherGetCurrent();
        ASSERT_NE(weather, nullptr);
        for (int k = 0; k < 10; ++k) KvWeatherUpdate(weather, 0.05f);

        ASSERT_EQ(BaWorldAddCamera(track->world, camera), 1);
        const ZrWaypoint* gate = track->waypoints->first;
        // count / 2 steps from the first gate lead to the middle of the lap, where the table was
        // just checked to give weather.
        for (int32_t k = 0; k < count / 2; ++k) gate = gate->next;
        // Both pictures use the same eye and gate, so a difference between them comes from the
        // weather alone.
        BaImage* plain = Draw(track, gate, nullptr);
        BaImage* wet = Draw(track, gate, weather);
        ASSERT_TRUE(plain && wet);
        int differs = 0, brighter = 0;
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x) {
                const BaColour& a = *KtImagePixel(plain, x, y);
                const BaColour& b = *KtImagePixel(wet, x, y);
                if (a.red == b.red && a.green == b.green && a.blue == b.blue) continue;
                ++differs;
                // Compares the sums of the three channels, so a change of hue at equal brightness
                // counts as different but not brighter. Of 1000 changed pixels more than 750 have
                // to be brighter.
                brighter += b.red + b.green + b.blue > a.red + a.green + a.blue;
            }
        EXPECT_GT(differs, 200) << name << ": flakes or drops in the view";
        EXPECT_GT(brighter, differs * 3 / 4) << name << ": light flakes over the scene";
        BaImageDestroy(plain);
        BaImageDestroy(wet);
        BaWorldRemoveCamera(camera);
        KvWeatherClose();
        _zrgGGlobals.tdCurrentTrack = nullptr;
        ZrTrackDescPurge(&track->header);
        BaTexDictionaryDestroy(race);
    }
}

// The first run is the one SetUp made; the second goes to a folder of its own. The titles are then
// read back through the menu data.
TEST_F(TrackWeatherTest, TheVariantsAreTheSameEveryRunAndTitledOfTheirOwn) {
    TempFolder again;
    ASSERT_TRUE(again.ok() && again.makeFolder("tracks"));
    for (KtTrackVariant v : {ktTRACKSNOW, ktTRACKRAIN}) {
        const std::string name = KtSampleTrackVariantName(v);
        ASSERT_EQ(KtSampleTrackWriteVariant((again.path() + "/").c_str(), name.c_str(), v, nullptr, nullptr), 1);
        const std::string rem = folder.contents("tracks/" + name + ".rem");
        ASSERT_FALSE(rem.empty());
        EXPECT_TRUE(rem == again.contents("tracks/" + name + ".rem")) << name;
    }
    ASSERT_EQ(ZrTrackDescOpen(), 1);
    ASSERT_TRUE(sndtest::OpenLoopbackLibrary());
    for (KtTrackVariant v : {ktTRACKSNOW, ktTRACKRAIN}) {
        ZrTrackDesc* track = ZrTrackDescFind(KtSampleTrackVariantName(v));
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(ZrTrackDescMenuDataOpen(track), 1);
        EXPECT_STREQ(track->menuData.displayName, KtSampleTrackVariantTitle(v));
        ZrTrackDescMenuDataClose(track);
    }
}

// Draws the lake from fixed eyes with single parts switched on or time moved on, and compares
// pairs of pictures, so each count of changed pixels has one cause.
TEST_F(TrackWeatherTest, ACameraOverMeadowsLakeSeesTheWaterMoveAndTheWaterfall) {
    const char* error = nullptr;
    ASSERT_EQ(KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error), 1) << (error ? error : "");
    ASSERT_EQ(ZrTrackDescOpen(), 1);
    ZrTrackDesc* track = ZrTrackDescFind(ktSAMPLETRACKNAME);
    ASSERT_NE(track, nullptr);
    BaTexDictionary* race = BaTexDictionaryCreate();
    ASSERT_EQ(ZrTexDictionaryPush(race), 1);
    ASSERT_EQ(ZrTrackDescReference(track, 1), 1);
    _zrgGGlobals.tdCurrentTrack = track;
    ASSERT_EQ(KvWaterfallsOpen(track), 1);
    ASSERT_EQ(KvWaterfallsInit(track), 1) << "its sheets are in the track's dictionary";
    ZrTexDictionaryPop();

    // The sea list: its count, then the height.
    float values[2] = {0, 0};
    ASSERT_EQ(ZrDatabaseGetValue(track->database, "activefx", "sea", 0, &values[0], sizeof(float)), 1);
    ASSERT_EQ(ZrDatabaseGetValue(track->database, "activefx", "sea", 1, &values[1], sizeof(float)), 1);
    EXPECT_EQ(values[0], 1.0f);
    // The sea's water map and colours lie in the archive, so it stays mounted just while the sea
    // opens.
    ASSERT_EQ(ZrDescCompoundFileMount(&track->header, 1, baCOMPOUNDFILEREAD), 1);
    ASSERT_EQ(KvSeaOpen(track), 1);
    ZrDescCompoundFileUnmount(&track->header);
    KvSeaSetHeight(values[1]);

    // Above the back straight's outside, looking down on the lake.
    std::vector<const ZrWaypoint*> straight;
    const ZrWaypoint* w = track->waypoints->first;
    // Counted rather than run to a null, because the gates form a ring.
    for (int32_t k = 0; k < track->waypoints->count; ++k, w = w->next)
        if (w->direction.x < -0.999f) straight.push_back(w);
    ASSERT_GT(straight.size(), 4u) << "the gates of the back straight";
    const ZrWaypoint* gate = straight[straight.size() / 2];
    ASSERT_EQ(BaWorldAddCamera(track->world, camera), 1);
    // Across from the waterfall, which falls into the lake's near edge.
    ASSERT_NE(_kvWaterfallsGetShape()->holder, nullptr);
    const float fallX = BaFrameGetWorldMatrix(_kvWaterfallsGetShape()->holder->frame)->pos.x;
    // Places the eye and draws backdrop and world, then the sea and the waterfall as asked. It
    // gives null on failure, and the caller releases the picture.
    auto draw = [&](bool sea, bool fall = false, bool down = false) -> BaImage* {
        BaMatrix* m = BaFrameGetMatrix(eye);
        // 12 units over the water, out from the straight, looking down at
        // about 37 degrees across the lake; or straight down over its middle.
        m->at = down ? BaVector{0.0f, -1.0f, 0.0f} : BaVector{0.0f, -0.6f, 0.8f};
        m->right = {1.0f, 0.0f, 0.0f};
        m->up = down ? BaVector{0.0f, 0.0f, 1.0f} : BaVector{0.0f, 0.8f, 0.6f};
        // The slanted view falls 0.6 for every 0.8 it goes out, so from 12 above the water its
        // middle meets the surface 12 x 0.8 / 0.6 = 16 further on, which is 28 beyond the gate
        // line. The downward view stands at 35 instead.
        m->pos = {fallX, values[1] + 12.0f, gate->position.z + (down ? 35.0f : 12.0f)};
        m->identity = 0;
        BaFrameMarkDirty(eye);
        BaCameraSetFarClipPlane(camera, ZrTrackDescGetViewDistance(track));
        ZrTrackDescSetVisibility(track, ZrWaypointListFindNearest(track->waypoints, &m->pos));
        if (!BaCameraBeginRender(camera)) return nullptr;
        BaPipelineBeginUpdate(camera);
        ZrTrackDescRenderBackdrop(track);
        BaCameraRenderWorld(camera);
        if (sea) KvSeaRender(camera);
        if (fall) KvWaterfallsRender(camera);
        BaSceneEnd();
        BaCameraEndRender(camera);
        BaImage* image = BaImageCreate(640, 480, 32);
        if (image && (!BaImageCreatePixels(image) || !BaImageCopyFromRaster(image, target, 0))) {
            BaImageDestroy(image);
            image = nullptr;
        }
        return image;
    };
    // Looks at every second pixel both ways, 320 x 240 = 76800 samples, so half the view is 38400
    // and an eighth 9600. Neither image may be null.
    auto changed = [](BaImage* a, BaImage* b) {
        int n = 0;
        for (int32_t y = 0; y < 480; y += 2)
            for (int32_t x = 0; x < 640; x += 2) {
                const BaColour& p = *KtImagePixel(a, x, y);
                const BaColour& q = *KtImagePixel(b, x, y);
                n += p.red != q.red || p.green != q.green || p.blue != q.blue;
            }
        return n;
    };
    BaImage* land = draw(false);
    KvSeaUpdate();
    BaImage* water = draw(true);
    for (int k = 0; k < 8; ++k) KvSeaUpdate();
    BaImage* later = draw(true);
    // No update comes between this picture and the last, so only the waterfall can differ.
    BaImage* falling = draw(true, true);
    ASSERT_TRUE(land && water && later && falling);
    const int wet = changed(land, water), moved = changed(water, later);
    EXPECT_GT(wet, 320 * 240 / 2) << "the lake fills most of the view";
    EXPECT_GT(moved, 320 * 240 / 8) << "its waves and texture move";
    BaImageDestroy(land);
    BaImageDestroy(water);
    EXPECT_GT(changed(later, falling), 200) << "the waterfall over the embankment";
    BaImageDestroy(later);
    BaImageDestroy(falling);
    BaImage* below = draw(false, false, true);
    BaImage* wetBelow = draw(true, false, true);
    ASSERT_TRUE(below && wetBelow);
    EXPECT_GT(changed(below, wetBelow), 320 * 240 / 2) << "looking straight down, the lake fills the view";
    BaImageDestroy(below);
    BaImageDestroy(wetBelow);
    // The camera leaves the world and the effects close while the track is still loaded; the
    // dictionary goes last, after the track that was loaded under it.
    BaWorldRemoveCamera(camera);
    KvSeaClose();
    KvWaterfallsClose();
    _zrgGGlobals.tdCurrentTrack = nullptr;
    ZrTrackDescPurge(&track->header);
    BaTexDictionaryDestroy(race);
}

}  // namespace
