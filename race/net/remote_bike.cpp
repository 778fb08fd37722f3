#include "race/net/remote_bike.h"

#include <cmath>
#include <cstring>

namespace {

float getFloat(const uint8_t* p) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool unit(BaVector* v) {
    const float l = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (!(l > 0.0f) || !std::isfinite(l)) return false;
    *v = {v->x / l, v->y / l, v->z / l};
    return true;
}

float byteValue(uint8_t b) { return float(int8_t(b)) / 127.0f; }

BaVector lerp(const BaVector& a, const BaVector& b, float k) {
    return {a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k};
}

}  // namespace

int ZrRemoteStateDecode(ZrRemoteState* out, const uint8_t* data) {
    if (!out || !data) return 0;
    ZrRemoteState s{};
    s.time = int32_t(uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                     uint32_t(data[7]) << 24);
    s.position = {getFloat(data + 16), getFloat(data + 20), getFloat(data + 24)};
    if (!std::isfinite(s.position.x) || !std::isfinite(s.position.y) || !std::isfinite(s.position.z)) return 0;
    const BaVector f = {byteValue(data[28]), byteValue(data[29]), byteValue(data[30])};
    BaVector u = {byteValue(data[31]), byteValue(data[32]), byteValue(data[33])};
    BaVector forward = cross(cross(u, f), u);
    if (!unit(&forward) || !unit(&u)) return 0;
    s.forward = forward;
    s.up = u;
    s.steering = byteValue(data[35]);
    *out = s;
    return 1;
}

ZrRemoteState* ZrRemoteMotionNextSample(ZrRemoteMotion* motion) {
    if (motion->sampleCount <= 0) {
        motion->sampleCount = 1;
        return &motion->older;
    }
    if (motion->sampleCount == 1) {
        motion->sampleCount = 2;
        return &motion->newer;
    }
    motion->older = motion->newer;
    return &motion->newer;
}

int ZrRemoteMotionTake(ZrRemoteMotion* motion, const uint8_t* data, int riderOn) {
    if (!motion || !riderOn) return 0;
    ZrRemoteState s{};
    if (!ZrRemoteStateDecode(&s, data)) return 0;
    if (motion->sampleCount >= 1) {
        const ZrRemoteState& newest = motion->sampleCount == 1 ? motion->older : motion->newer;
        if (s.time <= newest.time) return 0;
    } else {
        motion->shown = s;
    }
    *ZrRemoteMotionNextSample(motion) = s;
    return 1;
}

int ZrRemoteMotionInterpolate(ZrRemoteMotion* motion, int32_t now, BaVector* velocity) {
    if (!motion || motion->sampleCount < 2) return 0;
    const ZrRemoteState& s0 = motion->older;
    const ZrRemoteState& s1 = motion->newer;
    const int64_t t = int64_t(s1.time) - int64_t(s0.time);
    if (t <= 0) return 0;
    int64_t e = int64_t(now) - int64_t(s0.time);
    if (int64_t(now) - int64_t(s1.time) > zrREMOTEEXTRAPOLATEMS) e = t + zrREMOTEEXTRAPOLATEMS;
    const float T = float(t);
    if (velocity) {
        const float scale = 1000.0f / T;
        *velocity = {(s1.position.x - s0.position.x) * scale, (s1.position.y - s0.position.y) * scale,
                     (s1.position.z - s0.position.z) * scale};
    }
    const float k = float(e) / T;
    const BaVector position = lerp(s0.position, s1.position, k);
    const BaVector forward = lerp(s0.forward, s1.forward, k);
    const BaVector up = lerp(s0.up, s1.up, k);
    ZrRemoteState& shown = motion->shown;
    shown.position = lerp(shown.position, position, zrREMOTEEASE);
    shown.forward = lerp(shown.forward, forward, zrREMOTEEASE);
    shown.up = lerp(shown.up, up, zrREMOTEEASE);
    return 1;
}

void ZrRemoteMotionReset(ZrRemoteMotion* motion) {
    if (motion) motion->sampleCount = 0;
}
