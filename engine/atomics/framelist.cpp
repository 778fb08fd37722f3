// Frame lists: the file order of a hierarchy and the frml chunk, and the
// chunk handlers of the atomics module (clmp bodies: clumpchunk.cpp).

#include <cstring>

#include "engine/atomics/atomics.h"
#include "engine/atomics/atomics_internal.h"
#include "engine/chunks/chunks.h"
#include "engine/memory/memory.h"

namespace {

constexpr uint32_t kCountRecord = 4;
// The matrix rows come first, then the parent's index at 64 and the id at 68, each 4 bytes.
constexpr uint32_t kFrameRecord = 72;
constexpr uint32_t kFrameEntry = baCHUNKHEADERSIZE + kFrameRecord;

// Frames of the list's hierarchy: the root and its descendants.
int32_t countUnder(BaFrame* root) {
    // BaFrameCount takes in the siblings of the frame it is given, so it starts at the first
    // child; given the root, it would count the root's own siblings too.
    int32_t count = 1;
    if (root->firstChild) count += BaFrameCount(root->firstChild);
    return count;
}

}  // namespace

// Fills the list so that each parent comes before its children, which the reader insists on. For a
// root with children A and B, where A has the child C and B the child D, the order is root, A, B,
// D, C: C and D wait on the stack and D is popped first. A null root gives an empty list and
// success.
int _baFrameListBuild(BaFrameList* list, BaFrame* root) {
    if (!list) return 0;
    list->frames = nullptr;
    list->count = 0;
    if (!root) return 1;
    const int32_t total = countUnder(root);
    auto** frames = static_cast<BaFrame**>(BaMemoryAllocate(size_t(total) * sizeof(BaFrame*)));
    if (!frames) return 0;

    // Whole sibling chains in order; the first child of every listed frame
    // that has children waits on the stack, the latest met listed next.
    BaFrame* pending[baFRAMELISTSTACK];
    int32_t waiting = 0;
    int32_t count = 0;
    frames[count++] = root;
    if (root->firstChild) pending[waiting++] = root->firstChild;
    while (waiting > 0) {
        for (BaFrame* f = pending[--waiting]; f; f = f->nextSibling) {
            // The array has room for total frames only. Chains still waiting are popped and left
            // at once by this same test, so the outer loop ends as well.
            if (count == total) break;  // a hierarchy that changed under the walk
            frames[count++] = f;
            if (!f->firstChild) continue;
            // The stack fills with width, not depth: a chain of only children pops one entry for
            // each it pushes, while every sibling that has children takes a slot of its own. The
            // list is still empty here, so the caller has nothing to free.
            if (waiting == baFRAMELISTSTACK) {
                BaMemoryFree(frames);
                return 0;
            }
            pending[waiting++] = f->firstChild;
        }
    }
    list->frames = frames;
    list->count = count;
    return 1;
}

// Frees the array alone; the frames belong to their hierarchy and live on.
void _baFrameListDestroy(BaFrameList* list) {
    if (!list) return;
    BaMemoryFree(list->frames);
    list->frames = nullptr;
    list->count = 0;
}

// A linear search. Its -1 for an unknown frame is the same value that marks the root in the file.
int32_t _baFrameListFind(const BaFrameList* list, const BaFrame* frame) {
    if (!list || !frame) return -1;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->frames[i] == frame) return i;
    return -1;
}

// ---------------------------------------------------------------- frml

uint32_t _baFrameListChunkBytes(const BaFrameList* list) {
    // The frml header, the count's strt and one entry per frame: three frames take 2 * 8 + 4 + 3 *
    // 80 = 260 bytes, and the writer puts 252 in the header.
    return 2 * baCHUNKHEADERSIZE + kCountRecord + uint32_t(list->count) * kFrameEntry;
}

int _baFrameListWrite(BaStream* stream, const BaFrameList* list) {
    uint8_t count[kCountRecord];
    BaChunkSetU32(count, 0, uint32_t(list->count));
    bool ok = BaChunkWriteHeader(stream, baCHUNKFRAMELIST, _baFrameListChunkBytes(list) - baCHUNKHEADERSIZE) &&
              BaChunkWriteHeader(stream, baCHUNKSTRUCT, kCountRecord) &&
              BaStreamWrite(stream, count, kCountRecord) == 1;
    uint8_t record[kFrameRecord];
    for (int32_t i = 0; ok && i < list->count; ++i) {
        const BaFrame* frame = list->frames[i];
        BaChunkMatrixRowsPut(record, &frame->modelling);
        // The parent is stored as its place in this list. The root's -1 goes out as 0xFFFFFFFF and
        // turns back into -1 when read.
        const int32_t parent = i == 0 ? -1 : _baFrameListFind(list, frame->parent);
        BaChunkSetU32(record, 64, uint32_t(parent));
        BaChunkSetU32(record, 68, uint32_t(frame->id));
        ok = BaChunkWriteHeader(stream, baCHUNKSTRUCT, kFrameRecord) &&
             BaStreamWrite(stream, record, kFrameRecord) == 1;
    }
    return ok ? 1 : 0;
}

// Expects the stream just after the chunk's length word. On success the caller owns both the array
// and the new hierarchy under frames[0]; on failure the list stays empty and nothing made here
// remains.
int _baFrameListReadBody(BaStream* stream, uint32_t length, BaFrameList* list) {
    list->frames = nullptr;
    list->count = 0;
    uint32_t left = length;
    uint8_t count[kCountRecord] = {};
    if (!BaChunkReadStruct(stream, count, kCountRecord, &left)) return 0;
    const uint32_t frames = BaChunkGetU32(count, 0);
    // Dividing avoids the overflow that count * 80 could run into, and bounds the allocation by
    // the body. A 252-byte body has 240 bytes left after the count's strt, so it may claim at most
    // 3 frames.
    if (frames > left / kFrameEntry) return 0;  // each frame needs its own strt
    if (frames == 0) return BaStreamSkip(stream, left);

    auto** array = static_cast<BaFrame**>(BaMemoryAllocate(size_t(frames) * sizeof(BaFrame*)));
    if (!array) return 0;
    bool ok = true;
    uint32_t made = 0;
    uint8_t record[kFrameRecord];
    while (ok && made < frames) {
        // Clears what the previous frame left, so none of it can pass into this one.
        std::memset(record, 0, sizeof record);
        ok = BaChunkReadStruct(stream, record, kFrameRecord, &left) != 0;
        if (!ok) break;
        // Only the first frame is a root; every other one hangs on a frame
        // read before it.
        const int32_t parent = int32_t(BaChunkGetU32(record, 64));
        // With two frames made, the third may name parent 0 or 1. This keeps array[parent] within
        // the filled part and rules out cycles; negative values fail the first half of the test.
        ok = made == 0 ? parent == -1 : parent >= 0 && uint32_t(parent) < made;
        BaFrame* frame = ok ? BaFrameCreate() : nullptr;
        ok = frame != nullptr;
        if (!ok) break;
        BaChunkMatrixRowsGet(&frame->modelling, record);
        // The rows can hold any matrix, so the frame must not be taken for an identity one.
        frame->modelling.identity = 0;
        frame->id = int32_t(BaChunkGetU32(record, 68));
        // Hung on its parent before it is counted, so that destroying array[0] after a later
        // failure takes every frame made so far. Children go to the front, so siblings end up in
        // the reverse of their file order.
        if (made > 0) BaFrameAddChild(array[parent], frame);
        array[made++] = frame;
    }
    // Passes over whatever follows the last frame, so that the stream ends up at the end of the
    // chunk.
    if (ok) ok = BaStreamSkip(stream, left) == 1;
    if (!ok) {
        if (made > 0) BaFrameDestroyHierarchy(array[0]);
        BaMemoryFree(array);
        return 0;
    }
    list->frames = array;
    list->count = int32_t(made);
    return 1;
}

// ---------------------------------------------------------------- handlers

int _baClumpChunkRead(void* target, uint32_t type, void* object, uint32_t) {
    // The type word has been read by the time a handler runs, so each case starts with the length.
    // What object points to depends on the type: a BaFrameList to fill, or a BaClump* to set. Both
    // are emptied first, so a failed read leaves no stale pointer.
    auto* stream = static_cast<BaStream*>(target);
    if (!stream || !object) return 0;
    switch (type) {
        case baCHUNKFRAMELIST: {
            auto* list = static_cast<BaFrameList*>(object);
            list->frames = nullptr;
            list->count = 0;
            uint32_t length;
            if (!BaChunkReadLength(stream, &length)) return 0;
            return _baFrameListReadBody(stream, length, list);
        }
        case baCHUNKCLUMP: {
            auto** out = static_cast<BaClump**>(object);
            *out = nullptr;
            uint32_t length;
            if (!BaChunkReadLength(stream, &length)) return 0;
            return _baClumpReadBody(stream, length, out);
        }
        default:
            return 0;
    }
}

int _baClumpChunkWrite(void* target, uint32_t type, void* object, uint32_t) {
    auto* stream = static_cast<BaStream*>(target);
    if (!stream) return 0;
    switch (type) {
        // Here object is the root frame and not a list as in reading; the list is built for this
        // one write. A null root writes a chunk with count 0.
        case baCHUNKFRAMELIST: {
            BaFrameList list;
            if (!_baFrameListBuild(&list, static_cast<BaFrame*>(object))) return 0;
            const int result = _baFrameListWrite(stream, &list);
            _baFrameListDestroy(&list);
            return result;
        }
        case baCHUNKCLUMP:
            return _baClumpWrite(stream, static_cast<const BaClump*>(object));
        default:
            return 0;
    }
}

// Must give exactly what the write handler puts out, as enclosing chunks take their lengths from
// it. *size is set on success only.
int _baClumpChunkSize(void* target, uint32_t type, void* object, uint32_t) {
    auto* size = static_cast<uint32_t*>(target);
    if (!size) return 0;
    switch (type) {
        case baCHUNKFRAMELIST: {
            BaFrameList list;
            if (!_baFrameListBuild(&list, static_cast<BaFrame*>(object))) return 0;
            *size = _baFrameListChunkBytes(&list);
            _baFrameListDestroy(&list);
            return 1;
        }
        case baCHUNKCLUMP: {
            const uint32_t bytes = _baClumpChunkBytes(static_cast<const BaClump*>(object));
            // No clump chunk is ever 0 bytes long, so 0 can stand for a clump that can't be
            // written.
            if (bytes == 0) return 0;
            *size = bytes;
            return 1;
        }
        default:
            return 0;
    }
}
