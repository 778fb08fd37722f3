/*
 * Checks paths from creation and interpolation to the layout of the path chunk and the bodies its
 * reader must refuse. The fixture makes splines and paths, keeps them in lists and frees them
 * after each test, while paths that come back from a reader are destroyed by the tests themselves.
 * For the chunk tests, pathChunk lays out the expected bytes by hand and readPath sends bytes
 * through the registered handlers, so the writer is held against a separate layout and the reader
 * can be given damaged copies. The out-of-memory tests step through allocation budgets and require
 * that no block is still held after each failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/frames/frames.h"
#include "engine/splines/splines.h"
#include "engine/splines/testing/spline_fixture.h"

namespace {

using splinetest::Bytes;

// One key as a row, which keeps the tables in the tests readable. A path stores the same values in
// separate arrays, and the fixture's path() spreads them out.
struct Key {
    float time;
    float parameter;
    BaQuaternion rotation;
};

// Rotation by the angle (degrees) about a unit axis.
BaQuaternion turn(float degrees, float x, float y, float z) {
    // Dividing by 360 instead of 180 gives half the angle in radians, as a quaternion needs. 90
    // degrees about z gives z = w = 0.7071.
    const double half = degrees * M_PI / 360.0;
    const float s = float(std::sin(half));
    return {x * s, y * s, z * s, float(std::cos(half))};
}

const BaQuaternion kNoTurn{0.0f, 0.0f, 0.0f, 1.0f};

// Paths made here borrow their splines, so the two lists are freed separately and a spline can
// serve several paths in one test.
struct PathTest : splinetest::SplineFixture {
    void TearDown() override {
        for (BaPath* p : paths) BaPathDestroy(p);
        for (BaSpline* s : splines) BaSplineDestroy(s);
        // The base class is torn down last, after the objects made through the fixture have been
        // released.
        splinetest::SplineFixture::TearDown();
    }

    BaSpline* spline(int32_t kind, int32_t n = 5) {
        const std::vector<BaVector> points = wigglyPoints(n);
        BaSpline* s = BaSplineCreate(n, kind, points.data());
        EXPECT_NE(s, nullptr);
        // The fixture keeps the spline, so a test must not destroy it.
        splines.push_back(s);
        return s;
    }

    // A path over the spline with the keys and c channels whose values are
    // 100 c + key index.
    BaPath* path(BaSpline* s, const std::vector<Key>& keys, uint32_t channels = 0, float start = 1.0e7f,
                 float end = -1.0e7f) {
        BaPath* p = BaPathCreate(s, uint32_t(keys.size()), channels);
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        for (size_t i = 0; i < keys.size(); ++i) {
            p->times[i] = keys[i].time;
            p->parameters[i] = keys[i].parameter;
            p->rotations[i] = keys[i].rotation;
            // The values tell channels and keys apart: channel 2 at key 1 holds 201, so a swapped
            // channel or a shifted key shows up in a comparison.
            for (uint32_t c = 0; c < channels; ++c) p->channels[c][i] = float(100 * c + i);
        }
        // Without explicit values these are the unset pair of a new path, which does not loop even
        // over a closed spline.
        p->startTime = start;
        p->endTime = end;
        paths.push_back(p);
        return p;
    }

    static std::vector<Key> threeKeys() {
        // The parameter is half the time throughout, so expected values are easy to work out: t =
        // 1.5 gives 0.75.
        return {{0.0f, 0.0f, kNoTurn}, {1.0f, 0.5f, turn(90, 0, 0, 1)}, {2.0f, 1.0f, turn(180, 0, 0, 1)}};
    }

    std::vector<BaPath*> paths;
    std::vector<BaSpline*> splines;
};

// ---------------------------------------------------------------- keys

TEST_F(PathTest, CreationGivesUnsetLoopAndRefusesTooFewKeys) {
    BaSpline* s = spline(baSPLINEOPEN);
    BaPath* p = BaPathCreate(s, 3, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, baOBJECTPATH);
    EXPECT_EQ(p->spline, s);
    // A path made directly borrows its spline. Only one read from a chunk owns it, which the round
    // trip test checks.
    EXPECT_EQ(p->ownsSpline, 0);
    EXPECT_EQ(p->keyCount, 3u);
    EXPECT_EQ(p->channelCount, 2u);
    EXPECT_FLOAT_EQ(p->startTime, 1.0e7f);
    EXPECT_FLOAT_EQ(p->endTime, -1.0e7f);
    ASSERT_NE(p->channels, nullptr);
    for (uint32_t i = 0; i < 3; ++i) p->channels[0][i] = p->channels[1][i] = 1.0f;  // all writable
    EXPECT_EQ(BaPathDestroy(p), 1);
    // Reading the spline after the path is gone shows that destroying the path did not take the
    // spline with it.
    EXPECT_EQ(BaSplineGetNumPoints(s), 5) << "the spline stays";

    BaPath* bare = BaPathCreate(s, 2, 0);
    ASSERT_NE(bare, nullptr);
    // With no channels there is no table either, and BaPathDestroy has to cope with that.
    EXPECT_EQ(bare->channels, nullptr);
    BaPathDestroy(bare);

    EXPECT_EQ(BaPathCreate(s, 1, 0), nullptr) << "one key";
    EXPECT_EQ(BaPathCreate(s, 0, 0), nullptr) << "no keys";
    EXPECT_EQ(BaPathCreate(nullptr, 3, 0), nullptr) << "no spline";
    EXPECT_EQ(BaPathDestroy(nullptr), 0);
}

TEST_F(PathTest, CreationThatRunsOutOfMemoryKeepsNothing) {
    BaSpline* s = spline(baSPLINEOPEN);
    // path, times, parameters, rotations, channel table, channel 0, channel 1
    for (int budget = 0; budget < 7; ++budget) {
        // Two channels make seven blocks, so budgets 0 to 6 each stop creation at a different one.
        // The spline was made before counting starts and is not among the blocks held.
        startCounting(budget);
        EXPECT_EQ(BaPathCreate(s, 4, 2), nullptr) << "budget " << budget;
        EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0) << "budget " << budget;
        stopCounting();
    }
}

TEST_F(PathTest, ParameterFollowsTheKeys) {
    BaSpline* s = spline(baSPLINEOPEN);
    // The three paths cover different branches: three holds its first key, two is too short for
    // that rule, and many is long enough for the search to take several steps.
    BaPath* three = path(s, threeKeys());
    BaPath* two = path(s, {{1.0f, 0.2f, kNoTurn}, {3.0f, 0.6f, kNoTurn}});
    // The spacing is uneven, so an index worked out from the time alone would pick the wrong
    // interval.
    BaPath* many = path(s, {{0.0f, 0.0f, kNoTurn},
                            {0.5f, 0.1f, kNoTurn},
                            {1.0f, 0.3f, kNoTurn},
                            {4.0f, 0.4f, kNoTurn},
                            {4.5f, 0.9f, kNoTurn},
                            {6.0f, 1.0f, kNoTurn}});
    // As an example, many at t = 2.5 lies halfway between the keys at 1 and 4, so the parameter is
    // 0.3 + 0.5 x 0.1 = 0.35. For two at t = 4, f is 1.5 and the parameter 0.2 + 1.5 x 0.4 = 0.8.
    const struct {
        BaPath* path;
        float t;
        float parameter;
        const char* what;
    } cases[] = {
        {three, 0.5f, 0.25f, "between keys"},
        {three, 1.0f, 0.5f, "at a key"},
        {three, 1.5f, 0.75f, "second interval"},
        {three, 2.0f, 1.0f, "last key"},
        {three, -1.0f, 0.0f, "before the first key: held"},
        {three, 3.0f, 1.5f, "past the last key: the last interval goes on"},
        {two, 2.0f, 0.4f, "two keys"},
        {two, 0.0f, 0.0f, "two keys, before the first: the interval goes on back"},
        {two, 4.0f, 0.8f, "two keys, past the last"},
        {many, 0.25f, 0.05f, "first interval"},
        {many, 2.5f, 0.35f, "middle"},
        {many, 4.0f, 0.4f, "a key found by the search"},
        {many, 4.25f, 0.65f, "after it"},
        {many, 5.25f, 0.95f, "last interval"},
    };
    for (const auto& c : cases) EXPECT_NEAR(BaPathGetParameter(c.path, c.t, nullptr), c.parameter, 1e-6f) << c.what;
    // A null path answers 0 rather than failing.
    EXPECT_EQ(BaPathGetParameter(nullptr, 1.0f, nullptr), 0.0f);
}

TEST_F(PathTest, RotationIsInterpolatedComponentByComponent) {
    BaSpline* s = spline(baSPLINEOPEN);
    BaPath* p = path(s, threeKeys());
    // The rotations of the second and third keys, from which the expected values between keys are
    // built. At t = 0.5 the result is z = 0.354 and w = 0.854, a length of about 0.924.
    const BaQuaternion a = turn(90, 0, 0, 1), b = turn(180, 0, 0, 1);
    const struct {
        float t;
        BaQuaternion q;
    } cases[] = {
        {0.0f, kNoTurn},
        {-3.0f, kNoTurn},
        {1.0f, a},
        {1.25f, {0.0f, 0.0f, a.z + 0.25f * (b.z - a.z), a.w + 0.25f * (b.w - a.w)}},
        {0.5f, {0.0f, 0.0f, 0.5f * a.z, 0.5f + 0.5f * a.w}},  // shorter than a unit quaternion
    };
    for (const auto& c : cases) {
        // Starts with values no case expects, so a component left unwritten would fail.
        BaQuaternion q{9, 9, 9, 9};
        BaPathGetParameter(p, c.t, &q);
        EXPECT_NEAR(q.x, c.q.x, 1e-6f) << "t " << c.t;
        EXPECT_NEAR(q.y, c.q.y, 1e-6f) << "t " << c.t;
        EXPECT_NEAR(q.z, c.q.z, 1e-6f) << "t " << c.t;
        EXPECT_NEAR(q.w, c.q.w, 1e-6f) << "t " << c.t;
    }
}

TEST_F(PathTest, MatrixHoldsThePositionAndAUnitRotation) {
    BaSpline* s = spline(baSPLINEOPEN);
    BaPath* p = path(s, threeKeys());
    BaMatrix m;
    std::memset(&m, 0, sizeof m);
    // Marks in the fields that are not rows or position. They are compared again below, to show
    // that the call leaves them alone.
    m.identity = 7;
    m.changed = 8;
    m.type = 9;
    m.flag4 = 10;

    // At the key of a quarter turn about z: right = (0, -1, 0), up = (1, 0, 0).
    ASSERT_EQ(BaPathGetMatrix(p, 1.0f, &m), &m);
    const BaVector rows[3] = {m.right, m.up, m.at};
    const BaVector expected[3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r) EXPECT_LT(distance(rows[r], expected[r]), 1e-6f) << "row " << r;
    BaVector position;
    ASSERT_EQ(BaPathGetPosition(&position, p, 1.0f), &position);
    // Compared exactly, since both calls evaluate the spline at the same parameter.
    EXPECT_EQ(distance(m.pos, position), 0.0f);
    EXPECT_LT(distance(position, at(s, 0.5f)), 1e-6f) << "the spline at the key's parameter";
    EXPECT_EQ(m.identity, 7);
    EXPECT_EQ(m.changed, 8);
    EXPECT_EQ(m.type, 9);
    EXPECT_EQ(m.flag4, 10);

    // Between keys the rows stay unit length and at right angles.
    for (float t : {0.25f, 0.5f, 1.5f, 1.9f}) {
        // Without the division by the squared length, the rows at t = 0.5 would be about 0.854
        // long and fail the unit length check.
        ASSERT_EQ(BaPathGetMatrix(p, t, &m), &m);
        const BaVector r[3] = {m.right, m.up, m.at};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(distance(r[i], {0, 0, 0}), 1.0f, 1e-5f) << "t " << t << " row " << i;
            const BaVector& a = r[i];
            // Pairs each row with the next, the last with the first, so all three right angles are
            // checked.
            const BaVector& b = r[(i + 1) % 3];
            EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, 0.0f, 1e-5f) << "t " << t << " rows " << i;
        }
        EXPECT_LT(distance(m.pos, at(s, BaPathGetParameter(p, t, nullptr))), 1e-6f);
    }

    // A zero rotation turns nothing.
    BaPath* flat = path(s, {{0.0f, 0.0f, {0, 0, 0, 0}}, {1.0f, 1.0f, {0, 0, 0, 0}}});
    // Interpolating two zero quaternions leaves a squared length of zero, which takes the identity
    // branch.
    ASSERT_EQ(BaPathGetMatrix(flat, 0.5f, &m), &m);
    EXPECT_EQ(distance(m.right, {1, 0, 0}) + distance(m.up, {0, 1, 0}) + distance(m.at, {0, 0, 1}), 0.0f);

    EXPECT_EQ(BaPathGetMatrix(nullptr, 0.0f, &m), nullptr);
    EXPECT_EQ(BaPathGetMatrix(p, 0.0f, nullptr), nullptr);
    EXPECT_EQ(BaPathGetPosition(nullptr, p, 0.0f), nullptr);
}

TEST_F(PathTest, ClosedPathLoopsBetweenStartAndEnd) {
    BaSpline* s = spline(baSPLINECLOSED);
    // The intervals are 4 and 6 long, so times landing in the wrong place give different
    // parameters: t = 3 gives 0.375 and t = 5 about 0.583.
    BaPath* p = path(s, {{0.0f, 0.0f, kNoTurn}, {4.0f, 0.5f, kNoTurn}, {10.0f, 1.0f, kNoTurn}}, 0, 0.0f, 10.0f);
    // same is the time inside the loop that t should come down or up to. -17 leaves a remainder of
    // -7 and becomes 3. Whole loops past the end land on the end, so 20 matches 10, while whole
    // loops before the start land on the start, so -20 matches 0.
    const struct {
        float t;
        float same;
    } cases[] = {
        {25.0f, 5.0f}, {-5.0f, 5.0f}, {13.0f, 3.0f}, {-17.0f, 3.0f}, {20.0f, 10.0f}, {-20.0f, 0.0f},
        {10.0f, 10.0f}, {1.0e6f + 3.0f, 3.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(BaPathGetParameter(p, c.t, nullptr), BaPathGetParameter(p, c.same, nullptr), 1e-5f) << "t " << c.t;
    // Far out, still inside the loop at once.
    for (float t : {1.0e30f, -1.0e30f, 3.0e9f}) {
        // Neighbouring floats this large are further apart than the whole loop, so only the range
        // is checked and not a particular place in it.
        const float u = BaPathGetParameter(p, t, nullptr);
        EXPECT_TRUE(u >= 0.0f && u <= 1.0f) << "t " << t;
    }

    // An open path does not loop: past the end it goes on.
    BaPath* open = path(spline(baSPLINEOPEN), {{0.0f, 0.0f, kNoTurn}, {10.0f, 1.0f, kNoTurn}}, 0, 0.0f, 10.0f);
    // With one interval from 0 to 10, t = 15 gives f = 1.5, which is also the parameter.
    EXPECT_NEAR(BaPathGetParameter(open, 15.0f, nullptr), 1.5f, 1e-6f);

    // Loops that do not run forward, keys of equal times, times out of
    // order (paths made by hand): an answer, and no endless loop.
    const float inf = std::numeric_limits<float>::infinity();
    // The lengths here are zero, negative, negative again for the unset pair, infinite and NaN.
    // wrapTime must pass over each of them, so t = 2 stays halfway to the key at 4 and gives 0.25.
    const struct {
        float start, end;
    } loops[] = {{0.0f, 0.0f}, {10.0f, 0.0f}, {1.0e7f, -1.0e7f}, {0.0f, inf}, {NAN, 10.0f}};
    for (const auto& l : loops) {
        BaPath* q = path(s, {{0.0f, 0.0f, kNoTurn}, {4.0f, 0.5f, kNoTurn}}, 0, l.start, l.end);
        EXPECT_NEAR(BaPathGetParameter(q, 2.0f, nullptr), 0.25f, 1e-6f) << l.start << " .. " << l.end;
        // No value is expected of these two calls; they only have to return.
        BaPathGetParameter(q, 1.0e30f, nullptr);
        BaPathGetParameter(q, inf, nullptr);
    }
    // t = 3 is inside the loop but past the last key, so the last interval is used. Its span is
    // zero, so f is 0 and the earlier of the two equal keys answers.
    BaPath* same = path(s, {{0.0f, 0.0f, kNoTurn}, {2.0f, 0.5f, kNoTurn}, {2.0f, 0.7f, kNoTurn}}, 0, 0.0f, 4.0f);
    EXPECT_TRUE(std::isfinite(BaPathGetParameter(same, 3.0f, nullptr))) << "equal last times";
    BaPath* backwards = path(s, {{5.0f, 0.0f, kNoTurn}, {2.0f, 0.5f, kNoTurn}, {1.0f, 0.7f, kNoTurn}});
    BaPathGetParameter(backwards, 1.5f, nullptr);
}

// ---------------------------------------------------------------- path chunks

// A path chunk in file form, built byte by byte from a path's fields.
Bytes pathChunk(const BaPath* p) {
    Bytes b;
    auto put = [&b](uint32_t v) {
        // Least significant byte first, whatever the byte order of the machine running the test.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto putFloat = [&put](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        put(v);
    };
    const uint32_t n = uint32_t(BaSplineGetNumPoints(p->spline));
    const uint32_t k = p->keyCount, c = p->channelCount;
    put(baCHUNKPATH);
    // The body's length without this header. The spline part is an 8-byte header, 40 bytes of
    // name, count and kind, and 12 bytes a point. For 5 points, 3 keys and no channels the sum is
    // 196.
    put(8 + 40 + 12 * n + 8 + 8 * k + 8 + 16 * k + 4 * k * c);
    put(baCHUNKSPLINE);
    put(40 + 12 * n);
    // The name fills 32 bytes, with zeros after its last character.
    for (int i = 0; i < 32; ++i) b.push_back(uint8_t(i < int(std::strlen(p->spline->name)) ? p->spline->name[i] : 0));
    put(n);
    put(uint32_t(p->spline->kind));
    for (uint32_t i = 0; i < n; ++i) {
        putFloat(p->spline->points[i].x);
        putFloat(p->spline->points[i].y);
        putFloat(p->spline->points[i].z);
    }
    put(k);
    put(c);
    for (uint32_t i = 0; i < k; ++i) putFloat(p->parameters[i]);
    for (uint32_t i = 0; i < k; ++i) putFloat(p->times[i]);
    putFloat(p->startTime);
    putFloat(p->endTime);
    for (uint32_t i = 0; i < k; ++i) {
        putFloat(p->rotations[i].x);
        putFloat(p->rotations[i].y);
        putFloat(p->rotations[i].z);
        putFloat(p->rotations[i].w);
    }
    // One whole channel after another, not interleaved by key.
    for (uint32_t ch = 0; ch < c; ++ch)
        for (uint32_t i = 0; i < k; ++i) putFloat(p->channels[ch][i]);
    return b;
}

BaPath* readPath(const Bytes& bytes, int* result = nullptr, uint32_t* left = nullptr) {
    BaStream* s = PathTest::reader(bytes);
    EXPECT_NE(s, nullptr);
    BaPath* path = reinterpret_cast<BaPath*>(uintptr_t(1));  // must be overwritten
    int r = BaChunkFind(s, baCHUNKPATH) ? BaChunkRead(s, baCHUNKPATH, &path, 0) : 0;
    if (result) *result = r;
    // Taken before the stream is closed. It tells a test whether the reader stopped exactly at the
    // end of the chunk.
    if (left) *left = s->size - s->position;
    BaStreamClose(s, nullptr);
    // When no path chunk is found the reader never runs and the marker is still there. It is
    // turned into null so that a test can compare or destroy the result either way.
    if (path == reinterpret_cast<BaPath*>(uintptr_t(1))) path = nullptr;
    return path;
}

TEST_F(PathTest, PathChunkRoundTripsFieldByField) {
    for (int32_t kind : {baSPLINEOPEN, baSPLINECLOSED}) {
        BaSpline* s = spline(kind, 7);
        std::strcpy(s->name, "heron");
        // A loop of 0 to 2 runs forward, so the same path is accepted over a closed spline as well
        // as an open one.
        BaPath* p = path(s, threeKeys(), 3, 0.0f, 2.0f);
        const Bytes expected = pathChunk(p);
        // The size handler must agree with the layout built by hand, not just with what the writer
        // puts out.
        EXPECT_EQ(BaChunkGetSize(baCHUNKPATH, p, 0), uint32_t(expected.size()));
        int result = 0;
        const Bytes b = written([&](BaStream* st) { return BaChunkWrite(st, baCHUNKPATH, p, 0); }, &result);
        ASSERT_EQ(result, 1);
        // Comparing with separately built bytes catches a change made to writer and reader alike,
        // which a round trip alone would let through.
        EXPECT_EQ(b, expected) << "layout";

        BaPath* back = readPath(b, &result);
        ASSERT_EQ(result, 1);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->type, baOBJECTPATH);
        EXPECT_EQ(back->ownsSpline, 1) << "a path read owns its spline";
        ASSERT_NE(back->spline, nullptr);
        EXPECT_STREQ(back->spline->name, "heron");
        EXPECT_EQ(back->spline->kind, kind);
        EXPECT_EQ(back->keyCount, 3u);
        EXPECT_EQ(back->channelCount, 3u);
        EXPECT_EQ(back->startTime, 0.0f);
        EXPECT_EQ(back->endTime, 2.0f);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(back->times[i], p->times[i]);
            EXPECT_EQ(back->parameters[i], p->parameters[i]);
            // Compared as bytes, since a rotation must come back bit for bit.
            EXPECT_EQ(std::memcmp(&back->rotations[i], &p->rotations[i], sizeof(BaQuaternion)), 0);
            for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(back->channels[c][i], float(100 * c + i)) << c << ", " << i;
        }
        for (float t : {0.3f, 1.0f, 1.7f}) {
            BaMatrix a, m;
            ASSERT_NE(BaPathGetMatrix(p, t, &a), nullptr);
            ASSERT_NE(BaPathGetMatrix(back, t, &m), nullptr);
            // BaPathGetMatrix fills only the rows and the position, and these matrices start
            // uninitialised, so the comparison stops at 48 bytes, the size of four vectors.
            EXPECT_EQ(std::memcmp(&a, &m, 48), 0) << "t " << t;
        }
        // Written again, the same bytes.
        EXPECT_EQ(written([&](BaStream* st) { return BaChunkWrite(st, baCHUNKPATH, back, 0); }), b);
        // back owns the spline made by the reader, which is a different one from the fixture's.
        EXPECT_EQ(BaPathDestroy(back), 1) << "frees its spline too (the leak check sees it)";
    }
}

TEST_F(PathTest, ChunksBeforeTheSplineAndSurplusBytesAreSkipped) {
    BaPath* p = path(spline(baSPLINEOPEN), threeKeys());
    Bytes b = pathChunk(p);
    // A mark chunk in front of the spline, 8 spare bytes at the end of the
    // body, then one byte after the chunk.
    const Bytes mark = {'k', 'r', 'a', 'm', 0, 0, 0, 0};
    // Offset 8 is just past the path header, where the spline chunk begins. The inserted chunk is
    // a header with a length of zero.
    b.insert(b.begin() + 8, mark.begin(), mark.end());
    b.insert(b.end(), 8, 0xEE);
    // The length has to cover the 16 bytes added, so it is set again from the new total less the
    // header. The last byte is appended afterwards and so lies outside the chunk.
    BaChunkSetU32(b.data(), 4, uint32_t(b.size() - 8));
    b.push_back(0x5A);
    int result = 0;
    uint32_t left = 0;
    BaPath* back = readPath(b, &result, &left);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(left, 1u) << "read exactly its body";
    BaPathDestroy(back);
}

TEST_F(PathTest, BadPathBodiesAreRefused) {
    // A closed spline, so that the checks on the loop apply to these bodies.
    BaSpline* closed = spline(baSPLINECLOSED, 4);
    BaPath* p = path(closed, threeKeys(), 2, 0.0f, 2.0f);
    const Bytes good = pathChunk(p);
    BaPath* fine = readPath(good);
    // If the unchanged chunk were refused, the cases below would all pass without testing
    // anything.
    ASSERT_NE(fine, nullptr) << "the unchanged chunk";
    BaPathDestroy(fine);

    // Path header, spline header, the 40 fixed bytes of the spline and 4 points of 12 bytes, which
    // comes to 104.
    const uint32_t splineEnd = 8 + 8 + 40 + 12 * 4;
    const uint32_t keyCount = splineEnd, channelCount = splineEnd + 4;
    // The parameters start at 112, after the two counts, and 3 of them put the times at 124. The
    // start of the loop is then at 136 and the end at 140. These offsets hold for 3 keys only.
    const uint32_t times = splineEnd + 8 + 4 * 3, start = times + 12, end = start + 4;
    struct Case {
        std::string what;
        Bytes bytes;
    };
    // Each case starts from a fresh copy of the good chunk, so it differs in the one field named.
    auto changed = [&good](uint32_t at, uint32_t value) {
        Bytes b = good;
        BaChunkSetU32(b.data(), at, value);
        return b;
    };
    auto changedFloat = [&good](uint32_t at, float value) {
        Bytes b = good;
        BaChunkSetFloat(b.data(), at, value);
        return b;
    };
    // The key part of the good body is 112 bytes. Four keys would need 144 and three channels 124,
    // so both cases ask for more than is there. The times are 0, 1 and 2, so a second time of 0 is
    // a repeat and a third of 0.5 goes back.
    std::vector<Case> cases = {
        {"one key", changed(keyCount, 1)},
        {"no keys", changed(keyCount, 0)},
        {"more keys than the body", changed(keyCount, 4)},
        {"absurd key count", changed(keyCount, 0xFFFFFFFFu)},
        {"more channels than the body", changed(channelCount, 3)},
        {"absurd channel count", changed(channelCount, 0x40000000u)},
        {"both counts absurd", [&] {
             // 65536 keys times 65536 channels is 2 to the power 32, which comes out as 0 in
             // 32-bit arithmetic. The case guards the 64-bit sum in keyBytes.
             Bytes b = changed(keyCount, 0x10000u);
             BaChunkSetU32(b.data(), channelCount, 0x10000u);
             return b;
         }()},
        {"equal times", changedFloat(times + 4, 0.0f)},
        {"times going back", changedFloat(times + 8, 0.5f)},
        {"a NaN time", changedFloat(times + 4, NAN)},
        {"closed loop ending at its start", changedFloat(end, 0.0f)},
        {"closed loop ending before its start", changedFloat(start, 5.0f)},
        {"closed loop of NaN", changedFloat(start, NAN)},
        {"closed loop of infinite length", changedFloat(end, std::numeric_limits<float>::infinity())},
        {"body length past the stream", changed(4, 0x7FFFFFF0u)},
        {"body length past the limit", changed(4, baPATHBODYLIMIT + 1)},
        {"spline longer than the body", changed(12, uint32_t(good.size()))},
        {"spline of 3 points", changed(8 + 8 + 32, 3)},
        {"no spline in the body", [&] {
             Bytes b = good;
             // With its type changed, the spline chunk is skipped like any other, and the search
             // goes on into the key data without finding one.
             BaChunkSetU32(b.data(), 8, baCHUNKMARK);
             return b;
         }()},
    };
    // Cuts the chunk at each length from 4 up, so the data runs out once inside each field. The
    // first 4 bytes are the type, which must be whole for the chunk to be found.
    for (size_t cut = 4; cut < good.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + long(cut))});
    // A body that says it is shorter than what it holds.
    cases.push_back({"short body length", changed(4, uint32_t(good.size() - 8 - 4))});

    for (const Case& c : cases) {
        // Starts at the value that would fail, so the check depends on readPath setting it.
        int result = 1;
        BaPath* back = readPath(c.bytes, &result);
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(back, nullptr) << c.what;
        // Does nothing for the null expected here. A path accepted by mistake is freed, so it does
        // not show up as a leak as well.
        BaPathDestroy(back);
    }
}

TEST_F(PathTest, OpenPathKeepsItsUnsetLoop) {
    // An open path's start and end are not a loop: the values of a new path
    // are written and read as they are.
    BaPath* p = path(spline(baSPLINEOPEN), threeKeys());
    // The loop length is -2.0e7, which would be refused over a closed spline. The reader checks
    // the loop only for closed ones.
    BaPath* back = readPath(pathChunk(p));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->startTime, 1.0e7f);
    EXPECT_EQ(back->endTime, -1.0e7f);
    BaPathDestroy(back);
}

TEST_F(PathTest, PathReaderThatRunsOutOfMemoryKeepsNothing) {
    BaPath* p = path(spline(baSPLINEOPEN, 12), threeKeys(), 2);
    const Bytes good = pathChunk(p);
    // Point buffer, spline, then the path's seven blocks.
    for (int budget = 0; budget < 9; ++budget) {
        // Opened, and its type read, before counting starts, so the stream's own memory is neither
        // limited nor counted.
        BaStream* s = reader(good);
        uint32_t type = 0;
        // The read handler expects the stream to stand at the chunk's length, so the type is taken
        // off by hand.
        ASSERT_EQ(BaChunkReadType(s, &type), 1);
        startCounting(budget);
        BaPath* back = nullptr;
        EXPECT_EQ(BaChunkRead(s, baCHUNKPATH, &back, 0), 0) << "budget " << budget;
        // A failed read must leave null, even when it fails after the path was made.
        EXPECT_EQ(back, nullptr);
        EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0) << "budget " << budget;
        stopCounting();
        BaStreamClose(s, nullptr);
    }
}

TEST_F(PathTest, PathsThatCannotBeWrittenAreRefused) {
    BaSpline* s = spline(baSPLINEOPEN);
    BaPath* p = path(s, threeKeys(), 1);
    // Kept aside and put back after the check, so that the fixture can still free the channel.
    float* channel = p->channels[0];
    p->channels[0] = nullptr;
    EXPECT_EQ(BaChunkGetSize(baCHUNKPATH, p, 0), 0u) << "a missing channel";
    p->channels[0] = channel;
    // The spline is likewise only borrowed from the path for these checks. The size must be 0 and
    // the write refused, since both go through the same calculation.
    BaSpline* spline = p->spline;
    p->spline = nullptr;
    EXPECT_EQ(BaChunkGetSize(baCHUNKPATH, p, 0), 0u) << "no spline";
    int result = 1;
    written([&](BaStream* st) { return BaChunkWrite(st, baCHUNKPATH, p, 0); }, &result);
    EXPECT_EQ(result, 0);
    p->spline = spline;
    // A body the readers would refuse as too long is not written.
    const uint32_t keys = p->keyCount;
    // With one channel a key takes 28 bytes, so this many keys need 1.75 times the limit. The size
    // comes from the counts alone, so the arrays are never read past their three keys.
    p->keyCount = baPATHBODYLIMIT / 16;
    EXPECT_EQ(BaChunkGetSize(baCHUNKPATH, p, 0), 0u) << "too long";
    p->keyCount = keys;
    // With the fields restored the path can be written again, so the refusals came from the
    // changes and not from the path itself.
    EXPECT_GT(BaChunkGetSize(baCHUNKPATH, p, 0), 0u);
}

TEST_F(PathTest, PathHandlersComeAndGoWithOpenAndClose) {
    BaPath* p = path(spline(baSPLINEOPEN), threeKeys());
    EXPECT_GT(BaChunkGetSize(baCHUNKPATH, p, 0), 0u);
    // Closing takes all three handlers away. The size of a path that could be written a moment ago
    // is then 0, and a good chunk is no longer read.
    EXPECT_EQ(BaPathClose(), 1);
    EXPECT_EQ(BaChunkGetSize(baCHUNKPATH, p, 0), 0u);
    EXPECT_EQ(readPath(pathChunk(p)), nullptr);
    // Opening again must bring the handlers back, which reading the same kind of chunk confirms.
    ASSERT_EQ(BaPathOpen(), 1);
    BaPath* back = readPath(pathChunk(p));
    EXPECT_NE(back, nullptr);
    BaPathDestroy(back);
}

}  // namespace
