// Resource registers: tables of named resources (rasters, textures, fonts,
// sounds, anims, cursors) loaded on demand through the register's load
// callback and addressed by index. Entry 0 is the null resource "none",
// never loaded; -1 is the answer of a lookup that finds nothing. Entries
// are never removed, so an index stays valid for the register's life.
// Loaded resources are charged to caches that count their bytes.
//
// Names are at most 19 characters, kept in lower case; a name's text
// given by the caller is never changed.
#pragma once

#include <cstdint>

struct BaStream;
struct UiListPropValues;

constexpr int32_t rrRESOURCENAMESIZE = 20;  // terminator included
constexpr int32_t rrPATHSIZE = 256;

// (full file name, out data, out bytes) -> 1 or 0.
typedef int (*RrLoadCallback)(const char* fullName, void** data, int32_t* size);
// (data) -> 1 or 0.
typedef int (*RrUnloadCallback)(void* data);

struct RrCache {
    int32_t sMaxSize;      // bytes; -1 no limit
    int32_t sCurrentSize;  // bytes of the resources charged to it
};

struct RrResource {
    char sName[rrRESOURCENAMESIZE];
    void* pData;     // null while not loaded
    int32_t nSize;   // -1 while not loaded
    int32_t nCache;  // -1 while not loaded
    int32_t nNumRefs;
};

struct RrResReg {
    int32_t nMaxNumCaches;
    int32_t nCurrentCache;
    RrCache* cpCache;
    int32_t nMaxNumResources;
    int32_t nNumResources;
    RrResource* rpResources;
    RrLoadCallback pLoad;
    RrUnloadCallback pUnload;
    char sResourcePath[rrPATHSIZE];
};

RrResReg* RrResRegCreate(int32_t numCaches, int32_t numResources, RrLoadCallback load,
                         RrUnloadCallback unload);
// Unloads every cache and frees the register; 1 (also for null).
int RrResRegDestroy(RrResReg* reg);
// 1, or 0 for a null register or a folder of 256 characters or more.
int RrResRegSetPath(RrResReg* reg, const char* folder);
// The index of the name (compared in lower case), added when new; -1 when
// the table is full; 0 for a null register or an invalid name.
int32_t RrResRegAddResource(RrResReg* reg, const char* name);
// The index of the name, or -1; 0 for a null register or an invalid name.
int32_t ResourceGetIndexFromName(RrResReg* reg, const char* name);
int RrResRegLoadResource(RrResReg* reg, int32_t index);
int RrResRegUnloadResource(RrResReg* reg, int32_t index);
int RrResRegUnloadCache(RrResReg* reg, int32_t cache);
int RrResRegCheckCacheSize(RrResReg* reg, int32_t cache);
// The data, loaded first when needed; null on failure and for index 0.
void* RrResRegGetResourcePtr(RrResReg* reg, int32_t index);
RrResource* RrResRegGetResource(RrResReg* reg, int32_t index);
// Adds every file of the folder matching the pattern, by its name cut at
// its first '.'; 1, or 0 for a null register.
int RrResRegAddFolder(RrResReg* reg, const char* pattern);
// Pairs {index, name} of the entries, at most as many as the list holds.
int RrResRegGetResourceList(RrResReg* reg, UiListPropValues* list);
// A 20-byte name field of a UI file: its index (added when new); 0 for a
// field without terminator, a null stream or a full register.
int32_t RrResRegReadResourceName(RrResReg* reg, BaStream* stream);
// The entry's 20-byte field (for an index outside the table, "none"); 1 or 0.
int RrResRegWriteResourceName(RrResReg* reg, int32_t index, BaStream* stream);

// ---------------------------------------------------------------- the UI's registers

constexpr int32_t uiREGISTERCACHES = 5;
constexpr int32_t uiREGISTERRESOURCES = 200;

extern RrResReg* uiGRasterRegister;
extern RrResReg* uiGTextureRegister;
extern RrResReg* uiGFontRegister;
extern RrResReg* uiGSoundRegister;
extern RrResReg* uiGAnimRegister;
extern RrResReg* uiGCursorRegister;

// The indices of the names added at open.
extern int32_t uiGCornerRaster1;  // "zcorner1"
extern int32_t uiGCornerRaster2;  // "zcorner2"
extern int32_t uiGDefaultFont1;   // "default1"
extern int32_t uiGDefaultFont2;   // "default2"
extern int32_t uiGDefaultCursor;  // "default"

// Makes the six registers with the folders of UiOpen; 1 or 0.
int UiResourcesOpen();
// Destroys them; 1.
int UiResourcesClose();

// The cursor register's names as the choices of a List property.
UiListPropValues* UiCursorGetNameList();

// The load and unload callbacks of the six registers.
int UiRasterResourceLoad(const char* fullName, void** data, int32_t* size);
int UiRasterResourceUnload(void* data);
int UiTextureResourceLoad(const char* fullName, void** data, int32_t* size);
int UiTextureResourceUnload(void* data);
int UiFontResourceLoad(const char* fullName, void** data, int32_t* size);
int UiFontResourceUnload(void* data);
int UiSoundResourceLoad(const char* fullName, void** data, int32_t* size);
int UiSoundResourceUnload(void* data);
int UiAnimResourceLoad(const char* fullName, void** data, int32_t* size);
int UiAnimResourceUnload(void* data);
int UiCursorResourceLoad(const char* fullName, void** data, int32_t* size);
int UiCursorResourceUnload(void* data);
