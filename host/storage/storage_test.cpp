/*
 * Drives the compound-file storage API from outside: archives are written to a temporary folder,
 * reopened and compared byte for byte with an expected list held in memory. The tests run per
 * format version change the archive and that list side by side, then pass both to one checking
 * helper. The others pin down stream positions, refused writes, name matching, listing order and
 * null arguments. Each test that touches a file makes its own folder, so none depends on what
 * another left behind.
 */
#include "host/storage/storage.h"

#include "host/storage/testing/storage_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hs_testing::Bytes;
using hs_testing::Elements;
using hs_testing::MakeArchive;
using hs_testing::NamedBytes;
using hs_testing::Pattern;
using hs_testing::ReadStream;
using hs_testing::TempDir;

// Sizes around the mini-stream cutoff and the sector and mini-sector sizes.
const std::vector<size_t> kSizes = {0, 1, 63, 64, 65, 511, 512, 4095, 4096, 4097, 3 * 4096 + 5, 200000};

// Builds one stream per entry of kSizes, named after its size, so "s4096" holds 4096 bytes. Stream
// i is filled from seed + i, which lets a read that lands in another stream's data show up as a
// mismatch.
std::vector<NamedBytes> SizedStreams(uint32_t seed) {
    std::vector<NamedBytes> streams;
    for (size_t i = 0; i < kSizes.size(); ++i) {
        streams.push_back({"s" + std::to_string(kSizes[i]), Pattern(kSizes[i], seed + static_cast<uint32_t>(i))});
    }
    return streams;
}

// Opens the file afresh, so the check is of what reached the disk and not of an earlier handle's
// state. The count, together with finding each expected name, rules out extra streams as well as
// missing ones. A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectHolds(const std::string& path, const std::vector<NamedBytes>& streams) {
    HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READ);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(HsStorageElementCount(st), static_cast<int>(streams.size()));
    for (const NamedBytes& s : streams) {
        Bytes got;
        ASSERT_TRUE(ReadStream(st, s.name.c_str(), &got)) << s.name;
        EXPECT_EQ(got, s.bytes) << s.name;
    }
    HsStorageDiscard(st);
}

class StorageVersionTest : public ::testing::TestWithParam<int> {};

TEST_P(StorageVersionTest, StreamsOfEverySizeRoundTripAndMoveAcrossTheCutoff) {
    TempDir dir;
    const std::string path = dir.File("a.cfb");
    std::vector<NamedBytes> streams = SizedStreams(1);
    ASSERT_TRUE(MakeArchive(path, GetParam(), streams));

    HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READ);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(HsStorageVersion(st), GetParam());
    std::vector<HsElement> elements = Elements(st);
    ASSERT_EQ(elements.size(), streams.size());
    for (const HsElement& e : elements) {
        EXPECT_EQ(e.kind, HS_ELEMENT_STREAM);
        // The reported size must equal the number in the name: "s4096" gives "4096" on both sides.
        // This holds only before the edits below, which change sizes but keep the names.
        EXPECT_EQ(std::to_string(e.size), std::string(e.name).substr(1));
    }
    HsStorageDiscard(st);
    ExpectHolds(path, streams);

    // Small streams grow past the cutoff, large ones shrink below it, and
    // one stream is extended in place; the others are carried over.
    st = HsStorageOpen(path.c_str(), HS_STORAGE_READWRITE);
    ASSERT_NE(st, nullptr);
    for (NamedBytes& s : streams) {
        // s1 goes from 1 byte to 9000 and s200000 down to 100, so the two cross the 4096-byte
        // cutoff in opposite directions. HsStreamCreate on an existing name starts that stream
        // over, and s.bytes is replaced with it to keep the expected list in step.
        if (s.name == "s1" || s.name == "s200000") {
            s.bytes = Pattern(s.name == "s1" ? 9000 : 100, 77);
            HsStream* h = HsStreamCreate(st, s.name.c_str());
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(HsStreamWrite(h, s.bytes.data(), s.bytes.size()), s.bytes.size());
            HsStreamClose(h);
        } else if (s.name == "s4095") {
            HsStream* h = HsStreamOpen(st, s.name.c_str(), HS_STREAM_READWRITE);
            ASSERT_NE(h, nullptr);
            // The ten bytes go after the existing 4095, which makes 4105 and takes this stream
            // across the cutoff without recreating it.
            ASSERT_EQ(HsStreamSeek(h, 0, HS_SEEK_END), 1);
            Bytes more = Pattern(10, 5);
            EXPECT_EQ(HsStreamWrite(h, more.data(), more.size()), more.size());
            s.bytes.insert(s.bytes.end(), more.begin(), more.end());
            HsStreamClose(h);
        }
    }
    EXPECT_EQ(HsStorageClose(st), 1);
    ExpectHolds(path, streams);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.cfb"}) << "no temporary file is left behind";
}

// Keeps one stream open across a commit, with 3000 bytes written before it and 3000 after. The
// first part alone is below the 4096-byte cutoff and the total of 6000 is above it, so the stream
// also outgrows the mini-stream after having been committed.
TEST_P(StorageVersionTest, CommitWithStreamsOpenKeepsEveryStreamReadable) {
    TempDir dir;
    const std::string path = dir.File("a.cfb");
    std::vector<NamedBytes> streams = SizedStreams(2);
    ASSERT_TRUE(MakeArchive(path, GetParam(), streams));

    HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READWRITE);
    ASSERT_NE(st, nullptr);
    HsStream* log = HsStreamCreate(st, "log");
    ASSERT_NE(log, nullptr);
    Bytes first = Pattern(3000, 9);
    Bytes second = Pattern(3000, 10);
    ASSERT_EQ(HsStreamWrite(log, first.data(), first.size()), first.size());
    ASSERT_EQ(HsStorageCommit(st), 1);
    // After the commit the streams live at new places in a new file: the
    // open stream goes on, the others read from where the commit put them.
    ASSERT_EQ(HsStreamWrite(log, second.data(), second.size()), second.size());
    // These reads run while log is open with uncommitted data, which must not disturb what the
    // other streams return.
    for (const NamedBytes& s : streams) {
        Bytes got;
        ASSERT_TRUE(ReadStream(st, s.name.c_str(), &got)) << s.name;
        EXPECT_EQ(got, s.bytes) << s.name;
    }
    EXPECT_EQ(HsStreamClose(log), 1);
    EXPECT_EQ(HsStorageClose(st), 1);

    first.insert(first.end(), second.begin(), second.end());
    streams.push_back({"log", first});
    ExpectHolds(path, streams);
}

// The name generator makes the test names end in v3 and v4 instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Versions, StorageVersionTest, ::testing::Values(3, 4),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST(StorageStream, SeekTellSizeAndWritesInPieces) {
    TempDir dir;
    HsStorage* st = HsStorageCreate(dir.File("a.cfb").c_str(), 3);
    ASSERT_NE(st, nullptr);
    HsStream* h = HsStreamCreate(st, "data");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HsStreamSize(h), 0u);
    EXPECT_EQ(HsStreamWrite(h, "abc", 0), 0u) << "nothing to write";
    EXPECT_EQ(HsStreamWrite(h, "hello", 5), 5u);
    EXPECT_EQ(HsStreamTell(h), 5u);

    // A write past the end leaves zeros in the gap.
    ASSERT_EQ(HsStreamSeek(h, 3, HS_SEEK_END), 1);
    EXPECT_EQ(HsStreamWrite(h, "xy", 2), 2u);
    EXPECT_EQ(HsStreamSize(h), 10u);

    struct SeekCase {
        int64_t offset;
        int origin;
        int result;
        uint64_t position;
    };
    // The rows run in order on the 10-byte stream, each from where the one before left off: 2,
    // then 2 + 3 = 5, then 5 - 1 = 4. A refused seek returns 0 and keeps the position, as with -11
    // from the end, which would be -1. Going past the end is allowed: 10 + 20 = 30.
    const SeekCase cases[] = {
        {2, HS_SEEK_START, 1, 2},     {3, HS_SEEK_CURRENT, 1, 5}, {-1, HS_SEEK_CURRENT, 1, 4},
        {-10, HS_SEEK_END, 1, 0},     {-11, HS_SEEK_END, 0, 0},   {-1, HS_SEEK_START, 0, 0},
        {20, HS_SEEK_END, 1, 30},     {0, 7, 0, 30},              {INT64_MIN, HS_SEEK_CURRENT, 0, 30},
    };
    for (const SeekCase& c : cases) {
        EXPECT_EQ(HsStreamSeek(h, c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
        EXPECT_EQ(HsStreamTell(h), c.position) << c.offset << " from " << c.origin;
    }
    char b[16];
    EXPECT_EQ(HsStreamRead(h, b, sizeof b), 0u) << "past the end";
    ASSERT_EQ(HsStreamSeek(h, 1, HS_SEEK_START), 1);
    // The earlier seek to 30 did not lengthen the stream: from position 1 only 9 of the 10 bytes
    // remain, although 16 are asked for.
    ASSERT_EQ(HsStreamRead(h, b, sizeof b), 9u);
    // The length is given because the zeros would otherwise end the literal after "ello".
    EXPECT_EQ(std::string(b, 9), std::string("ello\0\0\0xy", 9));
    EXPECT_EQ(HsStreamRead(h, b, sizeof b), 0u);
    HsStreamClose(h);
    EXPECT_EQ(HsStorageClose(st), 1);
}

TEST(StorageStream, ReadOnlyArchiveAndReadOnlyStreamRefuseWriting) {
    TempDir dir;
    const std::string path = dir.File("a.cfb");
    ASSERT_TRUE(MakeArchive(path, 3, {{"one", Pattern(100, 1)}}));
    const Bytes before = hs_testing::ReadFile(path);

    HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READ);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(HsStreamCreate(st, "two"), nullptr);
    EXPECT_EQ(HsStreamCreate(st, "one"), nullptr);
    EXPECT_EQ(HsStreamOpen(st, "one", HS_STREAM_READWRITE), nullptr);
    HsStream* h = HsStreamOpen(st, "one", HS_STREAM_READ);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HsStreamWrite(h, "x", 1), 0u);
    EXPECT_EQ(HsStreamOpen(st, "one", HS_STREAM_READ), nullptr) << "a stream is open once at a time";
    HsStreamClose(h);
    EXPECT_EQ(HsStorageClose(st), 1);
    EXPECT_EQ(hs_testing::ReadFile(path), before);

    st = HsStorageOpen(path.c_str(), HS_STORAGE_READWRITE);
    ASSERT_NE(st, nullptr);
    h = HsStreamOpen(st, "one", HS_STREAM_READ);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HsStreamWrite(h, "x", 1), 0u);
    EXPECT_EQ(HsStreamCreate(st, "one"), nullptr) << "an open stream is not replaced under its reader";
    EXPECT_EQ(HsStreamOpen(st, "missing", HS_STREAM_READ), nullptr);
    // h is still open at this point and must not be used after the call.
    EXPECT_EQ(HsStorageClose(st), 1) << "closing the archive closes its streams";
    EXPECT_EQ(hs_testing::ReadFile(path), before) << "nothing changed, nothing written";
}

// Names are Windows-1252 bytes, so letters outside ASCII have case pairs of their own: \xE9 and
// \xC9 are é and É, \x8C and \x9C are Œ and œ, \xFF and \x9F are ÿ and Ÿ.
TEST(StorageNames, LettersCaseAndWindows1252) {
    TempDir dir;
    HsStorage* st = HsStorageCreate(dir.File("a.cfb").c_str(), 3);
    ASSERT_NE(st, nullptr);
    // The literal is split after \xE9 because a hex escape takes in every hex digit that follows,
    // and the e of "es" is one. Each stream stores its own name, which later tells a lookup which
    // stream it reached.
    for (const char* name : {"Donn\xE9" "es", "\x8Cuvre", "\x80uro", "track.bsp", "\xFFmax"}) {
        HsStream* h = HsStreamCreate(st, name);
        ASSERT_NE(h, nullptr) << name;
        HsStreamWrite(h, name, std::string(name).size());
        HsStreamClose(h);
    }
    struct Lookup {
        const char* name;
        const char* holds;  // null when nothing is found
    };
    // Case is ignored but accents are not, so "donnees" finds nothing, and neither does
    // "track.bs", which is only the start of a name.
    const Lookup lookups[] = {
        {"DONN\xC9" "ES", "Donn\xE9" "es"},
        {"donn\xE9" "es", "Donn\xE9" "es"},
        {"donnees", nullptr},
        {"\x9CUVRE", "\x8Cuvre"},
        {"\x80URO", "\x80uro"},
        {"TRACK.BSP", "track.bsp"},
        {"track.bs", nullptr},
        {"\x9FMAX", "\xFFmax"},
    };
    for (const Lookup& l : lookups) {
        HsStream* h = HsStreamOpen(st, l.name, HS_STREAM_READ);
        if (l.holds == nullptr) {
            EXPECT_EQ(h, nullptr) << l.name;
            continue;
        }
        ASSERT_NE(h, nullptr) << l.name;
        std::string text(static_cast<size_t>(HsStreamSize(h)), 0);
        HsStreamRead(h, text.data(), text.size());
        EXPECT_EQ(text, l.holds);
        HsStreamClose(h);
    }

    // Creating under another spelling replaces the stream and takes the new
    // spelling.
    HsStream* h = HsStreamCreate(st, "DONN\xC9" "ES");
    ASSERT_NE(h, nullptr);
    HsStreamClose(h);
    EXPECT_EQ(HsStorageElementCount(st), 5);

    const std::string longest(HS_NAME_MAX, 'n');
    const std::string tooLong(HS_NAME_MAX + 1, 'n');
    for (const std::string& bad : {std::string(""), tooLong, std::string("a/b"), std::string("a\\b"), std::string("a:b"),
                                   std::string("a!b")}) {
        EXPECT_EQ(HsStreamCreate(st, bad.c_str()), nullptr) << bad;
    }
    h = HsStreamCreate(st, longest.c_str());
    ASSERT_NE(h, nullptr);
    HsStreamClose(h);
    EXPECT_EQ(HsStreamOpen(st, tooLong.c_str(), HS_STREAM_READ), nullptr);
    EXPECT_EQ(HsStorageClose(st), 1);

    st = HsStorageOpen(dir.File("a.cfb").c_str(), HS_STORAGE_READ);
    ASSERT_NE(st, nullptr);
    std::vector<std::string> names;
    for (const HsElement& e : Elements(st)) names.push_back(e.name);
    // Shorter names first, then by upper-case letters: \xFF is ÿ whose
    // capital is U+0178, below \x80, the euro sign U+20AC.
    const std::vector<std::string> order = {"\xFFmax", "\x80uro", "\x8Cuvre", "DONN\xC9" "ES", "track.bsp", longest};
    EXPECT_EQ(names, order);
    HsStorageDiscard(st);
}

// Length counts first, which puts "bb" before "aaa". Within one length capitals are compared, so
// "a" comes before "B", where plain byte order would put "B" first.
TEST(StorageNames, ElementsAreListedInTheFormatsOrder) {
    TempDir dir;
    const std::string path = dir.File("a.cfb");
    ASSERT_TRUE(MakeArchive(path, 3, {{"bb", {}}, {"aaa", {}}, {"C", {}}, {"a", {}}, {"B", {}}}));
    HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READ);
    ASSERT_NE(st, nullptr);
    std::vector<std::string> names;
    for (const HsElement& e : Elements(st)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "C", "bb", "aaa"}));
    HsElement e;
    EXPECT_EQ(HsStorageElementGet(st, 5, &e), 0);
    EXPECT_EQ(HsStorageElementGet(st, -1, &e), 0);
    HsStorageDiscard(st);
}

// A null argument gives the call's failure value: null where a handle is returned, otherwise 0,
// which for the close calls differs from the 1 of success. HsStorageDiscard returns nothing, so
// getting past it is the whole check.
TEST(StorageNull, EveryEntryTakesNullHandles) {
    HsElement e;
    char b[4];
    EXPECT_EQ(HsStorageOpen(nullptr, HS_STORAGE_READ), nullptr);
    EXPECT_EQ(HsStorageCreate(nullptr, 3), nullptr);
    EXPECT_EQ(HsStorageCommit(nullptr), 0);
    EXPECT_EQ(HsStorageClose(nullptr), 0);
    HsStorageDiscard(nullptr);
    EXPECT_EQ(HsStorageElementCount(nullptr), 0);
    EXPECT_EQ(HsStorageElementGet(nullptr, 0, &e), 0);
    EXPECT_EQ(HsStreamOpen(nullptr, "a", HS_STREAM_READ), nullptr);
    EXPECT_EQ(HsStreamCreate(nullptr, "a"), nullptr);
    EXPECT_EQ(HsStreamClose(nullptr), 0);
    EXPECT_EQ(HsStreamRead(nullptr, b, 4), 0u);
    EXPECT_EQ(HsStreamWrite(nullptr, b, 4), 0u);
    EXPECT_EQ(HsStreamSeek(nullptr, 0, HS_SEEK_START), 0);
}

}  // namespace
