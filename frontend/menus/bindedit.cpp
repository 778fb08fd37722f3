/*
 * Lets the player rebind eight controls on a working copy held in gEditor. Opening the screen
 * copies the bindings from the player settings, a click on a button starts a capture, and
 * KvControlCapture turns the following input events into a candidate binding. A candidate is
 * stored only if no other entry uses it and KvControlDescribe can name it. The settings change
 * only on OK, whereas switching force feedback takes effect at once.
 */
#include "frontend/menus/bindedit.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "frontend/menus/menucore.h"
#include "frontend/menus/menuinput.h"
#include "frontend/menus/screenprocs.h"
#include "frontend/records/records.h"
#include "race/bike/bike_ff.h"
#include "platform/input/input.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "race/app/seams.h"
#include "ui/classes/buttons.h"
#include "ui/core/resreg.h"
#include "ui/fonts/fonts.h"

// An entry's index links its button, its working binding and its control. Opening and OK both go
// through this table, so each binding returns to the control it came from.
const int32_t kvControlEditorOrder[kvCONTROLEDITORENTRIES] = {
    kvCONTROLACCELERATE, kvCONTROLRIGHT,    kvCONTROLLEFT,  kvCONTROLBRAKE,
    kvCONTROLUPGEAR,     kvCONTROLDOWNGEAR, kvCONTROLTURBO, kvCONTROLSIGNAL,
};

namespace {

// Starts with no entry being edited and the stick counted as centred.
KvControlEditor gEditor = {{}, {}, -1, 0, 0.0f, 0, 0, {0.0f, 0.0f}, 0.0f, 1};

constexpr int32_t kChinese = 6;

struct NamedKey {
    int32_t key;
    int32_t resource;
};
// Names for keys that yield no character, as string resource numbers. A keypad arrow shares its
// name with the matching arrow key, so both up keys show resource 69.
const NamedKey kNamedKeys[] = {
    {piKEYINSERT, 59},    {piKEYDELETE, 57},     {piKEYHOME, 55},        {piKEYEND, 56},
    {piKEYPAGEUP, 60},    {piKEYPAGEDOWN, 61},   {piKEYUP, 69},          {piKEYPAD8, 69},
    {piKEYDOWN, 70},      {piKEYPAD2, 70},       {piKEYLEFT, 71},        {piKEYPAD4, 71},
    {piKEYRIGHT, 72},     {piKEYPAD6, 72},       {piKEYPADENTER, 68},    {piKEYENTER, 68},
    {piKEYBACKSPACE, 58}, {piKEYTAB, 54},        {piKEYLEFTSHIFT, 62},   {piKEYRIGHTSHIFT, 63},
    {piKEYLEFTCTRL, 64},  {piKEYRIGHTCTRL, 65},  {piKEYLEFTALT, 66},     {piKEYRIGHTALT, 67},
};

// Null when the register is absent or the font is not found; index 0 counts as not found.
UiFont* menuFont(const char* name) {
    if (!uiGFontRegister) return nullptr;
    const int32_t index = ResourceGetIndexFromName(uiGFontRegister, name);
    return index > 0 ? static_cast<UiFont*>(RrResRegGetResourcePtr(uiGFontRegister, index)) : nullptr;
}

int32_t fontIndex(const char* name) {
    if (!uiGFontRegister) return 0;
    const int32_t index = ResourceGetIndexFromName(uiGFontRegister, name);
    return index > 0 ? index : 0;
}

// Accepts a null buffer or a null value, and cuts text that is too long to fit.
void putText(char* text, size_t size, const char* value) {
    if (text && size) std::snprintf(text, size, "%s", value ? value : "");
}

// The flag and the entry are cleared together, since capture mode without an entry has nothing to
// bind.
void endCapture() {
    _kvMenuState()->capture = 0;
    gEditor.editing = -1;
}

}  // namespace

KvControlEditor* _kvControlEditor() { return &gEditor; }

UiObj* KvControlEditorCapturedButton() {
    return gEditor.editing >= 0 && gEditor.editing < kvCONTROLEDITORENTRIES ? gEditor.buttons[gEditor.editing] : nullptr;
}

void _kvControlEditorReset() {
    _kvMenuState()->capture = 0;
    gEditor.editing = -1;
    gEditor.blinkPhase = 0;
}

int _kvMenuInitControlButton(int32_t screen, int32_t id, int32_t entry) {
    if (screen < 0 || screen >= kvMENUSCREENCOUNT || !_kvMenuState()->roots[screen]) {
        ZrMessageBox("Error in _kvMenuInitControlButton - invalid screen\n");
        return 0;
    }
    UiObj* o = _kvGetObjectPtr(screen, id);
    if (!o || entry < 0 || entry >= kvCONTROLEDITORENTRIES) {
        ZrMessageBox("Error in _kvMenuInitControlButton - invalid object\n");
        return 0;
    }
    // KvControlButtonClick reads this number back to learn which entry was pressed.
    o->nUser[0] = uint32_t(entry);
    gEditor.buttons[entry] = o;
    UiObjSend(o, uiSETPUSHCALLBACK, 0, reinterpret_cast<void*>(&KvControlButtonClick));
    return 1;
}

// The text starts empty and stays so for a binding that no branch recognises, which
// KvControlCapture takes as a refusal. The event numbers are those KvControlCapture stores: 3 and
// 5 for mouse buttons, 7 for mouse movement, 12 for keys and 22 for the joystick.
void KvControlDescribe(const KvControlBinding* binding, char* text, size_t size, UiFont** font, int32_t* slot) {
    const bool chinese = PiGetLanguage() == kChinese;
    const char* fontName = chinese ? "cnctrl" : "line1n";
    int32_t fontSlot = chinese ? 9 : 5;
    putText(text, size, "");
    if (binding) {
        const uint32_t event = binding->nEvent, param = binding->nParam;
        if (event == 3) {
            putText(text, size, KvStringResourcesGet(41));
        } else if (event == 5) {
            putText(text, size, KvStringResourcesGet(42));
        } else if (event == 7 && param <= 3) {
            putText(text, size, KvStringResourcesGet(43 + int32_t(param)));
        } else if (event == 22 && param <= 3) {
            putText(text, size, KvStringResourcesGet(47 + int32_t(param)));
        } else if (event == 22 && param >= 4 && param <= 35) {
            // Joystick buttons are stored from 4 upwards and shown from 1, so parameter 4 reads as
            // button 1 and 35 as button 32.
            if (text && size) std::snprintf(text, size, "%s %d", KvStringResourcesGet(51), int(param) - 3);
        } else if (event == 22 && (param == 36 || param == 37)) {
            // Both sliders share one text.
            putText(text, size, KvStringResourcesGet(99));
        } else if (event == 22 && param >= 38 && param <= 40) {
            putText(text, size, KvStringResourcesGet(96 + int32_t(param - 38)));
        } else if (event == 12 && param <= 255) {
            const int32_t key = int32_t(param);
            // Space is kept out of the character lookup, as it would print as a blank; it gets a
            // name instead.
            const int32_t c = key == ' ' ? 0 : _kvMenuKeyToChar(key);
            if (key == ' ') {
                putText(text, size, KvStringResourcesGet(53));
            } else if (c > 0) {
                // Only codes below 128 are put in upper case; higher ones are shown as they are.
                if (text && size) std::snprintf(text, size, "%c", c < 128 ? std::toupper(c) : c);
                // A character key uses the plain font even in Chinese.
                fontName = "line1n";
                fontSlot = 5;
            } else if (c == 0) {
                for (const NamedKey& k : kNamedKeys)
                    if (k.key == key) putText(text, size, KvStringResourcesGet(k.resource));
            }
        }
    }
    if (font) *font = menuFont(fontName);
    if (slot) *slot = fontSlot;
}

// Writes the text into the highlighted and normal items of each state, so the label stays the same
// whichever state the button is in.
void KvControlButtonSetText(const KvControlBinding* binding, UiObj* button) {
    if (!button || !UiObjIsClass(button, uiCLASSBUTTON)) return;
    char text[uiTEXTITEMTEXTSIZE];
    KvControlDescribe(binding, text, sizeof text, nullptr, nullptr);
    const bool chinese = PiGetLanguage() == kChinese;
    // Picks out keys shown as a character, which keep line1n in Chinese as they do in
    // KvControlDescribe.
    const bool character = binding && binding->nEvent == 12 && binding->nParam != ' ' && binding->nParam <= 255 &&
                           _kvMenuKeyToChar(int32_t(binding->nParam)) != 0;
    const int32_t font = fontIndex(chinese && !character ? "cnctrl" : "line1n");
    auto* b = reinterpret_cast<UiButton*>(button);
    for (int32_t i = 0; i < b->nNumStates && i < uiBUTTONMAXSTATES; ++i)
        for (UiTextItem* t : {&b->states[i].tiHighlighted, &b->states[i].tiNormal}) {
            std::snprintf(t->sText, sizeof t->sText, "%s", text);
            // 0 means the font was not found, and the item then keeps the one it has.
            if (font) t->nFont = font;
        }
}

void KvMenuControlScreenOpen(UiObj*) {
    KvMenuScreenGoto(kvSCREENCONTROL);
    for (int32_t i = 0; i < kvCONTROLEDITORENTRIES; ++i) {
        // A copy, so edits do not reach the settings before OK.
        gEditor.bindings[i] = *KvPlayerSettingsGetBinding(&psGPlayerSettings, kvControlEditorOrder[i]);
        KvControlButtonSetText(&gEditor.bindings[i], gEditor.buttons[i]);
    }
    gEditor.ffOn = ZrObjBikeFFGetOn() ? 1 : 0;
    if (UiObj* toggle = _kvGetObjectPtr(kvSCREENCONTROL, 63)) UiObjSend(toggle, uiSETSTATE, int32_t(gEditor.ffOn), nullptr);
    gEditor.ffStrength = ZrObjBikeFFGetStrength();
    if (UiObj* count = _kvGetObjectPtr(kvSCREENCONTROL, 55))
        UiObjSend(count, uiCOUNTSET, int32_t(std::floor(gEditor.ffStrength * 10.0f)), nullptr);
}

void KvMenuControlScreenOk(UiObj*) {
    for (int32_t i = 0; i < kvCONTROLEDITORENTRIES; ++i)
        *KvPlayerSettingsGetBinding(&psGPlayerSettings, kvControlEditorOrder[i]) = gEditor.bindings[i];
    // Stays 0 if the counter object is missing. A count of 7 gives a strength of 0.7.
    int32_t value = 0;
    if (UiObj* count = _kvGetObjectPtr(kvSCREENCONTROL, 55)) UiObjSend(count, uiCOUNTGET, 0, &value);
    gEditor.ffStrength = float(value) * 0.1f;
    // The strength is passed on only while force feedback is on.
    if (gEditor.ffOn) ZrAppSeamsGet()->BikeFFSetStrength(gEditor.ffStrength);
    KvMenuScreenGoto(kvSCREENOPTIONS);
}

// Leaves the settings' bindings alone. The edits remain in gEditor until the next opening copies
// over them.
void KvMenuControlBack(UiObj*) { KvMenuScreenGoto(kvSCREENOPTIONS); }

void KvMenuForceFeedbackToggle(UiObj* button) {
    if (gEditor.ffOn) {
        ZrAppSeamsGet()->BikeFFClose();
        gEditor.ffOn = 0;
    } else {
        // The state follows the result of opening, so the toggle falls back to off if the device
        // cannot be opened.
        gEditor.ffOn = ZrAppSeamsGet()->BikeFFOpen() ? 1 : 0;
    }
    if (button) UiObjSend(button, uiSETSTATE, int32_t(gEditor.ffOn), nullptr);
}

void KvControlButtonClick(UiObj* button) {
    // The entry number is unsigned, so this one comparison covers every value out of range.
    if (!button || button->nUser[0] >= uint32_t(kvCONTROLEDITORENTRIES)) return;
    gEditor.editing = int32_t(button->nUser[0]);
    _kvMenuState()->capture = 1;
    gEditor.blinkPhase = 0;
    gEditor.blinkTime = _kvMenuState()->clock;
    KvMenuShadeBlinkRestart();
    // The label is blank while waiting; KvControlCapture writes the new or the old text when it
    // ends.
    UiObjSend(button, uiSETTEXT, 0, const_cast<char*>(""));
    // Takes the present z position as the starting point. Without it, an axis resting at 1.0 would
    // look like a movement from the last stored value and be bound at once.
    PiJoystickState state = {};
    if (PsJoystickRead(1, &state)) gEditor.lastZ = state.z;
}

// Handles one event of a capture and returns 1 on every path. An event that gives no usable
// candidate leaves the capture running.
int KvControlCapture(int32_t event, void*, void* param, int32_t value) {
    const int32_t entry = gEditor.editing;
    if (entry < 0 || entry >= kvCONTROLEDITORENTRIES) {
        endCapture();
        return 1;
    }
    // An event number of all ones means that nothing has been taken yet.
    KvControlBinding candidate = {uint32_t(-1), uint32_t(-1), 0.0f, 0};
    const auto take = [&candidate](uint32_t e, uint32_t p, uint32_t digital) {
        candidate.nEvent = e;
        candidate.nParam = p;
        candidate.bDigital = digital;
    };
    KvMenuJoystickNav* nav = _kvMenuJoystickNav();
    switch (event) {
    case piEVENTLEFTBUTTONDOWN: take(3, 0, 1); break;
    case piEVENTRIGHTBUTTONDOWN: take(5, 0, 1); break;
    case piEVENTMOUSEMOVE:
        if (param) {
            const int32_t dx = static_cast<const int32_t*>(param)[0], dy = static_cast<const int32_t*>(param)[1];
            const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
            // The larger movement decides and has to exceed 5, so small jitters are ignored. A
            // move of (-8, 3) gives parameter 0, and (6, 9) gives 3.
            if (ax > ay && ax > 5)
                take(7, dx <= 0 ? 0 : 1, 0);
            else if (ay > 5)
                take(7, dy <= 0 ? 2 : 3, 0);
        }
        break;
    case piEVENTKEYDOWN: take(12, uint32_t(value), 1); break;
    case piEVENTJOYSTICKSTATE: {
        if (!param) break;
        const auto* j = static_cast<const PiJoystickState*>(param);
        // Only the axis pushed further counts. Parameters 0 and 1 are negative and positive x, 2
        // and 3 the same for y, so y at -0.8 gives 2.
        const bool useX = std::fabs(j->x) > std::fabs(j->y);
        const float axis = useX ? j->x : j->y;
        const float magnitude = std::fabs(axis);
        if (magnitude > 0.5f) {
            // The binding is digital if the stick came straight from the centre. Readings of 0.1
            // and then 1.0 bind as digital; with 0.35 in between, centre is cleared and the
            // binding is analogue.
            take(22, (useX ? 0u : 2u) + (axis > 0 ? 1u : 0u), uint32_t(gEditor.centre));
            nav->direction = int32_t(candidate.nParam);
        } else {
            gEditor.centre = magnitude <= 0.2f ? 1 : 0;
        }
        // The checks from here on overwrite an earlier candidate, so of several inputs in one
        // reading the last one tested wins, with buttons last of all.
        const float sliders[2] = {j->slider0, j->slider1};
        for (int i = 0; i < 2; ++i) {
            if (std::fabs(sliders[i] - gEditor.lastSlider[i]) > 0.05f) {
                take(22, uint32_t(36 + i), 0);
                nav->direction = int32_t(candidate.nParam);
            }
            // Stored at each reading, so the test compares neighbouring readings and a slow drift
            // does not count as a movement.
            gEditor.lastSlider[i] = sliders[i];
        }
        if (std::fabs(j->z - gEditor.lastZ) > 0.1f) {
            take(22, 38, 0);
            nav->direction = 38;
        }
        gEditor.lastZ = j->z;
        // Unlike z, this rotation is judged by its position and not by its change.
        if (j->rz > 0.2f) {
            take(22, 40, 0);
            nav->direction = 40;
        } else if (j->rz < -0.2f) {
            take(22, 39, 0);
            nav->direction = 39;
        }
        // After a button is taken, the next reading clears the flag and the count, and eleven more
        // must pass before another is accepted here. This keeps one long press from binding twice.
        if (j->buttons && !nav->buttonFlag && nav->repeat >= 11) {
            int32_t highest = 31;
            while (!(j->buttons & (1u << highest))) --highest;
            take(22, uint32_t(4 + highest), 1);
            nav->buttonFlag = 1;
        } else if (nav->buttonFlag) {
            nav->buttonFlag = 0;
            nav->repeat = 0;
        } else if (nav->repeat < 11) {
            ++nav->repeat;
        }
        break;
    }
    default: break;
    }
    if (candidate.nEvent == uint32_t(-1)) return 1;
    UiObj* button = gEditor.buttons[entry];
    for (int32_t i = 0; i < kvCONTROLEDITORENTRIES; ++i) {
        // The entry itself is skipped, so a control can be given the input it already has.
        if (i == entry) continue;
        // The digital flag is left out, so the same axis clashes whether it was taken as digital
        // or analogue. A clash opens a dialogue, restores the old label and ends the capture.
        if (gEditor.bindings[i].nEvent == candidate.nEvent && gEditor.bindings[i].nParam == candidate.nParam) {
            _kvMenuDialogueBoxOpen(26, 1, nullptr, nullptr);
            KvControlButtonSetText(&gEditor.bindings[entry], button);
            if (button) UiObjSend(button, uiSETSTATE, 0, nullptr);
            endCapture();
            return 1;
        }
    }
    char text[uiTEXTITEMTEXTSIZE];
    KvControlDescribe(&candidate, text, sizeof text, nullptr, nullptr);
    // An input without a text cannot be shown, so it is ignored and the capture goes on waiting.
    if (!text[0]) return 1;
    gEditor.bindings[entry] = candidate;
    KvControlButtonSetText(&candidate, button);
    if (button) UiObjSend(button, uiSETSTATE, 0, nullptr);
    endCapture();
    return 1;
}
