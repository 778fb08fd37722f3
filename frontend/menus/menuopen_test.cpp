// The menus' binding tables and helpers on the kit's 30 screens, and the
// screen handlers' edge cases.

#include <cmath>

#include "frontend/menus/handlers.h"
#include "frontend/menus/menudata.h"
#include "frontend/menus/menuopen.h"
#include "frontend/menus/screenprocs.h"
#include "frontend/testing/menucore_testing.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/sound/sound.h"

namespace {

using mntest::MenusTest;

// A Push Button keeps its callback in a field of its own, so the class has to be asked before the
// pointer is read. Everything else is cast to UiButton without a check, so callers must pass a
// button of some kind.
UiButtonCallback boundCallback(UiObj* o) {
    if (UiObjIsClass(o, uiCLASSPUSHBUTTON)) return reinterpret_cast<UiPushButton*>(o)->pPushCallback;
    return reinterpret_cast<UiButton*>(o)->pCallback;
}

// Walks the tables row by row against the loaded screens, so a changed id or a renamed object
// fails with its row number. The binders are then called directly, with good and bad ids, and
// their messages compared.
TEST_F(MenusTest, EveryRowOfTheTablesFindsItsObjectAndTheCallbacksGoWhereTheirClassCallsThem) {
    for (int32_t i = 0; i < kvMENUSCREENCOUNT; ++i) {
        const KvMenuScreen* row = KvMenuScreenRow(i);
        ASSERT_NE(row, nullptr);
        // One equality covers both directions: an id of -1 must find no object, and an id that is
        // set must find one.
        EXPECT_EQ(row->okId < 0, object(i, row->okId) == nullptr) << row->stem;
        EXPECT_EQ(row->cancelId < 0, object(i, row->cancelId) == nullptr) << row->stem;
    }
    // Valid rows are 0 to 29, so 30 and -1 are the nearest values on either side that must give
    // null.
    EXPECT_EQ(KvMenuScreenRow(30), nullptr);
    EXPECT_EQ(KvMenuScreenRow(-1), nullptr);
    // The callbacks have to be bound before the loop below reads them back from the objects.
    ASSERT_EQ(_kvMenuInitCallbacks(), 1);
    for (int32_t r = 0; r < kvMENUCALLBACKS; ++r) {
        const KvMenuCallbackRow* row = KvMenuCallbackRowGet(r);
        UiObj* o = object(row->screen, row->id);
        ASSERT_NE(o, nullptr) << "row " << r;
        EXPECT_NE(boundCallback(o), nullptr) << "row " << r;
    }
    // A Push Button calls on release; the title's OK is one, pressed it goes nowhere yet.
    EXPECT_EQ(boundCallback(object(kvSCREENTITLE, 9)), &KvMenuTitleOk);
    // The two exact comparisons, one on each side of the class question in boundCallback or not,
    // catch a table whose rows all bind something but bind it to the wrong object.
    EXPECT_EQ(boundCallback(object(kvSCREENNAME, 22)), &_kvCallbackNameScreenSelect);
    for (int32_t r = 0; r < kvMENUPROCEDURES; ++r) {
        const KvMenuProcRow* row = KvMenuProcRowGet(r);
        UiObj* o = object(row->screen, row->id);
        ASSERT_NE(o, nullptr) << "procedure row " << r;
        // The kit's object is of the row's class; only its plain objects take any procedure.
        EXPECT_TRUE(UiObjIsClass(o, row->cls)) << "procedure row " << r;
        EXPECT_EQ(row->cls == uiCLASSBASE, o->nClass == uiCLASSBASE) << "procedure row " << r;
    }
    // The same call succeeds on the edit field and gives 0 for the absent id 999. The four boxes
    // counted further down come from the shade and slot calls, so this refusal must not add one.
    EXPECT_EQ(MenuInitCustomProc(kvSCREENNAME, 13, KvMenuNameEditProc, uiCLASSEDIT), 1);
    EXPECT_EQ(MenuInitCustomProc(kvSCREENNAME, 999, KvMenuNameEditProc, uiCLASSEDIT), 0);
    // Shades, lobby slots: bound, and refused with their messages.
    EXPECT_EQ(_kvMenuInitShadeButton(kvSCREENNAME, 12, 13), 1);
    // The shade remembers its button's id in nUser[0], which KvMenuShadeButtonProc reads at each
    // render to find the button.
    EXPECT_EQ(object(kvSCREENNAME, 12)->nUser[0], 13u);
    // A null procedure is accepted here: the slot number 7 is still stored in nUser[0].
    EXPECT_EQ(_kvMenuInitNetSlotObject(kvSCREENNET, 61, nullptr, 7), 1);
    EXPECT_EQ(object(kvSCREENNET, 61)->nUser[0], 7u);
    EXPECT_EQ(_kvMenuInitShadeButton(kvSCREENNAME, 998, 13), 0);
    EXPECT_EQ(_kvMenuInitShadeButton(kvSCREENNAME, 12, 999), 0);
    EXPECT_EQ(_kvMenuInitShadeButton(40, 12, 13), 0);
    EXPECT_EQ(_kvMenuInitNetSlotObject(kvSCREENNET, 997, nullptr, 0), 0);
    // The boxes are kept in call order, so indexes 0 to 3 match the four refused calls above:
    // shade 998, button 999, screen 40 and slot object 997.
    ASSERT_EQ(mntest::boxes().size(), 4u);
    EXPECT_NE(mntest::boxes()[0].find("invalid shade object (998)"), std::string::npos);
    EXPECT_NE(mntest::boxes()[1].find("invalid button object (999)"), std::string::npos);
    EXPECT_EQ(mntest::boxes()[2], "Error in _kvMenuInitShadeButton - invalid screen\n");
    EXPECT_EQ(mntest::boxes()[3], "Error in _kvMenuInitNetSlotObject - invalid objects\n");
}

// The screen's object at the id swapped for a new one of the class, under
// the same parent.
UiObj* replaceObject(int32_t screen, int32_t id, int32_t cls) {
    // Gives null when the id is absent or belongs to an object without a parent, such as a root,
    // because the new object needs a parent to be added to.
    UiObj* old = _kvGetObjectPtr(screen, id);
    if (!old || !old->opParent) return nullptr;
    UiObj* parent = old->opParent;
    // The old object is unlinked before it is destroyed, so the parent's child chain does not keep
    // a pointer to freed memory.
    UiObjSend(parent, uiREMOVECHILD, 0, old);
    UiDestroyHierarchy(old);
    UiObj* o = UiObjCreate(cls, _kvMenuState()->roots[screen]);
    if (!o) return nullptr;
    // The new object takes over the id, so later lookups by screen and id reach it instead of the
    // destroyed one.
    o->oiId = id;
    UiObjSend(parent, uiADDCHILD, 0, o);
    return o;
}

// Takes the class from the table itself, so the test asks for the same class as the real binding.
// An object without a row gives -1, which the caller rejects with its assertion.
int32_t procedureRowClass(int32_t screen, int32_t id) {
    for (int32_t r = 0; r < kvMENUPROCEDURES; ++r)
        if (KvMenuProcRowGet(r)->screen == screen && KvMenuProcRowGet(r)->id == id) return KvMenuProcRowGet(r)->cls;
    return -1;
}

// Builds the expected message with the screen name read from the root. For the name field it ends
// in "object (13) of the wrong class" and a newline.
std::string wrongClassText(const char* binder, int32_t screen, const char* what, int32_t id) {
    return std::string("Error in ") + binder + " - screen '" + _kvMenuState()->roots[screen]->sId + "' - " + what +
           " (" + std::to_string(id) + ") of the wrong class\n";
}

// Swaps single objects for ones of another class and binds them as the menus would. A refusal must
// return 0, leave pProc untouched and report exactly one box, and the object must then survive the
// messages the screens send.
TEST_F(MenusTest, AnObjectOfAnotherClassWhereABinderWantsOneIsRefusedAndKeepsItsOwnProcedure) {
    // Each procedure would reach past the end of the smaller object it was given.
    const struct {
        int32_t screen, id, wrongClass;
        UiObjProc procedure;
    } cases[] = {
        {kvSCREENNAME, 13, uiCLASSCOUNT, KvMenuNameEditProc},
        {kvSCREENBIKE, 8, uiCLASSBASE, KvMenuBikeCarouselProc},
        {kvSCREENSOUND, 22, uiCLASSBASE, KvMenuMusicSliderProc},
        {kvSCREENNET, 75, uiCLASSBASE, KvMenuLobbyTrackProc},
        {kvSCREENNET, 70, uiCLASSBASE, KvMenuLobbyDifficultyProc},
        {kvSCREENRIDER, 11, uiCLASSCOUNT, KvMenuRiderPictureProc},
    };
    for (const auto& k : cases) {
        const int32_t cls = procedureRowClass(k.screen, k.id);
        ASSERT_GE(cls, 0) << k.screen << "/" << k.id;
        UiObj* o = replaceObject(k.screen, k.id, k.wrongClass);
        ASSERT_NE(o, nullptr);
        const UiObjProc own = o->pProc;
        // Emptied for each case, so the count of one below belongs to this bind alone.
        mntest::boxes().clear();
        EXPECT_EQ(MenuInitCustomProc(k.screen, k.id, k.procedure, cls), 0) << k.screen << "/" << k.id;
        EXPECT_EQ(o->pProc, own) << k.screen << "/" << k.id;
        ASSERT_EQ(mntest::boxes().size(), 1u);
        EXPECT_EQ(mntest::boxes()[0], wrongClassText("MenuInitCustomProc", k.screen, "object", k.id));
        // What the screens send it reaches its own class only.
        UiObjSend(o, uiCOUNTSET, 3, nullptr);
        UiObjSend(o, uiCHAR, 'A', nullptr);
        UiObjSend(o, uiRADIOSETSELECTION, 1, nullptr);
        UiObjSend(o, uiRENDERRASTER, 0, nullptr);
        UiObjSend(o, uiRENDER, 0, nullptr);
    }
    // The name screen opens and selects with a Count for its field.
    replaceObject(kvSCREENNAME, 13, uiCLASSCOUNT);
    // Gives the name screen a name to work with when it opens, while its field is a Count that is
    // no edit field.
    std::snprintf(psGPlayerSettings.sName, sizeof psGPlayerSettings.sName, "%s", "RIDER");
    KvMenuNameScreenOpen(nullptr);
    EXPECT_EQ(KvMenuTopScreen(), kvSCREENNAME);
    _kvCallbackNameScreenSelect(nullptr);

    // A shade and a lobby slot line.
    UiObj* shade = replaceObject(kvSCREENNETS, 11, uiCLASSCOUNT);
    UiObj* line = replaceObject(kvSCREENNET, 14, uiCLASSCOUNT);
    ASSERT_NE(shade, nullptr);
    ASSERT_NE(line, nullptr);
    mntest::boxes().clear();
    EXPECT_EQ(_kvMenuInitShadeButton(kvSCREENNETS, 11, 25), 0);
    EXPECT_EQ(_kvMenuInitNetSlotObject(kvSCREENNET, 14, _kvNetSlotTextProc, 0), 0);
    // Both objects must still run the Count class's own procedure, which shows that the refusal
    // came before anything was installed.
    EXPECT_EQ(shade->pProc, UiObjCountProc);
    EXPECT_EQ(line->pProc, UiObjCountProc);
    ASSERT_EQ(mntest::boxes().size(), 2u);
    EXPECT_EQ(mntest::boxes()[0], wrongClassText("_kvMenuInitShadeButton", kvSCREENNETS, "shade object", 11));
    EXPECT_EQ(mntest::boxes()[1], wrongClassText("_kvMenuInitNetSlotObject", kvSCREENNET, "object", 14));
    UiObjSend(shade, uiRENDER, 0, nullptr);
    UiObjSend(line, uiCHAR, 'A', nullptr);
    // The kit's own shade and slot line are still bound.
    EXPECT_EQ(_kvMenuInitShadeButton(kvSCREENNETS, 12, 26), 1);
    EXPECT_EQ(_kvMenuInitNetSlotObject(kvSCREENNET, 21, _kvNetSlotTextProc, 1), 1);
    EXPECT_EQ(object(kvSCREENNET, 21)->pProc, _kvNetSlotTextProc);
}

// Builds a small tree by hand with development names at the first level and below a kept object,
// prunes it, and compares what is still linked.
TEST_F(MenusTest, PruningTakesEveryObjectWithADevelopmentWordAndItsTree) {
    UiObj* root = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    ASSERT_NE(root, nullptr);
    const auto add = [](UiObj* parent, const char* name) {
        UiObj* o = UiObjCreate(uiCLASSWIDGET, parent->opApplication);
        std::snprintf(o->sId, sizeof o->sId, "%s", name);
        UiObjSend(parent, uiADDCHILD, 0, o);
        return o;
    };
    UiObj* keep = add(root, "MAINBUTTON");
    add(root, "XLAPSCOUNTUPBUTTONY");       // pruned, then its next sibling is still looked at
    UiObj* later = add(root, "RECORD");     // pruned
    add(later, "CHILD");
    add(root, "laps");                      // case-sensitive: kept
    add(keep, "BACKGROUNDFLAG1");           // pruned, below a kept object
    UiObj* inner = add(keep, "PANEL");
    ASSERT_EQ(_kvMenuScreenPrune(root), 1);
    std::vector<std::string> names;
    // Following the sibling links checks the order and the relinking as well as the names: "laps"
    // must now come directly after "MAINBUTTON".
    for (UiObj* c = root->opChild; c; c = c->opNext) names.push_back(c->sId);
    EXPECT_EQ(names, (std::vector<std::string>{"MAINBUTTON", "laps"}));
    // BACKGROUNDFLAG1 was added before PANEL, so its removal must move the parent's first-child
    // pointer on to PANEL.
    EXPECT_EQ(keep->opChild, inner);
    EXPECT_EQ(inner->opNext, nullptr);
    UiDestroyHierarchy(root);
    // The word may stand anywhere inside the name, but the same letters in mixed case do not
    // match.
    EXPECT_EQ(_kvMenuIsDevelopmentName("STATS3COUNTDOWN"), 1);
    EXPECT_EQ(_kvMenuIsDevelopmentName("Stats3CountDown"), 0);
}

TEST_F(MenusTest, CentredListsNumberTheirLinesAroundTheCentreAndAPressedLineMovesToIt) {
    // An odd and an even number of lines are both tried, because an even list has no exact middle:
    // five lines are numbered -2 to 2, four lines -1 to 2.
    for (int32_t lines : {5, 4}) {
        UiObj* root = UiObjCreate(uiCLASSAPPLICATION, nullptr);
        UiObj* list = UiObjCreate(uiCLASSLIST, root);
        list->oiId = 50;
        UiObjSend(root, uiADDCHILD, 0, list);
        std::vector<UiObj*> lineObjects;
        for (int32_t k = 0; k < lines; ++k) {
            UiObj* line = UiObjCreate(uiCLASSLISTLINE, root);
            UiObjSend(list, uiADDCHILD, 0, line);
            lineObjects.push_back(line);
        }
        UiObj* saved = _kvMenuState()->roots[kvSCREENNETS];
        // The helpers find objects by screen index, so the hand-built root takes the place of a
        // real screen for the length of one pass.
        _kvMenuState()->roots[kvSCREENNETS] = root;
        // Writable arrays rather than literals, because the Upper variant changes the caller's
        // strings in place.
        char a[] = "alpha", b[] = "beta", c[] = "gamma";
        char* strings[] = {a, b, c};
        ASSERT_EQ(MenuInitCentreListUpper(kvSCREENNETS, 50, 3, strings), list);
        EXPECT_STREQ(a, "ALPHA");
        int32_t maximum = -1, numbers[5] = {};
        UiObjSend(list, uiCOUNTGETMAX, 0, &maximum);
        // The counter holds the index of the centred string, so three strings give a maximum of 2.
        EXPECT_EQ(maximum, 2);
        for (int32_t k = 0; k < lines; ++k) numbers[k] = reinterpret_cast<UiListLine*>(lineObjects[k])->nLineNum;
        const int32_t first = lines == 5 ? -2 : -1;
        for (int32_t k = 0; k < lines; ++k) EXPECT_EQ(numbers[k], first + k) << lines << " lines";
        // Line +1 pressed: the next string comes to the centre; past the end nothing moves.
        UiObj* plusOne = lineObjects[size_t(1 - first)];
        _kvMenuCentreListLineSelect(plusOne);
        int32_t scroll = -1;
        UiObjSend(list, uiCOUNTGET, 0, &scroll);
        EXPECT_EQ(scroll, 1);
        // From 1, the first of these presses reaches string 2. The second would ask for 3, beyond
        // the maximum, and must leave the scroll at 2.
        _kvMenuCentreListLineSelect(plusOne);
        _kvMenuCentreListLineSelect(plusOne);
        UiObjSend(list, uiCOUNTGET, 0, &scroll);
        EXPECT_EQ(scroll, 2);
        // The centre line is already where a press would bring it, so it has no callback. Its
        // index is 2 of five lines and 1 of four.
        EXPECT_EQ(reinterpret_cast<UiButton*>(lineObjects[size_t(-first)])->pCallback, nullptr);  // line 0
        EXPECT_EQ(MenuInitCentreList(kvSCREENNETS, 51, 3, strings), nullptr);
        // The real root goes back before the temporary tree is destroyed, so the screen table does
        // not point at freed objects.
        _kvMenuState()->roots[kvSCREENNETS] = saved;
        UiDestroyHierarchy(root);
    }
}

// Sends characters to the field one at a time and follows the text and the letter carousel
// together, then tries the delete cell and the OK handler on the same field.
TEST_F(MenusTest, TheNameFieldTakesLettersAndSpacesUpperCasedAndTheCarouselFollows) {
    MenuInitCustomProc(kvSCREENNAME, 13, KvMenuNameEditProc, uiCLASSEDIT);
    UiObj* field = object(kvSCREENNAME, 13);
    // A maximum of 27 gives 28 cells: 0 to 25 for the letters, 26 for the space and 27 for delete.
    UiObjSend(object(kvSCREENNAME, 8), uiCOUNTSETMAX, 27, nullptr);
    UiObjSend(field, uiSETTEXT, 0, const_cast<char*>(""));
    reinterpret_cast<UiWidget*>(field)->bFocus = 1;
    struct Case {
        int32_t c;
        const char* text;
        int32_t carousel;
    } const cases[] = {{'a', "A", 0}, {'Z', "AZ", 25}, {'1', "AZ", 25}, {'-', "AZ", 25}, {' ', "AZ ", 26},
                       {'b', "AZ B", 1}};
    // The cases build on each other. A refused character such as '1' leaves both the text "AZ" and
    // the carousel at 25, and 'b' after the space gives "AZ B" and cell 1.
    for (const Case& k : cases) {
        UiObjSend(field, uiCHAR, k.c, nullptr);
        EXPECT_EQ(text(kvSCREENNAME, 13), k.text) << char(k.c);
        int32_t v = -1;
        UiObjSend(object(kvSCREENNAME, 8), uiCOUNTGET, 0, &v);
        EXPECT_EQ(v, k.carousel) << char(k.c);
    }
    // Select on the delete cell takes the last character and leaves the carousel there.
    reinterpret_cast<UiWidget*>(field)->bFocus = 0;
    // With the carousel on cell 27, Select must shorten "AZ B" to "AZ " instead of adding a
    // character.
    UiObjSend(object(kvSCREENNAME, 8), uiCOUNTSET, 27, nullptr);
    _kvCallbackNameScreenSelect(nullptr);
    EXPECT_EQ(text(kvSCREENNAME, 13), "AZ ");
    int32_t v = -1;
    UiObjSend(object(kvSCREENNAME, 8), uiCOUNTGET, 0, &v);
    EXPECT_EQ(v, 27);
    EXPECT_EQ(reinterpret_cast<UiWidget*>(field)->bFocus, 0);
    // OK keeps digits, turns the rest into X and upper-cases.
    UiObjSend(field, uiSETTEXT, 0, const_cast<char*>("ab1-c"));
    KvMenuSettingsGet()->bFirstRun = 0;
    KvMenuNameScreenOk(nullptr);
    // OK is more lenient than typing: the digit stays, the hyphen becomes X, and "ab1-c" is stored
    // as "AB1XC".
    EXPECT_STREQ(psGPlayerSettings.sName, "AB1XC");
    EXPECT_EQ(KvMenuTopScreen(), kvSCREENOPTIONS);
    // The rebuild reopened the progress store for the name.
    KvRewardClose();
    KvMenuListsClose();
}

// Covers the step-to-level curve at both ends and between, then the difference between leaving the
// sound screen by back and by OK, and last the hardware switch.
TEST_F(MenusTest, SoundLevelsByStepAndTheSoundScreensBackUndoesThePreview) {
    EXPECT_FLOAT_EQ(KvSoundStepLevel(0), -100.0f);
    EXPECT_NEAR(KvSoundStepLevel(1), -33.3f, 0.1f);
    EXPECT_NEAR(KvSoundStepLevel(10), -6.3f, 0.05f);
    EXPECT_NEAR(KvSoundStepLevel(19), -1.2f, 0.05f);
    // Three different steps are stored, so a handler that mixes up music, effects and speech shows
    // in the levels checked below.
    gdGCurrentGameData.nSoundMusicVolume = 19;
    gdGCurrentGameData.nSoundEffectsVolume = 10;
    gdGCurrentGameData.nSoundSpeechVolume = 1;
    KvMenuSoundScreenOpen(nullptr);
    // A live preview moves the levels; back puts the stored steps' levels back.
    KvSoundLevelsApply(0, 0, 0);
    EXPECT_FLOAT_EQ(gdGCurrentGameData.fEffectsLevel, -100.0f);
    // The counter is moved to 3 without OK, so back must leave the stored effects step at 10.
    UiObjSend(object(kvSCREENSOUND, 14), uiCOUNTSET, 3, nullptr);
    KvMenuSoundScreenBack(nullptr);
    EXPECT_EQ(gdGCurrentGameData.nSoundEffectsVolume, 10);
    EXPECT_NEAR(gdGCurrentGameData.fEffectsLevel, KvSoundStepLevel(10), 1e-5);
    EXPECT_NEAR(gdGCurrentGameData.fSpeechLevel, KvSoundStepLevel(1), 1e-5);
    EXPECT_NEAR(gdGCurrentGameData.fCDVolume, 1.0f, 1e-5);
    EXPECT_EQ(KvMenuTopScreen(), kvSCREENOPTIONS);
    // OK stores the counters.
    KvMenuSoundScreenOpen(nullptr);
    UiObjSend(object(kvSCREENSOUND, 14), uiCOUNTSET, 3, nullptr);
    KvMenuSoundScreenOk(nullptr);
    EXPECT_EQ(gdGCurrentGameData.nSoundEffectsVolume, 3);
    // Hardware sound stays off on a device without hardware 3D buffers.
    const uint32_t buffers = nGMaxHardware3DBuffers;
    nGMaxHardware3DBuffers = 0;
    _zrgGGlobals.bSoundUseHardware = 0;
    KvMenuSoundHardwareToggle(object(kvSCREENSOUND, 41));
    EXPECT_EQ(_zrgGGlobals.bSoundUseHardware, 0u);
    // With 8 buffers the switch works both ways, 0 to 1 and back to 0, where with none it stayed
    // at 0.
    nGMaxHardware3DBuffers = 8;
    KvMenuSoundHardwareToggle(object(kvSCREENSOUND, 41));
    EXPECT_EQ(_zrgGGlobals.bSoundUseHardware, 1u);
    KvMenuSoundHardwareToggle(object(kvSCREENSOUND, 41));
    EXPECT_EQ(_zrgGGlobals.bSoundUseHardware, 0u);
    nGMaxHardware3DBuffers = buffers;
}

// Runs the course screen's OK once per game mode. The demo stays on the course screen and sets the
// start action, while the other three modes go on to the bike screen with no action.
TEST_F(MenusTest, TheGameModesBranchAtTheCourseScreenAndTheOptionsFollowTheirSettings) {
    struct Case {
        uint32_t mode;
        int32_t top;
        int32_t action;
    } const cases[] = {{kvGAMEMODEARCADE, kvSCREENBIKE, kvMENUACTIONNONE},
                       {kvGAMEMODETIMETRIAL, kvSCREENBIKE, kvMENUACTIONNONE},
                       {kvGAMEMODEWATCH, kvSCREENBIKE, kvMENUACTIONNONE},
                       {kvGAMEMODEDEMO, kvSCREENCOURSE, kvMENUACTIONSTARTDEMO}};
    for (const Case& k : cases) {
        // Cleared for each mode, so an action left by an earlier pass cannot satisfy the check.
        KvMenuActionSet(kvMENUACTIONNONE);
        gdGCurrentGameData.gmGameMode = k.mode;
        KvMenuCourseScreenOpen();
        KvMenuCourseOk(nullptr);
        EXPECT_EQ(KvMenuTopScreen(), k.top) << k.mode;
        EXPECT_EQ(KvMenuActionGet(), k.action) << k.mode;
    }
    // The arcade button's context title is resource 37, cut to 19 characters.
    std::snprintf(kvGStringResources[37], kvSTRINGSIZE, "%s", "A VERY LONG CONTEXT TITLE");
    KvMenuArcadeButton(nullptr);
    // The resource has 25 characters. The first 19 end exactly after "CONTEXT", so the space and
    // "TITLE" are dropped.
    EXPECT_STREQ(KvMenuContextTitle(), "A VERY LONG CONTEXT");
    // The graphics button follows UseGraphicsScreen.
    for (uint32_t use : {0u, 1u}) {
        KvMenuSettingsGet()->bUseGraphicsScreen = use;
        KvMenuOptionsScreenOpen(nullptr);
        EXPECT_EQ(reinterpret_cast<UiWidget*>(object(kvSCREENOPTIONS, 15))->bEnabled != 0, use == 1);
    }
    // The quit question's first button ends the program.
    KvMenuQuitAsk(nullptr);
    ASSERT_NE(_kvMenuState()->dialogue.first, nullptr);
    // Calling the stored callback directly does what a press on the dialogue's first button would
    // do.
    _kvMenuState()->dialogue.first(nullptr);
    EXPECT_EQ(_zrgGGlobals.bQuit, 1u);
    // The quit flags are globals, so they are cleared to keep the request from reaching whatever
    // runs next.
    _zrgGGlobals.bQuit = 0;
    _zrgGGlobals.bMenusExit = 0;
}

}  // namespace
