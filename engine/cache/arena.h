// The arena: a binned allocator over one fixed block that never grows, so
// that running out of room is an ordinary answer (null) that the instance
// cache answers by evicting what was not drawn lately.
//
// The block is cut into chunks. Each chunk starts with a size word (a
// multiple of the alignment) whose bit 0 says that the chunk before it is
// in use; the memory handed out starts right after the size word. A free
// chunk keeps its list links (next, previous) after the size word and
// repeats its size in its last word, where the chunk after it finds it to
// merge. No two free chunks ever touch: freeing merges with free
// neighbours.
//
// Free chunks wait in 128 bins by size. Below 512 bytes a bin holds one
// size (size / 8); above, bins hold ranges that widen with the size, kept
// in decreasing size from the front. A bitmap marks the groups of four bins
// that may hold chunks, so a search skips empty groups in one step. The
// remainder of the last split is kept aside and served first to the next
// request it fits; the top chunk (the untouched end of the block) serves
// what no bin can.
//
// Sizes: on a 32-bit build the size word is 4 bytes, memory is 8-byte
// aligned and the smallest chunk is 16 bytes; on a 64-bit build the size
// word is 8 bytes, memory 16-byte aligned and the smallest chunk 32 bytes.
// The bin of a chunk size is the same function of the size on both.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frames/frames.h"

// The size word and the links are pointer-sized.
constexpr size_t baARENAHEADER = sizeof(void*);
constexpr size_t baARENAALIGN = 2 * sizeof(void*);
constexpr size_t baARENAMINCHUNK = 4 * sizeof(void*);
constexpr int32_t baARENABINS = 128;
// Bins below this one hold a single size each.
constexpr int32_t baARENASMALLBINS = 64;
// The largest block an arena takes: well inside the memory table's reach.
constexpr size_t baARENAMAXSIZE = size_t(1) << 30;

struct BaArena {
    BaLink bins[baARENABINS];  // circular lists of the free chunks' links
    uint32_t bitmap;                 // bit g: bins 4g .. 4g + 3 may hold chunks
    unsigned char* lastRemainder;    // a free chunk in no bin, or null
    unsigned char* top;              // the free end of the block
    unsigned char* start;            // the first chunk (the block moved forward to align)
    size_t size;                     // bytes from start to the end of the top chunk
};

// The bin of a chunk size: below 512 bytes size / 8; then, with t the
// size rounded down to 512, 56 + size / 64 up to t = 2048, 91 + size / 512
// up to 10240, 110 + size / 4096 up to 43008, 119 + size / 32768 up to
// 174080, 124 + size / 262144 up to 698368, and 126 beyond.
int32_t _baArenaBinIndex(size_t chunkSize);

// The chunk size that serves a request of n bytes: n plus the size word,
// rounded up to the alignment, at least the smallest chunk. 0 for a request
// no arena can take.
size_t _baArenaChunkSize(size_t n);

// An arena and its block in one allocation from the memory table. Null for
// a size that cannot hold one smallest chunk, one above baARENAMAXSIZE, or
// when memory runs out.
BaArena* BaArenaCreate(size_t size);
// Frees what BaArenaCreate made; 1, 0 for null.
int BaArenaDestroy(BaArena* arena);
// Sets up an arena over a block the caller owns: every bin empty, bitmap
// 0, no last remainder, the block (moved forward to the alignment, its end
// rounded down to it) one top chunk with bit 0 set. 0 when the block is
// null, too small for one smallest chunk or above baARENAMAXSIZE.
int BaArenaInit(BaArena* arena, void* block, size_t size);

// n bytes aligned to baARENAALIGN, or null when neither a bin, the last
// remainder nor the top can serve them.
void* BaArenaAlloc(BaArena* arena, size_t n);
// Gives memory from BaArenaAlloc back, merging it with free neighbours (the
// top absorbs a chunk that ends at it). Null, memory outside the block and
// a chunk that is already free are ignored.
void BaArenaFree(BaArena* arena, void* memory);
// 1 when the memory lies inside the arena's block.
inline int _baArenaOwns(const BaArena* arena, const void* memory) {
    const unsigned char* m = static_cast<const unsigned char*>(memory);
    return arena && m >= arena->start && m < arena->start + arena->size;
}
// Puts a free chunk of the given size into its bin: a single-size bin at
// the front, a range bin before the first chunk not larger than it; the
// bin's group is marked in the bitmap.
void _baArenaBinInsert(BaArena* arena, unsigned char* chunk, size_t size);

// ---------------------------------------------------------------- inspection

// What a walk of the block sees of one chunk. The top chunk comes last and
// counts as free.
struct BaArenaChunkInfo {
    const void* chunk;
    const void* memory;  // what BaArenaAlloc handed out for it
    size_t size;
    int inUse;
    int isTop;
    int isLastRemainder;
};
typedef void (*BaArenaChunkFunction)(const BaArenaChunkInfo* info, void* data);

// Visits every chunk from the start of the block to the top; the number of
// chunks. Stops early (and gives -1) at a size word that does not lead to a
// chunk inside the block.
int32_t _baArenaForAllChunks(const BaArena* arena, BaArenaChunkFunction function, void* data);

// 1 when the block and the bins agree: the chunks tile the block up to the
// end of the top, every size is a multiple of the alignment and at least
// the smallest chunk, no two free chunks touch, every free chunk repeats
// its size in its last word and sits in the bin of its size (the last
// remainder in none), range bins are in decreasing size, and the group of
// every bin that holds chunks is marked. 0 otherwise.
int _baArenaVerify(const BaArena* arena);
