/*
 * Checks the two flag classes through the messages a real program would send them. The first test
 * saves a Test, compares the tail of its record and loads altered copies to probe the limits on
 * the squares. The second steps the shared cloth directly and watches its edges. The last renders
 * a Test2 on a device and reads pixels back. The cloth is global, so the tests of Test2 begin by
 * creating one, which flattens it.
 */
#include "ui/classes/flag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cmath>
#include <memory>
#include <string>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "ui/core/props.h"
#include "ui/testing/ui_testing.h"

namespace {

// Holds an application object as the root. TearDown destroys it with its children while the engine
// is still up.
struct FlagTest : uitest::EngineTest {
    UiObj* app = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 1), 1);
        app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    }
    void TearDown() override {
        UiDestroyHierarchy(app);
        EngineTest::TearDown();
    }
};

TEST_F(FlagTest, TestRecordStoresMinimumsBeforeMaximumsAndBoundsTheSquares) {
    auto* f = reinterpret_cast<UiFlag*>(UiObjCreate(uiCLASSTEST, app));
    ASSERT_NE(f, nullptr);
    UiObjSend(app, uiADDCHILD, 0, f);
    EXPECT_EQ(f->nSquaresWide, 19);
    EXPECT_EQ(f->nSquaresHigh, 19);
    BaStream* w = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    UiObjSend(&f->widget.header, uiSAVE, 0, w);
    BaMemoryDescriptor d{nullptr, 0};
    BaStreamClose(w, &d);
    std::string bytes(static_cast<char*>(d.buffer) + 4, d.size - 4);  // after the class index
    // Closing the stream handed the buffer to the test, which frees it once the bytes are copied.
    BaMemoryFree(d.buffer);
    // The flag's ten integers come last in the record, behind what the widget writes, so they are
    // found by counting 40 bytes from the end.
    const size_t part = bytes.size() - 40;
    int32_t words[10];
    std::memcpy(words, &bytes[part], 40);
    const int32_t expected[10] = {200, 100, 100, 50, 100, 100, 200, 200, 19, 19};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(words[i], expected[i]) << i;

    // Offsets into those 40 bytes: 32 is the width and 36 the height, as the ninth and tenth
    // integers. The values sit on both sides of the limits 1 and 29.
    const struct {
        size_t field;
        int32_t value, result;
    } cases[] = {{32, 29, 0}, {32, 30, 1}, {36, 0, 1}, {36, 1, 0}, {32, -4, 1}};
    for (const auto& c : cases) {
        // A fresh copy for each case, so that only one field is wrong at a time.
        std::string damaged = bytes;
        std::memcpy(&damaged[part + c.field], &c.value, 4);
        BaMemoryDescriptor rd{damaged.data(), uint32_t(damaged.size())};
        BaStream* r = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &rd);
        EXPECT_EQ(UiObjSend(&f->widget.header, uiLOAD, 0, r), c.result) << c.field << " " << c.value;
        BaStreamClose(r, nullptr);
    }

    auto props = std::make_unique<UiProps>();
    UiObjSend(&f->widget.header, uiGETPROPS, 0, props.get());
    EXPECT_GE(UiPropsFind(props.get(), "Texture Size"), 0);
    EXPECT_GE(UiPropsFind(props.get(), "Num Squares High"), 0);
}

}  // namespace

namespace {

TEST_F(FlagTest, ClothStepHoldsNodesAndTheFreeEdgeFollowsTheWind) {
    auto* f = reinterpret_cast<UiFlag*>(UiObjCreate(uiCLASSTEST2, app));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nSquaresWide, 29);
    // Must be read before the first step, which clamps x to 22.
    EXPECT_EQ(uiGFlagCloth.nodes[29][29].x, 29.0f);
    UiObjTest2Step(29, 29);
    for (int i = 0; i <= 29; ++i) {
        // The step adds nothing to x and y, so nodes up to 22 stay at their index and those beyond
        // are held at 22.
        EXPECT_EQ(uiGFlagCloth.nodes[i][3].x, i > 22 ? 22.0f : float(i)) << i;
        EXPECT_EQ(uiGFlagCloth.nodes[3][i].y, i > 22 ? 22.0f : float(i)) << i;
    }
    for (int step = 0; step < 20; ++step) {
        UiObjTest2Step(29, 29);
        for (int j = 0; j <= 29; ++j) {
            // (1 + randomness) x (major + minor) at most.
            EXPECT_LE(std::abs(uiGFlagCloth.nodes[29][j].z), 1.6875f + 1e-5f) << j;
            // Exact equality is right here, since column 0 never receives a step.
            EXPECT_EQ(uiGFlagCloth.nodes[0][j].z, 0.0f) << "the fixed edge stays";
        }
    }
    // This flag was not added to the application as a child, so the test destroys it itself.
    UiDestroyHierarchy(&f->widget.header);
}

struct FlagDrawTest : uitest::DeviceTest {};

TEST_F(FlagDrawTest, AFlatFlagCoversItsAreaAndFramesDiffer) {
    ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 1), 1);
    uiGHideMouseAreas = 1;
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    auto* f = reinterpret_cast<UiFlag*>(UiObjCreate(uiCLASSTEST2, app));
    ASSERT_NE(f, nullptr);
    UiObjSend(app, uiADDCHILD, 0, f);
    // Nineteen squares over 190 pixels make each square 10 pixels wide, so the samples at 105, 125
    // and so on fall in the middle of squares. They stop well short of the last column, which
    // starts at 280 and bends with the free edge.
    f->nSquaresWide = f->nSquaresHigh = 19;
    f->widget.x = 100;
    f->widget.y = 50;
    f->widget.nMouseX = f->widget.nMouseY = 0;
    f->widget.nMouseW = f->widget.nMouseH = 190;
    UiObjSend(&f->widget.header, uiRENDER, 0, nullptr);
    // After one step only the free edge has moved: the rest lies flat and red.
    for (int32_t x = 105; x < 250; x += 20)
        for (int32_t y = 55; y < 235; y += 20) {
            const BaColour c = At(x, y);
            EXPECT_GE(c.red, 240) << x << ", " << y;
            EXPECT_EQ(c.green, 0) << x << ", " << y;
        }
    // Five pixels outside the left and the top edge.
    EXPECT_TRUE(IsBackground(95, 120));
    EXPECT_TRUE(IsBackground(150, 45));
    // Movement spreads one column per step from the edge, so after these frames column 18, next to
    // the free edge, is well in motion.
    for (int k = 0; k < 30; ++k) UiObjSend(&f->widget.header, uiRENDER, 0, nullptr);
    float z[20];
    for (int j = 0; j < 20; ++j) z[j] = uiGFlagCloth.nodes[18][j].z;
    UiObjSend(&f->widget.header, uiRENDER, 0, nullptr);
    int changed = 0;
    for (int j = 0; j < 20; ++j) changed += uiGFlagCloth.nodes[18][j].z != z[j];
    EXPECT_GT(changed, 0) << "two frames of the flag differ";
    UiDestroyHierarchy(app);
}

}  // namespace
