// Test support: vertices, textures owning their texels, and a small scene
// through most paths of the rasterizer.
#pragma once

#include "host/raster/rasterizer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace hrtest {

// The argument order is not that of HrVertex: texture coordinates and colour come before z and
// rhw, so that flat white vertices stay short to write.
inline HrVertex V(float x, float y, float u = 0, float v = 0, uint32_t diffuse = 0xFFFFFFFF, float z = 0.5f,
                  float rhw = 1.0f, uint32_t specular = 0xFF000000) {
    return HrVertex{x, y, z, rhw, diffuse, specular, u, v};
}

// A texture owning its texels.
struct Tex {
    // The level pointers in desc point into the vectors of levels, so those must not be resized
    // after construction.
    HrTexture desc{};
    std::vector<std::vector<uint16_t>> levels;

    // A copy's desc would still point at the source's texels. A move hands over the heap buffers
    // themselves, so the pointers stay good.
    Tex(const Tex&) = delete;
    Tex(Tex&&) = default;
    // A fourth argument is the key, not a level count: passing 3 there converts to true. Levels
    // need the five-argument form.
    Tex(int format, int w, int h, bool key = false) : Tex(format, w, h, 1, key) {}
    Tex(int format, int w, int h, int levelCount, bool key) {
        desc.format = format;
        desc.hasColorKey = key;
        desc.levelCount = levelCount;
        levels.resize(levelCount);
        // Each level halves down to no less than 1, so 16 by 16 with five levels gives 16, 8, 4,
        // 2, 1. Rows have no padding, so the pitch is w * 2 bytes. levelCount must fit the levels
        // array of desc.
        for (int i = 0; i < levelCount; ++i) {
            levels[i].assign(size_t(w) * h, 0);
            desc.levels[i] = {levels[i].data(), w * 2, w, h};
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
    }
    // No bounds are checked: x and y must lie inside the given level.
    uint16_t& at(int x, int y, int level = 0) { return levels[level][size_t(y) * desc.levels[level].width + x]; }
    void fill(uint16_t value, int level = 0) { std::fill(levels[level].begin(), levels[level].end(), value); }
};

// A draw: at once (the default), or recorded into a frame.
using DrawFn = std::function<void(HrContext*, int32_t, const HrVertex*, int32_t)>;

inline void DrawNow(HrContext* ctx, int32_t type, const HrVertex* v, int32_t n) { HrDrawPrimitive(ctx, type, v, n); }

// A small scene through most paths: a receding floor with bilinear
// filtering and fog, a colour-keyed wall, a Gouraud triangle, a
// translucent quad over all.
inline void drawScene(HrContext* ctx, int w, int h, const DrawFn& draw = DrawNow) {
    // The textures are static, built on the first call and kept, so their texels outlive a draw
    // that is recorded and run later. The vertices are locals, so a DrawFn that defers its work
    // must copy them.
    static Tex floor = [] {
        Tex t(HR_TEXTURE_565, 16, 16, 5, false);
        // Squares are four texels wide, so the levels of size 4 and below are one plain colour. l
        // << 11 adds one step of red per level to the dark squares, which makes the chosen level
        // visible.
        for (int l = 0, n = 16; l < 5; ++l, n /= 2)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    t.at(x, y, l) = ((x / 4 + y / 4) & 1) ? 0xE71C : uint16_t(0x2945 + (l << 11));
        return t;
    }();
    static Tex wall = [] {
        Tex t(HR_TEXTURE_1555, 8, 8, true);
        // Every third diagonal is 0, the key value, and becomes a hole. Other texels have bit 15
        // set and so are never 0. The largest x * 4 is 28, which fits five bits.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                t.at(x, y) = ((x + y) % 3 == 0) ? 0 : uint16_t(0x8000 | (x * 4) << 10 | (y * 4) << 5 | 0x10);
        return t;
    }();
    static Tex glass = [] {
        Tex t(HR_TEXTURE_4444, 4, 4);
        // The top four bits, alpha, run from 4 to 10 across, and green from 6 to 15 down, the most
        // four bits can hold.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                t.at(x, y) = uint16_t((4 + 2 * x) << 12 | 0x0 << 8 | (6 + 3 * y) << 4 | 0xF);
        return t;
    }();
    const float W = float(w), H = float(h);
    // One state is edited step by step and carried on, so a setting stays until changed: the
    // colour key switched on for the wall is still on for the later draws. Each edit needs
    // HrSetState before the next draw.
    HrState s;
    HrStateDefault(&s);
    s.filter = HR_FILTER_LINEAR;
    s.mipFilter = HR_MIP_NEAREST;
    s.fogEnable = 1;
    s.fogColor = 0x00506070;
    HrSetState(ctx, &s);
    HrSetTexture(ctx, &floor.desc);
    // Floor: near edge at the bottom (rhw 1), far at the horizon (rhw 0.1).
    const float hz = H * 0.35f;
    // The temporary vector lives until the end of this statement, so its data is valid for the
    // whole call.
    draw(ctx, HR_TRIANGLE_FAN,
                    std::vector<HrVertex>{V(W * 0.3f, hz, 0, 0, 0xFFFFFFFF, 0.9f, 0.1f, 0x20000000),
                                          V(W * 0.7f, hz, 4, 0, 0xFFFFFFFF, 0.9f, 0.1f, 0x20000000),
                                          V(W * 1.2f, H, 4, 4, 0xFFFFFFFF, 0.1f, 1.0f, 0xFF000000),
                                          V(-W * 0.2f, H, 0, 4, 0xFFFFFFFF, 0.1f, 1.0f, 0xFF000000)}
                        .data(),
                    4);
    s.filter = HR_FILTER_NEAREST;
    s.fogEnable = 0;
    s.colorKeyEnable = 1;
    HrSetState(ctx, &s);
    HrSetTexture(ctx, &wall.desc);
    // rhw differs between the left and right edges, so the wall needs perspective-correct
    // texturing.
    const std::vector<HrVertex> wallV = {V(W * 0.1f, H * 0.1f, 0, 0, 0xFFFFFFFF, 0.5f, 0.5f),
                                         V(W * 0.55f, H * 0.2f, 2, 0, 0xFFFFFFFF, 0.3f, 0.8f),
                                         V(W * 0.55f, H * 0.8f, 2, 2, 0xFFC0C0C0, 0.3f, 0.8f),
                                         V(W * 0.1f, H * 0.9f, 0, 2, 0xFFC0C0C0, 0.5f, 0.5f)};
    draw(ctx, HR_TRIANGLE_FAN, wallV.data(), 4);
    // The triangle shows vertex colours alone, so the wall's texture has to go first.
    HrSetTexture(ctx, nullptr);
    s.specularEnable = 1;
    HrSetState(ctx, &s);
    const std::vector<HrVertex> tri = {V(W * 0.5f, H * 0.05f, 0, 0, 0xFFFF2000, 0.2f, 1, 0xFF000000),
                                       V(W * 0.95f, H * 0.6f, 0, 0, 0xFF00C020, 0.6f, 1, 0xFF303030),
                                       V(W * 0.45f, H * 0.7f, 0, 0, 0xFF2040FF, 0.4f, 1, 0xFF000000)};
    draw(ctx, HR_TRIANGLE_LIST, tri.data(), 3);
    s.specularEnable = 0;
    s.alphaBlendEnable = 1;
    s.filter = HR_FILTER_LINEAR;
    s.addressU = s.addressV = HR_ADDRESS_MIRROR;
    HrSetState(ctx, &s);
    HrSetTexture(ctx, &glass.desc);
    // z is 0.05, below the 0.1 of the floor's near edge, so the quad lies in front of all earlier
    // draws. Coordinates run to 2, so the second half shows the mirrored copy.
    const std::vector<HrVertex> q = {V(W * 0.25f, H * 0.45f, 0, 0, 0xC0FFFFFF, 0.05f), V(W * 0.8f, H * 0.4f, 2, 0, 0xC0FFFFFF, 0.05f),
                                     V(W * 0.85f, H * 0.85f, 2, 2, 0x80FFFFFF, 0.05f), V(W * 0.2f, H * 0.95f, 0, 2, 0x80FFFFFF, 0.05f)};
    draw(ctx, HR_TRIANGLE_FAN, q.data(), 4);
}

}  // namespace hrtest
