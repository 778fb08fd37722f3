#include "ui/classes/flag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "ui/core/props.h"
#include "ui/testing/ui_testing.h"

namespace {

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
    BaMemoryFree(d.buffer);
    const size_t part = bytes.size() - 40;
    int32_t words[10];
    std::memcpy(words, &bytes[part], 40);
    const int32_t expected[10] = {200, 100, 100, 50, 100, 100, 200, 200, 19, 19};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(words[i], expected[i]) << i;

    const struct {
        size_t field;
        int32_t value, result;
    } cases[] = {{32, 29, 0}, {32, 30, 1}, {36, 0, 1}, {36, 1, 0}, {32, -4, 1}};
    for (const auto& c : cases) {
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
