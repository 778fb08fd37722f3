// Libraries of named objects under fixed handles.

#include "engine/libraries/libraries.h"

#include <cstring>

#include "engine/memory/memory.h"

namespace {

// strnlen stops at fieldSize, so text with no terminator is read no further than the field. Of a
// 16-byte field, 15 characters pass and 16 do not, since the terminator needs the last byte. Null
// never fits.
bool fits(const char* text, uint32_t fieldSize) {
    return text && strnlen(text, fieldSize) < fieldSize;
}

}  // namespace

void* _baLibLoadNothing(const char*) { return nullptr; }

void _baLibDestroyNothing(void*) {}

int BaLibInit(BaLib* library, BaLibLoadCallback load, BaLibDestroyCallback destroy) {
    if (!library) return 0;
    // Allocated before the first field is written: this order is what keeps a failed call from
    // changing the structure.
    auto* entries = static_cast<BaLibEntry*>(BaMemoryAllocateZeroed(1, sizeof(BaLibEntry)));
    if (!entries) return 0;
    library->path[0] = '\0';
    library->entryCount = 1;
    library->entries = entries;
    // The stored callbacks are never null after this, so loading and clearing call them without a
    // test.
    library->load = load ? load : _baLibLoadNothing;
    library->destroy = destroy ? destroy : _baLibDestroyNothing;
    return 1;
}

int BaLibSetPath(BaLib* library, const char* path) {
    if (!library || !fits(path, baLIBPATHSIZE)) return 0;
    // memmove, because the new path may point into the path field itself, as a pointer from
    // BaLibGetPath does.
    std::memmove(library->path, path, std::strlen(path) + 1);
    return 1;
}

const char* BaLibGetPath(const BaLib* library) { return library ? library->path : nullptr; }

uint32_t BaLibGetCount(const BaLib* library) { return library ? library->entryCount : 0; }

int BaLibLoadObject(BaLib* library, const char* name, uint32_t handle) {
    if (!library || !library->entries || !fits(name, baLIBNAMESIZE)) return 0;
    size_t pathLength = strnlen(library->path, baLIBPATHSIZE);
    size_t nameLength = std::strlen(name);
    // The path field alone can outgrow fullName, so the sum is checked before copying: 119 + 8 =
    // 127 leaves room for the terminator, 120 + 8 = 128 does not.
    if (pathLength + nameLength >= baLIBFULLNAMESIZE) return 0;

    char fullName[baLIBFULLNAMESIZE];
    std::memcpy(fullName, library->path, pathLength);
    std::memcpy(fullName + pathLength, name, nameLength + 1);

    void* object = library->load(fullName);
    if (!object) return 0;
    // The handle is first examined here, after the load, so a used or too high handle still costs
    // one load and one destroy.
    if (!BaLibAddObject(library, object, name, handle)) {
        library->destroy(object);
        return 0;
    }
    return 1;
}

int BaLibAddObject(BaLib* library, void* object, const char* name, uint32_t handle) {
    if (!library || !library->entries || !object || !fits(name, baLIBNAMESIZE)) return 0;
    if (handle >= baLIBHANDLELIMIT) return 0;
    if (handle >= library->entryCount) {
        // Cannot wrap, as the handle is below baLIBHANDLELIMIT. Handle 5 on a table of one entry
        // gives count 6, and entries 1 to 5 are zeroed below so that they read as free.
        const uint32_t count = handle + 1;
        auto* grown = static_cast<BaLibEntry*>(BaMemoryResize(library->entries, size_t(count) * sizeof(BaLibEntry)));
        if (!grown) return 0;
        std::memset(grown + library->entryCount, 0, size_t(count - library->entryCount) * sizeof(BaLibEntry));
        library->entries = grown;
        library->entryCount = count;
    }
    BaLibEntry& entry = library->entries[handle];
    // A handle that made the table grow is free by then, so this refusal leaves the count
    // unchanged.
    if (entry.object) return 0;
    std::memset(entry.name, 0, sizeof entry.name);
    // Copied without its terminator: the zeroed rest of the field, at least one byte, supplies it.
    std::memcpy(entry.name, name, std::strlen(name));
    entry.object = object;
    return 1;
}

int BaLibAddObjects(BaLib* library, const BaLibName* names, int32_t count) {
    if (count < 1) return 1;
    if (!names) return 0;
    for (int32_t i = 0; i < count; ++i) {
        // The element's name field need not be terminated: copy it first.
        char name[baLIBNAMESIZE + 1];
        std::memcpy(name, names[i].name, baLIBNAMESIZE);
        name[baLIBNAMESIZE] = '\0';
        // A name filling all 16 bytes arrives here as a 16-character string, which BaLibLoadObject
        // refuses before calling the callback.
        if (!BaLibLoadObject(library, name, names[i].handle)) return 0;
    }
    return 1;
}

void* BaLibGetObject(const BaLib* library, uint32_t handle) {
    if (!library || !library->entries || handle >= library->entryCount) return nullptr;
    return library->entries[handle].object;
}

void* BaLibFindObject(const BaLib* library, const char* name) {
    if (!library || !library->entries || !fits(name, baLIBNAMESIZE)) return nullptr;
    for (uint32_t i = 0; i < library->entryCount; ++i) {
        const BaLibEntry& entry = library->entries[i];
        if (entry.object && std::strcmp(entry.name, name) == 0) return entry.object;
    }
    return nullptr;
}

void BaLibClear(BaLib* library) {
    if (!library || !library->entries) return;
    for (uint32_t i = 0; i < library->entryCount; ++i) {
        BaLibEntry& entry = library->entries[i];
        if (!entry.object) continue;
        void* object = entry.object;
        // Freed before the callback runs, so a lookup made from inside it no longer finds the
        // object. The entry is not touched afterwards.
        std::memset(&entry, 0, sizeof entry);
        library->destroy(object);
    }
}

void BaLibDestroy(BaLib* library) {
    if (!library) return;
    BaLibClear(library);
    BaMemoryFree(library->entries);
    // Null entries make later loads, adds, lookups and clears return early.
    library->entries = nullptr;
    library->entryCount = 0;
}
