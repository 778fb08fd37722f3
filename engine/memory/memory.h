// Engine memory: the replaceable allocation table, element pools and
// growable arrays.
#pragma once

#include <cstddef>
#include <cstdint>

// Every allocation of the engine, the game and the UI goes through this
// table. Slots left null when the engine starts get the C library defaults;
// the application may fill or replace any slot.
struct BaMemoryTable {
    void* (*Allocate)(uint32_t size);
    void (*Free)(void* block);
    void* (*Resize)(void* block, uint32_t size);
    void* (*AllocateZeroed)(uint32_t count, uint32_t size);
};

extern BaMemoryTable _bagMemoryTable;

// The table in force (never null).
BaMemoryTable* BaMemoryTableGet();

// Fills each empty slot with its default; keeps slots the application set.
int _baMemoryOpen();
void _baMemoryClose();

// Shorthands through the table. They work before engine start too: an
// empty slot falls back to the C library.
void* BaMemoryAllocate(size_t size);
void BaMemoryFree(void* block);
void* BaMemoryResize(void* block, size_t size);
void* BaMemoryAllocateZeroed(size_t count, size_t size);

// A pool of equal-sized elements, growing by blocks of a fixed count.
// Each block starts with a pointer-sized link to the next (older) block;
// elements follow, each on an 8-byte boundary.
struct BaPool {
    void** freeStack;
    void** stackTop;  // below freeStack when the stack is empty
    void* blocks;     // newest first
    uint32_t blockSize;
    uint32_t elementSize;
    uint32_t elementsPerBlock;
    uint32_t stackCapacity;
};

BaPool* BaPoolCreate(uint32_t elementSize, uint32_t elementsPerBlock);
void* BaPoolAlloc(BaPool* pool);
void BaPoolFree(BaPool* pool, void* element);
void BaPoolForAllUsed(BaPool* pool, void (*callback)(void* element, void* data), void* data);
int BaPoolDestroy(BaPool* pool);

// A growable array: capacity 10 at creation, then 50 more at a time.
struct BaArray {
    void* data;
    int32_t count;
    int32_t capacity;
    uint32_t elementSize;
};

BaArray* BaArrayCreate(uint32_t elementSize);
void* BaArrayAppend(BaArray* array);
int BaArrayRemove(BaArray* array, int32_t index);
void BaArrayEmpty(BaArray* array);
int32_t BaArrayGetCount(const BaArray* array);
void* BaArrayGetElement(const BaArray* array, int32_t index);
void* BaArrayGetData(const BaArray* array);
void* BaArrayDetachData(BaArray* array);
int BaArrayDestroy(BaArray* array);
