// A frame's draws recorded and replayed on several threads.
//
// Draws are recorded with everything that decides them (the context's state,
// texture, targets and clip rectangle, and copies of the vertices and
// indices), clears with their target, area and value, and replayed by a
// pool of worker threads: every draw is made ready and every triangle set
// up once, in jobs the threads take in turn (workers waiting for the flush
// take those already recorded, the flush's threads the rest), and at the
// flush the threads take bands of pixel rows (a multiple of HR_BAND_ROWS,
// about two bands a thread), those that took longest the frame before
// first, each drawing a chunk of triangles once its set-up job is done; a
// thread left idle takes the lower part of the rows a band has left, for
// the draws its owner has not reached. Each band clears and draws its rows
// of what reaches it, in the order recorded. The flush ends when its last
// job is done, without waiting for idle workers to come by. As a pixel's
// value depends neither on the clip rectangle nor on the row a triangle's
// edges start from, the picture is the same bit for bit as drawing each
// call at once, whatever the number of threads. Until the flush the
// targets are not written, and the textures' pixels must stay as they are.
//
// A frame is used from one thread; the workers draw only inside a flush
// (before it they set up from the frame's own copies).
#pragma once

#include "host/raster/rasterizer.h"

#include <cstdint>

enum : int32_t {
    HR_MAX_THREADS = 64,
    HR_BAND_ROWS = 8,   // the replay's bands are a multiple of these rows
};

struct HrFrame;  // opaque

// The threads asked for by KESTOVA_THREADS (1 to HR_MAX_THREADS); unset or
// any other value: the machine's cores, at most HR_MAX_THREADS.
int32_t HrThreadsFromEnvironment();

// A frame replayed on `threads` threads (the caller's among them; 1 to
// HR_MAX_THREADS), or null when out of range. The threads start at the
// first flush with something to draw.
HrFrame* HrFrameCreate(int32_t threads);
// Drops what was recorded and stops the threads.
void HrFrameDestroy(HrFrame* frame);
int32_t HrFrameThreads(const HrFrame* frame);
// Draws recorded since the last flush.
int32_t HrFramePending(const HrFrame* frame);

// Record a draw as HrDrawPrimitive and HrDrawIndexedPrimitive would draw it
// now through the context, with the same checks and results; 0 also when
// memory for the recording runs out (nothing is recorded then).
int HrFrameDrawPrimitive(HrFrame* frame, const HrContext* ctx, int32_t type, const HrVertex* vertices,
                         int32_t count);
int HrFrameDrawIndexedPrimitive(HrFrame* frame, const HrContext* ctx, int32_t type, const HrVertex* vertices,
                                int32_t vertexCount, const uint16_t* indices, int32_t indexCount);

// Record a clear of rect (null: all) of a target to value, done in its
// place among the draws, with HrClearDepth's checks and results; 0 also
// without the memory to record it.
int HrFrameClearColor(HrFrame* frame, const HrColorTarget* color, const HrRect* rect, uint16_t value);
int HrFrameClearDepth(HrFrame* frame, const HrDepthTarget* depth, const HrRect* rect, uint16_t value);

// Draws everything recorded, on all the threads, and returns when it is
// drawn; the recording starts again empty. 0 for a null frame.
int HrFrameFlush(HrFrame* frame);
