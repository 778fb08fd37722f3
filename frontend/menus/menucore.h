// The menu core: the menu state of one menu visit, the screen stack with
// the slide-in of a newly shown screen, the menu loop, its drawing and
// update, the pending menu action (network connection steps and race
// starts) and the single menu sound.
//
// Screens are addressed by their index in the screen table (0..29), the
// objects inside a screen by their object id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/shell/events.h"

struct BaRaster;
struct SnSound;
struct UiButton;
struct UiObj;

enum KvMenuAction : int32_t {
    kvMENUACTIONNONE = 0,
    kvMENUACTIONNETSERVICECONNECT = 1,
    kvMENUACTIONNETGAMECONNECT = 2,
    kvMENUACTIONNETGAMEWAIT = 3,
    kvMENUACTIONSTARTARCADE = 4,
    kvMENUACTIONSTARTTIMETRIAL = 5,
    kvMENUACTIONSTARTDEMO = 6,
    kvMENUACTIONSTARTMODE5 = 7,
    kvMENUACTIONNETHOSTSTART = 8,
    kvMENUACTIONSTARTMARKETING = 9,
};

// Screen indexes the menus address themselves.
enum KvMenuScreenIndex : int32_t {
    kvSCREENTITLE = 0,
    kvSCREENMAIN = 1,
    kvSCREENOPTIONS = 2,
    kvSCREENNAME = 3,
    kvSCREENBIKE = 4,
    kvSCREENRIDER = 5,
    kvSCREENCOURSE = 6,
    kvSCREENTRANS = 7,
    kvSCREENCONTROL = 8,
    kvSCREENSOUND = 9,
    kvSCREENGRAPHIC = 10,
    kvSCREENNETS = 11,
    kvSCREENNETG = 12,
    kvSCREENNET = 13,
    kvSCREENLOADING = 14,
    kvSCREENDLGBUT1 = 15,
    kvSCREENDLGBUT2 = 16,
    kvSCREENDIALOGUEFIRST = 17,  // the panels "ndlg01" .. "ndlg13": 17..29
};

constexpr int32_t kvMENUSCREENCOUNT = 30;
constexpr int32_t kvMENUSTACKSIZE = 10;
constexpr int32_t kvMENUSLIDEMAX = 150;
constexpr float kvMENUSLIDETIME = 150.0f;     // ms, the slide's time constant
constexpr uint32_t kvMENUSLIDELIMIT = 4000;   // ms, then every object is at its end
constexpr uint32_t kvMENUIDLETIME = 60000;    // ms without input before the attract run

struct KvMenuSlide {
    UiObj* object;
    int32_t startX, startY, endX, endY;
    int32_t delay;  // ms; always 0
};

struct KvMenuTransition {
    UiObj* screen;  // the root being slid in; null before the first push
    uint32_t start;
    int32_t count;
    KvMenuSlide entries[kvMENUSLIDEMAX];
};

struct KvMenuDialogue {
    int32_t open;
    int32_t buttons;  // 0, 1 or 2
    void (*first)(UiObj* button);
    void (*second)(UiObj* button);
};

struct KvMenuState {
    UiObj* roots[kvMENUSCREENCOUNT];
    int32_t stack[kvMENUSTACKSIZE + 1];  // positions 1..10
    int32_t depth;
    UiObj* current;  // the root of the top screen, or null
    int32_t action;  // KvMenuAction
    uint32_t clock;  // ms, read once a frame
    uint32_t lastInput;
    int32_t appFocus;
    int32_t firstOpen;
    BaRaster* camera;
    PiEventHandler savedHandler;
    int32_t menuSound;  // the instance id playing, 0 none
    int32_t fpsCounter;
    uint32_t fpsClock;
    float fps;
    KvMenuTransition transition;
    // Input.
    int32_t pointerX, pointerY;
    int32_t leftShift, rightShift;
    int32_t capture;  // the control editor takes every event while set
    KvMenuDialogue dialogue;
};

// The one menu state.
KvMenuState* _kvMenuState();
// Clears the state of a visit as a menu open does: no screens, depth 0,
// no action, the dialogue closed, the shift and capture flags clear, no
// transition, the application focus on. The joystick navigation state,
// the first-open flag and the frame-rate measure are kept.
void KvMenuStateReset();

void KvMenusRun();
int KvMenusUpdate();
int KvMenusRender();
void KvMenuScreenPush(int32_t screen);
void KvMenuScreenPop();
void KvMenuScreenGoto(int32_t screen);
// The index of the top screen, or -1 at depth 0.
int32_t KvMenuTopScreen();
void KvMenuSoundPlay(int32_t soundIndex);
// The same for a sound itself (the screens' object procedures).
void KvMenuSoundPlaySound(SnSound* sound);
int KvMenusStartRace();
void KvMenuActionSet(int32_t action);
int32_t KvMenuActionGet();

// The object of the id under the screen's root; null for id -1, a screen
// outside 0..29, a screen not loaded, or no such object.
UiObj* _kvGetObjectPtr(int32_t screen, int32_t id);
void _kvObjectTreeSetEnabled(int32_t screen, int32_t id, int32_t flag);
// A message to the object of the id under the screen's root, when it is
// there.
void KvMenuSend(int32_t screen, int32_t id, int32_t message, int32_t a, void* b);
// The object's count (uiCOUNTGET) or radio selection, or none without the
// object.
int32_t KvMenuCountGet(int32_t screen, int32_t id, int32_t none);
int32_t KvMenuSelectionGet(int32_t screen, int32_t id, int32_t none);
// Sets them (uiCOUNTSET, uiRADIOSETSELECTION) when the object is there.
void KvMenuCountSet(int32_t screen, int32_t id, int32_t value);
void KvMenuSelectionSet(int32_t screen, int32_t id, int32_t value);
// Sets the object's text (a null text as empty).
void KvMenuTextSet(int32_t screen, int32_t id, const char* text);
// The object when it is a button, else null.
UiButton* KvMenuButtonGet(int32_t screen, int32_t id);

void _kvMenuTransitionStart();
void _kvMenuTransitionUpdate();
void _kvMenuTransitionFinish();
void _kvMenuFrameRate();
// Reads the menu clock through the menus' event handler (time query).
void _kvMenuClockRead();

// Copies at most size - 1 bytes of a text that may lack its terminator, and
// terminates it; a null text copies as empty.
void KvMenuTextCopy(char* to, size_t size, const char* from);
