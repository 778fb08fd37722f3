/*
 * Keeps tables of named resources and loads their data when it is first fetched.
 * RrResRegAddResource turns a name into an index; RrResRegGetResourcePtr takes that index, builds
 * the full file name, runs the load callback and charges the bytes to the current cache, and
 * unloading undoes the charge. An entry counts as loaded when its nCache is 0 or more, as a load
 * may succeed and still give null data. RrResRegCreate has to come first, and RrResRegSetPath
 * before any load or folder search that needs a folder.
 */
#include "ui/core/resreg.h"

#include <cstdio>
#include <cstring>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "platform/shell/events.h"
#include "race/app/failure_hooks.h"
#include "ui/core/props.h"
#include "ui/core/ui.h"

namespace {

// At most 19 characters, which leaves a byte for the terminator. An empty name passes.
bool validName(const char* name) { return name && std::strlen(name) < size_t(rrRESOURCENAMESIZE); }

// The name in lower case, into a field of its own.
void lowerCopy(char (&out)[rrRESOURCENAMESIZE], const char* name) {
    // Only A to Z are changed, whatever the locale. Both callers have checked the length already,
    // so the bound on i cuts nothing for them.
    size_t i = 0;
    for (; name[i] && i < size_t(rrRESOURCENAMESIZE - 1); ++i) {
        const char c = name[i];
        out[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    out[i] = '\0';
}

// Measured against the entries in use, not the table's capacity. The register must not be null.
bool validIndex(const RrResReg* reg, int32_t index) { return index >= 0 && index < reg->nNumResources; }

// A register and an entry of it; false, the fault printed, otherwise.
bool checkedEntry(const RrResReg* reg, int32_t index) {
    if (!reg) {
        PiDebugPrint("invalid register");
        return false;
    }
    if (!validIndex(reg, index)) {
        PiDebugPrint("invalid resource");
        return false;
    }
    return true;
}

// A register and a name that fits an entry; false, the fault printed,
// otherwise.
bool checkedName(const RrResReg* reg, const char* name) {
    if (!reg) {
        PiDebugPrint("invalid register");
        return false;
    }
    if (!validName(name)) {
        PiDebugPrint("invalid name");
        return false;
    }
    return true;
}

// The register's folder followed by the entry's name.
void fullName(const RrResReg* reg, const RrResource& r, char (&out)[rrPATHSIZE + rrRESOURCENAMESIZE]) {
    // No separator is put between the two, so the folder has to end in its own: "ui/" and "menu"
    // give "ui/menu". The longest result is 255 + 19 characters and a terminator, 275 bytes in a
    // buffer of 276.
    std::snprintf(out, sizeof out, "%.*s%.*s", rrPATHSIZE - 1, reg->sResourcePath, rrRESOURCENAMESIZE - 1,
                  r.sName);
}

// The comparison is exact, so the name must have gone through lowerCopy. The scan runs to the end
// to report duplicates, and the last one found is the answer.
int32_t findName(const RrResReg* reg, const char (&lower)[rrRESOURCENAMESIZE]) {
    int32_t found = -1;
    for (int32_t i = 0; i < reg->nNumResources; ++i) {
        if (std::strcmp(reg->rpResources[i].sName, lower) != 0) continue;
        if (found >= 0) PiDebugPrint("Error in ResourceGetIndexFromName - multiple instances found");
        found = i;
    }
    return found;
}

}  // namespace

RrResReg* RrResRegCreate(int32_t numCaches, int32_t numResources, RrLoadCallback load,
                         RrUnloadCallback unload) {
    auto* reg = static_cast<RrResReg*>(BaMemoryAllocate(sizeof(RrResReg)));
    if (!reg) {
        PiDebugPrint("RrResRegCreate could not allocate register");
        return nullptr;
    }
    // Also leaves sResourcePath empty, so names stand alone until a folder is set.
    std::memset(reg, 0, sizeof *reg);
    // A count of zero or less ends like a failed allocation. Every register therefore has a cache
    // 0, on which RrResRegLoadResource falls back.
    reg->cpCache = numCaches > 0 ? static_cast<RrCache*>(BaMemoryAllocate(sizeof(RrCache) * size_t(numCaches)))
                                 : nullptr;
    if (!reg->cpCache) {
        PiDebugPrint("RrResRegCreate could not allocate caches");
        BaMemoryFree(reg);
        return nullptr;
    }
    reg->rpResources = numResources > 0
                           ? static_cast<RrResource*>(BaMemoryAllocate(sizeof(RrResource) * size_t(numResources)))
                           : nullptr;
    if (!reg->rpResources) {
        PiDebugPrint("RrResRegCreate could not allocate resources");
        BaMemoryFree(reg->cpCache);
        BaMemoryFree(reg);
        return nullptr;
    }
    std::memset(reg->rpResources, 0, sizeof(RrResource) * size_t(numResources));
    reg->nMaxNumCaches = numCaches;
    reg->nCurrentCache = 0;
    reg->nMaxNumResources = numResources;
    reg->nNumResources = 0;
    reg->pLoad = load;
    reg->pUnload = unload;
    // Starts each cache without a limit and with nothing charged.
    for (int32_t i = 0; i < numCaches; ++i) reg->cpCache[i] = RrCache{-1, 0};
    // Has to be the first add, as index 0 is treated as the null resource throughout, and has to
    // follow the setting of the counts, which the add checks for room.
    if (RrResRegAddResource(reg, "none") != 0) {
        PiDebugPrint("RrResRegCreate could not add null resource to new register");
        BaMemoryFree(reg->rpResources);
        BaMemoryFree(reg->cpCache);
        BaMemoryFree(reg);
        return nullptr;
    }
    return reg;
}

int RrResRegDestroy(RrResReg* reg) {
    if (!reg) return 1;
    // Must come before the frees, since unloading needs the entries and the caches. Going by cache
    // reaches each loaded entry, because a load always records a cache within this range.
    for (int32_t c = 0; c < reg->nMaxNumCaches; ++c) RrResRegUnloadCache(reg, c);
    BaMemoryFree(reg->rpResources);
    BaMemoryFree(reg->cpCache);
    BaMemoryFree(reg);
    return 1;
}

int RrResRegSetPath(RrResReg* reg, const char* folder) {
    if (!reg) {
        PiDebugPrint("invalid register");
        return 0;
    }
    if (!folder || std::strlen(folder) >= size_t(rrPATHSIZE)) {
        PiDebugPrint("invalid path");
        return 0;
    }
    // The new folder applies to names built from now on; data already loaded stays as it is.
    std::memcpy(reg->sResourcePath, folder, std::strlen(folder) + 1);
    return 1;
}

int32_t ResourceGetIndexFromName(RrResReg* reg, const char* name) {
    if (!checkedName(reg, name)) return 0;
    char lower[rrRESOURCENAMESIZE];
    lowerCopy(lower, name);
    // Unlike an add, a lookup leaves nNumRefs alone.
    return findName(reg, lower);
}

int32_t RrResRegAddResource(RrResReg* reg, const char* name) {
    if (!checkedName(reg, name)) return 0;
    char lower[rrRESOURCENAMESIZE];
    lowerCopy(lower, name);
    const int32_t found = findName(reg, lower);
    // Tested before the room check, so a known name is still found when the table is full.
    // nNumRefs counts the adds; unloading does not consult it.
    if (found >= 0) {
        ++reg->rpResources[found].nNumRefs;
        return found;
    }
    if (reg->nNumResources >= reg->nMaxNumResources) {
        PiDebugPrint("no room to add a new resource");
        return -1;
    }
    RrResource& r = reg->rpResources[reg->nNumResources];
    std::memset(r.sName, 0, sizeof r.sName);
    std::memcpy(r.sName, lower, sizeof lower);
    r.pData = nullptr;
    r.nSize = -1;
    r.nCache = -1;
    r.nNumRefs = 1;
    // The slot is counted only once it is filled. With "none" alone in the table, the next name
    // gets index 1 and the count becomes 2.
    return reg->nNumResources++;
}

int RrResRegCheckCacheSize(RrResReg* reg, int32_t cache) {
    if (!reg || cache < 0 || cache >= reg->nMaxNumCaches) return 0;
    const RrCache& c = reg->cpCache[cache];
    // A negative limit means none, while 0 is a real one. With a limit of 100, 100 bytes pass and
    // 101 do not. Nothing is unloaded here; the excess is only reported.
    if (c.sMaxSize >= 0 && c.sCurrentSize > c.sMaxSize) {
        PiDebugPrint("cache size exceeded");
        return 0;
    }
    return 1;
}

int RrResRegLoadResource(RrResReg* reg, int32_t index) {
    if (!checkedEntry(reg, index)) return 0;
    if (index == 0) return 1;
    RrResource& r = reg->rpResources[index];
    if (r.pData) {
        PiDebugPrint("resource already loaded");
        return 0;
    }
    char name[rrPATHSIZE + rrRESOURCENAMESIZE];
    fullName(reg, r, name);
    void* data = nullptr;
    int32_t size = 0;
    // Resources are optional: a missing file is no fatal failure here.
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    const int loaded = reg->pLoad ? reg->pLoad(name, &data, &size) : 0;
    // Put back before the result is tested, so the failing return leaves the caller's setting in
    // place too.
    ZrFileErrorReportSet(report);
    if (!loaded) {
        _piDebugPrintf("resource failed to load (%s)", name);
        return 0;
    }
    // nCurrentCache is a plain field that callers can set, so a value out of range is replaced by
    // cache 0.
    const int32_t cache = (reg->nCurrentCache >= 0 && reg->nCurrentCache < reg->nMaxNumCaches) ? reg->nCurrentCache : 0;
    r.pData = data;
    r.nSize = size;
    r.nCache = cache;
    reg->cpCache[cache].sCurrentSize += size;
    // The result is not used: a resource that exceeds the limit stays loaded, and the load still
    // succeeds.
    RrResRegCheckCacheSize(reg, cache);
    return 1;
}

int RrResRegUnloadResource(RrResReg* reg, int32_t index) {
    if (!checkedEntry(reg, index)) return 0;
    if (index == 0) return 1;
    RrResource& r = reg->rpResources[index];
    // Tests the cache and not pData, so that an entry loaded with null data can be unloaded as
    // well.
    if (r.nCache < 0) {
        PiDebugPrint("resource not loaded");
        return 0;
    }
    // If the callback refuses, the entry stays loaded and charged. Without a callback the data
    // pointer is simply dropped.
    if (reg->pUnload && !reg->pUnload(r.pData)) {
        _piDebugPrintf("resource failed to unload (%s%s)", reg->sResourcePath, r.sName);
        return 0;
    }
    // Has to come before the resets below, which wipe the size and the cache it needs. With
    // entries of 300 and 200 bytes charged, unloading the second brings 500 down to 300.
    if (r.nCache < reg->nMaxNumCaches) reg->cpCache[r.nCache].sCurrentSize -= r.nSize;
    r.pData = nullptr;
    r.nSize = -1;
    r.nCache = -1;
    return 1;
}

int RrResRegUnloadCache(RrResReg* reg, int32_t cache) {
    if (!reg) {
        PiDebugPrint("invalid register");
        return 0;
    }
    if (cache < 0 || cache >= reg->nMaxNumCaches) {
        PiDebugPrint("invalid cache");
        return 0;
    }
    // Starts at 1 because the null resource is never charged. An entry whose callback refuses is
    // passed over, and the answer is still 1.
    for (int32_t i = 1; i < reg->nNumResources; ++i)
        if (reg->rpResources[i].nCache == cache) RrResRegUnloadResource(reg, i);
    return 1;
}

void* RrResRegGetResourcePtr(RrResReg* reg, int32_t index) {
    if (!checkedEntry(reg, index)) return nullptr;
    RrResource& r = reg->rpResources[index];
    if (r.pData) return r.pData;
    if (index == 0) return nullptr;
    if (r.nCache >= 0) {
        // Loaded without data (a sound while UI sound is off): loaded again
        // at every fetch.
        RrResRegUnloadResource(reg, index);
    }
    if (!RrResRegLoadResource(reg, index)) {
        PiDebugPrint("cannot get resource pointer because resource load failed");
        return nullptr;
    }
    // Can be null even after a successful load, when the callback gave no data.
    return r.pData;
}

RrResource* RrResRegGetResource(RrResReg* reg, int32_t index) {
    if (!reg || !validIndex(reg, index)) return nullptr;
    // The table is never reallocated, so the pointer holds until the register is destroyed.
    return &reg->rpResources[index];
}

int RrResRegAddFolder(RrResReg* reg, const char* pattern) {
    if (!reg) {
        PiDebugPrint("invalid register");
        return 0;
    }
    char search[rrPATHSIZE + 64];
    std::snprintf(search, sizeof search, "%s%s", reg->sResourcePath, pattern ? pattern : "*");
    BaFileSystem* fs = BaFileSystemGet();
    // A file system without a search, or a search without a match, adds nothing and is no failure.
    if (!fs->FindFirst) return 1;
    BaFileFind find{};
    if (!fs->FindFirst(fs, &find, search)) return 1;
    do {
        // In a do-while, continue jumps to the condition, so the search still moves on to the next
        // find.
        if (find.kind != baFINDFILE) continue;
        char name[sizeof find.name];
        std::memcpy(name, find.name, sizeof name);
        name[sizeof name - 1] = '\0';
        // "menu.day.bmp" becomes "menu". Files that share the part before the first dot end up in
        // one entry, each adding a reference.
        if (char* dot = std::strchr(name, '.')) *dot = '\0';
        // The result is ignored, so a name that is too long or finds no room is reported and the
        // rest of the folder still gets its turn.
        RrResRegAddResource(reg, name);
    } while (fs->FindNext && fs->FindNext(&find));
    if (fs->FindClose) fs->FindClose(&find);
    return 1;
}

int RrResRegGetResourceList(RrResReg* reg, UiListPropValues* list) {
    if (!reg) {
        PiDebugPrint("Error in RrResRegGetResourceList - null resource register");
        return 0;
    }
    if (!list) {
        PiDebugPrint("Error in RrResRegGetResourceList - null list prop values struct");
        return 0;
    }
    const int32_t count = reg->nNumResources < uiMAXLISTPROPVALUES ? reg->nNumResources : uiMAXLISTPROPVALUES;
    // The pairs point at the names inside the register, so the list must not be used after the
    // register is destroyed.
    for (int32_t i = 0; i < count; ++i) list->pairs[i] = UiListPropValue{i, reg->rpResources[i].sName};
    list->nCount = count;
    return 1;
}

int32_t RrResRegReadResourceName(RrResReg* reg, BaStream* stream) {
    if (!stream) return 0;
    char field[rrRESOURCENAMESIZE];
    if (!UiStreamRead(stream, field, sizeof field)) return 0;
    // Checked before the field is used as a string, as strlen would otherwise run past its end.
    if (!std::memchr(field, '\0', sizeof field)) {
        PiDebugPrint("invalid resource name read (unterminated)");
        return 0;
    }
    const int32_t index = RrResRegAddResource(reg, field);
    if (index < 0) {
        _piDebugPrintf("invalid resource name read (%s)", field);
        return 0;
    }
    return index;
}

int RrResRegWriteResourceName(RrResReg* reg, int32_t index, BaStream* stream) {
    // The name is stored, not the index, so a file does not depend on the order in which names
    // were added.
    char field[rrRESOURCENAMESIZE] = "none";
    // Zero after the terminator, so that files come out the same every run.
    if (reg && validIndex(reg, index)) {
        const char* name = reg->rpResources[index].sName;
        std::memset(field, 0, sizeof field);
        // At most 19 characters are copied, so the last byte stays zero as the terminator that
        // RrResRegReadResourceName demands.
        std::memcpy(field, name, strnlen(name, sizeof field - 1));
    }
    return UiStreamWrite(stream, field, sizeof field);
}
