// The kit's test screen: loaded, drawn through the software device, used
// with the mouse and the tab key, and saved back to the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/rasters/rasters.h"
#include "tools/testing/tools_fixture.h"
#include "tools/ui/uidata.h"
#include "ui/classes/buttons.h"
#include "ui/classes/grid.h"
#include "ui/classes/lists.h"
#include "ui/testing/ui_testing.h"

namespace {

// Tests UI screens end to end by sending messages to their object trees and reading pixels back
// from an off-screen raster. The fixture writes the UI data into a temporary folder, opens the UI
// on it and makes the raster the drawing target, so every test starts from a cleared background. A
// test loads a screen, usually into app, sends input or value messages, draws with uiRENDER and
// checks both object fields and pixels. Drawing lands on top of what is already there, so tests
// clear the raster before comparing two looks.
int gPushes = 0;
void pushed(UiObj*) { ++gPushes; }

// Reads in binary so that byte comparisons hold on any platform. A file that cannot be opened
// gives an empty string, and two of those compare equal, so callers also check the size of what
// they read.
std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct UiScreenTest : kttest::ToolsFixture {
    TempFolder folder;
    // Ends in a slash, so the folder constants can be appended directly.
    std::string root;
    BaRaster* screen = nullptr;
    UiObj* app = nullptr;
    static constexpr BaColour kBackground{40, 80, 120, 255};

    // The data must be on disk before UiOpen is given its folders. A failed ASSERT returns from
    // here and skips the test body, but TearDown still runs, possibly with screen still null.
    void SetUp() override {
        ToolsFixture::SetUp();
        root = folder.path() + "/";
        const char* error = nullptr;
        ASSERT_EQ(KtUiDataWrite(root.c_str(), &error), 1) << (error ? error : "");
        ASSERT_EQ(UiOpen(1, (root + ktUIIMAGESFOLDER).c_str(), (root + ktUISOUNDSFOLDER).c_str(),
                         (root + ktUIFONTSFOLDER).c_str(), (root + ktUIANIMSFOLDER).c_str(),
                         (root + ktUICURSORSFOLDER).c_str(), root.c_str(), (root + ktUISCREENSFOLDER).c_str(), 0),
                  1);
        screen = BaRasterCreate(640, 480, 0, baRASTERTYPECAMERA);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(BaRasterPushTarget(screen), 1);
        ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);
    }
    // Undoes SetUp in reverse: the objects go before the UI that loaded them is closed, and the
    // raster stops being the target before it is destroyed. A test that destroys app itself must
    // null it, or it would be destroyed twice.
    void TearDown() override {
        UiDestroyHierarchy(app);
        UiClose();
        if (screen) {
            BaRasterPopTarget();
            BaRasterDestroy(screen);
        }
        ToolsFixture::TearDown();
    }
    BaColour At(int32_t x, int32_t y) {
        // The odd starting colour makes a failed read visible; EXPECT records the failure but lets
        // the caller carry on with this value.
        BaColour c{1, 2, 3, 4};
        EXPECT_EQ(BaRasterReadPixel(&c, screen, x, y), 1);
        return c;
    }
    // Compares each channel on its own, limit included, and ignores alpha. With the default 12, a
    // red of 52 is near the background's 40 and 53 is not.
    static bool near(const BaColour& a, const BaColour& b, int tolerance = 12) {
        return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
               std::abs(a.blue - b.blue) <= tolerance;
    }
    // Needs a loaded app, since it reads through the pointer unchecked. The cast relies on the
    // object being a UiApplication that begins with its UiObj.
    UiObj* focus() { return reinterpret_cast<UiApplication*>(app)->opFocus; }
};

TEST_F(UiScreenTest, TheTestScreenLoadsDrawsTakesInputAndSavesBack) {
    app = UiApplicationLoad(ktUITESTSCREEN);
    ASSERT_NE(app, nullptr) << uiGErrorText;
    EXPECT_EQ(reinterpret_cast<UiApplication*>(app)->nMaxTabNum, 8);

    UiObjSendTree(app, uiRENDER, 0, nullptr);
    // The shade: its centre and edge colours.
    EXPECT_TRUE(near(At(ktUITESTSHADEX + 100, ktUITESTSHADEY + 50), BaColour{200, 100, 100, 255}));
    // One pixel inside the edge the colour has already begun to blend towards the centre's, hence
    // the wider tolerance.
    EXPECT_TRUE(near(At(ktUITESTSHADEX + 1, ktUITESTSHADEY + 50), BaColour{100, 100, 200, 255}, 30));
    // Two pixels left of the shade nothing may have been drawn.
    EXPECT_TRUE(near(At(ktUITESTSHADEX - 2, ktUITESTSHADEY + 50), kBackground));
    // The picture's blue ramp and the text below it.
    EXPECT_TRUE(near(At(ktUITESTPICTUREX, ktUITESTPICTUREY), BaColour{20, 40, 100, 255}));
    // Counts pixels in a band of 200 by 20 that differ from the background by more than 4 in some
    // channel. Exact glyph shapes are not checked, only that more than 20 of the 4000 pixels are
    // inked.
    int textPixels = 0;
    for (int32_t y = ktUITESTPICTUREY + 20; y < ktUITESTPICTUREY + 40; ++y)
        for (int32_t x = ktUITESTPICTUREX; x < ktUITESTPICTUREX + 200; ++x)
            if (!near(At(x, y), kBackground, 4)) ++textPixels;
    EXPECT_GT(textPixels, 20);

    // The mouse over the push button, pressed and released.
    UiObj* push = nullptr;
    // Looks at the application's direct children only and does not stop at a match, so with
    // several push buttons the last one would be used.
    for (UiObj* o = app->opChild; o; o = o->opNext)
        if (o->nClass == uiCLASSPUSHBUTTON) push = o;
    ASSERT_NE(push, nullptr);
    UiObjSend(push, uiSETPUSHCALLBACK, 0, reinterpret_cast<void*>(&pushed));
    // The counter is global and outlives a single test, so it is zeroed before the click.
    gPushes = 0;
    UiPoint over{ktUITESTPUSHX + 30, ktUITESTPUSHY + 10};
    UiObjSend(app, uiMOUSEMOVE, 0, &over);
    EXPECT_EQ(reinterpret_cast<UiApplication*>(app)->opMouseOver, push);
    // The press carries no position. It acts on the object the mouse move left in opMouseOver, so
    // the move has to come first.
    UiObjSend(app, uiLEFTBUTTONDOWN, 0, nullptr);
    EXPECT_EQ(reinterpret_cast<UiButton*>(push)->nState, 1);
    // The release goes to the whole tree, not just the application. It must fire the callback
    // once, put the button back to state 0 and leave the focus on it.
    UiObjSendTree(app, uiLEFTBUTTONUP, 0, nullptr);
    EXPECT_EQ(gPushes, 1);
    EXPECT_EQ(reinterpret_cast<UiButton*>(push)->nState, 0);
    EXPECT_EQ(focus(), push);

    // Tabs run 3 to 8 from the push button, then wrap to 1.
    for (int32_t tab : {3, 4, 5, 6, 7, 8, 1, 2}) {
        // Eight steps go once round the ring of eight tabs: the first leaves the push button for
        // 3, and the last arrives at 2.
        UiObjSend(app, uiFOCUSNEXT, 0, nullptr);
        // Checked before the cast below, as nTabNum exists only in widgets. UiObjIsClass also
        // accepts classes built on the widget, where comparing nClass would not.
        ASSERT_TRUE(UiObjIsClass(focus(), uiCLASSWIDGET));
        EXPECT_EQ(reinterpret_cast<UiWidget*>(focus())->nTabNum, tab);
    }
    // The character is a hot key, not a tab number: '3' takes the focus from tab 2 to tab 8.
    UiObjSend(app, uiHOTCHAR, '3', nullptr);
    EXPECT_EQ(reinterpret_cast<UiWidget*>(focus())->nTabNum, 8);

    // Saving gives the file's bytes (states and focus are not saved).
    const std::string copy = folder.host("copy.ui");
    ASSERT_EQ(UiApplicationSave(app, copy.c_str()), 1);
    const std::string original = slurp(root + "language/english/ui/screens/" ktUITESTSCREEN);
    // Keeps the comparison from passing on two empty strings.
    EXPECT_GT(original.size(), 10000u);
    const std::string again = slurp(copy);
    // Ends at the first differing byte, or at the shorter length when one file is the start of the
    // other: a copy cut after 500 bytes reports 500.
    size_t at = 0;
    while (at < again.size() && at < original.size() && again[at] == original[at]) ++at;
    EXPECT_TRUE(again == original) << "first difference at byte " << at << " of " << original.size();
}

}  // namespace

namespace {

// The loader on damaged copies of the test screens: random bytes changed,
// the file cut short or grown. Every load ends in a whole screen or a
// failure with its text, and nothing leaks.
TEST_F(UiScreenTest, DamagedScreensLoadWholeOrFailCleanly) {
    for (const char* screenName : {ktUITESTSCREEN, ktUITEST2SCREEN}) {
        SCOPED_TRACE(screenName);
        const std::string original = slurp(root + "language/english/ui/screens/" + screenName);
        ASSERT_GT(original.size(), 100u);
        // A fixed seed, set again for each screen, lets a failing round be reproduced.
        uint32_t seed = 12345;
        const auto next = [&seed] {
            // Unsigned arithmetic wraps by definition. The low bits of such a generator repeat
            // after very few steps, and the small remainders taken below would show it, so the
            // lowest eight are dropped.
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        int loaded = 0, failed = 0;
        for (int round = 0; round < 300; ++round) {
            std::string bytes = original;
            const int changes = 1 + int(next() % 8);
            for (int i = 0; i < changes; ++i) {
                // The string is never empty here, so the remainder is defined and at is always a
                // valid index. Later changes in a round work on the result of earlier ones.
                const size_t at = next() % bytes.size();
                switch (next() % 4) {
                case 0: bytes[at] = char(next()); break;
                // Since at is below the size this always shortens, and at 0 it leaves nothing.
                case 1: bytes.resize(at); break;
                case 2: bytes.insert(at, std::string(1 + next() % 9, char(next()))); break;
                default: {
                    // Writes a whole 32-bit value from 100 to 103 on a four-byte boundary: at 10
                    // rounds down to offset 8. The bounds test uses the unrounded position, so a
                    // pick in the last three bytes changes nothing.
                    const int32_t marker = 100 + int32_t(next() % 4);
                    if (at + 4 <= bytes.size()) std::memcpy(&bytes[at & ~size_t(3)], &marker, 4);
                }
                }
                // Restores at least one byte, which the remainder by size in the next pass depends
                // on.
                if (bytes.empty()) bytes = "x";
            }
            ASSERT_TRUE(folder.makeFile("language/english/ui/screens/fuzz.ui", bytes));
            // Cleared so that the flag checked after a failure was raised by this load.
            uiGError = 0;
            // This local hides the fixture's raster of the same name. As app stays null in this
            // test, each loaded tree has to be destroyed here.
            UiObj* screen = UiApplicationLoad("fuzz.ui");
            if (screen) {
                ++loaded;
                // Drawing the accepted tree makes the loader's result prove itself in use, not
                // just by a non-null pointer.
                UiObjSendTree(screen, uiRENDER, 0, nullptr);
                UiDestroyHierarchy(screen);
            } else {
                ++failed;
                EXPECT_EQ(uiGError, 1);
                EXPECT_NE(uiGErrorText[0], '\0');
            }
        }
        EXPECT_GT(failed, 0);
    }
}

}  // namespace

namespace {

// The first object of the class in the tree, depth first.
UiObj* FindClass(UiObj* root, int32_t cls) {
    // An object is tested before its children, and its children before its next sibling. The root
    // itself is not tested, and nClass must match exactly, so derived classes are passed over.
    for (UiObj* o = root->opChild; o; o = o->opNext) {
        if (o->nClass == cls) return o;
        if (UiObj* inner = FindClass(o, cls)) return inner;
    }
    return nullptr;
}

// The second screen: typing into the focused Edit, a List2 of 30 strings
// scrolled through its lines, the Grid's focus moved by the arrows, the 3D
// bar showing its Count's value and the flag moving.
TEST_F(UiScreenTest, TheSecondScreenEditsScrollsMovesShowsItsCountAndWaves) {
    // A global that outlives the test, so it is set back to 0 at the end.
    uiGHideMouseAreas = 1;
    app = UiApplicationLoad(ktUITEST2SCREEN);
    ASSERT_NE(app, nullptr) << uiGErrorText;
    EXPECT_EQ(reinterpret_cast<UiApplication*>(app)->nMaxTabNum, 3);
    UiObj* edit = FindClass(app, uiCLASSEDIT);
    UiObj* list = FindClass(app, uiCLASSLIST);
    UiObj* list2 = FindClass(app, uiCLASSLIST2);
    auto* grid = reinterpret_cast<UiGrid*>(FindClass(app, uiCLASSGRID));
    UiObj* count = FindClass(app, uiCLASSCOUNT);
    ASSERT_TRUE(edit && list && list2 && grid && count);
    UiObjSendTree(app, uiRENDER, 0, nullptr);

    // The edit: characters only once focused, drawn in its area.
    const auto inked = [&](int32_t x0, int32_t y0, int32_t w, int32_t h) {
        // Counts the pixels of a rectangle that stand out from the background; each true
        // comparison adds one.
        int n = 0;
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x) n += !near(At(x, y), kBackground, 4);
        return n;
    };
    UiObjSend(edit, uiCHAR, 'x', nullptr);
    // Points into the edit's own text, not at a copy, so the same pointer shows what is typed
    // later.
    UiTextItem* typed = &reinterpret_cast<UiButton*>(edit)->states[0].tiHighlighted;
    EXPECT_STREQ(typed->sText, "");
    const int before = inked(ktUITEST2EDITX, ktUITEST2EDITY, 200, 20);
    UiObjSend(app, uiSETFOCUS, 0, edit);
    ASSERT_EQ(focus(), edit);
    for (char c : std::string("Kestova")) UiObjSend(focus(), uiCHAR, c, nullptr);
    EXPECT_STREQ(typed->sText, "Kestova");
    // Wipes the earlier drawing, so that the ink counted next comes from this draw alone.
    ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);
    UiObjSendTree(app, uiRENDER, 0, nullptr);
    EXPECT_GT(inked(ktUITEST2EDITX, ktUITEST2EDITY, 200, 20), before + 20);
    EXPECT_GT(inked(ktUITEST2EDITX, ktUITEST2EDITY + 30, 200, 20), 20) << "the static string";

    // The List shows its strings through its lines; the List2 takes 30
    // and scrolls.
    int32_t strings = 0, maximum = 0;
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"})
        UiObjSend(list, uiLISTADDSTRING, 0, const_cast<char*>(name));
    UiObjSend(list, uiCOUNTGETMAX, 0, &maximum);
    EXPECT_EQ(maximum, 7 - ktUITEST2LISTLINES);
    // Scrolled by 2, the fifth line shows string 2 + 4 = 6 counting from zero, which is Golf, the
    // last one.
    UiObjSend(list, uiCOUNTSET, 2, nullptr);
    UiObjSendTree(app, uiRENDER, 0, nullptr);
    auto* last = reinterpret_cast<UiButton*>(list->opChild->opNext->opNext->opNext->opNext);
    EXPECT_STREQ(last->states[last->nState].tiNormal.sText, "Golf");
    for (int32_t i = 0; i < 30; ++i) {
        const std::string s = "Line " + std::to_string(i);
        // The string dies at the end of each pass but is read back below, so the test holds only
        // if the list keeps its own text.
        UiObjSend(list2, uiLISTADDSTRING, 0, const_cast<char*>(s.c_str()));
    }
    UiObjSend(list2, uiLISTGETNUMSTRINGS, 0, &strings);
    UiObjSend(list2, uiCOUNTGETMAX, 0, &maximum);
    EXPECT_EQ(strings, 30);
    EXPECT_EQ(maximum, 30 - ktUITEST2LISTLINES);
    for (int32_t scroll : {0, 12, 25}) {
        UiObjSend(list2, uiCOUNTSET, scroll, nullptr);
        UiObjSendTree(app, uiRENDER, 0, nullptr);
        int32_t line = 0;
        for (UiObj* o = list2->opChild; o; o = o->opNext, ++line) {
            auto* b = reinterpret_cast<UiButton*>(o);
            EXPECT_EQ(std::string(b->states[b->nState].tiNormal.sText), "Line " + std::to_string(scroll + line))
                << scroll;
        }
        // Also fails when the list has too few line objects, which the loop alone would pass over.
        EXPECT_EQ(line, ktUITEST2LISTLINES);
    }

    // The grid: its letters in their looks, the focus following the arrows.
    UiObjSend(app, uiSETFOCUS, 0, grid);
    ASSERT_EQ(focus(), &grid->button.widget.header);
    // Neither a cell expected here nor zero, so a message that leaves it unwritten is noticed.
    int32_t cell = -2;
    UiObjSend(&grid->button.widget.header, GridGetFocusCell, 0, &cell);
    EXPECT_EQ(cell, 0);
    // Cells are numbered along the rows, six to a row, so down adds 6 and up takes 6 away: 0, 1,
    // 7, 13, 12, 6.
    const struct {
        int32_t message;
        int32_t cell;
    } moves[] = {{uiKEYRIGHT, 1}, {uiKEYDOWN, 7}, {uiKEYDOWN, 13}, {uiKEYLEFT, 12}, {uiKEYUP, 6}};
    for (const auto& m : moves) {
        UiObjSend(focus(), m.message, 0, nullptr);
        UiObjSend(&grid->button.widget.header, GridGetFocusCell, 0, &cell);
        EXPECT_EQ(cell, m.cell) << m.message;
    }
    UiObjSendTree(app, uiRENDER, 0, nullptr);
    const auto cellAt = [&](int32_t column, int32_t row) {
        // Samples a point inside the cell, away from its corner where the letter is drawn.
        return At(ktUITEST2GRIDX + column * ktUITEST2CELLW + 25, ktUITEST2GRIDY + row * ktUITEST2CELLH + 15);
    };
    // The moves ended on cell 6, which is column 0 of row 1.
    EXPECT_TRUE(near(cellAt(0, 1), ktUICELLCOLOURS[2], 8)) << "the focus look";
    EXPECT_TRUE(near(cellAt(3, 2), ktUICELLCOLOURS[0], 8));
    // Column 5 of row 4 is cell 4 * 6 + 5 = 29, while the letters end at cell 25.
    EXPECT_TRUE(near(cellAt(5, 4), ktUICELLCOLOURS[1], 8)) << "cells after Z are disabled";
    EXPECT_GT(inked(ktUITEST2GRIDX + 8, ktUITEST2GRIDY + 2, 14, 16), 0);

    // The 3D bar: more of its area lit as the Count rises; the Count Bar's
    // full picture up to the thumb.
    const auto lit = [&] {
        // Samples a single column at every second row, so the result lies between 0 and 100.
        int n = 0;
        for (int32_t y = ktUITEST2BAR3DY; y < ktUITEST2BAR3DY + 200; y += 2)
            n += !near(At(ktUITEST2BAR3DX + 30, y), kBackground, 4);
        return n;
    };
    // Starts below zero so that the empty bar's count of 0 still passes the strictly greater test.
    int previous = -1;
    for (int32_t value : {0, 3, 10}) {
        UiObjSend(count, uiCOUNTSET, value, nullptr);
        ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);
        UiObjSendTree(app, uiRENDER, 0, nullptr);
        const int now = lit();
        if (value == 0) {
            EXPECT_EQ(now, 0);
        }
        EXPECT_GT(now, previous) << value;
        previous = now;
    }
    EXPECT_GT(previous, 80) << "ten blocks fill the bar";
    // Reads the drawing left by the last pass, where the Count stood at 10. The same point is read
    // again below once the Count is back at 0.
    EXPECT_TRUE(near(At(ktUITEST2BARX + 100, ktUITEST2BARY + 8), ktUIBARFULLCOLOUR, 60));
    UiObjSend(count, uiCOUNTSET, 0, nullptr);
    ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);
    UiObjSendTree(app, uiRENDER, 0, nullptr);
    EXPECT_TRUE(near(At(ktUITEST2BARX + 100, ktUITEST2BARY + 8), ktUIBAREMPTYCOLOUR, 8));

    // Two frames of the flag differ.
    const auto flagPixels = [&] {
        // Takes every third pixel both ways and packs its three colours into one number, so two
        // frames compare as plain vectors.
        std::vector<uint32_t> out;
        for (int32_t y = ktUITEST2FLAGY - 20; y < ktUITEST2FLAGY + ktUITEST2FLAGSIDE + 40; y += 3)
            for (int32_t x = ktUITEST2FLAGX - 20; x < 640; x += 3) {
                const BaColour c = At(x, y);
                out.push_back(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
            }
        return out;
    };
    for (int k = 0; k < 20; ++k) UiObjSendTree(app, uiRENDER, 0, nullptr);
    const std::vector<uint32_t> first = flagPixels();
    ASSERT_EQ(BaRasterClear(BaColourToPixel(&kBackground, 0)), 1);
    for (int k = 0; k < 5; ++k) UiObjSendTree(app, uiRENDER, 0, nullptr);
    EXPECT_NE(first, flagPixels());
    uiGHideMouseAreas = 0;
}

}  // namespace

namespace {

// The menu screens: every stem of the menus' table loads, the objects the
// menus address are there in the classes they need, and a loaded screen
// saves back to the same bytes.
TEST_F(UiScreenTest, TheMenuScreensHoldTheObjectsTheMenusAddress) {
    // Sized by the constant, so an extra stem does not compile, but a missing one would leave a
    // null pointer that std::string must not be given.
    const char* stems[ktUIMENUSCREENCOUNT] = {
        "ntitle", "nmain",    "noptions", "nname",    "nbike",    "nrider", "ncourse", "ntrans",
        "ncontrol", "nsound", "ngraphic", "nnets",    "nnetg",    "nnet",   "nloading", "ndlgbut1",
        "ndlgbut2", "ndlg01", "ndlg02",   "ndlg03",   "ndlg04",   "ndlg05", "ndlg06",  "ndlg07",
        "ndlg08",  "ndlg09",  "ndlg10",   "ndlg11",   "ndlg12",   "ndlg13"};
    // One expected object: the screen it is on, its id, its exact class and, where given, a text
    // its sId must contain.
    struct Want {
        const char* stem;
        int32_t id, cls;
        const char* nameHolds;  // null: any name
    };
    const Want wants[] = {
        {"nmain", 17, uiCLASSPUSHBUTTON, "ARCADEBUTTON"}, {"nmain", 20, uiCLASSWIDGET, nullptr},
        {"nmain", 1, uiCLASSSTATIC, "TITLE"},             {"nmain", 2, uiCLASSSTATIC, "CONTEXT"},
        {"nmain", 30, uiCLASSSTATIC, "BACKGROUNDCOLOUR"}, {"nname", 13, uiCLASSEDIT, nullptr},
        {"nname", 8, uiCLASSCOUNT, nullptr},              {"nname", 9, uiCLASSCOUNTDOWNBUTTON, nullptr},
        {"nrider", 18, uiCLASSRADIOBUT, nullptr},         {"ncourse", 24, uiCLASSONOFFBUTTON, nullptr},
        {"ncourse", 30, uiCLASSSTATIC, "LAPS"},           {"nsound", 41, uiCLASSONOFFBUTTON, nullptr},
        {"ncontrol", 63, uiCLASSONOFFBUTTON, nullptr},    {"ncontrol", 50, uiCLASSPUSHBUTTON, nullptr},
        {"ncontrol", 49, uiCLASSSHADE, nullptr},          {"nnets", 21, uiCLASSLIST2, nullptr},
        {"nnetg", 33, uiCLASSLISTLINE, nullptr},          {"nnetg", 19, uiCLASSSHADE, nullptr},
        {"nbike", 44, uiCLASSCOUNT3DBAR, nullptr},        {"nnet", 127, uiCLASSCOUNT3DBAR, nullptr},
        {"nnet", 92, uiCLASSRADIOGROUP, nullptr},         {"nnet", 61, uiCLASSPUSHBUTTON, nullptr},
        {"nnet", 65, uiCLASSBASE, nullptr},               {"nloading", 4, uiCLASSSTATIC, nullptr},
        {"ndlgbut2", 18, uiCLASSPUSHBUTTON, nullptr},     {"ndlg10", 3, uiCLASSSTATIC, nullptr},
    };
    for (const char* stem : stems) {
        const std::string file = std::string(stem) + ".ui";
        // Loaded into the fixture's app, so that TearDown still frees the tree when an ASSERT
        // leaves the loop early.
        app = UiApplicationLoad(file.c_str());
        ASSERT_NE(app, nullptr) << stem << ": " << uiGErrorText;
        for (const Want& w : wants) {
            if (file != std::string(w.stem) + ".ui") continue;
            // Stays null if no object in the tree answers to the id, which the ASSERT then
            // reports.
            UiObj* o = nullptr;
            UiObjSendTree(app, uiFINDID, w.id, &o);
            ASSERT_NE(o, nullptr) << stem << " " << w.id;
            EXPECT_EQ(o->nClass, w.cls) << stem << " " << w.id;
            if (w.nameHolds) {
                EXPECT_NE(std::strstr(o->sId, w.nameHolds), nullptr) << o->sId;
            }
        }
        const std::string again = folder.path() + "/again.ui";
        ASSERT_EQ(UiApplicationSave(app, again.c_str()), 1);
        // The folder constant may hold backslashes, which are turned into slashes so that the host
        // can open the path.
        std::string written = root + ktUISCREENSFOLDER + file;
        for (char& c : written)
            if (c == '\\') c = '/';
        const std::string bytes = slurp(written);
        EXPECT_FALSE(bytes.empty()) << stem;
        EXPECT_TRUE(slurp(again) == bytes) << stem;
        UiDestroyHierarchy(app);
        // Keeps TearDown from destroying the last tree a second time.
        app = nullptr;
    }
}

// Has an independent program read the header of each written sound; where soxi is not on the path,
// the test is skipped and does not fail.
TEST_F(UiScreenTest, SoxReadsTheEntrySounds) {
    if (std::system("command -v soxi >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    for (const char* name : ktUIENTRYSOUNDS) {
        const std::string path = root + ktUISOUNDSFOLDER + name + ".wav";
        std::string fixed = path;
        for (char& c : fixed)
            if (c == '\\') c = '/';
        // The single quotes keep a path with spaces in one piece for the shell. Only the exit
        // status counts, so the output is thrown away.
        EXPECT_EQ(std::system(("soxi '" + fixed + "' >/dev/null 2>&1").c_str()), 0) << name;
    }
}

}  // namespace
