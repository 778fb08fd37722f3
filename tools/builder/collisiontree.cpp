// Sector collision trees: an implicit binary tree of 3-byte nodes over the
// sector's polygons, node n's children at 2n (below) and 2n + 1 (above).
//
// A polygon goes below a split when all its corners lie below the split
// value by more than kMargin, above when all lie above it by more than
// kMargin; the rest are the split's own polygons, which every walk through
// the node tests. The margin keeps a polygon findable when a query's
// sub-segment end, cut at an earlier plane, is a little off the true line.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/builder/worldbuild.h"

namespace {

constexpr float kMargin = 1.0e-3f;
constexpr int32_t kLeafTarget = 6;     // a leaf this small is not split further
constexpr int32_t kMaxLeaf = 127;      // polygons a leaf can count
constexpr int32_t kMaxOwn = 31;        // own polygons a split can count
constexpr uint32_t kLastSplit = 63;    // children 2n + 1 stay below 128

struct Builder {
    const BaWorldVertex* vertices;
    int32_t numVertices;
    const BaWorldPolygon* polygons;
    uint8_t* tree;
    int32_t* order;
    int32_t placed;
};

float coordinate(const BaVector& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

void polygonRange(const Builder& b, int32_t polygon, int axis, float* low, float* high) {
    const BaWorldPolygon& p = b.polygons[polygon];
    *low = *high = coordinate(b.vertices[p.vertices[0]].position, axis);
    for (int k = 1; k < 3; ++k) {
        const float c = coordinate(b.vertices[p.vertices[k]].position, axis);
        *low = std::min(*low, c);
        *high = std::max(*high, c);
    }
}

float polygonCentre(const Builder& b, int32_t polygon, int axis) {
    const BaWorldPolygon& p = b.polygons[polygon];
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) sum += coordinate(b.vertices[p.vertices[k]].position, axis);
    return sum / 3.0f;
}

void placeLeaf(Builder& b, uint32_t node, const std::vector<int32_t>& polygons) {
    uint8_t* bytes = b.tree + 3 * node;
    bytes[0] = uint8_t(polygons.size());
    bytes[1] = 0;
    bytes[2] = polygons.empty() ? 0 : uint8_t(b.placed);
    for (int32_t p : polygons) b.order[b.placed++] = p;
}

struct Split {
    int axis = -1;
    int32_t vertex = -1;
    std::vector<int32_t> below, above, own;
};

// The split of the polygons at a vertex's coordinate on the axis.
void classify(const Builder& b, const std::vector<int32_t>& polygons, int axis, int32_t vertex, Split* split) {
    const float value = coordinate(b.vertices[vertex].position, axis);
    split->axis = axis;
    split->vertex = vertex;
    split->below.clear();
    split->above.clear();
    split->own.clear();
    for (int32_t p : polygons) {
        float low, high;
        polygonRange(b, p, axis, &low, &high);
        if (high < value - kMargin)
            split->below.push_back(p);
        else if (low > value + kMargin)
            split->above.push_back(p);
        else
            split->own.push_back(p);
    }
}

// The best split of the polygons: both sides used, at most kMaxOwn own
// polygons; balanced sides first, then few own polygons. False when none.
bool chooseSplit(const Builder& b, const std::vector<int32_t>& polygons, Split* best) {
    // Axes by the extent of the polygons' centres, longest first.
    float extent[3];
    for (int axis = 0; axis < 3; ++axis) {
        float low = polygonCentre(b, polygons[0], axis), high = low;
        for (int32_t p : polygons) {
            const float c = polygonCentre(b, p, axis);
            low = std::min(low, c);
            high = std::max(high, c);
        }
        extent[axis] = high - low;
    }
    int axes[3] = {0, 1, 2};
    std::stable_sort(axes, axes + 3, [&](int a, int c) { return extent[a] > extent[c]; });

    // Candidate split vertices: the corners of the polygons, sorted along
    // the axis; the ones nearest the median centre are tried first.
    bool found = false;
    int64_t bestScore = 0;
    Split trial;
    for (int axis : axes) {
        if (extent[axis] <= 0.0f) continue;
        std::vector<float> centres;
        centres.reserve(polygons.size());
        for (int32_t p : polygons) centres.push_back(polygonCentre(b, p, axis));
        std::nth_element(centres.begin(), centres.begin() + centres.size() / 2, centres.end());
        const float median = centres[centres.size() / 2];

        std::vector<int32_t> corners;
        for (int32_t p : polygons)
            for (uint8_t v : b.polygons[p].vertices) corners.push_back(v);
        std::sort(corners.begin(), corners.end());
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        std::stable_sort(corners.begin(), corners.end(), [&](int32_t a, int32_t c) {
            const float da = std::abs(coordinate(b.vertices[a].position, axis) - median);
            const float dc = std::abs(coordinate(b.vertices[c].position, axis) - median);
            return da < dc;
        });
        const size_t tries = std::min<size_t>(corners.size(), 12);
        for (size_t i = 0; i < tries; ++i) {
            classify(b, polygons, axis, corners[i], &trial);
            if (trial.below.empty() || trial.above.empty() || int32_t(trial.own.size()) > kMaxOwn) continue;
            const int64_t imbalance = std::abs(int64_t(trial.below.size()) - int64_t(trial.above.size()));
            const int64_t score = imbalance + 2 * int64_t(trial.own.size());
            if (!found || score < bestScore) {
                found = true;
                bestScore = score;
                *best = trial;
            }
        }
        if (found) return true;
    }
    return found;
}

bool build(Builder& b, uint32_t node, const std::vector<int32_t>& polygons) {
    const int32_t count = int32_t(polygons.size());
    Split split;
    if (count <= kLeafTarget || node > kLastSplit || !chooseSplit(b, polygons, &split)) {
        if (count > kMaxLeaf) return false;
        placeLeaf(b, node, polygons);
        return true;
    }
    uint8_t* bytes = b.tree + 3 * node;
    bytes[0] = uint8_t(0x80 | (split.axis << 5) | int32_t(split.own.size()));
    bytes[1] = uint8_t(split.vertex);
    bytes[2] = split.own.empty() ? 0 : uint8_t(b.placed);
    for (int32_t p : split.own) b.order[b.placed++] = p;
    return build(b, 2 * node, split.below) && build(b, 2 * node + 1, split.above);
}

}  // namespace

int KtCollisionTreeBuild(const BaWorldVertex* vertices, int32_t numVertices, const BaWorldPolygon* polygons,
                         int32_t numPolygons, uint8_t* tree, int32_t* order) {
    if (!vertices || !polygons || !tree || !order || numPolygons < 1 || numPolygons > baWORLDSECTORMAXPOLYGONS ||
        numVertices < 1 || numVertices > baWORLDSECTORMAXVERTICES)
        return 0;
    for (int32_t i = 0; i < numPolygons; ++i)
        for (uint8_t v : polygons[i].vertices)
            if (v >= numVertices) return 0;
    std::memset(tree, 0, baWORLDCOLLISIONTREEBYTES);
    Builder b{vertices, numVertices, polygons, tree, order, 0};
    std::vector<int32_t> all(static_cast<size_t>(numPolygons));
    for (int32_t i = 0; i < numPolygons; ++i) all[size_t(i)] = i;
    return build(b, 1, all) && b.placed == numPolygons ? 1 : 0;
}
