/*
 * Exercises the description lists, their archives, the folder scan and the common database on real
 * files. The fixture lays out a program folder and a data root; a test writes archives into them,
 * opens the list and compares what the callbacks and the message, box and exit recorders
 * collected. Those recorders are globals that SetUp clears, and TearDown closes the list and takes
 * the hooks and seams out again, so tests do not see each other's state. Tests that check fatal
 * reporting call Hooks() after most of their files are made.
 */
#include "world/descriptions/descriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/database/database_csv.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/seams.h"
#include "world/testing/world_testing.h"
#include "world/world_seams.h"

namespace {

using wtest::DescDatabaseBytes;
using wtest::Entry;
using wtest::MakeArchive;

// ---------------------------------------------------------------- records and callbacks

struct TestDesc {
    // Must stay the first member: the list code hands out ZrDesc pointers, and testDesc casts them
    // back to the whole record.
    ZrDesc header;
    // Made by readDesc and freed by destroyDesc; a purge leaves it alone.
    BaDatabase* database;
    // Needs no set-up of its own, because the scan clears the whole record before the read
    // callback runs.
    int32_t purges;
};

// The recorders are globals because the callbacks and hooks are plain function pointers with no
// context argument.
std::vector<std::string> gLog;       // "read X", "purge X", "destroy X"
std::vector<std::string> gMessages;  // debug messages
std::vector<std::string> gBoxes;     // fatal message boxes
std::vector<int32_t> gExits;

TestDesc* testDesc(ZrDesc* d) { return reinterpret_cast<TestDesc*>(d); }

// Logs before it opens the database, so a read that fails is in the log too. When the open gives
// null there is nothing to free, which is what the callback must ensure before returning 0.
int readDesc(ZrDesc* d) {
    gLog.push_back(std::string("read ") + d->sName);
    testDesc(d)->database = ZrDescDatabaseOpen(d);
    return testDesc(d)->database != nullptr;
}
int purgeDesc(ZrDesc* d) {
    gLog.push_back(std::string("purge ") + d->sName);
    ++testDesc(d)->purges;
    return 1;
}
int destroyDesc(ZrDesc* d) {
    gLog.push_back(std::string("destroy ") + d->sName);
    BaDatabaseDestroy(testDesc(d)->database);
    testDesc(d)->database = nullptr;
    return 1;
}

// Installed as the OverlayBusyTick seam, through which the debug messages reach the tests.
void tick(const char* text) { gMessages.push_back(text); }
void box(const char* text, const char*) { gBoxes.push_back(text); }
int32_t english() { return 0; }
// Returns to its caller, so the code after a fatal report goes on running and the test can count
// the exits.
void recordExit(int32_t code) { gExits.push_back(code); }

// Fits the database comparison to the record comparison that ZrDescListSort takes. A record in the
// list has a database, since readDesc fails without one.
int32_t compareTracks(ZrDesc* a, ZrDesc* b) {
    return ZrDescCompareDifficulty(testDesc(a)->database, testDesc(b)->database, "track");
}

// ---------------------------------------------------------------- fixture

// A program folder and a data root, each with a type folder "tracks"; the
// data root comes from the installation settings. Debug messages are
// recorded; with Hooks() the file hooks are on with fatal reporting, over
// a platform that records instead of ending the program (archives made
// with the engine's own mount afterwards put the plain file system back
// until the next ZrCompoundFileMount).
struct DescTest : wtest::WorldFixture {
    // Zeroed, so the close in TearDown does nothing in a test that did not open it.
    ZrDescList list{};
    std::string program, data;

    void SetUp() override {
        WorldFixture::SetUp();
        gLog.clear();
        gMessages.clear();
        gBoxes.clear();
        gExits.clear();
        ZrAppSeamsGet()->OverlayBusyTick = tick;
        ASSERT_TRUE(folder.makeFolder("prog") && folder.makeFolder("data"));
        ASSERT_TRUE(folder.makeFolder("prog/tracks") && folder.makeFolder("data/tracks"));
        // The closing slash is needed because the scan appends the type folder directly to the
        // root.
        program = folder.host("prog") + "/";
        data = folder.host("data") + "/";
        // The CD entry is what makes the data root differ from the program folder; the last
        // assertion of SetUp confirms it was taken over.
        ASSERT_TRUE(folder.makeFile("prog/gameinst.ini", "CD=" + data + "\nLanguage=english\nCDInstall=TRUE\n"));
        ASSERT_EQ(_zrInstallIniReadFrom(program.c_str()), 1);
        ASSERT_EQ(std::string(ZrGetDataPath()), data);
    }
    void TearDown() override {
        ZrDescListClose(&list);
        KvCommonDatabaseClose();
        // Reporting goes off before the recording platform is removed, so no file error after that
        // can turn into a fatal report.
        ZrFileErrorReportSet(0);
        ZrFileHooksRemove();
        ZrFailurePlatformSet(nullptr);
        ZrAppSeamsReset();
        WorldFixture::TearDown();
    }

    void Hooks() {
        const ZrFailurePlatform platform{box, english, recordExit};
        ZrFailurePlatformSet(&platform);
        ZrFileHooksInstall();
        // Switched on last, when the recording platform is already in place to receive a fatal
        // report.
        ZrFileErrorReportSet(1);
    }

    // A track archive with a description database (and more entries).
    void Track(const std::string& path, int32_t difficulty, const char* title = "t", std::vector<Entry> more = {},
               const char* table = "track") {
        // The database is added behind the caller's own entries. A failed assertion in this helper
        // leaves only the helper, and the test body runs on with the failure recorded.
        more.push_back({"database.ddb", DescDatabaseBytes(table, difficulty, title)});
        ASSERT_TRUE(MakeArchive(folder.host(path), more)) << path;
    }

    // The record size is that of TestDesc, not ZrDesc, so the pool leaves room for the fields
    // behind the header.
    int Open() { return ZrDescListOpen(&list, sizeof(TestDesc), "tracks", readDesc, purgeDesc, destroyDesc); }

    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (ZrDesc* d = ZrDescListFirst(&list); d; d = ZrDescListNext(&list, d)) names.push_back(d->sName);
        return names;
    }

    static std::string Title(ZrDesc* d) {
        // Starts empty, so a missing title compares as "" and not as leftover bytes.
        char title[16] = "";
        ZrDatabaseGetValue(testDesc(d)->database, "track", "title", 0, title, sizeof title);
        return title;
    }

    // Looks for a part of a message, so the archive names in a test must not occur inside one
    // another's messages.
    bool MessageMentions(const std::string& text) const {
        for (const std::string& m : gMessages)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }
};

// The order in which a folder's files are found is up to the file system, so tests compare sorted
// names when order is not their subject.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// ---------------------------------------------------------------- scan

TEST_F(DescTest, TheProgramFolderWinsOverTheDataRootWhateverTheLetterCase) {
    // The first two archives differ in letter case and title only; the title later shows which of
    // them was read.
    Track("prog/tracks/Alpine.rem", 1, "program");
    Track("data/tracks/alpine.rem", 1, "data");
    Track("data/tracks/Desert.rem", 2, "desert");
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(Sorted(Names()), (std::vector<std::string>{"Alpine", "Desert"}));

    ZrDesc* alpine = ZrDescListFind(&list, "ALPINE");
    ASSERT_NE(alpine, nullptr);
    // The root keeps its "/" while the scan adds backslashes, hence the mixed separators in the
    // expected paths.
    EXPECT_EQ(std::string(alpine->sFolder), program + "tracks\\Alpine\\");
    EXPECT_EQ(std::string(alpine->sLocalFolder), program + "tracks\\Alpine\\");
    EXPECT_EQ(Title(alpine), "program");

    ZrDesc* desert = ZrDescListFind(&list, "desert");
    ASSERT_NE(desert, nullptr);
    EXPECT_EQ(std::string(desert->sFolder), data + "tracks\\Desert\\");
    // Desert came from the data root, yet its local folder lies under the program folder.
    EXPECT_EQ(std::string(desert->sLocalFolder), program + "tracks\\Desert\\");
    EXPECT_EQ(Title(desert), "desert");
    // The beginning of a name is not a match.
    EXPECT_EQ(ZrDescListFind(&list, "Alp"), nullptr);
    EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "read alpine"), 0) << "the data root's copy is not read";

    // Closing purges and destroys each record in list order.
    const std::vector<std::string> order = Names();
    // Drops the entries of the opening reads, so the comparison below sees only what closing does.
    gLog.clear();
    ZrDescListClose(&list);
    EXPECT_EQ(gLog, (std::vector<std::string>{"purge " + order[0], "destroy " + order[0], "purge " + order[1],
                                              "destroy " + order[1]}));
    EXPECT_EQ(list.pEntryPool, nullptr);
    // A closed list can still be asked for its first record: its head is linked to itself and
    // reads as empty.
    EXPECT_EQ(ZrDescListFirst(&list), nullptr);
}

TEST_F(DescTest, WhenTheDataRootIsTheProgramFolderEachArchiveIsReadOnce) {
    // With empty settings the data root falls back to the program folder, as the assertion below
    // checks, and both scans cover the same files.
    ASSERT_TRUE(folder.makeFile("prog/gameinst.ini", ""));
    _zrInstallIniReadFrom(program.c_str());
    ASSERT_EQ(std::string(ZrGetDataPath()), program);
    Track("prog/tracks/one.rem", 1);
    Track("prog/tracks/two.rem", 2);
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(Sorted(Names()), (std::vector<std::string>{"one", "two"}));
    // The second scan finds both names in the list and returns before reading, so each name is
    // logged once.
    EXPECT_EQ(Sorted(gLog), (std::vector<std::string>{"read one", "read two"}));
}

TEST_F(DescTest, BrokenArchivesAreDroppedWithAMessageAndNeverEndTheProgram) {
    Track("data/tracks/good.rem", 1);
    // The two sides of the name limit: 19 characters fit the 20-byte field with a terminator, 20
    // do not.
    Track("data/tracks/nineteen_characters.rem", 1);
    Track("data/tracks/twenty_characters_xx.rem", 1);
    // Three archives that fail at different steps: text.rem cannot be mounted, nodb.rem mounts but
    // has no database.ddb, and baddb.rem has one without a readable chunk.
    ASSERT_TRUE(folder.makeFile("data/tracks/text.rem", "not a compound file"));
    ASSERT_TRUE(MakeArchive(folder.host("data/tracks/nodb.rem"), {{"tex0.dic", "x"}}));
    ASSERT_TRUE(MakeArchive(folder.host("data/tracks/baddb.rem"), {{"database.ddb", std::string(40, '\x7f')}}));
    // Matches "*.rem" but is a folder, so the scan passes over it before the callback. That is why
    // no message mentions it.
    ASSERT_TRUE(folder.makeFolder("data/tracks/folder.rem"));
    ASSERT_TRUE(folder.makeFile("data/tracks/notes.txt", "x"));

    Hooks();
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(Sorted(Names()), (std::vector<std::string>{"good", "nineteen_characters"}));
    EXPECT_TRUE(gExits.empty());
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_EQ(ZrFileErrorReportGet(), 1) << "fatal reporting is back on after the scan";
    // The unmount must also have run for the archives whose read failed.
    EXPECT_EQ(BaCompoundFileIsMounted(), 0);
    for (const char* name : {"text", "nodb", "baddb", "twenty_characters_xx"})
        EXPECT_TRUE(MessageMentions(name)) << name;
    EXPECT_FALSE(MessageMentions("folder"));

    // With reporting on, a missing database is fatal to whoever opens it.
    ZrDesc* good = ZrDescListFind(&list, "good");
    ASSERT_NE(good, nullptr);
    char saved[zrDESCFOLDERSIZE];
    // Only sFolder decides which remote archive is mounted, so changing it points this record at
    // empty.rem without a second list. The saved copy goes back at the end.
    std::memcpy(saved, good->sFolder, sizeof saved);
    ASSERT_TRUE(MakeArchive(folder.host("data/tracks/empty.rem"), {{"x", "x"}}));
    std::snprintf(good->sFolder, sizeof good->sFolder, "%stracks\\empty\\", data.c_str());
    // This mount brings back the hooked file system that making empty.rem replaced, so the missing
    // database counts as fatal again.
    ASSERT_EQ(ZrDescCompoundFileMount(good, zrDESCREMOTE, baCOMPOUNDFILEREAD), 1);
    EXPECT_EQ(ZrDescDatabaseOpen(good), nullptr);
    ZrDescCompoundFileUnmount(good);
    // One missing file gives one recorded exit; the scan above, with reporting turned off around
    // each read, gave none.
    EXPECT_EQ(gExits.size(), 1u);
    std::memcpy(good->sFolder, saved, sizeof saved);
}

TEST_F(DescTest, AnEmptyOrMissingTypeFolderGivesAnEmptyList) {
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(ZrDescListFirst(&list), nullptr);
    // Closes a list that has a pool but no records. The close in TearDown then meets a null pool
    // and does nothing.
    ZrDescListClose(&list);

    ZrDescList riders{};
    EXPECT_EQ(ZrDescListFirst(&riders), nullptr) << "a list never opened is empty";
    ZrDescListClose(&riders);
    // The fixture makes no "riders" folder, and a missing folder still opens as an empty list.
    ASSERT_EQ(ZrDescListOpen(&riders, sizeof(TestDesc), "riders", readDesc, purgeDesc, destroyDesc), 1);
    EXPECT_EQ(ZrDescListFirst(&riders), nullptr);
    ZrDescListClose(&riders);
    // One byte less than the header is refused before any field of the list is written.
    EXPECT_EQ(ZrDescListOpen(&riders, sizeof(ZrDesc) - 1, "riders", readDesc, purgeDesc, destroyDesc), 0);
}

// ---------------------------------------------------------------- sort

TEST_F(DescTest, SortingByDifficultyPutsMissingValuesFirstAndKeepsEqualKeysInOrder) {
    // Holds the difficulties as the comparison sees them, not as stored: b has no value and d
    // keeps its 5 in another table, so both count as 0.
    const std::map<std::string, int32_t> difficulty = {{"a", 3}, {"b", 0}, {"c", 1}, {"d", 0},
                                                       {"e", 2}, {"f", 1}, {"g", 0}};
    Track("data/tracks/a.rem", 3);
    Track("data/tracks/b.rem", -1);  // no difficulty value
    Track("data/tracks/c.rem", 1);
    Track("data/tracks/d.rem", 5, "t", {}, "other");  // no "track" table
    Track("prog/tracks/e.rem", 2);
    Track("prog/tracks/f.rem", 1);
    Track("data/tracks/g.rem", 0);
    ASSERT_EQ(Open(), 1);
    // Taken before the sort, because the expected order of equal keys is the order the scan left
    // them in.
    std::vector<std::string> expected = Names();
    ASSERT_EQ(expected.size(), 7u);
    // Gives b, d and g first in their scan order, then c and f in theirs, then e, then a.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const std::string& x, const std::string& y) { return difficulty.at(x) < difficulty.at(y); });
    ZrDescListSort(&list, compareTracks);
    EXPECT_EQ(Names(), expected);
    // Walking back from the last record gives the same order reversed.
    std::vector<std::string> back;
    // Names() follows only the next links. This walk uses prev and would show a move that relinked
    // one direction alone.
    for (BaLink* l = list.lhDescs.prev; l != &list.lhDescs; l = l->prev)
        back.push_back(reinterpret_cast<ZrDesc*>(l)->sName);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, expected);
}

// ---------------------------------------------------------------- archives and databases

TEST_F(DescTest, TheLocalArchiveLiesBesideTheProgramsTypeFolder) {
    // Placed under the data root on purpose: the local archive must still appear under the program
    // folder.
    Track("data/tracks/Coast.rem", 1);
    ASSERT_EQ(Open(), 1);
    ZrDesc* coast = ZrDescListFirst(&list);
    ASSERT_NE(coast, nullptr);
    ASSERT_EQ(ZrDescCompoundFileMount(coast, zrDESCLOCAL, baCOMPOUNDFILECREATE), 1);
    // The stream is opened while the local archive is mounted, so "scores" becomes an entry of
    // Coast.loc and not a file on disk.
    BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, (std::string(coast->sLocalFolder) + "scores").c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(BaStreamWrite(s, "12", 2), 1);
    BaStreamClose(s, nullptr);
    ZrDescCompoundFileUnmount(coast);
    EXPECT_TRUE(folder.exists("prog/tracks/Coast.loc"));
    EXPECT_FALSE(folder.exists("data/tracks/Coast.loc"));
}

TEST_F(DescTest, GetValueCopiesWithinTheCallersBuffer) {
    BaDatabase* db = BaDatabaseCreate("values");
    BaDbTable* t = BaDbTableCreate(db, "t");
    // Two integers in one column make a value of 8 bytes, which the cases below read whole and cut
    // to 4.
    ASSERT_EQ(BaDbTableAddColumn(t, 0, "ints", BA_DB_INTEGER, 2, 0), 1);
    ASSERT_EQ(BaDbTableAddColumn(t, 1, "real", BA_DB_REAL, 1, 0), 1);
    ASSERT_EQ(BaDbTableAddColumn(t, 2, "text", BA_DB_CHARARRAY, 8, 0), 1);
    ASSERT_EQ(BaDbTableAddColumn(t, 3, "strings", BA_DB_STRING, 1, 0), 1);
    BaDbRow* row = BaDbRowCreate(t);
    const int32_t ints[2] = {7, -9};
    std::memcpy(BaDbRowSetValue(row, BaDbTableFindColumn(t, "ints")), ints, sizeof ints);
    const float real = 2.5f;
    std::memcpy(BaDbRowSetValue(row, BaDbTableFindColumn(t, "real")), &real, 4);
    std::strcpy(static_cast<char*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "text"))), "hello");
    const char* hi = "hi";
    *static_cast<const char**>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "strings"))) = hi;
    ASSERT_EQ(BaDbRowCommit(row), 1);
    BaDbRow* second = BaDbRowCreate(t);  // lacks every value but the real
    std::memcpy(BaDbRowSetValue(second, BaDbTableFindColumn(t, "real")), &real, 4);
    ASSERT_EQ(BaDbRowCommit(second), 1);

    struct Case {
        const char* label;
        const char* table;
        const char* column;
        int32_t row;
        uint32_t size;
        int result;
        std::string bytes;  // the buffer afterwards (16 bytes of '#' before)
    };
    // The buffer starts as sixteen '#', so a byte written by mistake shows up in the comparison.
    const std::string hash(16, '#');
    // Puts the expected bytes in front and keeps '#' for the rest. With n = 4 that is 4 bytes and
    // 12 '#', which also proves nothing was written past the copied size.
    auto with = [&](const void* p, size_t n) { return std::string(static_cast<const char*>(p), n) + hash.substr(n); };
    const Case cases[] = {
        {"both integers", "t", "ints", 0, 16, 1, with(ints, 8)},
        {"integers cut to one", "t", "ints", 0, 4, 1, with(ints, 4)},
        {"real", "t", "real", 1, 16, 1, with(&real, 4)},
        {"text whole", "t", "text", 0, 16, 1, with("hello\0\0\0", 8)},
        {"text cut keeps its end", "t", "text", 0, 4, 1, with("hel\0", 4)},
        {"missing table", "u", "ints", 0, 16, 0, hash},
        {"missing column", "t", "none", 0, 16, 0, hash},
        {"row past the end", "t", "ints", 2, 16, 0, hash},
        {"negative row", "t", "ints", -1, 16, 0, hash},
        {"value absent", "t", "ints", 1, 16, 0, hash},
        {"no room", "t", "ints", 0, 0, 0, hash},
    };
    for (const Case& k : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(ZrDatabaseGetValue(db, k.table, k.column, k.row, buffer, k.size), k.result) << k.label;
        // The length is given explicitly because the values contain zero bytes, at which a plain C
        // string would end.
        EXPECT_EQ(std::string(buffer, sizeof buffer), k.bytes) << k.label;
    }
    const char* text = nullptr;
    // A string column yields a pointer, so the output is a pointer variable and its size.
    ASSERT_EQ(ZrDatabaseGetValue(db, "t", "strings", 0, &text, sizeof text), 1);
    EXPECT_STREQ(text, "hi");
    EXPECT_EQ(ZrDatabaseGetValue(db, "t", "ints", 0, nullptr, 4), 0);
    EXPECT_EQ(ZrDatabaseGetValue(nullptr, "t", "ints", 0, &text, 4), 0);
    BaDatabaseDestroy(db);
}

// ---------------------------------------------------------------- texture dictionaries by level

TEST_F(DescTest, TheTextureDictionaryFallsBackToLevelZero) {
    // Makes the bytes of a dictionary with a single texture, whose name later tells which file was
    // read.
    auto dictionary = [&](const char* texture) {
        BaTexDictionary* d = BaTexDictionaryCreate();
        BaTexDictionaryAddTexture(d, MakeTexture(texture, nullptr, 4, 4, 1));
        std::string bytes = wtest::ChunkBytes(zrCHUNKDICTIONARY, d);
        BaTexDictionaryDestroy(d);
        return bytes;
    };
    // This archive has levels 0 and 1 but not 2, while "bare" has no dictionary at all.
    Track("data/tracks/levels.rem", 1, "t", {{"tex0.dic", dictionary("zero")}, {"tex1.dic", dictionary("one")}});
    Track("data/tracks/bare.rem", 1);
    Hooks();
    ASSERT_EQ(Open(), 1);

    // Level 2 of "levels" must end at "zero". Levels 3 and -1 are refused with 0 and read nothing,
    // and "bare" returns 1 although there is nothing to read.
    struct Case {
        const char* desc;
        int32_t level;
        int result;
        const char* texture;  // the one texture read, or null
    } cases[] = {
        {"levels", 0, 1, "zero"},   {"levels", 1, 1, "one"}, {"levels", 2, 1, "zero"}, {"levels", 3, 0, nullptr},
        {"levels", -1, 0, nullptr}, {"bare", 0, 1, nullptr}, {"bare", 2, 1, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.desc) + " level " + std::to_string(k.level));
        ZrDesc* desc = ZrDescListFind(&list, k.desc);
        ASSERT_NE(desc, nullptr);
        // A new dictionary for each case keeps the texture count free of what earlier cases read.
        BaTexDictionary* current = BaTexDictionaryCreate();
        // The read goes into the current dictionary, so this one must be pushed before the read
        // and popped before its textures are counted.
        ASSERT_EQ(ZrTexDictionaryPush(current), 1);
        ASSERT_EQ(ZrDescCompoundFileMount(desc, zrDESCREMOTE, baCOMPOUNDFILEREAD), 1);
        EXPECT_EQ(ZrDescTexDictionaryRead(desc, k.level), k.result);
        ZrDescCompoundFileUnmount(desc);
        EXPECT_EQ(ZrTexDictionaryPop(), current);
        EXPECT_EQ(CountTextures(current), k.texture ? 1 : 0);
        if (k.texture) {
            EXPECT_NE(BaTexDictionaryFindTexture(current, k.texture), nullptr);
        }
        // Shows that the caller's reporting setting returns on the refused levels as well as after
        // a read.
        EXPECT_EQ(ZrFileErrorReportGet(), 1);
        BaTexDictionaryDestroy(current);
    }
    // Reporting was on throughout, so this shows that missing dictionaries are not fatal.
    EXPECT_TRUE(gExits.empty());
}

// ---------------------------------------------------------------- folder scan

std::vector<std::pair<std::string, std::string>> gFound;
// Negative means the scan is not stopped; otherwise the callback returns 0 once this many files
// are found.
int gStopAfter = -1;

int collect(const char* fullPath, const char* fileName, void* context) {
    gFound.emplace_back(fullPath, fileName);
    // Counts through the context pointer, separately from gFound, to show that the scan passes the
    // context on unchanged.
    ++*static_cast<int*>(context);
    // With gStopAfter at 1 the first call already makes 1 < 1 false, so the scan ends after one
    // file.
    return gStopAfter < 0 || int(gFound.size()) < gStopAfter;
}

TEST_F(DescTest, FolderScanCallsBackForFilesUntilToldToStop) {
    ASSERT_TRUE(folder.makeFolder("scan"));
    // "B.CSV" must match in spite of its letter case, and "c.txt" must not match.
    for (const char* name : {"a.csv", "B.CSV", "c.txt"}) ASSERT_TRUE(folder.makeFile(std::string("scan/") + name, "x"));
    // The name fits the pattern, but a folder must not reach the callback.
    ASSERT_TRUE(folder.makeFolder("scan/sub.csv"));
    // The closing backslash is needed because the scan joins folder and pattern with nothing
    // between them.
    const std::string root = folder.host("scan") + "\\";

    gFound.clear();
    gStopAfter = -1;
    int calls = 0;
    EXPECT_EQ(ZrFolderScan(root.c_str(), "*.csv", collect, &calls), 1);
    // Sorting puts "B.CSV" before "a.csv", because capitals come before small letters in byte
    // order.
    std::sort(gFound.begin(), gFound.end());
    EXPECT_EQ(gFound,
              (std::vector<std::pair<std::string, std::string>>{{root + "B.CSV", "B.CSV"}, {root + "a.csv", "a.csv"}}));
    EXPECT_EQ(calls, 2);

    gFound.clear();
    gStopAfter = 1;
    EXPECT_EQ(ZrFolderScan(root.c_str(), "*.csv", collect, &calls), 0);
    EXPECT_EQ(gFound.size(), 1u);

    gFound.clear();
    // No match and a missing folder both count as a scan that ran to its end; 0 is kept for a stop
    // by the callback.
    EXPECT_EQ(ZrFolderScan(root.c_str(), "*.rem", collect, &calls), 1);
    EXPECT_EQ(ZrFolderScan((root + "missing\\").c_str(), "*.csv", collect, &calls), 1);
    EXPECT_TRUE(gFound.empty());
}

// ---------------------------------------------------------------- common database

TEST_F(DescTest, TheCommonDatabaseHoldsOneTablePerCsvFile) {
    // Builds a database with one table, one column and one row and writes it with the engine's own
    // CSV writer, so the files have the form the reader expects.
    auto csv = [](const char* table, int32_t value) {
        BaDatabase* db = BaDatabaseCreate("x");
        BaDbTable* t = BaDbTableCreate(db, table);
        BaDbTableAddColumn(t, 0, "value", BA_DB_INTEGER, 1, 0);
        BaDbRow* row = BaDbRowCreate(t);
        *static_cast<int32_t*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "value"))) = value;
        BaDbRowCommit(row);
        std::string bytes = wtest::Written([&](BaStream* s) { return BaDatabaseWriteCsv(s, db, nullptr, 0, nullptr); });
        BaDatabaseDestroy(db);
        return bytes;
    };
    // With fatal reporting on, broken.csv also proves that a bad table does not end the program.
    Hooks();
    ASSERT_TRUE(folder.makeFolder("data/common"));
    ASSERT_TRUE(folder.makeFile("data/common/laps.csv", csv("laps", 3)));
    ASSERT_TRUE(folder.makeFile("data/common/Speeds.CSV", csv("speeds", 9)));
    ASSERT_TRUE(folder.makeFile("data/common/broken.csv", "\x01\x02"));
    // Holds a valid table under the wrong extension, so its absence below shows that the pattern
    // chose the files.
    ASSERT_TRUE(folder.makeFile("data/common/other.txt", csv("other", 1)));

    ASSERT_EQ(KvCommonDatabaseOpen(), 1);
    BaDatabase* common = _kvCommonDatabaseGet();
    ASSERT_NE(common, nullptr);
    EXPECT_STREQ(common->name, "common");
    // A set, because the order of the tables depends on the order in which the files are found.
    std::set<std::string> tables;
    for (BaDbTable* t = BaDatabaseGetFirstTable(common); t; t = BaDatabaseGetNextTable(common, t))
        tables.insert(t->name);
    EXPECT_EQ(tables, (std::set<std::string>{"laps", "speeds"}));
    int32_t laps = 0;
    EXPECT_EQ(ZrDatabaseGetValue(common, "laps", "value", 0, &laps, sizeof laps), 1);
    EXPECT_EQ(laps, 3);
    EXPECT_TRUE(gExits.empty());
    KvCommonDatabaseClose();
    EXPECT_EQ(_kvCommonDatabaseGet(), nullptr);

    // No common folder: an empty database.
    ASSERT_TRUE(folder.makeFile("prog/gameinst.ini", ""));
    _zrInstallIniReadFrom(program.c_str());
    // The database is still made when there is nothing to read, so callers get an empty database
    // and not null.
    ASSERT_EQ(KvCommonDatabaseOpen(), 1);
    EXPECT_EQ(BaDatabaseGetFirstTable(_kvCommonDatabaseGet()), nullptr);
}

// ---------------------------------------------------------------- purge and seams

TEST_F(DescTest, PurgeAllKeepsTheRecords) {
    Track("data/tracks/one.rem", 1);
    Track("data/tracks/two.rem", 2);
    ASSERT_EQ(Open(), 1);
    ZrPurgeAllDescs(&list);
    // The second call reaches the same records again, which holds only if the first left them
    // linked. The counts of 2 below confirm it.
    ZrPurgeAllDescs(&list);
    for (ZrDesc* d = ZrDescListFirst(&list); d; d = ZrDescListNext(&list, d)) {
        EXPECT_EQ(testDesc(d)->purges, 2) << d->sName;
        // A purge must keep what the read callback made.
        EXPECT_NE(testDesc(d)->database, nullptr) << d->sName;
    }
    EXPECT_EQ(Names().size(), 2u);
}

TEST_F(DescTest, TheWorldFillsItsSeams) {
    // Fills the seam table with the world's functions, which are compared by address below. The
    // reset in TearDown keeps them from reaching other tests.
    ZrWorldSeamsInstall();
    ZrAppSeams* seams = ZrAppSeamsGet();
    EXPECT_EQ(seams->TexDictionaryOpen, ZrTexDictionaryOpen);
    EXPECT_EQ(seams->TexDictionaryClose, ZrTexDictionaryClose);
    EXPECT_EQ(seams->CommonDatabaseOpen, KvCommonDatabaseOpen);
    EXPECT_EQ(seams->CommonDatabaseClose, KvCommonDatabaseClose);
}

}  // namespace
