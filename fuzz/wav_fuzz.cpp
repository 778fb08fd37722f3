// WAV files: the input is a WAV file, read from a memory stream into a
// sound image; a compressed one is decoded as a sound would decode it.
#include "engine/memory/memory.h"
#include "fuzz/fuzz_common.h"
#include "host/audio/adpcm.h"
#include "platform/sound/sound.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    static BaPool* pool = BaPoolCreate(sizeof(SnSoundImage), snPOOLBLOCK);
    BaStream* stream = kvfuzz::OpenMemory(data, size);
    if (!stream) return 0;
    SnSoundImage* image = _snWavRead(stream, pool);
    BaStreamClose(stream, nullptr);
    if (!image) return 0;
    if (image->dataSize <= 0 || image->blockAlign <= 0 || image->channels <= 0 || image->rate <= 0 ||
        !image->samples || int64_t(image->frames) * image->blockAlign > image->dataSize ||
        size_t(image->dataSize) > size) {
        __builtin_trap();
    }
    // Every sample byte is there to read.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < image->dataSize; ++i) sum = uint8_t(sum + image->samples[i]);
    if (image->format) {
        HaAdpcmFormat format;
        if (HaAdpcmOpen(image->format, image->formatSize, &format)) {
            const uint32_t bytes = HaAdpcmDecodedSize(&format, uint32_t(image->dataSize));
            std::vector<int16_t> out(bytes / 2);
            uint32_t written = 0;
            if (HaAdpcmDecode(&format, image->samples, uint32_t(image->dataSize), out.data(), bytes, &written) &&
                written > bytes) {
                __builtin_trap();
            }
        }
    }
    _snImageFree(image);
    BaPoolFree(pool, image);
    return 0;
}
