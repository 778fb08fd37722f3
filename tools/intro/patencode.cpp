// The kit's .PAT encoder: each block by the shortest coding, or by a chosen
// block type where it can code the block.
#include "tools/intro/patfile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "frontend/intro/intro.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The block's colours by how often they appear, most often first (ties by
// the lower index), n of them (repeating the last when fewer exist).
std::array<uint8_t, 7> frequent(const uint8_t* block, int n) {
    // Each round takes the colour with the highest count and sets its count to 0 so that the next
    // round finds another. A block with 40 pixels of 5 and 24 of 9 gives 5, 9 and then 9 to the
    // end.
    std::array<int, 256> count{};
    for (int i = 0; i < 64; ++i) ++count[block[i]];
    std::array<uint8_t, 7> out{};
    int have = 0;
    while (have < n) {
        int best = -1;
        for (int v = 0; v < 256; ++v)
            if (count[size_t(v)] > 0 && (best < 0 || count[size_t(v)] > count[size_t(best)])) best = v;
        if (best < 0) break;
        out[size_t(have++)] = uint8_t(best);
        count[size_t(best)] = 0;
    }
    for (int i = std::max(have, 1); i < n; ++i) out[size_t(i)] = out[size_t(have > 0 ? have - 1 : 0)];
    return out;
}

// A half is four pixels of one row, numbered left then right down the block: half 5 is the right
// of row 2, at offset 20.
const uint8_t* halfOf(const uint8_t* block, int index) { return block + (index >> 1) * 8 + (index & 1) * 4; }

// The pattern byte of a half against c0-c2, its literals appended to lits.
uint8_t patternOf(const uint8_t* px, const uint8_t* c, Bytes& lits) {
    // Each pixel takes two bits, the first at the top, and code 3 stands for a literal. With
    // colours 10, 20, 30 the pixels 10, 30, 99, 20 give codes 0, 2, 3, 1, so the byte is 0x2D and
    // the literal 99.
    uint8_t p = 0;
    for (int j = 0; j < 4; ++j) {
        int code = 3;
        for (int k = 0; k < 3; ++k)
            if (px[j] == c[k]) {
                code = k;
                break;
            }
        if (code == 3) lits.push_back(px[j]);
        p = uint8_t(p | code << (6 - 2 * j));
    }
    return p;
}

void patternHalf(const uint8_t* px, const uint8_t* c, Bytes& out) {
    Bytes lits;
    out.push_back(patternOf(px, c, lits));
    out.insert(out.end(), lits.begin(), lits.end());
}

bool allOf(const uint8_t* px, int n, uint8_t v) {
    for (int i = 0; i < n; ++i)
        if (px[i] != v) return false;
    return true;
}

// Low byte first, while half 0 owns the top bit: a mask with halves 0 and 15 set, 0x8001, is
// stored as 0x01, 0x80.
void putMask(uint32_t m, Bytes& out) {
    out.push_back(uint8_t(m & 0xFF));
    out.push_back(uint8_t(m >> 8));
}

}  // namespace

namespace {

// The coding with the block's colours by frequency given.
bool encodeBlock(int32_t type, const uint8_t* b, const uint8_t* prev, const std::array<uint8_t, 7>& f, Bytes& out) {
    const uint8_t c[3] = {f[0], f[1], f[2]};
    auto colours = [&] { out.insert(out.end(), {uint8_t(type), c[0], c[1], c[2]}); };
    switch (type) {
        case kvPATFILL:
            // A refusal comes before the first byte is added, so a false result leaves out as it
            // was; KtPatEncodeFrame relies on this when it tries one type after another.
            if (!allOf(b, 64, b[0])) return false;
            out.insert(out.end(), {uint8_t(type), b[0]});
            return true;
        case kvPATSKIP:
            if (!prev || std::memcmp(b, prev, 64) != 0) return false;
            out.push_back(uint8_t(type));
            return true;
        case kvPATMASKEDPATTERNS:
        case kvPATPATTERNSORFILL:
        case kvPATPATTERNSORRAW: {
            colours();
            uint32_t m = 0;
            for (int h = 0; h < 16; ++h) {
                const uint8_t* px = halfOf(b, h);
                bool bit = true;
                // A clear bit means a half equal to the previous picture, for which nothing is
                // written; with no previous picture all halves are written.
                if (type == kvPATMASKEDPATTERNS) bit = !prev || std::memcmp(px, halfOf(prev, h), 4) != 0;
                if (type == kvPATPATTERNSORFILL) bit = !allOf(px, 4, c[0]);
                if (type == kvPATPATTERNSORRAW) {
                    Bytes lits;
                    patternOf(px, c, lits);
                    // Four literals would cost five bytes with the pattern, against four raw;
                    // three cost four either way and stay a pattern.
                    bit = lits.size() < 4;
                }
                if (bit) m |= 0x8000u >> h;
            }
            putMask(m, out);
            for (int h = 0; h < 16; ++h) {
                const uint8_t* px = halfOf(b, h);
                if (m & (0x8000u >> h)) patternHalf(px, c, out);
                else if (type == kvPATPATTERNSORRAW) out.insert(out.end(), px, px + 4);
            }
            return true;
        }
        case kvPATPATTERNS:
        case kvPATPATTERNROWS: {
            colours();
            uint8_t rows = 0xFF;
            if (type == kvPATPATTERNROWS) {
                rows = 0;
                for (int y = 0; y < 8; ++y)
                    if (!allOf(b + y * 8, 8, c[0])) rows = uint8_t(rows | 0x80u >> y);
                out.push_back(rows);
            }
            for (int y = 0; y < 8; ++y) {
                if (!(rows & (0x80u >> y))) continue;
                // Both pattern bytes come before the literals of either half, unlike two calls of
                // patternHalf, which would put the left literals between them.
                Bytes left, right;
                out.push_back(patternOf(b + y * 8, c, left));
                out.push_back(patternOf(b + y * 8 + 4, c, right));
                out.insert(out.end(), left.begin(), left.end());
                out.insert(out.end(), right.begin(), right.end());
            }
            return true;
        }
        case kvPATCOLUMNSREPEATPIXELS:
        case kvPATCOLUMNSREPEATPATTERN: {
            colours();
            uint32_t m = 0;
            // Held back because the mask goes first and is known only after both sides are done.
            Bytes body;
            for (int side = 0; side < 2; ++side) {
                // Each side starts again from four pixels of c[0], and a kept pattern of 0 means
                // the same, so a top row of that colour needs no mask bit.
                uint8_t above[4] = {c[0], c[0], c[0], c[0]};
                uint8_t kept = 0;
                for (int y = 0; y < 8; ++y) {
                    const uint8_t* px = b + y * 8 + side * 4;
                    const uint32_t bit = 0x8000u >> (side * 8 + y);
                    if (type == kvPATCOLUMNSREPEATPIXELS) {
                        if (std::memcmp(px, above, 4) != 0) {
                            m |= bit;
                            patternHalf(px, c, body);
                        }
                        std::memcpy(above, px, 4);
                        continue;
                    }
                    // The kept pattern serves when its colour codes match.
                    bool fits = true;
                    // Code 3 takes whatever pixel is there as a literal, even one of the three
                    // colours. A kept pattern of 0x03 fits c[0] three times and then 77, at the
                    // cost of one byte.
                    Bytes lits;
                    for (int j = 0; j < 4; ++j) {
                        const int code = (kept >> (6 - 2 * j)) & 3;
                        if (code == 3) lits.push_back(px[j]);
                        else if (c[code] != px[j]) fits = false;
                    }
                    if (!fits) {
                        m |= bit;
                        // These were gathered under the old pattern; the new one finds its own.
                        lits.clear();
                        kept = patternOf(px, c, lits);
                        body.push_back(kept);
                    }
                    body.insert(body.end(), lits.begin(), lits.end());
                }
            }
            putMask(m, out);
            out.insert(out.end(), body.begin(), body.end());
            return true;
        }
        case kvPATSEVENCOLOURS: {
            out.push_back(uint8_t(type));
            out.insert(out.end(), f.begin(), f.end());
            for (int y = 0; y < 8; ++y) {
                // Three bits a pixel, the first in the lowest bits, and 0 marks a literal: f[1]
                // then f[0] at the start of a row add 2 and 8.
                uint32_t v = 0;
                Bytes lits;
                for (int j = 0; j < 8; ++j) {
                    const uint8_t px = b[y * 8 + j];
                    uint32_t code = 0;
                    for (uint32_t k = 0; k < 7; ++k)
                        if (f[k] == px) {
                            code = k + 1;
                            break;
                        }
                    if (!code) lits.push_back(px);
                    v |= code << (3 * j);
                }
                out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
                out.insert(out.end(), lits.begin(), lits.end());
            }
            return true;
        }
        case kvPATBITMAPROWS: {
            colours();
            uint8_t rows = 0;
            for (int y = 0; y < 8; ++y)
                for (int j = 0; j < 8; ++j)
                    if (b[y * 8 + j] != c[0] && b[y * 8 + j] != c[1]) rows = uint8_t(rows | 0x80u >> y);
            out.push_back(rows);
            for (int y = 0; y < 8; ++y) {
                if (rows & (0x80u >> y)) {
                    patternHalf(b + y * 8, c, out);
                    patternHalf(b + y * 8 + 4, c, out);
                } else {
                    // The rows left here hold c[0] and c[1] alone, so one bit a pixel is enough,
                    // set for c[1].
                    uint8_t bits = 0;
                    for (int j = 0; j < 8; ++j)
                        if (b[y * 8 + j] != c[0]) bits = uint8_t(bits | 0x80u >> j);
                    out.push_back(bits);
                }
            }
            return true;
        }
        case kvPATTWOBIT:
        case kvPATMASKEDTWOBIT: {
            out.insert(out.end(), {uint8_t(type), c[0], c[1]});
            // The latest literal, kept across the rows or halves of the block, so the order of the
            // calls to codes matters. With c[0] 5 and c[1] 9 the pixels 5, 7, 7, 9 give 0, 3, 2,
            // 1, so 0x39, and one literal 7. It starts at 0, so a pixel of 0 that is neither
            // colour gets code 2 before the first literal.
            uint8_t last = 0;
            // Codes and new literals of n pixels, most significant first.
            auto codes = [&](const uint8_t* px, int n, Bytes& lits) {
                uint32_t v = 0;
                for (int j = 0; j < n; ++j) {
                    uint32_t code;
                    if (px[j] == c[0]) code = 0;
                    else if (px[j] == c[1]) code = 1;
                    else if (px[j] == last) code = 2;
                    else {
                        code = 3;
                        last = px[j];
                        lits.push_back(px[j]);
                    }
                    v = v << 2 | code;
                }
                return v;
            };
            if (type == kvPATTWOBIT) {
                for (int y = 0; y < 8; ++y) {
                    Bytes lits;
                    const uint32_t v = codes(b + y * 8, 8, lits);
                    // High byte first, the reverse of putMask.
                    out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
                    out.insert(out.end(), lits.begin(), lits.end());
                }
                return true;
            }
            uint32_t m = 0;
            for (int h = 0; h < 16; ++h)
                if (!allOf(halfOf(b, h), 4, c[0])) m |= 0x8000u >> h;
            putMask(m, out);
            for (int h = 0; h < 16; ++h) {
                if (!(m & (0x8000u >> h))) continue;
                Bytes lits;
                out.push_back(uint8_t(codes(halfOf(b, h), 4, lits)));
                out.insert(out.end(), lits.begin(), lits.end());
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool KtPatEncodeBlock(int32_t type, const uint8_t* block, const uint8_t* previous, std::vector<uint8_t>& out) {
    return encodeBlock(type, block, previous, frequent(block, 7), out);
}

std::vector<uint8_t> KtPatEncodeFrame(const KtPatFrame& frame, const uint8_t* picture, const uint8_t* previous,
                                      int32_t* typeCounts) {
    Bytes out{uint8_t(frame.w8), uint8_t(frame.h8), frame.type, frame.flags};
    if (frame.palette) {
        out.push_back(uint8_t(kvPATPALETTEMARK));
        out.insert(out.end(), frame.palette, frame.palette + 768);
    }
    const size_t stride = size_t(frame.w8) * 8;
    int32_t index = 0;
    for (int32_t r = 0; r < frame.h8; ++r) {
        for (int32_t k = 0; k < frame.w8; ++k, ++index) {
            uint8_t block[64], prev[64];
            for (int y = 0; y < 8; ++y) {
                // With w8 at 40 the stride is 320, so row 3 of the block at r 1, k 2 starts at (8
                // + 3) * 320 + 16 = 3536.
                const size_t at = (size_t(r) * 8 + size_t(y)) * stride + size_t(k) * 8;
                std::memcpy(block + y * 8, picture + at, 8);
                if (previous) std::memcpy(prev + y * 8, previous + at, 8);
            }
            const uint8_t* p = previous ? prev : nullptr;
            const std::array<uint8_t, 7> f = frequent(block, 7);
            Bytes best, trial;
            int32_t bestType = -1;
            if (frame.mode == ktPATCYCLE || frame.mode >= 0) {
                // A mode of 0 or more is the type itself. Otherwise the 13 types, numbered in
                // steps of four, take turns: index 5 with salt 9 gives 14 % 13 = 1, so type 4.
                const int32_t type = frame.mode >= 0 ? frame.mode : ((index + frame.salt) % 13) * 4;
                if (encodeBlock(type, block, p, f, best)) bestType = type;
            }
            // A kept block is never coded shorter than by one byte.
            if (bestType < 0 && encodeBlock(kvPATSKIP, block, p, f, best)) bestType = kvPATSKIP;
            // Reached when neither a chosen type nor the skip has coded the block. Several types
            // take any block, so one is found by the end and the count below has a valid index.
            if (bestType < 0) {
                for (int32_t type = 0; type <= kvPATMASKEDTWOBIT; type += 4) {
                    trial.clear();
                    if (!encodeBlock(type, block, p, f, trial)) continue;
                    // A coding has to be shorter to replace the best, so of equal ones the lowest
                    // type stays.
                    if (bestType < 0 || trial.size() < best.size()) {
                        best.swap(trial);
                        bestType = type;
                    }
                }
            }
            if (typeCounts) ++typeCounts[bestType / 4];
            out.insert(out.end(), best.begin(), best.end());
        }
    }
    return out;
}

std::vector<uint8_t> KtPatFile(const std::vector<std::vector<uint8_t>>& records) {
    Bytes out;
    auto word = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (const Bytes& r : records) {
        // The length does not count its own four bytes; 300 is stored as 0x2C, 0x01, 0, 0.
        word(uint32_t(r.size()));
        out.insert(out.end(), r.begin(), r.end());
    }
    // Stands where the next length would be, and is the whole file when there are no records.
    word(kvPATENDWORD);
    return out;
}

