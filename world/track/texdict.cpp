/*
 * Reads and writes texture dictionary chunks, makes textures from images and keeps a stack of
 * saved current dictionaries. ZrTexDictionaryOpen must register the handlers before a file can be
 * read. A read then goes from the file to the dictionary handler, which asks the chunk reader for
 * one texture entry at a time, turns its image into a texture and adds it to the current
 * dictionary. Writing runs the other way, from each texture's source image. The size functions and
 * the writers share the same arithmetic, so that the lengths written ahead of the data match it.
 */
#include "world/track/texdict.h"

#include <cstring>

#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/streams.h"
#include "engine/textures/textures.h"

namespace {

// Nine characters and a zero. Two such fields after width and height fill the 28-byte body header:
// 4 + 4 + 10 + 10.
constexpr uint32_t kNameField = 10;
// 36 + 4 = 40 bytes, used to bound a texture count by the length of its chunk.
constexpr uint32_t kSmallestTexture = zrTEXTUREHEADERSIZE + 4;  // a 1 x 1 TeXt chunk

// ---------------------------------------------------------------- stack

BaTexDictionary* gStack[zrTEXDICTIONARYSTACKSIZE];
// Saved entries in gStack and also the index of the next free slot; it stays between 0 and
// zrTEXDICTIONARYSTACKSIZE.
int32_t gStackCount = 0;

// ---------------------------------------------------------------- helpers

// A name into its 10-byte field: at most 9 characters, zero-padded.
void putName(uint8_t* field, const char* name) {
    // Clearing the whole field first makes a null name an empty one and keeps stray memory out of
    // the file.
    std::memset(field, 0, kNameField);
    if (name) std::memcpy(field, name, strnlen(name, kNameField - 1));
}

// Copies a name out of a file. The bytes there may fill the field without a zero, so the last one
// is forced to zero.
void getName(char (&field)[kNameField], const uint8_t* bytes) {
    std::memcpy(field, bytes, kNameField);
    field[kNameField - 1] = '\0';
}

// Takes 64 bits so that callers can pass a side before any arithmetic is done on it; zero and
// negative sides fail.
bool sideIsSane(int64_t side) { return side >= 1 && side <= zrTEXTUREMAXSIDE; }

// The bytes of a TeXt chunk of that size, header included.
uint64_t textureChunkBytes(int64_t width, int64_t height) {
    // Worked out in 64 bits so the product cannot wrap. The largest side gives 36 + 2048 x 2048 x
    // 4 = 16777252.
    return uint64_t(zrTEXTUREHEADERSIZE) + uint64_t(width) * uint64_t(height) * 4u;
}

// The sides are checked before width * 4 is computed, and the stride check ensures a full row of
// pixels can be taken from each line.
bool entryImageIsWritable(const ZrTexDictionaryEntry* entry) {
    const BaImage* image = entry->image;
    return image && image->depth == 32 && image->pixels && sideIsSane(image->width) && sideIsSane(image->height) &&
           image->stride >= image->width * 4;
}

// A depth 32 copy of an image (8-bit pictures through their palette).
BaImage* fullDepthCopy(const BaImage* image) {
    BaImage* copy = BaImageCreate(image->width, image->height, 32);
    if (!copy) return nullptr;
    // Either failure destroys the half-made copy, so the caller gets a complete image that it owns
    // or null.
    if (!BaImageCreatePixels(copy) || !BaImageCopy(copy, image)) {
        BaImageDestroy(copy);
        return nullptr;
    }
    return copy;
}

// The picture to store for a texture, a new depth 32 image of the stored
// size: its source image resampled, or, for a texture made without one,
// its raster read back.
BaImage* storedImage(BaTexture* texture) {
    // The caller destroys the result, so the raster's own source image is never returned, only a
    // copy or a resampled image.
    const int32_t side = ZrTextureGetStoredSize(texture);
    if (side <= 0) return nullptr;
    BaRaster* raster = texture->raster;
    // Preferred to the raster, whose pixels have already been through gamma and may have less
    // depth.
    const BaImage* source = BaRasterGetSourceImage(raster);
    if (source) {
        if (source->width == side && source->height == side) return fullDepthCopy(source);
        // A 100 x 60 source is stored at 32 x 32, 32 being the largest power of two not above 60.
        return BaImageResample(source, side, side);
    }
    BaImage* image = BaImageCreate(raster->width, raster->height, 32);
    if (!image) return nullptr;
    if (!BaImageCreatePixels(image) || !BaImageCopyFromRaster(image, raster, 0)) {
        BaImageDestroy(image);
        return nullptr;
    }
    if (image->width == side && image->height == side) return image;
    BaImage* square = BaImageResample(image, side, side);
    // The read-back image goes whether or not the resampling worked; a null result is passed on.
    BaImageDestroy(image);
    return square;
}

// The whole DiCT chunk of a dictionary, or 0 when a texture cannot be
// stored or the chunk would not fit its length word.
uint32_t dictionaryChunkBytes(BaTexDictionary* dictionary) {
    // Two textures stored at 64 give 12 + 2 x (36 + 16384) = 32852.
    uint64_t total = zrDICTIONARYHEADERSIZE;
    for (BaTexture* t = BaTexDictionaryGetFirstTexture(dictionary); t;
         t = BaTexDictionaryGetNextTexture(dictionary, t)) {
        const int32_t side = ZrTextureGetStoredSize(t);
        if (!sideIsSane(side)) return 0;
        total += textureChunkBytes(side, side);
        // Checked at each step while the sum is still 64 bits wide, so the cast at the end loses
        // nothing.
        if (total > UINT32_MAX) return 0;
    }
    return uint32_t(total);
}

// ---------------------------------------------------------------- TeXt

int readTexture(BaStream* stream, ZrTexDictionaryEntry* entry) {
    uint32_t length;
    // A length below 28 is refused here, because the subtractions from it further down would wrap.
    if (!BaChunkReadLength(stream, &length) || length < zrTEXTUREBODYHEADERSIZE) return 0;
    uint8_t header[zrTEXTUREBODYHEADERSIZE];
    if (!BaStreamRead(stream, header, sizeof header)) return 0;
    // Read as signed, so a word with its top bit set becomes negative and fails the side check.
    const int64_t width = int32_t(BaChunkGetU32(header, 0));
    const int64_t height = int32_t(BaChunkGetU32(header, 4));
    if (!sideIsSane(width) || !sideIsSane(height)) return 0;
    const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4u;
    // Compared before any memory is taken: a 2 x 2 picture needs 16 bytes, so the length must be
    // at least 44.
    if (pixelBytes > length - zrTEXTUREBODYHEADERSIZE) return 0;

    BaImage* image = BaImageCreate(int32_t(width), int32_t(height), 32);
    if (!image) return 0;
    // From here a failure only clears ok, so the image is destroyed in one place below.
    bool ok = BaImageCreatePixels(image) == 1;
    const uint32_t rowBytes = uint32_t(width) * 4u;
    // Rows are packed in the file but may be padded in memory, so each goes to its own stride
    // offset.
    for (int32_t y = 0; ok && y < height; ++y)
        ok = BaStreamRead(stream, image->pixels + size_t(y) * size_t(image->stride), rowBytes) == 1;
    // A longer body than the pixels need: the rest is not ours.
    const uint32_t rest = length - zrTEXTUREBODYHEADERSIZE - uint32_t(pixelBytes);
    // Leaves the stream at the end of the chunk, where the search for the next one starts. A 2 x 2
    // picture in a body of 50 bytes skips 50 - 28 - 16 = 6.
    if (ok && rest) ok = BaStreamSkip(stream, rest) == 1;
    if (!ok) {
        BaImageDestroy(image);
        return 0;
    }
    // The entry is filled only after success, so a failed read leaves it as it was. The image now
    // belongs to the caller.
    getName(entry->name, header + 8);
    getName(entry->maskName, header + 18);
    entry->image = image;
    return 1;
}

int writeTexture(BaStream* stream, const ZrTexDictionaryEntry* entry) {
    if (!entryImageIsWritable(entry)) return 0;
    const BaImage* image = entry->image;
    const uint64_t size = textureChunkBytes(image->width, image->height);
    // The length word counts the body alone: a 2 x 2 picture has 52 bytes in total and writes 44.
    if (!BaChunkWriteHeader(stream, zrCHUNKTEXTURE, uint32_t(size - baCHUNKHEADERSIZE))) return 0;
    uint8_t header[zrTEXTUREBODYHEADERSIZE];
    BaChunkSetU32(header, 0, uint32_t(image->width));
    BaChunkSetU32(header, 4, uint32_t(image->height));
    putName(header + 8, entry->name);
    putName(header + 18, entry->maskName);
    if (!BaStreamWrite(stream, header, sizeof header)) return 0;
    const uint32_t rowBytes = uint32_t(image->width) * 4u;
    // Writes width * 4 bytes of each row and leaves out stride padding, as the computed size
    // expects.
    for (int32_t y = 0; y < image->height; ++y)
        if (!BaStreamWrite(stream, image->pixels + size_t(y) * size_t(image->stride), rowBytes)) return 0;
    return 1;
}

// ---------------------------------------------------------------- DiCT

int readDictionary(BaStream* stream) {
    uint32_t length;
    if (!BaChunkReadLength(stream, &length) || length < 4) return 0;
    uint8_t word[4];
    if (!BaStreamRead(stream, word, sizeof word)) return 0;
    const uint32_t count = BaChunkGetU32(word, 0);
    // Refuses a count the chunk cannot hold before reading textures: a length of 84 leaves room
    // for (84 - 4) / 40 = 2.
    if (count > (length - 4) / kSmallestTexture) return 0;
    BaTexDictionary* dictionary = BaTexDictionaryGetCurrent();
    if (!dictionary) return 0;

    // Running total of the count word and the textures read so far, compared with the chunk's
    // length.
    uint64_t used = 4;
    for (uint32_t i = 0; i < count; ++i) {
        // Starts with a null image, so a read that reports success without delivering one is
        // caught.
        ZrTexDictionaryEntry entry{};
        if (!BaChunkFind(stream, zrCHUNKTEXTURE) || !BaChunkRead(stream, zrCHUNKTEXTURE, &entry, 0) || !entry.image)
            return 0;
        used += textureChunkBytes(entry.image->width, entry.image->height);
        // The texture that goes past the chunk's end is dropped; those added earlier stay in the
        // dictionary.
        if (used > length) {
            BaImageDestroy(entry.image);
            return 0;
        }
        // The first texture of a name wins. A duplicate has still been read in full, which moves
        // the stream on to the next chunk.
        if (!BaTexDictionaryFindTexture(dictionary, entry.name)) {
            BaTexture* texture = ZrTextureFromImage(entry.image);
            if (!texture) {
                BaImageDestroy(entry.image);
                return 0;
            }
            // The texture comes with empty names; they are set before it is added so that later
            // lookups by name can find it.
            BaTextureSetNames(texture, entry.name, entry.maskName);
            BaTexDictionaryAddTexture(dictionary, texture);
        }
        // Needed for skipped duplicates and for new textures alike, since a new texture keeps its
        // own copy of the picture.
        BaImageDestroy(entry.image);
    }
    return 1;
}

int writeDictionary(BaStream* stream, BaTexDictionary* dictionary) {
    // The length goes out before the textures, so the size is worked out first; a texture that
    // cannot be stored stops the write before its first byte.
    const uint32_t size = dictionaryChunkBytes(dictionary);
    if (size == 0 || !BaChunkWriteHeader(stream, zrCHUNKDICTIONARY, size - baCHUNKHEADERSIZE)) return 0;
    // The count also precedes the textures, hence a separate walk through the list.
    uint32_t count = 0;
    for (BaTexture* t = BaTexDictionaryGetFirstTexture(dictionary); t; t = BaTexDictionaryGetNextTexture(dictionary, t))
        ++count;
    uint8_t word[4];
    BaChunkSetU32(word, 0, count);
    if (!BaStreamWrite(stream, word, sizeof word)) return 0;

    for (BaTexture* t = BaTexDictionaryGetFirstTexture(dictionary); t;
         t = BaTexDictionaryGetNextTexture(dictionary, t)) {
        ZrTexDictionaryEntry entry{};
        std::memcpy(entry.name, t->name, kNameField);
        std::memcpy(entry.maskName, t->maskName, kNameField);
        entry.name[kNameField - 1] = entry.maskName[kNameField - 1] = '\0';
        // A square of the side dictionaryChunkBytes counted for this texture, which keeps the
        // length already written correct.
        entry.image = storedImage(t);
        if (!entry.image) return 0;
        const int written = BaChunkWrite(stream, zrCHUNKTEXTURE, &entry, 0);
        // Destroyed before the result is looked at, so a failed write does not leak it. What was
        // written up to then stays in the stream.
        BaImageDestroy(entry.image);
        if (!written) return 0;
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- handlers

int _zrTexDictionaryChunkRead(void* stream, uint32_t type, void* object, uint32_t) {
    // The object may be null here, as it is when ZrTexDictionaryRead calls, because the textures
    // go to the current dictionary.
    if (type == zrCHUNKDICTIONARY) return stream ? readDictionary(static_cast<BaStream*>(stream)) : 0;
    if (type == zrCHUNKTEXTURE) {
        if (!stream || !object) return 0;
        return readTexture(static_cast<BaStream*>(stream), static_cast<ZrTexDictionaryEntry*>(object));
    }
    return 0;
}

int _zrTexDictionaryChunkWrite(void* stream, uint32_t type, void* object, uint32_t) {
    if (type != zrCHUNKDICTIONARY && type != zrCHUNKTEXTURE) return 0;
    if (!stream || !object) return 0;
    auto* out = static_cast<BaStream*>(stream);
    if (type == zrCHUNKDICTIONARY) return writeDictionary(out, static_cast<BaTexDictionary*>(object));
    return writeTexture(out, static_cast<const ZrTexDictionaryEntry*>(object));
}

int _zrTexDictionaryChunkSize(void* size, uint32_t type, void* object, uint32_t) {
    if (type != zrCHUNKDICTIONARY && type != zrCHUNKTEXTURE) return 0;
    if (!size || !object) return 0;
    uint32_t bytes;
    if (type == zrCHUNKDICTIONARY) {
        bytes = dictionaryChunkBytes(static_cast<BaTexDictionary*>(object));
    } else {
        const auto* entry = static_cast<const ZrTexDictionaryEntry*>(object);
        bytes =
            entryImageIsWritable(entry) ? uint32_t(textureChunkBytes(entry->image->width, entry->image->height)) : 0;
    }
    // Zero means the object cannot be stored; the caller's size is then left untouched.
    if (bytes == 0) return 0;
    *static_cast<uint32_t*>(size) = bytes;
    return 1;
}

// ---------------------------------------------------------------- module

int ZrTexDictionaryOpen() {
    // Paired by index with the handlers below.
    const int32_t lists[] = {baCHUNKHANDLERREAD, baCHUNKHANDLERWRITE, baCHUNKHANDLERSIZE};
    const BaChunkHandler handlers[] = {_zrTexDictionaryChunkRead, _zrTexDictionaryChunkWrite,
                                       _zrTexDictionaryChunkSize};
    for (int i = 0; i < 3; ++i) {
        if (!BaChunkHandlerRegister(lists[i], handlers[i])) {
            // Takes back the registrations made before the failing one, so a failed open leaves
            // none behind.
            for (int j = 0; j < i; ++j) BaChunkHandlerUnregister(lists[j], handlers[j]);
            return 0;
        }
    }
    gStackCount = 0;
    return 1;
}

void ZrTexDictionaryClose() {
    BaChunkHandlerUnregister(baCHUNKHANDLERREAD, _zrTexDictionaryChunkRead);
    BaChunkHandlerUnregister(baCHUNKHANDLERWRITE, _zrTexDictionaryChunkWrite);
    BaChunkHandlerUnregister(baCHUNKHANDLERSIZE, _zrTexDictionaryChunkSize);
    // Forgets the saved dictionaries without destroying them or making one current.
    gStackCount = 0;
}

int ZrTexDictionaryRead(const char* fileName) {
    if (!fileName) return 0;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, fileName);
    if (!stream) return 0;
    int result = 0;
    // The result stays 0 when no dictionary chunk is found; the stream is closed on either path.
    if (BaChunkFind(stream, zrCHUNKDICTIONARY)) result = BaChunkRead(stream, zrCHUNKDICTIONARY, nullptr, 0);
    BaStreamClose(stream, nullptr);
    return result;
}

int ZrTexDictionaryPush(BaTexDictionary* dictionary) {
    if (gStackCount >= zrTEXDICTIONARYSTACKSIZE) return 0;
    // Saves the current dictionary even when it is null, so the matching pop restores exactly that
    // state.
    gStack[gStackCount++] = BaTexDictionaryGetCurrent();
    BaTexDictionarySetCurrent(dictionary);
    return 1;
}

BaTexDictionary* ZrTexDictionaryPop() {
    // Null can also come back from a successful pop, when no dictionary was current, so it does
    // not by itself prove an empty stack.
    if (gStackCount == 0) return nullptr;
    BaTexDictionary* current = BaTexDictionaryGetCurrent();
    BaTexDictionarySetCurrent(gStack[--gStackCount]);
    return current;
}

// ---------------------------------------------------------------- textures

BaTexture* ZrTextureFromImage(BaImage* image) {
    if (!image) return nullptr;
    int32_t width = 0, height = 0, depth = 0;
    uint32_t format = 0;
    const uint32_t flags = baRASTERTYPETEXTURE | (BaTextureGetMipmapping() ? baRASTERFORMATMIPMAP : 0);
    // The device settles size, depth and format; the picture is fitted to them below.
    if (!BaImageQueryRasterFormat(image, flags, &width, &height, &depth, &format)) return nullptr;

    // The picture as given, before gamma, kept with the raster: the surface
    // holds it at the device's depth, a dictionary file at full depth.
    BaImage* source = fullDepthCopy(image);
    if (!source) return nullptr;
    BaImage* resampled = nullptr;
    if (width != image->width || height != image->height) {
        resampled = BaImageResample(image, width, height);
        if (!resampled) {
            BaImageDestroy(source);
            return nullptr;
        }
    }
    // Gamma is applied in place, to the resampled image if there is one and otherwise to the
    // caller's. The source copy was taken earlier; if it were taken after, a dictionary written
    // and read back would have gamma applied twice.
    BaImage* used = resampled ? resampled : image;
    BaImageApplyGamma(used);

    BaRaster* raster = BaRasterCreate(width, height, depth, format);
    const bool filled = raster && BaRasterSetImage(raster, used);
    if (resampled) BaImageDestroy(resampled);
    // The source does not belong to the raster yet, so both are released separately.
    if (!filled) {
        BaImageDestroy(source);
        if (raster) BaRasterDestroy(raster);
        return nullptr;
    }
    // The raster holds the source from here on, which is why a failed texture below destroys only
    // the raster.
    BaRasterSetSourceImage(raster, source);
    BaTexture* texture = BaTextureCreate(raster);
    if (!texture) BaRasterDestroy(raster);
    return texture;
}

int32_t ZrTextureGetStoredSize(const BaTexture* texture) {
    if (!texture || !texture->raster) return 0;
    const BaImage* source = BaRasterGetSourceImage(texture->raster);
    const int32_t width = source ? source->width : texture->raster->width;
    const int32_t height = source ? source->height : texture->raster->height;
    const int32_t smaller = width < height ? width : height;
    if (smaller < 1) return 0;
    const int32_t limit = smaller < zrTEXTUREMAXSIDE ? smaller : zrTEXTUREMAXSIDE;
    // Doubles while the result still fits: with a limit of 100 it stops at 64, since 64 is above
    // 50. A limit of 1 leaves it at 1.
    int32_t side = 1;
    while (side <= limit / 2) side *= 2;
    return side;
}
