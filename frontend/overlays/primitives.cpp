// The overlay primitives: quads, fonts, strings, numbers, menus and the
// blank texture.
#include "frontend/overlays/overlays.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"
#include "frontend/records/records.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/game/states.h"
#include "ui/fonts/fonts.h"

// Builds the overlay primitives on one textured quad: strings, number displays and menus are
// arrays of quads laid out in pixels once and then drawn through KvOverlayQuadRender. The font
// table has to be filled first, since strings, numbers and menus look their font up by slot when
// they are created. They keep plain pointers to the fonts and rasters without owning them, so they
// must be destroyed before the fonts are. Callers bracket drawing with KvOverlayStatesBegin and
// KvOverlayStatesEnd; KvOverlayMenuRender does this itself.
KvOverlayFont* kvGOverlayFonts[kvOVERLAYFONTCOUNT];
// An empty entry is allowed: the menu functions that take an index go through menuAt and do
// nothing on null.
KvOverlayMenu* kvGOverlayMenus[kvOVERLAYMENUCOUNT];

namespace {

constexpr float kScreenWidth = 640.0f;
constexpr float kScreenHeight = 480.0f;

// Plain char may be signed, so a character above 0x7F would otherwise index the 256-entry glyph
// table with a negative number.
uint8_t code(char c) {
    return static_cast<uint8_t>(c);
}

// Slot 5 is recognised by pointer, so the fallback to slot 6 works only for the font that is in
// the table at the time of the call. The null test keeps an empty slot 5 from matching a null
// font.
bool isSmall(const KvOverlayFont* font) {
    return font && font == kvGOverlayFonts[kvOVERLAYFONTSMALL];
}

KvOverlayFont* smallRest() {
    return kvGOverlayFonts[kvOVERLAYFONTSMALLREST];
}

void stateSet(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet)
        device->RenderStateSet(state, value);
}

// Gives 0 when there is no device or no read handler.
intptr_t stateGet(int32_t state) {
    BaDevice* device = BaDeviceGetBlock();
    intptr_t value = 0;
    if (device && device->RenderStateGet)
        device->RenderStateGet(state, &value);
    return value;
}

// The glyph of a font without the slot-5 rule; null without one.
const KvOverlayGlyph* ownGlyph(const KvOverlayFont* font, char character) {
    if (!font)
        return nullptr;
    const KvOverlayGlyph* g = &font->glyphs[code(character)];
    return g->width > 0.0f ? g : nullptr;
}

// Turns the stored fraction back into pixels. On a 256-wide sheet a 12-pixel glyph is stored as
// 0.046875 and comes back as 12.
int32_t ownWidth(const KvOverlayFont* font, char character) {
    const KvOverlayGlyph* g = ownGlyph(font, character);
    if (!g || !font->raster)
        return 0;
    return int32_t(std::floor(float(font->raster->width) * g->width));
}

// The image search path is put back on every return.
struct PathGuard {
    std::string saved;
    PathGuard() {
        const char* p = BaImageGetPath();
        // Kept as a copy, with null caught first because a std::string must not be assigned a null
        // pointer.
        saved = p ? p : "";
        BaImageSetPath("");
    }
    ~PathGuard() { BaImageSetPath(saved.c_str()); }
};

} // namespace

// ---------------------------------------------------------------- quads

KvOverlayQuad* KvOverlayQuadCreate(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Zeroed memory leaves the raster null, so a new quad is untextured until a texture or glyph
    // is set.
    auto* quad = static_cast<KvOverlayQuad*>(std::calloc(1, sizeof(KvOverlayQuad)));
    if (!quad)
        return nullptr;
    for (BaScreenVertex& v : quad->vertices) {
        v.colour = 0xFFFFFFFFu;
        v.rhw = 1.0f;
    }
    quad->x = x;
    quad->y = y;
    quad->width = width;
    quad->height = height;
    KvOverlayQuadSetRect(quad);
    return quad;
}

void KvOverlayQuadSetColour(KvOverlayQuad* quad, uint32_t colour) {
    if (!quad)
        return;
    for (BaScreenVertex& v : quad->vertices)
        v.colour = colour;
}

// Must be called after x, y, width or height is changed, because rendering reads only the
// vertices.
void KvOverlayQuadSetRect(KvOverlayQuad* quad) {
    if (!quad)
        return;
    const float x0 = float(quad->x), y0 = float(quad->y);
    // Added in 64 bits so that a large position plus a size cannot overflow before the conversion
    // to float.
    const float x1 = float(int64_t(quad->x) + quad->width),
                y1 = float(int64_t(quad->y) + quad->height);
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i) {
        quad->vertices[i].x = corners[i][0];
        quad->vertices[i].y = corners[i][1];
    }
}

// The coordinates are fractions of the texture. Only the raster pointer is stored, so the texture
// must outlive the quad; a null texture or one without a raster leaves the quad as it was.
void KvOverlayQuadSetTexture(KvOverlayQuad* quad, BaTexture* texture, float u, float v, float du,
                             float dv) {
    if (!quad || !texture || !texture->raster)
        return;
    quad->raster = texture->raster;
    // Pulls each edge in by 0.8 of a texel so that filtering does not pick up the neighbouring
    // glyph on a sheet. For a raster 128 wide that is 0.00625, used on both axes.
    const float i = texture->raster->width > 0 ? 0.8f / float(texture->raster->width) : 0.0f;
    const float uv[4][2] = {
        {u + i, v + i}, {u + du - i, v + i}, {u + du - i, v + dv - i}, {u + i, v + dv - i}};
    for (int k = 0; k < 4; ++k) {
        quad->vertices[k].u = uv[k][0];
        quad->vertices[k].v = uv[k][1];
    }
}

// On a return of 0 the quad keeps its former picture. KvOverlayNumber relies on this when it tries
// its fonts in turn: the last font that has the glyph wins.
int KvOverlayQuadSetGlyph(KvOverlayQuad* quad, KvOverlayFont* font, char character) {
    if (!quad || !font)
        return 0;
    KvOverlayFont* from = font;
    const KvOverlayGlyph* g = ownGlyph(font, character);
    // Slot 5 takes what it lacks from slot 6; without slot 6 there is no glyph.
    if (!g && isSmall(font)) {
        from = smallRest();
        g = ownGlyph(from, character);
    }
    // A missing slot 6 gives a null glyph, so the font pointer is read only once it is known to be
    // good.
    if (!g || !from->texture)
        return 0;
    KvOverlayQuadSetTexture(quad, from->texture, g->u, g->v, g->width, from->height);
    return 1;
}

// Adds the offset to the vertices themselves, draws, and takes it off again, so the same quad can
// be drawn at a new offset each frame without drifting.
void KvOverlayQuadRender(KvOverlayQuad* quad, int32_t dx, int32_t dy) {
    if (!quad)
        return;
    BaDevice* device = BaDeviceGetBlock();
    if (!device)
        return;
    stateSet(baRENDERSTATETEXTURERASTER, intptr_t(quad->raster));
    // Blending is needed only when the colour is not opaque: 0xC0000000 has alpha 192 and turns it
    // on, the default white has 255 and turns it off. The first vertex stands for all four, which
    // KvOverlayQuadSetColour keeps alike.
    stateSet(baRENDERSTATEVERTEXALPHA, (quad->vertices[0].colour >> 24) != 255u ? 1 : 0);
    const float fx = float(dx), fy = float(dy);
    bool inside = true;
    // The loop must not stop at the first vertex outside, because the one after the draw takes the
    // offset off all four.
    for (BaScreenVertex& v : quad->vertices) {
        v.x += fx;
        v.y += fy;
        // The edges count as inside, so a quad covering exactly 640 x 480 is drawn. Written as a
        // negated test, it also rejects a coordinate that is not a number.
        if (!(v.x >= 0.0f && v.x <= kScreenWidth && v.y >= 0.0f && v.y <= kScreenHeight))
            inside = false;
    }
    if (inside && device->DrawPrimitive)
        device->DrawPrimitive(baPRIMITIVETRIANGLEFAN, quad->vertices, 4);
    for (BaScreenVertex& v : quad->vertices) {
        v.x -= fx;
        v.y -= fy;
    }
}

int KvOverlayQuadDestroy(KvOverlayQuad** quad) {
    if (!quad || !*quad)
        return 0;
    std::free(*quad);
    *quad = nullptr;
    return 1;
}

// ---------------------------------------------------------------- fonts

KvOverlayFont* KvOverlayFontCreate(const char* name) {
    if (!name)
        return nullptr;
    PathGuard path;
    // The guard has replaced the search path by now, so the saved path is put in front of the name
    // by hand.
    const std::string fileName = path.saved + name;
    UiFont* uiFont = UiFontCreate(fileName.c_str());
    if (!uiFont)
        return nullptr;
    // The sheet belongs to the UI font and is released with it, so it is not destroyed separately.
    BaRaster* sheet = UiFontGetRaster(uiFont);
    if (!sheet || sheet->width <= 0 || sheet->height <= 0) {
        UiFontDestroy(&uiFont);
        return nullptr;
    }
    // The copy is either 32 or 8 bits deep: a 16-bit sheet goes through a 32-bit image, a 4-bit
    // one through an 8-bit image.
    BaImage* image = BaImageCreate(sheet->width, sheet->height, sheet->depth > 8 ? 32 : 8);
    if (!image || !BaImageCreatePixels(image) || !BaImageCopyFromRaster(image, sheet, 0)) {
        if (image)
            BaImageDestroy(image);
        UiFontDestroy(&uiFont);
        return nullptr;
    }
    BaRaster* raster = BaRasterCreate(sheet->width, sheet->height, 0, 0x104);
    if (!raster || !BaRasterSetImage(raster, image)) {
        if (raster)
            BaRasterDestroy(raster);
        BaImageDestroy(image);
        UiFontDestroy(&uiFont);
        return nullptr;
    }
    BaImageDestroy(image);
    BaTexture* texture = BaTextureCreate(raster);
    auto* font = static_cast<KvOverlayFont*>(std::calloc(1, sizeof(KvOverlayFont)));
    // Once the texture exists it holds the raster, so only one of the two is destroyed here.
    if (!texture || !font) {
        if (texture)
            BaTextureDestroy(texture);
        else
            BaRasterDestroy(raster);
        std::free(font);
        UiFontDestroy(&uiFont);
        return nullptr;
    }
    BaTexDictionary* dictionary = BaTexDictionaryGetCurrent();
    if (dictionary)
        BaTexDictionaryAddTexture(dictionary, texture);
    font->font = uiFont;
    font->raster = raster;
    font->texture = texture;
    const float W = float(raster->width);
    for (int32_t c = 0; c < 256; ++c) {
        const char ch = char(uint8_t(c));
        const int32_t w = UiFontGetCharWidth(uiFont, ch);
        if (w > font->widestChar)
            font->widestChar = w;
        if (c >= '0' && c <= '9' && w > font->widestDigit)
            font->widestDigit = w;
        // The vertical position is divided by the width as well, as is the height below. On a
        // 256-wide sheet a glyph at (64, 32), 16 wide, becomes 0.25, 0.125, 0.0625. A negative
        // width is stored as 0, which marks a missing glyph.
        font->glyphs[c] = {float(UiFontGetCharX(uiFont, ch)) / W,
                           float(UiFontGetCharY(uiFont, ch)) / W, float(w > 0 ? w : 0) / W};
    }
    font->height = float(uiFont->nHeight) / W;
    font->pixelHeight = uiFont->nHeight;
    return font;
}

// Strings, numbers and quads made from this font must be gone by now. The caller's pointer is
// cleared, so pass the address of the table entry itself to empty a slot.
int KvOverlayFontDestroy(KvOverlayFont** font) {
    if (!font || !*font)
        return 0;
    KvOverlayFont* f = *font;
    if (f->texture)
        BaTextureDestroy(f->texture);
    if (f->font)
        UiFontDestroy(&f->font);
    std::free(f);
    *font = nullptr;
    return 1;
}

// For slot 5 the widths from both sheets are added, which acts as a lookup when a character is
// present in just one of them. The result is 0 when neither has it.
int32_t KvOverlayFontCharWidth(KvOverlayFont* font, char character) {
    if (!font)
        return 0;
    int32_t w = ownWidth(font, character);
    if (isSmall(font))
        w += ownWidth(smallRest(), character);
    return w;
}

int32_t KvOverlayFontTextWidth(KvOverlayFont* font, const char* text) {
    if (!font || !text)
        return 0;
    int32_t width = 0;
    for (const char* c = text; *c; ++c)
        width += KvOverlayFontCharWidth(font, *c);
    return width;
}

// ---------------------------------------------------------------- strings

KvOverlayString* KvOverlayStringCreate(const char* text, int32_t slot, int32_t x, int32_t y) {
    if (!text || slot < 0 || slot >= kvOVERLAYFONTCOUNT)
        return nullptr;
    KvOverlayFont* font = kvGOverlayFonts[slot];
    if (!font)
        return nullptr;
    auto* string = static_cast<KvOverlayString*>(std::calloc(1, sizeof(KvOverlayString)));
    if (!string)
        return nullptr;
    string->font = font;
    const int32_t h = font->pixelHeight;
    int32_t left = x - KvOverlayFontTextWidth(font, text) / 2;
    const int32_t top = y - h / 2;
    // Characters past the fortieth quad are dropped, though the centring above has measured the
    // whole text.
    for (const char* c = text; *c && string->count < kvOVERLAYSTRINGMAX; ++c) {
        const int32_t w = KvOverlayFontCharWidth(font, *c);
        // A character without a glyph takes neither space nor one of the forty places.
        if (w <= 0)
            continue;
        KvOverlayQuad* quad = KvOverlayQuadCreate(left, top, w, h);
        if (!quad) {
            // The count is raised only after a quad is stored, so a half-built string can be
            // destroyed normally.
            KvOverlayStringDestroy(&string);
            return nullptr;
        }
        KvOverlayQuadSetGlyph(quad, font, *c);
        string->quads[string->count++] = quad;
        left += w;
    }
    return string;
}

void KvOverlayStringRender(KvOverlayString* string, int32_t dx, int32_t dy) {
    if (!string)
        return;
    for (int32_t i = 0; i < string->count; ++i)
        KvOverlayQuadRender(string->quads[i], dx, dy);
}

void KvOverlayStringDestroy(KvOverlayString** string) {
    if (!string || !*string)
        return;
    for (int32_t i = 0; i < (*string)->count; ++i)
        KvOverlayQuadDestroy(&(*string)->quads[i]);
    std::free(*string);
    *string = nullptr;
}

// ---------------------------------------------------------------- numbers

KvOverlayNumber* KvOverlayNumberCreate(const char* pattern, const int32_t* fontSlots, int32_t x,
                                       int32_t y, int32_t scale) {
    if (!pattern || !fontSlots)
        return nullptr;
    auto* number = static_cast<KvOverlayNumber*>(std::calloc(1, sizeof(KvOverlayNumber)));
    if (!number)
        return nullptr;
    for (int i = 0; i < 2; ++i) {
        const int32_t slot = fontSlots[i];
        if (slot == -1)
            continue;
        if (slot < 0 || slot >= kvOVERLAYFONTCOUNT || !kvGOverlayFonts[slot]) {
            std::free(number);
            return nullptr;
        }
        // Fonts are packed to the front, so with slots -1 and 5 the font of slot 5 becomes the
        // first one and sets the height.
        number->fonts[number->fontCount++] = kvGOverlayFonts[slot];
    }
    if (number->fontCount == 0) {
        std::free(number);
        return nullptr;
    }
    // Every digit position is as wide as the widest digit in either font, so the display does not
    // shift as its value changes.
    int32_t D = 0;
    for (int32_t i = 0; i < number->fontCount; ++i)
        if (number->fonts[i]->widestDigit > D)
            D = number->fonts[i]->widestDigit;
    const int32_t H = number->fonts[0]->pixelHeight * scale;
    int32_t cursor = x;
    bool ok = true;
    for (const char* c = pattern; ok && *c; ++c) {
        const bool digit = *c >= '0' && *c <= '9';
        // At most ten of each; a longer template is refused.
        if ((digit ? number->digitCount : number->fixedCount) >= kvOVERLAYNUMBERMAX) {
            ok = false;
            break;
        }
        int32_t width = 0;
        if (digit) {
            width = D * scale;
        } else {
            // The last font with the glyph decides the width, matching the order in which the
            // glyphs are set below. A character no font has still gets a quad of zero width and
            // counts towards the ten.
            for (int32_t i = 0; i < number->fontCount; ++i) {
                const int32_t w = KvOverlayFontCharWidth(number->fonts[i], *c);
                if (w > 0)
                    width = w;
            }
            width *= scale;
        }
        KvOverlayQuad* quad = KvOverlayQuadCreate(cursor, y, width, H);
        if (!quad) {
            ok = false;
            break;
        }
        if (digit) {
            const int32_t at = number->digitCount++;
            number->digits[at] = quad;
            number->radices[at] = *c - '0' + 1;
        } else {
            number->fixed[number->fixedCount++] = quad;
        }
        // Digits start with the picture of 0 but with their visible flag zero, so they are not
        // drawn until KvOverlayNumberSetValue has been called; fixed glyphs show at once.
        for (int32_t i = 0; i < number->fontCount; ++i)
            KvOverlayQuadSetGlyph(quad, number->fonts[i], digit ? '0' : *c);
        cursor += width;
    }
    // The destroy call also nulls the local pointer, so a failed build returns null.
    if (!ok)
        KvOverlayNumberDestroy(&number);
    return number;
}

// Splits the value from the last position to the first, each by its own radix. With "9:59", 125
// gives 5 and leaves 12, then 0 and leaves 2, then 2, showing 2:05. Whatever is left after the
// first position is dropped, so 1234 in "999" shows 234.
void KvOverlayNumberSetValue(KvOverlayNumber* number, int32_t value) {
    if (!number)
        return;
    // Negative values are shown as zero.
    int32_t v = value < 0 ? 0 : value;
    for (int32_t i = number->digitCount - 1; i >= 0; --i) {
        const int32_t radix = number->radices[i] > 0 ? number->radices[i] : 1;
        const int32_t digit = v % radix;
        v /= radix;
        number->values[i] = digit;
        // Only the first position is hidden when it is zero: 5 in "999" shows as 05, and 0 in a
        // pattern of one digit shows nothing.
        number->visible[i] = (i == 0 && digit == 0) ? 0 : 1;
        for (int32_t f = 0; f < number->fontCount; ++f)
            KvOverlayQuadSetGlyph(number->digits[i], number->fonts[f], char('0' + digit));
    }
}

void KvOverlayNumberRender(KvOverlayNumber* number, int32_t dx, int32_t dy) {
    if (!number)
        return;
    for (int32_t i = 0; i < number->digitCount; ++i)
        if (number->visible[i])
            KvOverlayQuadRender(number->digits[i], dx, dy);
    for (int32_t i = 0; i < number->fixedCount; ++i)
        KvOverlayQuadRender(number->fixed[i], dx, dy);
}

// Returns 1 for null too, unlike the quad, font and menu versions. All ten places are walked
// whatever the counts, since unused ones are null and are skipped.
int KvOverlayNumberDestroy(KvOverlayNumber** number) {
    if (!number || !*number)
        return 1;
    KvOverlayNumber* n = *number;
    for (KvOverlayQuad*& q : n->fixed)
        KvOverlayQuadDestroy(&q);
    for (KvOverlayQuad*& q : n->digits)
        KvOverlayQuadDestroy(&q);
    std::free(n);
    *number = nullptr;
    return 1;
}

// ---------------------------------------------------------------- render states

void KvOverlayStatesBegin(KvOverlayStates* saved) {
    // The three states must be read before the calls below overwrite them. Specular, vertex alpha
    // and shade mode are set without being saved, so they keep the overlay values after
    // KvOverlayStatesEnd.
    saved->zEnable = stateGet(baRENDERSTATEZENABLE);
    saved->zWrite = stateGet(baRENDERSTATEZWRITEENABLE);
    saved->fog = stateGet(baRENDERSTATEFOGENABLE);
    stateSet(baRENDERSTATESPECULARENABLE, 0);
    stateSet(baRENDERSTATEFOGENABLE, 0);
    stateSet(baRENDERSTATEZENABLE, 0);
    stateSet(baRENDERSTATEZWRITEENABLE, 0);
    stateSet(baRENDERSTATEVERTEXALPHA, 0);
    stateSet(baRENDERSTATESHADEMODE, baSHADEMODEFLAT);
}

void KvOverlayStatesEnd(const KvOverlayStates* saved) {
    stateSet(baRENDERSTATEZENABLE, saved->zEnable);
    stateSet(baRENDERSTATEZWRITEENABLE, saved->zWrite);
    stateSet(baRENDERSTATEFOGENABLE, saved->fog);
}

// ---------------------------------------------------------------- menus

KvOverlayMenu* KvOverlayMenuCreate(int32_t x, int32_t y, int32_t count, const int32_t* indexes,
                                   int32_t slot, const KvOverlayMenuAction* actions) {
    // Five string slots: the title and at most four items.
    if (count < 0 || count > kvOVERLAYMENUITEMMAX || !indexes)
        return nullptr;
    if (slot < 0 || slot >= kvOVERLAYFONTCOUNT || !kvGOverlayFonts[slot])
        return nullptr;
    KvOverlayFont* font = kvGOverlayFonts[slot];
    auto* menu = static_cast<KvOverlayMenu*>(std::calloc(1, sizeof(KvOverlayMenu)));
    if (!menu)
        return nullptr;
    const int32_t S = font->pixelHeight + 3;
    int32_t W = 0;
    for (int32_t i = 0; i <= count; ++i) {
        const int32_t w = KvOverlayFontTextWidth(font, KvStringResourcesGet(indexes[i]));
        if (w > W)
            W = w;
    }
    // One row height of margin goes on each side of the widest text.
    const int32_t width = W + 2 * S, height = (count + 4) * S;
    const int32_t left = x - width / 2, top = y - height / 2;
    menu->background = KvOverlayQuadCreate(left, top, width, height);
    bool ok = menu->background != nullptr;
    if (ok)
        KvOverlayQuadSetColour(menu->background, kvOVERLAYPANELCOLOUR);
    const int32_t titleY = top + int32_t(1.5f * float(S));
    for (int32_t i = 0; ok && i <= count; ++i) {
        const int32_t at = i == 0 ? titleY : titleY + 2 * S + (i - 1) * S;
        menu->strings[i] = KvOverlayStringCreate(KvStringResourcesGet(indexes[i]), slot, x, at);
        ok = menu->strings[i] != nullptr;
    }
    if (!ok) {
        // Parts not yet made are null, which the destroy call passes over.
        KvOverlayMenuDestroy(&menu);
        return nullptr;
    }
    menu->current = 1;
    menu->count = count;
    menu->blink = 1;
    menu->blinkTime = _zrgGGlobals.nGameClock;
    // Actions are stored from 0 while the strings have the title at 0, so item n is strings[n]
    // with actions[n - 1].
    for (int32_t i = 0; i < count; ++i)
        menu->actions[i] = actions ? actions[i] : nullptr;
    return menu;
}

namespace {

KvOverlayMenu* menuAt(int32_t index) {
    return index >= 0 && index < kvOVERLAYMENUCOUNT ? kvGOverlayMenus[index] : nullptr;
}

} // namespace

void KvOverlayMenuRender(int32_t index) {
    KvOverlayMenu* menu = menuAt(index);
    if (!menu)
        return;
    KvOverlayStates saved;
    KvOverlayStatesBegin(&saved);
    const uint32_t now = _zrgGGlobals.nGameClock;
    // Unsigned subtraction keeps the interval right when the clock wraps around.
    const uint32_t elapsed = now - menu->blinkTime;
    // The blink advances here as the menu is drawn: more than 100 clock units shown, then more
    // than 75 hidden. At most one flip happens per call, however long the menu went undrawn.
    if (menu->blink == 1 && elapsed > 100) {
        menu->blink = 0;
        menu->blinkTime = now;
    } else if (menu->blink == 0 && elapsed > 75) {
        menu->blink = 1;
        menu->blinkTime = now;
    }
    const uint32_t state = KvGameStateGet();
    // In these two states the panel is left out and only the texts are drawn.
    if (state != kvGAMESTATEENDRACEMENU && state != kvGAMESTATEHIGHSCORES)
        KvOverlayQuadRender(menu->background, 0, 0);
    for (int32_t i = 0; i <= menu->count; ++i) {
        // Only the selected item blinks; the title at 0 always shows.
        if (i != 0 && i == menu->current && menu->blink == 0)
            continue;
        KvOverlayStringRender(menu->strings[i], 0, 0);
    }
    KvOverlayStatesEnd(&saved);
}

// Stops at the last item instead of wrapping to the first, as KvOverlayMenuPrev stops at item 1.
void KvOverlayMenuNext(int32_t index) {
    KvOverlayMenu* menu = menuAt(index);
    if (menu && menu->current < menu->count)
        ++menu->current;
}

void KvOverlayMenuPrev(int32_t index) {
    KvOverlayMenu* menu = menuAt(index);
    if (menu && menu->current > 1)
        --menu->current;
}

void KvOverlayMenuSelect(int32_t index) {
    KvOverlayMenu* menu = menuAt(index);
    // A menu without items still has current at 1, so the upper bound is what rejects it.
    if (!menu || menu->current < 1 || menu->current > menu->count)
        return;
    KvOverlayMenuAction action = menu->actions[menu->current - 1];
    // The menu is not touched after this call, so the action may change or destroy it.
    if (action)
        action();
}

int KvOverlayMenuDestroy(KvOverlayMenu** menu) {
    if (!menu || !*menu)
        return 0;
    KvOverlayMenu* m = *menu;
    KvOverlayQuadDestroy(&m->background);
    for (KvOverlayString*& s : m->strings)
        KvOverlayStringDestroy(&s);
    std::free(m);
    *menu = nullptr;
    return 1;
}

// ---------------------------------------------------------------- blank texture

BaTexture* KvBlankTextureCreate() {
    BaRaster* raster = BaRasterCreate(128, 128, 0, baRASTERTYPETEXTURE);
    if (!raster) {
        ZrMessageBox("Error in KvBlankTextureCreate - could not create raster\n");
        return nullptr;
    }
    BaTexture* texture = BaTextureCreate(raster);
    if (!texture) {
        ZrMessageBox("Error in KvBlankTextureCreate - could not create texture\n");
        // No texture holds the raster yet, so it has to be released directly.
        BaRasterDestroy(raster);
        return nullptr;
    }
    BaTexDictionary* dictionary = BaTexDictionaryGetCurrent();
    if (dictionary)
        BaTexDictionaryAddTexture(dictionary, texture);
    const BaColour clear{0, 0, 0, 0};
    // The raster's format code is moved up by eight bits for the conversion, so the clear value is
    // packed in the raster's own pixel format.
    const uint32_t pixel = BaColourToPixel(&clear, uint32_t(raster->formatCode) * 256u);
    // The pop belongs only to a push that succeeded; otherwise it would remove someone else's
    // target.
    if (BaRasterPushTarget(raster)) {
        BaRasterClear(pixel);
        BaRasterPopTarget();
    }
    return texture;
}
