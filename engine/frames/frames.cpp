#include "engine/frames/frames.h"

#include <cstring>

#include "engine/memory/memory.h"

BaPool* _bagFramePool = nullptr;
BaLink _bagFrameDirtyList = {&_bagFrameDirtyList, &_bagFrameDirtyList};

namespace {

BaFrameSyncHook syncHooks[baFRAMESYNCHOOKS] = {};

// ---------------------------------------------------------------- lists

BaFrame* frameOfDirtyLink(BaLink* link) {
    return reinterpret_cast<BaFrame*>(reinterpret_cast<char*>(link) - offsetof(BaFrame, dirtyLink));
}

BaFrameObject* objectOfFrameLink(BaLink* link) {
    return reinterpret_cast<BaFrameObject*>(reinterpret_cast<char*>(link) -
                                            offsetof(BaFrameObject, frameLink));
}

// Takes a root off the dirty list when it is queued.
void unqueueRoot(BaFrame* root) {
    if (!(root->flags & baFRAMEQUEUED)) return;
    BaLinkRemove(&root->dirtyLink);
    root->flags &= static_cast<uint8_t>(~baFRAMEQUEUED);
}

// ---------------------------------------------------------------- walks

// The frame after f in a depth-first walk (a frame, then its children in
// order, then its later siblings) that started at a frame whose parent is
// topParent. With siblings the walk goes on along the start frame's later
// siblings; without, it covers the start frame and its descendants only.
BaFrame* walkNext(BaFrame* f, const BaFrame* topParent, bool siblings) {
    if (f->firstChild) return f->firstChild;
    for (;;) {
        if (f->parent == topParent) return siblings ? f->nextSibling : nullptr;
        if (f->nextSibling) return f->nextSibling;
        f = f->parent;
    }
}

void setSubtreeRoot(BaFrame* top, BaFrame* root) {
    const BaFrame* topParent = top->parent;
    for (BaFrame* f = top; f; f = walkNext(f, topParent, false)) f->root = root;
}

BaFrame* reverseChain(BaFrame* head) {
    BaFrame* reversed = nullptr;
    while (head) {
        BaFrame* next = head->nextSibling;
        head->nextSibling = reversed;
        reversed = head;
        head = next;
    }
    return reversed;
}

void setIdentityRows(BaMatrix* m) {
    m->right = {1.0f, 0.0f, 0.0f};
    m->up = {0.0f, 1.0f, 0.0f};
    m->at = {0.0f, 0.0f, 1.0f};
    m->pos = {0.0f, 0.0f, 0.0f};
}

// ---------------------------------------------------------------- update

// Later siblings waiting while the update walks down a first child, each
// with the changed state that was in force when it was put aside. Eight
// entries cover the game's models; deeper hierarchies spill onto the heap.
class PendingSiblings {
  public:
    PendingSiblings() = default;
    PendingSiblings(const PendingSiblings&) = delete;
    PendingSiblings& operator=(const PendingSiblings&) = delete;
    ~PendingSiblings() {
        if (entries_ != inline_) BaMemoryFree(entries_);
    }

    bool push(BaFrame* frame, uint8_t changed) {
        if (count_ == capacity_) {
            const uint32_t capacity = capacity_ * 2;
            auto* grown = static_cast<Entry*>(BaMemoryAllocate(sizeof(Entry) * capacity));
            if (!grown) return false;
            std::memcpy(grown, entries_, sizeof(Entry) * count_);
            if (entries_ != inline_) BaMemoryFree(entries_);
            entries_ = grown;
            capacity_ = capacity;
        }
        entries_[count_++] = {frame, changed};
        return true;
    }

    bool pop(BaFrame** frame, uint8_t* changed) {
        if (count_ == 0) return false;
        --count_;
        *frame = entries_[count_].frame;
        *changed = entries_[count_].changed;
        return true;
    }

  private:
    struct Entry {
        BaFrame* frame;
        uint8_t changed;
    };
    Entry inline_[8];
    Entry* entries_ = inline_;
    uint32_t count_ = 0;
    uint32_t capacity_ = 8;
};

// Brings the world matrices of a hierarchy up to date: a frame's world
// matrix is recomputed when its own modelling matrix or one met earlier on
// the way down changed. Returns false when a later sibling could not be put
// aside; that sibling is then flagged changed so that the next update of the
// root, which the caller queues, still reaches it.
bool updateWalk(BaFrame* root, bool sync) {
    uint8_t changed = root->modelling.changed;
    if (changed) {
        root->world = root->modelling;
        root->world.changed = 1;
        root->modelling.changed = 0;
    }
    if (sync) _baFrameSyncObjects(root);

    bool complete = true;
    PendingSiblings pending;
    BaFrame* f = root->firstChild;
    while (f) {
        if (f->modelling.changed) {
            f->modelling.changed = 0;
            changed = 1;
        }
        if (changed) BaMatrixMultiply(&f->world, &f->modelling, &f->parent->world);
        if (sync) _baFrameSyncObjects(f);

        if (f->firstChild) {
            if (f->nextSibling && !pending.push(f->nextSibling, changed)) {
                if (changed) f->nextSibling->modelling.changed = 1;
                complete = false;
            }
            f = f->firstChild;
        } else if (f->nextSibling) {
            f = f->nextSibling;
        } else if (!pending.pop(&f, &changed)) {
            f = nullptr;
        }
    }
    return complete;
}

}  // namespace

// ---------------------------------------------------------------- module

int _baFrameOpen() {
    if (_bagFramePool) return 1;
    _bagFramePool = BaPoolCreate(sizeof(BaFrame), baFRAMEPOOLBLOCK);
    BaLinkInit(&_bagFrameDirtyList);
    return _bagFramePool ? 1 : 0;
}

void _baFrameClose() {
    BaPoolDestroy(_bagFramePool);
    _bagFramePool = nullptr;
    // The frames went with the pool.
    BaLinkInit(&_bagFrameDirtyList);
}

void _baFrameDirtyListReset() {
    BaLink* head = &_bagFrameDirtyList;
    for (BaLink* l = head->next; l != head; l = l->next)
        frameOfDirtyLink(l)->flags &= static_cast<uint8_t>(~baFRAMEQUEUED);
    BaLinkInit(head);
}

// ---------------------------------------------------------------- object sync

int _baFrameSetSyncHook(int objectType, BaFrameSyncHook hook) {
    if (objectType < 0 || objectType >= baFRAMESYNCHOOKS) return 0;
    syncHooks[objectType] = hook;
    return 1;
}

BaFrameSyncHook _baFrameGetSyncHook(int objectType) {
    if (objectType < 0 || objectType >= baFRAMESYNCHOOKS) return nullptr;
    return syncHooks[objectType];
}

void _baFrameSyncObjects(BaFrame* frame) {
    BaLink* head = &frame->objects;
    for (BaLink* l = head->next; l != head;) {
        BaLink* next = l->next;  // a hook may take its object off the frame
        BaFrameObject* object = objectOfFrameLink(l);
        if (object->world && object->type < baFRAMESYNCHOOKS) {
            if (BaFrameSyncHook hook = syncHooks[object->type]) hook(object);
        }
        l = next;
    }
}

// ---------------------------------------------------------------- objects

void _baFrameAttachObject(BaFrame* frame, BaFrameObject* object) {
    _baFrameDetachObject(object);
    if (!frame) return;
    BaLinkInsertAfter(&frame->objects, &object->frameLink);
    object->frame = frame;
}

void _baFrameDetachObject(BaFrameObject* object) {
    if (!object->frame) return;
    BaLinkRemove(&object->frameLink);
    object->frame = nullptr;
}

BaFrameObject* BaFrameGetFirstObject(BaFrame* frame) {
    BaLink* first = frame->objects.next;
    return first == &frame->objects ? nullptr : objectOfFrameLink(first);
}

BaFrameObject* BaFrameGetNextObject(BaFrame* frame, BaFrameObject* object) {
    BaLink* next = object->frameLink.next;
    return next == &frame->objects ? nullptr : objectOfFrameLink(next);
}

// ---------------------------------------------------------------- frames

BaFrame* BaFrameCreate() {
    if (!_bagFramePool) return nullptr;
    auto* frame = static_cast<BaFrame*>(BaPoolAlloc(_bagFramePool));
    if (!frame) return nullptr;
    frame->type = baOBJECTFRAME;
    frame->reserved1 = 0;
    frame->flags = 0;
    frame->reserved3 = 0;
    frame->id = 0;
    frame->parent = nullptr;
    BaLinkInit(&frame->dirtyLink);
    BaLinkInit(&frame->objects);

    setIdentityRows(&frame->modelling);
    frame->modelling.identity = 1;
    frame->modelling.changed = 1;
    frame->modelling.type = 3;
    frame->modelling.flag4 = 0;

    setIdentityRows(&frame->world);
    frame->world.identity = 0;
    frame->world.changed = 1;
    frame->world.type = 3;
    frame->world.flag4 = 255;

    frame->firstChild = nullptr;
    frame->nextSibling = nullptr;
    frame->root = frame;
    return frame;
}

int BaFrameDestroy(BaFrame* frame) {
    if (!frame) return 1;
    unqueueRoot(frame);
    BaPoolFree(_bagFramePool, frame);
    return 1;
}

int BaFrameDestroyHierarchy(BaFrame* root) {
    if (!root) return 1;
    // Deepest and last first: for each frame its later siblings, then its
    // children, then itself. Reversing every sibling chain as it is reached
    // makes that a plain post-order walk over the frames' own links.
    const BaFrame* topParent = root->parent;
    BaFrame* f = reverseChain(root);
    while (f) {
        if (f->firstChild) {
            f->firstChild = reverseChain(f->firstChild);
            f = f->firstChild;
            continue;
        }
        BaFrame* next = f->nextSibling;
        BaFrame* parent = f->parent;
        BaFrameDestroy(f);
        if (next) {
            f = next;
        } else if (parent != topParent) {
            parent->firstChild = nullptr;  // all its children are gone
            f = parent;
        } else {
            f = nullptr;
        }
    }
    return 1;
}

BaFrame* BaFrameAddChild(BaFrame* parent, BaFrame* child) {
    // A child still in another list would end up in two.
    if (child->parent) BaFrameRemoveChild(child);

    child->nextSibling = parent->firstChild;
    parent->firstChild = child;
    child->parent = parent;

    unqueueRoot(child);
    setSubtreeRoot(child, parent->root);
    BaFrameMarkDirty(child);
    return child;
}

BaFrame* BaFrameRemoveChild(BaFrame* child) {
    BaFrame* parent = child->parent;
    if (!parent) return child;

    BaFrame* oldRoot = child->root;
    setSubtreeRoot(child, child);
    BaFrameMarkDirty(child);

    BaFrame** link = &parent->firstChild;
    while (*link && *link != child) link = &(*link)->nextSibling;
    if (*link) *link = child->nextSibling;
    child->parent = nullptr;
    child->nextSibling = nullptr;

    _baFrameQueueRoot(oldRoot);
    return child;
}

BaFrame* BaFrameGetFirstChild(BaFrame* frame) { return frame->firstChild; }

BaFrame* BaFrameGetNextSibling(BaFrame* frame) { return frame->nextSibling; }

void _baFrameQueueRoot(BaFrame* frame) {
    BaFrame* root = frame->root;
    if (root->flags & baFRAMEQUEUED) return;
    BaLinkInsertAfter(&_bagFrameDirtyList, &root->dirtyLink);
    root->flags = baFRAMEQUEUED;
}

BaFrame* BaFrameMarkDirty(BaFrame* frame) {
    frame->modelling.changed = 1;
    _baFrameQueueRoot(frame);
    return frame->root;
}

BaMatrix* BaFrameGetMatrix(BaFrame* frame) {
    BaFrameMarkDirty(frame);
    return &frame->modelling;
}

BaMatrix* BaFrameGetWorldMatrix(BaFrame* frame) {
    _baFrameUpdateIfQueued(frame);
    return &frame->world;
}

BaFrame* BaFrameRotate(BaFrame* frame, const BaVector* axis, float angle, int combine) {
    BaMatrix* m = &frame->modelling;
    if (combine == baCOMBINEREPLACE) {
        const BaVector pos = m->pos;
        BaMatrixRotate(m, axis, angle, combine);
        m->pos = pos;
    } else {
        BaMatrixRotate(m, axis, angle, combine);
    }
    return BaFrameMarkDirty(frame);
}

BaFrame* BaFrameFindById(BaFrame* frame, int32_t id) {
    const BaFrame* topParent = frame->parent;
    for (BaFrame* f = frame; f; f = walkNext(f, topParent, false))
        if (f->id == id) return f;
    return nullptr;
}

int32_t BaFrameCount(BaFrame* root) {
    int32_t count = 0;
    const BaFrame* topParent = root->parent;
    for (BaFrame* f = root; f; f = walkNext(f, topParent, true)) ++count;
    return count;
}

BaFrame* BaFrameClone(BaFrame* frame) {
    BaFrame* const sourceRoot = frame->root;
    const BaFrame* topParent = frame->parent;
    BaFrame* copy = nullptr;

    // Parents come before their children in the walk, so a source parent's
    // root field already leads to its copy when the child is copied.
    for (BaFrame* s = frame; s; s = walkNext(s, topParent, false)) {
        BaFrame* c = BaFrameCreate();
        if (!c) {
            setSubtreeRoot(frame, sourceRoot);
            BaFrameDestroyHierarchy(copy);
            return nullptr;
        }
        c->type = s->type;
        c->flags = static_cast<uint8_t>(s->flags & ~baFRAMEQUEUED);
        c->id = s->id;
        c->modelling = s->modelling;
        c->modelling.changed = 1;
        if (s == frame) {
            copy = c;
        } else {
            BaFrame* parentCopy = s->parent->root;
            c->parent = parentCopy;
            c->nextSibling = parentCopy->firstChild;
            parentCopy->firstChild = c;
        }
        s->root = c;
    }

    setSubtreeRoot(copy, copy);
    BaFrameMarkDirty(copy);
    return copy;
}

int BaFrameResetRoots(BaFrame* root) {
    BaFrame* top = root;
    while (top->parent) top = top->parent;
    setSubtreeRoot(root, top);
    return 1;
}

// ---------------------------------------------------------------- update

void _baFrameUpdateHierarchy(BaFrame* root) {
    unqueueRoot(root);
    if (!updateWalk(root, true)) _baFrameQueueRoot(root);
}

void _baFrameUpdateMatrices(BaFrame* root) {
    if (!updateWalk(root, false)) _baFrameQueueRoot(root);
}

void _baFrameUpdateIfQueued(BaFrame* frame) {
    BaFrame* root = frame->root;
    if (root->flags & baFRAMEQUEUED) _baFrameUpdateMatrices(root);
}

int BaFrameUpdateDirty() {
    // Move the queued roots onto a list of their own first: a root that
    // changes again while the objects are synced is queued afresh for the
    // next update instead of being lost when the list is emptied.
    BaLink batch;
    BaLink* head = &_bagFrameDirtyList;
    if (head->next == head) return 1;
    batch.next = head->next;
    batch.prev = head->prev;
    batch.next->prev = &batch;
    batch.prev->next = &batch;
    BaLinkInit(head);

    while (batch.next != &batch) _baFrameUpdateHierarchy(frameOfDirtyLink(batch.next));
    return 1;
}
