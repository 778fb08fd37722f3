/*
 * Textures come from a pool and hang on intrusive circular lists, one per dictionary, and the
 * dictionaries hang on a list headed by gDictionaries. A read by name is checked, cut to the field
 * size and searched for, and only a miss goes to gLoader, whose default turns a picture file into
 * a raster wrapped in a texture. The chunk handlers store a texture as its two names and get it
 * back through that same read. The state is file-level and has no locking, and BaTextureOpen must
 * have made the pools before a texture or dictionary can be created.
 */
#include "engine/textures/textures.h"

#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/streams.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kNameChars = baTEXTURENAMESIZE - 1;

BaPool* gTexturePool = nullptr;
// Element size of gTexturePool, kept so that BaTextureCreate can clear the device's bytes behind
// the header as well.
uint32_t gTextureSize = 0;
BaPool* gDictionaryPool = nullptr;
// A head linked to itself is an empty list, so a walk before BaTextureOpen ends at once.
BaLink gDictionaries = {&gDictionaries, &gDictionaries};
BaTexDictionary* gCurrent = nullptr;
BaTexture* defaultLoader(const char* name, const char* maskName);
BaTextureLoader gLoader = defaultLoader;
int32_t gMipmapping = 0;

// The one place where names are cut to their field: the first 9
// characters, then the terminator. Null gives the empty name.
void cutName(char (&field)[baTEXTURENAMESIZE], const char* name) {
    // "LongTextureName" gives n = 9 and leaves one zero byte to write; "smoke" gives n = 5 and
    // five zero bytes.
    size_t n = name ? strnlen(name, kNameChars) : 0;
    // With n zero the name may be null, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (n) std::memcpy(field, name, n);
    std::memset(field + n, 0, baTEXTURENAMESIZE - n);
}

BaTexture* textureOf(BaLink* link) {
    // The link is embedded in the texture, so stepping back by its offset yields the texture.
    // Callers must rule out the list head first, because that link sits in a dictionary.
    return reinterpret_cast<BaTexture*>(reinterpret_cast<char*>(link) - offsetof(BaTexture, link));
}

BaTexDictionary* dictionaryOf(BaLink* link) {
    return reinterpret_cast<BaTexDictionary*>(reinterpret_cast<char*>(link) -
                                              offsetof(BaTexDictionary, link));
}

// Folding by range keeps the result independent of the locale and leaves bytes above 127 alone.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// ---------------------------------------------------------------- loader

BaImage* readPicture(const char* name, const char* maskName, const char* extension) {
    // 9 characters, a 4-character extension and the terminator take 14 of these 18 bytes.
    char picture[baTEXTURENAMESIZE + 8];
    char mask[baTEXTURENAMESIZE + 8];
    std::snprintf(picture, sizeof picture, "%s%s", name, extension);
    if (!maskName) return BaImageReadMasked(picture, nullptr);
    std::snprintf(mask, sizeof mask, "%s%s", maskName, extension);
    return BaImageReadMasked(picture, mask);
}

// Ownership moves along the steps: the image is held until the raster has its pixels, then the
// raster until the texture takes it, and each failure frees what is held at that point. The
// texture comes back in no dictionary; BaTextureRead adds it.
BaTexture* defaultLoader(const char* name, const char* maskName) {
    char cut[baTEXTURENAMESIZE], cutMask[baTEXTURENAMESIZE];
    cutName(cut, name);
    cutName(cutMask, maskName);
    if (!cut[0]) return nullptr;
    const char* mask = cutMask[0] ? cutMask : nullptr;

    BaImage* image = readPicture(cut, mask, ".bmp");
    if (!image) image = readPicture(cut, mask, ".ras");
    if (!image) return nullptr;

    int32_t width = 0, height = 0, depth = 0;
    uint32_t format = 0;
    const uint32_t flags = baRASTERTYPETEXTURE | (gMipmapping ? baRASTERFORMATMIPMAP : 0);
    if (!BaImageQueryRasterFormat(image, flags, &width, &height, &depth, &format)) {
        BaImageDestroy(image);
        return nullptr;
    }
    // The raster is created at the size the device answered, so the image must match it first: a
    // 100 x 50 picture answered with 64 x 64 is resampled to 64 x 64.
    if (width != image->width || height != image->height) {
        // A palette picture is taken to 32 bits by the resampler itself.
        BaImage* resampled = BaImageResample(image, width, height);
        // The source goes before the result is tested, so it is released on both paths.
        BaImageDestroy(image);
        if (!resampled) return nullptr;
        image = resampled;
    }
    BaImageApplyGamma(image);

    BaRaster* raster = BaRasterCreate(width, height, depth, format);
    if (!raster || !BaRasterSetImage(raster, image)) {
        if (raster) BaRasterDestroy(raster);
        BaImageDestroy(image);
        return nullptr;
    }
    BaImageDestroy(image);

    BaTexture* texture = BaTextureCreate(raster);
    if (!texture) {
        // No texture took over the raster, so it has to be destroyed here.
        BaRasterDestroy(raster);
        return nullptr;
    }
    BaTextureSetNames(texture, cut, mask);
    return texture;
}

// ---------------------------------------------------------------- chunks

// Reads one stng chunk that must lie within the bytes left of the parent's
// body; a new text (free it with BaMemoryFree) or null for an empty body.
int readString(BaStream* stream, uint32_t* left, char** text) {
    *text = nullptr;
    uint32_t type, length;
    // This test must precede the subtraction below: left is unsigned, and with less than a header
    // remaining the difference would wrap to a huge bound.
    if (*left < baCHUNKHEADERSIZE) return 0;
    if (!BaChunkReadType(stream, &type) || type != baCHUNKSTRING) return 0;
    if (!BaChunkReadLength(stream, &length)) return 0;
    if (length > *left - baCHUNKHEADERSIZE || length > baCHUNKSTRINGLIMIT) return 0;
    *left -= baCHUNKHEADERSIZE + length;
    if (length == 0) return 1;
    // The extra byte holds the terminator, so the text ends properly even when the body in the
    // stream does not.
    auto* bytes = static_cast<char*>(BaMemoryAllocate(size_t(length) + 1));
    if (!bytes) return 0;
    if (!BaStreamRead(stream, bytes, length)) {
        BaMemoryFree(bytes);
        return 0;
    }
    bytes[length] = '\0';
    *text = bytes;
    return 1;
}

// The size includes the texture's own chunk header, which the writer subtracts again to get the
// body length.
bool chunkSize(const BaTexture* texture, uint32_t* size) {
    char name[baTEXTURENAMESIZE], mask[baTEXTURENAMESIZE];
    cutName(name, texture->name);
    cutName(mask, texture->maskName);
    const uint32_t nameSize = BaChunkGetSize(baCHUNKSTRING, name, 0);
    const uint32_t maskSize = BaChunkGetSize(baCHUNKSTRING, mask, 0);
    // Even an empty name takes up a chunk of its own, so zero is treated as failure.
    if (!nameSize || !maskSize) return false;
    *size = baCHUNKHEADERSIZE + nameSize + maskSize;
    return true;
}

// Releases just the raster: the pool is being walked at this moment and is destroyed as a whole
// right afterwards.
void destroyTextureOnClose(void* element, void*) {
    BaTexture* texture = static_cast<BaTexture*>(element);
    if (texture->raster) BaRasterDestroy(texture->raster);
    texture->raster = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- module

int BaTextureOpen() {
    // A second open keeps the running state and reports success.
    if (gTexturePool) return 1;
    gLoader = defaultLoader;
    gMipmapping = 0;
    gCurrent = nullptr;
    BaLinkInit(&gDictionaries);

    uint32_t size = BaDeviceGetBlock()->TextureSize;
    if (size < sizeof(BaTexture)) size = sizeof(BaTexture);
    gTexturePool = BaPoolCreate(size, baTEXTUREPOOLBLOCK);
    gDictionaryPool = BaPoolCreate(sizeof(BaTexDictionary), baTEXDICTIONARYPOOLBLOCK);
    gTextureSize = size;
    // BaTexDictionaryCreate needs gDictionaryPool to be set already. If either pool is missing,
    // first stays null and the single failure path below is taken.
    BaTexDictionary* first = gTexturePool && gDictionaryPool ? BaTexDictionaryCreate() : nullptr;
    bool registered = first && BaChunkHandlerRegister(baCHUNKHANDLERREAD, _baTextureChunkRead);
    registered = registered && BaChunkHandlerRegister(baCHUNKHANDLERWRITE, _baTextureChunkWrite);
    registered = registered && BaChunkHandlerRegister(baCHUNKHANDLERSIZE, _baTextureChunkSize);
    if (!registered) {
        // Closing copes with a half-finished open, since null pools are skipped and an empty
        // dictionary list ends the loop at once.
        BaTextureClose();
        return 0;
    }
    gCurrent = first;
    return 1;
}

int BaTextureClose() {
    BaChunkHandlerUnregister(baCHUNKHANDLERREAD, _baTextureChunkRead);
    BaChunkHandlerUnregister(baCHUNKHANDLERWRITE, _baTextureChunkWrite);
    BaChunkHandlerUnregister(baCHUNKHANDLERSIZE, _baTextureChunkSize);
    // The loop advances only because each destroy unlinks the first dictionary.
    // BaTexDictionaryDestroy refuses to work without its pool, so both pools must outlive this
    // loop.
    while (gDictionaries.next != &gDictionaries) {
        BaTexDictionaryDestroy(dictionaryOf(gDictionaries.next));
    }
    gCurrent = nullptr;
    if (gTexturePool) {
        // Textures kept outside every dictionary still own their rasters.
        BaPoolForAllUsed(gTexturePool, destroyTextureOnClose, nullptr);
        BaPoolDestroy(gTexturePool);
    }
    if (gDictionaryPool) BaPoolDestroy(gDictionaryPool);
    gTexturePool = nullptr;
    gDictionaryPool = nullptr;
    gTextureSize = 0;
    gLoader = defaultLoader;
    gMipmapping = 0;
    return 1;
}

int BaTextureSetLoader(BaTextureLoader loader) {
    gLoader = loader ? loader : defaultLoader;
    return 1;
}

int BaTextureSetMipmapping(int32_t flag) {
    gMipmapping = flag ? 1 : 0;
    return 1;
}

int32_t BaTextureGetMipmapping() { return gMipmapping; }

// ---------------------------------------------------------------- dictionaries

BaTexDictionary* BaTexDictionaryCreate() {
    if (!gDictionaryPool) return nullptr;
    auto* dictionary = static_cast<BaTexDictionary*>(BaPoolAlloc(gDictionaryPool));
    if (!dictionary) return nullptr;
    std::memset(dictionary, 0, sizeof *dictionary);
    dictionary->type = baOBJECTTEXDICTIONARY;
    BaLinkInit(&dictionary->textures);
    // Inserting right behind the head keeps the newest first, which gives BaTexDictionaryFindInAll
    // its search order.
    BaLinkInsertAfter(&gDictionaries, &dictionary->link);
    return dictionary;
}

int BaTexDictionaryDestroy(BaTexDictionary* dictionary) {
    if (!dictionary || !gDictionaryPool) return 0;
    // The first link is fetched anew each time because BaTextureDestroy unlinks and frees that
    // texture. The texture pool must still exist, or nothing would be unlinked and the loop would
    // not end.
    while (dictionary->textures.next != &dictionary->textures) {
        BaTextureDestroy(textureOf(dictionary->textures.next));
    }
    BaLinkRemove(&dictionary->link);
    // Otherwise BaTextureRead would go on searching, and adding to, a freed record.
    if (gCurrent == dictionary) gCurrent = nullptr;
    BaPoolFree(gDictionaryPool, dictionary);
    return 1;
}

int BaTexDictionarySetCurrent(BaTexDictionary* dictionary) {
    gCurrent = dictionary;
    return 1;
}

BaTexDictionary* BaTexDictionaryGetCurrent() { return gCurrent; }

BaTexture* BaTexDictionaryGetFirstTexture(BaTexDictionary* dictionary) {
    if (!dictionary || dictionary->textures.next == &dictionary->textures) return nullptr;
    return textureOf(dictionary->textures.next);
}

BaTexture* BaTexDictionaryGetNextTexture(BaTexDictionary* dictionary, BaTexture* texture) {
    // The texture's link runs through its own dictionary's list. Measured against another
    // dictionary's head, the end would not be recognised and a head would be taken for a texture.
    if (!dictionary || !texture || texture->dictionary != dictionary) return nullptr;
    if (texture->link.next == &dictionary->textures) return nullptr;
    return textureOf(texture->link.next);
}

int BaTexDictionaryAddTexture(BaTexDictionary* dictionary, BaTexture* texture) {
    if (!dictionary || !texture) return 0;
    // The old neighbours must be joined before the link is reused. Adding a texture to the
    // dictionary it is already in therefore moves it to the front.
    if (texture->dictionary) BaLinkRemove(&texture->link);
    BaLinkInsertAfter(&dictionary->textures, &texture->link);
    texture->dictionary = dictionary;
    return 1;
}

int BaTexDictionaryRemoveTexture(BaTexDictionary*, BaTexture* texture) {
    if (!texture) return 0;
    // The dictionary field decides whether the link is on a list, so removing a texture twice
    // succeeds without touching any list.
    if (texture->dictionary) BaLinkRemove(&texture->link);
    texture->dictionary = nullptr;
    return 1;
}

BaTexture* BaTexDictionaryFindTexture(BaTexDictionary* dictionary, const char* name) {
    if (!dictionary || !name) return nullptr;
    char wanted[baTEXTURENAMESIZE];
    cutName(wanted, name);
    for (BaLink* l = dictionary->textures.next; l != &dictionary->textures; l = l->next) {
        BaTexture* texture = textureOf(l);
        if (_baTextureNameEqual(texture->name, wanted)) return texture;
    }
    return nullptr;
}

BaTexture* BaTexDictionaryFindInAll(const char* name) {
    for (BaLink* l = gDictionaries.next; l != &gDictionaries; l = l->next) {
        if (BaTexture* texture = BaTexDictionaryFindTexture(dictionaryOf(l), name)) return texture;
    }
    return nullptr;
}

// ---------------------------------------------------------------- textures

BaTexture* BaTextureCreate(BaRaster* raster) {
    if (!gTexturePool) return nullptr;
    auto* texture = static_cast<BaTexture*>(BaPoolAlloc(gTexturePool));
    if (!texture) return nullptr;
    std::memset(texture, 0, gTextureSize);
    // From here the texture owns the raster; on the null returns above it still belongs to the
    // caller.
    texture->raster = raster;
    BaLinkInit(&texture->link);
    return texture;
}

int BaTextureDestroy(BaTexture* texture) {
    if (!texture || !gTexturePool) return 0;
    // Unlinking comes before the free, as a later search would otherwise walk into a freed
    // texture.
    BaTexDictionaryRemoveTexture(texture->dictionary, texture);
    if (texture->raster) BaRasterDestroy(texture->raster);
    texture->raster = nullptr;
    BaPoolFree(gTexturePool, texture);
    return 1;
}

int BaTextureSetNames(BaTexture* texture, const char* name, const char* maskName) {
    if (!texture || !name) return 0;
    cutName(texture->name, name);
    cutName(texture->maskName, maskName);
    return 1;
}

int _baTextureNameEqual(const char* a, const char* b) {
    if (!a || !b) return 0;
    // Counting stops at 10, the field size, so neither field is read past its end.
    const size_t n = strnlen(a, kNameChars + 1);
    if (n != strnlen(b, kNameChars + 1)) return 0;
    for (size_t i = 0; i < n; ++i) {
        if (upper(a[i]) != upper(b[i])) return 0;
    }
    return 1;
}

int _baTextureNameIsPlain(const char* name) {
    if (!name || !*name) return 0;
    if (std::strpbrk(name, "/\\:")) return 0;
    return std::strstr(name, "..") ? 0 : 1;
}

BaTexture* BaTextureRead(const char* name, const char* maskName) {
    // The whole name is tested before it is cut, so "abcdefghij/x" is refused although its first 9
    // characters are plain.
    if (!_baTextureNameIsPlain(name)) return nullptr;
    if (maskName && *maskName && !_baTextureNameIsPlain(maskName)) return nullptr;
    char cut[baTEXTURENAMESIZE], cutMask[baTEXTURENAMESIZE];
    cutName(cut, name);
    cutName(cutMask, maskName);

    // Taken once, so a loaded texture goes into the dictionary that was searched, even if the
    // loader changes the current one.
    BaTexDictionary* current = gCurrent;
    BaTexture* texture = current ? BaTexDictionaryFindTexture(current, cut) : BaTexDictionaryFindInAll(cut);
    if (texture) return texture;

    texture = gLoader(cut, cutMask[0] ? cutMask : nullptr);
    if (texture && current) BaTexDictionaryAddTexture(current, texture);
    return texture;
}

// ---------------------------------------------------------------- chunks

int _baTextureChunkRead(void* stream, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKTEXTURE) return 0;
    if (!stream || !object) return 0;
    auto* s = static_cast<BaStream*>(stream);
    auto** out = static_cast<BaTexture**>(object);
    *out = nullptr;

    uint32_t left;
    if (!BaChunkReadLength(s, &left)) return 0;
    char* name = nullptr;
    char* mask = nullptr;
    // Both reads draw on the same left, so the mask can use only what the name has not consumed.
    int ok = readString(s, &left, &name) && readString(s, &left, &mask);
    // Skipping the surplus puts the stream at the start of the next chunk.
    if (ok && left > 0) ok = BaStreamSkip(s, left);
    // The result reports the reading of the body, not the lookup: a refused name such as "..\x" or
    // a failed load still returns 1, with a null texture.
    if (ok && name) *out = BaTextureRead(name, mask);
    BaMemoryFree(name);
    BaMemoryFree(mask);
    return ok ? 1 : 0;
}

int _baTextureChunkWrite(void* stream, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKTEXTURE) return 0;
    if (!stream || !object) return 0;
    auto* s = static_cast<BaStream*>(stream);
    const auto* texture = static_cast<const BaTexture*>(object);
    uint32_t size;
    // The length stands in the header, so the size has to be known before the first byte is
    // written.
    if (!chunkSize(texture, &size)) return 0;
    char name[baTEXTURENAMESIZE], mask[baTEXTURENAMESIZE];
    cutName(name, texture->name);
    cutName(mask, texture->maskName);
    return BaChunkWriteHeader(s, baCHUNKTEXTURE, size - baCHUNKHEADERSIZE) &&
                   BaChunkWrite(s, baCHUNKSTRING, name, 0) && BaChunkWrite(s, baCHUNKSTRING, mask, 0)
               ? 1
               : 0;
}

int _baTextureChunkSize(void* size, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKTEXTURE) return 0;
    if (!size || !object) return 0;
    return chunkSize(static_cast<const BaTexture*>(object), static_cast<uint32_t*>(size)) ? 1 : 0;
}
