/*
 * Drives the keyboard state along both of its ways in and checks what can be read back. Raw codes
 * go to PiEventDefaultHandler, which translates them with the current layout and passes the
 * resulting key downs and ups to the installed handler; FeedingHandler records these and feeds
 * them to the keyboard. Other tests skip the translation and hand key codes straight to
 * PiKeyboardKeyDown and PiKeyboardKeyUp. Language, handler, flags and character ring outlive a
 * single test, so the fixture resets them before each one.
 */
#include "platform/shell/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/events.h"

namespace {

// At namespace scope because the event handler is a plain function that gets no pointer to the
// fixture.
std::vector<int32_t> gKeyDowns;
std::vector<int32_t> gKeyUps;

// The application's part: key codes into the keyboard state.
int32_t FeedingHandler(int32_t event, void* data, void* param, int32_t value) {
    if (event == piEVENTKEYDOWN) {
        gKeyDowns.push_back(value);
        PiKeyboardKeyDown(value);
        return 1;
    }
    if (event == piEVENTKEYUP) {
        gKeyUps.push_back(value);
        PiKeyboardKeyUp(value);
        return 1;
    }
    // Anything that is not a translated key goes on to the default handler, so installing this one
    // does not cut off the other events.
    return PiEventDefaultHandler(event, data, param, value);
}

std::string gDebug;
void CollectDebug(const char* text) {
    gDebug += text;
}

class KeyboardTest : public ::testing::Test {
protected:
    // The language is set first, so a test that needs another layout must choose it itself. The
    // debug sink goes in last, after the buffer is emptied, and collects only what the test
    // causes.
    void SetUp() override {
        PiSetLanguage(0);
        PiKeyboardOpen();
        PiSetEventHandler(FeedingHandler);
        gKeyDowns.clear();
        gKeyUps.clear();
        gDebug.clear();
        HwDebugSetSink(CollectDebug);
    }
    // Takes the handler and the sink out again, so that later events and debug texts do not land
    // in this file's globals.
    void TearDown() override {
        HwDebugSetSink(nullptr);
        PiSetEventHandler(nullptr);
        PiSetLanguage(0);
    }

    // A raw key pressed and released through the default handler; returns
    // the key code it gave.
    int32_t Press(int32_t raw) {
        // Nothing is cleared here: if a raw code gave no key down, the result would be the code of
        // an earlier press. A test that depends on the difference clears gKeyDowns first.
        PiEventDefaultHandler(piEVENTRAWKEYDOWN, nullptr, nullptr, raw);
        PiEventDefaultHandler(piEVENTRAWKEYUP, nullptr, nullptr, raw);
        // Still the code of the down, although the up came after it, because ups are recorded in
        // gKeyUps. -1 means that no down has been recorded at all.
        return gKeyDowns.empty() ? -1 : gKeyDowns.back();
    }
};

TEST_F(KeyboardTest, RawCodeToKeyCodeToCharacterPerLanguage) {
    struct Case {
        int32_t language;
        int32_t raw;
        int32_t key;
        int32_t plain;    // character queued without Shift, 0 for none
        int32_t shifted;  // and with Shift
    };
    // Key code and queued character are separate results: raw 0x48 gives piKEYPAD8 (157) but
    // queues 147, the code of piKEYUP. The shifted character goes with the key code, not with the
    // position on the keyboard: '-' becomes '_' on english raw 0x0C and on german raw 0x35 alike.
    const Case cases[] = {
        // english
        {0, 0x10, 'q', 'q', 'Q'},
        {0, 0x1E, 'a', 'a', 'A'},
        {0, 0x2C, 'z', 'z', 'Z'},
        {0, 0x02, '1', '1', '!'},
        {0, 0x03, '2', '2', '@'},
        {0, 0x0B, '0', '0', ')'},
        {0, 0x0C, '-', '-', '_'},
        {0, 0x0D, '=', '=', '+'},
        {0, 0x1A, '[', '[', '{'},
        {0, 0x27, ';', ';', ':'},
        {0, 0x28, '\'', '\'', '"'},
        {0, 0x29, '`', '`', '~'},
        {0, 0x2B, '#', '#', '#'},
        {0, 0x33, ',', ',', '<'},
        {0, 0x35, '/', '/', '?'},
        {0, 0x39, ' ', ' ', ' '},
        {0, 0x56, '\\', '\\', '|'},
        {0, 0x37, piKEYPADMULTIPLY, '*', '*'},
        // keys that are the same everywhere
        {0, 0x01, piKEYESCAPE, 27, 27},
        {0, 0x0E, piKEYBACKSPACE, 8, 8},
        {0, 0x0F, piKEYTAB, 9, 9},
        {0, 0x1C, piKEYENTER, 13, 13},
        {0, 0x9C, piKEYPADENTER, 13, 13},
        {0, 0x3B, piKEYF1, 129, 129},
        {0, 0x44, piKEYF10, 138, 138},
        {0, 0x57, piKEYF11, 139, 139},
        {0, 0x58, piKEYF12, 140, 140},
        {0, 0x47, piKEYHOME, 143, 143},  // keypad 7
        {0, 0xC7, piKEYHOME, 143, 143},  // Home
        {0, 0x48, piKEYPAD8, 147, 147},
        {0, 0xC8, piKEYUP, 147, 147},
        {0, 0xD3, piKEYDELETE, 127, 127},
        {0, 0x53, piKEYPADPOINT, 127, 127},
        {0, 0x52, piKEYPAD0, 141, 141},
        {0, 0x4C, piKEYPAD5, 32, 32},
        {0, 0xB5, piKEYPADDIVIDE, '/', '/'},
        {0, 0x4A, piKEYPADMINUS, '-', '-'},
        {0, 0x4E, piKEYPADPLUS, '+', '+'},
        {0, 0x45, piKEYNUMLOCK, 161, 161},
        {0, 0xC5, piKEYNUMLOCK, 161, 161},
        {0, 0x3A, piKEYCAPSLOCK, 170, 170},
        {0, 0x1D, piKEYLEFTCTRL, 0, 0},
        {0, 0x9D, piKEYRIGHTCTRL, 0, 0},
        {0, 0x38, piKEYLEFTALT, 0, 0},
        {0, 0xB8, piKEYRIGHTALT, 0, 0},
        {0, 0x46, piKEYNONE, 0, 0},  // Scroll Lock
        {0, 0x00, piKEYNONE, 0, 0},
        // french
        {1, 0x10, 'a', 'a', 'A'},
        {1, 0x1E, 'q', 'q', 'Q'},
        {1, 0x2C, 'w', 'w', 'W'},
        {1, 0x11, 'z', 'z', 'Z'},
        {1, 0x32, ',', ',', '<'},
        {1, 0x0C, ')', ')', ')'},
        {1, 0x1B, '$', '$', '$'},
        {1, 0x35, '!', '!', '!'},
        {1, 0x37, piKEYNONE, 0, 0},
        {1, 0x56, piKEYNONE, 0, 0},
        {1, 0x02, '1', '1', '!'},
        // german
        {2, 0x15, 'z', 'z', 'Z'},
        {2, 0x2C, 'y', 'y', 'Y'},
        {2, 0x0C, 'b', 'b', 'B'},
        {2, 0x1B, '+', '+', '+'},
        {2, 0x27, 'o', 'o', 'O'},
        {2, 0x35, '-', '-', '_'},
        // italian
        {3, 0x0D, '|', '|', '|'},
        {3, 0x27, '@', '@', '@'},
        {3, 0x29, 'u', 'u', 'U'},
        {3, 0x2B, '\\', '\\', '|'},
        // spanish
        {4, 0x27, 'n', 'n', 'N'},
        {4, 0x28, '{', '{', '{'},
        {4, 0x29, '}', '}', '}'},
        // japanese: the key left of 1 is Escape
        {5, 0x29, piKEYESCAPE, 27, 27},
        {5, 0x1A, '@', '@', '@'},
        {5, 0x28, ':', ':', ':'},
        {5, 0x0D, '^', '^', '^'},
        {5, 0x37, piKEYPADMULTIPLY, '*', '*'},
        // chinese uses the english layout
        {6, 0x10, 'q', 'q', 'Q'},
        {6, 0x2C, 'z', 'z', 'Z'},
        {6, 0x29, '`', '`', '~'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "language " << c.language << " raw 0x" << std::hex
                                          << c.raw);
        PiSetLanguage(c.language);
        // Each row starts with an empty ring and no shift, so a failing row does not spoil the
        // ones after it.
        PiKeyboardOpen();
        gKeyDowns.clear();
        EXPECT_EQ(Press(c.raw), c.key);
        EXPECT_EQ(PiKeyboardGetChar(), c.plain);
        // The second read shows that the press queued one character at most, and that the release
        // queued none.
        EXPECT_EQ(PiKeyboardGetChar(), 0);
        // Shift is given as a key code, past the layout, so it works the same for every language
        // and does not appear in gKeyDowns.
        PiKeyboardKeyDown(piKEYLEFTSHIFT);
        Press(c.raw);
        PiKeyboardKeyUp(piKEYLEFTSHIFT);
        EXPECT_EQ(PiKeyboardGetChar(), c.shifted);
        EXPECT_EQ(PiKeyboardGetChar(), 0);
    }
}

TEST_F(KeyboardTest, UntranslatedRawKeysAreReportedAndStillArrive) {
    EXPECT_EQ(Press(0x46), piKEYNONE);
    // The text comes twice because the down and the up are each translated. 70 is 0x46 in decimal,
    // and the message has no line end, so the two run together.
    EXPECT_EQ(gDebug, "Error - Untranslated Keycode: 70Error - Untranslated Keycode: 70");
    ASSERT_EQ(gKeyUps.size(), 1u);
    EXPECT_EQ(gKeyUps[0], piKEYNONE);
    // Outside the byte range the raw code is not looked up at all.
    gDebug.clear();
    PiEventDefaultHandler(piEVENTRAWKEYDOWN, nullptr, nullptr, 4096);
    PiEventDefaultHandler(piEVENTRAWKEYDOWN, nullptr, nullptr, -3);
    EXPECT_EQ(gDebug, "Error - Untranslated Keycode: 4096Error - Untranslated Keycode: -3");
    EXPECT_EQ(gKeyDowns.back(), piKEYNONE);
    // Code 255 is inside the range the keyboard state accepts, yet it queues no character.
    EXPECT_EQ(PiKeyboardGetChar(), 0);
}

TEST_F(KeyboardTest, LanguageOutsideTheTableFallsBackToEnglish) {
    // French comes first so that the fallback shows: a refused index switches to english instead
    // of keeping the language set before. Raw 0x10 would give 'a' in french and gives 'q' in
    // english.
    PiSetLanguage(1);
    EXPECT_EQ(PiGetLanguage(), 1);
    PiSetLanguage(7);
    EXPECT_EQ(PiGetLanguage(), 0);
    EXPECT_EQ(Press(0x10), 'q');
    PiSetLanguage(-1);
    EXPECT_EQ(PiGetLanguage(), 0);
}

TEST_F(KeyboardTest, ShiftAndCapsLock) {
    // Either Shift's release ends the shift, even while the other is down.
    PiKeyboardKeyDown(piKEYLEFTSHIFT);
    PiKeyboardKeyDown(piKEYRIGHTSHIFT);
    PiKeyboardKeyUp(piKEYRIGHTSHIFT);
    PiKeyboardKeyDown('a');
    EXPECT_EQ(PiKeyboardGetChar(), 'a');
    // Caps Lock queues only its own code; letters stay lower case.
    PiKeyboardKeyDown(piKEYCAPSLOCK);
    PiKeyboardKeyDown('b');
    EXPECT_EQ(PiKeyboardGetChar(), 170);
    EXPECT_EQ(PiKeyboardGetChar(), 'b');
    // Shift keys queue nothing, but are held like any key.
    PiKeyboardKeyDown(piKEYRIGHTSHIFT);
    EXPECT_EQ(PiKeyboardGetChar(), 0);
    EXPECT_EQ(PiKeyboardTest(piKEYRIGHTSHIFT, piKEYHELD), 1);
}

TEST_F(KeyboardTest, RingKeepsSixtyThreeCharacters) {
    // No key is released here, and 'a' goes down again at 26 and 52, so a repeated down of a held
    // key still queues its character. The 64th down finds the ring full and is dropped; the last
    // one kept is number 62, a 'k'.
    for (int i = 0; i < 64; ++i) PiKeyboardKeyDown('a' + i % 26);
    std::string typed;
    while (int32_t c = PiKeyboardGetChar()) typed += static_cast<char>(c);
    ASSERT_EQ(typed.size(), 63u);
    for (int i = 0; i < 63; ++i) EXPECT_EQ(typed[i], 'a' + i % 26) << i;

    // Reading makes room again, across the wrap of the ring.
    for (int i = 0; i < 70; ++i) PiKeyboardKeyDown('x');
    // Of the 70 downs 63 fit. This read frees one place, which 'y' takes, leaving 62 times 'x' and
    // then 'y'.
    EXPECT_EQ(PiKeyboardGetChar(), 'x');
    PiKeyboardKeyDown('y');
    int count = 0;
    int32_t last = 0;
    while (int32_t c = PiKeyboardGetChar()) {
        last = c;
        ++count;
    }
    EXPECT_EQ(count, 63);
    EXPECT_EQ(last, 'y');

    PiKeyboardKeyDown('q');
    PiKeyboardFlushChars();
    EXPECT_EQ(PiKeyboardGetChar(), 0);
    PiKeyboardKeyDown('r');
    EXPECT_EQ(PiKeyboardGetChar(), 'r');
}

TEST_F(KeyboardTest, HeldAndPressedFlags) {
    PiKeyboardKeyDown(piKEYUP);
    EXPECT_EQ(PiKeyboardTest(piKEYUP, piKEYHELD), 1);
    EXPECT_EQ(PiKeyboardTest(piKEYUP, piKEYPRESSED), 1);
    EXPECT_EQ(PiKeyboardTestAndClear(piKEYUP, piKEYPRESSED), 1);
    EXPECT_EQ(PiKeyboardTestAndClear(piKEYUP, piKEYPRESSED), 0);
    // A second down while held does not press it again.
    PiKeyboardKeyDown(piKEYUP);
    EXPECT_EQ(PiKeyboardTest(piKEYUP, piKEYPRESSED), 0);
    EXPECT_EQ(PiKeyboardTest(piKEYUP, piKEYHELD), 1);
    // Release keeps a pressed bit until someone clears it.
    PiKeyboardKeyDown(piKEYDOWN);
    PiKeyboardKeyUp(piKEYDOWN);
    EXPECT_EQ(PiKeyboardTest(piKEYDOWN, piKEYHELD), 0);
    // The test asks for either bit, not both, and answers 1 whichever matched, even though
    // piKEYPRESSED itself is 2.
    EXPECT_EQ(PiKeyboardTest(piKEYDOWN, piKEYHELD | piKEYPRESSED), 1);
    PiKeyboardClear(piKEYDOWN, piKEYPRESSED);
    EXPECT_EQ(PiKeyboardTest(piKEYDOWN, piKEYHELD | piKEYPRESSED), 0);

    // Clears the held bit of piKEYUP too, although no key up was sent for it.
    PiKeyboardClearAll(piKEYHELD | piKEYPRESSED);
    EXPECT_EQ(PiKeyboardTest(piKEYUP, piKEYHELD | piKEYPRESSED), 0);

    // Key codes outside a byte touch nothing.
    PiKeyboardFlushChars();
    PiKeyboardKeyDown(256);
    PiKeyboardKeyDown(-1);
    EXPECT_EQ(PiKeyboardTest(256, 3), 0);
    // Key 0 is where 256 would land if it were cut to a byte.
    EXPECT_EQ(PiKeyboardTest(0, 3), 0);
    EXPECT_EQ(PiKeyboardTestAndClear(-1, 3), 0);
    EXPECT_EQ(PiKeyboardGetChar(), 0);
}

TEST_F(KeyboardTest, PollKey) {
    // Pressed and released between two polls: seen once.
    PiKeyboardKeyDown('k');
    PiKeyboardKeyUp('k');
    EXPECT_EQ(PiKeyboardPollKey('k'), 1);
    EXPECT_EQ(PiKeyboardPollKey('k'), 0);
    // Held: seen at every poll.
    PiKeyboardKeyDown('k');
    // The first poll clears the pressed bit, so the second one answers 1 from the held bit alone.
    EXPECT_EQ(PiKeyboardPollKey('k'), 1);
    EXPECT_EQ(PiKeyboardPollKey('k'), 1);
    PiKeyboardKeyUp('k');
    // The press was already used up by the polls above, so the release leaves nothing to report.
    EXPECT_EQ(PiKeyboardPollKey('k'), 0);
}

TEST_F(KeyboardTest, OpenEmptiesEverything) {
    PiKeyboardKeyDown(piKEYLEFTSHIFT);
    PiKeyboardKeyDown('a');
    PiKeyboardOpen();
    EXPECT_EQ(PiKeyboardGetChar(), 0);
    EXPECT_EQ(PiKeyboardTest('a', 3), 0);
    PiKeyboardKeyDown('a');
    EXPECT_EQ(PiKeyboardGetChar(), 'a');  // the shift is gone too
}

}  // namespace
