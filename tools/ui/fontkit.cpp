/*
 * Draws the characters of a stroke table as shaded glyphs and saves them as bitmap or compressed
 * fonts. KtFontDrawGlyph is the one source of shapes: it turns a character's stroke string into
 * line segments and tests sample points of each pixel against them. The bitmap writers lay these
 * glyphs out between separator pixels and save a picture, a mask, the character string and the
 * spacing. The compressed writer encodes the same shades for a chunk, and a small text file names
 * that font and its colours. Each writer builds its data in memory before it starts writing, and
 * calls share nothing but constant tables.
 */
#include "tools/ui/fontkit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/chunks/chunks.h"
#include "engine/images/images.h"
#include "engine/streams/streams.h"
#include "tools/files/archive.h"
#include "tools/images/bmpfile.h"
#include "ui/fonts/fonts.h"

namespace {

// The strokes of each character from 32 to 126 on a grid of x 0-4 and y
// 0-8 (caps from 0 to the baseline at 6, the x-height at 2, descenders to
// 8): polylines of digit pairs "xy", separated by spaces.
const char* const kStrokes[95] = {
    "",                                          // space
    "1014 1616",                                 // !
    "1012 3032",                                 // "
    "1016 3036 0242 0444",                       // #
    "4111021333443505 2026",                     // $
    "0640 0010 3646",                            // %
    "460201112122030515263544",                  // &
    "1012",                                      // '
    "20111526",                                  // (
    "00111506",                                  // )
    "1135 1531 0343",                            // *
    "2125 0343",                                 // +
    "262718",                                    // ,
    "0343",                                      // -
    "1616",                                      // .
    "0640",                                      // /
    "103041453616050110 0541",                   // 0
    "112026 1636",                               // 1
    "01103041420646",                            // 2
    "0110304142334445361605 1333",               // 3
    "300444 3036",                               // 4
    "4000023243453606",                          // 5
    "30100105163645433202",                      // 6
    "004016",                                    // 7
    "10304142331304051636454433 13020110",       // 8
    "43130201103041453616",                      // 9
    "1212 1616",                                 // :
    "1212 161708",                               // ;
    "400346",                                    // <
    "0242 0444",                                 // =
    "004306",                                    // >
    "01103041422324 2626",                       // ?
    "4424224245 41301001051646",                 // @
    "0602204246 0444",                           // A
    "06003041423303 3344453606",                 // B
    "4130100105163645",                          // C
    "06003041453606",                            // D
    "40000646 0333",                             // E
    "400006 0333",                               // F
    "41301001051636454323",                      // G
    "0006 4046 0343",                            // H
    "1030 2026 1636",                            // I
    "4045361605",                                // J
    "0006 400346",                               // K
    "000646",                                    // L
    "0600234046",                                // M
    "06004640",                                  // N
    "103041453616050110",                        // O
    "06003041423303",                            // P
    "103041453616050110 2447",                   // Q
    "06003041423303 2346",                       // R
    "413010010213334445361605",                  // S
    "0040 2026",                                 // T
    "000516364540",                              // U
    "002640",                                    // V
    "0016233640",                                // W
    "0046 4006",                                 // X
    "002340 2326",                               // Y
    "00400646",                                  // Z
    "20101626",                                  // [
    "0046",                                      // backslash
    "00101606",                                  // ]
    "022042",                                    // ^
    "0848",                                      // _
    "0011",                                      // `
    "12324346 4414051646",                       // a
    "0006 023243453606",                         // b
    "421203051646",                              // c
    "4046 421203051646",                         // d
    "044443321203051646",                        // e
    "40302126 1232",                             // f
    "421203041545 42473818",                     // g
    "0006 0312324346",                           // h
    "2226 2020",                                 // i
    "22271808 2020",                             // j
    "0006 420446",                               // k
    "10152636",                                  // l
    "0206 03122326 23324346",                    // m
    "0206 0312324346",                           // n
    "123243453616050312",                        // o
    "0208 023243453606",                         // p
    "4248 421203051646",                         // q
    "0206 03123243",                             // r
    "4212031434453606",                          // s
    "20253646 0242",                             // t
    "0205163645 4246",                           // u
    "022642",                                    // v
    "0216243642",                                // w
    "0246 4206",                                 // x
    "02051646 42473818",                         // y
    "02420646",                                  // z
    "30212213242536",                            // {
    "2028",                                      // |
    "10212233242516",                            // }
    "0312233241",                                // ~
};

// One straight stroke in grid units, not pixels; the scale comes in only when a glyph is drawn.
// Both ends may be the same point, which draws a dot.
struct Segment {
    float x0, y0, x1, y1;
};

// Splits a stroke string at its spaces and turns each polyline of n points into n - 1 segments.
// For "1014 1616" the first part gives (1,0)-(1,4), the second the dot (1,6)-(1,6), and maxX
// becomes 1. An empty string gives no segments and maxX 0.
std::vector<Segment> segmentsOf(const char* strokes, int32_t* maxX) {
    std::vector<Segment> segments;
    *maxX = 0;
    std::string s(strokes);
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find(' ', at);
        if (end == std::string::npos) end = s.size();
        std::vector<std::pair<int, int>> points;
        // One character per coordinate limits the grid to values 0 to 9. The test on k + 1 keeps a
        // pair from reaching into the space or past the end.
        for (size_t k = at; k + 1 < end; k += 2) points.push_back({s[k] - '0', s[k + 1] - '0'});
        for (const auto& p : points) *maxX = std::max(*maxX, p.first);
        // The table writes a dot as the same point twice; a part with a single pair is brought to
        // that form here, since the loop below needs two points to make a segment.
        if (points.size() == 1) points.push_back(points[0]);
        for (size_t k = 0; k + 1 < points.size(); ++k)
            segments.push_back({float(points[k].first), float(points[k].second), float(points[k + 1].first),
                                float(points[k + 1].second)});
        // Steps over the space. After the last part this lands past the end of the string, which
        // stops the loop.
        at = end + 1;
    }
    return segments;
}

// Projects the point onto the segment's line, limits the position t to the two ends and measures
// to that spot, which gives strokes round ends. For the segment (0,0)-(4,0) the point (6,0) has t
// 1.5, clamped to 1, and so a distance of 2. The result is in the unit of the input, here grid
// steps.
float distanceToSegment(float px, float py, const Segment& g) {
    const float dx = g.x1 - g.x0, dy = g.y1 - g.y0;
    const float length2 = dx * dx + dy * dy;
    // A dot has length 0: t stays 0 and the distance is taken to its point, without a division by
    // zero.
    float t = length2 > 0.0f ? ((px - g.x0) * dx + (py - g.y0) * dy) / length2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = g.x0 + t * dx - px, ey = g.y0 + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

// Saves w * h colours, stored row after row, as a 32-bit BMP; pixels must hold at least that many.
// Once the image exists it is destroyed on each way out, and false covers a failed allocation as
// well as a failed write.
bool writeImage(const std::string& name, int32_t w, int32_t h, const std::vector<BaColour>& pixels) {
    BaImage* image = BaImageCreate(w, h, 32);
    if (!image) return false;
    if (!BaImageCreatePixels(image)) {
        BaImageDestroy(image);
        return false;
    }
    // Copied row by row, because the image steps from row to row by its own stride, which need not
    // equal w colours.
    for (int32_t y = 0; y < h; ++y)
        std::copy(pixels.begin() + y * w, pixels.begin() + (y + 1) * w,
                  reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride)));
    const int written = KtBmpWriteFile(name.c_str(), image);
    BaImageDestroy(image);
    return written == 1;
}

// kStrokes is indexed by the character code minus kFirst, so these two values and the table have
// to change together.
constexpr char kFirst = 32;
constexpr int32_t kCount = 95;

}  // namespace

// Works from the pixels back to the strokes: sample points are mapped into the grid and counted
// when they lie within the pen's radius of a segment. Characters outside the table and heights
// below 6 give the empty glyph. At height 19 the scale is 2, the pen 0.9 and the origin 1.4, so an
// 'H', 4 grid steps wide, gets ceil(8 + 2.8) = 11 pixels.
KtFontGlyph KtFontDrawGlyph(char character, int32_t height) {
    KtFontGlyph glyph;
    // Through uint8_t a byte above 127 reads as 128 to 255 whether char is signed or not, and
    // falls to the upper bound in the next test.
    const int c = uint8_t(character);
    if (c < kFirst || c >= kFirst + kCount || height < 6) return glyph;
    int32_t maxX = 0;
    const std::vector<Segment> segments = segmentsOf(kStrokes[c - kFirst], &maxX);
    // Eight grid steps from the top of the caps to the bottom of the
    // descenders, a pixel of margin above and below.
    const float scale = float(height - 3) / 8.0f;
    // The stroke's radius in pixels, growing with the font. The floor of 0.8 takes effect up to
    // height 17 and keeps the strokes of small fonts from becoming too thin to show.
    const float pen = std::max(0.8f, scale * 0.45f);
    // Grid x 0 lies this far from the left edge: room for the pen and half a pixel more. The width
    // below counts it twice, so the right side gets the same.
    const float origin = pen + 0.5f;
    // The space has no strokes to measure, so it takes two grid steps, but at least 2 pixels: 4 at
    // height 19, while at height 6 the rounded 0.75 gives 1 and is raised to 2.
    glyph.width = c == ' ' ? std::max(2, int32_t(std::lround(2.0f * scale)))
                           : int32_t(std::ceil(float(maxX) * scale + 2.0f * origin));
    glyph.shades.assign(size_t(glyph.width) * size_t(height), 0);
    // Samples per pixel in each direction, 16 in all, at 1/8, 3/8, 5/8 and 7/8 of the pixel.
    constexpr int kSamples = 4;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < glyph.width; ++x) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Takes off the margin, then divides by the scale, so the sample is in the
                    // same grid units as the segments. The next line does so with a top margin of
                    // one pixel: grid y 0 lies at pixel y 1.
                    const float px = (float(x) + (float(sx) + 0.5f) / kSamples - origin) / scale;
                    const float py = (float(y) + (float(sy) + 0.5f) / kSamples - 1.0f) / scale;
                    // The distance is scaled back to pixels to compare it with the pen. Stopping
                    // at the first hit counts a sample once even where strokes cross, so covered
                    // stays at 16 or below.
                    for (const Segment& g : segments)
                        if (distanceToSegment(px, py, g) * scale <= pen) {
                            ++covered;
                            break;
                        }
                }
            // Rounds the covered share to 0-15: 0 samples give 0, 8 give 128 / 16 = 8 and 16 give
            // 248 / 16 = 15.
            glyph.shades[size_t(y) * size_t(glyph.width) + size_t(x)] =
                uint8_t(std::min(15, (covered * 15 + 8) / (kSamples * kSamples)));
        }
    return glyph;
}

// Lays all characters of the table out in one line: marks in row 0 over the glyph columns, marks
// in column 0 beside the glyph rows, and a separator column after each glyph. The glyphs are drawn
// first, because the picture's width is the sum of theirs.
int KtFontWriteBitmap(const char* name, int32_t height, int32_t spacing) {
    if (!name || height < 6) return 0;
    std::vector<KtFontGlyph> glyphs;
    int32_t width = 2;  // column 0 and the closing separator
    for (int32_t i = 0; i < kCount; ++i) {
        glyphs.push_back(KtFontDrawGlyph(char(kFirst + i), height));
        // The extra 1 is the separator after the glyph. At height 19 the space takes columns 1 to
        // 4, column 5 separates, and the next glyph starts at column 6.
        width += glyphs.back().width + 1;
    }
    const BaColour separator{255, 0, 255, 255}, mark{255, 0, 0, 255}, white{255, 255, 255, 255},
        black{0, 0, 0, 255};
    const int32_t rows = height + 1;
    // Starts as all separator, with a black mask, so the gaps between glyphs and the top-left
    // pixel need no painting of their own.
    std::vector<BaColour> picture(size_t(width) * size_t(rows), separator), mask(picture.size(), black);
    for (int32_t y = 1; y < rows; ++y) picture[size_t(y) * size_t(width)] = mark;
    int32_t x = 1;
    std::string characters;
    for (int32_t i = 0; i < kCount; ++i) {
        const KtFontGlyph& g = glyphs[size_t(i)];
        // Appended in the order the glyphs are placed, so the n-th glyph in the picture belongs to
        // the n-th character of the string.
        characters += char(kFirst + i);
        for (int32_t gx = 0; gx < g.width; ++gx) {
            picture[size_t(x + gx)] = mark;
            for (int32_t gy = 0; gy < height; ++gy) {
                const uint8_t shade = g.shades[size_t(gy) * size_t(g.width) + size_t(gx)];
                const size_t at = size_t(gy + 1) * size_t(width) + size_t(x + gx);
                // The picture has two levels, cut at half coverage, while the mask keeps the full
                // shade. The factor 17 below spreads 0-15 evenly over 0-255: 8 becomes 136 and 15
                // becomes 255.
                picture[at] = shade >= 8 ? white : black;
                const uint8_t grey = uint8_t(shade * 17);
                mask[at] = BaColour{grey, grey, grey, 255};
            }
        }
        x += g.width + 1;
    }
    const std::string base = name;
    // The first failure stops the chain and gives 0; files written before it stay on disk.
    return writeImage(base + ".bmp", width, rows, picture) && writeImage(base + ".msk", width, rows, mask) &&
                   KtTextWrite(base + ".fs", characters) &&
                   KtTextWrite(base + ".ini", "CharSpacing=" + std::to_string(spacing) + "\r\n")
               ? 1
               : 0;
}

// Uses the layout of KtFontWriteBitmap, but breaks the glyphs into lines on a sheet of fixed size.
// The whole sheet is laid out before the first write, so running out of room returns 0 without
// touching a file.
int KtFontWriteSheet(const char* name, int32_t height, int32_t spacing, const char* characters, int32_t sheetWidth,
                     int32_t sheetHeight) {
    if (!name || !characters || height < 6 || sheetWidth < 4 || sheetHeight < height + 1) return 0;
    const BaColour separator{255, 0, 255, 255}, mark{255, 0, 0, 255}, white{255, 255, 255, 255},
        black{0, 0, 0, 255};
    const size_t W = size_t(sheetWidth);
    std::vector<BaColour> picture(W * size_t(sheetHeight), separator), mask(picture.size(), black);
    const int32_t pitch = height + 1;  // a separator row, then the glyph rows
    int32_t line = -1, x = sheetWidth;
    std::string kept;
    for (const char* c = characters; *c; ++c) {
        const KtFontGlyph g = KtFontDrawGlyph(*c, height);
        // kept serves twice: it filters out repeated characters and becomes the saved character
        // string, so it has to grow only when a glyph is really placed.
        if (g.width <= 0 || kept.find(*c) != std::string::npos) continue;
        // A line ends with two separator pixels.
        if (x + g.width + 2 > sheetWidth) {
            ++line;
            x = 1;
            const int32_t top = line * pitch;
            if (top + height >= sheetHeight || g.width + 3 > sheetWidth) return 0;
            for (int32_t y = top + 1; y <= top + height; ++y) picture[size_t(y) * W] = mark;
        }
        const int32_t top = line * pitch;
        kept += *c;
        for (int32_t gx = 0; gx < g.width; ++gx) {
            picture[size_t(top) * W + size_t(x + gx)] = mark;
            for (int32_t gy = 0; gy < height; ++gy) {
                const uint8_t shade = g.shades[size_t(gy) * size_t(g.width) + size_t(gx)];
                const size_t at = size_t(top + 1 + gy) * W + size_t(x + gx);
                picture[at] = shade >= 8 ? white : black;
                const uint8_t grey = uint8_t(shade * 17);
                mask[at] = BaColour{grey, grey, grey, 255};
            }
        }
        x += g.width + 1;
    }
    const std::string base = name;
    return writeImage(base + ".bmp", sheetWidth, sheetHeight, picture) &&
                   writeImage(base + ".msk", sheetWidth, sheetHeight, mask) && KtTextWrite(base + ".fs", kept) &&
                   KtTextWrite(base + ".ini", "CharSpacing=" + std::to_string(spacing) + "\r\n")
               ? 1
               : 0;
}

// Encodes each glyph and hands tables indexed by the character code itself to the font data. The
// tables are locals that live until the return, so they outlast data, which is freed before it.
int KtFontWriteCompressed(const char* fileName, int32_t height, int32_t spacing) {
    if (!fileName || height < 6) return 0;
    const int32_t count = kFirst + kCount;
    // Codes 0 to 31 are not filled in below: they keep width -1, length 0 and a null pointer.
    std::vector<int32_t> widths(static_cast<size_t>(count), -1), bytes(static_cast<size_t>(count), 0);
    std::vector<std::vector<uint8_t>> codes(static_cast<size_t>(count));
    std::vector<const uint8_t*> pointers(static_cast<size_t>(count), nullptr);
    for (int32_t c = kFirst; c < count; ++c) {
        const KtFontGlyph g = KtFontDrawGlyph(char(c), height);
        // The call without a buffer gives the length, and the second one fills a buffer of just
        // that size, so both need the same shades, width and height.
        const int32_t length = _uiCompressFontEncodeShades(g.shades.data(), g.width, height, nullptr);
        codes[size_t(c)].assign(size_t(length), 0);
        _uiCompressFontEncodeShades(g.shades.data(), g.width, height, codes[size_t(c)].data());
        widths[size_t(c)] = g.width;
        bytes[size_t(c)] = length;
        // Taken after the buffer has its final size; codes itself does not grow in the loop, so
        // the pointer stays valid.
        pointers[size_t(c)] = codes[size_t(c)].data();
    }
    UiCompressFontData* data =
        UiCompressFontDataCreate(count, height, spacing, widths.data(), bytes.data(), pointers.data());
    if (!data) return 0;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, fileName);
    // If the stream did not open, ok is 0 and the code still runs on to free data.
    int ok = stream ? UiCompressFontChunkWrite(stream, uiCHUNKFONT, data, 0) : 0;
    // A failed close turns the result to 0 as well, so 1 means both written and closed.
    if (stream && !BaStreamClose(stream, nullptr)) ok = 0;
    UiCompressFontDataFree(data);
    return ok;
}

// Writes one setting per line, ended by CR LF, with the colour parts as decimal numbers. It does
// not open the compressed file, so the two can be written in either order.
int KtFontWriteDescription(const char* iniName, const char* compressedName, const BaColour& fg,
                           const BaColour& bg) {
    if (!iniName || !compressedName) return 0;
    // Has to hold the whole description with its closing zero; compressedName is the part whose
    // length the caller decides.
    char text[512];
    std::snprintf(text, sizeof text,
                  "Compressed=%s\r\nRed=%d\r\nGreen=%d\r\nBlue=%d\r\nAlpha=%d\r\n"
                  "BackRed=%d\r\nBackGreen=%d\r\nBackBlue=%d\r\nBackAlpha=%d\r\n",
                  compressedName, fg.red, fg.green, fg.blue, fg.alpha, bg.red, bg.green, bg.blue, bg.alpha);
    return KtTextWrite(iniName, text) ? 1 : 0;
}
