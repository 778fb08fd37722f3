/*
 * Exercises the scalar, trigonometry, vector, matrix and random routines against values worked out
 * by hand or by the standard library. Most cases run inside one fixture, which opens the memory
 * table, then the maths and matrix modules, and closes the two modules in reverse. Tests without
 * it either run with no module open or drive opening and closing themselves. Tolerances follow the
 * precision of the lookup tables; a tolerance of 0 or a bit comparison marks results that must be
 * exact. Several tests pass the same object as input and output, because in-place use is part of
 * what callers may rely on.
 */
#include "engine/maths/maths.h"

#include "engine/memory/memory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Opens and closes the modules around each test that uses it, so no pool or table carries over
// from one test to the next.
struct MathsEnv : ::testing::Test {
    void SetUp() override {
        // This fills only the empty entries of the allocation table, so repeating it before later
        // tests leaves the installed functions as they are.
        _baMemoryOpen();
        // A failed assertion here makes gtest skip the test body but still run TearDown, so the
        // close functions can be called after an open that failed.
        ASSERT_EQ(_baMathsOpen(), 1);
        ASSERT_EQ(_baMatrixOpen(), 1);
    }
    void TearDown() override {
        _baMatrixClose();
        _baMathsClose();
    }
};

using ScalarTest = MathsEnv;
using VectorTest = MathsEnv;
using MatrixTest = MathsEnv;
using RandomTest = MathsEnv;

BaMatrix makeMatrix(BaVector right, BaVector up, BaVector at, BaVector pos) {
    // The empty braces zero the four flag bytes, so a matrix built here has identity, changed and
    // type at 0 until a test sets them.
    BaMatrix m{};
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = pos;
    return m;
}

// The checks are non-fatal, so one call can report several bad components. A tolerance of 0
// demands equal values but still accepts -0 for 0; a NaN fails at any tolerance.
void expectVectorNear(const BaVector& got, const BaVector& want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Compares the twelve numbers only. The flag bytes are left out, so tests that care about them
// must check them separately.
void expectMatrixNear(const BaMatrix& got, const BaMatrix& want, float tol,
                      const std::string& what) {
    expectVectorNear(got.right, want.right, tol, (what + " right").c_str());
    expectVectorNear(got.up, want.up, tol, (what + " up").c_str());
    expectVectorNear(got.at, want.at, tol, (what + " at").c_str());
    expectVectorNear(got.pos, want.pos, tol, (what + " pos").c_str());
}

// Uses the standard square root rather than BaSqrt, so expected values don't inherit the table
// error being tested. The vector must not be zero, or the division gives NaN.
BaVector unit(BaVector v) {
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

// Takes the dot product of every pair of rows, which covers length and perpendicularity at once
// but not handedness. A diagonal entry is a squared length, so a length error of e shows up as
// about 2e: a tolerance of 3e-3 admits rows about 1.5e-3 off unit length.
void expectOrthonormal(const BaMatrix& m, float tol) {
    const BaVector* rows[3] = {&m.right, &m.up, &m.at};
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            float d = rows[a]->x * rows[b]->x + rows[a]->y * rows[b]->y + rows[a]->z * rows[b]->z;
            EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, tol) << "rows " << a << "," << b;
        }
    }
}

// ---------------------------------------------------------------- scalars

TEST(FloatToInt, RoundsDownAndSaturates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Negative fractions separate rounding down from a plain cast: -2.5 must give -3 where a cast
    // gives -2. INT32_MAX has no exact float, the nearest being 2^31 itself, so 2147483648.0f must
    // already saturate while 2147483520.0f, 128 lower, still converts exactly.
    struct Case {
        float in;
        int32_t want;
    } cases[] = {
        {2.5f, 2},
        {-2.5f, -3},
        {0.99999994f, 0},
        {-0.5f, -1},
        {-0.0f, 0},
        {0.0f, 0},
        {7.0f, 7},
        {-7.0f, -7},
        {16777216.0f, 16777216},
        {2147483520.0f, 2147483520}, // largest float below 2^31
        {-2147483648.0f, INT32_MIN},
        {3e9f, INT32_MAX},
        {-3e9f, INT32_MIN},
        {2147483648.0f, INT32_MAX},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {nan, 0},
        {-nan, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BaFloatToInt(c.in), c.want) << "input " << c.in;
}

TEST_F(ScalarTest, SqrtExactPoints) {
    // Inputs whose mantissa falls on a table step, so the root has to be the correctly rounded
    // one. The sign is ignored: -4 gives 2, and -0 gives +0.
    struct Case {
        float in;
        float want;
    } cases[] = {
        {0.0f, 0.0f},
        {-0.0f, 0.0f},
        {1.0f, 1.0f},
        {4.0f, 2.0f},
        {0.25f, 0.5f},
        {16.0f, 4.0f},
        {1048576.0f, 1024.0f},
        {-4.0f, 2.0f},
        {2.0f, std::sqrt(2.0f)},
        {8.0f, std::sqrt(8.0f)},
    };
    for (const Case& c : cases) {
        float got = BaSqrt(&c.in);
        // Comparing bits rather than values is what tells +0 from -0, which compare equal as
        // floats.
        EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(c.want)) << "sqrt " << c.in;
    }
}

TEST_F(ScalarTest, SqrtWithinTablePrecisionAcrossTheRange) {
    // The input is rounded to the nearest step of 2^-11 in the mantissa, a
    // relative error of at most 2^-12, so the root is off by at most 2^-13
    // plus the float's own rounding.
    const double bound = std::ldexp(1.0, -13) + std::ldexp(1.0, -23);
    // Multiplying by a constant spreads the samples evenly over the exponents, about 530 for each
    // doubling, so both odd and even exponents and the whole mantissa range are visited.
    for (float x = 1e-30f; x < 1e30f; x *= 1.0013f) {
        double exact = std::sqrt(double(x));
        double err = std::fabs(BaSqrt(&x) - exact) / exact;
        ASSERT_LE(err, bound) << "sqrt " << x;
    }
    // Just below a power of four the mantissa rounds up into the next exponent.
    float below4 = std::nextafter(4.0f, 0.0f);
    EXPECT_NEAR(BaSqrt(&below4), 2.0f, 2.0f * bound);
    // The same carry from just below 2 ends on an odd exponent, where the root is sqrt(2) instead
    // of a power of two.
    float below2 = std::nextafter(2.0f, 0.0f);
    EXPECT_NEAR(BaSqrt(&below2), std::sqrt(2.0f), 2.0f * bound);
}

TEST_F(ScalarTest, PowFastWithinTablePrecision) {
    // Error sources in log2 units: the log table (half a step, times y), y
    // rounded down to 2^-18 (times log2 x), the product truncated to 2^-10
    // and the exponent table (half a step).
    const double logStep = std::log2(1.0 + 1.0 / 1024.0) / 2.0;
    for (float x = 0.001f; x < 1000.0f; x *= 1.07f) {
        // After the first value, steps of 0.37 keep y fractional over this range, so the rounding
        // of y takes part in the error.
        for (float y = -4.0f; y <= 32.0f; y += 0.37f) {
            double exact = std::pow(double(x), double(y));
            // Results near the ends of the float range are left to the next test, since there the
            // function clamps and a relative error says nothing.
            if (exact < 1e-30 || exact > 1e30)
                continue;
            double l = std::fabs(std::log2(double(x)));
            // Errors in log2 units add up in the exponent, so exp2(sum) - 1 turns them into a
            // relative error. For y near 32 and x near 1 the log table term is about 32 * 0.0007 =
            // 0.0225, which gives a bound of about 1.7 percent; for y near 0 it is about 0.1
            // percent.
            double bound = std::exp2(std::fabs(y) * logStep + l * std::ldexp(1.0, -18) +
                                     std::ldexp(1.0, -10) + std::ldexp(1.0, -11) + 1e-6) -
                           1.0;
            double err = std::fabs(BaPowFast(x, y) - exact) / exact;
            ASSERT_LE(err, bound) << x << "^" << y;
        }
    }
}

TEST_F(ScalarTest, PowFastHoldsResultsOutsideTheFloatRange) {
    // Lighting raises small cosines to high powers: the result must be
    // near 0, not a wrapped-around exponent.
    EXPECT_EQ(BaPowFast(0.01f, 30.0f), 0.0f);
    // The true result is 2^-200, far below the smallest float, so the answer is exactly 0. In the
    // other direction 2^200 is held at the largest finite float, not infinity.
    EXPECT_EQ(BaPowFast(0.5f, 200.0f), 0.0f);
    EXPECT_EQ(BaPowFast(0.0f, 2.0f), 0.0f);
    EXPECT_EQ(BaPowFast(2.0f, 200.0f), std::numeric_limits<float>::max());
    EXPECT_EQ(BaPowFast(1e-20f, -10.0f), std::numeric_limits<float>::max());
    // 2^-120 is still a normal float, so the clamp to 0 must not start this early. The tolerance
    // is a tenth of the value, because an absolute one of ordinary size would also accept 0.
    EXPECT_NEAR(BaPowFast(0.5f, 120.0f), std::ldexp(1.0f, -120), std::ldexp(1.0f, -120) * 0.1f);
}

TEST(Trigonometry, DegreesToRadians) {
    // 405 degrees is a full turn plus 45, so it checks angles beyond one turn. The tolerance is
    // needed even at 90 and 180, since pi is not exact in a float and the zeros come out slightly
    // off.
    struct Case {
        float angle, sin, cos;
    } cases[] = {{0, 0, 1},    {30, 0.5f, 0.8660254f}, {90, 1, 0},
                 {180, 0, -1}, {-90, -1, 0},           {405, 0.70710678f, 0.70710678f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(BaSinDegrees(c.angle), c.sin, 2e-6f) << c.angle;
        EXPECT_NEAR(BaCosDegrees(c.angle), c.cos, 2e-6f) << c.angle;
    }
}

TEST(ModuleOpen, FailsWhenMemoryRunsOut) {
    _baMemoryOpen();
    // Saved after _baMemoryOpen, so the copy holds working functions. It must be put back before
    // the test ends, because the table is global and later tests allocate through it.
    BaMemoryTable saved = _bagMemoryTable;
    _bagMemoryTable.Allocate = [](uint32_t) -> void* { return nullptr; };
    EXPECT_EQ(_baMathsOpen(), 0);
    EXPECT_EQ(_baMatrixOpen(), 0);
    // With no pool to take from, creation reports failure by returning null instead of touching
    // the pool.
    EXPECT_EQ(BaMatrixCreate(0), nullptr);
    _bagMemoryTable = saved;
    // Both modules are closed after their open failed, so the close functions have to cope with a
    // module that holds nothing.
    _baMathsClose();
    _baMatrixClose();
}

// ---------------------------------------------------------------- vectors

TEST_F(VectorTest, NormaliseTinyAndOrdinaryVectors) {
    const float tol = 1e-3f; // table precision
    // At or below a squared length somewhere between 9e-38 and 1.6e-37 the input counts as having
    // no direction, and the result is the x axis whatever axis the input lay on: (0, 3e-19, 0)
    // gives (1, 0, 0).
    struct Case {
        BaVector in, want;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}},
        {{1e-20f, 0, 0}, {1, 0, 0}},
        {{0, 3e-19f, 0}, {1, 0, 0}}, // squared 9e-38: not above the threshold
        {{0, 4e-19f, 0}, {0, 1, 0}}, // squared 1.6e-37: normalised
        {{0, 0, -1e-18f}, {0, 0, -1}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{-2, 2, -1}, {-2.0f / 3, 2.0f / 3, -1.0f / 3}},
    };
    for (const Case& c : cases) {
        // The starting value 9 lies outside any unit vector, so a component the function failed to
        // write would show up.
        BaVector out{9, 9, 9};
        EXPECT_EQ(BaVectorNormalise(&out, &c.in), &out);
        expectVectorNear(out, c.want, tol, "normalise");
        BaVector inPlace = c.in;
        BaVectorNormalise(&inPlace, &inPlace);
        expectVectorNear(inPlace, c.want, tol, "normalise in place");
    }
}

TEST_F(VectorTest, NormaliseLengthReturnsTheLength) {
    BaVector v{3, 0, 4};
    EXPECT_NEAR(BaVectorLength(&v), 5.0f, 5e-3f);
    // Input and output are the same vector: the returned value is the length before normalising,
    // while v itself becomes the unit vector.
    EXPECT_NEAR(BaVectorNormaliseLength(&v, &v), 5.0f, 5e-3f);
    expectVectorNear(v, {0.6f, 0, 0.8f}, 1e-3f, "unit");

    BaVector zero{0, 0, 0}, out{9, 9, 9};
    // For a zero vector the returned length is exactly 0. The direction is left open here and only
    // has to be free of NaN, so callers should test the length.
    EXPECT_EQ(BaVectorNormaliseLength(&out, &zero), 0.0f);
    EXPECT_FALSE(std::isnan(out.x) || std::isnan(out.y) || std::isnan(out.z));
}

// ---------------------------------------------------------------- matrices

TEST_F(MatrixTest, CreateGivesFlaggedIdentityFromThePool) {
    BaMatrix* made[6];
    for (int i = 0; i < 6; ++i) { // more than one block of the pool
        made[i] = BaMatrixCreate(uint8_t(3 + i));
        ASSERT_NE(made[i], nullptr);
        expectMatrixNear(*made[i], makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}), 0,
                         "new");
        EXPECT_EQ(made[i]->identity, 1);
        EXPECT_EQ(made[i]->changed, 1);
        EXPECT_EQ(made[i]->type, 3 + i);
        EXPECT_EQ(made[i]->flag4, 0);
    }
    // Translating clears the identity flag and moves pos, and changed is cleared by hand, so the
    // reset has to restore the numbers and raise both flags again.
    BaMatrix* last = made[5];
    BaVector shift{1, 2, 3};
    BaMatrixTranslate(last, &shift, baCOMBINEPOSTCONCAT);
    last->changed = 0;
    BaMatrixSetIdentity(last);
    expectMatrixNear(*last, makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}), 0, "reset");
    EXPECT_EQ(last->identity, 1);
    EXPECT_EQ(last->changed, 1);

    for (BaMatrix* m : made)
        EXPECT_EQ(BaMatrixDestroy(m), 1);
    // Destroying null counts as success, so callers need no check of their own.
    EXPECT_EQ(BaMatrixDestroy(nullptr), 1);

    // TearDown closes the module a second time after this, so closing twice must be harmless.
    _baMatrixClose();
    EXPECT_EQ(BaMatrixCreate(0), nullptr) << "no pool outside the module's span";
}

TEST_F(MatrixTest, TransformPointAndVector) {
    BaMatrix m = makeMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {10, 20, 30});
    // The rows are weighted by the coordinates: 1 * (0, 1, 0) + 2 * (-1, 0, 0) + 3 * (0, 0, 2) =
    // (-2, 1, 6). A point then adds pos to give (8, 21, 36); a vector stops before that step.
    BaVector p{1, 2, 3};
    EXPECT_EQ(BaMatrixTransformPoint(&p, &m), &p);
    expectVectorNear(p, {8, 21, 36}, 0, "point");
    BaVector v{1, 2, 3};
    BaMatrixTransformVector(&v, &m);
    expectVectorNear(v, {-2, 1, 6}, 0, "vector");
}

// The combine modes against matrices worked out by hand. M is a general
// matrix; T is: scale (2, 3, 4), translate (1, -2, 3), or a 90 degree turn
// about z (x -> y, y -> -x).
TEST_F(MatrixTest, CombineModesMatchHandComputedMatrices) {
    const BaMatrix start = makeMatrix({1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {11, 12, 13});
    const BaVector scale{2, 3, 4}, shift{1, -2, 3}, zAxis{0, 0, 1};
    enum Op { Scale, Translate, Rotate };
    // Pre applies the operation before M and so mixes or scales M's rows; post applies it after
    // and works on the columns, pos included. Scale pre turns up into 3 * (4, 5, 6) = (12, 15, 18)
    // and keeps pos, while scale post turns pos into (22, 36, 52). Translate pre moves pos by 1 *
    // right - 2 * up + 3 * at, giving (25, 28, 34). Rotate post sends a row (x, y, z) to (-y, x,
    // z).
    struct Case {
        const char* name;
        Op op;
        int combine;
        BaMatrix want;
    } cases[] = {
        {"scale replace", Scale, baCOMBINEREPLACE,
         makeMatrix({2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {0, 0, 0})},
        {"scale pre", Scale, baCOMBINEPRECONCAT,
         makeMatrix({2, 4, 6}, {12, 15, 18}, {28, 32, 40}, {11, 12, 13})},
        {"scale post", Scale, baCOMBINEPOSTCONCAT,
         makeMatrix({2, 6, 12}, {8, 15, 24}, {14, 24, 40}, {22, 36, 52})},
        {"translate replace", Translate, baCOMBINEREPLACE,
         makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, -2, 3})},
        {"translate pre", Translate, baCOMBINEPRECONCAT,
         makeMatrix({1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {25, 28, 34})},
        {"translate post", Translate, baCOMBINEPOSTCONCAT,
         makeMatrix({1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {12, 10, 16})},
        {"rotate replace", Rotate, baCOMBINEREPLACE,
         makeMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0})},
        {"rotate pre", Rotate, baCOMBINEPRECONCAT,
         makeMatrix({4, 5, 6}, {-1, -2, -3}, {7, 8, 10}, {11, 12, 13})},
        {"rotate post", Rotate, baCOMBINEPOSTCONCAT,
         makeMatrix({-2, 1, 3}, {-5, 4, 6}, {-8, 7, 10}, {-12, 11, 13})},
    };
    for (const Case& c : cases) {
        BaMatrix m = start;
        // The flags start opposite to what is expected afterwards. Identity is set although the
        // numbers are not an identity, so a routine that trusted the flag and skipped the
        // multiplication would give wrong numbers.
        m.identity = 1;
        m.changed = 0;
        m.type = 3;
        BaMatrix* r = nullptr;
        switch (c.op) {
        case Scale:
            r = BaMatrixScale(&m, &scale, c.combine);
            break;
        case Translate:
            r = BaMatrixTranslate(&m, &shift, c.combine);
            break;
        case Rotate:
            r = BaMatrixRotate(&m, &zAxis, 90.0f, c.combine);
            break;
        }
        EXPECT_EQ(r, &m);
        expectMatrixNear(m, c.want, 1e-5f, c.name);
        EXPECT_EQ(m.identity, 0) << c.name;
        EXPECT_EQ(m.changed, 1) << c.name;
        EXPECT_EQ(m.type, 3) << c.name;
    }
}

TEST_F(MatrixTest, RotationAxesAndHandedness) {
    // 90 degrees about an unnormalised z axis maps x to y and clears pos.
    BaMatrix m = makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7});
    BaVector axis{0, 0, 2};
    BaMatrixRotate(&m, &axis, 90.0f, baCOMBINEREPLACE);
    BaVector p{1, 0, 0};
    BaMatrixTransformPoint(&p, &m);
    expectVectorNear(p, {0, 1, 0}, 1e-5f, "x about z");
    expectVectorNear(m.pos, {0, 0, 0}, 0, "pos");

    // A third of a turn about (1, 1, 1) cycles the axes x -> y -> z -> x.
    BaVector diagonal{1, 1, 1};
    // m still holds the previous rotation, which the replace mode has to discard rather than build
    // on.
    BaMatrixRotate(&m, &diagonal, 120.0f, baCOMBINEREPLACE);
    expectMatrixNear(m, makeMatrix({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}), 1e-3f, "diagonal");

    // About x: y -> z.
    BaVector xAxis{1, 0, 0};
    BaMatrixRotate(&m, &xAxis, 90.0f, baCOMBINEREPLACE);
    expectMatrixNear(m, makeMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}), 1e-5f, "about x");
}

TEST_F(MatrixTest, PreTranslateMovesAlongRotatedAxes) {
    BaMatrix m = makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
    BaVector z{0, 0, 1}, t{1, 0, 0};
    BaMatrixRotate(&m, &z, 90.0f, baCOMBINEREPLACE);
    // Set after the rotation, because the replace mode clears pos.
    m.pos = {10, 20, 30};
    BaMatrix pre = m, post = m;
    // The rotation maps x to y, so a pre translation along x moves pos along y to 21. The post
    // translation is made in the outer space and moves x from 10 to 11.
    BaMatrixTranslate(&pre, &t, baCOMBINEPRECONCAT);
    BaMatrixTranslate(&post, &t, baCOMBINEPOSTCONCAT);
    expectVectorNear(pre.pos, {10, 21, 30}, 1e-5f, "pre");
    expectVectorNear(post.pos, {11, 20, 30}, 0, "post");
}

TEST_F(MatrixTest, UnknownCombineValue) {
    const BaMatrix start = makeMatrix({1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {11, 12, 13});
    // Serves in turn as scale, translation and rotation axis; 7 is outside the BaCombine values.
    BaVector v{2, 3, 4};
    for (int op = 0; op < 3; ++op) {
        BaMatrix m = start;
        m.identity = 1;
        m.changed = 0;
        if (op == 0)
            BaMatrixScale(&m, &v, 7);
        if (op == 1)
            BaMatrixTranslate(&m, &v, 7);
        if (op == 2)
            BaMatrixRotate(&m, &v, 30.0f, 7);
        expectMatrixNear(m, start, 0, "numbers kept");
        // Scale and translate still flag the change; rotate leaves the matrix alone.
        EXPECT_EQ(m.identity, op == 2 ? 1 : 0) << op;
        EXPECT_EQ(m.changed, op == 2 ? 0 : 1) << op;
    }
}

TEST_F(MatrixTest, MultiplyAppliesAThenBAndMayOverwriteA) {
    BaMatrix a = makeMatrix({1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {11, 12, 13});
    BaMatrix b = makeMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {1, 1, 1});
    a.identity = 1;
    a.changed = 0;
    a.type = 9;
    // Each row of a goes through b: (1, 2, 3) becomes (-2, 1, 6). Only pos also adds b's pos:
    // (-12, 11, 26) + (1, 1, 1) = (-11, 12, 27).
    BaMatrix want = makeMatrix({-2, 1, 6}, {-5, 4, 12}, {-8, 7, 20}, {-11, 12, 27});
    BaMatrix out{};
    BaMatrixMultiply(&out, &a, &b);
    expectMatrixNear(out, want, 0, "a x b");
    EXPECT_EQ(BaMatrixMultiply(&a, &a, &b), &a);
    expectMatrixNear(a, want, 0, "a x b into a");
    // The product leaves the output's flags as they were, even an identity flag that no longer
    // fits the numbers, so keeping them right is up to the caller.
    EXPECT_EQ(a.identity, 1) << "flags untouched";
    EXPECT_EQ(a.changed, 0);
    EXPECT_EQ(a.type, 9);
}

TEST_F(MatrixTest, RigidInverseTimesMatrixIsIdentity) {
    BaMatrix m = makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
    BaVector axis{0.3f, -1.0f, 2.0f}, shift{5, -7, 3}, axis2{1, 1, 0};
    // Only rotations and translations are combined, so the matrix stays rigid. Two different axes
    // with a shift between them give it a general orientation and a pos that the second turn has
    // also rotated.
    BaMatrixRotate(&m, &axis, 37.0f, baCOMBINEREPLACE);
    BaMatrixTranslate(&m, &shift, baCOMBINEPOSTCONCAT);
    BaMatrixRotate(&m, &axis2, -71.0f, baCOMBINEPOSTCONCAT);

    BaMatrix inv{}, product{};
    const BaMatrix identity = makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
    BaMatrixInvert(&inv, &m);
    BaMatrixMultiply(&product, &inv, &m);
    expectMatrixNear(product, identity, 2e-3f, "inverse x m");
    // Checked in both orders, since rows and pos enter the two products differently.
    BaMatrixMultiply(&product, &m, &inv);
    expectMatrixNear(product, identity, 2e-3f, "m x inverse");

    BaVector p{1, 2, 3};
    BaMatrixTransformPoint(&p, &m);
    BaMatrixTransformPoint(&p, &inv);
    expectVectorNear(p, {1, 2, 3}, 2e-3f, "round trip");
}

TEST_F(MatrixTest, OrthoNormaliseChoosesTheRowsToKeep) {
    // Ties matter here. With up skewed, up . at and at . right are both 0, and the result requires
    // keeping at and right; with at skewed, right . up and up . at tie, and right and up win. In
    // the last case right . at is 0.06 against 0.3 and 0.2, at x right gives (-0.3, 1, -0.2), and
    // crossing that with at gives (1.04, 0.3, -0.06) before scaling to unit length.
    struct Case {
        const char* name;
        BaMatrix in, want;
    } cases[] = {
        // A zero row is rebuilt from the other two.
        {"right zero", makeMatrix({0, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 2, 3}),
         makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3})},
        {"up zero", makeMatrix({4, 0, 0}, {0, 0, 0}, {0, 0, 0.5f}, {1, 2, 3}),
         makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3})},
        {"at zero", makeMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 0}, {0, 0, 0}),
         makeMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0})},
        // The most nearly perpendicular pair is kept.
        {"up skewed: keep at, right", makeMatrix({1, 0, 0}, {0.1f, 1, 0}, {0, 0, 1}, {0, 0, 0}),
         makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0})},
        {"at skewed: keep right, up", makeMatrix({1, 0, 0}, {0, 1, 0}, {0.2f, 0, 1}, {0, 0, 0}),
         makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0})},
        {"right skewed: keep up, at", makeMatrix({1, 0.3f, 0.2f}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}),
         makeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0})},
        // Right and at both lean towards up and right . at is the smallest
        // dot product: at is kept, up = at x right, then right = up x at.
        {"up rebuilt from at x right", makeMatrix({1, 0.3f, 0}, {0, 1, 0}, {0, 0.2f, 1}, {0, 0, 0}),
         makeMatrix(unit({1.04f, 0.3f, -0.06f}), unit({-0.3f, 1, -0.2f}), unit({0, 0.2f, 1}),
                    {0, 0, 0})},
    };
    for (Case& c : cases) {
        // The input claims to be an identity, so the function has to work from the numbers and
        // clear the flag in its result.
        c.in.identity = 1;
        c.in.changed = 0;
        BaMatrix out{};
        EXPECT_EQ(BaMatrixOrthoNormalise(&out, &c.in), &out);
        expectMatrixNear(out, c.want, 2e-3f, c.name);
        EXPECT_EQ(out.identity, 0) << c.name;
        EXPECT_EQ(out.changed, 1) << c.name;
        BaMatrix inPlace = c.in;
        BaMatrixOrthoNormalise(&inPlace, &inPlace);
        expectMatrixNear(inPlace, c.want, 2e-3f, std::string(c.name) + " in place");
    }
}

TEST_F(MatrixTest, OrthoNormaliseResultIsOrthonormal) {
    BaMatrix m = makeMatrix({3, 1, 0.5f}, {0.4f, 2, -0.3f}, {0.2f, 0.7f, 5}, {1, 2, 3});
    BaMatrixOrthoNormalise(&m, &m);
    expectOrthonormal(m, 3e-3f);
    expectVectorNear(m.pos, {1, 2, 3}, 0, "pos kept");

    // Degenerate input stays finite.
    BaMatrix zero = makeMatrix({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    BaMatrixOrthoNormalise(&zero, &zero);
    for (float f : {zero.right.x, zero.right.y, zero.right.z, zero.up.x, zero.up.y, zero.up.z,
                    zero.at.x, zero.at.y, zero.at.z})
        EXPECT_TRUE(std::isfinite(f));
}

// ---------------------------------------------------------------- random numbers

TEST_F(RandomTest, SequenceAfterReset) {
    // Draw n (from 1) of the sequence. The first is seed words 30 + 62, the
    // second 29 + 61; draw 32 is the first to read a word written by an
    // earlier draw, draw 64 the first after i wraps around.
    struct Draw {
        int n;
        uint32_t value;
    } table[] = {
        {1, 0xD871CBCE},  {2, 0xDFD06A45},  {3, 0xF49FE6B7},  {4, 0xA8BE7970},
        {5, 0x548FEA6D},  {31, 0x53F879B6}, {32, 0x43A8155D}, {33, 0x462169B2},
        {63, 0x95A33971}, {64, 0x1E933580}, {65, 0x53188702}, {200, 0xEA653D53},
    };
    static_assert(0x6650FF6Du + 0x7220CC61u == 0xD871CBCEu, "words 30 and 62");
    static_assert(0x7EA83606u + 0x6128343Fu == 0xDFD06A45u, "words 29 and 61");
    // The second pass begins with the generator 200 draws along, so it matches only if the reset
    // restores the seed words as well as the position.
    for (int pass = 0; pass < 2; ++pass) {
        BaRandomReset();
        int n = 0;
        for (const Draw& d : table) {
            uint32_t v = 0;
            while (n < d.n) {
                v = BaRandomNext();
                ++n;
            }
            EXPECT_EQ(v, d.value) << "draw " << d.n << " pass " << pass;
        }
    }
}

} // namespace
