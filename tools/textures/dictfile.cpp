/*
 * Turns a list of named pictures into one dictionary chunk on a stream. It goes over the list
 * twice: first to check and measure the entries, because the header holding the total size comes
 * before them, then to write them. A picture that does not qualify is thus refused before the
 * first byte goes out, while a failed write can leave a partial chunk behind.
 */
#include "tools/textures/dictfile.h"

#include <cstdio>
#include <cstring>

#include "engine/chunks/chunks.h"
#include "engine/images/images.h"
#include "world/track/texdict.h"

namespace {

bool entryFor(const KtTexture& texture, ZrTexDictionaryEntry* entry) {
    const BaImage* image = texture.image;
    if (!texture.name || std::strlen(texture.name) > 9 || (texture.mask && std::strlen(texture.mask) > 9)) return false;
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32.
    if (!image || image->depth != 32 || image->width != image->height || image->width < 1 ||
        image->width > zrTEXTUREMAXSIDE || (image->width & (image->width - 1)) != 0)
        return false;
    *entry = ZrTexDictionaryEntry{};
    std::snprintf(entry->name, sizeof entry->name, "%s", texture.name);
    std::snprintf(entry->maskName, sizeof entry->maskName, "%s", texture.mask ? texture.mask : "");
    entry->image = texture.image;
    return true;
}

}  // namespace

int KtTexDictionaryWrite(BaStream* stream, const KtTexture* textures, int32_t count) {
    if (!stream || count < 0 || (count > 0 && !textures)) return 0;
    // Starts at 4 for the count word that precedes the entries.
    uint64_t body = 4;
    for (int32_t i = 0; i < count; ++i) {
        ZrTexDictionaryEntry entry;
        if (!entryFor(textures[i], &entry)) return 0;
        const uint32_t size = BaChunkGetSize(zrCHUNKTEXTURE, &entry, 0);
        if (size == 0) return 0;
        body += size;
    }
    // The sum is kept in 64 bits so that a total too large for the header's 32-bit size is caught,
    // not wrapped.
    if (body > UINT32_MAX) return 0;
    uint8_t word[4];
    BaChunkSetU32(word, 0, uint32_t(count));
    if (!BaChunkWriteHeader(stream, zrCHUNKDICTIONARY, uint32_t(body)) || !BaStreamWrite(stream, word, 4)) return 0;
    for (int32_t i = 0; i < count; ++i) {
        ZrTexDictionaryEntry entry;
        if (!entryFor(textures[i], &entry) || !BaChunkWrite(stream, zrCHUNKTEXTURE, &entry, 0)) return 0;
    }
    return 1;
}
