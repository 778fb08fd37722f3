// The captured race frame through Mesa's llvmpipe beside our own replay of
// it, in the same run: the same draws (states, textures, vertices) handed to
// OSMesa's fixed-function GL, timed to glFinish, and ours from cleared
// targets. Built only where OSMesa is installed (Debian's libosmesa6-dev).
// llvmpipe draws on the threads LP_NUM_THREADS asks for, set here to 0 (the
// calling thread alone) when not given; ours then draws on as many threads.
// "ours / llvmpipe" is our frame's time over llvmpipe's: below 1, ours is
// the quicker.
#if defined(KV_HAVE_OSMESA)

#include "host/raster/capture.h"
#include "host/raster/frame.h"
#include "host/raster/raster_internal.h"
#include "host/raster/rasterizer.h"

#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// A vertex as the fixed-function pipeline takes it: the position times w
// (so that GL divides it back and interpolates in perspective), colours
// as bytes, the fog coordinate that linear fog from 0 to 1 turns into the
// vertex's fog factor.
struct GlVertex {
    float x, y, z, w;
    uint8_t color[4], specular[4];
    float fog;
    float u, v;
};

struct GlDraw {
    HrState state;
    const uint16_t* texture;  // level 0's texels, the key of the texture; null: none
    int32_t hasClip;
    HrRect clip;
    GLenum mode;
    std::vector<GlVertex> vertices;
    std::vector<uint16_t> indices;  // empty: not indexed
};

// The draws of one replay of a capture into its first target.
struct Draws {
    const uint16_t* target = nullptr;
    int32_t width = 0, height = 0;
    std::vector<GlDraw> draws;
    std::map<const uint16_t*, HrTexture> textures;
};

GlVertex glVertex(const HrVertex& v) {
    GlVertex g;
    const float w = v.rhw > 0.0f ? 1.0f / v.rhw : 1.0f;
    g.x = v.x * w, g.y = v.y * w, g.z = v.z * w, g.w = w;
    const auto bytes = [](uint32_t c, uint8_t* out) {
        out[0] = uint8_t(c >> 16), out[1] = uint8_t(c >> 8), out[2] = uint8_t(c), out[3] = uint8_t(c >> 24);
    };
    bytes(v.diffuse, g.color);
    bytes(v.specular, g.specular);
    g.fog = 1.0f - float(v.specular >> 24) / 255.0f;
    g.u = v.u, g.v = v.v;
    return g;
}

void collect(void* user, const HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t vertexCount,
             const uint16_t* indices, int32_t indexCount) {
    Draws& d = *static_cast<Draws*>(user);
    if (!d.target) {
        d.target = ctx->color.pixels;
        d.width = ctx->color.width;
        d.height = ctx->color.height;
    }
    if (ctx->color.pixels != d.target)
        return;  // another target: not in this comparison
    GlDraw g;
    g.state = ctx->state;
    g.texture = ctx->hasTexture ? ctx->texture.levels[0].pixels : nullptr;
    if (g.texture)
        d.textures.emplace(g.texture, ctx->texture);
    g.hasClip = ctx->hasClip;
    g.clip = ctx->clip;
    g.mode = type == HR_TRIANGLE_STRIP ? GL_TRIANGLE_STRIP : type == HR_TRIANGLE_FAN ? GL_TRIANGLE_FAN : GL_TRIANGLES;
    for (int32_t i = 0; i < vertexCount; ++i)
        g.vertices.push_back(glVertex(vertices[i]));
    if (indices)
        g.indices.assign(indices, indices + indexCount);
    d.draws.push_back(std::move(g));
}

// A texture made in the current context: its levels as they are, or with a
// colour key as RGBA bytes whose key texels (0) are transparent.
GLuint makeTexture(const HrTexture& t) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, t.levelCount - 1);
    for (int32_t l = 0; l < t.levelCount; ++l) {
        const HrMipLevel& m = t.levels[l];
        if (t.hasColorKey) {
            std::vector<uint32_t> rgba(size_t(m.width) * size_t(m.height));
            for (int32_t y = 0; y < m.height; ++y)
                for (int32_t x = 0; x < m.width; ++x) {
                    const uint16_t c = m.pixels[size_t(y) * size_t(m.pitch / 2) + size_t(x)];
                    uint32_t r, g, b, a;
                    if (t.format == HR_TEXTURE_565)
                        r = (c >> 11) * 255 / 31, g = (c >> 5 & 63) * 255 / 63, b = (c & 31) * 255 / 31, a = 255;
                    else if (t.format == HR_TEXTURE_1555)
                        r = (c >> 10 & 31) * 255 / 31, g = (c >> 5 & 31) * 255 / 31, b = (c & 31) * 255 / 31,
                        a = c >> 15 ? 255 : 0;
                    else
                        a = (c >> 12) * 17, r = (c >> 8 & 15) * 17, g = (c >> 4 & 15) * 17, b = (c & 15) * 17;
                    rgba[size_t(y) * size_t(m.width) + size_t(x)] = c == 0 ? 0 : r | g << 8 | b << 16 | a << 24;
                }
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA, m.width, m.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            continue;
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, m.pitch / 2);
        if (t.format == HR_TEXTURE_565)
            glTexImage2D(GL_TEXTURE_2D, l, GL_RGB, m.width, m.height, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, m.pixels);
        else if (t.format == HR_TEXTURE_1555)
            glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA, m.width, m.height, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV,
                         m.pixels);
        else
            glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA, m.width, m.height, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV,
                         m.pixels);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return name;
}

GLint glAddress(int32_t a) {
    switch (a) {
    case HR_ADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case HR_ADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case HR_ADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// A texture made in the context, and whether its texels carry a colour key.
struct GlTexture {
    GLuint name;
    bool keyed;
};
using GlTextures = std::map<const uint16_t*, GlTexture>;

void setEnabled(GLenum cap, bool on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// One draw with its state, as our rasterizer would draw it (see HrState).
void drawGl(const GlDraw& d, const GlTextures& textures, int32_t height) {
    const HrState& s = d.state;
    const auto texture = d.texture ? textures.find(d.texture) : textures.end();
    const bool textured = texture != textures.end();
    setEnabled(GL_DEPTH_TEST, s.zEnable != 0);
    glDepthFunc(s.zFunc == HR_ZFUNC_LESS ? GL_LESS : GL_LEQUAL);
    glDepthMask(s.zEnable && s.zWriteEnable ? GL_TRUE : GL_FALSE);
    glShadeModel(s.shadeMode == HR_SHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    // The y axis is turned over: what is counter-clockwise on our screen
    // faces the front in GL's.
    setEnabled(GL_CULL_FACE, s.cullMode != HR_CULL_NONE);
    glCullFace(s.cullMode == HR_CULL_CCW ? GL_FRONT : GL_BACK);
    setEnabled(GL_BLEND, s.alphaBlendEnable != 0);
    setEnabled(GL_ALPHA_TEST, s.alphaTestEnable || (s.colorKeyEnable && textured && texture->second.keyed));
    setEnabled(GL_COLOR_SUM, s.specularEnable != 0);
    setEnabled(GL_FOG, s.fogEnable != 0);
    if (s.fogEnable) {
        const GLfloat fog[4] = {float(s.fogColor >> 16 & 255) / 255.0f, float(s.fogColor >> 8 & 255) / 255.0f,
                                float(s.fogColor & 255) / 255.0f, 1.0f};
        glFogfv(GL_FOG_COLOR, fog);
    }
    setEnabled(GL_SCISSOR_TEST, d.hasClip != 0);
    if (d.hasClip)
        glScissor(d.clip.x, height - (d.clip.y + d.clip.height), d.clip.width, d.clip.height);
    setEnabled(GL_TEXTURE_2D, textured);
    if (textured) {
        glBindTexture(GL_TEXTURE_2D, texture->second.name);
        const bool linear = s.filter == HR_FILTER_LINEAR;
        static const GLint mins[2][3] = {{GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
                                         {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}};
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mins[linear][s.mipFilter]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glAddress(s.addressU));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glAddress(s.addressV));
        glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, s.mipLodBias);
    }
    const GlVertex* v = d.vertices.data();
    const GLsizei stride = sizeof(GlVertex);
    glVertexPointer(4, GL_FLOAT, stride, &v->x);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, v->color);
    glSecondaryColorPointer(3, GL_UNSIGNED_BYTE, stride, v->specular);
    glFogCoordPointer(GL_FLOAT, stride, &v->fog);
    glTexCoordPointer(2, GL_FLOAT, stride, &v->u);
    if (d.indices.empty())
        glDrawArrays(d.mode, 0, GLsizei(d.vertices.size()));
    else
        glDrawElements(d.mode, GLsizei(d.indices.size()), GL_UNSIGNED_SHORT, d.indices.data());
}

void BM_RasterRaceFrameLlvmpipe(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "0", 0);
    const int32_t lpThreads = std::atoi(std::getenv("LP_NUM_THREADS"));
    const char* error = nullptr;
    HrCapture* capture = HrCaptureRead(KV_BENCH_DATA "/meadow_race_frame.kvdraws", &error);
    if (!capture) {
        state.SkipWithError(error);
        return;
    }
    // The draws, as a replay hands them over.
    Draws draws;
    if (!hr::SetDrawObserver(collect, &draws)) {
        HrCaptureDestroy(capture);
        state.SkipWithError("another draw observer is set");
        return;
    }
    HrCaptureReplay(capture, nullptr);
    hr::SetDrawObserver(nullptr, nullptr);

    // Ours on as many threads, timed first.
    HrFrame* frame = lpThreads > 1 ? HrFrameCreate(lpThreads) : nullptr;
    using Clock = std::chrono::steady_clock;
    constexpr int kOurs = 50;
    HrCaptureReplay(capture, frame);
    const auto t0 = Clock::now();
    for (int i = 0; i < kOurs; ++i)
        HrCaptureReplay(capture, frame);
    const double ours = std::chrono::duration<double>(Clock::now() - t0).count() / kOurs;
    HrFrameDestroy(frame);

    OSMesaContext gl = OSMesaCreateContextExt(OSMESA_RGB_565, 16, 0, 0, nullptr);
    std::vector<uint16_t> pixels(size_t(draws.width) * size_t(draws.height));
    if (!gl || !OSMesaMakeCurrent(gl, pixels.data(), GL_UNSIGNED_SHORT_5_6_5, draws.width, draws.height)) {
        if (gl)
            OSMesaDestroyContext(gl);
        HrCaptureDestroy(capture);
        state.SkipWithError("no OSMesa context");
        return;
    }
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    GlTextures textures;
    for (const auto& [key, texture] : draws.textures)
        textures[key] = GlTexture{makeTexture(texture), texture.hasColorKey != 0};
    glViewport(0, 0, draws.width, draws.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, draws.width, draws.height, 0, 0, -1);  // depth = z
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glFrontFace(GL_CCW);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glAlphaFunc(GL_GREATER, 0.0f);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.0f);
    glFogf(GL_FOG_END, 1.0f);
    glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
    glEnableClientState(GL_FOG_COORD_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);

    const auto drawFrame = [&] {
        glDepthMask(GL_TRUE);
        glDisable(GL_SCISSOR_TEST);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const GlDraw& d : draws.draws)
            drawGl(d, textures, draws.height);
        glFinish();
    };
    drawFrame();
    for (auto _ : state)
        drawFrame();
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = lpThreads > 1 ? lpThreads : 1;
    state.counters["draws"] = double(draws.draws.size());
    // Our time over llvmpipe's (seconds per frame of each).
    state.counters["ours / llvmpipe"] =
        benchmark::Counter(ours * double(state.iterations()), benchmark::Counter::kIsRate);
    OSMesaDestroyContext(gl);
    HrCaptureDestroy(capture);
}
BENCHMARK(BM_RasterRaceFrameLlvmpipe)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
