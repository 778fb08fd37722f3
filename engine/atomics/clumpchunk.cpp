// The clmp chunk: a count, the frame list of the clump's hierarchy, then
// per atomic a record {frame index, flags, sector-link mode} and the geom
// chunk of its geometry.

#include "engine/atomics/atomics_internal.h"
#include "engine/chunks/chunks.h"
#include "engine/geometry/geometry.h"
#include "engine/memory/memory.h"

namespace {

constexpr uint32_t kCountRecord = 4;
constexpr uint32_t kAtomicRecord = 12;
// The least an atomic takes in a body: its strt and a geom header.
constexpr uint32_t kLeastAtomic = baCHUNKHEADERSIZE + kAtomicRecord + baCHUNKHEADERSIZE;

BaAtomic* atomicOfClumpLink(BaLink* link) {
    return reinterpret_cast<BaAtomic*>(reinterpret_cast<char*>(link) - offsetof(BaAtomic, clumpLink));
}

// The list of the clump's hierarchy and the bytes of the whole chunk; 0
// when an atomic hangs outside the hierarchy, has no geometry or the
// geometry can't be written.
uint32_t buildForWriting(const BaClump* clump, BaFrameList* list) {
    if (!clump || !_baFrameListBuild(list, clump->frame)) return 0;
    uint64_t size = 2 * baCHUNKHEADERSIZE + kCountRecord + _baFrameListChunkBytes(list);
    auto* atomics = const_cast<BaLink*>(&clump->atomics);
    for (BaLink* l = atomics->next; l != atomics; l = l->next) {
        const BaAtomic* atomic = atomicOfClumpLink(l);
        const uint32_t geometry = atomic->geometry ? BaChunkGetSize(baCHUNKGEOMETRY, atomic->geometry, 0) : 0;
        if (geometry == 0 || _baFrameListFind(list, atomic->object.frame) < 0) {
            _baFrameListDestroy(list);
            return 0;
        }
        size += baCHUNKHEADERSIZE + kAtomicRecord + geometry;
    }
    if (size > UINT32_MAX) {
        _baFrameListDestroy(list);
        return 0;
    }
    return uint32_t(size);
}

// Reaches the next chunk of the type within *left bytes, skipping chunks of
// other kinds; the stream then stands after the type word. With left null
// the body is not counted.
bool findWithin(BaStream* stream, uint32_t type, uint32_t* left) {
    for (;;) {
        uint32_t found, length;
        if (left && *left < baCHUNKHEADERSIZE) return false;
        if (!BaChunkReadType(stream, &found)) return false;
        if (found == type) {
            if (left) *left -= 4;
            return true;
        }
        if (!BaChunkReadLength(stream, &length)) return false;
        if (left) {
            if (length > *left - baCHUNKHEADERSIZE) return false;
            *left -= baCHUNKHEADERSIZE + length;
        }
        if (BaStreamSkip(stream, length) != 1) return false;
    }
}

}  // namespace

uint32_t _baClumpChunkBytes(const BaClump* clump) {
    BaFrameList list;
    const uint32_t size = buildForWriting(clump, &list);
    if (size) _baFrameListDestroy(&list);
    return size;
}

int _baClumpWrite(BaStream* stream, const BaClump* clump) {
    BaFrameList list;
    const uint32_t size = buildForWriting(clump, &list);
    if (size == 0) return 0;
    uint8_t record[kAtomicRecord];
    BaChunkSetU32(record, 0, uint32_t(BaClumpGetNumAtomics(const_cast<BaClump*>(clump))));
    bool ok = BaChunkWriteHeader(stream, baCHUNKCLUMP, size - baCHUNKHEADERSIZE) &&
              BaChunkWriteHeader(stream, baCHUNKSTRUCT, kCountRecord) &&
              BaStreamWrite(stream, record, kCountRecord) == 1 && _baFrameListWrite(stream, &list);
    auto* atomics = const_cast<BaLink*>(&clump->atomics);
    for (BaLink* l = atomics->next; ok && l != atomics; l = l->next) {
        const BaAtomic* atomic = atomicOfClumpLink(l);
        BaChunkSetU32(record, 0, uint32_t(_baFrameListFind(&list, atomic->object.frame)));
        BaChunkSetU32(record, 4, BaAtomicGetFlags(atomic));
        BaChunkSetU32(record, 8, BaAtomicGetSectorLinkMode(atomic));
        ok = BaChunkWriteHeader(stream, baCHUNKSTRUCT, kAtomicRecord) &&
             BaStreamWrite(stream, record, kAtomicRecord) == 1 &&
             BaChunkWrite(stream, baCHUNKGEOMETRY, atomic->geometry, 0);
    }
    _baFrameListDestroy(&list);
    return ok ? 1 : 0;
}

int _baClumpReadBody(BaStream* stream, uint32_t length, BaClump** out) {
    *out = nullptr;
    uint32_t left = length;
    uint8_t record[kAtomicRecord] = {};
    if (!BaChunkReadStruct(stream, record, kCountRecord, &left)) return 0;
    const uint32_t count = BaChunkGetU32(record, 0);
    uint32_t listLength;
    BaFrameList list{};
    if (!findWithin(stream, baCHUNKFRAMELIST, &left) || !BaChunkReadLength(stream, &listLength) ||
        listLength > left - 4)
        return 0;
    left -= 4 + listLength;
    if (count > left / kLeastAtomic) return 0;  // held to the body before anything is made
    if (!_baFrameListReadBody(stream, listLength, &list)) return 0;

    BaClump* clump = BaClumpCreate();
    if (!clump) {
        if (list.count > 0) BaFrameDestroyHierarchy(list.frames[0]);
        _baFrameListDestroy(&list);
        return 0;
    }
    clump->frame = list.count > 0 ? list.frames[0] : nullptr;

    // Each geom chunk is read by its own handler, which keeps to its own
    // length; the count above already holds the atomics to the body.
    bool ok = true;
    for (uint32_t i = 0; ok && i < count; ++i) {
        ok = BaChunkReadStruct(stream, record, kAtomicRecord, nullptr) != 0;
        const uint32_t index = ok ? BaChunkGetU32(record, 0) : 0;
        ok = ok && index < uint32_t(list.count);
        BaAtomic* atomic = ok ? BaAtomicCreate() : nullptr;
        ok = atomic != nullptr;
        if (!ok) break;
        BaClumpAddAtomic(clump, atomic);  // goes with the clump on failure
        const uint32_t mode = BaChunkGetU32(record, 8);
        BaAtomicSetFlags(atomic, uint8_t(BaChunkGetU32(record, 4)));
        BaAtomicSetSectorLinkMode(atomic, mode > 0xFF ? 0xFF : uint8_t(mode));  // another mode: not linked
        BaGeometry* geometry = nullptr;
        ok = findWithin(stream, baCHUNKGEOMETRY, nullptr) && BaChunkRead(stream, baCHUNKGEOMETRY, &geometry, 0) &&
             geometry;
        if (!ok) break;
        BaAtomicSetGeometry(atomic, geometry);
        _baFrameAttachObject(list.frames[index], &atomic->object);
        BaFrameMarkDirty(list.frames[index]);
    }
    _baFrameListDestroy(&list);
    if (!ok) {
        BaClumpDestroyGeometries(clump);
        BaClumpDestroy(clump);
        return 0;
    }
    *out = clump;
    return 1;
}
