// Test support: a memory table that counts the blocks it hands out, can
// fail every allocation once a budget is spent, and keeps the largest block
// asked for, so that failure paths can be checked for leaks and hostile
// lengths for huge allocations.
//
// The counts are plain counters, not a record of the blocks: freeing a
// block made before counting started lowers the count too. Allocate and
// AllocateZeroed always make a new block; Resize makes one only when given
// none. Zero sizes are asked of the C library as 1, so that every success
// is a real block.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "engine/memory/memory.h"

namespace kvtest {

class CountedMemory {
public:
    // The slots that start() replaces; the others keep what they hold.
    enum Slot : unsigned {
        kAllocate = 1u << 0,
        kFree = 1u << 1,
        kResize = 1u << 2,
        kAllocateZeroed = 1u << 3,
        kAllSlots = kAllocate | kFree | kResize | kAllocateZeroed,
    };

    // Keeps the table in force, for stop() to put back.
    void save() { saved_ = _bagMemoryTable; }

    // Counts from zero; allocations after the next `allocations` fail
    // (0: every one, -1: none). The chosen slots are put over the current
    // table.
    void start(int allocations = -1, unsigned slots = kAllSlots) {
        allocationsLeft = allocations;
        blocksHeld = 0;
        largest = 0;
        if (slots & kAllocate) _bagMemoryTable.Allocate = allocate;
        if (slots & kFree) _bagMemoryTable.Free = release;
        if (slots & kResize) _bagMemoryTable.Resize = resize;
        if (slots & kAllocateZeroed) _bagMemoryTable.AllocateZeroed = allocateZeroed;
    }

    // The saved table back, and no budget. The counts stay readable.
    void stop() {
        _bagMemoryTable = saved_;
        allocationsLeft = -1;
    }

    static inline int allocationsLeft = -1;  // -1: no limit
    static inline int blocksHeld = 0;
    static inline uint32_t largest = 0;  // in bytes; count * size when zeroed

    static void* allocate(uint32_t size) {
        note(size);
        if (!spend()) return nullptr;
        void* block = std::malloc(size ? size : 1);
        if (block) ++blocksHeld;
        return block;
    }
    static void* allocateZeroed(uint32_t count, uint32_t size) {
        note(uint64_t(count) * size);
        if (!spend()) return nullptr;
        void* block = std::calloc(count ? count : 1, size ? size : 1);
        if (block) ++blocksHeld;
        return block;
    }
    static void* resize(void* block, uint32_t size) {
        note(size);
        if (!spend()) return nullptr;
        void* moved = std::realloc(block, size ? size : 1);
        if (moved && !block) ++blocksHeld;
        return moved;
    }
    static void release(void* block) {
        if (block) --blocksHeld;
        std::free(block);
    }

private:
    static void note(uint64_t size) {
        if (size > largest) largest = uint32_t(size);
    }
    static bool spend() {
        if (allocationsLeft == 0) return false;
        if (allocationsLeft > 0) --allocationsLeft;
        return true;
    }

    BaMemoryTable saved_{};
};

}  // namespace kvtest
