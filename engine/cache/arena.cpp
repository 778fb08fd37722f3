// The arena: bins, the group bitmap, the last remainder and the top chunk
// over one fixed block.
#include "engine/cache/arena.h"

#include "engine/memory/memory.h"

#include <cstring>

namespace {

using Word = uintptr_t;
using Byte = unsigned char;

constexpr Word kPreviousInUse = 1;
constexpr size_t kSmallLimit = 512;  // chunk sizes below this have a bin of their own
constexpr int32_t kBinsPerGroup = 4;
constexpr int32_t kGroups = baARENABINS / kBinsPerGroup;
// Steps between the single-size bins of neighbouring chunk sizes.
constexpr int32_t kBinStep = int32_t(baARENAALIGN / 8);

static_assert(baARENAHEADER == sizeof(Word), "the size word is pointer-sized");
static_assert(baARENAMINCHUNK >= baARENAHEADER + sizeof(BaLink) + sizeof(Word),
              "a free chunk holds its size, its links and its repeated size");
static_assert(kGroups == 32, "one bitmap word");

// -------------------------------------------------------------- chunk words

inline Word readWord(const Byte* at) {
    Word w;
    std::memcpy(&w, at, sizeof w);
    return w;
}
inline void writeWord(Byte* at, Word w) { std::memcpy(at, &w, sizeof w); }

inline size_t chunkSize(const Byte* chunk) { return size_t(readWord(chunk) & ~kPreviousInUse); }
inline bool previousInUse(const Byte* chunk) { return (readWord(chunk) & kPreviousInUse) != 0; }
inline void setHead(Byte* chunk, size_t size, bool previousUsed) {
    writeWord(chunk, Word(size) | (previousUsed ? kPreviousInUse : 0));
}
// The repeated size in the chunk's last word.
inline void setFoot(Byte* chunk, size_t size) { writeWord(chunk + size - baARENAHEADER, Word(size)); }
// The size of the free chunk before this one (valid while bit 0 is clear).
inline size_t previousSize(const Byte* chunk) { return size_t(readWord(chunk - baARENAHEADER)); }

inline void setPreviousInUse(Byte* chunk) { writeWord(chunk, readWord(chunk) | kPreviousInUse); }
inline void clearPreviousInUse(Byte* chunk) { writeWord(chunk, readWord(chunk) & ~kPreviousInUse); }

inline BaLink* linksOf(Byte* chunk) { return reinterpret_cast<BaLink*>(chunk + baARENAHEADER); }
inline Byte* chunkOf(BaLink* links) { return reinterpret_cast<Byte*>(links) - baARENAHEADER; }
inline void* memoryOf(Byte* chunk) { return chunk + baARENAHEADER; }

// -------------------------------------------------------------- bin lists

inline bool binEmpty(const BaLink* head) { return head->next == head; }

inline void unlink(Byte* chunk) { BaLinkRemove(linksOf(chunk)); }

inline void markGroup(BaArena* arena, int32_t bin) { arena->bitmap |= 1u << (bin / kBinsPerGroup); }

// Hands a chunk out whole: the chunk after it learns that it is in use.
inline void* takeWhole(Byte* chunk) {
    setPreviousInUse(chunk + chunkSize(chunk));
    return memoryOf(chunk);
}

// Cuts the front nb bytes off a free chunk of the given size and hands
// them out; the rest becomes the last remainder.
inline void* splitToRemainder(BaArena* arena, Byte* chunk, size_t size, size_t nb) {
    setHead(chunk, nb, previousInUse(chunk));
    Byte* rest = chunk + nb;
    setHead(rest, size - nb, true);
    setFoot(rest, size - nb);
    arena->lastRemainder = rest;
    return memoryOf(chunk);
}

// The best fit of one bin for nb: scanned from the smallest chunk up, the
// first that holds nb. Split when the surplus makes a chunk of its own,
// else taken whole.
void* takeFromBin(BaArena* arena, int32_t bin, size_t nb) {
    BaLink* head = &arena->bins[bin];
    for (BaLink* l = head->prev; l != head; l = l->prev) {
        Byte* chunk = chunkOf(l);
        const size_t size = chunkSize(chunk);
        if (size < nb) continue;
        unlink(chunk);
        if (size - nb >= baARENAMINCHUNK) return splitToRemainder(arena, chunk, size, nb);
        return takeWhole(chunk);
    }
    return nullptr;
}

bool groupEmpty(const BaArena* arena, int32_t group) {
    for (int32_t b = group * kBinsPerGroup; b < (group + 1) * kBinsPerGroup; ++b)
        if (!binEmpty(&arena->bins[b])) return false;
    return true;
}

// The first group above `group` whose bit is set, or -1.
int32_t nextMarkedGroup(uint32_t bitmap, int32_t group) {
    if (group >= kGroups - 1) return -1;
    const uint32_t above = bitmap & ~((2u << group) - 1u);
    return above ? __builtin_ctz(above) : -1;
}

}  // namespace

// ---------------------------------------------------------------- sizes

int32_t _baArenaBinIndex(size_t s) {
    if (s < kSmallLimit) return int32_t(s >> 3);
    const size_t t = s & ~size_t(kSmallLimit - 1);
    if (t <= 2048) return int32_t(56 + (s >> 6));
    if (t <= 10240) return int32_t(91 + (s >> 9));
    if (t <= 43008) return int32_t(110 + (s >> 12));
    if (t <= 174080) return int32_t(119 + (s >> 15));
    if (t <= 698368) return int32_t(124 + (s >> 18));
    return 126;
}

size_t _baArenaChunkSize(size_t n) {
    if (n > baARENAMAXSIZE) return 0;
    const size_t nb = (n + baARENAHEADER + baARENAALIGN - 1) & ~(baARENAALIGN - 1);
    return nb < baARENAMINCHUNK ? baARENAMINCHUNK : nb;
}

// ---------------------------------------------------------------- life cycle

BaArena* BaArenaCreate(size_t size) {
    if (size > baARENAMAXSIZE) return nullptr;
    void* block = BaMemoryAllocate(sizeof(BaArena) + size);
    if (!block) return nullptr;
    auto* arena = static_cast<BaArena*>(block);
    if (!BaArenaInit(arena, static_cast<Byte*>(block) + sizeof(BaArena), size)) {
        BaMemoryFree(block);
        return nullptr;
    }
    return arena;
}

int BaArenaDestroy(BaArena* arena) {
    if (!arena) return 0;
    BaMemoryFree(arena);
    return 1;
}

int BaArenaInit(BaArena* arena, void* block, size_t size) {
    if (!arena || !block || size > baARENAMAXSIZE) return 0;
    // Memory starts one size word into a chunk: move the first chunk on
    // until that lands on the alignment.
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    const size_t skip = size_t((baARENAALIGN - (address + baARENAHEADER) % baARENAALIGN) % baARENAALIGN);
    if (size < skip) return 0;
    const size_t usable = (size - skip) & ~(baARENAALIGN - 1);
    if (usable < baARENAMINCHUNK) return 0;

    for (BaLink& head : arena->bins) BaLinkInit(&head);
    arena->bitmap = 0;
    arena->lastRemainder = nullptr;
    arena->start = static_cast<Byte*>(block) + skip;
    arena->top = arena->start;
    arena->size = usable;
    setHead(arena->top, usable, true);
    return 1;
}

// ---------------------------------------------------------------- allocation

void _baArenaBinInsert(BaArena* arena, Byte* chunk, size_t size) {
    const int32_t bin = _baArenaBinIndex(size);
    BaLink* head = &arena->bins[bin];
    BaLink* l = linksOf(chunk);
    if (bin < baARENASMALLBINS) {
        BaLinkInsertAfter(head, l);
    } else {
        BaLink* at = head->next;
        while (at != head && chunkSize(chunkOf(at)) > size) at = at->next;
        BaLinkInsertAfter(at->prev, l);
    }
    markGroup(arena, bin);
}

void* BaArenaAlloc(BaArena* arena, size_t n) {
    if (!arena) return nullptr;
    const size_t nb = _baArenaChunkSize(n);
    if (nb == 0 || nb > arena->size) return nullptr;

    int32_t bin;
    if (nb + baARENAALIGN < kSmallLimit) {
        // An exact fit, or one size up (too little over to split).
        bin = int32_t(nb >> 3);
        BaLink* head = &arena->bins[bin];
        if (binEmpty(head)) head = &arena->bins[bin + kBinStep];
        if (!binEmpty(head)) {
            Byte* chunk = chunkOf(head->prev);
            unlink(chunk);
            return takeWhole(chunk);
        }
        bin += 2 * kBinStep;
    } else {
        bin = _baArenaBinIndex(nb);
        BaLink* head = &arena->bins[bin];
        bool splittable = false;
        for (BaLink* l = head->prev; l != head; l = l->prev) {
            Byte* chunk = chunkOf(l);
            const size_t size = chunkSize(chunk);
            if (size < nb) continue;
            if (size - nb >= baARENAMINCHUNK) {
                splittable = true;  // the group search below splits it
                break;
            }
            unlink(chunk);
            return takeWhole(chunk);
        }
        if (!splittable) ++bin;
    }

    // The remainder of the last split.
    if (Byte* rest = arena->lastRemainder) {
        const size_t size = chunkSize(rest);
        if (size >= nb) {
            if (size - nb >= baARENAMINCHUNK) return splitToRemainder(arena, rest, size, nb);
            arena->lastRemainder = nullptr;
            return takeWhole(rest);
        }
        arena->lastRemainder = nullptr;
        _baArenaBinInsert(arena, rest, size);
    }

    // The marked groups from the bin on.
    if (bin < baARENABINS) {
        int32_t group = bin / kBinsPerGroup;
        if (!(arena->bitmap & (1u << group))) {
            group = nextMarkedGroup(arena->bitmap, group);
            bin = group * kBinsPerGroup;
        }
        while (group >= 0) {
            for (int32_t b = bin; b < (group + 1) * kBinsPerGroup; ++b)
                if (void* memory = takeFromBin(arena, b, nb)) return memory;
            if (groupEmpty(arena, group)) arena->bitmap &= ~(1u << group);
            group = nextMarkedGroup(arena->bitmap, group);
            bin = group * kBinsPerGroup;
        }
    }

    // The top, which must stay a chunk of its own.
    Byte* top = arena->top;
    const size_t size = chunkSize(top);
    if (size < nb || size - nb < baARENAMINCHUNK) return nullptr;
    setHead(top, nb, previousInUse(top));
    arena->top = top + nb;
    setHead(arena->top, size - nb, true);
    return memoryOf(top);
}

void BaArenaFree(BaArena* arena, void* memory) {
    if (!arena || !memory) return;
    Byte* p = static_cast<Byte*>(memory) - baARENAHEADER;
    if (p < arena->start || p >= arena->top) return;
    size_t size = chunkSize(p);
    // A size word that leaves the block, or a chunk already free (the one
    // after it says so), is not memory this arena handed out.
    if (size < baARENAMINCHUNK || size > size_t(arena->top - p)) return;
    Byte* q = p + size;
    if (!previousInUse(q)) return;

    if (q == arena->top) {
        size += chunkSize(q);
        if (!previousInUse(p)) {
            const size_t before = previousSize(p);
            p -= before;
            size += before;
            if (p == arena->lastRemainder)
                arena->lastRemainder = nullptr;
            else
                unlink(p);
        }
        setHead(p, size, true);
        arena->top = p;
        return;
    }

    clearPreviousInUse(q);
    bool remainder = false;
    if (!previousInUse(p)) {
        const size_t before = previousSize(p);
        p -= before;
        size += before;
        if (p == arena->lastRemainder)
            remainder = true;
        else
            unlink(p);
    }
    const size_t qSize = chunkSize(q);
    if (!previousInUse(q + qSize)) {
        size += qSize;
        if (q == arena->lastRemainder)
            remainder = true;
        else
            unlink(q);
    }
    setHead(p, size, true);
    setFoot(p, size);
    if (remainder)
        arena->lastRemainder = p;
    else
        _baArenaBinInsert(arena, p, size);
}

// ---------------------------------------------------------------- inspection

int32_t _baArenaForAllChunks(const BaArena* arena, BaArenaChunkFunction function, void* data) {
    if (!arena) return -1;
    Byte* end = arena->start + arena->size;
    Byte* chunk = arena->start;
    int32_t count = 0;
    while (chunk < end) {
        const size_t size = chunkSize(chunk);
        if (size < baARENAMINCHUNK || size % baARENAALIGN != 0 || size > size_t(end - chunk)) return -1;
        const bool isTop = chunk == arena->top;
        if (isTop && chunk + size != end) return -1;
        BaArenaChunkInfo info{};
        info.chunk = chunk;
        info.memory = memoryOf(chunk);
        info.size = size;
        info.isTop = isTop ? 1 : 0;
        info.inUse = (!isTop && previousInUse(chunk + size)) ? 1 : 0;
        info.isLastRemainder = chunk == arena->lastRemainder ? 1 : 0;
        if (function) function(&info, data);
        ++count;
        if (isTop) return count;
        chunk += size;
    }
    return -1;  // the walk never met the top
}

namespace {

struct VerifyState {
    const BaArena* arena;
    bool ok = true;
    bool previousFree = false;
    bool first = true;
    int32_t freeInBins = 0;
    bool sawRemainder = false;
};

// The bin a free chunk sits in, or -1.
int32_t binHolding(const BaArena* arena, const Byte* chunk) {
    for (int32_t b = 0; b < baARENABINS; ++b) {
        const BaLink* head = &arena->bins[b];
        for (const BaLink* l = head->next; l != head; l = l->next)
            if (chunkOf(const_cast<BaLink*>(l)) == chunk) return b;
    }
    return -1;
}

void verifyChunk(const BaArenaChunkInfo* info, void* data) {
    auto* s = static_cast<VerifyState*>(data);
    const Byte* chunk = static_cast<const Byte*>(info->chunk);
    const bool isFree = !info->inUse;
    // Bit 0 of each chunk tells whether the one before is in use; the
    // first chunk's says so too.
    const bool claimsPreviousUsed = previousInUse(chunk);
    if (s->first ? !claimsPreviousUsed : claimsPreviousUsed == s->previousFree) s->ok = false;
    if (isFree && s->previousFree) s->ok = false;
    if (isFree && !info->isTop) {
        if (previousSize(chunk + info->size) != info->size) s->ok = false;
        if (info->isLastRemainder) {
            s->sawRemainder = true;
            if (binHolding(s->arena, chunk) >= 0) s->ok = false;
        } else {
            if (binHolding(s->arena, chunk) != _baArenaBinIndex(info->size)) s->ok = false;
            ++s->freeInBins;
        }
    }
    s->previousFree = isFree;
    s->first = false;
}

}  // namespace

int _baArenaVerify(const BaArena* arena) {
    if (!arena) return 0;
    VerifyState state{arena};
    if (_baArenaForAllChunks(arena, verifyChunk, &state) < 0) return 0;
    if (!state.ok) return 0;
    if (arena->lastRemainder && !state.sawRemainder) return 0;
    int32_t listed = 0;
    for (int32_t b = 0; b < baARENABINS; ++b) {
        const BaLink* head = &arena->bins[b];
        size_t previous = SIZE_MAX;
        for (const BaLink* l = head->next; l != head; l = l->next) {
            if (l->next->prev != l) return 0;
            const size_t size = chunkSize(chunkOf(const_cast<BaLink*>(l)));
            if (b >= baARENASMALLBINS && size > previous) return 0;
            previous = size;
            ++listed;
        }
        if (!binEmpty(head) && !(arena->bitmap & (1u << (b / kBinsPerGroup)))) return 0;
    }
    return listed == state.freeInBins ? 1 : 0;
}
