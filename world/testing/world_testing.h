// Test support for the race world: a fixture with the engine started over
// the in-memory surface device and the dictionary handlers registered,
// textures with patterned pixels, chunk files as byte strings, and
// description archives made with the engine's own writers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/database/database.h"
#include "engine/database/database_file.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/rasters/rasters.h"
#include "engine/rasters/testing/surface_device.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/temp_folder.h"
#include "engine/textures/textures.h"
#include "platform/sound/testing/sound_fixture.h"
#include "tools/files/archive.h"
#include "tools/sound/wavfile.h"
#include "world/track/texdict.h"

namespace wtest {

// The colour of pixel (x, y) of a pattern.
inline BaColour PatternColour(int32_t x, int32_t y, uint32_t seed) {
    const uint32_t v = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (seed * 83492791u);
    return BaColour{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// A depth 32 image of the pattern; null when it can't be made.
inline BaImage* PatternImage(int32_t width, int32_t height, uint32_t seed) {
    BaImage* image = BaImageCreate(width, height, 32);
    if (!image) return nullptr;
    if (!BaImageCreatePixels(image)) {
        BaImageDestroy(image);
        return nullptr;
    }
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
        for (int32_t x = 0; x < width; ++x) row[x] = PatternColour(x, y, seed);
    }
    return image;
}

// Bytes written by write(stream) to a memory stream; empty when write
// gives 0.
template <typename Write>
std::string Written(Write write) {
    BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    if (!stream) return {};
    const int result = write(stream);
    BaMemoryDescriptor out{};
    BaStreamClose(stream, &out);
    std::string bytes(static_cast<const char*>(out.buffer), out.buffer ? out.size : 0);
    BaMemoryFree(out.buffer);
    return result ? bytes : std::string();
}

inline std::string ChunkBytes(uint32_t type, const void* object) {
    return Written([&](BaStream* s) { return BaChunkWrite(s, type, object, 0); });
}

inline void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(uint8_t(v >> (8 * i)));
}
inline uint32_t Get32(const std::string& s, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[offset + size_t(i)]);
    return v;
}

// A description database holding table `table` with an integer column
// "difficulty" (row 0 set when difficulty >= 0) and a character column
// "title"; scrambled with the description key and written as a datb
// chunk.
inline std::string DescDatabaseBytes(const char* table, int32_t difficulty, const char* title = "t") {
    BaDatabase* database = BaDatabaseCreate("desc");
    BaDbTable* t = BaDbTableCreate(database, table);
    BaDbTableAddColumn(t, 0, "difficulty", BA_DB_INTEGER, 1, 0);
    BaDbTableAddColumn(t, 1, "title", BA_DB_CHARARRAY, 16, 0);
    BaDbRow* row = BaDbRowCreate(t);
    if (difficulty >= 0)
        *static_cast<int32_t*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "difficulty"))) = difficulty;
    std::snprintf(static_cast<char*>(BaDbRowSetValue(row, BaDbTableFindColumn(t, "title"))), 16, "%s", title);
    BaDbRowCommit(row);
    BaDatabaseScramble(database, BA_DB_KEY_DESCRIPTION);
    std::string bytes = ChunkBytes(baCHUNKDATABASE, database);
    BaDatabaseDestroy(database);
    return bytes;
}

struct Entry {
    std::string name;
    std::string bytes;
};

// A compound file at the host path holding the entries, written by the
// kit's archive writer. True when every step worked.
inline bool MakeArchive(const std::string& path, const std::vector<Entry>& entries) {
    std::vector<KtArchiveEntry> archive;
    for (const Entry& e : entries) archive.push_back({e.name, std::vector<uint8_t>(e.bytes.begin(), e.bytes.end())});
    return KtArchiveWrite(path, archive) == 1;
}

// The engine started over a surface device whose geometry slots accept
// (the uninstance unless refused),
// the dictionary handlers registered and a temporary folder.
// A description's spoken name: 0.1 s of a tone as 16-bit PCM (4410 bytes
// of samples).
inline std::string NameSoundFile() {
    const std::vector<int16_t> tone = KtTone(22050, 1, 2205, 441.0f, 0.5f);
    const std::vector<uint8_t> bytes = KtWavWrite(ktWAVPCM, 1, 22050, 16, tone.data(), 2205);
    return std::string(bytes.begin(), bytes.end());
}

struct WorldFixture : ::testing::Test {
    kvtest::SurfaceDevice device;
    BaDevice* d = nullptr;
    TempFolder folder;

    bool refuseUninstance = false;

    void SetUp() override {
        device.recorder().fill(baDEVICEFNGEOMETRYUNINSTANCE,
                               [this](void*, void*, intptr_t) -> int32_t { return refuseUninstance ? 0 : 1; });
        device.recorder().fill(baDEVICEFNGEOMETRYINSTANCE, 1);
        ASSERT_TRUE(folder.ok());
        ASSERT_EQ(BaEngineStart(), 1);
        d = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(BaDeviceStart(d), 1);
        ASSERT_EQ(ZrTexDictionaryOpen(), 1);
    }
    void TearDown() override {
        while (ZrTexDictionaryPop()) {
        }
        ZrTexDictionaryClose();
        BaImageSetGamma(1.0f);
        if (BaDeviceGetCurrent()) BaDeviceClose(BaDeviceGetCurrent());
        sndtest::CloseLoopbackLibrary();
        BaEngineStop();
    }

    // A texture of the pattern in a raster of the size, named.
    BaTexture* MakeTexture(const char* name, const char* mask, int32_t width, int32_t height, uint32_t seed) {
        BaImage* image = PatternImage(width, height, seed);
        if (!image) return nullptr;
        BaRaster* raster = BaRasterCreate(width, height, 0, baRASTERTYPETEXTURE);
        BaTexture* texture = nullptr;
        if (raster && BaRasterSetImage(raster, image)) texture = BaTextureCreate(raster);
        if (!texture && raster) BaRasterDestroy(raster);
        BaImageDestroy(image);
        if (texture) BaTextureSetNames(texture, name, mask);
        return texture;
    }

    static int32_t CountTextures(BaTexDictionary* dictionary) {
        int32_t n = 0;
        for (BaTexture* t = BaTexDictionaryGetFirstTexture(dictionary); t;
             t = BaTexDictionaryGetNextTexture(dictionary, t))
            ++n;
        return n;
    }
};

}  // namespace wtest
