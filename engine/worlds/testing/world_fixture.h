// Shared set-up of the world, atomic, clump and hull tests: a started
// engine and recording device, memory streams, and a small hand-built
// world.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/atomics/atomics.h"
#include "engine/chunks/chunks.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/testing/recording_device.h"
#include "engine/frames/frames.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/material.h"
#include "engine/maths/maths.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/memory_streams.h"
#include "engine/worlds/worlds.h"

namespace worldtest {

using Bytes = std::vector<uint8_t>;

inline int inUse(BaPool* pool) {
    int count = 0;
    if (pool) BaPoolForAllUsed(pool, [](void*, void* data) { ++*static_cast<int*>(data); }, &count);
    return count;
}

struct WorldFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(BaEngineStart(), 1);
        device.fill(baDEVICEFNGEOMETRYUNINSTANCE, 1);
        device.fill(baDEVICEFNGEOMETRYINSTANCE, 1);
        device.fill(baDEVICEFNWORLDINSTANCE, 1);
        device.fill(baDEVICEFNWORLDUNINSTANCE, 1);
        open = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(open, nullptr);
        ASSERT_EQ(BaDeviceStart(open), 1);
        device.clear();
    }
    void TearDown() override {
        for (BaClump* c : clumps) BaClumpDestroy(c);
        for (BaWorld* w : worlds) BaWorldDestroy(w);
        for (BaGeometry* g : geometries) BaGeometryDestroy(g);
        _baInstanceCacheSetHooks(nullptr);
        BaAtomicSetDefaultRenderCallback(nullptr);
        BaWorldSetDefaultRenderCallback(nullptr);
        if (open) BaDeviceClose(open);
        BaEngineStop();
    }

    // A geometry without vertices whose first key shape has the radius.
    BaGeometry* geometry(float radius) {
        BaGeometry* g = BaGeometryCreateEmpty(radius);
        EXPECT_NE(g, nullptr);
        if (g) geometries.push_back(g);
        return g;
    }

    BaWorld* world(BaBox box = {{300, 300, 300}, {100, 100, 100}}) {
        BaWorld* w = BaWorldCreate(&box);
        EXPECT_NE(w, nullptr);
        if (w) worlds.push_back(w);
        return w;
    }

    // A world whose origin is 0 and whose tree is
    //   x < 200:  y < 150: sector A,  else sector B
    //   else:     sector C
    // with a few vertices in each sector.
    BaWorld* threeSectorWorld() {
        BaWorld* w = world();
        if (!w) return nullptr;
        a = _baWorldSectorCreate();
        b = _baWorldSectorCreate();
        c = _baWorldSectorCreate();
        BaPlaneNode* split = _baWorldPlaneCreate(baWORLDNODEY, 150.0f, &a->node, &b->node);
        BaPlaneNode* root = _baWorldPlaneCreate(baWORLDNODEX, 200.0f, &split->node, &c->node);
        EXPECT_EQ(_baWorldSetRoot(w, &root->node), 1);
        return w;
    }

    BaFrame* frameAt(BaVector position) {
        BaFrame* f = BaFrameCreate();
        EXPECT_NE(f, nullptr);
        BaMatrix* m = BaFrameGetMatrix(f);
        m->pos = position;
        m->identity = 0;
        return f;
    }

    // A clump of one atomic on the clump's own frame at the position.
    BaAtomic* atomicAt(BaVector position, float radius, uint8_t mode, uint8_t flags = 5) {
        BaClump* clump = BaClumpCreate();
        EXPECT_NE(clump, nullptr);
        clumps.push_back(clump);
        clump->frame = frameAt(position);
        BaAtomic* atomic = BaAtomicCreate();
        EXPECT_NE(atomic, nullptr);
        atomic->boundingRadius = radius;
        BaAtomicSetSectorLinkMode(atomic, mode);
        BaAtomicSetFlags(atomic, flags);
        _baFrameAttachObject(clump->frame, &atomic->object);
        BaClumpAddAtomic(clump, atomic);
        return atomic;
    }

    // The sectors the atomic is linked into, in link order, by name.
    std::string linkedSectors(BaAtomic* atomic) {
        std::string names;
        for (BaLink* l = atomic->sectorLinks.next; l != &atomic->sectorLinks; l = l->next) {
            const BaWorldSector* s = BaSectorLinkFromAtomicList(l)->sector;
            names += s == a ? "A" : s == b ? "B" : s == c ? "C" : "?";
        }
        return names;
    }

    static int listLength(const BaLink* head) {
        int n = 0;
        for (const BaLink* l = head->next; l != head; l = l->next) ++n;
        return n;
    }

    template <typename Writer>
    static Bytes written(Writer writer, int* result = nullptr) { return kvtest::writtenBytes(writer, result); }

    // Reads the chunk of the type that the bytes begin with.
    static int readChunk(const Bytes& bytes, uint32_t type, void* object, uint32_t flags = 0) {
        BaMemoryDescriptor d{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
        BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &d);
        EXPECT_NE(s, nullptr);
        const int result = BaChunkFind(s, type) && BaChunkRead(s, type, object, flags);
        BaStreamClose(s, nullptr);
        return result;
    }

    static uint32_t get32(const Bytes& b, size_t at) { return BaChunkGetU32(b.data(), uint32_t(at)); }
    static void set32(Bytes& b, size_t at, uint32_t v) { BaChunkSetU32(b.data(), uint32_t(at), v); }

    kvtest::RecordingDevice device;
    BaDevice* open = nullptr;
    std::vector<BaWorld*> worlds;
    std::vector<BaClump*> clumps;
    std::vector<BaGeometry*> geometries;  // not held by any clump
    BaWorldSector* a = nullptr;
    BaWorldSector* b = nullptr;
    BaWorldSector* c = nullptr;
};

}  // namespace worldtest
