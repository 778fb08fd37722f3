// Materials, their pool and material lists.

#include "engine/geometry/material.h"

#include <cstring>

#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/geometry/geometry.h"
#include "engine/memory/memory.h"

namespace {

// The index is the list number passed when registering and unregistering, so the order here
// decides which handler serves which list.
constexpr BaChunkHandler kHandlers[3] = {_baGeometryChunkRead, _baGeometryChunkWrite, _baGeometryChunkSize};

// Takes out the handlers with indices under the given one, last first. If registering list 2
// fails, this is called with 2 and removes 1 and then 0.
void unregisterHandlers(int32_t below) {
    while (--below >= 0) BaChunkHandlerUnregister(below, kHandlers[below]);
}

// The flag bits are stripped first, so a textured mode is recognised whatever flags are set on it.
bool isTextureMode(uint32_t mode) {
    const uint32_t base = BaMaterialModeBase(mode);
    return base == baMATERIALMODETEXTURED || base == baMATERIALMODETEXTURED48 || base == baMATERIALMODETEXTURED52;
}

}  // namespace

// ---------------------------------------------------------------- module

BaPool* _bagMaterialPool = nullptr;

// Needs an open device, because the size of a material is read from the device block. Returns 0 if
// the pool already exists, and undoes its own work on failure, so a failed call can be tried
// again.
int BaMaterialOpen() {
    if (_bagMaterialPool) return 0;
    uint32_t size = BaDeviceGetBlock()->MaterialSize;
    // The device may ask for more room per material than the struct takes, but a smaller size
    // would let the fields run past the element.
    if (size < sizeof(BaMaterial)) size = sizeof(BaMaterial);
    _bagMaterialPool = BaPoolCreate(size, baMATERIALPOOLBLOCK);
    if (!_bagMaterialPool) return 0;
    for (int32_t list = 0; list < 3; ++list) {
        if (BaChunkHandlerRegister(list, kHandlers[list])) continue;
        unregisterHandlers(list);
        BaPoolDestroy(_bagMaterialPool);
        _bagMaterialPool = nullptr;
        return 0;
    }
    return 1;
}

void BaMaterialClose() {
    if (!_bagMaterialPool) return;
    unregisterHandlers(3);
    BaPoolDestroy(_bagMaterialPool);
    _bagMaterialPool = nullptr;
}

// ---------------------------------------------------------------- materials

BaMaterial* BaMaterialCreate() {
    if (!_bagMaterialPool) return nullptr;
    auto* material = static_cast<BaMaterial*>(BaPoolAlloc(_bagMaterialPool));
    if (!material) return nullptr;
    // Clears the full pool element and not just the struct, so the room beyond BaMaterial that a
    // device asked for starts at zero too.
    std::memset(static_cast<void*>(material), 0, _bagMaterialPool->elementSize);
    material->mode = baMATERIALMODEUNTEXTURED;
    material->texture = nullptr;
    material->opacity = 255;
    material->filter = 1;
    material->referenceCount = 1;
    const BaColour black{0, 0, 0, 0};
    // Comes after the other fields are set, because this call passes the material to the device.
    BaMaterialSetColour(material, &black);
    return material;
}

int BaMaterialDestroy(BaMaterial* material) {
    // A count of 0 is refused before the decrement, so it cannot go below zero.
    if (!material || material->referenceCount == 0) return 0;
    if (--material->referenceCount > 0) return 1;
    // Clears the texture pointer and mode while the material is still valid. The texture itself is
    // not released here; the material only holds its pointer.
    BaMaterialSetTexture(material, nullptr);
    BaPoolFree(_bagMaterialPool, material);
    return 1;
}

BaMaterial* BaMaterialAddReference(BaMaterial* material) {
    if (material) ++material->referenceCount;
    return material;
}

int BaMaterialSetColour(BaMaterial* material, const BaColour* colour) {
    if (!material || !colour) return 0;
    material->colour = *colour;
    // The device may keep the colour in its own words; one that keeps none
    // answers 0, which is no failure of ours.
    BaDeviceCall(baDEVICEFNMATERIALSETCOLOUR, material, const_cast<BaColour*>(colour), 0);
    return 1;
}

int BaMaterialSetTexture(BaMaterial* material, BaTexture* texture) {
    if (!material) return 0;
    if (BaMaterialModeBase(material->mode) == baMATERIALMODECOLOURWORD) {
        // The colour is set again before the mode changes. The local copy keeps the pointer given
        // to the device from pointing into the material.
        const BaColour colour = material->colour;
        BaMaterialSetColour(material, &colour);
    }
    material->texture = texture;
    const uint32_t base = texture ? baMATERIALMODETEXTURED : baMATERIALMODEUNTEXTURED;
    // Only the base mode follows the texture; the flag bits already on the material survive.
    material->mode = base | (material->mode & baMATERIALMODEFLAGS);
    return 1;
}

int BaMaterialSetTextureMode(BaMaterial* material, uint32_t mode) {
    // The check is on the mode the material has now, so an untextured one is refused until a
    // texture has been set.
    if (!material || !isTextureMode(material->mode)) return 0;
    material->mode = BaMaterialModeBase(mode) | (material->mode & baMATERIALMODEFLAGS);
    return 1;
}

float BaMaterialGetOpacity(const BaMaterial* material) {
    return material ? float(material->opacity) / 255.0f : 0.0f;
}

// ---------------------------------------------------------------- lists

int BaMaterialListInit(BaMaterialList* list) {
    if (!list) return 0;
    // Set before the allocation, so a failed call still leaves a list that reads as empty.
    list->count = 0;
    list->capacity = 0;
    list->entries = static_cast<BaMaterial**>(BaMemoryAllocate(sizeof(BaMaterial*) * baMATERIALLISTSTEP));
    if (!list->entries) return 0;
    list->capacity = baMATERIALLISTSTEP;
    return 1;
}

int BaMaterialListDestroy(BaMaterialList* list) {
    if (!list) return 0;
    // The list owns one reference per entry and drops it here, which frees a material only if no
    // one else holds it.
    for (int32_t i = 0; i < list->count; ++i) BaMaterialDestroy(list->entries[i]);
    BaMemoryFree(list->entries);
    list->entries = nullptr;
    list->count = 0;
    list->capacity = 0;
    return 1;
}

BaMaterial* BaMaterialListGet(const BaMaterialList* list, int32_t index) {
    if (!list || index < 0 || index >= list->count) return nullptr;
    return list->entries[index];
}

int BaMaterialListAddReferences(BaMaterialList* list) {
    if (!list) return 0;
    for (int32_t i = 0; i < list->count; ++i) BaMaterialAddReference(list->entries[i]);
    return 1;
}

// Stores the pointer without adding a reference, so the caller's reference passes to the list. On
// 0 the list is unchanged and the caller keeps it.
int BaMaterialListAppend(BaMaterialList* list, BaMaterial* material) {
    if (!list || !material) return 0;
    if (list->count >= list->capacity) {
        if (list->capacity > INT32_MAX - baMATERIALLISTSTEP) return 0;
        const int32_t capacity = list->capacity + baMATERIALLISTSTEP;
        auto* entries = static_cast<BaMaterial**>(BaMemoryAllocate(sizeof(BaMaterial*) * size_t(capacity)));
        if (!entries) return 0;
        // The old block is released only after the copy, so a failed allocation loses no entries.
        if (list->count > 0) std::memcpy(entries, list->entries, sizeof(BaMaterial*) * size_t(list->count));
        BaMemoryFree(list->entries);
        list->entries = entries;
        list->capacity = capacity;
    }
    list->entries[list->count++] = material;
    return 1;
}

// Collects each distinct material of the triangles in order of first use: A, A, B, A gives A, B.
// The list takes its own reference to each, apart from those the triangles hold.
int _baMaterialListBuild(BaMaterialList* list, const BaGeometry* geometry) {
    if (!list || !geometry) return 0;
    for (int32_t t = 0; t < geometry->numTriangles; ++t) {
        BaMaterial* material = geometry->triangles[t].material;
        bool known = false;
        // Searching from the newest entry finds a run of triangles with the same material at the
        // first comparison.
        for (int32_t i = list->count - 1; i >= 0 && !known; --i) known = list->entries[i] == material;
        if (known) continue;
        if (!material || !BaMaterialListAppend(list, material)) {
            // The material that failed has no reference from the list yet, so only the stored
            // entries are released. This empties the whole list, including entries it held before
            // the call.
            for (int32_t i = 0; i < list->count; ++i) BaMaterialDestroy(list->entries[i]);
            list->count = 0;
            return 0;
        }
        BaMaterialAddReference(material);
    }
    return 1;
}
