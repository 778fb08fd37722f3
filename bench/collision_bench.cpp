// Collision query benchmarks on a rolling terrain of 3,200 triangles: 25
// sectors of 8 x 8 cells, each sector with a collision tree down to single
// cells. Vertical wheel probes, camera-length slanted lines and
// wheel-sized spheres at spread positions.
#include "engine/collision/collision.h"
#include "engine/core/engine.h"
#include "engine/memory/memory.h"
#include "engine/worlds/worlds.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kSectors = 5;      // per side
constexpr int kCells = 8;        // per sector side
constexpr float kCell = 4.0f;    // cell width
constexpr float kLow = 110.0f;   // x and z of the terrain's first corner
constexpr float kSector = kCells * kCell;

float height(float x, float z) { return 150.0f + 3.0f * std::sin(x * 0.07f) * std::cos(z * 0.05f); }

// The tree over the cells [x0, x1) x [z0, z1) of a sector: splits on grid
// lines down to one cell (two triangles); the polygons are ordered so that
// every leaf covers consecutive ones.
void buildTree(uint8_t* tree, int n, int x0, int x1, int z0, int z1, std::vector<int>& cellOrder) {
    if ((x1 - x0) * (z1 - z0) == 1 || 2 * n >= int(baWORLDCOLLISIONTREENODES)) {
        const int first = int(cellOrder.size()) * 2;
        for (int x = x0; x < x1; ++x)
            for (int z = z0; z < z1; ++z) cellOrder.push_back(x * kCells + z);
        tree[3 * n] = uint8_t(int(cellOrder.size()) * 2 - first);
        tree[3 * n + 2] = uint8_t(first);
        return;
    }
    const bool alongX = x1 - x0 >= z1 - z0;
    const int mid = alongX ? (x0 + x1) / 2 : (z0 + z1) / 2;
    // The vertex at the grid line: (mid, 0) or (0, mid) in the sector's
    // (kCells + 1) x (kCells + 1) vertex grid.
    const int vertex = alongX ? mid * (kCells + 1) : mid;
    tree[3 * n] = uint8_t(0x80 | (alongX ? 0 : 2) << 5);
    tree[3 * n + 1] = uint8_t(vertex);
    if (alongX) {
        buildTree(tree, 2 * n, x0, mid, z0, z1, cellOrder);
        buildTree(tree, 2 * n + 1, mid, x1, z0, z1, cellOrder);
    } else {
        buildTree(tree, 2 * n, x0, x1, z0, mid, cellOrder);
        buildTree(tree, 2 * n + 1, x0, x1, mid, z1, cellOrder);
    }
}

BaWorldSector* terrainSector(BaWorld* world, int sx, int sz) {
    BaWorldSector* sector = _baWorldSectorCreate();
    const int side = kCells + 1;
    if (!sector || !_baWorldSectorAllocate(world, sector, side * side, kCells * kCells * 2)) std::abort();
    const float x0 = kLow + float(sx) * kSector, z0 = kLow + float(sz) * kSector;
    for (int i = 0; i < side; ++i)
        for (int k = 0; k < side; ++k) {
            const float x = x0 + float(i) * kCell, z = z0 + float(k) * kCell;
            sector->vertices[i * side + k].position = {x, height(x, z), z};
        }
    sector->collisionTree = static_cast<uint8_t*>(BaMemoryAllocateZeroed(1, baWORLDCOLLISIONTREEBYTES));
    if (!sector->collisionTree) std::abort();
    std::vector<int> cellOrder;
    buildTree(sector->collisionTree, 1, 0, kCells, 0, kCells, cellOrder);
    for (size_t c = 0; c < cellOrder.size(); ++c) {
        const int i = cellOrder[c] / kCells, k = cellOrder[c] % kCells;
        const uint8_t v00 = uint8_t(i * side + k), v01 = uint8_t(i * side + k + 1);
        const uint8_t v10 = uint8_t((i + 1) * side + k), v11 = uint8_t((i + 1) * side + k + 1);
        // Both wound so that the normal points up.
        sector->polygons[2 * c] = {0, {v00, v01, v10}};
        sector->polygons[2 * c + 1] = {0, {v11, v10, v01}};
    }
    return sector;
}

// The sectors [x0, x1) x [z0, z1) under split planes on the sector lines.
BaWorldNode* terrainNode(BaWorld* world, int x0, int x1, int z0, int z1) {
    if (x1 - x0 == 1 && z1 - z0 == 1) return &terrainSector(world, x0, z0)->node;
    const bool alongX = x1 - x0 >= z1 - z0;
    const int mid = alongX ? (x0 + x1) / 2 : (z0 + z1) / 2;
    BaWorldNode* below = alongX ? terrainNode(world, x0, mid, z0, z1) : terrainNode(world, x0, x1, z0, mid);
    BaWorldNode* above = alongX ? terrainNode(world, mid, x1, z0, z1) : terrainNode(world, x0, x1, mid, z1);
    return &_baWorldPlaneCreate(alongX ? baWORLDNODEX : baWORLDNODEZ, kLow + float(mid) * kSector, below, above)->node;
}

BaWorld* gTerrain = nullptr;

// The terrain on an engine started for one benchmark; terrainRelease gives
// both back, so the benchmarks after it start their own.
BaWorld* terrain() {
    if (!gTerrain) {
        if (BaEngineStart() != 1) std::abort();
        const BaBox box{{300, 300, 300}, {100, 100, 100}};  // origin 0
        gTerrain = BaWorldCreate(&box);
        if (!gTerrain || !_baWorldSetRoot(gTerrain, terrainNode(gTerrain, 0, kSectors, 0, kSectors))) std::abort();
    }
    return gTerrain;
}

void terrainRelease() {
    if (!gTerrain) return;
    BaWorldDestroy(gTerrain);
    gTerrain = nullptr;
    BaEngineStop();
}

// Spread positions over the terrain, away from its edges.
std::vector<BaVector> spots(int count) {
    std::vector<BaVector> out;
    const float span = kSectors * kSector - 8.0f;
    for (int i = 0; i < count; ++i) {
        const float x = kLow + 4.0f + std::fmod(float(i) * 37.31f, span);
        const float z = kLow + 4.0f + std::fmod(float(i) * 91.77f, span);
        out.push_back({x, height(x, z), z});
    }
    return out;
}

void BM_LineDown(benchmark::State& state) {
    BaWorld* w = terrain();
    const std::vector<BaVector> at = spots(256);
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const BaVector& p = at[i++ & 255];
        const BaVector start{p.x, p.y + 1.0f, p.z}, end{p.x, p.y - 1.0f, p.z};
        BaCollisionHit hit;
        float t;
        hits += size_t(BaWorldIntersectLine(w, &start, &end, &hit, &t));
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit rate"] = benchmark::Counter(double(hits) / double(state.iterations()));
    terrainRelease();
}
BENCHMARK(BM_LineDown);

// A camera's line of 30 units slanting down to the ground, over several
// sectors.
void BM_LineSlanted(benchmark::State& state) {
    BaWorld* w = terrain();
    const std::vector<BaVector> at = spots(256);
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const BaVector& p = at[i++ & 255];
        const BaVector start{p.x, p.y + 6.0f, p.z}, end{p.x + 21.0f, p.y - 2.0f, p.z + 21.0f};
        hits += size_t(BaWorldIntersectLine(w, &start, &end, nullptr, nullptr));
    }
    state.counters["hit rate"] = benchmark::Counter(double(hits) / double(state.iterations()));
    terrainRelease();
}
BENCHMARK(BM_LineSlanted);

// A wheel resting on the ground: up to 8 hits.
void BM_SphereWheel(benchmark::State& state) {
    BaWorld* w = terrain();
    const float radius = float(state.range(0)) / 100.0f;
    const std::vector<BaVector> at = spots(256);
    BaCollisionHit hits[8];
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const BaVector& p = at[i++ & 255];
        const BaVector centre{p.x, p.y + radius * 0.8f, p.z};
        found += size_t(BaWorldIntersectSphere(w, &centre, radius, 8, hits));
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = benchmark::Counter(double(found) / double(state.iterations()));
    terrainRelease();
}
BENCHMARK(BM_SphereWheel)->Arg(35)->Arg(150);

}  // namespace
