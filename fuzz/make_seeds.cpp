// Makes the seed corpora of the harnesses from the engine's own writers:
// small valid archives, images, database bodies, CSV tables and chunk
// files. Run in the folder that is to hold one subfolder per harness.
#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/database/database_csv.h"
#include "engine/database/database_file.h"
#include "engine/images/images.h"
#include "engine/frames/frames.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/memory/memory.h"
#include "engine/rasters/testing/surface_device.h"
#include "engine/textures/textures.h"
#include "engine/worlds/worlds.h"
#include "fuzz/fuzz_common.h"
#include "host/input/ffproject.h"
#include "host/storage/storage.h"
#include "tools/sound/wavfile.h"
#include "tools/ui/uidata.h"
#include "tools/intro/patfile.h"
#include "world/track/texdict.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Appends a column; aborts the run when the table refuses it.
void Column(BaDbTable* t, const char* name, int32_t type, int32_t count, uint32_t flags) {
    // The new column goes in at the index equal to the present column count, so columns end up in
    // the order of the calls.
    if (!BaDbTableAddColumn(t, BaDbTableGetColumnCount(t), name, type, count, flags)) std::abort();
}

using Bytes = std::vector<uint8_t>;

// The folder is relative to the working directory that main has set, and one level is made at
// most. An mkdir that fails is passed over, because on every save after a folder's first it fails
// with "already exists".
void Save(const std::string& folder, const std::string& name, const Bytes& bytes) {
    mkdir(folder.c_str(), 0755);
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // If the folder is missing or the file can't be opened, the stream is already in a failed
    // state here, so this one test covers mkdir, open and write.
    if (!out) std::abort();
}

// A file that can't be opened gives an empty vector and no error, so callers check the writer's
// result before they load.
Bytes Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts a harness's selector or mode byte before the payload. The payload is copied, so one set of
// bytes can be saved under several selectors.
Bytes Prefixed(uint8_t first, const Bytes& rest) {
    Bytes b{first};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// What a writer puts into a memory stream.
template <typename Writer>
Bytes Written(Writer writer) {
    // With no descriptor the stream has no buffer of the caller's to write to. The bytes come back
    // through the descriptor given to BaStreamClose.
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    if (!s || !writer(s)) std::abort();
    BaMemoryDescriptor out{nullptr, 0};
    // Closing hands the finished buffer over in out, and from then on it belongs to this function.
    // It is copied into bytes first and only then given back with BaMemoryFree.
    BaStreamClose(s, &out);
    const auto* p = static_cast<const uint8_t*>(out.buffer);
    Bytes bytes(p, p + out.size);
    BaMemoryFree(out.buffer);
    return bytes;
}

// ---------------------------------------------------------------- archives

Bytes Archive(int version, const std::vector<std::pair<std::string, std::string>>& streams) {
    const char* path = "archive.tmp";
    // A run that aborted may have left this file behind, so it is removed before the new archive
    // is made under the same name.
    unlink(path);
    HsStorage* st = HsStorageCreate(path, version);
    if (!st) std::abort();
    for (const auto& [name, text] : streams) {
        HsStream* s = HsStreamCreate(st, name.c_str());
        if (!s) std::abort();
        // An empty text still creates its stream but writes nothing, which is how the seeds get
        // streams of length zero.
        if (!text.empty()) HsStreamWrite(s, text.data(), text.size());
        HsStreamClose(s);
    }
    // The archive must be closed, and closed with success, before Load reads the file back.
    if (!HsStorageClose(st)) std::abort();
    Bytes bytes = Load(path);
    unlink(path);
    return bytes;
}

// A version 3 archive with more FAT sectors than the header's 109 slots
// hold, so that the DIFAT chain is followed; far smaller than our writer
// would ever need one for (the FAT maps mostly free sectors). Sector 0 is
// the directory (a root entry and one small stream in the mini stream,
// sector 1), 2-111 the FAT, 112 the DIFAT, 113 the mini FAT.
Bytes DifatArchive() {
    // Sectors 0 to 113 make 114, and the header takes one more block of 512 bytes, so the file is
    // 115 * 512 = 58880 bytes. It starts zeroed, and the code below relies on that for name
    // terminators and for fields it doesn't set.
    constexpr uint32_t ss = 512, fatCount = 110, difat = 112, miniFat = 113, sectors = 114;
    Bytes file(size_t(sectors + 1) * ss, 0);
    auto put16 = [&](size_t at, uint16_t v) { BaChunkSetU16(file.data(), uint32_t(at), v); };
    auto put32 = [&](size_t at, uint32_t v) { BaChunkSetU32(file.data(), uint32_t(at), v); };
    // The header fills the first 512 bytes, so sector s starts at (s + 1) * 512: sector 0 at 512,
    // the DIFAT sector 112 at 57856.
    auto sector = [&](uint32_t s) { return size_t(s + 1) * ss; };
    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), signature, 8);
    put16(24, 0x3E);
    put16(26, 3);
    put16(28, 0xFFFE);
    // Sector sizes are stored as powers of two: 1 << 9 is the 512 of ss, and the next field's 1 <<
    // 6 gives mini sectors of 64 bytes.
    put16(30, 9);
    put16(32, 6);
    put32(44, fatCount);
    put32(48, 0);  // directory
    // Streams shorter than this cutoff live in the mini stream. The 12-byte stream below therefore
    // needs the mini FAT that the next two fields point to.
    put32(56, 4096);
    put32(60, miniFat);
    put32(64, 1);
    put32(68, difat);
    put32(72, 1);
    // Header slot i names FAT sector 2 + i, so the slots cover sectors 2 to 110 and end at 76 + 4
    // * 109 = 512, the last byte of the header. The one FAT sector left over, 111, can be found
    // through the DIFAT sector alone.
    for (uint32_t i = 0; i < 109; ++i) put32(76 + 4 * i, 2 + i);
    // The FAT: every entry free but the sectors in use.
    for (uint32_t i = 0; i < fatCount * (ss / 4); ++i) put32(sector(2) + 4 * i, 0xFFFFFFFF);
    // The FAT sectors lie next to each other, so an entry's place is a plain offset from sector 2.
    // A FAT sector has 128 entries and the highest sector in use is 113, so each entry set here
    // falls in the first FAT sector.
    auto fat = [&](uint32_t s, uint32_t v) { put32(sector(2) + 4 * s, v); };
    // 0xFFFFFFFE ends a chain. The directory and the mini stream each take one sector, so their
    // chains end where they begin.
    fat(0, 0xFFFFFFFE);
    fat(1, 0xFFFFFFFE);
    // The sectors holding the FAT itself are marked as such, and the DIFAT sector has its own mark
    // below. Left as free, they would contradict the header, which lists them as in use.
    for (uint32_t s = 2; s < 2 + fatCount; ++s) fat(s, 0xFFFFFFFD);
    fat(difat, 0xFFFFFFFC);
    fat(miniFat, 0xFFFFFFFE);
    // The DIFAT: the 110th FAT sector, then free slots and the end.
    for (uint32_t i = 0; i < ss / 4; ++i) put32(sector(difat) + 4 * i, 0xFFFFFFFF);
    put32(sector(difat), 2 + 109);
    // The last word of a DIFAT sector is the link to the next one, not a FAT slot. That leaves 127
    // slots, and the end mark stops the chain after this sector.
    put32(sector(difat) + ss - 4, 0xFFFFFFFE);
    // The mini FAT: one mini sector.
    for (uint32_t i = 0; i < ss / 4; ++i) put32(sector(miniFat) + 4 * i, 0xFFFFFFFF);
    // The stream's 12 bytes fit in one mini sector of 64, so mini sector 0 is a whole chain.
    put32(sector(miniFat), 0xFFFFFFFE);
    // The directory.
    auto entry = [&](uint32_t id, const char* name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
        // Directory entries are 128 bytes, so sector 0 has room for exactly four, ids 0 to 3.
        const size_t at = sector(0) + 128 * size_t(id);
        size_t n = std::strlen(name);
        // Names are stored as 16-bit characters, and each ASCII byte is widened to one. The
        // terminator is already there from the zeroed file.
        for (size_t c = 0; c < n; ++c) put16(at + 2 * c, uint8_t(name[c]));
        // The length is in bytes and counts the terminator: "NOTE.TXT" has 8 characters and gives
        // 2 * 9 = 18.
        put16(at + 64, uint16_t(2 * (n + 1)));
        file[at + 66] = type;
        file[at + 67] = 1;
        // The left and right siblings are both set to "none", so an entry is reachable only as the
        // child of another. With a single stream under the root, that is enough.
        put32(at + 68, 0xFFFFFFFF);
        put32(at + 72, 0xFFFFFFFF);
        put32(at + 76, child);
        put32(at + 116, start);
        put32(at + 120, size);
    };
    // For the root entry, start and size describe the mini stream: sector 1, with 64 bytes for its
    // one mini sector. Child 1 is the entry of the stream below.
    entry(0, "Root Entry", 5, 1, 1, 64);
    // The start is a mini sector number here, not a sector number, because 12 bytes is under the
    // 4096 cutoff.
    entry(1, "NOTE.TXT", 2, 0xFFFFFFFF, 0, 12);
    // Entries 2 and 3 fill up the directory sector. Their type stays zero, for unused, but their
    // three links must still say "none", as zero would point at the root entry.
    for (uint32_t id = 2; id < 4; ++id) {
        put32(sector(0) + 128 * id + 68, 0xFFFFFFFF);
        put32(sector(0) + 128 * id + 72, 0xFFFFFFFF);
        put32(sector(0) + 128 * id + 76, 0xFFFFFFFF);
    }
    std::memcpy(file.data() + sector(1), "line\r\nnext\r\n", 12);
    return file;
}

void Archives() {
    // The text mixes line ends on purpose: CR LF, a lone CR, a lone LF, an empty line, and a last
    // line with no end at all.
    const std::string lines = "first line\r\nsecond\rthird\n\r\nlast";
    // 5000 bytes is above the 4096 cutoff, so this text goes into ordinary sectors while the short
    // ones go into the mini stream. Archives holding both cover both ways of reading.
    const std::string big(5000, 'x');
    Save("storage", "empty3", Archive(3, {}));
    Save("storage", "small3", Archive(3, {{"Data", "hello"}, {"TRACK.DDB", lines}}));
    Save("storage", "large3", Archive(3, {{"Big", big}, {"Small", "abc"}, {"Empty", ""}}));
    Save("storage", "small4", Archive(4, {{"a", "1"}, {"b", big}}));
    Save("storage", "difat", DifatArchive());
    Save("compoundfs", "difat", DifatArchive());
    // The literal is split after \x1a because a hex escape takes in every hex digit that follows,
    // and the "a" and "f" of "after" are hex digits.
    Save("compoundfs", "lines", Archive(3, {{"TRACK.DDB", lines}, {"NOTE.TXT", "one\r\ntwo\x1a" "after"}}));
    Save("compoundfs", "mixed", Archive(3, {{"BIG.BIN", big}, {"A.TXT", "a"}, {"B", ""}}));
}

// ---------------------------------------------------------------- images

Bytes SunRaster(int32_t depth) {
    BaImage* image = BaImageCreate(5, 3, depth);
    if (!image || !BaImageCreatePixels(image)) std::abort();
    // The loop runs over the stride, not the width, so any padding at the end of a row has known
    // bytes too and the seed comes out the same on each run.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < image->stride; ++x) image->pixels[y * image->stride + x] = uint8_t(x * 37 + y);
    // An image without a palette skips this step, so the same function serves both depths.
    if (image->palette)
        for (int i = 0; i < 256; ++i) image->palette[i] = BaColour{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 255};
    const char* path = "image.tmp";
    if (!BaImageWrite(image, path)) std::abort();
    BaImageDestroy(image);
    Bytes bytes = Load(path);
    unlink(path);
    return bytes;
}

// Writes the low byte first whatever the machine's byte order: 0x1234 becomes 34 12. Put32 builds
// on this, low half first.
void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
}

// A small BMP with an info header: bits per pixel, compression, a palette
// for 8 bits or fewer, and the pixel bytes as given.
Bytes Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const Bytes& pixels) {
    // 8 bits give 256 colours, 4 give 16 and 1 gives 2. Deeper images have no palette.
    const uint32_t colours = bits <= 8 ? 1u << bits : 0;
    // The pixels follow the 14-byte file header, the 40-byte info header and the palette at four
    // bytes a colour: 54 for 24 bits, 54 + 1024 = 1078 for 8 bits.
    const uint32_t offset = 14 + 40 + colours * 4;
    Bytes b{'B', 'M'};
    Put32(b, offset + uint32_t(pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, uint32_t(width));
    // A negative height keeps its two's complement bits, so -2 is stored as 0xFFFFFFFE. In a BMP
    // that means the rows run from the top down.
    Put32(b, uint32_t(height));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, compression);
    Put32(b, uint32_t(pixels.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    // Each colour is stored blue, green, red and a spare byte. Entry 2 is 0x020406, written as 06
    // 04 02 00.
    for (uint32_t i = 0; i < colours; ++i) Put32(b, i * 0x010203u);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

void Images() {
    Save("images", "sun8", SunRaster(8));
    Save("images", "sun32", SunRaster(32));
    // Two rows of 12 bytes are just right for four pixels of 24 bits. BMP rows are padded to a
    // multiple of four bytes, and 12 already is one.
    Bytes rows;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x) rows.push_back(uint8_t(x * 19 + y));
    Save("images", "bmp24", Bmp(4, 2, 24, 0, rows));
    Save("images", "bmp24top", Bmp(4, -2, 24, 0, rows));
    // The other depths take as many of these bytes as their padded rows need: 4 pixels of 8, 4 or
    // 1 bits, or 2 of 16, need 4 bytes a row and so 8 in all, while 2 pixels of 32 bits need 8 a
    // row and 16 in all.
    Save("images", "bmp8", Bmp(4, 2, 8, 0, Bytes(rows.begin(), rows.begin() + 8)));
    Save("images", "bmp4", Bmp(4, 2, 4, 0, Bytes(rows.begin(), rows.begin() + 8)));
    Save("images", "bmp1", Bmp(4, 2, 1, 0, Bytes(rows.begin(), rows.begin() + 8)));
    Save("images", "bmp16", Bmp(2, 2, 16, 0, Bytes(rows.begin(), rows.begin() + 8)));
    Save("images", "bmp32", Bmp(2, 2, 32, 0, Bytes(rows.begin(), rows.begin() + 16)));
    // The run-length code uses each basic form: 3 1 is a run of three ones, 0 3 9 8 7 0 is three
    // literal pixels and a pad byte, 0 0 ends the row, 6 2 fills the second row, and 0 1 ends the
    // picture. Both rows come to the full width of 6.
    Save("images", "bmprle", Bmp(6, 2, 8, 1, {3, 1, 0, 3, 9, 8, 7, 0, 0, 0, 6, 2, 0, 1}));
}

// ---------------------------------------------------------------- database

BaDatabase* SampleDatabase() {
    // The caller owns the database returned and has to destroy it. Values are set on a row before
    // its commit.
    BaDatabase* db = BaDatabaseCreate("sample");
    BaDbTable* t = BaDbTableCreate(db, "bikes");
    if (!t) std::abort();
    Column(t, "id", BA_DB_INTEGER, 1, BA_DB_KEY | BA_DB_REQUIRED);
    Column(t, "grip", BA_DB_REAL, 2, 0);
    Column(t, "model", BA_DB_CHARARRAY, 12, 0);
    // No row below sets this column, so the seeds also contain a column with no value in it.
    Column(t, "raw", BA_DB_POINTER, 1, 0);
    Column(t, "notes", BA_DB_STRING, 2, 0);
    for (int32_t i = 0; i < 3; ++i) {
        BaDbRow* row = BaDbRowCreate(t);
        *static_cast<int32_t*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "id"))) = i;
        float* grip = static_cast<float*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "grip")));
        grip[0] = 0.5f * float(i);
        grip[1] = -1.25f;
        std::strcpy(static_cast<char*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "model"))), "racer");
        // The rows differ in their notes: row 0 has a text and a null, row 1 leaves the column
        // unset, and row 2 has a text and an empty string. A reader thus meets all three cases.
        if (i != 1) {
            char** notes = static_cast<char**>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "notes")));
            // The comma and the quotes are there for the CSV seeds, where both have to be escaped
            // within a field.
            notes[0] = const_cast<char*>("fast, \"light\"");
            notes[1] = i == 2 ? const_cast<char*>("") : nullptr;
        }
        if (!BaDbRowCommit(row)) std::abort();
    }
    BaDbTable* u = BaDbTableCreate(db, "riders");
    Column(u, "name", BA_DB_STRING, 1, BA_DB_KEY);
    BaDbRow* row = BaDbRowCreate(u);
    *static_cast<char**>(BaDbRowSetValue(row, BaDbTableFindColumn(u, "name"))) = const_cast<char*>("ada");
    BaDbRowCommit(row);
    return db;
}

Bytes Csv(BaDatabase* db, const char* table) {
    return Written([&](BaStream* s) { return BaDatabaseWriteCsv(s, db, nullptr, 0, table); });
}

void Databases() {
    BaDatabase* db = SampleDatabase();
    Save("database", "sample", Written([&](BaStream* s) { return BaDatabaseWrite(db, s); }));
    // Each CSV text is saved once per mode, with the mode as its first byte; the text after that
    // byte is the same.
    for (uint8_t mode : {0, 1, 3, 4}) {
        Save("csv", "bikes" + std::to_string(mode), Prefixed(mode, Csv(db, "bikes")));
        Save("csv", "riders" + std::to_string(mode), Prefixed(mode, Csv(db, "riders")));
    }
    // The same chunk is saved under three selector bytes. The database is needed until this chunk
    // is written and is destroyed only after that.
    Bytes datb = Written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKDATABASE, db, 0); });
    Save("chunks", "datb", Prefixed(0, datb));
    Save("chunks", "datbfind", Prefixed(0x80 | 4, datb));
    Save("chunks", "datbfile", Prefixed(0x40, datb));
    BaDatabaseDestroy(db);
    // A second, smaller database whose only row sets just the key, which leaves a string and a
    // character array without values.
    BaDatabase* tiny = BaDatabaseCreate("t");
    BaDbTable* t = BaDbTableCreate(tiny, "t");
    Column(t, "a", BA_DB_INTEGER, 1, BA_DB_KEY);
    Column(t, "b", BA_DB_STRING, 1, 0);
    Column(t, "c", BA_DB_CHARARRAY, 16, 0);
    BaDbRow* row = BaDbRowCreate(t);
    *static_cast<int32_t*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "a"))) = 7;
    BaDbRowCommit(row);
    for (uint8_t mode : {1, 3, 7}) Save("csv", "t" + std::to_string(mode), Prefixed(mode, Csv(tiny, "t")));
    Save("database", "tiny", Written([&](BaStream* s) { return BaDatabaseWrite(tiny, s); }));
    BaDatabaseDestroy(tiny);
}

// ---------------------------------------------------------------- chunks

std::vector<BaVector> Points(int32_t n) {
    std::vector<BaVector> p;
    // The points bend rather than lie on a line: for i from 0 to 5, y runs 0, 1, 4, 4, 1, 0.
    for (int32_t i = 0; i < n; ++i) p.push_back(BaVector{float(i), float(i * i % 5), float(-i) * 0.5f});
    return p;
}

void Chunks() {
    BaMatrix* m = BaMatrixCreate(0);
    BaMatrixSetIdentity(m);
    const uint8_t record[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The chunks are joined with &&, so the first one refused makes the writer return false and
    // Written abort. A half-written sequence is never saved.
    Bytes all = Written([&](BaStream* s) {
        return BaChunkWrite(s, baCHUNKSTRUCT, record, sizeof record) && BaChunkWrite(s, baCHUNKSTRING, "a name", 0) &&
               BaChunkWrite(s, baCHUNKMATRIX, m, 0) && BaChunkWrite(s, baCHUNKMARK, nullptr, 0) &&
               BaChunkWrite(s, baCHUNKSTRING, nullptr, 0);
    });
    BaMatrixDestroy(m);
    Save("chunks", "engine", Prefixed(0, all));
    Save("chunks", "engine1", Prefixed(1, all));
    Save("chunks", "enginefile", Prefixed(0x40, all));
    for (uint8_t k = 0; k < 4; ++k) Save("chunks", "find" + std::to_string(k), Prefixed(uint8_t(0x80 | k), all));

    const std::vector<BaVector> p = Points(6);
    BaSpline* open = BaSplineCreate(6, baSPLINEOPEN, p.data());
    // The closed spline uses the first five of the six points; the open one uses them all.
    BaSpline* closed = BaSplineCreate(5, baSPLINECLOSED, p.data());
    BaPath* path = BaPathCreate(closed, 3, 1);
    for (uint32_t k = 0; k < 3; ++k) {
        path->times[k] = float(k);
        path->parameters[k] = 0.25f * float(k);
        path->rotations[k] = BaQuaternion{0, 0, 0, 1};
        path->channels[0][k] = float(k) * 2;
    }
    // The path's range has to agree with its keys, whose times are 0, 1 and 2.
    path->startTime = 0;
    path->endTime = 2;
    Bytes spln = Written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKSPLINE, open, 0); });
    Bytes splnClosed = Written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKSPLINE, closed, 0); });
    Bytes pathChunk = Written([&](BaStream* s) { return BaChunkWrite(s, baCHUNKPATH, path, 0); });
    // The path was made from the closed spline, so it is destroyed before the spline is.
    BaPathDestroy(path);
    BaSplineDestroy(open);
    BaSplineDestroy(closed);
    // The path chunk is placed behind a spline chunk, so a reader has to get past the first to
    // reach the second.
    Bytes both = spln;
    both.insert(both.end(), pathChunk.begin(), pathChunk.end());
    Save("chunks", "splines", Prefixed(0, both));
    Save("chunks", "pathfind", Prefixed(0x80 | 6, both));
    Save("chunks", "splinesfile", Prefixed(0x40, both));
    // The spline harness takes a body after its mode byte.
    Save("splines", "open", Prefixed(0, Bytes(spln.begin() + 8, spln.end())));
    // Skipping 8 bytes drops the chunk header and leaves the body, which is what follows the mode
    // byte here.
    Save("splines", "closed", Prefixed(4, Bytes(splnClosed.begin() + 8, splnClosed.end())));
    Save("splines", "path", Prefixed(1, Bytes(pathChunk.begin() + 8, pathChunk.end())));
    // Only the first four bytes are dropped this time, so the second word of the chunk header
    // stays in front of the body.
    Save("splines", "pathlength", Prefixed(3, Bytes(pathChunk.begin() + 4, pathChunk.end())));
}


// ---------------------------------------------------------------- models

// One chunk of the type written from the object, saved for the models
// harness (whose first byte indexes its table of types); a writer that
// refuses the object is reported, not fatal.
void Model(const char* name, uint8_t index, uint32_t type, void* object) {
    // These steps match Written's, but Written aborts when the writer refuses. Here the result is
    // kept in ok until the stream is closed and the buffer freed, so a refusal leaks nothing and
    // the run goes on to the next model.
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    if (!s) std::abort();
    const int ok = BaChunkWrite(s, type, object, 0);
    BaMemoryDescriptor out{nullptr, 0};
    BaStreamClose(s, &out);
    const auto* p = static_cast<const uint8_t*>(out.buffer);
    Bytes bytes(p, p + out.size);
    BaMemoryFree(out.buffer);
    if (!ok) {
        std::fprintf(stderr, "make_seeds: no %s seed (the writer refused it)\n", name);
        return;
    }
    Save("models", name, Prefixed(index, bytes));
}

void Models() {
    // Static, so the device object is still there after this function returns. The recorder's
    // answers are filled in before BaDeviceOpen and BaDeviceStart are called.
    static kvtest::SurfaceDevice device;
    device.recorder().fill(baDEVICEFNGEOMETRYUNINSTANCE, 1);
    device.recorder().fill(baDEVICEFNGEOMETRYINSTANCE, 1);
    device.recorder().fill(baDEVICEFNWORLDINSTANCE, 1);
    device.recorder().fill(baDEVICEFNWORLDUNINSTANCE, 1);
    BaDevice* d = BaDeviceOpen(0, nullptr, nullptr, 0);
    if (!d || !BaDeviceStart(d) || !ZrTexDictionaryOpen()) std::abort();

    BaBox box{{300, 300, 300}, {100, 100, 100}};
    BaWorld* world = BaWorldCreate(&box);
    Model("world", 0, baCHUNKWORLD, world);
    BaWorldDestroy(world);

    BaNohs nohs{};
    // The record arrays stay on the stack and the structure merely points at them, so only its
    // material list has to be destroyed. Each array is one record: 11 words for the first kind, 4
    // for the second.
    uint32_t recordsA[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    uint32_t recordsB[4] = {1, 2, 3, 4};
    if (!BaMaterialListInit(&nohs.materials)) std::abort();
    BaMaterial* material = BaMaterialCreate();
    BaMaterialListAppend(&nohs.materials, material);
    nohs.recordsA = recordsA;
    nohs.numA = 1;
    nohs.recordsB = recordsB;
    nohs.numB = 1;
    nohs.values[0] = 1.5f;
    Model("nohs", 1, baCHUNKNOHS, &nohs);
    // The list inside the structure doubles as a seed of its own, so it is destroyed only after
    // both chunks are written.
    Model("mlst", 3, baCHUNKMATERIALLIST, &nohs.materials);
    BaMaterialListDestroy(&nohs.materials);

    // One triangle over three vertices with a plain material (a triangle
    // without one is refused by the writer).
    BaGeometry* geometry = BaGeometryCreate(3, 1, 1, 0);
    BaMaterial* plain = BaMaterialCreate();
    if (geometry && plain) {
        const uint16_t corners[3] = {0, 1, 2};
        std::memcpy(geometry->triangles[0].vertices, corners, sizeof corners);
        // The triangle is given its own reference to the material, separate from the one this
        // function releases with BaMaterialDestroy further down.
        geometry->triangles[0].material = BaMaterialAddReference(plain);
        for (int v = 0; v < 3; ++v) geometry->morphTargets[0].vertices[v] = {float(v), 1.0f, 0.0f};
        Model("geom", 2, baCHUNKGEOMETRY, geometry);
    }
    // Either creation may have failed, in which case no seed is written and whichever object does
    // exist is still released.
    if (geometry) BaGeometryDestroy(geometry);
    if (plain) BaMaterialDestroy(plain);
    BaGeometry* empty = BaGeometryCreateEmpty(2.5f);
    Model("geomempty", 2, baCHUNKGEOMETRY, empty);
    BaGeometryDestroy(empty);

    BaImage* image = BaImageCreate(4, 4, 32);
    BaImageCreatePixels(image);
    // Four pixels of 32 bits are 16 bytes, so each row is filled across its width with one value,
    // from 0x40 to 0x43. Rows are found by the stride, which may be larger.
    for (int32_t y = 0; y < 4; ++y) std::memset(image->pixels + y * image->stride, 0x40 + y, 16);
    BaTexture* texture = ZrTextureFromImage(image);
    BaTextureSetNames(texture, "tex", "mask");
    BaMaterial* textured = BaMaterialCreate();
    BaMaterialSetTexture(textured, texture);
    Model("matl", 4, baCHUNKMATERIAL, textured);
    Model("texr", 5, baCHUNKTEXTURE, texture);
    BaTexDictionary* dictionary = BaTexDictionaryCreate();
    BaTexDictionaryAddTexture(dictionary, BaTextureCreate(BaRasterCreate(4, 4, 0, baRASTERTYPETEXTURE)));
    Model("dict", 10, zrCHUNKDICTIONARY, dictionary);
    // The entry points at the image from which the texture was made, so the image has to last
    // until this chunk is written.
    ZrTexDictionaryEntry entry{"tex", "mask", image};
    Model("text", 11, zrCHUNKTEXTURE, &entry);
    BaTexDictionaryDestroy(dictionary);
    BaMaterialDestroy(textured);
    BaImageDestroy(image);

    const BaVector at{1, 2, 3};
    BaClump* clump = BaClumpCreateEmpty(&at, 4.0f);
    // The clump is written before the child frames are attached, while its frame is still alone.
    Model("clmp", 6, baCHUNKCLUMP, clump);
    BaFrame* root = clump ? clump->frame : nullptr;
    BaFrame* child = BaFrameCreate();
    BaFrame* grandchild = BaFrameCreate();
    // Root, child and grandchild form a chain three levels deep, so the frame list has a parent
    // that is not the root.
    BaFrameAddChild(root, child);
    BaFrameAddChild(child, grandchild);
    Model("frml", 7, baCHUNKFRAMELIST, root);
    BaClumpDestroyGeometries(clump);
    BaClumpDestroy(clump);

    BaHull* hull = BaHullCreate(0, 4, 0);
    Model("hull", 8, baCHUNKHULL, hull);
    BaHullDestroy(hull);

    BaCamera* camera = BaCameraCreate();
    BaFrame* frame = BaFrameCreate();
    BaCameraSetFrame(camera, frame);
    Model("cmra", 9, baCHUNKCAMERA, camera);
    // The camera is destroyed before the frame it was given, and the frame is then destroyed
    // separately.
    BaCameraDestroy(camera);
    BaFrameDestroy(frame);
}

// WAV files of the kit (PCM of 8 and 16 bits, IMA ADPCM, extra chunks)
// and ADPCM inputs: two bytes of the format block's size, the block, data.
void Sounds() {
    const std::vector<int16_t> mono = KtTone(11025, 1, 1100, 440.0f, 0.5f);
    const std::vector<int16_t> stereo = KtTone(11025, 2, 1100, 440.0f, 0.5f);
    KtWavLayout layout;
    layout.beforeFormat.push_back({"LIST", Bytes(10, 'i')});
    // The four bytes are 0x0000044C with the lowest first, which is 1100, the length given to
    // KtTone.
    layout.beforeData.push_back({"fact", {0x4C, 4, 0, 0}});
    Save("wav", "pcm16", KtWavWrite(ktWAVPCM, 1, 11025, 16, mono.data(), 300));
    Save("wav", "pcm8stereo", KtWavWrite(ktWAVPCM, 2, 11025, 8, stereo.data(), 301, &layout));
    const Bytes ima = KtWavWrite(ktWAVIMAADPCM, 2, 11025, 4, stereo.data(), 1100);
    Save("wav", "ima", ima);
    // The IMA file's format block sits at 20 (20 bytes), its data after
    // the "fact" (12 bytes) and "data" headers.
    auto adpcm = [](const Bytes& format, const Bytes& data) {
        Bytes b;
        Put16(b, uint16_t(format.size()));
        b.insert(b.end(), format.begin(), format.end());
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    // The offsets add up from the start of the file: 12 bytes of RIFF header and 8 of chunk header
    // put the format block at 20, its 20 bytes end at 40, the "fact" chunk takes 12 up to 52, and
    // the "data" header 8 up to 60. If the kit's writer changes its chunks, these numbers must
    // change with it.
    Save("ima", "stereo", adpcm(Bytes(ima.begin() + 20, ima.begin() + 40), Bytes(ima.begin() + 60, ima.end())));
    const Bytes monoIma = KtWavWrite(ktWAVIMAADPCM, 1, 11025, 4, mono.data(), 1100);
    Save("ima", "mono", adpcm(Bytes(monoIma.begin() + 20, monoIma.begin() + 40), Bytes(monoIma.begin() + 60, monoIma.end())));
    // Microsoft ADPCM: the standard seven predictors, blocks of 256 bytes
    // a channel.
    for (uint16_t channels : {uint16_t(1), uint16_t(2)}) {
        Bytes format;
        const uint16_t align = uint16_t(256 * channels);
        // Each channel spends 7 header bytes on a predictor, a step and two samples. The rest
        // holds two samples a byte, and the two in the header are added back: (256 - 7) * 2 + 2 =
        // 500 for mono, and (512 - 14) * 2 / 2 + 2 = 500 for stereo.
        const uint16_t perBlock = uint16_t((align - 7 * channels) * 2 / channels + 2);
        Put16(format, 2);
        Put16(format, channels);
        Put32(format, 11025);
        // Bytes per second, multiplied before the division so that little is lost: 11025 * 256 /
        // 500 gives 5644 for mono.
        Put32(format, 11025u * align / perBlock);
        Put16(format, align);
        Put16(format, 4);
        // The number of extra bytes that follow: 2 for the samples per block, 2 for the count of
        // predictors and 7 * 4 for their coefficients make 32.
        Put16(format, 32);
        Put16(format, perBlock);
        Put16(format, 7);
        const int16_t coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
        for (const auto& c : coefficients) {
            Put16(format, uint16_t(c[0]));
            Put16(format, uint16_t(c[1]));
        }
        Bytes data;
        for (uint32_t block = 0; block < 2; ++block) {
            // Header fields are grouped by kind, not by channel: first all predictors, then all
            // steps, then all samples. Block plus channel is at most 2, so each predictor is
            // within the table of seven.
            for (uint16_t c = 0; c < channels; ++c) data.push_back(uint8_t(block + c));  // predictors
            for (uint16_t c = 0; c < channels; ++c) Put16(data, 16);                      // steps
            for (uint16_t c = 0; c < 2 * channels; ++c) Put16(data, uint16_t(c * 100));  // samples
            // Starting at 7 * channels, the size of the header just written, makes the block come
            // out at exactly align bytes.
            for (uint32_t i = 7u * channels; i < align; ++i) data.push_back(uint8_t(i * 37));
        }
        // Two mono blocks are 512 bytes, so 412 remain and the last block has 156 of its 256.
        data.resize(data.size() - 100);  // a short last block
        Save("msadpcm", channels == 1 ? "mono" : "stereo", adpcm(format, data));
    }
}

// ---------------------------------------------------------------- flares

// Flare files as the game's tracks hold them, and a few near misses.
void Flares() {
    const char* const files[] = {
        "2.0\n0.5\n3\n1.0 1.0 1.0 glow glowm\n0.5 0.5 0.5 ring ringm\n-0.5 2.0 0.25 halo halom\n",
        "1.5\r\n0.25\r\n1\r\n0 1 1 glow glowm\r\n",
        "2e0\n5e-1\n2\n+0.5 +1 1 glow glowm and more\n0 0 0 unknown unknownm\n",
        "2.0\n0.5\n16\n0 1 1 glow glowm\n",
    };
    int n = 0;
    // The length comes from strlen, so the terminating zero isn't part of the seed.
    for (const char* text : files) Save("flares", "flare" + std::to_string(n++), Bytes(text, text + std::strlen(text)));
}

}  // namespace

// ---------------------------------------------------------------- force feedback

void FeedbackProjects() {
    std::vector<HwForceProjectEntry> entries;
    const HwForceEffectDesc descs[] = {
        {hwFORCECONSTANT, hwFORCEWAVENONE, 120, -10000, 0, 0, 60, 0, -10000},
        {hwFORCEPERIODIC, hwFORCESINE, hwFORCEENDLESS, 2500, 125000, 10, 0, 10000, 0},
        {hwFORCEDAMPER, hwFORCEWAVENONE, hwFORCEENDLESS, 4000, 0, 0, 0, 0, 0},
        {hwFORCEPERIODIC, hwFORCESAWTOOTHDOWN, 0x7FFFFFFF, 10000, 65535000, 65535, 65535, -10000, 10000},
    };
    const char* names[] = {"Knock", "Engine", "Damper", "Saw"};
    for (int i = 0; i < 4; ++i) {
        HwForceProjectEntry e{};
        std::snprintf(e.name, sizeof e.name, "%s", names[i]);
        e.desc = descs[i];
        entries.push_back(e);
        // The list is encoded again after each effect is added, so the files hold the first one,
        // two, three and four effects.
        Bytes bytes;
        if (!HwForceProjectEncode(entries.data(), int32_t(entries.size()), &bytes)) std::abort();
        Save("ffproject", "effects" + std::to_string(i + 1), bytes);
    }
}

// Session messages as the net harness reads them: a sender pick, a 16-bit
// length and the payload, after the perspective byte.
Bytes Message(uint8_t sender, const Bytes& payload) {
    // The length goes low byte first: 300 would be stored as 2C 01. Two bytes can't express more
    // than 65535, so a payload has to stay within that.
    Bytes b{sender, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Seven words and then the data. The last word is the data's size, so "settings" gives 28 + 8 = 36
// bytes, and an empty text gives the 28 bytes alone.
Bytes Record(uint32_t id, uint32_t owner, uint32_t slot, uint32_t sequence, const std::string& data) {
    Bytes b;
    for (uint32_t v : {7u, 0u, id, owner, slot, sequence, uint32_t(data.size())}) Put32(b, v);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A short message is three words, or four when it carries a value, so 12 or 16 bytes. Without
// withWord the word argument is ignored.
Bytes Small(uint32_t id, uint32_t word, bool withWord) {
    Bytes b;
    Put32(b, 1);
    Put32(b, 500);
    Put32(b, id);
    if (withWord) Put32(b, word);
    return b;
}

void Net() {
    // Joins the messages straight after the perspective byte. Nothing separates them, so the
    // length within each one is all that shows where the next begins.
    auto run = [](uint8_t perspective, std::initializer_list<Bytes> messages) {
        Bytes b{perspective};
        for (const Bytes& m : messages) b.insert(b.end(), m.begin(), m.end());
        return b;
    };
    // On the host: a request from 5, one of its own, a list request, a
    // delete by the owner, a ping and a game message.
    Save("net", "host", run(0, {Message(3, Record(0, 5, 0, 1, "settings")), Message(0x80, Bytes{'m', 'e'}),
                                Message(3, Small(2, 0, false)), Message(3, Small(1, 1, true)),
                                Message(3, Small(5, 0, false)), Message(1, Small(20, 9, true))}));
    // On a client: the host's created, refused and delete, a pong.
    Save("net", "client", run(1, {Message(4, Record(4, 3, 2, 1, "mine")), Message(4, Record(4, 5, 1, 0, "other")),
                                  Message(4, Record(3, 3, 0, 1, "")), Message(4, Small(1, 1, true)),
                                  Message(4, Small(6, 500, true))}));
}

// Settings files of the property lists: every type, every line end, a long
// line and lines the reader skips.
void Settings() {
    const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    // Among the plain values are a text with an equals sign of its own and an Unsigned Char of
    // 300, more than a byte can hold.
    Save("props", "crlf", text("Integer=0x1F\r\nReal=2.5\r\nBool=true\r\nString=a=b\r\nCharacter=q\r\n"
                               "Unsigned Char=300\r\nList=Image\r\n"));
    // This one has a line without an equals sign, an empty line, and a last line with no line end.
    Save("props", "lf", text("Integer=010\nBool=FALSE\nList=invalid\nnoise\n\nString=x"));
    // The lines end in a lone CR here. One name has a space before its equals sign, and the Real
    // is given a word in place of a number.
    Save("props", "long", text("String=" + std::string(600, 's') + "\rInteger =1\rReal=fast"));
}

// Fonts: a 'FONT' chunk of two glyphs (a literal and a run) behind a
// selector byte 0, and a glyph sheet of one line of three cells behind 1.
void Fonts() {
    Bytes body;
    // Writes a word into the body, low byte first.
    const auto word = [&body](uint32_t v) {
        for (int k = 0; k < 4; ++k) body.push_back(uint8_t(v >> (8 * k)));
    };
    word(16 + 4 * 3 + (8 + 3) + (8 + 6));
    word(3);
    word(2);
    word(1);
    word(0), word(0), word(0);
    // The third word of each glyph is the number of data bytes after it: 3 here, 6 for the next.
    // It has to change along with those bytes.
    word(1), word(1), word(3);
    for (uint8_t b : {0x00, 0xF0, 0xC0}) body.push_back(b);
    word(1), word(4), word(6);
    for (uint8_t b : {0x83, 0x03, 0xC0, 0x01, 0x5A, 0xC0}) body.push_back(b);
    // The header holds the body's size, so it can be built only when the body is complete.
    Bytes chunk{0};
    for (uint32_t v : {0x464F4E54u, uint32_t(body.size())})
        for (int k = 0; k < 4; ++k) chunk.push_back(uint8_t(v >> (8 * k)));
    chunk.insert(chunk.end(), body.begin(), body.end());
    Save("fonts", "chunk", chunk);
    // 12 x 3, "abc": selector, width, height, string length, string, pixels
    // (0 separator, 1 mark, 2 glyph).
    Bytes sheet{1, 11, 2, 3, 'a', 'b', 'c'};
    // The marks in the top row give each cell's width: columns 1 to 3, 5 to 6 and 8 to 9, three
    // cells for the three characters of the string. Each row must have 12 characters, as the
    // pixels are appended with nothing between rows.
    const char* rows[3] = {"011101101100", "122202202200", "122202202200"};
    for (const char* row : rows)
        for (const char* p = row; *p; ++p) sheet.push_back(uint8_t(*p - '0'));
    Save("fonts", "sheet", sheet);
}

// Screens: the kit's two test screens, written by its screen builder into
// a scratch folder of the UI's folders.
void Screens() {
    const std::string root = "ui-kit/";
    // Parents come before their children, because mkdir makes one level at a time. Its result
    // isn't checked, so folders from an earlier run do no harm, and a folder that is truly missing
    // shows up when the screens are written.
    for (const char* f : {"ui-kit", "ui-kit/language", "ui-kit/language/english", "ui-kit/language/english/ui",
                          "ui-kit/language/english/ui/images", "ui-kit/language/english/ui/screens"})
        mkdir(f, 0755);
    const char* error = nullptr;
    if (!KtUiScreensWrite(root.c_str(), &error)) {
        std::fprintf(stderr, "make_seeds: %s\n", error ? error : "the screens cannot be written");
        std::abort();
    }
    for (const char* name : {ktUITESTSCREEN, ktUITEST2SCREEN})
        Save("ui", name, Load(root + "language/english/ui/screens/" + name));
}

// Intro animations from the kit's encoder: a stride byte (0: the frame
// width), then frames of 64 x 48 coded by every block type in turn, the
// first with a palette.
void Animations() {
    // Width and height are counted in blocks of 8 pixels: 8 * 8 = 64 by 6 * 8 = 48, or 3072 bytes
    // a picture at one byte per pixel.
    constexpr int w8 = 8, h8 = 6, size = w8 * 8 * h8 * 8;
    std::vector<Bytes> records;
    Bytes previous, palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 7);
    for (int32_t f = 0; f < 14; ++f) {
        Bytes picture(size);
        // The value depends on the pixel's column, its block row and the frame number, so pictures
        // change from frame to frame. The mask keeps it within 0 to 15. Frame 0 is just eight
        // vertical bands, 0 to 7.
        for (int i = 0; i < size; ++i) picture[size_t(i)] = uint8_t(((i % 64) / 8 + (i / 512) * (f % 3) + (i * f) % 5) & 15);
        KtPatFrame frame;
        frame.w8 = w8;
        frame.h8 = h8;
        frame.type = uint8_t(f % 3 + 1);
        frame.palette = f == 0 ? palette.data() : nullptr;
        // Frames 0 to 12 ask for modes 0, 4 and so on up to 48, and the last frame uses
        // ktPATCYCLE.
        frame.mode = f < 13 ? f * 4 : ktPATCYCLE;
        // The first frame has no picture before it and passes null. Later ones are encoded against
        // the picture of the frame before, so previous may be replaced only after this call.
        records.push_back(KtPatEncodeFrame(frame, picture.data(), previous.empty() ? nullptr : previous.data()));
        previous = picture;
    }
    Bytes all{0};
    const Bytes file = KtPatFile(records);
    all.insert(all.end(), file.begin(), file.end());
    Save("pat", "everytype", all);
    Bytes strided{16};
    // Frames 1 and 2 are taken without frame 0. This file therefore starts with a frame that has
    // no palette and was encoded against a picture the file doesn't hold.
    const Bytes one = KtPatFile({records[1], records[2]});
    strided.insert(strided.end(), one.begin(), one.end());
    Save("pat", "strided", strided);
}

int main(int argc, char** argv) {
    // The folder must exist already. Changing into it first matters because the temporary files
    // and all seed folders have relative names.
    if (argc != 2 || chdir(argv[1]) != 0) return 1;
    // The engine is started before any of the makers, since they create its objects and write
    // through its streams.
    kvfuzz::StartEngine();
    Archives();
    Images();
    Databases();
    Chunks();
    Models();
    Net();
    FeedbackProjects();
    Sounds();
    Flares();
    Settings();
    Fonts();
    Screens();
    Animations();
    return 0;
}
