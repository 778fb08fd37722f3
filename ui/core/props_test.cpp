/*
 * Checks property lists at two levels: single values converted to and from text through a
 * hand-made UiProp, and whole lists filled by UiPropsAdd and passed through settings files. What a
 * text or a file sets is looked up in the owner's variables, since the list holds only pointers to
 * them. Each file read gets a fresh Settings object, so a value left by one file cannot pass for
 * the result of the next. Warnings and errors are checked by their printed text in the fixture's
 * debug log.
 */
#include "ui/core/props.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/testing/ui_testing.h"

namespace {

using PropsTest = uitest::EngineTest;

// Value 1 has two names, so a name leads to one value, while value 1 leads to two names and the
// getter has to pick one; ValueToText expects the later pair.
UiListPropValues Modes() {
    UiListPropValues v{};
    v.nCount = 4;
    v.pairs[0] = {0, "Normal"};
    v.pairs[1] = {1, "Image"};
    v.pairs[2] = {2, "Animation"};
    v.pairs[3] = {1, "Picture"};  // a second name of value 1
    return v;
}

// One uint32_t serves as the variable of every type in the table, as each of them is four bytes
// wide. Where a text must store something, the starting value differs from the expected one, so a
// setter that did nothing would fail.
TEST_F(PropsTest, TextToValue) {
    const UiListPropValues modes = Modes();
    struct Case {
        int32_t type;
        const char* text;
        uint32_t before;
        uint32_t after;
    };
    // Integer text takes its base from its prefix: "010" is octal, 1 * 8 = 8, and "0x1F" is 16 +
    // 15 = 31. Text without a number leaves an Integer or UnsignedChar as it was, but a Bool or
    // List has no such case: text it does not know stores 0. An UnsignedChar keeps the whole
    // number, so 300 is not cut to a byte here.
    const Case cases[] = {
        {uiPROPBOOL, "true", 0, 1},
        {uiPROPBOOL, "True", 0, 1},
        {uiPROPBOOL, "TRUE", 0, 1},
        {uiPROPBOOL, "1", 1, 0},
        {uiPROPBOOL, "yes", 1, 0},
        {uiPROPBOOL, "", 1, 0},
        {uiPROPBOOL, "TRUE ", 1, 0},
        {uiPROPINTEGER, "010", 0, 8},
        {uiPROPINTEGER, "0x1F", 0, 31},
        {uiPROPINTEGER, "-12", 0, uint32_t(-12)},
        {uiPROPINTEGER, "  42", 0, 42},
        {uiPROPINTEGER, "abc", 5, 5},
        {uiPROPINTEGER, "", 5, 5},
        {uiPROPUNSIGNEDCHAR, "300", 0, 300},
        {uiPROPUNSIGNEDCHAR, "-1", 0, 0xFFFFFFFFu},
        {uiPROPUNSIGNEDCHAR, "x", 9, 9},
        {uiPROPLIST, "Image", 7, 1},
        {uiPROPLIST, "Animation", 7, 2},
        {uiPROPLIST, "image", 7, 0},
        {uiPROPLIST, "invalid", 7, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = c.before;
        UiProp p{};
        p.nType = c.type;
        p.pValue = &value;
        p.pValues = &modes;
        UiPropSetText(&p, c.text);
        EXPECT_EQ(value, c.after) << UiPropTypeName(c.type) << " '" << c.text << "'";
    }
}

TEST_F(PropsTest, ValueToText) {
    const UiListPropValues modes = Modes();
    struct Case {
        int32_t type;
        uint32_t value;
        const char* text;
    };
    // 300 is 256 + 44, so the low byte shows as 44. Type 17 is no UiPropType and must give an
    // empty text.
    const Case cases[] = {
        {uiPROPINTEGER, uint32_t(-7), "-7"},
        {uiPROPBOOL, 5, "True"},
        {uiPROPBOOL, 0, "False"},
        {uiPROPUNSIGNEDCHAR, 300, "44"},
        {uiPROPLIST, 1, "Picture"},  // the last pair of the value
        {uiPROPLIST, 2, "Animation"},
        {uiPROPLIST, 9, "invalid"},
        {17, 3, ""},
    };
    for (const Case& c : cases) {
        uint32_t value = c.value;
        UiProp p{};
        p.nType = c.type;
        p.pValue = &value;
        p.pValues = &modes;
        // Filled beforehand, so that a getter which wrote nothing for an unknown type would leave
        // "junk" and fail.
        char text[uiPROPTEXTSIZE] = "junk";
        UiPropGetText(&p, text);
        EXPECT_STREQ(text, c.text) << UiPropTypeName(c.type) << " " << c.value;
    }
    float real = 1.0f;
    UiProp p{};
    p.nType = uiPROPREAL;
    p.pValue = &real;
    char text[uiPROPTEXTSIZE];
    UiPropGetText(&p, text);
    EXPECT_STREQ(text, "1.000000");
    // The number at the front counts and the "x" after it is ignored.
    UiPropSetText(&p, "2.5x");
    EXPECT_FLOAT_EQ(real, 2.5f);
    UiPropSetText(&p, "fast");
    EXPECT_FLOAT_EQ(real, 2.5f) << "no number leaves the value";
    char character = 'q';
    // Type and pointer have to change together: pValue is untyped, so nType alone decides how many
    // bytes are read and written through it.
    p.nType = uiPROPCHARACTER;
    p.pValue = &character;
    UiPropGetText(&p, text);
    EXPECT_STREQ(text, "q");
    UiPropSetText(&p, "");
    EXPECT_EQ(character, '\0');
}

TEST_F(PropsTest, StringsAreCutToTheirBufferAndConstantsStayUnchanged) {
    char name[8] = "old";
    UiProps list{};
    ASSERT_EQ(UiPropsAdd(&list, "Name", uiPROPSTRING, name, 1, nullptr, sizeof name), 1);
    UiPropSetText(&list.props[0], "a very long name");
    // Seven characters and the terminator fill the 8 bytes.
    EXPECT_STREQ(name, "a very ");
    uint32_t flag = 0;
    ASSERT_EQ(UiPropsAdd(&list, "Flag", uiPROPBOOL, &flag, 1, nullptr, 0), 1);
    // Bool text is compared without regard to case; a setter that changed the letters in place
    // would write into this constant.
    static const char kTrue[] = "true";  // read-only memory
    UiPropSetText(&list.props[1], kTrue);
    EXPECT_EQ(flag, 1u);
    EXPECT_STREQ(kTrue, "true");
}

TEST_F(PropsTest, AddRefusesTheHundredthADuplicateAndALongName) {
    UiProps list{};
    // One variable more than the list has room for, so that the refused hundredth add still passes
    // a valid pointer.
    int32_t values[100] = {};
    for (int32_t i = 0; i < 99; ++i) {
        const std::string name = "p" + std::to_string(i);
        ASSERT_EQ(UiPropsAdd(&list, name.c_str(), uiPROPINTEGER, &values[i], 1, nullptr, 0), 1);
    }
    // The name is new and short, which leaves the full list as the only ground for refusal.
    EXPECT_EQ(UiPropsAdd(&list, "p99", uiPROPINTEGER, &values[99], 1, nullptr, 0), 0);
    EXPECT_TRUE(debug.has("Warning - max number of properties reached"));
    EXPECT_EQ(list.nCount, 99);

    UiProps small{};
    ASSERT_EQ(UiPropsAdd(&small, "a", uiPROPINTEGER, &values[0], 1, nullptr, 0), 1);
    EXPECT_EQ(UiPropsAdd(&small, "a", uiPROPINTEGER, &values[1], 1, nullptr, 0), 0);
    EXPECT_TRUE(debug.has("Warning - attempt to add a property with a name already used"));
    // The refused duplicate must not rebind the name to the second variable.
    EXPECT_EQ(small.props[0].pValue, &values[0]);
    // 49 characters and a terminator fill the 50 bytes of sName exactly; 50 characters leave no
    // room for the terminator.
    const std::string long49(49, 'n'), long50(50, 'n');
    EXPECT_EQ(UiPropsAdd(&small, long49.c_str(), uiPROPINTEGER, &values[2], 1, nullptr, 0), 1);
    EXPECT_EQ(UiPropsAdd(&small, long50.c_str(), uiPROPINTEGER, &values[3], 1, nullptr, 0), 0);
    EXPECT_EQ(small.nCount, 2);
    EXPECT_EQ(UiPropsFind(&small, long49.c_str()), 1);
    EXPECT_EQ(UiPropsSetEditable(&small, "b", 0), 0);
    EXPECT_TRUE(debug.has("Error - attempt to set property editable for unknown name"));
}

// The settings of a small file, read fresh for each text.
struct Settings {
    int32_t width = -1;
    char title[32] = "default";
    uint32_t sound = 0;
    int32_t kept = 77;
    UiProps list{};
    // The list points into this very object. A copy of a Settings would carry pointers to the
    // original's variables, so each test uses the object where it was made.
    Settings() {
        UiPropsAdd(&list, "Width", uiPROPINTEGER, &width, 1, nullptr, 0);
        UiPropsAdd(&list, "Title", uiPROPSTRING, title, 1, nullptr, sizeof title);
        UiPropsAdd(&list, "Sound", uiPROPBOOL, &sound, 1, nullptr, 0);
        UiPropsAdd(&list, "Kept", uiPROPINTEGER, &kept, 1, nullptr, 0);
    }
};

TEST_F(PropsTest, ReadingLinesOfEveryEnding) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    // The first three texts differ in their line ends, the third also lacking one after its last
    // line. In the fourth the later Width wins over the earlier, empty lines are passed over, and
    // "Title " with its space is another name than "Title", so title stays "a=b".
    const char* texts[] = {
        "Width=640\r\nTitle=a=b\r\nSound=true\r\n",
        "Width=640\nTitle=a=b\nSound=true\n",
        "Width=640\rTitle=a=b\rSound=true",
        "Width=1\nWidth=640\n\n\nTitle=a=b\nSound=true\nnoise\nTitle =x\nUnknown=3",
    };
    for (const char* text : texts) {
        ASSERT_TRUE(folder.makeFile("s.ini", text));
        Settings s;
        EXPECT_EQ(UiPropsRead(&s.list, folder.host("s.ini").c_str()), 1);
        EXPECT_EQ(s.width, 640) << text;
        EXPECT_STREQ(s.title, "a=b") << "the name ends at the first '='";
        EXPECT_EQ(s.sound, 1u);
        EXPECT_EQ(s.kept, 77) << "a property no line names keeps its value";
    }
    EXPECT_TRUE(debug.has("Warning in UiPropsRead - invalid line 'noise' read"));
    EXPECT_TRUE(debug.has("Warning in UiPropsRead - invalid property name 'Title ' read"));

    ASSERT_TRUE(folder.makeFile("empty.ini", ""));
    Settings e;
    // An empty file still opens, which is all that the result reports; the missing file below
    // gives 0.
    EXPECT_EQ(UiPropsRead(&e.list, folder.host("empty.ini").c_str()), 1);
    EXPECT_EQ(e.width, -1);
    Settings m;
    EXPECT_EQ(UiPropsRead(&m.list, folder.host("missing.ini").c_str()), 0);
    EXPECT_EQ(m.width, -1);
    EXPECT_STREQ(m.title, "default");
}

TEST_F(PropsTest, LongLinesAndValues) {
    TempFolder folder;
    // 499 characters make one line; the 500th and the rest are a line of
    // their own.
    const std::string longTitle = "Title=" + std::string(493, 't');  // 499 characters
    // The first 499 characters fill a line buffer of 500 bytes with its terminator, so the split
    // falls exactly before "Width=12".
    const std::string overlong = "Title=" + std::string(493, 'u') + "Width=12";
    ASSERT_TRUE(folder.makeFile("a.ini", longTitle + "\n"));
    Settings a;
    ASSERT_EQ(UiPropsRead(&a.list, folder.host("a.ini").c_str()), 1);
    EXPECT_EQ(std::string(a.title), std::string(31, 't')) << "cut to the buffer";
    ASSERT_TRUE(folder.makeFile("b.ini", overlong + "\n"));
    Settings b;
    ASSERT_EQ(UiPropsRead(&b.list, folder.host("b.ini").c_str()), 1);
    EXPECT_EQ(std::string(b.title), std::string(31, 'u'));
    EXPECT_EQ(b.width, 12) << "the rest of the long line read as a line";
}

TEST_F(PropsTest, WriteAndReadBack) {
    TempFolder folder;
    Settings s;
    s.width = 800;
    std::strcpy(s.title, "Main");
    // Any nonzero value is written as "True", so 3 comes back as 1 below.
    s.sound = 3;
    const std::string name = folder.host("out.ini");
    ASSERT_EQ(UiPropsWrite(&s.list, name.c_str()), 1);
    EXPECT_EQ(folder.contents("out.ini"), "Width=800\r\nTitle=Main\r\nSound=True\r\nKept=77\r\n");
    EXPECT_FALSE(folder.exists("out.ini.new"));
    Settings r;
    ASSERT_EQ(UiPropsRead(&r.list, name.c_str()), 1);
    EXPECT_EQ(r.width, 800);
    EXPECT_STREQ(r.title, "Main");
    EXPECT_EQ(r.sound, 1u);
}

TEST_F(PropsTest, AFailedWriteKeepsTheOldFile) {
    TempFolder folder;
    ASSERT_TRUE(folder.makeFile("menu.ini", "Width=5\r\n"));
    Settings s;
    // A disk that takes no bytes.
    BaFileSystem* fs = BaFileSystemGet();
    // The whole table is saved and put back right after the call, so the replaced Write serves
    // that one attempt alone.
    const BaFileSystem saved = *fs;
    // Zero bytes written is less than was asked for, which the writer must take as a failure.
    fs->Write = [](BaFileHandle, const void*, uint32_t) -> uint32_t { return 0; };
    EXPECT_EQ(UiPropsWrite(&s.list, folder.host("menu.ini").c_str()), 0);
    *fs = saved;
    EXPECT_TRUE(debug.has("Error in UiPropsWrite - could not write to file"));
    EXPECT_EQ(folder.contents("menu.ini"), "Width=5\r\n");
    EXPECT_FALSE(folder.exists("menu.ini.new"));
    // The folder "none" was not made, so this attempt fails at the opening, with another message
    // than the failed write.
    EXPECT_EQ(UiPropsWrite(&s.list, folder.host("none/menu.ini").c_str()), 0);
    EXPECT_TRUE(debug.has("Error in UiPropsWrite - could not open file stream"));
}

}  // namespace
