/*
 * Drives the lens flare through its whole life with Google Test: reading a description file,
 * updating strength and screen position, drawing the elements, and applying glare to fog and sky
 * colour. A recording device, a table-driven texture loader, a counting file system and a scripted
 * line of sight stand in for the outside world, so results are checked as numbers and recorded
 * calls. FlareTest installs these doubles in SetUp and takes down its hooks in TearDown; because
 * the hooks are plain functions, they reach the running test through file-scope variables. The
 * fixture's flare carries state from read to update to render, and tests often write its fields
 * directly to isolate one stage. A read must come first, since it also sets the level back to 0.
 */
#include "engine/flare/flare.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/cameras/cameras.h"
#include "engine/collision/collision.h"
#include "engine/core/debug.h"
#include "engine/images/images.h"
#include "engine/pipeline/testing/pipeline_testing.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/temp_folder.h"
#include "engine/textures/textures.h"
#include "engine/worlds/testing/world_fixture.h"

namespace {

using kvtest::CallKind;

// ---------------------------------------------------------------- test doubles

// Textures the loader knows, by name: raster width and height.
const std::map<std::string, std::pair<int32_t, int32_t>> kTextureSizes = {
    {"glow", {64, 64}}, {"ring", {128, 32}}, {"halo", {32, 32}}};
// Counts textures fakeLoader handed out. SetUp zeroes it, so a count belongs to one test.
int gLoads = 0;

// Looks up the name alone; the mask name is merely stored on the texture. A name outside the
// table, such as "nothing", yields null, which is how the tests provoke a texture that cannot be
// read.
BaTexture* fakeLoader(const char* name, const char* maskName) {
    auto found = kTextureSizes.find(name);
    if (found == kTextureSizes.end())
        return nullptr;
    BaRaster* raster =
        BaRasterCreate(found->second.first, found->second.second, 0, baRASTERTYPETEXTURE);
    if (!raster)
        return nullptr;
    BaTexture* texture = BaTextureCreate(raster);
    if (!texture) {
        // No texture exists to own the raster at this point, so it has to be destroyed here.
        BaRasterDestroy(raster);
        return nullptr;
    }
    BaTextureSetNames(texture, name, maskName);
    // Counted after every step has succeeded, so a failed lookup leaves the count alone.
    ++gLoads;
    return texture;
}

// The default file system with its opens and closes counted.
BaFileSystem gDefaultFiles;
// Opens count handles obtained, closes count calls made. Equal numbers after a read mean that no
// handle was left open.
int gOpens = 0, gCloses = 0;
// Forwards through the copy saved in gDefaultFiles. Going through the live table would call this
// function again without end, because SetUp puts it there.
BaFileHandle countingOpen(BaFileSystem* fs, const char* name, int32_t access, int32_t form) {
    BaFileHandle h = gDefaultFiles.Open(fs, name, access, form);
    // A missing file gives no handle and needs no close, so it is not counted.
    if (h)
        ++gOpens;
    return h;
}
int countingClose(BaFileHandle handle) {
    ++gCloses;
    return gDefaultFiles.Close(handle);
}

// A line of sight that records its segments and answers as told.
struct SightLog {
    // 1 reports a clear line and 0 a blocked one. Tests change it between updates.
    int answer = 1;
    // Start and end are copied, so the log stays valid whatever the pointers passed to fakeSight
    // referred to.
    std::vector<std::array<BaVector, 2>> segments;
    // Runs parallel to segments: the same index describes the same query.
    std::vector<BaWorld*> worlds;
};
// The hook has no context argument, so the current fixture's log is reached through this pointer.
// fakeSight uses it unchecked, therefore it must be set for as long as the hook is installed.
SightLog* gSight = nullptr;
int fakeSight(BaWorld* world, const BaVector* start, const BaVector* end) {
    gSight->segments.push_back({*start, *end});
    gSight->worlds.push_back(world);
    return gSight->answer;
}

// The context has to be the vector registered in SetUp, as the cast cannot check it. The text is
// copied into a string of its own.
void keepMessage(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

BaVector v(float x, float y, float z) {
    return {x, y, z};
}
// The length is used as a divisor, so the vector must not be zero.
BaVector normalised(BaVector a) {
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / l, a.y / l, a.z / l};
}

// The first three lines are the fade time in seconds, the glare strength and the element count. An
// element line then gives axis factor, size, alpha, texture name and mask name.
const char* const kGoodFile = "2.0\n"
                              "0.5\n"
                              "3\n"
                              "0.0 1.0 1.0 glow glowm\n"
                              "0.5 0.5 0.5 ring ringm\n"
                              "-0.5 2.0 0.25 halo halom\n";

// ---------------------------------------------------------------- fixture

struct FlareTest : worldtest::WorldFixture {
    void SetUp() override {
        // Raster creation and destruction are answered before the base fixture starts, ahead of
        // the first texture that fakeLoader makes.
        device.fill(baDEVICEFNRASTERCREATE, 1);
        device.fill(baDEVICEFNRASTERDESTROY, 1);
        WorldFixture::SetUp();
        ASSERT_EQ(BaPipelineOpen(), 1);
        BaTextureSetLoader(fakeLoader);
        gLoads = 0;
        // The table must be copied before its entries are replaced, or the counting functions
        // would later forward to themselves.
        gDefaultFiles = *BaFileSystemGet();
        BaFileSystemGet()->Open = countingOpen;
        BaFileSystemGet()->Close = countingClose;
        gOpens = gCloses = 0;
        // The context points at a member, so it stays valid for the whole test although the
        // handler itself is a local.
        const BaDebugHandler handler{keepMessage, &messages};
        BaDebugHandlerSet(0, &handler);
        gSight = &sight;
        // The screen raster is filled in by hand, with the dimensions that the projection and the
        // clipping checks rely on.
        screen.width = 640;
        screen.height = 480;
        ASSERT_TRUE(folder.ok());
    }

    void TearDown() override {
        // The hook goes before gSight is cleared, so fakeSight cannot be reached with a null log.
        // Passing null brings back the default world query.
        BaLensFlareSetLineOfSight(nullptr);
        gSight = nullptr;
        // Cameras go before the frames attached to them, and both go before the pipeline and the
        // base fixture are closed.
        for (BaCamera* c : cameras)
            BaCameraDestroy(c);
        for (BaFrame* f : cameraFrames)
            BaFrameDestroy(f);
        *BaFileSystemGet() = gDefaultFiles;
        BaPipelineClose();
        WorldFixture::TearDown();
    }

    // Writes the text to flares.dat and reads it into the fixture's flare. The path is kept so
    // that callers can look for it in the messages, and the reader's own result is returned so
    // that refusals can be tested too.
    int read(const std::string& contents) {
        EXPECT_TRUE(folder.makeFile("flares.dat", contents));
        path = folder.host("flares.dat");
        return BaLensFlareRead(&flare, path.c_str());
    }

    // A camera at the position looking along `at` (unit, at right angles to
    // up) into the 640 x 480 screen raster, made the pipeline's camera.
    BaCamera* camera(BaVector position, BaVector at, BaVector up = {0, 1, 0}) {
        BaCamera* c = BaCameraCreate();
        EXPECT_NE(c, nullptr);
        // Recorded at once so that TearDown destroys it; a test may make several cameras.
        cameras.push_back(c);
        BaFrame* f = BaFrameCreate();
        cameraFrames.push_back(f);
        // BaFrameGetMatrix marks the frame changed and queues its root, so the rows written below
        // reach the world matrix at the next update.
        BaMatrix* m = BaFrameGetMatrix(f);
        // Right is the cross product of up and at. With up (0,1,0), looking along z gives (1,0,0)
        // and looking along x gives (0,0,-1).
        m->right = {up.y * at.z - up.z * at.y, up.z * at.x - up.x * at.z,
                    up.x * at.y - up.y * at.x};
        m->up = up;
        m->at = at;
        m->pos = position;
        // BaFrameCreate sets the identity flag, which no longer holds once the rows are written by
        // hand.
        m->identity = 0;
        BaCameraSetFrame(c, f);
        BaCameraSetRaster(c, &screen);
        EXPECT_EQ(BaPipelineSetCamera(c), 1);
        return c;
    }

    // Keeps the unit direction and the offset from the camera to the sun point in agreement. The
    // direction must not be zero, as it is normalised.
    void setSun(BaVector direction, float distance = 100.0f) {
        flare.sunDirection = normalised(direction);
        flare.sunOffset = {flare.sunDirection.x * distance, flare.sunDirection.y * distance,
                           flare.sunDirection.z * distance};
    }

    TempFolder folder;
    std::string path;
    BaLensFlare flare{};
    std::vector<std::string> messages;
    SightLog sight;
    BaRaster screen{};
    // Filled by camera() and emptied of their objects in TearDown, so tests never destroy a camera
    // themselves.
    std::vector<BaCamera*> cameras;
    std::vector<BaFrame*> cameraFrames;
};

// ---------------------------------------------------------------- reading

struct ReadCase {
    const char* what;
    std::string contents;
    // Expected return value, also used as the expected loaded flag and to decide whether a message
    // is due.
    int result;
};

// Puts a CR before each LF, so "2.0\n" becomes "2.0\r\n" and the visible characters stay the same.
std::string withCrLf(std::string s) {
    std::string out;
    for (char c : s)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Runs good and bad files through one loop, so each case is held to the same promises about
// result, loaded flag, file handles and messages.
TEST_F(FlareTest, ReadsGoodFilesAndRefusesBadOnes) {
    // 3 + 76 = 79 characters, the longest header line accepted here. The overlong header case
    // further down has 3 + 77 = 80, which pins the limit from the other side.
    const std::string pad79 = "2.0" + std::string(76, ' ');
    // Announces one element, so a case built on it varies just the element line that follows.
    const std::string header = "2.0\n0.5\n1\n";
    const std::vector<ReadCase> cases = {
        {"the good file", kGoodFile, 1},
        {"CR LF line ends", withCrLf(kGoodFile), 1},
        {"no line end after the last line", std::string(kGoodFile, std::strlen(kGoodFile) - 1), 1},
        {"spaces, tabs, plus signs and words after the fields",
         "  2.0  \n\t0.5 glare\n 1 element\n+0.5 +1 1 glow glowm and more\n", 1},
        {"exponents", "2e0\n5e-1\n1\n0 1e0 1 glow glowm\n", 1},
        {"a line of 79 characters", pad79 + "\n0.5\n1\n0 1 1 glow glowm\n", 1},
        {"a line of 79 characters with CR LF", withCrLf(pad79 + "\n0.5\n1\n0 1 1 glow glowm\n"), 1},
        {"lines beyond the count", header + "0 1 1 glow glowm\n0 1 1 nothing here\n", 1},
        {"sixteen elements",
         [] {
             // Sixteen elements are accepted and seventeen refused, which together fix the
             // capacity.
             std::string s = "2.0\n0.5\n16\n";
             for (int i = 0; i < 16; ++i)
                 s += "0.1 1 1 glow glowm\n";
             return s;
         }(),
         1},

        {"an empty file", "", 0},
        {"a blank first line", "\n0.5\n1\n0 1 1 glow glowm\n", 0},
        {"a fade time that is a word", "fast\n0.5\n1\n0 1 1 glow glowm\n", 0},
        {"a fade time with letters after it", "2.0s\n0.5\n1\n0 1 1 glow glowm\n", 0},
        {"a decimal comma", "2,5\n0.5\n1\n0 1 1 glow glowm\n", 0},
        {"a fade time of 0", "0\n0.5\n1\n0 1 1 glow glowm\n", 0},
        {"a negative fade time", "-1\n0.5\n1\n0 1 1 glow glowm\n", 0},
        {"a fade time of nan", "nan\n0.5\n1\n0 1 1 glow glowm\n", 0},
        {"a glare of inf", "2\ninf\n1\n0 1 1 glow glowm\n", 0},
        {"a glare beyond the float range", "2\n1e40\n1\n0 1 1 glow glowm\n", 0},
        {"no glare line", "2.0\n", 0},
        {"no count line", "2.0\n0.5\n", 0},
        {"a count of 0", "2.0\n0.5\n0\n", 0},
        {"a negative count", "2.0\n0.5\n-1\n0 1 1 glow glowm\n", 0},
        {"a count of 17",
         [] {
             // All seventeen lines are present and well formed, so the count itself is the reason
             // for the refusal and not a missing line.
             std::string s = "2.0\n0.5\n17\n";
             for (int i = 0; i < 17; ++i)
                 s += "0.1 1 1 glow glowm\n";
             return s;
         }(),
         0},
        {"a count beyond 32 bits", "2.0\n0.5\n99999999999\n0 1 1 glow glowm\n", 0},
        {"a count that is not whole", "2.0\n0.5\n1.5\n0 1 1 glow glowm\n", 0},
        {"fewer element lines than the count",
         "2.0\n0.5\n3\n0 1 1 glow glowm\n0.5 1 1 ring ringm\n", 0},
        {"an element of four fields", header + "0 1 1 glow\n", 0},
        {"an element number that is a word", header + "0 big 1 glow glowm\n", 0},
        {"an alpha above 1", header + "0 1 1.5 glow glowm\n", 0},
        {"a negative alpha", header + "0 1 -0.1 glow glowm\n", 0},
        {"a negative size", header + "0 -1 1 glow glowm\n", 0},
        {"an axis factor whose square overflows", header + "1e36 1 1 glow glowm\n", 0},
        {"a texture name with a folder", header + "0 1 1 ..\\glow glowm\n", 0},
        {"a texture name with a slash", header + "0 1 1 a/glow glowm\n", 0},
        {"a texture name with a drive", header + "0 1 1 c:glow glowm\n", 0},
        {"a mask name with dots", header + "0 1 1 glow ..\n", 0},
        {"a texture that cannot be read", header + "0 1 1 nothing glowm\n", 0},
        {"an overlong header line", "2.0" + std::string(77, ' ') + "\n0.5\n1\n0 1 1 glow glowm\n",
         0},
        {"an overlong element line", header + "0 1 1 glow glowm" + std::string(200, ' ') + "\n", 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        flare = BaLensFlare{};
        // Starts as loaded so that a refusal has to clear the flag actively; a zero left from
        // initialisation would prove nothing.
        flare.loaded = 1;
        messages.clear();
        gOpens = gCloses = 0;
        EXPECT_EQ(read(c.contents), c.result);
        EXPECT_EQ(flare.loaded, uint32_t(c.result));
        // One open and one close are expected on both outcomes, so an early refusal has to close
        // the file as well.
        EXPECT_EQ(gOpens, 1);
        EXPECT_EQ(gCloses, 1);
        if (c.result) {
            EXPECT_TRUE(messages.empty()) << messages.front();
        } else {
            // An assertion rather than an expectation, because messages[0] is read next. A refusal
            // must give exactly one message, and it has to name the file.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find(path), std::string::npos) << messages[0];
            // Also holds when the bad line comes after good ones: elements already read must not
            // remain with pointers to textures that may be gone.
            EXPECT_EQ(flare.elementCount, 0);
            for (const BaLensFlareElement& e : flare.elements)
                EXPECT_EQ(e.texture, nullptr);
        }
    }
}

TEST_F(FlareTest, ReadFillsTheElementsAndTheQuad) {
    // A stale strength, to show that reading starts the fade from 0.
    flare.level = 0.7f;
    ASSERT_EQ(read(kGoodFile), 1);
    EXPECT_EQ(flare.loaded, 1u);
    // The file holds a time and the flare a rate: 1 / 2.0 s = 0.5 per second.
    EXPECT_FLOAT_EQ(flare.fadeRate, 0.5f);
    EXPECT_FLOAT_EQ(flare.glareStrength, 0.5f);
    EXPECT_EQ(flare.level, 0.0f);
    ASSERT_EQ(flare.elementCount, 3);

    const char* names[] = {"glow", "ring", "halo"};
    const float sizes[] = {1.0f, 0.5f, 2.0f};
    // The term is the signed square of 800 times the axis factor: 0.5 gives 400 squared, 160000,
    // and -0.5 gives the same with a minus sign. The sign keeps the side of the sun on which the
    // element lies.
    const float terms[] = {0.0f, 160000.0f, -160000.0f};
    // White with alpha scaled to a byte and cut down: 0.5 x 255 = 127.5 gives 7F, and 0.25 x 255 =
    // 63.75 gives 3F.
    const uint32_t colours[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x3FFFFFFFu};
    for (int i = 0; i < 3; ++i) {
        const BaLensFlareElement& e = flare.elements[i];
        ASSERT_NE(e.texture, nullptr);
        EXPECT_STREQ(e.texture->name, names[i]);
        EXPECT_EQ(e.size, sizes[i]);
        EXPECT_FLOAT_EQ(e.axisTerm, terms[i]);
        EXPECT_EQ(e.colour, colours[i]) << i;
    }
    // Read into the current dictionary.
    EXPECT_EQ(flare.elements[0].texture->dictionary, BaTexDictionaryGetCurrent());

    // Depth, rhw and specular already have the values the render tests find in the drawn vertices.
    // Colour starts white and is replaced by the element's own when drawn.
    for (const BaScreenVertex& q : flare.quad) {
        EXPECT_EQ(q.z, 1.0f);
        EXPECT_EQ(q.rhw, 1.0f);
        EXPECT_EQ(q.colour, 0xFFFFFFFFu);
        EXPECT_EQ(q.specular, 0xFFFFFFFFu);
    }
}

// Having no flare is a valid outcome: a null name or an absent file returns 1 without a message
// but still clears what was loaded.
TEST_F(FlareTest, NoNameOrNoFileLeavesNoFlare) {
    ASSERT_EQ(read(kGoodFile), 1);
    EXPECT_EQ(BaLensFlareRead(&flare, nullptr), 1);
    EXPECT_EQ(flare.loaded, 0u);
    EXPECT_EQ(flare.elementCount, 0);

    // Loaded again so that the missing file has something to clear.
    ASSERT_EQ(read(kGoodFile), 1);
    const std::string missing = folder.host("none.dat");
    EXPECT_EQ(BaLensFlareRead(&flare, missing.c_str()), 1);
    EXPECT_EQ(flare.loaded, 0u);
    EXPECT_TRUE(messages.empty());
    // A null flare, in contrast, is a failure even with a readable file.
    EXPECT_EQ(BaLensFlareRead(nullptr, path.c_str()), 0);
}

TEST_F(FlareTest, ARefusedReadResetsTheGlareAndDropsTheTexturesNoDictionaryHolds) {
    const std::string thirdMissing =
        "2.0\n0.5\n3\n0 1 1 glow glowm\n0.5 1 1 ring ringm\n0.5 1 1 nothing m\n";

    // Textures loaded with no current dictionary belong to nobody: destroyed.
    BaTexDictionary* dictionary = BaTexDictionaryGetCurrent();
    // Remembered above and put back for the second half, which needs the same dictionary to look
    // the textures up.
    BaTexDictionarySetCurrent(nullptr);
    // Any value other than 255 will do; it makes the fog reset visible.
    BaPipelineSetConstantFog(40);
    // Drops earlier calls so that the destroy count covers this read alone.
    device.clear();
    EXPECT_EQ(read(thirdMissing), 0);
    // "glow" and "ring" load before the third name fails, so two textures have to be given up
    // again.
    EXPECT_EQ(gLoads, 2);
    EXPECT_EQ(device.count(CallKind::Function, baDEVICEFNRASTERDESTROY), 2);
    // Constant fog of 255 with fog switched off is the state without glare.
    EXPECT_EQ(BaPipelineGetContext()->constantFog, 255);
    EXPECT_EQ(device.renderState(baRENDERSTATEFOGENABLE), 0);

    // Textures read into the current dictionary stay there.
    BaTexDictionarySetCurrent(dictionary);
    device.clear();
    // The same refusal, but no raster may be destroyed now: the dictionary still holds both
    // textures, and destroying them would leave it with dead entries.
    EXPECT_EQ(read(thirdMissing), 0);
    EXPECT_EQ(device.count(CallKind::Function, baDEVICEFNRASTERDESTROY), 0);
    EXPECT_NE(BaTexDictionaryFindTexture(dictionary, "glow"), nullptr);
    EXPECT_NE(BaTexDictionaryFindTexture(dictionary, "ring"), nullptr);
}

// ---------------------------------------------------------------- update

struct ProjectionCase {
    const char* what;
    BaVector at;        // the camera's forward axis
    BaVector direction; // towards the sun
    bool visible;
    float x, y; // the sun on the screen; the old (5, 7) kept behind the camera
};

TEST_F(FlareTest, UpdateProjectsTheSunAndHidesItBeyondTheMargins) {
    ASSERT_EQ(read(kGoodFile), 1);
    BaLensFlareSetLineOfSight(fakeSight);
    // A view window of 1 x 1: screen x = 640 (1/2 - x/2z), y = 480 (1/2 - y/2z).
    const std::vector<ProjectionCase> cases = {
        {"straight ahead", v(0, 0, 1), v(0, 0, 1), true, 320.0f, 240.0f},
        {"to the right", v(0, 0, 1), v(0.6f, 0, 0.8f), true, 80.0f, 240.0f},
        {"below", v(0, 0, 1), v(0, -0.6f, 0.8f), true, 320.0f, 420.0f},
        {"just off the screen, inside the margin", v(0, 0, 1), v(0.8f, 0, 0.6f), true, -106.666664f,
         240.0f},
        {"beyond the margin", v(0, 0, 1), v(0.9f, 0, 0.43588989f), false, -340.72f, 240.0f},
        {"behind the camera", v(0, 0, 1), v(0, 0, -1), false, 5.0f, 7.0f},
        {"a camera looking along x", v(1, 0, 0), v(1, 0, 0), true, 320.0f, 240.0f},
    };
    // With x/z = 0.75, screen x is 640 x (0.5 - 0.375) = 80. The two edge cases put the sun about
    // 107 and 341 pixels left of the screen, so the margin is bracketed between them rather than
    // pinned exactly.
    for (const ProjectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        BaCamera* cam = camera(v(150, 160, 170), c.at);
        setSun(c.direction);
        // Starting midway lets the result show either direction: 0.5 + 0.125 when visible, 0.5 -
        // 0.125 when hidden.
        flare.level = 0.5f;
        // Marker values. They must survive when the sun is behind the camera, where a projection
        // would have no meaning.
        flare.sunScreen[0] = 5.0f;
        flare.sunScreen[1] = 7.0f;
        BaLensFlareUpdate(&flare, cam, 0.25f); // fade rate 0.5: steps of 0.125
        EXPECT_NEAR(flare.sunScreen[0], c.x, 0.05f);
        EXPECT_NEAR(flare.sunScreen[1], c.y, 0.05f);
        EXPECT_FLOAT_EQ(flare.level, c.visible ? 0.625f : 0.375f);
        const float dot = c.at.x * flare.sunDirection.x + c.at.y * flare.sunDirection.y +
                          c.at.z * flare.sunDirection.z;
        // The cosine of the angle between the view axis and the sun, as both vectors have unit
        // length.
        EXPECT_FLOAT_EQ(flare.viewDot, dot);
        // The eighth power falls off quickly away from the sun. Being even, it is also 1 when the
        // dot product is -1.
        EXPECT_NEAR(flare.viewDot8, std::pow(dot, 8.0f), 1e-6f);
    }
}

TEST_F(FlareTest, TheLineOfSightRunsFromTheCameraToTheSunPoint) {
    ASSERT_EQ(read(kGoodFile), 1);
    BaLensFlareSetLineOfSight(fakeSight);
    EXPECT_EQ(BaLensFlareGetLineOfSight(), fakeSight);
    BaWorld* w = world();
    BaCamera* cam = camera(v(150, 160, 170), v(0, 0, 1));
    // The camera has to belong to a world for the query to be given that world.
    ASSERT_EQ(BaWorldAddCamera(w, cam), 1);
    // The direction already has unit length, so the offset is (0, 30, 40) and the segment ends at
    // (150, 190, 210).
    setSun(v(0, 0.6f, 0.8f), 50.0f);
    flare.level = 0.5f;

    BaLensFlareUpdate(&flare, cam, 0.25f);
    // One query per update, and an assertion because the entry is indexed below.
    ASSERT_EQ(sight.segments.size(), 1u);
    EXPECT_EQ(sight.worlds[0], w);
    EXPECT_FLOAT_EQ(sight.segments[0][0].y, 160.0f);
    EXPECT_FLOAT_EQ(sight.segments[0][1].x, 150.0f);
    EXPECT_FLOAT_EQ(sight.segments[0][1].y, 190.0f);
    EXPECT_FLOAT_EQ(sight.segments[0][1].z, 210.0f);
    EXPECT_FLOAT_EQ(flare.level, 0.625f);

    // Blocked: the sun is hidden although it is on the screen.
    sight.answer = 0;
    BaLensFlareUpdate(&flare, cam, 0.25f);
    // One step down from 0.625 takes it back to 0.5.
    EXPECT_FLOAT_EQ(flare.level, 0.5f);
    // The position still follows the sun while it is blocked: 480 x 0.75 / 2 = 180 pixels above
    // the centre. A fading flare therefore keeps its place.
    EXPECT_NEAR(flare.sunScreen[1], 240.0f - 180.0f, 0.05f);

    // Not loaded: nothing happens.
    flare.loaded = 0;
    BaLensFlareUpdate(&flare, cam, 0.25f);
    // Still the two queries from before, so an unloaded flare returns ahead of the line of sight.
    EXPECT_EQ(sight.segments.size(), 2u);
    EXPECT_FLOAT_EQ(flare.level, 0.5f);
    // Null selects the default instead of leaving no query at all.
    BaLensFlareSetLineOfSight(nullptr);
    EXPECT_EQ(BaLensFlareGetLineOfSight(), _baLensFlareWorldLineOfSight);
}

TEST_F(FlareTest, TheLevelFadesInAndOutOverTheFadeTime) {
    ASSERT_EQ(read(kGoodFile), 1); // fade time 2 s
    BaLensFlareSetLineOfSight(fakeSight);
    BaCamera* cam = camera(v(150, 160, 170), v(0, 0, 1));
    // Slightly above the view axis and well on the screen, so the scripted answer alone decides
    // visibility.
    setSun(v(0, 0.1f, 1));
    // Each step adds 0.5 s x 0.5 = 0.25. The repeated 1.0 shows the level being held at its upper
    // end.
    const std::vector<float> in = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (float want : in) {
        BaLensFlareUpdate(&flare, cam, 0.5f);
        EXPECT_FLOAT_EQ(flare.level, want);
    }
    // Hidden for half the fade time from 1: half strength.
    sight.answer = 0;
    BaLensFlareUpdate(&flare, cam, 0.5f);
    BaLensFlareUpdate(&flare, cam, 0.5f);
    EXPECT_FLOAT_EQ(flare.level, 0.5f);
    // Steps that are no time change nothing.
    BaLensFlareUpdate(&flare, cam, 0.0f);
    // Taken literally, a negative step would raise a fading level, and a NaN would spread into the
    // level and stay there.
    BaLensFlareUpdate(&flare, cam, -1.0f);
    BaLensFlareUpdate(&flare, cam, std::nanf(""));
    EXPECT_FLOAT_EQ(flare.level, 0.5f);
    BaLensFlareUpdate(&flare, cam, 0.75f);
    // Each step takes 0.375: 0.5 falls to 0.125 and would then go below zero, so it is held at
    // exactly 0.
    BaLensFlareUpdate(&flare, cam, 0.75f);
    EXPECT_EQ(flare.level, 0.0f);
}

// The world's polygons and collision atomics hide the sun; the default
// line of sight is the collision query.
TEST_F(FlareTest, AWallOrAnAtomicOnTheLineHidesTheSun) {
    // No scripted sight is installed in this test, so the collision query itself gives the
    // answers.
    ASSERT_EQ(read(kGoodFile), 1);
    // A wall across the world at z = 250, x 100 .. 300, y 100 .. top.
    const auto wallWorld = [this](float top) {
        BaWorld* w = world();
        BaWorldSector* sector = BaWorldNodeSector(w->root);
        EXPECT_EQ(_baWorldSectorAllocate(w, sector, 6, 2), 1);
        // Two triangles form the rectangle. The corners on the shared diagonal are listed twice,
        // so each triangle has three vertices of its own.
        const BaVector corners[6] = {v(100, 100, 250), v(300, 100, 250), v(100, top, 250),
                                     v(300, top, 250), v(100, top, 250), v(300, 100, 250)};
        for (int i = 0; i < 6; ++i)
            sector->vertices[i].position = corners[i];
        // Polygon 0 uses vertices 0, 1, 2 and polygon 1 uses 3, 4, 5.
        for (int p = 0; p < 2; ++p) {
            sector->polygons[p].material = 0;
            for (int k = 0; k < 3; ++k)
                sector->polygons[p].vertices[k] = uint8_t(3 * p + k);
        }
        return w;
    };
    // From (200, 150, 150) the line to the sun crosses z = 250 at y = 175.
    setSun(v(0, 50, 200), 1.0f);
    // Overrides the unit offset from setSun so that the segment reaches past the wall, to (200,
    // 200, 350). Halfway along it, z is 250 and y is 175, between the two wall heights tested.
    flare.sunOffset = v(0, 50, 200);
    struct Case {
        const char* what;
        float wallTop;
        bool atomic;
        float level;
    };
    const Case cases[] = {
        {"a wall below the line", 160.0f, false, 0.625f},
        {"a wall across the line", 200.0f, false, 0.375f},
        {"an atomic on the line", 160.0f, true, 0.375f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaWorld* w = wallWorld(c.wallTop);
        if (c.atomic) {
            // A quarter of the way along the line, z is 200 and y is 162.5, so the atomic sits
            // right on it. The wall in this case is the low one and cannot be the cause.
            BaAtomic* atomic =
                atomicAt(v(200, 162.5f, 200), 3.0f, baATOMICLINKBOX, baATOMICCOLLISION);
            ASSERT_EQ(BaWorldAddClump(w, atomic->clump), 1);
            // Must follow the clump's entry into the world, because the frame sync skips objects
            // that have no world.
            BaFrameUpdateDirty();
        }
        BaCamera* cam = camera(v(200, 150, 150), v(0, 0, 1));
        ASSERT_EQ(BaWorldAddCamera(w, cam), 1);
        flare.level = 0.5f;
        BaLensFlareUpdate(&flare, cam, 0.25f);
        EXPECT_FLOAT_EQ(flare.level, c.level);
    }
}

// ---------------------------------------------------------------- render

// The device's render states as they stood at each indexed draw.
struct Draw {
    kvtest::DrawnBatch batch;
    // Keyed by render state; a full copy, so states set after the draw do not alter it.
    std::map<int32_t, intptr_t> states;
};

// Replays the device log over a starting set of states. The map is taken by value because it
// serves as the working copy, and the start is needed because the log holds changes only.
std::vector<Draw> drawsWithStates(const kvtest::RecordingDevice& device,
                                  std::map<int32_t, intptr_t> states) {
    std::vector<Draw> draws;
    for (const kvtest::DeviceCall& call : device.calls()) {
        if (call.kind == CallKind::RenderStateSet)
            states[call.code] = call.c;
        if (call.kind != CallKind::DrawIndexedPrimitive)
            continue;
        Draw d;
        d.batch.primitive = call.code;
        // The vertices were recorded as raw bytes, so their number comes from the size, and they
        // are copied out into properly typed storage.
        d.batch.vertices.resize(call.vertices.size() / sizeof(BaScreenVertex));
        std::memcpy(d.batch.vertices.data(), call.vertices.data(), call.vertices.size());
        d.batch.indices = call.indices;
        d.states = states;
        draws.push_back(d);
    }
    return draws;
}

// Begins with a loaded flare at full strength, a camera, and known render states that drawing must
// put back.
struct FlareRenderTest : FlareTest {
    void SetUp() override {
        FlareTest::SetUp();
        ASSERT_EQ(read(kGoodFile), 1);
        cam = camera(v(150, 160, 170), v(0, 0, 1));
        for (const auto& [state, value] : before)
            BaDeviceGetBlock()->RenderStateSet(state, value);
        // The calls that set up the starting states must not be mistaken for the renderer's own.
        device.clear();
        flare.level = 1.0f;
        // 1 - view dot is then 0, which takes away the offset along the axis whatever an element's
        // factor is.
        flare.viewDot = 1.0f; // every element on the sun
    }

    // Clears the log first, so the draws returned belong to this call and the replay may begin
    // from the starting states.
    std::vector<Draw> render() {
        device.clear();
        BaLensFlareRender(&flare, cam);
        return drawsWithStates(device, before);
    }

    // Compares the device's present values, so it has to come after a render.
    void expectRestored() {
        for (const auto& [state, value] : before)
            EXPECT_EQ(device.renderState(state), value) << state;
    }

    // Serves by its address alone, as a texture raster that is neither null nor one of the
    // flare's.
    BaRaster otherTexture{};
    // Each value differs from the one expected during a draw, so a state that was not set, or not
    // put back, shows up.
    const std::map<int32_t, intptr_t> before = {
        {baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(&otherTexture)},
        {baRENDERSTATEZENABLE, 1},
        {baRENDERSTATESHADEMODE, baSHADEMODEGOURAUD},
        {baRENDERSTATEZWRITEENABLE, 1},
        {baRENDERSTATESPECULARENABLE, 1},
        {baRENDERSTATEVERTEXALPHA, 0},
    };
    BaCamera* cam = nullptr;
};

struct Rect {
    // Edges in screen pixels; the line below holds the texture coordinates at those same edges.
    float left, top, right, bottom;
    float u0, v0, u1, v1;
};

void expectQuad(const Draw& d, const Rect& r, uint32_t colour) {
    EXPECT_EQ(d.batch.primitive, baPRIMITIVETRIANGLEFAN);
    ASSERT_EQ(d.batch.vertices.size(), 4u);
    // The corners are stored from top right by way of bottom right and bottom left to top left,
    // and the fan begins at the second of them.
    EXPECT_EQ(d.batch.indices, (std::vector<uint16_t>{1, 2, 3, 0}));
    const float want[4][4] = {{r.right, r.top, r.u1, r.v0},
                              {r.right, r.bottom, r.u1, r.v1},
                              {r.left, r.bottom, r.u0, r.v1},
                              {r.left, r.top, r.u0, r.v0}};
    for (int i = 0; i < 4; ++i) {
        const BaScreenVertex& q = d.batch.vertices[size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(q.x, want[i][0]);
        EXPECT_FLOAT_EQ(q.y, want[i][1]);
        EXPECT_FLOAT_EQ(q.u, want[i][2]);
        EXPECT_FLOAT_EQ(q.v, want[i][3]);
        EXPECT_EQ(q.colour, colour);
        EXPECT_EQ(q.specular, 0xFFFFFFFFu);
        EXPECT_EQ(q.z, 1.0f);
        EXPECT_EQ(q.rhw, 1.0f);
    }
}

// Scale 0.4 across and down (640 / 1600, 480 / 1200): the 64 x 64 glow at
// size 1 is 51.2 pixels square, the 128 x 32 ring at size 0.5 51.2 x 12.8,
// the 32 x 32 halo at size 2 51.2 square.
TEST_F(FlareRenderTest, ElementsAreFansOfFourWithTheirTextureAndStatesRestored) {
    // The fraction makes rounding visible: 300.25 - 25.6 = 274.65 goes down to 274, while the
    // width of 51.2 is cut to 51 separately.
    flare.sunScreen[0] = 300.25f;
    flare.sunScreen[1] = 200.25f;
    const std::vector<Draw> draws = render();
    ASSERT_EQ(draws.size(), 3u);
    // Glow: left 300.25 - 25.6 -> 274, top 174, width and height 51.
    expectQuad(draws[0], {274, 174, 325, 225, 0, 0, 1, 1}, 0xFFFFFFFFu);
    // Ring: top 200.25 - 6.4 -> 193, height 12.
    expectQuad(draws[1], {274, 193, 325, 205, 0, 0, 1, 1}, 0x7FFFFFFFu);
    expectQuad(draws[2], {274, 174, 325, 225, 0, 0, 1, 1}, 0x3FFFFFFFu);
    for (int i = 0; i < 3; ++i) {
        const std::map<int32_t, intptr_t>& s = draws[size_t(i)].states;
        EXPECT_EQ(s.at(baRENDERSTATETEXTURERASTER),
                  reinterpret_cast<intptr_t>(flare.elements[i].texture->raster));
        EXPECT_EQ(s.at(baRENDERSTATEZENABLE), 0);
        EXPECT_EQ(s.at(baRENDERSTATEZWRITEENABLE), 0);
        EXPECT_EQ(s.at(baRENDERSTATEVERTEXALPHA), 1);
        EXPECT_EQ(s.at(baRENDERSTATESHADEMODE), baSHADEMODEFLAT);
        EXPECT_EQ(s.at(baRENDERSTATESPECULARENABLE), 0);
    }
    expectRestored();

    // Half strength: half the size.
    flare.level = 0.5f;
    const std::vector<Draw> half = render();
    ASSERT_EQ(half.size(), 3u);
    // Half of 51.2 is 25.6, cut to 25, and the left edge is 300.25 - 12.8, taken down to 287. The
    // colour is unchanged, so strength acts on size and not on alpha.
    expectQuad(half[0], {287, 187, 312, 212, 0, 0, 1, 1}, 0xFFFFFFFFu);
    expectRestored();
}

TEST_F(FlareRenderTest, ElementsLieOnTheAxisThroughTheScreenCentre) {
    // The sun 260 pixels left of the centre; 1 - view dot = 1/4: element i
    // lies 400 x factor pixels towards the centre.
    flare.sunScreen[0] = 60.0f;
    flare.sunScreen[1] = 240.0f;
    // The second element's term times this is 160000 / 4 = 40000, whose root is 200, so its centre
    // moves from 60 to 260.
    flare.viewDot = 0.75f;
    const std::vector<Draw> draws = render();
    ASSERT_EQ(draws.size(), 2u); // the third lies beyond the sun, off the screen
    // Vertices 0 and 2 are opposite corners, so their mean is the centre. The checks allow one
    // pixel for edges taken down to whole numbers.
    const auto centre = [](const Draw& d) {
        return std::pair<float, float>{(d.batch.vertices[0].x + d.batch.vertices[2].x) / 2,
                                       (d.batch.vertices[0].y + d.batch.vertices[2].y) / 2};
    };
    EXPECT_NEAR(centre(draws[0]).first, 60.0f, 1.0f);
    EXPECT_NEAR(centre(draws[1]).first, 260.0f, 1.0f);
    EXPECT_NEAR(centre(draws[1]).second, 240.0f, 1.0f);

    // The sun on the centre: the axis is x; factor -0.5 lies left of it.
    flare.sunScreen[0] = 320.0f;
    flare.sunScreen[1] = 240.0f;
    const std::vector<Draw> centred = render();
    ASSERT_EQ(centred.size(), 3u);
    EXPECT_NEAR(centre(centred[0]).first, 320.0f, 1.0f);
    EXPECT_NEAR(centre(centred[1]).first, 520.0f, 1.0f);
    EXPECT_NEAR(centre(centred[2]).first, 120.0f, 1.0f);
    EXPECT_NEAR(centre(centred[2]).second, 240.0f, 1.0f);
}

TEST_F(FlareRenderTest, EdgesBeyondTheScreenAreCutWithTheirTextureCoordinates) {
    // Leaves one element, so each case yields a single draw to compare.
    flare.elementCount = 1; // the 51 x 51 glow
    struct Case {
        const char* what;
        float x, y;
        Rect rect;
    };
    // Edges are rounded towards minus infinity before cutting: -15.6 becomes -16, not -15. Texture
    // coordinates lose the same share as the pixels, so the visible part is not squeezed. In the
    // bottom case the centre is already off the screen, yet the part above it is drawn.
    const Case cases[] = {
        // left -15.6 -> -16: 16 of 51 columns cut.
        {"left", 10.0f, 240.25f, {0, 214, 35, 265, 16.0f / 51, 0, 1, 1}},
        // right 600 + 51 = 651: 11 columns beyond 640.
        {"right", 625.75f, 240.25f, {600, 214, 640, 265, 0, 0, 1 - 11.0f / 51, 1}},
        // top -16, bottom 470 + 51 = 521: 41 rows beyond 480.
        {"top", 320.25f, 10.0f, {294, 0, 345, 35, 0, 16.0f / 51, 1, 1}},
        {"bottom", 320.25f, 495.75f, {294, 470, 345, 480, 0, 0, 1, 1 - 41.0f / 51}},
        {"a corner", 10.0f, 10.0f, {0, 0, 35, 35, 16.0f / 51, 16.0f / 51, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flare.sunScreen[0] = c.x;
        flare.sunScreen[1] = c.y;
        const std::vector<Draw> draws = render();
        ASSERT_EQ(draws.size(), 1u);
        expectQuad(draws[0], c.rect, 0xFFFFFFFFu);
        expectRestored();
    }
}

TEST_F(FlareRenderTest, TheChainEndsAtTheFirstElementOffTheScreenAfterOneWasDrawn) {
    // Sun left of the screen; 1 - view dot = 1: element i lies 800 x factor
    // towards the centre. Factors: 0 off the screen, then 0.5 on it, then
    // 1.5 beyond the right edge, then 0.75 on it again.
    ASSERT_EQ(read("2.0\n0.5\n4\n0 1 1 glow m\n0.5 1 1 glow m\n1.5 1 1 glow m\n0.75 1 1 glow m\n"),
              1);
    // Reading the new file set the level to 0, at which nothing would be drawn.
    flare.level = 1.0f;
    flare.viewDot = 0.0f;
    flare.sunScreen[0] = -100.0f;
    flare.sunScreen[1] = 240.0f;
    const std::vector<Draw> draws = render();
    // The centres are at -100, 300, 1100 and 500. The first is passed over because nothing has
    // been drawn yet; the third ends the chain, so the fourth is left out although it would be
    // visible.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NEAR((draws[0].batch.vertices[0].x + draws[0].batch.vertices[2].x) / 2, 300.0f, 1.0f);
    expectRestored();
}

TEST_F(FlareRenderTest, NothingIsDrawnWithoutStrengthOrFlare) {
    // At the centre the elements would show, so an empty result comes from the strength or the
    // loaded flag.
    flare.sunScreen[0] = 320.0f;
    flare.sunScreen[1] = 240.0f;
    flare.level = 0.0f;
    EXPECT_TRUE(render().empty());
    flare.level = 1.0f;
    flare.loaded = 0;
    EXPECT_TRUE(render().empty());
    // Not even a render state may be touched when there is no flare.
    EXPECT_EQ(device.calls().size(), 0u);
}

// ---------------------------------------------------------------- glare

TEST_F(FlareTest, TheGlareFogsTowardsWhiteAndTheTintFollowsIt) {
    // An alpha other than 255 tells a plain copy from a tint, which makes the result opaque.
    const BaColour sky{100, 0, 255, 7};
    BaColour out{};
    // No flare: nothing changes.
    BaPipelineSetConstantFog(200);
    BaLensFlareGlareApply(&flare);
    EXPECT_EQ(BaPipelineGetContext()->constantFog, 200);
    BaLensFlareTint(&flare, &out, &sky);
    // All four bytes match, so without a flare the alpha of 7 is carried over too.
    EXPECT_TRUE(std::memcmp(&out, &sky, 4) == 0);

    ASSERT_EQ(read(kGoodFile), 1); // glare strength 0.5
    struct Case {
        // These multiply to the glare g, held between 0 and 1.
        float level, viewDot8, strength;
        uint8_t fog;
        BaColour tint;
    };
    // Glare takes whole steps off 255: g = 0.125 gives 31.875, cut to 31, so fog is 224. The tint
    // moves each channel towards 255 by g: red 100 + 155 x 0.125 = 119.375, cut to 119.
    const Case cases[] = {
        {1.0f, 1.0f, 0.5f, 128, {177, 127, 255, 255}}, // g = 0.5
        {0.5f, 0.5f, 0.5f, 224, {119, 31, 255, 255}},  // g = 0.125
        {0.0f, 1.0f, 0.5f, 255, {100, 0, 255, 255}},   // g = 0
        {1.0f, 1.0f, 4.0f, 0, {255, 255, 255, 255}},   // held to 1
        {1.0f, 1.0f, -2.0f, 255, {100, 0, 255, 255}},  // held to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fog));
        flare.level = c.level;
        flare.viewDot8 = c.viewDot8;
        flare.glareStrength = c.strength;
        device.clear();
        BaLensFlareGlareApply(&flare);
        EXPECT_EQ(BaPipelineGetContext()->constantFog, c.fog);
        // Fog is on even when g is 0; a fog value of 255 then stands for no glare.
        EXPECT_EQ(device.renderState(baRENDERSTATEFOGENABLE), 1);
        EXPECT_EQ(device.renderState(baRENDERSTATEFOGCOLOUR), intptr_t(0xFFFFFFEE));
        EXPECT_EQ(_baPipelineGetSelectors()[baPIPELINEFOG] & 2, 0);
        BaLensFlareTint(&flare, &out, &sky);
        EXPECT_EQ(out.red, c.tint.red);
        EXPECT_EQ(out.green, c.tint.green);
        EXPECT_EQ(out.blue, c.tint.blue);
        EXPECT_EQ(out.alpha, 255);
    }
    // Apply leaves fog switched on, so this call is what ends the glare.
    BaLensFlareGlareReset(&flare);
    EXPECT_EQ(BaPipelineGetContext()->constantFog, 255);
    EXPECT_EQ(device.renderState(baRENDERSTATEFOGENABLE), 0);
}

} // namespace
