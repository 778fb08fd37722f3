// Compressed glyphs drawn as textured quads: decoded glyphs are kept as
// square 16-bit textures in a cache of bounded entries and bytes, often
// used glyphs moving toward the front and the back evicted first.
#include <cstdio>
#include <cstring>

#include "engine/core/device.h"
#include "engine/memory/memory.h"
#include "engine/pipeline/pipeline.h"
#include "engine/textures/textures.h"
#include "ui/fonts/fonts.h"

namespace {

// Null until UiPolyFontOpen succeeds and again after UiPolyFontClose. It is set and cleared
// together with gDictionary, so the entry points test it to tell whether the renderer is open.
UiPolyFontCache* gCache = nullptr;
BaTexDictionary* gDictionary = nullptr;
// Scratch vertices shared by every quad draw. UiPolyFontRenderQuad rewrites position, texture
// coordinates, colour and rhw each time; the remaining fields keep what resetQuad stored when the
// renderer was opened.
BaScreenVertex gQuad[4];
int32_t gTextureCounter = 0;

constexpr uint32_t kGlyphTextureFlags = baRASTERTYPETEXTURE | (3u << baRASTERFORMATSHIFT);
constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;

void resetQuad() {
    for (BaScreenVertex& v : gQuad) v = BaScreenVertex{0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0, 0.0f, 0.0f};
}

// Drops the entry at the back and keeps the byte and entry totals in step with it. An empty cache
// is left alone.
void evictLast(UiPolyFontCache* cache) {
    if (cache->nEntries <= 0) return;
    UiPolyFontCacheEntry& last = cache->entries[cache->nEntries - 1];
    if (last.texture) {
        // Unlinked before it is destroyed, so that the dictionary never holds a pointer to a dead
        // texture.
        if (gDictionary) BaTexDictionaryRemoveTexture(gDictionary, last.texture);
        BaTextureDestroy(last.texture);
    }
    cache->nBytesInUse -= last.nBytes;
    ++cache->nEvictions;
    --cache->nEntries;
    last = UiPolyFontCacheEntry{};
}

// Smallest power of two that covers both dimensions: a 20 by 12 glyph steps through 1, 2, 4, 8 and
// 16 to 32.
int32_t sideFor(int32_t width, int32_t height) {
    int32_t s = 1;
    while (s < width || s < height) s *= 2;
    return s;
}

}  // namespace

UiPolyFontCache* _uiPolyFontGetCache() { return gCache; }
BaTexDictionary* _uiPolyFontGetDictionary() { return gDictionary; }

// ---------------------------------------------------------------- cache

UiPolyFontCache* UiPolyFontCacheCreate(int32_t maxEntries, int32_t budget) {
    if (maxEntries < 1) return nullptr;
    auto* cache = static_cast<UiPolyFontCache*>(BaMemoryAllocate(sizeof(UiPolyFontCache)));
    if (!cache) return nullptr;
    std::memset(cache, 0, sizeof *cache);
    cache->entries =
        static_cast<UiPolyFontCacheEntry*>(BaMemoryAllocateZeroed(size_t(maxEntries), sizeof(UiPolyFontCacheEntry)));
    if (!cache->entries) {
        // The entry array is a second allocation, so a failure here has to give back the header
        // too.
        BaMemoryFree(cache);
        return nullptr;
    }
    cache->nMaxEntries = maxEntries;
    cache->nBudget = budget;
    return cache;
}

// Frees only the bookkeeping and nulls the caller's pointer, which makes a second call harmless.
void UiPolyFontCacheDestroy(UiPolyFontCache** cache) {
    if (!cache || !*cache) return;
    // The textures belong to the renderer's dictionary, which destroys them.
    BaMemoryFree((*cache)->entries);
    BaMemoryFree(*cache);
    *cache = nullptr;
}

void UiPolyFontCacheTrim(UiPolyFontCache* cache) {
    if (!cache) return;
    while (cache->nBytesInUse > cache->nBudget && cache->nEntries > 0) evictLast(cache);
}

// Returns the glyph's texture, decoding it on a miss, or null if it can't be cached. The caller
// only borrows the pointer: a later lookup, trim or close may destroy the texture.
BaTexture* UiPolyFontCacheGetTexture(UiPolyFontCache* cache, UiFont* font, char character) {
    // The type test is also what permits the cast to UiCompressFont further down.
    if (!cache || !font || font->nType != uiFONTCOMPRESSED) return nullptr;
    ++cache->nLookups;
    // Going through uint8_t keeps codes above 127 positive where char is signed, so a byte of 0xE9
    // is stored and compared as 233.
    const int32_t code = uint8_t(character);
    for (int32_t i = 0; i < cache->nEntries; ++i) {
        UiPolyFontCacheEntry& e = cache->entries[i];
        if (e.font != font || e.nCharacter != code) continue;
        ++cache->nHits;
        if (i == 0) return e.texture;
        // A hit swaps the entry with its neighbour instead of jumping to the front, so an entry at
        // index 3 needs three hits to get there. One stray use therefore barely disturbs the
        // order.
        const UiPolyFontCacheEntry hit = e;
        cache->entries[i] = cache->entries[i - 1];
        cache->entries[i - 1] = hit;
        return hit.texture;
    }
    ++cache->nMisses;
    const UiCompressFontGlyph* glyph = UiCompressFontGetGlyph(font, character);
    if (!glyph) return nullptr;
    const int32_t side = sideFor(glyph->nWidth, font->nHeight);
    // Two bytes per texel over the whole square, not just the glyph: side 32 costs 2048 bytes.
    const int64_t cost = int64_t(side) * side * 2;
    // Tested before evicting, since a glyph larger than the whole budget would otherwise empty the
    // cache and still not fit.
    if (cost > cache->nBudget) return nullptr;
    while (cache->nEntries > 0 &&
           (cache->nBytesInUse + cost > cache->nBudget || cache->nEntries >= cache->nMaxEntries))
        evictLast(cache);
    BaTexture* texture = UiPolyFontCreateGlyphTexture(side, side);
    if (!texture) return nullptr;
    // New entries join at the back, so a glyph that is not hit again is the next to be evicted.
    // The narrowing of cost is lossless because it was checked against the 32-bit budget.
    cache->entries[cache->nEntries++] = UiPolyFontCacheEntry{texture, font, code, int32_t(cost)};
    cache->nBytesInUse += int32_t(cost);
    // The glyph in the texture's own pixel format.
    const auto* f = reinterpret_cast<const UiCompressFont*>(font);
    uint32_t ramp[16];
    // Taken from the raster itself, so the ramp matches the format it really has.
    const uint32_t format = uint32_t(texture->raster->formatCode) << baRASTERFORMATSHIFT;
    for (int32_t i = 0; i < 16; ++i) {
        const BaColour c = _uiCompressFontRampColour(f->foreground, f->background, i);
        ramp[i] = BaColourToPixel(&c, format);
    }
    UiCompressFontDecode16(texture->raster, glyph, ramp, font->nHeight);
    return texture;
}

BaTexture* UiPolyFontCreateGlyphTexture(int32_t width, int32_t height) {
    BaRaster* raster = BaRasterCreate(width, height, 16, kGlyphTextureFlags);
    if (!raster) return nullptr;
    BaTexture* texture = BaTextureCreate(raster);
    if (!texture) {
        // No texture has taken the raster over yet, so it must be freed here.
        BaRasterDestroy(raster);
        return nullptr;
    }
    // The name only tells the renderer's textures apart; it is cut to the
    // texture's name field.
    char name[baTEXTURENAMESIZE];
    std::snprintf(name, sizeof name, "blank%i", int(gTextureCounter++));
    BaTextureSetNames(texture, name, nullptr);
    if (gDictionary) BaTexDictionaryAddTexture(gDictionary, texture);
    // The glyph usually fills only part of the square, so the rest is cleared first. If the raster
    // can't be made the target, the texture is still returned, uncleared.
    if (BaRasterPushTarget(raster)) {
        const BaColour clear{0, 0, 0, 0};
        BaRasterClear(BaColourToPixel(&clear, 0));
        BaRasterPopTarget();
    }
    return texture;
}

// ---------------------------------------------------------------- renderer

int UiPolyFontOpen() {
    // Reopening starts afresh: any earlier dictionary and cache are released before new ones are
    // made.
    UiPolyFontClose();
    resetQuad();
    gDictionary = BaTexDictionaryCreate();
    if (!gDictionary) return 0;
    gCache = UiPolyFontCacheCreate(uiPOLYFONTENTRIES, uiPOLYFONTBUDGET);
    if (!gCache) {
        // Undo the first half, so that a failed open leaves both globals null.
        BaTexDictionaryDestroy(gDictionary);
        gDictionary = nullptr;
        return 0;
    }
    return 1;
}

int UiPolyFontClose() {
    // Destroys the cached textures as well. The cache entries dangle briefly, but
    // UiPolyFontCacheDestroy never follows their texture pointers.
    if (gDictionary) BaTexDictionaryDestroy(gDictionary);
    gDictionary = nullptr;
    UiPolyFontCacheDestroy(&gCache);
    return 1;
}

int UiPolyFontSetCacheSize(int32_t bytes) {
    if (!gCache) return 0;
    // A lower budget takes effect at once. With three 2048-byte entries and a new budget of 4096,
    // one is evicted and trimming stops, as exactly full is allowed.
    gCache->nBudget = bytes;
    UiPolyFontCacheTrim(gCache);
    return 1;
}

void UiPolyFontResetCacheStats() {
    if (!gCache) return;
    gCache->nLookups = gCache->nHits = gCache->nMisses = gCache->nEvictions = 0;
}

void UiPolyFontGetCacheStats(int32_t* lookups, int32_t* hits, int32_t* misses, int32_t* evictions,
                             int32_t* bytesInUse) {
    // Stands in when the renderer is closed, so callers read zeros. Any output pointer may be
    // null.
    const UiPolyFontCache empty{};
    const UiPolyFontCache& c = gCache ? *gCache : empty;
    if (lookups) *lookups = c.nLookups;
    if (hits) *hits = c.nHits;
    if (misses) *misses = c.nMisses;
    if (evictions) *evictions = c.nEvictions;
    if (bytesInUse) *bytesInUse = c.nBytesInUse;
}

void UiCompressFontRenderCharAsPoly3(UiFont* font, int32_t x, int32_t y, char character) {
    const UiCompressFontGlyph* glyph = UiCompressFontGetGlyph(font, character);
    // A glyph without width has nothing to draw, and leaving here keeps it out of the cache and
    // its counters.
    if (!glyph || glyph->nWidth <= 0) return;
    BaTexture* texture = UiPolyFontCacheGetTexture(gCache, font, character);
    if (!texture || !texture->raster) return;
    const auto* f = reinterpret_cast<const UiCompressFont*>(font);
    const BaColour& c = f->foreground;
    // Packed as alpha, red, green, blue from the top byte down: 255, 255, 128, 0 becomes
    // 0xFFFF8000.
    const uint32_t colour = (uint32_t(c.alpha) << 24) | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
    const BaRect destination{x, y, glyph->nWidth, font->nHeight};
    const BaRect source{0, 0, glyph->nWidth, font->nHeight};
    UiPolyFontRenderQuad(&destination, texture, &source, colour);
}

int UiPolyFontRenderQuad(const BaRect* destination, BaTexture* texture, const BaRect* source, uint32_t colour) {
    if (!destination || !texture || !texture->raster || !source) return 0;
    const BaRect& d = *destination;
    // A quad that crosses a screen edge is refused whole, not clipped: x 630 with width 10 passes,
    // width 11 does not. The 64-bit sums keep large coordinates from wrapping.
    if (d.x < 0 || d.y < 0 || int64_t(d.x) + d.width > kScreenWidth || int64_t(d.y) + d.height > kScreenHeight)
        return 0;
    BaDevice* device = BaDeviceGetBlock();
    if (!device->RenderStateSet || !device->DrawPrimitive) return 0;
    const float W = float(texture->raster->width), H = float(texture->raster->height);
    if (!(W > 0.0f) || !(H > 0.0f)) return 0;
    // An inset of 0.8 texel that pulls the sampled area in from the glyph's edges. For a glyph 20
    // wide in a 32 texture, e is 0.025 and u runs from 0.025 to 0.6. Glyph textures are square, so
    // the same inset serves v.
    const float e = 8.0f / (10.0f * W);
    const float uL = float(source->x) / W + e, uR = float(source->x) / W + float(source->width) / W - e;
    const float vT = float(source->y) / H + e, vB = float(source->y) / H + float(source->height) / H - e;
    const float x0 = float(d.x), x1 = float(d.x + d.width), y0 = float(d.y), y1 = float(d.y + d.height);
    // Clockwise on the screen (y down), so that the default culling keeps it.
    const float corners[4][4] = {{x0, y0, uL, vT}, {x1, y0, uR, vT}, {x1, y1, uR, vB}, {x0, y1, uL, vB}};
    for (int i = 0; i < 4; ++i) {
        gQuad[i].x = corners[i][0];
        gQuad[i].y = corners[i][1];
        gQuad[i].u = corners[i][2];
        gQuad[i].v = corners[i][3];
        gQuad[i].colour = colour;
        gQuad[i].rhw = 1.0f;
    }
    // A glyph is drawn on the screen, never fogged: a scene drawn with fog
    // on would otherwise leave the text in the fog's colour.
    const int32_t saved[5] = {baRENDERSTATEZWRITEENABLE, baRENDERSTATEZENABLE, baRENDERSTATETEXTURERASTER,
                              baRENDERSTATESHADEMODE, baRENDERSTATEFOGENABLE};
    intptr_t values[5] = {0, 0, 0, baSHADEMODEGOURAUD, 0};
    // Marks the states whose old value the device could report; only these are put back after the
    // draw.
    bool known[5] = {};
    for (int i = 0; i < 5; ++i) known[i] = device->RenderStateGet && device->RenderStateGet(saved[i], &values[i]) == 1;
    BaTexDictionary* previous = BaTexDictionaryGetCurrent();
    BaTexDictionarySetCurrent(gDictionary);
    device->RenderStateSet(baRENDERSTATETEXTURERASTER, intptr_t(texture->raster));
    if ((colour >> 24) != 255) device->RenderStateSet(baRENDERSTATEVERTEXALPHA, 1);
    // With depth writes and tests off, the text covers what is already drawn and leaves no depth
    // behind.
    device->RenderStateSet(baRENDERSTATEZWRITEENABLE, 0);
    device->RenderStateSet(baRENDERSTATEZENABLE, 0);
    device->RenderStateSet(baRENDERSTATESHADEMODE, baSHADEMODEFLAT);
    device->RenderStateSet(baRENDERSTATEFOGENABLE, 0);
    device->DrawPrimitive(baPRIMITIVETRIANGLEFAN, gQuad, 4);
    for (int i = 0; i < 5; ++i)
        if (known[i]) device->RenderStateSet(saved[i], values[i]);
    BaTexDictionarySetCurrent(previous);
    return 1;
}
