// The block-coded frame decoder: one routine per block type through a table
// indexed by the code byte, pattern bytes through a 256-entry table, every
// half (four pixels) stored at once. Reads are bounded by the record's
// length word; a block that runs out of bytes keeps the halves it finished.
#include <array>
#include <cstring>

#include "frontend/intro/intro.h"

namespace {

// Shared by all frames and kept until the next KvPatSetStride, not reset after a decode.
int32_t gStride = -1;

// A cursor with a sticky failure flag. Past the end, next() returns 0 without moving, so a routine
// can read several bytes and test ok once, provided it does so before storing pixels made from
// them.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    uint8_t next() {
        if (p >= end) {
            ok = false;
            return 0;
        }
        return *p++;
    }
};

// A pattern byte's four codes (0-2: a block colour, 3: a literal).
struct PatternEntry {
    uint8_t code[4];
    uint8_t literals;
};

constexpr std::array<PatternEntry, 256> makePatterns() {
    std::array<PatternEntry, 256> table{};
    for (int p = 0; p < 256; ++p) {
        PatternEntry e{};
        for (int j = 0; j < 4; ++j) {
            // The top two bits belong to the leftmost pixel: 0x1B is 00 01 10 11, giving codes 0,
            // 1, 2, 3 and one literal.
            e.code[j] = uint8_t((p >> (6 - 2 * j)) & 3);
            if (e.code[j] == 3) ++e.literals;
        }
        table[size_t(p)] = e;
    }
    return table;
}
constexpr std::array<PatternEntry, 256> kPatterns = makePatterns();

struct Block {
    Reader* r;
    uint8_t* top;  // the block's top-left pixel
    size_t stride;
    uint8_t c[4];  // c0, c1, c2 (and a slot for literals)
    uint8_t* row(int y) const { return top + size_t(y) * stride; }
};

// Copied as bytes because a half may start at any address, depending on the buffer and the stride.
inline void store(uint8_t* at, const uint8_t* px) { std::memcpy(at, px, 4); }
inline void fill4(uint8_t* px, uint8_t v) { px[0] = px[1] = px[2] = px[3] = v; }

// The four pixels of pattern p, its literals read from the stream.
inline void pattern(Reader& r, const uint8_t* c, uint8_t p, uint8_t* px) {
    const PatternEntry& e = kPatterns[p];
    if (e.literals == 0) {
        px[0] = c[e.code[0]];
        px[1] = c[e.code[1]];
        px[2] = c[e.code[2]];
        px[3] = c[e.code[3]];
        return;
    }
    // Literals are read left to right, one byte each. Pattern 0x1B with colours 10, 20, 30 and a
    // next byte of 99 gives 10, 20, 30, 99.
    for (int j = 0; j < 4; ++j) px[j] = e.code[j] == 3 ? r.next() : c[e.code[j]];
}

// Halves are numbered row by row, left before right: index 5 is the right half of row 2.
inline uint8_t* half(const Block& b, int index) { return b.row(index >> 1) + (index & 1) * 4; }

void colours3(Block& b) {
    b.c[0] = b.r->next();
    b.c[1] = b.r->next();
    b.c[2] = b.r->next();
}

uint32_t mask16(Reader& r) {
    // Separate statements fix the order of the reads. The low byte comes first, while the routines
    // test from bit 15 down, so the second byte rules the first eight halves: bytes 0x01, 0x80
    // give 0x8001, halves 0 and 15.
    const uint32_t m0 = r.next();
    const uint32_t m1 = r.next();
    return m0 | (m1 << 8);
}

bool fill(Block& b) {
    uint8_t px[4];
    fill4(px, b.r->next());
    if (!b.r->ok) return false;
    for (int y = 0; y < 8; ++y) {
        store(b.row(y), px);
        store(b.row(y) + 4, px);
    }
    return true;
}

// Takes no operands. The block keeps what the frame buffer held before, which is how unchanged
// areas carry over from the previous frame.
bool skip(Block&) { return true; }

bool maskedPatterns(Block& b) {
    colours3(b);
    const uint32_t m = mask16(*b.r);
    if (!b.r->ok) return false;
    for (int h = 0; h < 16; ++h) {
        // A clear bit reads nothing and leaves the half's old pixels in place.
        if (!(m & (0x8000u >> h))) continue;
        uint8_t px[4];
        // The pattern byte is read as an argument, so it is consumed before the literals that
        // pattern() fetches.
        pattern(*b.r, b.c, b.r->next(), px);
        if (!b.r->ok) return false;
        store(half(b, h), px);
    }
    return true;
}

bool patternRow(Block& b, int y) {
    // Both pattern bytes come before any literal of the row; then follow the left half's literals
    // and the right half's. Reading left and right in turn would misplace the stream.
    const uint8_t pl = b.r->next(), pr = b.r->next();
    uint8_t left[4], right[4];
    pattern(*b.r, b.c, pl, left);
    pattern(*b.r, b.c, pr, right);
    if (!b.r->ok) return false;
    store(b.row(y), left);
    store(b.row(y) + 4, right);
    return true;
}

bool patterns(Block& b) {
    colours3(b);
    if (!b.r->ok) return false;
    for (int y = 0; y < 8; ++y)
        if (!patternRow(b, y)) return false;
    return true;
}

bool patternRows(Block& b) {
    colours3(b);
    const uint8_t rows = b.r->next();
    if (!b.r->ok) return false;
    uint8_t px[4];
    // Rows whose bit is clear become solid c0. Bit 7 is row 0, so 0x81 patterns rows 0 and 7 and
    // fills the six between.
    fill4(px, b.c[0]);
    for (int y = 0; y < 8; ++y) {
        if (rows & (0x80u >> y)) {
            if (!patternRow(b, y)) return false;
        } else {
            store(b.row(y), px);
            store(b.row(y) + 4, px);
        }
    }
    return true;
}

bool patternsOrFill(Block& b) {
    colours3(b);
    const uint32_t m = mask16(*b.r);
    if (!b.r->ok) return false;
    for (int h = 0; h < 16; ++h) {
        uint8_t px[4];
        // Unlike the masked patterns, a clear bit here overwrites the half with c0 and keeps
        // nothing of the old picture.
        if (m & (0x8000u >> h)) pattern(*b.r, b.c, b.r->next(), px);
        else fill4(px, b.c[0]);
        if (!b.r->ok) return false;
        store(half(b, h), px);
    }
    return true;
}

bool patternsOrRaw(Block& b) {
    colours3(b);
    const uint32_t m = mask16(*b.r);
    if (!b.r->ok) return false;
    for (int h = 0; h < 16; ++h) {
        uint8_t px[4];
        if (m & (0x8000u >> h)) {
            pattern(*b.r, b.c, b.r->next(), px);
        } else {
            // A raw half is four plain bytes without a pattern byte, so a mask of 0 costs 64 bytes
            // after the five operands.
            for (uint8_t& v : px) v = b.r->next();
        }
        if (!b.r->ok) return false;
        store(half(b, h), px);
    }
    return true;
}

// Column order: the left halves of rows 0-7 (bits 15-8), then the right
// halves (bits 7-0).
bool columnsRepeatPixels(Block& b) {
    colours3(b);
    const uint32_t m = mask16(*b.r);
    if (!b.r->ok) return false;
    for (int side = 0; side < 2; ++side) {
        // Starts again from c0 for each side, so the right column does not continue the left one.
        uint8_t above[4];
        fill4(above, b.c[0]);
        for (int y = 0; y < 8; ++y) {
            if (m & (0x8000u >> (side * 8 + y))) {
                // The finished pixels are kept, literals included, so rows that repeat them read
                // nothing.
                pattern(*b.r, b.c, b.r->next(), above);
                if (!b.r->ok) return false;
            }
            store(b.row(y) + side * 4, above);
        }
    }
    return true;
}

bool columnsRepeatPattern(Block& b) {
    colours3(b);
    const uint32_t m = mask16(*b.r);
    if (!b.r->ok) return false;
    for (int side = 0; side < 2; ++side) {
        uint8_t kept = 0;
        for (int y = 0; y < 8; ++y) {
            if (m & (0x8000u >> (side * 8 + y))) kept = b.r->next();
            uint8_t px[4];
            // Here the pattern byte is kept, not its pixels, so its literals are read anew for
            // each row: 0xFF used for three rows takes 12 bytes. The starting value 0 gives four
            // pixels of c0.
            pattern(*b.r, b.c, kept, px);
            if (!b.r->ok) return false;
            store(b.row(y) + side * 4, px);
        }
    }
    return true;
}

bool sevenColours(Block& b) {
    uint8_t k[8] = {};
    for (int i = 1; i <= 7; ++i) k[i] = b.r->next();
    if (!b.r->ok) return false;
    for (int y = 0; y < 8; ++y) {
        const uint32_t b0 = b.r->next();
        const uint32_t b1 = b.r->next();
        const uint32_t b2 = b.r->next();
        const uint32_t v = b0 | b1 << 8 | b2 << 16;
        uint8_t px[8];
        for (int j = 0; j < 8; ++j) {
            // Eight 3-bit codes fill the three bytes, lowest bits first. Bytes 0x0A, 0, 0 give
            // codes 2 and 1, then six zeros, each of which takes a literal from the stream; slot 0
            // of k is therefore not used as a colour.
            const uint32_t code = (v >> (3 * j)) & 7;
            px[j] = code ? k[code] : b.r->next();
        }
        if (!b.r->ok) return false;
        store(b.row(y), px);
        store(b.row(y) + 4, px + 4);
    }
    return true;
}

bool bitmapRows(Block& b) {
    colours3(b);
    const uint8_t rows = b.r->next();
    if (!b.r->ok) return false;
    for (int y = 0; y < 8; ++y) {
        uint8_t px[8];
        if (rows & (0x80u >> y)) {
            // In this block type each pattern's literals follow its own byte directly, unlike
            // patternRow.
            pattern(*b.r, b.c, b.r->next(), px);
            pattern(*b.r, b.c, b.r->next(), px + 4);
        } else {
            const uint8_t bits = b.r->next();
            // One bit a pixel, leftmost first: 0xF0 gives four of c1, then four of c0.
            for (int j = 0; j < 8; ++j) px[j] = (bits & (0x80u >> j)) ? b.c[1] : b.c[0];
        }
        if (!b.r->ok) return false;
        store(b.row(y), px);
        store(b.row(y) + 4, px + 4);
    }
    return true;
}

// Two-bit codes: 0 c0, 1 c1, 2 the last literal, 3 a new literal.
inline uint8_t twoBit(Block& b, uint32_t code, uint8_t& last) {
    switch (code) {
        case 0: return b.c[0];
        case 1: return b.c[1];
        case 2: return last;
        default: return last = b.r->next();
    }
}

bool twoBitRows(Block& b) {
    b.c[0] = b.r->next();
    b.c[1] = b.r->next();
    if (!b.r->ok) return false;
    // Carried from row to row within the block and started at 0 for each new one, so code 2 can
    // repeat a literal from an earlier row.
    uint8_t last = 0;
    for (int y = 0; y < 8; ++y) {
        // The high byte comes first, the reverse of mask16. Bytes 0x1B, 0x00 give codes 0, 1, 2,
        // 3, 0, 0, 0, 0.
        const uint32_t v = uint32_t(b.r->next()) << 8;
        const uint32_t w = v | b.r->next();
        uint8_t px[8];
        for (int j = 0; j < 8; ++j) px[j] = twoBit(b, (w >> (14 - 2 * j)) & 3, last);
        if (!b.r->ok) return false;
        store(b.row(y), px);
        store(b.row(y) + 4, px + 4);
    }
    return true;
}

bool maskedTwoBit(Block& b) {
    b.c[0] = b.r->next();
    b.c[1] = b.r->next();
    const uint32_t m = mask16(*b.r);
    if (!b.r->ok) return false;
    uint8_t last = 0;
    for (int h = 0; h < 16; ++h) {
        uint8_t px[4];
        if (m & (0x8000u >> h)) {
            const uint32_t code = b.r->next();
            for (int j = 0; j < 4; ++j) px[j] = twoBit(b, (code >> (6 - 2 * j)) & 3, last);
        } else {
            // A filled half leaves the last literal untouched, so a later code 2 still finds it.
            fill4(px, b.c[0]);
        }
        if (!b.r->ok) return false;
        store(half(b, h), px);
    }
    return true;
}

using BlockRoutine = bool (*)(Block&);

constexpr std::array<BlockRoutine, 256> makeRoutines() {
    // Entries not set below stay null, and the decoder takes a null entry as the end of the frame.
    std::array<BlockRoutine, 256> t{};
    t[kvPATFILL] = fill;
    t[kvPATSKIP] = skip;
    t[kvPATMASKEDPATTERNS] = maskedPatterns;
    t[kvPATPATTERNS] = patterns;
    t[kvPATPATTERNROWS] = patternRows;
    t[kvPATPATTERNSORFILL] = patternsOrFill;
    t[kvPATPATTERNSORRAW] = patternsOrRaw;
    t[kvPATCOLUMNSREPEATPIXELS] = columnsRepeatPixels;
    t[kvPATCOLUMNSREPEATPATTERN] = columnsRepeatPattern;
    t[kvPATSEVENCOLOURS] = sevenColours;
    t[kvPATBITMAPROWS] = bitmapRows;
    t[kvPATTWOBIT] = twoBitRows;
    t[kvPATMASKEDTWOBIT] = maskedTwoBit;
    return t;
}
constexpr std::array<BlockRoutine, 256> kRoutines = makeRoutines();

}  // namespace

void KvPatSetStride(int32_t stride) { gStride = stride; }
int32_t KvPatGetStride() { return gStride; }

int32_t KvPatDecodeFrame(const uint8_t* record, uint8_t* frameBuffer, size_t bufferSize) {
    if (!record || !frameBuffer) return 0;
    uint32_t length;
    std::memcpy(&length, record, 4);
    if (length == kvPATENDWORD || length < kvPATHEADERSIZE) return 0;
    const uint8_t* header = record + 4;
    Reader r{header + kvPATHEADERSIZE, header + length};
    const int32_t w8 = header[0], h8 = header[1];
    if (w8 == 0 || h8 == 0) return 0;
    // The first byte after the header is either the mark or a block code. 255 has no routine, so
    // the two cannot be confused. The p < end test covers a record that is only a header.
    if (r.p < r.end && *r.p == kvPATPALETTEMARK) {
        // Checked before the pointer moves, so the cursor stays within the record.
        if (r.end - r.p < ptrdiff_t(kvPATPALETTESIZE)) return 0;
        r.p += kvPATPALETTESIZE;
    }
    if (gStride < -1) return 0;
    // Worked out in size_t for the bound below: the last row's start plus one width. A 320 x 240
    // frame at stride 320 needs 239 x 320 + 320 = 76800 bytes.
    const size_t width = size_t(w8) * 8, height = size_t(h8) * 8;
    const size_t stride = gStride == -1 ? width : size_t(gStride);
    // Every row of every block must lie inside the buffer.
    if ((height - 1) * stride + width > bufferSize) return 0;
    int32_t blocks = 0;
    for (int32_t row = 0; row < h8; ++row) {
        for (int32_t k = 0; k < w8; ++k) {
            const uint8_t code = r.next();
            if (!r.ok) return blocks;
            const BlockRoutine routine = kRoutines[code];
            if (!routine) return blocks;
            // A block's corner is 8 rows and 8 pixels per step: row 1, block 2 at stride 320
            // starts at 2560 + 16 = 2576.
            Block b{&r, frameBuffer + size_t(row) * 8 * stride + size_t(k) * 8, stride, {}};
            // A block that fails is not counted, though halves it had already stored stay in the
            // buffer.
            if (!routine(b)) return blocks;
            ++blocks;
        }
    }
    return blocks;
}

void KvPatPaletteTo555(uint16_t* out, const uint8_t* rgb, int32_t count) {
    // For example 8, 16, 24 become 1, 2 and 3 after the shifts, and the value is 1 + 64 + 3072 =
    // 3137. A count of zero or less writes nothing.
    for (int32_t i = 0; i < count; ++i, rgb += 3)
        out[i] = uint16_t((rgb[0] >> 3) | ((rgb[1] >> 3) << 5) | ((rgb[2] >> 3) << 10));
}

void KvPatPaletteTo565(uint16_t* out, const uint8_t* rgb, int32_t count) {
    // The second colour byte keeps six bits: 255, 128, 0 gives 0xF800 | 0x0400 = 0xFC00.
    for (int32_t i = 0; i < count; ++i, rgb += 3)
        out[i] = uint16_t(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3));
}
