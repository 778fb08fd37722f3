/*
 * Draws riders' names over the race as textured screen rectangles. Adding a name writes its glyphs
 * into a strip of a shared image, copies that image to the newest page and leaves the page and
 * rectangle in the bike's tag. Each render call then tests one bike's visibility, and draws the
 * tags still shown at their riders' projected positions. The open state, the pages and the place
 * in the bike list live in one global, while the quad's vertices are set up separately by
 * ZrScreenQuadOpen.
 */
#include "world/effects/nametags.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/cameras/cameras.h"
#include "engine/collision/collision.h"
#include "engine/core/device.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/immediate/immediate.h"
#include "engine/pipeline/pipeline.h"
#include "engine/rasters/rasters.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "world/track/trackdesc.h"

namespace {

BaCamera* noCamera() { return nullptr; }
// With this default the camera is null, so the visibility test changes no tag until a real getter
// is put in through KvNameTagRaceSeamsGet.
constexpr KvNameTagRaceSeams kRaceStandIns = {noCamera};
KvNameTagRaceSeams gRace = kRaceStandIns;

struct Names {
    uint32_t enabled;
    UiFont* font;
    BaImage* image;
    std::vector<BaRaster*> pages;  // newest first
    // Top of the next free strip in the newest page; the drawing image holds that page's strips so
    // far.
    int32_t row;
    ZrObjBike* next;  // the bike the next visibility test starts from
};
Names gNames{};

BaScreenVertex gQuad[4];

void setState(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet) device->RenderStateSet(state, value);
}
intptr_t getState(int32_t state, intptr_t fallback) {
    BaDevice* device = BaDeviceGetBlock();
    intptr_t value = fallback;
    // The fallback is set again because a failed getter may have written to value.
    if (device && device->RenderStateGet && !device->RenderStateGet(state, &value)) value = fallback;
    return value;
}

uint32_t now() { return _zrgGGlobals.nGameClock; }

// The rider model's place: its frame's world position.
bool riderPosition(ZrObjBike* bike, BaVector* out) {
    if (!bike || !bike->riderAtomic || !bike->riderAtomic->object.frame) return false;
    *out = BaFrameGetWorldMatrix(bike->riderAtomic->object.frame)->pos;
    return true;
}

void clearImage(BaImage* image) {
    // Cleared row by row, since the stride may be wider than the pixels.
    for (int32_t y = 0; y < image->height; ++y)
        std::memset(image->pixels + size_t(y) * size_t(image->stride), 0, size_t(image->width) * 4);
}

// ORs the 32-bit glyph into the drawing image at (x, y), byte by byte.
void orGlyph(BaImage* image, const BaImage* glyph, int32_t x, int32_t y) {
    // Nothing is clipped here; KvRiderNamesAdd checks that the glyph fits the page before calling.
    for (int32_t gy = 0; gy < glyph->height; ++gy) {
        const uint8_t* from = glyph->pixels + size_t(gy) * size_t(glyph->stride);
        uint8_t* to = image->pixels + size_t(y + gy) * size_t(image->stride) + size_t(x) * 4;
        for (int32_t b = 0; b < glyph->width * 4; ++b) to[b] |= from[b];
    }
}

}  // namespace

KvNameTagRaceSeams* KvNameTagRaceSeamsGet() { return &gRace; }
void KvNameTagRaceSeamsReset() { gRace = kRaceStandIns; }

int32_t _kvRiderNamesGetPageCount() { return int32_t(gNames.pages.size()); }
uint32_t _kvRiderNamesIsEnabled() { return gNames.enabled; }

int KvRiderNamesOpen(uint32_t enabled) {
    KvRiderNamesClose();
    if (!enabled) return 1;
    char name[300];
    std::snprintf(name, sizeof name, "%sui\\fonts\\ridename", ZrGetLanguagePath() ? ZrGetLanguagePath() : "");
    return _kvRiderNamesOpenWithFont(UiFontCreate(name));
}

// Takes over the font: it is destroyed here on failure, otherwise by KvRiderNamesClose. The
// enabled flag is set last, so a failed open leaves names off.
int _kvRiderNamesOpenWithFont(UiFont* font) {
    KvRiderNamesClose();
    if (!font) return 0;
    gNames.next = nullptr;
    gNames.font = font;
    gNames.pages.clear();
    gNames.row = 0;
    gNames.image = BaImageCreate(kvNAMEPAGESIZE, kvNAMEPAGESIZE, 32);
    if (!gNames.image || !BaImageCreatePixels(gNames.image)) {
        if (gNames.image) BaImageDestroy(gNames.image);
        gNames.image = nullptr;
        UiFontDestroy(&gNames.font);
        gNames.font = nullptr;
        return 0;
    }
    gNames.enabled = 1;
    return 1;
}

void KvRiderNamesClose() {
    if (!gNames.enabled) return;
    if (gNames.image) BaImageDestroy(gNames.image);
    gNames.image = nullptr;
    for (BaRaster* page : gNames.pages) BaRasterDestroy(page);
    gNames.pages.clear();
    if (gNames.font) UiFontDestroy(&gNames.font);
    gNames.font = nullptr;
    gNames.next = nullptr;
    gNames.row = 0;
    ZrScreenQuadClose();
    gNames.enabled = 0;
}

int KvRiderNamesAdd(KvRiderNameTag* tag, const char* name) {
    // With names off this counts as success and the tag stays untouched.
    if (!gNames.enabled) return 1;
    if (!tag) return 0;
    tag->inView = 1;
    tag->shown = 1;
    tag->time = now();
    const int32_t height = gNames.font->nHeight;
    const int32_t spacing = gNames.font->CharSpacing;
    // A strip must fit whole. With a page of 256 and a font height of 20, strips start at 0, 20
    // and so on to 220; at 240 the sum is 260, so a new page begins.
    if (gNames.pages.empty() || gNames.row + height > kvNAMEPAGESIZE) {
        BaRaster* page = BaRasterCreate(kvNAMEPAGESIZE, kvNAMEPAGESIZE, 0, 0x304);
        if (!page) return 0;
        // Without this the old page's names would be copied into the new one. It waits for the
        // raster, so a failed creation leaves the current page usable.
        clearImage(gNames.image);
        gNames.pages.insert(gNames.pages.begin(), page);
        gNames.row = 0;
    }
    const int32_t row = gNames.row;
    int32_t x = 0;
    // The bound covers a name that fills its field without a terminator.
    const size_t length = name ? strnlen(name, kvPLAYERNAMESIZE) : 0;
    for (size_t k = 0; k < length; ++k) {
        const char c = name[k];
        BaImage* glyph = UiFontGetCharImage(gNames.font, c);
        if (!glyph) break;
        if (x + glyph->width > kvNAMEPAGESIZE || row + glyph->height > kvNAMEPAGESIZE) {
            BaImageDestroy(glyph);
            break;
        }
        if (glyph->height >= 1 && glyph->pixels && glyph->depth == 32) orGlyph(gNames.image, glyph, x, row);
        BaImageDestroy(glyph);
        // The advance comes from the font's character width, not the glyph image's. With negative
        // spacing neighbours overlap, and ORing the pixels keeps both.
        x += spacing + UiFontGetCharWidth(gNames.font, c);
    }
    const int32_t y = row + height;
    BaRasterSetImage(gNames.pages.front(), gNames.image);
    // Negative spacing has also been taken off after the last glyph; this gives it back. Three
    // characters 10 wide with spacing -2 leave x at 24, but the last one ends at 26.
    int32_t w = x + std::abs(spacing);
    if (w > kvNAMEPAGESIZE) w = kvNAMEPAGESIZE;
    const int32_t h = y - row;
    // Centred on zero, so that drawing only has to add the screen point. The first corner takes
    // its v from the strip's end and the second from its start.
    tag->rect = ZrScreenRect{-float(w) / 2.0f,
                             -float(h) / 2.0f,
                             0.0f,
                             float(y) / float(kvNAMEPAGESIZE),
                             float(w) / 2.0f,
                             float(h) / 2.0f,
                             float(w) / float(kvNAMEPAGESIZE),
                             float(row) / float(kvNAMEPAGESIZE)};
    tag->page = gNames.pages.front();
    gNames.row = y;
    return 1;
}

void KvRiderNamesRemove(KvRiderNameTag* tag) {
    // The bike kept for the next test may be the one going.
    if (tag && gNames.next && &gNames.next->nameTag == tag) gNames.next = nullptr;
}

void _kvRiderNamesTestVisibility() {
    // One bike per call, in turn: with three bikes each is tested every third call. After the
    // last, next is null and the round starts again.
    ZrObjBike* bike = gNames.next ? gNames.next : ZrBikeListGetFirst();
    if (!bike) return;
    gNames.next = ZrBikeListGetNext(bike);
    KvRiderNameTag* tag = &bike->nameTag;
    BaCamera* camera = gRace.RaceCameraGetEngineCamera();
    BaVector p{};
    if (!tag || !camera || !BaCameraGetFrame(camera) || !riderPosition(bike, &p)) return;
    const BaMatrix& k = *BaFrameGetWorldMatrix(BaCameraGetFrame(camera));
    const BaVector d{p.x - k.pos.x, p.y - k.pos.y, p.z - k.pos.z};
    const float a = k.at.x * d.x + k.at.y * d.y + k.at.z * d.z;
    const float half = BaCameraGetFarClipPlane(camera) / 2.0f;
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Rejects riders behind or nearly at the camera, or beyond half the far plane. With a far
    // plane of 400, a rider 150 ahead and 150 aside is 212 away, over 200, and so out of view.
    if (a < 0.5f || a > half || distance > half) {
        tag->inView = 0;
        return;
    }
    // Comes after the range test, so a rider can still leave view during the pause; only the
    // costlier line test waits.
    if (now() - tag->time <= kvNAMETAGPAUSE) return;
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    BaCollisionHit hit{};
    float t = 1.0f;
    const bool blocked = track && track->world && BaWorldIntersectLine(track->world, &k.pos, &p, &hit, &t);
    if (blocked) {
        tag->inView = 0;
        return;
    }
    // Only a return to view shows the name again. A rider who stays in view has it once, until the
    // time runs out.
    if (!tag->inView && !tag->shown) {
        tag->shown = 1;
        tag->time = now();
    }
    tag->inView = 1;
}

void KvRiderNamesRender() {
    if (!gNames.enabled) return;
    _kvRiderNamesTestVisibility();
    const BaMatrix* view = BaCameraGetCurrentViewMatrix();
    if (!view) return;
    // The z states are saved because tags draw without depth; the line test decides what hides
    // them.
    const intptr_t zEnable = getState(baRENDERSTATEZENABLE, 1);
    const intptr_t zWrite = getState(baRENDERSTATEZWRITEENABLE, 1);
    setState(baRENDERSTATEZENABLE, 0);
    setState(baRENDERSTATEZWRITEENABLE, 0);
    setState(baRENDERSTATESHADEMODE, 1);
    setState(baRENDERSTATEVERTEXALPHA, 0);
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) {
        KvRiderNameTag* tag = &bike->nameTag;
        BaVector p{};
        if (!tag || !tag->shown || !riderPosition(bike, &p)) continue;
        p.y += kvNAMETAGLIFT;
        BaClipVertex v{};
        BaVertexArrayTransform(&v, &p.x, 1, view);
        if (v.code == 0) {
            setState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(tag->page));
            ZrScreenQuadRender(&tag->rect, v.screen.x, v.screen.y);
        }
        // Runs for tags outside the screen too, so their time passes undrawn.
        if (now() - tag->time > kvNAMETAGSHOWN) tag->shown = 0;
    }
    setState(baRENDERSTATEZENABLE, zEnable);
    setState(baRENDERSTATEZWRITEENABLE, zWrite);
}

// Must run before the first ZrScreenQuadRender, which fills in only position and texture
// coordinates.
int ZrScreenQuadOpen() {
    for (BaScreenVertex& v : gQuad) {
        v = BaScreenVertex{};
        v.z = 1.0f;
        v.rhw = 1.0f;
        v.colour = 0xFFFFFFFFu;
    }
    return 1;
}

void ZrScreenQuadClose() {}

void ZrScreenQuadRender(const ZrScreenRect* rect, float x, float y) {
    if (!rect) return;
    ZrScreenRect r = *rect;
    r.left += x;
    r.right += x;
    r.top += y;
    r.bottom += y;
    // Past this test, an edge that needs cutting belongs to a rectangle with width or height above
    // zero, so the divisions below hold.
    if (r.right < 0.0f || r.bottom < 0.0f || r.left > kvSCREENQUADWIDTH || r.top > kvSCREENQUADHEIGHT) return;
    if (r.left < 0.0f) {
        // Cuts the texture in the same proportion. With left -10, right 30 and u from 0 to 0.4, t
        // is 0.25 and u starts at 0.1.
        const float t = -r.left / (r.right - r.left);
        r.uLeft = r.uLeft + t * (r.uRight - r.uLeft);
        r.left = 0.0f;
    }
    if (r.top < 0.0f) {
        const float t = -r.top / (r.bottom - r.top);
        r.vTop = r.vTop + t * (r.vBottom - r.vTop);
        r.top = 0.0f;
    }
    if (r.right > kvSCREENQUADWIDTH) {
        // Uses the left edge and u as already cut, which still match each other.
        const float t = (kvSCREENQUADWIDTH - r.left) / (r.right - r.left);
        r.uRight = r.uLeft + t * (r.uRight - r.uLeft);
        r.right = kvSCREENQUADWIDTH;
    }
    if (r.bottom > kvSCREENQUADHEIGHT) {
        const float t = (kvSCREENQUADHEIGHT - r.top) / (r.bottom - r.top);
        r.vBottom = r.vTop + t * (r.vBottom - r.vTop);
        r.bottom = kvSCREENQUADHEIGHT;
    }
    // Corners go round the rectangle, as the triangle fan needs.
    const float xs[4] = {r.left, r.left, r.right, r.right};
    const float ys[4] = {r.top, r.bottom, r.bottom, r.top};
    const float us[4] = {r.uLeft, r.uLeft, r.uRight, r.uRight};
    const float vs[4] = {r.vTop, r.vBottom, r.vBottom, r.vTop};
    for (int k = 0; k < 4; ++k) {
        gQuad[k].x = xs[k];
        gQuad[k].y = ys[k];
        gQuad[k].u = us[k];
        gQuad[k].v = vs[k];
    }
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->DrawPrimitive) device->DrawPrimitive(baPRIMITIVETRIANGLEFAN, gQuad, 4);
}
