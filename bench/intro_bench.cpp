// One intro frame: a 320 x 240 record of mixed block types decoded into the
// frame buffer and converted into the 640 x 480 16-bit frame raster.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>  // mkdtemp
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/rasters/rasters.h"
#include "frontend/intro/intro.h"
#include "race/app/app.h"
#include "tools/intro/patfile.h"
#include "tools/kit/engine.h"

namespace {

// A picture of bands, stripes and noise; the second frame moves a third of
// its blocks.
std::vector<uint8_t> picture(int32_t frame) {
    std::vector<uint8_t> px(320 * 240);
    // A fixed seed for each frame number makes the pictures the same in every run, with different
    // noise in the two frames.
    std::mt19937 random(uint32_t(frame + 3));
    for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 320; ++x) {
            // Blocks are 8 x 8 pixels, 40 to a row, and their number modulo 3 picks the kind:
            // pixel (9, 25) is in block 3 * 40 + 1 = 121, a stripe. Bands depend on y alone and so
            // are equal in both frames.
            const int32_t block = (y / 8) * 40 + x / 8;
            uint8_t v = uint8_t(y / 10);
            if (block % 3 == 1) v = uint8_t(((x + frame) / 3 & 1) ? 70 : 140);
            // About one pixel in four is random; the others cycle through 200 to 203 along the
            // diagonals.
            if (block % 3 == 2) v = uint8_t(random() % 4 == 0 ? random() % 256 : 200 + (x + y + frame) % 4);
            px[size_t(y) * 320 + size_t(x)] = v;
        }
    return px;
}

bool writeAnimation(const std::string& root) {
    std::vector<uint8_t> palette(768);
    // A grey ramp: the three bytes of each entry are equal, so bytes 30 to 32 make entry 10 the
    // grey 10.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i / 3);
    const std::vector<uint8_t> a = picture(0), b = picture(1);
    KtPatFrame first;
    first.palette = palette.data();
    KtPatFrame second;
    second.type = 2;
    second.mode = ktPATCYCLE;
    // The second frame is encoded against the first picture, so a decoder must have decoded the
    // first record before it.
    const std::vector<uint8_t> file =
        KtPatFile({KtPatEncodeFrame(first, a.data(), nullptr), KtPatEncodeFrame(second, b.data(), a.data())});
    std::filesystem::create_directories(root + "misc");
    FILE* out = std::fopen((root + "misc/BENCH.PAT").c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    FILE* ini = std::fopen((root + "gameinst.ini").c_str(), "wb");
    const bool iniOk = ini && std::fputs("CD=x\nLanguage=english\nCDInstall=False\n", ini) >= 0;
    if (ini) std::fclose(ini);
    // fclose comes first in the condition so that the file is closed even when the write failed.
    // Its result also catches an error in flushing buffered data.
    return std::fclose(out) == 0 && ok && iniOk;
}

void BM_IntroFrameDecodeAndConvert(benchmark::State& state) {
    char pattern[] = "/tmp/kestova-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    const std::string root = made ? std::string(made) + "/" : "";
    if (!made || !writeAnimation(root) || !KtEngineStart(ktDISPLAYHEADLESS)) {
        state.SkipWithError("no engine or scratch folder");
        return;
    }
    _zrInstallIniReadFrom(root.c_str());
    KvIntroOpen("BENCH");
    // Whether the animation opened is judged by the raster in this shared state, as KvIntroOpen's
    // outcome is not returned here.
    KvIntroState* intro = _kvIntroState();
    // The second record stays in the chunk buffer after it is read.
    if (!intro->raster || !KvIntroNextFrame()) {
        state.SkipWithError("the animation did not open");
    } else {
        for (auto _ : state) {
            // Every iteration decodes the same record again, so no file reading enters the timing.
            benchmark::DoNotOptimize(KvPatDecodeFrame(_kvPatGetChunkBuffer(), intro->frame, kvPATBUFFERSIZE));
            _kvIntroConvert();
        }
    }
    // Reached after a skipped run as well, so the intro closes before the engine stops.
    KvIntroClose();
    KtEngineStop();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_IntroFrameDecodeAndConvert)->Unit(benchmark::kMicrosecond);

}  // namespace
