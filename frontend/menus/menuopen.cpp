/*
 * Builds all that a visit to the menus needs and takes it down again. KvMenusOpen works in a fixed
 * order: textures, state, event handler, sound, display, UI library and screens, then the tables
 * here that tie object ids to procedures and callbacks, then banner, lists and the first screen.
 * What it has opened is noted in gOpen and in the shared menu state. An open that fails after the
 * dictionary is pushed returns 0 and leaves the finished steps standing, and KvMenusClose reads
 * those notes to decide what to release.
 */
#include "frontend/menus/menuopen.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "engine/textures/textures.h"
#include "frontend/intro/intro.h"
#include "frontend/menu3d/banner.h"
#include "frontend/menu3d/spinny.h"
#include "frontend/menus/bindedit.h"
#include "frontend/menus/handlers.h"
#include "frontend/menus/lobby.h"
#include "frontend/menus/menucore.h"
#include "frontend/menus/menudata.h"
#include "frontend/menus/menuinput.h"
#include "frontend/menus/screenprocs.h"
#include "frontend/records/records.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"
#include "platform/sound/sound.h"
#include "platform/sound/stream.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/game/states.h"
#include "race/net/network.h"
#include "ui/classes/buttons.h"
#include "ui/classes/classes.h"
#include "ui/classes/lists.h"
#include "ui/core/resreg.h"
#include "world/track/texdict.h"

namespace {

// The PiGetLanguage value for which another font is registered and the shade on the sound screen
// is not bound.
constexpr int32_t kChinese = 6;

// The row index is the screen number, so the order must follow the kvSCREEN constants. A row holds
// the file stem, the entry sound or null, the ids of the OK and cancel objects with -1 for none,
// and the entry sound's register index. In "ndlgbut2" 16 is OK and 18 cancel, so Escape there
// presses the second button. The last column is filled by _kvMenuSoundsLoad and goes back to -1 on
// closing.
KvMenuScreen gScreens[kvMENUSCREENCOUNT] = {
    {"ntitle", nullptr, 9, 11, -1},      {"nmain", nullptr, -1, 7, -1},
    {"noptions", "options", -1, 7, -1},  {"nname", "name", 15, 17, -1},
    {"nbike", "selbike", 53, 55, -1},    {"nrider", "selteam", 13, 15, -1},
    {"ncourse", "seltrack", 20, 22, -1}, {"ntrans", "seltrans", 21, 23, -1},
    {"ncontrol", "selcont", 7, 9, -1},   {"nsound", "sound", 7, 9, -1},
    {"ngraphic", "graphics", 7, 9, -1},  {"nnets", "selnconn", 7, 9, -1},
    {"nnetg", "selgame", 7, 9, -1},      {"nnet", nullptr, 137, 7, -1},
    {"nloading", nullptr, -1, -1, -1},   {"ndlgbut1", nullptr, 16, 16, -1},
    {"ndlgbut2", nullptr, 16, 18, -1},   {"ndlg01", nullptr, -1, -1, -1},
    {"ndlg02", nullptr, -1, -1, -1},     {"ndlg03", nullptr, -1, -1, -1},
    {"ndlg04", nullptr, -1, -1, -1},     {"ndlg05", nullptr, -1, -1, -1},
    {"ndlg06", nullptr, -1, -1, -1},     {"ndlg07", nullptr, -1, -1, -1},
    {"ndlg08", nullptr, -1, -1, -1},     {"ndlg09", nullptr, -1, -1, -1},
    {"ndlg10", nullptr, -1, -1, -1},     {"ndlg11", nullptr, -1, -1, -1},
    {"ndlg12", nullptr, -1, -1, -1},     {"ndlg13", nullptr, -1, -1, -1},
};
// Both arrays point into the screen trees and own nothing. _kvMenuScreensLoad fills them, and
// KvMenusClose clears them together with the trees.
UiObj* gOkObjects[kvMENUSCREENCOUNT];
UiObj* gCancelObjects[kvMENUSCREENCOUNT];

// Screen, object id and the function to call. The length is fixed by kvMENUCALLBACKS, so a row
// removed without lowering that constant leaves a zeroed row with a null callback at the end.
const KvMenuCallbackRow kCallbacks[kvMENUCALLBACKS] = {
    {0, 9, KvMenuTitleOk},
    {0, 11, KvMenuTitleBack},
    {0, 9, KvMenuTitleOk},
    {0, 11, KvMenuTitleBack},
    {1, 17, KvMenuArcadeButton},
    {1, 9, KvMenuTimeTrialButton},
    {1, 19, KvMenuDemoButton},
    {1, 21, KvMenuMode5Button},
    {1, 13, KvMenuOptionsScreenOpen},
    {1, 11, KvMenuWebSiteAsk},
    {1, 7, KvMenuQuitAsk},
    {1, 15, KvNetServiceListOpen},
    {2, 11, KvMenuNameScreenOpen},
    {2, 13, KvMenuRiderScreenOpen},
    {2, 17, KvMenuControlScreenOpen},
    {2, 9, KvMenuSoundScreenOpen},
    {2, 7, KvMenuOptionsBack},
    {2, 15, KvMenuGraphicsScreenOpen},
    {11, 7, _kvCallbackNetsrvcScreenOk},
    {11, 9, KvMenuNetServiceBack},
    {12, 35, _kvCallbackNetgameScreenOk},
    {12, 7, _kvCallbackNetgameScreenCreate},
    {12, 9, _kvCallbackNetgameScreenCancel},
    {13, 137, _kvCallbackNetScreenOk},
    {13, 7, _kvCallbackNetScreenCancel},
    {3, 15, KvMenuNameScreenOk},
    {3, 17, KvMenuNameScreenBack},
    {3, 22, _kvCallbackNameScreenSelect},
    {9, 7, KvMenuSoundScreenOk},
    {9, 9, KvMenuSoundScreenBack},
    {9, 41, KvMenuSoundHardwareToggle},
    {10, 7, KvMenuGraphicsScreenOk},
    {10, 9, KvMenuGraphicsScreenBack},
    {4, 53, KvMenuBikeOk},
    {4, 55, KvMenuBikeBack},
    {7, 21, KvMenuTransmissionOk},
    {7, 23, KvMenuTransmissionBack},
    {5, 13, KvMenuRiderOk},
    {5, 15, KvMenuRiderBack},
    {8, 7, KvMenuControlScreenOk},
    {8, 9, KvMenuControlBack},
    {8, 63, KvMenuForceFeedbackToggle},
    {6, 20, KvMenuCourseOk},
    {6, 22, KvMenuCourseBack},
    {15, 16, _kvCallbackDialogueButton1},
    {16, 16, _kvCallbackDialogueButton1},
    {16, 18, _kvCallbackDialogueButton2},
};

// The pictures draw as Statics, the counters and sliders work on Counts, the
// name field on an Edit and the lobby's difficulty on a Radio Group; the
// screen objects' procedures only chain to the base procedure.
const KvMenuProcRow kProcs[kvMENUPROCEDURES] = {
    {5, 11, uiCLASSSTATIC},     {14, 2, uiCLASSSTATIC},  {7, 36, uiCLASSBASE},   {6, 25, uiCLASSBASE},
    {3, 28, uiCLASSBASE},       {5, 20, uiCLASSBASE},    {4, 56, uiCLASSBASE},   {13, 65, uiCLASSBASE},
    {3, 13, uiCLASSEDIT},       {9, 22, uiCLASSCOUNT},   {9, 14, uiCLASSCOUNT},  {9, 30, uiCLASSCOUNT},
    {13, 87, uiCLASSCOUNT},     {13, 75, uiCLASSCOUNT},  {6, 8, uiCLASSCOUNT},   {4, 8, uiCLASSCOUNT},
    {5, 8, uiCLASSCOUNT},       {3, 8, uiCLASSCOUNT},    {13, 70, uiCLASSRADIOGROUP},
};
// The procedure of each row (row 8, the name field, is the name entry's).
const UiObjProc kProcRows[kvMENUPROCEDURES] = {
    KvMenuRiderPictureProc,  KvMenuLoadingPictureProc, KvMenuBikeViewProc,      KvMenuCourseScreenProc,
    KvMenuNameScreenProc,    KvMenuRiderScreenProc,    KvMenuBikeScreenProc,    KvMenuLobbyScreenProc,
    KvMenuNameEditProc,      KvMenuMusicSliderProc,    KvMenuEffectsSliderProc, KvMenuSpeechSliderProc,
    KvMenuLobbyBikeProc,     KvMenuLobbyTrackProc,     KvMenuCourseCarouselProc, KvMenuBikeCarouselProc,
    KvMenuRiderCarouselProc, KvMenuNameCarouselProc,   KvMenuLobbyDifficultyProc,
};

// Compared as substrings and with case, so the short words reach far: LAPS alone already catches
// LAPSLABEL, and RECORD would take out an object called BESTRECORD.
const char* const kDevelopmentWords[26] = {
    "BACKGROUNDCOLOUR", "BACKGROUNDFLAG", "STATS1COUNTUP", "STATS2COUNTUP", "STATS3COUNTUP",
    "STATS4COUNTUP", "STATS1COUNTDOWN", "STATS2COUNTDOWN", "STATS3COUNTDOWN", "STATS4COUNTDOWN",
    "DUMMY1COUNTUP", "DUMMY2COUNTUP", "DUMMY3COUNTUP", "DUMMY4COUNTUP", "DUMMY1COUNTDOWN",
    "DUMMY2COUNTDOWN", "DUMMY3COUNTDOWN", "DUMMY4COUNTDOWN", "LAPSLABEL", "LAPSCOUNTCONTAINER",
    "LAPSCOUNTCONTROLLER", "LAPSCOUNTDOWNBUTTON", "LAPSCOUNTUPBUTTON", "LAPSCOUNTDISPLAY", "LAPS",
    "RECORD",
};

// The objects the handlers address, by screen (screens 0..17).
struct FoundSet {
    int32_t screen;
    const int32_t* ids;
    int32_t count;
};
constexpr int32_t kCourseIds[] = {15, 8, 11, 26, 24, 20};
constexpr int32_t kNameIds[] = {8, 13};
constexpr int32_t kRiderIds[] = {11, 17, 8, 21, 13};
constexpr int32_t kBikeIds[] = {8, 11, 53, 57, 17, 26, 35, 44, 20, 16, 29, 25, 38, 34, 47, 43};
constexpr int32_t kLobbyIds[] = {75,  87,  90,  67,  66,  135, 83,  70,  12,  19,  26,  33,  40,  47,
                                 54,  61,  100, 109, 118, 127, 103, 99,  112, 108, 121, 117, 130, 126};
constexpr FoundSet kFoundSets[] = {
    {kvSCREENCOURSE, kCourseIds, int32_t(std::size(kCourseIds))},
    {kvSCREENNAME, kNameIds, int32_t(std::size(kNameIds))},
    {kvSCREENRIDER, kRiderIds, int32_t(std::size(kRiderIds))},
    {kvSCREENBIKE, kBikeIds, int32_t(std::size(kBikeIds))},
    {kvSCREENNET, kLobbyIds, int32_t(std::size(kLobbyIds))},
};
// The sum of the five id lists, 57 in all. When a list grows its number must grow here too, or the
// search stops at the bound and the last ids are not entered.
constexpr int32_t kFoundMax = 6 + 2 + 5 + 16 + 28;
// One looked-up object. The pointer is null when the screen has no object with that id.
struct Found {
    int32_t screen, id;
    UiObj* object;
};
Found gFound[kFoundMax];
int32_t gFoundCount = 0;

// What the current visit has opened, kept outside KvMenusOpen so that KvMenusClose can see how far
// it got. The saved CD volume is put back only when cdOpen is set.
struct OpenState {
    int32_t soundOpen = 0;
    int32_t cdOpen = 0;
    uint32_t savedCdVolume = 0;
    int32_t uiOpen = 0;
    // A flag of its own and not a test of the saved pointer, so a null handler is put back as
    // well.
    int32_t handlerSaved = 0;
    int32_t dictionaryPushed = 0;
    KvBanner* banner = nullptr;
};
OpenState gOpen;
// The step at which KvMenusOpen is made to fail, 0 for none. The numbers are those of its step
// comments. Only 1, 3, 6, 7, 8, 13, 18, 20 and 22 are asked about, and other values change
// nothing.
int32_t gFailAt = 0;
int32_t gVisited = 0;  // the program's first visit shows the title

bool failHere(int32_t step) { return gFailAt == step; }

// The message goes through the whole tree and the object with the id writes itself into found,
// which stays null if none does. A negative id means "no object" in the tables and is answered
// without a search.
UiObj* findId(UiObj* root, int32_t id) {
    if (!root || id < 0) return nullptr;
    UiObj* found = nullptr;
    UiObjSendTree(root, uiFINDID, id, &found);
    return found;
}

// Works down the tree depth first. A matching child goes with its whole subtree, so its own
// children are not looked at. The parent lets go of it before it is destroyed and so keeps no
// pointer to freed memory.
void pruneChildren(UiObj* parent) {
    UiObj* child = parent->opChild;
    while (child) {
        UiObj* next = child->opNext;  // taken before the child is looked at
        if (_kvMenuIsDevelopmentName(child->sId)) {
            UiObjSend(parent, uiREMOVECHILD, 0, child);
            UiDestroyHierarchy(child);
        } else {
            pruneChildren(child);
        }
        child = next;
    }
}

// Returns the index the register gives, which callers store as a sound number. A name longer than
// rrRESOURCENAMESIZE - 1 characters is cut.
int32_t addName(RrResReg* reg, const char* name) {
    char copy[rrRESOURCENAMESIZE];  // the register keeps its own lower-case copy; ours is writable anyway
    std::snprintf(copy, sizeof copy, "%s", name);
    return RrResRegAddResource(reg, copy);
}

// Joins the two parts with nothing between them, so the base path must already end in its
// separator.
void loadFolder(char* out, size_t size, const char* base, const char* sub) { std::snprintf(out, size, "%s%s", base, sub); }

// The function handed to the banner for drawing the menus. While a banner exists
// KvMenusBannerRender calls only the banner, and the screens are drawn through this.
void banneredMenus() { KvMenusRender(); }

}  // namespace

KvMenuScreen* KvMenuScreenRow(int32_t screen) {
    return screen >= 0 && screen < kvMENUSCREENCOUNT ? &gScreens[screen] : nullptr;
}
// Null for a number out of range, for a screen without such an object and whenever the screens are
// not loaded.
UiObj* KvMenuScreenOkObject(int32_t screen) {
    return screen >= 0 && screen < kvMENUSCREENCOUNT ? gOkObjects[screen] : nullptr;
}
UiObj* KvMenuScreenCancelObject(int32_t screen) {
    return screen >= 0 && screen < kvMENUSCREENCOUNT ? gCancelObjects[screen] : nullptr;
}
const KvMenuCallbackRow* KvMenuCallbackRowGet(int32_t row) {
    return row >= 0 && row < kvMENUCALLBACKS ? &kCallbacks[row] : nullptr;
}
const KvMenuProcRow* KvMenuProcRowGet(int32_t row) {
    return row >= 0 && row < kvMENUPROCEDURES ? &kProcs[row] : nullptr;
}

int _kvMenuIsDevelopmentName(const char* name) {
    if (!name) return 0;
    // Object names are read up to uiOBJNAMESIZE characters and may fill the field without a
    // terminator. The bounded copy adds one, so strstr cannot run past the end.
    char text[uiOBJNAMESIZE + 1];
    std::snprintf(text, sizeof text, "%.*s", int(uiOBJNAMESIZE), name);
    for (const char* word : kDevelopmentWords)
        if (std::strstr(text, word)) return 1;
    return 0;
}

// The root itself is not tested, only what lies below it. The result 1 means the tree was walked,
// whether or not something was removed.
int _kvMenuScreenPrune(UiObj* root) {
    if (!root) return 0;
    pruneChildren(root);
    return 1;
}

KvBanner* KvMenusGetBanner() { return gOpen.banner; }
void KvMenusBannerUpdate() {
    if (gOpen.banner) KvBannerUpdate(gOpen.banner);
}
void KvMenusBannerRender() {
    if (gOpen.banner)
        KvBannerRender(gOpen.banner);
    else
        KvMenusRender();
}
// The setting stays until it is changed, so it must go back to 0 before a later open can succeed.
void _kvMenusOpenFailAt(int32_t step) { gFailAt = step; }
void _kvMenusFirstVisitReset() { gVisited = 0; }
// Stores the pointer as given, without destroying a banner already there. KvMenusClose destroys
// whatever is held at that time.
void _kvMenusBannerSet(KvBanner* banner) { gOpen.banner = banner; }

void _kvMenuMainObjectSetEnabled(int32_t flag) { _kvObjectTreeSetEnabled(kvSCREENMAIN, 20, flag); }

// Gives an object another procedure, provided it exists and is of the class that procedure works
// on. A missing object is refused silently, a wrong class with a message.
int MenuInitCustomProc(int32_t screen, int32_t id, UiObjProc procedure, int32_t cls) {
    UiObj* o = _kvGetObjectPtr(screen, id);
    if (!o || !procedure) return 0;
    // Asked before the procedure goes in: the new one answers for its class
    // whatever the object is.
    if (!UiObjIsClass(o, cls)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Error in MenuInitCustomProc - screen '%.50s' - object (%i) of the wrong class\n",
                      _kvMenuState()->roots[screen]->sId, int(id));
        ZrMessageBox(text);
        return 0;
    }
    o->pProc = procedure;
    return 1;
}

namespace {
UiObj* centreList(int32_t screen, int32_t id, int32_t count, char** strings, bool upper) {
    UiObj* list = _kvGetObjectPtr(screen, id);
    if (!list || !(UiObjIsClass(list, uiCLASSLIST) || UiObjIsClass(list, uiCLASSLIST2))) return nullptr;
    UiObjSend(list, uiLISTCLEAR, 0, nullptr);
    for (int32_t i = 0; i < count && strings; ++i) {
        if (!strings[i]) continue;
        // The upper-case form is written into the caller's own strings, which must therefore be
        // writable. The cast is needed because toupper is undefined for negative char values.
        if (upper)
            for (char* c = strings[i]; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
        UiObjSend(list, uiLISTADDSTRING, 0, strings[i]);
    }
    // Only line objects are counted, as a list can have children of other classes.
    int32_t lines = 0;
    for (UiObj* c = list->opChild; c; c = c->opNext)
        if (c->nClass == uiCLASSLISTLINE) ++lines;
    // Seven lines give (1 - 7) / 2 = -3 and so run from -3 to 3. With six, -5 / 2 is cut to -2 and
    // they run from -2 to 3, one more below the centre than above.
    int32_t n = (1 - lines) / 2;
    for (UiObj* c = list->opChild; c; c = c->opNext) {
        if (c->nClass != uiCLASSLISTLINE) continue;
        UiObjSend(c, uiSETLINENUM, n, nullptr);
        if (n != 0) UiObjSend(c, uiSETCALLBACK, 0, reinterpret_cast<void*>(&_kvMenuCentreListLineSelect));
        ++n;
    }
    // The count is the index of the selected string, so its maximum is one less than the number of
    // strings, and 0 for an empty list.
    UiObjSend(list, uiCOUNTSETMAX, count > 0 ? count - 1 : 0, nullptr);
    return list;
}
}  // namespace

UiObj* MenuInitCentreList(int32_t screen, int32_t id, int32_t count, char** strings) {
    return centreList(screen, id, count, strings, false);
}
// Changes the passed strings themselves to upper case, so it must not be given literals.
UiObj* MenuInitCentreListUpper(int32_t screen, int32_t id, int32_t count, char** strings) {
    return centreList(screen, id, count, strings, true);
}

// Selects the string shown on the clicked line by adding the line number to the selected index.
// With string 4 in the centre, the line numbered -2 selects string 2.
void _kvMenuCentreListLineSelect(UiObj* line) {
    if (!line || line->nClass != uiCLASSLISTLINE || !line->opParent) return;
    UiObj* list = line->opParent;
    int32_t scroll = 0, strings = 0;
    UiObjSend(list, uiCOUNTGET, 0, &scroll);
    UiObjSend(list, uiLISTGETNUMSTRINGS, 0, &strings);
    const int32_t v = reinterpret_cast<UiListLine*>(line)->nLineNum + scroll;
    // Lines beyond either end of the list show no string. With string 0 in the centre, line -1
    // gives -1 and the click is ignored.
    if (v >= 0 && v < strings) UiObjSend(list, uiCOUNTSET, v, nullptr);
}

int MenuInitCount(int32_t screen, int32_t id, int32_t maximum) {
    UiObj* o = _kvGetObjectPtr(screen, id);
    if (!o) return 0;
    UiObjSend(o, uiCOUNTSETMAX, maximum, nullptr);
    return 1;
}

// Ties a shade to the button it belongs to. Both must be on the same screen, and each failed check
// reports itself and returns 0 before anything is changed. Only the shade's class is checked,
// which lets the name screen pass its edit field as the button.
int _kvMenuInitShadeButton(int32_t screen, int32_t shade, int32_t button) {
    UiObj* root = screen >= 0 && screen < kvMENUSCREENCOUNT ? _kvMenuState()->roots[screen] : nullptr;
    if (!root) {
        ZrMessageBox("Error in _kvMenuInitShadeButton - invalid screen\n");
        return 0;
    }
    char text[200];
    UiObj* s = findId(root, shade);
    if (!s) {
        std::snprintf(text, sizeof text, "Error in _kvMenuInitShadeButton - screen '%.50s' - invalid shade object (%i)\n",
                      root->sId, int(shade));
        ZrMessageBox(text);
        return 0;
    }
    if (!UiObjIsClass(s, uiCLASSSHADE)) {
        std::snprintf(text, sizeof text,
                      "Error in _kvMenuInitShadeButton - screen '%.50s' - shade object (%i) of the wrong class\n",
                      root->sId, int(shade));
        ZrMessageBox(text);
        return 0;
    }
    UiObj* b = findId(root, button);
    if (!b) {
        std::snprintf(text, sizeof text, "Error in _kvMenuInitShadeButton - screen '%.50s' - invalid button object (%i)\n",
                      root->sId, int(button));
        ZrMessageBox(text);
        return 0;
    }
    // The user word is 32-bit: it holds the button's id, looked up in the
    // shade's own screen by the shade procedure.
    s->nUser[0] = uint32_t(button);
    s->pProc = KvMenuShadeButtonProc;
    return 1;
}

// Writes the slot number into the object's first user word, where a slot procedure can read it.
// Without a procedure only the number is stored, and the object may be of another class than
// Button.
int _kvMenuInitNetSlotObject(int32_t screen, int32_t id, UiObjProc procedure, int32_t slot) {
    UiObj* root = screen >= 0 && screen < kvMENUSCREENCOUNT ? _kvMenuState()->roots[screen] : nullptr;
    if (!root) {
        ZrMessageBox("Error in _kvMenuInitNetSlotObject - invalid screen\n");
        return 0;
    }
    UiObj* o = findId(root, id);
    if (!o) {
        ZrMessageBox("Error in _kvMenuInitNetSlotObject - invalid objects\n");
        return 0;
    }
    // The slot procedures are the Button's with the slot's own input.
    if (procedure && !UiObjIsClass(o, uiCLASSBUTTON)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Error in _kvMenuInitNetSlotObject - screen '%.50s' - object (%i) of the wrong class\n",
                      root->sId, int(id));
        ZrMessageBox(text);
        return 0;
    }
    o->nUser[0] = uint32_t(slot);
    if (procedure) o->pProc = procedure;
    return 1;
}

// Needs the UI library open. The first screen that fails to load ends the loop, and the roots
// loaded before it stay in the state, where KvMenusClose finds and destroys them.
int _kvMenuScreensLoad() {
    KvMenuState* state = _kvMenuState();
    for (int32_t i = 0; i < kvMENUSCREENCOUNT; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s.ui", gScreens[i].stem);
        state->roots[i] = UiApplicationLoad(name);
        if (!state->roots[i]) return 0;
        gOkObjects[i] = _kvGetObjectPtr(i, gScreens[i].okId);
        gCancelObjects[i] = _kvGetObjectPtr(i, gScreens[i].cancelId);
        _kvMenuScreenPrune(state->roots[i]);
    }
    return 1;
}

// Only enters names in the registers. Rows without an entry sound keep their index of -1.
int _kvMenuSoundsLoad() {
    for (KvMenuScreen& row : gScreens)
        if (row.entrySound) row.entrySoundIndex = addName(uiGSoundRegister, row.entrySound);
    addName(uiGFontRegister, "oval1n");
    addName(uiGFontRegister, "line1n");
    // The third font name is "cnctrl" in Chinese and a second "line1n" in the other languages.
    addName(uiGFontRegister, PiGetLanguage() == kChinese ? "cnctrl" : "line1n");
    return 1;
}

// Gives the buttons of a tree their press and pointer-enter sounds. One with CONTAINER in its name
// is passed over, but its children are still visited.
int _kvMenuSoundsBind(UiObj* object) {
    if (!object) return 0;
    if (UiObjIsClass(object, uiCLASSBUTTON)) {
        char name[uiOBJNAMESIZE + 1];
        std::snprintf(name, sizeof name, "%.*s", int(uiOBJNAMESIZE), object->sId);
        if (!std::strstr(name, "CONTAINER")) {
            auto* b = reinterpret_cast<UiButton*>(object);
            b->states[1].nSound = addName(uiGSoundRegister, "press");
            b->nEnterSound = addName(uiGSoundRegister, "mouse");
            b->nLeaveSound = 0;
        }
    }
    for (UiObj* c = object->opChild; c; c = c->opNext) _kvMenuSoundsBind(c);
    return 1;
}

int _kvMenuInitCallbacks() {
    for (const KvMenuCallbackRow& row : kCallbacks) {
        UiObj* o = _kvGetObjectPtr(row.screen, row.id);
        if (!o) continue;
        // A push button takes its callback through a message of its own, so the class decides
        // which one is sent.
        const int32_t message = UiObjIsClass(o, uiCLASSPUSHBUTTON) ? uiSETPUSHCALLBACK : uiSETCALLBACK;
        UiObjSend(o, message, 0, reinterpret_cast<void*>(row.callback));
    }
    return 1;
}

// Must run after the screens are loaded and pruned, since the pointers are kept as found. A pruned
// object is entered as null. The table starts from zero each time and can be filled again on the
// next visit.
int _kvMenuScreenFindObjects() {
    gFoundCount = 0;
    for (const FoundSet& set : kFoundSets)
        for (int32_t k = 0; k < set.count && gFoundCount < kFoundMax; ++k)
            gFound[gFoundCount++] = {set.screen, set.ids[k], _kvGetObjectPtr(set.screen, set.ids[k])};
    return 1;
}

// Null has two meanings here: the pair is not in the five id lists, or it is listed but the screen
// had no such object.
UiObj* KvMenuFoundObject(int32_t screen, int32_t id) {
    for (int32_t k = 0; k < gFoundCount; ++k)
        if (gFound[k].screen == screen && gFound[k].id == id) return gFound[k].object;
    return nullptr;
}

namespace {

// The custom procedures are optional, so a missing picture or slider does not stop the open. A
// failed lobby slot, shade or control button does, and returns 0 at once.
int bindObjects() {
    // kProcs and kProcRows are read by the same index. A row inserted in one alone would give each
    // later object the wrong procedure.
    for (int32_t row = 0; row < kvMENUPROCEDURES; ++row)
        MenuInitCustomProc(kProcs[row].screen, kProcs[row].id, kProcRows[row], kProcs[row].cls);
    // The lobby's eight slots are 7 ids apart. Slot 0 has its text at 14 and its type at 12, slot
    // 7 at 14 + 49 = 63 and 12 + 49 = 61.
    for (int32_t k = 0; k < 8; ++k)
        if (!_kvMenuInitNetSlotObject(kvSCREENNET, 14 + 7 * k, _kvNetSlotTextProc, k)) return 0;
    for (int32_t k = 0; k < 8; ++k)
        if (!_kvMenuInitNetSlotObject(kvSCREENNET, 12 + 7 * k, _kvNetSlotTypeProc, k)) return 0;
    for (int32_t screen : {kvSCREENNETS, kvSCREENNETG})
        for (int32_t shade = 11; shade <= 19; ++shade)
            if (!_kvMenuInitShadeButton(screen, shade, shade + 14)) return 0;
    // Each shade comes right before its button. Shade 62 belongs to 63, the force feedback button
    // of the callback table.
    for (int32_t shade : {14, 19, 24, 29, 34, 39, 44, 49, 62})
        if (!_kvMenuInitShadeButton(kvSCREENCONTROL, shade, shade + 1)) return 0;
    if (PiGetLanguage() != kChinese && !_kvMenuInitShadeButton(kvSCREENSOUND, 40, 41)) return 0;
    // Two shades for each lobby slot: this one covers the type object, 9 with 12 for slot 0, and
    // the next loop the text object, 13 with 14.
    for (int32_t shade : {9, 16, 23, 30, 37, 44, 51, 58})
        if (!_kvMenuInitShadeButton(kvSCREENNET, shade, shade + 3)) return 0;
    for (int32_t shade : {13, 20, 27, 34, 41, 48, 55, 62})
        if (!_kvMenuInitShadeButton(kvSCREENNET, shade, shade + 1)) return 0;
    if (!_kvMenuInitShadeButton(kvSCREENNAME, 12, 13)) return 0;
    for (int32_t k = 0; k < kvCONTROLEDITORENTRIES; ++k)
        if (!_kvMenuInitControlButton(kvSCREENCONTROL, 15 + 5 * k, k)) return 0;
    return 1;
}

// Asking for a resource's pointer makes the register load it, and the pointer itself is not
// needed. The count is read again on each pass, so resources added meanwhile are fetched too.
void preload(RrResReg* reg) {
    if (!reg) return;
    for (int32_t i = 0; i < reg->nNumResources; ++i) RrResRegGetResourcePtr(reg, i);
}

}  // namespace

int KvMenusOpen() {
    KvMenuState* state = _kvMenuState();
    // 1. A texture dictionary of the visit's own.
    BaTexDictionary* dictionary = BaTexDictionaryCreate();
    if (!dictionary) return 0;
    // A dictionary that was not pushed is destroyed here, because dictionaryPushed is still 0 and
    // KvMenusClose would not touch it.
    if (!ZrTexDictionaryPush(dictionary)) {
        BaTexDictionaryDestroy(dictionary);
        return 0;
    }
    gOpen.dictionaryPushed = 1;
    if (failHere(1)) return 0;
    // 2. A clean state.
    KvMenuStateReset();
    _kvControlEditorReset();
    KvOverlayBusyTick();
    // 3. The menus' event handler.
    state->savedHandler = PiGetEventHandler();
    gOpen.handlerSaved = 1;
    PiSetEventHandler(KvMenusEventHandler);
    if (failHere(3)) return 0;
    // 4, 5. Sound and CD music; without them the menus go on silent.
    gOpen.soundOpen = SnOpen(PiGetWindow()) ? 1 : 0;
    _zrgGGlobals.bSoundOpen = uint32_t(gOpen.soundOpen);
    if (gOpen.soundOpen) SnVoiceOpen();
    KvOverlayBusyTick();
    // The music files are optional: a missing one plays silence.
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    if (gOpen.soundOpen) {
        gOpen.cdOpen = CdOpen(PiGetWindow()) ? 1 : 0;
        // Read before the menu levels are applied, so that KvMenusClose restores the volume from
        // before the visit.
        gOpen.savedCdVolume = CdGetVolume();
        KvSoundLevelsApply(gdGCurrentGameData.nSoundMusicVolume, gdGCurrentGameData.nSoundEffectsVolume,
                           gdGCurrentGameData.nSoundSpeechVolume);
    } else {
        gOpen.cdOpen = 0;
    }
    // A forced track other than 0 takes the place of track 6.
    if (gOpen.cdOpen) CdPlay(_zrgGGlobals.nForceCDTrack ? _zrgGGlobals.nForceCDTrack : 6, 1);
    ZrFileErrorReportSet(report);
    KvOverlayBusyTick();
    // 6. The display mode and the camera raster.
    if (!PiDisplayFindMode(640, 480, 16, 0) || !PsDisplayUseMode(640, 480, 16, 0) || failHere(6)) return 0;
    state->camera = PsDisplayCreateCameraRaster(640, 480, 16);
    if (!state->camera) return 0;
    KvOverlayBusyTick();
    // 7. The UI library on the language and data folders.
    char images[512], sounds[512], fonts[512], anims[512], cursors[512], screens[512];
    // Images, sounds, fonts and screens come from the language folder, while animations and
    // cursors are shared by all languages and come from the data folder.
    const char* language = ZrGetLanguagePath();
    const char* data = ZrGetDataPath();
    loadFolder(images, sizeof images, language, "ui\\images\\");
    loadFolder(sounds, sizeof sounds, language, "ui\\sound\\");
    loadFolder(fonts, sizeof fonts, language, "ui\\fonts\\");
    loadFolder(screens, sizeof screens, language, "ui\\screens\\");
    loadFolder(anims, sizeof anims, data, "uidata\\anims\\");
    loadFolder(cursors, sizeof cursors, data, "uidata\\cursors\\");
    gOpen.uiOpen = UiOpen(1, images, sounds, fonts, anims, cursors, data, screens, gOpen.soundOpen) ? 1 : 0;
    if (!gOpen.uiOpen || failHere(7)) return 0;
    // Set before the screens are loaded, so that the rasters they ask for go through this loader
    // from the start.
    if (uiGRasterRegister) uiGRasterRegister->pLoad = KvMenuRasterLoad;
    KvOverlayBusyTick();
    // 8-10. The screens, their sounds and the objects the handlers address.
    if (!_kvMenuScreensLoad() || failHere(8)) return 0;
    KvOverlayBusyTick();
    _kvMenuSoundsLoad();
    _kvMenuScreenFindObjects();
    KvOverlayBusyTick();
    // 11, 12. Counter maxima and the bike statistics.
    MenuInitCount(kvSCREENSOUND, 22, 19);
    MenuInitCount(kvSCREENSOUND, 14, 19);
    MenuInitCount(kvSCREENSOUND, 30, 19);
    MenuInitCount(kvSCREENNAME, 8, 27);
    MenuInitCount(kvSCREENGRAPHIC, 15, 2);
    MenuInitCount(kvSCREENGRAPHIC, 23, 4);
    for (int32_t id : {31, 39, 47}) MenuInitCount(kvSCREENGRAPHIC, id, 100);
    MenuInitCount(kvSCREENCONTROL, 55, 10);
    for (int32_t id : {13, 22, 31, 40})
        if (UiObj* o = _kvGetObjectPtr(kvSCREENBIKE, id)) UiObjSend(o, uiCOUNTSET, 1, nullptr);
    for (int32_t id : {96, 105, 114, 123})
        if (UiObj* o = _kvGetObjectPtr(kvSCREENNET, id)) UiObjSend(o, uiCOUNTSET, 1, nullptr);
    KvOverlayBusyTick();
    // 13. Procedures, lobby slots, shades and control buttons.
    if (!bindObjects() || failHere(13)) return 0;
    KvOverlayBusyTick();
    // 14. The name field takes at most 8 characters.
    if (UiObj* field = _kvGetObjectPtr(kvSCREENNAME, 13))
        if (UiObjIsClass(field, uiCLASSEDIT))
            if (UiTextItem* t = UiObjEditText(field)) t->nTextSize = 9;
    // 15-17.
    _kvMenuMainObjectSetEnabled(0);
    _kvMenuInitCallbacks();
    KvGameStateSet(kvGAMESTATEMENUS);
    KvOverlayBusyTick();
    // 18. The banner behind the screens.
    gOpen.banner = failHere(18) ? nullptr : KvBannerCreate();
    if (!gOpen.banner) return 0;
    KvBannerSetMenusRender(banneredMenus);
    KvOverlayBusyTick();
    // 19. Every resource now, behind the loading screen.
    if (KvMenuSettingsGet()->bPreLoadMenuResources) {
        preload(uiGSoundRegister);
        preload(uiGRasterRegister);
        preload(uiGFontRegister);
        preload(uiGAnimRegister);
        preload(uiGCursorRegister);
    }
    KvOverlayBusyTick();
    // 20, 21. Lists and carousels; the buttons' sounds.
    if (failHere(20) || !KvMenusDataRebuild()) return 0;
    KvOverlayBusyTick();
    // Comes after the lists and carousels are rebuilt, so the walk sees the trees as that step
    // left them.
    for (UiObj* root : state->roots) _kvMenuSoundsBind(root);
    // 22, 23. Medals on the course screen; the network service names.
    if (failHere(22) || !KvMedalsOpen(state->roots[kvSCREENCOURSE])) {
        ZrMessageBox("Error in KvMenusOpen - KvMedalsOpen failed\n");
        return 0;
    }
    KvOverlayBusyTick();
    char misc[512];
    loadFolder(misc, sizeof misc, language, "misc\\");
    KvNetworkNamesOpen(misc);
    KvOverlayBusyTick();
    // 24. The first screen.
    if (!gVisited) {
        gVisited = 1;
        if (KvMenuSettingsGet()->bUseTitleScreen)
            _kvCallbaclTitleScreenOpen();
        else
            KvMenuScreenPush(kvSCREENMAIN);
    } else {
        KvMenuScreenPush(kvSCREENMAIN);
        KvOverlayBusyRecordTicks();
    }
    // 25. The clock and the idle watch start now.
    _kvMenuClockRead();
    state->lastInput = state->clock;
    KvOverlayBusyStop();
    return 1;
}

// Releases what the notes in gOpen and the state show as open and resets each note, so the next
// visit starts from nothing. Objects go before the libraries they come from.
int KvMenusClose() {
    KvMenuState* state = _kvMenuState();
    // 1. The loading screen: animated when the program ends, else the race load's bar.
    if (_zrgGGlobals.bQuit) {
        KvOverlayBusyClear();
        KvOverlayBusySetAnimationMode(1);
    } else {
        KvOverlayBusySetAnimationMode(0);
    }
    KvOverlayBusyStart();
    // 2. Carousels, banner, lists.
    KvSpinnyDestroyAll();
    if (gOpen.banner) KvBannerDestroy(&gOpen.banner);
    gOpen.banner = nullptr;
    KvMenuListsClose();
    // 3. The screens.
    for (int32_t i = 0; i < kvMENUSCREENCOUNT; ++i) {
        if (state->roots[i]) UiDestroyHierarchy(state->roots[i]);
        state->roots[i] = nullptr;
        gOkObjects[i] = gCancelObjects[i] = nullptr;
    }
    // The found table points into the trees just destroyed. With a count of 0 KvMenuFoundObject
    // answers null.
    gFoundCount = 0;
    state->current = nullptr;
    state->depth = 0;
    // 4-6.
    if (gOpen.uiOpen) UiClose();
    gOpen.uiOpen = 0;
    // The indices refer to the sound register of the closed library and are looked up again on the
    // next open.
    for (KvMenuScreen& row : gScreens) row.entrySoundIndex = -1;
    if (state->camera) PsDisplayDestroyCameraRaster(state->camera);
    state->camera = nullptr;
    if (gOpen.handlerSaved) PiSetEventHandler(state->savedHandler);
    gOpen.handlerSaved = 0;
    // 7, 8. CD music and sound.
    if (gOpen.cdOpen) {
        CdStop();
        // The volume has to be put back while the CD device is still open.
        CdSetVolume(gOpen.savedCdVolume);
        CdClose();
    }
    gOpen.cdOpen = 0;
    if (gOpen.soundOpen) {
        SnVoiceClose();
        SnClose();
    }
    gOpen.soundOpen = 0;
    _zrgGGlobals.bSoundOpen = 0;
    // 9. The visit's texture dictionary.
    if (gOpen.dictionaryPushed) BaTexDictionaryDestroy(ZrTexDictionaryPop());
    gOpen.dictionaryPushed = 0;
    return 1;
}
