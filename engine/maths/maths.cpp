/*
 * Supplies the engine's scalar, vector, matrix and random number arithmetic. Square roots and the
 * fast power read tables that _baMathsOpen builds, so vector lengths, normalising and axis
 * rotations also depend on that call having succeeded; creating matrices needs _baMatrixOpen.
 * Vectors are rows: a point is multiplied by the right, up and at rows and then moved by pos, so
 * in a product the left matrix acts first. Functions that edit a matrix in place finish by
 * updating its identity and changed flags, while multiply and invert write only the four rows. The
 * random numbers come from one state shared by all callers.
 */
#include "engine/maths/maths.h"

#include "engine/memory/memory.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// The table sizes are tied to the bit masks of the lookups: 1024 entries match the 10-bit indices
// in BaPowFast, 2048 the 11-bit index in BaSqrt. Change them together.
constexpr int kLogExpEntries = 1024;
constexpr int kSqrtEntries = 2048;
constexpr size_t kSqrtTablesBytes = 2 * kSqrtEntries * sizeof(uint32_t); // 16,384
static_assert(kSqrtTablesBytes == 16384);

uint32_t logTable[kLogExpEntries]; // log2 of the mantissa, 8.24 fixed point
uint32_t expTable[kLogExpEntries]; // mantissa bits of 2^(i/1024)
uint32_t* sqrtTables = nullptr;    // [1, 2) then [2, 4)
float normaliseThreshold = 0.0f;

BaPool* matrixPool = nullptr;

constexpr int kRandomWords = 63;
constexpr uint32_t kRandomSeed[kRandomWords] = {
    0x51FB2414, 0x31B539A5, 0x6B546F55, 0x6305F149, 0x4F837B5F, 0x3788C39F, 0x7E0372DC, 0x24C8586F,
    0x756DC7B1, 0x09A316A8, 0x61333E62, 0x2CB43484, 0x4CF96DEA, 0x7F817F18, 0x1368A531, 0x10441EB6,
    0x4DFB85CA, 0x44709785, 0x3507B3B3, 0x318A4AED, 0x4CEFA180, 0x37803286, 0x30C0EB3C, 0x6D31525E,
    0x75D943CF, 0x28646692, 0x48685D15, 0x4F03E03D, 0x754E4EE1, 0x7EA83606, 0x6650FF6D, 0x6B36498F,
    0x01FD55A2, 0x6EBB7545, 0x545235D1, 0x60D7451D, 0x1B0759D6, 0x041DB0F9, 0x1BC3273F, 0x7326F084,
    0x493320C2, 0x7B01F678, 0x0C971BE8, 0x4057D46A, 0x12F8E871, 0x7A638043, 0x4EFFBC87, 0x7B86B9CB,
    0x1847E7A1, 0x2FC168A8, 0x7E2DAD59, 0x06714271, 0x7753A24F, 0x4FB7A487, 0x41959EB8, 0x1AC05682,
    0x5E4DBCDA, 0x2C8DA831, 0x0C278D58, 0x59BA9933, 0x7F5197D6, 0x6128343F, 0x7220CC61,
};

// An additive generator: the word at i was written 63 calls ago and the one at j 31 calls ago, a
// distance that holds because both indices step down together and wrap at 0.
struct RandomState {
    uint32_t words[kRandomWords];
    int i;
    int j;
};

constexpr RandomState seededState() {
    RandomState s{};
    for (int k = 0; k < kRandomWords; ++k)
        s.words[k] = kRandomSeed[k];
    s.i = 62;
    s.j = 30;
    return s;
}

// Constant-initialised through a constexpr function, so it is ready even for code that runs during
// static initialisation.
RandomState randomState = seededState();

inline uint32_t bitsOf(float f) {
    return std::bit_cast<uint32_t>(f);
}
inline float floatOf(uint32_t b) {
    return std::bit_cast<float>(b);
}

void _baLogExpTablesBuild() {
    // Built in double precision so every entry is the exactly rounded value
    // of its definition.
    for (int i = 0; i < kLogExpEntries; ++i) {
        double lo = std::log2(1.0 + i / 1024.0);
        double hi = std::log2(1.0 + (i + 1) / 1024.0);
        // Each entry is the mean of the logarithm at both ends of its interval, which halves the
        // worst error of taking the lower end. The last one stays below 2^24, so the mantissa part
        // cannot carry into the exponent byte.
        logTable[i] = static_cast<uint32_t>(std::lround((lo + hi) / 2.0 * 16777216.0));

        float mean =
            static_cast<float>((std::exp2(i / 1024.0) + std::exp2((i + 1) / 1024.0)) / 2.0);
        // The mean is below 2 even for the last entry, so the exponent is that of 1.0 and masking
        // it off loses nothing.
        expTable[i] = bitsOf(mean) & 0x7FFFFF;
    }
}

int _baSqrtTablesBuild() {
    auto* tables = static_cast<uint32_t*>(BaMemoryAllocate(kSqrtTablesBytes));
    if (!tables)
        return 0;
    for (uint32_t i = 0; i < kSqrtEntries; ++i) {
        // The subtracted constant is half the exponent bits of the interval's start (0x3F800000 /
        // 2 here, 0x40000000 / 2 below). BaSqrt adds back half of the actual exponent bits, which
        // gives the root's exponent and mantissa in one addition.
        tables[i] = bitsOf(std::sqrt(floatOf(0x3F800000u + i * 0x1000u))) - 0x1FC00000u;
        tables[kSqrtEntries + i] =
            bitsOf(std::sqrt(floatOf(0x40000000u + i * 0x1000u))) - 0x20000000u;
    }
    // Published only once filled; after a failed allocation the pointer stays null.
    sqrtTables = tables;
    return 1;
}

inline BaVector add(const BaVector& a, const BaVector& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline BaVector scaled(const BaVector& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
inline float dot(const BaVector& a, const BaVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// v transformed as a direction by m (rotation rows only).
inline BaVector direction(const BaVector& v, const BaMatrix& m) {
    return add(add(scaled(m.right, v.x), scaled(m.up, v.y)), scaled(m.at, v.z));
}

inline BaVector point(const BaVector& v, const BaMatrix& m) {
    return add(direction(v, m), m.pos);
}

// Writes the rows only. The flags are left to the caller, since BaMatrixSetIdentity sets identity
// while BaMatrixTranslate goes on to change pos and clears it.
void setNumbersIdentity(BaMatrix* m) {
    m->right = {1.0f, 0.0f, 0.0f};
    m->up = {0.0f, 1.0f, 0.0f};
    m->at = {0.0f, 0.0f, 1.0f};
    m->pos = {0.0f, 0.0f, 0.0f};
}

inline void markChanged(BaMatrix* m) {
    m->identity = 0;
    m->changed = 1;
}

} // namespace

// ---------------------------------------------------------------- module

int _baMathsOpen() {
    // Releases the tables of an earlier open, so opening twice does not leak them.
    _baMathsClose();
    normaliseThreshold = floatOf(0x02081CEAu); // about 1.0e-37
    _baLogExpTablesBuild();
    return _baSqrtTablesBuild();
}

void _baMathsClose() {
    BaMemoryFree(sqrtTables);
    sqrtTables = nullptr;
}

int _baMatrixOpen() {
    _baMatrixClose();
    matrixPool = BaPoolCreate(sizeof(BaMatrix), 5);
    return matrixPool ? 1 : 0;
}

void _baMatrixClose() {
    BaPoolDestroy(matrixPool);
    matrixPool = nullptr;
}

// ---------------------------------------------------------------- scalars

int32_t BaFloatToInt(float value) {
    // NaN and out-of-range values are caught first because converting them to int32_t is
    // undefined. The rest rounds down, not towards zero: -0.5 gives -1. Adding 0.5 beforehand
    // therefore rounds to nearest, as BaLodSetLevel does: 19.2 + 0.5 gives 19.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value < -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(std::floor(value));
}

float BaSqrt(const float* value) {
    // The sign is ignored: a negative input gives the root of its magnitude
    // (and -0 gives 0 like +0).
    uint32_t b = bitsOf(*value) & 0x7FFFFFFFu;
    if (b == 0)
        return 0.0f;
    // A carry out of the mantissa moves on to the next exponent and entry 0, which is the right
    // neighbour, so the table must be chosen from w and not from b.
    uint32_t w = b + 0x800; // round the mantissa to the nearest table step
    // A set bit 23 means an even power of two, served by the [1, 2) table. For 4.0, w is
    // 0x40800800: half the exponent bits, 0x20400000, plus entry 0, 0x1FC00000, gives 0x40000000,
    // which is 2.0.
    const uint32_t* table = (w & 0x800000u) ? sqrtTables : sqrtTables + kSqrtEntries;
    return floatOf(((w & 0x7F800000u) >> 1) + table[(w & 0x7FF000u) >> 12]);
}

float BaSinDegrees(float angle) {
    const float toRadians = floatOf(0x3C8EFA35u);
    return static_cast<float>(std::sin(static_cast<double>(angle * toRadians)));
}

float BaCosDegrees(float angle) {
    const float toRadians = floatOf(0x3C8EFA35u);
    return static_cast<float>(std::cos(static_cast<double>(angle * toRadians)));
}

float BaLog2(float x) {
    return static_cast<float>(std::log2(static_cast<double>(x)));
}

float BaExp2(float x) {
    return static_cast<float>(std::exp2(static_cast<double>(x)));
}

// An approximation through 2^(y * log2(x)), with about 10 bits of fraction. For x = 2, y = 3 the
// product e is 3074: exponent 3, table entry 2, result about 8.01 instead of 8. The doubling of
// the bits shifts the sign of x out, so it has no influence. Needs the tables of _baMathsOpen.
float BaPowFast(float x, float y) {
    uint32_t b = bitsOf(x);
    // log2(x) in signed 8.24: the exponent in the top byte plus the mantissa's log.
    auto logX = static_cast<int32_t>((((b - 0x3F800000u) * 2u) & 0xFF000000u) +
                                     logTable[(b >> 13) & 0x3FF]);
    // 24 + 18 fractional bits in the product leave 10 after the shift by 32. BaFloatToInt holds y
    // at the ends of the range, about -8192 to 8192.
    int32_t k = BaFloatToInt(y * 262144.0f); // y in 14.18
    // y * log2(x) with 10 fractional bits.
    auto e = static_cast<int32_t>((int64_t(logX) * int64_t(k)) >> 32);
    // Results beyond the float exponent range would wrap around; they are
    // held at 0 and at the largest float instead.
    int32_t exponent = (e >> 10) + 127;
    if (exponent <= 0)
        return 0.0f;
    if (exponent >= 255)
        return FLT_MAX;
    // The shift rounds down and the mask yields a non-negative fraction, so negative values split
    // correctly too: e = -1 gives exponent 126 and entry 1023.
    return floatOf((uint32_t(exponent) << 23) | expTable[e & 0x3FF]);
}

// ---------------------------------------------------------------- vectors

float BaVectorLength(const BaVector* v) {
    float squared = dot(*v, *v);
    return BaSqrt(&squared);
}

BaVector* BaVectorNormalise(BaVector* out, const BaVector* in) {
    // The copy lets out and in be the same vector.
    BaVector v = *in;
    float squared = dot(v, v);
    // For non-negative floats the bit patterns sort like the values. A squared length at or below
    // the threshold yields the x axis, so callers get a unit vector even from a zero one;
    // BaVectorNormaliseLength gives zeros instead.
    if (bitsOf(squared) <= bitsOf(normaliseThreshold)) {
        *out = {1.0f, 0.0f, 0.0f};
        return out;
    }
    float inverse = 1.0f / BaSqrt(&squared);
    *out = scaled(v, inverse);
    return out;
}

float BaVectorNormaliseLength(BaVector* out, const BaVector* in) {
    BaVector v = *in;
    float squared = dot(v, v);
    float length = BaSqrt(&squared);
    // A zero vector has no direction; writing zeros keeps NaN out of the
    // caller's data.
    *out = length > 0.0f ? scaled(v, 1.0f / length) : BaVector{0.0f, 0.0f, 0.0f};
    return length;
}

// ---------------------------------------------------------------- matrices

BaMatrix* BaMatrixCreate(uint8_t type) {
    if (!matrixPool)
        return nullptr;
    auto* m = static_cast<BaMatrix*>(BaPoolAlloc(matrixPool));
    if (!m)
        return nullptr;
    BaMatrixSetIdentity(m);
    m->type = type;
    m->flag4 = 0;
    return m;
}

// Returns 1 in every case; with a null matrix or after _baMatrixClose it does nothing.
int BaMatrixDestroy(BaMatrix* matrix) {
    if (matrix && matrixPool)
        BaPoolFree(matrixPool, matrix);
    return 1;
}

void BaMatrixSetIdentity(BaMatrix* matrix) {
    setNumbersIdentity(matrix);
    matrix->identity = 1;
    matrix->changed = 1;
}

BaVector* BaMatrixTransformPoint(BaVector* p, const BaMatrix* matrix) {
    *p = point(*p, *matrix);
    return p;
}

BaVector* BaMatrixTransformVector(BaVector* v, const BaMatrix* matrix) {
    *v = direction(*v, *matrix);
    return v;
}

// Applies a first, then b. All rows are computed before the first is written, so out may be a or
// b, which BaMatrixRotateCosSin relies on.
BaMatrix* BaMatrixMultiply(BaMatrix* out, const BaMatrix* a, const BaMatrix* b) {
    BaVector right = direction(a->right, *b);
    BaVector up = direction(a->up, *b);
    BaVector at = direction(a->at, *b);
    BaVector pos = point(a->pos, *b);
    out->right = right;
    out->up = up;
    out->at = at;
    out->pos = pos;
    return out;
}

// Transposes the rotation rows and turns the negated position through the result. This is the
// inverse only while the rows are unit length and perpendicular; a matrix with scale needs another
// method.
BaMatrix* BaMatrixInvert(BaMatrix* out, const BaMatrix* in) {
    BaMatrix t;
    t.right = {in->right.x, in->up.x, in->at.x};
    t.up = {in->right.y, in->up.y, in->at.y};
    t.at = {in->right.z, in->up.z, in->at.z};
    BaVector p = direction(in->pos, t);
    out->right = t.right;
    out->up = t.up;
    out->at = t.at;
    out->pos = {-p.x, -p.y, -p.z};
    return out;
}

// Rebuilds perpendicular unit rows, keeping the direction of one of them. Cross products in cyclic
// order make the result right-handed, so a mirrored input loses its mirroring. The position is
// kept, and out may be in.
BaMatrix* BaMatrixOrthoNormalise(BaMatrix* out, const BaMatrix* in) {
    BaVector pos = in->pos;
    float lr = BaVectorNormaliseLength(&out->right, &in->right);
    float lu = BaVectorNormaliseLength(&out->up, &in->up);
    float la = BaVectorNormaliseLength(&out->at, &in->at);
    out->pos = pos;

    // Rows in cyclic order; the kept row K and the second row S rebuild the
    // third as K x S, then S as third x K.
    BaVector* rows[3] = {&out->right, &out->up, &out->at};
    int kept;
    // A row of zero length must be the third one, rebuilt from the other two.
    if (!(lr > 0.0f)) {
        kept = 1; // up, at -> right
    } else if (!(lu > 0.0f)) {
        kept = 2; // at, right -> up
    } else if (!(la > 0.0f)) {
        kept = 0; // right, up -> at
    } else {
        // With three usable rows, the pair with the largest cosine is never taken as K and S, as
        // its cross product is the least reliable. If right and up lean together most, up is
        // rebuilt when right-at is worse than up-at, otherwise right; in the remaining cases at is
        // rebuilt.
        float dRU = std::fabs(dot(out->right, out->up));
        float dRA = std::fabs(dot(out->right, out->at));
        float dUA = std::fabs(dot(out->up, out->at));
        if (!(dRA > dUA))
            kept = !(dRU > dRA) ? 0 : 2;
        else
            kept = !(dRU > dUA) ? 0 : 1;
    }
    BaVector* k = rows[kept];
    BaVector* s = rows[(kept + 1) % 3];
    BaVector* third = rows[(kept + 2) % 3];
    BaVector c = cross(*k, *s);
    BaVectorNormalise(third, &c);
    // The third row is already perpendicular to K, so this cross product removes whatever part of
    // S lay along K.
    c = cross(*third, *k);
    BaVectorNormalise(s, &c);

    markChanged(out);
    return out;
}

BaMatrix* BaMatrixRotate(BaMatrix* matrix, const BaVector* axis, float angle, int combine) {
    BaVector unit;
    BaVectorNormalise(&unit, axis);
    return BaMatrixRotateCosSin(matrix, &unit, 1.0f - BaCosDegrees(angle), BaSinDegrees(angle),
                                combine);
}

BaMatrix* BaMatrixRotateCosSin(BaMatrix* matrix, const BaVector* unitAxis, float oneMinusCos,
                               float sin, int combine) {
    if (combine != baCOMBINEREPLACE && combine != baCOMBINEPRECONCAT &&
        combine != baCOMBINEPOSTCONCAT)
        return matrix;

    const float x = unitAxis->x, y = unitAxis->y, z = unitAxis->z;
    const float t = oneMinusCos, s = sin;
    BaMatrix r;
    // A quarter turn about z (t = 1, s = 1) gives right = (0, 1, 0) and up = (-1, 0, 0): x turns
    // towards y. The formulas hold only for a unit axis.
    r.right = {1.0f - (1.0f - x * x) * t, x * y * t + z * s, x * z * t - y * s};
    r.up = {x * y * t - z * s, 1.0f - (1.0f - y * y) * t, y * z * t + x * s};
    r.at = {x * z * t + y * s, y * z * t - x * s, 1.0f - (1.0f - z * z) * t};
    r.pos = {0.0f, 0.0f, 0.0f};

    if (combine == baCOMBINEREPLACE) {
        matrix->right = r.right;
        matrix->up = r.up;
        matrix->at = r.at;
        matrix->pos = r.pos;
    } else if (combine == baCOMBINEPRECONCAT) {
        // The rotation acts before the matrix, so pos stays put; post-concatenation below swings
        // pos around the origin too. Only the rows are copied back, because the other fields of r
        // were never set.
        BaMatrixMultiply(&r, &r, matrix);
        matrix->right = r.right;
        matrix->up = r.up;
        matrix->at = r.at;
        matrix->pos = r.pos;
    } else {
        BaMatrixMultiply(matrix, matrix, &r);
    }
    markChanged(matrix);
    return matrix;
}

BaMatrix* BaMatrixScale(BaMatrix* matrix, const BaVector* scale, int combine) {
    // Copied first, so the scale may be one of the matrix's own rows.
    const BaVector s = *scale;
    switch (combine) {
    case baCOMBINEREPLACE:
        matrix->right = {s.x, 0.0f, 0.0f};
        matrix->up = {0.0f, s.y, 0.0f};
        matrix->at = {0.0f, 0.0f, s.z};
        matrix->pos = {0.0f, 0.0f, 0.0f};
        break;
    case baCOMBINEPRECONCAT:
        // Scales along the matrix's own axes and leaves pos alone; post-concatenation scales the
        // outer x, y and z, pos included.
        matrix->right = scaled(matrix->right, s.x);
        matrix->up = scaled(matrix->up, s.y);
        matrix->at = scaled(matrix->at, s.z);
        break;
    case baCOMBINEPOSTCONCAT:
        for (BaVector* row : {&matrix->right, &matrix->up, &matrix->at, &matrix->pos}) {
            row->x *= s.x;
            row->y *= s.y;
            row->z *= s.z;
        }
        break;
    default:
        break;
    }
    markChanged(matrix);
    return matrix;
}

BaMatrix* BaMatrixTranslate(BaMatrix* matrix, const BaVector* translation, int combine) {
    const BaVector t = *translation;
    switch (combine) {
    case baCOMBINEREPLACE:
        setNumbersIdentity(matrix);
        matrix->pos = t;
        break;
    case baCOMBINEPRECONCAT:
        // Moves along the matrix's own axes: with right = (0, 1, 0), a translation of (2, 0, 0)
        // adds (0, 2, 0), where post-concatenation adds (2, 0, 0).
        matrix->pos = add(matrix->pos, direction(t, *matrix));
        break;
    case baCOMBINEPOSTCONCAT:
        matrix->pos = add(matrix->pos, t);
        break;
    default:
        break;
    }
    markChanged(matrix);
    return matrix;
}

// ---------------------------------------------------------------- random numbers

uint32_t BaRandomNext() {
    RandomState& s = randomState;
    // The sum wraps modulo 2^32 and replaces the oldest word, so each call, from whichever caller,
    // shifts the sequence for the others.
    uint32_t v = s.words[s.j] + s.words[s.i];
    s.words[s.i] = v;
    if (--s.i < 0)
        s.i = kRandomWords - 1;
    if (--s.j < 0)
        s.j = kRandomWords - 1;
    return v;
}

// Restarts the sequence the program begins with, making runs repeatable.
void BaRandomReset() {
    randomState = seededState();
}
