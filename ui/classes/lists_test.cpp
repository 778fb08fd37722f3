/*
 * Drives the edit, static string and list classes through UiObjSend, as a screen would, then
 * checks the answers and the public fields of their structs. Each test runs on a fresh application
 * object and a font register of its own, put in place of the global one and taken out again
 * afterwards. Load tests save an object to memory with a marker word behind it, damage or reuse
 * the bytes, and load them back. Objects hang below the application, so destroying its hierarchy
 * at the end releases them.
 */
#include "ui/classes/lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/memory/testing/counting_memory.h"
#include "engine/streams/streams.h"
#include "ui/core/resreg.h"
#include "ui/fonts/fonts.h"
#include "ui/testing/ui_testing.h"

namespace {

UiFont gFont;
// Answers every name with the one static font, so tests need no font file; the 1 reports success.
int fontLoad(const char*, void** data, int32_t* size) {
    *data = &gFont;
    *size = 0;
    return 1;
}

struct ListsTest : uitest::EngineTest {
    UiObj* app = nullptr;
    RrResReg* fonts = nullptr;
    RrResReg* savedFonts = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 1), 1);
        // The font is shared by all tests, so it is reset before its operations are filled in.
        gFont = UiFont{};
        // '#' is a character the font cannot draw.
        gFont.ops.CharWidth = [](UiFont*, char c) { return c == '#' ? 0 : 8; };
        gFont.ops.RenderChar = [](UiFont*, int32_t, int32_t, char) {};
        gFont.nHeight = 10;
        // The release callback frees nothing, because the font it is handed is the static gFont.
        fonts = RrResRegCreate(1, 10, fontLoad, [](void*) { return 1; });
        ASSERT_NE(fonts, nullptr);
        ASSERT_EQ(RrResRegSetPath(fonts, ""), 1);
        savedFonts = uiGFontRegister;
        // The classes look fonts up through this global, so it is swapped for the test and the old
        // value kept for TearDown.
        uiGFontRegister = fonts;
        app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    }
    void TearDown() override {
        // The objects go first, while the register their fonts came from still exists. The global
        // is then put back before that register is destroyed, so it does not point at freed
        // memory.
        UiDestroyHierarchy(app);
        uiGFontRegister = savedFonts;
        RrResRegDestroy(fonts);
        EngineTest::TearDown();
    }
    // Creates the object under the application and attaches it to the given parent, or to the
    // application itself when there is none. Attaching it is what lets TearDown reach it.
    UiObj* make(int32_t cls, UiObj* parent = nullptr) {
        UiObj* o = UiObjCreate(cls, app);
        EXPECT_NE(o, nullptr) << cls;
        UiObjSend(parent ? parent : app, uiADDCHILD, 0, o);
        return o;
    }
    UiObj* makeEdit() {
        UiObj* e = make(uiCLASSEDIT);
        // Takes the first place in the register, so that "edit" gets an index other than 0, as
        // checked below.
        RrResRegAddResource(fonts, "unused");
        UiObjEditText(e)->nFont = RrResRegAddResource(fonts, "edit");
        EXPECT_NE(UiObjEditText(e)->nFont, 0);
        return e;
    }
    static void type(UiObj* e, const char* text) {
        // One message per character, as from a keyboard; each goes in at the cursor left by the
        // one before.
        for (const char* c = text; *c; ++c) UiObjSend(e, uiCHAR, *c, nullptr);
    }
};

// ---------------------------------------------------------------- Edit

TEST_F(ListsTest, EditTypesAndMovesOnlyWhileFocused) {
    UiObj* e = makeEdit();
    auto* bt = reinterpret_cast<UiButton*>(e);
    EXPECT_EQ(bt->nNumStates, 2);
    // State 1 is the look without focus, in which a new edit starts.
    EXPECT_EQ(bt->nState, 1);
    EXPECT_STREQ(bt->states[0].sName, "FocusOn");
    EXPECT_STREQ(bt->states[1].sName, "FocusOff");
    UiTextItem* t = UiObjEditText(e);

    type(e, "ab");
    UiObjSend(e, uiCHARHOME, 0, nullptr);
    EXPECT_STREQ(t->sText, "") << "no editing without the focus";

    UiObjSend(app, uiSETFOCUS, 0, e);
    EXPECT_EQ(bt->nState, 0);
    type(e, "ac#");
    EXPECT_STREQ(t->sText, "ac") << "a character the font cannot draw is ignored";
    // Moves the cursor from 2 to 1, so the "b" lands between "a" and "c" and leaves the cursor at
    // 2.
    UiObjSend(e, uiKEYLEFT, 0, nullptr);
    type(e, "b");
    EXPECT_STREQ(t->sText, "abc");
    EXPECT_EQ(t->nCursorPos, 2);

    // The rows build on each other: each starts from the text and cursor the row before left.
    // Moves and deletions at either end must change nothing, such as a backspace at 0 or a delete
    // at 2 in "bc".
    const struct {
        int32_t message;
        const char* text;
        int32_t cursor;
    } steps[] = {
        {uiCHARHOME, "abc", 0},      {uiCHARBACKSPACE, "abc", 0}, {uiCHARDELETE, "bc", 0},
        {uiCHAREND, "bc", 2},        {uiKEYRIGHT, "bc", 2},       {uiCHARDELETE, "bc", 2},
        {uiCHARBACKSPACE, "b", 1},   {uiKEYLEFT, "b", 0},         {uiKEYLEFT, "b", 0},
    };
    for (const auto& s : steps) {
        UiObjSend(e, s.message, 0, nullptr);
        EXPECT_STREQ(t->sText, s.text) << s.message;
        EXPECT_EQ(t->nCursorPos, s.cursor) << s.message;
    }

    // Giving another edit the focus takes it from this one. The end key is then ignored: the
    // cursor stays at 0, while the text "b" would have put it at 1.
    UiObjSend(app, uiSETFOCUS, 0, make(uiCLASSEDIT));
    EXPECT_EQ(bt->nState, 1);
    UiObjSend(e, uiCHAREND, 0, nullptr);
    EXPECT_EQ(t->nCursorPos, 0);
}

TEST_F(ListsTest, EditRefusesTheCharacterPastItsLength) {
    UiObj* e = makeEdit();
    UiObjSend(app, uiSETFOCUS, 0, e);
    UiTextItem* t = UiObjEditText(e);
    // The 100 bytes include the terminator, so 99 of the 120 typed characters fit and the last 21
    // are refused.
    ASSERT_EQ(t->nTextSize, 100);
    type(e, std::string(120, 'x').c_str());
    EXPECT_EQ(std::strlen(t->sText), 99u);
    EXPECT_EQ(t->nCursorPos, 99);
}

TEST_F(ListsTest, EditWithoutItsFontReportsAndIgnores) {
    UiObj* e = make(uiCLASSEDIT);
    // The focus is given so that the missing font, and not the missing focus, is what stops the
    // character.
    UiObjSend(app, uiSETFOCUS, 0, e);
    UiObjEditText(e)->nFont = 7;  // nothing registered there
    type(e, "a");
    EXPECT_STREQ(UiObjEditText(e)->sText, "");
    EXPECT_TRUE(debug.has("edit uiCHAR - invalid font resource"));
}

TEST_F(ListsTest, EditShowsTheLookOfFocusAndHoverWithTheEditedText) {
    UiObj* e = makeEdit();
    auto* bt = reinterpret_cast<UiButton*>(e);
    UiObjSend(app, uiSETFOCUS, 0, e);
    type(e, "hi");
    // Focus picks the state, 0 with it and 1 without; hover picks the highlighted item over the
    // normal one.
    const struct {
        int32_t focus, over;
        UiTextItem* shown;
    } cases[] = {
        {1, 0, &bt->states[0].tiNormal},
        {1, 1, &bt->states[0].tiHighlighted},
        {0, 0, &bt->states[1].tiNormal},
        {0, 1, &bt->states[1].tiHighlighted},
    };
    for (const auto& c : cases) {
        // The flags are set directly, so the choice is tested on them alone, without the messages
        // that normally change them.
        bt->widget.bFocus = c.focus;
        bt->widget.bMouseOver = c.over;
        EXPECT_EQ(UiObjEditCurrentText(e), c.shown) << c.focus << c.over;
        // Text is typed into state 0's highlighted item, so rendering has to carry it, with the
        // cursor, to whichever item is shown. In the second row the two are the same item.
        UiObjSend(e, uiRENDERTEXT, 0, nullptr);
        EXPECT_STREQ(c.shown->sText, "hi");
        EXPECT_EQ(c.shown->nCursorPos, 2);
    }
}

TEST_F(ListsTest, EditPressNeitherStepsStateNorCallsBack) {
    UiObj* e = makeEdit();
    auto* bt = reinterpret_cast<UiButton*>(e);
    // Static because a lambda without captures, needed for a plain function pointer, can reach
    // only such a variable. It is zeroed at each run since it outlives the test.
    static int calls;
    calls = 0;
    bt->pCallback = [](UiObj*) { ++calls; };
    bt->widget.bMouseOver = 1;
    UiObjSend(e, uiLEFTPRESS, 0, nullptr);
    UiObjSend(e, uiNEXTSTATE, 0, nullptr);
    EXPECT_EQ(bt->nState, 1);
    EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------- Static String

TEST_F(ListsTest, StaticStringGivesAndTakesItsTextAlsoWhileDisabled) {
    auto* s = reinterpret_cast<UiStaticString*>(make(uiCLASSSTATICSTRING));
    EXPECT_EQ(s->nStringLength, 100);
    EXPECT_EQ(s->nAllocated, 100);
    // An argument of 0 disables. The text messages below must still get through.
    UiObjSend(&s->button.widget.header, uiENABLE, 0, nullptr);
    ASSERT_EQ(s->button.widget.bEnabled, 0);
    const std::string longText(150, 'q');
    UiObjSend(&s->button.widget.header, uiSETTEXT, 0, const_cast<char*>(longText.c_str()));
    // 150 characters are cut to the 100 allocated bytes less the terminator.
    EXPECT_EQ(std::strlen(s->sString), 99u);
    // Filled beforehand so that the check shows the buffer was written. The message carries its
    // size, 6, which leaves five characters and the terminator.
    char small[6] = "zzzzz";
    UiObjSend(&s->button.widget.header, uiGETTEXT, sizeof small, small);
    EXPECT_STREQ(small, "qqqqq");
}

// Makes allocations of one exact size fail while it lives and passes the others to malloc. It
// changes the process-wide memory table, so it belongs in a narrow scope, and one at a time, as
// the refused size is static.
struct FailingAllocation {
    // A copy of the whole table, taken before the constructor changes it and written back by the
    // destructor.
    BaMemoryTable saved = *BaMemoryTableGet();
    static inline uint32_t refused = 0;
    explicit FailingAllocation(uint32_t size) {
        refused = size;
        BaMemoryTableGet()->Allocate = [](uint32_t n) -> void* {
            return n == refused ? nullptr : std::malloc(n);
        };
    }
    ~FailingAllocation() { *BaMemoryTableGet() = saved; }
};

// The whole record of the object with a marker word after it.
std::string savedWithMarker(UiObj* o) {
    BaStream* w = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    EXPECT_NE(w, nullptr);
    UiObjSend(o, uiSAVE, 0, w);
    // Lets the reader tell whether a load used exactly its record: one byte too few or too many
    // and the next word is no longer this value.
    const int32_t marker = 0x5a5a;
    UiStreamWrite(w, &marker, 4);
    BaMemoryDescriptor d{nullptr, 0};
    // Closing hands the written buffer to the descriptor. It is copied into the string first and
    // then freed here.
    BaStreamClose(w, &d);
    std::string bytes(static_cast<char*>(d.buffer), d.size);
    BaMemoryFree(d.buffer);
    return bytes;
}

// uiLOAD's answer and the word after the record.
std::pair<int32_t, int32_t> loadWithMarker(UiObj* o, const std::string& bytes) {
    // The class index in front is read by the hierarchy loader, not by uiLOAD.
    BaMemoryDescriptor d{const_cast<char*>(bytes.data()) + 4, uint32_t(bytes.size() - 4)};
    // The stream reads straight from the string's bytes, which must stay alive until it is closed.
    BaStream* r = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
    EXPECT_NE(r, nullptr);
    const int32_t result = UiObjSend(o, uiLOAD, 0, r);
    // Starts at 0 so that a read that delivers nothing does not look like the marker.
    int32_t marker = 0;
    UiStreamRead(r, &marker, 4);
    BaStreamClose(r, nullptr);
    return {result, marker};
}

TEST_F(ListsTest, StaticStringLoadKeepsTheStreamInStep) {
    auto* s = reinterpret_cast<UiStaticString*>(make(uiCLASSSTATICSTRING));
    UiObj* o = &s->button.widget.header;
    // The length counts when the string is opened, so it is closed, changed and opened again. 37
    // also gives the allocation a size of its own for FailingAllocation to pick out.
    UiObjSend(o, uiSTATICSTRINGSTRINGCLOSE, 0, nullptr);
    s->nStringLength = 37;
    UiObjSend(o, uiSTATICSTRINGSTRINGOPEN, 0, nullptr);
    UiObjSend(o, uiSETTEXT, 0, const_cast<char*>("thirty-seven"));
    const std::string bytes = savedWithMarker(o);
    for (bool failing : {false, true}) {
        std::pair<int32_t, int32_t> got;
        {
            // In the first round the refused size is 2 to the power 31, which nothing here asks
            // for, so every allocation succeeds.
            FailingAllocation fail(failing ? 37 : 1u << 31);
            got = loadWithMarker(o, bytes);
        }
        // A failed allocation is no failed load: the answer stays 0 and the 37 bytes are still
        // consumed, or the objects after this one would be read from the wrong place.
        EXPECT_EQ(got.first, 0);
        EXPECT_EQ(got.second, 0x5a5a) << failing;
        EXPECT_EQ(s->nStringLength, 37);
        if (failing) {
            EXPECT_EQ(s->sString, nullptr);
            EXPECT_EQ(s->nAllocated, 0);
            EXPECT_TRUE(debug.has("could not alloc string"));
            UiObjSend(o, uiRENDERTEXT, 0, nullptr);  // draws nothing, no crash
        } else {
            ASSERT_NE(s->sString, nullptr);
            EXPECT_STREQ(s->sString, "thirty-seven");
        }
    }
    // Saved without a string, the record still holds its 37 bytes.
    EXPECT_EQ(savedWithMarker(o).size(), bytes.size());
}

TEST_F(ListsTest, StaticStringLoadRefusesLengthsOutsideTheBound) {
    auto* s = reinterpret_cast<UiStaticString*>(make(uiCLASSSTATICSTRING));
    UiObj* o = &s->button.widget.header;
    std::string bytes = savedWithMarker(o);
    // Counted from the end, so whatever the base classes write in front does not matter: 4 bytes
    // of marker, 100 of text, then the 4 of the length.
    const size_t at = bytes.size() - 4 - 100 - 4;
    // Zero, a negative, one past the largest length of 4096, and a huge one.
    for (int32_t bad : {0, -5, 4097, 0x40000000}) {
        std::string damaged = bytes;
        std::memcpy(&damaged[at], &bad, 4);
        EXPECT_EQ(loadWithMarker(o, damaged).first, 1) << bad;
    }
    // The undamaged record still loads into the same object after the four refusals.
    EXPECT_EQ(loadWithMarker(o, bytes).first, 0);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- List

int32_t send(UiObj* o, int32_t message, int32_t a = 0, void* b = nullptr) { return UiObjSend(o, message, a, b); }
int32_t get(UiObj* o, int32_t message) {
    // A start value none of the answers has, so an unanswered message shows up. -1 would not do,
    // being a real answer for the selection and for a closed List2.
    int32_t v = -99;
    UiObjSend(o, message, 0, &v);
    return v;
}
// The cast only fits the text to the message's void pointer. The lists copy the characters, so a
// temporary string is enough.
int32_t add(UiObj* list, const std::string& text) {
    return UiObjSend(list, uiLISTADDSTRING, 0, const_cast<char*>(text.c_str()));
}

TEST_F(ListsTest, ListNumbersItsLinesAndHoldsTheScrollRange) {
    UiObj* list = make(uiCLASSLIST);
    EXPECT_EQ(get(list, uiCOUNTGETMAX), 0);
    std::vector<UiListLine*> lines;
    for (int i = 0; i < 5; ++i) lines.push_back(reinterpret_cast<UiListLine*>(make(uiCLASSLISTLINE, list)));
    make(uiCLASSSTATIC, list);  // not a line: not numbered
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[size_t(i)]->nLineNum, i);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(add(list, "s" + std::to_string(i)), 0);
    // 12 strings less 5 lines; the static child would have made it 6 had it been counted.
    EXPECT_EQ(get(list, uiCOUNTGETMAX), 7);
    send(list, uiCOUNTSET, 7);
    // Line 2 shows string 9 at scroll position 7.
    UiObjSend(&lines[2]->button.widget.header, uiRENDER, 0, nullptr);
    EXPECT_STREQ(lines[2]->button.states[0].tiNormal.sText, "s9");
    send(list, uiLISTCLEAR);
    EXPECT_EQ(get(list, uiCOUNTGETMAX), 0);
    EXPECT_EQ(get(list, uiCOUNTGET), 7) << "the scroll position is not clamped again";
    EXPECT_EQ(get(list, uiLISTGETNUMSTRINGS), 0);
}

TEST_F(ListsTest, ListAddRemoveAndSelection) {
    UiObj* list = make(uiCLASSLIST);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(add(list, "s" + std::to_string(i)), 0);
    EXPECT_EQ(add(list, "one too many"), 1);
    EXPECT_EQ(get(list, uiLISTGETNUMSTRINGS), 20);

    EXPECT_EQ(send(list, uiLISTSETSELECTION, 20), 1) << "the string count is no index";
    EXPECT_EQ(send(list, uiLISTSETSELECTION, -2), 1);
    EXPECT_EQ(send(list, uiLISTSETSELECTION, 5), 0);
    // Starts with 20 strings and selection 5. The three removals that succeed take out s7, s2 and
    // s5, leaving 17, so index 17 is then the first one refused.
    const struct {
        int32_t remove, result, selection;
    } steps[] = {
        {7, 0, 5},    // after the selection: stays
        {2, 0, 4},    // before it: moves up
        {4, 0, -1},   // the selected string: cleared
        {17, 1, -1},  // past the end: refused
        {-1, 1, -1},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(send(list, uiLISTREMOVESTRING, s.remove), s.result) << s.remove;
        EXPECT_EQ(get(list, uiLISTGETSELECTION), s.selection) << s.remove;
    }
    EXPECT_EQ(get(list, uiLISTGETNUMSTRINGS), 17);
    char buffer[uiLISTSTRINGSIZE];
    // Each index is checked against the gaps before it: s3 moved down by one, s6 by two, s8 and
    // s19 by three.
    const struct {
        int32_t index;
        const char* text;
    } left[] = {{0, "s0"}, {2, "s3"}, {4, "s6"}, {5, "s8"}, {16, "s19"}};
    for (const auto& s : left) {
        ASSERT_EQ(send(list, uiLISTGETSTRING, s.index, buffer), 0);
        EXPECT_STREQ(buffer, s.text);
    }
    EXPECT_EQ(send(list, uiLISTGETSTRING, 17, buffer), 1);
    send(list, uiLISTSETSELECTION, 3);
    EXPECT_EQ(send(list, uiLISTSETSELECTION, -1), 0);
    EXPECT_EQ(get(list, uiLISTGETSELECTION), -1);

    send(list, uiLISTCLEAR);
    add(list, std::string(70, 'w'));
    ASSERT_EQ(send(list, uiLISTGETSTRING, 0, buffer), 0);
    EXPECT_EQ(std::string(buffer), std::string(49, 'w')) << "cut to the string's 49 characters";
}

TEST_F(ListsTest, ListLoadDropsTheMaximumAndTerminatesItsStrings) {
    UiObj* list = make(uiCLASSLIST);
    add(list, "first");
    // The saved record carries a maximum of 9, so the 0 after loading shows that it was dropped
    // and not merely absent.
    send(list, uiCOUNTSETMAX, 9);
    std::string bytes = savedWithMarker(list);
    // String 1 filled to its last byte, without a terminator.
    const size_t strings = bytes.size() - 4 - 1000;
    // The array is the 1000 bytes before the marker, so its second string starts 50 bytes in.
    std::memset(&bytes[strings + 50], 'z', 50);
    UiObj* back = make(uiCLASSLIST);
    const auto got = loadWithMarker(back, bytes);
    EXPECT_EQ(got.first, 0);
    EXPECT_EQ(got.second, 0x5a5a);
    EXPECT_EQ(get(back, uiCOUNTGETMAX), 0);
    EXPECT_EQ(get(back, uiLISTGETNUMSTRINGS), 0) << "a loaded list counts only added strings";
    // Read from the array directly: with a count of 0, uiLISTGETSTRING would refuse these indexes.
    auto* l = reinterpret_cast<UiList*>(back);
    EXPECT_STREQ(l->strings[0], "first");
    EXPECT_EQ(std::strlen(l->strings[1]), 49u);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- List2

TEST_F(ListsTest, List2HoldsAnyNumberOfStringsCutToItsLength) {
    UiObj* list = make(uiCLASSLIST2);
    std::vector<UiListLine*> lines;
    for (int i = 0; i < 4; ++i) lines.push_back(reinterpret_cast<UiListLine*>(make(uiCLASSLISTLINE, list)));
    for (int i = 0; i < 30; ++i) ASSERT_EQ(add(list, "n" + std::to_string(i)), 0);
    EXPECT_EQ(get(list, uiLISTGETNUMSTRINGS), 30);
    EXPECT_EQ(get(list, uiCOUNTGETMAX), 26);
    send(list, uiCOUNTSET, 26);
    UiObjSend(&lines[3]->button.widget.header, uiRENDER, 0, nullptr);
    EXPECT_STREQ(lines[3]->button.states[0].tiNormal.sText, "n29");

    send(list, uiLISTSETSELECTION, 10);
    EXPECT_EQ(send(list, uiLISTREMOVESTRING, 3), 0);
    EXPECT_EQ(get(list, uiLISTGETSELECTION), 9);
    // 29 strings are left, so 29 is now one past the last index.
    EXPECT_EQ(send(list, uiLISTREMOVESTRING, 29), 1);
    EXPECT_TRUE(debug.has("Error in List2/uiLISTREMOVESTRING - invalid string index"));
    // Matches the default string length of 50, which is how much uiLISTGETSTRING may write.
    char buffer[50];
    ASSERT_EQ(send(list, uiLISTGETSTRING, 3, buffer), 0);
    EXPECT_STREQ(buffer, "n4");

    send(list, uiLISTCLEAR);
    add(list, std::string(60, 'k'));
    ASSERT_EQ(send(list, uiLISTGETSTRING, 0, buffer), 0);
    EXPECT_EQ(std::string(buffer), std::string(49, 'k'));
}

TEST_F(ListsTest, List2SizesDropTheStringsAndClosingCountsMinusOne) {
    UiObj* list = make(uiCLASSLIST2);
    add(list, "kept");
    send(list, uiLISTSETSTRINGLENGTH, 1);
    EXPECT_EQ(get(list, uiLISTGETSTRINGLENGTH), 50) << "below 2 is ignored";
    EXPECT_EQ(get(list, uiLISTGETNUMSTRINGS), 1);
    send(list, uiLISTSETSTRINGLENGTH, 80);
    EXPECT_EQ(get(list, uiLISTGETSTRINGLENGTH), 80);
    EXPECT_EQ(get(list, uiLISTGETNUMSTRINGS), 0);
    // Added so that the 0 after the next change comes from the block size and not from the length
    // change before it.
    add(list, "again");
    send(list, uiLISTSETBLOCKSIZE, 3);
    EXPECT_EQ(get(list, uiLISTGETNUMSTRINGS), 0);

    send(list, uiLISTCLOSESTRINGS);
    EXPECT_EQ(get(list, uiLISTGETNUMSTRINGS), -1);
    // A closed list refuses the string, and the count must stay at -1 and not creep up to 0.
    EXPECT_EQ(add(list, "closed"), 1);
    EXPECT_EQ(get(list, uiLISTGETNUMSTRINGS), -1);
    send(list, uiLISTOPENSTRINGS);
    EXPECT_EQ(get(list, uiLISTGETNUMSTRINGS), 0);

    // A copy starts empty.
    add(list, "source");
    UiObj* copy = make(uiCLASSLIST2);
    // A string of its own, so that the 0 shows both that the target's strings were dropped and
    // that the source's were not taken.
    add(copy, "own");
    UiObjSend(copy, uiCOPY, 0, list);
    EXPECT_EQ(get(copy, uiLISTGETNUMSTRINGS), 0);
}

TEST_F(ListsTest, List2LoadRefusesSizesOutsideTheBound) {
    UiObj* list = make(uiCLASSLIST2);
    // Differs from the default 50, so finding 64 later proves it came from the record.
    send(list, uiLISTSETSTRINGLENGTH, 64);
    const std::string bytes = savedWithMarker(list);
    UiObj* back = make(uiCLASSLIST2);
    add(back, "dropped");
    const auto got = loadWithMarker(back, bytes);
    EXPECT_EQ(got.first, 0);
    EXPECT_EQ(got.second, 0x5a5a);
    EXPECT_EQ(get(back, uiLISTGETSTRINGLENGTH), 64);
    EXPECT_EQ(get(back, uiLISTGETNUMSTRINGS), 0);
    // The record ends with block size and string length, 4 bytes each, before the 4 of the marker.
    const size_t sizes = bytes.size() - 4 - 8;
    // One field is damaged at a time while the other stays valid, so each check is tested alone. 1
    // and 4097 lie just outside the bounds.
    for (size_t field : {sizes, sizes + 4})
        for (int32_t bad : {0, 1, 4097, -3}) {
            std::string damaged = bytes;
            std::memcpy(&damaged[field], &bad, 4);
            EXPECT_EQ(loadWithMarker(back, damaged).first, 1) << field << " " << bad;
        }
}

}  // namespace

namespace {

// Opening the string list again while it is open (a screen that sends the
// open twice) gives back the list it held; run under the leak checker, the
// old pool and its strings would be reported lost.
TEST_F(ListsTest, List2OpenedAgainGivesBackTheListItHeld) {
    UiObj* list = make(uiCLASSLIST2);
    // Two elements per block, so five strings need more than one block.
    send(list, uiLISTSETBLOCKSIZE, 2);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(add(list, "held" + std::to_string(i)), 0);
    // Counted over an open and a close: the new list is made and freed, so
    // what is left is the old list's blocks, given back.
    kvtest::CountedMemory memory;
    memory.save();
    memory.start();
    // Frees the old list, whose blocks were taken before counting began, and makes a new one,
    // which the close then frees. The balance falls below zero only if the old blocks were given
    // back; otherwise it would come out at 0.
    send(list, uiLISTOPENSTRINGS);
    EXPECT_EQ(get(list, uiLISTGETNUMSTRINGS), 0);
    send(list, uiLISTCLOSESTRINGS);
    memory.stop();
    EXPECT_LT(memory.blocksHeld, 0) << "the old pool's blocks freed";
    // The list was closed for the count and takes no strings until it is opened again.
    send(list, uiLISTOPENSTRINGS);
    // Each round gives the next opening a list with a string in it to release.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(add(list, "again"), 0);
        send(list, uiLISTOPENSTRINGS);
    }
    char buffer[50];
    // The last opening left no strings, so even index 0 is refused.
    EXPECT_EQ(send(list, uiLISTGETSTRING, 0, buffer), 1) << "a fresh list";
    ASSERT_EQ(add(list, "fresh"), 0);
    ASSERT_EQ(send(list, uiLISTGETSTRING, 0, buffer), 0);
    EXPECT_STREQ(buffer, "fresh");
}

}  // namespace
