/*
 * Checks the resource register twice over: on its own with counting callbacks, then as UiOpen sets
 * it up with real sound files. RegisterTest makes a small register whose load and unload callbacks
 * record their calls in the statics of Loads, so a test can tell a fetch that loads from one
 * answered by the register. The later tests open the whole library, play sounds through a loopback
 * sound library and read the instances and cache charges left behind. Much of the checking rests
 * on exact indexes and counts, so the order of the calls within a test matters.
 */
#include "ui/core/resreg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "race/app/failure_hooks.h"
#include "tools/sound/wavfile.h"
#include "ui/core/props.h"
#include "ui/testing/ui_testing.h"

namespace {

// Load callbacks that count and make blocks of 10 bytes.
struct Loads {
    // Static because the register takes plain function pointers, which carry no object; the
    // constructor below resets them, and gtest builds a new fixture for each test.
    static inline std::vector<std::string> names;
    static inline int unloads = 0;
    // -1 means no load has run, so a later 0 proves that the callback ran with reporting off.
    static inline int reportDuringLoad = -1;
    static inline char block[4];
    static int load(const char* full, void** data, int32_t* size) {
        names.push_back(full);
        reportDuringLoad = ZrFileErrorReportGet();
        // The name is recorded before this failure, so failed loads count in names too; data and
        // size stay untouched.
        if (std::strstr(full, "missing")) return 0;
        *data = block;
        *size = 10;
        return 1;
    }
    static int unload(void*) {
        ++unloads;
        return 1;
    }
    Loads() {
        names.clear();
        unloads = 0;
        reportDuringLoad = -1;
    }
};

struct RegisterTest : uitest::EngineTest {
    Loads loads;
    RrResReg* reg = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        // Two caches (0 and 1) and five resource slots, one of which "none" takes at once.
        reg = RrResRegCreate(2, 5, Loads::load, Loads::unload);
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(RrResRegSetPath(reg, "pics\\"), 1);
    }
    void TearDown() override {
        RrResRegDestroy(reg);
        EngineTest::TearDown();
    }
};

TEST_F(RegisterTest, NamesAreKeptInLowerCaseOnceEach) {
    // Index 0 is taken from the start by "none", the null resource, so the first added name gets
    // index 1.
    EXPECT_EQ(reg->nNumResources, 1);
    EXPECT_STREQ(reg->rpResources[0].sName, "none");
    static const char kMixed[] = "ZCorner1";  // read-only memory
    const int32_t i = RrResRegAddResource(reg, kMixed);
    EXPECT_EQ(i, 1);
    // The same name in another case finds the existing entry: the index stays 1 and the reference
    // count goes to 2.
    EXPECT_EQ(RrResRegAddResource(reg, "ZCORNER1"), 1);
    // The register must lower the case of its own copy; writing into the caller's string would
    // touch a constant.
    EXPECT_STREQ(kMixed, "ZCorner1");
    EXPECT_STREQ(reg->rpResources[1].sName, "zcorner1");
    EXPECT_EQ(reg->rpResources[1].nNumRefs, 2);
    EXPECT_EQ(ResourceGetIndexFromName(reg, "zCorner1"), 1);
    EXPECT_EQ(ResourceGetIndexFromName(reg, "other"), -1);
    EXPECT_EQ(ResourceGetIndexFromName(reg, "NONE"), 0);

    // A name field is 20 bytes with its terminator, so 19 characters just fit. The name of 20 is
    // refused with index 0 and takes no slot, which is why "c" gets index 3 below.
    const std::string name19(19, 'a'), name20(20, 'a');
    EXPECT_EQ(RrResRegAddResource(reg, name19.c_str()), 2);
    EXPECT_EQ(RrResRegAddResource(reg, name20.c_str()), 0);
    EXPECT_TRUE(debug.has("invalid name"));
    EXPECT_EQ(RrResRegAddResource(nullptr, "x"), 0);
    EXPECT_EQ(RrResRegAddResource(reg, "c"), 3);
    EXPECT_EQ(RrResRegAddResource(reg, "d"), 4);
    // The five slots now hold none, zcorner1, the 19 letters, c and d. A full register answers -1,
    // unlike the 0 for a bad name.
    EXPECT_EQ(RrResRegAddResource(reg, "e"), -1);
    EXPECT_TRUE(debug.has("no room to add a new resource"));
    EXPECT_EQ(reg->nNumResources, 5);
    EXPECT_STREQ(reg->rpResources[4].sName, "d");

    // The path field holds 256 bytes: 255 characters and the terminator fit, 256 do not, and the
    // refused path leaves the earlier one in place.
    const std::string path255(255, 'p'), path256(256, 'p');
    EXPECT_EQ(RrResRegSetPath(reg, path255.c_str()), 1);
    EXPECT_EQ(RrResRegSetPath(reg, path256.c_str()), 0);
    EXPECT_TRUE(debug.has("invalid path"));
    EXPECT_EQ(std::string(reg->sResourcePath), path255);
}

TEST_F(RegisterTest, LoadsOnFetchChargeTheCacheAndUnloadKeepsTheName) {
    const int32_t a = RrResRegAddResource(reg, "a");
    const int32_t m = RrResRegAddResource(reg, "missing");
    // Index 0 fetches as null, yet loading and unloading it both succeed without reaching the
    // callbacks.
    EXPECT_EQ(RrResRegGetResourcePtr(reg, 0), nullptr);
    EXPECT_EQ(RrResRegLoadResource(reg, 0), 1);
    EXPECT_EQ(RrResRegUnloadResource(reg, 0), 1);
    EXPECT_TRUE(loads.names.empty()) << "none is never loaded";

    // Reporting is switched on first, so that the register can be seen turning it off around the
    // callback and restoring it.
    ZrFileErrorReportSet(1);
    EXPECT_EQ(RrResRegGetResourcePtr(reg, a), Loads::block);
    EXPECT_EQ(Loads::reportDuringLoad, 0) << "file errors are not fatal for a resource";
    EXPECT_EQ(ZrFileErrorReportGet(), 1) << "and reporting is back after it";
    ZrFileErrorReportSet(0);
    EXPECT_EQ(loads.names, (std::vector<std::string>{"pics\\a"}));
    EXPECT_EQ(RrResRegGetResourcePtr(reg, a), Loads::block);
    EXPECT_EQ(loads.names.size(), 1u) << "loaded once";
    // Two fetches but one load, so the 10 bytes are charged once.
    EXPECT_EQ(reg->cpCache[0].sCurrentSize, 10);
    // An explicit load of a loaded resource fails, where a fetch simply returns the pointer.
    EXPECT_EQ(RrResRegLoadResource(reg, a), 0);
    EXPECT_TRUE(debug.has("resource already loaded"));

    EXPECT_EQ(RrResRegGetResourcePtr(reg, m), nullptr);
    EXPECT_TRUE(debug.has("resource failed to load (pics\\missing)"));
    // Only indexes 0 to 2 exist here (none, a, missing).
    EXPECT_EQ(RrResRegGetResourcePtr(reg, 9), nullptr);
    EXPECT_TRUE(debug.has("invalid resource"));

    // The resource was charged to cache 0, so emptying cache 1 succeeds and unloads nothing; cache
    // 2 is past the end and is refused.
    EXPECT_EQ(RrResRegUnloadCache(reg, 1), 1);
    EXPECT_EQ(Loads::unloads, 0) << "nothing charged to cache 1";
    EXPECT_EQ(RrResRegUnloadCache(reg, 2), 0);
    EXPECT_EQ(RrResRegUnloadCache(reg, 0), 1);
    EXPECT_EQ(Loads::unloads, 1);
    EXPECT_EQ(reg->cpCache[0].sCurrentSize, 0);
    // Unloading drops the data but keeps the entry, so indexes held elsewhere stay valid and the
    // next fetch loads again.
    EXPECT_EQ(RrResRegGetResource(reg, a)->pData, nullptr);
    EXPECT_EQ(ResourceGetIndexFromName(reg, "a"), a);
    EXPECT_EQ(RrResRegUnloadResource(reg, a), 0);
    EXPECT_TRUE(debug.has("resource not loaded"));
    EXPECT_EQ(RrResRegGetResourcePtr(reg, a), Loads::block);
    // Three callback calls: a, missing, then a again.
    EXPECT_EQ(loads.names.size(), 3u) << "loaded again after the unload";
}

TEST_F(RegisterTest, NamesInFiles) {
    RrResRegAddResource(reg, "kept");
    BaStream* out = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    // Each name is written as a full 20-byte field whatever its length, so two names make 40 bytes
    // and the second starts at offset 20.
    EXPECT_EQ(RrResRegWriteResourceName(reg, 1, out), 1);
    EXPECT_EQ(RrResRegWriteResourceName(reg, 0, out), 1);
    BaMemoryDescriptor d{};
    // Closing the written memory stream hands its buffer over through the descriptor; the test
    // frees it once the bytes are copied.
    ASSERT_EQ(BaStreamClose(out, &d), 1);
    ASSERT_EQ(d.size, 40u);
    EXPECT_STREQ(static_cast<char*>(d.buffer), "kept");
    EXPECT_STREQ(static_cast<char*>(d.buffer) + 20, "none");

    // The written fields, a new name, a field without terminator, a short
    // field.
    std::string bytes(static_cast<char*>(d.buffer), 40);
    BaMemoryFree(d.buffer);
    // Six bytes with the terminator plus 14 of filler make a whole field; the filler after the
    // terminator must not reach the name.
    bytes += std::string("Fresh\0", 6) + std::string(14, 'x');
    bytes += std::string(20, 'y');
    // Only two bytes remain for the last read, which therefore fails as a short field.
    bytes += std::string("ab", 2);
    BaMemoryDescriptor in{bytes.data(), uint32_t(bytes.size())};
    BaStream* s = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &in);
    // Reading a known name gives its existing index and adds a reference; the new name further on
    // is added in lower case.
    EXPECT_EQ(RrResRegReadResourceName(reg, s), 1);
    EXPECT_EQ(RrResRegReadResourceName(reg, s), 0);
    EXPECT_EQ(RrResRegReadResourceName(reg, s), 2);
    EXPECT_STREQ(reg->rpResources[2].sName, "fresh");
    EXPECT_EQ(RrResRegReadResourceName(reg, s), 0) << "no terminator: the null resource";
    // None, kept and fresh: the field without terminator added nothing.
    EXPECT_EQ(reg->nNumResources, 3);
    EXPECT_EQ(RrResRegReadResourceName(reg, s), 0);
    BaStreamClose(s, nullptr);
    EXPECT_EQ(RrResRegReadResourceName(reg, nullptr), 0);
    // One reference from the add at the top and one from the read.
    EXPECT_EQ(reg->rpResources[1].nNumRefs, 2);
}

TEST_F(RegisterTest, TheValueListHoldsTenPairsAtMost) {
    RrResReg* big = RrResRegCreate(1, 20, Loads::load, Loads::unload);
    // With "none" the register holds 15 entries, more than the list has room for. Each name sits
    // one past its number, so index 9 is "n8".
    for (int32_t i = 0; i < 14; ++i) RrResRegAddResource(big, ("n" + std::to_string(i)).c_str());
    UiListPropValues list{};
    ASSERT_EQ(RrResRegGetResourceList(big, &list), 1);
    EXPECT_EQ(list.nCount, 10);
    EXPECT_STREQ(list.pairs[0].sName, "none");
    EXPECT_EQ(list.pairs[9].nValue, 9);
    EXPECT_STREQ(list.pairs[9].sName, "n8");
    EXPECT_EQ(RrResRegGetResourceList(nullptr, &list), 0);
    EXPECT_EQ(RrResRegGetResourceList(big, nullptr), 0);
    // TearDown destroys only reg, so this second register is destroyed here.
    RrResRegDestroy(big);
}

// The UI's registers and its sounds.
struct UiRegistersTest : uitest::EngineTest {};

TEST_F(UiRegistersTest, OpenMakesTheRegistersWithTheirFolders) {
    ASSERT_EQ(UiOpen(1, "img\\", "snd\\", "fnt\\", "anm\\", "cur\\", "tex\\", "scr\\", 0), 1);
    EXPECT_STREQ(uiGRasterRegister->sResourcePath, "img\\");
    EXPECT_STREQ(uiGSoundRegister->sResourcePath, "snd\\");
    EXPECT_STREQ(uiGCursorRegister->sResourcePath, "cur\\");
    EXPECT_STREQ(uiGTextureRegister->sResourcePath, "tex\\");
    EXPECT_STREQ(uiGScreensPath, "scr\\");
    EXPECT_EQ(uiGRasterRegister->nMaxNumCaches, 5);
    EXPECT_EQ(uiGRasterRegister->nMaxNumResources, 200);
    EXPECT_EQ(uiGCornerRaster1, 1);
    EXPECT_EQ(uiGCornerRaster2, 2);
    EXPECT_EQ(uiGDefaultFont2, 2);
    EXPECT_EQ(uiGDefaultCursor, 1);
    EXPECT_EQ(uiGHideMouseAreas, 1);
    // The library opens without the files; their absence shows only when the font is fetched.
    EXPECT_EQ(RrResRegGetResourcePtr(uiGFontRegister, uiGDefaultFont1), nullptr) << "no font files here";
    const UiListPropValues* names = UiCursorGetNameList();
    ASSERT_EQ(names->nCount, 2);
    EXPECT_STREQ(names->pairs[1].sName, "default");
    EXPECT_EQ(UiClose(), 1);
    // Closing also nulls the register pointers, so a stale register cannot be reached through
    // them.
    EXPECT_EQ(uiGRasterRegister, nullptr);

    // 256 characters leave no room for the terminator. UiOpen gives up before it makes the
    // registers, so the pointer stays null.
    const std::string tooLong(256, 'f');
    EXPECT_EQ(UiOpen(1, tooLong.c_str(), "", "", "", "", "", "", 0), 0);
    EXPECT_EQ(uiGRasterRegister, nullptr);
}

TEST_F(UiRegistersTest, SoundsWhileUiSoundIsOff) {
    ASSERT_TRUE(sndtest::OpenLoopbackLibrary());
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::vector<int16_t> tone = KtTone(22050, 1, 1000, 441.0f, 0.5f);
    ASSERT_EQ(KtWavSave(folder.host("press.wav").c_str(), KtWavWrite(ktWAVPCM, 1, 22050, 16, tone.data(), 1000)),
              1);
    ASSERT_EQ(UiOpen(1, "", (folder.path() + "\\").c_str(), "", "", "", "", "", 0), 1);
    static int fetches = 0;
    // Reset by hand, since a static keeps its value if the test is repeated in one process.
    fetches = 0;
    // Wraps the real callback to count its calls. The lambda captures nothing, as it must to
    // convert to a function pointer, hence the static counter.
    uiGSoundRegister->pLoad = [](const char* full, void** data, int32_t* size) {
        ++fetches;
        return UiSoundResourceLoad(full, data, size);
    };
    const int32_t press = RrResRegAddResource(uiGSoundRegister, "press");
    EXPECT_EQ(RrResRegGetResourcePtr(uiGSoundRegister, press), nullptr);
    EXPECT_EQ(uiGSoundRegister->cpCache[0].sCurrentSize, 0);
    // A fetch that yields no data leaves nothing in the register, so the next one asks the
    // callback again.
    EXPECT_EQ(RrResRegGetResourcePtr(uiGSoundRegister, press), nullptr);
    EXPECT_EQ(fetches, 2) << "the callback at each fetch";
    EXPECT_EQ(uiGSoundRegister->cpCache[0].sCurrentSize, 0);
    EXPECT_EQ(HaTestLiveBuffers(), 1) << "the sound library makes no sound (the primary buffer only)";
    UiSoundPlay(press);
    EXPECT_EQ(SnSoundInstanceGet(1), nullptr) << "nor plays one";
}

TEST_F(UiRegistersTest, SoundsArePlayedOnceAtTheSetVolume) {
    ASSERT_TRUE(sndtest::OpenLoopbackLibrary());
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(folder.makeFolder("ui"));
    // 1000 frames of 16-bit PCM (2000 bytes) and one IMA block (512 bytes).
    const std::vector<int16_t> tone = KtTone(22050, 1, 1017, 441.0f, 0.5f);
    // Only the first 1000 of the 1017 frames go into this file, at two bytes each.
    ASSERT_EQ(KtWavSave(folder.host("ui/press.wav").c_str(), KtWavWrite(ktWAVPCM, 1, 22050, 16, tone.data(), 1000)),
              1);
    // A mono IMA block of 512 bytes has a 4-byte header that holds one sample; the other 508 bytes
    // hold two each, so 1 + 1016 = 1017 frames fill it exactly.
    ASSERT_EQ(KtWavSave(folder.host("ui/mouse.wav").c_str(),
                        KtWavWrite(ktWAVIMAADPCM, 1, 22050, 4, tone.data(), 1017)),
              1);
    // The folder was made as "ui" and is opened as "UI", so the lookup must not depend on case.
    ASSERT_EQ(UiOpen(1, "", (folder.path() + "\\UI\\").c_str(), "", "", "", "", "", 1), 1);
    const int32_t press = RrResRegAddResource(uiGSoundRegister, "press");
    const int32_t mouse = RrResRegAddResource(uiGSoundRegister, "Mouse");
    const int32_t missing = RrResRegAddResource(uiGSoundRegister, "missing");
    // Half volume gives (1 - 0.5) x -100 = -50 dB, the value expected on each instance below.
    UiSoundSetVolume(0.5f);
    UiSoundPlay(0);
    UiSoundPlay(-1);
    EXPECT_EQ(SnSoundInstanceGet(1), nullptr);
    EXPECT_EQ(HaTestLiveBuffers(), 1) << "nothing fetched (the primary buffer only)";
    UiSoundPlay(press);
    UiSoundPlay(mouse);
    UiSoundPlay(press);
    auto* pressSound = static_cast<SnSound*>(RrResRegGetResourcePtr(uiGSoundRegister, press));
    auto* mouseSound = static_cast<SnSound*>(RrResRegGetResourcePtr(uiGSoundRegister, mouse));
    ASSERT_TRUE(pressSound && mouseSound);
    EXPECT_EQ(pressSound->is3D, 0);
    EXPECT_EQ(pressSound->header.frames, 1000);
    EXPECT_EQ(mouseSound->header.frames, 1017) << "decoded from IMA";
    // One instance per play, each at the set volume and played once.
    const SnSound* expected[] = {pressSound, mouseSound, pressSound};
    // Ids count from 1 in the order of the plays; both plays of press share one sound but get an
    // instance each.
    for (int32_t id = 1; id <= 3; ++id) {
        const SnSoundInstance* instance = SnSoundInstanceGet(id);
        ASSERT_NE(instance, nullptr) << id;
        EXPECT_EQ(instance->sound, expected[id - 1]) << id;
        EXPECT_EQ(instance->volume, -50.0f) << id;
        // SnUpdate has not run yet, so both properties are still pending, and no other bit may be
        // set.
        EXPECT_EQ(instance->pending, (1u << snPROPVOLUME) | (1u << snPROPPLAY)) << id;
        EXPECT_EQ(instance->endCallback, nullptr) << id;
    }
    EXPECT_EQ(SnSoundInstanceGet(4), nullptr);
    // The charge follows the data in the file: the IMA sound counts 512 bytes, not the 2034 of its
    // decoded frames.
    EXPECT_EQ(uiGSoundRegister->cpCache[0].sCurrentSize, 2000 + 512) << "the images' data sizes";
    SnUpdate();
    uint32_t playing = 0;
    ASSERT_EQ(SnSoundInstanceSetProperty(2, snPROPISPLAYING, &playing, nullptr), 1);
    EXPECT_EQ(playing, 1u);

    // The failed load is reported by the load callback and again by the play, and no instance is
    // made.
    UiSoundPlay(missing);
    EXPECT_TRUE(debug.has("Error in UiSoundResourceLoad - SnSoundImageRead failed"));
    EXPECT_TRUE(debug.has("Error in UiSoundPlay - UiSoundResourceGet failed"));
    EXPECT_EQ(SnSoundInstanceGet(4), nullptr);
    // With every instance slot taken no instance is made, and no property
    // is set on any.
    for (int32_t i = 3; i < snMAXINSTANCES; ++i) UiSoundPlay(press);
    // Three instances were there already, so the loop from 3 fills the slots exactly.
    ASSERT_NE(SnSoundInstanceGet(snMAXINSTANCES), nullptr);
    // Full volume is 0 dB; a property set by mistake after the failed create would show against
    // the -50 checked below.
    UiSoundSetVolume(1.0f);
    UiSoundPlay(mouse);
    EXPECT_EQ(SnSoundInstanceGet(snMAXINSTANCES + 1), nullptr);
    for (int32_t id = 1; id <= snMAXINSTANCES; ++id) EXPECT_EQ(SnSoundInstanceGet(id)->volume, -50.0f) << id;

    UiClose();
    EXPECT_EQ(pressSound->master, nullptr) << "the sounds are destroyed at close";
    EXPECT_EQ(pressSound->header.samples, nullptr);
    EXPECT_EQ(mouseSound->master, nullptr);
    EXPECT_EQ(mouseSound->header.samples, nullptr);
}

}  // namespace
