/*
 * Checks the default file-system table against real files and folders, calling its slots through
 * the pointer that BaFileSystemGet gives. The base fixture provides a temporary folder and
 * reinstalls the defaults before a test body runs; a second fixture builds on it and fills a
 * folder for the searches. Tests lay entries down under host names, reach them by Windows-style
 * names, and compare contents, found entries or return values. The working folder belongs to the
 * whole process, so the two tests that change it put it back before they compare results.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/streams/streams.h"
#include "engine/streams/testing/temp_folder.h"

namespace {

struct FileSystemTest : ::testing::Test {
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no body runs with fs still
        // null.
        ASSERT_TRUE(dir.ok());
        // Rewrites every word of the global table, so a slot replaced earlier in the same process
        // has no effect here.
        ASSERT_EQ(_baFileSystemOpen(), 1);
        fs = BaFileSystemGet();
    }

    // The Windows-style name of something in the temp folder.
    std::string name(const std::string& relative) const { return dir.path() + "\\" + relative; }

    // The whole file read through the table, or "<null>" when Open fails.
    std::string readAll(const std::string& fullName) {
        BaFileHandle h = fs->Open(fs, fullName.c_str(), baFILEREAD, baFILEBINARY);
        // A marker distinct from the empty string, which is what an empty file gives.
        if (!h) return "<null>";
        std::string s;
        char buf[64];
        uint32_t n;
        while ((n = fs->Read(h, buf, sizeof buf)) > 0) s.append(buf, n);
        EXPECT_EQ(fs->Close(h), 1);
        return s;
    }

    TempFolder dir;
    BaFileSystem* fs = nullptr;
};

// ---------------------------------------------------------------- names

TEST_F(FileSystemTest, OpenMatchesEveryComponentWithoutRegardToCase) {
    ASSERT_TRUE(dir.makeFolder("Misc"));
    ASSERT_TRUE(dir.makeFile("Misc/Error.log", "log"));
    ASSERT_TRUE(dir.makeFolder("Overlays"));
    ASSERT_TRUE(dir.makeFolder("Overlays/Hud"));
    ASSERT_TRUE(dir.makeFile("Overlays/Hud/Font.DAT", "font"));
    // Two folders differing only in case: the exact one wins.
    ASSERT_TRUE(dir.makeFolder("Pair"));
    // Needs a host file system that tells letter case apart; otherwise both names would mean one
    // folder.
    ASSERT_TRUE(dir.makeFolder("PAIR"));
    ASSERT_TRUE(dir.makeFile("Pair/x.txt", "Pair"));
    ASSERT_TRUE(dir.makeFile("PAIR/x.txt", "PAIR"));

    // The refused rows fail at different points. Under "Nowhere" the search stops at the missing
    // folder and fopen fails; "Error.log\\more" treats a file as a folder, which can't be
    // searched; "Misc" and "Overlays\\" do resolve, but Open rejects folders after fstat. A
    // doubled backslash counts as one separator.
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {name("Misc\\Error.log"), "log"},
        {name("misc\\error.log"), "log"},
        {name("MISC\\ERROR.LOG"), "log"},
        {dir.path() + "/Misc/Error.log", "log"},
        {name("Misc\\\\Error.log"), "log"},
        {name("overlays\\HUD\\font.dat"), "font"},
        {name("Overlays/hud\\FONT.dat"), "font"},
        {name("Pair\\x.txt"), "Pair"},
        {name("PAIR\\X.TXT"), "PAIR"},
        {name("Misc\\missing.log"), "<null>"},
        {name("Nowhere\\Error.log"), "<null>"},
        {name("Misc\\Error.log\\more"), "<null>"},
        {name("Misc"), "<null>"},
        {name("Overlays\\"), "<null>"},
        {"", "<null>"},
    };
    for (const auto& c : cases) EXPECT_EQ(readAll(c.name), c.expected) << c.name;
    // Neither folder matches exactly: the search takes one of the two.
    const std::string either = readAll(name("pair\\x.txt"));
    EXPECT_TRUE(either == "Pair" || either == "PAIR") << either;
    EXPECT_EQ(fs->Open(fs, nullptr, baFILEREAD, baFILEBINARY), nullptr);
    // 5000 characters exceed the 4096-byte path buffer, so the name is refused before it is
    // copied.
    EXPECT_EQ(fs->Open(fs, std::string(5000, 'a').c_str(), baFILEREAD, baFILEBINARY), nullptr);
}

TEST_F(FileSystemTest, RelativeNamesResolveFromTheWorkingFolder) {
    ASSERT_TRUE(dir.makeFolder("Misc"));
    ASSERT_TRUE(dir.makeFile("Misc/VOSK.wav", "wav"));
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // With no folder in front, the first component is searched for in ".", which is why the
    // working folder matters.
    const std::string viaRelative = readAll("MISC\\VOSK.WAV");
    const std::string viaDot = readAll(".\\misc\\vosk.wav");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(viaRelative, "wav");
    EXPECT_EQ(viaDot, "wav");
}

TEST_F(FileSystemTest, NameToHostGivesThePathOpenUses) {
    ASSERT_TRUE(dir.makeFolder("Tracks"));
    ASSERT_TRUE(dir.makeFile("Tracks/Alpine.REM", "rem"));
    char out[4096];
    ASSERT_EQ(BaFileNameToHost(name("tracks\\alpine.rem").c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), dir.host("Tracks/Alpine.REM"));
    // "Tracks" exists and "New.loc" does not: the search of the folder finds no match, so the
    // component is put back as it was given.
    ASSERT_EQ(BaFileNameToHost(name("Tracks\\New.loc").c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), dir.host("Tracks/New.loc")) << "a new file keeps its name";

    // "a/b" is three characters plus the terminator, so a size of 4 is the smallest that fits and
    // 3 is refused.
    ASSERT_EQ(BaFileNameToHost("a\\b", out, 4), 1);
    EXPECT_STREQ(out, "a/b");
    // The earlier success left a zero in out[3]. Refilling the buffer lets the check below show
    // that the refused call did not write past its three bytes.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(BaFileNameToHost("a\\b", out, 3), 0) << "no room for the terminator";
    EXPECT_EQ(out[3], 'x');
    EXPECT_EQ(BaFileNameToHost("", out, sizeof out), 0);
    EXPECT_EQ(BaFileNameToHost(nullptr, out, sizeof out), 0);
    EXPECT_EQ(BaFileNameToHost("a", nullptr, 10), 0);
}

TEST_F(FileSystemTest, CreatedFilesKeepTheirNameInsideTheExistingFolder) {
    ASSERT_TRUE(dir.makeFolder("Misc"));
    ASSERT_TRUE(dir.makeFile("Misc/Error.log", "old"));

    // The rows run in order on the same files: the second truncates "old" and leaves "w", and the
    // third appends "a" to that, giving "wa". Reordering them changes the expected contents.
    const struct {
        std::string given;
        int32_t access;
        std::string hostName;  // where the bytes must land; "" for a refused open
        std::string contents;
    } cases[] = {
        {"MISC\\New File.TXT", baFILEWRITE, "Misc/New File.TXT", "w"},
        {"misc\\error.LOG", baFILEWRITE, "Misc/Error.log", "w"},   // an existing file, in another case
        {"MISC\\ERROR.log", baFILEAPPEND, "Misc/Error.log", "wa"},
        {"misc\\Fresh.log", baFILEAPPEND, "Misc/Fresh.log", "a"},
        {"Nowhere\\x.txt", baFILEWRITE, "", ""},
    };
    for (const auto& c : cases) {
        BaFileHandle h = fs->Open(fs, name(c.given).c_str(), c.access, baFILETEXT);
        if (c.hostName.empty()) {
            EXPECT_EQ(h, nullptr) << c.given;
            continue;
        }
        ASSERT_NE(h, nullptr) << c.given;
        const char* text = c.access == baFILEWRITE ? "w" : "a";
        EXPECT_EQ(fs->Write(h, text, 1), 1u);
        EXPECT_EQ(fs->Close(h), 1);
        EXPECT_EQ(dir.contents(c.hostName), c.contents) << c.given;
    }
    // The folder and file must have been reused under their existing spelling, and opening for
    // writing must not create a missing folder.
    EXPECT_FALSE(dir.exists("MISC"));
    EXPECT_FALSE(dir.exists("Misc/error.LOG")) << "no second file next to the existing one";
    EXPECT_FALSE(dir.exists("Nowhere"));
}

TEST_F(FileSystemTest, OpenRefusesUnknownAccessAndForm) {
    ASSERT_TRUE(dir.makeFile("f", "x"));
    // Valid access is 1 to 3 and valid form is 1 or 2; each row breaks one of them. The row {2, 3}
    // asks for writing with a bad form, so the form has to be checked before fopen, whose "w" mode
    // would empty the file.
    const struct {
        int32_t access;
        int32_t form;
    } cases[] = {{0, 1}, {4, 1}, {1, 0}, {1, 3}, {2, 3}, {-1, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(fs->Open(fs, name("f").c_str(), c.access, c.form), nullptr) << c.access << "/" << c.form;
    EXPECT_EQ(dir.contents("f"), "x") << "a refused write does not truncate";
}

// ---------------------------------------------------------------- lines, end, seek

TEST_F(FileSystemTest, ReadLineTakesCrLfAndLfEndsAndALastLineWithoutOne) {
    ASSERT_TRUE(dir.makeFile("t.txt", "one\r\ntwo\n\r\nlast"));
    ASSERT_TRUE(dir.makeFile("split.txt", "ab\r\nabc\r\nx"));
    // Text and binary form give the same lines because ReadLine itself folds CR LF. With size 3 a
    // call holds two characters: "on", then "e" and CR, where the buffer is full, so the LF is
    // fetched separately and the result is "e\n". Size 1 has room for the terminator alone and is
    // refused.
    const struct {
        std::string file;
        int32_t form;
        uint32_t size;
        std::vector<std::string> lines;
    } cases[] = {
        {"t.txt", baFILETEXT, 80, {"one\n", "two\n", "\n", "last"}},
        {"t.txt", baFILEBINARY, 80, {"one\n", "two\n", "\n", "last"}},
        {"t.txt", baFILETEXT, 3, {"on", "e\n", "tw", "o\n", "\n", "la", "st"}},
        // A CR LF split by the buffer's end still comes out as one line end.
        {"split.txt", baFILETEXT, 4, {"ab\n", "abc", "\n", "x"}},
        {"split.txt", baFILETEXT, 1, {}},
    };
    for (const auto& c : cases) {
        BaFileHandle h = fs->Open(fs, name(c.file).c_str(), baFILEREAD, c.form);
        ASSERT_NE(h, nullptr);
        // The loop stops at 20 lines, so a ReadLine that kept succeeding at the end would fail the
        // comparison instead of hanging.
        std::vector<std::string> lines;
        char buf[80];
        // Filled with a visible character so that a missing terminator shows up in the compared
        // lines.
        std::memset(buf, '#', sizeof buf);
        while (lines.size() < 20 && fs->ReadLine(h, buf, c.size)) lines.push_back(buf);
        EXPECT_EQ(lines, c.lines) << c.file << " size " << c.size;
        EXPECT_EQ(fs->Close(h), 1);
    }
}

// No line end is added, so the first two calls build one line, and an empty text succeeds without
// writing anything.
TEST_F(FileSystemTest, WriteLineWritesTheTextAsItStands) {
    BaFileHandle h = fs->Open(fs, name("out.txt").c_str(), baFILEWRITE, baFILETEXT);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fs->WriteLine(h, "first "), 1);
    EXPECT_EQ(fs->WriteLine(h, "line\n"), 1);
    EXPECT_EQ(fs->WriteLine(h, ""), 1);
    EXPECT_EQ(fs->WriteLine(h, "second\n"), 1);
    EXPECT_EQ(fs->Close(h), 1);
    EXPECT_EQ(dir.contents("out.txt"), "first line\nsecond\n");
}

TEST_F(FileSystemTest, EndOfFileAndSeekFollowTheCLibrary) {
    ASSERT_TRUE(dir.makeFile("d", "0123456789"));
    BaFileHandle h = fs->Open(fs, name("d").c_str(), baFILEREAD, baFILEBINARY);
    ASSERT_NE(h, nullptr);
    char c;
    EXPECT_EQ(fs->EndOfFile(h), 0);
    // Each one-byte read moves the position on as well: reading at 4 leaves 5, two further is 7,
    // and reading there leaves 8. One before the end of ten bytes is 9.
    EXPECT_EQ(fs->Seek(h, baSEEKSTART, 4), 1);
    ASSERT_EQ(fs->Read(h, &c, 1), 1u);
    EXPECT_EQ(c, '4');
    EXPECT_EQ(fs->Seek(h, baSEEKCURRENT, 2), 1);
    ASSERT_EQ(fs->Read(h, &c, 1), 1u);
    EXPECT_EQ(c, '7');
    EXPECT_EQ(fs->Seek(h, baSEEKEND, -1), 1);
    ASSERT_EQ(fs->Read(h, &c, 1), 1u);
    EXPECT_EQ(c, '9');
    EXPECT_EQ(fs->EndOfFile(h), 0) << "only a read that meets the end sets it";
    EXPECT_EQ(fs->Read(h, &c, 1), 0u);
    EXPECT_EQ(fs->EndOfFile(h), 1);
    // Origins 0 and 4 lie outside the known 1 to 3; the next call has a valid origin but would
    // land before the start of the file.
    EXPECT_EQ(fs->Seek(h, 0, 0), 0);
    EXPECT_EQ(fs->Seek(h, 4, 0), 0);
    EXPECT_EQ(fs->Seek(h, baSEEKSTART, -5), 0);
    EXPECT_EQ(fs->Close(h), 1);
}

// ---------------------------------------------------------------- find

struct FindTest : FileSystemTest {
    void SetUp() override {
        // The base step comes first because it checks the temporary folder that everything below
        // is created in.
        FileSystemTest::SetUp();
        ASSERT_TRUE(dir.makeFolder("Data"));
        ASSERT_TRUE(dir.makeFile("Data/Alpha.TXT", ""));
        ASSERT_TRUE(dir.makeFile("Data/beta.txt", ""));
        ASSERT_TRUE(dir.makeFile("Data/Gamma.dat", ""));
        ASSERT_TRUE(dir.makeFile("Data/README", ""));
        // A folder with a file-like name: patterns look at names alone, so "*.txt" must report it
        // too, with the folder kind.
        ASSERT_TRUE(dir.makeFolder("Data/Tracks.txt"));
        ASSERT_TRUE(dir.makeFolder("Data/Sub"));
        ASSERT_TRUE(dir.makeFile("Data/" + longName, ""));
        // The link target is relative to the link's own folder, Data. The directory entry says
        // link rather than folder, so the kind has to come from its target.
        ASSERT_EQ(symlink("Sub", dir.host("Data/LinkToSub").c_str()), 0);
    }

    // Every entry found for the pattern: name -> kind.
    std::map<std::string, int> findAll(const std::string& pattern) {
        // A map makes the comparison independent of the order in which the directory lists its
        // entries.
        std::map<std::string, int> found;
        BaFileFind find;
        // Starts from garbage because FindFirst must clear the record itself, even when it fails;
        // the FindClose below would otherwise take these bytes for an open folder.
        std::memset(&find, 0x5a, sizeof find);
        if (!fs->FindFirst(fs, &find, pattern.c_str())) {
            EXPECT_EQ(fs->FindClose(&find), 1) << "closing a search that found nothing is harmless";
            return found;
        }
        // Bounds the loop at 100 entries in case FindNext never reports the end.
        int guard = 0;
        do {
            EXPECT_EQ(find.name[sizeof find.name - 1], '\0');
            EXPECT_TRUE(found.emplace(find.name, find.kind).second) << "reported twice: " << find.name;
        } while (fs->FindNext(&find) && ++guard < 100);
        EXPECT_EQ(fs->FindNext(&find), 0) << "the end stays the end";
        EXPECT_EQ(fs->FindClose(&find), 1);
        return found;
    }

    // Longer than the record's name field: matched whole, reported cut.
    const std::string longName = "A_Name_Well_Past_Thirty_One_Characters.long";
};

TEST_F(FindTest, FindsMatchingEntriesWithTheirKinds) {
    const std::string cut = longName.substr(0, 31);
    using Found = std::map<std::string, int>;
    // Kind 1 is a file and 2 a folder. "*.LONG" matches the full 43-character name, although the
    // reported 31 characters no longer contain the extension. "Data\\" has an empty name pattern
    // and is refused, while "?" finds nothing because "." is skipped and no other entry has a
    // single character.
    const struct {
        std::string pattern;
        Found expected;
    } cases[] = {
        {"Data\\*.txt", {{"Alpha.TXT", 1}, {"beta.txt", 1}, {"Tracks.txt", 2}}},
        {"DATA\\*.TXT", {{"Alpha.TXT", 1}, {"beta.txt", 1}, {"Tracks.txt", 2}}},
        {"data/?ETA.*", {{"beta.txt", 1}}},
        {"Data\\*a*.d?t", {{"Gamma.dat", 1}}},
        {"Data\\readme", {{"README", 1}}},
        {"Data\\*Sub", {{"Sub", 2}, {"LinkToSub", 2}}},
        {"Data\\*.LONG", {{cut, 1}}},
        {"Data\\*",
         {{"Alpha.TXT", 1},
          {"beta.txt", 1},
          {"Gamma.dat", 1},
          {"README", 1},
          {"Tracks.txt", 2},
          {"Sub", 2},
          {"LinkToSub", 2},
          {cut, 1}}},
        {"Data\\*.none", {}},
        {"Data\\", {}},
        {"Data\\?", {}},
        {"Missing\\*", {}},
        {"Data\\Alpha.TXT\\*", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(findAll(name(c.pattern)), c.expected) << c.pattern;
}

TEST_F(FindTest, FindWithoutAFolderSearchesTheWorkingFolder) {
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.host("Data").c_str()), 0);
    // The pattern is passed without name(), so it has no separator and FindFirst opens "." instead
    // of a named folder.
    auto found = findAll("g*");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(found, (std::map<std::string, int>{{"Gamma.dat", 1}}));
}

TEST_F(FindTest, AFortyCharacterNameIsReportedByItsFirstThirtyOne) {
    ASSERT_TRUE(dir.makeFile("Data/" + std::string(40, 'n'), ""));
    BaFileFind find;
    ASSERT_EQ(fs->FindFirst(fs, &find, name("Data\\nnn*").c_str()), 1);
    EXPECT_EQ(std::string(find.name), std::string(31, 'n'));
    EXPECT_EQ(find.kind, baFINDFILE);
    EXPECT_EQ(fs->FindNext(&find), 0);
    EXPECT_EQ(fs->FindClose(&find), 1);
    // The first close clears the stored folder pointer, so the second has nothing to close and
    // still gives 1.
    EXPECT_EQ(fs->FindClose(&find), 1) << "a second close does nothing";
}

TEST_F(FindTest, NullArgumentsFindNothing) {
    BaFileFind find;
    // The record is cleared before the pattern is checked, so closing it afterwards is valid even
    // though it was never initialised here.
    EXPECT_EQ(fs->FindFirst(fs, &find, nullptr), 0);
    EXPECT_EQ(fs->FindClose(&find), 1);
    EXPECT_EQ(fs->FindFirst(fs, nullptr, "*"), 0);
    EXPECT_EQ(fs->FindNext(nullptr), 0);
    EXPECT_EQ(fs->FindClose(nullptr), 0);
}

}  // namespace
