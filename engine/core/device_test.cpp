/*
 * Drives the device interface against a recording device that logs each request and function call,
 * then compares the log with what the engine should have sent. The fixture starts the engine for
 * each test. A test scripts the device's answers first, because opening copies the block and fills
 * the function table at once, then opens it and checks return values, the log and the engine's two
 * copies. Clearing the log between phases keeps each comparison to the calls made since. The last
 * test needs no device and checks the order of the module step tables.
 */
#include "engine/core/device.h"

#include "engine/core/engine.h"
#include "engine/core/testing/recording_device.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kvtest::CallKind;
using kvtest::DeviceCall;
using kvtest::RecordingDevice;

struct DeviceInterfaceTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(BaEngineStart(), 1); }
    void TearDown() override {
        // Tests may end with the device open or started. Closing also stops a started device, and
        // it must come before the engine stops, as in the documented order.
        if (BaDeviceGetCurrent()) BaDeviceClose(BaDeviceGetCurrent());
        BaEngineStop();
    }

    // The i-th logged request, counting from 0. Function calls in the log are skipped without
    // counting, since the increment runs only when the kind matches. Past the end it gives an
    // entry with number -1 and null arguments, so a missing request shows up as a failed
    // comparison and not as a read out of bounds.
    const DeviceCall& request(size_t i) const {
        size_t seen = 0;
        for (const DeviceCall& c : device.calls()) {
            if (c.kind == CallKind::Request && seen++ == i) return c;
        }
        static const DeviceCall none{CallKind::Request, -1, nullptr, nullptr, 0, {}, {}};
        return none;
    }

    RecordingDevice device;
};

// The default functions are private to the device module, so they are recognised by calling them
// and not by comparing pointers. The 7 must survive: the default RenderStateGet returns 0 and
// leaves the output alone.
bool blockIsDefault(const BaDevice* b) {
    intptr_t value = 7;
    return b->Request(baDEVICESTART, nullptr, nullptr, 0) == 0 &&
           b->RenderStateSet(baRENDERSTATEZENABLE, 1) == 0 &&
           b->RenderStateGet(baRENDERSTATEZENABLE, &value) == 0 && value == 7 &&
           b->DrawPrimitive(baPRIMITIVETRIANGLELIST, nullptr, 0) == 0 && b->SceneBegin() == 0 &&
           b->SceneEnd() == 0 && b->RasterSize == 0 && b->LightSize == 0;
}

bool tableIsDefault() {
    for (BaDeviceFunction f : BaDeviceGetFunctions()->slots) {
        if (f != BaDeviceFunctionDefault) return false;
    }
    return true;
}

TEST_F(DeviceInterfaceTest, OpenStartStopCloseSequence) {
    // Slots must be filled before the open, which is when the engine asks for the functions.
    device.fill(baDEVICEFNCAMERABEGINRENDER, 1);
    // Answers 1 only for a raster and exactly 0x104, so the result shows whether the arguments
    // arrive unchanged.
    device.fill(baDEVICEFNRASTERCREATE, [](void*, void* raster, intptr_t flags) {
        return raster && flags == 0x104 ? 1 : 0;
    });
    int window = 0;

    BaDevice* d = BaDeviceOpen(0, nullptr, &window, 0);
    ASSERT_EQ(d, device.block());
    EXPECT_EQ(BaDeviceGetCurrent(), d);
    EXPECT_EQ(device.requests(),
              (std::vector<int32_t>{baDEVICEREGISTER, baDEVICEOPEN, baDEVICEGETFUNCTIONS}));
    // Register: the engine's copy and the memory table.
    EXPECT_EQ(request(0).a, BaDeviceGetBlock());
    EXPECT_EQ(request(0).b, BaMemoryTableGet());
    // Open: the caller's arguments as given.
    EXPECT_EQ(request(1).a, nullptr);
    EXPECT_EQ(request(1).b, &window);
    EXPECT_EQ(request(1).c, 0);
    // Get functions: the engine's table and its 43 slots.
    EXPECT_EQ(request(2).a, BaDeviceGetFunctions());
    EXPECT_EQ(request(2).c, 43);

    // The copy holds the device's words.
    BaDevice* block = BaDeviceGetBlock();
    EXPECT_NE(block, d);
    EXPECT_EQ(block->RasterSize, 52u);
    EXPECT_EQ(block->CameraSize, 388u);
    EXPECT_EQ(block->SpareSize, 132u);
    EXPECT_EQ(block->gamma, 1.0f);
    EXPECT_EQ(block->RenderStateSet(baRENDERSTATEZENABLE, 1), 1);
    intptr_t z = 0;
    EXPECT_EQ(block->RenderStateGet(baRENDERSTATEZENABLE, &z), 1);
    EXPECT_EQ(z, 1);

    // Filled slots reach the device; unfilled ones answer 0 without a call.
    device.clear();
    // Only the addresses matter here; nothing reads these as a raster or a material.
    int raster = 0, material = 0;
    EXPECT_EQ(BaDeviceCall(baDEVICEFNCAMERABEGINRENDER, nullptr, &raster, 0), 1);
    EXPECT_EQ(BaDeviceCall(baDEVICEFNRASTERCREATE, nullptr, &raster, 0x104), 1);
    EXPECT_EQ(BaDeviceCall(baDEVICEFNRASTERCREATE, nullptr, &raster, 0x100), 0);
    EXPECT_EQ(BaDeviceCall(baDEVICEFNMATERIALSETCOLOUR, &material, &raster, 0), 0);
    EXPECT_EQ(BaDeviceGetFunctions()->slots[baDEVICEFNMATERIALSETCOLOUR], BaDeviceFunctionDefault);
    EXPECT_EQ(BaDeviceCall(-1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(BaDeviceCall(baDEVICEFUNCTIONCOUNT, nullptr, nullptr, 0), 0);
    EXPECT_EQ(device.count(CallKind::Function, baDEVICEFNRASTERCREATE), 2);
    // One camera call and two raster calls. The unfilled slot and the two numbers out of range (-1
    // and 43) leave no trace.
    EXPECT_EQ(device.calls().size(), 3u);
    int filled = 0;
    for (BaDeviceFunction f : BaDeviceGetFunctions()->slots) filled += f != BaDeviceFunctionDefault;
    EXPECT_EQ(filled, 2);

    device.clear();
    EXPECT_EQ(BaDeviceStart(d), 1);
    EXPECT_EQ(BaDeviceIsStarted(), 1);
    // Refused before a request is sent, which is why the list below holds a single start. The
    // second stop is refused the same way.
    EXPECT_EQ(BaDeviceStart(d), 0) << "already started";
    EXPECT_EQ(BaDeviceStop(d), 1);
    EXPECT_EQ(BaDeviceStop(d), 0) << "already stopped";
    EXPECT_EQ(BaDeviceClose(d), 1);
    EXPECT_EQ(device.requests(),
              (std::vector<int32_t>{baDEVICESTART, baDEVICESTOP, baDEVICECLOSE}));

    // Closed: no device, and the engine's copies no longer reach it.
    EXPECT_EQ(BaDeviceGetCurrent(), nullptr);
    EXPECT_TRUE(blockIsDefault(BaDeviceGetBlock()));
    EXPECT_TRUE(tableIsDefault());
    device.clear();
    // The same slot answered 1 while the device was open.
    EXPECT_EQ(BaDeviceCall(baDEVICEFNCAMERABEGINRENDER, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(device.calls().empty());
    EXPECT_EQ(BaDeviceClose(d), 0);
}

TEST_F(DeviceInterfaceTest, OpenHandsTheDisplayGammaToTheImages) {
    BaImage* image = BaImageCreate(1, 1, 8);  // the engine start opened the images
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(BaImageCreatePixels(image), 1);
    image->palette[128] = BaColour{128, 255, 0, 9};

    // Set before the open, because the engine takes the gamma from the copy made while opening and
    // hands it on as the last step.
    device.block()->gamma = 2.0f;
    ASSERT_NE(BaDeviceOpen(0, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(BaImageApplyGamma(image), 1);
    // 255 * (128 / 255)^2 is about 64.25, hence 64. Full intensity maps to itself, and alpha is
    // not corrected.
    EXPECT_EQ(image->palette[128].red, 64);
    EXPECT_EQ(image->palette[128].green, 255);
    EXPECT_EQ(image->palette[128].alpha, 9);
    EXPECT_EQ(BaImageDestroy(image), 1);
}

TEST_F(DeviceInterfaceTest, OnlyDeviceZeroExists) {
    for (int32_t number : {1, -1, 2}) {
        EXPECT_EQ(BaDeviceOpen(number, nullptr, nullptr, 0), nullptr) << number;
    }
    // The number is checked before the provider is asked, so the device hears nothing.
    EXPECT_TRUE(device.calls().empty());
    EXPECT_EQ(BaDeviceGetCurrent(), nullptr);
}

TEST_F(DeviceInterfaceTest, FailedOpenLeavesNoDevice) {
    device.answer(baDEVICEOPEN, 0u);
    EXPECT_EQ(BaDeviceOpen(0, nullptr, nullptr, 0), nullptr);
    // The function table is not requested after a refused open. The block was already filled by
    // the register request, so the engine has to reset it.
    EXPECT_EQ(device.requests(), (std::vector<int32_t>{baDEVICEREGISTER, baDEVICEOPEN}));
    EXPECT_EQ(BaDeviceGetCurrent(), nullptr);
    EXPECT_TRUE(blockIsDefault(BaDeviceGetBlock()));
    EXPECT_TRUE(tableIsDefault());

    // It can be tried again.
    device.answer(baDEVICEOPEN, 1u);
    EXPECT_EQ(BaDeviceOpen(0, nullptr, nullptr, 0), device.block());
}

TEST_F(DeviceInterfaceTest, SecondOpenIsRefused) {
    BaDevice* d = BaDeviceOpen(0, nullptr, nullptr, 0);
    ASSERT_NE(d, nullptr);
    device.clear();
    EXPECT_EQ(BaDeviceOpen(0, nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(device.calls().empty());
    EXPECT_EQ(BaDeviceGetCurrent(), d);
}

TEST_F(DeviceInterfaceTest, FailedStartSendsNoStop) {
    BaDevice* d = BaDeviceOpen(0, nullptr, nullptr, 0);
    ASSERT_NE(d, nullptr);
    device.answer(baDEVICESTART, 0u);
    device.clear();
    EXPECT_EQ(BaDeviceStart(d), 0);
    EXPECT_EQ(BaDeviceIsStarted(), 0);
    // The failed start never set the started flag, so neither this call nor the close sends a
    // stop.
    EXPECT_EQ(BaDeviceStop(d), 0);
    EXPECT_EQ(BaDeviceClose(d), 1);
    EXPECT_EQ(device.requests(), (std::vector<int32_t>{baDEVICESTART, baDEVICECLOSE}));
}

TEST_F(DeviceInterfaceTest, CloseOfAStartedDeviceStopsItFirst) {
    BaDevice* d = BaDeviceOpen(0, nullptr, nullptr, 0);
    ASSERT_EQ(BaDeviceStart(d), 1);
    device.clear();
    EXPECT_EQ(BaDeviceClose(d), 1);
    EXPECT_EQ(device.requests(), (std::vector<int32_t>{baDEVICESTOP, baDEVICECLOSE}));
    EXPECT_EQ(BaDeviceIsStarted(), 0);
}

TEST_F(DeviceInterfaceTest, CallsNeedTheCurrentDevice) {
    // Has the same words as the real block, including a working request function. Only its address
    // differs, and that is what the engine compares.
    BaDevice other = *device.block();
    EXPECT_EQ(BaDeviceStart(device.block()), 0) << "not opened";
    BaDevice* d = BaDeviceOpen(0, nullptr, nullptr, 0);
    ASSERT_NE(d, nullptr);
    device.clear();
    EXPECT_EQ(BaDeviceStart(&other), 0);
    EXPECT_EQ(BaDeviceStart(nullptr), 0);
    EXPECT_EQ(BaDeviceStop(nullptr), 0);
    EXPECT_EQ(BaDeviceClose(&other), 0);
    EXPECT_EQ(BaDeviceSendRequest(nullptr, baDEVICEFLIP, nullptr, nullptr, 0), 0u);
    EXPECT_TRUE(device.calls().empty());
}

TEST_F(DeviceInterfaceTest, NoProviderNoDevice) {
    BaDeviceSetProvider(nullptr);
    EXPECT_EQ(BaDeviceOpen(0, nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(device.calls().empty());
    // A provider that returns null is a separate case from no provider at all.
    BaDeviceSetProvider([]() -> BaDevice* { return nullptr; });
    EXPECT_EQ(BaDeviceOpen(0, nullptr, nullptr, 0), nullptr);
}

// A device that leaves words of its block or slots of the table empty: the
// engine treats them as not supported instead of calling a null pointer.
TEST_F(DeviceInterfaceTest, EmptyWordsAndSlotsAnswerZero) {
    // The engine fills empty words right after this request and before it sends open.
    device.answer(baDEVICEREGISTER, [this](void* a, void*, intptr_t) -> uint32_t {
        BaDevice copy = *device.block();
        copy.SceneBegin = nullptr;
        copy.RenderStateSet = nullptr;
        *static_cast<BaDevice*>(a) = copy;
        return 1;
    });
    device.answer(baDEVICEGETFUNCTIONS, [](void* a, void*, intptr_t c) -> uint32_t {
        auto* table = static_cast<BaDeviceFunctionTable*>(a);
        // Overwrites the defaults the engine put in before asking, so it has to check the slots
        // again afterwards.
        for (intptr_t i = 0; i < c; ++i) table->slots[i] = nullptr;
        return 1;
    });
    ASSERT_NE(BaDeviceOpen(0, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(BaDeviceGetBlock()->SceneBegin(), 0);
    EXPECT_EQ(BaDeviceGetBlock()->RenderStateSet(baRENDERSTATEFOGENABLE, 1), 0);
    EXPECT_EQ(BaDeviceGetBlock()->SceneEnd(), 1) << "the words given still reach the device";
    EXPECT_TRUE(tableIsDefault());
}

TEST_F(DeviceInterfaceTest, RequestsPassTheirArguments) {
    BaDevice* d = BaDeviceOpen(0, nullptr, nullptr, 0);
    ASSERT_NE(d, nullptr);
    const char* names[] = {"first", "second"};
    int32_t selected = 0;
    device.answer(baDEVICEGETDRIVERCOUNT, [](void* a, void*, intptr_t) -> uint32_t {
        *static_cast<int32_t*>(a) = 2;
        return 1;
    });
    // This answer and the two below refer to locals of the test, while the device outlives them,
    // so these requests must not be sent once the body has ended.
    device.answer(baDEVICEGETDRIVERINFO, [&](void* a, void*, intptr_t c) -> uint32_t {
        if (c < 0 || c > 1) return 0;
        std::strncpy(static_cast<char*>(a), names[c], baDEVICEDRIVERINFOSIZE);
        return 1;
    });
    device.answer(baDEVICEGETDRIVER, [&](void* a, void*, intptr_t) -> uint32_t {
        *static_cast<int32_t*>(a) = selected;
        return 1;
    });
    device.answer(baDEVICESETDRIVER, [&](void*, void*, intptr_t c) -> uint32_t {
        if (c < 0 || c > 1) return 0;
        selected = int32_t(c);
        return 1;
    });
    device.answer(baDEVICEGETTEXTUREMEMORY, 7u);

    int32_t count = 0, index = -1;
    char text[baDEVICEDRIVERINFOSIZE] = {};
    EXPECT_EQ(BaDeviceGetDriverCount(d, &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(BaDeviceGetDriverInfo(d, 1, text), 1);
    EXPECT_STREQ(text, "second");
    EXPECT_EQ(BaDeviceGetDriverInfo(d, 2, text), 0);
    EXPECT_EQ(BaDeviceSetDriver(d, 1), 1);
    EXPECT_EQ(BaDeviceSetDriver(d, 5), 0);
    EXPECT_EQ(BaDeviceGetDriver(d, &index), 1);
    // Still 1: the refused index 5 did not replace the earlier choice.
    EXPECT_EQ(index, 1);
    // The raw answer comes back, where the driver calls reduce theirs to 1 or 0.
    EXPECT_EQ(BaDeviceSendRequest(d, baDEVICEGETTEXTUREMEMORY, nullptr, nullptr, 0), 7u);
    EXPECT_EQ(BaDeviceSendRequest(d, 0x7777, nullptr, nullptr, 0), 0u) << "unknown request";
    EXPECT_EQ(BaDeviceSendRequest(d, baDEVICEFOCUS, nullptr, nullptr, 1), 0u);
    // An answer of 0 does not mean the request was lost: the log shows its argument arrived.
    EXPECT_EQ(device.calls().back().c, 1);
}

TEST(DeviceSteps, RowsFollowTheFixedOrder) {
    struct Table {
        const BaModuleStep* steps;
        std::vector<std::string> order;
    };
    const Table tables[] = {
        {_baDeviceOpenSteps(), {"lights", "cameras"}},
        {_baDeviceStartSteps(), {"rasters", "textures", "materials"}},
    };
    for (const Table& t : tables) {
        // Moves only forward through the expected names. Rows may be absent but not swapped or
        // repeated: "rasters", "materials" passes by skipping "textures", while "cameras",
        // "lights" fails, because "lights" is sought from index 2, the end of the list.
        size_t next = 0;
        // The row with a null name ends the table.
        for (const BaModuleStep* s = t.steps; s->name; ++s) {
            while (next < t.order.size() && t.order[next] != s->name) ++next;
            ASSERT_LT(next, t.order.size()) << "row \"" << s->name << "\" unknown or out of order";
            EXPECT_NE(s->open, nullptr) << s->name;
            EXPECT_NE(s->close, nullptr) << s->name;
            ++next;
        }
    }
}

}  // namespace
