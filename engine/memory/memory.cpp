/*
 * Routes allocation through a global table of four functions that a host can replace, and builds
 * two containers on top of it. Sizes must fit in 32 bits, the width the table functions take.
 * Pools hand out fixed-size records from blocks chained through a link at their start, with a
 * stack of pointers to the free records. Arrays keep their elements in one buffer that grows by
 * resizing, so growth can move them, whereas pool records stay at their address until the pool is
 * destroyed.
 */
#include "engine/memory/memory.h"

#include <cstdlib>
#include <cstring>

// Pools keep their blocks until they are destroyed, so the address
// sanitizer would never see a use of a freed record. Under it, a free record
// is poisoned until it is handed out again.
#if defined(__SANITIZE_ADDRESS__)
#define KV_POOL_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_POOL_POISONING 1
#endif
#endif
#ifdef KV_POOL_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace {

void* defaultAllocate(uint32_t size) { return std::malloc(size); }
void defaultFree(void* block) { std::free(block); }
void* defaultResize(void* block, uint32_t size) { return std::realloc(block, size); }
void* defaultAllocateZeroed(uint32_t count, uint32_t size) { return std::calloc(count, size); }

constexpr uint32_t kAlign = 8;
// At least 8 bytes even where pointers take 4, so the first element after the link keeps the
// 8-byte spacing.
constexpr uint32_t kLinkSize = sizeof(void*) < kAlign ? kAlign : sizeof(void*);

// Rounds the element size up to a multiple of 8: 52 becomes 59 / 8 * 8 = 56. The 32-bit sum cannot
// overflow, because BaPoolCreate rejects sizes that large.
uint32_t elementStride(const BaPool* pool) {
    return (pool->elementSize + kAlign - 1) / kAlign * kAlign;
}

unsigned char* blockElements(void* block) { return static_cast<unsigned char*>(block) + kLinkSize; }

// The link lies before the elements and is not poisoned, so the chain can be walked while records
// are free.
void* blockNext(void* block) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void poison(void* element, uint32_t size) {
#ifdef KV_POOL_POISONING
    ASAN_POISON_MEMORY_REGION(element, size);
#else
    (void)element;
    (void)size;
#endif
}

void unpoison(void* element, uint32_t size) {
#ifdef KV_POOL_POISONING
    ASAN_UNPOISON_MEMORY_REGION(element, size);
#else
    (void)element;
    (void)size;
#endif
}

}  // namespace

BaMemoryTable _bagMemoryTable = {nullptr, nullptr, nullptr, nullptr};

BaMemoryTable* BaMemoryTableGet() { return &_bagMemoryTable; }

int _baMemoryOpen() {
    // Only empty entries are filled, so functions installed before this call stay in place.
    if (!_bagMemoryTable.Allocate) _bagMemoryTable.Allocate = defaultAllocate;
    if (!_bagMemoryTable.Free) _bagMemoryTable.Free = defaultFree;
    if (!_bagMemoryTable.Resize) _bagMemoryTable.Resize = defaultResize;
    if (!_bagMemoryTable.AllocateZeroed) _bagMemoryTable.AllocateZeroed = defaultAllocateZeroed;
    return 1;
}

void _baMemoryClose() {}

void* BaMemoryAllocate(size_t size) {
    // Without this check the cast would drop the high bits, and a request for 2^32 + 16 bytes
    // would return a block of 16.
    if (size > UINT32_MAX) return nullptr;
    auto fn = _bagMemoryTable.Allocate ? _bagMemoryTable.Allocate : defaultAllocate;
    return fn(static_cast<uint32_t>(size));
}

void BaMemoryFree(void* block) {
    auto fn = _bagMemoryTable.Free ? _bagMemoryTable.Free : defaultFree;
    fn(block);
}

void* BaMemoryResize(void* block, size_t size) {
    // Refused before the resize function is called, so the old block remains valid and still
    // belongs to the caller.
    if (size > UINT32_MAX) return nullptr;
    auto fn = _bagMemoryTable.Resize ? _bagMemoryTable.Resize : defaultResize;
    return fn(block, static_cast<uint32_t>(size));
}

void* BaMemoryAllocateZeroed(size_t count, size_t size) {
    if (count > UINT32_MAX || size > UINT32_MAX) return nullptr;
    // Dividing avoids overflow in the test itself: for 65536 elements of 65536 bytes the limit is
    // 65535, so the request is refused.
    if (size != 0 && count > UINT32_MAX / size) return nullptr;
    auto fn = _bagMemoryTable.AllocateZeroed ? _bagMemoryTable.AllocateZeroed : defaultAllocateZeroed;
    return fn(static_cast<uint32_t>(count), static_cast<uint32_t>(size));
}

// ---------------------------------------------------------------- pools

BaPool* BaPoolCreate(uint32_t elementSize, uint32_t elementsPerBlock) {
    if (elementsPerBlock == 0) return nullptr;
    // Computed in 64 bits so that oversized requests are seen before narrowing. With 8-byte
    // pointers, 50 elements of 52 bytes need 56 * 50 + 8 = 2808 bytes.
    uint64_t stride = (uint64_t(elementSize) + kAlign - 1) / kAlign * kAlign;
    uint64_t blockSize = stride * elementsPerBlock + kLinkSize;
    if (blockSize > UINT32_MAX) return nullptr;

    auto* pool = static_cast<BaPool*>(BaMemoryAllocate(sizeof(BaPool)));
    if (!pool) return nullptr;
    pool->freeStack = static_cast<void**>(BaMemoryAllocate(sizeof(void*)));
    if (!pool->freeStack) {
        BaMemoryFree(pool);
        return nullptr;
    }
    pool->stackTop = pool->freeStack - 1;
    pool->blocks = nullptr;
    pool->blockSize = static_cast<uint32_t>(blockSize);
    pool->elementSize = elementSize;
    pool->elementsPerBlock = elementsPerBlock;
    pool->stackCapacity = 0;
    return pool;
}

// Pops the most recently freed record if there is one; otherwise adds a block and returns its
// first element. The record's contents are not cleared. Null means that memory or the 32-bit size
// limit ran out.
void* BaPoolAlloc(BaPool* pool) {
    if (pool->stackTop >= pool->freeStack) {
        void* element = *pool->stackTop--;
        unpoison(element, elementStride(pool));
        return element;
    }

    // The new stack has a slot for every element of every block, so BaPoolFree can push without
    // checking for space.
    uint64_t newCapacity = uint64_t(pool->stackCapacity) + pool->elementsPerBlock;
    if (newCapacity * sizeof(void*) > UINT32_MAX) return nullptr;
    void* block = BaMemoryAllocate(pool->blockSize);
    if (!block) return nullptr;
    // Block and stack are both obtained before the pool is modified, so a failure leaves it as it
    // was.
    auto** stack = static_cast<void**>(BaMemoryAllocate(newCapacity * sizeof(void*)));
    if (!stack) {
        BaMemoryFree(block);
        return nullptr;
    }
    // This point is reached only with no free records, so the old stack holds nothing that needs
    // copying.
    BaMemoryFree(pool->freeStack);
    pool->freeStack = stack;
    pool->stackCapacity = static_cast<uint32_t>(newCapacity);

    std::memcpy(block, &pool->blocks, sizeof(void*));
    pool->blocks = block;

    // Highest address at the bottom, so the block's first element is on top
    // and the block is handed out in ascending order.
    const uint32_t stride = elementStride(pool);
    unsigned char* elements = blockElements(block);
    // With 3 elements of stride 56 the stack holds offsets 112, 56, 0 from bottom to top.
    for (uint32_t i = 0; i < pool->elementsPerBlock; ++i)
        stack[i] = elements + size_t(pool->elementsPerBlock - 1 - i) * stride;
    pool->stackTop = stack + pool->elementsPerBlock - 1;
    // Starts at 1 because element 0 is handed out by the next statement.
    for (uint32_t i = 1; i < pool->elementsPerBlock; ++i) poison(elements + size_t(i) * stride, stride);
    return *pool->stackTop--;
}

// The element must come from this pool and be in use. Pushing it twice would later hand the same
// record to two callers.
void BaPoolFree(BaPool* pool, void* element) {
    poison(element, elementStride(pool));
    *++pool->stackTop = element;
}

// Visits the newest block first and each block in ascending order, searching the free stack for
// every element, so the cost grows with elements times free records. The stack is read afresh each
// time, so the callback may free the record it is given.
void BaPoolForAllUsed(BaPool* pool, void (*callback)(void* element, void* data), void* data) {
    const uint32_t stride = elementStride(pool);
    for (void* block = pool->blocks; block; block = blockNext(block)) {
        unsigned char* elements = blockElements(block);
        for (uint32_t i = 0; i < pool->elementsPerBlock; ++i) {
            void* element = elements + size_t(i) * stride;
            bool isFree = false;
            for (void** p = pool->freeStack; p <= pool->stackTop; ++p) {
                if (*p == element) {
                    isFree = true;
                    break;
                }
            }
            if (!isFree) callback(element, data);
        }
    }
}

int BaPoolDestroy(BaPool* pool) {
    if (!pool) return 1;
    void* block = pool->blocks;
    while (block) {
        // The link is read before the block that holds it is freed. Unpoisoning comes first too,
        // as the allocator may write to the memory or reuse it.
        void* next = blockNext(block);
        unpoison(block, pool->blockSize);
        BaMemoryFree(block);
        block = next;
    }
    BaMemoryFree(pool->freeStack);
    BaMemoryFree(pool);
    return 1;
}

// ---------------------------------------------------------------- arrays

namespace {
constexpr int32_t kArrayInitialCapacity = 10;
constexpr int32_t kArrayGrowth = 50;
}  // namespace

BaArray* BaArrayCreate(uint32_t elementSize) {
    auto* array = static_cast<BaArray*>(BaMemoryAllocate(sizeof(BaArray)));
    if (!array) return nullptr;
    array->data = BaMemoryAllocate(size_t(elementSize) * kArrayInitialCapacity);
    if (!array->data) {
        BaMemoryFree(array);
        return nullptr;
    }
    array->count = 0;
    array->capacity = kArrayInitialCapacity;
    array->elementSize = elementSize;
    return array;
}

void* BaArrayAppend(BaArray* array) {
    if (array->count == array->capacity) {
        // Capacity goes 10, 60, 110 and so on. Growing may move the buffer, so element pointers
        // obtained earlier must not be used after an append.
        uint64_t bytes = (uint64_t(array->capacity) + kArrayGrowth) * array->elementSize;
        if (bytes > UINT32_MAX || array->capacity > INT32_MAX - kArrayGrowth) return nullptr;
        // Kept apart from array->data so that a failed resize leaves the array intact.
        void* grown = BaMemoryResize(array->data, bytes);
        if (!grown) return nullptr;
        array->data = grown;
        array->capacity += kArrayGrowth;
    }
    // Returns the new slot with its contents unset; the caller fills it in.
    return BaArrayGetElement(array, array->count++);
}

int BaArrayRemove(BaArray* array, int32_t index) {
    if (index < 0 || index >= array->count) return 0;
    auto* base = static_cast<unsigned char*>(array->data);
    size_t size = array->elementSize;
    // Closes the gap and keeps the order: removing index 1 of 5 moves 3 elements down. The ranges
    // overlap, hence memmove.
    std::memmove(base + index * size, base + (index + 1) * size, (array->count - index - 1) * size);
    --array->count;
    return 1;
}

void BaArrayEmpty(BaArray* array) { array->count = 0; }

int32_t BaArrayGetCount(const BaArray* array) { return array->count; }

// The index is not checked; BaArrayAppend relies on this to reach the slot just past the old
// count.
void* BaArrayGetElement(const BaArray* array, int32_t index) {
    return static_cast<unsigned char*>(array->data) + size_t(index) * array->elementSize;
}

void* BaArrayGetData(const BaArray* array) { return array->count ? array->data : nullptr; }

// Destroys the array but passes its buffer to the caller, who must free it with BaMemoryFree. An
// empty array yields null and its buffer is freed here.
void* BaArrayDetachData(BaArray* array) {
    void* data = array->data;
    if (array->count == 0) {
        BaMemoryFree(data);
        data = nullptr;
    }
    BaMemoryFree(array);
    return data;
}

int BaArrayDestroy(BaArray* array) {
    if (!array) return 1;
    if (array->data && array->capacity != 0) BaMemoryFree(array->data);
    BaMemoryFree(array);
    return 1;
}
