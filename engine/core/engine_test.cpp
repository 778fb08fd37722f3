/*
 * Tests that module steps open in order and close in reverse, that engine start and stop survive a
 * failure at each allocation, and that the floating-point, processor and version calls answer as
 * declared. The step tests run small tables whose functions write to a shared log, which is then
 * compared whole. The start tests replace the global memory table, run the real modules, and put
 * the saved table back at the end. Counters and logs are globals because the tables take plain
 * function pointers, so each test resets them before use.
 */
#include "engine/core/engine.h"

#include "engine/core/debug.h"
#include "engine/core/device.h"
#include "engine/maths/maths.h"
#include "engine/memory/memory.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------- module steps

std::vector<std::string> gLog;
// Index of the step whose open reports failure; -1 matches no step, so every open succeeds.
int gFailAt = -1;
const char* const kNames[] = {"a", "b", "c", "d"};

// A step function takes no arguments, so its index is a template parameter and each row gets its
// own instance.
template <int N>
int openStep() {
    // Logged before the result is chosen, so a failing open still shows in the log.
    gLog.push_back(std::string("open ") + kNames[N]);
    return N == gFailAt ? 0 : 1;
}

template <int N>
void closeStep() {
    gLog.push_back(std::string("close ") + kNames[N]);
}

const BaModuleStep kSteps[] = {
    {"a", openStep<0>, closeStep<0>},
    {"b", openStep<1>, closeStep<1>},
    {"c", openStep<2>, closeStep<2>},
    {"d", openStep<3>, closeStep<3>},
    {nullptr, nullptr, nullptr},
};

struct ModuleStepsTest : ::testing::Test {
    void SetUp() override {
        gLog.clear();
        gFailAt = -1;
    }
};

TEST_F(ModuleStepsTest, OpenInOrderCloseInReverse) {
    EXPECT_EQ(_baModuleStepsOpen(kSteps), 1);
    _baModuleStepsClose(kSteps);
    EXPECT_EQ(gLog, (std::vector<std::string>{"open a", "open b", "open c", "open d", "close d",
                                              "close c", "close b", "close a"}));
}

// With failAt 2, a and b are open when c fails, so the unwinding starts at b. The failed step's
// own close must not run, because it has nothing to undo.
TEST_F(ModuleStepsTest, FailedOpenClosesOnlyWhatOpenedInReverse) {
    struct Case {
        int failAt;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {0, {"open a"}},
        {1, {"open a", "open b", "close a"}},
        {2, {"open a", "open b", "open c", "close b", "close a"}},
        {3, {"open a", "open b", "open c", "open d", "close c", "close b", "close a"}},
    };
    for (const Case& c : cases) {
        gLog.clear();
        gFailAt = c.failAt;
        EXPECT_EQ(_baModuleStepsOpen(kSteps), 0) << "failing step " << c.failAt;
        EXPECT_EQ(gLog, c.log) << "failing step " << c.failAt;
    }
}

TEST_F(ModuleStepsTest, EmptyTableAndStepsWithoutFunctions) {
    // The null name ends the table at once, so opening it succeeds with nothing opened.
    const BaModuleStep empty[] = {{nullptr, nullptr, nullptr}};
    EXPECT_EQ(_baModuleStepsOpen(empty), 1);
    _baModuleStepsClose(empty);

    // A step may lack an open or a close: a missing open counts as opened.
    const BaModuleStep partial[] = {
        {"a", openStep<0>, nullptr},
        {"b", nullptr, closeStep<1>},
        {"c", openStep<2>, closeStep<2>},
        {nullptr, nullptr, nullptr},
    };
    // When c fails, b is closed although it had no open, and a is passed over because its close is
    // null.
    gFailAt = 2;
    EXPECT_EQ(_baModuleStepsOpen(partial), 0);
    EXPECT_EQ(gLog, (std::vector<std::string>{"open a", "open c", "close b"}));
}

// The intended order of every engine module; the engine's table must list
// the modules built so far in this order, memory table and debug handlers
// first.
TEST(EngineSteps, RowsFollowTheFixedOrder) {
    const std::vector<std::string> order = {"memory",   "debug",  "file system", "frames",
                                            "images",   "streams", "database",   "clumps",
                                            "hulls",    "maths",  "matrix",      "chunks"};
    std::vector<std::string> rows;
    for (const BaModuleStep* s = _baEngineSteps(); s->name; ++s) {
        // The step runner accepts null functions, but each engine row is expected to have both.
        EXPECT_NE(s->open, nullptr) << s->name;
        EXPECT_NE(s->close, nullptr) << s->name;
        rows.push_back(s->name);
    }
    // Stops the test here if the table is too short for the two index reads below.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "memory");
    EXPECT_EQ(rows[1], "debug");
    // Walks both lists once, moving only forward. Names missing from the table are skipped, while
    // an unknown, misplaced or repeated row runs next to the end and fails.
    size_t next = 0;
    for (const std::string& row : rows) {
        while (next < order.size() && order[next] != row) ++next;
        ASSERT_LT(next, order.size()) << "row \"" << row << "\" is unknown or out of order";
        ++next;
    }
}

// --------------------------------------------------------- engine start

void countingPrinter(const char*, void* context) { ++*static_cast<int*>(context); }

TEST(EngineStart, StartOpensModulesAndStopClosesThem) {
    int printed = 0;
    BaDebugHandler handler{countingPrinter, &printed};
    BaDebugHandlerSet(0, &handler);  // before start: start empties it
    // The table is emptied after saving, so the non-null entries checked below must have been put
    // there by the start.
    BaMemoryTable saved = *BaMemoryTableGet();
    *BaMemoryTableGet() = BaMemoryTable{};

    ASSERT_EQ(BaEngineStart(), 1);
    EXPECT_EQ(BaDeviceGetCurrent(), nullptr);
    EXPECT_NE(BaMemoryTableGet()->Allocate, nullptr);
    EXPECT_NE(BaMemoryTableGet()->AllocateZeroed, nullptr);
    for (int i = 0; i < baDEBUGCLASSCOUNT; ++i) {
        EXPECT_EQ(BaDebugHandlerGet(i)->function, nullptr) << "class " << i;
    }
    // Goes through the emptied handler of class 0; a count of 1 would mean the printer set before
    // the start had survived.
    BaDebugPrint(BaDebugHandlerGet(0), "dropped");
    EXPECT_EQ(printed, 0);

    // The matrix module is open: its pool serves matrices.
    BaMatrix* m = BaMatrixCreate(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(BaMatrixDestroy(m), 1);

    // A second start while started does not reopen anything.
    EXPECT_EQ(BaEngineStart(), 1);
    // One stop is enough after two starts, because the engine keeps a started flag and not a
    // count.
    EXPECT_EQ(BaEngineStop(), 1);
    EXPECT_EQ(BaEngineStop(), 1);  // not started: nothing to close
    *BaMemoryTableGet() = saved;
}

// Every allocation made while the engine starts fails in turn: each start
// must fail and close what had opened, which gives back every block, and
// leave the engine able to start again. A full start and stop gives back
// every block too.
int gAllocations = 0;
// Number, from 0, of the allocation that fails; -1 lets all succeed, since the counter never goes
// below 0.
int gFailAllocation = -1;
// Blocks handed out and not yet freed; it must be empty whenever the engine is closed.
std::set<void*> gLive;

void* track(void* block) {
    if (block) gLive.insert(block);
    return block;
}
// The call is counted whether or not it fails, so numbering stays the same from run to run up to
// the failure.
void* failingAllocate(uint32_t size) {
    return gAllocations++ == gFailAllocation ? nullptr : track(std::malloc(size));
}
void* failingAllocateZeroed(uint32_t count, uint32_t size) {
    return gAllocations++ == gFailAllocation ? nullptr : track(std::calloc(count, size));
}
// A failed resize leaves the old block allocated, so it stays in the live set until it is freed.
void* trackedResize(void* block, uint32_t size) {
    if (gAllocations++ == gFailAllocation) return nullptr;
    void* moved = std::realloc(block, size);
    if (moved) {
        gLive.erase(block);
        gLive.insert(moved);
    }
    return moved;
}
void trackedFree(void* block) {
    gLive.erase(block);
    std::free(block);
}

TEST(EngineStart, AnyFailedOpenLeavesEveryModuleClosed) {
    BaMemoryTable saved = *BaMemoryTableGet();
    *BaMemoryTableGet() =
        BaMemoryTable{failingAllocate, trackedFree, trackedResize, failingAllocateZeroed};

    // A run without failures counts the allocations, which sets the range of the loop below. The
    // count is read after the stop, so an allocation made while stopping would add a number at
    // which the start does not fail.
    gAllocations = 0;
    gFailAllocation = -1;
    ASSERT_EQ(BaEngineStart(), 1);
    BaEngineStop();
    EXPECT_TRUE(gLive.empty()) << gLive.size() << " blocks kept after stop";
    const int allocations = gAllocations;
    // A count of 0 would mean the start did not use the installed table, and the loop would check
    // nothing.
    ASSERT_GT(allocations, 0);

    for (int k = 0; k < allocations; ++k) {
        gAllocations = 0;
        gFailAllocation = k;
        EXPECT_EQ(BaEngineStart(), 0) << "allocation " << k << " failed";
        EXPECT_TRUE(gLive.empty()) << "allocation " << k << " failed: " << gLive.size()
                                   << " blocks kept";
        // A failed start leaves the engine marked as not started, so this stop closes nothing and
        // still returns 1.
        EXPECT_EQ(BaEngineStop(), 1);
        gFailAllocation = -1;
        // Starts again with no failure set, to show that the failed start left no module half
        // open.
        ASSERT_EQ(BaEngineStart(), 1) << "after allocation " << k << " failed";
        BaEngineStop();
        EXPECT_TRUE(gLive.empty());
    }
    *BaMemoryTableGet() = saved;
}

// ------------------------------------------------------ processor services

TEST(FpuMode, SettingsAreRecordedWithoutTouchingTheProcessor) {
    // From 0x037F, precision 0 clears bits 8-9 to give 0x007F, then rounding 1 sets bit 10 to give
    // 0x047F.
    EXPECT_EQ(BaFpuSetPrecision(baFPUPRECISIONSINGLE), 1);
    EXPECT_EQ(BaFpuSetRounding(baFPUROUNDDOWN), 1);
    EXPECT_EQ(BaFpuGetPrecision(), baFPUPRECISIONSINGLE);
    EXPECT_EQ(BaFpuGetRounding(), baFPUROUNDDOWN);
    // Precision in bits 8-9, rounding in bits 10-11; the other bits kept.
    EXPECT_EQ(BaFpuGetControlWord(), 0x047Fu);

    // Values just outside 0-3 are refused on both sides and must leave the word as it was.
    EXPECT_EQ(BaFpuSetRounding(4), 0);
    EXPECT_EQ(BaFpuSetPrecision(-1), 0);
    EXPECT_EQ(BaFpuGetControlWord(), 0x047Fu);

    // The processor still rounds to nearest, and float-to-int floors.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(std::nearbyint(2.5), 2.0);
    EXPECT_EQ(std::nearbyint(-1.5), -2.0);
    // Cutting toward zero would give 0 here; only rounding down gives -1.
    EXPECT_EQ(BaFloatToInt(-0.5f), -1);
    EXPECT_EQ(BaFloatToInt(2.9f), 2);

    // Returns the word to its default, which also keeps later tests in the process from seeing
    // this test's settings.
    EXPECT_EQ(BaFpuSetPrecision(baFPUPRECISIONEXTENDED), 1);
    EXPECT_EQ(BaFpuSetRounding(baFPUROUNDNEAREST), 1);
    EXPECT_EQ(BaFpuGetControlWord(), 0x037Fu);
}

TEST(CpuDetect, DetectReportsVendorFamilyAndFeatures) {
    // Starting values that differ from the expected results show that the outputs were really
    // written.
    int32_t vendor = -1, family = -1;
    uint32_t features = 0xFFFFFFFF;
    int found = BaCpuDetect(&vendor, &family, &features);
#if defined(__x86_64__)
    // Every 64-bit x86 processor has CPUID, MMX and conditional moves.
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(vendor == baCPUVENDOROTHER || vendor == baCPUVENDORINTEL ||
                vendor == baCPUVENDORAMD);
    // The family is a four-bit field, so 15 is its largest value.
    EXPECT_GT(family, 0);
    EXPECT_LE(family, 15);
    EXPECT_EQ(features, uint32_t(baCPUFEATUREMMX | baCPUFEATURECMOV));
#elif !defined(__i386__)
    // 32-bit x86 takes neither branch, since such a processor may or may not have CPUID.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(vendor, 0);
    EXPECT_EQ(family, 0);
    EXPECT_EQ(features, 0u);
#endif
    // Outputs may be left out.
    EXPECT_EQ(BaCpuDetect(nullptr, nullptr, nullptr), found);
}

TEST(FileVersion, Is259) { EXPECT_EQ(BaGetFileVersion(), 259); }

}  // namespace
