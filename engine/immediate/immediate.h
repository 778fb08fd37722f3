// Immediate-mode 3D drawing: single triangles whose colours, alpha, fog
// and texture coordinates the caller computes itself (sparks, particles,
// rain, water, shadows, name tags, overlays).
//
// A caller keeps its vertices as BaClipVertex records, transforms an array
// of points into the pipeline's clip space with BaVertexArrayTransform
// (camera position, clip code, and the screen fields when the code is 0),
// writes each vertex's colour word, specular word (its fog byte at least:
// 255 for no fog) and, with a texture set, u and v, and draws triangles of
// three records with BaTriangleRender. Triangles wholly outside one plane
// are dropped, triangles inside go to the device as they are, the others
// are clipped: the clipper interpolates every colour byte and u, v for the
// vertices it makes, so values left in a record from an earlier use reach
// the screen.
//
// Clip space and depth are the pipeline's: the matrix maps points into
// the space where near <= z <= far, 0 <= x <= z and 0 <= y <= z, and the
// current view settings (BaPipelineGetViewSettings) give near, far, the
// viewport and the depth constants. Nothing is lit, and the device's render
// states are those the caller has set.
//
// The clipper works in static storage (a pool of new vertices restarted at
// every call): main thread only, between the begin and end of a camera
// update, not re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/maths/maths.h"
#include "engine/pipeline/pipeline.h"

// One vertex of immediate-mode drawing, owned by the caller.
struct BaClipVertex {
    float x, y, z;        // camera (clip) space, written by the transform
    BaClipCode code;      // written by the transform; BaClipCodeBits
    BaScreenVertex screen;  // x, y, depth, rhw by the transform (code 0) or
                            // the clipper; colour, specular, u, v by the caller
};
static_assert(sizeof(BaClipVertex) == 48, "BaClipVertex is 48 bytes");
static_assert(offsetof(BaClipVertex, code) == 12 && offsetof(BaClipVertex, screen) == 16,
              "BaClipVertex field offsets");

// What the clipper's static storage holds: new vertices per call, and the
// vertex pointers of all passes of one polygon.
constexpr int32_t baIMMEDIATEPOOLSIZE = 40;
constexpr int32_t baIMMEDIATEWORKLIST = 80;
// The longest polygon the clipper takes or makes. A triangle cut once by
// each plane has 9 vertices; rounding can make a sliver's vertices
// alternate around a plane, and a polygon that would outgrow this is
// dropped.
constexpr int32_t baIMMEDIATEMAXPOLYGON = 16;

// For each of `count` points (three floats each), first to last: the
// camera position p x matrix (right, up, at, position: row vectors), the
// clip code (16 when z < near, else 32 when z > far; 8 when y > z, 2 when
// x > z, 4 when y < 0, 1 when x < 0, a negative zero not below 0), and when
// the code is 0 the reciprocal depth r = 1 / z, screen x = x r width,
// screen y = y r height and depth = r x depth scale + depth offset.
// Colour, specular, u and v are not touched. Nothing for null arguments or
// a count below 1.
void BaVertexArrayTransform(BaClipVertex* vertices, const float* positions, int32_t count,
                            const BaMatrix* matrix);

// One triangle: nothing when all three codes share a bit; drawn as it is
// (the device receives a, c, b) when all three codes are 0; else clipped
// with BaPolygonClip. Nothing for a null vertex.
void BaTriangleRender(BaClipVertex* a, BaClipVertex* b, BaClipVertex* c);

// Clips the polygon of `count` vertices (3 to baIMMEDIATEMAXPOLYGON)
// against the planes whose bits are in `codes` (the OR of the vertices'
// codes) and draws it as a fan that keeps its winding: for k from n - 1
// down to 2 the triangle (P[0], P[k-1], P[k]) through
// BaPipelineDrawScreenTriangle, so the device receives P[0], P[k], P[k-1].
// New vertices come from the static pool and get their screen position on
// the edge of the view they lie on exactly (x 0 or the viewport width,
// y 0 or the viewport height, depth 0 on the near plane, 0.9999 on the
// far plane). The vertices' codes are not reset. Nothing for bad
// arguments, or when the polygon clips away or would outgrow the storage.
void BaPolygonClip(BaClipVertex** vertices, int32_t count, uint32_t codes);
