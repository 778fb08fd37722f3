/*
 * Checks the spline module through its public calls and its spln chunk handlers. Creation tests
 * compare curves and control points with a separate solution in double, built from system() and
 * inverse(). Evaluation tests compare points and directions with the given points, with equivalent
 * parameters or with a numerical derivative. Chunk tests build the bytes by hand with splnChunk()
 * and read them back through readSpline(), so the layout is checked apart from the writer. The
 * basis tables and the registered handlers are shared state: creating and evaluating need the
 * module open, so tests that close it open it again before going on.
 */
#include "engine/splines/splines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/frames/frames.h"
#include "engine/splines/testing/spline_fixture.h"

namespace {

using splinetest::Bytes;
using SplineTest = splinetest::SplineFixture;

// ---------------------------------------------------------------- making

TEST_F(SplineTest, CurvePassesThroughEveryPointForAnyCount) {
    // The counts lie on both sides of 10, where solving from all points gives way to solving from
    // ten of them: 9 and 10 must be exact, 11 is the first to use the window.
    const int32_t counts[] = {4, 5, 6, 9, 10, 11, 16, 40, 257};
    for (int32_t kind : {baSPLINEOPEN, baSPLINECLOSED}) {
        for (int32_t n : counts) {
            SCOPED_TRACE(testing::Message() << (kind == baSPLINEOPEN ? "open" : "closed") << ", " << n << " points");
            const std::vector<BaVector> points = wigglyPoints(n);
            BaSpline* s = BaSplineCreate(n, kind, points.data());
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->type, baOBJECTSPLINE);
            EXPECT_EQ(s->kind, kind);
            EXPECT_EQ(s->controlCount, n + (kind == baSPLINEOPEN ? 2 : 3));
            EXPECT_EQ(BaSplineGetNumPoints(s), n);
            EXPECT_STREQ(s->name, "");
            EXPECT_EQ(std::memcmp(s->points, points.data(), sizeof(BaVector) * size_t(n)), 0) << "points kept";

            // Open: point i at u = i / (n - 1), the last at u = 1.
            // Closed: point i at u = i / n.
            const float spacing = kind == baSPLINEOPEN ? float(n - 1) : float(n);
            // The allowed error grows with the coordinates, because float rounding is relative to
            // them. With 4 points the scale is 5 and the tolerance 1e-4; with 40 points the scale
            // is 401 and the tolerance about 0.008.
            const float scale = 1.0f + 0.25f * float(n) * float(n);  // size of the largest coordinate
            // Beyond 10 points each control point is solved from the 10
            // points around it, which passes the points a little wide: by
            // far less than the steps between them.
            float step = 0.0f;
            // The step from the last point back to the first exists only on a loop. There the
            // remainder takes i + 1 = n to point 0; on an open spline that pair is left out.
            for (int32_t i = 0; i < n; ++i)
                if (i + 1 < n || kind == baSPLINECLOSED)
                    step = std::max(step, distance(points[size_t(i)], points[size_t((i + 1) % n)]));
            // Up to 10 points nothing is added, so those curves are held to rounding error alone.
            // Above that, one hundredth of the longest step is allowed for the windowed solution.
            const float window = n > 10 ? 0.01f * step : 0.0f;
            for (int32_t i = 0; i < n; ++i) {
                const BaVector p = at(s, float(i) / spacing);
                EXPECT_LT(distance(p, points[size_t(i)]), 2e-5f * scale + window) << "point " << i;
            }
            BaSplineDestroy(s);
        }
    }
}

// The inverse of an m x m matrix, by elimination in double.
std::vector<double> inverse(std::vector<double> a, int m) {
    // Gauss-Jordan elimination on row-major matrices: r starts as the identity and receives every
    // row operation applied to a. Once a has become the identity, r is the inverse. The matrix
    // must be invertible, as no zero pivot is handled; those from system() are, since each
    // diagonal 4/6 outweighs the 2/6 beside it in its row.
    std::vector<double> r(size_t(m * m), 0.0);
    for (int i = 0; i < m; ++i) r[size_t(i * m + i)] = 1.0;
    for (int c = 0; c < m; ++c) {
        // Takes the largest entry of the column, from row c down, as pivot to keep rounding small.
        // Rows above c are finished and must not be swapped back in. If row c already holds the
        // largest, the swap changes nothing.
        int pivot = c;
        for (int i = c + 1; i < m; ++i)
            if (std::fabs(a[size_t(i * m + c)]) > std::fabs(a[size_t(pivot * m + c)])) pivot = i;
        for (int j = 0; j < m; ++j) {
            std::swap(a[size_t(c * m + j)], a[size_t(pivot * m + j)]);
            std::swap(r[size_t(c * m + j)], r[size_t(pivot * m + j)]);
        }
        // Copied before the loop, because the loop turns this very entry into 1 when j reaches c,
        // and the columns after it still have to be divided by the old value.
        const double d = a[size_t(c * m + c)];
        for (int j = 0; j < m; ++j) {
            a[size_t(c * m + j)] /= d;
            r[size_t(c * m + j)] /= d;
        }
        for (int i = 0; i < m; ++i) {
            // Kept as a copy for the same reason: at j = c the entry becomes 0 while later columns
            // still need the factor. Row c is skipped, or it would be subtracted from itself.
            const double f = a[size_t(i * m + c)];
            if (i == c || f == 0.0) continue;
            for (int j = 0; j < m; ++j) {
                a[size_t(i * m + j)] -= f * a[size_t(c * m + j)];
                r[size_t(i * m + j)] -= f * r[size_t(c * m + j)];
            }
        }
    }
    return r;
}

// The system P(i) = (C(i) + 4 C(i + 1) + C(i + 2)) / 6 of m points: open
// (C(0) = C(2), C(m + 1) = C(m - 1)) or closed (wrapping round).
std::vector<double> system(int m, bool closed) {
    // Column j stands for control point C(j + 1), so the 4/6 weight of point i falls on the
    // diagonal and its two neighbours get 1/6 each.
    std::vector<double> a(size_t(m * m), 0.0);
    for (int i = 0; i < m; ++i) {
        a[size_t(i * m + i)] += 4.0 / 6.0;
        if (closed) {
            a[size_t(i * m + (i + 1) % m)] += 1.0 / 6.0;
            a[size_t(i * m + (i + m - 1) % m)] += 1.0 / 6.0;
        } else {
            // At the ends of an open spline both neighbours are the same unknown, so the additions
            // have to accumulate: for m = 10, row 0 holds 4/6 in column 0 and 2/6 in column 1, and
            // row 9 mirrors it. The mirrored control points also make the derivative at each end,
            // half of C(i + 2) - C(i), zero.
            a[size_t(i * m + (i == 0 ? 1 : i - 1))] += 1.0 / 6.0;
            a[size_t(i * m + (i == m - 1 ? m - 2 : i + 1))] += 1.0 / 6.0;
        }
    }
    return a;
}

// Twelve points are enough to use all the window's cases: fixed at the start, sliding in the
// middle and fixed at the end. The expected control points are computed here in double and
// compared one by one, which pins down the method and not just a curve that passes near the
// points.
TEST_F(SplineTest, BeyondTenPointsEachControlPointComesFromTheTenAroundIt) {
    constexpr int n = 12;
    constexpr int m = 10;
    const std::vector<BaVector> points = wigglyPoints(n);
    auto coordinate = [&](int i, int k) { return double(k == 0 ? points[size_t(i)].x : k == 1 ? points[size_t(i)].y
                                                                                               : points[size_t(i)].z); };
    // The tolerance is relative to the size of the expected vector, with 1 added so that it
    // doesn't vanish for a control point near the origin.
    auto expectControl = [](const BaSpline* s, int c, const double* want, const char* what) {
        const BaVector got = s->control[c];
        const double tolerance = 1e-5 * (1.0 + std::fabs(want[0]) + std::fabs(want[1]) + std::fabs(want[2]));
        EXPECT_NEAR(got.x, want[0], tolerance) << what << " C" << c;
        EXPECT_NEAR(got.y, want[1], tolerance) << what << " C" << c;
        EXPECT_NEAR(got.z, want[2], tolerance) << what << " C" << c;
    };

    // Open: the first five from the first rows of the 10-point inverse over
    // the first ten points, the last five from its last rows over the last
    // ten, the others from its middle row centred on them.
    {
        const std::vector<double> solve = inverse(system(m, false), m);
        const std::vector<double> exact = inverse(system(n, false), n);
        BaSpline* s = BaSplineCreate(n, baSPLINEOPEN, points.data());
        ASSERT_NE(s, nullptr);
        double farthest = 0.0;  // from the exact solution of all twelve
        for (int i = 0; i < n; ++i) {
            // With n = 12 and m = 10, points 0 to 4 use rows 0 to 4 from point 0. Points 5 and 6
            // use row 5 from points 0 and 1, and points 7 to 11 use rows 5 to 9 from point 2. So
            // point 6 is solved from points 1 to 10, and no window leaves the list.
            const int row = i < m / 2 ? i : i >= n - m / 2 ? m - n + i : m / 2;
            const int first = i < m / 2 ? 0 : i >= n - m / 2 ? n - m : i - m / 2;
            double want[3] = {}, all[3] = {};
            for (int k = 0; k < 3; ++k) {
                for (int j = 0; j < m; ++j) want[k] += solve[size_t(row * m + j)] * coordinate(first + j, k);
                // The solution over all twelve points is worked out beside the windowed one only
                // to measure how far apart they are.
                for (int j = 0; j < n; ++j) all[k] += exact[size_t(i * n + j)] * coordinate(j, k);
                farthest = std::max(farthest, std::fabs(want[k] - all[k]));
            }
            // Control point C(i + 1) carries the 4/6 weight at point i, hence the shift by one.
            expectControl(s, i + 1, want, "open");
        }
        // Keeps the comparison meaningful: if both solutions agreed this closely, the checks above
        // could not tell a windowed solver from one that uses every point.
        EXPECT_GT(farthest, 1e-3) << "the window differs from solving all twelve";
        // The outer control points must be bit-for-bit copies, C0 of C2 and C13 of C11, not values
        // solved separately that merely come close.
        EXPECT_EQ(std::memcmp(&s->control[0], &s->control[2], sizeof(BaVector)), 0);
        EXPECT_EQ(std::memcmp(&s->control[n + 1], &s->control[n - 1], sizeof(BaVector)), 0);
        BaSplineDestroy(s);
    }

    // Closed: the first row W of the closed 10-point inverse, over the point
    // itself, the five after it and the four before it.
    {
        // One row serves every point, because on a loop each row of the inverse is the row before
        // it shifted by one. The row is also symmetric, so w[j] is the weight for j steps ahead as
        // well as j steps back.
        const std::vector<double> w = inverse(system(m, true), m);
        BaSpline* s = BaSplineCreate(n, baSPLINECLOSED, points.data());
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < n; ++i) {
            double want[3] = {};
            for (int k = 0; k < 3; ++k) {
                want[k] = w[0] * coordinate(i, k);
                // Five ahead, four behind and the point itself make ten. Offset 5 is counted once,
                // since in a ring of ten, five ahead and five behind are the same place. For i =
                // 10 this takes points 11, 0, 1, 2, 3 and 9, 8, 7, 6, leaving out 4 and 5.
                for (int j = 1; j <= 5; ++j) want[k] += w[size_t(j)] * coordinate((i + j) % n, k);
                for (int j = 1; j <= 4; ++j) want[k] += w[size_t(j)] * coordinate((i - j + n) % n, k);
            }
            expectControl(s, i + 1, want, "closed");
        }
        // The loop is closed by repeating control points: C0 is C12, C13 is C1 and C14 is C2,
        // which gives the n + 3 = 15 of a closed spline. Exact copies let the last segments join
        // the first without a seam.
        EXPECT_EQ(std::memcmp(&s->control[0], &s->control[n], sizeof(BaVector)), 0);
        EXPECT_EQ(std::memcmp(&s->control[n + 1], &s->control[1], sizeof(BaVector)), 0);
        EXPECT_EQ(std::memcmp(&s->control[n + 2], &s->control[2], sizeof(BaVector)), 0);
        BaSplineDestroy(s);
    }
}

TEST_F(SplineTest, ClosedCurveThroughCirclePointsStaysOnTheCircle) {
    // Between the points the curve is a smooth loop, not a polygon: through
    // 8 points of a circle it keeps within half a percent of the radius,
    // where the chords between the points fall 7.6% inside it.
    const std::vector<BaVector> points = circlePoints(8, 10.0f);
    BaSpline* s = BaSplineCreate(8, baSPLINECLOSED, points.data());
    ASSERT_NE(s, nullptr);
    // Fifty samples fall in each of the eight segments, and the last one, u = 1, also checks that
    // the loop comes back to its start.
    for (int i = 0; i <= 400; ++i) {
        const BaVector p = at(s, float(i) / 400.0f);
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 10.0f, 0.05f) << "u " << float(i) / 400.0f;
        EXPECT_FLOAT_EQ(p.y, 0.0f);
    }
    BaSplineDestroy(s);
}

TEST_F(SplineTest, CreationRefusesWhatCannotMakeASpline) {
    const std::vector<BaVector> points = wigglyPoints(5);
    EXPECT_EQ(BaSplineCreate(3, baSPLINEOPEN, points.data()), nullptr) << "3 points";
    EXPECT_EQ(BaSplineCreate(3, baSPLINECLOSED, points.data()), nullptr) << "3 points, closed";
    EXPECT_EQ(BaSplineCreate(0, baSPLINEOPEN, points.data()), nullptr);
    EXPECT_EQ(BaSplineCreate(-4, baSPLINEOPEN, points.data()), nullptr);
    // The array holds only five points, so the count has to be refused before any point is read.
    EXPECT_EQ(BaSplineCreate(baSPLINEMAXPOINTS + 1, baSPLINEOPEN, points.data()), nullptr);
    EXPECT_EQ(BaSplineCreate(4, 0, points.data()), nullptr) << "kind 0";
    EXPECT_EQ(BaSplineCreate(4, 3, points.data()), nullptr) << "kind 3";
    EXPECT_EQ(BaSplineCreate(4, baSPLINEOPEN, nullptr), nullptr) << "no points";

    // Without the basis tables a spline could not be evaluated, so creation is refused even though
    // these arguments are good; the same arguments succeed once the module is open again.
    BaSplineClose();
    EXPECT_EQ(BaSplineCreate(4, baSPLINEOPEN, points.data()), nullptr) << "module closed";
    ASSERT_EQ(BaSplineOpen(), 1);
    BaSpline* s = BaSplineCreate(4, baSPLINEOPEN, points.data());
    EXPECT_NE(s, nullptr) << "open again";
    BaSplineDestroy(s);
}

TEST_F(SplineTest, CreationThatRunsOutOfMemoryKeepsNothing) {
    const std::vector<BaVector> points = wigglyPoints(12);
    // The spline block.
    for (int budget : {0}) {
        startCounting(budget);
        EXPECT_EQ(BaSplineCreate(12, baSPLINECLOSED, points.data()), nullptr) << "budget " << budget;
        EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0) << "budget " << budget;
        stopCounting();
    }
}

// The module is closed first so that opening really has to allocate its tables. After the failure
// neither half of the module may remain: creation shows that there are no tables, the size query
// that there are no handlers.
TEST_F(SplineTest, OpenThatRunsOutOfMemoryKeepsNothing) {
    BaSplineClose();
    startCounting(0);
    EXPECT_EQ(BaSplineOpen(), 0);
    stopCounting();
    const std::vector<BaVector> points = wigglyPoints(4);
    EXPECT_EQ(BaSplineCreate(4, baSPLINEOPEN, points.data()), nullptr) << "no tables";
    // A spline the size handler would measure, were it registered.
    BaSpline fake{};
    // Six control points on an open spline mean 6 - 2 = 4 points. The struct lives on the stack
    // and is only measured, so it must not go to BaSplineDestroy.
    fake.kind = baSPLINEOPEN;
    fake.controlCount = 6;
    fake.points = const_cast<BaVector*>(points.data());
    EXPECT_EQ(BaChunkGetSize(baCHUNKSPLINE, &fake, 0), 0u) << "no handlers";
    ASSERT_EQ(BaSplineOpen(), 1);
    // 8 bytes of chunk header, the 40-byte record and 4 points of 12 bytes: 96. The same query
    // gave 0 while no handler was registered.
    EXPECT_EQ(BaChunkGetSize(baCHUNKSPLINE, &fake, 0), 8u + 40u + 48u);
    BaSplineClose();
    ASSERT_EQ(BaSplineOpen(), 1);
}

TEST_F(SplineTest, PointCountOfOtherKindsIsZero) {
    const std::vector<BaVector> points = wigglyPoints(6);
    BaSpline* s = BaSplineCreate(6, baSPLINECLOSED, points.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(BaSplineGetNumPoints(s), 6);
    // BaSplineCreate refuses such a kind, so the field is overwritten afterwards. The number of
    // points follows from controlCount only when the kind is known, as open subtracts 2 and closed
    // 3.
    s->kind = 7;
    EXPECT_EQ(BaSplineGetNumPoints(s), 0);
    BaVector p;
    EXPECT_EQ(BaSplineEvaluate(s, baSPLINELINEAR, 0.5f, &p, nullptr), nullptr) << "a spline of no kind";
    BaSplineDestroy(s);
    EXPECT_EQ(BaSplineGetNumPoints(nullptr), 0);
    EXPECT_EQ(BaSplineDestroy(nullptr), 0);
}

// ---------------------------------------------------------------- evaluation

TEST_F(SplineTest, ParametersOutsideTheRangeMirrorAndRepeat) {
    const std::vector<BaVector> points = wigglyPoints(7);
    BaSpline* open = BaSplineCreate(7, baSPLINEOPEN, points.data());
    BaSpline* closed = BaSplineCreate(7, baSPLINECLOSED, points.data());
    ASSERT_NE(open, nullptr);
    ASSERT_NE(closed, nullptr);
    // Each row pairs a parameter with the one in range that must give the same point. Open at -1.5
    // becomes 1.5 and then its fraction 0.5. The closed row at -0.4 expects 0.4, not 0.6, so
    // negative parameters are mirrored on a loop too. The comparison allows a small distance
    // because the fraction of a float such as 3.6 isn't exactly 0.6.
    const struct {
        BaSpline* spline;
        float u;
        float same;
    } cases[] = {
        {open, -0.3f, 0.3f},   {open, 1.3f, 0.3f},     {open, 2.75f, 0.75f}, {open, -1.5f, 0.5f},
        {closed, 1.25f, 0.25f}, {closed, 3.6f, 0.6f},  {closed, 1.0f, 0.0f}, {closed, -0.4f, 0.4f},
        {closed, 2.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const BaVector p = at(c.spline, c.u);
        const BaVector q = at(c.spline, c.same);
        EXPECT_LT(distance(p, q), 1e-3f) << (c.spline == open ? "open" : "closed") << " u " << c.u;
    }
    // An open spline ends at its last point (u = 1 is not wrapped).
    EXPECT_LT(distance(at(open, 1.0f), points[6]), 1e-3f);
    EXPECT_LT(distance(at(closed, 1.0f), points[0]), 1e-3f);
    BaSplineDestroy(open);
    BaSplineDestroy(closed);
}

TEST_F(SplineTest, EasedModeSlowsBothEnds) {
    const std::vector<BaVector> points = wigglyPoints(5);
    BaSpline* s = BaSplineCreate(5, baSPLINEOPEN, points.data());
    ASSERT_NE(s, nullptr);
    // The second column is the eased value worked out by hand: 0.25 gives 2 * 0.0625 = 0.125, and
    // 0.9 gives 1 - 2 * 0.01 = 0.98. Both halves meet at 0.5.
    const struct {
        float u;
        float linear;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 0.125f}, {0.5f, 0.5f}, {0.75f, 0.875f}, {1.0f, 1.0f}, {0.1f, 0.02f}, {0.9f, 0.98f}};
    for (const auto& c : cases) {
        // Directions must match as well: easing changes the speed along the curve, not the
        // tangent. The direction therefore belongs to the mapped parameter.
        BaVector easedDirection, linearDirection;
        const BaVector eased = at(s, c.u, baSPLINEEASED, &easedDirection);
        const BaVector linear = at(s, c.linear, baSPLINELINEAR, &linearDirection);
        EXPECT_LT(distance(eased, linear), 1e-4f) << "u " << c.u;
        EXPECT_LT(distance(easedDirection, linearDirection), 1e-4f) << "u " << c.u;
    }
    BaVector p;
    EXPECT_EQ(BaSplineEvaluate(s, 12, 0.5f, &p, nullptr), nullptr) << "mode 12";
    EXPECT_EQ(BaSplineEvaluate(s, 0, 0.5f, &p, nullptr), nullptr) << "mode 0";
    EXPECT_EQ(BaSplineEvaluate(nullptr, baSPLINELINEAR, 0.5f, &p, nullptr), nullptr);
    EXPECT_EQ(BaSplineEvaluate(s, baSPLINELINEAR, 0.5f, nullptr, nullptr), nullptr);
    BaSplineDestroy(s);
}

TEST_F(SplineTest, DirectionIsTheUnitDerivative) {
    for (int32_t kind : {baSPLINEOPEN, baSPLINECLOSED}) {
        const std::vector<BaVector> points = wigglyPoints(9);
        BaSpline* s = BaSplineCreate(9, kind, points.data());
        ASSERT_NE(s, nullptr);
        for (float u : {0.02f, 0.13f, 0.3f, 0.5f, 0.61f, 0.875f, 0.97f}) {
            BaVector direction;
            at(s, u, baSPLINELINEAR, &direction);
            // A central difference over 0.002 stands in for the derivative. The sampled parameters
            // keep at least this distance from 0 and 1, so neither neighbour is mirrored or
            // wrapped, which would bend the difference.
            const float h = 1e-3f;
            const BaVector a = at(s, u - h), b = at(s, u + h);
            BaVector d{b.x - a.x, b.y - a.y, b.z - a.z};
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            ASSERT_GT(length, 0.0f);
            d = {d.x / length, d.y / length, d.z / length};
            EXPECT_LT(distance(direction, d), 5e-3f) << (kind == baSPLINEOPEN ? "open" : "closed") << " u " << u;
            EXPECT_NEAR(distance(direction, {0, 0, 0}), 1.0f, 2e-3f);
        }
        BaSplineDestroy(s);
    }
}

TEST_F(SplineTest, StandingStillPointsUpwards) {
    // Every point at the origin: no derivative anywhere.
    const std::vector<BaVector> points(5, BaVector{0.0f, 0.0f, 0.0f});
    // At the origin each product of a weight and a control point is exactly zero, so the
    // derivative is too. At another shared position it would depend on the weights cancelling to
    // the last bit, and the exact comparisons below could fail.
    BaSpline* s = BaSplineCreate(5, baSPLINEOPEN, points.data());
    ASSERT_NE(s, nullptr);
    BaVector direction;
    const BaVector p = at(s, 0.4f, baSPLINELINEAR, &direction);
    EXPECT_LT(distance(p, points[0]), 1e-5f);
    EXPECT_EQ(direction.x, 0.0f);
    EXPECT_EQ(direction.y, 1.0f);
    EXPECT_EQ(direction.z, 0.0f);
    BaSplineDestroy(s);
}

TEST_F(SplineTest, ExtremeParametersStayInsideTheSpline) {
    const std::vector<BaVector> points = wigglyPoints(6);
    const float justBelowOne = std::nextafter(1.0f, 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    for (int32_t kind : {baSPLINEOPEN, baSPLINECLOSED}) {
        BaSpline* s = BaSplineCreate(6, kind, points.data());
        ASSERT_NE(s, nullptr);
        // Each value strains a different step. The float just below 1 eases to exactly 1, as 2(1 -
        // u)^2 is lost in rounding, and must not lead past the last segment. 3.0e9 doesn't fit an
        // int32_t, 1.0e30 not even 64 bits, and infinity has no fraction. 8388607.5 is the largest
        // float that still has a fractional part.
        for (float u : {justBelowOne, -justBelowOne, 3.0e9f, -3.0e9f, 1.0e30f, inf, -inf, 8388607.5f}) {
            BaVector direction;
            const BaVector p = at(s, u, baSPLINEEASED, &direction);
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "u " << u;
        }
        // Whole numbers far out land on the start (closed) or the start of
        // the repeat (open).
        EXPECT_LT(distance(at(s, 1.0e30f), points[0]), 1e-3f);
        // NaN gives NaN, but reads nothing outside the spline.
        BaVector p;
        EXPECT_EQ(BaSplineEvaluate(s, baSPLINELINEAR, NAN, &p, nullptr), &p);
        BaSplineDestroy(s);
    }
    // Just below 1 an open spline must be at its last point; a wrap would send it to the first.
    BaSpline* open = BaSplineCreate(6, baSPLINEOPEN, points.data());
    EXPECT_LT(distance(at(open, justBelowOne), points[5]), 1e-3f);
    BaSplineDestroy(open);
}

// ---------------------------------------------------------------- spln chunks

// A spln chunk in file form, built byte by byte.
Bytes splnChunk(const char* name, uint32_t count, uint32_t kind, const std::vector<BaVector>& points,
                uint32_t extra = 0) {
    // Offsets in the chunk: type at 0, body length at 4, name at 8, count at 40, kind at 44,
    // points from 48. The length leaves out the 8 header bytes but includes the extra ones. Count
    // and kind are written as given, whatever the number of points, so that contradictory chunks
    // can be built.
    Bytes b(8 + 40 + 12 * points.size() + extra, 0);
    BaChunkSetU32(b.data(), 0, baCHUNKSPLINE);
    BaChunkSetU32(b.data(), 4, uint32_t(b.size() - 8));
    // Copies at most 32 characters and no terminator. The rest of the field stays zero from the
    // fill, which the byte-by-byte comparison with written chunks relies on.
    std::memcpy(b.data() + 8, name, strnlen(name, 32));
    BaChunkSetU32(b.data(), 40, count);
    BaChunkSetU32(b.data(), 44, kind);
    for (size_t i = 0; i < points.size(); ++i) {
        BaChunkSetFloat(b.data(), uint32_t(48 + 12 * i), points[i].x);
        BaChunkSetFloat(b.data(), uint32_t(52 + 12 * i), points[i].y);
        BaChunkSetFloat(b.data(), uint32_t(56 + 12 * i), points[i].z);
    }
    return b;
}

// Finds the first spln chunk and reads it through the registered handler, as a caller of the
// module would. The result is 0 both when no chunk is found and when the reader refuses it; left
// gets the unread bytes and is taken before the stream is closed. A spline returned belongs to the
// caller.
BaSpline* readSpline(const Bytes& bytes, int* result = nullptr, uint32_t* left = nullptr) {
    BaStream* s = SplineTest::reader(bytes);
    EXPECT_NE(s, nullptr);
    BaSpline* spline = reinterpret_cast<BaSpline*>(uintptr_t(1));  // must be overwritten
    int r = BaChunkFind(s, baCHUNKSPLINE) ? BaChunkRead(s, baCHUNKSPLINE, &spline, 0) : 0;
    if (result) *result = r;
    if (left) *left = s->size - s->position;
    BaStreamClose(s, nullptr);
    // When the chunk isn't found the reader never runs and the marker is still there. It becomes
    // null so that callers can compare the result or pass it to BaSplineDestroy.
    if (spline == reinterpret_cast<BaSpline*>(uintptr_t(1))) spline = nullptr;
    return spline;
}

TEST_F(SplineTest, SplnChunkRoundTripsFieldByField) {
    for (int32_t kind : {baSPLINEOPEN, baSPLINECLOSED}) {
        const std::vector<BaVector> points = wigglyPoints(6);
        BaSpline* s = BaSplineCreate(6, kind, points.data());
        ASSERT_NE(s, nullptr);
        std::strcpy(s->name, "gull");
        EXPECT_EQ(BaChunkGetSize(baCHUNKSPLINE, s, 0), 8u + 40u + 12u * 6u);
        int result = 0;
        const Bytes b = written([&](BaStream* st) { return BaChunkWrite(st, baCHUNKSPLINE, s, 0); }, &result);
        ASSERT_EQ(result, 1);
        EXPECT_EQ(b, splnChunk("gull", 6, uint32_t(kind), points)) << "layout";

        BaSpline* back = readSpline(b, &result);
        ASSERT_EQ(result, 1);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->type, baOBJECTSPLINE);
        EXPECT_EQ(back->kind, kind);
        EXPECT_STREQ(back->name, "gull");
        EXPECT_EQ(BaSplineGetNumPoints(back), 6);
        // Exact equality is right here: the points come back bit for bit, and the same solver run
        // on the same points gives the same control points.
        for (float u : {0.0f, 0.3f, 0.77f}) EXPECT_EQ(distance(at(back, u), at(s, u)), 0.0f) << "u " << u;
        BaSplineDestroy(back);
        BaSplineDestroy(s);
    }
}

TEST_F(SplineTest, NameOfThirtyTwoCharactersIsKeptTerminated) {
    const char full[] = "abcdefghijklmnopqrstuvwxyz012345";  // 32 characters
    // The name fills its field completely, so the file holds no terminator and the reader must
    // supply one in the 33rd byte of BaSpline::name.
    Bytes b = splnChunk(full, 4, baSPLINEOPEN, wigglyPoints(4));
    BaSpline* s = readSpline(b);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, full);
    // Written back in its 32 bytes, no terminator.
    const Bytes again = written([&](BaStream* st) { return BaChunkWrite(st, baCHUNKSPLINE, s, 0); });
    EXPECT_EQ(again, b);
    BaSplineDestroy(s);
}

TEST_F(SplineTest, SurplusBodyBytesAreSkipped) {
    Bytes b = splnChunk("x", 4, baSPLINECLOSED, wigglyPoints(4), 12);
    // Added after the length word was set, so it lies outside the chunk. The body is 40 + 48 + 12
    // = 100 bytes, of which the points and record need 88; the reader must skip the other 12 and
    // stop before this byte.
    b.push_back(0xAB);  // the next byte after the chunk
    int result = 0;
    uint32_t left = 0;
    BaSpline* s = readSpline(b, &result, &left);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(left, 1u) << "read exactly its body";
    BaSplineDestroy(s);
}

TEST_F(SplineTest, BadSplnBodiesAreRefused) {
    const std::vector<BaVector> four = wigglyPoints(4);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Five points need a body of 40 + 60 = 100 bytes where only 88 are there. The count 0xFFFFFFFF
    // is -1 as an int32_t, and multiplied by 12 it overflows 32 bits, so the count has to be
    // checked before a size is computed from it.
    std::vector<Case> cases = {
        {"3 points", splnChunk("", 3, baSPLINEOPEN, wigglyPoints(3))},
        {"0 points", splnChunk("", 0, baSPLINEOPEN, {})},
        {"kind 0", splnChunk("", 4, 0, four)},
        {"kind 3", splnChunk("", 4, 3, four)},
        {"more points than the body", splnChunk("", 5, baSPLINEOPEN, four)},
        {"absurd count", splnChunk("", 0xFFFFFFFFu, baSPLINEOPEN, four)},
        {"count past the limit", splnChunk("", uint32_t(baSPLINEMAXPOINTS) + 1, baSPLINEOPEN, four)},
    };
    // A length word that the stream cannot hold, and one too short for the
    // record.
    Bytes longer = splnChunk("", 4, baSPLINEOPEN, four);
    BaChunkSetU32(longer.data(), 4, 0x7FFFFFF0u);
    cases.push_back({"length past the stream", longer});
    Bytes shorter = splnChunk("", 4, baSPLINEOPEN, four);
    // One byte less than the 40-byte record.
    BaChunkSetU32(shorter.data(), 4, 39);
    cases.push_back({"length below the record", shorter});
    // Every cut of a good chunk.
    const Bytes good = splnChunk("cut", 4, baSPLINEOPEN, four);
    // The good chunk has 96 bytes, so the cuts run from the bare type word to one byte short of
    // the whole.
    for (size_t cut = 4; cut < good.size(); ++cut) cases.push_back({"cut", Bytes(good.begin(), good.begin() + long(cut))});

    for (const Case& c : cases) {
        int result = 1;
        BaSpline* s = readSpline(c.bytes, &result);
        EXPECT_EQ(result, 0) << c.what << " (" << c.bytes.size() << " bytes)";
        EXPECT_EQ(s, nullptr) << c.what;
        // Does nothing for the expected null, and frees the spline if a bad body was accepted
        // after all.
        BaSplineDestroy(s);
    }
}

TEST_F(SplineTest, SplnReaderReleasesItsBufferOnEveryPath) {
    const Bytes good = splnChunk("", 12, baSPLINEOPEN, wigglyPoints(12));
    // Point buffer, spline block: each failure in turn.
    for (int budget = 0; budget < 2; ++budget) {
        // The stream is opened and the type word consumed before counting starts, so the blocks
        // held afterwards can only be the reader's own.
        BaStream* s = reader(good);
        uint32_t type = 0;
        ASSERT_EQ(BaChunkReadType(s, &type), 1);
        startCounting(budget);
        BaSpline* spline = nullptr;
        EXPECT_EQ(BaChunkRead(s, baCHUNKSPLINE, &spline, 0), 0) << "budget " << budget;
        EXPECT_EQ(spline, nullptr);
        EXPECT_EQ(kvtest::CountedMemory::blocksHeld, 0) << "budget " << budget;
        stopCounting();
        BaStreamClose(s, nullptr);
    }
}

TEST_F(SplineTest, HandlersLeaveOtherTypesAlone) {
    const Bytes good = splnChunk("", 4, baSPLINEOPEN, wigglyPoints(4));
    BaStream* s = reader(good);
    // A marker address that is never dereferenced; it only shows whether a handler wrote to the
    // object.
    BaSpline* untouched = reinterpret_cast<BaSpline*>(uintptr_t(8));
    EXPECT_EQ(_baSplineChunkRead(s, baCHUNKSTRING, &untouched, 0), 0);
    EXPECT_EQ(_baPathChunkRead(s, baCHUNKSPLINE, &untouched, 0), 0);
    EXPECT_EQ(s->position, 0u);
    EXPECT_EQ(untouched, reinterpret_cast<BaSpline*>(uintptr_t(8)));
    BaStreamClose(s, nullptr);
    uint32_t size = 77;
    EXPECT_EQ(_baSplineChunkSize(&size, baCHUNKPATH, nullptr, 0), 0);
    EXPECT_EQ(_baPathChunkSize(&size, baCHUNKSPLINE, nullptr, 0), 0);
    EXPECT_EQ(size, 77u);
    // The stream and the object are both null, so the handler must compare the type before it uses
    // either.
    EXPECT_EQ(_baSplineChunkWrite(nullptr, baCHUNKPATH, nullptr, 0), 0);
    EXPECT_EQ(BaChunkGetSize(baCHUNKSPLINE, nullptr, 0), 0u) << "no spline";
}

}  // namespace
