// Recording and banded replay of a frame's draws.
#include "host/raster/frame.h"

#include "host/raster/raster_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <immintrin.h>
#include <pthread.h>

namespace {

// An allocator of 16-byte aligned memory whose lists grow without zeroing
// what they grow by, for vertices written right after.
template <class T>
struct NoInit : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoInit<U>;
    };
    NoInit() = default;
    template <class U>
    NoInit(const NoInit<U>&) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(16)));
    }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(16)); }
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// Draws of this many vertices or more are copied past the caches.
constexpr int32_t kStreamedVertices = 32;
static_assert(sizeof(HrVertex) % 16 == 0, "vertices are copied 16 bytes at a time");

// Copies a draw's vertices into the recording (16-byte aligned: NoInit). A
// large draw's are written with non-temporal stores: the recording's memory
// was last read by the workers, and writing it through the caches costs the
// recording thread a trip to each of them per line, while the workers
// setting the triangles up read them once. They are seen by others after a
// fence (openEarly, and the flush).
void copyVertices(HrVertex* to, const HrVertex* from, int32_t n) {
    if (n < kStreamedVertices) {
        if (n > 0)
            std::memcpy(to, from, size_t(n) * sizeof(HrVertex));
        return;
    }
    __m128i* out = reinterpret_cast<__m128i*>(to);
    const __m128i* in = reinterpret_cast<const __m128i*>(from);
    for (size_t i = 0; i < size_t(n) * sizeof(HrVertex) / 16; ++i)
        _mm_stream_si128(out + i, _mm_loadu_si128(in + i));
}

// A recorded clear: the pixels of a 16-bit target, the area cut to it and
// the value.
struct Clear {
    uint8_t* pixels;
    int32_t pitch;
    hr::Bounds area;
    uint16_t value;
};

// A recorded draw, or a clear (triCount 0 and clearing set). Made in
// place in the frame's list, which the recording thread writes once. A
// draw keeps its primitive as it came, vertices and indices copied: its
// triangles are assembled where they are set up, on the workers, and
// numbered from firstTri by their place in the primitive (those left out
// for a vertex past the draw's draw nothing).
struct Command {
    HrContext ctx;       // state, texture, targets and clip at the draw
    size_t firstVertex;  // into the frame's vertices
    size_t firstIndex;   // into the frame's indices, when indexed
    int32_t type, vertexCount, count;  // count: of its indices, or vertices
    bool indexed;
    size_t firstTri, triCount;
    bool clearing;
    Clear clear;

    Command(const HrContext& c, int32_t primitive, size_t vertex, int32_t vertices, size_t index, bool withIndices,
            int32_t n, size_t tri, size_t tris)
        : ctx(c), firstVertex(vertex), firstIndex(index), type(primitive), vertexCount(vertices), count(n),
          indexed(withIndices), firstTri(tri), triCount(tris), clearing(false) {}
    Command(const Clear& c)
        : firstVertex(0), firstIndex(0), type(0), vertexCount(0), count(0), indexed(false), firstTri(0), triCount(0),
          clearing(true), clear(c) {}
};

// The rows [y0, y1) of a clear.
void clearRows(const Clear& c, int32_t y0, int32_t y1) { hr::FillRows(c.pixels, c.pitch, c.area, y0, y1, c.value); }

struct Bounds64 {
    int64_t x0, y0, x1, y1;
};

// Triangles set up per set-up job, at most (a job takes whole
// draws up to this many, or a piece of a larger draw).
constexpr size_t kSetUpChunk = 64;

// Triangles of one draw set up together, or a clear; top and bottom bound
// the rows they cover once set up (top >= bottom: none).
struct Chunk {
    size_t command, first, count;
    int32_t top, bottom;
    bool clearing;
};

// What setting a triangle up writes of its hr::Tri; the rest is its
// draw's. Kept apart, the set-up triangles that the bands' threads read are
// well under half the size.
struct Planes {
    alignas(16) float a0[hr::A_COUNT];
    alignas(16) float dx[hr::A_COUNT];
    alignas(16) float dy[hr::A_COUNT];
    float x0, y0;
    int64_t zPlane, zPlaneDx, zPlaneDy;
    int32_t zOx, zOy, dzFix;
    int32_t wholeLevel;
    bool texSmall;
};

// The planes set up are the draw's leading attributes, four at a time.
int32_t planeCount(const hr::Draw& d) { return std::min<int32_t>((d.attributes + 3) & ~3, hr::A_COUNT); }

// Copies what a set-up writes between a triangle and its planes (both
// name the fields alike), n planes of each kind (a multiple of 4: a band
// copies each triangle it draws, and a call of memcpy per array costs
// more than the copy).
template <class From, class To>
void copyPlanes(const From& a, int32_t n, To& b) {
    for (int32_t k = 0; k < n; k += 4) {
        _mm_store_ps(&b.a0[k], _mm_load_ps(&a.a0[k]));
        _mm_store_ps(&b.dx[k], _mm_load_ps(&a.dx[k]));
        _mm_store_ps(&b.dy[k], _mm_load_ps(&a.dy[k]));
    }
    b.x0 = a.x0;
    b.y0 = a.y0;
    b.zPlane = a.zPlane;
    b.zPlaneDx = a.zPlaneDx;
    b.zPlaneDy = a.zPlaneDy;
    b.zOx = a.zOx;
    b.zOy = a.zOy;
    b.dzFix = a.dzFix;
    b.wholeLevel = a.wholeLevel;
    b.texSmall = a.texSmall;
}

// A set-up job: chunks [begin, end).
struct SetUpJob {
    size_t begin, end;
};

// The rows a set-up triangle covers, [top, bottom) (empty when it draws
// nothing), kept apart from the set-up triangles so that a band's scan for
// its triangles stays in the cache.
struct Rows {
    int32_t top, bottom;
};
static_assert(sizeof(Rows) == 8, "rows are read four at a time");
static_assert(kSetUpChunk <= 64, "a chunk's triangles are bits of one word");

// Which of a chunk's triangles reach rows [y0, y1): bit i for rows[i].
uint64_t reaching(const Rows* rows, size_t count, int32_t y0, int32_t y1) {
    const __m128i lo = _mm_set1_epi32(y0), hi = _mm_set1_epi32(y1);
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(&rows[i]));      // t0 b0 t1 b1
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(&rows[i + 2]));  // t2 b2 t3 b3
        const __m128i tops = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i bottoms = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i in = _mm_and_si128(_mm_cmplt_epi32(tops, hi), _mm_cmpgt_epi32(bottoms, lo));
        bits |= uint64_t(uint32_t(_mm_movemask_ps(_mm_castsi128_ps(in)))) << i;
    }
    for (; i < count; ++i)
        bits |= uint64_t(rows[i].top < y1 && rows[i].bottom > y0) << i;
    return bits;
}

// Rounds a waiting thread spins before it sleeps (a few tenths of a
// millisecond): on a busy machine a sleeping worker may take milliseconds
// to be scheduled again.
constexpr int kSpins = 40000;

}  // namespace

struct HrFrame {
    int32_t threads = 1;
    std::vector<Command> commands;
    std::vector<HrVertex, NoInit<HrVertex>> vertices;
    std::vector<uint16_t> indices;
    size_t triTotal = 0;  // triangles of the draws recorded
    // The recording's memory of the frame before, taken in turn with the
    // above: the threads that read a frame's recording still hold it in
    // their caches, and writing it again at once costs the recording thread
    // a trip to each of them.
    std::vector<Command> spareCommands;
    std::vector<HrVertex, NoInit<HrVertex>> spareVertices;
    std::vector<uint16_t> spareIndices;
    // The replay's bands, of bandRows rows (a multiple of HR_BAND_ROWS,
    // about kBandsPerThread a thread), are handed out dearest first by what
    // each took the frame before (frames change little from one to the
    // next), so that no large band is left to start last. Each band a
    // triangle reaches walks it again, so few large bands draw fastest;
    // the balance comes from threads left idle, which take the lower part
    // of the rows that a band (or a piece of one) has left, for the chunks
    // its owner has not begun, making a piece that may be split again.
    // Neither the bands nor who draws what changes a pixel.
    int32_t bandRows = HR_BAND_ROWS, bandCount = 0;
    int32_t rowCount = 0;  // of the frame's targets, the last band cut to them
    std::vector<int32_t> bandOrder;
    std::vector<int64_t> bandCost;  // nanoseconds, of all the pieces of each band
    // A band as it is drawn (a piece): its owner takes its chunks in
    // order, a run at a time, and draws each in rows [y0, end), with the
    // end `state` holds as the run is taken. A thread taking rows off it
    // lowers the end for the chunks from `next` on and draws those rows of
    // them itself, once `finished` shows the chunks before drawn.
    struct alignas(64) Piece {
        int32_t band = 0;                      // it was cut from
        int32_t y0 = 0;                        // its first row
        std::atomic<uint64_t> state{0};        // next << 32 | end
        std::atomic<uint32_t> finished{0};     // the chunks its owner has drawn
        std::atomic<bool> live{false};
        int64_t cost = 0;                      // nanoseconds, written by its owner
    };
    std::unique_ptr<Piece[]> pieces;
    uint32_t pieceRoom = 0;
    std::atomic<uint32_t> piecesMade{0};
    // The flush's set-up jobs (those not taken while the frame was
    // recorded, from setUpFirst on) run in the same phase as the bands,
    // ahead of them: a band waits for each chunk's job to be done (its
    // flag set) before it draws the chunk, rather than every thread for
    // the last job.
    std::unique_ptr<std::atomic<uint32_t>[]> setUpDone;
    uint32_t setUpDoneRoom = 0;
    uint32_t setUpFirst = 0;
    // Where a piece's drawing has seen the set-up done: jobs before `job`
    // are, and so chunks before `chunk`.
    struct SetUpSeen {
        uint32_t job, chunk;
    };
    SetUpSeen setUpStart() const;
    int64_t awaitSetUp(SetUpSeen& seen, uint32_t chunks) const;

    // The replay: each draw made ready and every triangle set up once (in
    // set-up jobs of whole chunks), and the bands drawn from the set-up
    // triangles, each band scanning the chunks and triangles for those that
    // reach it, in the order drawn. The per-triangle arrays only grow.
    struct Replay {
        std::vector<hr::Draw> draws;
        std::vector<Chunk> chunks;
        std::vector<SetUpJob> setUpJobs;
        std::vector<Planes> setUp;
        std::vector<hr::TriWalk> walks;
        std::vector<Rows> rows;
    };
    // The spare is taken in turn with the replay, as the recording's
    // memory is: the set-up triangles of a frame are read by the threads of
    // many bands.
    Replay replay, spareReplay;

    // Set-up while the frame is recorded: the recording lists the chunks
    // and set-up jobs as it goes, and workers waiting for the flush take
    // each job once its chunks are all listed; the flush leaves them the
    // rest. `early` holds the jobs taken (low half) and those open to take
    // (high half); the recording closes them before any list it writes may
    // move, and opens them again after.
    //
    // Each atomic the threads spin on or contend for has a cache line of
    // its own: one shared with what the recording writes for each draw
    // made every draw a trip to each spinning worker.
    alignas(64) std::atomic<uint64_t> early{0};
    alignas(64) std::atomic<uint32_t> earlyDone{0};
    alignas(64) uint32_t jobsListed = 0;  // recording thread: jobs whose chunks are all listed
    size_t inJob = 0;         // recording thread: triangles in the last job
    bool listed = true;       // recording thread: the lists hold every command (else out of memory)

    // The pool. Each phase is a new generation; its jobs are handed out
    // through `ticket` (the generation in the high half, the next job in
    // the low half), so a worker that wakes late takes nothing of a phase
    // it did not see start. A phase ends when all its jobs are done, not
    // when every worker has come by: a descheduled worker holds up only
    // the job it has taken (and those taking rows off its band, who wait
    // for the run it is drawing).
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable wake, idle;
    uint32_t generation = 0;  // under lock, with phase, jobCount and jobBase
    uint32_t warmUps = 0;     // under lock: frames begun, to wake the workers early
    bool quit = false;
    int32_t phase = 0;
    int32_t jobCount = 0;
    int32_t jobBase = 0;  // the first job of the phase
    alignas(64) std::atomic<uint32_t> published{0};  // generation, for workers spinning
    alignas(64) std::atomic<uint64_t> ticket{0};
    // The generation in the high half and the jobs of the phase not done
    // in the low half (a thread taking rows off a band counts as one).
    alignas(64) std::atomic<uint64_t> remaining{0};

    void setUpJob(size_t job);
    void drawChunk(const Chunk& k, int32_t y0, int32_t y1) const;
    void prefetchTriangle(size_t i) const;
    void drawPiece(Piece& p);
    bool takeRows(uint32_t gen);
    void learnCosts();
    void finishJob();
    void drawBand(int32_t band) const;
    void runJobs(uint32_t gen, int32_t which, int32_t jobs, int32_t base);
    void runPhase(int32_t which, int32_t jobs, int32_t base = 0);
    void work();
    void warmUp();
    bool takeEarlyJob();
    uint32_t closeEarly();
    void openEarly();
    template <class List>
    void roomFor(List& list, size_t more);
    void newJob();
    void listCommand(size_t c);
    bool prepareBands(uint32_t setUps);
};

// Each draw is made ready by the job holding its first chunk; a job with
// a later chunk of a draw makes a copy of its own (the same, as making one
// ready depends on the draw alone). Then the triangles are set up.
void HrFrame::setUpJob(size_t job) {
    hr::Draw own;
    const hr::Draw* d = nullptr;
    bool ready = false;
    size_t readyFor = SIZE_MAX;  // the command d is of
    for (size_t c = replay.setUpJobs[job].begin; c < replay.setUpJobs[job].end; ++c) {
        Chunk& k = replay.chunks[c];
        if (k.clearing)
            continue;  // its rows are known
        const Command& cmd = commands[k.command];
        if (k.command != readyFor) {
            readyFor = k.command;
            if (k.first == cmd.firstTri) {
                d = &replay.draws[k.command];
                ready = hr::PrepareDraw(&cmd.ctx, replay.draws[k.command]);
            } else {
                d = &own;
                ready = hr::PrepareDraw(&cmd.ctx, own);
            }
        }
        int32_t top = INT32_MAX, bottom = INT32_MIN;
        if (ready) {
            const HrVertex* v = vertices.data() + cmd.firstVertex;
            const uint16_t* idx = cmd.indexed ? &indices[cmd.firstIndex] : nullptr;
            const int32_t n = planeCount(*d);
            // Each set-up writes all of what it sets of t.
            hr::Tri t = d->base;
            for (size_t i = k.first; i < k.first + k.count; ++i) {
                hr::TriRef r;
                const bool drawn = hr::TriangleAt(cmd.type, cmd.vertexCount, idx, int32_t(i - cmd.firstTri), r) &&
                                   hr::SetUpTriangle(*d, v, r, t, replay.walks[i]);
                if (drawn)
                    copyPlanes(t, n, replay.setUp[i]);
                if (drawn && replay.walks[i].rowTop < replay.walks[i].rowEnd) {
                    replay.rows[i] = Rows{replay.walks[i].rowTop, replay.walks[i].rowEnd};
                    top = std::min(top, replay.walks[i].rowTop);
                    bottom = std::max(bottom, replay.walks[i].rowEnd);
                } else {
                    replay.rows[i] = Rows{0, 0};
                }
            }
        }
        k.top = top;
        k.bottom = bottom;
    }
}

// Asks for a set-up triangle's lines: mostly set up on another core, they
// would each be a trip to it when the walk reads them.
void HrFrame::prefetchTriangle(size_t i) const {
    const char* p = reinterpret_cast<const char*>(&replay.setUp[i]);
    for (size_t at = 0; at < sizeof(Planes); at += 64)
        _mm_prefetch(p + at, _MM_HINT_T0);
    const char* w = reinterpret_cast<const char*>(&replay.walks[i]);
    _mm_prefetch(w, _MM_HINT_T0);
    _mm_prefetch(w + sizeof(hr::TriWalk) - 1, _MM_HINT_T0);  // the list is not line-aligned
}

// Draws rows [y0, y1) of what a chunk holds.
void HrFrame::drawChunk(const Chunk& k, int32_t y0, int32_t y1) const {
    if (k.top >= y1 || k.bottom <= y0)
        return;
    if (k.clearing) {
        clearRows(commands[k.command].clear, y0, y1);
        return;
    }
    const hr::Draw& d = replay.draws[k.command];
    const int32_t n = planeCount(d);
    hr::Tri t = d.base;
    uint64_t bits = reaching(&replay.rows[k.first], k.count, y0, y1);
    if (bits)
        prefetchTriangle(k.first + size_t(__builtin_ctzll(bits)));
    for (; bits; bits &= bits - 1) {
        const size_t i = k.first + size_t(__builtin_ctzll(bits));
        if (const uint64_t later = bits & (bits - 1))
            prefetchTriangle(k.first + size_t(__builtin_ctzll(later)));
        copyPlanes(replay.setUp[i], n, t);
        hr::WalkTriangle(d, t, replay.walks[i], y0, y1);
    }
}

// Nothing seen yet but the jobs set up while the frame was recorded.
HrFrame::SetUpSeen HrFrame::setUpStart() const {
    const uint32_t jobs = uint32_t(replay.setUpJobs.size());
    return SetUpSeen{setUpFirst, setUpFirst < jobs ? uint32_t(replay.setUpJobs[setUpFirst].begin)
                                                   : uint32_t(replay.chunks.size())};
}

// Returns when the chunks before `chunks` are set up, with the
// nanoseconds it waited (not a band's cost). The jobs are taken before any
// band, so those not done are being set up.
int64_t HrFrame::awaitSetUp(SetUpSeen& seen, uint32_t chunks) const {
    const uint32_t jobs = uint32_t(replay.setUpJobs.size());
    int64_t waited = 0;
    while (seen.chunk < chunks && seen.job < jobs) {
        const std::atomic<uint32_t>& done = setUpDone[seen.job - setUpFirst];
        if (done.load(std::memory_order_acquire) == 0) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; done.load(std::memory_order_acquire) == 0; ++i) {
                if (i < kSpins)
                    _mm_pause();
                else
                    std::this_thread::yield();  // more threads than cores: let the job run
            }
            waited += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                          .count();
        }
        seen.chunk = uint32_t(replay.setUpJobs[seen.job].end);
        ++seen.job;
    }
    return waited;
}

// Draws a piece's chunks in order, a run of them at a time (about a
// kRuns-th of the frame's), each run to the end its rows have when the run
// is taken: a locked exchange for each chunk would cost more than most
// chunks take to draw, and a thread taking rows waits for one run at most.
void HrFrame::drawPiece(Piece& p) {
    constexpr uint32_t kRuns = 32;
    const auto start = std::chrono::steady_clock::now();
    const uint32_t chunkCount = uint32_t(replay.chunks.size());
    const uint32_t run = std::max<uint32_t>(1, chunkCount / kRuns);
    SetUpSeen seen = setUpStart();
    int64_t waited = 0;
    for (;;) {
        const uint64_t s = p.state.fetch_add(uint64_t(run) << 32, std::memory_order_acq_rel);
        const uint32_t c = uint32_t(s >> 32);
        if (c >= chunkCount)
            break;
        const uint32_t e = std::min(chunkCount, c + run);
        waited += awaitSetUp(seen, e);
        for (uint32_t k = c; k < e; ++k)
            drawChunk(replay.chunks[k], p.y0, int32_t(uint32_t(s)));
        p.finished.store(e, std::memory_order_release);
    }
    p.cost = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() -
             waited;
}

// An idle thread of phase gen takes the lower part of the rows of the piece
// with the most left to draw (cut near the middle on a unit's edge), as a
// piece of its own, and draws it; false when there is none worth taking
// (or the phase is over).
bool HrFrame::takeRows(uint32_t gen) {
    // Joined, the phase cannot end while this thread looks.
    uint64_t r = remaining.load(std::memory_order_acquire);
    do {
        if (uint32_t(r >> 32) != gen || uint32_t(r) == 0)
            return false;
    } while (!remaining.compare_exchange_weak(r, r + 1, std::memory_order_acq_rel, std::memory_order_acquire));
    // Fewer chunks left than this are not worth walking again the
    // triangles of the rows taken.
    constexpr uint32_t kFewestChunks = 4;
    const uint32_t chunkCount = uint32_t(replay.chunks.size());
    bool took = false;
    uint32_t slot = UINT32_MAX;  // a place for the new piece, kept across tries
    for (int tries = 0; tries < 8 && !took; ++tries) {
        Piece* from = nullptr;
        uint64_t seen = 0;
        int64_t most = 0;
        const uint32_t made = std::min(piecesMade.load(std::memory_order_acquire), pieceRoom);
        for (uint32_t j = 0; j < made; ++j) {
            Piece& p = pieces[j];
            if (!p.live.load(std::memory_order_acquire))
                continue;
            const uint64_t s = p.state.load(std::memory_order_acquire);
            const uint32_t next = uint32_t(s >> 32);
            const int32_t end = int32_t(uint32_t(s));
            if (next + kFewestChunks > chunkCount || end - p.y0 < 2 * HR_BAND_ROWS)
                continue;
            const int64_t left = int64_t(chunkCount - next) * (end - p.y0);
            if (left > most) {
                from = &p;
                seen = s;
                most = left;
            }
        }
        if (!from)
            break;
        const uint32_t next = uint32_t(seen >> 32);
        const int32_t end = int32_t(uint32_t(seen));
        // Two units or more: the cut lies on a unit's edge inside the rows.
        const int32_t u0 = from->y0 / HR_BAND_ROWS, u1 = (end + HR_BAND_ROWS - 1) / HR_BAND_ROWS;
        const int32_t cut = (u0 + (u1 - u0) / 2) * HR_BAND_ROWS;
        // A place for the new piece first: rows cut off must be drawn.
        if (slot == UINT32_MAX)
            slot = piecesMade.fetch_add(1, std::memory_order_acq_rel);
        if (slot >= pieceRoom)
            break;
        uint64_t expected = seen;
        if (!from->state.compare_exchange_strong(expected, (seen & ~uint64_t(0xFFFFFFFFu)) | uint32_t(cut),
                                                 std::memory_order_acq_rel, std::memory_order_acquire))
            continue;  // its owner took a run: look again
        Piece& mine = pieces[slot];
        mine.band = from->band;
        mine.y0 = cut;
        mine.cost = 0;
        mine.state.store(uint64_t(next) << 32 | uint32_t(end), std::memory_order_relaxed);
        mine.finished.store(0, std::memory_order_relaxed);
        mine.live.store(true, std::memory_order_release);
        // The owner may still be drawing the run before in these rows;
        // until it is drawn, so may the owner of the rows taken off them.
        for (int i = 0; from->finished.load(std::memory_order_acquire) < next; ++i) {
            if (i < kSpins)
                _mm_pause();
            else
                std::this_thread::yield();  // more threads than cores: let the owner run
        }
        mine.finished.store(next, std::memory_order_release);
        drawPiece(mine);
        took = true;
    }
    finishJob();
    return took;
}

// What each band took, all its pieces together, and the order of the next
// frame's bands, dearest first.
void HrFrame::learnCosts() {
    std::fill(bandCost.begin(), bandCost.end(), 0);
    const uint32_t made = std::min(piecesMade.load(std::memory_order_relaxed), pieceRoom);
    for (uint32_t j = 0; j < made; ++j)
        if (pieces[j].live.load(std::memory_order_relaxed))
            bandCost[size_t(pieces[j].band)] += pieces[j].cost;
    std::stable_sort(bandOrder.begin(), bandOrder.end(),
                     [&](int32_t a, int32_t b) { return bandCost[size_t(a)] > bandCost[size_t(b)]; });
}

void HrFrame::finishJob() {
    if (uint32_t(remaining.fetch_sub(1, std::memory_order_acq_rel)) == 1) {
        std::lock_guard<std::mutex> l(lock);
        idle.notify_all();
    }
}

// Without memory for the set-up triangles: each band sets its own up.
void HrFrame::drawBand(int32_t band) const {
    const int32_t y0 = band * bandRows, y1 = y0 + bandRows;
    for (const Command& c : commands) {
        if (c.clearing) {
            clearRows(c.clear, y0, y1);
            continue;
        }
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
        hr::DrawPrimitive(&ctx, c.type, vertices.data() + c.firstVertex, c.vertexCount,
                          c.indexed ? &indices[c.firstIndex] : nullptr, c.count);
    }
}

// Takes jobs of generation gen until none is left; whoever finishes the
// last one wakes the thread waiting for the phase.
void HrFrame::runJobs(uint32_t gen, int32_t which, int32_t jobs, int32_t base) {
    uint64_t t = ticket.load(std::memory_order_relaxed);
    for (;;) {
        if (uint32_t(t >> 32) != gen || int32_t(uint32_t(t)) >= jobs)
            break;
        if (!ticket.compare_exchange_weak(t, t + 1, std::memory_order_acquire, std::memory_order_relaxed))
            continue;
        const int32_t job = base + int32_t(uint32_t(t));
        if (which == 2) {
            // The set-up jobs left, then the bands.
            const int32_t setUps = jobs - bandCount;
            if (int32_t(uint32_t(t)) < setUps) {
                setUpJob(size_t(job));
                setUpDone[uint32_t(t)].store(1, std::memory_order_release);
            } else {
                drawPiece(pieces[size_t(int32_t(uint32_t(t)) - setUps)]);
            }
        } else {
            drawBand(job);
        }
        finishJob();
        t = ticket.load(std::memory_order_relaxed);
    }
    if (which == 2)
        while (takeRows(gen)) {
        }
}

// Runs the jobs of one phase on every thread and returns when all are done.
void HrFrame::runPhase(int32_t which, int32_t jobs, int32_t base) {
    if (jobs <= 0)
        return;
    uint32_t gen;
    {
        std::lock_guard<std::mutex> l(lock);
        gen = ++generation;
        phase = which;
        jobCount = jobs;
        jobBase = base;
        remaining.store(uint64_t(gen) << 32 | uint32_t(jobs), std::memory_order_relaxed);
        ticket.store(uint64_t(gen) << 32, std::memory_order_relaxed);
        published.store(gen, std::memory_order_release);
    }
    if (!workers.empty())
        wake.notify_all();
    runJobs(gen, which, jobs, base);
    const uint64_t over = uint64_t(gen) << 32;
    for (int i = 0; i < kSpins && remaining.load(std::memory_order_acquire) != over; ++i)
        _mm_pause();
    if (remaining.load(std::memory_order_acquire) != over) {
        std::unique_lock<std::mutex> l(lock);
        idle.wait(l, [&] { return remaining.load(std::memory_order_acquire) == over; });
    }
}

// A worker waiting for the flush takes an open set-up job, if any.
bool HrFrame::takeEarlyJob() {
    uint64_t e = early.load(std::memory_order_acquire);
    while (uint32_t(e) < uint32_t(e >> 32)) {
        if (early.compare_exchange_weak(e, e + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            setUpJob(uint32_t(e));
            earlyDone.fetch_add(1, std::memory_order_release);
            return true;
        }
    }
    return false;
}

// No job is taken from now on, until openEarly; returns when those taken
// are done, with their count.
uint32_t HrFrame::closeEarly() {
    uint64_t e = early.load(std::memory_order_relaxed);
    while (!early.compare_exchange_weak(e, (e & 0xFFFFFFFFu) | (e << 32), std::memory_order_acq_rel,
                                        std::memory_order_relaxed)) {
    }
    const uint32_t taken = uint32_t(e);
    while (earlyDone.load(std::memory_order_acquire) != taken)
        _mm_pause();
    return taken;
}

// The jobs listed so far are open to take.
void HrFrame::openEarly() {
    _mm_sfence();  // the vertices streamed in (copyVertices)
    uint64_t e = early.load(std::memory_order_relaxed);
    while (!early.compare_exchange_weak(e, uint64_t(jobsListed) << 32 | (e & 0xFFFFFFFFu), std::memory_order_release,
                                        std::memory_order_relaxed)) {
    }
}

// Room for `more` elements in a list that jobs taken may read or write: a
// list that has to move waits for them.
template <class List>
void HrFrame::roomFor(List& list, size_t more) {
    if (list.size() + more <= list.capacity())
        return;
    closeEarly();
    list.reserve(std::max(list.size() + more, 2 * list.capacity()));
    openEarly();
}

// Closes the last set-up job and starts another.
void HrFrame::newJob() {
    roomFor(replay.setUpJobs, 1);
    replay.setUpJobs.push_back(SetUpJob{replay.chunks.size(), replay.chunks.size()});
    jobsListed = uint32_t(replay.setUpJobs.size() - 1);
    inJob = 0;
}

// Lists the chunks of a command just recorded in the set-up jobs: a
// job takes whole draws up to kSetUpChunk triangles, or a piece of a larger
// draw; clears go with the job before. Out of memory, the lists stop.
void HrFrame::listCommand(size_t c) {
    if (!listed)
        return;
    const uint32_t before = jobsListed;
    try {
        const Command& cmd = commands[c];
        if (replay.draws.size() <= c) {
            roomFor(replay.draws, 1);
            replay.draws.resize(c + 1);
        }
        if (cmd.clearing) {
            if (replay.setUpJobs.empty())
                newJob();
            roomFor(replay.chunks, 1);
            replay.chunks.push_back(Chunk{c, 0, 0, cmd.clear.area.y0, cmd.clear.area.y1, true});
            replay.setUpJobs.back().end = replay.chunks.size();
        } else {
            const size_t need = cmd.firstTri + cmd.triCount;
            if (replay.setUp.size() < need) {
                roomFor(replay.setUp, need - replay.setUp.size());
                roomFor(replay.walks, need - replay.walks.size());
                roomFor(replay.rows, need - replay.rows.size());
                replay.setUp.resize(need);
                replay.walks.resize(need);
                replay.rows.resize(need);
            }
            for (size_t i = 0; i < cmd.triCount; i += kSetUpChunk) {
                const size_t count = std::min(kSetUpChunk, cmd.triCount - i);
                if (replay.setUpJobs.empty() || inJob + count > kSetUpChunk)
                    newJob();
                roomFor(replay.chunks, 1);
                replay.chunks.push_back(Chunk{c, cmd.firstTri + i, count, 0, 0, false});
                replay.setUpJobs.back().end = replay.chunks.size();
                inJob += count;
            }
        }
    } catch (...) {
        listed = false;
        return;
    }
    if (jobsListed != before)
        openEarly();
}

// The pieces of this frame's bands, dearest first; false without the
// memory.
bool HrFrame::prepareBands(uint32_t setUps) {
    // Each piece holds a unit of HR_BAND_ROWS rows at least when made, and
    // a thread that finally finds no rows to take may lose a place.
    const uint32_t room = uint32_t(2 * (bandCount * bandRows / HR_BAND_ROWS) + 2 * threads);
    try {
        // Both sized together, or again the next frame.
        if (bandOrder.size() != size_t(bandCount) || bandCost.size() != size_t(bandCount)) {
            bandOrder.resize(size_t(bandCount));
            bandCost.assign(size_t(bandCount), 0);
            for (int32_t b = 0; b < bandCount; ++b)
                bandOrder[size_t(b)] = b;
        }
        if (pieceRoom < room) {
            pieces.reset();
            pieceRoom = 0;
            pieces.reset(new Piece[room]);
            pieceRoom = room;
        }
        if (setUpDoneRoom < setUps) {
            setUpDone.reset();
            setUpDoneRoom = 0;
            setUpDone.reset(new std::atomic<uint32_t>[setUps]);
            setUpDoneRoom = setUps;
        }
    } catch (...) {
        return false;
    }
    const uint32_t before = std::min(piecesMade.load(std::memory_order_relaxed), pieceRoom);
    for (uint32_t j = 0; j < std::max(before, uint32_t(bandCount)); ++j) {
        Piece& p = pieces[j];
        const bool first = j < uint32_t(bandCount);
        p.band = first ? bandOrder[j] : 0;
        p.y0 = p.band * bandRows;
        p.cost = 0;
        p.state.store(first ? uint32_t(std::min(rowCount, p.y0 + bandRows)) : 0, std::memory_order_relaxed);
        p.finished.store(0, std::memory_order_relaxed);
        p.live.store(first, std::memory_order_relaxed);
    }
    piecesMade.store(uint32_t(bandCount), std::memory_order_relaxed);
    for (uint32_t j = 0; j < setUps; ++j)
        setUpDone[j].store(0, std::memory_order_relaxed);
    return true;
}

void HrFrame::work() {
    pthread_setname_np(pthread_self(), "kv-raster");
    uint32_t seen = 0, seenWarmUps = 0;
    for (;;) {
        // The next phase mostly follows soon: spin a while first, setting up
        // what the frame being recorded has listed.
        for (int i = 0; i < kSpins && published.load(std::memory_order_acquire) == seen; ++i) {
            if (takeEarlyJob())
                i = 0;
            else
                _mm_pause();
        }
        int32_t which, jobs, base;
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
            base = jobBase;
        }
        runJobs(seen, which, jobs, base);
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
    frame->closeEarly();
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

// Copies the vertices and indices of one draw; all or nothing.
int record(HrFrame* f, const HrContext* ctx, int32_t type, const HrVertex* vertices, int32_t vertexCount,
           const uint16_t* indices, int32_t count) {
    const size_t most = hr::MaxTriangles(type, count);
    if (most == 0)
        return 1;
    const size_t vertexMark = f->vertices.size(), indexMark = f->indices.size();
    try {
        f->roomFor(f->vertices, size_t(vertexCount));
        f->vertices.resize(vertexMark + size_t(vertexCount));
        copyVertices(f->vertices.data() + vertexMark, vertices, vertexCount);
        if (indices) {
            f->roomFor(f->indices, size_t(count));
            f->indices.insert(f->indices.end(), indices, indices + count);
        }
        f->roomFor(f->commands, 1);
        f->commands.emplace_back(*ctx, type, vertexMark, vertexCount, indexMark, indices != nullptr, count,
                                 f->triTotal, most);
        f->triTotal += most;
        if (f->commands.size() == 1)
            f->warmUp();
    } catch (...) {
        f->vertices.resize(vertexMark);
        f->indices.resize(indexMark);
        return 0;
    }
    f->listCommand(f->commands.size() - 1);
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

namespace {

// Records a clear of a 16-bit target, with HrClearDepth's checks and
// results.
int recordClear(HrFrame* f, uint16_t* pixels, int32_t pitch, int32_t width, int32_t height, const HrRect* rect,
                uint16_t value) {
    hr::Bounds b;
    if (!f || !hr::ClearArea(pixels, pitch, width, height, rect, b))
        return 0;
    if (b.empty())
        return 1;
    try {
        f->roomFor(f->commands, 1);
        f->commands.emplace_back(Clear{reinterpret_cast<uint8_t*>(pixels), pitch, b, value});
        if (f->commands.size() == 1)
            f->warmUp();
    } catch (...) {
        return 0;
    }
    f->listCommand(f->commands.size() - 1);
    return 1;
}

}  // namespace

int HrFrameClearColor(HrFrame* frame, const HrColorTarget* color, const HrRect* rect, uint16_t value) {
    if (!color)
        return 0;
    return recordClear(frame, color->pixels, color->pitch, color->width, color->height, rect, value);
}

int HrFrameClearDepth(HrFrame* frame, const HrDepthTarget* depth, const HrRect* rect, uint16_t value) {
    if (!depth)
        return 0;
    return recordClear(frame, depth->pixels, depth->pitch, depth->width, depth->height, rect, value);
}

int HrFrameFlush(HrFrame* f) {
    if (!f)
        return 0;
    if (!f->commands.empty()) {
        int32_t rows = 0;
        for (const Command& c : f->commands)
            rows = std::max(rows, c.clearing ? c.clear.area.y1 : c.ctx.color.height);
        // About kBandsPerThread bands a thread, of a multiple of
        // HR_BAND_ROWS rows; one thread draws all as one band.
        constexpr int32_t kBandsPerThread = 2;
        const int32_t bands = f->threads == 1 ? 1 : f->threads * kBandsPerThread;
        f->rowCount = rows;
        const int64_t step = int64_t(bands) * HR_BAND_ROWS;
        f->bandRows = int32_t(std::max<int64_t>(1, (rows + step - 1) / step)) * HR_BAND_ROWS;
        f->bandCount = (rows + f->bandRows - 1) / f->bandRows;
        // The workers start with the first frame that has something to
        // draw; those that cannot start leave their bands to the others.
        if (f->workers.empty() && f->threads > 1) {
            try {
                for (int32_t i = 1; i < f->threads; ++i)
                    f->workers.emplace_back([f] { f->work(); });
            } catch (...) {
            }
        }
        // What the workers have not set up while the frame was recorded is
        // set up now, on all threads, ahead of the bands.
        _mm_sfence();  // the vertices streamed in (copyVertices)
        const uint32_t taken = f->closeEarly();
        const uint32_t setUps = uint32_t(f->replay.setUpJobs.size()) - taken;
        if (f->listed && f->prepareBands(setUps)) {
            f->setUpFirst = taken;
            f->runPhase(2, int32_t(setUps) + f->bandCount, int32_t(taken));
            f->learnCosts();
        } else {
            f->runPhase(3, f->bandCount);
        }
    }
    // The next frame lists its jobs from the start (no job is open: the
    // flush closed them, and a frame without commands lists none).
    f->early.store(0, std::memory_order_relaxed);
    f->earlyDone.store(0, std::memory_order_relaxed);
    f->jobsListed = 0;
    f->inJob = 0;
    f->listed = true;
    std::swap(f->replay, f->spareReplay);
    std::swap(f->commands, f->spareCommands);
    std::swap(f->vertices, f->spareVertices);
    std::swap(f->indices, f->spareIndices);
    f->commands.clear();
    f->vertices.clear();
    f->indices.clear();
    f->triTotal = 0;
    f->replay.chunks.clear();
    f->replay.setUpJobs.clear();
    return 1;
}
