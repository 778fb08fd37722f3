/*
 * Tests the installation settings, the settings reader, the texture filters, the memory class and
 * the error log against real files in a temporary folder. The fixture starts the engine, installs
 * the recording seams and platform, and undoes both after each test. A test usually writes a
 * settings file, points the application at the folder with _zrInstallIniReadFrom, runs the
 * function and then compares the folders, the device states or the recorded log. The device tests
 * need a MemoryDevice, which must be made before the function under test runs.
 */
#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/core/engine.h"
#include "engine/textures/textures.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/app/testing/app_testing.h"

namespace {

using kvtest::appRecord;

// A temporary program folder, removed with its contents.
class ProgramFolder {
public:
    ProgramFolder() {
        const char* base = getenv("TMPDIR");
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer. If it fails, path_ stays empty; the fixture checks for that, and the destructor
        // then removes nothing.
        std::string templ = std::string(base && *base ? base : "/tmp") + "/kvappXXXXXX";
        if (mkdtemp(templ.data())) path_ = templ + "/";
    }
    ~ProgramFolder() {
        // FTW_DEPTH visits the contents before their folder, since a folder must be empty to be
        // removed. FTW_PHYS keeps the walk from following symbolic links out of the folder.
        if (!path_.empty()) nftw(path_.c_str(), remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& text) const {
        FILE* f = std::fopen((path_ + name).c_str(), "wb");
        // A fatal assertion returns only from this helper, not from the test that called it.
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    void folder(const std::string& name) const { mkdir((path_ + name).c_str(), 0755); }
    std::string read(const std::string& name) const {
        FILE* f = std::fopen((path_ + name).c_str(), "rb");
        // The marker lets a test tell a file that does not exist from one that is empty.
        if (!f) return "<missing>";
        std::string s;
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
        return s;
    }

private:
    // Adapts the C function to the callback signature of nftw; the leading :: is needed because
    // this member has the same name.
    static int remove(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
    std::string path_;
};

// The folder is a member, so it is deleted after TearDown has closed the error log inside it.
struct SettingsTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(BaEngineStart(), 1);
        ASSERT_FALSE(folder.path().empty());
        kvtest::InstallRecordingSeams();
        kvtest::InstallRecordingPlatform();
        // Language and game data are process-wide, so each test starts them from known values.
        PiSetLanguage(0);
        gdGCurrentGameData = {};
    }
    void TearDown() override {
        // The log is closed while the engine is still running; BaEngineStop comes last.
        _zrOutputMsgHandlingClose();
        ZrFileHooksRemove();
        ZrFileErrorReportSet(0);
        ZrAppSeamsReset();
        ZrMainSetFailurePlatform(nullptr);
        ZrFailurePlatformSet(nullptr);
        PiSetLanguage(0);
        // Reading from an empty folder name drops the temporary folder from the stored program
        // path, so the next test does not inherit it.
        _zrInstallIniReadFrom("");
        BaEngineStop();
    }
    ProgramFolder folder;
};

// ---------------------------------------------------------------- gameinst.ini

TEST_F(SettingsTest, InstallationSettingsSetTheFoldersAndTheLanguage) {
    // Each case gives the file text and the state expected after the read. Failing cases check the
    // folders too, because a failure must still leave the data folder usable.
    struct Case {
        const char* what;
        const char* file;  // null: no file
        int result;
        const char* cd;
        const char* data;      // "P" stands for the program folder
        const char* language;  // the language folder, "P" for the program folder
        int32_t index;
    };
    const std::string longCD(300, 'c');
    const std::string lineCD(700, 'c');
    // The CD path has 3 + 240 + 1 = 244 characters and fits. Adding "language\", "english" and a
    // backslash makes 261, which does not, so this case reaches the last failure return with the
    // CD path still set.
    const std::string fitCD = "D:\\" + std::string(240, 'c') + "\\";
    const std::string longCDFile = "CD=" + longCD + "\r\nLanguage=english\r\n";
    const std::string lineCDFile = "CD=" + lineCD + "\nLanguage=english\n";
    const std::string fitCDFile = "CD=" + fitCD + "\nLanguage=english\nCDInstall=True\n";
    const Case cases[] = {
        {"no file", nullptr, 0, "", "P", "", 0},
        {"hard disk install", "CD=D:\\\r\nLanguage=english\r\n", 1, "D:\\", "P", "Planguage\\english\\", 0},
        {"disc install, two backslashes made one", "CD=D:\\\\\r\nLanguage=german\r\nCDInstall=TRUE\r\n", 1,
         "D:\\", "D:\\", "D:\\language\\german\\", 2},
        {"any letter case is true", "CDInstall=tRuE\nCD=E:\\game\\\nLanguage=spanish", 1, "E:\\game\\",
         "E:\\game\\", "E:\\game\\language\\spanish\\", 4},
        {"other text is false", "CD=E:\\\nLanguage=italian\nCDInstall=yes\n", 1, "E:\\", "P",
         "Planguage\\italian\\", 3},
        {"language compared exactly", "CD=D:\\\nLanguage=French\n", 1, "D:\\", "P", "Planguage\\French\\", 0},
        {"unknown language", "CD=D:\\\nLanguage=klingon\n", 1, "D:\\", "P", "Planguage\\klingon\\", 0},
        {"last line wins", "CD=A:\\\nCD=B:\\\nLanguage=chinese\n", 1, "B:\\", "P", "Planguage\\chinese\\", 6},
        {"no language", "CD=D:\\\r\n", 0, "", "P", "", 0},
        {"empty CD", "CD=\nLanguage=english\n", 0, "", "P", "", 0},
        {"names are not trimmed", "CD = D:\\\nLanguage=english\n", 0, "", "P", "", 0},
        {"a CD path too long for its folder", longCDFile.c_str(), 0, "", "P", "", 0},
        {"a CD line longer than a settings line", lineCDFile.c_str(), 0, "", "P", "", 0},
        {"a language folder too long", fitCDFile.c_str(), 0, fitCD.c_str(), "P", "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The file of the case before is removed, so that a case without a file really finds none.
        std::remove((folder.path() + "gameinst.ini").c_str());
        if (k.file) folder.write("gameinst.ini", k.file);
        // A failed read leaves the language alone, so without this reset the index of an earlier
        // case would show up here.
        PiSetLanguage(0);
        // Only a leading P is replaced: "Planguage\english\" becomes the temporary folder followed
        // by "language\english\".
        auto expand = [&](const char* s) {
            std::string out = s;
            if (!out.empty() && out[0] == 'P') out = folder.path() + out.substr(1);
            return out;
        };
        EXPECT_EQ(_zrInstallIniReadFrom(folder.path().c_str()), k.result);
        EXPECT_EQ(ZrGetProgramPath(), folder.path());
        EXPECT_EQ(std::string(_zrGetCDPath()), k.cd);
        EXPECT_EQ(ZrGetDataPath(), expand(k.data));
        EXPECT_EQ(ZrGetLanguagePath(), expand(k.language));
        EXPECT_EQ(PiGetLanguage(), k.index);
    }
}

// With reporting on beforehand, the read must suppress it for the optional file and then restore
// it; the flag is checked as well as the empty log.
TEST_F(SettingsTest, AMissingInstallationFileIsNotFatalWithReportingOn) {
    ZrFileHooksInstall();
    ZrFileErrorReportSet(1);
    EXPECT_EQ(_zrInstallIniReadFrom(folder.path().c_str()), 0);
    EXPECT_EQ(ZrFileErrorReportGet(), 1);
    EXPECT_TRUE(appRecord().log.empty());  // no box, no exit
}

TEST_F(SettingsTest, AProgramFolderTooLongIsRefused) {
    // One character too many: zrPATHSIZE characters leave no room for the terminator.
    const std::string tooLong(zrPATHSIZE, 'p');
    EXPECT_EQ(_zrInstallIniReadFrom(tooLong.c_str()), 0);
    EXPECT_EQ(std::string(ZrGetDataPath()), "");
    EXPECT_EQ(std::string(ZrGetLanguagePath()), "");
}

// ---------------------------------------------------------------- settings reader

TEST_F(SettingsTest, StandInReaderFollowsTheSettingsFileRules) {
    // The start values differ from the expected results where a change is to be proved, and stay
    // as they are where the reader must leave a variable alone: notNumber keeps 9 and untouched
    // keeps "keep".
    int32_t integer = 5, hex = 0, octal = 0, notNumber = 9, listed = 7, unlisted = 7;
    float real = 0.0f;
    uint32_t yes = 0, no = 1;
    char text[8] = "old";
    char untouched[8] = "keep";
    // The name "Two" appears twice on purpose, to fix which of the two values is taken.
    const ZrPropValue words[] = {{1, "One"}, {2, "Two"}, {3, "Two"}};
    const ZrProp props[] = {
        {"Integer", zrPROPINTEGER, &integer, 0, nullptr, 0},
        {"Hex", zrPROPINTEGER, &hex, 0, nullptr, 0},
        {"Octal", zrPROPINTEGER, &octal, 0, nullptr, 0},
        {"NotNumber", zrPROPINTEGER, &notNumber, 0, nullptr, 0},
        {"Real", zrPROPREAL, &real, 0, nullptr, 0},
        {"Yes", zrPROPBOOL, &yes, 0, nullptr, 0},
        {"No", zrPROPBOOL, &no, 0, nullptr, 0},
        {"Text", zrPROPSTRING, text, sizeof text, nullptr, 0},
        {"Untouched", zrPROPSTRING, untouched, sizeof untouched, nullptr, 0},
        {"Listed", zrPROPLIST, &listed, 0, words, 3},
        {"Unlisted", zrPROPLIST, &unlisted, 0, words, 3},
    };
    // The text mixes line ends (CR LF, a lone CR and LF), an empty line, a line without "=", an
    // unknown name and a last line without an end.
    folder.write("s.ini",
                 "Integer=-42\r\nHex=0x1F\rOctal=010\n\nNotNumber=abc\nReal=2.5\nYes=true\nNo=TRUE!\n"
                 "Text=a=much longer text\nnonsense line\nUnknown=1\nListed=Two\nUnlisted=two");
    EXPECT_EQ(_zrPropsReadStandIn(props, 11, (folder.path() + "s.ini").c_str()), 1);
    EXPECT_EQ(integer, -42);
    EXPECT_EQ(hex, 31);
    EXPECT_EQ(octal, 8);
    EXPECT_EQ(notNumber, 9);
    EXPECT_FLOAT_EQ(real, 2.5f);
    EXPECT_EQ(yes, 1u);
    // "TRUE!" is not the exact word, so the variable is set to 0 and does not keep its start value
    // of 1.
    EXPECT_EQ(no, 0u);
    // The value starts after the first "=", so the second one belongs to the text. Seven
    // characters and the terminator fill the eight bytes.
    EXPECT_STREQ(text, "a=much ");  // cut to its buffer
    EXPECT_STREQ(untouched, "keep");
    EXPECT_EQ(listed, 3);  // the last pair of the name wins
    // "two" differs from "Two" in case, and a list name that is not found stores 0 over the old 7.
    EXPECT_EQ(unlisted, 0);

    // A missing file and a null name both answer 0.
    EXPECT_EQ(_zrPropsReadStandIn(props, 11, (folder.path() + "none.ini").c_str()), 0);
    EXPECT_EQ(_zrPropsReadStandIn(props, 11, nullptr), 0);
}

// ---------------------------------------------------------------- texture filters

TEST_F(SettingsTest, TextureFiltersGoToADeviceThatMipmaps) {
    kvtest::MemoryDevice device;
    ASSERT_TRUE(device.open());
    // Mipmapping starts off, so that the final check proves it was switched on.
    BaTextureSetMipmapping(0);
    // There is no gameinst.ini here; the call is made for the program folder, which is stored even
    // though the read answers 0.
    _zrInstallIniReadFrom(folder.path().c_str());
    folder.write("miru3.ini", "FilterMinMode=LinearMipLinear\r\nFilterMagMode=Linear\r\nFilterBias=-0.5\r\n");
    EXPECT_EQ(ZrTextureFiltersRead(), 1);
    EXPECT_FLOAT_EQ(device.biasSeen, -0.5f);
    EXPECT_EQ(device.states[baRENDERSTATETEXTUREMIN], baTEXTUREFILTERLINEARMIPLINEAR);
    EXPECT_EQ(device.states[baRENDERSTATETEXTUREMAG], baTEXTUREFILTERLINEAR);
    EXPECT_EQ(BaTextureGetMipmapping(), 1);
}

// No miru3.ini is written, so the built-in values must reach the device, with no change to the
// reporting flag.
TEST_F(SettingsTest, WithoutTheFileTheDefaultsStandAndNothingIsFatal) {
    kvtest::MemoryDevice device;
    BaTextureSetMipmapping(0);
    _zrInstallIniReadFrom(folder.path().c_str());
    ZrFileHooksInstall();
    ZrFileErrorReportSet(1);
    EXPECT_EQ(ZrTextureFiltersRead(), 1);
    EXPECT_EQ(ZrFileErrorReportGet(), 1);
    EXPECT_FLOAT_EQ(device.biasSeen, 2.0f);
    EXPECT_EQ(device.states[baRENDERSTATETEXTUREMIN], baTEXTUREFILTERMIPNEAREST);
    EXPECT_EQ(device.states[baRENDERSTATETEXTUREMAG], baTEXTUREFILTERMIPNEAREST);
    EXPECT_EQ(BaTextureGetMipmapping(), 1);
}

TEST_F(SettingsTest, ADeviceRefusingTheBiasGetsLinearFilters) {
    kvtest::MemoryDevice device;
    // The device still records the bias but answers 0, which sends ZrTextureFiltersRead down its
    // linear branch.
    device.acceptMipmapBias = 0;
    BaTextureSetMipmapping(1);
    _zrInstallIniReadFrom(folder.path().c_str());
    // Both modes differ from linear, so the checks show that the file's choice is overridden.
    folder.write("miru3.ini", "FilterMinMode=MipLinear\nFilterMagMode=Nearest\n");
    ZrTextureFiltersRead();
    EXPECT_EQ(device.states[baRENDERSTATETEXTUREMIN], baTEXTUREFILTERLINEAR);
    EXPECT_EQ(device.states[baRENDERSTATETEXTUREMAG], baTEXTUREFILTERLINEAR);
    EXPECT_EQ(BaTextureGetMipmapping(), 0);
}

// ---------------------------------------------------------------- memory class

TEST_F(SettingsTest, MemoryClassThresholdsAndTheDetailLevel) {
    struct Case {
        uint32_t bytes;
        uint32_t answer;
        int32_t memoryClass;
    };
    // The pairs sit on both sides of each limit: 1782579 and 1782580 around 1.7 MB, 3670015 and
    // 3670016 around 3.5 MB. The first row offers plenty of memory with a failed request, which
    // must give class 0.
    const Case cases[] = {
        {8 << 20, 0, 0},  // the device does not say
        {0, 1, 0},
        {1782579, 1, 0},
        {1782580, 1, 1},
        {3670015, 1, 1},
        {3670016, 1, 2},
        {0xFFFFFFFFu, 1, 2},
    };
    kvtest::MemoryDevice device;
    ASSERT_TRUE(device.open());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bytes);
        device.textureMemory = k.bytes;
        device.textureMemoryAnswer = k.answer;
        EXPECT_EQ(ZrSetMemoryClass(), 1);
        EXPECT_EQ(ZrGetMemoryClass(), k.memoryClass);
        // A detail of -1 is below each class and passes through unchanged; 4 is above them all and
        // is capped to the class.
        for (int32_t detail : {-1, 0, 1, 2, 4}) {
            gdGCurrentGameData.nGraphicsTextureDetail = detail;
            EXPECT_EQ(ZrGetDetailLevel(), std::min(detail, k.memoryClass)) << detail;
        }
    }
}

// No MemoryDevice is made, so the request cannot be answered; the function still returns 1.
TEST_F(SettingsTest, WithoutADeviceTheMemoryClassIsZero) {
    EXPECT_EQ(ZrSetMemoryClass(), 1);
    EXPECT_EQ(ZrGetMemoryClass(), 0);
}

// ---------------------------------------------------------------- error log

int gTrapped = 0;
// Counts the lines that go through the engine's file table, which should be none from the log.
int trapWriteLine(BaFileHandle, const char*) {
    ++gTrapped;
    return 0;
}

TEST_F(SettingsTest, ErrorLogTakesClassFourLinesFlushedAndDiscardsTheOthers) {
    _zrInstallIniReadFrom(folder.path().c_str());
    folder.folder("misc");
    // The old contents prove that opening the log empties the file.
    folder.write("misc/error.log", "old contents\n");
    int calls3 = 0;
    // Class 3 gets a handler before the log opens; the count shows that opening the log leaves it
    // in place.
    const BaDebugHandler own3 = {[](const char*, void* c) { ++*static_cast<int*>(c); }, &calls3};
    BaDebugHandlerSet(3, &own3);

    EXPECT_EQ(_zrOutputMsgHandlingOpen(), 1);
    EXPECT_EQ(folder.read("misc/error.log"), "");  // emptied
    BaDebugPrint(BaDebugHandlerGet(4), "first %d", 1);
    EXPECT_EQ(folder.read("misc/error.log"), "first 1\n");  // on disk at once
    // These classes must have a handler function even though their text is dropped; the file is
    // compared at the end to show that none of it arrived.
    for (int32_t c : {0, 1, 2, 5, 6}) {
        ASSERT_NE(BaDebugHandlerGet(c)->function, nullptr);
        BaDebugPrint(BaDebugHandlerGet(c), "discarded");
    }
    BaDebugPrint(BaDebugHandlerGet(3), "own");
    EXPECT_EQ(calls3, 1);

    // While another file system serves the engine (a mounted archive), the
    // log keeps writing to its own file.
    BaFileSystem* table = BaFileSystemGet();
    // The whole table is copied, so that one assignment puts it back before the other file calls
    // of this test.
    const BaFileSystem saved = *table;
    table->WriteLine = trapWriteLine;
    BaDebugPrint(BaDebugHandlerGet(4), "second");
    *table = saved;
    EXPECT_EQ(gTrapped, 0);

    // The second close must do nothing, and a print after it must not reach the file.
    _zrOutputMsgHandlingClose();
    _zrOutputMsgHandlingClose();
    BaDebugPrint(BaDebugHandlerGet(4), "after close");
    EXPECT_EQ(folder.read("misc/error.log"), "first 1\nsecond\n");
}

// The misc folder is not created, so the log file cannot be opened. Opening must still answer 1,
// and printing must cause no message box or exit.
TEST_F(SettingsTest, ErrorLogWithoutItsFolderStillOpens) {
    _zrInstallIniReadFrom(folder.path().c_str());
    ZrFileHooksInstall();
    ZrFileErrorReportSet(1);
    EXPECT_EQ(_zrOutputMsgHandlingOpen(), 1);
    BaDebugPrint(BaDebugHandlerGet(4), "nowhere");
    EXPECT_TRUE(appRecord().log.empty());
}

}  // namespace
