// Splines: the basis tables, solving the control points, evaluation.

#include "engine/splines/splines.h"

#include <cstring>

#include "engine/chunks/chunks.h"
#include "engine/frames/frames.h"
#include "engine/memory/memory.h"

namespace {

// ---------------------------------------------------------------- tables

// Eight tables of the uniform cubic B-spline basis over one segment, at
// u = i / 256 for i = 0..256, every value times 32. Tables 0-3 weigh the
// control points Q3, Q2, Q1, Q0 of the segment; tables 4-7 are their
// derivatives.
constexpr int kTableSteps = 256;
constexpr int kTableEntries = kTableSteps + 1;
constexpr int kTableCount = 8;
constexpr float kTableScale = 32.0f;

float* sTables = nullptr;

const float* table(int which) { return sTables + which * kTableEntries; }

bool buildTables() {
    auto* tables = static_cast<float*>(BaMemoryAllocate(sizeof(float) * kTableCount * kTableEntries));
    if (!tables) return false;
    for (int i = 0; i < kTableEntries; ++i) {
        const double u = double(i) / kTableSteps;
        const double v = 1.0 - u;
        const double values[kTableCount] = {
            u * u * u / 6.0,
            (1.0 + 3.0 * u + 3.0 * u * u - 3.0 * u * u * u) / 6.0,
            (4.0 - 6.0 * u * u + 3.0 * u * u * u) / 6.0,
            v * v * v / 6.0,
            u * u / 2.0,
            (1.0 + 2.0 * u - 3.0 * u * u) / 2.0,
            (3.0 * u * u - 4.0 * u) / 2.0,
            -v * v / 2.0,
        };
        for (int t = 0; t < kTableCount; ++t) tables[t * kTableEntries + i] = float(values[t] * kTableScale);
    }
    sTables = tables;
    return true;
}

void freeTables() {
    BaMemoryFree(sTables);
    sTables = nullptr;
}

// ---------------------------------------------------------------- solving

// Every point P(i) of the spline is the start of segment i:
//   P(i) = (C(i) + 4 C(i + 1) + C(i + 2)) / 6.
// Open splines end with C(0) = C(2) and C(n + 1) = C(n - 1); closed ones
// wrap round. Each control point is solved from at most the 10 points
// around it: exactly for up to 10 points; beyond that the inverse's weights
// (falling by about 2 - sqrt(3) a point) are cut at the window's edges, so
// the curve passes the points closely rather than exactly.
constexpr int32_t kWindow = 10;
constexpr int32_t kSmallest = 4;

// The solve matrices M_m for m = 4..10: the inverse of the open system of m
// points, m x m floats in rows. Null until the module is opened.
float* sMatrices[kWindow + 1] = {};

// 1, 4, 15, 56, ... (first = 1, second = 4) and the like: each term 4 times
// the one before less the one before that.
void fillSequence(int64_t first, int64_t second, int64_t* out, int32_t count) {
    out[0] = first;
    if (count > 1) out[1] = second;
    for (int32_t k = 2; k < count; ++k) out[k] = 4 * out[k - 1] - out[k - 2];
}

// The inverse in closed form: with a = 1, 4, 15, ... and b = 1, 2, 7, ...,
// D = a(m - 2), b(m - 2), b(m - 4), ... negated; column 0 of row r is
// b(m - 1 - r) / D, columns 1..r are b(m - 1 - r) b(c) (2 for odd m, -2 for
// even m) / D; the last diagonal entry is the first, and the entries above
// the diagonal mirror those below through the centre.
void fillMatrix(int32_t m, float* matrix) {
    int64_t a[kWindow + 1], b[kWindow + 1];
    fillSequence(1, 4, a, kWindow + 1);
    fillSequence(1, 2, b, kWindow + 1);
    for (int32_t k = m - 2; k >= 0; k -= 2) b[k] = -b[k];
    const float d = float(a[m - 2]);
    const float sign = m % 2 ? 2.0f : -2.0f;
    auto at = [m, matrix](int32_t r, int32_t c) -> float& { return matrix[r * m + c]; };
    for (int32_t r = 0; r < m; ++r) {
        at(r, 0) = float(b[m - 1 - r]) / d;
        for (int32_t c = 1; c <= r; ++c) at(r, c) = float(b[m - 1 - r]) * float(b[c]) * sign / d;
    }
    at(m - 1, m - 1) = at(0, 0);
    for (int32_t r = 0; r < m; ++r)
        for (int32_t c = r + 1; c < m; ++c) at(r, c) = at(m - 1 - r, m - 1 - c);
}

void freeMatrices() {
    for (float*& matrix : sMatrices) {
        BaMemoryFree(matrix);
        matrix = nullptr;
    }
}

bool buildMatrices() {
    for (int32_t m = kSmallest; m <= kWindow; ++m) {
        sMatrices[m] = static_cast<float*>(BaMemoryAllocate(sizeof(float) * size_t(m) * size_t(m)));
        if (!sMatrices[m]) {
            freeMatrices();
            return false;
        }
        fillMatrix(m, sMatrices[m]);
    }
    return true;
}

// The first row of the inverse of the closed system of m points, W(0..h)
// with h = m / 2 (W(d) = W(-d)): for even m, D is the h-th term of 1, 4, 15,
// ... and w the first h + 1 terms of 1, 2, 7, ...; for odd m, D is the
// (h + 1)-th term of 1, 3, 11, ... and w the first h + 1 terms of 1, 5, 19,
// ...; w(h - 1), w(h - 3), ... negated; W(d) = w(h - d) / D.
void closedWeights(int32_t m, float* weights) {
    const int32_t h = m / 2;
    int64_t terms[kWindow + 1], w[kWindow + 1];
    float d;
    if (m % 2 == 0) {
        fillSequence(1, 4, terms, h);
        d = float(terms[h - 1]);
        fillSequence(1, 2, w, h + 1);
    } else {
        fillSequence(1, 3, terms, h + 1);
        d = float(terms[h]);
        fillSequence(1, 5, w, h + 1);
    }
    for (int32_t k = h - 1; k >= 0; k -= 2) w[k] = -w[k];
    for (int32_t k = 0; k <= h; ++k) weights[k] = float(w[h - k]) / d;
}

BaVector scaled(const BaVector& p, float w) { return {p.x * w, p.y * w, p.z * w}; }

void addTo(BaVector* sum, const BaVector& p, float w) {
    sum->x += p.x * w;
    sum->y += p.y * w;
    sum->z += p.z * w;
}

void solveControlPoints(int32_t n, int32_t kind, const BaVector* points, BaVector* control) {
    const int32_t m = n < kWindow ? n : kWindow;
    if (kind == baSPLINEOPEN) {
        const float* matrix = sMatrices[m];
        for (int32_t i = 0; i < n; ++i) {
            int32_t row, first;
            if (i < m / 2) {
                row = i;
                first = 0;
            } else if (i >= n - m / 2) {
                row = m - n + i;
                first = n - m;
            } else {
                row = m / 2;
                first = i - m / 2;
            }
            const float* r = matrix + row * m;
            BaVector sum = scaled(points[first], r[0]);
            for (int32_t j = 1; j < m; ++j) addTo(&sum, points[first + j], r[j]);
            control[i + 1] = sum;
        }
        control[0] = control[2];
        control[n + 1] = control[n - 1];
        return;
    }
    float weights[kWindow / 2 + 1];
    closedWeights(m, weights);
    const int32_t h = m / 2;
    const int32_t behind = (m + 1) / 2 - 1;
    for (int32_t i = 0; i < n; ++i) {
        BaVector sum = scaled(points[i], weights[0]);
        for (int32_t j = 1; j <= h; ++j) addTo(&sum, points[(i + j) % n], weights[j]);
        for (int32_t j = 1; j <= behind; ++j) addTo(&sum, points[(i - j + n) % n], weights[j]);
        control[i + 1] = sum;
    }
    control[0] = control[n];
    control[n + 1] = control[1];
    control[n + 2] = control[2];
}

// ---------------------------------------------------------------- evaluation

// The fraction of a >= 0 above its integer part. Floats from 2^23 up are
// whole numbers (and infinity has no fraction).
float fractionOf(float a) {
    if (a >= 8388608.0f) return 0.0f;
    return a - float(BaFloatToInt(a));
}

float weight(int which, int index, float fraction) {
    const float* t = table(which);
    return t[index] + (t[index + 1] - t[index]) * fraction;
}

BaVector weighted(const BaVector* q, float w0, float w1, float w2, float w3) {
    return {w0 * q[0].x + w1 * q[1].x + w2 * q[2].x + w3 * q[3].x,
            w0 * q[0].y + w1 * q[1].y + w2 * q[2].y + w3 * q[3].y,
            w0 * q[0].z + w1 * q[1].z + w2 * q[2].z + w3 * q[3].z};
}

bool isKind(int32_t kind) { return kind == baSPLINEOPEN || kind == baSPLINECLOSED; }

}  // namespace

// ---------------------------------------------------------------- module

int BaSplineOpen() {
    const bool built = sTables == nullptr;
    if (built && !buildTables()) return 0;
    if (built && !buildMatrices()) {
        freeTables();
        return 0;
    }
    const BaChunkHandler handlers[3] = {_baSplineChunkRead, _baSplineChunkWrite, _baSplineChunkSize};
    for (int32_t list = 0; list < 3; ++list) {
        if (BaChunkHandlerRegister(list, handlers[list])) continue;
        while (--list >= 0) BaChunkHandlerUnregister(list, handlers[list]);
        if (built) {
            freeMatrices();
            freeTables();
        }
        return 0;
    }
    return 1;
}

int BaSplineClose() {
    freeMatrices();
    freeTables();
    BaChunkHandlerUnregister(baCHUNKHANDLERREAD, _baSplineChunkRead);
    BaChunkHandlerUnregister(baCHUNKHANDLERWRITE, _baSplineChunkWrite);
    BaChunkHandlerUnregister(baCHUNKHANDLERSIZE, _baSplineChunkSize);
    return 1;
}

// ---------------------------------------------------------------- splines

BaSpline* BaSplineCreate(int32_t pointCount, int32_t kind, const BaVector* points) {
    if (!sTables || !points || !isKind(kind)) return nullptr;
    if (pointCount < baSPLINEMINPOINTS || pointCount > baSPLINEMAXPOINTS) return nullptr;
    const int32_t controlCount = pointCount + (kind == baSPLINEOPEN ? 2 : 3);

    // One block: the record, the control points, the copy of the points.
    const size_t head = (sizeof(BaSpline) + alignof(BaVector) - 1) & ~(alignof(BaVector) - 1);
    const size_t size = head + sizeof(BaVector) * (size_t(controlCount) + size_t(pointCount));
    auto* block = static_cast<uint8_t*>(BaMemoryAllocate(size));
    if (!block) return nullptr;
    auto* spline = reinterpret_cast<BaSpline*>(block);
    std::memset(spline, 0, sizeof *spline);
    spline->type = baOBJECTSPLINE;
    spline->controlCount = controlCount;
    spline->kind = kind;
    spline->control = reinterpret_cast<BaVector*>(block + head);
    spline->points = spline->control + controlCount;
    std::memcpy(spline->points, points, sizeof(BaVector) * size_t(pointCount));
    solveControlPoints(pointCount, kind, spline->points, spline->control);
    return spline;
}

int BaSplineDestroy(BaSpline* spline) {
    if (!spline) return 0;
    BaMemoryFree(spline);
    return 1;
}

int32_t BaSplineGetNumPoints(const BaSpline* spline) {
    if (!spline) return 0;
    if (spline->kind == baSPLINEOPEN) return spline->controlCount - 2;
    if (spline->kind == baSPLINECLOSED) return spline->controlCount - 3;
    return 0;
}

BaVector* BaSplineEvaluate(const BaSpline* spline, int32_t mode, float u, BaVector* point, BaVector* direction) {
    if (!sTables || !spline || !point || !spline->control) return nullptr;
    if (mode != baSPLINELINEAR && mode != baSPLINEEASED) return nullptr;
    if (BaSplineGetNumPoints(spline) < baSPLINEMINPOINTS) return nullptr;

    float a = u < 0.0f ? -u : u;
    if (spline->kind == baSPLINECLOSED || a > 1.0f) a = fractionOf(a);
    if (mode == baSPLINEEASED) a = a <= 0.5f ? 2.0f * a * a : -2.0f * a * a + 4.0f * a - 1.0f;

    // The segment, the table index within it and the fraction between two
    // entries. A parameter rounding up onto the end lands on the last
    // segment's end.
    const int32_t segments = spline->controlCount - 3;
    int32_t segment = 0;
    int32_t index = 0;
    float fraction = 0.0f;
    const float x = float(segments) * a;
    if (a != 1.0f) segment = BaFloatToInt(x);
    if (a == 1.0f || segment >= segments) {
        segment = segments - 1;
        index = kTableSteps - 1;
        fraction = 1.0f;
    } else {
        if (segment < 0) segment = 0;
        const float y = (x - float(segment)) * float(kTableSteps);
        index = BaFloatToInt(y);
        if (index < 0) index = 0;
        if (index > kTableSteps - 1) index = kTableSteps - 1;
        fraction = y - float(index);
    }

    const BaVector* q = spline->control + segment;
    BaVector p = weighted(q, weight(3, index, fraction), weight(2, index, fraction), weight(1, index, fraction),
                          weight(0, index, fraction));
    const float inverse = 1.0f / kTableScale;
    *point = {p.x * inverse, p.y * inverse, p.z * inverse};

    if (direction) {
        BaVector d = weighted(q, weight(7, index, fraction), weight(6, index, fraction), weight(5, index, fraction),
                              weight(4, index, fraction));
        if (BaVectorNormaliseLength(direction, &d) <= 0.0f) *direction = {0.0f, 1.0f, 0.0f};
    }
    return point;
}

// ---------------------------------------------------------------- spln chunks

namespace {

// Offsets in the 40-byte record at the start of a spln body.
constexpr uint32_t kRecordName = 0;
constexpr uint32_t kRecordCount = 32;
constexpr uint32_t kRecordKind = 36;

}  // namespace

int _baSplineReadBody(BaStream* stream, uint32_t length, BaSpline** out) {
    if (!stream || !out) return 0;
    *out = nullptr;
    if (length < baSPLINERECORDSIZE) return 0;
    uint8_t record[baSPLINERECORDSIZE];
    if (BaStreamRead(stream, record, sizeof record) != 1) return 0;
    const uint32_t count = BaChunkGetU32(record, kRecordCount);
    const uint32_t kind = BaChunkGetU32(record, kRecordKind);
    if (count < uint32_t(baSPLINEMINPOINTS) || count > uint32_t(baSPLINEMAXPOINTS)) return 0;
    if (!isKind(int32_t(kind))) return 0;
    const uint32_t pointBytes = count * uint32_t(sizeof(BaVector));
    if (pointBytes > length - baSPLINERECORDSIZE) return 0;

    auto* points = static_cast<BaVector*>(BaMemoryAllocate(pointBytes));
    if (!points) return 0;
    BaSpline* spline = nullptr;
    if (BaChunkReadReals(stream, points, pointBytes)) spline = BaSplineCreate(int32_t(count), int32_t(kind), points);
    BaMemoryFree(points);
    if (!spline) return 0;
    std::memcpy(spline->name, record + kRecordName, baSPLINENAMESIZE);
    spline->name[baSPLINENAMESIZE] = '\0';
    spline->type = baOBJECTSPLINE;
    if (BaStreamSkip(stream, length - baSPLINERECORDSIZE - pointBytes) != 1) {
        BaSplineDestroy(spline);
        return 0;
    }
    *out = spline;
    return 1;
}

uint32_t _baSplineChunkBytes(const BaSpline* spline) {
    const int32_t n = BaSplineGetNumPoints(spline);
    if (n < baSPLINEMINPOINTS || n > baSPLINEMAXPOINTS || !spline->points) return 0;
    return baCHUNKHEADERSIZE + baSPLINERECORDSIZE + uint32_t(n) * uint32_t(sizeof(BaVector));
}

int _baSplineWriteChunk(BaStream* stream, const BaSpline* spline) {
    const uint32_t size = _baSplineChunkBytes(spline);
    if (!stream || size == 0) return 0;
    uint8_t record[baSPLINERECORDSIZE] = {};
    std::memcpy(record + kRecordName, spline->name, strnlen(spline->name, baSPLINENAMESIZE));
    const uint32_t count = uint32_t(BaSplineGetNumPoints(spline));
    BaChunkSetU32(record, kRecordCount, count);
    BaChunkSetU32(record, kRecordKind, uint32_t(spline->kind));
    return BaChunkWriteHeader(stream, baCHUNKSPLINE, size - baCHUNKHEADERSIZE) &&
                   BaStreamWrite(stream, record, sizeof record) == 1 &&
                   BaChunkWriteReals(stream, spline->points, count * uint32_t(sizeof(BaVector)))
               ? 1
               : 0;
}

int _baSplineChunkRead(void* target, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKSPLINE) return 0;
    auto* stream = static_cast<BaStream*>(target);
    auto** out = static_cast<BaSpline**>(object);
    if (!stream || !out) return 0;
    *out = nullptr;
    uint32_t length;
    if (!BaChunkReadLength(stream, &length)) return 0;
    return _baSplineReadBody(stream, length, out);
}

int _baSplineChunkWrite(void* target, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKSPLINE) return 0;
    return _baSplineWriteChunk(static_cast<BaStream*>(target), static_cast<const BaSpline*>(object));
}

int _baSplineChunkSize(void* target, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKSPLINE) return 0;
    auto* size = static_cast<uint32_t*>(target);
    if (!size) return 0;
    const uint32_t bytes = _baSplineChunkBytes(static_cast<const BaSpline*>(object));
    if (bytes == 0) return 0;
    *size = bytes;
    return 1;
}
