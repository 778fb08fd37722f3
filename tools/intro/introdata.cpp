// The kit's sample intro data: the animations, jingles, logo pictures and
// the credits font.
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/images/images.h"
#include "frontend/intro/intro.h"
#include "tools/images/painted.h"
#include "tools/intro/patfile.h"
#include "tools/sound/wavfile.h"
#include "tools/ui/fontkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

}  // namespace

namespace {

// The size of an animation picture in pixels. KtPatEncodeFrame reads w8 * 8 by h8 * 8 bytes of it,
// and sampleAnimation leaves both at their defaults, so these have to agree with 320 by 240.
constexpr int32_t kW = 320, kH = 240;

// A palette of four ramps: greys, reds, greens and golds, 64 entries each.
std::array<uint8_t, 768> samplePalette() {
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 256; ++i) {
        // The low six bits pick the brightness, 3 to 255 in steps of 4, and the top two the ramp:
        // index 104 gives level 163 in ramp 1, so red 163, green 32, blue 27.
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
    // The centre moves from 40 to below 280 and the radius is 30, so the disc stays inside the 320
    // columns; the seed lowers it by 20 rows.
    const int32_t cx = 40 + f * 240 / ktINTROFRAMES, cy = 90 + seed * 20;
    // Started afresh for each frame and stepped for each pixel of the square, drawn or not, so a
    // place in the square has the same noise value in all frames of a seed.
    uint32_t noise = 0x9E3779B9u * uint32_t(seed + 1);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            uint8_t v;
            if (y < 160) v = uint8_t(y / 10);                                  // sky bands (greys)
            else v = uint8_t(((x / 6 + y / 3) & 1) ? 64 + 40 : 128 + 20);     // stripes (red, green)
            const int32_t dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < 30 * 30) v = uint8_t(192 + ((dx * dx + dy * dy) / 30) % 60);  // gold disc
            if (x >= 240 && x < 300 && y >= 20 && y < 80) {
                noise = noise * 1664525u + 1013904223u;
                // The top six bits give 0 to 63, which keeps the colour in the green ramp; adding
                // f shifts the diagonal bands by one pixel a frame.
                if (((x + y + f) & 7) < 3) v = uint8_t(128 + (noise >> 26));  // wheel of noise
            }
            if (y >= 200 && y < 206 && x < 10 + f * 8) v = 255;               // the bar
            px[size_t(y) * kW + size_t(x)] = v;
        }
    }
    return px;
}

// Codes the frames in order, as each one is coded against the picture before it. The first has no
// such picture and carries the palette; later ones carry none.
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
        // Moves the start of the cycle, so the same block gets another type in the next cycled
        // frame: block 0 is offered type 4 in frame 1 and type 20 in frame 5.
        frame.salt = f;
        records.push_back(KtPatEncodeFrame(frame, picture.data(), previous.empty() ? nullptr : previous.data()));
        previous = picture;
    }
    return KtPatFile(records);
}

bool save(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the test so that the file is closed after a short write too; its own
    // failure counts, as buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

bool picture(const std::string& path, int32_t w, int32_t h, const KtPainter& paint) {
    return KtBmpWritePainted(path.c_str(), w, h, paint) == 1;
}

// A logo: a framed panel in the colour with a stripe; its mask a rounded
// panel.
bool logo(const std::string& overlays, const char* name, int32_t w, int32_t h, BaColour colour) {
    // Measures how far a pixel reaches into the rounded border. Pixel 0, 0 gives 8 and 8, so 128
    // against 64 and outside; 3, 3 gives 5 and 5, so 50 and inside. Away from the corners one
    // distance is 0 and the pixel stays inside.
    const auto inside = [w, h](int32_t x, int32_t y) {
        const int32_t r = 8;
        const int32_t dx = x < r ? r - x : x >= w - r ? x - (w - r - 1) : 0;
        const int32_t dy = y < r ? r - y : y >= h - r ? y - (h - r - 1) : 0;
        return dx * dx + dy * dy <= r * r;
    };
    const BaColour white{255, 255, 255, 255}, black{0, 0, 0, 255};
    return picture(overlays + name + ".bmp", w, h,
                   [=](int32_t x, int32_t) {
                       return (x / 6) % 3 == 1 ? white : BaColour{colour.red, colour.green, colour.blue, 255};
                   }) &&
           picture(overlays + name + "m.bmp", w, h, [=](int32_t x, int32_t y) { return inside(x, y) ? white : black; });
}

}  // namespace

namespace {

bool makeFolders(const std::string& root) {
    for (const char* f : {"misc", "Overlays", "language/english/ui/fonts"}) {
        std::error_code failed;
        // create_directories returns false for a folder that is there already, so the error code
        // is what tells a failure.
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

// The folder must end in a separator, as names are joined straight onto it. The files are written
// one after another, and those done before a failure stay.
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

// The logos are not tried when the animations fail, so error keeps the first reason.
int KtIntroDataWrite(const char* folder, const char** error) {
    return KtIntroAnimationsWrite(folder, error) && KtLogosDataWrite(folder, error);
}
