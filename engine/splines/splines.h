// Engine splines and paths.
//
// A spline is a uniform cubic B-spline through a list of points: open (from
// the first point to the last) or closed (a loop). Its control points are
// solved once when it is made; positions and directions then come from
// precomputed basis tables, four lookups per weight.
//
// A path moves something along a spline over time: keys give, for
// increasing times, the spline parameter and a rotation (a quaternion),
// plus any number of extra per-key channels for the path's owner.
//
// Both are read from and written to chunk files: a spln chunk holds a
// spline's name, kind and points; a path chunk holds its spline as an
// embedded spln chunk, then the keys.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"
#include "engine/streams/streams.h"

// ---------------------------------------------------------------- limits

constexpr uint32_t baSPLINENAMESIZE = 32;  // name field of a spln body
constexpr int32_t baSPLINEMINPOINTS = 4;
// Most points a spline may have; a spln chunk claiming more is refused.
constexpr int32_t baSPLINEMAXPOINTS = 65536;
// Longest path body read (the embedded spline included); longer ones are
// refused before anything is allocated.
constexpr uint32_t baPATHBODYLIMIT = 1u << 24;

// The record at the start of a spln body: name, point count, kind.
constexpr uint32_t baSPLINERECORDSIZE = 40;

// ---------------------------------------------------------------- splines

enum BaSplineKind {
    baSPLINEOPEN = 1,
    baSPLINECLOSED = 2,
};

// How BaSplineEvaluate takes its parameter.
enum BaSplineMode {
    baSPLINELINEAR = 10,  // as given
    baSPLINEEASED = 11,   // slow at both ends, fast in the middle
};

struct BaSpline {
    uint8_t type;  // baOBJECTSPLINE
    uint8_t reserved[3];
    int32_t controlCount;  // n + 2 (open) or n + 3 (closed) for n points
    int32_t kind;          // BaSplineKind
    uint32_t reserved2;    // 0
    BaVector* points;      // the n points given, kept for writing
    char name[baSPLINENAMESIZE + 1];  // always terminated; empty at creation
    BaVector* control;     // C0 .. C(controlCount - 1)
};

// Builds the basis tables and registers the spln read, write and size
// handlers. 0 when memory runs out or a handler cannot be registered;
// nothing is kept then.
int BaSplineOpen();
// Frees the tables and unregisters the spln handlers; 1.
int BaSplineClose();

// A spline (one block from the memory table) whose curve passes through the
// points, solved exactly for any count. Null when the module is not open,
// the points are missing, n < 4 or n > baSPLINEMAXPOINTS, the kind is
// neither open nor closed, or memory runs out.
BaSpline* BaSplineCreate(int32_t pointCount, int32_t kind, const BaVector* points);

// Releases a spline made by BaSplineCreate or the spln reader; 1, 0 for
// null. Paths that use it must be gone or own it (see BaPath).
int BaSplineDestroy(BaSpline* spline);

// n: the number of points the spline was made through; 0 for null or a
// spline of another kind.
int32_t BaSplineGetNumPoints(const BaSpline* spline);

// The point at u: an open spline runs from its first point (u = 0) to its
// last (u = 1) and is mirrored and repeated outside (|u|, then the fraction
// above 1); a closed spline repeats every 1, passing through point i at
// u = i / n. The eased mode maps u to 2u^2 below one half and to
// 1 - 2(1 - u)^2 above before evaluating. With a direction, the unit
// tangent there (the derivative's direction; (0, 1, 0) where it is zero).
// The point, or null for another mode, a null spline or point, or when the
// module is not open.
BaVector* BaSplineEvaluate(const BaSpline* spline, int32_t mode, float u, BaVector* point, BaVector* direction);

// ---------------------------------------------------------------- paths

struct BaQuaternion {
    float x, y, z, w;
};

struct BaPath {
    uint8_t type;        // baOBJECTPATH
    uint8_t ownsSpline;  // 1: BaPathDestroy releases the spline too (paths read from a file)
    uint8_t reserved[2];
    BaSpline* spline;
    uint32_t keyCount;      // k, at least 2
    float* times;           // k, strictly increasing
    float* parameters;      // k spline parameters
    BaQuaternion* rotations;  // k
    uint32_t channelCount;  // c
    float** channels;       // c arrays of k values; null when c is 0
    float startTime;        // loop of a closed path: [startTime, endTime]
    float endTime;
};

// A path over the spline with arrays for k keys and c channels (their
// contents not set), start time 1.0e7 and end time -1.0e7. The spline stays
// its caller's. Null for a null spline, fewer than 2 keys, or when memory
// runs out.
BaPath* BaPathCreate(BaSpline* spline, uint32_t keyCount, uint32_t channelCount);

// Frees the path's arrays and the path, and its spline when the path owns
// it; 1, 0 for null.
int BaPathDestroy(BaPath* path);

// The spline parameter at time t, and when q is given the rotation there.
// On a closed spline t is first wrapped into the loop [start, end] (when end
// is after start). Before the first key a path of three keys or more holds
// its first key; otherwise the nearest interval is followed on, also past
// the last key. Parameters and rotations are interpolated linearly, the
// rotation component by component (not normalised). 0 for a null path.
float BaPathGetParameter(const BaPath* path, float t, BaQuaternion* q);

// The spline point (linear mode) at the parameter of time t; the point, or
// null when it cannot be evaluated.
BaVector* BaPathGetPosition(BaVector* point, const BaPath* path, float t);

// The position at time t as the matrix's position and the rotation there as
// its right, up and at rows; the rotation is normalised, so the rows stay
// unit length between keys (a zero rotation gives no turn). The flag bytes
// are not touched. The matrix, or null.
BaMatrix* BaPathGetMatrix(const BaPath* path, float t, BaMatrix* matrix);

// Register / unregister the path read, write and size handlers. Open gives
// 0 when a handler cannot be registered (nothing stays registered then).
int BaPathOpen();
int BaPathClose();

// ---------------------------------------------------------------- chunks
//
// Objects of the handlers:
//   spln  read: object = BaSpline** receiving a new spline (null on failure).
//         write/size: object = the spline.
//   path  read: object = BaPath** receiving a new path, which owns the
//               spline read with it (null on failure).
//         write/size: object = the path.
// Readers refuse a body shorter than what its counts need, counts beyond
// the limits above, paths of fewer than 2 keys or with times that do not
// strictly increase, and closed paths whose end time is not after their
// start time. Surplus bytes at the end of a body are skipped.
int _baSplineChunkRead(void* stream, uint32_t type, void* object, uint32_t flags);
int _baSplineChunkWrite(void* stream, uint32_t type, void* object, uint32_t flags);
int _baSplineChunkSize(void* size, uint32_t type, void* object, uint32_t flags);
int _baPathChunkRead(void* stream, uint32_t type, void* object, uint32_t flags);
int _baPathChunkWrite(void* stream, uint32_t type, void* object, uint32_t flags);
int _baPathChunkSize(void* size, uint32_t type, void* object, uint32_t flags);

// Shared by the two readers and writers. The body reader takes the body
// length (its word already read) and reads exactly that many bytes; the
// size is that of the whole spln chunk (0 for a spline that can't be
// written).
int _baSplineReadBody(BaStream* stream, uint32_t length, BaSpline** spline);
int _baSplineWriteChunk(BaStream* stream, const BaSpline* spline);
uint32_t _baSplineChunkBytes(const BaSpline* spline);
