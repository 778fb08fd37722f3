// Engine maths: vectors, 4x3 matrices with change flags, table-driven
// square roots and powers, degree trigonometry and the global generator.
#pragma once

#include <cstdint>

struct BaVector {
    float x, y, z;
};

// Row vectors: p' = p.x * right + p.y * up + p.z * at + pos.
// a x b means apply a, then b.
struct BaMatrix {
    BaVector right;
    BaVector up;
    BaVector at;
    BaVector pos;
    uint8_t identity;  // 1 while known to be the identity
    uint8_t changed;   // 1 when changed since its user last looked
    uint8_t type;      // tag given at creation; frames use 3
    uint8_t flag4;     // 0 for a new matrix; frame world matrices start at 255
};
static_assert(sizeof(BaMatrix) == 52, "BaMatrix is 52 bytes");

enum BaCombine {
    baCOMBINEREPLACE = 0,
    baCOMBINEPRECONCAT = 1,
    baCOMBINEPOSTCONCAT = 2,
};

// Module steps, run by engine start and stop.
int _baMathsOpen();
void _baMathsClose();
int _baMatrixOpen();
void _baMatrixClose();

// Rounds down (toward negative infinity). NaN gives 0; values beyond the
// 32-bit range saturate at INT32_MIN / INT32_MAX.
int32_t BaFloatToInt(float value);

float BaSqrt(const float* value);
float BaSinDegrees(float angle);
float BaCosDegrees(float angle);
float BaLog2(float x);
float BaExp2(float x);
float BaPowFast(float x, float y);

float BaVectorLength(const BaVector* v);
BaVector* BaVectorNormalise(BaVector* out, const BaVector* in);
float BaVectorNormaliseLength(BaVector* out, const BaVector* in);

BaMatrix* BaMatrixCreate(uint8_t type);
int BaMatrixDestroy(BaMatrix* matrix);
void BaMatrixSetIdentity(BaMatrix* matrix);
BaVector* BaMatrixTransformPoint(BaVector* point, const BaMatrix* matrix);
BaVector* BaMatrixTransformVector(BaVector* vector, const BaMatrix* matrix);
BaMatrix* BaMatrixMultiply(BaMatrix* out, const BaMatrix* a, const BaMatrix* b);
BaMatrix* BaMatrixInvert(BaMatrix* out, const BaMatrix* in);
BaMatrix* BaMatrixOrthoNormalise(BaMatrix* out, const BaMatrix* in);
BaMatrix* BaMatrixRotate(BaMatrix* matrix, const BaVector* axis, float angle, int combine);
BaMatrix* BaMatrixRotateCosSin(BaMatrix* matrix, const BaVector* unitAxis, float oneMinusCos,
                               float sin, int combine);
BaMatrix* BaMatrixScale(BaMatrix* matrix, const BaVector* scale, int combine);
BaMatrix* BaMatrixTranslate(BaMatrix* matrix, const BaVector* translation, int combine);

uint32_t BaRandomNext();
void BaRandomReset();
