// Helpers shared by the pipeline's source files.
#pragma once

#include "engine/pipeline/pipeline.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace bapipeline {

inline uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Sign bit set: below 0, negative zero included.
inline uint32_t signOf(float f) { return bitsOf(f) >> 31; }

// sat(v): v x 255 rounded down and held to 0..255 (NaN gives 0).
inline uint32_t saturateByte(float v) {
    float s = v * 255.0f;
    if (!(s > 0.0f)) return 0;
    if (!(s < 255.0f)) return 255;
    return uint32_t(s);
}

// Rounds down like BaFloatToInt (NaN 0, saturating at the int32 range).
inline int32_t floorToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return int32_t(std::floor(v));
}

// Depth from reciprocal depth.
inline float depthOf(const BaViewSettings& s, float rhw) { return rhw * s.depthScale + s.depthOffset; }

// Sub-slot tables, by selector value (masked to the table's size).
BaPipelineStage ambientFillStage(uint8_t lightingSelector);
BaPipelineStage lightWalkStage(uint8_t lightingSelector);
BaPipelineStage colourFillStage(uint8_t colourSelector);
BaPipelineStage alphaFogStage(uint8_t fogSelector);
BaPipelineStage depthStage(uint8_t depthSelector);

}  // namespace bapipeline
