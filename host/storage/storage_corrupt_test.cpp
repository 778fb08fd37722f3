// Damaged archives are refused at open, without a crash or a hang.
#include "host/storage/storage.h"

#include "host/storage/testing/storage_testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using hs_testing::Bytes;
using hs_testing::Elements;
using hs_testing::MakeArchive;
using hs_testing::Pattern;
using hs_testing::ReadStream;
using hs_testing::TempDir;

uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Where things are in a version 3 archive (512-byte sectors, one FAT
// sector, one directory sector), found by reading the file as the format
// lays it out.
struct Layout {
    explicit Layout(const Bytes& b) : file(b) {}
    const Bytes& file;
    size_t SectorAt(uint32_t s) const { return (size_t{s} + 1) * 512; }
    size_t FatAt(uint32_t s) const { return SectorAt(Get32(file, 76)) + 4 * size_t{s}; }
    size_t MiniFatAt(uint32_t m) const { return SectorAt(Get32(file, 60)) + 4 * size_t{m}; }
    size_t DirSector() const { return Get32(file, 48); }
    // The directory entry of the element with the given ASCII name.
    size_t EntryAt(const std::string& name) const {
        size_t dir = SectorAt(static_cast<uint32_t>(DirSector()));
        for (size_t e = 0; e < 4; ++e) {
            size_t at = dir + e * 128;
            bool same = file[at + 64] == (name.size() + 1) * 2;
            for (size_t i = 0; same && i < name.size(); ++i) same = file[at + 2 * i] == uint8_t(name[i]);
            if (same) return at;
        }
        return 0;
    }
    uint32_t StartOf(const std::string& name) const { return Get32(file, EntryAt(name) + 116); }
    uint32_t IdOf(const std::string& name) const {
        return static_cast<uint32_t>((EntryAt(name) - SectorAt(static_cast<uint32_t>(DirSector()))) / 128);
    }
};

struct Damage {
    const char* what;
    std::function<void(Bytes&, const Layout&)> apply;
};

class StorageCorrupt : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.File("a.cfb");
        ASSERT_TRUE(MakeArchive(path_, 3,
                                {{"small", Pattern(100, 1)}, {"large", Pattern(5000, 2)}, {"other", Pattern(300, 3)}}));
        good_ = hs_testing::ReadFile(path_);
        ASSERT_EQ(good_.size(), 512u * 15) << "header, FAT, directory, mini FAT, mini stream, 10 sectors of large";
        Layout layout(good_);
        for (const char* name : {"Root Entry", "small", "large", "other"}) ASSERT_NE(layout.EntryAt(name), 0u) << name;
    }

    // Opens the damaged copy in both modes: 1 when it opened.
    int OpensAfter(const Bytes& damaged) {
        const std::string path = dir_.File("damaged.cfb");
        EXPECT_TRUE(hs_testing::WriteFile(path, damaged));
        int opened = 0;
        for (int mode : {HS_STORAGE_READ, HS_STORAGE_READWRITE}) {
            HsStorage* st = HsStorageOpen(path.c_str(), mode);
            if (st == nullptr) continue;
            opened = 1;
            for (const HsElement& e : Elements(st)) {
                Bytes b;
                ReadStream(st, e.name, &b);
            }
            HsStorageDiscard(st);
        }
        return opened;
    }

    TempDir dir_;
    std::string path_;
    Bytes good_;
};

TEST_F(StorageCorrupt, DamagedArchivesAreRefused) {
    const Damage cases[] = {
        {"bad signature", [](Bytes& b, const Layout&) { b[0] ^= 1; }},
        {"byte order mark", [](Bytes& b, const Layout&) { Put16(b, 28, 0xFEFF); }},
        {"unknown version", [](Bytes& b, const Layout&) { Put16(b, 26, 5); }},
        {"version 3 with 4096-byte sectors", [](Bytes& b, const Layout&) { Put16(b, 30, 12); }},
        {"mini sector size", [](Bytes& b, const Layout&) { Put16(b, 32, 7); }},
        {"mini stream cutoff", [](Bytes& b, const Layout&) { Put32(b, 56, 8192); }},
        {"no FAT sectors", [](Bytes& b, const Layout&) { Put32(b, 44, 0); }},
        {"more FAT sectors than the file", [](Bytes& b, const Layout&) { Put32(b, 44, 0xFFFFFFFF); }},
        {"FAT count past the listed FAT sectors", [](Bytes& b, const Layout&) { Put32(b, 44, 12); }},
        {"FAT sector out of range", [](Bytes& b, const Layout&) { Put32(b, 76, 0x00FFFFFF); }},
        {"FAT sector is a special number", [](Bytes& b, const Layout&) { Put32(b, 76, 0xFFFFFFFE); }},
        {"directory start out of range", [](Bytes& b, const Layout&) { Put32(b, 48, 123456); }},
        {"directory start is the FAT", [](Bytes& b, const Layout& l) { Put32(b, 48, Get32(l.file, 76)); }},
        {"directory chain loops",
         [](Bytes& b, const Layout& l) { Put32(b, l.FatAt(uint32_t(l.DirSector())), uint32_t(l.DirSector())); }},
        {"directory chain runs into a free sector",
         [](Bytes& b, const Layout& l) { Put32(b, l.FatAt(uint32_t(l.DirSector())), 0xFFFFFFFF); }},
        {"stream chain loops",
         [](Bytes& b, const Layout& l) { Put32(b, l.FatAt(l.StartOf("large") + 3), l.StartOf("large")); }},
        {"stream sector out of range",
         [](Bytes& b, const Layout& l) { Put32(b, l.FatAt(l.StartOf("large") + 3), 0x7FFFFFFF); }},
        {"stream chain ends early",
         [](Bytes& b, const Layout& l) { Put32(b, l.FatAt(l.StartOf("large") + 3), 0xFFFFFFFE); }},
        {"stream shares the directory's sector",
         [](Bytes& b, const Layout& l) { Put32(b, l.EntryAt("large") + 116, uint32_t(l.DirSector())); }},
        {"stream larger than the file", [](Bytes& b, const Layout& l) { Put32(b, l.EntryAt("large") + 120, 1u << 30); }},
        {"stream of 3 GiB in version 3",
         [](Bytes& b, const Layout& l) { Put32(b, l.EntryAt("large") + 120, 0xC0000000u); }},
        {"mini chain loops",
         [](Bytes& b, const Layout& l) { Put32(b, l.MiniFatAt(l.StartOf("small")), l.StartOf("small")); }},
        {"mini sector out of range", [](Bytes& b, const Layout& l) { Put32(b, l.EntryAt("small") + 116, 5000); }},
        {"two small streams share mini sectors",
         [](Bytes& b, const Layout& l) { Put32(b, l.EntryAt("other") + 116, l.StartOf("small")); }},
        {"mini stream larger than the file", [](Bytes& b, const Layout& l) { Put32(b, l.EntryAt("Root Entry") + 120, 1u << 28); }},
        {"mini FAT out of range", [](Bytes& b, const Layout&) { Put32(b, 60, 99999); }},
        {"mini FAT count past its chain", [](Bytes& b, const Layout&) { Put32(b, 64, 3); }},
        {"entry is its own left sibling",
         [](Bytes& b, const Layout& l) { Put32(b, l.EntryAt("large") + 68, l.IdOf("large")); }},
        {"siblings point at each other",
         [](Bytes& b, const Layout& l) {
             Put32(b, l.EntryAt("small") + 68, l.IdOf("large"));
             Put32(b, l.EntryAt("small") + 72, l.IdOf("large"));
             Put32(b, l.EntryAt("large") + 68, l.IdOf("small"));
         }},
        {"sibling points back at the root", [](Bytes& b, const Layout& l) { Put32(b, l.EntryAt("small") + 72, 0); }},
        {"sibling id out of range", [](Bytes& b, const Layout& l) { Put32(b, l.EntryAt("small") + 68, 5000); }},
        {"root child id out of range", [](Bytes& b, const Layout& l) { Put32(b, l.EntryAt("Root Entry") + 76, 77); }},
        {"element marked unused", [](Bytes& b, const Layout& l) { b[l.EntryAt("other") + 66] = 0; }},
        {"unknown element type", [](Bytes& b, const Layout& l) { b[l.EntryAt("small") + 66] = 3; }},
        {"first entry is not the root", [](Bytes& b, const Layout& l) { b[l.EntryAt("Root Entry") + 66] = 1; }},
        {"storage child loops back to the root",
         [](Bytes& b, const Layout& l) {
             b[l.EntryAt("small") + 66] = 1;
             Put32(b, l.EntryAt("small") + 76, 0);
         }},
        {"odd name length", [](Bytes& b, const Layout& l) { b[l.EntryAt("small") + 64] = 7; }},
        {"name length past the field", [](Bytes& b, const Layout& l) { b[l.EntryAt("small") + 64] = 66; }},
        {"empty name", [](Bytes& b, const Layout& l) { b[l.EntryAt("small") + 64] = 2; }},
        {"cut inside the header", [](Bytes& b, const Layout&) { b.resize(100); }},
        {"cut after the header", [](Bytes& b, const Layout&) { b.resize(512); }},
        {"cut inside the large stream", [](Bytes& b, const Layout&) { b.resize(b.size() - 1000); }},
        {"cut inside the directory",
         [](Bytes& b, const Layout& l) { b.resize(l.SectorAt(uint32_t(l.DirSector())) + 200); }},
        {"empty file", [](Bytes& b, const Layout&) { b.clear(); }},
    };
    for (const Damage& d : cases) {
        Bytes damaged = good_;
        d.apply(damaged, Layout(good_));
        EXPECT_EQ(OpensAfter(damaged), 0) << d.what;
    }

    // The fixture itself opens, and so does a file whose last sector lacks
    // only padding after the stream bytes.
    EXPECT_EQ(OpensAfter(good_), 1);
    Bytes shortPadding = good_;
    shortPadding.resize(good_.size() - 100);
    EXPECT_EQ(OpensAfter(shortPadding), 1);
}

// Random damage anywhere in the file: an archive either opens and reads
// without fault, or is refused. The sanitizers watch the reads.
TEST_F(StorageCorrupt, RandomDamageNeverFaults) {
    std::mt19937 random(20240611);
    int opened = 0;
    for (int round = 0; round < 1500; ++round) {
        Bytes damaged = good_;
        int changes = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < changes; ++k) {
            // Mostly the header, tables and directory, where damage matters.
            size_t at = random() % 4 != 0 ? random() % 2560 : random() % damaged.size();
            damaged[at] = static_cast<uint8_t>(random());
        }
        opened += OpensAfter(damaged);
    }
    EXPECT_GT(opened, 100) << "damage that leaves the archive sound is read through";
    EXPECT_LT(opened, 1400);
}

// An archive past 109 FAT sectors, whose FAT sector list goes on in a DIFAT
// sector.
TEST(StorageCorruptDifat, DamagedSectorListIsRefused) {
    TempDir dir;
    const std::string path = dir.File("big.cfb");
    ASSERT_TRUE(MakeArchive(path, 3, {{"big", Pattern(7500000, 1)}}));
    Bytes good = hs_testing::ReadFile(path);
    ASSERT_GE(Get32(good, 72), 1u) << "the archive needs a DIFAT sector";
    const uint32_t difat = Get32(good, 68);
    const size_t difatAt = (size_t{difat} + 1) * 512;

    const Damage cases[] = {
        {"DIFAT start out of range", [](Bytes& b, const Layout&) { Put32(b, 68, 0x00FFFFFF); }},
        {"DIFAT start is the end of chain", [](Bytes& b, const Layout&) { Put32(b, 68, 0xFFFFFFFE); }},
        {"DIFAT entry out of range", [&](Bytes& b, const Layout&) { Put32(b, difatAt + 4, 0x00FFFFFF); }},
        {"DIFAT entry repeats a FAT sector", [&](Bytes& b, const Layout&) { Put32(b, difatAt + 4, 3); }},
        {"DIFAT chain loops",
         [&](Bytes& b, const Layout&) {
             Put32(b, 44, 109 + 127 + 5);
             Put32(b, difatAt + 508, difat);
         }},
    };
    const std::string damagedPath = dir.File("damaged.cfb");
    for (const Damage& d : cases) {
        Bytes damaged = good;
        d.apply(damaged, Layout(good));
        ASSERT_TRUE(hs_testing::WriteFile(damagedPath, damaged));
        HsStorage* st = HsStorageOpen(damagedPath.c_str(), HS_STORAGE_READ);
        EXPECT_EQ(st, nullptr) << d.what;
        HsStorageDiscard(st);
    }
}

}  // namespace
