// The menus' open and close: the screen table, the callbacks table and the
// object procedures bound at open, and the helpers that bind and fill
// single objects of the screens.
//
// A menu visit lasts from KvMenusOpen to KvMenusClose: the screens, the
// banner, the UI library, sound and CD music, the camera raster and the
// menus' event handler exist only within it. Main thread only.
#pragma once

#include <cstdint>

#include "frontend/menus/menucore.h"
#include "ui/core/ui.h"

struct KvBanner;
typedef void (*UiButtonCallback)(UiObj* object);

// One row of the menus' screen table.
struct KvMenuScreen {
    const char* stem;        // the file is "<stem>.ui" in the screens folder
    const char* entrySound;  // null: none
    int32_t okId, cancelId;  // -1: none
    int32_t entrySoundIndex; // in uiGSoundRegister, -1 until registered
};

// The row of a screen index 0..29, or null.
KvMenuScreen* KvMenuScreenRow(int32_t screen);
// The screen's OK and cancel objects found after loading (null for none).
UiObj* KvMenuScreenOkObject(int32_t screen);
UiObj* KvMenuScreenCancelObject(int32_t screen);

// One row of the callbacks table.
struct KvMenuCallbackRow {
    int32_t screen;
    int32_t id;
    UiButtonCallback callback;
};
constexpr int32_t kvMENUCALLBACKS = 47;
// The row 0..46, or null.
const KvMenuCallbackRow* KvMenuCallbackRowGet(int32_t row);

// One row of the object procedures' table (19 rows).
constexpr int32_t kvMENUPROCEDURES = 19;
struct KvMenuProcRow {
    int32_t screen;
    int32_t id;
    int32_t cls;  // the class the row's procedure works on (uiCLASSBASE: any object)
};
const KvMenuProcRow* KvMenuProcRowGet(int32_t row);

// The 26 development words; 1 when the name holds one (case-sensitive).
int _kvMenuIsDevelopmentName(const char* name);
// Removes the development objects below the root; 1.
int _kvMenuScreenPrune(UiObj* root);

int KvMenusOpen();
int KvMenusClose();
// The banner of the visit, or null.
KvBanner* KvMenusGetBanner();
// A frame of the waving banner behind the screens: its wave moved on, and
// the banner drawn with the screens over it (the screens alone while the
// visit has no banner).
void KvMenusBannerUpdate();
void KvMenusBannerRender();
// Test hook: 1 when the open failed at step n (1..25) is wanted; the open
// then returns 0 right after that step as if it had failed.
void _kvMenusOpenFailAt(int32_t step);
// Test hook: the next open is the program's first visit again.
void _kvMenusFirstVisitReset();
// Test hook: the banner of the visit, as the open's step 18 makes it (the
// caller keeps it; null: none).
void _kvMenusBannerSet(KvBanner* banner);

void _kvMenuMainObjectSetEnabled(int32_t flag);
// Installs the procedure on the object when the object is of the class
// (asked of its own procedure); 1, or 0 when the object is missing or of
// another class (reported, the object left as it is).
int MenuInitCustomProc(int32_t screen, int32_t id, UiObjProc procedure, int32_t cls);
UiObj* MenuInitCentreList(int32_t screen, int32_t id, int32_t count, char** strings);
UiObj* MenuInitCentreListUpper(int32_t screen, int32_t id, int32_t count, char** strings);
int MenuInitCount(int32_t screen, int32_t id, int32_t maximum);
int _kvMenuInitShadeButton(int32_t screen, int32_t shade, int32_t button);
int _kvMenuInitNetSlotObject(int32_t screen, int32_t id, UiObjProc procedure, int32_t slot);
void _kvMenuCentreListLineSelect(UiObj* line);
int _kvMenuScreensLoad();
int _kvMenuSoundsLoad();
int _kvMenuSoundsBind(UiObj* object);
int _kvMenuInitCallbacks();
int _kvMenuScreenFindObjects();
// An object the handlers address, as found after loading (null when absent
// or not in the found set).
UiObj* KvMenuFoundObject(int32_t screen, int32_t id);
