// The game's platform event handler, the focus handlers and the joysticks.
#include "platform/cdaudio/cdaudio.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/game/game_state.h"

int32_t ZrAppEventHandler(int32_t event, void* data, void* param, int32_t value) {
    switch (event) {
    case piEVENTLEFTBUTTONDOWN:
    case piEVENTLEFTBUTTONUP:
    case piEVENTRIGHTBUTTONDOWN:
    case piEVENTRIGHTBUTTONUP:
    case piEVENTMOUSEMOVE:
        ZrAppSeamsGet()->ControlsMouseEvent(event, data, param, value);
        return 1;
    case piEVENTKEYDOWN:
        PiKeyboardKeyDown(value);
        return 1;
    case piEVENTKEYUP:
        PiKeyboardKeyUp(value);
        return 1;
    case piEVENTJOYSTICKSTATE:
        // The state comes in param, not data, and the whole block is copied. A null param leaves
        // the previous state in place and still counts as handled.
        if (param) *PiJoystickGetState() = *static_cast<const PiJoystickState*>(param);
        return 1;
    case piEVENTFOCUSLOST:
        ZrAppFocusLost();
        return 1;
    case piEVENTFOCUSGAINED:
        ZrAppFocusGained();
        return 1;
    case piEVENTCDNOTIFY:
    case 158:
        return 1;
    default:
        return PiEventDefaultHandler(event, data, param, value);
    }
}

void ZrAppFocusLost() {
    ZrDebugMessage("Application Lost Focus\n");
    ZrAppSeamsGet()->ControlsSuspend();
    if (_zrgGGlobals.bCDAudioOn) CdStop();
}

namespace {

// The music files are optional: a missing one plays silence.
void playMusic(int32_t track, int32_t loop) {
    // Saves the report setting and restores it, so that only errors raised inside CdPlay are
    // silenced.
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    CdPlay(track, loop);
    ZrFileErrorReportSet(report);
}

}  // namespace

void ZrAppFocusGained() {
    ZrAppSeams& s = *ZrAppSeamsGet();
    ZrDebugMessage("Application Gained Focus\n");
    s.ControlsResume();
    if (!_zrgGGlobals.bCDAudioOn) return;
    // A nonzero forced track takes the place of the usual choice: with 4 forced, the menus play 4
    // instead of 6.
    const int32_t forced = _zrgGGlobals.nForceCDTrack;
    switch (s.GameStateGet()) {
    case kvGAMESTATEMENUS:
        playMusic(forced ? forced : 6, 1);
        return;
    case kvGAMESTATERACEOPEN:
    case kvGAMESTATEPRERACEFLYBY:
    case kvGAMESTATEWAITINGTOSTART:
    case kvGAMESTATECOUNTDOWN:
    case kvGAMESTATENORMAL:
    case kvGAMESTATEMIDRACEMENU:
    case kvGAMESTATEENDRACEMENU:
    case kvGAMESTATERACECLOSE:
    case kvGAMESTATEHIGHSCORES:
        // Without a forced track the current track names its music; with no current track either,
        // nothing is started.
        if (forced)
            playMusic(forced, 1);
        else if (_zrgGGlobals.tdCurrentTrack)
            playMusic(s.TrackDescGetMusicTrack(_zrgGGlobals.tdCurrentTrack), 1);
        return;
    // The remaining states start no music, even with a forced track: forced 2 in kvGAMESTATEHELP
    // stays silent.
    default:
        return;
    }
}

int _zrJoystickOpen() {
    // Asks the installed handler, which need not be ZrAppEventHandler. No handler means no
    // joysticks, and the result is 1 either way, so this step can't stop ZrAppDataOpen.
    PiEventHandler handler = PiGetEventHandler();
    _zrgGGlobals.nJoystickCount = handler ? uint32_t(handler(piEVENTJOYSTICKOPEN, nullptr, nullptr, 0)) : 0;
    return 1;
}

void _zrJoystickClose() {
    if (!_zrgGGlobals.nJoystickCount) return;
    PiEventHandler handler = PiGetEventHandler();
    if (handler) handler(piEVENTJOYSTICKCLOSE, nullptr, nullptr, 0);
    // Zeroing the count makes a second close return at the top without sending the event again.
    _zrgGGlobals.nJoystickCount = 0;
}
