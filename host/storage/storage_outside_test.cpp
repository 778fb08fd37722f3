// Archives checked against other implementations of the format: libgsf's
// command line tool and Python's olefile.
#include "host/storage/storage.h"

#include "host/storage/testing/storage_testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hs_testing::Bytes;
using hs_testing::Elements;
using hs_testing::Pattern;
using hs_testing::ReadFile;
using hs_testing::ReadStream;
using hs_testing::Run;
using hs_testing::TempDir;
using hs_testing::WriteFile;

// Checks archives with olefile, strict about defects: every stream of the
// manifest (UTF-8 path, tab, file of the expected bytes) and no other is
// there with those bytes, and every storage's children form a red-black
// tree in the format's name order. Prints OK or what is wrong.
const char* const kOleCheck = R"PY(
import sys, olefile
RED, BLACK, NOSTREAM = 0, 1, 0xFFFFFFFF

def upper(name):
    return ''.join(c.upper() if len(c.upper()) == 1 else c for c in name)

def check_tree(ole, sid, where, errors):
    ents = ole.direntries
    order = []
    def walk(s, depth):
        if s == NOSTREAM:
            return 1
        if depth > 64:
            errors.append('%s: tree too deep' % where)
            return 0
        e = ents[s]
        lh = walk(e.sid_left, depth + 1)
        order.append(e.name)
        rh = walk(e.sid_right, depth + 1)
        if lh != rh:
            errors.append('%s: black heights differ under %r' % (where, e.name))
        if e.color == RED:
            for c in (e.sid_left, e.sid_right):
                if c != NOSTREAM and ents[c].color == RED:
                    errors.append('%s: red %r has a red child' % (where, e.name))
        return lh + (1 if e.color == BLACK else 0)
    top = ents[sid].sid_child
    if top != NOSTREAM and ents[top].color != BLACK:
        errors.append('%s: the top of the tree is red' % where)
    walk(top, 0)
    keys = [(len(n), [ord(c) for c in upper(n)]) for n in order]
    if any(a >= b for a, b in zip(keys, keys[1:])):
        errors.append('%s: siblings out of order: %r' % (where, order))
    for kid in ents[sid].kids:
        if kid.entry_type == olefile.STGTY_STORAGE:
            check_tree(ole, kid.sid, where + '/' + kid.name, errors)

errors = []
args = sys.argv[1:]
for path, manifest in zip(args[0::2], args[1::2]):
    try:
        ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    except Exception as e:
        errors.append('%s: %s' % (path, e))
        continue
    expected = {}
    with open(manifest, encoding='utf-8') as f:
        for line in f:
            name, data = line.rstrip('\n').split('\t')
            expected[name] = data
    got = {'/'.join(p) for p in ole.listdir(streams=True, storages=False)}
    if got != set(expected):
        errors.append('%s: streams %r, expected %r' % (path, sorted(got), sorted(expected)))
    for name, data in expected.items():
        if name in got and ole.openstream(name.split('/')).read() != open(data, 'rb').read():
            errors.append('%s: the bytes of %r differ' % (path, name))
    check_tree(ole, 0, path, errors)
    ole.close()
print('\n'.join(errors) if errors else 'OK')
)PY";

// One stream of an archive as the different tools name it.
struct Item {
    std::string utf8;    // path inside the archive for olefile and gsf
    std::string cp1252;  // top-level name for our reader; empty inside a storage
    Bytes bytes;
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Writes the expected bytes and the manifest of items for the olefile check.
std::string WriteManifest(const TempDir& dir, const std::string& tag, const std::vector<Item>& items) {
    std::string manifest;
    for (size_t i = 0; i < items.size(); ++i) {
        std::string file = dir.File(tag + "_expect" + std::to_string(i));
        EXPECT_TRUE(WriteFile(file, items[i].bytes));
        manifest += items[i].utf8 + "\t" + file + "\n";
    }
    std::string path = dir.File(tag + "_manifest");
    EXPECT_TRUE(WriteFile(path, Bytes(manifest.begin(), manifest.end())));
    return path;
}

// Runs the olefile check over pairs of archive and manifest.
std::string OleCheck(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string script = dir.File("olecheck.py");
    EXPECT_TRUE(WriteFile(script, Bytes(kOleCheck, kOleCheck + std::string(kOleCheck).size())));
    std::string command = std::string(hs_testing::kPython) + " " + script;
    for (const auto& [archive, manifest] : pairs) command += " " + archive + " " + manifest;
    std::string out;
    Run(command + " 2>&1", &out);
    return out;
}

// gsf's listing: path -> size, streams only.
std::map<std::string, uint64_t> GsfStreams(const std::string& archive) {
    std::string out;
    EXPECT_EQ(Run("gsf list " + archive + " 2>&1", &out), 0) << out;
    std::map<std::string, uint64_t> streams;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.size() >= 3 && w[0] == "f") streams[w.back()] = std::stoull(w[w.size() - 2]);
    }
    return streams;
}

// Checks an archive's streams through gsf list and gsf cat.
void ExpectGsfReads(const TempDir& dir, const std::string& archive, const std::vector<Item>& items) {
    std::map<std::string, uint64_t> expected;
    for (const Item& item : items) expected[item.utf8] = item.bytes.size();
    EXPECT_EQ(GsfStreams(archive), expected);
    const std::string out = dir.File("gsf_cat_out");
    for (const Item& item : items) {
        ASSERT_EQ(Run("gsf cat " + archive + " " + Quote(item.utf8) + " > " + out + " 2>/dev/null"), 0) << item.utf8;
        EXPECT_TRUE(ReadFile(out) == item.bytes) << "gsf cat " << item.utf8;
    }
}

// Checks an archive's top-level streams through our reader.
void ExpectOurReaderReads(const std::string& archive, const std::vector<Item>& items) {
    HsStorage* st = HsStorageOpen(archive.c_str(), HS_STORAGE_READ);
    ASSERT_NE(st, nullptr);
    for (const Item& item : items) {
        if (item.cp1252.empty()) continue;
        Bytes got;
        ASSERT_TRUE(ReadStream(st, item.cp1252.c_str(), &got)) << item.utf8;
        EXPECT_TRUE(got == item.bytes) << item.utf8;
    }
    HsStorageDiscard(st);
}

bool WriteStream(HsStorage* st, const std::string& name, const Bytes& bytes) {
    HsStream* h = HsStreamCreate(st, name.c_str());
    if (h == nullptr) return false;
    bool ok = HsStreamWrite(h, bytes.data(), bytes.size()) == bytes.size();
    HsStreamClose(h);
    return ok;
}

bool MakeArchive(const std::string& path, int version, const std::vector<Item>& items) {
    HsStorage* st = HsStorageCreate(path.c_str(), version);
    if (st == nullptr) return false;
    bool ok = true;
    for (const Item& item : items) ok = WriteStream(st, item.cp1252, item.bytes) && ok;
    return HsStorageClose(st) == 1 && ok;
}

// An archive made by gsf from files, one of them in a folder that becomes
// a storage.
std::vector<Item> MakeGsfArchive(const TempDir& dir, const std::string& archive) {
    std::vector<Item> items = {
        {"readme.txt", "readme.txt", Pattern(120, 1)},
        {"empty", "empty", {}},
        {"e4095", "e4095", Pattern(4095, 2)},
        {"e4096", "e4096", Pattern(4096, 3)},
        {"big.bin", "big.bin", Pattern(300000, 4)},
        {"Données", "Donn\xE9" "es", Pattern(50, 5)},
        {"Sub/inner.txt", "", Pattern(20, 6)},
    };
    const std::string src = dir.File("src");
    mkdir(src.c_str(), 0755);
    mkdir((src + "/Sub").c_str(), 0755);
    std::string command = "gsf createole " + archive;
    for (const Item& item : items) {
        EXPECT_TRUE(WriteFile(src + "/" + item.utf8, item.bytes));
        if (!item.cp1252.empty()) command += " " + Quote(src + "/" + item.utf8);
    }
    command += " " + src + "/Sub";
    std::string out;
    EXPECT_EQ(Run(command + " 2>&1", &out), 0) << out;
    return items;
}

TEST(StorageOutside, OurReaderReadsAnArchiveMadeByGsf) {
    if (std::string why = hs_testing::GsfMissing(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const std::string archive = dir.File("gsf.cfb");
    std::vector<Item> items = MakeGsfArchive(dir, archive);

    HsStorage* st = HsStorageOpen(archive.c_str(), HS_STORAGE_READ);
    ASSERT_NE(st, nullptr);
    std::map<std::string, std::pair<int, uint64_t>> listed;
    for (const HsElement& e : Elements(st)) listed[e.name] = {e.kind, e.size};
    std::map<std::string, std::pair<int, uint64_t>> expected = {{"Sub", {HS_ELEMENT_STORAGE, 0}}};
    for (const Item& item : items) {
        if (!item.cp1252.empty()) expected[item.cp1252] = {HS_ELEMENT_STREAM, item.bytes.size()};
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(HsStreamOpen(st, "Sub", HS_STREAM_READ), nullptr) << "a storage is no stream";
    EXPECT_EQ(HsStreamOpen(st, "inner.txt", HS_STREAM_READ), nullptr) << "only top-level streams open";
    HsStorageDiscard(st);
    ExpectOurReaderReads(archive, items);
}

TEST(StorageOutside, StreamsReplacedInAGsfArchiveReadBackEverywhere) {
    if (std::string why = hs_testing::GsfMissing(); !why.empty()) GTEST_SKIP() << why;
    if (std::string why = hs_testing::OlefileMissing(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const std::string archive = dir.File("gsf.cfb");
    std::vector<Item> items = MakeGsfArchive(dir, archive);

    HsStorage* st = HsStorageOpen(archive.c_str(), HS_STORAGE_READWRITE);
    ASSERT_NE(st, nullptr);
    for (Item& item : items) {
        if (item.utf8 == "readme.txt") {
            item.bytes = Pattern(9000, 11);  // from the mini stream to sectors
            ASSERT_TRUE(WriteStream(st, item.cp1252, item.bytes));
        } else if (item.utf8 == "e4096") {
            item.bytes = Pattern(10, 12);  // and back
            ASSERT_TRUE(WriteStream(st, item.cp1252, item.bytes));
        } else if (item.utf8 == "big.bin") {
            HsStream* h = HsStreamOpen(st, item.cp1252.c_str(), HS_STREAM_READWRITE);
            ASSERT_NE(h, nullptr);
            Bytes patch = Pattern(50, 13);
            ASSERT_EQ(HsStreamSeek(h, 1000, HS_SEEK_START), 1);
            ASSERT_EQ(HsStreamWrite(h, patch.data(), patch.size()), patch.size());
            std::copy(patch.begin(), patch.end(), item.bytes.begin() + 1000);
            HsStreamClose(h);
        }
    }
    items.push_back({"added", "added", Pattern(700, 14)});
    ASSERT_TRUE(WriteStream(st, "added", items.back().bytes));
    ASSERT_EQ(HsStorageClose(st), 1);

    ExpectOurReaderReads(archive, items);
    EXPECT_EQ(OleCheck(dir, {{archive, WriteManifest(dir, "gsf", items)}}), "OK\n");
    ExpectGsfReads(dir, archive, items);
}

class StorageOutsideVersion : public ::testing::TestWithParam<int> {};

TEST_P(StorageOutsideVersion, OutsideToolsReadOurArchive) {
    if (std::string why = hs_testing::GsfMissing(); !why.empty()) GTEST_SKIP() << why;
    if (std::string why = hs_testing::OlefileMissing(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    std::vector<Item> items;
    uint32_t seed = 1;
    for (size_t size : {0, 1, 63, 64, 65, 4095, 4096, 4097, 20000, 300000}) {
        std::string name = "s" + std::to_string(size);
        items.push_back({name, name, Pattern(size, seed++)});
    }
    items.push_back({"Données", "Donn\xE9" "es", Pattern(70, seed++)});
    items.push_back({"Œuvre", "\x8Cuvre", Pattern(5000, seed++)});
    items.push_back({"€uro", "\x80uro", Pattern(3, seed++)});
    const std::string archive = dir.File("ours.cfb");
    ASSERT_TRUE(MakeArchive(archive, GetParam(), items));

    EXPECT_EQ(OleCheck(dir, {{archive, WriteManifest(dir, "ours", items)}}), "OK\n");
    ExpectGsfReads(dir, archive, items);
}

INSTANTIATE_TEST_SUITE_P(Versions, StorageOutsideVersion, ::testing::Values(3, 4),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST(StorageOutside, ArchivePastOneHundredNineFatSectorsReadsBackEverywhere) {
    if (std::string why = hs_testing::GsfMissing(); !why.empty()) GTEST_SKIP() << why;
    if (std::string why = hs_testing::OlefileMissing(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    // 109 FAT sectors of 128 entries cover 109 * 128 * 512 bytes.
    std::vector<Item> items = {
        {"big", "big", Pattern(7500000, 1)},
        {"small", "small", Pattern(100, 2)},
        {"mid", "mid", Pattern(5000, 3)},
    };
    const std::string archive = dir.File("big.cfb");
    ASSERT_TRUE(MakeArchive(archive, 3, items));
    Bytes header = ReadFile(archive);
    header.resize(512);
    EXPECT_GT(header[44] | header[45] << 8, 109) << "FAT sectors";
    EXPECT_GE(header[72], 1) << "DIFAT sectors";

    ExpectOurReaderReads(archive, items);
    EXPECT_EQ(OleCheck(dir, {{archive, WriteManifest(dir, "big", items)}}), "OK\n");
    ExpectGsfReads(dir, archive, items);
}

TEST(StorageOutside, DirectoryTreesOfManySizesAreValidRedBlackTrees) {
    if (std::string why = hs_testing::OlefileMissing(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> checks;
    for (int count = 1; count <= 40; ++count) {
        std::vector<Item> items;
        for (int i = 0; i < count; ++i) {
            // Names of several lengths and letter cases.
            std::string name = std::string(1 + (i * 7) % 5, static_cast<char>((i % 2 ? 'a' : 'A') + i % 26));
            name += std::to_string(i);
            items.push_back({name, name, Pattern(static_cast<size_t>(i * 37), static_cast<uint32_t>(i))});
        }
        const std::string tag = "n" + std::to_string(count);
        const std::string archive = dir.File(tag + ".cfb");
        ASSERT_TRUE(MakeArchive(archive, count % 2 ? 3 : 4, items));
        checks.emplace_back(archive, WriteManifest(dir, tag, items));
    }
    EXPECT_EQ(OleCheck(dir, checks), "OK\n");
}

}  // namespace
