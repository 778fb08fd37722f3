// Captured frames: the draws kept while a capture runs, their file and
// their replay.
#include "host/raster/capture.h"

#include "host/raster/raster_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Keeps a copy of each draw the rasteriser reports, saves the copies as one little-endian file,
// reads such a file back with its counts, sizes and references checked, and replays the draws into
// targets of its own. While a capture runs, the draw observer hands each draw to HrCapture::add,
// which files targets and textures once and lets draws name them by index. Reading a file fills
// the same lists, so replay serves both sources. One capture can run at a time, held in g_running,
// and it has to be stopped before it is replayed. Target pixels are never saved: replay makes them
// from the draws.
constexpr char kMagic[8] = {'K', 'V', 'D', 'R', 'A', 'W', 'S', '1'};
// Bounds of a file read: beyond them a capture is refused before anything
// is allocated for it.
constexpr uint32_t kMaxTargets = 64, kMaxTextures = 1u << 16, kMaxDraws = 1u << 22;
// One target of 8192 by 8192 without depth is 2^26 pixels, exactly the limit below for all targets
// together; the same target with depth counts twice and is refused.
constexpr int32_t kMaxTargetSide = 8192;
// The colour and depth pixels of all targets together.
constexpr uint64_t kMaxTargetPixels = uint64_t(1) << 26;
// 2^30 still fits a 32-bit long, the type that ftell returns.
constexpr long kMaxFileBytes = 1L << 30;

// color and depth stay empty until a replay sizes them. source merely identifies the target during
// capture: it is compared, never read through, and is null in a capture read from a file.
struct Target {
    int32_t width = 0, height = 0, hasDepth = 0;
    std::vector<uint16_t> color, depth;
    const uint16_t* source = nullptr;  // while capturing: the colour pixels drawn into
};

struct Texture {
    int32_t format = 0, hasColorKey = 0, levelCount = 0;
    int32_t width[HR_MAX_MIP_LEVELS] = {}, height[HR_MAX_MIP_LEVELS] = {};
    std::vector<uint16_t> texels[HR_MAX_MIP_LEVELS];
    const uint16_t* source = nullptr;  // while capturing: level 0's pixels
    // Holds pointers into texels, so describe() has to run again after the texels are filled or
    // the Texture is copied. It stays blank during a capture; replay fills it in.
    HrTexture desc{};

    // The stored rows lie without gaps, so the pitch in bytes is twice the width: a level 64
    // texels wide has a pitch of 128.
    void describe() {
        desc = HrTexture{};
        desc.format = format;
        desc.hasColorKey = hasColorKey;
        desc.levelCount = levelCount;
        for (int32_t i = 0; i < levelCount; ++i)
            desc.levels[i] = {texels[i].data(), width[i] * 2, width[i], height[i]};
    }
};

struct Draw {
    uint32_t target = 0;
    // Index into HrCapture::textures; -1 draws without a texture.
    int32_t texture = -1;
    HrState state{};
    int32_t hasClip = 0;
    HrRect clip{};
    int32_t type = HR_TRIANGLE_LIST, indexed = 0;
    std::vector<HrVertex> vertices;
    std::vector<uint16_t> indices;
};

// An indexed draw is counted by its indices, since several triangles may share a vertex.
int32_t trianglesOf(const Draw& d) {
    const size_t n = d.indexed ? d.indices.size() : d.vertices.size();
    return int32_t(hr::MaxTriangles(d.type, int32_t(n)));
}

}  // namespace

struct HrCapture {
    std::vector<Target> targets;
    std::vector<Texture> textures;
    std::vector<Draw> draws;
    // Never cleared once set: add then ignores further draws and HrCaptureWrite refuses the
    // capture.
    bool failed = false;  // memory ran out while capturing

    void add(const HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t vertexCount,
             const uint16_t* indices, int32_t indexCount);
};

namespace {

// Null when none runs. Start and Stop change it together with the observer, so the two have to
// stay in step.
HrCapture* g_running = nullptr;  // the capture the observer adds to

void observe(void* user, const HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t vertexCount,
             const uint16_t* indices, int32_t indexCount) {
    static_cast<HrCapture*>(user)->add(ctx, type, vertices, vertexCount, indices, indexCount);
}

}  // namespace

// Finds or adds the draw's target and texture, then appends the draw with their indices. Vertices,
// indices and texels are copied, because the replay comes after the caller has its memory back.
void HrCapture::add(const HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t vertexCount,
                    const uint16_t* indices, int32_t indexCount) {
    if (failed || !ctx || !ctx->hasColor)
        return;
    // An exception must not pass into the draw call being observed, so it becomes the failed flag.
    // The draw is appended last; a failure can leave an unused target or texture behind, but no
    // half-filled draw.
    try {
        Draw d;
        // The target, by the colour pixels drawn into.
        size_t t = 0;
        while (t < targets.size() && targets[t].source != ctx->color.pixels)
            ++t;
        if (t == targets.size()) {
            Target n;
            n.width = ctx->color.width;
            n.height = ctx->color.height;
            n.source = ctx->color.pixels;
            targets.push_back(n);
        }
        // Taken after the push_back above, which may move the whole vector.
        Target& target = targets[t];
        // One draw with depth is enough: a target first drawn without it still gets a depth buffer
        // at replay.
        target.hasDepth |= ctx->hasDepth;
        d.target = uint32_t(t);
        if (ctx->hasTexture) {
            const HrTexture& x = ctx->texture;
            size_t k = 0;
            // Level 0's address alone does not identify a texture. The same pixels set with
            // another format, size, level count or colour key setting get an entry of their own.
            while (k < textures.size() &&
                   !(textures[k].source == x.levels[0].pixels && textures[k].format == x.format &&
                     textures[k].levelCount == x.levelCount && textures[k].width[0] == x.levels[0].width &&
                     textures[k].height[0] == x.levels[0].height && textures[k].hasColorKey == x.hasColorKey))
                ++k;
            if (k == textures.size()) {
                Texture n;
                n.format = x.format;
                n.hasColorKey = x.hasColorKey;
                n.levelCount = x.levelCount;
                n.source = x.levels[0].pixels;
                for (int32_t i = 0; i < x.levelCount; ++i) {
                    const HrMipLevel& l = x.levels[i];
                    n.width[i] = l.width;
                    n.height[i] = l.height;
                    n.texels[i].resize(size_t(l.width) * size_t(l.height));
                    // Copied row by row because the source's pitch is in bytes and may exceed the
                    // row. With 64 texels and a pitch of 256, each row copies 128 bytes, the
                    // source steps on by 256 and the copy by 64 texels.
                    for (int32_t y = 0; y < l.height; ++y)
                        std::memcpy(&n.texels[i][size_t(y) * size_t(l.width)],
                                    reinterpret_cast<const uint8_t*>(l.pixels) + ptrdiff_t(y) * l.pitch,
                                    size_t(l.width) * 2);
                }
                textures.push_back(std::move(n));
            }
            d.texture = int32_t(k);
        }
        d.state = ctx->state;
        d.hasClip = ctx->hasClip;
        d.clip = ctx->clip;
        d.type = type;
        d.indexed = indices != nullptr;
        d.vertices.assign(vertices, vertices + vertexCount);
        if (indices)
            d.indices.assign(indices, indices + indexCount);
        draws.push_back(std::move(d));
    } catch (...) {
        failed = true;
    }
}

HrCapture* HrCaptureCreate() { return new (std::nothrow) HrCapture; }

// A running capture is stopped first, or the observer would go on adding draws to freed memory.
void HrCaptureDestroy(HrCapture* capture) {
    if (capture && capture == g_running)
        HrCaptureStop();
    delete capture;
}

// The tests run from left to right, so the observer is touched only when a capture is given and
// none is running. Returns 0 as well when the observer is not accepted, and g_running then stays
// null.
int HrCaptureStart(HrCapture* capture) {
    if (!capture || g_running || !hr::SetDrawObserver(observe, capture))
        return 0;
    g_running = capture;
    return 1;
}

// Returns early when no capture runs, so that it does not clear an observer that was not set here.
void HrCaptureStop() {
    if (!g_running)
        return;
    hr::SetDrawObserver(nullptr, nullptr);
    g_running = nullptr;
}

int32_t HrCaptureDraws(const HrCapture* capture) { return capture ? int32_t(capture->draws.size()) : 0; }

int32_t HrCaptureTriangles(const HrCapture* capture) {
    int32_t n = 0;
    if (capture)
        for (const Draw& d : capture->draws)
            n += trianglesOf(d);
    return n;
}

// Each out pointer may be null. The pixels are null until a replay has made them; they belong to
// the capture and go when it is destroyed.
int HrCaptureTarget(const HrCapture* capture, int32_t t, int32_t* width, int32_t* height,
                    const uint16_t** pixels) {
    if (!capture || t < 0 || size_t(t) >= capture->targets.size())
        return 0;
    const Target& x = capture->targets[size_t(t)];
    if (width)
        *width = x.width;
    if (height)
        *height = x.height;
    if (pixels)
        *pixels = x.color.empty() ? nullptr : x.color.data();
    return 1;
}

// ---- the file -------------------------------------------------------------

namespace {

// Puts out the lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
struct Writer {
    std::vector<uint8_t> bytes;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    // Writes the float's bits, not a rounded value, so a replay gets exactly the number that was
    // drawn.
    void f32(float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        u32(b);
    }
    void u16(uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
};

// ok stays false after the first read past the end, and later reads return 0 without moving. A
// caller can therefore read several fields and test ok once. at never passes the end, so left()
// cannot wrap round.
struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    bool ok = true;
    size_t left() const { return bytes.size() - at; }
    // Checks that n bytes are left without taking them; parse also uses it before it allocates for
    // a whole array.
    bool need(size_t n) {
        if (!ok || left() < n)
            ok = false;
        return ok;
    }
    uint32_t u32() {
        if (!need(4))
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
        at += 4;
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    float f32() {
        const uint32_t b = u32();
        float v;
        std::memcpy(&v, &b, 4);
        return v;
    }
    uint16_t u16() {
        if (!need(2))
            return 0;
        const uint16_t v = uint16_t(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return v;
    }
};

// The order of the fields is the file format: sixteen values of 4 bytes, 64 in all. readState has
// to follow the same order.
void writeState(Writer& w, const HrState& s) {
    for (int32_t v : {s.zEnable, s.zWriteEnable, s.zFunc, s.shadeMode, s.cullMode, s.filter, s.mipFilter})
        w.i32(v);
    w.f32(s.mipLodBias);
    for (int32_t v : {s.addressU, s.addressV, s.colorKeyEnable, s.alphaTestEnable, s.alphaBlendEnable,
                      s.specularEnable, s.fogEnable})
        w.i32(v);
    w.u32(s.fogColor);
}

HrState readState(Reader& r) {
    HrState s{};
    for (int32_t* v : {&s.zEnable, &s.zWriteEnable, &s.zFunc, &s.shadeMode, &s.cullMode, &s.filter, &s.mipFilter})
        *v = r.i32();
    s.mipLodBias = r.f32();
    for (int32_t* v : {&s.addressU, &s.addressV, &s.colorKeyEnable, &s.alphaTestEnable, &s.alphaBlendEnable,
                       &s.specularEnable, &s.fogEnable})
        *v = r.i32();
    s.fogColor = r.u32();
    return s;
}

}  // namespace

int HrCaptureWrite(const HrCapture* c, const char* path) {
    // A capture that ran out of memory lost draws: it is not the frame.
    if (!c || !path || c->failed)
        return 0;
    // The whole file is built in memory first, so running out of memory leaves an existing file at
    // the path untouched.
    Writer w;
    try {
        w.bytes.insert(w.bytes.end(), kMagic, kMagic + 8);
        w.u32(uint32_t(c->targets.size()));
        w.u32(uint32_t(c->textures.size()));
        w.u32(uint32_t(c->draws.size()));
        // Sizes and the depth flag suffice, as replay starts each target cleared.
        for (const Target& t : c->targets) {
            w.i32(t.width);
            w.i32(t.height);
            w.i32(t.hasDepth);
        }
        for (const Texture& t : c->textures) {
            w.i32(t.format);
            w.i32(t.hasColorKey);
            w.i32(t.levelCount);
            for (int32_t i = 0; i < t.levelCount; ++i) {
                w.i32(t.width[i]);
                w.i32(t.height[i]);
                for (uint16_t x : t.texels[i])
                    w.u16(x);
            }
        }
        for (const Draw& d : c->draws) {
            w.u32(d.target);
            w.i32(d.texture);
            writeState(w, d.state);
            w.i32(d.hasClip);
            w.i32(d.clip.x);
            w.i32(d.clip.y);
            w.i32(d.clip.width);
            w.i32(d.clip.height);
            w.i32(d.type);
            w.i32(d.indexed);
            // The count goes before the vertices so that the reader can check the bytes left
            // before it allocates. Each vertex takes eight values of 4 bytes, the 32 that parse
            // reckons with.
            w.u32(uint32_t(d.vertices.size()));
            for (const HrVertex& v : d.vertices) {
                for (float f : {v.x, v.y, v.z, v.rhw})
                    w.f32(f);
                w.u32(v.diffuse);
                w.u32(v.specular);
                w.f32(v.u);
                w.f32(v.v);
            }
            // Written for a draw without indices too, as 0; parse expects the count in each draw.
            w.u32(uint32_t(d.indices.size()));
            for (uint16_t i : d.indices)
                w.u16(i);
        }
    } catch (...) {
        return 0;
    }
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) == w.bytes.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts as
    // well, because buffered bytes may fail to reach the disk only then.
    return std::fclose(f) == 0 && written ? 1 : 0;
}

namespace {

// Parses a whole file into c; the reason when it is refused.
const char* parse(const std::vector<uint8_t>& bytes, HrCapture& c) {
    Reader r{bytes};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 8) != 0)
        return "not a captured frame";
    r.at = 8;
    const uint32_t targets = r.u32(), textures = r.u32(), draws = r.u32();
    if (!r.ok)
        return "cut short";
    if (targets > kMaxTargets || textures > kMaxTextures || draws > kMaxDraws)
        return "too many targets, textures or draws";
    // Each takes at least 12 bytes of the file.
    if (size_t(targets) + textures + draws > r.left() / 12)
        return "cut short";
    // The counts have been held against the bytes left by now, so a short file cannot ask for long
    // lists.
    c.targets.resize(targets);
    uint64_t pixels = 0;
    for (Target& t : c.targets) {
        t.width = r.i32();
        t.height = r.i32();
        t.hasDepth = r.i32() != 0;
        if (r.ok && (t.width < 1 || t.height < 1 || t.width > kMaxTargetSide || t.height > kMaxTargetSide))
            return "a target of an unsound size";
        // Replay fills every target: small files must not ask for much.
        pixels += uint64_t(t.width) * uint64_t(t.height) * (t.hasDepth ? 2u : 1u);
        if (pixels > kMaxTargetPixels)
            return "targets too large together";
    }
    c.textures.resize(textures);
    for (Texture& t : c.textures) {
        t.format = r.i32();
        t.hasColorKey = r.i32() != 0;
        t.levelCount = r.i32();
        // Tested before the level count, because a failed read gives 0 and would be reported as an
        // unsound count.
        if (!r.ok)
            return "cut short";
        if (t.levelCount < 1 || t.levelCount > HR_MAX_MIP_LEVELS)
            return "a texture of an unsound level count";
        for (int32_t i = 0; i < t.levelCount; ++i) {
            t.width[i] = r.i32();
            t.height[i] = r.i32();
            if (!r.ok)
                return "cut short";
            if (t.width[i] < 1 || t.height[i] < 1 || t.width[i] > HR_MAX_TEXTURE_SIZE ||
                t.height[i] > HR_MAX_TEXTURE_SIZE)
                return "a texture of an unsound size";
            // The file must still hold two bytes for each texel before they are allocated, so a
            // made-up size costs no memory.
            const size_t n = size_t(t.width[i]) * size_t(t.height[i]);
            if (!r.need(n * 2))
                return "cut short";
            t.texels[i].resize(n);
            for (uint16_t& x : t.texels[i])
                x = r.u16();
        }
        // Needs the texels in place, since it stores their addresses. The list of textures already
        // has its full length, so none of them moves afterwards.
        t.describe();
        // A scratch context, used just to have HrSetTexture judge the description. Replay ignores
        // that call's result, so a refusal has to come here.
        HrContext probe;
        HrContextInit(&probe);
        if (!HrSetTexture(&probe, &t.desc))
            return "an unsound texture";
    }
    c.draws.resize(draws);
    for (Draw& d : c.draws) {
        d.target = r.u32();
        d.texture = r.i32();
        d.state = readState(r);
        d.hasClip = r.i32() != 0;
        // A braced list is evaluated from left to right, so the four values are read in the order
        // they were written. Arguments of an ordinary function call would not promise that.
        d.clip = {r.i32(), r.i32(), r.i32(), r.i32()};
        d.type = r.i32();
        d.indexed = r.i32() != 0;
        const uint32_t vertexCount = r.u32();
        if (!r.ok)
            return "cut short";
        // Replay uses both as indices without checking again. -1 passes as no texture; with 3
        // textures, 2 is the last index accepted.
        if (d.target >= targets || d.texture < -1 || d.texture >= int32_t(textures))
            return "a draw into an unknown target or with an unknown texture";
        HrContext probe;
        HrContextInit(&probe);
        if (!HrSetState(&probe, &d.state))
            return "a draw of an unsound state";
        if (d.hasClip && (d.clip.width < 0 || d.clip.height < 0))
            return "a draw of an unsound clip rectangle";
        if (d.type != HR_TRIANGLE_LIST && d.type != HR_TRIANGLE_STRIP && d.type != HR_TRIANGLE_FAN)
            return "a draw of an unknown primitive";
        if (vertexCount > uint32_t(HR_MAX_DRAW_COUNT) || !r.need(size_t(vertexCount) * 32))
            return "cut short";
        d.vertices.resize(vertexCount);
        for (HrVertex& v : d.vertices) {
            v.x = r.f32();
            v.y = r.f32();
            v.z = r.f32();
            v.rhw = r.f32();
            v.diffuse = r.u32();
            v.specular = r.u32();
            v.u = r.f32();
            v.v = r.f32();
        }
        const uint32_t indexCount = r.u32();
        // r.ok covers the count itself, which reads as 0 at the end of the file and would
        // otherwise pass for a draw without indices.
        if (!r.ok || indexCount > uint32_t(HR_MAX_DRAW_COUNT) || !r.need(size_t(indexCount) * 2))
            return "cut short";
        if (!d.indexed && indexCount != 0)
            return "indices for a draw that is not indexed";
        d.indices.resize(indexCount);
        for (uint16_t& i : d.indices)
            i = r.u16();
    }
    // The last draw must end exactly at the end of the file; leftover bytes mean the counts and
    // the contents disagree.
    if (r.left() != 0)
        return "bytes past the last draw";
    return nullptr;
}

}  // namespace

// Gives the caller a capture to free with HrCaptureDestroy, or null. When error is given it
// receives the reason, a string constant that is not to be freed, or null on success.
HrCapture* HrCaptureRead(const char* path, const char** error) {
    const char* why = nullptr;
    HrCapture* c = nullptr;
    std::vector<uint8_t> bytes;
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        why = "cannot open the file";
    } else {
        long size = -1;
        if (std::fseek(f, 0, SEEK_END) == 0)
            size = std::ftell(f);
        // The last test also does work: it moves back to the start for the read below.
        if (size < 0 || size > kMaxFileBytes || std::fseek(f, 0, SEEK_SET) != 0) {
            why = "cannot read the file";
        } else {
            try {
                bytes.resize(size_t(size));
                // An empty file skips the read and is refused by parse, which wants the eight
                // bytes of kMagic.
                if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
                    why = "cannot read the file";
            } catch (...) {
                why = "out of memory";
            }
        }
        std::fclose(f);
    }
    if (!why) {
        c = new (std::nothrow) HrCapture;
        if (!c) {
            why = "out of memory";
        } else {
            try {
                why = parse(bytes, *c);
            } catch (...) {
                why = "out of memory";
            }
            // parse may stop halfway, so a refused capture is thrown away whole and never handed
            // out part filled.
            if (why) {
                delete c;
                c = nullptr;
            }
        }
    }
    if (error)
        *error = why;
    return c;
}

int HrCaptureReplay(HrCapture* c, HrFrame* frame) {
    // A capture still recording would record its own replay.
    if (!c || c == g_running)
        return 0;
    // The targets start cleared, on the frame's threads when there is one.
    try {
        // resize clears just the elements it adds. On a second replay the sizes already match, so
        // without the explicit clearing the last picture and its depths would remain.
        for (Target& t : c->targets) {
            const size_t n = size_t(t.width) * size_t(t.height);
            t.color.resize(n);
            if (t.hasDepth)
                t.depth.resize(n);
            const HrColorTarget colour = {t.color.data(), t.width * 2, t.width, t.height};
            const HrDepthTarget depth = {t.depth.data(), t.width * 2, t.width, t.height};
            // Without a frame, or when the frame does not take the clear, the pixels are filled
            // here instead.
            if (!frame || !HrFrameClearColor(frame, &colour, nullptr, 0))
                std::fill(t.color.begin(), t.color.end(), uint16_t(0));
            if (t.hasDepth && (!frame || !HrFrameClearDepth(frame, &depth, nullptr, 0xFFFF)))
                std::fill(t.depth.begin(), t.depth.end(), uint16_t(0xFFFF));
        }
    } catch (...) {
        return 0;
    }
    // A capture made in this run has no descriptions yet; for one read from a file this builds the
    // same ones again.
    for (Texture& t : c->textures)
        t.describe();
    // Each draw sets all of the context.
    HrContext ctx;
    HrContextInit(&ctx);
    for (const Draw& d : c->draws) {
        Target& t = c->targets[d.target];
        const HrColorTarget colour = {t.color.data(), t.width * 2, t.width, t.height};
        const HrDepthTarget depth = {t.depth.data(), t.width * 2, t.width, t.height};
        HrSetTargets(&ctx, &colour, t.hasDepth ? &depth : nullptr);
        HrSetState(&ctx, &d.state);
        HrSetTexture(&ctx, d.texture >= 0 ? &c->textures[size_t(d.texture)].desc : nullptr);
        HrSetClipRect(&ctx, d.hasClip ? &d.clip : nullptr);
        const int32_t n = int32_t(d.vertices.size());
        if (frame) {
            const bool recorded =
                d.indexed ? HrFrameDrawIndexedPrimitive(frame, &ctx, d.type, d.vertices.data(), n, d.indices.data(),
                                                        int32_t(d.indices.size()))
                          : HrFrameDrawPrimitive(frame, &ctx, d.type, d.vertices.data(), n);
            if (recorded)
                continue;
            // The draws recorded so far must reach the target before this one is drawn directly,
            // or blending and depth tests would see them in the wrong order.
            HrFrameFlush(frame);  // no memory to record: drawn at once
        }
        if (d.indexed)
            HrDrawIndexedPrimitive(&ctx, d.type, d.vertices.data(), n, d.indices.data(), int32_t(d.indices.size()));
        else
            HrDrawPrimitive(&ctx, d.type, d.vertices.data(), n);
    }
    // Recorded draws may still be waiting, and HrCaptureTarget hands out the pixels without a
    // flush of its own.
    if (frame)
        HrFrameFlush(frame);
    return 1;
}
