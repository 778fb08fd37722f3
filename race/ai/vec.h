// Small vector helpers of the computer bikes.
#pragma once

#include <cmath>

#include "engine/maths/maths.h"

namespace zrai {

inline BaVector add(const BaVector& a, const BaVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline BaVector sub(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline BaVector scale(const BaVector& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(const BaVector& a) { return std::sqrt(dot(a, a)); }
// The unit vector; the zero vector stays zero.
inline BaVector unit(const BaVector& a) {
    const float l = length(a);
    return l > 0.0f ? scale(a, 1.0f / l) : BaVector{0.0f, 0.0f, 0.0f};
}
// The horizontal side direction of a direction: (-d.z, 0, d.x), unit.
inline BaVector side(const BaVector& d) { return unit({-d.z, 0.0f, d.x}); }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// v moves toward target by at most step.
inline float approach(float v, float target, float step) {
    if (v < target) return v + step < target ? v + step : target;
    return v - step > target ? v - step : target;
}

}  // namespace zrai
