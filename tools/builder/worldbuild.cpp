// The world builder: BSP of the mesh, sectors with their vertices,
// polygons, texture coordinates and collision trees, written and read with
// the engine's world chunks.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "engine/chunks/chunks.h"
#include "engine/geometry/material.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "engine/textures/textures.h"
#include "tools/builder/worldbuild.h"

namespace {

// A corner while the mesh is split: the vertex (relative to the world's
// origin) and the corner's texture coordinates.
struct Corner {
    BaVector position;
    BaVector normal;
    // Kept as a float so that a corner cut several times is rounded once, in planSector, and not
    // at every cut.
    float intensity;
    float u, v;
};

// Corners are held by value, so a cut can make new ones without a shared vertex table; planSector
// merges equal corners again.
struct Triangle {
    Corner corners[3];
    uint32_t material;
};

struct Box {
    float low[3];
    float high[3];
};

float axisOf(const BaVector& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
void setAxis(BaVector* p, int axis, float value) { (axis == 0 ? p->x : axis == 1 ? p->y : p->z) = value; }

BaVector sub(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const BaVector& a, const BaVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

BaVector normalised(const BaVector& v) {
    const float length = std::sqrt(dot(v, v));
    // Two opposite normals mixed halfway cancel to zero length, which would divide by zero; such a
    // normal becomes +y. The negated test catches a NaN length as well.
    if (!(length > 0.0f)) return {0.0f, 1.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

bool isDegenerate(const Triangle& t) {
    const BaVector n = cross(sub(t.corners[1].position, t.corners[0].position),
                             sub(t.corners[2].position, t.corners[0].position));
    // The squared length of the cross product is four times the squared area. Edges of 0.001 and
    // 0.0005 at a right angle give 5e-7, squared 2.5e-13, and are dropped; two edges of 0.01 give
    // 1e-8 and stay. Written as a negation so that NaN counts as degenerate.
    return !(dot(n, n) > 1.0e-12f);
}

Box boxOf(const std::vector<Triangle>& triangles) {
    // With no triangles the box stays all zero, which buildNode sees as a side of 0.
    Box box{};
    bool first = true;
    for (const Triangle& t : triangles)
        for (const Corner& c : t.corners)
            for (int axis = 0; axis < 3; ++axis) {
                const float value = axisOf(c.position, axis);
                if (first || value < box.low[axis]) box.low[axis] = value;
                if (first || value > box.high[axis]) box.high[axis] = value;
                // Cleared only after the third axis, so that the first corner seeds the low and
                // high of all three axes.
                if (axis == 2) first = false;
            }
    return box;
}

// The corner where the edge from below (coordinate under the value) to
// above (over it) crosses the plane. Always taken from the lower end, so a
// neighbour that shares the edge gets the same vertex.
Corner crossing(const Corner& below, const Corner& above, int axis, float value) {
    // splitTriangle calls this only when the ends lie strictly on either side of the plane, so the
    // divisor is above zero. An edge from 1 to 5 cut at 2 gives t = 0.25, and a u running from 0
    // to 1 becomes 0.25 there.
    const float a = axisOf(below.position, axis);
    const float t = (value - a) / (axisOf(above.position, axis) - a);
    auto mix = [t](float p, float q) { return p + (q - p) * t; };
    Corner c;
    c.position = {mix(below.position.x, above.position.x), mix(below.position.y, above.position.y),
                  mix(below.position.z, above.position.z)};
    // Mixing can round to just beside the plane. The exact value is put back so that later
    // comparisons see the new corner as lying on the plane.
    setAxis(&c.position, axis, value);
    c.normal = normalised({mix(below.normal.x, above.normal.x), mix(below.normal.y, above.normal.y),
                           mix(below.normal.z, above.normal.z)});
    c.intensity = mix(below.intensity, above.intensity);
    c.u = mix(below.u, above.u);
    c.v = mix(below.v, above.v);
    return c;
}

void addFan(const std::vector<Corner>& polygon, uint32_t material, std::vector<Triangle>* out) {
    // The corners come in order round a convex polygon, so each fan triangle keeps the facing of
    // the original. Four corners give 0 1 2 and 0 2 3; fewer than three give nothing.
    for (size_t i = 2; i < polygon.size(); ++i) {
        Triangle t{{polygon[0], polygon[i - 1], polygon[i]}, material};
        if (!isDegenerate(t)) out->push_back(t);
    }
}

// Puts the triangle below the plane (every corner at or under the value),
// above it (every corner at or over it; a triangle in the plane goes above,
// as points on a plane do), or cuts it along the plane.
void splitTriangle(const Triangle& t, int axis, float value, std::vector<Triangle>* below,
                   std::vector<Triangle>* above) {
    float low = axisOf(t.corners[0].position, axis), high = low;
    for (const Corner& c : t.corners) {
        low = std::min(low, axisOf(c.position, axis));
        high = std::max(high, axisOf(c.position, axis));
    }
    if (low >= value) {
        above->push_back(t);
        return;
    }
    if (high <= value) {
        below->push_back(t);
        return;
    }
    // Goes round the three edges and collects the outline of each side. A corner on the plane
    // joins both lists, and the strict tests below then add no second point for its edges. With
    // coordinates 0, 4, 4 and a plane at 2, the lower list gets one corner and two crossings (one
    // triangle), the upper list two corners and the same two crossings (two triangles).
    std::vector<Corner> under, over;
    for (int i = 0; i < 3; ++i) {
        const Corner& p = t.corners[i];
        const Corner& q = t.corners[(i + 1) % 3];
        const float cp = axisOf(p.position, axis);
        const float cq = axisOf(q.position, axis);
        if (cp <= value) under.push_back(p);
        if (cp >= value) over.push_back(p);
        if ((cp < value && cq > value) || (cp > value && cq < value)) {
            const Corner c = cp < value ? crossing(p, q, axis, value) : crossing(q, p, axis, value);
            under.push_back(c);
            over.push_back(c);
        }
    }
    addFan(under, t.material, below);
    addFan(over, t.material, above);
}

// ---------------------------------------------------------------- sectors

int8_t normalByte(float n) {
    // 0.5 becomes 64 and -1 becomes -128, but 1 would be 128, which an int8_t cannot hold, so the
    // clamp makes it 127.
    const float scaled = std::round(n * 128.0f);
    return int8_t(std::clamp(scaled, -128.0f, 127.0f));
}

uint8_t intensityByte(float i) { return uint8_t(std::clamp(std::round(i), 0.0f, 255.0f)); }

// The texture coordinates of one polygon in the world's form. 0 when they
// don't fit it.
bool encodeCoordinates(const Triangle& t, bool wide, uint8_t* data) {
    // Subtracting the floor of the smallest coordinate moves the polygon by whole repeats, which a
    // wrapping texture doesn't show, and leaves no value below 0. For u of 3.25, 3.5 and 4.75 the
    // offset is 3 and the stored values are 0.25, 0.5 and 1.75.
    float u[3], v[3];
    const float offsetU = std::floor(std::min({t.corners[0].u, t.corners[1].u, t.corners[2].u}));
    const float offsetV = std::floor(std::min({t.corners[0].v, t.corners[1].v, t.corners[2].v}));
    float largest = 0.0f;
    for (int k = 0; k < 3; ++k) {
        u[k] = t.corners[k].u - offsetU;
        v[k] = t.corners[k].v - offsetV;
        largest = std::max({largest, u[k], v[k]});
    }
    if (wide) {
        for (int k = 0; k < 3; ++k) {
            // A 16-bit value in 1/4096 units ends just short of 16 repeats: 1.75 becomes 7168,
            // while 16 would need 65536 and fails the polygon.
            const float a = std::round(u[k] * 4096.0f), b = std::round(v[k] * 4096.0f);
            if (!(a >= 0.0f && a <= 65535.0f && b >= 0.0f && b <= 65535.0f)) return false;
            const uint16_t values[2] = {uint16_t(a), uint16_t(b)};
            for (int j = 0; j < 2; ++j) {
                // Four bytes a corner, u before v, each with its low byte first whatever the
                // machine's own order.
                data[4 * k + 2 * j] = uint8_t(values[j]);
                data[4 * k + 2 * j + 1] = uint8_t(values[j] >> 8);
            }
        }
        return true;
    }
    // Bytes a with u = a x 2^(s - 7): the finest step that still reaches
    // the largest value.
    int shift = 0;
    while (shift <= 22 && largest / std::ldexp(1.0f, shift - 7) > 255.0f) ++shift;
    // For a largest value of 3, shift 0 would need 3 x 128 = 384, too much for a byte; shift 1
    // needs 192 and is taken. Beyond shift 22, whose step is 32768, the polygon is refused.
    if (shift > 22) return false;
    const float step = std::ldexp(1.0f, shift - 7);
    for (int k = 0; k < 3; ++k) {
        data[2 * k] = uint8_t(std::clamp(std::round(u[k] / step), 0.0f, 255.0f));
        data[2 * k + 1] = uint8_t(std::clamp(std::round(v[k] / step), 0.0f, 255.0f));
    }
    data[6] = uint8_t(shift);
    data[7] = 0;
    return true;
}

// A sector's content as the world stores it, before it is allocated.
struct SectorPlan {
    std::vector<BaWorldVertex> vertices;
    std::vector<BaWorldPolygon> polygons;
    // These point into the vector given to planSector, so it must stay unchanged until makeSector
    // has encoded the coordinates. buildNode clears its triangles only after the plan is gone.
    std::vector<const Triangle*> sources;  // the triangle of each polygon
    std::vector<int32_t> order;            // tree order: place -> polygon
    uint8_t tree[baWORLDCOLLISIONTREEBYTES];
};

using VertexKey = std::tuple<uint32_t, uint32_t, uint32_t, int8_t, int8_t, int8_t, uint8_t>;

// Vertices are compared by the exact bits of their positions, which gives the map a strict order.
// 0.0 and -0.0 therefore count as different vertices.
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Fills the plan when the triangles fit one sector.
bool planSector(const std::vector<Triangle>& triangles, int32_t maxPolygons, SectorPlan* plan) {
    if (int32_t(triangles.size()) > maxPolygons) return false;
    std::map<VertexKey, int32_t> index;
    int32_t perMaterial[256] = {};
    for (const Triangle& t : triangles) {
        // The index stays within the 256 counters because checkMesh limits the number of materials
        // and checks each triangle's index against it.
        if (++perMaterial[t.material] > baWORLDSECTORMAXMATERIALRUN) return false;
        BaWorldPolygon polygon{uint8_t(t.material), {0, 0, 0}};
        for (int k = 0; k < 3; ++k) {
            const Corner& c = t.corners[k];
            BaWorldVertex vertex{c.position,
                                 {normalByte(c.normal.x), normalByte(c.normal.y), normalByte(c.normal.z)},
                                 intensityByte(c.intensity)};
            // The key uses the normal and intensity after rounding, so corners that would be
            // stored alike become one vertex even if their floats differ slightly. Texture
            // coordinates belong to the polygon and don't keep vertices apart.
            const VertexKey key{bits(c.position.x), bits(c.position.y), bits(c.position.z), vertex.normal[0],
                                vertex.normal[1], vertex.normal[2], vertex.intensity};
            auto found = index.find(key);
            if (found == index.end()) {
                if (int32_t(plan->vertices.size()) >= baWORLDSECTORMAXVERTICES) return false;
                found = index.emplace(key, int32_t(plan->vertices.size())).first;
                plan->vertices.push_back(vertex);
            }
            // The limit on vertices above keeps the index within a byte.
            polygon.vertices[k] = uint8_t(found->second);
        }
        plan->polygons.push_back(polygon);
        plan->sources.push_back(&t);
    }
    // A sector without polygons needs no tree. Its tree bytes stay unset, and makeSector copies
    // them only when there are polygons.
    if (plan->polygons.empty()) return true;
    plan->order.assign(plan->polygons.size(), 0);
    return KtCollisionTreeBuild(plan->vertices.data(), int32_t(plan->vertices.size()), plan->polygons.data(),
                                int32_t(plan->polygons.size()), plan->tree, plan->order.data()) == 1;
}

// Passed down the whole recursion. Whichever step fails sets error and returns null, and the
// callers above pass the null on without touching the message.
struct Build {
    BaWorld* world;
    KtWorldOptions options;
    const char* error;
};

// Turns an accepted plan into an engine sector owned by the caller. Once the sector exists, every
// failure destroys it through its node before returning null.
BaWorldSector* makeSector(Build& build, const SectorPlan& plan, const Box& cell) {
    BaWorldSector* sector = _baWorldSectorCreate();
    if (!sector) {
        build.error = "out of memory";
        return nullptr;
    }
    const int32_t numPolygons = int32_t(plan.polygons.size());
    const int32_t numVertices = int32_t(plan.vertices.size());
    if (!_baWorldSectorAllocate(build.world, sector, numVertices, numPolygons)) {
        _baWorldTreeDestroy(&sector->node);
        build.error = "out of memory";
        return nullptr;
    }
    const bool wide = build.options.widePolygonData != 0;
    const uint32_t dataBytes = wide ? baWORLDPOLYGONDATAWIDE : baWORLDPOLYGONDATA;
    uint8_t* data = BaWorldSectorPolygonData(sector);
    for (int32_t place = 0; place < numPolygons; ++place) {
        // Polygons are stored in the order the collision tree covers them, and their texture data
        // must follow the same order. With an order of 2, 0, 1, place 0 gets polygon 2 and also
        // its coordinates.
        const int32_t p = plan.order[size_t(place)];
        sector->polygons[place] = plan.polygons[size_t(p)];
        if (!encodeCoordinates(*plan.sources[size_t(p)], wide, data + size_t(place) * dataBytes)) {
            _baWorldTreeDestroy(&sector->node);
            build.error = "texture coordinates span more repeats than a polygon can hold";
            return nullptr;
        }
    }
    for (int32_t i = 0; i < numVertices; ++i) sector->vertices[i] = plan.vertices[size_t(i)];

    // The box fits the sector's own vertices, which can be much tighter than its cell; an empty
    // sector has none and takes the cell instead.
    if (numVertices > 0) {
        BaBox& box = sector->box;
        box.maximum = box.minimum = plan.vertices[0].position;
        for (const BaWorldVertex& v : plan.vertices) {
            box.maximum = {std::max(box.maximum.x, v.position.x), std::max(box.maximum.y, v.position.y),
                           std::max(box.maximum.z, v.position.z)};
            box.minimum = {std::min(box.minimum.x, v.position.x), std::min(box.minimum.y, v.position.y),
                           std::min(box.minimum.z, v.position.z)};
        }
    } else {
        sector->box.maximum = {cell.high[0], cell.high[1], cell.high[2]};
        sector->box.minimum = {cell.low[0], cell.low[1], cell.low[2]};
    }
    if (numPolygons > 0) {
        sector->collisionTree = static_cast<uint8_t*>(BaMemoryAllocate(baWORLDCOLLISIONTREEBYTES));
        if (!sector->collisionTree) {
            _baWorldTreeDestroy(&sector->node);
            build.error = "out of memory";
            return nullptr;
        }
        std::memcpy(sector->collisionTree, plan.tree, baWORLDCOLLISIONTREEBYTES);
    }
    return sector;
}

// The plane that splits the triangles: the longest side of their box, at
// the median of their centres. False when the triangles can't be told
// apart.
bool choosePlane(const std::vector<Triangle>& triangles, int* axisOut, float* valueOut) {
    const Box box = boxOf(triangles);
    int axes[3] = {0, 1, 2};
    // Longest side first. The stable sort keeps x, y, z order for equal sides, so the same mesh
    // always gives the same planes.
    std::stable_sort(axes, axes + 3, [&](int a, int b) {
        return box.high[a] - box.low[a] > box.high[b] - box.low[b];
    });
    for (int axis : axes) {
        // A flat side has no room for a plane; the next longest is tried, and if all three are
        // flat the function returns false.
        if (!(box.high[axis] > box.low[axis])) continue;
        std::vector<float> centres;
        centres.reserve(triangles.size());
        for (const Triangle& t : triangles)
            centres.push_back((axisOf(t.corners[0].position, axis) + axisOf(t.corners[1].position, axis) +
                               axisOf(t.corners[2].position, axis)) /
                              3.0f);
        // Only the middle element has to be in its sorted place, so a full sort isn't needed.
        std::nth_element(centres.begin(), centres.begin() + centres.size() / 2, centres.end());
        // Kept within the middle half of the side, so that every split
        // also shrinks the box (a fan of slivers round one corner would
        // otherwise lose one sliver a split).
        const float extent = box.high[axis] - box.low[axis];
        // With a box from 0 to 8 and a median of 1, the plane goes to 2, since the clamp allows 2
        // to 6.
        const float value = std::clamp(centres[centres.size() / 2], box.low[axis] + 0.25f * extent,
                                       box.high[axis] - 0.25f * extent);
        // On a side only a few float steps long, the clamped value can round onto an end. A plane
        // there could leave all triangles on one side and the recursion would make no headway.
        if (!(value > box.low[axis] && value < box.high[axis])) continue;
        *axisOut = axis;
        *valueOut = value;
        return true;
    }
    return false;
}

// Makes a sector if the triangles fit one, otherwise a plane with two subtrees built the same way.
// It empties the triangles it is given, and the caller owns the returned node. Null means that
// build.error has been set.
BaWorldNode* buildNode(Build& build, std::vector<Triangle>& triangles, const Box& cell, int32_t depth) {
    const Box box = boxOf(triangles);
    float side = 0.0f;
    for (int axis = 0; axis < 3; ++axis) side = std::max(side, box.high[axis] - box.low[axis]);
    const bool small = triangles.empty() || build.options.maxSectorSide <= 0.0f || side <= build.options.maxSectorSide;
    if (small) {
        SectorPlan plan;
        if (planSector(triangles, build.options.maxSectorPolygons, &plan)) {
            // A failure here ends the build; only a plan that doesn't fit leads on to a split.
            BaWorldSector* sector = makeSector(build, plan, cell);
            return sector ? &sector->node : nullptr;
        }
    }
    // Tested after the sector attempt, so a sector may still sit at the deepest level but no
    // further plane may.
    if (depth >= baWORLDMAXDEPTH) {
        build.error = "the mesh needs more than 23 planes of splitting";
        return nullptr;
    }
    int axis;
    float value;
    if (!choosePlane(triangles, &axis, &value)) {
        build.error = "triangles that cannot be split apart fill more than a sector";
        return nullptr;
    }
    std::vector<Triangle> below, above;
    for (const Triangle& t : triangles) splitTriangle(t, axis, value, &below, &above);
    // Both halves are copies, so the parent's list is released before the recursion; otherwise
    // every level on the path would keep its triangles in memory.
    triangles.clear();
    triangles.shrink_to_fit();
    Box belowCell = cell, aboveCell = cell;
    belowCell.high[axis] = value;
    aboveCell.low[axis] = value;
    BaWorldNode* lower = buildNode(build, below, belowCell, depth + 1);
    if (!lower) return nullptr;
    BaWorldNode* upper = buildNode(build, above, aboveCell, depth + 1);
    if (!upper) {
        // Until a plane node joins them, the finished subtrees belong to this call and must be
        // destroyed here when a later step fails.
        _baWorldTreeDestroy(lower);
        return nullptr;
    }
    static constexpr int32_t kAxes[3] = {baWORLDNODEX, baWORLDNODEY, baWORLDNODEZ};
    BaPlaneNode* plane = _baWorldPlaneCreate(kAxes[axis], value, lower, upper);
    if (!plane) {
        _baWorldTreeDestroy(lower);
        _baWorldTreeDestroy(upper);
        build.error = "out of memory";
        return nullptr;
    }
    return &plane->node;
}

// ---------------------------------------------------------------- materials

}  // namespace

BaTexture* KtTextureByName(const char* name, const char* mask) {
    BaTexDictionary* dictionary = BaTexDictionaryGetCurrent();
    if (!dictionary) return nullptr;
    // A texture that is found is returned as it is; the mask name counts only when a new one is
    // made.
    if (BaTexture* found = BaTexDictionaryFindTexture(dictionary, name)) return found;
    BaTexture* texture = BaTextureCreate(nullptr);
    if (!texture) return nullptr;
    BaTextureSetNames(texture, name, mask);
    BaTexDictionaryAddTexture(dictionary, texture);
    return texture;
}

namespace {

bool addMaterials(BaWorld* world, const KtMesh* mesh) {
    for (int32_t i = 0; i < mesh->numMaterials; ++i) {
        const KtMaterialDesc& desc = mesh->materials[i];
        BaMaterial* material = BaMaterialCreate();
        if (!material) return false;
        BaMaterialSetColour(material, &desc.colour);
        if (desc.texture && desc.texture[0]) {
            BaTexture* texture = KtTextureByName(desc.texture, desc.mask);
            if (!texture) {
                BaMaterialDestroy(material);
                return false;
            }
            BaMaterialSetTexture(material, texture);
            // The mode the world reader gives textured world materials, so
            // that a world read back writes the same bytes.
            BaMaterialSetTextureMode(material, baMATERIALMODETEXTURED48);
        }
        // Materials are appended in mesh order, so a triangle's material index is also its index
        // in the world's list. One that could not be appended is still owned here and is
        // destroyed.
        if (!BaMaterialListAppend(&world->materials, material)) {
            BaMaterialDestroy(material);
            return false;
        }
    }
    return true;
}

bool finite(float f) { return std::isfinite(f); }

// Returns null for a usable mesh, or else the reason as a fixed string. It runs before anything is
// allocated, and the rest of the build indexes vertices and materials without checking again.
const char* checkMesh(const KtMesh* mesh, const KtWorldOptions* options) {
    if (!mesh || !options || !mesh->vertices || !mesh->triangles || mesh->numTriangles < 1 ||
        mesh->numVertices < 1)
        return "the mesh has no triangles";
    // A polygon stores its material in a uint8_t, which can tell 256 apart.
    if (mesh->numMaterials < 1 || mesh->numMaterials > 256 || !mesh->materials)
        return "a world holds 1 to 256 materials";
    if (options->maxSectorPolygons < 1 || options->maxSectorPolygons > baWORLDSECTORMAXPOLYGONS)
        return "sectors hold 1 to 256 polygons";
    for (int32_t i = 0; i < mesh->numVertices; ++i) {
        const KtMeshVertex& v = mesh->vertices[i];
        if (!finite(v.position.x) || !finite(v.position.y) || !finite(v.position.z) || !finite(v.normal.x) ||
            !finite(v.normal.y) || !finite(v.normal.z))
            return "a vertex is not a finite number";
    }
    for (int32_t i = 0; i < mesh->numTriangles; ++i) {
        const KtMeshTriangle& t = mesh->triangles[i];
        // The index is unsigned, so a -1 stored by a caller reads as 4294967295 and is refused by
        // the same test.
        if (t.material >= uint32_t(mesh->numMaterials)) return "a triangle names a material the mesh lacks";
        for (int k = 0; k < 3; ++k) {
            if (t.vertices[k] >= uint32_t(mesh->numVertices)) return "a triangle names a vertex the mesh lacks";
            if (!finite(t.uv[k][0]) || !finite(t.uv[k][1])) return "a texture coordinate is not a finite number";
        }
    }
    return nullptr;
}

}  // namespace

KtWorldOptions KtWorldOptionsDefault() { return KtWorldOptions{1, baWORLDSECTORMAXPOLYGONS, 0.0f}; }

BaWorld* KtWorldBuild(const KtMesh* mesh, const KtWorldOptions* options, const char** error) {
    const char* fault = checkMesh(mesh, options);
    if (fault) {
        if (error) *error = fault;
        return nullptr;
    }
    // Covers every vertex, including those that no triangle uses.
    BaBox box{mesh->vertices[0].position, mesh->vertices[0].position};
    for (int32_t i = 0; i < mesh->numVertices; ++i) {
        const BaVector& p = mesh->vertices[i].position;
        box.maximum = {std::max(box.maximum.x, p.x), std::max(box.maximum.y, p.y), std::max(box.maximum.z, p.z)};
        box.minimum = {std::min(box.minimum.x, p.x), std::min(box.minimum.y, p.y), std::min(box.minimum.z, p.z)};
    }
    BaWorld* world = BaWorldCreate(&box);
    if (!world) {
        if (error) *error = "the world cannot be made";
        return nullptr;
    }
    // Must agree with the options handed to buildNode, since makeSector takes the size of each
    // polygon's texture data from them and not from this flag.
    world->flags = options->widePolygonData ? baWORLDFLAGWIDEPOLYGONDATA : 0;
    if (!addMaterials(world, mesh)) {
        BaWorldDestroy(world);
        if (error) *error = "the materials cannot be made";
        return nullptr;
    }

    // Read from the finished world, because BaWorldCreate picks it; every corner below is made
    // relative to it.
    const BaVector origin = world->origin;
    std::vector<Triangle> triangles;
    triangles.reserve(size_t(mesh->numTriangles));
    for (int32_t i = 0; i < mesh->numTriangles; ++i) {
        const KtMeshTriangle& source = mesh->triangles[i];
        Triangle t;
        t.material = source.material;
        for (int k = 0; k < 3; ++k) {
            const KtMeshVertex& v = mesh->vertices[source.vertices[k]];
            t.corners[k] = Corner{sub(v.position, origin), normalised(v.normal), float(v.intensity), source.uv[k][0],
                                  source.uv[k][1]};
        }
        // Triangles without area have no usable facing and are left out. If none remain, buildNode
        // receives an empty list and plans a single empty sector.
        if (!isDegenerate(t)) triangles.push_back(t);
    }

    Build build{world, *options, nullptr};
    const Box cell{{world->box.minimum.x, world->box.minimum.y, world->box.minimum.z},
                   {world->box.maximum.x, world->box.maximum.y, world->box.maximum.z}};
    BaWorldNode* root = buildNode(build, triangles, cell, 0);
    // A root that the world refuses is not yet part of it, so it is destroyed separately before
    // the world. In that case build.error is still null and the general message is used.
    if (!root || !_baWorldSetRoot(world, root)) {
        if (root) _baWorldTreeDestroy(root);
        BaWorldDestroy(world);
        if (error) *error = build.error ? build.error : "the tree was refused";
        return nullptr;
    }
    return world;
}

// ---------------------------------------------------------------- stats

namespace {

struct TreeCounts {
    int32_t largestNode = 0;
    int32_t largestLeaf = 0;
};

// Walks the tree without recursion. The root is node 1, the children of node n are 2n and 2n + 1,
// and each node takes three bytes, the top bit of the first marking a split. The lower child is
// followed at once and the upper one waits in pending: a split root with two leaves is visited as
// 1, 2, 3.
TreeCounts treeCounts(const uint8_t* tree) {
    TreeCounts counts;
    uint32_t pending[64];
    uint32_t count = 0;
    uint32_t node = 1;
    for (;;) {
        counts.largestNode = std::max<int32_t>(counts.largestNode, int32_t(node));
        const uint8_t* bytes = tree + 3 * node;
        // A split whose children would lie outside the table, or that finds the pending list full,
        // is not followed, so damaged bytes can't lead the walk out of bounds.
        if ((bytes[0] & 0x80) && 2 * node + 1 < baWORLDCOLLISIONTREENODES && count + 1 < 64) {
            pending[count++] = 2 * node + 1;
            node = 2 * node;
            continue;
        }
        // Tested again because a split that was not followed also gets here, and it must not count
        // as a leaf.
        if (!(bytes[0] & 0x80)) counts.largestLeaf = std::max<int32_t>(counts.largestLeaf, bytes[0] & 0x7F);
        if (count == 0) return counts;
        node = pending[--count];
    }
}

void walk(const BaWorldNode* node, int32_t depth, KtWorldStats* stats) {
    if (BaWorldNodeIsSector(node)) {
        // The cast relies on the node being the first member of the sector; the plane cast further
        // down needs the same of BaPlaneNode.
        const auto* sector = reinterpret_cast<const BaWorldSector*>(node);
        ++stats->sectors;
        // Depth counts the planes above a sector, so a world that is a single sector has depth 0.
        stats->depth = std::max(stats->depth, depth);
        stats->polygons += sector->numPolygons;
        stats->vertices += sector->numVertices;
        stats->maxSectorPolygons = std::max(stats->maxSectorPolygons, sector->numPolygons);
        stats->maxSectorVertices = std::max(stats->maxSectorVertices, sector->numVertices);
        // Counts per material over the whole sector, wherever its polygons lie, which is the same
        // count that planSector limits.
        int32_t runs[256] = {};
        for (int32_t i = 0; i < sector->numPolygons; ++i)
            stats->maxMaterialRun = std::max(stats->maxMaterialRun, ++runs[sector->polygons[i].material]);
        if (sector->collisionTree) {
            ++stats->sectorsWithTree;
            const TreeCounts counts = treeCounts(sector->collisionTree);
            stats->maxTreeNode = std::max(stats->maxTreeNode, counts.largestNode);
            stats->maxTreeLeaf = std::max(stats->maxTreeLeaf, counts.largestLeaf);
        }
        if (_baWorldCollisionTreeIsSound(sector->collisionTree, sector)) ++stats->soundTrees;
        return;
    }
    const auto* plane = reinterpret_cast<const BaPlaneNode*>(node);
    ++stats->planes;
    walk(plane->below, depth + 1, stats);
    walk(plane->above, depth + 1, stats);
}

}  // namespace

int KtWorldGetStats(BaWorld* world, KtWorldStats* stats) {
    if (!world || !world->root || !stats) return 0;
    *stats = KtWorldStats{};
    // walk only adds to the fields or raises them, so they must be zeroed first.
    walk(world->root, 0, stats);
    return 1;
}

int KtWorldWrite(BaWorld* world, BaStream* stream) {
    if (!world || !stream) return 0;
    return BaChunkWrite(stream, baCHUNKWORLD, world, 0);
}

BaWorld* KtWorldReadMemory(const void* bytes, uint32_t size) {
    if (!bytes || size == 0) return nullptr;
    // The descriptor takes a non-const pointer; the cast is needed only for that, as the stream is
    // opened for reading.
    BaMemoryDescriptor descriptor{const_cast<void*>(bytes), size};
    BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &descriptor);
    if (!stream) return nullptr;
    BaWorld* world = nullptr;
    // The pointer is set back to null on failure, so that whatever a failed read left in it isn't
    // returned. Both outcomes go on to close the stream.
    if (!BaChunkFind(stream, baCHUNKWORLD) || !BaChunkRead(stream, baCHUNKWORLD, &world, 0)) world = nullptr;
    BaStreamClose(stream, nullptr);
    return world;
}
