/*
 * Supplies the recording seams, the recording failure platform and the in-memory device that the
 * application tests run on. The seam functions are lambdas without captures, so they share the
 * global gRecord: they append to its log and read from it the answers that a test has set. A test
 * installs the seams first, since that empties the record, then sets its answers and runs the
 * code. The device works the same way through gDevice and gBlock, so only one MemoryDevice can be
 * in use at a time.
 */
#include "race/app/testing/app_testing.h"

#include <cstring>

#include "race/app/globals.h"
#include "race/game/game_state.h"

namespace kvtest {

namespace {

AppRecord gRecord;

void note(const std::string& what) { gRecord.log.push_back(what); }
// The call is logged before the answer is chosen, so a failing opener appears in the log as well.
// An empty failing string matches no name.
int opened(const char* name) {
    note(name);
    return gRecord.failing == name ? 0 : 1;
}
// A frame handler only sets the pending state; it comes into force when GameStateApply runs. A
// handler without an entry in nextState asks for unloading, so a game loop ends by default.
void frame(const char* name) {
    note(name);
    auto it = gRecord.nextState.find(name);
    gRecord.pendingState = it == gRecord.nextState.end() ? kvGAMESTATEUNLOADING : it->second;
}

// ---------------------------------------------------------------- device

MemoryDevice* gDevice = nullptr;
BaDevice gBlock;

uint32_t deviceRequest(int32_t request, void* a, void*, intptr_t) {
    switch (request) {
    case baDEVICEREGISTER:
        std::memcpy(a, &gBlock, sizeof gBlock);
        return 1;
    case baDEVICEOPEN:
    case baDEVICECLOSE:
    case baDEVICEGETFUNCTIONS:
        return 1;
    case baDEVICEGETTEXTUREMEMORY:
        // The amount is written only when the request succeeds, so a failed request leaves the
        // caller's variable as it was.
        if (gDevice->textureMemoryAnswer) *static_cast<uint32_t*>(a) = gDevice->textureMemory;
        return gDevice->textureMemoryAnswer;
    default:
        return 0;
    }
}

int deviceRenderStateSet(int32_t state, intptr_t value) {
    if (state == baRENDERSTATEMIPMAPBIAS) {
        // For this state the value is the address of a float. It is read at once, because the
        // caller's variable may be a local one.
        gDevice->biasSeen = *reinterpret_cast<const float*>(value);
        return gDevice->acceptMipmapBias;
    }
    gDevice->states[state] = value;
    return 1;
}

BaDevice* provide() { return &gBlock; }

}  // namespace

AppRecord& appRecord() { return gRecord; }

// #entry turns the seam's name into the logged text, so the log and AppRecord::failing use the
// same spelling as the structure member.
#define OPENER(entry) s->entry = [] { return opened(#entry); }
#define CLOSER(entry) s->entry = [] { note(#entry); }

void InstallRecordingSeams() {
    // The record is replaced whole, so answers set before this call are lost.
    gRecord = AppRecord{};
    // Entries that are not assigned below stay as ZrAppSeamsReset leaves them.
    ZrAppSeamsReset();
    ZrAppSeams* s = ZrAppSeamsGet();
    OPENER(RendererOpen);
    OPENER(ScreenQuadOpen);
    CLOSER(ScreenQuadClose);
    OPENER(TexDictionaryOpen);
    CLOSER(TexDictionaryClose);
    OPENER(BikeDescOpen);
    CLOSER(BikeDescClose);
    OPENER(RiderDescOpen);
    CLOSER(RiderDescClose);
    OPENER(TrackDescOpen);
    CLOSER(TrackDescClose);
    OPENER(CommonDatabaseOpen);
    CLOSER(CommonDatabaseClose);
    OPENER(AnimationOpen);
    CLOSER(AnimationClose);
    s->TrackDescGetMusicTrack = [](ZrTrackDesc*) { return int32_t(11); };
    OPENER(MenusDataOpen);
    CLOSER(MenusDataClose);
    s->MenusGetRunMode = [] { return gRecord.runMode; };
    s->MenusGetForceFeedbackOn = [] { return gRecord.forceFeedbackOn; };
    s->MenusSetForceFeedbackOn = [](uint32_t on) {
        note("MenusSetForceFeedbackOn:" + std::to_string(on));
        gRecord.forceFeedbackOn = on;
    };
    s->MenusGetForceFeedbackStrength = [] { return 0.75f; };
    OPENER(OverlayBusyOpen);
    CLOSER(OverlayBusyClose);
    CLOSER(OverlayBusyClear);
    CLOSER(OverlayBusyStart);
    CLOSER(OverlayBusyStop);
    // A null text is replaced, because a std::string must not be built from a null pointer. The
    // "~" marks trace lines for the filters below.
    s->OverlayBusyTick = [](const char* text) { note(std::string("~") + (text ? text : "(null)")); };
    OPENER(StringResourcesOpen);
    CLOSER(StringResourcesClose);
    OPENER(MedalsAppOpen);
    CLOSER(MedalsAppClose);
    s->RewardOpen = [](const char* name) {
        note(std::string("RewardOpen:") + name);
        return gRecord.failing == "RewardOpen" ? 0 : 1;
    };
    CLOSER(RewardClose);
    CLOSER(IntroLogosPlay);
    CLOSER(ExitLogosPlay);
    OPENER(MenusOpen);
    s->MenusRun = [] {
        note("MenusRun");
        // The count goes up before the comparison, so the default of 1 sets quit during the first
        // run.
        if (++gRecord.menusRuns >= gRecord.menusRunsBeforeQuit) _zrgGGlobals.bQuit = 1;
    };
    CLOSER(MenusClose);
    OPENER(NetworkAppOpen);
    CLOSER(NetworkAppClose);
    OPENER(BikeFFOpen);
    s->BikeFFSetStrength = [](float strength) {
        // The strength is logged in whole hundredths: 0.75 becomes "75".
        note("BikeFFSetStrength:" + std::to_string(int(strength * 100)));
    };
    CLOSER(BikeFFClose);
    s->ControlsMouseEvent = [](int32_t event, void*, void*, int32_t value) {
        note("ControlsMouseEvent:" + std::to_string(event) + ":" + std::to_string(value));
    };
    CLOSER(ControlsSuspend);
    CLOSER(ControlsResume);
    s->GameStateSet = [](uint32_t state) {
        note("GameStateSet:" + std::to_string(state));
        gRecord.pendingState = state;
    };
    s->GameStateApply = [] { gdGCurrentGameData.gsGameState = gRecord.pendingState; };
    s->GameStateGet = [] { return gdGCurrentGameData.gsGameState; };
    s->GameOpen = [] {
        // A failed open is counted too, but only a successful one changes the game state.
        const int ok = opened("GameOpen");
        ++gRecord.gameOpens;
        // Equality is tested, so the default of -1 never matches the count, which starts at 1.
        if (gRecord.gameOpens == gRecord.gameOpensBeforeQuit) _zrgGGlobals.bQuit = 1;
        if (ok) gdGCurrentGameData.gsGameState = gRecord.pendingState = gRecord.openState;
        return ok;
    };
    CLOSER(GameClose);
    s->RaceStartFrame = [] { frame("RaceStartFrame"); };
    s->GameFrame = [] { frame("GameFrame"); };
    s->WaitingFrame = [] { frame("WaitingFrame"); };
    s->RacingFrame = [] { frame("RacingFrame"); };
    s->NetworkPostRaceFrame = [] { frame("NetworkPostRaceFrame"); };
    s->PostRaceFrame = [] { frame("PostRaceFrame"); };
    s->RaceCloseFrame = [] { frame("RaceCloseFrame"); };
    s->HelpFrame = [] { frame("HelpFrame"); };
    s->MarketingDemoOpen = [] {
        // The reporting flag is logged with the call, so a test can see its value at that moment.
        note("MarketingDemoOpen:report " + std::to_string(ZrFileErrorReportGet()));
        return gRecord.failing == "MarketingDemoOpen" ? 0 : 1;
    };
    CLOSER(MarketingDemoEnter);
    CLOSER(MarketingDemoUpdate);
    CLOSER(MarketingDemoClose);
    s->ProfileRun = [](int32_t automatic) { note("ProfileRun:" + std::to_string(automatic)); };
    CLOSER(RetailDemoRun);
}

#undef OPENER
#undef CLOSER

void InstallRecordingPlatform() {
    // Static, because the address is stored beyond this call.
    static const ZrFailurePlatform platform = {
        [](const char* text, const char* caption) { note(std::string("box:") + caption + ":" + text); },
        [] { return int32_t(0); },
        [](int32_t code) { note("exit:" + std::to_string(code)); },
    };
    ZrMainSetFailurePlatform(&platform);
    ZrFailurePlatformSet(&platform);
}

std::vector<std::string> CallsOnly() {
    std::vector<std::string> out;
    for (const std::string& s : gRecord.log)
        if (s[0] != '~') out.push_back(s);
    return out;
}

std::vector<std::string> CallsAndSteps() {
    std::vector<std::string> out;
    for (const std::string& s : gRecord.log) {
        // A step is a trace line with some text between "~" and the closing dots: "~Menus..." is
        // kept, while "~..." with its four characters is not.
        const bool step = s.size() > 4 && s[0] == '~' && s.compare(s.size() - 3, 3, "...") == 0;
        if (s[0] != '~' || step) out.push_back(s);
    }
    return out;
}

// ---------------------------------------------------------------- device

MemoryDevice::MemoryDevice() {
    // gDevice and the block are filled before BaDeviceOpen, because opening calls back into
    // deviceRequest.
    gDevice = this;
    gBlock = BaDevice{};
    gBlock.kind = 77;
    gBlock.gamma = 1.0f;
    gBlock.Request = deviceRequest;
    gBlock.RenderStateSet = deviceRenderStateSet;
    BaDeviceSetProvider(provide);
    opened_ = BaDeviceOpen(0, nullptr, nullptr, 0) != nullptr;
}

MemoryDevice::~MemoryDevice() {
    // The device is closed while its provider is still set. gDevice is cleared last, since the
    // callbacks read through it without a check.
    if (opened_) BaDeviceClose(BaDeviceGetCurrent());
    BaDeviceSetProvider(nullptr);
    gDevice = nullptr;
}

}  // namespace kvtest
