// Mounted archives against the files themselves: damaged archives refused
// at the mount, and archives changed through the file system still read by
// the outside tools (libgsf's gsf, Python's olefile).
#include "engine/storage/compoundfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/storage/testing/archive_testing.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/temp_folder.h"

namespace {

using cf_testing::MakeArchive;
using cf_testing::NamedText;
using cf_testing::Pattern;
using cf_testing::ReadHostFile;
using cf_testing::WriteHostFile;

// Reads four bytes as a little-endian number. Each byte goes through uint8_t first, since a plain
// char of 0x80 or more may be negative and would spill ones into the higher bytes. The bytes 34 12
// 00 00 give 0x1234. Nothing checks that at + 3 lies inside the text.
uint32_t get32(const std::string& b, size_t at) {
    auto u = [&](size_t i) { return uint32_t(uint8_t(b[at + i])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

// The reverse of get32: writes v low byte first over four bytes that must already exist, as the
// text is not grown. 0x00FFFFFF is stored as FF FF FF 00.
void put32(std::string& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}

// Keeps a temporary folder and the engine modules that a mount needs. The file-system table and
// the mounted archive are shared by the whole process, so each test has to leave both as it found
// them.
struct CompoundFileArchiveTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_EQ(_baMemoryOpen(), 1);
        ASSERT_EQ(_baFileSystemOpen(), 1);
        ASSERT_EQ(_baStreamOpen(), 1);
    }
    void TearDown() override {
        // Gives 1 with nothing mounted too, so it suits tests that have already unmounted. For an
        // archive still mounted it also checks that its changes could be written.
        EXPECT_EQ(BaCompoundFileUnmount(), 1);
        _baStreamClose();
        // An unmount with nothing mounted returns before it touches the table, so a marker left
        // there by a test that stopped early is removed here.
        BaFileSystemSetDefaults();
    }

    // Returns void because ASSERT_NE leaves the function with a plain return. A failed open
    // therefore ends this helper, not the test that called it. The stream is closed here, as it
    // must be before the unmount.
    static void writeStream(const char* name, int32_t access, const std::string& bytes) {
        BaStream* stream = BaStreamOpen(baSTREAMFILENAME, access, name);
        ASSERT_NE(stream, nullptr) << name;
        if (!bytes.empty()) {
            EXPECT_EQ(BaStreamWrite(stream, bytes.data(), uint32_t(bytes.size())), 1) << name;
        }
        EXPECT_EQ(BaStreamClose(stream, nullptr), 1);
    }

    // As a member it outlives TearDown, whose unmount may still write an archive into the folder.
    TempFolder dir;
};

// A version 3 archive of a small (mini) stream and a large one, damaged in
// the ways a bad download or a bad disk does.
TEST_F(CompoundFileArchiveTest, DamagedArchivesAreRefusedByTheMount) {
    const std::string good = dir.host("good.rem");
    ASSERT_TRUE(MakeArchive(good, {{"small", Pattern(100, 1)}, {"large", Pattern(5000, 2)}}));
    const std::string bytes = ReadHostFile(good);
    // The offsets below count in sectors of 512 bytes, so the file must be a whole number of them.
    ASSERT_EQ(bytes.size() % 512, 0u);

    // The header takes the first 512 bytes, so sector 0 starts at 512 and sector 3 at 2048.
    auto sectorAt = [](uint32_t s) { return (size_t(s) + 1) * 512; };
    const size_t fat = sectorAt(get32(bytes, 76));
    const size_t directory = sectorAt(get32(bytes, 48));
    // Zero can stand for "not found", because a directory entry lies at 512 or later.
    size_t large = 0;  // the directory entry of "large"
    // Four entries of 128 bytes fill one 512-byte sector, so the search stays in the first
    // directory sector. Names are stored with two bytes a character; the explicit length 10 is
    // needed because the text contains zeros.
    for (size_t e = 0; e < 4; ++e)
        if (bytes.compare(directory + e * 128, 10, std::string("l\0a\0r\0g\0e\0", 10)) == 0) large = directory + e * 128;
    // Without this stop the damage would be written at offsets 116 and 120 of the header instead
    // of the entry.
    ASSERT_NE(large, 0u);
    const uint32_t start = get32(bytes, large + 116);

    // The functions capture nothing, so they convert to plain pointers and get the positions as
    // arguments. The two chain cases change the fat word of sector start + 2. The 5000 bytes need
    // ten sectors; when these are consecutive, that is the third, which then leads back to the
    // start or out of the file.
    const struct {
        const char* what;
        void (*damage)(std::string&, size_t fat, size_t large, uint32_t start);
    } cases[] = {
        {"empty file", [](std::string& b, size_t, size_t, uint32_t) { b.clear(); }},
        {"cut inside the header", [](std::string& b, size_t, size_t, uint32_t) { b.resize(300); }},
        {"cut inside the large stream", [](std::string& b, size_t, size_t, uint32_t) { b.resize(b.size() - 1024); }},
        {"bad signature", [](std::string& b, size_t, size_t, uint32_t) { b[0] = 'X'; }},
        {"stream chain loops",
         [](std::string& b, size_t fat, size_t, uint32_t start) { put32(b, fat + 4 * (start + 2), start); }},
        {"stream sector out of range",
         [](std::string& b, size_t fat, size_t, uint32_t start) { put32(b, fat + 4 * (start + 2), 0x00FFFFFF); }},
        {"stream start out of range",
         [](std::string& b, size_t, size_t large, uint32_t) { put32(b, large + 116, 0x00FFFFFF); }},
        {"stream larger than the file",
         [](std::string& b, size_t, size_t large, uint32_t) { put32(b, large + 120, 1u << 30); }},
    };

    const std::string damaged = dir.host("damaged.rem");
    static int marker;  // any change to the table shows
    // Installing a file system writes null to both reserved words, so the marker would be lost
    // even if a failed mount put the functions back afterwards.
    BaFileSystemGet()->reserved[1] = &marker;
    const BaFileSystem before = *BaFileSystemGet();
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so that one fault cannot hide behind the one before it.
        std::string b = bytes;
        c.damage(b, fat, large, start);
        ASSERT_TRUE(WriteHostFile(damaged, b));
        // Create mode is left out, since it replaces the file whatever it holds.
        for (int32_t mode : {baCOMPOUNDFILEREAD, baCOMPOUNDFILEREADWRITE}) {
            EXPECT_EQ(BaCompoundFileMount(damaged.c_str(), mode), 0) << c.what << ", mode " << mode;
            EXPECT_EQ(std::memcmp(BaFileSystemGet(), &before, sizeof before), 0) << c.what;
            EXPECT_EQ(BaCompoundFileIsMounted(), 0);
        }
        EXPECT_EQ(ReadHostFile(damaged), b) << c.what << ": a refused archive is left as it was";
    }
    // The undamaged archive mounts.
    ASSERT_EQ(BaCompoundFileMount(good.c_str(), baCOMPOUNDFILEREAD), 1);
}

// The archive the game changed in place (high scores over an old table, a
// ghost appended, a new stream) is still an archive for the outside tools,
// with the streams the game wrote.
TEST_F(CompoundFileArchiveTest, AStreamReplacedInPlaceLeavesAnArchiveTheOutsideToolsRead) {
    const std::string gsfMissing = cf_testing::GsfMissing();
    const std::string oleMissing = cf_testing::OlefileMissing();
    // Either tool is enough to run the test. It is skipped when both are missing; otherwise the
    // missing one's half prints a note below.
    if (!gsfMissing.empty() && !oleMissing.empty()) GTEST_SKIP() << gsfMissing << "; " << oleMissing;

    const std::string archive = dir.host("track.loc");
    // The sizes lie on both sides of 4096 bytes, below which this format keeps a stream among the
    // small ones: keep.bin is exactly at the limit and fresh.dat, with 4095, just under it.
    ASSERT_TRUE(MakeArchive(archive, {{"scores.dat", Pattern(200, 1)},
                                      {"ghost.dat", Pattern(9000, 2)},
                                      {"keep.bin", Pattern(4096, 3)},
                                      {"shrink.dat", Pattern(20000, 4)}}));
    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREADWRITE), 1);
    const std::string scores = Pattern(7000, 5);  // a small stream becomes a large one
    const std::string shrunk = Pattern(300, 6);   // and a large one a small one
    const std::string tail = Pattern(50, 7);
    const std::string fresh = Pattern(4095, 8);
    writeStream("Tracks\\Alpine\\scores.dat", baFILEWRITE, scores);
    writeStream("shrink.dat", baFILEWRITE, shrunk);
    writeStream("ghost.dat", baFILEAPPEND, tail);
    writeStream("fresh.dat", baFILEWRITE, fresh);
    // The changes reach the file at the unmount, so the outside tools can look at it only after
    // this line.
    ASSERT_EQ(BaCompoundFileUnmount(), 1);

    const std::map<std::string, std::string> expected = {
        {"scores.dat", scores},
        {"shrink.dat", shrunk},
        {"ghost.dat", Pattern(9000, 2) + tail},
        {"keep.bin", Pattern(4096, 3)},
        {"fresh.dat", fresh},
    };

    if (gsfMissing.empty()) {
        std::string listing;
        ASSERT_EQ(cf_testing::Run("gsf list " + archive + " 2>&1", &listing), 0) << listing;
        std::map<std::string, uint64_t> sizes;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string x; words >> x;) w.push_back(x);
            // A stream's line starts with "f" and ends with its size and name. Other lines, such
            // as headings, are passed over.
            if (w.size() >= 3 && w[0] == "f") sizes[w.back()] = std::stoull(w[w.size() - 2]);
        }
        std::map<std::string, uint64_t> expectedSizes;
        for (const auto& [name, bytes] : expected) expectedSizes[name] = bytes.size();
        // Comparing whole maps also catches a stream that should not be there.
        EXPECT_EQ(sizes, expectedSizes) << listing;
        const std::string out = dir.host("gsf.out");
        for (const auto& [name, bytes] : expected) {
            // The command is built without quotes, so the folder and the stream names must hold no
            // spaces. The bytes go through a file to be compared exactly.
            ASSERT_EQ(cf_testing::Run("gsf cat " + archive + " " + name + " > " + out + " 2>/dev/null"), 0) << name;
            EXPECT_TRUE(ReadHostFile(out) == bytes) << "gsf cat " << name;
        }
    } else {
        std::printf("gsf check skipped: %s\n", gsfMissing.c_str());
    }

    if (oleMissing.empty()) {
        const std::string script = dir.host("check.py");
        // The script prints a line for each difference and "done" at the end, so an output of
        // exactly "done" means that names and bytes agree. A defect that olefile raises ends it
        // with an error status instead.
        ASSERT_TRUE(WriteHostFile(script,
                                  "import sys, olefile\n"
                                  "ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
                                  "want = sys.argv[2:]\n"
                                  "expected = {want[i]: open(want[i + 1], 'rb').read() for i in range(0, len(want), 2)}\n"
                                  "names = sorted('/'.join(e) for e in ole.listdir(streams=True, storages=False))\n"
                                  "if names != sorted(expected):\n"
                                  "    print('names', names)\n"
                                  "for name, data in expected.items():\n"
                                  "    got = ole.openstream(name).read()\n"
                                  "    if got != data:\n"
                                  "        print('bytes of', name, len(got), len(data))\n"
                                  "print('done')\n"));
        std::string command = std::string(cf_testing::kPython) + " " + script + " " + archive;
        int i = 0;
        for (const auto& [name, bytes] : expected) {
            const std::string file = dir.host("expected" + std::to_string(i++));
            ASSERT_TRUE(WriteHostFile(file, bytes));
            // Adds a pair of arguments, stream name then file of expected bytes, which the script
            // takes two at a time.
            command += " " + name + " " + file;
        }
        std::string out;
        EXPECT_EQ(cf_testing::Run(command + " 2>&1", &out), 0) << out;
        EXPECT_EQ(out, "done\n");
    } else {
        std::printf("olefile check skipped: %s\n", oleMissing.c_str());
    }
}

// An archive made by another program, with a folder inside: the folder is
// listed as a storage and its streams stay out of reach.
TEST_F(CompoundFileArchiveTest, AnArchiveMadeByGsfMountsWithItsStoragesAsFolders) {
    if (std::string why = cf_testing::GsfMissing(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(dir.makeFolder("src"));
    ASSERT_TRUE(dir.makeFolder("src/sounds"));
    ASSERT_TRUE(dir.makeFile("src/database.ddb", "database"));
    ASSERT_TRUE(dir.makeFile("src/sounds/horn.wav", "horn"));
    const std::string archive = dir.host("gsf.rem");
    std::string out;
    ASSERT_EQ(cf_testing::Run("gsf createole " + archive + " " + dir.host("src/database.ddb") + " " + dir.host("src/sounds") +
                      " 2>&1",
                  &out),
              0)
        << out;

    ASSERT_EQ(BaCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD), 1);
    BaFileSystem* fs = BaFileSystemGet();
    std::map<std::string, int32_t> kinds;
    BaFileFind find;
    // FindClose belongs inside the branch: a FindFirst that finds nothing has already ended its
    // search. "*.*" becomes eleven '?', so it also matches "sounds", which has no extension.
    if (fs->FindFirst(fs, &find, "*.*")) {
        do kinds[find.name] = find.kind;
        while (fs->FindNext(&find) && kinds.size() < 10);
        EXPECT_EQ(fs->FindClose(&find), 1);
    }
    EXPECT_EQ(kinds, (std::map<std::string, int32_t>{{"database.ddb", baFINDFILE}, {"sounds", baFINDFOLDER}}));

    // The folder part is cut off, so this looks for "horn.wav" at the top level, where there is
    // none.
    BaFileHandle h = fs->Open(fs, "sounds\\horn.wav", baFILEREAD, baFILEBINARY);
    EXPECT_EQ(h, nullptr) << "only top-level streams are opened";
    EXPECT_EQ(fs->Open(fs, "sounds", baFILEREAD, baFILEBINARY), nullptr) << "a storage is no stream";
    h = fs->Open(fs, "database.ddb", baFILEREAD, baFILEBINARY);
    ASSERT_NE(h, nullptr);
    char buffer[16] = {};
    // Eight of sixteen zeroed bytes are filled, which leaves the zero that ends the text for the
    // comparison below.
    EXPECT_EQ(fs->Read(h, buffer, sizeof buffer), 8u);
    EXPECT_STREQ(buffer, "database");
    EXPECT_EQ(fs->Close(h), 1);
}

}  // namespace
