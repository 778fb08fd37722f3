#include <algorithm>
#include <string>

#include "engine/images/images.h"
#include "engine/streams/testing/temp_folder.h"
#include "tools/testing/tools_fixture.h"
#include "tools/textures/proctex.h"
#include "tools/track/trackdata.h"
#include "tools/viewer/viewer.h"

namespace {

using kttest::ToolsFixture;

struct Region {
    int32_t x0, y0, x1, y1;
};

// The share of the region's pixels that pass the test.
template <typename Test>
double Share(BaImage* image, Region r, Test test) {
    int64_t passed = 0, all = 0;
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x, ++all)
            if (test(*KtImagePixel(image, x, y))) ++passed;
    return all ? double(passed) / double(all) : 0.0;
}

bool Sky(const BaColour& c) { return c.blue > 150 && c.blue > c.red + 30; }
bool Asphalt(const BaColour& c) {
    const int lo = std::min({c.red, c.green, c.blue}), hi = std::max({c.red, c.green, c.blue});
    const int mean = (c.red + c.green + c.blue) / 3;
    return hi - lo < 30 && mean > 40 && mean < 170;
}
// The barriers' dark blue band, lit or in shade; neither sky, grass nor
// asphalt comes near it.
bool BarrierBand(const BaColour& c) {
    return c.red < 60 && c.blue >= 48 && c.blue > c.red + 35 && c.blue > c.green + 25;
}

// From a fixed camera over the start line looking down the first
// straight, the sample track shows sky above, asphalt below in the middle
// and the barriers' blue band to either side.
TEST_F(ToolsFixture, TheSampleTrackShowsSkyRoadAndBarriers) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok() && folder.makeFolder("tracks"));
    const std::string root = folder.path() + "/";
    const char* error = nullptr;
    ASSERT_EQ(KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, &error), 1) << (error ? error : "");
    KtViewer* viewer = KtViewerOpen(root.c_str(), ktSAMPLETRACKNAME, &error);
    ASSERT_NE(viewer, nullptr) << (error ? error : "");
    ASSERT_GT(KtViewerGetNumGates(viewer), 10);

    BaVector eye, target;
    KtViewerFlyBy(viewer, 0.0f, &eye, &target);
    ASSERT_EQ(KtViewerRender(viewer, &eye, &target), 1);
    BaImage* picture = KtViewerGrab(viewer);
    ASSERT_NE(picture, nullptr);
    EXPECT_GT(Share(picture, {0, 0, 640, 80}, Sky), 0.95);
    EXPECT_GT(Share(picture, {220, 400, 420, 470}, Asphalt), 0.9);
    EXPECT_GT(Share(picture, {0, 190, 320, 260}, BarrierBand), 0.01);
    EXPECT_GT(Share(picture, {320, 190, 640, 260}, BarrierBand), 0.01);
    EXPECT_EQ(Share(picture, {0, 0, 640, 80}, BarrierBand), 0.0);
    BaImageDestroy(picture);

    // The sky is cleared with the first pixel of the backdrop's sky.
    uint8_t sky[3];
    ASSERT_EQ(KtViewerGetSkyColour(viewer, sky), 1);
    EXPECT_NEAR(sky[0], 92, 8);
    EXPECT_NEAR(sky[1], 142, 8);
    EXPECT_NEAR(sky[2], 214, 8);
    KtViewerClose(viewer);
}

}  // namespace
