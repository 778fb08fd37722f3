/*
 * Checks text items and string lists against a fake font that records each character instead of
 * drawing it, so a render can be compared with a plain string. Its fixed widths let the expected
 * rectangles be worked out by hand. The fixture gives the item a font register of its own; the
 * record test switches to the global one, because reading looks fonts up there. Debug messages are
 * checked through the fixture's log.
 */
#include "ui/media/textitem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "ui/core/resreg.h"
#include "ui/core/ui.h"
#include "ui/fonts/fonts.h"
#include "ui/testing/ui_testing.h"

namespace {

// A font of letters 10 pixels wide and 12 high that records what it draws.
struct Drawn {
    // The positions are recorded, but the tests compare only the characters.
    int32_t x, y;
    char c;
};
std::vector<Drawn> gDrawn;
UiFont gFont;

// Hands out the one static font for whatever name is asked, so any resource name added to the test
// register resolves to it.
int gFontLoad(const char*, void** data, int32_t* size) {
    *data = &gFont;
    *size = 0;
    return 1;
}

struct TextItemTest : uitest::EngineTest {
    RrResReg* reg = nullptr;
    UiTextItem item;
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the register lives entirely
        // inside it.
        EngineTest::SetUp();
        gDrawn.clear();
        gFont = UiFont{};
        // The cursor arrives as a '|' and is 1 wide; a space and anything below it has no width.
        // "abcd" therefore measures 40.
        gFont.ops.CharWidth = [](UiFont*, char c) { return c == '|' ? 1 : (c > ' ' ? 10 : 0); };
        gFont.ops.RenderChar = [](UiFont*, int32_t x, int32_t y, char c) { gDrawn.push_back({x, y, c}); };
        gFont.nHeight = 12;
        // The release callback has nothing to free, because the font is static.
        reg = RrResRegCreate(1, 10, gFontLoad, [](void*) { return 1; });
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(RrResRegSetPath(reg, ""), 1);
        UiTextItemInit(&item, 0);
        // Has to follow UiTextItemInit, which sets the global register and the default font.
        item.rrRegister = reg;
        item.nFont = RrResRegAddResource(reg, "recorder");
        item.width = 100;
        item.height = 20;
    }
    void TearDown() override {
        RrResRegDestroy(reg);
        EngineTest::TearDown();
    }
    // Returns what was drawn since the last call and empties the record, so each check sees one
    // render only.
    std::string Drawn() {
        std::string s;
        for (const auto& d : gDrawn) s += d.c;
        gDrawn.clear();
        return s;
    }
};

TEST_F(TextItemTest, Defaults) {
    UiTextItem fresh;
    // Filled with a pattern first, so a field that Init left untouched would not pass for a
    // default.
    std::memset(&fresh, 0x55, sizeof fresh);
    UiTextItemInit(&fresh, 1234);
    EXPECT_EQ(fresh.width, 50);
    EXPECT_EQ(fresh.height, 50);
    EXPECT_EQ(fresh.nLineGap, 4);
    EXPECT_EQ(fresh.nAlignment, 0);
    EXPECT_EQ(fresh.nTextSize, 100);
    EXPECT_STREQ(fresh.sText, "");
    EXPECT_EQ(fresh.nBlinkPeriod, -1);
    EXPECT_EQ(fresh.nTypePeriod, 0);
    // Init does not use its time argument: the start stays 0 although 1234 was passed.
    // UiTextItemRestart is what sets it.
    EXPECT_EQ(fresh.nBlinkStart, 0);
    EXPECT_EQ(fresh.nFont, uiGDefaultFont1);
}

TEST_F(TextItemTest, TypingUncoversOneCharacterPerPeriod) {
    std::strcpy(item.sText, "hello");
    item.nTypePeriod = 50;
    item.nBlinkPeriod = 0;  // a steady cursor follows the uncovered length
    UiTextItemRestart(&item, 1000);
    // 120 ms at 50 per character gives 120 / 50 = 2, hence "he" and a cursor at 2.
    EXPECT_EQ(UiTextItemRenderOwnText(&item, 1120, 5, 6), 1);
    EXPECT_EQ(Drawn(), "he|");
    EXPECT_EQ(item.nCursorPos, 2);
    // Nine periods for five letters: the count is held at 5.
    UiTextItemRenderOwnText(&item, 1000 + 50 * 9, 0, 0);
    EXPECT_EQ(Drawn(), "hello|") << "the whole text stays once its length is reached";
    EXPECT_EQ(item.nCursorPos, 5);
    // Ten milliseconds before the start, -10 / 50 is 0 in integer division.
    UiTextItemRenderOwnText(&item, 990, 0, 0);
    EXPECT_EQ(Drawn(), "|") << "before the start nothing is uncovered";
    EXPECT_STREQ(item.sText, "hello") << "the item's text is not cut";

    // With typing off the whole text appears, even at time 0, which lies before the start of 1000.
    item.nTypePeriod = 0;
    item.nBlinkPeriod = -1;
    UiTextItemRenderOwnText(&item, 0, 5, 6);
    ASSERT_EQ(Drawn(), "hello");
}

TEST_F(TextItemTest, CursorBlinksHiddenFirst) {
    std::strcpy(item.sText, "ab");
    item.nBlinkPeriod = 500;
    // Typing is off, so rendering leaves this position alone and the cursor stays between the two
    // letters.
    item.nCursorPos = 1;
    UiTextItemRestart(&item, 10000);
    const struct {
        int32_t after;
        const char* drawn;
    } cases[] = {{0, "ab"}, {499, "ab"}, {500, "a|b"}, {999, "a|b"}, {1000, "ab"}, {1500, "a|b"}};
    // The times sit on both sides of each change: 499 / 500 is 0 (hidden), 500 / 500 is 1 (shown),
    // 1000 / 500 is 2 (hidden again).
    for (const auto& c : cases) {
        UiTextItemRenderOwnText(&item, 10000 + c.after, 0, 0);
        EXPECT_EQ(Drawn(), c.drawn) << c.after;
    }
}

TEST_F(TextItemTest, RectByAlignment) {
    item.x = 7;
    item.y = 9;
    struct Case {
        int32_t alignment;
        const char* text;
        BaRect rect;
    };
    // The item is 100 by 20 at (7, 9). "abcd" is 40 wide, which leaves 60 to its left when
    // right-aligned and 30 when centred. Eleven letters make 110 and start 5 before the item when
    // centred; fourteen make 140 and are cut to 100 by alignments 3 and 4. An empty text gives
    // zeros even for alignment 5, which otherwise ignores the text's width.
    const Case cases[] = {
        {0, "abcd", {7, 9, 40, 12}},   {1, "abcd", {7 + 60, 9, 40, 12}}, {2, "abcd", {7 + 30, 9, 40, 12}},
        {2, "abcdefghijk", {7 - 5, 9, 110, 12}},
        {3, "abcdefghijklmn", {7, 9, 100, 12}}, {3, "abcd", {7, 9, 40, 12}},
        {4, "abcdefghijklmn", {7, 9, 100, 12}}, {4, "abcd", {7 + 60, 9, 40, 12}},
        {5, "abcd", {7, 9, 100, 20}},  {0, "", {0, 0, 0, 0}},            {5, "", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        item.nAlignment = c.alignment;
        std::strcpy(item.sText, c.text);
        // Starts at -1 so that the zeros expected for an empty text must have been written by the
        // call.
        BaRect r{-1, -1, -1, -1};
        UiTextItemGetRect(&item, 0, &r);
        EXPECT_EQ(r.x, c.rect.x) << c.alignment << " " << c.text;
        EXPECT_EQ(r.y, c.rect.y) << c.alignment << " " << c.text;
        EXPECT_EQ(r.width, c.rect.width) << c.alignment << " " << c.text;
        EXPECT_EQ(r.height, c.rect.height) << c.alignment << " " << c.text;
    }
    // A missing font: the empty rectangle and a warning.
    item.nFont = RrResRegAddResource(reg, "other");
    RrResReg* saved = item.rrRegister;
    item.rrRegister = uiGFontRegister;  // not open: no font there
    std::strcpy(item.sText, "abcd");
    // Nonzero at first, to show that a failing call still clears the rectangle.
    BaRect r{1, 1, 1, 1};
    EXPECT_EQ(UiTextItemGetRect(&item, 0, &r), 0);
    EXPECT_EQ(r.width, 0);
    EXPECT_TRUE(debug.has("UiTextItemRender - invalid font"));
    item.rrRegister = saved;
}

TEST_F(TextItemTest, RecordWriteAndRead) {
    ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 0), 1);
    // UiTextItemRead resolves font names in the global register only, so the item's font has to be
    // there for the index to come back the same.
    item.rrRegister = uiGFontRegister;
    item.nFont = RrResRegAddResource(uiGFontRegister, "title");
    item.x = 1;
    item.y = -2;
    item.nAlignment = 5;
    item.nReserved = 77;
    item.nBlinkPeriod = 300;
    item.nReservedPeriod = 9;
    item.nTypePeriod = 40;
    std::strcpy(item.sText, "Press a key");
    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    ASSERT_EQ(UiTextItemWrite(&item, 0, out), 1);
    BaMemoryDescriptor d{};
    ASSERT_EQ(BaStreamClose(out, &d), 1);
    // The size is the full 164 although the text has 11 letters, because nTextSize is still 100
    // and the whole field is written.
    ASSERT_EQ(d.size, uiTEXTITEMRECORDSIZE);
    // A copy of the record, so that the stream's buffer can be freed and the cases below can each
    // damage their own.
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(d.buffer), static_cast<uint8_t*>(d.buffer) + d.size);
    BaMemoryFree(d.buffer);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "title");

    // Reads a record at time 5000 and returns the result of UiTextItemRead, so a refused record
    // can be told from an accepted one.
    const auto readBack = [&](const std::vector<uint8_t>& record, UiTextItem* into) {
        BaMemoryDescriptor in{const_cast<uint8_t*>(record.data()), uint32_t(record.size())};
        BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &in);
        const int result = UiTextItemRead(into, 5000, stream);
        BaStreamClose(stream, nullptr);
        return result;
    };
    UiTextItem back;
    UiTextItemInit(&back, 0);
    ASSERT_EQ(readBack(bytes, &back), 1);
    EXPECT_EQ(back.nFont, item.nFont);
    EXPECT_EQ(back.y, -2);
    EXPECT_EQ(back.nAlignment, 5);
    EXPECT_EQ(back.nReserved, 77);
    EXPECT_STREQ(back.sText, "Press a key");
    EXPECT_EQ(back.nBlinkPeriod, 300);
    EXPECT_EQ(back.nReservedPeriod, 9);
    EXPECT_EQ(back.nTypePeriod, 40);
    // The record holds periods but no start times; these come from the time passed to the read.
    EXPECT_EQ(back.nTypeStart, 5000) << "restarted at the read";
    EXPECT_EQ(back.nBlinkStart, 5000);

    // A length that does not fit the text field, or a record cut short.
    struct Case {
        const char* what;
        uint32_t length;
        size_t cut;
    };
    // 0xFFFFFFFF reads back as -1. Cutting 60 bytes off 164 leaves 104, so only 52 of the
    // announced 100 text bytes are there.
    const Case cases[] = {{"length 101", 101, 0}, {"negative length", 0xFFFFFFFFu, 0}, {"cut short", 100, 60}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = bytes;
        // The length follows the font name and seven words, at byte 48.
        const size_t at = 20 + 7 * 4;
        // Stores the length lowest byte first: 101 becomes 101, 0, 0, 0.
        for (int k = 0; k < 4; ++k) bad[at + size_t(k)] = uint8_t(c.length >> (8 * k));
        if (c.cut) bad.resize(bad.size() - c.cut);
        UiTextItem into;
        UiTextItemInit(&into, 0);
        EXPECT_EQ(readBack(bad, &into), 0) << c.what;
        // Even after a refused read the text must end inside its field.
        EXPECT_LT(std::strlen(into.sText), size_t(uiTEXTITEMTEXTSIZE)) << c.what;
    }
    // A text without terminator is ended inside its field.
    std::vector<uint8_t> full = bytes;
    // The text begins at 52, right after the length, which still says 100. All 100 bytes become
    // letters, and the read gives up the last one for the terminator.
    std::memset(full.data() + 52, 'x', 100);
    UiTextItem into;
    UiTextItemInit(&into, 0);
    EXPECT_EQ(readBack(full, &into), 1);
    EXPECT_EQ(std::strlen(into.sText), 99u);

    EXPECT_EQ(UiTextItemSetTextSize(&into, 100), 1);
    EXPECT_EQ(UiTextItemSetTextSize(&into, 0), 1);
    EXPECT_EQ(UiTextItemSetTextSize(&into, 101), 0);
}

TEST_F(TextItemTest, Copy) {
    std::strcpy(item.sText, "copied");
    // Differs from the default of 4, so finding 9 in the other item proves that it was copied.
    item.nLineGap = 9;
    UiTextItem other;
    UiTextItemInit(&other, 0);
    EXPECT_EQ(UiTextItemCopy(&other, &item), 1);
    EXPECT_STREQ(other.sText, "copied");
    EXPECT_EQ(other.nLineGap, 9);
    EXPECT_EQ(UiTextItemCopy(nullptr, &item), 0);
    EXPECT_TRUE(debug.has("Error in UiTextItemCopy - source or destination NULL"));
}

// ---------------------------------------------------------------- string lists

TEST_F(TextItemTest, StringListsKeepTheirOrder) {
    UiStringList list;
    ASSERT_EQ(UiStringListCreate(&list, 4, 16), 1);
    EXPECT_EQ(UiStringListGetNth(&list, 0), UiStringListGetFirst(&list)) << "the head of an empty list";
    // Index 0 of an empty list is the head, not null; from index 1 on the answer is null.
    EXPECT_EQ(UiStringListGetNth(&list, 0), &list.head);
    EXPECT_EQ(UiStringListGetNth(&list, 1), nullptr);
    std::vector<UiStringListElement*> made;
    for (int i = 0; i < 6; ++i) {  // past one block of the pool
        UiStringListElement* e = UiStringListElementCreate(&list);
        ASSERT_NE(e, nullptr);
        // 16 is the list's string length, terminator included; writing more would run past the
        // element's block.
        std::snprintf(UiStringListElementText(e), 16, "line %d", i);
        made.push_back(e);
    }
    EXPECT_EQ(UiStringListElementDestroy(&list, made[2]), 1);
    std::string order;
    for (UiStringListElement* e = UiStringListGetFirst(&list); e; e = UiStringListGetNext(&list, e))
        order += std::string(UiStringListElementText(e)) + ";";
    EXPECT_EQ(order, "line 0;line 1;line 3;line 4;line 5;");
    EXPECT_STREQ(UiStringListElementText(UiStringListGetNth(&list, 2)), "line 3");
    EXPECT_EQ(UiStringListGetNth(&list, 5), nullptr);
    EXPECT_EQ(UiStringListGetNth(&list, -1), nullptr);
    EXPECT_EQ(UiStringListElementDestroy(&list, nullptr), 0);
    EXPECT_TRUE(debug.has("Error in UiStringListElementDestroy - input string element pointer is null"));
    EXPECT_EQ(UiStringListDestroy(&list), 1);

    UiStringList one;
    ASSERT_EQ(UiStringListCreate(&one, 2, 8), 1);
    UiStringListElementCreate(&one);
    // The only element's next link is the head, so the walk must end there instead of going round
    // the ring.
    EXPECT_EQ(UiStringListGetNth(&one, 1), nullptr);
    EXPECT_EQ(UiStringListDestroy(&one), 1);

    EXPECT_EQ(UiStringListCreate(nullptr, 4, 16), 0);
    EXPECT_TRUE(debug.has("input string list pointer is null"));
    UiStringList bad;
    // The length is refused before the list is touched, so bad stays uninitialised and must not be
    // used or destroyed afterwards.
    EXPECT_EQ(UiStringListCreate(&bad, 4, 1), 0);
    EXPECT_TRUE(debug.has("Error in UiStringListCreate - string length < 2"));
    EXPECT_EQ(UiStringListDestroy(nullptr), 0);
}

}  // namespace
