// Engine collision queries: which world polygon a segment meets first,
// which world polygons a sphere touches, which atomics overlap an atomic,
// and which atomic a line of sight meets first.
//
// The polygon queries descend the world's split planes and then each
// sector's collision tree: an implicit binary tree of 3-byte nodes (node n
// at byte 3n, node 1 the root, children 2n below and 2n + 1 above, fewer
// than baWORLDCOLLISIONTREENODES nodes):
//   leaf   byte 0 bit 7 clear: polygon count (0-127); byte 2: first polygon
//   split  byte 0 bit 7 set, bits 5-6 the axis (0 x, 1 y, 2 z), bits 0-4 the
//          count of the node's own polygons (those the split cuts); byte 1:
//          the sector vertex whose coordinate on the axis is the split
//          value; byte 2: the first of the node's own polygons
// A node covers the consecutive polygons first .. first + count - 1.
//
// Coordinates are relative to the world's origin. A sphere reaching below
// the origin finds nothing. Every index read from a world is checked
// against the sector it belongs to, so a damaged world gives fewer hits,
// never a read outside its arrays.
//
// The current line, the sphere query and the counters are process-wide:
// main thread only, and queries of one kind don't nest. No query
// allocates.
#pragma once

#include <cstdint>

#include "engine/atomics/atomics.h"
#include "engine/maths/maths.h"
#include "engine/worlds/worlds.h"

// A polygon found by a line or sphere query. The point is the polygon's
// first vertex (a point of its plane), not the crossing point: a line
// query gives the crossing as a fraction along the segment.
struct BaCollisionHit {
    BaVector normal;          // unit normal, (P1 - P0) x (P2 - P0) normalised
    BaVector point;           // P0
    BaWorldSector* sector;    // the sector holding the polygon
    int32_t polygon;          // its index in the sector
    BaVector* vertices[3];    // P0, P1, P2 in the sector's vertex array
};

// A segment from start to end.
struct BaLine {
    BaVector start;
    BaVector end;
};

// Pending nodes that the walks of a collision tree keep.
constexpr int32_t baCOLLISIONTREESTACK = 15;
// Sectors one sphere query tests at most.
constexpr int32_t baCOLLISIONMAXSECTORS = 27;

// ---------------------------------------------------------------- current line

// Makes the segment the current line with nothing hit yet (fraction 1.0)
// and the internal hit record. 0 for null.
int BaLineSet(const BaLine* line);
// Tests the triangle P0, P1, P2 with the normal against the current line,
// from either face. 1 when it is crossed nearer than the current fraction:
// the fraction becomes the crossing's and the current record takes the
// normal and P0. A crossing at the current fraction doesn't count, nor a
// line that only ends on the triangle's plane.
int BaLineIntersectTriangle(const BaVector* normal, const BaVector* p0, const BaVector* p1, const BaVector* p2);
// The current line's fraction: 1.0 while nothing was crossed.
float BaLineGetFraction();

// ---------------------------------------------------------------- world queries

// The nearest polygon the segment crosses in the first sector along it
// that holds a crossed polygon (sectors farther along are not tested).
// Sets the current line. 0 when nothing is crossed; else 1, the record
// (when given) filled and the fraction (when given) written. Of polygons
// crossed at the same fraction the first tested is kept.
int BaWorldIntersectLine(BaWorld* world, const BaVector* start, const BaVector* end, BaCollisionHit* hit,
                         float* fraction);

// The polygons that the sphere touches from their front, at most maxHits
// of them, in the first baCOLLISIONMAXSECTORS sectors that the sphere's box
// reaches; the records are written from hits[0] on. The number written
// (0 for a sphere whose box reaches below the origin).
int32_t BaWorldIntersectSphere(BaWorld* world, const BaVector* centre, float radius, int32_t maxHits,
                               BaCollisionHit* hits);

// (atomic, other atomic, distance between their frames) -> 0 to end the
// walk.
typedef int (*BaAtomicOverlapCallback)(BaAtomic* atomic, BaAtomic* other, float distance);
// Calls the callback once for every collision atomic sharing a sector with
// the atomic whose bounding sphere overlaps the atomic's (the sum of the
// radii above the distance of the frame positions). The callback may move,
// link and unlink atomics, the atomic's own links too, but must not destroy
// the atomic. 1 when at least one overlapping atomic was found, else 0.
int BaAtomicForAllOverlaps(BaAtomic* atomic, BaAtomicOverlapCallback callback);

// The collision atomic whose bounding sphere the line of sight meets
// first: the sectors are taken in order along the segment, and the first
// that holds an atomic ahead of the start on the line (or one whose sphere
// holds the start) gives the atomic nearest along the line. Advances the
// frame counter, whose value marks the atomics tested. Null when none.
BaAtomic* BaWorldFindAtomicOnLine(BaWorld* world, const BaLine* line);
