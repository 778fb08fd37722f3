/*
 * Runs materials, material lists and the material pool against a started engine and a recording
 * device, so a test can check both the stored record and what was sent to the device. Most tests
 * create materials from the pool, change them, then give their references back, with
 * liveMaterials() counting the records still in use. The last two stop or close the fixture's
 * device and start it again, because the pool and the chunk handlers live only as long as the
 * device runs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/geometry/testing/geometry_fixture.h"
#include "engine/rasters/rasters.h"
#include "engine/textures/textures.h"

namespace {

using geomtest::GeometryFixture;
using kvtest::CallKind;

struct MaterialTest : GeometryFixture {
    // A texture of its own raster, in no dictionary.
    BaTexture* texture() {
        // EXPECT does not leave the helper, so a failure here still returns null and the calling
        // test has to assert on the result.
        BaRaster* raster = BaRasterCreate(8, 8, 0, 4);
        EXPECT_NE(raster, nullptr);
        BaTexture* t = raster ? BaTextureCreate(raster) : nullptr;
        EXPECT_NE(t, nullptr);
        if (t) textures.push_back(t);
        return t;
    }
    void TearDown() override {
        // Textures go first, while device and engine still run; the base tear-down closes both.
        for (BaTexture* t : textures) BaTextureDestroy(t);
        GeometryFixture::TearDown();
    }
    // What TearDown still has to destroy. A test that destroys one itself must take it out of
    // here, or it would be destroyed twice.
    std::vector<BaTexture*> textures;
};

TEST_F(MaterialTest, CreationDefaultsAndTheColourReachesTheDevice) {
    BaMaterial* m = BaMaterialCreate();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mode, uint32_t(baMATERIALMODEUNTEXTURED));
    EXPECT_EQ(m->referenceCount, 1u);
    EXPECT_EQ(m->opacity, 255);
    EXPECT_EQ(m->filter, 1);
    EXPECT_EQ(m->texture, nullptr);
    EXPECT_EQ(m->colourSource, 0u);
    const BaColour black{0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&m->colour, &black, 4), 0);
    // The fixture clears the recorded calls after device start, so this single call is the one
    // BaMaterialCreate makes for colour 0.
    ASSERT_EQ(device.count(CallKind::Function, baDEVICEFNMATERIALSETCOLOUR), 1);
    EXPECT_EQ(device.calls().back().a, m);
    EXPECT_FLOAT_EQ(BaMaterialGetOpacity(m), 1.0f);
    // 51 / 255 is 0.2.
    m->opacity = 51;
    EXPECT_FLOAT_EQ(BaMaterialGetOpacity(m), 0.2f);

    // The device keeps no colour of its own and answers 0: the colour is
    // stored all the same, and that is success.
    const BaColour red{200, 10, 20, 255};
    EXPECT_EQ(BaMaterialSetColour(m, &red), 1);
    EXPECT_EQ(std::memcmp(&m->colour, &red, 4), 0);
    // The device is handed the caller's own pointer, not the address of the copy in the material.
    EXPECT_EQ(device.calls().back().b, &red);
    EXPECT_EQ(BaMaterialSetColour(m, nullptr), 0);
    EXPECT_EQ(BaMaterialSetColour(nullptr, &red), 0);
    BaMaterialDestroy(m);
}

TEST_F(MaterialTest, TexturesAndModesKeepTheFlagBits) {
    BaTexture* t = texture();
    ASSERT_NE(t, nullptr);
    struct Case {
        uint32_t mode;
        bool withTexture;
        uint32_t expected;
    };
    // Flags survive while the mode is replaced: 48 | 1 without a texture becomes 12 | 1, and 12 |
    // 2 with one becomes 20 | 2.
    const Case cases[] = {
        {48 | 1, false, 12 | 1}, {52 | 3, false, 12 | 3}, {12, true, 20},
        {12 | 2, true, 20 | 2},  {20 | 1, true, 20 | 1},  {24 | 1, false, 12 | 1},
    };
    for (const Case& c : cases) {
        BaMaterial* m = BaMaterialCreate();
        ASSERT_NE(m, nullptr);
        // Written directly, since BaMaterialSetTextureMode refuses to leave the mode 12 that a new
        // material has.
        m->mode = c.mode;
        // Forgets the colour call made by BaMaterialCreate, so the count below covers
        // BaMaterialSetTexture alone.
        device.clear();
        EXPECT_EQ(BaMaterialSetTexture(m, c.withTexture ? t : nullptr), 1);
        EXPECT_EQ(m->mode, c.expected) << "from " << c.mode;
        EXPECT_EQ(m->texture, c.withTexture ? t : nullptr);
        // A mode-24 material passes its colour to the device again.
        EXPECT_EQ(device.count(CallKind::Function, baDEVICEFNMATERIALSETCOLOUR),
                  BaMaterialModeBase(c.mode) == 24 ? 1 : 0);
        BaMaterialDestroy(m);
    }

    // The flags of the requested mode are ignored: from 48 | 2, asking for 52 | 1 gives 52 | 2.
    // From 12 and 24 the change is refused and the mode stays.
    const struct {
        uint32_t from, to;
        int result;
        uint32_t expected;
    } modes[] = {
        {12, 48, 0, 12}, {12 | 1, 20, 0, 12 | 1}, {24, 48, 0, 24},
        {20 | 1, 48, 1, 48 | 1}, {48 | 2, 52 | 1, 1, 52 | 2}, {52, 20, 1, 20},
    };
    for (const auto& c : modes) {
        BaMaterial* m = BaMaterialCreate();
        ASSERT_NE(m, nullptr);
        m->mode = c.from;
        EXPECT_EQ(BaMaterialSetTextureMode(m, c.to), c.result) << c.from << " -> " << c.to;
        EXPECT_EQ(m->mode, c.expected) << c.from << " -> " << c.to;
        BaMaterialDestroy(m);
    }
}

TEST_F(MaterialTest, SharedMaterialLivesUntilItsLastUser) {
    BaTexture* t = texture();
    BaMaterial* m = BaMaterialCreate();
    ASSERT_TRUE(t && m);
    BaMaterialSetTexture(m, t);
    // Counts m as well, so the number must hold until the last reference to m is gone.
    const int before = liveMaterials();

    // Two geometries and a list share it; the creator's reference goes to
    // the list.
    BaGeometry* a = BaGeometryCreate(3, 2, 1, 0);
    BaGeometry* b = BaGeometryCreate(3, 1, 1, 0);
    ASSERT_TRUE(a && b);
    for (int32_t i = 0; i < 2; ++i) a->triangles[i].material = BaMaterialAddReference(m);
    b->triangles[0].material = BaMaterialAddReference(m);
    BaMaterialList list;
    ASSERT_EQ(BaMaterialListInit(&list), 1);
    ASSERT_EQ(BaMaterialListAppend(&list, m), 1);
    // One from creation, now the list's, and three from triangles; the append itself added none.
    EXPECT_EQ(m->referenceCount, 4u);

    // Drops the references of both triangles, 4 to 2.
    BaGeometryDestroy(a);
    EXPECT_EQ(m->referenceCount, 2u);
    BaMaterialListAddReferences(&list);
    EXPECT_EQ(m->referenceCount, 3u);
    BaMaterialListDestroy(&list);
    EXPECT_EQ(m->referenceCount, 2u);
    // This gives back the reference that BaMaterialListAddReferences added; the one left belongs
    // to the triangle of b.
    BaMaterialDestroy(m);
    EXPECT_EQ(liveMaterials(), before);
    EXPECT_EQ(m->texture, t) << "still set while a user remains";
    BaGeometryDestroy(b);
    EXPECT_EQ(liveMaterials(), before - 1);
    // The texture was not the material's to destroy.
    EXPECT_EQ(BaTextureDestroy(t), 1);
    // Already destroyed above, so TearDown must not see it again.
    textures.clear();
}

TEST_F(MaterialTest, ListGrowsByTenAndKeepsItsEntries) {
    BaMaterialList list;
    ASSERT_EQ(BaMaterialListInit(&list), 1);
    EXPECT_EQ(list.capacity, 10);
    EXPECT_EQ(list.count, 0);
    std::vector<BaMaterial*> made;
    for (int i = 0; i < 23; ++i) {
        BaMaterial* m = BaMaterialCreate();
        ASSERT_NE(m, nullptr);
        made.push_back(m);
        ASSERT_EQ(BaMaterialListAppend(&list, m), 1);
    }
    // The 11th and the 21st append each added 10 entries.
    EXPECT_EQ(list.capacity, 30);
    for (int i = 0; i < 23; ++i) EXPECT_EQ(BaMaterialListGet(&list, i), made[size_t(i)]);
    EXPECT_EQ(BaMaterialListGet(&list, 23), nullptr);
    EXPECT_EQ(BaMaterialListGet(&list, -1), nullptr);

    // A failed growth leaves the list as it was.
    startCounting(0);
    // 23 materials need two pool blocks of 20, so this one fits without an allocation, none being
    // allowed now.
    BaMaterial* extra = BaMaterialCreate();
    ASSERT_NE(extra, nullptr) << "the pool has room left";
    for (int i = 23; i < 30; ++i) ASSERT_EQ(BaMaterialListAppend(&list, extra), 1);
    // The seven appends filled the capacity of 30; this one has to grow the array and cannot.
    EXPECT_EQ(BaMaterialListAppend(&list, extra), 0);
    EXPECT_EQ(list.count, 30);
    EXPECT_EQ(list.capacity, 30);
    stopCounting();
    // The append takes no reference, so the seven entries need seven of their own before the
    // creator's is dropped.
    for (int i = 23; i < 30; ++i) BaMaterialAddReference(extra);
    BaMaterialDestroy(extra);

    const int before = liveMaterials();
    BaMaterialListDestroy(&list);
    // 30 entries but 24 distinct materials: the 23 made first and extra.
    EXPECT_EQ(liveMaterials(), before - 24);
    EXPECT_EQ(list.entries, nullptr);
}

TEST_F(MaterialTest, PoolRecordsHoldTheDeviceBytesAndOurs) {
    // A device that keeps more than the engine's record in each material,
    // and one that claims less than it.
    for (uint32_t size : {64u, 8u}) {
        SCOPED_TRACE(size);
        // The record size is fixed when the pool is created, so the device must be closed and
        // started again for a new MaterialSize to count. The result goes back into open for
        // TearDown to close.
        BaDeviceClose(open);
        device.block()->MaterialSize = size;
        open = BaDeviceOpen(0, nullptr, nullptr, 0);
        ASSERT_NE(open, nullptr);
        ASSERT_EQ(BaDeviceStart(open), 1);
        ASSERT_NE(_bagMaterialPool, nullptr);
        EXPECT_EQ(_bagMaterialPool->elementSize, size < sizeof(BaMaterial) ? uint32_t(sizeof(BaMaterial)) : size);
        std::vector<BaMaterial*> made;
        for (int i = 0; i < 45; ++i) {  // three blocks
            BaMaterial* m = BaMaterialCreate();
            ASSERT_NE(m, nullptr);
            // The whole record is the material's: ASan holds it to that.
            std::memset(reinterpret_cast<uint8_t*>(m) + sizeof(BaMaterial), 0xA5,
                        _bagMaterialPool->elementSize - sizeof(BaMaterial));
            made.push_back(m);
        }
        // A tail write that ran into a neighbouring record would show up here. With size 8 the
        // record has no tail and nothing was written.
        for (BaMaterial* m : made) EXPECT_EQ(m->referenceCount, 1u);
        for (BaMaterial* m : made) BaMaterialDestroy(m);
    }
}

TEST_F(MaterialTest, OpenWithTheDeviceBringsTheChunkHandlers) {
    BaMaterial* m = BaMaterialCreate();
    ASSERT_NE(m, nullptr);
    // The material has no texture, so no texr chunk is counted.
    EXPECT_EQ(BaChunkGetSize(baCHUNKMATERIAL, m, 0), 8u + 8u + 16u);
    BaMaterialDestroy(m);
    BaDeviceStop(open);
    EXPECT_EQ(_bagMaterialPool, nullptr);
    EXPECT_EQ(BaMaterialCreate(), nullptr);
    // No pool exists at this point, so the record comes from the stack.
    BaMaterial fake{};
    EXPECT_EQ(BaChunkGetSize(baCHUNKMATERIAL, &fake, 0), 0u) << "handlers gone with the module";
    ASSERT_EQ(BaDeviceStart(open), 1);
    EXPECT_NE(_bagMaterialPool, nullptr);
    EXPECT_EQ(BaMaterialOpen(), 0) << "already open";
}

}  // namespace
