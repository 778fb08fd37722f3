// Paths: keys of time, spline parameter, rotation and extra channels over a
// spline, and the path chunk.

#include <cmath>
#include <cstring>

#include "engine/chunks/chunks.h"
#include "engine/frames/frames.h"
#include "engine/memory/memory.h"
#include "engine/splines/splines.h"

// Rotations go to and from the chunk as plain runs of reals sized by sizeof(BaQuaternion), and
// keyBytes counts them the same way, so padding in the struct would shift what follows them in the
// body.
static_assert(sizeof(BaQuaternion) == 16, "a rotation key is four floats");
static_assert(sizeof(BaVector) == 12, "a point is three floats");

namespace {

// The start lies after the end, so a new path has a loop length of -2.0e7 and wrapTime leaves its
// times alone until real values are set.
constexpr float kStartTimeUnset = 1.0e7f;
constexpr float kEndTimeUnset = -1.0e7f;

// A closed path's time, brought into its loop: a time after the end comes
// down into (start, end], one before the start up into [start, end). A loop
// that does not run forward leaves the time alone.
float wrapTime(float t, float start, float end) {
    const float loop = end - start;
    // The negated comparison also catches a NaN length. An infinite or NaN time is handed back
    // too, since fmod would turn it into NaN.
    if (!(loop > 0.0f) || !std::isfinite(loop) || !std::isfinite(t)) return t;
    if (t > end) {
        // In a loop of 0 to 10, a time of 25 leaves 5, and a time of 20 leaves 0 and becomes the
        // end, 10, not the start. Taking the remainder costs one step however far out the time is.
        const float r = std::fmod(t - start, loop);
        t = r > 0.0f ? start + r : end;
        // Adding start back can round to just past the end, so the result is held inside the loop.
        return t > end ? end : t;
    }
    if (t < start) {
        // fmod keeps the sign of its first argument, so r is zero or negative here. In a loop of 0
        // to 10, -5 gives r = -5 and lands on 5, while -20 gives zero and lands on the start.
        const float r = std::fmod(t - start, loop);
        t = r < 0.0f ? start + loop + r : start;
        return t < start ? start : t;
    }
    return t;
}

// Two keys are the least an interval needs, and they keep k - 2 in BaPathGetParameter from going
// below zero. The spline and the channels are not looked at here.
bool hasKeys(const BaPath* path) {
    return path && path->keyCount >= 2 && path->times && path->parameters && path->rotations;
}

}  // namespace

// ---------------------------------------------------------------- paths

BaPath* BaPathCreate(BaSpline* spline, uint32_t keyCount, uint32_t channelCount) {
    // The spline is borrowed: ownsSpline stays 0 from the zeroed block, so the caller keeps it and
    // must let it outlive the path. No key or channel values are set here, so they must be filled
    // in before the path is evaluated or written.
    if (!spline || keyCount < 2) return nullptr;
    auto* path = static_cast<BaPath*>(BaMemoryAllocateZeroed(1, sizeof(BaPath)));
    if (!path) return nullptr;
    path->type = baOBJECTPATH;
    path->spline = spline;
    path->keyCount = keyCount;
    path->channelCount = channelCount;
    path->startTime = kStartTimeUnset;
    path->endTime = kEndTimeUnset;
    const size_t k = keyCount;
    path->times = static_cast<float*>(BaMemoryAllocate(sizeof(float) * k));
    path->parameters = static_cast<float*>(BaMemoryAllocate(sizeof(float) * k));
    path->rotations = static_cast<BaQuaternion*>(BaMemoryAllocate(sizeof(BaQuaternion) * k));
    bool ok = path->times && path->parameters && path->rotations;
    if (ok && channelCount > 0) {
        // Cleared, so that a partly made table can be released.
        path->channels = static_cast<float**>(BaMemoryAllocateZeroed(channelCount, sizeof(float*)));
        ok = path->channels != nullptr;
        for (uint32_t c = 0; ok && c < channelCount; ++c) {
            path->channels[c] = static_cast<float*>(BaMemoryAllocate(sizeof(float) * k));
            ok = path->channels[c] != nullptr;
        }
    }
    if (!ok) {
        // ownsSpline is still 0 at this point, so the clean-up leaves the caller's spline alone.
        // readPathBody counts on that, because it destroys the spline itself when creation fails.
        BaPathDestroy(path);
        return nullptr;
    }
    return path;
}

int BaPathDestroy(BaPath* path) {
    if (!path) return 0;
    BaMemoryFree(path->times);
    BaMemoryFree(path->parameters);
    BaMemoryFree(path->rotations);
    if (path->channels) {
        // The table is walked by channelCount, so that field must still match the count the table
        // was made with.
        for (uint32_t c = 0; c < path->channelCount; ++c) BaMemoryFree(path->channels[c]);
        BaMemoryFree(path->channels);
    }
    if (path->ownsSpline) BaSplineDestroy(path->spline);
    BaMemoryFree(path);
    return 1;
}

// Finds the interval of keys around t and interpolates the parameter, and the rotation too if q is
// given. The rotation comes back as interpolated, not at unit length; BaPathGetMatrix allows for
// that.
float BaPathGetParameter(const BaPath* path, float t, BaQuaternion* q) {
    if (!hasKeys(path)) {
        if (q) *q = {0.0f, 0.0f, 0.0f, 1.0f};
        return 0.0f;
    }
    // Only a path over a closed spline loops. On an open one, start and end have no effect on the
    // result.
    if (path->spline && path->spline->kind == baSPLINECLOSED) t = wrapTime(t, path->startTime, path->endTime);

    const float* times = path->times;
    const uint32_t k = path->keyCount;
    uint32_t i = 0;
    if (times[0] >= t) {
        i = 0;
    } else if (times[k - 1] <= t) {
        // The last interval, not the last key, so that i + 1 stays a valid index and a time past
        // the end carries that interval on.
        i = k - 2;
    } else {
        uint32_t low = 0;
        uint32_t high = k - 1;
        // For ordered times, times[low] <= t < times[high] holds throughout. The gap shrinks on
        // each round, so the search ends even when the times are out of order, and low stays below
        // k - 1. With times 0, 0.5, 1, 4, 4.5, 6 and t = 4.25, low goes 0, 2, 3, then high drops
        // to 4 and i is 3.
        while (high - low > 1) {
            const uint32_t middle = low + (high - low) / 2;
            if (times[middle] < t) {
                low = middle;
            } else if (times[middle] > t) {
                high = middle;
            } else {
                low = middle;
                break;
            }
        }
        i = low;
    }

    const float* p = path->parameters;
    const BaQuaternion* r = path->rotations;
    // With three or more keys the first one is held for earlier times. A path of two keys falls
    // through and is carried on backwards: times 1 and 3 with parameters 0.2 and 0.6 give f = -0.5
    // and a parameter of 0 at t = 0.
    if (k > 2 && times[0] >= t) {
        if (q) *q = r[0];
        return p[0];
    }
    // Keys of equal times (only in paths made by hand: files with them are
    // refused) give the earlier key.
    const float span = times[i + 1] - times[i];
    // f is not clamped. With times 0, 1, 2 and parameters 0, 0.5, 1, t = 3 uses the interval from
    // 1 to 2, so f = 2 and the parameter is 1.5.
    const float f = span > 0.0f ? (t - times[i]) / span : 0.0f;
    if (q) {
        q->x = r[i].x + (r[i + 1].x - r[i].x) * f;
        q->y = r[i].y + (r[i + 1].y - r[i].y) * f;
        q->z = r[i].z + (r[i + 1].z - r[i].z) * f;
        q->w = r[i].w + (r[i + 1].w - r[i].w) * f;
    }
    return p[i] + (p[i + 1] - p[i]) * f;
}

// The result is whatever BaSplineEvaluate returns, so a null can come from there as well as from a
// path without keys.
BaVector* BaPathGetPosition(BaVector* point, const BaPath* path, float t) {
    if (!point || !hasKeys(path)) return nullptr;
    const float u = BaPathGetParameter(path, t, nullptr);
    return BaSplineEvaluate(path->spline, baSPLINELINEAR, u, point, nullptr);
}

BaMatrix* BaPathGetMatrix(const BaPath* path, float t, BaMatrix* matrix) {
    if (!matrix || !hasKeys(path)) return nullptr;
    BaQuaternion q;
    const float u = BaPathGetParameter(path, t, &q);
    BaVector position;
    // Evaluated into a local before anything is written, so a failure leaves the caller's matrix
    // as it was.
    if (!BaSplineEvaluate(path->spline, baSPLINELINEAR, u, &position, nullptr)) return nullptr;

    // Keys are interpolated component by component, which shortens the
    // quaternion between keys; dividing by its squared length keeps the
    // rows a rotation rather than a shrinking one.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float squared = x * x + y * y + z * z + w * w;
    if (squared > 0.0f && std::isfinite(squared)) {
        // Halfway between no turn and a quarter turn about z, z is 0.354 and w is 0.854, so
        // squared is 0.854. right.x is then (0.729 - 0.125) / 0.854 = 0.707, the cosine of 45
        // degrees.
        const float s = 1.0f / squared;
        matrix->right = {(x * x - y * y - z * z + w * w) * s, 2.0f * (x * y - w * z) * s, 2.0f * (x * z + w * y) * s};
        matrix->up = {2.0f * (x * y + w * z) * s, (-x * x + y * y - z * z + w * w) * s, 2.0f * (y * z - w * x) * s};
        matrix->at = {2.0f * (x * z - w * y) * s, 2.0f * (y * z + w * x) * s, (-x * x - y * y + z * z + w * w) * s};
    } else {
        // A zero, NaN or infinite squared length can't be divided out, so the rows become the
        // identity and the position is still set.
        matrix->right = {1.0f, 0.0f, 0.0f};
        matrix->up = {0.0f, 1.0f, 0.0f};
        matrix->at = {0.0f, 0.0f, 1.0f};
    }
    // Only the three rows and the position are assigned; the matrix's other fields keep what the
    // caller had in them.
    matrix->pos = position;
    return matrix;
}

int BaPathOpen() {
    // The array index doubles as the list number, so the order here must agree with the read,
    // write and size constants BaPathClose uses.
    const BaChunkHandler handlers[3] = {_baPathChunkRead, _baPathChunkWrite, _baPathChunkSize};
    for (int32_t list = 0; list < 3; ++list) {
        // When a list refuses its handler, those before it are taken back in reverse. A refusal at
        // list 1 removes the handler of list 0, so a failed open leaves none of the three
        // registered.
        if (BaChunkHandlerRegister(list, handlers[list])) continue;
        while (--list >= 0) BaChunkHandlerUnregister(list, handlers[list]);
        return 0;
    }
    return 1;
}

int BaPathClose() {
    BaChunkHandlerUnregister(baCHUNKHANDLERREAD, _baPathChunkRead);
    BaChunkHandlerUnregister(baCHUNKHANDLERWRITE, _baPathChunkWrite);
    BaChunkHandlerUnregister(baCHUNKHANDLERSIZE, _baPathChunkSize);
    return 1;
}

// ---------------------------------------------------------------- path chunks

namespace {

// Bytes of a path body after its spln chunk: the two counts, parameters,
// times, start and end, rotations, channels. Counts beyond any body give
// the largest value.
uint64_t keyBytes(uint64_t keys, uint64_t channels) {
    // Counts can come straight from a file, so they are capped before they are multiplied. The
    // value returned is larger than any 32-bit length readPathBody can compare it with.
    if (keys > baPATHBODYLIMIT || channels > baPATHBODYLIMIT) return UINT64_MAX;
    // Three keys with two channels take 8 + 24 + 8 + 48 + 24 = 112 bytes.
    return 8 + keys * 8 + 8 + keys * sizeof(BaQuaternion) + keys * channels * sizeof(float);
}

// The whole path chunk; 0 for a path that can't be written or whose body
// would pass the limit readers keep to.
uint32_t pathChunkBytes(const BaPath* path) {
    // The size and write handlers both go through here, so they agree on which paths can be
    // written and how long the chunk is.
    if (!hasKeys(path)) return 0;
    if (path->channelCount > 0 && !path->channels) return 0;
    for (uint32_t c = 0; c < path->channelCount; ++c)
        if (!path->channels[c]) return 0;
    const uint32_t spline = _baSplineChunkBytes(path->spline);
    if (spline == 0) return 0;
    // A spline of 5 points takes 108 bytes with its header, and 3 keys without channels take 88,
    // so the body is 196 bytes.
    const uint64_t body = spline + keyBytes(path->keyCount, path->channelCount);
    if (body > baPATHBODYLIMIT) return 0;
    return uint32_t(baCHUNKHEADERSIZE + body);
}

// Strictly rising times give each interval a span above zero and the key search an ordered array.
// Only the reader asks for this; paths filled in by hand are not checked.
bool timesIncrease(const float* times, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i)
        if (!(times[i] > times[i - 1])) return false;  // NaN fails too
    return true;
}

// The path body of the given length. The spln chunk comes first (chunks of
// other kinds before it are skipped), all within the body.
int readPathBody(BaStream* stream, uint32_t length, BaPath** out) {
    if (length > baPATHBODYLIMIT) return 0;
    // left counts the body bytes not yet claimed. Each header and inner length is compared with it
    // before being subtracted, so it can't wrap and no inner chunk reaches past the body.
    uint32_t left = length;
    BaSpline* spline = nullptr;
    while (!spline) {
        uint32_t type, inner;
        if (left < baCHUNKHEADERSIZE) return 0;
        if (!BaChunkReadType(stream, &type) || !BaChunkReadLength(stream, &inner)) return 0;
        left -= baCHUNKHEADERSIZE;
        if (inner > left) return 0;
        left -= inner;
        if (type == baCHUNKSPLINE) {
            if (!_baSplineReadBody(stream, inner, &spline)) return 0;
        } else if (BaStreamSkip(stream, inner) != 1) {
            return 0;
        }
    }

    uint8_t counts[8];
    if (left < sizeof counts || BaStreamRead(stream, counts, sizeof counts) != 1) {
        BaSplineDestroy(spline);
        return 0;
    }
    const uint32_t keys = BaChunkGetU32(counts, 0);
    const uint32_t channels = BaChunkGetU32(counts, 4);
    // Bounded by the body before anything is allocated for them.
    const uint64_t need = keyBytes(keys, channels);
    BaPath* path = nullptr;
    // need includes the 8 bytes of counts just read, and left has not been reduced by them, so the
    // two are comparable.
    if (keys >= 2 && need <= left) path = BaPathCreate(spline, keys, channels);
    if (!path) {
        BaSplineDestroy(spline);
        return 0;
    }
    // From here BaPathDestroy frees the spline as well. Before this point each failure has to
    // destroy the spline itself.
    path->ownsSpline = 1;

    // need <= left has already bounded 16 bytes a key by a 32-bit length, so these 32-bit products
    // can't wrap.
    const uint32_t keyFloats = keys * uint32_t(sizeof(float));
    uint8_t loop[8];
    // In the body, the parameters come before the times.
    bool ok = BaChunkReadReals(stream, path->parameters, keyFloats) &&
              BaChunkReadReals(stream, path->times, keyFloats) && BaStreamRead(stream, loop, sizeof loop) == 1 &&
              BaChunkReadReals(stream, path->rotations, keys * uint32_t(sizeof(BaQuaternion)));
    for (uint32_t c = 0; ok && c < channels; ++c) ok = BaChunkReadReals(stream, path->channels[c], keyFloats);
    if (ok) {
        path->startTime = BaChunkGetFloat(loop, 0);
        path->endTime = BaChunkGetFloat(loop, 4);
        // Spare bytes after the known fields are skipped so that the stream stops at the end of
        // the body. need <= left, checked above, keeps the difference from wrapping.
        ok = timesIncrease(path->times, keys) && BaStreamSkip(stream, uint32_t(left - need)) == 1;
    }
    // wrapTime ignores a loop that is empty, backwards or not finite, so a closed path with one is
    // refused. An open path may carry the unset pair.
    if (ok && spline->kind == baSPLINECLOSED) {
        const float loopLength = path->endTime - path->startTime;
        ok = loopLength > 0.0f && std::isfinite(loopLength);
    }
    if (!ok) {
        BaPathDestroy(path);
        return 0;
    }
    *out = path;
    return 1;
}

}  // namespace

// The type has already been taken from the stream, so the length is read next. The caller's
// pointer is cleared before reading, so a failed read leaves null there, and a path that is
// returned belongs to the caller.
int _baPathChunkRead(void* target, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKPATH) return 0;
    auto* stream = static_cast<BaStream*>(target);
    auto** out = static_cast<BaPath**>(object);
    if (!stream || !out) return 0;
    *out = nullptr;
    uint32_t length;
    if (!BaChunkReadLength(stream, &length)) return 0;
    return readPathBody(stream, length, out);
}

int _baPathChunkWrite(void* target, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKPATH) return 0;
    auto* stream = static_cast<BaStream*>(target);
    const auto* path = static_cast<const BaPath*>(object);
    // Worked out before the first byte goes out, so a path that can't be written leaves the stream
    // untouched. A stream failure later on can still leave part of a chunk behind.
    const uint32_t size = pathChunkBytes(path);
    if (!stream || size == 0) return 0;
    const uint32_t keyFloats = path->keyCount * uint32_t(sizeof(float));
    uint8_t counts[8], loop[8];
    BaChunkSetU32(counts, 0, path->keyCount);
    BaChunkSetU32(counts, 4, path->channelCount);
    BaChunkSetFloat(loop, 0, path->startTime);
    BaChunkSetFloat(loop, 4, path->endTime);
    // The header holds the body's length without the header itself. The fields must follow in the
    // order readPathBody takes them.
    bool ok = BaChunkWriteHeader(stream, baCHUNKPATH, size - baCHUNKHEADERSIZE) &&
              _baSplineWriteChunk(stream, path->spline) && BaStreamWrite(stream, counts, sizeof counts) == 1 &&
              BaChunkWriteReals(stream, path->parameters, keyFloats) &&
              BaChunkWriteReals(stream, path->times, keyFloats) && BaStreamWrite(stream, loop, sizeof loop) == 1 &&
              BaChunkWriteReals(stream, path->rotations, path->keyCount * uint32_t(sizeof(BaQuaternion)));
    for (uint32_t c = 0; ok && c < path->channelCount; ++c)
        ok = BaChunkWriteReals(stream, path->channels[c], keyFloats);
    return ok ? 1 : 0;
}

int _baPathChunkSize(void* target, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKPATH) return 0;
    auto* size = static_cast<uint32_t*>(target);
    if (!size) return 0;
    // The caller's size is set only when the path can be written; on a refusal it keeps its old
    // value.
    const uint32_t bytes = pathChunkBytes(static_cast<const BaPath*>(object));
    if (bytes == 0) return 0;
    *size = bytes;
    return 1;
}
