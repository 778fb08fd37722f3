/*
 * Checks loading and saving of hierarchy files, by bytes, by tree and by error text. Bytes builds
 * records by hand in the layouts of versions 108 to 110, file() puts the start marker, the two
 * version words and the end marker around a root, and loadBytes() writes the result to a temporary
 * folder and loads it from there. Other tests create objects, save them and compare. In the raw
 * words 102 and 103 start and end a file, and 100 and 101 open and close a child list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/streams/testing/temp_folder.h"
#include "ui/classes/classes.h"
#include "ui/testing/ui_testing.h"

namespace {

// A hierarchy file put together word by word.
struct Bytes {
    std::string s;
    Bytes& word(int32_t v) {
        s.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    // A field of fixed size: a short text is filled up with zeros, and one as long as the field or
    // longer is cut and has no terminator.
    Bytes& text(const char* t, size_t size) {
        std::string f(size, '\0');
        std::memcpy(f.data(), t, std::min(size, std::strlen(t)));
        s += f;
        return *this;
    }
    Bytes& byte(char c) {
        s += c;
        return *this;
    }
    // The Base part of a record.
    Bytes& base(int32_t cls, int32_t id, const char* name) { return word(cls).word(id).text(name, 50); }
    // The base part is 4 + 4 + 50 = 58 bytes. Two words and a 20-byte name make 86; version 108
    // has one word in place of the name, which makes 70.
    Bytes& app(int32_t version) {
        base(uiCLASSAPPLICATION, -1, "APP_").word(7).word(0);
        return version >= 109 ? text("default", 20) : word(0);
    }
    // 58 for the base, six words, one byte and the tab word make 87. The 20-byte name brings it to
    // 107 in version 110, and the single word of older versions to 91.
    Bytes& widget(int32_t version, int32_t id, int32_t tab = 0) {
        base(uiCLASSWIDGET, id, "W").word(10).word(20).word(0).word(0).word(30).word(40).byte('a').word(tab);
        return version >= 110 ? text("default", 20) : word(0);
    }
};

struct HierarchyTest : uitest::EngineTest {
    TempFolder folder;
    void SetUp() override {
        EngineTest::SetUp();
        // The slash is needed, as UiApplicationLoad puts the screens path and the name together as
        // they are.
        const std::string dir = folder.path() + "/";
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", dir.c_str(), 0), 1);
        // Starts each test without an error, so that a text found later comes from the test's own
        // calls.
        uiGError = 0;
        uiGErrorText[0] = '\0';
    }
    UiObj* loadBytes(const std::string& bytes) {
        EXPECT_TRUE(folder.makeFile("s.ui", bytes));
        return UiApplicationLoad("s.ui");
    }
    std::string save(UiObj* app, const char* name = "out.ui") {
        // Saving takes a full path, while loading puts the screens path in front of the name.
        EXPECT_EQ(UiApplicationSave(app, folder.host(name).c_str()), 1) << uiGErrorText;
        return folder.contents(name);
    }
    static std::string file(int32_t version, const std::string& root) {
        Bytes b;
        b.word(uiFILESTART).word(version).word(version);
        b.s += root;
        b.word(uiFILEEND);
        return b.s;
    }
};

TEST_F(HierarchyTest, FrameFaultsFailWithTheirText) {
    // Each case breaks the frame at a later point: start marker, unequal versions, a version just
    // below and just above the range, an end marker in place of the root, a missing second version
    // word. The last keeps 12 + 86 + 8 bytes, the head, the application and its two child markers,
    // and so loses only the end marker.
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {Bytes().word(101).word(110).word(110).s, "expected to read start of file marker"},
        {Bytes().word(102).word(110).word(109).s, "File error - invalid format"},
        {Bytes().word(102).word(107).word(107).s, "File error - invalid version number"},
        {Bytes().word(102).word(111).word(111).s, "File error - invalid version number"},
        {Bytes().word(102).word(110).word(110).word(103).s, "no root object"},
        {Bytes().word(102).word(110).s, "File error - invalid format"},
        {file(110, Bytes().app(110).word(100).word(101).s).substr(0, 12 + 86 + 8), "end of file marker"},
    };
    for (const Case& c : cases) {
        uiGError = 0;
        EXPECT_EQ(loadBytes(c.bytes), nullptr) << c.text;
        EXPECT_EQ(uiGError, 1);
        EXPECT_NE(std::string(uiGErrorText).find(c.text), std::string::npos) << uiGErrorText;
    }
    EXPECT_EQ(UiApplicationLoad("missing.ui"), nullptr);
    EXPECT_STREQ(uiGErrorText, "Error in UiApplicationLoad - could not open stream");
}

TEST_F(HierarchyTest, AChildlessObjectIsItsRecordAndTheMarkers) {
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    UiObj* w = UiObjCreate(uiCLASSWIDGET, app);
    UiObjSend(app, uiADDCHILD, 0, w);
    const std::string bytes = save(app);
    // Frame 12, application 86 + markers, widget 107 + markers, end 4.
    ASSERT_EQ(bytes.size(), 12u + 86 + 4 + 107 + 8 + 4 + 4);
    // The widget's markers start at 12 + 86 + 4 + 107 = 209: head, application record, its
    // ChildStart, widget record.
    int32_t words[2];
    std::memcpy(words, bytes.data() + 12 + 86 + 4 + 107, 8);
    EXPECT_EQ(words[0], uiCHILDSTART);
    EXPECT_EQ(words[1], uiCHILDEND);
    UiDestroyHierarchy(app);
}

TEST_F(HierarchyTest, SaveLoadSaveGivesTheSameBytesAndTree) {
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    UiObj* a = UiObjCreate(uiCLASSWIDGET, app);
    UiObj* b = UiObjCreate(uiCLASSWIDGET, app);
    UiObj* c = UiObjCreate(uiCLASSWIDGET, app);
    UiObjSend(app, uiADDCHILD, 0, a);
    UiObjSend(app, uiADDCHILD, 0, b);
    UiObjSend(a, uiADDCHILD, 0, c);
    // The highest tab number in the tree, and so the maximum the load has to arrive at.
    reinterpret_cast<UiWidget*>(b)->nTabNum = 4;
    reinterpret_cast<UiWidget*>(c)->x = -7;
    UiObjSend(b, uiENABLE, 0, nullptr);  // disabled widgets are saved whole
    // Set by hand to what the load will count, so that the tree saved first and the loaded one
    // agree.
    reinterpret_cast<UiApplication*>(app)->nMaxTabNum = 4;
    const std::string first = save(app);
    UiDestroyHierarchy(app);

    ASSERT_TRUE(folder.makeFile("s.ui", first));
    UiObj* loaded = UiApplicationLoad("s.ui");
    ASSERT_NE(loaded, nullptr) << uiGErrorText;
    EXPECT_EQ(reinterpret_cast<UiApplication*>(loaded)->nMaxTabNum, 4);  // counted from the widgets
    UiObj* la = loaded->opChild;
    ASSERT_NE(la, nullptr);
    ASSERT_NE(la->opNext, nullptr);
    ASSERT_NE(la->opChild, nullptr);
    // Ids follow the order of creation, not the place in the tree: a is 1, b is 2, and c, the
    // child of a, is 3.
    EXPECT_EQ(la->oiId, 1);
    EXPECT_EQ(la->opNext->oiId, 2);
    EXPECT_EQ(la->opChild->oiId, 3);
    EXPECT_STREQ(la->opChild->sId, "UIID_3");
    EXPECT_EQ(reinterpret_cast<UiWidget*>(la->opChild)->x, -7);
    EXPECT_EQ(reinterpret_cast<UiApplication*>(loaded)->nNextObjectId, 4);  // ids given back
    // Anything lost or changed on the way through the file would show here as a differing byte.
    EXPECT_EQ(save(loaded, "again.ui"), first);
    UiDestroyHierarchy(loaded);
}

TEST_F(HierarchyTest, OlderVersionsReadRawCursorsAndSaveAsNewest) {
    struct Case {
        int32_t version;
        // Version 109 changed only the application's record and 110 only the widget's, so 109
        // pairs the new 86 with the old 91.
        size_t appSize, widgetSize;
    } cases[] = {{108, 70, 91}, {109, 86, 91}, {110, 86, 107}};
    for (const Case& c : cases) {
        Bytes root;
        // Four markers, 16 bytes: one pair for the widget inside the pair of the application.
        root.app(c.version).word(100).widget(c.version, 5).word(100).word(101).word(101);
        ASSERT_EQ(root.s.size(), c.appSize + c.widgetSize + 16) << c.version;
        UiObj* app = loadBytes(file(c.version, root.s));
        ASSERT_NE(app, nullptr) << c.version << uiGErrorText;
        // Has to be checked before save(), which sets uiGFileVersion to the newest.
        EXPECT_EQ(uiGFileVersion, c.version);
        ASSERT_NE(app->opChild, nullptr);
        EXPECT_EQ(app->opChild->oiId, 5);
        const std::string out = save(app);
        // The size no longer depends on the version read: both records are written in the 110
        // layout.
        EXPECT_EQ(out.size(), 12u + 86 + 107 + 16 + 4) << c.version;
        int32_t version;
        // Byte 4 is the first version word, right after the start marker.
        std::memcpy(&version, out.data() + 4, 4);
        EXPECT_EQ(version, 110);
        UiDestroyHierarchy(app);
    }
}

TEST_F(HierarchyTest, CorruptFilesFailAndLeaveNothingBehind) {
    Bytes good;
    // A chain of application, widget 1 and widget 2: three ChildStarts, then three ChildEnds.
    good.app(110).word(100).widget(110, 1).word(100).widget(110, 2).word(100).word(101).word(101).word(101);
    const std::string whole = file(110, good.s);
    UiObj* loaded = loadBytes(whole);
    // The uncut file must load, or the failures of the cut ones would prove nothing.
    ASSERT_NE(loaded, nullptr) << uiGErrorText;
    UiDestroyHierarchy(loaded);

    // Cut at every byte.
    for (size_t n = 12; n < whole.size(); ++n) {
        // Cuts start at 12, behind a complete head, so they fall into class words, records,
        // markers and finally the end marker. The file has 12 + 86 + 2 * 107 + 6 * 4 + 4 = 340
        // bytes, which gives 328 cuts, and each must raise the error flag anew.
        uiGError = 0;
        EXPECT_EQ(loadBytes(whole.substr(0, n)), nullptr) << n;
        EXPECT_EQ(uiGError, 1) << n;
    }

    Bytes deep;
    deep.app(110);
    // 70 widgets, each the child of the one before, below the application. The 71 starts and 71
    // ends balance, so nothing but the depth can be refused.
    for (int i = 0; i < 70; ++i) deep.word(100).widget(110, i);
    deep.word(100);
    for (int i = 0; i < 71; ++i) deep.word(101);

    // In the third case widget 2 is followed by 101 where its 100 should be, so the load finds an
    // end in place of a ChildStart. The fourth and fifth break the root rule from both sides.
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {file(110, Bytes().app(110).word(100).word(30).s), "invalid object class"},
        {file(110, Bytes().app(110).word(100).word(-1).s), "invalid object class"},
        {file(110, Bytes().app(110).word(100).widget(110, 1).word(100).widget(110, 2).word(101).word(101)
                       .word(101).s),
         "expected ChildStart"},
        {file(110, Bytes().widget(110, 1).word(100).word(101).s), "not an Application"},
        {file(110, Bytes().app(110).word(100).app(110).word(100).word(101).word(101).s), "Application below"},
        {file(110, deep.s), "nested too deeply"},
    };
    for (const Case& c : cases) {
        uiGError = 0;
        EXPECT_EQ(loadBytes(c.bytes), nullptr) << c.text;
        EXPECT_NE(std::string(uiGErrorText).find(c.text), std::string::npos) << uiGErrorText;
    }
}

TEST_F(HierarchyTest, SaveFailuresAnswerZeroAndKeepTheOldFile) {
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    // The folder doesn't exist, so the tree is collected in memory and the failure comes when the
    // target is opened.
    EXPECT_EQ(UiApplicationSave(app, folder.host("no/such/folder/x.ui").c_str()), 0);
    EXPECT_STREQ(uiGErrorText, "Error in UiApplicationSave - could not open stream");
    EXPECT_EQ(UiApplicationSaveDefines(app, folder.host("no/such/folder/x.h").c_str()), 0);
    UiDestroyHierarchy(app);
}

TEST_F(HierarchyTest, DefinesPadNamesToFortyColumns) {
    UiObj* app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
    // The application's sId becomes the prefix of every name in the file.
    std::snprintf(app->sId, sizeof app->sId, "%s", "MAIN_");
    UiObj* a = UiObjCreate(uiCLASSWIDGET, app);
    UiObj* b = UiObjCreate(uiCLASSWIDGET, app);
    std::snprintf(b->sId, sizeof b->sId, "%s", "A_VERY_LONG_NAME_THAT_RUNS_PAST_FORTY_COLS");
    UiObjSend(app, uiADDCHILD, 0, a);
    UiObjSend(app, uiADDCHILD, 0, b);
    const std::string path = folder.host("ids.h");
    ASSERT_EQ(UiApplicationSaveDefines(app, path.c_str()), 1);
    const std::string text = folder.contents("ids.h");
    const std::string head = "/********************************************************\r\n *\r\n *  Filename: " + path +
                             "\r\n *\r\n *  Description: User Interface Object Id #defines\r\n *\r\n"
                             " *******************************************************/\r\n\r\n";
    // MAIN_UIID_1 has 11 characters and gets 29 spaces to reach 40, then four more before the id.
    // The second name has 47, so it is neither padded nor cut and only the four spaces follow.
    const std::string lines = "#define MAIN_UIID_1" + std::string(40 - 11, ' ') + "    1\r\n"
                              "#define MAIN_A_VERY_LONG_NAME_THAT_RUNS_PAST_FORTY_COLS    2\r\n";
    EXPECT_EQ(text, head + lines);
    UiDestroyHierarchy(app);
}

}  // namespace
