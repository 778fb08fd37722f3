/*
 * Steps velocities and matrices by the frame time and reduces collision triangles to one push
 * direction and distance. The force and torque helpers only change a velocity; ZrMatrixIntegrate
 * or ZrMatrixTranslate then applies a velocity to a matrix, so both halves of a step must see the
 * same fFrameTime. The wheel contact cuts each triangle with the wheel's plane through
 * ZrSegmentPlaneCrossing and uses ZrTriangleClosestPoint for a triangle lying in that plane. The
 * sphere probe runs its own world query instead of taking hits from the caller. Outputs of the
 * contact queries are written only when they return 1, apart from the hit points.
 */
#include "race/physics/motion.h"

#include <cmath>

#include "race/app/globals.h"
#include "race/bike/bike_seams.h"

namespace {

BaVector add(const BaVector& a, const BaVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
BaVector sub(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector scale(const BaVector& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The two coordinates kept when the normal's dominant axis is dropped.
struct Plane2D {
    int u, v;
};

float coord(const BaVector& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

// Dropping the largest component of the normal keeps the projected triangle from collapsing to a
// line. The projection may mirror the winding, so callers must compare signs with the projected
// triangle's own orientation.
Plane2D dropDominant(const BaVector& n) {
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (az > ay) {
        if (az > ax) return {0, 1};  // z dominant: keep x, y
        return {1, 2};               // x dominant: keep y, z
    }
    if (ay > ax) return {0, 2};  // y dominant: keep x, z
    return {1, 2};               // x dominant
}

}  // namespace

void ZrMotionInit(ZrMotion* motion, float mass) {
    motion->velocity = {0.0f, 0.0f, 0.0f};
    motion->mass = mass;
    // The mass must not be zero, or the inverse is infinite and the first force leaves a velocity
    // that is not finite.
    motion->invMass = 1.0f / mass;
}

void ZrMotionApplyForce(ZrMotion* motion, const BaVector* force) {
    const float k = motion->invMass * _zrgGGlobals.fFrameTime;
    motion->velocity = add(motion->velocity, scale(*force, k));
}

void ZrMotionApplyTorque(ZrMotion* motion, const BaVector* arm, const BaVector* force) {
    // The mass serves as the inertia here, so a ZrMotion fed with torques holds a spin in its
    // velocity. Mass 2 and a 0.5 s step give k = 0.25, and a torque of 4 adds 1.
    const float k = motion->invMass * _zrgGGlobals.fFrameTime;
    motion->velocity = add(motion->velocity, scale(cross(*arm, *force), k));
}

void ZrMatrixIntegrate(BaMatrix* matrix, const BaVector* angular, const BaVector* velocity) {
    const float dt = _zrgGGlobals.fFrameTime;
    // Worked out before the rotation and stored after it, because the post-concatenated rotation
    // also swings pos about the world origin.
    const BaVector position = add(matrix->pos, scale(*velocity, dt));
    // Radians per second become degrees for this step: pi over 0.5 s gives 90. At zero the vector
    // has no direction to serve as an axis, so the rotation is skipped.
    const float angle = BaVectorLength(angular) * 57.295784f * dt;
    if (angle != 0.0f) BaMatrixRotate(matrix, angular, angle, baCOMBINEPOSTCONCAT);
    matrix->pos = position;
}

void ZrMatrixTranslate(BaMatrix* matrix, const BaVector* velocity) {
    matrix->pos = add(matrix->pos, scale(*velocity, _zrgGGlobals.fFrameTime));
}

// The power makes the steps multiply up to the same result at any frame rate: with factor 0.1, ten
// steps of 0.1 s each scale by about 0.794 and together by 0.1.
void ZrVectorDamp(BaVector* vector, float factor) {
    *vector = scale(*vector, std::pow(factor, _zrgGGlobals.fFrameTime));
}

int ZrSegmentPlaneCrossing(BaVector* out, const BaVector* a, const BaVector* b, const BaVector* n, float d) {
    const float da = dot(*n, *a), db = dot(*n, *b);
    // A segment parallel to the plane, even one lying in it, counts as no crossing; this also
    // keeps the division below from a zero divisor.
    if (da == db) return 0;
    if (db < da) {
        if (!(da >= d && db <= d)) return 0;
    } else {
        if (!(da <= d && db >= d)) return 0;
    }
    *out = add(*a, scale(sub(*b, *a), (d - da) / (db - da)));
    return 1;
}

float ZrTriangleClosestPoint(const BaVector* a, const BaVector* b, const BaVector* c, const BaVector* normal,
                             BaVector* point) {
    const BaVector& n = *normal;
    const BaVector p0 = *point;
    // The signed distance to the plane along n, which must be of unit length for the projection
    // and for the k * k result.
    const float k = dot(n, *a) - dot(n, *point);
    BaVector p = add(*point, scale(n, k));

    const Plane2D axes = dropDominant(n);
    auto U = [&](const BaVector& q) { return coord(q, axes.u); };
    auto V = [&](const BaVector& q) { return coord(q, axes.v); };
    // Twice the signed area of the projected triangle. Each edge test below has the same form with
    // the point in place of the third vertex, so a sign opposite to o means outside.
    const float o = (U(*c) - U(*a)) * (V(*b) - V(*a)) - (U(*b) - U(*a)) * (V(*c) - V(*a));

    const BaVector* edges[3][2] = {{a, b}, {b, c}, {c, a}};
    int first = -1;
    bool moved = false;
    for (int i = 0; i < 3; ++i) {
        const BaVector& s0 = *edges[i][0];
        const BaVector& e0 = *edges[i][1];
        const float s = (V(e0) - V(s0)) * (U(p) - U(s0)) - (U(e0) - U(s0)) * (V(p) - V(s0));
        const bool outside = (s < 0.0f && o > 0.0f) || (s > 0.0f && o < 0.0f);
        if (!outside) continue;
        if (first < 0) {
            // m lies in the triangle's plane at right angles to the edge, so the move slides p
            // straight onto the edge's line. Later edges test the moved point: for (0,0,0),
            // (4,0,0), (0,0,4), the point (9,0,-1) goes to (9,0,0), fails the second edge and ends
            // on the shared vertex (4,0,0).
            const BaVector m = cross(sub(e0, s0), n);
            const float mm = dot(m, m);
            if (!(mm > 0.0f)) continue;  // a degenerate edge has no line to move to
            const float t = (dot(m, s0) - dot(m, p)) / mm;
            p = add(p, scale(m, t));
            first = i;
            moved = true;
        } else {
            // The vertex this edge shares with the first outside edge.
            const BaVector* shared = (edges[i][0] == edges[first][0] || edges[i][0] == edges[first][1])
                                         ? edges[i][0]
                                         : edges[i][1];
            p = *shared;
            break;
        }
    }
    *point = p;
    if (!moved) return k * k;
    const BaVector d = sub(p, p0);
    return dot(d, d);
}

int ZrWheelTriangleContact(float* push, BaVector* normal, BaCollisionHit* hits, int32_t count,
                           const BaVector* centre, float radius, const BaVector* w) {
    if (count > zrWHEELMAXHITS) count = zrWHEELMAXHITS;
    const BaVector& c = *centre;
    const float r2 = radius * radius;
    BaVector N = {0.0f, 0.0f, 0.0f};
    uint32_t bits = 0;
    const float dw = dot(*w, c);
    for (int32_t i = 0; i < count; ++i) {
        BaCollisionHit& hit = hits[i];
        // With count capped at 32 the shift stays within 0 to 31. The second loop must use the
        // same mapping.
        const uint32_t bit = 1u << (count - 1 - i);
        if (!(ZrBikeSeamsGet()->SurfaceFlags(&hit) & 0x01)) continue;
        if (!hit.vertices[0] || !hit.vertices[1] || !hit.vertices[2]) continue;
        const BaVector* v[3] = {hit.vertices[0], hit.vertices[1], hit.vertices[2]};
        BaVector crossing[2];
        int found = 0;
        for (int e = 0; e < 3 && found < 2; ++e) {
            if (ZrSegmentPlaneCrossing(&crossing[found], v[e], v[(e + 1) % 3], w, dw)) ++found;
        }
        BaVector q;
        bool contact = false;
        if (found == 2) {
            const BaVector e = sub(crossing[1], crossing[0]);
            // t is left undivided and compared with the squared chord length ee: 12 against 16
            // means 0.75 of the way. A chord of zero length has t = 0 and takes the first branch,
            // so it never reaches the division.
            const float t = dot(sub(c, crossing[0]), e);
            const float ee = dot(e, e);
            if (t <= 0.0f)
                q = crossing[0];
            else if (ee <= t)
                q = crossing[1];
            else
                q = add(crossing[0], scale(e, t / ee));
            const BaVector g = sub(c, q);
            contact = dot(g, g) <= r2;
        } else if (std::fabs(dot(hit.normal, *w) - 1.0f) < 0.001f &&
                   std::fabs(dot(*w, *v[0]) - dw) < std::fabs(dw * 0.001f)) {
            // The triangle lies in the wheel's plane, so the search starts from the centre itself.
            // The result is a squared distance, hence the comparison with r2.
            q = c;
            contact = ZrTriangleClosestPoint(v[0], v[1], v[2], &hit.normal, &q) <= r2;
        } else {
            continue;
        }
        hit.point = q;
        if (contact) {
            N = add(N, hit.normal);
            bits |= bit;
        }
    }
    // Catches both no contact and normals that cancel out exactly, which leave no direction to
    // push in.
    if (N.x == 0.0f && N.y == 0.0f && N.z == 0.0f) return 0;
    if (dot(N, N) != 1.0f) BaVectorNormalise(&N, &N);
    *normal = N;
    float s = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        if (!(bits & (1u << (count - 1 - i)))) continue;
        const BaVector g = sub(hits[i].point, c);
        // Solves for the shift along N that puts the contact at exactly the radius from the
        // centre. Radius 0.5 with the centre 0.25 above the ground gives k = -0.25, rest = 0.25
        // and a push of 0.25. The clamp absorbs a slightly negative rest from rounding, and the
        // largest shift wins.
        const float k = dot(N, g);
        const float rest = r2 - dot(g, g) + k * k;
        const float si = k + std::sqrt(rest > 0.0f ? rest : 0.0f);
        if (si > s) s = si;
    }
    *push = s;
    return 1;
}

int ZrWorldProbeSphere(const BaVector* centre, float radius, float* depth, BaVector* normal) {
    BaWorld* world = ZrBikeSeamsGet()->TrackWorld();
    if (!world) return 0;
    BaCollisionHit hits[zrPROBEMAXHITS];
    const int32_t count = BaWorldIntersectSphere(world, centre, radius, zrPROBEMAXHITS, hits);
    if (count <= 0) return 0;
    BaVector N = {0.0f, 0.0f, 0.0f};
    int kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const BaVector* a = hits[i].vertices[0] ? hits[i].vertices[0] : &hits[i].point;
        // Keeps triangles whose front side faces the centre; one passing exactly through the
        // centre is kept too.
        if (dot(sub(*centre, *a), hits[i].normal) >= 0.0f) {
            N = add(N, hits[i].normal);
            ++kept;
        }
    }
    if (kept == 0 || (N.x == 0.0f && N.y == 0.0f && N.z == 0.0f)) return 0;
    if (kept > 1) BaVectorNormalise(&N, &N);
    *normal = N;
    if (depth) {
        BaLine line;
        line.start = *centre;
        // The line runs from the centre to the sphere's surface against N. BaLineSet must come
        // before the triangle tests and the fraction read. A fraction of 0.75 with radius 0.4
        // gives depth 0.1; without a crossing the depth is 0 though the probe still returns 1.
        line.end = sub(*centre, scale(N, radius));
        BaLineSet(&line);
        bool crossed = false;
        for (int32_t i = 0; i < count; ++i) {
            if (!hits[i].vertices[0] || !hits[i].vertices[1] || !hits[i].vertices[2]) continue;
            if (BaLineIntersectTriangle(&hits[i].normal, hits[i].vertices[0], hits[i].vertices[1],
                                        hits[i].vertices[2]))
                crossed = true;
        }
        *depth = crossed ? (1.0f - BaLineGetFraction()) * radius : 0.0f;
    }
    return 1;
}
