/*
 * Draws and drives the custom objects of the menu screens by standing in front of their class
 * procedures: each one picks out the messages it cares about and leaves the rest to the class.
 * Screen procedures use uiRENDER to draw a 3D carousel and move blinking locks and stat bars on by
 * a frame. The carousel counters let the class store a uiCOUNTSET first, then read the value back
 * and pass it to the texts, sounds, buttons, stats and carousel. Blink phases and stat runs live
 * in file-level state without locking, so everything belongs on one thread.
 */
#include "frontend/menus/screenprocs.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/core/device.h"
#include "frontend/menu3d/carousel.h"
#include "frontend/menu3d/spinny.h"
#include "frontend/menus/lobby.h"
#include "frontend/menus/menudata.h"
#include "frontend/menus/bindedit.h"
#include "frontend/menus/handlers.h"
#include "frontend/menus/menucore.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/d3d/d3d.h"
#include "platform/shell/events.h"
#include "race/app/globals.h"
#include "race/game/game_state.h"
#include "race/net/network.h"
#include "platform/net/tk.h"
#include "ui/classes/bars.h"
#include "ui/classes/buttons.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"

namespace {

// Screen indexes.
constexpr int32_t kName = 3;
constexpr int32_t kBike = 4;
constexpr int32_t kRider = 5;
constexpr int32_t kCourse = 6;
constexpr int32_t kLobby = kvNETSCREENLOBBY;

constexpr int32_t kCarouselCounter = 8;  // on "nname", "nbike", "nrider", "ncourse"

constexpr uint32_t kLockBlinkMs = 300;
constexpr uint32_t kStatStepMs = 100;
constexpr uint32_t kStatStaggerMs = 75;
constexpr uint32_t kShadeBlinkMs = 150;

// The counters of each stats block; each counter's bars are 3 above and 1
// below its id.
constexpr int32_t kStatCounters[2][4] = {{17, 26, 35, 44}, {100, 109, 118, 127}};

uint32_t (*gClock)() = nullptr;
// One state and one time stamp serve every lock object, so two locks on the same screen blink in
// step.
int32_t gLockState = 0;
uint32_t gLockChanged = 0;
KvMenuStats gStats[2];
int32_t gShadePhase = 0;
uint32_t gShadeChanged = 0;

// A clock installed through _kvScreenProcsSetClock takes precedence over the platform's time. The
// time stays 0 if the event handler does not fill it in.
uint32_t now() {
    if (gClock) return gClock();
    uint32_t t = 0;
    PiEventDefaultHandler(piEVENTGETTIME, &t, nullptr, 0);
    return t;
}

// Enables or disables the widget and clears its focus flag.
void enableUnfocused(int32_t screen, int32_t id, bool enabled) {
    UiObj* o = _kvGetObjectPtr(screen, id);
    if (!o) return;
    UiObjSend(o, uiENABLE, enabled ? 1 : 0, nullptr);
    // bFocus exists from the widget class upwards, so the class is asked before the cast. The flag
    // is cleared when enabling too.
    if (UiObjIsClass(o, uiCLASSWIDGET)) reinterpret_cast<UiWidget*>(o)->bFocus = 0;
}

// The fallback is returned for a null object, and also when the object's procedure does not answer
// the message and leaves v alone.
int32_t countOf(UiObj* o, int32_t none) {
    int32_t v = none;
    if (o) UiObjSend(o, uiCOUNTGET, 0, &v);
    return v;
}

// The list entries at the 0-based counter value, or null outside the list.
ZrTrackDescMenuData* courseAt(int32_t value) {
    const KvMenuSelectionLists* l = KvMenuListsGet();
    return value >= 0 && value < l->numCourses ? l->courses[value] : nullptr;
}
// Counters start at 0 and may hold -1 or a value beyond a short list, so the range is checked here
// and callers only have to test for null.
ZrBikeDescMenuData* bikeAt(int32_t value) {
    const KvMenuSelectionLists* l = KvMenuListsGet();
    return value >= 0 && value < l->numBikes ? l->bikes[value] : nullptr;
}
ZrRiderDescMenuData* riderAt(int32_t value) {
    const KvMenuSelectionLists* l = KvMenuListsGet();
    return value >= 0 && value < l->numRiders ? l->riders[value] : nullptr;
}

// A carousel that does not exist counts as standing still. The screens use this to hold back the
// lock until the new entry has come to rest.
bool turning(int32_t carousel) {
    const KvCarousel* c = KvSpinnyGet(carousel);
    return c && c->turnRate != 0.0f;
}

// List entries may come without a name sound, so null is accepted and plays nothing.
void playSound(SnSound* sound) {
    if (sound) KvMenuSoundPlaySound(sound);
}

// The raster masked at the object's position plus the offset of its
// state-0 highlighted raster item, with that item's flags.
void drawPicture(UiObj* o, BaRaster* raster, int32_t dy) {
    // The raster items belong to the button class, so an object of another class draws nothing
    // rather than being read past its end.
    if (!raster || !UiObjIsClass(o, uiCLASSBUTTON)) return;
    auto* button = reinterpret_cast<UiButton*>(o);
    const UiRasterItem& item = button->states[0].riHighlighted;
    D3DPoint at = {button->widget.x + item.x, button->widget.y + item.y + dy};
    BaDeviceCall(baDEVICEFNRASTERRENDERMASKED, raster, &at, intptr_t(item.nFlags));
}

// Matches the function type that KvSpinnySetSingle takes for asking whether the course runs in
// reverse.
int32_t reverseQueryCourse() {
    return int32_t(KvMenuCourseReverseGet());
}

// The difficulty buttons enabled up to the highest difficulty.
void difficultyButtons(int32_t screen, int32_t first, int32_t highest) {
    // A highest difficulty of 1 enables the first two buttons and disables the third; -1 disables
    // all three.
    for (int32_t d = 0; d < 3; ++d) KvMenuSend(screen, first + d, uiENABLE, highest >= d ? 1 : 0, nullptr);
}

// The course's reverse button: off and disabled when the course has no
// reverse run.
void reverseButton(int32_t screen, int32_t id, const ZrTrackDescMenuData* course) {
    const bool allowed = course && course->reverse;
    if (!allowed) {
        // The reverse mode is cleared along with the button, so a choice made for the previous
        // course does not carry over to one without a reverse run.
        gdGCurrentGameData.bTrackReverseMode = 0;
        // Set directly: a disabled button takes no uiSETSTATE.
        UiObj* o = _kvGetObjectPtr(screen, id);
        if (o && UiObjIsClass(o, uiCLASSBUTTON)) reinterpret_cast<UiButton*>(o)->nState = 0;
    }
    // When the course has a reverse run, the button is just enabled and both its state and the
    // mode stay as they were.
    enableUnfocused(screen, id, allowed);
}

bool isHost() { return KvNetLobbyGet()->create != 0; }

}  // namespace

// ---------------------------------------------------------------- pictures

int32_t KvMenuLoadingPictureProc(UiObj* o, int32_t message, int32_t a, void* b) {
    // Takes over the raster message completely and returns 0, so the class's own picture is not
    // drawn under the course's.
    if (!o || message != uiRENDERRASTER) return UiObjStaticProc(o, message, a, b);
    int32_t index = KvCourseListFind(gdGCurrentGameData.sTrackName);
    // The list search counts from 1 and gives a negative number for an unknown name, which falls
    // back to the first course. courseAt counts from 0, hence the minus 1 below; with an empty
    // list nothing is drawn.
    if (index < 0) index = 1;
    if (const ZrTrackDescMenuData* course = courseAt(index - 1)) drawPicture(o, course->loadingPicture, 0);
    return 0;
}

int32_t KvMenuRiderPictureProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o || message != uiRENDERRASTER) return UiObjStaticProc(o, message, a, b);
    // A counter value of -1 lies outside the list, so riderAt gives null and the picture is left
    // out. The logo is drawn 20 units above the place the raster item gives.
    if (const ZrRiderDescMenuData* rider = riderAt(KvMenuCountGet(kRider, kCarouselCounter, -1)))
        drawPicture(o, rider->logo, -20);
    return 0;
}

// ---------------------------------------------------------------- screen objects

int32_t KvMenuBikeViewProc(UiObj* o, int32_t message, int32_t a, void* b) {
    // The 3D view is drawn before the base procedure handles the message, and the message is still
    // passed on.
    if (message == uiRENDER) KvSpinnyRenderCombined();
    return UiObjBaseProc(o, message, a, b);
}

int32_t KvMenuNameScreenProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (message == uiRENDER) KvSpinnyRender(kvSPINNYLETTERS);
    return UiObjBaseProc(o, message, a, b);
}

int32_t KvMenuRiderScreenProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (message == uiRENDER) {
        KvSpinnyRender(kvSPINNYMALE);
        // Object 21 is disabled again at every render, so enabling it elsewhere lasts no longer
        // than until the next frame.
        KvMenuSend(kRider, 21, uiENABLE, 0, nullptr);
    }
    return UiObjBaseProc(o, message, a, b);
}

int32_t KvMenuBikeScreenProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (message == uiRENDER) {
        KvSpinnyRender(kvSPINNYBIKES);
        KvMenuStatsStep(kvMENUSTATSBIKE);
        const ZrBikeDescMenuData* bike = bikeAt(KvMenuCountGet(kBike, kCarouselCounter, -1));
        // The lock is hidden while the carousel turns, so it does not blink over a bike that is
        // still moving in. At rest it blinks for an inaccessible bike and also when the counter
        // points at no bike.
        KvMenuLockBlink(_kvGetObjectPtr(kBike, 57), turning(kvSPINNYBIKES) || (bike && bike->accessible));
    }
    return UiObjBaseProc(o, message, a, b);
}

int32_t KvMenuCourseScreenProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (message == uiRENDER) {
        // The course screen and the lobby share the tracks carousel, so each sets its own reverse
        // query before rendering. Without this, the query of the screen shown last would remain in
        // force.
        KvSpinnySetSingle(kvSPINNYTRACKS, reverseQueryCourse, 0);
        KvSpinnyRender(kvSPINNYTRACKS);
        const ZrTrackDescMenuData* course = courseAt(KvMenuCountGet(kCourse, kCarouselCounter, -1));
        KvMenuLockBlink(_kvGetObjectPtr(kCourse, 26), turning(kvSPINNYTRACKS) || (course && course->accessible));
    }
    return UiObjBaseProc(o, message, a, b);
}

int32_t KvMenuLobbyScreenProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (message == uiRENDER) {
        KvNetLobby* lobby = KvNetLobbyGet();
        // The track carousel is rendered only once a course is chosen; until then the lock over it
        // is kept hidden.
        if (lobby->courseChosen) {
            KvSpinnySetSingle(kvSPINNYTRACKS, KvMenuLobbyReverseGet, 1);
            KvSpinnyRender(kvSPINNYTRACKS);
            const ZrTrackDescMenuData* course = courseAt(KvMenuCountGet(kLobby, 75, -1));
            const bool usable = course && (turning(kvSPINNYTRACKS) || course->accessible);
            KvMenuLockBlink(_kvGetObjectPtr(kLobby, 66), usable);
            lobby->courseUsable = usable ? 1 : 0;
        } else {
            KvMenuLockBlink(_kvGetObjectPtr(kLobby, 66), 1);
        }
        KvMenuStatsStep(kvMENUSTATSLOBBY);
        const ZrBikeDescMenuData* bike = bikeAt(KvMenuCountGet(kLobby, 87, -1));
        // A modified bike stays locked even while the carousel turns or when it is accessible,
        // unlike on the bike screen, where the modified flag is not looked at.
        const bool usable = bike && (turning(kvSPINNYBIKES) || bike->accessible) && !bike->modified;
        KvMenuLockBlink(_kvGetObjectPtr(kLobby, 135), usable);
        lobby->bikeUsable = usable ? 1 : 0;
    }
    return UiObjBaseProc(o, message, a, b);
}

// Called once per frame for each lock. Hiding acts at once and leaves the shared phase alone, so a
// lock that reappears joins the blink where it stands.
void KvMenuLockBlink(UiObj* o, int32_t hide) {
    if (!o) return;
    if (hide) {
        UiObjSend(o, uiENABLE, 0, nullptr);
        return;
    }
    const uint32_t t = now();
    // The unsigned difference stays right when the millisecond clock wraps. When two locks are
    // updated in one frame, the first one flips the phase and stamps the time, and the second then
    // finds almost no time passed and shows the same phase.
    if (t - gLockChanged > kLockBlinkMs) {
        gLockState = !gLockState;
        gLockChanged = t;
    }
    UiObjSend(o, uiENABLE, gLockState, nullptr);
}

// ---------------------------------------------------------------- carousel counters

int32_t KvMenuNameCarouselProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (!o) return 0;
    // Makes the letter carousel endless: with a maximum of 27, a step down from 0 sets 27 and a
    // step up from 27 sets 0. The wrap is sent as uiCOUNTSET to the object itself, so it passes
    // through its installed procedure and turns the letters too.
    if (message == uiCOUNTDEC || message == uiCOUNTINC) {
        int32_t maximum = 0;
        UiObjSend(o, uiCOUNTGETMAX, 0, &maximum);
        const int32_t value = countOf(o, 0);
        if (message == uiCOUNTDEC && value == 0) return UiObjSend(o, uiCOUNTSET, maximum, nullptr);
        if (message == uiCOUNTINC && value >= maximum) return UiObjSend(o, uiCOUNTSET, 0, nullptr);
        return UiObjCountProc(o, message, a, b);
    }
    const int32_t result = UiObjCountProc(o, message, a, b);
    // The value is read back from the counter instead of taken from the message, so the carousel
    // follows what the class really stored.
    if (message == uiCOUNTSET) KvSpinnySelect(kvSPINNYLETTERS, countOf(o, 0));
    return result;
}

int32_t KvMenuBikeCarouselProc(UiObj* o, int32_t message, int32_t a, void* b) {
    // The class has to store the value first, because everything below works from the stored
    // count. Messages other than uiCOUNTSET end with the class's result.
    const int32_t result = UiObjCountProc(o, message, a, b);
    if (!o || message != uiCOUNTSET) return result;
    const int32_t value = countOf(o, 0);
    const ZrBikeDescMenuData* bike = bikeAt(value);
    if (bike) playSound(bike->nameSound);
    KvMenuTextSet(kBike, 11, bike ? bike->displayName : "");
    const bool accessible = bike && bike->accessible;
    // Accessibility decides both the colour of the stat bars and whether object 53 can be used. A
    // counter outside the list counts as inaccessible and shows an empty name.
    KvMenuStatsStart(kvMENUSTATSBIKE, value, accessible);
    enableUnfocused(kBike, 53, accessible);
    KvSpinnySelect(kvSPINNYBIKES, value);
    return result;
}

int32_t KvMenuRiderCarouselProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjCountProc(o, message, a, b);
    if (!o || message != uiCOUNTSET) return result;
    const int32_t value = countOf(o, 0);
    if (const ZrRiderDescMenuData* rider = riderAt(value)) playSound(rider->nameSound);
    KvMenuTextSet(kRider, 11, "");
    KvSpinnySelect(kvSPINNYMALE, value);
    return result;
}

// Setting the course counter refreshes everything that depends on the course: name, reverse
// button, difficulties, object 20 and the carousel. The reverse mode may be cleared on the way.
int32_t KvMenuCourseCarouselProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjCountProc(o, message, a, b);
    if (!o || message != uiCOUNTSET) return result;
    const int32_t value = countOf(o, 0);
    const ZrTrackDescMenuData* course = courseAt(value);
    if (course) playSound(course->nameSound);
    KvMenuTextSet(kCourse, 11, course ? course->displayName : "");
    reverseButton(kCourse, 24, course);
    const uint32_t mode = gdGCurrentGameData.gmGameMode;
    if (mode == kvGAMEMODEARCADE || mode == 5) {
        const int32_t highest = course ? course->maxDifficulty : -1;
        difficultyButtons(kCourse, 16, highest);
        int32_t selection = 0;
        if (UiObj* group = _kvGetObjectPtr(kCourse, 15)) {
            UiObjSend(group, uiRADIOGETSELECTION, 0, &selection);
            // Pulls the selection down when the new course offers less: with selection 2 and a
            // highest of 1 it becomes 1. A lower selection is kept, and a course without any
            // difficulty leaves the group alone.
            if (highest >= 0 && selection > highest) UiObjSend(group, uiRADIOSETSELECTION, highest, nullptr);
        }
    } else {
        difficultyButtons(kCourse, 16, -1);
    }
    enableUnfocused(kCourse, 20, course && course->accessible);
    KvSpinnySelect(kvSPINNYTRACKS, value);
    return result;
}

// ---------------------------------------------------------------- lobby counters

int32_t KvMenuLobbyTrackProc(UiObj* o, int32_t message, int32_t a, void* b) {
    // The host and the other players part here. The host's change updates the shared game settings
    // and is sent out, while a player who is not the host just shows the course received and sends
    // nothing.
    if (!o || message != uiCOUNTSET) return UiObjCountProc(o, message, a, b);
    KvNetLobby* lobby = KvNetLobbyGet();
    if (!isHost()) {
        // A negative value is a course this machine does not have.
        int32_t result = 0;
        if (a >= 0) {
            result = UiObjCountProc(o, message, a, b);
            const ZrTrackDescMenuData* course = courseAt(countOf(o, 0));
            lobby->courseChosen = course ? 1 : 0;
            if (course) playSound(course->nameSound);
            KvMenuTextSet(kLobby, 67, course ? course->displayName : "");
            KvSpinnySelect(kvSPINNYTRACKS, countOf(o, 0));
        } else {
            // The counter keeps its last value here because the message is not passed to the
            // class; courseChosen is what tells the lobby screen to stop drawing the track.
            lobby->courseChosen = 0;
            KvMenuTextSet(kLobby, 67, "");
        }
        // The reverse button is the host's to use, so it is disabled here whatever the course
        // allows.
        enableUnfocused(kLobby, 83, false);
        return result;
    }
    const int32_t result = UiObjCountProc(o, message, a, b);
    const int32_t value = countOf(o, 0);
    const ZrTrackDescMenuData* course = courseAt(value);
    lobby->courseChosen = course ? 1 : 0;
    if (course) playSound(course->nameSound);
    KvMenuTextSet(kLobby, 67, course ? course->displayName : "");
    reverseButton(kLobby, 83, course);
    const int32_t highest = course ? course->maxDifficulty : -1;
    difficultyButtons(kLobby, 71, highest);
    // In the lobby each new course selects its highest difficulty, where the course screen just
    // lowers a selection that is too high.
    if (course && highest >= 0) KvMenuSelectionSet(kLobby, 70, highest);
    KvSpinnySelect(kvSPINNYTRACKS, value);
    // The name list counts from 1 and the counter from 0. The name must be written before the
    // settings are sent, so that they go out with the new course.
    if (course) KvCourseListGetName(value + 1, gdGCurrentGameData.sTrackName);
    KvNetworkGameSendSettings();
    return result;
}

int32_t KvMenuLobbyBikeProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjCountProc(o, message, a, b);
    if (!o || message != uiCOUNTSET) return result;
    const int32_t value = countOf(o, 0);
    const ZrBikeDescMenuData* bike = bikeAt(value);
    if (bike) playSound(bike->nameSound);
    KvMenuTextSet(kLobby, 90, bike ? bike->displayName : "");
    KvMenuStatsStart(kvMENUSTATSLOBBY, value, bike && bike->accessible);
    const uint32_t player = KvNetSlotGetPlayer(KvNetSlotFindLocal());
    // The size is compared before the data is read as KvPlayerSettings, because the write below
    // goes to a fixed offset inside that block.
    if (bike && player && TkPlayerGetDataSize(player) == kvPLAYERSETTINGSSIZE) {
        if (auto* data = static_cast<uint8_t*>(TkPlayerGetData(player))) {
            char* name = reinterpret_cast<char*>(data + offsetof(KvPlayerSettings, sBikeName));
            // At most kvDESCNAMESIZE - 1 characters are copied into a field cleared beforehand, so
            // the name stays terminated and no rest of a longer earlier name is sent along.
            const size_t n = strnlen(bike->descName, kvDESCNAMESIZE - 1);
            std::memset(name, 0, kvDESCNAMESIZE);
            std::memcpy(name, bike->descName, n);
            KvNetworkGameSendPlayerData(player);
        }
    }
    return result;
}

int32_t KvMenuLobbyDifficultyProc(UiObj* o, int32_t message, int32_t a, void* b) {
    if (o && message == uiRADIOSETSELECTION) KvNetworkGameSendSettings();
    return UiObjRadioGroupProc(o, message, a, b);
}

// ---------------------------------------------------------------- stats

KvMenuStats* KvMenuStatsGet(int32_t block) {
    // Block numbers index gStats directly, so any other number gives null and both stats functions
    // then do nothing.
    return block == kvMENUSTATSBIKE || block == kvMENUSTATSLOBBY ? &gStats[block] : nullptr;
}

// Looks up the objects and sets the targets, but leaves the counters where they are, so the bars
// travel from the previous bike's values to the new ones. An index outside the list sends them
// down to 0.
void KvMenuStatsStart(int32_t block, int32_t index, int32_t accessible) {
    KvMenuStats* s = KvMenuStatsGet(block);
    if (!s) return;
    const int32_t screen = block == kvMENUSTATSBIKE ? kBike : kLobby;
    const ZrBikeDescMenuData* bike = bikeAt(index);
    const int32_t values[4] = {bike ? bike->acceleration : 0, bike ? bike->topSpeed : 0, bike ? bike->braking : 0,
                               bike ? bike->handling : 0};
    const uint32_t t = now();
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t id = kStatCounters[block][k];
        // The pointers are kept for the steps that follow, so a started block must not be stepped
        // after its screen has been destroyed.
        s->counters[k] = _kvGetObjectPtr(screen, id);
        s->bars[2 * k] = _kvGetObjectPtr(screen, id + 3);
        s->bars[2 * k + 1] = _kvGetObjectPtr(screen, id - 1);
        s->targets[k] = values[k];
        // Together with the 100 ms step this staggers the start: the four counters first move
        // about 100, 175, 250 and 325 ms after the call.
        s->nextTimes[k] = t + kStatStaggerMs * uint32_t(k);
    }
    s->done = 0;
    for (UiObj* bar : s->bars) {
        if (!bar || !UiObjIsClass(bar, uiCLASSCOUNT3DBAR)) continue;
        auto* b = reinterpret_cast<UiCount3DBar*>(bar);
        for (int32_t c = 0; c < 4; ++c) {
            // Without green and blue the bar is pure red. Copying red into both makes each of the
            // four colour entries grey, which marks an inaccessible bike.
            b->nGreen[c] = accessible ? 0 : b->nRed[c];
            b->nBlue[c] = accessible ? 0 : b->nRed[c];
        }
    }
}

// Called at each render of the screen. Once all counters have arrived, done makes further calls
// return at once until KvMenuStatsStart clears it.
void KvMenuStatsStep(int32_t block) {
    KvMenuStats* s = KvMenuStatsGet(block);
    if (!s || s->done) return;
    const uint32_t t = now();
    bool all = true;
    for (int32_t k = 0; k < 4; ++k) {
        UiObj* counter = s->counters[k];
        // A missing counter is skipped without clearing the all flag, so it cannot keep the run
        // from finishing.
        if (!counter) continue;
        // Unsigned difference: a next step time still ahead counts as not due.
        if (int32_t(t - s->nextTimes[k]) >= int32_t(kStatStepMs)) {
            const int32_t value = countOf(counter, 0);
            if (value != s->targets[k]) {
                // Moves a single unit per step, up or down, however late the frame is; a distance
                // of 5 therefore takes at least 500 ms.
                UiObjSend(counter, uiCOUNTSET, value < s->targets[k] ? value + 1 : value - 1, nullptr);
                s->nextTimes[k] = t;
            }
        }
        // Read again after the step, so a counter that has just arrived counts as finished in the
        // same call.
        if (countOf(counter, 0) != s->targets[k]) all = false;
    }
    if (all) s->done = 1;
}

// ---------------------------------------------------------------- sliders

int32_t KvMenuMusicSliderProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjCountProc(o, message, a, b);
    if (!o || message != uiCOUNTSET) return result;
    int32_t maximum = 1;
    UiObjSend(o, uiCOUNTGETMAX, 0, &maximum);
    // Keeps the division below from running on zero or a negative maximum.
    if (maximum <= 0) maximum = 1;
    // Scales the count to the 16-bit volume range: with a maximum of 19, a count of 10 gives 34492
    // and 19 gives 65535. The limits below guard the conversion to unsigned.
    double level = std::floor(double(countOf(o, 0)) / double(maximum) * 65535.0);
    if (level < 0.0) level = 0.0;
    if (level > 65535.0) level = 65535.0;
    CdSetVolume(uint32_t(level));
    return result;
}

int32_t KvMenuEffectsSliderProc(UiObj* o, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjCountProc(o, message, a, b);
    // The factor is 1/19, so step 19 gives full volume 1.0 and step 0 silence. Unlike the music
    // slider, it does not ask the counter for its maximum.
    if (o && message == uiCOUNTSET) UiSoundSetVolume(float(countOf(o, 0)) * 0.05263158f);
    return result;
}

// Moving the speech slider changes the counter and nothing else here; there is no live volume
// change as with the other two sliders.
int32_t KvMenuSpeechSliderProc(UiObj* o, int32_t message, int32_t a, void* b) {
    return UiObjCountProc(o, message, a, b);
}

// ---------------------------------------------------------------- shades

int32_t KvMenuShadeButtonProc(UiObj* o, int32_t message, int32_t a, void* b) {
    // A shade whose nUser[0] is 0 has no button and keeps its alpha. The alpha is set before the
    // class procedure draws, so it takes effect in the same frame.
    if (o && message == uiRENDER && UiObjIsClass(o, uiCLASSSHADE) && o->nUser[0] != 0) {
        UiObj* button = nullptr;
        // The button is searched by id in the whole tree at each render, so no pointer to it has
        // to be kept. If it is missing or no widget, the shade is drawn with its last alpha.
        if (o->opApplication) UiObjSendTree(o->opApplication, uiFINDID, int32_t(o->nUser[0]), &button);
        if (button && UiObjIsClass(button, uiCLASSWIDGET)) {
            auto* shade = reinterpret_cast<UiShade*>(o);
            if (button == KvControlEditorCapturedButton()) {
                const uint32_t t = _kvMenuState()->clock;
                if (t - gShadeChanged > kShadeBlinkMs) {
                    // Three phases of just over 150 ms each: the shade is dim (100) in phase 0 and
                    // full (255) in phases 1 and 2, so it is bright for two thirds of the cycle.
                    gShadePhase = (gShadePhase + 1) % 3;
                    gShadeChanged = t;
                }
                shade->nCentreAlpha = gShadePhase == 0 ? 100 : 255;
            } else {
                shade->nCentreAlpha = reinterpret_cast<UiWidget*>(button)->bMouseOver ? 255 : 100;
            }
        }
    }
    return UiObjShadeProc(o, message, a, b);
}

// Starts the blink in its dim phase at the current menu clock, so the first phase gets its full
// length. The stamp must come from the same clock that KvMenuShadeButtonProc compares with, which
// is not the one now() reads.
void KvMenuShadeBlinkRestart() {
    gShadePhase = 0;
    gShadeChanged = _kvMenuState()->clock;
}

// Passing null goes back to the platform's time. The stats and the lock blink follow this clock;
// the shade blink does not.
void _kvScreenProcsSetClock(uint32_t (*clock)()) { gClock = clock; }

// Drops the stored object pointers and restarts both blinks, but leaves an installed clock in
// place. With gLockChanged at 0, the first lock update after the clock has passed 300 switches the
// lock on at once.
void _kvScreenProcsReset() {
    gLockState = 0;
    gLockChanged = 0;
    gStats[0] = KvMenuStats{};
    gStats[1] = KvMenuStats{};
    gShadePhase = 0;
    gShadeChanged = 0;
}
