// The in-race overlay screens: the turbo bar, the race results, the in-game
// help, the countdown and the in-race menus.
#include "frontend/overlays/overlays.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/device.h"
#include "engine/textures/textures.h"
#include "frontend/records/records.h"
#include "frontend/menus/bindedit.h"
#include "platform/net/tk.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/bike/bike_list.h"
#include "race/game/states.h"

namespace {

// Asks for the language on each call, so nothing has to be refreshed here when it changes.
bool chinese() {
    return PiGetLanguage() == kvOVERLAYLANGUAGECHINESE;
}
int32_t textSlot() {
    return chinese() ? kvOVERLAYFONTCHINESE : kvOVERLAYFONTSMALL;
}

} // namespace

// ---------------------------------------------------------------- turbo bar

KvOverlayBar* KvOverlayBarCreate(int32_t x, int32_t y, int32_t width, int32_t height, int32_t fullU,
                                 int32_t fullV, int32_t fullWidth, int32_t fullHeight,
                                 int32_t emptyU, int32_t emptyV, int32_t emptyWidth,
                                 int32_t emptyHeight, BaTexture* full, BaTexture* empty,
                                 int32_t vertical, int32_t value, int32_t maximum) {
    // The caller owns the bar and frees it with KvOverlayBarDestroy. The textures are only pointed
    // to, so they must outlive the bar and are not released with it.
    auto* bar = static_cast<KvOverlayBar*>(std::calloc(1, sizeof(KvOverlayBar)));
    if (!bar) {
        ZrMessageBox("Error in KvOverlayBarCreate - could not alloc struct");
        return nullptr;
    }
    *bar = {x,      y,          width,       height, fullU, fullV,    fullWidth, fullHeight, emptyU,
            emptyV, emptyWidth, emptyHeight, full,   empty, vertical, value,     maximum};
    return bar;
}

// Values outside 0 to maximum are ignored, not clamped: with a maximum of 100, setting 120 leaves
// the old value showing.
void KvOverlayBarSetValue(KvOverlayBar* bar, int32_t value) {
    if (bar && value >= 0 && value <= bar->maximum)
        bar->value = value;
}

namespace {

// One part of the bar: the screen rectangle showing the sheet window.
void barPart(BaTexture* texture, float x, float y, float w, float h, float u, float v, float du,
             float dv) {
    // An empty bar has no full part and a full bar no empty part, so one of the two calls often
    // has nothing to draw.
    if (w <= 0.0f || h <= 0.0f)
        return;
    BaDevice* device = BaDeviceGetBlock();
    if (!device || !device->DrawIndexedPrimitive)
        return;
    BaScreenVertex vertices[4] = {};
    // Corners run clockwise from the top left, each as screen x, y followed by sheet u, v in
    // texels.
    const float corners[4][4] = {
        {x, y, u, v}, {x + w, y, u + du, v}, {x + w, y + h, u + du, v + dv}, {x, y + h, u, v + dv}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].x = corners[i][0];
        vertices[i].y = corners[i][1];
        vertices[i].rhw = 1.0f;
        vertices[i].colour = 0xFFFFFFFFu;
        // Texels become fractions of a 128 pixel sheet, so texel 64 gives 0.5. A sheet of another
        // size would need another divisor.
        vertices[i].u = corners[i][2] / 128.0f;
        vertices[i].v = corners[i][3] / 128.0f;
    }
    static const uint16_t kIndices[5] = {3, 2, 1, 0, 4};
    // The vertices are opaque, so alpha is switched off. Neither state is put back here.
    if (device->RenderStateSet) {
        device->RenderStateSet(baRENDERSTATEVERTEXALPHA, 0);
        device->RenderStateSet(baRENDERSTATETEXTURERASTER,
                               intptr_t(texture ? texture->raster : nullptr));
    }
    device->DrawIndexedPrimitive(baPRIMITIVETRIANGLEFAN, vertices, 4, kIndices, 5);
}

} // namespace

// Splits the bar at value / maximum and draws the full sheet on one side and the empty sheet on
// the other. The texture windows are cut in the same ratio, so the picture is uncovered instead of
// squeezed.
void KvOverlayBarRender(KvOverlayBar* bar) {
    if (!bar)
        return;
    // Without a maximum the bar is empty.
    const float f = bar->maximum > 0 ? float(bar->value) / float(bar->maximum) : 0.0f;
    const float g = 1.0f - f;
    const auto fl = [](float a) { return std::floor(a); };
    const float x = float(bar->x), y = float(bar->y), w = float(bar->width), h = float(bar->height);
    if (!bar->vertical) {
        // With width 100 and value 25 of 100, the full part is 25 wide from x and the empty part
        // is 75 wide from x + 25.
        const float fw = fl(w * f), ew = fl(w * g);
        barPart(bar->full, x, y, fw, h, float(bar->fullU), float(bar->fullV),
                fl(float(bar->fullWidth) * f), float(bar->fullHeight));
        // The empty part is anchored to the right edge and its window skips the share already
        // covered: with emptyWidth 40 and a quarter filled, it starts 10 texels in and is 30 wide.
        barPart(bar->empty, x + w - ew, y, ew, h,
                float(bar->emptyU) + fl(float(bar->emptyWidth) * f), float(bar->emptyV),
                fl(float(bar->emptyWidth) * g), float(bar->emptyHeight));
    } else {
        // A vertical bar fills from the bottom up. With height 80 and a quarter filled, the full
        // part is the lowest 20 pixels and the empty part the 60 above.
        const float fh = fl(h * f), eh = fl(h * g);
        // The full window starts lower in the sheet by the unfilled share, so its bottom edge
        // stays fixed while the bar grows upwards.
        barPart(bar->full, x, y + h - fh, w, fh, float(bar->fullU),
                float(bar->fullV) + fl(float(bar->fullHeight) * g), float(bar->fullWidth),
                fl(float(bar->fullHeight) * f));
        barPart(bar->empty, x, y, w, eh, float(bar->emptyU), float(bar->emptyV),
                float(bar->emptyWidth), fl(float(bar->emptyHeight) * g));
    }
}

// Takes the address of the pointer so it can be cleared, which makes a second call harmless.
void KvOverlayBarDestroy(KvOverlayBar** bar) {
    if (!bar || !*bar)
        return;
    std::free(*bar);
    *bar = nullptr;
}

// ---------------------------------------------------------------- race results

namespace {

// The result list, kept in display order. Opening fills and sorts it, updating moves lines as
// bikes finish, and closing frees them. It starts zeroed, so closing before the first open finds
// only null lines.
KvOverlayRaceList gRace;

// A player's settings from the player table: only a whole 236-byte record
// is used, its texts always terminated.
bool playerData(uint32_t slot, KvPlayerSettings* out) {
    return ZrObjBikeGetPlayerSettings(slot, out) == 1;
}

// Can give null, so callers test the bike before they use it.
ZrObjBike* playerBike(uint32_t slot) {
    return static_cast<ZrObjBike*>(TkPlayerGetObject(slot));
}

// The sum is made in 64 bits so three large lap times cannot overflow. Dividing by 100 gives the
// tenths the time display expects: 599900 becomes 5999, shown as 9:59.9.
int32_t lapSum(const ZrObjBike* bike) {
    return int32_t((uint64_t(bike->lapTime[0]) + bike->lapTime[1] + bike->lapTime[2]) / 100u);
}

// The result text, the time and the key of a bike whose race ended (or
// not), with the string resources (atOpen) or the fixed suffixes.
void resultOf(const ZrObjBike* bike, bool atOpen, char* text, size_t size, int32_t* time,
              int32_t* key, int32_t* medal) {
    *time = 0;
    *key = kvOVERLAYNOPOSITION;
    *medal = 0;
    // Only a finished bike gets a position key, a time and perhaps a medal. The other cases keep
    // the defaults set above, so they sort as having no position.
    switch (bike->raceEnd) {
    case zrRACEENDTYPEFINISHED: {
        const int32_t p = bike->position;
        const int32_t c = KvOverlayPositionClass(p);
        static const char* const kSuffix[4] = {"%d ST", "%d ND", "%d RD", "%d TH"};
        // Picks the ending: class 1, 2 and 3 map to 0, 1 and 2, and everything else to 3. Position
        // 12 has class 4 and so gives "12 TH".
        const int32_t k = c >= 1 && c <= 3 ? c - 1 : 3;
        if (atOpen)
            std::snprintf(text, size, "%d %s", int(p), KvStringResourcesGet(15 + k));
        else
            std::snprintf(text, size, kSuffix[k], int(p));
        *medal = c >= 1 && c <= 3 ? 4 - c : 0;
        *time = lapSum(bike);
        *key = p;
        return;
    }
    case zrRACEENDTYPEQUIT:
        std::snprintf(text, size, "%s", KvStringResourcesGet(23));
        return;
    case zrRACEENDTYPETIMEOUT:
        std::snprintf(text, size, "%s", KvStringResourcesGet(24));
        return;
    // The bike is still riding; KvOverlayRaceUpdate replaces this text once its race ends.
    default:
        std::snprintf(text, size, "%s", KvStringResourcesGet(14));
        return;
    }
}

// Also used for lines that were only partly built, so their members may still be null.
void lineDestroy(KvOverlayRaceLine*& line) {
    if (!line)
        return;
    KvOverlayStringDestroy(&line->result);
    KvOverlayStringDestroy(&line->name);
    KvOverlayNumberDestroy(&line->time);
    std::free(line);
    line = nullptr;
}

// Time is in tenths of a second. The display is made at y 0, because the row is added when it is
// rendered.
KvOverlayNumber* timeDisplay(int32_t time) {
    const int32_t slots[2] = {kvOVERLAYFONTSMALL, -1};
    KvOverlayNumber* n = KvOverlayNumberCreate("99:59.9", slots, 520, 0, 1);
    if (n)
        KvOverlayNumberSetValue(n, time);
    return n;
}

} // namespace

KvOverlayRaceList* _kvOverlayRaceList() {
    return &gRace;
}

// Returns the last digit, which is 1, 2 or 3 where the ending is special. The teens are taken out
// first: 12 gives 4, while 22 gives 2.
int32_t KvOverlayPositionClass(int32_t position) {
    if (position >= 11 && position <= 19)
        return 4;
    return position % 10;
}

// Builds one line for each listed bike, then sorts them. On failure it returns 0 and keeps what
// was built, which KvOverlayRaceClose can free.
int KvOverlayRaceOpen() {
    KvOverlayRaceClose();
    gRace.medal = 0;
    const bool network = gdGCurrentGameData.gmGameMode == kvGAMEMODENETWORK;
    // Slot 0 ends the player list, and the line table limits how many players are shown.
    for (uint32_t slot = TkPlayerGetFirst(); slot && gRace.count < kvOVERLAYRACELINES;
         slot = TkPlayerGetNext(slot)) {
        KvPlayerSettings settings;
        ZrObjBike* bike = playerBike(slot);
        if (!bike || !playerData(slot, &settings))
            continue;
        // Outside network games only player bikes get a line.
        if (!network && bike->header.type != zrOBJTYPEPLAYERBIKE)
            continue;
        char text[kvSTRINGSIZE + 16];
        int32_t time = 0, key = 0, medal = 0;
        resultOf(bike, true, text, sizeof text, &time, &key, &medal);
        gRace.medal = medal;
        auto* line = static_cast<KvOverlayRaceLine*>(std::calloc(1, sizeof(KvOverlayRaceLine)));
        if (!line)
            return 0;
        line->slot = slot;
        line->key = key;
        // The line joins the list before its texts are made, so a failure below leaves it where
        // closing will find it.
        gRace.lines[gRace.count++] = line;
        // Only computer players' names use the Chinese font; other players' names stay in the
        // small font.
        const int32_t nameSlot = chinese() && settings.nPlayerType == kvPLAYERTYPECOMPUTER
                                     ? kvOVERLAYFONTCHINESE
                                     : kvOVERLAYFONTSMALL;
        // Texts are centred on a fixed x at y 0. The row offset comes at render time, so a line
        // can change place without being rebuilt.
        line->result = KvOverlayStringCreate(text, textSlot(), 160, 0);
        line->name = KvOverlayStringCreate(settings.sName, nameSlot, 420, 0);
        line->time = timeDisplay(time);
        if (!line->result || !line->name || !line->time)
            return 0;
    }
    // Smallest key first: keys 3, 1, 2 become 1, 3, 2 and then 1, 2, 3. Unfinished bikes end up
    // last only if kvOVERLAYNOPOSITION is larger than any real position.
    for (int32_t i = 0; i < gRace.count; ++i)
        for (int32_t j = i + 1; j < gRace.count; ++j)
            if (gRace.lines[j]->key < gRace.lines[i]->key)
                std::swap(gRace.lines[i], gRace.lines[j]);
    return 1;
}

// Walks the whole table instead of the count; unused entries are null and are skipped.
int KvOverlayRaceClose() {
    for (int32_t i = 0; i < kvOVERLAYRACELINES; ++i)
        lineDestroy(gRace.lines[i]);
    gRace.count = 0;
    return 1;
}

// Rebuilds the lines of bikes that have ended their race since the list was made, and moves them
// into order. A line that already has a position is final and is skipped.
int KvOverlayRaceUpdate() {
    for (int32_t i = 0; i < gRace.count; ++i) {
        KvOverlayRaceLine* line = gRace.lines[i];
        if (!line || line->key != kvOVERLAYNOPOSITION)
            continue;
        KvPlayerSettings settings;
        ZrObjBike* bike = playerBike(line->slot);
        if (!bike || !playerData(line->slot, &settings))
            continue;
        if (bike->raceEnd == zrRACEENDTYPENONE)
            continue;
        char text[kvSTRINGSIZE + 16];
        int32_t time = 0, key = 0, medal = 0;
        resultOf(bike, false, text, sizeof text, &time, &key, &medal);
        // The old displays must be released first, as the assignments below overwrite the only
        // pointers to them.
        KvOverlayStringDestroy(&line->result);
        KvOverlayNumberDestroy(&line->time);
        line->result = KvOverlayStringCreate(text, textSlot(), 160, 0);
        line->time = timeDisplay(time);
        // A bike that quit or timed out keeps the no-position key, so its line is built again at
        // each update.
        line->key = key;
        if (!line->result || !line->time)
            return 0;
        // Up before the first line with a larger key; equal keys stay ahead.
        int32_t to = 0;
        while (to < i && gRace.lines[to]->key <= key)
            ++to;
        // Shifts the lines between the two places down by one. Those were already visited in this
        // pass, so moving them makes the outer loop skip none. With keys 1, 2, none, none, a third
        // finisher at index 3 moves to index 2.
        for (int32_t k = i; k > to; --k)
            gRace.lines[k] = gRace.lines[k - 1];
        gRace.lines[to] = line;
    }
    return 1;
}

void KvOverlayRaceStatsRender() {
    KvOverlayStates saved;
    // Render states are saved here and put back by KvOverlayStatesEnd, so an early return between
    // the two would leave them changed.
    KvOverlayStatesBegin(&saved);
    KvOverlayStringRender(_kvOverlaySet()->strings[KvOverlaySet::kStrResults], 0, 0);
    const KvOverlayFont* small = kvGOverlayFonts[kvOVERLAYFONTSMALL];
    const int32_t h = small ? small->pixelHeight : 0;
    for (int32_t i = 0; i < gRace.count; ++i) {
        KvOverlayRaceLine* line = gRace.lines[i];
        if (!line)
            continue;
        // Rows are 25 pixels apart, so the third line is at 160 + 50 = 210.
        const int32_t y = 160 + 25 * i;
        KvOverlayStringRender(line->result, 0, y);
        KvOverlayStringRender(line->name, 0, y);
        // Strings are centred on their y but a number starts at its top, so it is raised by half
        // the font height to line up.
        KvOverlayNumberRender(line->time, 0, y - h / 2);
    }
    KvOverlayStatesEnd(&saved);
    // Medals are drawn after the saved states are back, and only in arcade mode when one was won.
    if (gdGCurrentGameData.gmGameMode == kvGAMEMODEARCADE && gRace.medal)
        KvMedalsRender(gRace.medal);
}

// ---------------------------------------------------------------- help

namespace {

// labels[k] and bindings[k] share a row: the first eight are controls and the last two fixed
// texts.
struct Help {
    KvOverlayQuad* background;
    KvOverlayString* labels[10];
    KvOverlayString* bindings[10];
};
Help gHelp;

// A binding's text as the controls screen shows it, and its font slot.
const char* describe(const KvControlBinding* binding, int32_t* slot) {
    // The buffer is shared by all calls, so each text must be turned into a string before the next
    // binding is described.
    static char text[64];
    KvControlDescribe(binding, text, sizeof text, nullptr, slot);
    return text;
}

} // namespace

// Closes first, so opening twice does not leak. Only a missing background counts as failure.
int KvInGameHelpOpen() {
    KvInGameHelpClose();
    // Behind the texts centred on x 175 and 475 at y 100 to 370.
    gHelp.background = KvOverlayQuadCreate(40, 70, 560, 330);
    if (!gHelp.background) {
        ZrMessageBox("Error in KvInGameHelpOpen - could not create background overlay");
        return 0;
    }
    KvOverlayQuadSetColour(gHelp.background, kvOVERLAYPANELCOLOUR);
    const int32_t labelSlot = chinese() ? 10 : kvOVERLAYFONTSMALL;
    // The cast is valid only for a player bike. Without one, the first eight binding texts stay
    // empty but the labels still appear.
    ZrObjBike* bike = _zrgGGlobals.opPlayerBike;
    const KvPlayerSettings* settings = bike && bike->header.type == zrOBJTYPEPLAYERBIKE
                                           ? &reinterpret_cast<ZrObjPlayerBike*>(bike)->settings
                                           : nullptr;
    // This order has to match the label texts, string resources 25 to 32.
    const KvControlBinding* order[8] = {};
    if (settings)
        order[0] = &settings->cbLeft, order[1] = &settings->cbRight,
        order[2] = &settings->cbAccelerate, order[3] = &settings->cbBrake,
        order[4] = &settings->cbUpGear, order[5] = &settings->cbDownGear,
        order[6] = &settings->cbTurbo, order[7] = &settings->cbSignal;
    for (int32_t k = 0; k < 10; ++k) {
        gHelp.labels[k] = KvOverlayStringCreate(KvStringResourcesGet(25 + k), labelSlot, 400, 0);
        int32_t slot = kvOVERLAYFONTSMALL;
        const char* text = "";
        if (k < 8) {
            if (order[k])
                text = describe(order[k], &slot);
        } else {
            // The last two rows have no control binding and take their text from resources 35 and
            // 36.
            text = KvStringResourcesGet(k == 8 ? 35 : 36);
        }
        if (!text)
            text = "";
        gHelp.bindings[k] = KvOverlayStringCreate(text, slot, 100, 0);
    }
    return 1;
}

// Works on a help screen that was never opened, since gHelp starts out zeroed.
int KvInGameHelpClose() {
    KvOverlayQuadDestroy(&gHelp.background);
    for (int32_t k = 0; k < 10; ++k) {
        KvOverlayStringDestroy(&gHelp.labels[k]);
        KvOverlayStringDestroy(&gHelp.bindings[k]);
    }
    return 1;
}

void KvInGameHelpRender() {
    KvOverlayStates saved;
    KvOverlayStatesBegin(&saved);
    KvOverlayQuadRender(gHelp.background, 0, 0);
    for (int32_t k = 0; k < 10; ++k) {
        // Adding 75 moves the centres from 400 and 100 to 475 and 175, and row k sits at 100 + 30
        // * k.
        KvOverlayStringRender(gHelp.labels[k], 75, 100 + 30 * k);
        KvOverlayStringRender(gHelp.bindings[k], 75, 100 + 30 * k);
    }
    KvOverlayStatesEnd(&saved);
}

// ---------------------------------------------------------------- countdown

namespace {

KvOverlayCountdown gCountdown = {4, 0};

} // namespace

KvOverlayCountdown* _kvOverlayCountdown() {
    return &gCountdown;
}

// Restarts the countdown from the present moment, so it must be called as the countdown begins.
int KvOverlayCountdownOpen() {
    // The game clock is read afresh, because an older value would make the countdown start partly
    // used up.
    PiEventDefaultHandler(piEVENTGETTIME, &_zrgGGlobals.nGameClock, nullptr, 0);
    // The first update computes 3, so starting at 4 makes it count as a change and plays the first
    // sound.
    gCountdown.n = 4;
    gCountdown.start = _zrgGGlobals.nGameClock;
    return 1;
}

int KvOverlayCountdownClose() {
    return 1;
}
void KvOverlayCountdownRender() {}

void KvOverlayCountdownUpdate() {
    const uint32_t now = _zrgGGlobals.nGameClock;
    // Unsigned subtraction gives the right elapsed time even if the clock wraps between the two
    // readings.
    const int32_t e = int32_t(now - gCountdown.start);
    // The whole seconds count down from 3: 0 ms gives 3.999, cut to 3; 1000 ms gives 2; 3000 ms
    // gives 0. At 4000 ms it is -0.001, which is still cut to 0.
    const int32_t n = int32_t(double(e / -1000) + 3.999);
    if (n != gCountdown.n) {
        gCountdown.n = n;
        // Runs only when the number changes, so each sound plays once: 3 plays 43, 2 plays 44, 1
        // plays 45 and 0 plays 46.
        ZrAppSeamsGet()->SpeechPlay(46 - n, 1);
    }
    if (KvGameStateGet() == kvGAMESTATECOUNTDOWN) {
        // After three seconds the race starts, and all bikes get the same start time so their
        // timing is comparable.
        if (e >= 3000) {
            KvGameStateSet(kvGAMESTATENORMAL);
            for (ZrObjBike* b = ZrBikeListGetFirst(); b; b = ZrBikeListGetNext(b))
                b->raceStart = now;
        }
    } else if (e >= 4000) {
        // The countdown flag outlasts the start by about a second, so the last step can stay up
        // while the bikes already ride.
        KvGameStateFlagSet(kvGSFCOUNTDOWN, 0);
    }
}

// ---------------------------------------------------------------- in-race menus

namespace {

// The in-race menu that updating and rendering both work on.
int32_t gMenuIndex = 0;

} // namespace

// A bad index is reported and the previous menu stays selected, so gMenuIndex is always within the
// menu table.
int KvMenuSetIndex(int32_t index) {
    if (index < 0 || index >= kvOVERLAYMENUCOUNT) {
        ZrMessageBox("Error in KvMenuSetIndex - invalid menu index");
        return 0;
    }
    gMenuIndex = index;
    return 1;
}

int32_t KvMenuGetIndex() {
    return gMenuIndex;
}

int KvInGameMenuOpen() {
    // Drops key presses made before the menu opened, which would otherwise move or select at the
    // first update.
    PiKeyboardClearAll(piKEYPRESSED);
    return 1;
}

int KvInGameMenuClose() {
    return 1;
}

// Passes menu keys through the player's own control bindings: up is written to cbLeft, down to
// cbRight and enter to cbAccelerate. This overwrites their riding values while the menu is open.
void KvInGameMenuUpdate() {
    ZrObjBike* bike = _zrgGGlobals.opPlayerBike;
    if (!bike || bike->header.type != zrOBJTYPEPLAYERBIKE)
        return;
    KvPlayerSettings& s = reinterpret_cast<ZrObjPlayerBike*>(bike)->settings;
    s.cbLeft.fValue = PiKeyboardTestAndClear(piKEYUP, piKEYPRESSED) ? 1.0f : 0.0f;
    s.cbRight.fValue = PiKeyboardTestAndClear(piKEYDOWN, piKEYPRESSED) ? 1.0f : 0.0f;
    s.cbAccelerate.fValue = PiKeyboardTestAndClear(piKEYENTER, piKEYPRESSED) ? 1.0f : 0.0f;
    // Comes last, so the bike handed on already carries this update's key values.
    ZrAppSeamsGet()->ControlsMenuInput(bike, gMenuIndex);
}

void KvInGameMenuRender() {
    KvOverlayMenuRender(gMenuIndex);
}
