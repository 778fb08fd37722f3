// Libraries of named objects.
//
// A library loads objects by name through a callback and keeps them under
// fixed numeric handles, so that callers refer to a model, a sound or a font
// by a constant number. The caller owns the BaLib structure; the library
// owns its entry table and, through the destroy callback, its objects.
#pragma once

#include <cstdint>

constexpr uint32_t baLIBPATHSIZE = 264;      // path field, terminator included
constexpr uint32_t baLIBNAMESIZE = 16;       // entry names, terminator included
constexpr uint32_t baLIBFULLNAMESIZE = 128;  // path + name, terminator included
// Handles are below this; higher ones are refused.
constexpr uint32_t baLIBHANDLELIMIT = 65536;

// Makes the object from the full file name (path + name); null on failure.
using BaLibLoadCallback = void* (*)(const char* fullName);
using BaLibDestroyCallback = void (*)(void* object);

struct BaLibEntry {
    char name[baLIBNAMESIZE];
    void* object;  // null: the handle is free
};

struct BaLib {
    char path[baLIBPATHSIZE];  // put before every name loaded
    uint32_t entryCount;       // one more than the highest handle used so far
    BaLibEntry* entries;       // indexed by handle
    BaLibLoadCallback load;
    BaLibDestroyCallback destroy;
};

// An element of the arrays given to BaLibAddObjects.
struct BaLibName {
    char name[baLIBNAMESIZE];
    uint32_t handle;
};
static_assert(sizeof(BaLibName) == 20, "BaLibName is 20 bytes");

// The defaults for null callbacks: loads nothing; destroys nothing.
void* _baLibLoadNothing(const char* fullName);
void _baLibDestroyNothing(void* object);

// An empty path, one free entry (handle 0) and the callbacks. 0 when the
// table cannot be allocated; the structure is then left as it was.
int BaLibInit(BaLib* library, BaLibLoadCallback load, BaLibDestroyCallback destroy);

// 1 when the path fits (at most 263 characters); a longer one is refused
// and the path stays as it was.
int BaLibSetPath(BaLib* library, const char* path);
const char* BaLibGetPath(const BaLib* library);
uint32_t BaLibGetCount(const BaLib* library);

// Loads path + name through the load callback and adds the object under
// the handle. 0 when the name does not fit an entry (15 characters), when
// path and name together pass 127 characters, when the callback gives
// null, or when the object cannot be added (it is then destroyed).
int BaLibLoadObject(BaLib* library, const char* name, uint32_t handle);

// Stores the object and its name (at most 15 characters) under the handle,
// growing the table to handle + 1 entries when needed. 0 when the handle
// already holds an object (nothing changes), the name is too long, the
// handle is at or past baLIBHANDLELIMIT, or the table cannot grow.
int BaLibAddObject(BaLib* library, void* object, const char* name, uint32_t handle);

// Loads every element in array order; stops at the first failure and gives
// 0 (the elements before stay loaded). A count below 1 gives 1.
int BaLibAddObjects(BaLib* library, const BaLibName* names, int32_t count);

// The object under the handle; null when the handle is free or not below
// the entry count.
void* BaLibGetObject(const BaLib* library, uint32_t handle);

// The object of the first entry, in handle order, whose name is exactly
// the one given (letter case counts); null when none.
void* BaLibFindObject(const BaLib* library, const char* name);

// Destroys every object through the destroy callback and frees its entry;
// the entry count stays.
void BaLibClear(BaLib* library);

// BaLibClear, then frees the table. The structure must be initialised
// again before reuse.
void BaLibDestroy(BaLib* library);
