// The overlay set of a race and the heads-up display: fonts, sheets,
// quads, number displays, strings, the in-race menus, the turbo bar and
// the scrolling high-score tables.
#include "frontend/overlays/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/images/images.h"
#include "engine/maths/maths.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"
#include "frontend/records/records.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "race/game/states.h"
#include "race/physics/progress.h"
#include "world/track/trackdesc.h"

namespace {

// The one set lives as long as the program. Closing clears its handles but leaves blink alone, and
// opening restarts only blinkTime, so a warning's shown or hidden phase carries over from one race
// to the next.
KvOverlaySet gSet = [] {
    KvOverlaySet s{};
    s.blink = 1; // shown at program start
    return s;
}();

// The position in this list is the font slot: name i is loaded into kvGOverlayFonts[i]. The last
// three names are reached only when fontCount() returns the full count, so they must stay at the
// end.
constexpr const char* kFontNames[kvOVERLAYFONTCOUNT] = {"fontcomb", "fontl51", "fontl52", "fontl41",
                                                        "fontl42",  "fonts31", "fonts32", "fontd1",
                                                        "cgame2",   "csctrl2", "cclabel"};

struct NumberRow {
    const char* pattern;
    int32_t slots[2];
    int32_t x, y, scale;
};

// Row i makes gSet.numbers[i], so the order must match the kNum indexes of KvOverlaySet. Displays
// from index 12 on have no row here; openSet builds theirs from the range they fall in.
constexpr NumberRow kNumbers[12] = {
    {"99/99", {1, 2}, 414, 10, 1},    {"999k", {7, -1}, 558, 437, 1},
    {"9", {7, -1}, 604, 416, 1},      {"59", {3, 4}, 275, 10, 1},
    {"99.9", {5, -1}, 320, 442, 1},   {"9/9", {1, 2}, 45, 10, 1},
    {"99:59.9", {5, -1}, 60, 370, 1}, {"99:59.9", {5, -1}, 60, 391, 1},
    {"99:59.9", {5, -1}, 60, 412, 1}, {"99:59.9", {5, -1}, 60, 433, 1},
    {"59", {3, 4}, 275, 280, 1},      {"99.9", {5, -1}, 380, 442, 1},
};

// w and h are used twice, as the size on the screen and as the size of the cut-out in the sheet. u
// and v are the cut-out's corner in texels, which openSet divides by 128.
struct QuadRow {
    int32_t x, y, w, h;
    int32_t sheet; // 0 text1, 1 text2, 2 text3
    int32_t u, v;
};

// The row number is the quad's index. The last four rows are the countdown lights, with light 3 at
// the top and light 0 at the bottom, which is why the renderer counts down from kQuadLight0.
constexpr QuadRow kQuads[KvOverlaySet::kQuadCount] = {
    {500, 350, 121, 106, 1, 0, 0}, {300, 350, 59, 11, 1, 0, 117}, {10, 30, 25, 9, 0, 0, 104},
    {10, 373, 40, 75, 0, 0, 0},    {285, 447, 32, 12, 0, 0, 116}, {566, 48, 61, 61, 2, 1, 1},
    {566, 112, 61, 61, 2, 64, 1},  {566, 176, 61, 61, 2, 1, 64},  {566, 240, 61, 61, 2, 64, 64},
};

struct StringRow {
    int32_t resource, x, y;
};
constexpr StringRow kStrings[KvOverlaySet::kStrCount] = {
    {0, 320, 220}, {1, 320, 220}, {2, 320, 0}, {3, 320, 0}, {4, 320, 20}};

// count is the number of entries that can be chosen. indexes fills one place more than that, since
// a leading entry comes before the choices: the first menu has count 4, five indexes and four
// actions.
struct MenuRow {
    int32_t x, y, count;
    int32_t indexes[5];
    KvOverlayMenuAction actions[4];
};
// The row number is the menu's number in kvGOverlayMenus. Within a row the actions stand in the
// order of the choices, so moving a text index without its action would make an entry do something
// else. Unused places hold 0 or nullptr.
const MenuRow kMenus[kvOVERLAYMENUCOUNT] = {
    {320,
     400,
     4,
     {5, 6, 7, 8, 9},
     {KvMenuActionRestart, KvMenuActionReplay, KvMenuActionHighScores, KvMenuActionQuit}},
    {320,
     240,
     3,
     {10, 11, 12, 9, 0},
     {KvMenuActionContinue, KvMenuActionRestart, KvMenuActionRetire, nullptr}},
    {320, 240, 2, {5, 11, 9, 0, 0}, {KvMenuActionContinue, KvMenuActionRetire, nullptr, nullptr}},
    {320, 400, 1, {5, 9, 0, 0, 0}, {KvMenuActionQuit, nullptr, nullptr, nullptr}},
    {320, 400, 1, {5, 13, 0, 0, 0}, {KvMenuActionBack, nullptr, nullptr, nullptr}},
};

bool chinese() {
    return PiGetLanguage() == kvOVERLAYLANGUAGECHINESE;
}
// Slots from 8 up are filled only for Chinese and stay null otherwise. This must agree with
// textSlot(), which picks the font for strings and menus by the same language test.
int32_t fontCount() {
    return chinese() ? kvOVERLAYFONTCOUNT : 8;
}
int32_t textSlot() {
    return chinese() ? kvOVERLAYFONTCHINESE : kvOVERLAYFONTSMALL;
}
bool flagOn(uint32_t flag) {
    return KvGameStateFlagGet(flag) != 0;
}
uint32_t now() {
    return _zrgGGlobals.nGameClock;
}

// Null when there is no player bike, so callers test the result before they use it.
ZrObjBike* playerBike() {
    return _zrgGGlobals.opPlayerBike;
}
uint32_t wrongWay(const ZrObjBike* bike) {
    // The field exists only in the player's bike structure, so the type is tested before the cast.
    // Other bikes report 0.
    return bike->header.type == zrOBJTYPEPLAYERBIKE
               ? reinterpret_cast<const ZrObjPlayerBike*>(bike)->wrongWay
               : 0;
}

// Seconds or tenths to a deadline on the 32-bit clock: signed, so a passed
// deadline shows 0 (the display shows negatives as 0).
int32_t remaining(uint32_t deadline) {
    // The unsigned subtraction wraps first, so a deadline of 90 with the clock at 4294967286 still
    // gives 100. The result is in milliseconds, which the callers scale, and holds while the two
    // times are less than 2^31 apart.
    return int32_t(deadline - now());
}

void fail(const char* text) {
    ZrMessageBox(text);
}

// The image search path for the length of the open.
struct PathScope {
    // A copy of the old path, so restoring it does not depend on the pointer from BaImageGetPath
    // staying valid after the path is changed. A null path is restored as an empty one.
    std::string saved;
    PathScope() {
        const char* p = BaImageGetPath();
        saved = p ? p : "";
        // The folder name is appended directly, so the data path has to end with its own
        // separator.
        const std::string folder = std::string(ZrGetDataPath()) + "Overlays\\";
        BaImageSetPath(folder.c_str());
    }
    // Runs on each return from openSet, the failing ones included, so a failed open leaves the
    // search path as it was.
    ~PathScope() { BaImageSetPath(saved.c_str()); }
};

// Builds the set in order of dependence: fonts come before the displays that name a font slot, and
// sheets before the quads and the bar. The first failure shows a message and returns 0 with the
// parts made so far still in place; KvOverlaysOpen then frees them.
int openSet() {
    PathScope path;
    for (int32_t i = 0; i < fontCount(); ++i) {
        kvGOverlayFonts[i] = KvOverlayFontCreate(kFontNames[i]);
        if (!kvGOverlayFonts[i]) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "Error in KvOverlayOpen - could not create overlay font '%s' \n",
                          kFontNames[i]);
            return fail(text), 0;
        }
    }
    for (int32_t i = 0; i < KvOverlaySet::kNumCount; ++i) {
        NumberRow row;
        // Past the table the index range decides the row: up to kNumRacePlaces these are
        // high-score times at x 200, then up to kNumSpare one-digit places at x 150. Their y is 0
        // because the scrolling table supplies the height when it draws.
        if (i < 12)
            row = kNumbers[i];
        else if (i < KvOverlaySet::kNumRacePlaces)
            row = {"99:59.9", {5, -1}, 200, 0, 1};
        else if (i < KvOverlaySet::kNumSpare)
            row = {"9", {5, -1}, 150, 0, 1};
        else
            row = {"9", {1, 2}, 235, 200, 3};
        gSet.numbers[i] = KvOverlayNumberCreate(row.pattern, row.slots, row.x, row.y, row.scale);
        if (!gSet.numbers[i]) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "Error in KvOverlayOpen - could not create number '%i' \n", int(i));
            return fail(text), 0;
        }
    }
    static const char* const kSheets[3][2] = {
        {"text1", "text1m"}, {"text2", "text2m"}, {"text3", ""}};
    for (int32_t i = 0; i < 3; ++i) {
        gSet.sheets[i] = BaTextureRead(kSheets[i][0], kSheets[i][1]);
        if (!gSet.sheets[i]) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "Error in KvOverlayOpen - could not read texture '%s/%s' \n",
                          kSheets[i][0], kSheets[i][1]);
            return fail(text), 0;
        }
    }
    for (int32_t i = 0; i < KvOverlaySet::kQuadCount; ++i) {
        const QuadRow& q = kQuads[i];
        gSet.quads[i] = KvOverlayQuadCreate(q.x, q.y, q.w, q.h);
        if (!gSet.quads[i])
            return fail("Error in KvOverlayOpen - could not create overlay\n"), 0;
        // Texels become fractions of a 128-texel sheet. The row {566, 112, 61, 61, 2, 64, 1}
        // starts at u = 64/128 = 0.5 and v = 1/128, and covers 61/128 each way.
        KvOverlayQuadSetTexture(gSet.quads[i], gSet.sheets[q.sheet], float(q.u) / 128.0f,
                                float(q.v) / 128.0f, float(q.w) / 128.0f, float(q.h) / 128.0f);
    }
    for (int32_t i = 0; i < KvOverlaySet::kStrCount; ++i) {
        const StringRow& r = kStrings[i];
        gSet.strings[i] =
            KvOverlayStringCreate(KvStringResourcesGet(r.resource), textSlot(), r.x, r.y);
        if (!gSet.strings[i])
            return fail("Error in KvOverlayOpen - could not create overlay string\n"), 0;
    }
    for (int32_t i = 0; i < kvOVERLAYMENUCOUNT; ++i) {
        const MenuRow& m = kMenus[i];
        kvGOverlayMenus[i] =
            KvOverlayMenuCreate(m.x, m.y, m.count, m.indexes, textSlot(), m.actions);
        if (!kvGOverlayMenus[i])
            return fail("Error in KvOverlayOpen - could not create overlay menu \n"), 0;
    }
    // Has to follow the number loop, because it writes the place digits and the best times into
    // displays that loop created.
    if (!_kvOverlayHighScoreOpen())
        return fail("Error in KvOverlayOpen - could not open high score stuff\n"), 0;
    // The bar starts at 5 and ends at 42, the same top that kTurboMax scales to. Both of its
    // pictures come from the first sheet, which must be loaded by now.
    gSet.turbo = KvOverlayBarCreate(557, 415, 43, 17, 85, 91, 43, 17, 85, 111, 43, 17,
                                    gSet.sheets[0], gSet.sheets[0], 0, 5, 42);
    if (!gSet.turbo)
        return fail("Error in KvOverlayOpen - could not create overlay bar\n"), 0;
    return 1;
}

} // namespace

// The address stays the same across closing and reopening, but the handles inside it do not, so
// callers should fetch those again after an open.
KvOverlaySet* _kvOverlaySet() {
    return &gSet;
}

int KvOverlaysOpen() {
    // Closing first frees whatever an earlier open left, so opening twice does not leak. On the
    // very first call this runs with all handles null.
    KvOverlaysClose();
    gSet.blinkTime = now();
    if (!openSet()) {
        KvOverlaysClose();
        return 0;
    }
    // Set only after everything exists. Render and Update test it and return at once while it is
    // 0, so they never meet a half-built set.
    gSet.open = 1;
    return 1;
}

// Also cleans up after an open that stopped halfway, so each destroy call must accept a handle
// that was never filled. Menus, strings and numbers go before the fonts they were created with.
int KvOverlaysClose() {
    for (KvOverlayMenu*& m : kvGOverlayMenus)
        KvOverlayMenuDestroy(&m);
    for (KvOverlayString*& s : gSet.strings)
        KvOverlayStringDestroy(&s);
    for (KvOverlayQuad*& q : gSet.quads)
        KvOverlayQuadDestroy(&q);
    for (KvOverlayNumber*& n : gSet.numbers)
        KvOverlayNumberDestroy(&n);
    // The high-score names are strings too, so they have to go before the fonts below.
    KvOverlayHighScoreHide();
    for (KvOverlayFont*& f : kvGOverlayFonts)
        KvOverlayFontDestroy(&f);
    KvOverlayBarDestroy(&gSet.turbo);
    // The sheets and the name textures go with the texture dictionary.
    for (BaTexture*& t : gSet.sheets)
        t = nullptr;
    for (BaTexture*& t : gSet.nameTextures)
        t = nullptr;
    gSet.open = 0;
    return 1;
}

// ---------------------------------------------------------------- drawing

namespace {

// One blink step of the warnings: about 901 ms shown, 126 ms hidden.
void blinkStep() {
    // The state changes at most once a call and the timer restarts at the current time, so a long
    // frame is not caught up with several changes. Both warnings share this one timer.
    const uint32_t elapsed = now() - gSet.blinkTime;
    if (gSet.blink == 1 && elapsed > 900) {
        gSet.blink = 0;
        gSet.blinkTime = now();
    } else if (gSet.blink == 0 && elapsed > 125) {
        gSet.blink = 1;
        gSet.blinkTime = now();
    }
}

void drawNumber(int32_t i) {
    // The last two arguments are offsets from the place given at creation. The HUD passes 0, 0,
    // while the high-score list moves its rows through them.
    KvOverlayNumberRender(gSet.numbers[i], 0, 0);
}
void drawQuad(int32_t i) {
    KvOverlayQuadRender(gSet.quads[i], 0, 0);
}

constexpr int32_t kSpeedMax = 999; // the speed display's digits
constexpr int32_t kTurboMax = 42;  // the turbo bar's steps

} // namespace

int KvOverlaysRender() {
    if (!gSet.open)
        return 1;
    KvOverlayStates saved;
    // The render states are saved here and put back by KvOverlayStatesEnd. No return may be added
    // between the two calls, or the scene would go on with the overlay's states.
    KvOverlayStatesBegin(&saved);
    if (flagOn(kvGSFFPS)) {
        drawQuad(KvOverlaySet::kQuadFps);
        drawNumber(KvOverlaySet::kNumFps);
        drawNumber(KvOverlaySet::kNumSpread);
    }
    if (flagOn(kvGSFPOSITION))
        drawNumber(KvOverlaySet::kNumPosition);
    if (flagOn(kvGSFTIME))
        drawNumber(KvOverlaySet::kNumCheckpoint);
    if (flagOn(kvGSFOVERLAYS)) {
        // The dial is drawn before the needle so that the needle lies on top of it.
        drawQuad(KvOverlaySet::kQuadDial);
        drawNumber(KvOverlaySet::kNumGear);
        drawNumber(KvOverlaySet::kNumSpeed);
        KvOverlayBarRender(gSet.turbo);
        drawQuad(KvOverlaySet::kQuadNeedle);
        drawQuad(KvOverlaySet::kQuadTopLeft);
        drawQuad(KvOverlaySet::kQuadTimes);
        drawNumber(KvOverlaySet::kNumLap);
        drawNumber(KvOverlaySet::kNumRaceTime);
        drawNumber(KvOverlaySet::kNumLap1);
        drawNumber(KvOverlaySet::kNumLap2);
        drawNumber(KvOverlaySet::kNumLap3);
    }
    if (flagOn(kvGSFCOUNTDOWN)) {
        // The lights are stored downwards from kQuadLight0, so n = 2 draws the quad two places
        // before it. Any n outside 0 to 3 draws no light.
        const int32_t n = _kvOverlayCountdown()->n;
        if (n >= 0 && n <= 3)
            drawQuad(KvOverlaySet::kQuadLight0 - n);
    }
    ZrObjBike* bike = playerBike();
    if (bike) {
        bool offTrack = false;
        if (flagOn(kvGSFWRONGWAY) && wrongWay(bike)) {
            // Off track takes precedence over wrong way. This branch leaves the blink step to the
            // block below, and the other branch runs only when that block will not, so the blink
            // advances at most once a frame.
            if (bike->offTrack && flagOn(kvGSFOFFTRACK)) {
                offTrack = true;
            } else {
                blinkStep();
                if (gSet.blink == 1)
                    KvOverlayStringRender(gSet.strings[KvOverlaySet::kStrWrongWay], 0, 0);
            }
        }
        if ((offTrack || flagOn(kvGSFOFFTRACK)) && bike->offTrack) {
            blinkStep();
            if (gSet.blink == 1) {
                KvOverlayStringRender(gSet.strings[KvOverlaySet::kStrOffTrack], 0, 0);
                // Set while drawing, not in KvOverlaysUpdate, so the countdown goes on while a
                // menu freezes the other displays. It is in tenths: 2550 ms left gives 25, shown
                // as 2.5.
                KvOverlayNumberSetValue(gSet.numbers[KvOverlaySet::kNumOffTrack],
                                        remaining(bike->offTrackEnd) / 100);
                drawNumber(KvOverlaySet::kNumOffTrack);
            }
        }
    }
    KvOverlayStatesEnd(&saved);
    return 1;
}

// ---------------------------------------------------------------- values

int KvOverlaysUpdate() {
    if (!gSet.open)
        return 1;
    const uint32_t state = KvGameStateGet();
    // In both menus the displays keep their last racing values, and the needle and turbo bar stay
    // still as well.
    if (state == kvGAMESTATEMIDRACEMENU || state == kvGAMESTATEENDRACEMENU)
        return 1;
    ZrObjBike* bike = playerBike();
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    int32_t t[3] = {0, 0, 0};
    // What is shown before the race runs: lap 13 reads as 1/3, with gear 1 and speed 0.
    int32_t lap = 13, checkpoint = 0, gear = 1, speed = 0;
    if (state == kvGAMESTATENORMAL && bike) {
        // Milliseconds are cut to tenths lap by lap, and the race time adds the cut values so that
        // it equals the sum of the laps on screen. Laps of 61234 and 59990 give 612 + 599 = 1211,
        // where cutting the exact total would give 1212.
        for (int i = 0; i < 3; ++i)
            t[i] = int32_t(std::floor(double(bike->lapTime[i]) * 0.01));
        lap = ZrObjBikeGetLap(bike) * 10 + 3;
        checkpoint = int32_t(std::floor(double(remaining(bike->timeLimit)) * 0.001));
        gear = bike->gear;
        // Wheel spin 10 with radius 0.5 gives 10 x 0.5 x 5.4 = 27. The clamp works on the integer,
        // so it relies on BaFloatToInt to hold huge values at the integer limits and not wrap.
        speed = std::clamp(BaFloatToInt(bike->rear.spin * bike->rear.radius * 5.4f), 0, kSpeedMax);
    } else if (track) {
        checkpoint = track->startTime / 1000;
    }
    auto set = [](int32_t i, int32_t v) { KvOverlayNumberSetValue(gSet.numbers[i], v); };
    set(KvOverlaySet::kNumFps, int32_t(std::floor(KvFrameStatsGetFPS() * 10.0f)));
    set(KvOverlaySet::kNumSpread, int32_t(std::floor(KvFrameStatsGetSpread() * 10.0f)));
    // Position and field size share one display as position x 100 + total, so second of one shows
    // 201. This holds for totals below 100.
    const int32_t players =
        int32_t(gdGCurrentGameData.nNumHumanPlayers + gdGCurrentGameData.nReserved);
    set(KvOverlaySet::kNumPosition, (bike ? bike->position : 0) * 100 + players);
    set(KvOverlaySet::kNumRaceTime, t[0] + t[1] + t[2]);
    set(KvOverlaySet::kNumLap1, t[0]);
    set(KvOverlaySet::kNumLap2, t[1]);
    set(KvOverlaySet::kNumLap3, t[2]);
    set(KvOverlaySet::kNumLap, lap);
    set(KvOverlaySet::kNumCheckpoint, checkpoint);
    set(KvOverlaySet::kNumGear, gear);
    set(KvOverlaySet::kNumSpeed, speed);
    KvOverlayNeedleUpdate();
    int32_t turbo = 0;
    // Zero is excluded before the division. A reserve of 2 with a maximum of 4 gives 2 x 42 / 4 =
    // 21 steps; negative results end at 0 and large ones at 42.
    if (bike && track && track->turboTimeMax != 0.0f)
        turbo = std::clamp(BaFloatToInt(bike->turboReserve * float(kTurboMax) / track->turboTimeMax), 0, kTurboMax);
    KvOverlayBarSetValue(gSet.turbo, turbo);
    return 1;
}

void KvOverlayNeedleUpdate() {
    // Writes the needle's corners directly, replacing the place it was created at. It must
    // therefore run once before the first draw, or the needle appears away from the dial.
    KvOverlayQuad* needle = gSet.quads[KvOverlaySet::kQuadNeedle];
    ZrObjBike* bike = playerBike();
    if (!needle || !bike)
        return;
    float r = std::fabs(bike->revs);
    if (!(r <= 1300.0f))
        r = 1300.0f; // a value that is no number too
    // Spreads 0 to 1300 revs over 270 degrees, from 90 to 360. Screen y grows downwards, so 90
    // degrees points straight down and 360 points right; 650 revs give 225, up and to the left.
    const float a = r * 0.20769231f + 90.0f;
    const float s = BaSinDegrees(a);
    // The cosine comes from the sine. The extra 0.0001 keeps the root's argument positive when
    // rounding takes s * s slightly above 1; the price is a cosine of about 0.01 at 90 degrees.
    // The root loses the sign, which the next test restores.
    const float square = 1.0001f - s * s;
    float c = BaSqrt(&square);
    if (a > 90.0f && a < 270.0f)
        c = -c;
    // Corners relative to the pivot at 0, 0: the needle is 59 by 11, with 16.5 behind the pivot
    // and 42.5 ahead. The order must match the quad's vertices, or the picture turns or flips.
    static const float kCorners[4][2] = {
        {-16.5f, -5.5f}, {42.5f, -5.5f}, {42.5f, 5.5f}, {-16.5f, 5.5f}};
    for (int i = 0; i < 4; ++i) {
        const float along = kCorners[i][0], across = kCorners[i][1];
        needle->vertices[i].x = along * c - across * s + 552.0f;
        needle->vertices[i].y = along * s + across * c + 405.0f;
        needle->vertices[i].z = 1.0f;
    }
}

// ---------------------------------------------------------------- high scores

namespace {

KvHighScoreTable* table(int32_t which) {
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    if (!track)
        return nullptr;
    // The result can be null even with a track loaded, when that track lacks the table. Callers
    // skip such a table.
    return which == 0 ? track->raceHighScores : track->lapHighScores;
}

} // namespace

int _kvOverlayHighScoreOpen() {
    // The places 1 to 9 never change, so they are written once here; KvOverlayHighScoreUpdate
    // refreshes just the times.
    for (int32_t i = 0; i < 9; ++i) {
        KvOverlayNumberSetValue(gSet.numbers[KvOverlaySet::kNumRacePlaces + i], i + 1);
        KvOverlayNumberSetValue(gSet.numbers[KvOverlaySet::kNumLapPlaces + i], i + 1);
    }
    for (BaTexture*& t : gSet.nameTextures) {
        t = KvBlankTextureCreate();
        if (!t) {
            ZrMessageBox("Error in _kvOverlayHighScoreOpen - could not create name textures\n");
            return 0;
        }
    }
    return KvOverlayHighScoreUpdate();
}

int KvOverlayHighScoreShow() {
    // Frees the names of an earlier show, so showing again picks up changed tables without leaking
    // strings.
    KvOverlayHighScoreHide();
    gSet.scroll = 480;
    // Names are packed without gaps, race table first, and a missing table takes no places.
    // KvOverlayHighScoreRender walks them in the same order, so the tables present must not change
    // between the two calls.
    int32_t at = 0;
    for (int32_t which = 0; which < 2; ++which) {
        KvHighScoreTable* t = table(which);
        if (!t)
            continue;
        for (int32_t i = 0; i < kvHIGHSCORECOUNT; ++i) {
            char name[kvHIGHSCORENAMESIZE];
            std::memcpy(name, t->names[i], sizeof name);
            // The stored name may fill its field without a terminator. The copy is always ended,
            // at the cost of its last byte.
            name[kvHIGHSCORENAMESIZE - 1] = '\0';
            gSet.names[at++] = KvOverlayStringCreate(name, kvOVERLAYFONTSMALL, 420, 0);
        }
    }
    return 1;
}

int KvOverlayHighScoreHide() {
    for (KvOverlayString*& s : gSet.names)
        KvOverlayStringDestroy(&s);
    return 1;
}

int KvOverlayHighScoreUpdate() {
    const BaColour clear{0, 0, 0, 0};
    for (BaTexture* t : gSet.nameTextures) {
        if (!t || !t->raster)
            continue;
        // The clear takes a raw pixel value, so the transparent colour is converted for each
        // raster's own format. The target is popped only if the push succeeded, which keeps the
        // target stack balanced.
        const uint32_t pixel = BaColourToPixel(&clear, uint32_t(t->raster->formatCode) * 256u);
        if (BaRasterPushTarget(t->raster)) {
            BaRasterClear(pixel);
            BaRasterPopTarget();
        }
    }
    for (int32_t which = 0; which < 2; ++which) {
        KvHighScoreTable* t = table(which);
        if (!t)
            continue;
        const int32_t first = which == 0 ? KvOverlaySet::kNumRaceTimes : KvOverlaySet::kNumLapTimes;
        for (int32_t i = 0; i < kvHIGHSCORECOUNT; ++i)
            KvOverlayNumberSetValue(gSet.numbers[first + i], t->times[i]);
    }
    return 1;
}

int KvOverlayHighScoreRender() {
    KvOverlayStates saved;
    KvOverlayStatesBegin(&saved);
    // The list moves one pixel a call, so its speed follows the frame rate. It runs from 480, the
    // bottom edge, to -600 and then starts again.
    if (--gSet.scroll < -600)
        gSet.scroll = 480;
    const int32_t p = gSet.scroll;
    const KvOverlayFont* small = kvGOverlayFonts[kvOVERLAYFONTSMALL];
    const int32_t h = small ? small->pixelHeight : 0;
    int32_t name = 0;
    // name is captured by reference and runs on across both calls, so the lap names continue where
    // the race names ended, or start at 0 if there was no race table.
    const auto entries = [&](int32_t places, int32_t times, int32_t top) {
        for (int32_t i = 0; i < kvHIGHSCORECOUNT; ++i) {
            const int32_t y = top + 30 * i;
            KvOverlayNumberRender(gSet.numbers[places + i], 25, y);
            KvOverlayNumberRender(gSet.numbers[times + i], 25, y);
            KvOverlayStringRender(gSet.names[name++], 25, y + h / 2);
        }
    };
    // With both tables and nine entries each, the race rows lie at p + 30 to p + 270, the lap
    // title at p + 330 and the lap rows at p + 360 to p + 600. The last row is thus at 0 when the
    // scroll reaches -600. Without a race table the lap part moves up by 300.
    int32_t y0 = p;
    if (table(0)) {
        KvOverlayStringRender(gSet.strings[KvOverlaySet::kStrRaceTitle], 25, p);
        entries(KvOverlaySet::kNumRacePlaces, KvOverlaySet::kNumRaceTimes, p + 30);
        y0 = p + 300;
    }
    if (table(1)) {
        KvOverlayStringRender(gSet.strings[KvOverlaySet::kStrLapTitle], 25, y0 + 30);
        entries(KvOverlaySet::kNumLapPlaces, KvOverlaySet::kNumLapTimes, y0 + 60);
    }
    KvOverlayStatesEnd(&saved);
    return 1;
}
