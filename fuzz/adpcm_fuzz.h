// The body of the two ADPCM harnesses.
#pragma once

#include "host/audio/adpcm.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kvfuzz {

inline int DecodeAdpcm(const uint8_t* data, size_t size, uint16_t tag) {
    if (size < 2) return 0;
    size_t formatSize = size_t(data[0] | (data[1] << 8));
    if (formatSize > size - 2) formatSize = size - 2;
    std::vector<uint8_t> format(data + 2, data + 2 + formatSize);
    if (format.size() >= 2) {
        format[0] = uint8_t(tag);
        format[1] = uint8_t(tag >> 8);
    }
    const uint8_t* samples = data + 2 + formatSize;
    const uint32_t samplesSize = uint32_t(size - 2 - formatSize);
    HaAdpcmFormat f;
    if (!HaAdpcmOpen(format.data(), uint32_t(format.size()), &f)) return 0;
    if (f.channels < 1 || f.channels > 2 || f.blockAlign == 0 || f.samplesPerBlock == 0) __builtin_trap();
    const uint32_t bytes = HaAdpcmDecodedSize(&f, samplesSize);
    if (bytes == 0) return 0;
    // Exactly the size, so that the sanitizer sees any write past it.
    int16_t* out = new int16_t[bytes / 2];
    uint32_t written = 0;
    if (HaAdpcmDecode(&f, samples, samplesSize, out, bytes, &written) && written != bytes) __builtin_trap();
    delete[] out;
    // A smaller output stops short, never overruns.
    if (bytes > 8) {
        int16_t* half = new int16_t[bytes / 4];
        HaAdpcmDecode(&f, samples, samplesSize, half, (bytes / 4) * 2, &written);
        if (written > (bytes / 4) * 2) __builtin_trap();
        delete[] half;
    }
    return 0;
}

}  // namespace kvfuzz
