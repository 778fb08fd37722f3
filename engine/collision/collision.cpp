// Collision queries: segments and spheres against the polygons of a world,
// bounding spheres of atomics against each other and against a line of
// sight.
//
// Most coordinate comparisons look at the sign bits of differences, so a
// coordinate equal to a split value goes to the side above it.

#include "engine/collision/collision.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// ---------------------------------------------------------------- vectors

inline BaVector sub(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline BaVector add(const BaVector& a, const BaVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline BaVector scaled(const BaVector& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
inline float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The coordinate on axis 0 (x), 1 (y) or 2 (z).
inline float component(const BaVector& v, int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

inline bool negative(float f) { return std::signbit(f); }

// The point a fraction d1 / (d1 - d2) of the way from a to b: where the
// segment meets a plane that a lies d1 and b lies d2 beyond.
inline BaVector crossing(const BaVector& a, const BaVector& b, float d1, float d2) {
    return add(a, scaled(sub(b, a), d1 / (d1 - d2)));
}

// The unit normal of a polygon: (P1 - P0) x (P2 - P0), normalised.
inline BaVector polygonNormal(const BaVector& p0, const BaVector& p1, const BaVector& p2) {
    BaVector n = cross(sub(p1, p0), sub(p2, p0));
    BaVectorNormalise(&n, &n);
    return n;
}

// ---------------------------------------------------------------- sector data

// Calls test(index, p0, p1, p2) for the polygons first .. first + count - 1
// of the sector, skipping those past the sector's polygon array and those
// naming a vertex the sector doesn't have. Stops when test returns false;
// false then.
template <typename Test>
bool forPolygons(BaWorldSector* sector, int32_t first, int32_t count, Test&& test) {
    if (!sector->polygons || !sector->vertices) return true;
    const int32_t end = first + count < sector->numPolygons ? first + count : sector->numPolygons;
    const int32_t numVertices = sector->numVertices;
    for (int32_t i = first; i < end; ++i) {
        const BaWorldPolygon& polygon = sector->polygons[i];
        if (polygon.vertices[0] >= numVertices || polygon.vertices[1] >= numVertices ||
            polygon.vertices[2] >= numVertices)
            continue;
        if (!test(i, &sector->vertices[polygon.vertices[0]].position, &sector->vertices[polygon.vertices[1]].position,
                  &sector->vertices[polygon.vertices[2]].position))
            return false;
    }
    return true;
}

// A node of a sector's collision tree.
struct TreeNode {
    bool split;
    int32_t axis;   // split nodes: 0 x, 1 y, 2 z; -1 when the node can't be split
    float value;    // split nodes with an axis: the split coordinate
    int32_t first;  // the node's polygons
    int32_t count;
};

constexpr uint8_t kTreeSplit = 0x80;
constexpr int32_t kTreeNodes = int32_t(baWORLDCOLLISIONTREENODES);

// Reads node n (below kTreeNodes) of the sector's tree. A split
// node whose axis bits are 3, whose vertex the sector doesn't have, or
// whose children would lie past the tree's last node gets no axis: only
// its own polygons are tested.
TreeNode readNode(const BaWorldSector* sector, int32_t n) {
    const uint8_t* bytes = sector->collisionTree + 3 * n;
    TreeNode node{};
    node.first = bytes[2];
    if (!(bytes[0] & kTreeSplit)) {
        node.count = bytes[0] & 0x7F;
        node.axis = -1;
        return node;
    }
    node.split = true;
    node.count = bytes[0] & 0x1F;
    node.axis = (bytes[0] >> 5) & 3;
    const int32_t vertex = bytes[1];
    if (node.axis == 3 || 2 * n >= kTreeNodes || !sector->vertices || vertex >= sector->numVertices) {
        node.axis = -1;
        return node;
    }
    node.value = component(sector->vertices[vertex].position, node.axis);
    return node;
}

// ---------------------------------------------------------------- tree walks

// The pending sides of a walk down the split planes with a segment.
struct PendingSide {
    BaWorldNode* node;
    BaVector a, b;
    int32_t planes;  // planes above the node
};

// Walks the sectors that the segment [s, e] passes through in order along
// it: at a plane both sides when the segment crosses it, the side of s
// first, each with its part of the segment. visit(sector, a, b) returns
// true to stop the walk.
template <typename Visit>
void forSectorsAlongSegment(BaWorld* world, const BaVector& s, const BaVector& e, Visit&& visit) {
    PendingSide pending[baWORLDWALKSTACK];
    int32_t count = 0;
    BaWorldNode* node = world->root;
    BaVector a = s, b = e;
    int32_t planes = 0;
    for (;;) {
        if (node && BaWorldNodeIsSector(node)) {
            if (visit(BaWorldNodeSector(node), a, b)) return;
            node = nullptr;
        } else if (node && planes < baWORLDWALKSTACK) {  // no sound tree goes deeper
            BaPlaneNode* plane = BaWorldNodePlane(node);
            const float d1 = BaWorldAxisValue(a, plane->node.type) - plane->value;
            const float d2 = BaWorldAxisValue(b, plane->node.type) - plane->value;
            ++planes;
            if (!negative(d1) && !negative(d2)) {
                node = plane->above;
            } else if (negative(d1) && negative(d2)) {
                node = plane->below;
            } else {
                const BaVector m = crossing(a, b, d1, d2);
                BaWorldNode* nearSide = negative(d1) ? plane->below : plane->above;
                BaWorldNode* farSide = negative(d1) ? plane->above : plane->below;
                if (count < baWORLDWALKSTACK) pending[count++] = {farSide, m, b, planes};
                node = nearSide;
                b = m;
            }
        } else {
            node = nullptr;
        }
        if (node) continue;
        if (count == 0) return;
        const PendingSide& next = pending[--count];
        node = next.node;
        a = next.a;
        b = next.b;
        planes = next.planes;
    }
}

// ---------------------------------------------------------------- current line

struct LineState {
    BaVector start;
    BaVector delta;   // end - start
    float fraction;   // of the nearest crossing so far; 1.0 for none
};

LineState sLine{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f};
BaCollisionHit sLineHit{};  // the current line's record

void lineSet(const BaVector& start, const BaVector& end) {
    sLine.start = start;
    sLine.delta = sub(end, start);
    sLine.fraction = 1.0f;
}

// The current line against one triangle, from either face.
bool lineCrosses(const BaVector& n, const BaVector& p0, const BaVector& p1, const BaVector& p2) {
    const float den = dot(n, sLine.delta);
    if (std::bit_cast<uint32_t>(den) == 0) return false;  // parallel to the plane
    const float num = dot(n, sub(p0, sLine.start));
    // The crossing f = num / den must lie after the start and before the
    // nearest crossing so far, compared without dividing.
    const float reach = sLine.fraction * den;
    if (!negative(den)) {
        if (!(std::bit_cast<int32_t>(num) > 0 && reach > num)) return false;
    } else {
        if (!(negative(num) && reach < num)) return false;
    }
    const float f = num / den;
    const BaVector h = add(sLine.start, scaled(sLine.delta, f));

    // Inside test in the plane of the two coordinates that the normal's
    // largest component leaves, taken in cyclic order after the dropped one.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    int32_t dropped;
    if (!(ax > ay))
        dropped = ay > az ? 1 : 2;
    else
        dropped = ax > az ? 0 : 2;
    const int32_t u = (dropped + 1) % 3, v = (dropped + 2) % 3;
    const float hu = component(h, u), hv = component(h, v);
    auto side = [&](const BaVector& from, const BaVector& to) {
        const float fu = component(from, u), fv = component(from, v);
        return (component(to, u) - fu) * (hv - fv) - (component(to, v) - fv) * (hu - fu);
    };
    const bool s0 = negative(side(p0, p1));
    const bool s1 = negative(side(p1, p2));
    const bool s2 = negative(side(p2, p0));
    if (s0 != s1 || s2 != s1) return false;

    sLine.fraction = f;
    sLineHit.normal = n;
    sLineHit.point = p0;
    return true;
}

// Tests the sector's polygons first .. first + count - 1 against the
// whole current line.
void lineTestPolygons(BaWorldSector* sector, int32_t first, int32_t count) {
    forPolygons(sector, first, count, [&](int32_t index, BaVector* p0, BaVector* p1, BaVector* p2) {
        if (lineCrosses(polygonNormal(*p0, *p1, *p2), *p0, *p1, *p2)) {
            sLineHit.sector = sector;
            sLineHit.polygon = index;
            sLineHit.vertices[0] = p0;
            sLineHit.vertices[1] = p1;
            sLineHit.vertices[2] = p2;
        }
        return true;
    });
}

struct PendingNode {
    int32_t node;
    BaVector a, b;
};

// Walks the sector's collision tree with the part [a, b] of the current
// line: the near child of a split first, the far one later with its part
// of the segment; every node reached has its polygons tested.
void lineTestTree(BaWorldSector* sector, BaVector a, BaVector b) {
    PendingNode pending[baCOLLISIONTREESTACK];
    int32_t count = 0;
    int32_t n = 1;
    for (;;) {
        const TreeNode node = readNode(sector, n);
        int32_t next = 0;
        if (node.axis >= 0) {
            const float d1 = component(a, node.axis) - node.value;
            const float d2 = component(b, node.axis) - node.value;
            if (!negative(d1) && !negative(d2)) {
                next = 2 * n + 1;
            } else if (negative(d1) && negative(d2)) {
                next = 2 * n;
            } else {
                const BaVector m = crossing(a, b, d1, d2);
                next = negative(d1) ? 2 * n : 2 * n + 1;
                if (count < baCOLLISIONTREESTACK) pending[count++] = {negative(d1) ? 2 * n + 1 : 2 * n, m, b};
                b = m;
            }
        }
        lineTestPolygons(sector, node.first, node.count);
        if (next) {
            n = next;
            continue;
        }
        if (count == 0) return;
        const PendingNode& side = pending[--count];
        n = side.node;
        a = side.a;
        b = side.b;
    }
}

// ---------------------------------------------------------------- sphere

struct SphereState {
    BaVector centre;
    float radius;
    float radius2;
    BaBox box;
    BaWorldSector* sectors[baCOLLISIONMAXSECTORS];
    int32_t numSectors;
};

SphereState sSphere{};

int listSector(BaWorldSector* sector, void*) {
    sSphere.sectors[sSphere.numSectors++] = sector;
    return sSphere.numSectors < baCOLLISIONMAXSECTORS ? 1 : 0;
}

// The sphere against one triangle with the unit normal n. Only the front
// face is touched: the centre must lie on the side the normal points to.
bool sphereTouches(const BaVector& n, const BaVector& p0, const BaVector& p1, const BaVector& p2) {
    const float r = sSphere.radius, r2 = sSphere.radius2;
    const BaVector a = sub(p0, sSphere.centre);
    const BaVector b = sub(p1, sSphere.centre);
    const BaVector q = sub(p2, sSphere.centre);

    const float plane = dot(n, a);
    if (!(plane >= -r && plane <= 0.0f)) return false;

    // The triangle wholly beyond the sphere's box on one axis.
    for (int32_t axis = 0; axis < 3; ++axis) {
        const float ca = component(a, axis), cb = component(b, axis), cq = component(q, axis);
        if (!negative(ca) && !negative(cb) && !negative(cq) && !negative(ca - r) && !negative(cb - r) &&
            !negative(cq - r))
            return false;
        if (negative(ca) && negative(cb) && negative(cq) && negative(ca + r) && negative(cb + r) &&
            negative(cq + r))
            return false;
    }

    const float aa = dot(a, a), bb = dot(b, b), qq = dot(q, q);
    if (aa <= r2 || bb <= r2 || qq <= r2) return true;

    // Both edges from the vertex nearest the centre lead away from it.
    const BaVector *k, *x, *y;
    if (bb <= aa && bb <= qq) {
        k = &b, x = &a, y = &q;
    } else if (qq < bb && bb <= aa) {
        k = &q, x = &a, y = &b;
    } else if (aa < bb && aa <= qq) {
        k = &a, x = &b, y = &q;
    } else {
        k = &q, x = &a, y = &b;
    }
    const float kk = dot(*k, *k);
    if (dot(*x, *k) > kk && dot(*y, *k) > kk) return false;

    // The centre beyond an edge, farther than r from its line.
    auto beyond = [&](const BaVector& start, const BaVector& end, const BaVector& opposite) {
        const BaVector e = sub(end, start);
        const float s = dot(e, start) / dot(e, e);
        const BaVector foot = sub(start, scaled(e, s));
        const float ff = dot(foot, foot);
        return ff > r2 && dot(opposite, foot) > ff;
    };
    if (beyond(a, b, q) || beyond(b, q, a) || beyond(q, a, b)) return false;
    return true;
}

struct SphereHits {
    BaCollisionHit* records;
    int32_t written;
    int32_t capacity;
};

// Tests the sector's polygons first .. first + count - 1; false once the
// records are full.
bool sphereTestPolygons(BaWorldSector* sector, int32_t first, int32_t count, SphereHits& hits) {
    return forPolygons(sector, first, count, [&](int32_t index, BaVector* p0, BaVector* p1, BaVector* p2) {
        const BaVector n = polygonNormal(*p0, *p1, *p2);
        if (!sphereTouches(n, *p0, *p1, *p2)) return true;
        BaCollisionHit& hit = hits.records[hits.written++];
        hit.normal = n;
        hit.point = *p0;
        hit.sector = sector;
        hit.polygon = index;
        hit.vertices[0] = p0;
        hit.vertices[1] = p1;
        hit.vertices[2] = p2;
        return hits.written < hits.capacity;
    });
}

// Walks the sector's collision tree with the sphere's box; false once the
// records are full.
bool sphereTestTree(BaWorldSector* sector, SphereHits& hits) {
    int32_t pending[baCOLLISIONTREESTACK];
    int32_t count = 0;
    int32_t n = 1;
    for (;;) {
        const TreeNode node = readNode(sector, n);
        int32_t next = 0;
        if (node.axis >= 0) {
            const float d1 = component(sSphere.box.minimum, node.axis) - node.value;
            const float d2 = node.value - component(sSphere.box.maximum, node.axis);
            if (negative(d1)) {
                next = 2 * n;
                if (negative(d2) && count < baCOLLISIONTREESTACK) pending[count++] = 2 * n + 1;
            } else {
                next = 2 * n + 1;
            }
        }
        if (!sphereTestPolygons(sector, node.first, node.count, hits)) return false;
        if (next) {
            n = next;
            continue;
        }
        if (count == 0) return true;
        n = pending[--count];
    }
}

// ---------------------------------------------------------------- atomics

BaVector framePosition(BaAtomic* atomic) { return BaFrameGetWorldMatrix(atomic->object.frame)->pos; }

// The next collision atomic sharing a sector with the atomic that this
// query hasn't looked at and that overlaps it; every atomic looked at is
// stamped. Null when none is left.
BaAtomic* nextOverlap(BaAtomic* atomic, uint32_t stamp, float* distance) {
    for (BaLink* l = atomic->sectorLinks.next; l != &atomic->sectorLinks; l = l->next) {
        BaWorldSector* sector = BaSectorLinkFromAtomicList(l)->sector;
        for (BaLink* s = sector->collisionAtomics.next; s != &sector->collisionAtomics; s = s->next) {
            BaAtomic* other = BaSectorLinkFromSectorList(s)->atomic;
            if (other == atomic || other->queryStamp == stamp) continue;
            other->queryStamp = stamp;
            if (!other->object.frame || !atomic->object.frame) continue;
            const BaVector d = sub(framePosition(other), framePosition(atomic));
            const float d2 = dot(d, d);
            const float length = BaSqrt(&d2);
            if (atomic->boundingRadius + other->boundingRadius > length) {
                *distance = length;
                return other;
            }
        }
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- current line

int BaLineSet(const BaLine* line) {
    if (!line) return 0;
    lineSet(line->start, line->end);
    return 1;
}

int BaLineIntersectTriangle(const BaVector* normal, const BaVector* p0, const BaVector* p1, const BaVector* p2) {
    if (!normal || !p0 || !p1 || !p2) return 0;
    return lineCrosses(*normal, *p0, *p1, *p2) ? 1 : 0;
}

float BaLineGetFraction() { return sLine.fraction; }

// ---------------------------------------------------------------- world queries

int BaWorldIntersectLine(BaWorld* world, const BaVector* start, const BaVector* end, BaCollisionHit* hit,
                         float* fraction) {
    if (!world || !start || !end) return 0;
    lineSet(*start, *end);
    // Sectors in order along the segment; the first with a crossing ends
    // the walk, and within it the nearest crossing is kept.
    forSectorsAlongSegment(world, *start, *end, [](BaWorldSector* sector, const BaVector& a, const BaVector& b) {
        if (sector->collisionTree)
            lineTestTree(sector, a, b);
        else
            lineTestPolygons(sector, 0, sector->numPolygons);
        return sLine.fraction < 1.0f;
    });
    if (!(sLine.fraction < 1.0f)) return 0;
    if (hit) *hit = sLineHit;
    if (fraction) *fraction = sLine.fraction;
    return 1;
}

int32_t BaWorldIntersectSphere(BaWorld* world, const BaVector* centre, float radius, int32_t maxHits,
                               BaCollisionHit* hits) {
    if (!world || !centre) return 0;
    sSphere.centre = *centre;
    sSphere.radius = radius;
    sSphere.radius2 = radius * radius;
    sSphere.box.maximum = {centre->x + radius, centre->y + radius, centre->z + radius};
    sSphere.box.minimum = {centre->x - radius, centre->y - radius, centre->z - radius};
    sSphere.numSectors = 0;
    if (!hits || maxHits <= 0) return 0;
    // Refuses a box reaching below the origin.
    _baWorldForSectorsInBox(world, &sSphere.box, listSector, nullptr);

    SphereHits found{hits, 0, maxHits};
    for (int32_t i = 0; i < sSphere.numSectors; ++i) {
        BaWorldSector* sector = sSphere.sectors[i];
        // A sector without a tree has all its polygons tested, as the line
        // query does.
        const bool more = sector->collisionTree ? sphereTestTree(sector, found)
                                                : sphereTestPolygons(sector, 0, sector->numPolygons, found);
        if (!more) break;
    }
    return found.written;
}

// ---------------------------------------------------------------- atomics

int BaAtomicForAllOverlaps(BaAtomic* atomic, BaAtomicOverlapCallback callback) {
    if (!atomic || !callback) return 0;
    const uint32_t stamp = ++_bagAtomicQueryCounter;
    int found = 0;
    // The search starts again from the atomic's first sector after every
    // call: the callback may have changed any of the lists. The stamps keep
    // each atomic to one look.
    for (;;) {
        float distance = 0.0f;
        BaAtomic* other = nextOverlap(atomic, stamp, &distance);
        if (!other) return found;
        found = 1;
        if (!callback(atomic, other, distance)) return 1;
    }
}

BaAtomic* BaWorldFindAtomicOnLine(BaWorld* world, const BaLine* line) {
    if (!world || !line) return nullptr;
    const uint32_t stamp = ++_bagFrameCounter;
    const BaVector& s = line->start;
    BaVector u = sub(line->end, s);
    BaVectorNormalise(&u, &u);
    BaAtomic* found = nullptr;
    forSectorsAlongSegment(world, s, line->end, [&](BaWorldSector* sector, const BaVector&, const BaVector&) {
        float nearest = 0.0f;
        for (BaLink* l = sector->collisionAtomics.next; l != &sector->collisionAtomics; l = l->next) {
            BaAtomic* atomic = BaSectorLinkFromSectorList(l)->atomic;
            if (atomic->renderStamp == stamp) continue;
            atomic->renderStamp = stamp;
            if (!atomic->object.frame) continue;
            const BaVector r = sub(framePosition(atomic), s);
            const float p = dot(r, u);
            const float rr = dot(r, r);
            const float radius2 = atomic->boundingRadius * atomic->boundingRadius;
            const bool holdsStart = rr < radius2;
            if (!holdsStart && !(p > 0.0f && radius2 - (rr - p * p) >= 0.0f)) continue;
            if (!found || p < nearest) {
                found = atomic;
                nearest = p;
            }
        }
        return found != nullptr;
    });
    return found;
}
