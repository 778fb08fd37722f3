/*
 * Checks the 8.3 templates on their own, then drives a mounted archive through the global
 * file-system table, as the engine's loaders do. The fixture tests build an archive on disk, mount
 * it and call the table's functions; those that write then unmount and open the file again from
 * outside to see what reached it. The table and the mounted archive are shared by the whole
 * process, so the fixture opens the modules before each test and restores the defaults after it.
 * Streams must be closed before the unmount, and the unmount must come before an outside open,
 * because a mounted archive is held exclusively.
 */
#include "engine/storage/compoundfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/storage/testing/archive_testing.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/temp_folder.h"
#include "host/storage/storage.h"

namespace {

using cf_testing::ArchiveStreams;
using cf_testing::MakeArchive;
using cf_testing::NamedText;
using cf_testing::Pattern;

// The template is eleven characters with no zero after them, so the string is built with an
// explicit length.
std::string templateOf(const char* text, int isPattern) {
    char templ[baCFTEMPLATESIZE];
    _baCfMakeTemplate(text, isPattern, templ);
    return std::string(templ, sizeof templ);
}

// Pattern and name take different modes: '*', an empty name part or a missing extension turn into
// '?' in the pattern alone. "tex?.dic" gives "TEX?    DIC" and "tex10.dic" gives "TEX10   DIC";
// they differ at index 4, a space against '0', so there is no match.
bool matches(const char* pattern, const char* name) {
    const std::string p = templateOf(pattern, 1);
    const std::string n = templateOf(name, 0);
    return _baCfNameMatches(p.c_str(), n.c_str()) == 1;
}

// ---------------------------------------------------------------- 8.3 names

TEST(CompoundFileNames, TemplatesOfNamesAndPatterns) {
    // The text is split at its first dot, so "a.b.c" has the extension "B.C". In "ab*cd.x" the '*'
    // ends the name part, the rest of it becomes '?', and "cd" is skipped on the way to the dot.
    // "track." has a dot with nothing after it and gets spaces, while "track" has no dot and gets
    // '?'. The literal "\xe9" "es" is in two pieces because the following 'e' would otherwise be
    // read as part of the hex number.
    const struct {
        const char* text;
        int isPattern;
        const char* templ;
    } cases[] = {
        {"database.ddb", 0, "DATABASEDDB"},
        {"track.bsp", 0, "TRACK   BSP"},
        {"readme", 0, "README     "},
        {"Longer Than Eight.text", 0, "LONGER TTEX"},
        {"a.b.c", 0, "A       B.C"},
        {"C:\\Data\\Tracks\\alpine.rem", 0, "ALPINE  REM"},
        {"data/tracks/alpine.rem", 0, "ALPINE  REM"},
        {"donn\xe9" "es.ddb", 0, "DONN\xc9" "ES DDB"},
        {"*.rem", 1, "????????REM"},
        {"*.*", 1, "???????????"},
        {"*", 1, "???????????"},
        {"tex?.dic", 1, "TEX?    DIC"},
        {"tex*.d*", 1, "TEX?????D??"},
        {"ab*cd.x", 1, "AB??????X  "},
        {".rem", 1, "????????REM"},
        {"track", 1, "TRACK   ???"},
        {"track.", 1, "TRACK      "},
        {"", 1, "???????????"},
        {"tracks\\*.REM", 1, "????????REM"},
    };
    for (const auto& c : cases) EXPECT_EQ(templateOf(c.text, c.isPattern), c.templ) << c.text;
}

TEST(CompoundFileNames, PatternsMatchByTheirTemplates) {
    // "track." fails on "track.bsp" at index 8, a space against 'B'. In "verylongname*.txt" eight
    // letters are taken before the '*' is reached, so the name part holds no '?' and must equal
    // "VERYLONG". "tex*.dic" agrees with "text.dat" in the name part and fails in the extension,
    // 'I' against 'A'.
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.rem", "alpine.rem", true},
        {"*.rem", "ALPINE.REM", true},
        {"*.rem", "Alpine.Rem", true},
        {"*.REM", "alpine.rem", true},
        {"*.rem", "alpine.re", false},
        {"*.rem", "alpine.rems", true},  // longer extensions count by their first three
        {"*.rem", "alpine", false},
        {"*.*", "anything.at.all", true},
        {"*.*", "noextension", true},
        {"*", "database.ddb", true},
        {"tex?.dic", "tex0.dic", true},
        {"tex?.dic", "tex10.dic", false},
        {"tex*.dic", "tex10.dic", true},
        {"tex*.dic", "text.dat", false},
        {"track.bsp", "TRACK.BSP", true},
        {"track.bsp", "track.bs", false},
        {"track.", "track", true},
        {"track.", "track.bsp", false},
        {"track", "track.bsp", true},
        {"verylongname*.txt", "verylong.txt", true},  // a name part counts by its first eight
        {"donn\xe9" "es.*", "DONN\xc9" "ES.DDB", true},
        {"x*", "database.ddb", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matches(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// ---------------------------------------------------------------- fixture

struct CompoundFileTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_EQ(_baMemoryOpen(), 1);
        ASSERT_EQ(_baFileSystemOpen(), 1);
        ASSERT_EQ(_baStreamOpen(), 1);
        // Copied once the modules are open and before a mount, as the state that an unmount has to
        // bring back.
        defaults = *BaFileSystemGet();
        archive = dir.host("archive.rem");
    }
    void TearDown() override {
        // Comes first, while the stream module is still open. It gives 1 when the test has already
        // unmounted.
        EXPECT_EQ(BaCompoundFileUnmount(), 1);
        _baStreamClose();
        BaFileSystemSetDefaults();
    }

    // A comparison of bytes covers the context, the reserved words and the function pointers
    // together.
    static bool sameTable(const BaFileSystem& a, const BaFileSystem& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    // The whole stream read through the table, or "<null>" when Open fails.
    static std::string readAll(const char* name) {
        BaFileSystem* fs = BaFileSystemGet();
        BaFileHandle h = fs->Open(fs, name, baFILEREAD, baFILEBINARY);
        // A marker that differs from the empty text lets a test tell a missing stream from an
        // empty one.
        if (!h) return "<null>";
        std::string s;
        // Smaller than the larger streams on purpose, so they take several reads: 5000 bytes come
        // as seven times 700, then 100, then 0, which ends the loop.
        char buffer[700];
        uint32_t n;
        while ((n = fs->Read(h, buffer, sizeof buffer)) > 0) s.append(buffer, n);
        // A stream left open could not be opened a second time, and these tests read the same one
        // again.
        EXPECT_EQ(fs->Close(h), 1);
        return s;
    }

    static BaFileHandle open(const char* name, int32_t access) {
        BaFileSystem* fs = BaFileSystemGet();
        // The form is passed because the table's signature asks for it; the mounted file system
        // ignores it.
        return fs->Open(fs, name, access, baFILETEXT);
    }

    // Goes through the table as it is now, so a handle must be closed while its archive is still
    // mounted. After the unmount the handle would reach the default Close, which does not know it.
    static int close(BaFileHandle h) { return BaFileSystemGet()->Close(h); }

    // Every line ReadLine gives, with a buffer of the size.
    static std::vector<std::string> lines(const char* name, uint32_t size) {
        std::vector<std::string> all;
        BaFileHandle h = open(name, baFILEREAD);
        if (!h) return {"<null>"};
        // One byte more than ReadLine is told about. It keeps its 'x' as long as nothing is
        // written past the size.
        std::vector<char> buffer(size + 1, 'x');
        // The limit of 100 ends the loop should ReadLine ever give the same line again and again.
        for (int guard = 0; guard < 100 && BaFileSystemGet()->ReadLine(h, buffer.data(), size); ++guard)
            all.emplace_back(buffer.data());
        // Asks once more after the end. With a byte 26 this shows that the byte stayed unread,
        // because otherwise the text behind it would now come out.
        EXPECT_EQ(BaFileSystemGet()->ReadLine(h, buffer.data(), size), 0) << "the end stays the end";
        EXPECT_EQ(buffer[size], 'x') << "nothing written past the buffer";
        close(h);
        return all;
    }

    TempFolder dir;
    BaFileSystem defaults{};
    std::string archive;
};

// ---------------------------------------------------------------- mount

TEST_F(CompoundFileTest, MountReadUnmountAndMountAgain) {
    const std::string database = Pattern(300, 1);
    const std::string world = Pattern(5000, 2);
    ASSERT_TRUE(MakeArchive(archive, {{"database.ddb", database}, {"track.bsp", world}}));

    // The name as data and code write it: backslashes, another letter case.
    std::string windowsName = dir.path() + "\\ARCHIVE.Rem";
    // The second round shows that the first unmount let go of both the file and the table.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(BaCompoundFileMount(windowsName.c_str(), baCOMPOUNDFILEREAD), 1);
        EXPECT_EQ(BaCompoundFileIsMounted(), 1);
        const BaFileSystem* fs = BaFileSystemGet();
        // Mounting replaces the reserved words along with the functions, and the context becomes
        // the archive.
        EXPECT_NE(fs->context, nullptr);
        EXPECT_NE(fs->Tell, nullptr);
        EXPECT_EQ(fs->reserved[0], nullptr);
        EXPECT_EQ(fs->reserved[1], nullptr);

        // Folders in the name are ignored, by either separator, with a drive.
        EXPECT_EQ(readAll("C:\\Kestova\\Data\\Tracks\\database.ddb"), database);
        EXPECT_EQ(readAll("models/track.bsp"), world);
        // The name reaches the archive in the case it was given, so it is the archive's own lookup
        // that ignores letter case.
        EXPECT_EQ(readAll("DATABASE.DDB"), database);
        EXPECT_EQ(readAll("missing.ddb"), "<null>");
        // Nothing follows the last separator, so the name looked up is empty.
        EXPECT_EQ(readAll("Tracks\\"), "<null>");

        // Streams over the archive, all or nothing as for loose files.
        BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, "tracks\\track.bsp");
        ASSERT_NE(stream, nullptr);
        std::string head(4000, '\0');
        EXPECT_EQ(BaStreamRead(stream, head.data(), 4000), 1);
        EXPECT_EQ(head, world.substr(0, 4000));
        EXPECT_EQ(BaStreamSkip(stream, 500), 1);
        // After 4000 bytes read and 500 skipped, 500 of the 5000 remain. A request for 501 must
        // fail as a whole rather than give a part.
        EXPECT_EQ(BaStreamRead(stream, head.data(), 501), 0);
        EXPECT_EQ(BaStreamClose(stream, nullptr), 1);

        // A read-only archive takes no writes.
        EXPECT_EQ(open("new.dat", baFILEWRITE), nullptr);
        EXPECT_EQ(open("database.ddb", baFILEAPPEND), nullptr);

        EXPECT_EQ(BaCompoundFileUnmount(), 1);
        EXPECT_EQ(BaCompoundFileIsMounted(), 0);
        EXPECT_TRUE(sameTable(*BaFileSystemGet(), defaults));
    }
    // The archive is released: anyone may open it again.
    HsStorage* st = HsStorageOpen(archive.c_str(), HS_STORAGE_READWRITE);
    // An open for writing succeeds only once the mount's exclusive hold is gone.
    EXPECT_NE(st, nullptr);
    HsStorageDiscard(st);
}

TEST_F(CompoundFileTest, FailedMountsLeaveTheTableAsItWas) {
    ASSERT_TRUE(MakeArchive(archive, {{"database.ddb", "db"}}));
    ASSERT_TRUE(dir.makeFile("plain.txt", "not an archive"));
    ASSERT_TRUE(dir.makeFolder("folder.rem"));

    // Mark the table so that any change shows.
    BaFileSystemGet()->reserved[1] = &defaults;
    // Taken with the mark in place, so the comparisons below must use this copy and not the
    // fixture's defaults.
    const BaFileSystem before = *BaFileSystemGet();

    // The unknown modes are refused before the name is looked at. The name of 5000 letters is
    // longer than the 4096-byte buffer for the host path. Creating needs an existing folder and
    // cannot replace a folder with a file.
    const struct {
        std::string name;
        int32_t mode;
    } cases[] = {
        {archive, 0},
        {archive, 4},
        {archive, -1},
        {dir.host("missing.rem"), baCOMPOUNDFILEREAD},
        {dir.host("missing.rem"), baCOMPOUNDFILEREADWRITE},
        {dir.host("plain.txt"), baCOMPOUNDFILEREAD},
        {dir.host("folder.rem"), baCOMPOUNDFILEREAD},
        {dir.host("folder.rem"), baCOMPOUNDFILECREATE},
        {dir.host("no folder/new.rem"), baCOMPOUNDFILECREATE},
        {"", baCOMPOUNDFILEREAD},
        {dir.path() + "/" + std::string(5000, 'n') + ".rem", baCOMPOUNDFILECREATE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BaCompoundFileMount(c.name.c_str(), c.mode), 0) << c.name << " mode " << c.mode;
        EXPECT_TRUE(sameTable(*BaFileSystemGet(), before)) << c.name;
        EXPECT_EQ(BaCompoundFileIsMounted(), 0);
    }
    // Stands apart from the table of cases because a std::string cannot hold a null name.
    EXPECT_EQ(BaCompoundFileMount(nullptr, baCOMPOUNDFILEREAD), 0);
    // The refused creation did not make the missing folder on its way.
    EXPECT_FALSE(dir.exists("no folder"));

    // Held by another: refused, in every mode.
    HsStorage* holder = HsStorageOpen(archive.c_str(), HS_STORAGE_READ);
    // Held for reading, which still shuts out a second reader, as the loop below expects.
    ASSERT_NE(holder, nullptr);
    for (int32_t mode : {baCOMPOUNDFILEREAD, baCOMPOUNDFILEREADWRITE, baCOMPOUNDFILECREATE})
        EXPECT_EQ(BaCompoundFileMount(archive.c_str(), mode), 0) << mode;
    EXPECT_TRUE(sameTable(*BaFileSystemGet(), before));
    // The holder has to go before ArchiveStreams can open the file.
    HsStorageDiscard(holder);
    EXPECT_EQ(ArchiveStreams(archive).size(), 1u) << "the held archive was left alone";

    // Unmounting with nothing mounted changes nothing.
    EXPECT_EQ(BaCompoundFileUnmount(), 1);
    // Compared with the marked copy, not the defaults: with nothing mounted the unmount returns
    // early and does not reset the table, so the mark survives.
    EXPECT_TRUE(sameTable(*BaFileSystemGet(), before));
}

TEST_F(CompoundFileTest, ASecondMountIsRefusedAndTheFirstGoesOn) {
    const std::string other = dir.host("other.rem");
    ASSERT_TRUE(MakeArchive(archive, {{"first.txt", "first"}}));
    ASSERT_TRUE(MakeArchive(other, {{"second.txt", "second"}}));

    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD), 1);
    const BaFileSystem mounted = *BaFileSystemGet();
    // Refused because one archive is already mounted, before the other file is opened. That is why
    // the other mounts without trouble further down.
    EXPECT_EQ(BaCompoundFileMount(other.c_str(), baCOMPOUNDFILEREAD), 0);
    EXPECT_TRUE(sameTable(*BaFileSystemGet(), mounted));
    EXPECT_EQ(readAll("first.txt"), "first");
    EXPECT_EQ(BaCompoundFileUnmount(), 1);

    // The other archive was never taken.
    ASSERT_EQ(BaCompoundFileMount(other.c_str(), baCOMPOUNDFILEREAD), 1);
    EXPECT_EQ(readAll("second.txt"), "second");
}

TEST_F(CompoundFileTest, ACopyOfTheTableKeptPastTheUnmountFailsCleanly) {
    ASSERT_TRUE(MakeArchive(archive, {{"a.txt", "a"}, {"b.txt", "b"}}));
    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD), 1);
    // The copy keeps the old archive as its context. Its functions compare that word with the
    // archive mounted now, which is none after the unmount, and so never use the released one.
    BaFileSystem kept = *BaFileSystemGet();
    BaFileFind find;
    ASSERT_EQ(kept.FindFirst(&kept, &find, "*.txt"), 1);
    ASSERT_EQ(BaCompoundFileUnmount(), 1);

    EXPECT_EQ(kept.Open(&kept, "a.txt", baFILEREAD, baFILEBINARY), nullptr);
    EXPECT_EQ(kept.FindNext(&find), 0) << "the enumeration's archive is gone";
    // The enumeration has its own memory, apart from the archive, so it can and must still be
    // freed after the unmount.
    EXPECT_EQ(kept.FindClose(&find), 1);
    BaFileFind again;
    // Fails before an enumeration is allocated, so this record needs no close.
    EXPECT_EQ(kept.FindFirst(&kept, &again, "*"), 0);
}

// ---------------------------------------------------------------- writing

TEST_F(CompoundFileTest, ReadWriteModeReplacesAppendsAndCreatesStreams) {
    ASSERT_TRUE(MakeArchive(archive, {{"scores.dat", Pattern(100, 1)}, {"ghost.dat", "0123"}, {"keep.bin", "keep"}}));
    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREADWRITE), 1);

    // 6000 bytes over a stream of 100, so the replacement has to grow it.
    const std::string scores = Pattern(6000, 3);
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, "misc\\scores.dat");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(BaStreamWrite(stream, scores.data(), uint32_t(scores.size())), 1);
    EXPECT_EQ(BaStreamClose(stream, nullptr), 1);

    // The append starts at the end, so "0123" and "4567" become "01234567".
    stream = BaStreamOpen(baSTREAMFILENAME, baFILEAPPEND, "ghost.dat");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(BaStreamWrite(stream, "4567", 4), 1);
    EXPECT_EQ(BaStreamClose(stream, nullptr), 1);

    EXPECT_EQ(open("missing.dat", baFILEAPPEND), nullptr) << "append does not create";
    BaFileHandle fresh = open("fresh.dat", baFILEWRITE);
    ASSERT_NE(fresh, nullptr);
    // The stream is still held by the handle just created; a second open gets nothing until that
    // is closed.
    EXPECT_EQ(open("fresh.dat", baFILEREAD), nullptr) << "a stream open once at a time";
    EXPECT_EQ(BaFileSystemGet()->Write(fresh, "new", 3), 3u);
    EXPECT_EQ(close(fresh), 1);
    BaFileHandle named = open("bad:name", baFILEWRITE);  // the part after the colon is the name
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(close(named), 1);
    EXPECT_EQ(readAll("name"), "");
    // Forty letters are more than an element's name can have, so no stream is made.
    EXPECT_EQ(open(std::string(40, 'l').c_str(), baFILEWRITE), nullptr);

    EXPECT_EQ(readAll("scores.dat"), scores) << "the archive reads its own changes before the unmount";
    EXPECT_EQ(BaCompoundFileUnmount(), 1);

    // In the archive's order, shorter names first and then by text, and not in the order of
    // creation: four letters, eight, twice nine, then ten.
    const std::vector<NamedText> expected = {
        {"name", ""}, {"keep.bin", "keep"}, {"fresh.dat", "new"}, {"ghost.dat", "01234567"}, {"scores.dat", scores}};
    std::vector<NamedText> got = ArchiveStreams(archive);
    // Stops here on a wrong count, since the loop indexes both lists by the same number.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_TRUE(got[i].bytes == expected[i].bytes) << got[i].name;
    }
}

TEST_F(CompoundFileTest, CreateModeReplacesWhateverFileHadTheName) {
    ASSERT_TRUE(MakeArchive(archive, {{"old.dat", "old"}}));
    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILECREATE), 1);
    BaFileFind find;
    // A search that finds nothing frees itself, so no FindClose follows.
    EXPECT_EQ(BaFileSystemGet()->FindFirst(BaFileSystemGet(), &find, "*"), 0) << "a new archive is empty";
    EXPECT_EQ(readAll("old.dat"), "<null>");
    BaFileHandle h = open("new.dat", baFILEWRITE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(BaFileSystemGet()->Write(h, "new", 3), 3u);
    EXPECT_EQ(close(h), 1);
    EXPECT_EQ(BaCompoundFileUnmount(), 1);

    std::vector<NamedText> got = ArchiveStreams(archive);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "new.dat");
    EXPECT_EQ(got[0].bytes, "new");

    // Over a file that is no archive, and where there was none.
    ASSERT_TRUE(dir.makeFile("junk.loc", "junk"));
    for (const char* name : {"junk.loc", "fresh.loc"}) {
        ASSERT_EQ(BaCompoundFileMount(dir.host(name).c_str(), baCOMPOUNDFILECREATE), 1) << name;
        // Nothing was written, yet the unmount must still leave a valid archive with no elements,
        // in place of the junk or as a new file.
        EXPECT_EQ(BaCompoundFileUnmount(), 1);
        HsStorage* st = HsStorageOpen(dir.host(name).c_str(), HS_STORAGE_READ);
        ASSERT_NE(st, nullptr) << name;
        EXPECT_EQ(HsStorageElementCount(st), 0);
        HsStorageDiscard(st);
    }
}

// ---------------------------------------------------------------- lines

TEST_F(CompoundFileTest, ReadLineSkipsEmptyLinesAndStopsAtByte26) {
    // In "a", CR, CR, LF, "b" the first CR ends the line; the byte after it is no LF, so it is put
    // back, and the next call skips it with the LF. A buffer of four takes three characters, so
    // "abcdefg" comes as "abc", "def" and "g", and "abc" stops just before its CR without an empty
    // line following. A buffer of one has no room for text and gives nothing. The byte 0xFF is
    // read as 255, so it is not mistaken for the end.
    const struct {
        const char* what;
        std::string text;
        uint32_t size;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR CR LF", "a\r\r\nb", 64, {"a", "b"}},
        {"CR LF", "one\r\ntwo\r\n", 64, {"one", "two"}},
        {"LF", "one\ntwo\n", 64, {"one", "two"}},
        {"lone CR", "one\rtwo", 64, {"one", "two"}},
        {"CR at the end", "one\r", 64, {"one"}},
        {"empty lines", "\r\n\r\n\n\rx\r\n\r\n", 64, {"x"}},
        {"byte 26", std::string("one\r\ntw\x1a" "o\r\nthree", 17), 64, {"one", "tw"}},
        {"byte 26 after a CR", std::string("one\r\x1atwo", 8), 64, {"one"}},
        {"byte 26 first", std::string("\x1a" "abc", 4), 64, {}},
        {"empty stream", "", 64, {}},
        {"only line ends", "\r\n\r\n", 64, {}},
        {"line longer than the buffer", "abcdefg\r\nhi", 4, {"abc", "def", "g", "hi"}},
        {"buffer full at a CR", "abc\r\nd", 4, {"abc", "d"}},
        {"buffer of two", "ab\r\nc", 2, {"a", "b", "c"}},
        {"buffer of one", "abc", 1, {}},
        {"8-bit text", "donn\xe9" "es\r\n\xff", 64, {"donn\xe9" "es", "\xff"}},
    };
    std::vector<NamedText> streams;
    // Each text becomes a stream of its own in one archive, named case0, case1 and so on, so a
    // single mount serves them all.
    for (size_t i = 0; i < std::size(cases); ++i) streams.push_back({"case" + std::to_string(i), cases[i].text});
    ASSERT_TRUE(MakeArchive(archive, streams));
    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD), 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines(streams[i].name.c_str(), cases[i].size), cases[i].lines) << cases[i].what;
}

TEST_F(CompoundFileTest, WriteLineEndsEveryLineWithCrLfAndReadsBack) {
    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILECREATE), 1);
    BaFileHandle h = open("notes.txt", baFILEWRITE);
    ASSERT_NE(h, nullptr);
    BaFileSystem* fs = BaFileSystemGet();
    EXPECT_EQ(fs->WriteLine(h, "first\nsecond"), 1);
    EXPECT_EQ(fs->WriteLine(h, ""), 1);
    EXPECT_EQ(fs->WriteLine(h, "third\r\n"), 1);  // a caller's own line end
    EXPECT_EQ(fs->WriteLine(h, "\n"), 1);
    EXPECT_EQ(fs->WriteLine(h, nullptr), 0);
    EXPECT_EQ(fs->WriteLine(nullptr, "x"), 0);
    EXPECT_EQ(close(h), 1);

    // WriteLine ends each piece between LFs with CR LF. "third\r\n" splits into "third\r" and an
    // empty piece, which gives CR CR LF and then CR LF. A lone "\n" is two empty pieces and so
    // gives two line ends.
    EXPECT_EQ(readAll("notes.txt"), "first\r\nsecond\r\n\r\nthird\r\r\n\r\n\r\n\r\n");
    // Reading skips line ends before a line, so the empty lines and the doubled CR disappear and
    // three lines remain.
    EXPECT_EQ(lines("notes.txt", 64), (std::vector<std::string>{"first", "second", "third"}));

    // A read-only stream takes no lines.
    h = open("notes.txt", baFILEREAD);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fs->WriteLine(h, "more"), 0);
    EXPECT_EQ(close(h), 1);
}

TEST_F(CompoundFileTest, EndOfFileAndSeekWorkOnThePosition) {
    ASSERT_TRUE(MakeArchive(archive, {{"empty", ""}, {"abc", "abc"}}));
    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD), 1);
    BaFileSystem* fs = BaFileSystemGet();

    BaFileHandle empty = open("empty", baFILEREAD);
    ASSERT_NE(empty, nullptr);
    // The position is compared with the size, here 0 with 0, so no failed read is needed first.
    EXPECT_EQ(fs->EndOfFile(empty), 1) << "an empty stream is at its end at once";
    EXPECT_EQ(close(empty), 1);

    BaFileHandle h = open("abc", baFILEREAD);
    ASSERT_NE(h, nullptr);
    char c;
    EXPECT_EQ(fs->EndOfFile(h), 0);
    EXPECT_EQ(fs->EndOfFile(h), 0) << "asking does not move";
    // One before the end is position 2, the 'c'; reading it moves to 3, which is the end.
    EXPECT_EQ(fs->Seek(h, baSEEKEND, -1), 1);
    EXPECT_EQ(fs->Read(h, &c, 1), 1u);
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(fs->EndOfFile(h), 1);
    EXPECT_EQ(fs->Seek(h, baSEEKSTART, 1), 1);
    // From position 1 one step on, to 2, so the same 'c' is read by another way.
    EXPECT_EQ(fs->Seek(h, baSEEKCURRENT, 1), 1);
    EXPECT_EQ(fs->Read(h, &c, 1), 1u);
    EXPECT_EQ(c, 'c');
    // From position 3 this would lead to -1.
    EXPECT_EQ(fs->Seek(h, baSEEKCURRENT, -4), 0) << "before the start";
    // The origins 0 and 4 are not among the three known ones and are refused before the stream is
    // moved.
    EXPECT_EQ(fs->Seek(h, 0, 0), 0);
    EXPECT_EQ(fs->Seek(h, 4, 0), 0);
    // A position past the three bytes is accepted. EndOfFile then reports the end and a read gives
    // nothing.
    EXPECT_EQ(fs->Seek(h, baSEEKSTART, 10), 1);
    EXPECT_EQ(fs->EndOfFile(h), 1) << "past the end is the end";
    EXPECT_EQ(fs->Read(h, &c, 1), 0u);
    EXPECT_EQ(close(h), 1);

    // A null handle gives -1, so it can be told from 0, which means more to read.
    EXPECT_EQ(fs->EndOfFile(nullptr), -1);
    EXPECT_EQ(fs->Seek(nullptr, baSEEKSTART, 0), 0);
    EXPECT_EQ(fs->Read(nullptr, &c, 1), 0u);
    EXPECT_EQ(fs->Write(nullptr, &c, 1), 0u);
    EXPECT_EQ(close(nullptr), 0);
}

// ---------------------------------------------------------------- find

TEST_F(CompoundFileTest, FindListsTheMatchingTopLevelElements) {
    // Upper and lower case are mixed to show that matching ignores case while the names come back
    // as stored. The long name has 31 characters, the most this format allows.
    ASSERT_TRUE(MakeArchive(archive, {{"database.ddb", "d"},
                                      {"Tex0.dic", "0"},
                                      {"TEX1.DIC", "1"},
                                      {"tex10.dic", "10"},
                                      {"track.bsp", "t"},
                                      {std::string(27, 'L') + ".dic", "long"}}));
    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD), 1);
    BaFileSystem* fs = BaFileSystemGet();

    auto found = [&](const char* pattern) {
        std::vector<std::string> names;
        BaFileFind find;
        // Fills the record with rubbish first, so the search works only if FindFirst clears it
        // itself.
        std::memset(&find, 0x55, sizeof find);
        if (!fs->FindFirst(fs, &find, pattern)) return names;
        do {
            EXPECT_EQ(find.kind, baFINDFILE) << find.name;
            EXPECT_LT(std::strlen(find.name), sizeof find.name);
            names.emplace_back(find.name);
        } while (fs->FindNext(&find) && names.size() < 20);
        // The enumeration stays at its last index, so asking again after the end neither starts
        // over nor fails differently.
        EXPECT_EQ(fs->FindNext(&find), 0) << "the end stays the end";
        EXPECT_EQ(fs->FindClose(&find), 1);
        return names;
    };
    using Names = std::vector<std::string>;
    // In the archive's order: shorter names first, then by upper-cased text.
    EXPECT_EQ(found("*.dic"), (Names{"Tex0.dic", "TEX1.DIC", "tex10.dic", std::string(27, 'L') + ".dic"}));
    EXPECT_EQ(found("tex?.*"), (Names{"Tex0.dic", "TEX1.DIC"}));
    EXPECT_EQ(found("data\\DATABASE.DDB"), Names{"database.ddb"});
    EXPECT_EQ(found("*.*").size(), 6u);
    // The extension becomes "BS" and a space, which differs from "BSP" in its last character.
    EXPECT_EQ(found("*.bs"), Names{});
    EXPECT_EQ(found("x*"), Names{});

    BaFileFind find;
    // The record is cleared before the pattern is checked, so even this failed call leaves it fit
    // for FindNext and FindClose.
    EXPECT_EQ(fs->FindFirst(fs, &find, nullptr), 0);
    EXPECT_EQ(fs->FindFirst(fs, nullptr, "*"), 0);
    EXPECT_EQ(fs->FindNext(nullptr), 0);
    EXPECT_EQ(fs->FindClose(nullptr), 0);
}

TEST_F(CompoundFileTest, FindCloseIsSafeAfterAFindThatFoundNothing) {
    ASSERT_TRUE(MakeArchive(archive, {{"database.ddb", "d"}}));
    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD), 1);
    BaFileSystem* fs = BaFileSystemGet();

    BaFileFind find;
    ASSERT_EQ(fs->FindFirst(fs, &find, "*.rem"), 0);
    // The search ended itself; closing it again must not touch what it freed.
    EXPECT_EQ(fs->FindNext(&find), 0);
    // FindClose sets the enumeration in the record to null before it frees the memory, so a
    // repeated call has nothing left to free and still gives 1.
    EXPECT_EQ(fs->FindClose(&find), 1);
    EXPECT_EQ(fs->FindClose(&find), 1);

    ASSERT_EQ(fs->FindFirst(fs, &find, "*"), 1);
    EXPECT_EQ(fs->FindClose(&find), 1);
    EXPECT_EQ(fs->FindClose(&find), 1) << "a second close of a found search too";
    // With the enumeration gone, FindNext finds nothing instead of reading freed memory.
    EXPECT_EQ(fs->FindNext(&find), 0);
}

}  // namespace

namespace {

// A writer that failed part way unmounts without committing: the archive
// keeps what it held when it was mounted, and the table is the defaults.
TEST_F(CompoundFileTest, ADiscardingUnmountWritesNoneOfTheChanges) {
    ASSERT_TRUE(MakeArchive(archive, {{"ghost.dat", "old ghost"}}));
    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREADWRITE), 1);
    // The folder is ignored, so this replaces the "ghost.dat" of the mounted archive, though not
    // yet in the file.
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, "tracks\\ghost.dat");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(BaStreamWrite(stream, "half", 4), 1);
    // Closing the stream does not commit it: the half-written text stays with the mounted archive
    // until that is unmounted or discarded.
    EXPECT_EQ(BaStreamClose(stream, nullptr), 1);
    stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, "other.dat");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(BaStreamClose(stream, nullptr), 1);
    BaCompoundFileUnmountDiscard();
    EXPECT_EQ(BaCompoundFileIsMounted(), 0);
    EXPECT_TRUE(sameTable(*BaFileSystemGet(), defaults));
    const std::vector<NamedText> streams = ArchiveStreams(archive);
    // One stream means that "other.dat", created during the mount, did not reach the file either.
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].bytes, "old ghost");
    // Released: it mounts again, and a discard with nothing mounted is harmless.
    BaCompoundFileUnmountDiscard();
    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREADWRITE), 1);
    EXPECT_EQ(BaCompoundFileUnmount(), 1);
}

}  // namespace
