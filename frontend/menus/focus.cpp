/*
 * Turns an arrow key into the next focused object of the top menu screen. KvMenuFocusMove finds
 * the focused widget under the current root, asks _kvMenuFocusTable for its target, sends
 * uiSETFOCUS and, for a flagged cell, a button press as well. Screens with unchanging links have
 * constant rows in kFixed; the others get theirs from liveRow, worked out anew for each key from
 * enabled flags and radio selections, so no state is kept between keys. Without an enabled, known
 * button in focus the screen's default object is used.
 */
#include "frontend/menus/focus.h"

#include "frontend/menus/menucore.h"
#include "frontend/menus/lobby.h"
#include "platform/shell/keyboard.h"
#include "ui/classes/buttons.h"

namespace {

// The flag lies above the object ids, so one cell carries both: 9 | P is 0x10009, and masking P
// off gives 9 again.
constexpr int32_t P = 0x10000;  // the target is pressed
// All bits of N are set, P's included, so a cell must be compared with N before P is tested.
constexpr int32_t N = -1;       // no target

struct Row {
    int32_t object;
    int32_t cells[4];  // up, down, left, right
};

struct FixedTable {
    int32_t screen;
    const Row* rows;
    int32_t count;
};

const Row kTitle[] = {{9, {N, N, 11, 11}}, {11, {N, N, 9, 9}}};
// Down walks a single ring, 17, 9, 15, 13, 11, 19, 7 and back to 17, and Up walks it the other
// way. A new button needs its neighbours' cells changed too.
const Row kMain[] = {{7, {19, 17, N, N}},  {9, {17, 15, N, N}},  {11, {13, 19, N, N}}, {13, {15, 11, N, N}},
                     {15, {9, 13, N, N}},  {17, {7, 9, N, N}},   {19, {11, 7, N, N}}};
const Row kOptions[] = {{7, {15, 17, N, N}}, {9, {11, 15, N, N}}, {11, {13, 9, N, N}},
                        {13, {17, 11, N, N}}, {15, {9, 7, N, N}},  {17, {7, 13, N, N}}};
// 9 and 10 are a carousel's two arrows with equal rows: from either one Left presses 9 and Right
// presses 10, so repeating a key presses the same arrow again.
const Row kName[] = {{9, {22, 13, 9 | P, 10 | P}}, {10, {22, 13, 9 | P, 10 | P}}, {13, {10, 15, N, N}},
                     {15, {13, 22, 17, 17}},       {17, {13, 22, 15, 15}},        {22, {15, 10, N, N}}};
// Down runs 7, 25, 20, 15, 30, 35, 40, 45, 50, 63, 56 and back to 7. In the pair 56 and 57 Left
// presses the higher id, unlike the carousel of kName.
const Row kControl[] = {{7, {56, 25, 9, 9}},   {9, {56, 25, 7, 7}},   {15, {20, 30, N, N}},
                        {20, {25, 15, N, N}},  {25, {7, 20, N, N}},   {30, {15, 35, N, N}},
                        {35, {30, 40, N, N}},  {40, {35, 45, N, N}},  {45, {40, 50, N, N}},
                        {50, {45, 63, N, N}},  {56, {63, 7, 57 | P, 56 | P}},
                        {57, {63, 7, 57 | P, 56 | P}}, {63, {50, 56, N, N}}};
const Row kSound[] = {{7, {41, 15, 9, 9}},           {9, {41, 15, 7, 7}},
                      {15, {7, 23, 16 | P, 15 | P}}, {16, {7, 24, 16 | P, 15 | P}},
                      {23, {15, 31, 24 | P, 23 | P}}, {24, {16, 32, 24 | P, 23 | P}},
                      {31, {23, 41, 32 | P, 31 | P}}, {32, {24, 41, 32 | P, 31 | P}},
                      {41, {31, 7, 41, 41}}};
const Row kGraphic[] = {{7, {48, 16, 9, 9}},           {9, {48, 16, 7, 7}},
                        {16, {7, 24, 17 | P, 16 | P}}, {17, {7, 25, 17 | P, 16 | P}},
                        {24, {16, 32, 25 | P, 24 | P}}, {25, {17, 33, 25 | P, 24 | P}},
                        {32, {24, 40, 33 | P, 32 | P}}, {33, {25, 41, 33 | P, 32 | P}},
                        {40, {32, 48, 41 | P, 40 | P}}, {41, {33, 49, 41 | P, 40 | P}},
                        {48, {40, 7, 49 | P, 48 | P}},  {49, {41, 7, 49 | P, 48 | P}}};
const Row kNets[] = {{7, {22, 23, 9, 9}}, {9, {22, 23, 7, 7}}, {22, {23, 7, N, N}}, {23, {7, 22, N, N}}};
const Row kDlgBut2[] = {{16, {N, N, 18, 18}}, {18, {N, N, 16, 16}}};

#define KV_TABLE(screen, rows) {screen, rows, int32_t(sizeof rows / sizeof rows[0])}
const FixedTable kFixed[] = {
    KV_TABLE(kvSCREENTITLE, kTitle),     KV_TABLE(kvSCREENMAIN, kMain),
    KV_TABLE(kvSCREENOPTIONS, kOptions), KV_TABLE(kvSCREENNAME, kName),
    KV_TABLE(kvSCREENCONTROL, kControl), KV_TABLE(kvSCREENSOUND, kSound),
    KV_TABLE(kvSCREENGRAPHIC, kGraphic), KV_TABLE(kvSCREENNETS, kNets),
    KV_TABLE(kvSCREENDLGBUT2, kDlgBut2),
};
#undef KV_TABLE

// The known objects of the screens whose cells follow the live state.
const int32_t kBike[] = {9, 10, 53, 55};
// These lists must name the same ids as the rows in liveRow. An id listed without a row gives no
// move at all, and a row whose id is not listed is not reached, because the focus goes to the
// default instead. The lengths are repeated in _kvMenuFocusKnown.
const int32_t kRider[] = {9, 10, 13, 15, 18, 19};
const int32_t kCourse[] = {9, 10, 16, 17, 18, 20, 22, 24};
const int32_t kTrans[] = {21, 23, 26, 28};
const int32_t kNetg[] = {7, 9, 22, 23, 35};

// An object that is missing or no Widget counts as disabled, so callers can ask about ids that a
// screen may lack. The class is checked before the cast.
bool enabled(int32_t screen, int32_t id) {
    UiObj* o = _kvGetObjectPtr(screen, id);
    return o && UiObjIsClass(o, uiCLASSWIDGET) && reinterpret_cast<UiWidget*>(o)->bEnabled;
}

int32_t selection(int32_t screen, int32_t group) {
    UiObj* o = _kvGetObjectPtr(screen, group);
    if (!o) return -1;
    int32_t s = -1;
    UiObjSend(o, uiRADIOGETSELECTION, 0, &s);
    return s;
}

// 3, 2, 1 or 0: how many of the three difficulty buttons are in use.
int32_t inUse(int32_t screen, int32_t first) {
    // Asked from the top down, so the highest enabled button decides: with the third enabled the
    // answer is 3 even if the second is not.
    if (enabled(screen, first + 2)) return 3;
    if (enabled(screen, first + 1)) return 2;
    if (enabled(screen, first)) return 1;
    return 0;
}

// A selection outside the group, such as -1 for a missing group, gives N, which goes into the row
// as "no target". Groups of two leave c out.
int32_t pick(int32_t s, int32_t a, int32_t b, int32_t c = N) { return s == 0 ? a : s == 1 ? b : s == 2 ? c : N; }

bool inList(const int32_t* list, int32_t count, int32_t object) {
    for (int32_t i = 0; i < count; ++i)
        if (list[i] == object) return true;
    return false;
}

bool netKnown(int32_t o) {
    if (o == 7 || o == 12 || o == 14 || o == 71 || o == 72 || o == 73 || o == 76 || o == 77 || o == 83 ||
        o == 88 || o == 89 || o == 93 || o == 94 || o == 137)
        return true;
    // Seven further pairs, each 7 above the last: 19 and 21 for k = 1, up to 61 and 63 for k = 7.
    for (int32_t k = 1; k <= 7; ++k)
        if (o == 12 + 7 * k || o == 14 + 7 * k) return true;
    return false;
}

// The four cells of a row whose cells follow the live state; false when
// the object has no row.
bool liveRow(int32_t screen, int32_t o, int32_t cells[4]) {
    auto set = [cells](int32_t u, int32_t d, int32_t l, int32_t r) {
        cells[0] = u;
        cells[1] = d;
        cells[2] = l;
        cells[3] = r;
        return true;
    };
    switch (screen) {
    case kvSCREENBIKE: {
        const int32_t x = enabled(screen, 53) ? 53 : 55;
        if (o == 9 || o == 10) return set(x, x, 9 | P, 10 | P);
        if (o == 53) return set(10, 10, 55, 55);
        if (o == 55) return set(9, 9, x, x);
        return false;
    }
    case kvSCREENRIDER: {
        const int32_t r = pick(selection(screen, 17), 18, 19);
        if (o == 9 || o == 10) return set(13, r, 9 | P, 10 | P);
        if (o == 13) return set(r, 10, 15, 15);
        if (o == 15) return set(r, 9, 13, 13);
        if (o == 18) return set(9, 15, N, 19 | P);
        if (o == 19) return set(10, 13, 18 | P, N);
        return false;
    }
    case kvSCREENCOURSE: {
        const int32_t b = enabled(screen, 20) ? 20 : 22;
        const int32_t n = inUse(screen, 16);
        const int32_t s = pick(selection(screen, 15), 16, 17, 18);
        const bool v = enabled(screen, 24);
        // With 24 enabled and difficulty 1 selected, Up goes to 24 and Down to 17. With no
        // difficulty in use Down goes to b, and with 24 disabled Up does too.
        if (o == 9 || o == 10) return set(v ? 24 : b, n > 0 ? s : b, 9 | P, 10 | P);
        if (o == 16) return set(9, b, N, n >= 2 ? 17 | P : N);
        if (o == 17) return set(10, b, 16 | P, n >= 3 ? 18 | P : N);
        if (o == 18) return set(10, b, 17 | P, N);
        if (o == 20) return set(n > 0 ? s : 10, v ? 24 : 10, 22, 22);
        if (o == 22) return set(n > 0 ? s : 10, 9, b, b);
        if (o == 24) return set(b, 9, N, N);
        return false;
    }
    case kvSCREENTRANS: {
        const int32_t g = pick(selection(screen, 25), 26, 28);
        if (o == 21) return set(g, g, 23, 23);
        if (o == 23) return set(g, g, 21, 21);
        if (o == 26) return set(21, 21, N, 28 | P);
        if (o == 28) return set(21, 21, 26 | P, N);
        return false;
    }
    case kvSCREENNETG: {
        const bool j = enabled(screen, 35);
        if (o == 7) return set(22, 23, j ? 35 : 9, 9);
        if (o == 9) return set(22, 23, 7, j ? 35 : 7);
        if (o == 22) return set(23, 7, N, N);
        if (o == 23) return set(7, 22, N, N);
        if (o == 35) return set(22, 23, 9, 7);
        return false;
    }
    case kvSCREENNET: {
        const int32_t h = enabled(screen, 137) ? 137 : 7;
        const int32_t n = inUse(screen, 71);
        const int32_t d = pick(selection(screen, 70), 71, 72, 73);
        const int32_t t = pick(selection(screen, 92), 93, 94);
        switch (o) {
        case 7: return set(t, 12, 137, 137);
        case 12: return set(h, 19, N, 14);
        case 14: return set(137, 21, 12, N);
        case 71: return set(77, 89, N, n >= 2 ? 72 | P : N);
        case 72: return set(N, 89, 71 | P, n >= 3 ? 73 | P : N);
        case 73: return set(N, 89, 72 | P, N);
        case 76:
        case 77: return set(enabled(screen, 83) ? 83 : 61, d, 76 | P, 77 | P);
        case 83: return set(61, 77, N, N);
        case 88:
        case 89: return set(d, t, 88 | P, 89 | P);
        case 93: return set(89, h, N, 94 | P);
        case 94: return set(89, h, 93 | P, N);
        case 137: return set(t, 12, 7, 7);
        default: break;
        }
        // The pairs below 12 and 14 form two columns. For k = 3, 33 goes up to 26, down to 40 and
        // right to 35, and 35 goes up to 28 and down to 42. The last pair, 61 and 63, leaves the
        // list downwards to 77.
        for (int32_t k = 1; k <= 7; ++k) {
            const int32_t a = 12 + 7 * k;
            if (o == a) return set(a - 7, k == 7 ? 77 : a + 7, N, a + 2);
            if (o == a + 2) return set(a - 5, k == 7 ? 77 : a + 9, a, N);
        }
        return false;
    }
    default: return false;
    }
}

const Row* fixedRow(int32_t screen, int32_t object) {
    for (const FixedTable& t : kFixed)
        if (t.screen == screen)
            for (int32_t i = 0; i < t.count; ++i)
                if (t.rows[i].object == object) return &t.rows[i];
    return nullptr;
}

}  // namespace

int _kvMenuFocusKnown(int32_t screen, int32_t o) {
    if (fixedRow(screen, o)) return 1;
    switch (screen) {
    case kvSCREENBIKE: return inList(kBike, 4, o);
    case kvSCREENRIDER: return inList(kRider, 6, o);
    case kvSCREENCOURSE: return inList(kCourse, 8, o);
    case kvSCREENTRANS: return inList(kTrans, 4, o);
    case kvSCREENNETG: return inList(kNetg, 5, o);
    case kvSCREENNET: return netKnown(o);
    default: return 0;
    }
}

int32_t _kvMenuFocusTable(int32_t screen, int32_t object, int32_t key, int32_t* press) {
    // Cleared before any check, so the caller can read it after a -1 as well.
    if (press) *press = 0;
    // The four arrow codes follow each other in the order of the cells, so key - piKEYUP is the
    // index below; other keys must not get that far.
    if (key < piKEYUP || key > piKEYRIGHT) return -1;
    int32_t cells[4];
    if (const Row* row = fixedRow(screen, object)) {
        for (int i = 0; i < 4; ++i) cells[i] = row->cells[i];
    } else if (!liveRow(screen, object, cells)) {
        return -1;
    }
    const int32_t cell = cells[key - piKEYUP];
    if (cell == N) return -1;
    if (press) *press = (cell & P) ? 1 : 0;
    return cell & ~P;
}

int32_t _kvMenuFocusDefault(int32_t screen) {
    switch (screen) {
    case kvSCREENTITLE: return 9;
    case kvSCREENMAIN:
    case kvSCREENOPTIONS: return 17;
    case kvSCREENNAME: return 15;
    case kvSCREENBIKE: return enabled(screen, 53) ? 53 : 55;
    case kvSCREENRIDER: return 13;
    case kvSCREENCOURSE: return enabled(screen, 20) ? 20 : 22;
    case kvSCREENTRANS: return 21;
    case kvSCREENCONTROL:
    case kvSCREENSOUND:
    case kvSCREENGRAPHIC:
    case kvSCREENNETS: return 7;
    // Goes by the number of games in the lobby, whereas liveRow asks whether 35 is enabled.
    case kvSCREENNETG: return KvNetLobbyGet()->numGames >= 1 ? 35 : 7;
    case kvSCREENNET: return 12;
    case kvSCREENDLGBUT1:
    case kvSCREENDLGBUT2: return 16;
    default: return -1;
    }
}

UiObj* _kvMenuFocusFind(UiObj* object) {
    if (!object) return nullptr;
    if (UiObjIsClass(object, uiCLASSWIDGET) && reinterpret_cast<UiWidget*>(object)->bFocus) return object;
    for (UiObj* c = object->opChild; c; c = c->opNext)
        if (UiObj* found = _kvMenuFocusFind(c)) return found;
    return nullptr;
}

void KvMenuFocusMove(int32_t key) {
    // The keypad codes run in the same order as the arrows: 157 becomes 147 and 160 becomes 150.
    if (key >= piKEYPAD8 && key <= piKEYPAD6) key = piKEYUP + (key - piKEYPAD8);
    const int32_t screen = KvMenuTopScreen();
    UiObj* root = _kvMenuState()->current;
    if (screen < 0 || !root) return;
    int32_t target = -1, press = 0;
    UiObj* focused = key == kvFOCUSDEFAULT ? nullptr : _kvMenuFocusFind(root);
    // A focused text field, a disabled button or an id without a row all lead to the default
    // object. A known button whose cell is empty does not: the table's -1 stands and the focus
    // stays.
    if (focused && UiObjIsClass(focused, uiCLASSBUTTON) && reinterpret_cast<UiWidget*>(focused)->bEnabled &&
        _kvMenuFocusKnown(screen, focused->oiId)) {
        target = _kvMenuFocusTable(screen, focused->oiId, key, &press);
    } else {
        target = _kvMenuFocusDefault(screen);
        press = 0;
    }
    if (target == -1) return;
    UiObj* o = _kvGetObjectPtr(screen, target);
    if (!o) return;
    // The press names no target and goes through the whole tree, so the focus has to be moved
    // before it is sent.
    UiObjSend(root, uiSETFOCUS, 0, o);
    if (press) UiObjSendTree(root, uiLEFTBUTTONDOWN, 0, nullptr);
}
