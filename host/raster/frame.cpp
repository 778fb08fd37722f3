// Recording and banded replay of a frame's draws.
#include "host/raster/frame.h"

#include "host/raster/raster_internal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <immintrin.h>

namespace {

struct Command {
    HrContext ctx;        // state, texture, targets and clip at the draw
    size_t firstVertex;   // into the frame's vertices
    size_t firstTri, triCount;
};

struct Bounds64 {
    int64_t x0, y0, x1, y1;
};

// Triangles set up per job of the first phase.
constexpr size_t kSetUpChunk = 64;

// A job of the first phase; top and bottom bound the rows its triangles
// cover once set up (top >= bottom: none).
struct Chunk {
    size_t command, first, count;
    int32_t top, bottom;
};

// The rows a set-up triangle covers, [top, bottom) (empty when it draws
// nothing), kept apart from the set-up triangles so that a band's scan for
// its triangles stays in the cache.
struct Rows {
    int32_t top, bottom;
};

// Rounds a waiting thread spins before it sleeps (a few tenths of a
// millisecond): on a busy machine a sleeping worker may take milliseconds
// to be scheduled again.
constexpr int kSpins = 40000;

}  // namespace

struct HrFrame {
    int32_t threads = 1;
    std::vector<Command> commands;
    std::vector<HrVertex> vertices;
    std::vector<hr::TriRef> tris;
    int32_t bandCount = 0;

    // The replay: each draw made ready (drawn: it draws anything), then
    // every triangle set up once (phase 1, in chunks), then the bands drawn
    // from the set-up triangles (phase 2), each band scanning the chunks
    // and triangles for those that reach it, in the order drawn. The
    // per-triangle arrays only grow.
    std::vector<hr::Draw> draws;
    std::vector<uint8_t> drawn;
    std::vector<Chunk> chunks;
    std::vector<hr::Tri> setUp;
    std::vector<hr::TriWalk> walks;
    std::vector<Rows> rows;

    // The pool. Each phase is a new generation; its jobs are handed out
    // through `ticket` (the generation in the high half, the next job in
    // the low half), so a worker that wakes late takes nothing of a phase
    // it did not see start. A phase ends when all its jobs are done, not
    // when every worker has come by: a descheduled worker holds up only
    // the job it has taken.
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable wake, idle;
    uint32_t generation = 0;  // under lock, with phase and jobCount
    uint32_t warmUps = 0;     // under lock: frames begun, to wake the workers early
    bool quit = false;
    int32_t phase = 0;
    int32_t jobCount = 0;
    std::atomic<uint32_t> published{0};  // generation, for workers spinning
    std::atomic<uint64_t> ticket{0};
    std::atomic<int32_t> done{0};

    void setUpChunk(size_t chunk);
    void drawSetUpBand(int32_t band) const;
    void drawBand(int32_t band) const;
    void runJobs(uint32_t gen, int32_t which, int32_t jobs);
    void runPhase(int32_t which, int32_t jobs);
    void work();
    void warmUp();
    bool prepareReplay();
};

void HrFrame::setUpChunk(size_t chunk) {
    Chunk& k = chunks[chunk];
    const hr::Draw& d = draws[k.command];
    const HrVertex* v = &vertices[commands[k.command].firstVertex];
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (size_t i = k.first; i < k.first + k.count; ++i) {
        setUp[i] = d.base;
        if (hr::SetUpTriangle(d, v, tris[i], setUp[i], walks[i]) && walks[i].rowTop < walks[i].rowEnd) {
            rows[i] = Rows{walks[i].rowTop, walks[i].rowEnd};
            top = std::min(top, walks[i].rowTop);
            bottom = std::max(bottom, walks[i].rowEnd);
        } else {
            rows[i] = Rows{0, 0};
        }
    }
    k.top = top;
    k.bottom = bottom;
}

void HrFrame::drawSetUpBand(int32_t band) const {
    const int32_t y0 = band * HR_BAND_ROWS, y1 = y0 + HR_BAND_ROWS;
    for (const Chunk& k : chunks) {
        if (k.top >= y1 || k.bottom <= y0)
            continue;
        const hr::Draw& d = draws[k.command];
        for (size_t i = k.first; i < k.first + k.count; ++i)
            if (rows[i].top < y1 && rows[i].bottom > y0)
                hr::WalkTriangle(d, setUp[i], walks[i], y0, y1);
    }
}

// Without memory for the set-up triangles: each band sets its own up.
void HrFrame::drawBand(int32_t band) const {
    const int32_t y0 = band * HR_BAND_ROWS, y1 = y0 + HR_BAND_ROWS;
    for (const Command& c : commands) {
        HrContext ctx = c.ctx;
        // The band's rows cut to the draw's own clip rectangle.
        Bounds64 b = {0, y0, ctx.color.width, y1};
        if (ctx.hasClip) {
            const HrRect& r = ctx.clip;
            b.x0 = std::max<int64_t>(b.x0, r.x);
            b.y0 = std::max<int64_t>(b.y0, r.y);
            b.x1 = std::min<int64_t>(b.x1, int64_t(r.x) + r.width);
            b.y1 = std::min<int64_t>(b.y1, int64_t(r.y) + r.height);
        }
        if (b.x0 >= b.x1 || b.y0 >= b.y1)
            continue;
        ctx.clip = {int32_t(b.x0), int32_t(b.y0), int32_t(b.x1 - b.x0), int32_t(b.y1 - b.y0)};
        ctx.hasClip = 1;
        hr::DrawTriangles(&ctx, &vertices[c.firstVertex], &tris[c.firstTri], c.triCount, int32_t(b.y0),
                          int32_t(b.y1));
    }
}

// Takes jobs of generation gen until none is left; whoever finishes the
// last one wakes the thread waiting for the phase.
void HrFrame::runJobs(uint32_t gen, int32_t which, int32_t jobs) {
    uint64_t t = ticket.load(std::memory_order_relaxed);
    for (;;) {
        if (uint32_t(t >> 32) != gen || int32_t(uint32_t(t)) >= jobs)
            return;
        if (!ticket.compare_exchange_weak(t, t + 1, std::memory_order_acquire, std::memory_order_relaxed))
            continue;
        const int32_t job = int32_t(uint32_t(t));
        if (which == 1)
            setUpChunk(size_t(job));
        else if (which == 2)
            drawSetUpBand(job);
        else
            drawBand(job);
        if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == jobs) {
            std::lock_guard<std::mutex> l(lock);
            idle.notify_all();
        }
        t = ticket.load(std::memory_order_relaxed);
    }
}

// Runs the jobs of one phase on every thread and returns when all are done.
void HrFrame::runPhase(int32_t which, int32_t jobs) {
    if (jobs <= 0)
        return;
    uint32_t gen;
    {
        std::lock_guard<std::mutex> l(lock);
        gen = ++generation;
        phase = which;
        jobCount = jobs;
        done.store(0, std::memory_order_relaxed);
        ticket.store(uint64_t(gen) << 32, std::memory_order_relaxed);
        published.store(gen, std::memory_order_release);
    }
    if (!workers.empty())
        wake.notify_all();
    runJobs(gen, which, jobs);
    for (int i = 0; i < kSpins && done.load(std::memory_order_acquire) != jobs; ++i)
        _mm_pause();
    if (done.load(std::memory_order_acquire) != jobs) {
        std::unique_lock<std::mutex> l(lock);
        idle.wait(l, [&] { return done.load(std::memory_order_acquire) == jobs; });
    }
}

// The draws made ready and the chunks of triangles listed; false without
// the memory for them.
bool HrFrame::prepareReplay() {
    try {
        const size_t n = tris.size();
        if (setUp.size() < n) {
            setUp.resize(n);
            walks.resize(n);
            rows.resize(n);
        }
        draws.resize(commands.size());
        drawn.resize(commands.size());
        chunks.clear();
        for (size_t c = 0; c < commands.size(); ++c) {
            const Command& cmd = commands[c];
            drawn[c] = hr::PrepareDraw(&cmd.ctx, draws[c]);
            if (!drawn[c])
                continue;
            for (size_t i = 0; i < cmd.triCount; i += kSetUpChunk)
                chunks.push_back(Chunk{c, cmd.firstTri + i, std::min(kSetUpChunk, cmd.triCount - i), 0, 0});
        }
    } catch (...) {
        return false;
    }
    return true;
}

void HrFrame::work() {
    uint32_t seen = 0, seenWarmUps = 0;
    for (;;) {
        // The next phase mostly follows soon: spin a while first.
        for (int i = 0; i < kSpins && published.load(std::memory_order_acquire) == seen; ++i)
            _mm_pause();
        int32_t which, jobs;
        {
            std::unique_lock<std::mutex> l(lock);
            wake.wait(l, [&] { return quit || generation != seen || warmUps != seenWarmUps; });
            if (quit)
                return;
            seenWarmUps = warmUps;
            if (generation == seen)
                continue;  // a frame has begun: spin for its flush
            seen = generation;
            which = phase;
            jobs = jobCount;
        }
        runJobs(seen, which, jobs);
    }
}

// A frame's first draw is recorded: sleeping workers wake and spin, so
// that the flush does not wait for them to be scheduled.
void HrFrame::warmUp() {
    if (workers.empty())
        return;
    {
        std::lock_guard<std::mutex> l(lock);
        ++warmUps;
    }
    wake.notify_all();
}

int32_t HrThreadsFromEnvironment() {
    if (const char* v = std::getenv("KESTOVA_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end != v && *end == 0 && n >= 1 && n <= HR_MAX_THREADS)
            return int32_t(n);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return int32_t(std::clamp<unsigned>(cores, 1, HR_MAX_THREADS));
}

HrFrame* HrFrameCreate(int32_t threads) {
    if (threads < 1 || threads > HR_MAX_THREADS)
        return nullptr;
    HrFrame* f = new (std::nothrow) HrFrame;
    if (!f)
        return nullptr;
    f->threads = threads;
    return f;
}

void HrFrameDestroy(HrFrame* frame) {
    if (!frame)
        return;
    {
        std::lock_guard<std::mutex> l(frame->lock);
        frame->quit = true;
    }
    frame->wake.notify_all();
    for (std::thread& t : frame->workers)
        t.join();
    delete frame;
}

int32_t HrFrameThreads(const HrFrame* frame) { return frame ? frame->threads : 0; }

int32_t HrFramePending(const HrFrame* frame) { return frame ? int32_t(frame->commands.size()) : 0; }

namespace {

bool knownType(int32_t type) {
    return type == HR_TRIANGLE_LIST || type == HR_TRIANGLE_STRIP || type == HR_TRIANGLE_FAN;
}

// Copies the vertices and assembles the triangles of one draw; all or
// nothing.
int record(HrFrame* f, const HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t vertexCount,
           const uint16_t* indices, int32_t count) {
    const size_t vertexMark = f->vertices.size(), triMark = f->tris.size();
    try {
        const size_t most = hr::MaxTriangles(type, count);
        if (most == 0)
            return 1;
        f->tris.resize(triMark + most);
        size_t made = 0;
        hr::AssembleTriangles(type, vertices, vertexCount, indices, count, &f->tris[triMark], &made);
        f->tris.resize(triMark + made);
        if (made == 0)
            return 1;
        f->vertices.insert(f->vertices.end(), vertices, vertices + vertexCount);
        f->commands.push_back(Command{*ctx, vertexMark, triMark, made});
        if (f->commands.size() == 1)
            f->warmUp();
    } catch (...) {
        f->vertices.resize(vertexMark);
        f->tris.resize(triMark);
        return 0;
    }
    return 1;
}

}  // namespace

int HrFrameDrawPrimitive(HrFrame* frame, const HrContext* ctx, int32_t type, const HrVertex* vertices,
                         int32_t count) {
    if (!frame || !ctx || !ctx->hasColor || count < 0 || count > HR_MAX_DRAW_COUNT || (!vertices && count > 0))
        return 0;
    if (!knownType(type))
        return 0;
    const int recorded = record(frame, ctx, type, vertices, count, nullptr, count);
    if (recorded)
        hr::NotifyDraw(ctx, type, vertices, count, nullptr, 0);
    return recorded;
}

int HrFrameDrawIndexedPrimitive(HrFrame* frame, const HrContext* ctx, int32_t type, const HrVertex* vertices,
                                int32_t vertexCount, const uint16_t* indices, int32_t indexCount) {
    if (!frame || !ctx || !ctx->hasColor || vertexCount < 0 || vertexCount > HR_MAX_DRAW_COUNT || indexCount < 0 ||
        indexCount > HR_MAX_DRAW_COUNT || (!vertices && vertexCount > 0) || (!indices && indexCount > 0))
        return 0;
    if (!knownType(type))
        return 0;
    const int recorded = record(frame, ctx, type, vertices, vertexCount, indices, indexCount);
    if (recorded)
        hr::NotifyDraw(ctx, type, vertices, vertexCount, indices, indexCount);
    return recorded;
}

int HrFrameFlush(HrFrame* f) {
    if (!f)
        return 0;
    if (!f->commands.empty()) {
        int32_t rows = 0;
        for (const Command& c : f->commands)
            rows = std::max(rows, c.ctx.color.height);
        f->bandCount = (rows + HR_BAND_ROWS - 1) / HR_BAND_ROWS;
        // The workers start with the first frame that has something to
        // draw; those that cannot start leave their bands to the others.
        if (f->workers.empty() && f->threads > 1) {
            try {
                for (int32_t i = 1; i < f->threads; ++i)
                    f->workers.emplace_back([f] { f->work(); });
            } catch (...) {
            }
        }
        if (f->prepareReplay()) {
            f->runPhase(1, int32_t(f->chunks.size()));
            f->runPhase(2, f->bandCount);
        } else {
            f->runPhase(3, f->bandCount);
        }
    }
    f->commands.clear();
    f->vertices.clear();
    f->tris.clear();
    return 1;
}
