// Rider descriptions and their animation sequences: one ZrRiderDesc per
// archive of the type folder "riders", holding the rider's texture name,
// its 24 animation sequences with their speeds and its menu data.
//
// The rider models are shared by all riders: one set of five level models
// per gender, read from the data root's "common\" folder at open (menu
// sets from "uidata\riders\"), with one collision model. Every rider
// geometry's triangles share one material; each rider only brings its
// texture, put on that material whenever a rider is drawn.
//
// A sequence is a chain of morph keys on a holder geometry of one vertex
// that every rider's keys belong to; the keys are played on the rider
// models, whose morph targets they name.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/lod/lod.h"
#include "world/descriptions/descriptions.h"
#include "world/effects/shadows.h"

struct BaAtomic;
struct BaGeometry;
struct BaInterpolator;
struct BaRaster;
struct BaTexture;
struct SnSound;
struct ZrObjBike;

// Sequence ids.
enum ZrRiderSeqId : int32_t {
    zrRIDERWAITING = 0,
    zrRIDERSTOPTOSLOW = 1,
    zrRIDERSTOPTOSLOWSYNCIN = 2,
    zrRIDERSLOWTOSTOP = 3,
    zrRIDERSLOWTOSTOPSYNCOUT = 4,
    zrRIDERSLOWMOVE = 5,
    zrRIDERFASTMOVE = 6,
    zrRIDERFASTDOWNMOVE = 7,
    zrRIDERLOOKLEFT = 8,
    zrRIDERLOOKRIGHT = 9,
    zrRIDERWIN = 10,
    zrRIDERLOSE = 11,
    zrRIDERANNOYED = 12,
    zrRIDERCRASH = 13,
    zrRIDERSLOWTOFASTSYNCIN = 14,
    zrRIDERSLOWTOFAST = 15,
    zrRIDERSLOWTOFASTSYNCOUT = 16,
    zrRIDERFASTTOSLOWSYNCIN = 17,
    zrRIDERFASTTOSLOW = 18,
    zrRIDERFASTTOSLOWSYNCOUT = 19,
    zrRIDERSYNCIN = 20,
    zrRIDERANIMATE = 21,
    zrRIDERSYNCOUT = 22,
    zrRIDERCRASHTWITCH = 23,
    zrRIDERSEQUENCES = 24,
};

// The sequence names (the keys of "riderani" and "riderspe") by id.
extern const char* const zrgRiderSeqNames[zrRIDERSEQUENCES];

constexpr int32_t zrRIDERMODELS = 5;
constexpr int32_t zrRIDERSPHERES = 5;
constexpr int32_t zrRIDERTEXTURENAMESIZE = 12;
constexpr float zrRIDERLODRANGE = 100.0f;
constexpr float zrRIDERENDKEYTIME = 1.0f;

// A sequence: N keys in row order, then the end key that holds the last
// key's end pose for one second.
struct ZrRiderSeq {
    int32_t numKeys;
    BaInterpolator* endKey;
    BaInterpolator** keys;  // numKeys, in the same block
};

// The collision spheres of a rider model, by part id.
struct ZrRiderCollision {
    BaVector centres[zrRIDERSPHERES];
    float radii[zrRIDERSPHERES];
};

struct ZrRiderModelSet {
    BaGeometry* models[zrRIDERMODELS];
    BaLod lods[zrDETAILLEVELS];  // by detail level
    ZrRiderCollision collision;  // race sets only
};

struct ZrRiderDescMenuData {
    BaRaster* logo;      // "logo.bmp"
    SnSound* nameSound;  // "name.wav", or null
    char displayName[50];  // table "rider", column "name", row 0
    char descName[zrDESCNAMESIZE];
    struct ZrRiderDesc* owner;
};

struct ZrRiderDesc {
    ZrDesc header;
    BaDatabase* database;
    ZrRiderSeq* sequences[zrRIDERSEQUENCES];  // null for a sequence without keys
    float speedFactors[zrRIDERSEQUENCES];     // 1 / "speed", 0 without a row (or for 0)
    char textureName[zrRIDERTEXTURENAMESIZE];
    BaTexture* texture;  // read by the first instance, forgotten by the purge
    ZrRiderDescMenuData menuData;
};

// ---------------------------------------------------------------- list

// In order: the key holder, the collision spheres ("common\mancol.dff"),
// the list "riders", the race model sets (male, female, the shared
// material), the menu model sets and the rider shadow grid. 0, with
// everything made freed again, when a step fails.
int ZrRiderDescOpen();
void ZrRiderDescClose();
ZrDescList* ZrRiderDescGetList();

int ZrRiderDescRead(ZrDesc* desc);
int ZrRiderDescPurge(ZrDesc* desc);
int ZrRiderDescDestroy(ZrDesc* desc);

// The shared parts while the list is open (null otherwise).
BaGeometry* _zrRiderKeyHolder();
ZrRiderModelSet* _zrRiderModelSet(int32_t female, int32_t menu);
KvShadowGrid* _zrRiderShadowGrid();

// The sequences of a database into the description (tables "riderani" and
// "riderspe"; the key holder must exist). 0, with nothing left made, when
// a table or column is missing or a key cannot be made.
int ZrRiderSeqsRead(ZrRiderDesc* desc);
void ZrRiderSeqsFree(ZrRiderDesc* desc);

// The level-of-detail records of a model set from its five models.
void ZrRiderModelLodInit(ZrRiderModelSet* set);

// ---------------------------------------------------------------- instances

// Puts a rider model of the gender (female nonzero) on the bike: its
// atomic on the bike's root frame and in its clump, its thrown-rider
// frames, its shadow. The rider's texture is read on the first instance.
// 1; 0 with nothing left for a detail level outside 0..2 or when anything
// fails.
int ZrRiderInstanceCreate(ZrObjBike* bike, ZrRiderDesc* rider, int32_t female, int32_t level);
// The same with the menu model sets.
int ZrRiderMenuInstanceCreate(ZrObjBike* bike, ZrRiderDesc* rider, int32_t female, int32_t level);
void ZrRiderInstanceDestroy(ZrObjBike* bike);

// The rider atomic's draw callback (user data: its level of detail).
int ZrRiderAtomicRender(int32_t message, BaAtomic* atomic);

// ---------------------------------------------------------------- playing

// The atomic plays the sequence from its first key; a null sequence does
// nothing.
void ZrRiderSeqStart(const ZrRiderSeq* sequence, BaAtomic* atomic);
// Moves the atomic on by the time step: 1 while the sequence runs, 0 once
// the time has run past the end of its end key (and for a null sequence).
int ZrRiderSeqStep(const ZrRiderSeq* sequence, BaAtomic* atomic, float step);
// A fixed pose: key floor(position) at time position - floor(position),
// held to the first key at 0 and the last key at 1.0.
void ZrRiderSeqSetPosition(const ZrRiderSeq* sequence, BaAtomic* atomic, float position);
// The chaining callback of playing atomics.
float _zrRiderSeqChain(BaAtomic* atomic, BaInterpolator* key, float time);

// ---------------------------------------------------------------- menu data

int ZrRiderDescMenuDataOpen(ZrRiderDesc* desc);
void ZrRiderDescMenuDataClose(ZrRiderDesc* desc);
