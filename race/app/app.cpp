// The application main, the open and close lists, the run loop and the
// message helpers.
#include "race/app/app.h"

#include <cstdio>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/pipeline/pipeline.h"
#include "engine/splines/splines.h"
#include "host/window/window.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"
#include "platform/sound/sound.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/game/game_state.h"

const char* const zrAPPCAPTION = "Kestova";

namespace {

// Fetches the table afresh on each call and dereferences it unchecked, so a table must be in place
// before the first use.
ZrAppSeams& seams() { return *ZrAppSeamsGet(); }

int32_t gRunMode = zrRUNMODENORMAL;

// ---------------------------------------------------------------- failure platform

void platformMessageBox(const char* text, const char* caption) {
    HwMessageBox(PiGetWindow(), text, caption, hwMB_STOP);
}

constexpr ZrFailurePlatform kShellPlatform = {platformMessageBox, PiGetLanguage, PsExit};
// ZrMain hands this object's address to ZrFailurePlatformSet, and static storage keeps that
// address valid for the whole run.
ZrFailurePlatform gMainPlatform = kShellPlatform;

// ---------------------------------------------------------------- traced steps

// "%s..." with the trace text, the opener, then "...OK"; on failure the
// message box "...Failed" and 0.
int traced(const char* trace, int (*open)()) {
    // A trace text of up to 156 characters fits whole with its three dots and the terminator;
    // snprintf cuts a longer one short.
    char text[160];
    std::snprintf(text, sizeof text, "%s...", trace);
    ZrDebugMessage(text);
    if (!open()) {
        // ZrMessageBox sends its text through ZrDebugMessage as well, so a failed step ticks the
        // loading screen twice, just as a successful one does.
        ZrMessageBox("...Failed");
        return 0;
    }
    ZrDebugMessage("...OK");
    return 1;
}

// Closers give no result, so there is one message before the call and neither "...OK" nor a
// failure box after it.
void tracedClose(const char* trace, void (*close)()) {
    char text[160];
    std::snprintf(text, sizeof text, "%s...", trace);
    ZrDebugMessage(text);
    close();
}

// Calls the game's handler directly, whatever handler is installed. The timer, mouse and keyboard
// switches have no case there and go on to PiEventDefaultHandler.
int32_t sendEvent(int32_t event) { return ZrAppEventHandler(event, nullptr, nullptr, 0); }

// Asks the menus each time, so the answer can change between two calls in the run loop. The mode
// tested is the menus' own, not gRunMode, although zrRUNMODERETAILDEMO is also 3. Once unavailable
// is true the menus are not asked at all.
bool marketingMode(bool unavailable) {
    return !unavailable && seams().MenusGetRunMode() == 3;
}

// One frame of the race, by the current game state.
void runStateFrame(uint32_t state) {
    ZrAppSeams& s = seams();
    switch (state) {
    case kvGAMESTATERACEOPEN: s.RaceStartFrame(); return;
    case kvGAMESTATEPRERACEFLYBY:
    case kvGAMESTATECOUNTDOWN:
    case kvGAMESTATEMIDRACEMENU:
    case kvGAMESTATEENDRACEMENU:
    case kvGAMESTATEHIGHSCORES: s.GameFrame(); return;
    case kvGAMESTATEWAITINGTOSTART: s.WaitingFrame(); return;
    case kvGAMESTATENORMAL: s.RacingFrame(); return;
    case kvGAMESTATENETWORKPOSTRACE: s.NetworkPostRaceFrame(); return;
    case kvGAMESTATEPOSTRACE: s.PostRaceFrame(); return;
    case kvGAMESTATERACECLOSE: s.RaceCloseFrame(); return;
    case kvGAMESTATEHELP: s.HelpFrame(); return;
    // An unhandled state is reported and the next one requested, so the run loop walks upward one
    // state per frame until it meets a handled state or reaches kvGAMESTATEUNLOADING, instead of
    // staying stuck.
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Error - unexpected game state %i", int(state));
        ZrDebugMessage(text);
        s.GameStateSet(state + 1);
        return;
    }
    }
}

}  // namespace

// ---------------------------------------------------------------- messages

void ZrDebugMessage(const char* text) { seams().OverlayBusyTick(text); }

void ZrMessageBox(const char* text) {
    ZrDebugMessage(text);
    ZrFailurePlatformGet()->MessageBox(text ? text : "", zrAPPCAPTION);
}

uint32_t ZrGetQuitFlag() { return _zrgGGlobals.bQuit; }

int32_t ZrGetRunMode() { return gRunMode; }

// The struct is copied, so the caller's object need not outlive the call.
void ZrMainSetFailurePlatform(const ZrFailurePlatform* platform) {
    gMainPlatform = platform ? *platform : kShellPlatform;
}

// ---------------------------------------------------------------- main

int ZrMain(int argc, char** argv) {
    gRunMode = zrRUNMODENORMAL;
    // The count must be exactly 2: "-profile -retaildemo" gives argc 3, neither switch is looked
    // at and the mode stays normal.
    if (argc == 2 && argv && argv[1]) {
        if (std::strcmp(argv[1], "-profile") == 0) gRunMode = zrRUNMODEPROFILE;
        if (std::strcmp(argv[1], "-autoprofile") == 0) gRunMode = zrRUNMODEAUTOPROFILE;
        if (std::strcmp(argv[1], "-retaildemo") == 0) gRunMode = zrRUNMODERETAILDEMO;
    }

    // The hooks go in before the renderer and both open lists, so that these already run under
    // them. The file and memory hooks come out in reverse order at the very end, after the last
    // closer.
    ZrFailurePlatformSet(&gMainPlatform);
    ZrMemoryHookInstall();
    ZrFileHooksInstall();
    ZrFileErrorReportSet(1);

    seams().RendererOpen();
    BaFpuSetPrecision(baFPUPRECISIONSINGLE);
    BaFpuSetRounding(baFPUROUNDDOWN);

    _zrgGGlobals.bQuit = 0;
    // A failed open does not leave ZrMain early. It sets the quit flag, ZrAppRun then returns at
    // once, and the close lists below still run. The flag is set after ZrAppOpen returns because
    // ZrAppOpen clears it itself.
    if (ZrAppOpen()) {
        if (gRunMode == zrRUNMODENORMAL) seams().IntroLogosPlay();
        if (!ZrAppDataOpen()) _zrgGGlobals.bQuit = 1;
    } else {
        _zrgGGlobals.bQuit = 1;
    }

    ZrTextureFiltersRead();

    switch (gRunMode) {
    case zrRUNMODEPROFILE: seams().ProfileRun(0); break;
    case zrRUNMODEAUTOPROFILE: seams().ProfileRun(1); break;
    case zrRUNMODERETAILDEMO: seams().RetailDemoRun(); break;
    default: ZrAppRun(); break;
    }

    SnDeviceClose();
    ZrAppDataClose();
    // The exit logos play between the two close lists, as the intro logos play between the two
    // open lists: the data is closed, but the screen quads and texture dictionaries are still
    // open.
    if (gRunMode == zrRUNMODENORMAL) seams().ExitLogosPlay();
    ZrAppClose();
    BaPipelineClose();
    ZrFileHooksRemove();
    ZrMemoryHookRemove();
    return 0;
}

// ---------------------------------------------------------------- open and close

int ZrAppOpen() {
    if (!seams().ScreenQuadOpen()) return 0;
    if (!seams().TexDictionaryOpen()) return 0;
    ZrSetMemoryClass();

    _zrgGGlobals.bSoundOpen = 0;
    _zrgGGlobals.bCDAudioOn = 0;
    _zrgGGlobals.bQuit = 0;
    _zrgGGlobals.bMenusExit = 0;
    _zrgGGlobals.bRenderMap = 1;
    _zrgGGlobals.bOffTrackCountDown = 1;
    _zrgGGlobals.bForceOnTrack = 1;

    if (!_zrOutputMsgHandlingOpen()) {
        PiDebugPrint("Error returned by _zrOutputMsgHandlingOpen\n");
        return 0;
    }

    // This must come before ZrAppDataOpen, whose joystick step sends its event through whatever
    // handler is installed at that moment.
    PiSetEventHandler(ZrAppEventHandler);
    sendEvent(piEVENTTIMERON);
    sendEvent(piEVENTMOUSEON);
    sendEvent(piEVENTKEYBOARDON);

    // The first failing step ends the list and leaves the earlier ones open; ZrMain still calls
    // ZrAppClose, which undoes them. The plain functions and the captureless lambdas both convert
    // to the function pointer that traced takes.
    if (!traced("BaSplineOpen()", BaSplineOpen)) return 0;
    if (!traced("PiKeyboardOpen()", PiKeyboardOpen)) return 0;
    if (!traced("KvMenusDataOpen()", [] { return seams().MenusDataOpen(); })) return 0;
    return 1;
}

int ZrAppDataOpen() {
    // The steps of ZrAppOpen, and the first message of this one, tick the overlay before it has
    // been opened, so OverlayBusyTick has to accept that.
    if (!traced("KvOverlayBusyOpen()", [] { return seams().OverlayBusyOpen(); })) return 0;
    seams().OverlayBusyClear();
    seams().OverlayBusyStart();
    if (!traced("KvStringResourcesOpen()", [] { return seams().StringResourcesOpen(); })) return 0;
    if (!traced("ZrBikeDescOpen()", [] { return seams().BikeDescOpen(); })) return 0;
    if (!traced("ZrRiderDescOpen()", [] { return seams().RiderDescOpen(); })) return 0;
    if (!traced("ZrTrackDescOpen()", [] { return seams().TrackDescOpen(); })) return 0;
    if (!traced("_zrJoystickOpen()", _zrJoystickOpen)) return 0;
    if (!traced("KvNetworkAppOpen()", [] { return seams().NetworkAppOpen(); })) return 0;
    if (!traced("KvMedalsAppOpen()", [] { return seams().MedalsAppOpen(); })) return 0;
    // Force feedback is optional, so its failure neither shows a box nor ends the list. Turning
    // the setting off also makes ZrAppDataClose skip BikeFFClose, since the close list tests the
    // same setting.
    if (seams().MenusGetForceFeedbackOn()) {
        if (seams().BikeFFOpen())
            seams().BikeFFSetStrength(seams().MenusGetForceFeedbackStrength());
        else
            seams().MenusSetForceFeedbackOn(0);
    }
    if (!traced("KvCommonDatabaseOpen()", [] { return seams().CommonDatabaseOpen(); })) return 0;
    if (!traced("KvAnimationOpen()", [] { return seams().AnimationOpen(); })) return 0;
    if (!traced("KvRewardOpen(psGPlayerSettings.sName)",
                [] { return seams().RewardOpen(psGPlayerSettings.sName); }))
        return 0;
    return 1;
}

void ZrAppDataClose() {
    tracedClose("KvMedalsAppClose()", [] { seams().MedalsAppClose(); });
    tracedClose("KvRewardClose()", [] { seams().RewardClose(); });
    tracedClose("KvCommonDatabaseClose()", [] { seams().CommonDatabaseClose(); });
    tracedClose("KvAnimationClose()", [] { seams().AnimationClose(); });
    if (seams().MenusGetForceFeedbackOn()) seams().BikeFFClose();
    tracedClose("KvNetworkAppClose()", [] { seams().NetworkAppClose(); });
    tracedClose("_zrJoystickClose()", _zrJoystickClose);
    tracedClose("ZrTrackDescClose()", [] { seams().TrackDescClose(); });
    tracedClose("ZrRiderDescClose()", [] { seams().RiderDescClose(); });
    tracedClose("ZrBikeDescClose()", [] { seams().BikeDescClose(); });
    tracedClose("KvStringResourcesClose()", [] { seams().StringResourcesClose(); });
    // The overlay goes last because each tracedClose above still ticks it.
    seams().OverlayBusyStop();
    tracedClose("KvOverlayBusyClose()", [] { seams().OverlayBusyClose(); });
}

void ZrAppClose() {
    tracedClose("KvMenusDataClose()", [] { seams().MenusDataClose(); });
    tracedClose("BaSplineClose()", [] { BaSplineClose(); });
    sendEvent(piEVENTKEYBOARDOFF);
    sendEvent(piEVENTMOUSEOFF);
    sendEvent(piEVENTTIMEROFF);
    PiKeyboardClose();
    seams().TexDictionaryClose();
    seams().ScreenQuadClose();
    PsDisplayUseMode(0, 0, 0, 0);
    // The error log closes last, so it is still open while the other closers run.
    _zrOutputMsgHandlingClose();
}

// ---------------------------------------------------------------- run loop

void ZrAppRun() {
    ZrAppSeams& s = seams();
    if (_zrgGGlobals.bQuit) return;
    // Set when the marketing script can't be had: the run goes on with the
    // menus instead of retrying it for ever.
    bool marketingUnavailable = false;

    // Each pass prepares with either the menus or the marketing script, then enters the race loop
    // below. In normal play that loop runs one race and breaks, which leads back to the menus.
    while (!_zrgGGlobals.bQuit) {
        if (!marketingMode(marketingUnavailable)) {
            s.GameStateSet(kvGAMESTATEMENUS);
            s.GameStateApply();
            // Menus that fail to open set the quit flag: MenusRun is skipped, MenusClose still
            // runs, and the race loop below opens no game.
            if (!s.MenusOpen()) _zrgGGlobals.bQuit = 1;
            if (!_zrgGGlobals.bQuit) s.MenusRun();
            s.MenusClose();
        } else {
            // The script is an optional file: a missing one is not fatal.
            const int report = ZrFileErrorReportGet();
            ZrFileErrorReportSet(0);
            const int opened = s.MarketingDemoOpen();
            // Puts back the saved setting rather than 1, so a caller that had reports off keeps
            // them off.
            ZrFileErrorReportSet(report);
            if (!opened) {
                ZrDebugMessage("Error - no marketing demo script: back to the menus\n");
                marketingUnavailable = true;
                continue;
            }
        }

        for (;;) {
            if (marketingMode(marketingUnavailable)) s.MarketingDemoEnter();
            if (!_zrgGGlobals.bQuit) {
                if (marketingMode(marketingUnavailable)) s.MarketingDemoUpdate();
                const int opened = s.GameOpen();
                if (opened) {
                    // Relies on the order of the state values: all states with a frame of their
                    // own must lie below kvGAMESTATEUNLOADING, and reaching it ends the race.
                    while (s.GameStateGet() < kvGAMESTATEUNLOADING) {
                        if (marketingMode(marketingUnavailable)) s.MarketingDemoUpdate();
                        // The state is read again here because MarketingDemoUpdate may have
                        // changed it since the loop test.
                        runStateFrame(s.GameStateGet());
                        s.GameStateApply();
                        if (_zrgGGlobals.bQuit) break;
                    }
                }
                // Runs even when GameOpen failed, so GameClose must cope with a game that is only
                // partly open.
                s.GameClose();
                // A marketing run whose races don't open would go round
                // without ever looking at the window: let a quit through.
                if (!opened && marketingMode(marketingUnavailable) && !PiPumpMessages())
                    _zrgGGlobals.bQuit = 1;
            }
            // A marketing run stays in this loop and goes from race to race without the menus; any
            // other run leaves after one.
            if (!marketingMode(marketingUnavailable)) break;
            if (_zrgGGlobals.bQuit) {
                s.MarketingDemoClose();
                break;
            }
        }
    }
}
