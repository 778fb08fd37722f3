// The WAV reader of the sound library. Files are not trusted: every size
// and format field is checked before it sizes or divides anything.
#include "platform/sound/sound.h"

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"

#include <cstring>

namespace {

// Reads a RIFF WAVE stream front to back into a sound image. _snWavRead looks for the "fmt " chunk
// and then for "data"; the search only moves forward, so they must come in that order. The image
// record comes from the caller's pool, while samples and format block are allocated separately.
// _snImageFree releases those two and leaves the record for the caller to give back to the pool.
constexpr uint32_t kFormatMin = 16;
constexpr uint32_t kFormatMax = 1024;
// Sizes are stored in the image as int32_t, so nothing above this value may pass.
constexpr uint32_t kDataMax = 0x7FFFFFFFu;
// Sample data is read in pieces, so that a size the file does not hold
// never turns into an allocation of that size.
constexpr uint32_t kPiece = 64 * 1024;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The bytes are widened before they are shifted, since shifting a promoted int by 24 could reach
// its sign bit.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads chunk headers until one of the id; the others are skipped by
// exactly their size.
int FindChunk(BaStream* stream, const char* id, uint32_t* size) {
    for (;;) {
        uint8_t header[8];
        // The end of the stream ends the search here, so a file without the wanted chunk returns
        // 0.
        if (!BaStreamRead(stream, header, 8)) return 0;
        const uint32_t chunkSize = U32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            *size = chunkSize;
            return 1;
        }
        if (chunkSize && !BaStreamSkip(stream, chunkSize)) return 0;
    }
}

// The buffer starts at no more than 1 MiB and doubles only after that much has really been read.
// For 3000000 bytes it goes from 1048576 to 2097152 and then to 3000000, the size being the cap.
uint8_t* ReadData(BaStream* stream, uint32_t size) {
    uint32_t capacity = size < 16 * kPiece ? size : 16 * kPiece;
    uint8_t* data = static_cast<uint8_t*>(BaMemoryAllocate(capacity));
    if (!data) return nullptr;
    uint32_t done = 0;
    while (done < size) {
        const uint32_t piece = size - done < kPiece ? size - done : kPiece;
        if (done + piece > capacity) {
            uint64_t grown = uint64_t(capacity) * 2;
            if (grown > size) grown = size;
            // The result goes into a second pointer because the old block must still be freed if
            // growing fails.
            uint8_t* bigger = static_cast<uint8_t*>(BaMemoryResize(data, static_cast<size_t>(grown)));
            if (!bigger) {
                BaMemoryFree(data);
                return nullptr;
            }
            data = bigger;
            capacity = static_cast<uint32_t>(grown);
        }
        if (!BaStreamRead(stream, data + done, piece)) {
            BaMemoryFree(data);
            return nullptr;
        }
        done += piece;
    }
    return data;
}

}  // namespace

SnSoundImage* _snWavRead(BaStream* stream, BaPool* pool) {
    if (!stream || !pool) return nullptr;
    uint8_t riff[12];
    if (!BaStreamRead(stream, riff, 12)) return nullptr;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return nullptr;

    uint32_t formatSize = 0;
    if (!FindChunk(stream, "fmt ", &formatSize)) return nullptr;
    // At least 16 bytes are needed for the fields read below, and the upper limit keeps the
    // allocation small.
    if (formatSize < kFormatMin || formatSize > kFormatMax) return nullptr;
    uint8_t* format = static_cast<uint8_t*>(BaMemoryAllocate(formatSize));
    if (!format) return nullptr;
    if (!BaStreamRead(stream, format, formatSize)) {
        BaMemoryFree(format);
        return nullptr;
    }
    const uint16_t tag = U16(format);
    const uint16_t channels = U16(format + 2);
    const uint32_t rate = U32(format + 4);
    const uint16_t blockAlign = U16(format + 12);
    bool good = channels != 0 && rate != 0 && rate <= 0x7FFFFFFFu && blockAlign != 0;
    if (tag == haFORMAT_PCM) {
        // PCM passes with one or two bytes per sample: stereo may have a block align of 2 or 4,
        // while 6 is refused.
        good = good && (blockAlign == channels || blockAlign == 2u * channels);
    }
    if (!good) {
        BaMemoryFree(format);
        return nullptr;
    }
    // PCM images carry no format block; a format that is not null marks the other encodings.
    if (tag == haFORMAT_PCM) {
        BaMemoryFree(format);
        format = nullptr;
    }

    uint32_t dataSize = 0;
    if (!FindChunk(stream, "data", &dataSize) || dataSize == 0 || dataSize > kDataMax) {
        BaMemoryFree(format);
        return nullptr;
    }
    uint8_t* samples = ReadData(stream, dataSize);
    if (!samples) {
        BaMemoryFree(format);
        return nullptr;
    }
    SnSoundImage* image = static_cast<SnSoundImage*>(BaPoolAlloc(pool));
    if (!image) {
        BaMemoryFree(samples);
        BaMemoryFree(format);
        return nullptr;
    }
    std::memset(image, 0, sizeof *image);
    image->bitsPerFrame = blockAlign * 8;
    image->channels = channels;
    image->rate = static_cast<int32_t>(rate);
    image->blockAlign = blockAlign;
    image->dataSize = static_cast<int32_t>(dataSize);
    // For PCM this counts sample frames, but for compressed data blockAlign is a whole block, so
    // it counts blocks. A rest smaller than one block is not counted.
    image->frames = static_cast<int32_t>(dataSize / blockAlign);
    image->flags = snIMAGEOWNSDATA;
    image->format = format;
    image->formatSize = format ? formatSize : 0;
    image->samples = samples;
    return image;
}

void _snImageFree(SnSoundImage* image) {
    if (!image) return;
    if (image->flags & snIMAGEOWNSDATA) {
        BaMemoryFree(image->samples);
        BaMemoryFree(image->format);
    }
    // With pointers and flags cleared, a second call frees nothing again.
    image->samples = nullptr;
    image->format = nullptr;
    image->flags = 0;
}
