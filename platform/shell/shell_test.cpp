/*
 * Tests the shell against a fake display device: how focus messages become device requests and
 * events, the one display mode and the camera raster, the dialog that picks a driver, and the
 * whole start and stop through PsWinMain. The fixtures open the pieces in dependency order and
 * undo them in TearDown, while the plain tests reset the shared shell state and hooks themselves.
 * Callbacks given to the shell, such as RecordingHandler, ChoosingRunner and RecordExit, write
 * into file-level variables, which must be cleared before a test compares them because they
 * outlive it.
 */
#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/sound/sound.h"
#include "platform/shell/testing/fake_device.h"

namespace {

using kvtest::FakeDevice;

std::vector<int32_t> gEvents;

// Notes the event first and then hands it to the default handler, whose answer is returned, so
// recording does not change what the shell gets back.
int32_t RecordingHandler(int32_t event, void* data, void* param, int32_t value) {
    gEvents.push_back(event);
    return PiEventDefaultHandler(event, data, param, value);
}

// Something to stand for a raster; the shell never looks inside.
char gRasterA, gRasterB;
// Two distinct non-null addresses are enough, since the tests only compare these pointers and
// never read through them.
BaRaster* const kRasterA = reinterpret_cast<BaRaster*>(&gRasterA);
BaRaster* const kRasterB = reinterpret_cast<BaRaster*>(&gRasterB);

std::string gDebug;
// Counts the calls apart from the text, so a message delivered in two pieces is noticed although
// the joined text would be the same.
int gDebugMessages = 0;
void CollectDebug(const char* text) {
    gDebug += text;
    ++gDebugMessages;
}

// ---------------------------------------------------------------- focus

class FocusTest : public ::testing::Test {
protected:
    // The fake must be the provider before BaDeviceOpen(0, ...) asks for a device. The shell state
    // is reset after the open and gets its window by hand, so each test begins from a default
    // PsShellState; clearing gEvents last drops whatever the set-up itself caused.
    void SetUp() override {
        ASSERT_EQ(HwOpen(), 1);
        window = HwWindowCreate("focus", PsMainWindowProc);
        ASSERT_NE(window, nullptr);
        HwFlushMessages();
        ASSERT_EQ(BaEngineStart(), 1);
        device = &kvtest::FakeDeviceInstall();
        ASSERT_NE(BaDeviceOpen(0, nullptr, window, 0), nullptr);
        *_psShellState() = PsShellState{};
        _psShellState()->window = window;
        PiSetEventHandler(RecordingHandler);
        gEvents.clear();
    }
    // Undoes the set-up backwards: the device is closed while the engine still runs, and the shell
    // state lets go of the window before HwClose.
    void TearDown() override {
        PiSetEventHandler(nullptr);
        *_psShellState() = PsShellState{};
        BaDeviceClose(BaDeviceGetCurrent());
        kvtest::FakeDeviceRemove();
        BaEngineStop();
        HwClose();
    }

    HwWindow* window = nullptr;
    FakeDevice* device = nullptr;
};

// Each case puts the shell into a given state, sends messages and compares the device's focus
// requests, the events and the final flags. A gain is ignored when focus is already 1, but a loss
// is not filtered, so {loss, loss, gain} gives requests {0, 0, 1}. A gain reaches the device only
// with a screen raster or after a loss that gave the display back.
TEST_F(FocusTest, FocusStateMachine) {
    struct Message {
        uint32_t kind;
        uintptr_t wParam;
    };
    struct Case {
        const char* name;
        int32_t started, focus, active;
        BaRaster* raster;
        std::vector<Message> messages;
        std::vector<intptr_t> deviceFocus;  // c of every focus request
        std::vector<int32_t> events;
        int32_t focusAfter, activeAfter;
    };
    const Message gain{hwMSG_SETFOCUS, 0};
    const Message loss{hwMSG_KILLFOCUS, 0};
    // In the longest case, loss, gain, loss, gain, gain from focus 1, the first four messages each
    // cause a request and an event; the fifth finds focus at 1 and adds nothing, hence four
    // entries in both lists.
    const Case cases[] = {
        {"gain before any screen raster leaves the device and the active flag",
         1, 0, 0, nullptr, {gain}, {}, {piEVENTFOCUSGAINED}, 1, 0},
        {"gain with a screen raster restores the display",
         1, 0, 0, kRasterA, {gain}, {1}, {piEVENTFOCUSGAINED}, 1, 1},
        {"a second gain in a row does nothing",
         1, 0, 0, kRasterA, {gain, gain}, {1}, {piEVENTFOCUSGAINED}, 1, 1},
        {"loss after start-up gives the display back",
         1, 1, 1, kRasterA, {loss}, {0}, {piEVENTFOCUSLOST}, 0, 0},
        {"loss before start-up completes leaves the device",
         0, 1, 1, nullptr, {loss}, {}, {piEVENTFOCUSLOST}, 0, 1},
        {"loss and gain while loading (no raster) restore the display",
         1, 1, 1, nullptr, {loss, gain}, {0, 1}, {piEVENTFOCUSLOST, piEVENTFOCUSGAINED}, 1, 1},
        {"after the restore a gain without raster leaves the device again",
         1, 1, 1, nullptr, {loss, gain, loss, gain, gain}, {0, 1, 0, 1},
         {piEVENTFOCUSLOST, piEVENTFOCUSGAINED, piEVENTFOCUSLOST, piEVENTFOCUSGAINED}, 1, 1},
        {"activation turns into loss and gain",
         1, 1, 1, kRasterA, {{hwMSG_ACTIVATE, hwINACTIVE}, {hwMSG_ACTIVATE, hwACTIVE}}, {0, 1},
         {piEVENTFOCUSLOST, piEVENTFOCUSGAINED}, 1, 1},
        {"suspend loses the focus",
         1, 1, 1, kRasterA, {{hwMSG_POWER, hwPOWERSUSPEND}}, {0}, {piEVENTFOCUSLOST}, 0, 0},
        {"resume loses and regains it",
         1, 1, 1, kRasterA, {{hwMSG_POWER, hwPOWERRESUME}}, {0, 1},
         {piEVENTFOCUSLOST, piEVENTFOCUSGAINED}, 1, 1},
        {"two losses before a gain",
         1, 1, 1, nullptr, {loss, loss, gain}, {0, 0, 1},
         {piEVENTFOCUSLOST, piEVENTFOCUSLOST, piEVENTFOCUSGAINED}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole state is replaced, so anything a loss in one case left behind cannot decide
        // how a gain behaves in the next. That also clears the window, which is why it is set
        // again.
        PsShellState* shell = _psShellState();
        *shell = PsShellState{};
        shell->window = window;
        shell->started = c.started;
        shell->focus = c.focus;
        shell->active = c.active;
        shell->screenRaster = c.raster;
        device->requests.clear();
        gEvents.clear();
        for (const Message& m : c.messages) HwSendMessage(window, m.kind, m.wParam, 0);
        EXPECT_EQ(device->Values(baDEVICEFOCUS), c.deviceFocus);
        EXPECT_EQ(gEvents, c.events);
        EXPECT_EQ(shell->focus, c.focusAfter);
        EXPECT_EQ(shell->active, c.activeAfter);
    }
}

TEST_F(FocusTest, GainClearsTheKeysAndLossAsksForAPaint) {
    PiKeyboardOpen();
    PiKeyboardKeyDown(piKEYUP);
    HwSendMessage(window, hwMSG_SETFOCUS, 0, 0);
    EXPECT_EQ(PiKeyboardTest(piKEYUP, piKEYHELD | piKEYPRESSED), 0);

    // Emptied so that the message peeked below can only come from the loss that follows.
    HwFlushMessages();
    HwSendMessage(window, hwMSG_KILLFOCUS, 0, 0);
    HwMessage message;
    ASSERT_EQ(HwPeekMessage(&message), 1);
    EXPECT_EQ(message.kind, hwMSG_PAINT);
    EXPECT_EQ(message.window, window);
}

// HwSetFocus alone raises no event and leaves the gain undone; the Alt release then finds the
// window focused and carries out the gain, once.
TEST_F(FocusTest, AltReleaseWithTheFocusRedoesAMissedGain) {
    HwSetFocus(window);
    HwSendMessage(window, hwMSG_KEYUP, hwVK_ALT, HwPackKey(0x38, 0));
    EXPECT_EQ(_psShellState()->focus, 1);
    EXPECT_EQ(gEvents, std::vector<int32_t>{piEVENTFOCUSGAINED});
}

TEST_F(FocusTest, PaintWithTheFocusOnlyValidates) {
    HwSetFocus(window);
    EXPECT_EQ(HwSendMessage(window, hwMSG_PAINT, 0, 0), 0);
    EXPECT_TRUE(gEvents.empty());
    HwSetFocus(nullptr);
    HwSendMessage(window, hwMSG_PAINT, 0, 0);
    EXPECT_EQ(gEvents, std::vector<int32_t>{piEVENTPAINT});
}

// The answer is the device's own flip answer, 1 and then 0, and a null raster still causes a flip,
// which makes two.
TEST_F(FocusTest, ShowRasterFlipsAndAnswersWithTheDevice) {
    device->flipAnswer = 1;
    EXPECT_EQ(PsDisplayShowRaster(nullptr), 1u);
    device->flipAnswer = 0;
    EXPECT_EQ(PsDisplayShowRaster(kRasterA), 0u);
    EXPECT_EQ(device->Count(baDEVICEFLIP), 2);
}

// ---------------------------------------------------------------- display

TEST(DisplayTest, ModeLookup) {
    struct Case {
        int32_t width, height, depth;
        int found;
    };
    // Only an exact 640 x 480 x 16 is found: depth 0 is no wildcard, and swapped or negative sizes
    // do not match.
    const Case cases[] = {
        {640, 480, 16, 1}, {640, 480, 32, 0}, {640, 480, 0, 0}, {800, 600, 16, 0},
        {0, 0, 0, 0},      {0, 0, 16, 0},     {480, 640, 16, 0}, {-640, 480, 16, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PiDisplayFindMode(c.width, c.height, c.depth, 0), c.found)
            << c.width << "x" << c.height << "x" << c.depth;
    int32_t w = 0, h = 0, d = 0;
    EXPECT_EQ(PsDisplayGetFirstMode(&w, &h, &d, 0), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(d, 16);
    EXPECT_EQ(PsDisplayGetNextMode(&w, &h, &d, 0), 0);
    EXPECT_EQ(PsDisplayUseMode(640, 480, 16, 0), 1);
    // Unlike the lookup, this answers 1 even for a mode that is not in the list.
    EXPECT_EQ(PsDisplayUseMode(0, 0, 0, 0), 1);
}

struct RasterCall {
    int32_t width, height, depth, flags;
};
std::vector<RasterCall> gCreated;
std::vector<BaRaster*> gDestroyed;

// Gives kRasterA for the first call since gCreated was cleared and kRasterB for later ones, so a
// test can tell which creation a raster came from.
BaRaster* CreateRaster(int32_t width, int32_t height, int32_t depth, int32_t flags) {
    gCreated.push_back(RasterCall{width, height, depth, flags});
    return gCreated.size() == 1 ? kRasterA : kRasterB;
}
int DestroyRaster(BaRaster* raster) {
    gDestroyed.push_back(raster);
    return 1;
}

TEST(DisplayTest, CameraRasterIsTheScreenRaster) {
    *_psShellState() = PsShellState{};
    PsSetServices(nullptr);
    EXPECT_EQ(PsDisplayCreateCameraRaster(640, 480, 16), nullptr);  // no rasters yet

    const PsServices services{CreateRaster, DestroyRaster};
    PsSetServices(&services);
    gCreated.clear();
    gDestroyed.clear();
    gDebug.clear();
    HwDebugSetSink(CollectDebug);

    // A request for 320 x 200 x 8 still reaches the service as 640, 480, 0 and 2.
    EXPECT_EQ(PsDisplayCreateCameraRaster(320, 200, 8), kRasterA);
    ASSERT_EQ(gCreated.size(), 1u);
    EXPECT_EQ(gCreated[0].width, 640);  // the arguments are not looked at
    EXPECT_EQ(gCreated[0].height, 480);
    EXPECT_EQ(gCreated[0].depth, 0);
    EXPECT_EQ(gCreated[0].flags, 2);
    EXPECT_EQ(PsDisplayGetCameraRaster(), kRasterA);

    // Another raster is left alone.
    PsDisplayDestroyCameraRaster(kRasterB);
    PsDisplayDestroyCameraRaster(nullptr);
    EXPECT_TRUE(gDestroyed.empty());
    // One message for kRasterB and one for null; the text has no line end, so the two run
    // together.
    EXPECT_EQ(gDebug, "Trying to destroy an invalid screen!!!Trying to destroy an invalid screen!!!");
    EXPECT_EQ(PsDisplayGetCameraRaster(), kRasterA);

    PsDisplayDestroyCameraRaster(kRasterA);
    ASSERT_EQ(gDestroyed.size(), 1u);
    EXPECT_EQ(gDestroyed[0], kRasterA);
    EXPECT_EQ(PsDisplayGetCameraRaster(), nullptr);

    // PsClose without a device only forgets the raster.
    PsDisplayCreateCameraRaster(640, 480, 16);
    PsClose();
    EXPECT_EQ(PsDisplayGetCameraRaster(), nullptr);
    // Still the single entry from kRasterA: the second raster, kRasterB because gCreated was not
    // cleared, never reached DestroyRaster.
    EXPECT_EQ(gDestroyed.size(), 1u);

    HwDebugSetSink(nullptr);
    PsSetServices(nullptr);
    *_psShellState() = PsShellState{};
}

// ---------------------------------------------------------------- driver choice

std::vector<PsDeviceDialog> gDialogsSeen;
std::vector<std::vector<std::string>> gItemsSeen;  // the texts die with the dialog
// The list index the runner picks; below 0 it confirms without touching the list.
int32_t gChoice = -1;

// Looks at the dialog after it opened, tries Escape, chooses gChoice, OK.
int32_t ChoosingRunner(PsDeviceDialog* dialog) {
    PsDeviceSelectDialogProc(dialog, psDIALOGINIT, 0, 0);
    gDialogsSeen.push_back(*dialog);
    gItemsSeen.emplace_back();
    for (int32_t i = 0; i < dialog->itemCount; ++i) gItemsSeen.back().push_back(dialog->itemText[i]);
    // Cancel answers 0 and leaves the dialog open, so the runner has to go on to OK to end it.
    EXPECT_EQ(PsDeviceSelectDialogProc(dialog, psDIALOGCANCEL, 0, 0), 0);
    EXPECT_EQ(dialog->ended, 0);
    EXPECT_EQ(PsDeviceSelectDialogProc(dialog, psDIALOGCOMMAND, 77, 0), 0);
    if (gChoice >= 0) {
        // The selection is stored first and announced after, since the list command is sent
        // without an index.
        dialog->currentItem = gChoice;
        EXPECT_EQ(PsDeviceSelectDialogProc(dialog, psDIALOGCOMMAND, psDIALOGLIST, 0), 1);
    }
    EXPECT_EQ(PsDeviceSelectDialogProc(dialog, psDIALOGCOMMAND, psDIALOGOK, 0), 1);
    EXPECT_EQ(dialog->ended, 1);
    return dialog->endCode;
}

class DriverChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(BaEngineStart(), 1);
        fake = &kvtest::FakeDeviceInstall();
        PsSetDeviceDialogRunner(ChoosingRunner);
        gDialogsSeen.clear();
        gItemsSeen.clear();
        gChoice = -1;
    }
    void TearDown() override {
        PsSetDeviceDialogRunner(nullptr);
        // The display open also opens the sound device.
        SnDeviceClose();
        if (BaDeviceGetCurrent()) BaDeviceClose(BaDeviceGetCurrent());
        kvtest::FakeDeviceRemove();
        BaEngineStop();
        PiSetLanguage(0);
    }
    BaDevice* Open() {
        return BaDeviceOpen(0, nullptr, nullptr, 0);
    }
    FakeDevice* fake = nullptr;
};

// Two ways to skip the dialog: the fake's default list holds one driver, and with two drivers the
// count request itself is refused. In both no driver is asked about or set.
TEST_F(DriverChoiceTest, OneDriverOrAFailedCountShowsNoDialog) {
    BaDevice* device = Open();
    ASSERT_NE(device, nullptr);
    PsDeviceSelectDialog(device, nullptr);
    fake->drivers = {"A", "B"};
    fake->driverCountAnswer = 0;
    PsDeviceSelectDialog(device, nullptr);
    EXPECT_TRUE(gDialogsSeen.empty());
    EXPECT_EQ(fake->Count(baDEVICESETDRIVER), 0);
    EXPECT_EQ(fake->Count(baDEVICEGETDRIVERINFO), 0);
}

// The device starts out on driver 1 and the runner picks 2. The copy in gDialogsSeen is taken
// after init and before the choice, so it still shows 1 as current while the fake ends on 2.
TEST_F(DriverChoiceTest, DialogListsTheDriversAndTheChoiceIsSetBeforeTheStart) {
    fake->drivers = {"Primary display", "Second card", "Third card"};
    fake->driver = 1;
    gChoice = 2;
    int32_t ok = 0;
    ASSERT_NE(PsDisplayDeviceOpen(&ok, nullptr, nullptr), nullptr);
    EXPECT_EQ(ok, 1);

    ASSERT_EQ(gDialogsSeen.size(), 1u);
    const PsDeviceDialog& shown = gDialogsSeen[0];
    ASSERT_EQ(shown.itemCount, 3);
    const std::vector<std::string> items = {"Primary display", "Second card", "Third card"};
    EXPECT_EQ(gItemsSeen[0], items);
    EXPECT_EQ(shown.itemData[2], 2);
    EXPECT_EQ(shown.currentItem, 1);  // the device's own choice
    EXPECT_EQ(shown.focusControl, psDIALOGLIST);

    EXPECT_EQ(fake->driver, 2);
    // The choice reaches the device before it starts.
    int setAt = -1, startAt = -1;
    // Keeps the position of the last request of each kind; -1 stays when there was none, so the
    // checks below also fail if either request is absent.
    for (size_t i = 0; i < fake->requests.size(); ++i) {
        if (fake->requests[i].request == baDEVICESETDRIVER) setAt = static_cast<int>(i);
        if (fake->requests[i].request == baDEVICESTART) startAt = static_cast<int>(i);
    }
    EXPECT_GE(setAt, 0);
    EXPECT_GT(startAt, setAt);
}

// Confirming without a pick still sends a set request, carrying the driver the device reported.
TEST_F(DriverChoiceTest, OkWithoutAChoiceKeepsTheDevicesOwn) {
    fake->drivers = {"A", "B"};
    fake->driver = 1;
    BaDevice* device = Open();
    PsDeviceSelectDialog(device, nullptr);
    EXPECT_EQ(fake->Values(baDEVICESETDRIVER), std::vector<intptr_t>{1});
}

TEST_F(DriverChoiceTest, PromptFollowsTheLanguage) {
    fake->drivers = {"A", "B"};
    BaDevice* device = Open();
    // Indexed by language, so it needs piLANGUAGECOUNT entries. Accented letters are single bytes,
    // and the Spanish literal is split because the f after \xE1 would otherwise be read as another
    // hex digit.
    const char* prompts[] = {
        "Please select the device to use:",
        "S\xE9lectionnez le dispositif de graphisme",
        "Grafikger\xE4t ausw\xE4hlen:",
        "Selezionare un dispositivo grafico:",
        "Seleccione dispositivo de gr\xE1" "ficos:",
        "Please select graphics device:",
        "Please select graphics device:",
    };
    for (int32_t language = 0; language < piLANGUAGECOUNT; ++language) {
        PiSetLanguage(language);
        PsDeviceSelectDialog(device, nullptr);
        ASSERT_EQ(gDialogsSeen.size(), static_cast<size_t>(language + 1));
        EXPECT_STREQ(gDialogsSeen.back().prompt, prompts[language]) << language;
    }
}

// 40 drivers are offered but only psDIALOGMAXDRIVERS are asked about and listed. The device's own
// choice, 30, has no row, so the current item is -1.
TEST_F(DriverChoiceTest, ManyDriversAreBoundedAndLongTextsEnded) {
    fake->drivers.assign(40, std::string(200, 'd'));
    fake->driver = 30;  // beyond what the list holds: nothing is selected
    BaDevice* device = Open();
    PsDeviceSelectDialog(device, nullptr);
    ASSERT_EQ(gDialogsSeen.size(), 1u);
    EXPECT_EQ(gDialogsSeen[0].itemCount, psDIALOGMAXDRIVERS);
    EXPECT_EQ(gDialogsSeen[0].currentItem, -1);
    EXPECT_EQ(fake->Count(baDEVICEGETDRIVERINFO), psDIALOGMAXDRIVERS);
    EXPECT_EQ(gItemsSeen[0][5], std::string(baDEVICEDRIVERINFOSIZE - 1, 'd'));
}

// With no runner set and no display nothing can be picked, yet a set request is still sent, with
// the device's own driver 2.
TEST_F(DriverChoiceTest, DefaultRunnerWithoutADisplayKeepsTheChoice) {
    PsSetDeviceDialogRunner(nullptr);
    fake->drivers = {"A", "B", "C"};
    fake->driver = 2;
    BaDevice* device = Open();
    PsDeviceSelectDialog(device, nullptr);
    EXPECT_EQ(fake->Values(baDEVICESETDRIVER), std::vector<intptr_t>{2});
}

// ---------------------------------------------------------------- start and stop

std::vector<std::string> gOrder;
std::vector<int32_t> gExitCodes;
int gMainRuns = 0;
kvtest::FakeDevice* gFake = nullptr;

// Takes the place of the exit function and returns, so the test process goes on after PsExit.
void RecordExit(int32_t code) {
    gExitCodes.push_back(code);
}

int ReadSettings() {
    gOrder.push_back("settings");
    PiSetLanguage(2);
    return 1;
}

// Runs inside PsWinMain and checks what must be ready by then: the device started, the window and
// instance present, the settings applied and the stub event handler in place. It returns 0, and
// the start test expects 0 both from PsWinMain and in gExitCodes.
int ApplicationMain(int argc, char** argv) {
    ++gMainRuns;
    // The sound device was opened on the way, with the window.
    if (snGDeviceOpen == snDEVICEOPEN) gOrder.push_back("sound open");
    gOrder.push_back("main");
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(argv, nullptr);
    PsShellState* shell = _psShellState();
    EXPECT_EQ(shell->started, 1);
    EXPECT_EQ(shell->active, 1);
    EXPECT_NE(shell->device, nullptr);
    EXPECT_NE(PiGetWindow(), nullptr);
    EXPECT_NE(HwWindowGetSdl(PiGetWindow()), nullptr);
    EXPECT_NE(PiGetInstance(), nullptr);
    EXPECT_EQ(PiGetEventHandler(), PiEventStubHandler);
    EXPECT_EQ(BaDeviceIsStarted(), 1);
    EXPECT_EQ(PiGetLanguage(), 2);
    if (gFake) {
        EXPECT_EQ(gFake->Count(baDEVICESTART), 1);
    }
    // The engine's messages reach the debug output.
    gDebug.clear();
    gDebugMessages = 0;
    HwDebugSetSink(CollectDebug);
    BaDebugPrint(BaDebugHandlerGet(4), "frame %d", 3);
    HwDebugSetSink(nullptr);
    EXPECT_EQ(gDebug, "MIRU: frame 3\n");
    EXPECT_EQ(gDebugMessages, 1) << "one message, one line";
    // The player closes the window: the pump says stop.
    HwPostMessage(PiGetWindow(), hwMSG_CLOSE, 0, 0);
    int rounds = 0;
    // The posted close is only seen by pumping. The round limit turns a pump that never says stop
    // into a failed check instead of an endless loop.
    while (PiPumpMessages() && ++rounds < 100) {}
    EXPECT_LT(rounds, 100);
    return 0;
}

// Every start runs here, one after the other: they share the lock file of
// the program folder.
TEST(ShellStartTest, SecondCopyHeadlessStartAndStopAndDisplayFailure) {
    gOrder.clear();
    gExitCodes.clear();
    gMainRuns = 0;
    PsSetExitFunction(RecordExit);
    const PsApplication application{ApplicationMain, ReadSettings};
    PsSetServices(nullptr);

    // Another copy holds the lock: the message, 0, nothing else done.
    {
        // Holding the lock in this same process is enough to refuse the start below; hwLOCKTAKEN
        // means the take succeeded.
        HwInstanceLock* other = nullptr;
        ASSERT_EQ(HwInstanceLockTake(PiGetProgramDir(), "kestova.lock", &other), hwLOCKTAKEN);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(PsWinMain(&application), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Kestova: Error: A copy of this program is already running\n");
        HwInstanceLockRelease(other);
        EXPECT_EQ(gMainRuns, 0);
        EXPECT_TRUE(gOrder.empty());
        EXPECT_EQ(PiGetWindow(), nullptr);
        EXPECT_TRUE(gExitCodes.empty());
    }

    // A headless start and stop.
    {
        gFake = &kvtest::FakeDeviceInstall();
        gOrder.clear();
        EXPECT_EQ(PsWinMain(&application), 0);
        EXPECT_EQ(gMainRuns, 1);
        EXPECT_EQ(gExitCodes, std::vector<int32_t>{0});
        const std::vector<std::string> order = {"settings", "sound open", "main"};
        EXPECT_EQ(gOrder, order);
        EXPECT_EQ(snGDeviceOpen, 0u);  // and closed at the exit
        EXPECT_EQ(gFake->Count(baDEVICEOPEN), 1);
        EXPECT_EQ(gFake->Count(baDEVICESTOP), 1);
        EXPECT_EQ(gFake->Count(baDEVICECLOSE), 1);
        EXPECT_EQ(BaDeviceGetCurrent(), nullptr);
        EXPECT_EQ(PiGetWindow(), nullptr);
        EXPECT_EQ(_psShellState()->device, nullptr);
        EXPECT_EQ(_psShellState()->quit, 1);
        // The lock was given back.
        HwInstanceLock* again = nullptr;
        EXPECT_EQ(HwInstanceLockTake(PiGetProgramDir(), "kestova.lock", &again), hwLOCKTAKEN);
        HwInstanceLockRelease(again);
        // With the provider gone the next block has no display device to open.
        kvtest::FakeDeviceRemove();
        gFake = nullptr;
    }

    // No display device: the message box and -1.
    {
        gExitCodes.clear();
        gMainRuns = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(PsWinMain(&application), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Program Aborted: Unable to start the display device.\n"
                  "Check that the video card is correctly installed.\n");
        EXPECT_EQ(gMainRuns, 0);
        EXPECT_EQ(_psShellState()->started, 0);
        // What the process end would do.
        PsExit(1);
        // Holds one entry, so PsWinMain itself did not call the exit function on this failure.
        EXPECT_EQ(gExitCodes, std::vector<int32_t>{1});
        BaEngineStop();
    }

    // A device that does not start is closed again.
    {
        FakeDevice& fake = kvtest::FakeDeviceInstall();
        // Open succeeds and start is refused, so the shell has a device to give back before it
        // answers -1.
        fake.startAnswer = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(PsWinMain(&application), -1);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(fake.Count(baDEVICECLOSE), 1);
        EXPECT_EQ(BaDeviceGetCurrent(), nullptr);
        PsExit(1);
        BaEngineStop();
        kvtest::FakeDeviceRemove();
    }

    // Puts the hooks back, because they are process-wide and would otherwise stay in force for
    // later tests.
    PsSetServices(nullptr);
    PsSetExitFunction(nullptr);
    PiSetEventHandler(nullptr);
    PiSetLanguage(0);
}

}  // namespace
