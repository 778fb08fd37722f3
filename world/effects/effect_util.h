// Small helpers shared by the race's short-lived effects: vector sums,
// render states through the device block, the engine generator's numbers
// as signed fractions, and the current track's world and database.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/core/device.h"
#include "engine/maths/maths.h"
#include "race/app/globals.h"
#include "world/track/trackdesc.h"

namespace kveffects {

inline BaVector Add(BaVector a, BaVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline BaVector Sub(BaVector a, BaVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline BaVector Scale(BaVector a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float Dot(BaVector a, BaVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(BaVector a) { return std::sqrt(Dot(a, a)); }
inline BaVector Cross(BaVector a, BaVector b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// False, out untouched, for a vector without a direction.
inline bool Unit(BaVector* out, BaVector a) {
    const float length = Length(a);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    *out = Scale(a, 1.0f / length);
    return true;
}

// A 32-bit word as a signed integer times -1/2^31: in [-1, 1].
inline float SignedFraction(uint32_t word) { return float(double(int32_t(word)) * (-1.0 / 2147483648.0)); }

inline void SetState(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet) device->RenderStateSet(state, value);
}
inline intptr_t GetState(int32_t state, intptr_t fallback) {
    BaDevice* device = BaDeviceGetBlock();
    intptr_t value = fallback;
    if (device && device->RenderStateGet && !device->RenderStateGet(state, &value)) value = fallback;
    return value;
}

// The world of the open game's track, or null.
inline BaWorld* TrackWorld() {
    return _zrgGGlobals.tdCurrentTrack ? _zrgGGlobals.tdCurrentTrack->world : nullptr;
}

}  // namespace kveffects
