/*
 * Turns 8-bit pictures into block-coded animation bytes and writes the sample intro files built
 * with them. Each 8 x 8 block has its colours ranked by frequency, and encodeBlock names the
 * frequent ones in a few bits and appends the rest as literal bytes. The frame encoder settles on
 * one coding per block, row by row, and KtPatFile joins the frame records. The sample code draws
 * its frames by arithmetic and hands each picture to the encoding of the next, so frames must be
 * made in order. The folder writers stop at the first failure.
 */
#include "tools/intro/patfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/images/images.h"
#include "frontend/intro/intro.h"
#include "tools/images/painted.h"
#include "tools/sound/wavfile.h"
#include "tools/ui/fontkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The block's colours by how often they appear, most often first (ties by
// the lower index), n of them (repeating the last when fewer exist).
std::array<uint8_t, 7> frequent(const uint8_t* block, int n) {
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
    // A block of the single colour 9 yields 9 in all n places, so the colour bytes are always
    // filled. Searches run from the front and stop at the first match, so a repeated colour never
    // gets a second code.
    for (int i = std::max(have, 1); i < n; ++i) out[size_t(i)] = out[size_t(have > 0 ? have - 1 : 0)];
    return out;
}

// Halves are numbered left then right, row by row: index 5 is the right side of row 2, at byte 2 *
// 8 + 4 = 20.
const uint8_t* halfOf(const uint8_t* block, int index) { return block + (index >> 1) * 8 + (index & 1) * 4; }

// The pattern byte of a half against c0-c2, its literals appended to lits.
uint8_t patternOf(const uint8_t* px, const uint8_t* c, Bytes& lits) {
    // Two bits per pixel with the leftmost on top; code 3 marks a literal. With c0-c2 = 5, 9, 12
    // the pixels 5 9 7 12 give codes 0, 1, 3, 2, so the byte is 0x1E and 7 goes to lits.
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

// Low byte first: a mask with only the first bit, 0x8000, is written as 00 80.
void putMask(uint32_t m, Bytes& out) {
    out.push_back(uint8_t(m & 0xFF));
    out.push_back(uint8_t(m >> 8));
}

}  // namespace

namespace {

// The coding with the block's colours by frequency given.
bool encodeBlock(int32_t type, const uint8_t* b, const uint8_t* prev, const std::array<uint8_t, 7>& f, Bytes& out) {
    // Of the cases below only fill and skip can refuse a block, and every false returns before out
    // is touched, so a caller may go on to another type with the same buffer.
    const uint8_t c[3] = {f[0], f[1], f[2]};
    auto colours = [&] { out.insert(out.end(), {uint8_t(type), c[0], c[1], c[2]}); };
    switch (type) {
        case kvPATFILL:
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
            // The mask stands before the halves in the stream, so one pass works out all 16 bits
            // and a second writes the pixels. A clear bit means, by type, pixels equal to the
            // previous picture, four times c0, or four raw bytes.
            for (int h = 0; h < 16; ++h) {
                const uint8_t* px = halfOf(b, h);
                bool bit = true;
                if (type == kvPATMASKEDPATTERNS) bit = !prev || std::memcmp(px, halfOf(prev, h), 4) != 0;
                if (type == kvPATPATTERNSORFILL) bit = !allOf(px, 4, c[0]);
                if (type == kvPATPATTERNSORRAW) {
                    Bytes lits;
                    patternOf(px, c, lits);
                    // Four literals plus their pattern byte would take five bytes against four raw
                    // ones. A single match already brings the pattern down to four.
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
            // 0xFF makes the plain type code every row without a row byte. The rows type clears
            // the bit of a row that is all c0 and writes nothing for it.
            uint8_t rows = 0xFF;
            if (type == kvPATPATTERNROWS) {
                rows = 0;
                for (int y = 0; y < 8; ++y)
                    if (!allOf(b + y * 8, 8, c[0])) rows = uint8_t(rows | 0x80u >> y);
                out.push_back(rows);
            }
            for (int y = 0; y < 8; ++y) {
                if (!(rows & (0x80u >> y))) continue;
                // Both pattern bytes of a row precede the literals of either side, unlike
                // patternHalf, so each side needs its own buffer.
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
            Bytes body;
            // Runs down the left side, then the right, so bit 0x8000 is the left half of row 0 and
            // 0x80 its right half. Both memories restart on each side as if a row of c0 stood
            // above: four c0 pixels, or pattern 0, which means the same.
            for (int side = 0; side < 2; ++side) {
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
                    Bytes lits;
                    // Code 3 in the kept pattern takes any pixel at the cost of a literal. With
                    // kept = 0x1E and c = 5, 9, 12 the pixels 5 9 200 12 fit: only 200 is written
                    // and the mask bit stays clear.
                    for (int j = 0; j < 4; ++j) {
                        const int code = (kept >> (6 - 2 * j)) & 3;
                        if (code == 3) lits.push_back(px[j]);
                        else if (c[code] != px[j]) fits = false;
                    }
                    if (!fits) {
                        m |= bit;
                        // The literals gathered so far follow the old pattern and would be
                        // misplaced under the new one.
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
                // Three bits per pixel, the first pixel lowest and the low byte first, the reverse
                // of the two-bit patterns. Code 0 is a literal and f[k] is k + 1: a row of f[0],
                // f[1] and then six literals has v = 1 | 2 << 3 = 17.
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
            // A row holding any colour besides c0 and c1 gets its bit and is coded as two
            // patterns. The others fit in one byte, with a set bit for c1.
            for (int y = 0; y < 8; ++y)
                for (int j = 0; j < 8; ++j)
                    if (b[y * 8 + j] != c[0] && b[y * 8 + j] != c[1]) rows = uint8_t(rows | 0x80u >> y);
            out.push_back(rows);
            for (int y = 0; y < 8; ++y) {
                if (rows & (0x80u >> y)) {
                    patternHalf(b + y * 8, c, out);
                    patternHalf(b + y * 8 + 4, c, out);
                } else {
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
            // Code 2 repeats the last literal, and this memory runs on through the whole block, so
            // rows or halves must be coded in the order they are written. It starts at 0, so a
            // pixel of 0 that is neither c0 nor c1 can take code 2 before any literal.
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
                    // Eight codes fill 16 bits, written high byte first so that the leftmost
                    // pixels lead, the other way round from putMask.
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
                // The rows of a block lie a whole picture row apart. With w8 = 40, row 3 of the
                // block at r = 1, k = 2 starts at 11 * 320 + 16 = 3536.
                const size_t at = (size_t(r) * 8 + size_t(y)) * stride + size_t(k) * 8;
                std::memcpy(block + y * 8, picture + at, 8);
                if (previous) std::memcpy(prev + y * 8, previous + at, 8);
            }
            const uint8_t* p = previous ? prev : nullptr;
            const std::array<uint8_t, 7> f = frequent(block, 7);
            Bytes best, trial;
            int32_t bestType = -1;
            if (frame.mode == ktPATCYCLE || frame.mode >= 0) {
                // The salt shifts the cycle from frame to frame: index 5 with salt 9 gives 14 % 13
                // = 1, so type 4. A refusal leaves best empty and bestType at -1, which sends the
                // block on to the fallbacks below.
                const int32_t type = frame.mode >= 0 ? frame.mode : ((index + frame.salt) % 13) * 4;
                if (encodeBlock(type, block, p, f, best)) bestType = type;
            }
            // A kept block is never coded shorter than by one byte.
            if (bestType < 0 && encodeBlock(kvPATSKIP, block, p, f, best)) bestType = kvPATSKIP;
            if (bestType < 0) {
                // Type codes are multiples of 4. The pattern types accept every block, so bestType
                // is set when the loop ends, as the count below needs. On equal sizes the lower
                // type stays.
                for (int32_t type = 0; type <= kvPATMASKEDTWOBIT; type += 4) {
                    trial.clear();
                    if (!encodeBlock(type, block, p, f, trial)) continue;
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
    // Low byte first on every machine: a record of 300 bytes is preceded by 2C 01 00 00. The
    // length leaves out its own four bytes.
    auto word = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (const Bytes& r : records) {
        word(uint32_t(r.size()));
        out.insert(out.end(), r.begin(), r.end());
    }
    word(kvPATENDWORD);
    return out;
}

namespace {

constexpr int32_t kW = 320, kH = 240;

// A palette of four ramps: greys, reds, greens and golds, 64 entries each.
std::array<uint8_t, 768> samplePalette() {
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 256; ++i) {
        // The low six bits set a level from 3 to 255 and the top two pick the ramp: index 70 is
        // ramp 1 at level 27, giving 27, 5, 4.
        const int level = (i & 63) * 4 + 3, ramp = i >> 6;
        const uint8_t rgb[4][3] = {{uint8_t(level), uint8_t(level), uint8_t(level)},
                                   {uint8_t(level), uint8_t(level / 5), uint8_t(level / 6)},
                                   {uint8_t(level / 6), uint8_t(level), uint8_t(level / 4)},
                                   {uint8_t(level), uint8_t(level * 3 / 4), uint8_t(level / 8)}};
        std::memcpy(&p[size_t(i) * 3], rgb[ramp], 3);
    }
    p[0] = p[1] = p[2] = 0;  // index 0 black
    return p;
}

// Frame f of an animation: banded sky, a ground of stripes, a disc that
// crosses the screen, a wheel of noise that turns, and a bar that grows.
Bytes samplePicture(int32_t f, int32_t seed) {
    Bytes px(size_t(kW) * kH);
    const int32_t cx = 40 + f * 240 / ktINTROFRAMES, cy = 90 + seed * 20;
    uint32_t noise = 0x9E3779B9u * uint32_t(seed + 1);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            // The tests below run from back to front, each overwriting v, so the wheel covers the
            // disc where they meet.
            uint8_t v;
            if (y < 160) v = uint8_t(y / 10);                                  // sky bands (greys)
            else v = uint8_t(((x / 6 + y / 3) & 1) ? 64 + 40 : 128 + 20);     // stripes (red, green)
            const int32_t dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < 30 * 30) v = uint8_t(192 + ((dx * dx + dy * dy) / 30) % 60);  // gold disc
            if (x >= 240 && x < 300 && y >= 20 && y < 80) {
                // Stepped for every pixel of the square, drawn or not, and seeded without f, so
                // each frame sees the same noise and only the diagonal bands move. The top six
                // bits give 0 to 63, which keeps v inside the green ramp.
                noise = noise * 1664525u + 1013904223u;
                if (((x + y + f) & 7) < 3) v = uint8_t(128 + (noise >> 26));  // wheel of noise
            }
            if (y >= 200 && y < 206 && x < 10 + f * 8) v = 255;               // the bar
            px[size_t(y) * kW + size_t(x)] = v;
        }
    }
    return px;
}

Bytes sampleAnimation(int32_t seed) {
    const std::array<uint8_t, 768> palette = samplePalette();
    std::vector<Bytes> records;
    Bytes previous;
    for (int32_t f = 0; f < ktINTROFRAMES; ++f) {
        const Bytes picture = samplePicture(f, seed);
        KtPatFrame frame;
        frame.type = f == 0 ? 1 : 2;
        frame.palette = f == 0 ? palette.data() : nullptr;
        // Every few frames each block type takes its turn.
        frame.mode = f % 4 == 1 ? ktPATCYCLE : ktPATSHORTEST;
        // The cycling frames are four apart, and 4 and 13 share no factor, so a given block is
        // offered a different type in each of the nine.
        frame.salt = f;
        records.push_back(KtPatEncodeFrame(frame, picture.data(), previous.empty() ? nullptr : previous.data()));
        // The drawn picture can stand for the decoded one because every coding keeps all pixels
        // exactly.
        previous = picture;
    }
    return KtPatFile(records);
}

bool save(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first in the test so that it also happens after a short write. Its result
    // counts because buffered bytes may only be written out then.
    return std::fclose(file) == 0 && ok;
}

bool picture(const std::string& path, int32_t w, int32_t h, const KtPainter& paint) {
    return KtBmpWritePainted(path.c_str(), w, h, paint) == 1;
}

// A logo: a framed panel in the colour with a stripe; its mask a rounded
// panel.
bool logo(const std::string& overlays, const char* name, int32_t w, int32_t h, BaColour colour) {
    const auto inside = [w, h](int32_t x, int32_t y) {
        // dx and dy are zero away from the edges, so only the corners can fall outside. At (2, 2)
        // both are 6 and 72 > 64 is out; (3, 2) gives 25 + 36 = 61 and is in.
        const int32_t r = 8;
        const int32_t dx = x < r ? r - x : x >= w - r ? x - (w - r - 1) : 0;
        const int32_t dy = y < r ? r - y : y >= h - r ? y - (h - r - 1) : 0;
        return dx * dx + dy * dy <= r * r;
    };
    const BaColour white{255, 255, 255, 255}, black{0, 0, 0, 255};
    // The white stripes are 6 pixels wide and repeat every 18, starting at x = 6. The mask takes
    // the same size and the name with an m added.
    return picture(overlays + name + ".bmp", w, h,
                   [=](int32_t x, int32_t) {
                       return (x / 6) % 3 == 1 ? white : BaColour{colour.red, colour.green, colour.blue, 255};
                   }) &&
           picture(overlays + name + "m.bmp", w, h, [=](int32_t x, int32_t y) { return inside(x, y) ? white : black; });
}

}  // namespace

namespace {

bool makeFolders(const std::string& root) {
    // The names are joined straight onto root, so it has to end in a separator. A folder that
    // already exists is no error.
    for (const char* f : {"misc", "Overlays", "language/english/ui/fonts"}) {
        std::error_code failed;
        std::filesystem::create_directories(root + f, failed);
        if (failed) return false;
    }
    return true;
}

int failWith(const char** error, const char* why) {
    if (error) *error = why;
    return 0;
}

}  // namespace

int KtIntroAnimationsWrite(const char* folder, const char** error) {
    if (!folder) return failWith(error, "no folder");
    const std::string root = folder;
    if (!makeFolders(root)) return failWith(error, "cannot make the intro folders");
    // "MISC" and "misc" are one folder to the game (names match in any
    // letter case): everything goes into "misc".
    const std::string misc = root + "misc/";
    if (!save(misc + "VOSK.PAT", sampleAnimation(0)) || !save(misc + "NORV.PAT", sampleAnimation(1)))
        return failWith(error, "cannot write the intro animations");
    if (!KtWavSave((misc + "VOSK.WAV").c_str(), KtWavChime(660.0f, 3, 0.4f)) ||
        !KtWavSave((misc + "NORV.WAV").c_str(), KtWavChime(495.0f, 2, 0.5f)))
        return failWith(error, "cannot write the intro jingles");
    return 1;
}

int KtLogosDataWrite(const char* folder, const char** error) {
    if (!folder) return failWith(error, "no folder");
    const std::string root = folder;
    if (!makeFolders(root)) return failWith(error, "cannot make the logo folders");
    // Two different pictures are called ostrevan.bmp: this 640 x 480 disc in misc and the small
    // gradient in Overlays.
    if (!picture(root + "misc/ostrevan.bmp", 640, 480, [](int32_t x, int32_t y) {
            const int32_t dx = x - 320, dy = y - 240;
            return dx * dx + dy * dy < 120 * 120 ? BaColour{230, 30, 40, 255} : BaColour{250, 250, 250, 255};
        }))
        return failWith(error, "cannot write the still picture");
    const std::string overlays = root + "Overlays/";
    if (!logo(overlays, "logo", 200, 100, BaColour{40, 90, 220, 255}) ||
        !logo(overlays, "studio", 230, 100, BaColour{220, 120, 30, 255}) ||
        !logo(overlays, "norvane", 225, 80, BaColour{40, 170, 80, 255}) ||
        !picture(overlays + "ostrevan.bmp", 190, 110,
                 [](int32_t x, int32_t y) { return BaColour{230, uint8_t(30 + x / 2), uint8_t(40 + y), 255}; }))
        return failWith(error, "cannot write the logo pictures");
    const std::string fonts = root + "language/english/ui/fonts/";
    if (!KtFontWriteCompressed((fonts + "credits.fnt").c_str(), 16, 1) ||
        !KtFontWriteDescription((fonts + "credits.ini").c_str(), "credits.fnt", BaColour{255, 0, 0, 255},
                                BaColour{0, 0, 0, 0}))
        return failWith(error, "cannot write the credits font");
    return 1;
}

int KtIntroDataWrite(const char* folder, const char** error) {
    // The second half is not tried when the first fails, so the reason from the first failure is
    // kept.
    return KtIntroAnimationsWrite(folder, error) && KtLogosDataWrite(folder, error);
}
