// The whole program on the kit's sample data, played with key events alone:
// the title, the name (ANA), the rider, the main screen, arcade, the course,
// the bike and the gearbox, the loading screen and a race on meadow in which
// the bike stands until its time runs out; the results and the end-race
// menu, whose Quit brings the menus back on the main screen; Escape and the
// quit question's first button end the program, which writes its settings
// and progress files.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/testing/temp_folder.h"
#include "frontend/frontend_seams.h"
#include "frontend/menus/menucore.h"
#include "frontend/menus/menuopen.h"
#include "host/window/window.h"
#include "platform/d3d/d3d.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"
#include "race/ai/ai.h"
#include "race/bike/bike_seams.h"
#include "race/camera/camera.h"
#include "race/controls/controls.h"
#include "race/game/game_seams.h"
#include "world/effects/nametags.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/game/game_state.h"
#include "race/net/network.h"
#include "race/physics/dynamics.h"
#include "tools/bikes/samplebike.h"
#include "tools/feedback/feedback.h"
#include "tools/frontend/menu3ddata.h"
#include "tools/frontend/overlaysdata.h"
#include "tools/frontend/recordsdata.h"
#include "tools/intro/patfile.h"
#include "tools/kit/engine.h"
#include "tools/riders/samplerider.h"
#include "tools/sound/racesounds.h"
#include "tools/track/sampletrack.h"
#include "tools/track/trackdata.h"
#include "tools/ui/uidata.h"
#include "ui/ui_seams.h"
#include "world/world_seams.h"

namespace {

std::string gRoot;

int readInstall() { return _zrInstallIniReadFrom(gRoot.c_str()); }
int gameMain(int, char**) { return ZrMain(0, nullptr); }
void noExit(int32_t) {}

// The program's records as they were before it ran.
ZrGlobals gSavedGlobals;
KvGameData gSavedGameData;
KvPlayerSettings gSavedPlayer;
void programSave() {
    gSavedGlobals = _zrgGGlobals;
    gSavedGameData = gdGCurrentGameData;
    gSavedPlayer = psGPlayerSettings;
}

// The program's modules go back out of the seams, and the program folder
// back to the executable's, for the tests that follow.
void programReset() {
    PsSetExitFunction(nullptr);
    _piSetProgramDir(nullptr);
    ZrFileHooksRemove();
    ZrMemoryHookRemove();
    ZrFileErrorReportSet(0);
    ZrMainSetFailurePlatform(nullptr);
    ZrFailurePlatformSet(nullptr);
    PiSetEventHandler(nullptr);
    _psShellState()->quit = 0;
    _zrgGGlobals = gSavedGlobals;
    gdGCurrentGameData = gSavedGameData;
    psGPlayerSettings = gSavedPlayer;
    ZrAppSeamsReset();
    ZrGameSeamsReset();
    ZrBikeSeamsReset();
    ZrCameraSeamsReset();
    KvControlsSeamsReset();
    KvNameTagRaceSeamsReset();
}

// ---------------------------------------------------------------- the player

void pushKey(SDL_Scancode code, uint32_t type) {
    SDL_Event event{};
    event.type = type;
    if (HwWindow* w = PiGetWindow()) event.key.windowID = SDL_GetWindowID(HwWindowGetSdl(w));
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    SDL_PushEvent(&event);
}

// One step of the play: the keys pressed once its screen (or race state)
// has been up for a few frames.
struct Step {
    int32_t screen;  // menu screen on top, or -1 for a race state
    uint32_t state;  // the race state waited for when screen is -1
    std::vector<SDL_Scancode> keys;
    int32_t hold;  // frames each key stays down
    int32_t wait = 8;  // frames before the first key
};

struct Player {
    std::vector<Step> steps;
    size_t step = 0;
    int32_t frames = 0;  // frames the step's condition has held
    size_t key = 0;
    int32_t down = 0;   // frames the current key has been down, 0 up
    std::set<int32_t> screensSeen;
    std::set<uint32_t> statesSeen;
    int32_t firstAfterRace = -2;  // the first menu screen after the race
    int32_t lastTop = -2;
    std::string nameAtRider;
    uint32_t raceFrames = 0;
    uint32_t totalFrames = 0;

    void frame(bool race) {
        ++totalFrames;
        if (totalFrames > 200000) {  // a play that is stuck ends the program
            _zrgGGlobals.bQuit = 1;
            _zrgGGlobals.bMenusExit = 1;
            return;
        }
        const int32_t top = race ? -1 : KvMenuTopScreen();
        const uint32_t state = ZrAppSeamsGet()->GameStateGet();
        static const bool trace = std::getenv("KV_PLAY_TRACE") != nullptr;
        if (trace && (totalFrames % 50 == 0 || (race && state == kvGAMESTATEENDRACEMENU && totalFrames % 5 == 0)))
            std::fprintf(stderr, "[play] frame %u %s top %d state %u step %zu t %u key %zu down %d handler %d\n", totalFrames,
                         race ? "race" : "menu", top, state, step, HwTimeMs(), key, down,
                         PiKeyboardTest(piKEYDOWN, 3) * 10 + PiKeyboardTest(piKEYENTER, 3));
        if (race) {
            lastTop = -1;
            ++raceFrames;
            statesSeen.insert(state);
        } else {
            screensSeen.insert(top);
            if (lastTop == -1) firstAfterRace = top;
            if (top == kvSCREENRIDER && nameAtRider.empty()) nameAtRider = psGPlayerSettings.sName;
            lastTop = top;
        }
        if (step >= steps.size()) return;
        const Step& s = steps[step];
        const bool holds = s.screen >= 0 ? (!race && top == s.screen) : (race && state == s.state);
        if (!holds && key == 0 && down == 0) {
            frames = 0;
            return;
        }
        if (++frames < s.wait) return;  // the screen has slid in
        if (key < s.keys.size()) {
            if (down == 0) {
                pushKey(s.keys[key], SDL_KEYDOWN);
                down = 1;
            } else if (++down > s.hold) {
                pushKey(s.keys[key], SDL_KEYUP);
                down = 0;
                frames = 4;  // a few frames between keys
                if (++key == s.keys.size()) {
                    ++step;
                    key = 0;
                    frames = 0;
                }
            }
        }
    }
};
Player gPlayer;

// A menu frame ends with the menus' camera raster shown, a flip of the
// device: the player looks at the screens then. The device's request word
// is watched from the engine's start (the device provider) to the end of
// the play.
BaDeviceRequestFunction gDeviceRequest = nullptr;
uint32_t watchedRequest(int32_t request, void* a, void* b, intptr_t c) {
    const uint32_t result = gDeviceRequest(request, a, b, c);
    if (request == baDEVICEFLIP && _kvMenuState()->camera && _kvMenuState()->depth > 0) gPlayer.frame(false);
    return result;
}
BaDevice* watchedDevice() {
    BaDevice* device = D3DGetDevice();
    if (device && device->Request != watchedRequest) {
        gDeviceRequest = device->Request;
        device->Request = watchedRequest;
    }
    return device;
}
void unwatchDevice() {
    BaDevice* device = D3DGetDevice();
    if (device && device->Request == watchedRequest) device->Request = gDeviceRequest;
}
void (*gOverlaysUpdate)() = nullptr;
void raceFrame() {
    gOverlaysUpdate();
    gPlayer.frame(true);
}

bool writeKitData(const std::string& root, const char** error) {
    for (const char* sub : {"tracks", "bikes", "riders", "common", "uidata/riders"})
        std::filesystem::create_directories(root + sub);
    return KtSampleTrackWriteArchive(root.c_str(), ktSAMPLETRACKNAME, nullptr, error) &&
           KtSampleBikeWriteArchive(root.c_str(), error) && KtSecondBikeWriteArchive(root.c_str(), error) &&
           KtSampleRiderWriteData(root.c_str(), error) && KtSecondRiderWriteArchive(root.c_str(), error) &&
           KtMenu3dDataWrite(root.c_str(), error) && KtFeedbackProjectWrite(root.c_str(), error) &&
           KtUiDataWrite(root.c_str(), error) && KtRaceSoundsWrite(root.c_str(), error) &&
           KtRecordsDataWrite(root.c_str(), error) && KtOverlaysDataWrite(root.c_str(), error) &&
           KtIntroDataWrite(root.c_str(), error);
}

// The program's folder in the test's own: the kit's data written into it on
// a headless engine, the program to run headless too.
::testing::AssertionResult programFolder(const TempFolder& folder) {
    if (!folder.ok()) return ::testing::AssertionFailure() << "no folder";
    gRoot = folder.path() + "/";
    setenv("KESTOVA_VIDEO", "headless", 1);
    if (KtEngineStart(ktDISPLAYHEADLESS) != 1) return ::testing::AssertionFailure() << "no engine";
    const char* error = nullptr;
    const bool written = writeKitData(gRoot, &error);
    KtEngineStop();
    if (!written) return ::testing::AssertionFailure() << (error ? error : "the kit's data not written");
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(PlayThrough, TheGameIsPlayedWithTheKeyboardFromTheTitleToTheQuit) {
    TempFolder folder;
    ASSERT_TRUE(programFolder(folder));
    std::filesystem::remove(gRoot + "menudata.ini");
    _piSetProgramDir(gRoot.c_str());  // the single-instance lock lives in the test's folder
    programSave();

    const std::vector<SDL_Scancode> typeAna = {SDL_SCANCODE_UP,        SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE,
                                               SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE,
                                               SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE,
                                               SDL_SCANCODE_A,         SDL_SCANCODE_N,         SDL_SCANCODE_A,
                                               SDL_SCANCODE_DOWN,      SDL_SCANCODE_RETURN};
    _kvMenusFirstVisitReset();
    gPlayer = Player{};
    gPlayer.steps = {
        {kvSCREENTITLE, 0, {SDL_SCANCODE_RETURN}, 2},
        {kvSCREENNAME, 0, typeAna, 2},
        {kvSCREENRIDER, 0, {SDL_SCANCODE_RETURN}, 2},
        {kvSCREENMAIN, 0, {SDL_SCANCODE_RETURN}, 2},  // arcade has the focus
        {kvSCREENCOURSE, 0, {SDL_SCANCODE_RETURN}, 2},
        {kvSCREENBIKE, 0, {SDL_SCANCODE_RETURN}, 2},
        {kvSCREENTRANS, 0, {SDL_SCANCODE_RETURN}, 2},
        // The end-race menu: restart, replay, high scores, quit; the down
        // arrow moves on, Enter chooses.
        {-1, kvGAMESTATEENDRACEMENU,
         {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN}, 3, 30},
        {kvSCREENMAIN, 0, {SDL_SCANCODE_ESCAPE}, 2},
        {kvSCREENDLGBUT2, 0, {SDL_SCANCODE_RETURN}, 2},
    };
    // The quit question sits over the main screen: its bar is the top screen
    // while the dialogue is open.

    BaDeviceSetProvider(watchedDevice);
    KvProgramModulesInstall();
    gOverlaysUpdate = ZrAppSeamsGet()->OverlaysUpdate;
    ZrAppSeamsGet()->OverlaysUpdate = raceFrame;
    PsSetExitFunction(noExit);
    const PsApplication application = {gameMain, readInstall};
    PsWinMain(&application);
    unwatchDevice();
    BaDeviceSetProvider(D3DGetDevice);
    const std::string track = gdGCurrentGameData.sTrackName;
    programReset();

    EXPECT_EQ(gPlayer.step, gPlayer.steps.size()) << "the play stopped at step " << gPlayer.step;
    for (int32_t screen : {kvSCREENTITLE, kvSCREENNAME, kvSCREENRIDER, kvSCREENMAIN, kvSCREENCOURSE, kvSCREENBIKE,
                           kvSCREENTRANS, kvSCREENLOADING})
        EXPECT_TRUE(gPlayer.screensSeen.count(screen)) << "screen " << screen;
    EXPECT_EQ(gPlayer.nameAtRider, "ANA");
    for (uint32_t state : {kvGAMESTATENORMAL, kvGAMESTATEPOSTRACE, kvGAMESTATEENDRACEMENU})
        EXPECT_TRUE(gPlayer.statesSeen.count(state)) << "state " << state;
    EXPECT_EQ(gPlayer.firstAfterRace, kvSCREENMAIN);
    EXPECT_EQ(track, "meadow");
    EXPECT_TRUE(std::filesystem::exists(gRoot + "menudata.ini"));
    EXPECT_TRUE(std::filesystem::exists(gRoot + "misc/database.ddb"));
    std::ifstream ini(gRoot + "menudata.ini");
    std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("PlayerName=ANA\r\n"), std::string::npos);
    EXPECT_NE(text.find("FirstRun=False"), std::string::npos);
}

// Each step of the menus' open failing in turn: the open gives up at once,
// the close takes down what was made, and the program ends (its settings
// written) with nothing left behind.
TEST(PlayThrough, AMenuOpenThatFailsAtAnyStepEndsTheProgramCleanly) {
    TempFolder folder;
    ASSERT_TRUE(programFolder(folder));
    _piSetProgramDir(gRoot.c_str());
    programSave();
    BaDeviceSetProvider(D3DGetDevice);
    KvProgramModulesInstall();
    PsSetExitFunction(noExit);
    for (int32_t step : {1, 3, 6, 7, 8, 13, 18, 20, 22}) {
        std::filesystem::remove(gRoot + "menudata.ini");
        _kvMenusOpenFailAt(step);
        _kvMenusFirstVisitReset();
        _zrgGGlobals.bQuit = 0;
        const PsApplication application = {gameMain, readInstall};
        PsWinMain(&application);
        EXPECT_EQ(_zrgGGlobals.bQuit, 1u) << "step " << step;
        EXPECT_EQ(_kvMenuState()->camera, nullptr) << "step " << step;
        for (UiObj* root : _kvMenuState()->roots) EXPECT_EQ(root, nullptr) << "step " << step;
        EXPECT_EQ(KvMenusGetBanner(), nullptr) << "step " << step;
        EXPECT_EQ(UiIsOpen(), 0) << "step " << step;
        EXPECT_TRUE(std::filesystem::exists(gRoot + "menudata.ini")) << "step " << step;
    }
    _kvMenusOpenFailAt(0);
    _kvMenusFirstVisitReset();
    programReset();
}
