/*
 * Reads and writes compound files behind a small set of handle functions. Opening locks the file,
 * checks its sector chains and directory tree, and builds a list of entries that the other calls
 * refer to by index. A stream's bytes come into memory when it is opened, and reads and writes
 * then work on that copy. A commit does not edit the archive in place: it writes a complete new
 * file beside it, renames that over the old one and points the entries at their new sectors. The
 * old descriptor has to stay open until then, because streams not in memory are copied from it.
 * Stream handles belong to their storage and are freed with it.
 */
#include "host/storage/storage.h"

#include "host/storage/names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

using hs_storage::NameCompare;
using hs_storage::NameEquals;

namespace {

// Special sector numbers.
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
// Same value as kFreeSector, but used for directory ids: no sibling or no child.
constexpr uint32_t kNoStream = 0xFFFFFFFF;

constexpr uint32_t kHeaderSize = 512;
// FAT sector numbers kept in the header itself, from byte 76: 76 + 109 * 4 = 512, which fills it
// exactly.
constexpr uint32_t kHeaderDifatCount = 109;
// Streams shorter than this live in mini sectors, the others in whole sectors. Parse and
// WriteArchive must split at the same size, since nothing in a directory entry tells which kind of
// sector its start refers to.
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kEntrySize = 128;
// A count for WalkChain that means "follow the links to the end mark".
constexpr uint64_t kUntilEnd = ~uint64_t{0};

// Largest stream per version: 2 GiB in version 3; in version 4 a bound far
// past any archive of the game that still keeps sector numbers in range.
constexpr uint64_t kV3StreamLimit = 0x80000000ull;
constexpr uint64_t kV4StreamLimit = uint64_t{1} << 40;

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

// The Get and Put helpers build values byte by byte, so they give the file's little-endian order
// on any host and need no alignment.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Get64(const uint8_t* p) { return uint64_t{Get32(p)} | uint64_t{Get32(p + 4)} << 32; }
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Rounds up: 4097 bytes in sectors of 512 give 4608 / 512 = 9. Zero gives zero, so empty tables
// and streams take no sectors.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Reads exactly count bytes or fails. The end of the file before that counts as a failure, and dst
// may then be partly filled.
bool ReadAt(int fd, uint64_t offset, void* dst, size_t count) {
    auto* p = static_cast<uint8_t*>(dst);
    while (count > 0) {
        ssize_t n = pread(fd, p, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Writes at the descriptor's current position, so consecutive calls must come in file order. Short
// writes are continued and interrupted ones repeated.
bool WriteAll(int fd, const uint8_t* p, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Reads the first size bytes of a stream held in the given sectors into
// dst, one read per run of consecutive sectors.
bool ReadChain(int fd, uint32_t sectorSize, const std::vector<uint32_t>& chain, uint64_t size, uint8_t* dst) {
    uint64_t done = 0;
    size_t i = 0;
    while (done < size && i < chain.size()) {
        // With 512-byte sectors, the chain 4, 5, 6, 9 takes two reads: 1536 bytes at (4 + 1) * 512
        // = 2560, then the rest at 5120.
        size_t run = 1;
        while (i + run < chain.size() && chain[i + run] == chain[i] + run) ++run;
        // The last read is clipped to the stream's size, so a final sector that the file cuts
        // short can still be read.
        uint64_t bytes = std::min<uint64_t>(uint64_t{run} * sectorSize, size - done);
        if (!ReadAt(fd, (uint64_t{chain[i]} + 1) * sectorSize, dst + done, static_cast<size_t>(bytes))) return false;
        done += bytes;
        i += run;
    }
    return done == size;
}

// Follows a chain through an allocation table: count links, or up to the
// end-of-chain mark. Every sector must be below limit and not yet taken by
// another chain (which also ends loops).
bool WalkChain(const std::vector<uint32_t>& table, uint32_t limit, std::vector<uint8_t>& taken, uint32_t start,
               uint64_t count, std::vector<uint32_t>* out) {
    out->clear();
    // Keeps table[s] in range when the table describes fewer sectors than the file holds.
    limit = std::min<uint64_t>(limit, table.size());
    if (count != kUntilEnd) {
        // A chain cannot visit more distinct sectors than there are. Checking this first also
        // keeps a damaged size from reserving a huge vector.
        if (count > limit) return false;
        out->reserve(static_cast<size_t>(count));
    }
    uint32_t s = start;
    // A counted walk does not look at the link after its last sector, so a chain that goes on past
    // the stream's size is accepted. A count of 0 gives an empty chain whatever start is.
    for (uint64_t i = 0; count == kUntilEnd ? s != kEndOfChain : i < count; ++i) {
        if (s >= limit || taken[s]) return false;
        taken[s] = 1;
        out->push_back(s);
        s = table[s];
    }
    return true;
}

// One storage or stream in memory. Its index in HsStorage::entries stays the same for the life of
// the storage, while its id in the directory on disk is assigned anew by each WriteArchive.
struct Entry {
    std::u16string name;
    uint8_t type = 0;
    uint8_t clsid[16] = {};
    uint32_t stateBits = 0;
    uint64_t created = 0;
    uint64_t modified = 0;
    // Zero for storages and the root. While the stream is loaded it equals data.size(), which
    // WriteArchive relies on when it works out the padding.
    uint64_t size = 0;
    std::vector<uint32_t> children;  // storages: element indices in name order

    // Where the bytes are in the file on disk: sectors, or mini sectors when
    // mini is set.
    std::vector<uint32_t> chain;
    bool mini = false;

    // The bytes in memory: while the stream is open, and until the next
    // commit once it has been written.
    bool loaded = false;
    // The bytes in memory are newer than the file and are the only copy, so they must not be
    // unloaded before a commit succeeds.
    bool dirty = false;
    std::vector<uint8_t> data;
    // The single handle a stream may have at a time. The entry owns it: HsStreamClose or Release
    // deletes it.
    HsStream* open = nullptr;
};

// Where a commit put each stream, to be taken over once the new file is in
// place.
struct Placement {
    // Counted in mini sectors when mini is set, in file sectors otherwise. A count of 0 stands for
    // an empty stream.
    uint32_t start = kEndOfChain;
    uint32_t count = 0;
    bool mini = false;
};

}  // namespace

struct HsStorage {
    int fd = -1;
    std::string path;
    bool writable = false;
    // Set by anything that makes the file out of date. Commit does nothing while it is false.
    bool changed = false;
    bool madeFile = false;  // the file at path was made by HsStorageCreate and never committed
    int version = 3;
    uint32_t sectorSize = 512;
    std::vector<Entry> entries;  // 0 is the root

    std::vector<uint32_t> miniChain;  // sectors of the mini stream
    // Bytes of the mini stream on disk. The root entry's own size is kept at 0 and this is used
    // instead.
    uint64_t miniSize = 0;
    bool miniLoaded = false;
    // A copy of the mini stream on disk, shared by all small streams. It goes stale when a commit
    // renumbers the mini sectors, so Commit drops it.
    std::vector<uint8_t> miniData;  // whole mini sectors
};

// An open stream. It refers to its entry by index because HsStreamCreate may grow the entries
// vector and move every Entry, which would break a pointer.
struct HsStream {
    HsStorage* storage;
    uint32_t entry;
    // May lie past the end of the stream: HsStreamSeek allows it, reads then return nothing, and a
    // write fills the gap with zeros.
    uint64_t position;
    bool writable;
};

namespace {

uint64_t StreamLimit(const HsStorage* st) { return st->version == 3 ? kV3StreamLimit : kV4StreamLimit; }

// ---------------------------------------------------------------------------
// Reading an archive

bool ParseEntryName(const uint8_t* raw, std::u16string* name) {
    uint16_t bytes = Get16(raw + 64);
    // The stored length is in bytes and includes the terminating zero: 10 bytes are 5 units, so 4
    // characters are taken. A length of 2 gives an empty name, which Parse refuses for anything
    // but the root.
    if (bytes < 2 || bytes > 64 || bytes % 2 != 0) return false;
    name->clear();
    for (uint32_t i = 0; i + 1 < bytes / 2u; ++i) {
        char16_t c = Get16(raw + 2 * i);
        if (c == 0) break;
        name->push_back(c);
    }
    return true;
}

// Takes the fields that need no checking against other entries. Parse itself reads the tree links
// at 68, 72 and 76 and the start sector at 116.
void ParseEntryFields(const uint8_t* raw, int version, Entry* e) {
    e->type = raw[66];
    std::memcpy(e->clsid, raw + 80, 16);
    e->stateBits = Get32(raw + 96);
    e->created = Get64(raw + 100);
    e->modified = Get64(raw + 108);
    // Old writers left the high half of the size uninitialised in version 3.
    e->size = version == 3 ? Get32(raw + 120) : Get64(raw + 120);
}

// Checks the file from the outside in: header, FAT, directory, mini FAT and mini stream, then the
// chain of each stream. Each step needs the tables read before it. One taken map covers all of
// them, so no sector can belong to two chains. On failure the storage is left half filled and the
// caller has to release it.
bool Parse(HsStorage* st) {
    struct stat sb;
    if (fstat(st->fd, &sb) != 0 || !S_ISREG(sb.st_mode)) return false;
    const uint64_t fileSize = static_cast<uint64_t>(sb.st_size);
    if (fileSize < kHeaderSize) return false;

    uint8_t header[kHeaderSize];
    if (!ReadAt(st->fd, 0, header, kHeaderSize)) return false;
    if (std::memcmp(header, kSignature, 8) != 0) return false;
    if (Get16(header + 28) != 0xFFFE) return false;
    const uint16_t major = Get16(header + 26);
    const uint16_t shift = Get16(header + 30);
    // The sector size is two to the power of shift, and each version goes with one size: 1 << 9 =
    // 512 for version 3, 1 << 12 = 4096 for version 4.
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return false;
    if (Get16(header + 32) != 6) return false;
    if (Get32(header + 56) != kMiniCutoff) return false;
    st->version = major;
    const uint32_t ss = uint32_t{1} << shift;
    st->sectorSize = ss;
    const uint32_t perSector = ss / 4;

    // Sector n starts at (n + 1) * ss; a last sector cut short still counts
    // for the stream bytes inside it.
    if (fileSize <= ss) return false;
    // With 512-byte sectors a file of 1300 bytes has 788 past the header, so 2 sectors, the second
    // one partial. The cap keeps the count within 32 bits and every special number at or above it,
    // so one range check also refuses those marks.
    const uint32_t sectorCount =
        static_cast<uint32_t>(std::min<uint64_t>(CeilDiv(fileSize - ss, ss), uint64_t{kMaxRegularSector} + 1));
    // True when all of sector s is in the file. Tables and the directory need this, as they are
    // read in whole sectors; only stream data may end in a partial one. The range test comes
    // first, so a true result also makes taken[s] a valid index.
    auto whole = [&](uint32_t s) { return s < sectorCount && (uint64_t{s} + 2) * ss <= fileSize; };
    std::vector<uint8_t> taken(sectorCount, 0);
    std::vector<uint8_t> sector(ss);

    // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
    const uint32_t fatCount = Get32(header + 44);
    // Each FAT sector has to be in the file, so a larger count is damage. This also bounds the
    // memory reserved below.
    if (fatCount == 0 || fatCount > sectorCount) return false;
    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(fatCount);
    for (uint32_t i = 0; i < kHeaderDifatCount && fatSectors.size() < fatCount; ++i) {
        fatSectors.push_back(Get32(header + 76 + 4 * i));
    }
    uint32_t difat = Get32(header + 68);
    while (fatSectors.size() < fatCount) {
        // Marking every DIFAT sector as taken makes a chain that loops back fail here instead of
        // running on.
        if (!whole(difat) || taken[difat]) return false;
        taken[difat] = 1;
        if (!ReadAt(st->fd, (uint64_t{difat} + 1) * ss, sector.data(), ss)) return false;
        // The last slot of a DIFAT sector is the link to the next one, so a 512-byte sector lists
        // 127 FAT sectors, not 128.
        for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i) {
            fatSectors.push_back(Get32(sector.data() + 4 * i));
        }
        difat = Get32(sector.data() + ss - 4);
    }
    for (uint32_t s : fatSectors) {
        if (!whole(s) || taken[s]) return false;
        taken[s] = 1;
    }
    std::vector<uint32_t> fat(size_t{fatCount} * perSector);
    {
        std::vector<uint8_t> bytes(size_t{fatCount} * ss);
        if (!ReadChain(st->fd, ss, fatSectors, bytes.size(), bytes.data())) return false;
        for (size_t i = 0; i < fat.size(); ++i) fat[i] = Get32(bytes.data() + 4 * i);
    }

    auto walk = [&](uint32_t start, uint64_t count, std::vector<uint32_t>* out) {
        return WalkChain(fat, sectorCount, taken, start, count, out);
    };
    // The sectors of a stream of size bytes must hold those bytes in the file.
    auto inFile = [&](const std::vector<uint32_t>& chain, uint64_t size) {
        for (size_t k = 0; k < chain.size(); ++k) {
            // For 5000 bytes in 512-byte sectors, the first nine need 512 bytes and the tenth 5000
            // - 4608 = 392. The chain must have exactly CeilDiv(size, ss) sectors, or the
            // subtraction would wrap.
            uint64_t need = std::min<uint64_t>(ss, size - uint64_t{k} * ss);
            if ((uint64_t{chain[k]} + 1) * ss + need > fileSize) return false;
        }
        return true;
    };

    // Directory.
    std::vector<uint32_t> dirChain;
    // Walked to its end mark, because no byte count for the directory is at hand to say how many
    // sectors to expect.
    if (!walk(Get32(header + 48), kUntilEnd, &dirChain) || dirChain.empty()) return false;
    for (uint32_t s : dirChain) {
        if (!whole(s)) return false;
    }
    std::vector<uint8_t> dir(dirChain.size() * size_t{ss});
    if (!ReadChain(st->fd, ss, dirChain, dir.size(), dir.data())) return false;
    const size_t rawCount = dir.size() / kEntrySize;
    auto raw = [&](uint32_t id) { return dir.data() + size_t{id} * kEntrySize; };

    if (raw(0)[66] != kTypeRoot) return false;
    // One flag per directory slot. The root is marked at once, so no link can lead back to it.
    std::vector<uint8_t> seen(rawCount, 0);
    seen[0] = 1;
    st->entries.clear();
    st->entries.emplace_back();
    ParseEntryFields(raw(0), st->version, &st->entries[0]);
    st->entries[0].type = kTypeRoot;
    // Kept aside because the mini stream is walked only after the directory has been read.
    const uint32_t rootStart = Get32(raw(0) + 116);

    // Every storage's children, in tree order. Each entry may be reached
    // once only, which rules out cycles through siblings and children.
    std::deque<std::pair<uint32_t, uint32_t>> storages;  // raw id, element index
    storages.emplace_back(0, 0);
    std::vector<uint32_t> stack;
    while (!storages.empty()) {
        auto [parentRaw, parentIndex] = storages.front();
        storages.pop_front();
        uint32_t cur = Get32(raw(parentRaw) + 76);
        stack.clear();
        // An in-order walk of the sibling tree with its own stack, so a deep, lopsided tree cannot
        // exhaust the call stack. With B on top, A to its left and C to its right, B and A are
        // pushed, A is taken, then B, and then C through B's right link.
        for (;;) {
            while (cur != kNoStream) {
                if (cur >= rawCount || seen[cur]) return false;
                seen[cur] = 1;
                uint8_t type = raw(cur)[66];
                if (type != kTypeStorage && type != kTypeStream) return false;
                stack.push_back(cur);
                cur = Get32(raw(cur) + 68);
            }
            if (stack.empty()) break;
            uint32_t id = stack.back();
            stack.pop_back();
            Entry e;
            if (!ParseEntryName(raw(id), &e.name) || e.name.empty()) return false;
            ParseEntryFields(raw(id), st->version, &e);
            e.chain.push_back(Get32(raw(id) + 116));  // the start, until checked below
            // Elements are numbered in the order they are reached, so these indices differ from
            // the raw ids and unused directory slots get none.
            uint32_t index = static_cast<uint32_t>(st->entries.size());
            st->entries.push_back(std::move(e));
            // The parent is looked up by index after the push, since the push may have moved the
            // whole vector.
            st->entries[parentIndex].children.push_back(index);
            if (st->entries[index].type == kTypeStorage) storages.emplace_back(id, index);
            cur = Get32(raw(id) + 72);
        }
    }

    // Mini FAT and mini stream.
    std::vector<uint32_t> miniFat;
    const uint32_t miniFatCount = Get32(header + 64);
    if (miniFatCount > 0) {
        std::vector<uint32_t> chain;
        if (!walk(Get32(header + 60), miniFatCount, &chain)) return false;
        for (uint32_t s : chain) {
            if (!whole(s)) return false;
        }
        std::vector<uint8_t> bytes(chain.size() * size_t{ss});
        if (!ReadChain(st->fd, ss, chain, bytes.size(), bytes.data())) return false;
        miniFat.resize(bytes.size() / 4);
        for (size_t i = 0; i < miniFat.size(); ++i) miniFat[i] = Get32(bytes.data() + 4 * i);
    }
    // The root entry's start and size describe the mini stream, not data of the root itself.
    st->miniSize = st->entries[0].size;
    st->miniChain.clear();
    if (st->miniSize > 0) {
        if (!walk(rootStart, CeilDiv(st->miniSize, ss), &st->miniChain)) return false;
        if (!inFile(st->miniChain, st->miniSize)) return false;
    }
    const uint64_t miniSectorCount = CeilDiv(st->miniSize, kMiniSectorSize);
    // A usable mini sector needs both a place in the mini stream and a link in the mini FAT, so
    // the smaller number is the limit. ReadStored depends on this to stay inside miniData.
    std::vector<uint8_t> miniTaken(static_cast<size_t>(std::min<uint64_t>(miniSectorCount, miniFat.size())), 0);
    st->entries[0].size = 0;

    // Every stream's sectors.
    std::vector<uint32_t> chain;
    for (size_t i = 1; i < st->entries.size(); ++i) {
        Entry& e = st->entries[i];
        uint32_t start = e.chain[0];
        e.chain.clear();
        if (e.type != kTypeStream) {
            e.size = 0;
            continue;
        }
        // An empty stream owns no sectors, so its start field is not looked at.
        if (e.size == 0) continue;
        if (e.size > StreamLimit(st)) return false;
        // A stream of 4095 bytes takes CeilDiv(4095, 64) = 64 mini sectors; one of 4096 bytes
        // takes 8 sectors of 512 instead.
        if (e.size < kMiniCutoff) {
            e.mini = true;
            if (!WalkChain(miniFat, static_cast<uint32_t>(miniTaken.size()), miniTaken, start,
                           CeilDiv(e.size, kMiniSectorSize), &chain)) {
                return false;
            }
        } else {
            if (!walk(start, CeilDiv(e.size, ss), &chain) || !inFile(chain, e.size)) return false;
        }
        e.chain = chain;
    }
    return true;
}

// Reads the mini stream on first use and keeps it, so that many small streams cost one pass over
// it.
bool LoadMini(HsStorage* st) {
    if (st->miniLoaded) return true;
    // Rounded up to whole mini sectors: 100 bytes give a buffer of 128 with a zeroed tail. A chain
    // may name the last, partial mini sector, and copies out of it must stay in bounds.
    st->miniData.assign(static_cast<size_t>(CeilDiv(st->miniSize, kMiniSectorSize) * kMiniSectorSize), 0);
    if (!ReadChain(st->fd, st->sectorSize, st->miniChain, st->miniSize, st->miniData.data())) {
        st->miniData.clear();
        return false;
    }
    st->miniLoaded = true;
    return true;
}

// The bytes of a stream as they are on disk, into out.
bool ReadStored(HsStorage* st, const Entry& e, std::vector<uint8_t>* out) {
    out->resize(static_cast<size_t>(e.size));
    if (e.size == 0) return true;
    if (!e.mini) return ReadChain(st->fd, st->sectorSize, e.chain, e.size, out->data());
    if (!LoadMini(st)) return false;
    uint64_t done = 0;
    for (uint32_t m : e.chain) {
        // A stream of 150 bytes copies 64, 64 and then 22 bytes.
        uint64_t n = std::min<uint64_t>(kMiniSectorSize, e.size - done);
        std::memcpy(out->data() + done, st->miniData.data() + uint64_t{m} * kMiniSectorSize, static_cast<size_t>(n));
        done += n;
    }
    return true;
}

// Brings a stream into memory once. When the read fails, the half-filled buffer is dropped and
// loaded stays false, so a later call tries again.
bool EnsureLoaded(HsStorage* st, Entry& e) {
    if (e.loaded) return true;
    if (!ReadStored(st, e, &e.data)) {
        std::vector<uint8_t>().swap(e.data);
        return false;
    }
    e.loaded = true;
    return true;
}

// Only for entries that are not dirty, as the bytes must still be readable from the file. Swapping
// with an empty vector gives the memory back, which clear() would not.
void Unload(Entry& e) {
    e.loaded = false;
    std::vector<uint8_t>().swap(e.data);
}

// ---------------------------------------------------------------------------
// Writing an archive

class Output {
public:
    explicit Output(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

    // Collects small pieces into writes of up to 1 MiB. A piece that does not fit flushes the
    // buffer first, and one as large as the buffer is written directly, so bytes reach the file in
    // call order. After a failure further calls do nothing.
    void Put(const uint8_t* p, size_t n) {
        if (!ok_) return;
        if (buffer_.size() + n > kBufferSize) Flush();
        if (n >= kBufferSize) {
            ok_ = ok_ && WriteAll(fd_, p, n);
        } else {
            buffer_.insert(buffer_.end(), p, p + n);
        }
    }
    void Zeros(size_t n) {
        static const uint8_t zeros[4096] = {};
        while (n > 0) {
            size_t k = std::min(n, sizeof zeros);
            Put(zeros, k);
            n -= k;
        }
    }
    // The error is kept, so the result of the last call covers every Put before it. It must be
    // called at the end, or the buffered tail is lost.
    bool Flush() {
        if (ok_ && !buffer_.empty()) ok_ = WriteAll(fd_, buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok_;
    }

private:
    static constexpr size_t kBufferSize = size_t{1} << 20;
    int fd_;
    bool ok_ = true;
    std::vector<uint8_t> buffer_;
};

// Builds a balanced binary search tree of sorted siblings and colours it as
// a red-black tree: every path from the top holds the same number of black
// entries (all entries above the shallowest empty link), and the red ones
// on the deepest level have no children.
struct TreeNode {
    // The links hold directory ids, ready to be written, while the nodes themselves are indexed by
    // element.
    uint32_t left = kNoStream;
    uint32_t right = kNoStream;
    uint32_t depth = 0;
};

// Puts the middle of sorted[lo, hi) on top and builds both halves below it; returns the top's
// directory id, or kNoStream for an empty range. Four siblings get depth 0 for number 2, depth 1
// for 1 and 3, and depth 2 for 0. The shallowest empty link is at depth 2, so the first three
// become black and number 0 red.
uint32_t BuildTree(const std::vector<uint32_t>& sorted, size_t lo, size_t hi, uint32_t depth,
                   const std::vector<uint32_t>& dirId, std::vector<TreeNode>& nodes, uint32_t* shallowestGap) {
    if (lo >= hi) {
        *shallowestGap = std::min(*shallowestGap, depth);
        return kNoStream;
    }
    size_t mid = lo + (hi - lo) / 2;
    nodes[sorted[mid]].depth = depth;
    uint32_t left = BuildTree(sorted, lo, mid, depth + 1, dirId, nodes, shallowestGap);
    uint32_t right = BuildTree(sorted, mid + 1, hi, depth + 1, dirId, nodes, shallowestGap);
    nodes[sorted[mid]].left = left;
    nodes[sorted[mid]].right = right;
    return dirId[sorted[mid]];
}

// Writes the whole archive to fd and reports where each stream went. All sizes and sector numbers
// are settled first, then everything is put out in one forward pass, so the order of the writes
// must match the order of the numbers. It leaves the entries' placement alone; Commit takes it
// over once the file is in place. False on a size limit, a read error or a write error.
bool WriteArchive(HsStorage* st, int fd, std::vector<Placement>* placed, Placement* miniPlaced) {
    const uint32_t ss = st->sectorSize;
    const uint32_t perSector = ss / 4;
    const size_t count = st->entries.size();

    // Directory order: the root, then each storage's children, storage by
    // storage.
    std::vector<uint32_t> order{0};
    std::vector<uint32_t> dirId(count, kNoStream);
    std::vector<std::vector<uint32_t>> sortedChildren(count);
    dirId[0] = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        // A copy, not a reference: the loop appends to order while walking it. Streams have no
        // children and add nothing.
        uint32_t s = order[k];
        std::vector<uint32_t>& kids = sortedChildren[s];
        kids = st->entries[s].children;
        // Parse takes the children as the file's tree gives them and does not compare names, so
        // the order the new tree needs is made here.
        std::stable_sort(kids.begin(), kids.end(), [&](uint32_t a, uint32_t b) {
            return NameCompare(st->entries[a].name, st->entries[b].name) < 0;
        });
        for (uint32_t c : kids) {
            dirId[c] = static_cast<uint32_t>(order.size());
            order.push_back(c);
        }
    }

    std::vector<TreeNode> nodes(count);
    std::vector<uint32_t> childTop(count, kNoStream);
    std::vector<uint32_t> blackDepth(count, 0);  // per storage: entries shallower than this are black
    std::vector<uint32_t> parentOf(count, 0);
    for (uint32_t s : order) {
        if (st->entries[s].type == kTypeStream) continue;
        uint32_t gap = UINT32_MAX;
        childTop[s] = BuildTree(sortedChildren[s], 0, sortedChildren[s].size(), 0, dirId, nodes, &gap);
        blackDepth[s] = gap;
        for (uint32_t c : sortedChildren[s]) parentOf[c] = s;
    }

    // Stream placement: small streams in the mini stream, the others in
    // runs of whole sectors.
    placed->assign(count, Placement{});
    uint64_t miniSectors = 0;
    uint64_t largeSectors = 0;
    for (uint32_t i : order) {
        const Entry& e = st->entries[i];
        if (e.type != kTypeStream || e.size == 0) continue;
        if (e.size > StreamLimit(st)) return false;
        Placement& p = (*placed)[i];
        if (e.size < kMiniCutoff) {
            p.mini = true;
            // Final already, since mini sectors are numbered from 0 within the mini stream. Large
            // streams only get their count here; their start depends on the size of everything
            // placed before them.
            p.start = static_cast<uint32_t>(miniSectors);
            p.count = static_cast<uint32_t>(CeilDiv(e.size, kMiniSectorSize));
            miniSectors += p.count;
        } else {
            p.count = static_cast<uint32_t>(CeilDiv(e.size, ss));
            largeSectors += p.count;
        }
    }
    const uint64_t miniSize = miniSectors * kMiniSectorSize;
    const uint64_t miniFatSectors = CeilDiv(miniSectors, perSector);
    const uint64_t miniStreamSectors = CeilDiv(miniSize, ss);
    const uint64_t dirSectors = CeilDiv(order.size() * uint64_t{kEntrySize}, ss);
    const uint64_t dataSectors = dirSectors + miniFatSectors + miniStreamSectors + largeSectors;

    // FAT sectors F and DIFAT sectors X must cover themselves and the data.
    uint64_t fatSectors = 1;
    uint64_t difatSectors = 0;
    // The FAT also describes its own sectors, so its size is raised until it fits. With 128 links
    // per sector, 127 data sectors and 1 FAT sector need exactly 1. With 128 data sectors the need
    // is CeilDiv(129, 128) = 2, and the next round confirms it with 130. The count only grows, so
    // the loop ends.
    for (;;) {
        difatSectors = fatSectors > kHeaderDifatCount ? CeilDiv(fatSectors - kHeaderDifatCount, perSector - 1) : 0;
        uint64_t need = CeilDiv(dataSectors + fatSectors + difatSectors, perSector);
        if (need <= fatSectors) break;
        fatSectors = need;
    }
    const uint64_t total = fatSectors + difatSectors + dataSectors;
    // Keeps every sector number below the special ones and makes the casts to 32 bits below exact.
    if (total >= kMaxRegularSector) return false;

    // The file's layout: FAT from sector 0, then DIFAT, directory, mini FAT, mini stream and large
    // streams. The writes further down follow the same order.
    const uint32_t difatStart = static_cast<uint32_t>(fatSectors);
    const uint32_t dirStart = static_cast<uint32_t>(difatStart + difatSectors);
    const uint32_t miniFatStart = static_cast<uint32_t>(dirStart + dirSectors);
    const uint32_t miniStreamStart = static_cast<uint32_t>(miniFatStart + miniFatSectors);
    uint32_t next = static_cast<uint32_t>(miniStreamStart + miniStreamSectors);
    for (uint32_t i : order) {
        Placement& p = (*placed)[i];
        if (p.count > 0 && !p.mini) {
            p.start = next;
            next += p.count;
        }
    }
    miniPlaced->start = miniStreamSectors > 0 ? miniStreamStart : kEndOfChain;
    miniPlaced->count = static_cast<uint32_t>(miniStreamSectors);

    // FAT.
    std::vector<uint32_t> fat(static_cast<size_t>(fatSectors * perSector), kFreeSector);
    // Links n consecutive sectors: run(5, 3) sets 5 to 6, 6 to 7 and 7 to the end mark. With n of
    // 0 it does nothing, so absent parts need no test.
    auto run = [&](uint32_t start, uint64_t n) {
        for (uint64_t k = 0; k < n; ++k) fat[start + k] = k + 1 < n ? static_cast<uint32_t>(start + k + 1) : kEndOfChain;
    };
    for (uint64_t k = 0; k < fatSectors; ++k) fat[k] = kFatSector;
    for (uint64_t k = 0; k < difatSectors; ++k) fat[difatStart + k] = kDifatSector;
    run(dirStart, dirSectors);
    run(miniFatStart, miniFatSectors);
    run(miniStreamStart, miniStreamSectors);
    for (uint32_t i : order) {
        const Placement& p = (*placed)[i];
        if (p.count > 0 && !p.mini) run(p.start, p.count);
    }

    // Header.
    std::vector<uint8_t> header(ss, 0);
    uint8_t* h = header.data();
    std::memcpy(h, kSignature, 8);
    Put16(h + 24, 0x003E);
    Put16(h + 26, static_cast<uint16_t>(st->version));
    Put16(h + 28, 0xFFFE);
    Put16(h + 30, st->version == 3 ? 9 : 12);
    Put16(h + 32, 6);
    Put32(h + 40, st->version == 3 ? 0 : static_cast<uint32_t>(dirSectors));
    Put32(h + 44, static_cast<uint32_t>(fatSectors));
    Put32(h + 48, dirStart);
    Put32(h + 56, kMiniCutoff);
    Put32(h + 60, miniFatSectors > 0 ? miniFatStart : kEndOfChain);
    Put32(h + 64, static_cast<uint32_t>(miniFatSectors));
    Put32(h + 68, difatSectors > 0 ? difatStart : kEndOfChain);
    Put32(h + 72, static_cast<uint32_t>(difatSectors));
    // The FAT occupies sectors 0 to fatSectors - 1, so entry i is simply i.
    for (uint32_t i = 0; i < kHeaderDifatCount; ++i) Put32(h + 76 + 4 * i, i < fatSectors ? i : kFreeSector);

    Output out(fd);
    out.Put(header.data(), header.size());

    std::vector<uint8_t> sector(ss);
    // Writes a table as whole sectors and fills the slots past its end with the free mark.
    auto putTable = [&](const std::vector<uint32_t>& table, uint64_t sectors) {
        for (uint64_t k = 0; k < sectors; ++k) {
            for (uint32_t j = 0; j < perSector; ++j) {
                uint64_t at = k * perSector + j;
                Put32(sector.data() + 4 * j, at < table.size() ? table[at] : kFreeSector);
            }
            out.Put(sector.data(), ss);
        }
    };
    putTable(fat, fatSectors);

    // DIFAT: the FAT sectors past the header's 109, then the next DIFAT
    // sector in the last slot.
    for (uint64_t k = 0; k < difatSectors; ++k) {
        for (uint32_t j = 0; j + 1 < perSector; ++j) {
            // With 512-byte sectors, the first DIFAT sector lists FAT sectors from 109 and the
            // second from 109 + 127 = 236.
            uint64_t f = kHeaderDifatCount + k * (perSector - 1) + j;
            Put32(sector.data() + 4 * j, f < fatSectors ? static_cast<uint32_t>(f) : kFreeSector);
        }
        Put32(sector.data() + ss - 4, k + 1 < difatSectors ? static_cast<uint32_t>(difatStart + k + 1) : kEndOfChain);
        out.Put(sector.data(), ss);
    }

    // Directory.
    std::vector<uint8_t> dir(static_cast<size_t>(dirSectors * ss), 0);
    // Every slot starts out without links, so those left over in the last directory sector do not
    // point at entry 0.
    for (size_t k = 0; k < dir.size() / kEntrySize; ++k) {
        uint8_t* p = dir.data() + k * kEntrySize;
        Put32(p + 68, kNoStream);
        Put32(p + 72, kNoStream);
        Put32(p + 76, kNoStream);
    }
    for (uint32_t i : order) {
        const Entry& e = st->entries[i];
        uint8_t* p = dir.data() + size_t{dirId[i]} * kEntrySize;
        // The root's name is fixed here; neither Parse nor HsStorageCreate stores one in
        // entries[0].
        const std::u16string name = i == 0 ? std::u16string(u"Root Entry") : e.name;
        for (size_t c = 0; c < name.size(); ++c) Put16(p + 2 * c, name[c]);
        // In bytes, with the terminating zero: the 10 characters of the root's name give 22.
        Put16(p + 64, static_cast<uint16_t>((name.size() + 1) * 2));
        p[66] = e.type;
        if (i == 0) {
            p[67] = kBlack;
        } else {
            p[67] = nodes[i].depth < blackDepth[parentOf[i]] ? kBlack : kRed;
            Put32(p + 68, nodes[i].left);
            Put32(p + 72, nodes[i].right);
        }
        if (e.type != kTypeStream) Put32(p + 76, childTop[i]);
        std::memcpy(p + 80, e.clsid, 16);
        Put32(p + 96, e.stateBits);
        Put64(p + 100, e.created);
        Put64(p + 108, e.modified);
        if (i == 0) {
            Put32(p + 116, miniPlaced->start);
            // Counted in whole mini sectors, so it includes the padding after each small stream.
            // Commit arrives at the same figure from the placements.
            Put64(p + 120, miniSize);
        } else if (e.type == kTypeStream) {
            const Placement& pl = (*placed)[i];
            Put32(p + 116, pl.count > 0 ? pl.start : kEndOfChain);
            Put64(p + 120, e.size);
        }
    }
    out.Put(dir.data(), dir.size());

    // Mini FAT, then the mini stream.
    std::vector<uint32_t> miniFat(static_cast<size_t>(miniSectors), kFreeSector);
    for (uint32_t i : order) {
        const Placement& p = (*placed)[i];
        if (p.mini) {
            for (uint32_t k = 0; k < p.count; ++k) miniFat[p.start + k] = k + 1 < p.count ? p.start + k + 1 : kEndOfChain;
        }
    }
    putTable(miniFat, miniFatSectors);

    std::vector<uint8_t> bytes;
    // Takes bytes from memory when the stream is loaded, which covers all unsaved changes, and
    // otherwise from the old file. The shared buffer is overwritten by the next call, so the
    // result has to be put out before that.
    auto streamBytes = [&](const Entry& e) -> const std::vector<uint8_t>* {
        if (e.loaded) return &e.data;
        if (!ReadStored(st, e, &bytes)) return nullptr;
        return &bytes;
    };
    // The same order in which the starts were given out; any other would put streams at places
    // their entries do not name.
    for (uint32_t i : order) {
        const Entry& e = st->entries[i];
        if (!(*placed)[i].mini) continue;
        const std::vector<uint8_t>* b = streamBytes(e);
        if (b == nullptr) return false;
        out.Put(b->data(), b->size());
        // A stream of 100 bytes has 2 mini sectors, so 128 - 100 = 28 zeros follow it.
        out.Zeros(static_cast<size_t>((*placed)[i].count * kMiniSectorSize - e.size));
    }
    out.Zeros(static_cast<size_t>(miniStreamSectors * ss - miniSize));

    // Large streams.
    for (uint32_t i : order) {
        const Entry& e = st->entries[i];
        const Placement& p = (*placed)[i];
        if (p.count == 0 || p.mini) continue;
        const std::vector<uint8_t>* b = streamBytes(e);
        if (b == nullptr) return false;
        out.Put(b->data(), b->size());
        // 5000 bytes in 10 sectors of 512 are followed by 5120 - 5000 = 120 zeros.
        out.Zeros(static_cast<size_t>(uint64_t{p.count} * ss - e.size));
    }
    return out.Flush();
}

// Opens path with an exclusive lock. Retries when the file was replaced
// between the open and the lock, so the lock held is always on the file
// now at path.
int OpenLocked(const char* path, bool write, bool create, bool* made) {
    *made = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = -1;
        bool fresh = false;
        if (create) {
            // O_EXCL tells a file made by this call from one that was there. Only the first kind
            // may be removed again by Release. An existing file is opened without being truncated,
            // so its contents last until a commit replaces them.
            fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fresh = true;
            } else if (errno == EEXIST) {
                fd = open(path, O_RDWR | O_CLOEXEC);
            }
        } else {
            fd = open(path, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        }
        if (fd < 0) return -1;
        struct stat a, b;
        // The lock is not waited for: a file already locked through another open makes this fail
        // at once. Readers ask for the exclusive lock too, so an archive has one user at a time.
        if (fstat(fd, &a) != 0 || !S_ISREG(a.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return -1;
        }
        if (stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
            *made = fresh;
            return fd;
        }
        close(fd);
    }
    return -1;
}

// Replaces the archive in one step. Until the rename succeeds, the file at path and the unsaved
// data are untouched, so a failed commit can be tried again. Open streams stay open across it.
bool Commit(HsStorage* st) {
    if (!st->writable || !st->changed) return true;
    struct stat sb;
    if (fstat(st->fd, &sb) != 0) return false;

    // In the same folder as the archive, because rename does not work across file systems.
    std::string temp = st->path + ".tmpXXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<Placement> placed;
    Placement miniPlaced;
    // mkostemp makes the file private to its owner, so the old permissions are copied. The lock is
    // taken before the rename, so nobody can open the new archive unlocked in between.
    bool ok = fchmod(fd, sb.st_mode & 0777) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Running out of memory must still reach the clean-up below, or the temporary file would be
    // left behind.
    try {
        ok = ok && WriteArchive(st, fd, &placed, &miniPlaced);
    } catch (...) {
        ok = false;
    }
    // The data is forced to disk before the name changes, so that a crash cannot leave path naming
    // a file with missing contents.
    ok = ok && fsync(fd) == 0 && rename(temp.c_str(), st->path.c_str()) == 0;
    if (!ok) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    std::string folder = st->path;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    // Syncing the folder makes the rename itself durable. A failure here is ignored, because the
    // new file is already in place.
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }

    // The new file is the archive now: take over where its streams are.
    close(st->fd);
    st->fd = fd;
    st->changed = false;
    st->madeFile = false;
    for (size_t i = 1; i < st->entries.size(); ++i) {
        Entry& e = st->entries[i];
        const Placement& p = placed[i];
        e.mini = p.mini;
        e.chain.clear();
        // WriteArchive places each stream in consecutive numbers, so start and count are enough to
        // rebuild the chain.
        for (uint32_t k = 0; k < p.count; ++k) e.chain.push_back(p.start + k);
        e.dirty = false;
        // Closed streams can now be read back from the file, so their memory is given up. Open
        // ones keep theirs, since HsStreamRead and HsStreamWrite work directly on data.
        if (e.open == nullptr) Unload(e);
    }
    st->miniChain.clear();
    for (uint32_t k = 0; k < miniPlaced.count; ++k) st->miniChain.push_back(miniPlaced.start + k);
    st->miniSize = 0;
    for (size_t i = 1; i < st->entries.size(); ++i) {
        if (placed[i].mini) st->miniSize += uint64_t{placed[i].count} * kMiniSectorSize;
    }
    st->miniLoaded = false;
    std::vector<uint8_t>().swap(st->miniData);
    return true;
}

// Drops the storage without saving. All stream handles still open are deleted too, so callers must
// not use or close them afterwards. Also copes with a storage that was never fully opened.
void Release(HsStorage* st) {
    for (Entry& e : st->entries) {
        delete e.open;
        e.open = nullptr;
    }
    if (st->madeFile) {
        // A new archive never committed: remove the empty file made for it.
        struct stat a, b;
        // Removes the file only if path still names the one this storage made; another may have
        // been put there since.
        if (fstat(st->fd, &a) == 0 && stat(st->path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
            unlink(st->path.c_str());
        }
    }
    if (st->fd >= 0) close(st->fd);
    delete st;
}

// Searches only the root's children, so elements inside nested storages cannot be opened by name.
// They are still carried over by each commit.
int FindTopLevel(const HsStorage* st, const std::u16string& name) {
    for (uint32_t c : st->entries[0].children) {
        if (NameEquals(st->entries[c].name, name)) return static_cast<int>(c);
    }
    return -1;
}

}  // namespace

HsStorage* HsStorageOpen(const char* path, int mode) {
    if (path == nullptr || (mode != HS_STORAGE_READ && mode != HS_STORAGE_READWRITE)) return nullptr;
    HsStorage* st = nullptr;
    try {
        st = new HsStorage;
        st->path = path;
        st->writable = mode == HS_STORAGE_READWRITE;
        bool made = false;
        st->fd = OpenLocked(path, st->writable, false, &made);
        // Release also handles a failed open, where fd is still -1.
        if (st->fd < 0 || !Parse(st)) {
            Release(st);
            return nullptr;
        }
        return st;
    } catch (...) {
        if (st != nullptr) Release(st);
        return nullptr;
    }
}

HsStorage* HsStorageCreate(const char* path, int version) {
    if (path == nullptr || (version != 3 && version != 4)) return nullptr;
    HsStorage* st = nullptr;
    try {
        st = new HsStorage;
        st->path = path;
        st->writable = true;
        // Makes the first commit write the archive even if no stream is ever added.
        st->changed = true;
        st->version = version;
        st->sectorSize = version == 3 ? 512 : 4096;
        st->entries.emplace_back();
        st->entries[0].type = kTypeRoot;
        st->fd = OpenLocked(path, true, true, &st->madeFile);
        if (st->fd < 0) {
            Release(st);
            return nullptr;
        }
        return st;
    } catch (...) {
        if (st != nullptr) Release(st);
        return nullptr;
    }
}

// Exceptions stop here, so callers see only 1 or 0. A storage without changes, or one opened for
// reading, counts as a success.
int HsStorageCommit(HsStorage* storage) {
    if (storage == nullptr) return 0;
    try {
        return Commit(storage) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The storage is gone afterwards even when the result is 0, and unsaved changes with it. To be
// able to retry, call HsStorageCommit first and close only once it succeeds.
int HsStorageClose(HsStorage* storage) {
    if (storage == nullptr) return 0;
    int ok = HsStorageCommit(storage);
    Release(storage);
    return ok;
}

void HsStorageDiscard(HsStorage* storage) {
    if (storage != nullptr) Release(storage);
}

int HsStorageVersion(const HsStorage* storage) { return storage == nullptr ? 0 : storage->version; }

int HsStorageElementCount(const HsStorage* storage) {
    return storage == nullptr ? 0 : static_cast<int>(storage->entries[0].children.size());
}

// Index counts the root's children in name order, so creating a stream can shift the ones after
// it. A name without a Windows-1252 form comes back empty, while the call still returns 1.
int HsStorageElementGet(const HsStorage* storage, int index, HsElement* element) {
    if (storage == nullptr || element == nullptr || index < 0 || index >= HsStorageElementCount(storage)) return 0;
    const Entry& e = storage->entries[storage->entries[0].children[static_cast<size_t>(index)]];
    hs_storage::NameToCp1252(e.name, element->name);
    element->kind = e.type == kTypeStorage ? HS_ELEMENT_STORAGE : HS_ELEMENT_STREAM;
    element->size = e.type == kTypeStream ? e.size : 0;
    return 1;
}

HsStream* HsStreamOpen(HsStorage* storage, const char* name, int mode) {
    if (storage == nullptr || (mode != HS_STREAM_READ && mode != HS_STREAM_READWRITE)) return nullptr;
    if (mode == HS_STREAM_READWRITE && !storage->writable) return nullptr;
    try {
        std::u16string wide;
        if (!hs_storage::NameFromCp1252(name, &wide)) return nullptr;
        int index = FindTopLevel(storage, wide);
        if (index < 0) return nullptr;
        Entry& e = storage->entries[static_cast<size_t>(index)];
        // A stream that already has a handle is refused, even for reading: both handles would
        // share one buffer.
        if (e.type != kTypeStream || e.open != nullptr || !EnsureLoaded(storage, e)) return nullptr;
        e.open = new HsStream{storage, static_cast<uint32_t>(index), 0, mode == HS_STREAM_READWRITE};
        return e.open;
    } catch (...) {
        return nullptr;
    }
}

// Adds an empty top-level stream, or empties an existing one of the same name. Fails when the name
// belongs to a storage or to a stream that is open. The old contents remain in the file until the
// next commit.
HsStream* HsStreamCreate(HsStorage* storage, const char* name) {
    if (storage == nullptr || !storage->writable) return nullptr;
    HsStream* stream = nullptr;
    try {
        std::u16string wide;
        if (!hs_storage::NameFromCp1252(name, &wide) || !hs_storage::NameIsValid(wide)) return nullptr;
        int index = FindTopLevel(storage, wide);
        if (index >= 0) {
            const Entry& e = storage->entries[static_cast<size_t>(index)];
            if (e.type != kTypeStream || e.open != nullptr) return nullptr;
        }
        // Allocated before the entry is touched, so running out of memory cannot leave a stream
        // emptied without a handle.
        stream = new HsStream{storage, 0, 0, true};
        if (index < 0) {
            // The child list is changed in a copy and swapped in after the entry has been added.
            // If either allocation throws, the directory is as it was.
            std::vector<uint32_t> kids = storage->entries[0].children;
            uint32_t added = static_cast<uint32_t>(storage->entries.size());
            auto at = std::upper_bound(kids.begin(), kids.end(), wide, [&](const std::u16string& n, uint32_t c) {
                return NameCompare(n, storage->entries[c].name) < 0;
            });
            kids.insert(at, added);
            Entry fresh;
            fresh.type = kTypeStream;
            fresh.name = wide;
            storage->entries.push_back(std::move(fresh));
            storage->entries[0].children.swap(kids);
            index = static_cast<int>(added);
        }
        Entry& e = storage->entries[static_cast<size_t>(index)];
        // An existing stream takes on the new spelling. Its place among the siblings stays right,
        // since the two names compare as equal.
        e.name = wide;
        e.size = 0;
        e.chain.clear();
        e.mini = false;
        std::vector<uint8_t>().swap(e.data);
        // Empty memory is the stream's true content now; without this mark a commit would look for
        // the bytes in the old file.
        e.loaded = true;
        e.dirty = true;
        e.open = stream;
        stream->entry = static_cast<uint32_t>(index);
        storage->changed = true;
        return stream;
    } catch (...) {
        delete stream;
        return nullptr;
    }
}

// Closing does not save. Written bytes stay in memory until a commit, and unchanged ones are
// released because they can be read again.
int HsStreamClose(HsStream* stream) {
    if (stream == nullptr) return 0;
    Entry& e = stream->storage->entries[stream->entry];
    e.open = nullptr;
    if (!e.dirty) Unload(e);
    delete stream;
    return 1;
}

// Copies from memory and returns fewer bytes than asked for near the end, and 0 at or past it.
size_t HsStreamRead(HsStream* stream, void* buffer, size_t count) {
    if (stream == nullptr || buffer == nullptr) return 0;
    const Entry& e = stream->storage->entries[stream->entry];
    if (stream->position >= e.size) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, e.size - stream->position));
    std::memcpy(buffer, e.data.data() + stream->position, n);
    stream->position += n;
    return n;
}

// Writes all count bytes or none. Writing past the end grows the stream: with 10 bytes and the
// position at 20, writing 5 gives 25 bytes, and resize fills 10 to 19 with zeros.
size_t HsStreamWrite(HsStream* stream, const void* data, size_t count) {
    if (stream == nullptr || data == nullptr || count == 0 || !stream->writable) return 0;
    HsStorage* st = stream->storage;
    Entry& e = st->entries[stream->entry];
    const uint64_t limit = StreamLimit(st);
    // Compared by subtraction so that position + count cannot wrap. The position is tested first,
    // because a seek can put it beyond the limit.
    if (stream->position > limit || count > limit - stream->position) return 0;
    const uint64_t end = stream->position + count;
    try {
        if (end > e.data.size()) e.data.resize(static_cast<size_t>(end));
    } catch (...) {
        return 0;
    }
    std::memcpy(e.data.data() + stream->position, data, count);
    e.size = e.data.size();
    e.dirty = true;
    st->changed = true;
    stream->position = end;
    return count;
}

// Moves the position only and does not change the size. A target before the start or past the
// 64-bit range returns 0 and leaves the position where it was.
int HsStreamSeek(HsStream* stream, int64_t offset, int origin) {
    if (stream == nullptr) return 0;
    uint64_t base = 0;
    switch (origin) {
    case HS_SEEK_START: base = 0; break;
    case HS_SEEK_CURRENT: base = stream->position; break;
    case HS_SEEK_END: base = stream->storage->entries[stream->entry].size; break;
    default: return 0;
    }
    if (offset < 0) {
        // INT64_MIN has no positive counterpart in int64_t, so its magnitude, 2 to the power of
        // 63, is given directly.
        uint64_t back = offset == INT64_MIN ? uint64_t{1} << 63 : static_cast<uint64_t>(-offset);
        if (back > base) return 0;
        stream->position = base - back;
    } else {
        if (static_cast<uint64_t>(offset) > UINT64_MAX - base) return 0;
        stream->position = base + static_cast<uint64_t>(offset);
    }
    return 1;
}

uint64_t HsStreamTell(const HsStream* stream) { return stream == nullptr ? 0 : stream->position; }

uint64_t HsStreamSize(const HsStream* stream) {
    return stream == nullptr ? 0 : stream->storage->entries[stream->entry].size;
}
