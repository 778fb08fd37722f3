// The sample bike and rider as the race puts them on a bike: read through
// the description lists from the data kit's files and drawn on the sample
// track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/images/images.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/temp_folder.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "race/app/app.h"
#include "race/bike/bike.h"
#include "tools/bikes/samplebike.h"
#include "tools/riders/samplerider.h"
#include "tools/testing/tools_fixture.h"
#include "tools/textures/proctex.h"
#include "tools/track/trackdata.h"
#include "tools/viewer/viewer.h"
#include "world/bikes/bikes.h"
#include "world/effects/shadows.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"

namespace {

// Reads a whole file in binary mode, so that no line ends are translated. A file that cannot be
// opened gives an empty string, the same as an empty file, so callers that compare two results
// must also check that one is not empty.
std::string Bytes(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
        std::fclose(f);
    }
    return s;
}

// Gives each test its own temporary data folder, already holding the sample bike and rider, and
// points the race's install settings at it.
struct SampleBikeTest : kttest::ToolsFixture {
    TempFolder folder;
    std::string root;

    void SetUp() override {
        ToolsFixture::SetUp();
        ASSERT_TRUE(folder.ok());
        // Parents come before children: "uidata" has to exist before "uidata/riders".
        for (const char* f : {"tracks", "bikes", "riders", "common", "uidata", "uidata/riders"})
            ASSERT_TRUE(folder.makeFolder(f));
        // The writers append "bikes/" and the like directly, so the root must end in a separator.
        root = folder.path() + "/";
        const char* error = nullptr;
        ASSERT_EQ(KtSampleBikeWriteArchive(root.c_str(), &error), 1) << (error ? error : "");
        ASSERT_EQ(KtSampleRiderWriteData(root.c_str(), &error), 1) << (error ? error : "");
        // The ini file is made before the folder is handed to the reader below; being empty, it
        // adds no settings of its own.
        ASSERT_TRUE(folder.makeFile("gameinst.ini", ""));
        _zrInstallIniReadFrom(root.c_str());
    }
};

// SetUp has already made the first run. Its bytes are kept in memory, because the second run
// writes over the same paths. A time stamp or an uninitialised byte in one of these files would
// show up as a difference.
TEST_F(SampleBikeTest, TwoRunsWriteTheSameBytes) {
    const std::vector<std::string> files = {"bikes/comet.rem", "riders/pilot.rem", "common/male3.dff",
                                            "common/mancol.dff", "common/normal.dff", "common/shadowm.bmp",
                                            "uidata/riders/female.dff"};
    std::vector<std::string> first;
    for (const std::string& f : files) first.push_back(Bytes(folder.host(f)));
    const char* error = nullptr;
    ASSERT_EQ(KtSampleBikeWriteArchive(root.c_str(), &error), 1);
    ASSERT_EQ(KtSampleRiderWriteData(root.c_str(), &error), 1);
    for (size_t i = 0; i < files.size(); ++i) {
        // Without this, a file missing after both runs would compare equal, since Bytes gives an
        // empty string for it.
        EXPECT_FALSE(first[i].empty()) << files[i];
        EXPECT_EQ(Bytes(folder.host(files[i])), first[i]) << files[i];
    }
}

TEST_F(SampleBikeTest, TheListsReadTheSampleBikeAndRider) {
    ASSERT_TRUE(sndtest::OpenLoopbackLibrary());
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    ASSERT_EQ(ZrRiderDescOpen(), 1);
    // The search returns a general entry, so the cast is right only because the list searched
    // holds bikes; the rider below is looked up in its own list.
    auto* comet = reinterpret_cast<ZrBikeDesc*>(ZrDescListFind(ZrBikeDescGetList(), ktSAMPLEBIKENAME));
    auto* pilot = reinterpret_cast<ZrRiderDesc*>(ZrDescListFind(ZrRiderDescGetList(), ktSAMPLERIDERNAME));
    ASSERT_NE(comet, nullptr);
    ASSERT_NE(pilot, nullptr);
    // The three spheres are the children of the root that collisionModel writes with ids 11 to 13.
    EXPECT_EQ(comet->numCollisionSpheres, 3);
    // The row at position 1 of "bikephysics", 2 * 0.7 = 1.4, has to arrive in this slot.
    EXPECT_FLOAT_EQ(comet->physics[zrBIKEWHEELSEPARATION], 2.0f * ktBIKEWHEELZ);
    EXPECT_EQ(comet->smoke.twoPipes, 1u);
    EXPECT_EQ(comet->smoke.numPuffs, 8);
    for (int32_t id = 0; id < zrRIDERSEQUENCES; ++id) {
        ASSERT_NE(pilot->sequences[id], nullptr) << zrgRiderSeqNames[id];
        EXPECT_FLOAT_EQ(pilot->speedFactors[id], 1.0f) << zrgRiderSeqNames[id];
        for (int32_t k = 0; k < pilot->sequences[id]->numKeys; ++k) {
            // Each key must take some time and end on a pose that exists, the last valid index
            // being ktRIDERPOSES - 1.
            EXPECT_GT(pilot->sequences[id]->keys[k]->duration, 0.0f);
            EXPECT_LT(pilot->sequences[id]->keys[k]->endMorphTarget, ktRIDERPOSES);
        }
    }
    EXPECT_STREQ(pilot->textureName, ktSAMPLERIDERNAME);
    ASSERT_EQ(ZrRiderDescMenuDataOpen(pilot), 1);
    EXPECT_NE(pilot->menuData.logo, nullptr);
    EXPECT_STREQ(pilot->menuData.displayName, ktSAMPLERIDERTITLE);
    // An assertion rather than an expectation, because the next lines read through the pointer.
    ASSERT_NE(pilot->menuData.nameSound, nullptr) << "the spoken name";
    EXPECT_GT(pilot->menuData.nameSound->header.frames, 0);
    EXPECT_NE(pilot->menuData.nameSound->master, nullptr);
    ZrRiderDescMenuDataClose(pilot);
    ASSERT_EQ(ZrBikeDescMenuDataOpen(comet), 1);
    EXPECT_STREQ(comet->menuData.displayName, ktSAMPLEBIKETITLE);
    // The value written to the "menutopspeed" column.
    EXPECT_EQ(comet->menuData.topSpeed, 7);
    ASSERT_NE(comet->menuData.nameSound, nullptr) << "the spoken name";
    EXPECT_GT(comet->menuData.nameSound->header.frames, 0);
    EXPECT_NE(comet->menuData.nameSound->master, nullptr);
    ZrBikeDescMenuDataClose(comet);
    // The menu data is closed before the lists that own the descriptions, and the lists close in
    // the reverse of the order they were opened.
    ZrRiderDescClose();
    ZrBikeDescClose();
}

// The track's world as the race reads it, its materials as the race sets
// them.
BaWorld* ReadTrackWorld(const std::string& root) {
    const std::string archive = root + "tracks/" + ktSAMPLETRACKNAME + ".rem";
    // While the archive is mounted, the plain names below are found inside it, so both reads must
    // come before the unmount.
    if (!BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD)) return nullptr;
    // The textures are read before the world, whose materials refer to them. The caller has to
    // push a dictionary first to receive them.
    ZrTexDictionaryRead("tex0.dic");
    BaWorld* world = nullptr;
    if (BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, "track.bsp")) {
        if (BaChunkFind(s, baCHUNKWORLD)) BaChunkRead(s, baCHUNKWORLD, &world, 0);
        BaStreamClose(s, nullptr);
    }
    BaCompoundFileUnmount();
    // The world stays null when the stream or its chunk is missing; the loop then does nothing and
    // the caller gets null. Otherwise the caller owns the world and must destroy it.
    for (int32_t i = 0; world && i < BaWorldGetNumMaterials(world); ++i) {
        BaMaterial* material = BaWorldGetMaterial(world, i);
        BaMaterialSetTexture(material, material->texture);
        material->mode |= 1u;
        BaMaterialSetTextureMode(material, baMATERIALMODETEXTURED48);
    }
    return world;
}

// Counts the pixels whose red, green and blue sums differ by more than the threshold. With darker
// set, only pixels darker in a than in b count, so the order of the images matters: sums of 180 in
// a and 225 in b count at a threshold of 30, but not the other way round. The loops follow a's
// size, so b must be at least as large.
int32_t Differing(BaImage* a, BaImage* b, int32_t threshold, bool darker = false) {
    int32_t n = 0;
    for (int32_t y = 0; y < a->height; ++y)
        for (int32_t x = 0; x < a->width; ++x) {
            const BaColour& p = *KtImagePixel(a, x, y);
            const BaColour& q = *KtImagePixel(b, x, y);
            const int32_t dp = p.red + p.green + p.blue, dq = q.red + q.green + q.blue;
            if (darker ? dq - dp > threshold : std::abs(dp - dq) > threshold) ++n;
        }
    return n;
}

// On the sample track, seen from behind and above as the chase camera
// sees it, the bike with its rider shows at every detail level, the rider
// among it, and a dark patch on the road beneath.
TEST_F(SampleBikeTest, ABikeWithItsRiderAndShadowShowsOnTheTrackAtEveryDetailLevel) {
    const char* error = nullptr;
    ASSERT_EQ(KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error), 1);
    // The viewer is opened only to learn where gate 2 stands and which way it faces, and it is
    // closed before the race's own code loads the track.
    KtViewer* viewer = KtViewerOpen(root.c_str(), ktSAMPLETRACKNAME, &error);
    ASSERT_NE(viewer, nullptr);
    BaVector place, direction;
    ASSERT_EQ(KtViewerGetGate(viewer, 2, &place, &direction), 1);
    KtViewerClose(viewer);

    // This dictionary must be in place before ReadTrackWorld, which reads the track's textures.
    BaTexDictionary* dictionary = BaTexDictionaryCreate();
    ASSERT_EQ(ZrTexDictionaryPush(dictionary), 1);
    BaWorld* world = ReadTrackWorld(root);
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(ZrBikeDescOpen(), 1);
    ASSERT_EQ(ZrRiderDescOpen(), 1);
    ASSERT_EQ(KvShadowsOpen(), 1);
    auto* comet = reinterpret_cast<ZrBikeDesc*>(ZrDescListFind(ZrBikeDescGetList(), ktSAMPLEBIKENAME));
    auto* pilot = reinterpret_cast<ZrRiderDesc*>(ZrDescListFind(ZrRiderDescGetList(), ktSAMPLERIDERNAME));
    ASSERT_TRUE(comet && pilot);

    BaCamera* camera = BaCameraCreate();
    BaFrame* eye = BaFrameCreate();
    BaRaster* target = BaRasterCreate(ktVIEWERWIDTH, ktVIEWERHEIGHT, 0, baRASTERTYPECAMERA);
    BaRaster* depth = BaRasterCreate(ktVIEWERWIDTH, ktVIEWERHEIGHT, 0, baRASTERTYPEZBUFFER);
    ASSERT_TRUE(camera && eye && target && depth);
    BaCameraSetFrame(camera, eye);
    BaCameraSetRaster(camera, target);
    BaCameraSetZRaster(camera, depth);
    BaCameraSetViewWindow(camera, 0.5f, 0.375f);
    BaCameraSetNearClipPlane(camera, 0.3f);
    BaCameraSetFarClipPlane(camera, 120.0f);
    ASSERT_EQ(BaWorldAddCamera(world, camera), 1);

    // The chase position: 4.5 behind the bike and 2 above, looking just
    // past it.
    const BaVector at{direction.x, 0.0f, direction.z};
    const float flat = std::sqrt(at.x * at.x + at.z * at.z);
    const BaVector ahead{at.x / flat, 0.0f, at.z / flat};
    const BaVector from{place.x - ahead.x * 4.5f, place.y + 2.0f, place.z - ahead.z * 4.5f};
    const BaVector to{place.x + ahead.x * 1.0f, place.y + 0.6f, place.z + ahead.z * 1.0f};
    {
        BaMatrix* m = BaFrameGetMatrix(eye);
        BaVector look{to.x - from.x, to.y - from.y, to.z - from.z};
        BaVectorNormalise(&look, &look);
        const BaVector up{0, 1, 0};
        // The cross product of the world's up and the view direction; a camera looking straight up
        // or down would leave it with no length. The camera's own up is then look cross right,
        // which makes the three axes perpendicular.
        BaVector right{up.y * look.z - up.z * look.y, up.z * look.x - up.x * look.z, up.x * look.y - up.y * look.x};
        BaVectorNormalise(&right, &right);
        m->at = look;
        m->right = right;
        m->up = {look.y * right.z - look.z * right.y, look.z * right.x - look.x * right.z,
                 look.x * right.y - look.y * right.x};
        m->pos = from;
        // The matrix was filled in field by field, so the identity flag has to be cleared and the
        // frame marked dirty by hand for the new placement to take effect.
        m->identity = 0;
        BaFrameMarkDirty(eye);
    }

    // Draws the world once and returns a copy of the picture that the caller must destroy, or null
    // on failure. It reads the world as it stands, so what is added or hidden between calls is
    // what sets the pictures apart.
    auto draw = [&](bool shadows) -> BaImage* {
        if (!BaCameraBeginRender(camera)) return nullptr;
        // The depth raster is made the target just long enough to be cleared; after the pop, the
        // next clear fills the colour picture with sky.
        BaRasterPushTarget(depth);
        BaRasterClear(0);
        BaRasterPopTarget();
        const BaColour sky{90, 140, 210, 255};
        BaRasterClear(BaColourToPixel(&sky, 0));
        BaPipelineBeginUpdate(camera);
        // The queue is emptied before and after the world is drawn, so shadows queued in one
        // picture cannot turn up in the next, even when they were never rendered.
        KvShadowsQueueReset();
        BaCameraRenderWorld(camera);
        if (shadows) KvShadowsRender();
        KvShadowsQueueReset();
        BaSceneEnd();
        BaCameraEndRender(camera);
        BaImage* image = BaImageCreate(ktVIEWERWIDTH, ktVIEWERHEIGHT, 32);
        if (image && (!BaImageCreatePixels(image) || !BaImageCopyFromRaster(image, target, 0))) {
            BaImageDestroy(image);
            image = nullptr;
        }
        return image;
    };

    // The empty track, taken before a bike is added, is the reference for all the levels.
    BaImage* road = draw(true);
    ASSERT_NE(road, nullptr);
    for (int32_t level = 0; level < 3; ++level) {
        ZrObjBike bike{};
        ASSERT_EQ(ZrBikeInstanceCreate(&bike, comet, level), 1) << level;
        ASSERT_EQ(ZrRiderInstanceCreate(&bike, pilot, 0, level), 1) << level;
        ZrRiderSeqStart(pilot->sequences[zrRIDERWAITING], bike.riderAtomic);
        bike.ambientLevel = 0.6f;
        bike.directLevel = 0.8f;
        BaMatrix* m = BaFrameGetMatrix(bike.header.frame);
        // The bike faces along the track. Its right is up cross ahead, so ahead (0, 0, 1) gives
        // right (1, 0, 0); ahead already has length 1, so nothing needs normalising.
        m->at = ahead;
        m->up = {0, 1, 0};
        m->right = {ahead.z, 0.0f, -ahead.x};
        m->pos = place;
        m->identity = 0;
        BaFrameMarkDirty(bike.header.frame);
        ASSERT_EQ(BaWorldAddClump(world, bike.clump), 1);

        // Three pictures, each one step from the last: everything, then without the shadow, then
        // without the rider too. Comparing neighbours isolates the shadow and the rider, and
        // comparing the second with the empty road isolates bike and rider together.
        BaImage* full = draw(true);
        BaImage* unshaded = draw(false);
        // Clears just the drawn flag and keeps the others. The cast is needed because the
        // operators widen the flags to int.
        BaAtomicSetFlags(bike.riderAtomic, uint8_t(BaAtomicGetFlags(bike.riderAtomic) & ~baATOMICDRAWN));
        BaImage* riderless = draw(false);
        ASSERT_TRUE(full && unshaded && riderless);
        EXPECT_GT(Differing(unshaded, road, 30), 3000) << "the bike with its rider, level " << level;
        EXPECT_GT(Differing(unshaded, riderless, 30), 1000) << "the rider, level " << level;
        EXPECT_GT(Differing(full, unshaded, 30, true), 1500) << "the dark patch beneath, level " << level;
        // The images are swapped against the line above, so this counts pixels that the shadow
        // made brighter by more than 30, and there must be none.
        EXPECT_EQ(Differing(unshaded, full, 30, true), 0) << "the shadow only darkens, level " << level;
        // Setting the variable to a folder keeps the full pictures for looking at; the checks do
        // not depend on it.
        if (const char* out = std::getenv("KESTOVA_SHOTS")) {
            BaImageWrite(full, (std::string(out) + "/bike" + std::to_string(level) + ".ras").c_str());
        }
        BaImageDestroy(full);
        BaImageDestroy(unshaded);
        BaImageDestroy(riderless);

        // Undone in reverse: the clump leaves the world first, then the rider goes before the bike
        // it was created on. The descriptions are purged once no instance is left.
        BaWorldRemoveClump(bike.clump);
        ZrRiderInstanceDestroy(&bike);
        ZrBikeInstanceDestroy(&bike);
        ZrPurgeAllDescs(ZrBikeDescGetList());
        ZrPurgeAllDescs(ZrRiderDescGetList());
    }
    BaImageDestroy(road);

    // The camera leaves the world before it is destroyed, and the world is destroyed before the
    // dictionary that holds its textures.
    BaWorldRemoveCamera(camera);
    BaCameraDestroy(camera);
    BaFrameDestroy(eye);
    BaRasterDestroy(target);
    BaRasterDestroy(depth);
    KvShadowsClose();
    ZrRiderDescClose();
    ZrBikeDescClose();
    BaWorldDestroy(world);
    ZrTexDictionaryPop();
    BaTexDictionaryDestroy(dictionary);
}

}  // namespace
