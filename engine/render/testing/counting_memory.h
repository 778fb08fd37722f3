// Test support: a memory table that counts the blocks alive and can fail
// allocations after a given number. Installed for the life of the object.
#pragma once

#include "engine/memory/memory.h"

#include <cstdlib>
#include <set>

namespace kvtest {

class CountingMemory {
public:
    CountingMemory() : saved_(_bagMemoryTable) {
        active_ = this;
        _bagMemoryTable.Allocate = allocate;
        _bagMemoryTable.Free = release;
        _bagMemoryTable.Resize = resize;
        _bagMemoryTable.AllocateZeroed = allocateZeroed;
    }
    ~CountingMemory() {
        _bagMemoryTable = saved_;
        active_ = nullptr;
    }
    CountingMemory(const CountingMemory&) = delete;
    CountingMemory& operator=(const CountingMemory&) = delete;

    // Blocks allocated through the table and not yet freed.
    size_t live() const { return blocks_.size(); }
    // Allocations after the next `count` fail; -1 never.
    void failAfter(int count) { remaining_ = count; }
    int allocations() const { return allocations_; }

private:
    static bool mayAllocate() {
        if (active_->remaining_ == 0) return false;
        if (active_->remaining_ > 0) --active_->remaining_;
        ++active_->allocations_;
        return true;
    }
    static void* allocate(uint32_t size) {
        if (!mayAllocate()) return nullptr;
        void* p = std::malloc(size ? size : 1);
        if (p) active_->blocks_.insert(p);
        return p;
    }
    static void* allocateZeroed(uint32_t count, uint32_t size) {
        if (!mayAllocate()) return nullptr;
        void* p = std::calloc(count ? count : 1, size ? size : 1);
        if (p) active_->blocks_.insert(p);
        return p;
    }
    static void* resize(void* block, uint32_t size) {
        if (!mayAllocate()) return nullptr;
        void* p = std::realloc(block, size ? size : 1);
        if (p) {
            active_->blocks_.erase(block);
            active_->blocks_.insert(p);
        }
        return p;
    }
    static void release(void* block) {
        if (!block) return;
        active_->blocks_.erase(block);
        std::free(block);
    }

    static inline CountingMemory* active_ = nullptr;
    BaMemoryTable saved_;
    std::set<void*> blocks_;
    int remaining_ = -1;
    int allocations_ = 0;
};

}  // namespace kvtest
