// The 3D carousel: up to 40 models on a horizontal ring in a small world of
// its own, with a camera on the ring's +z side. Selecting a model turns
// the ring at constant speed until the model faces the camera; the
// selected model then steps out of the ring and spins.
//
// Carousel coordinates put the ring's centre at (0, 0, 0) of the world's
// box; every position written into a frame matrix is the carousel position
// minus the world's origin, and every position read back has the origin
// added.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"

struct BaCamera;
struct BaClump;
struct BaFrame;
struct BaRaster;
struct BaWorld;

constexpr int32_t kvCAROUSELMAXSLOTS = 40;

enum KvCarouselCommand {
    kvCAROUSELRADIUS = 1,
    kvCAROUSELSPACING = 2,
    kvCAROUSELRAISE = 3,
    kvCAROUSELSPIN = 4,
    kvCAROUSELTILT = 5,
    kvCAROUSELHEIGHT = 6,
    kvCAROUSELDISTANCE = 7,
    kvCAROUSELSELECT = 8,
    kvCAROUSELCLUMP = 9,
    kvCAROUSELFARCLIP = 10,
    kvCAROUSELSINGLE = 11,
    kvCAROUSELOFFSET = 12,
};

struct KvCarousel {
    BaWorld* world;
    BaCamera* camera;
    BaFrame* cameraFrame;
    uint32_t owned[kvCAROUSELMAXSLOTS];  // 1: the carousel read the slot's models and destroys them
    BaClump* model[kvCAROUSELMAXSLOTS];
    BaClump* alternate[kvCAROUSELMAXSLOTS];  // shown instead while selected, or null
    BaMatrix* slotMatrix[kvCAROUSELMAXSLOTS];  // place on the ring, carousel coordinates
    int32_t count;
    float turnRate;    // degrees per second; 0 at rest
    float raiseSpeed;  // world units per second
    int32_t selected;
    float radius;
    float spacing;  // arc length between neighbouring slots
    float raise;    // how far the selected model stands out of the ring
    float spin;     // degrees per second
    float tilt;     // degrees
    float cameraHeight;
    float cameraDistance;  // beyond the ring, along +z
    float cameraOffset;    // x
    uint32_t single;       // 1: only the selected slot's models are drawn
};

// A null colour raster refuses; the z-buffer raster may be null.
KvCarousel* KvCarouselCreate(BaRaster* raster, BaRaster* zRaster, float size);
int KvCarouselDestroy(KvCarousel* carousel);
// Reads a model file (and, with alternate, a second copy of it); the image
// folder defaults to the file's folder. The slot index or -1.
int32_t KvCarouselAddFile(KvCarousel* carousel, const char* fileName, int32_t withAlternate, const char* imageFolder,
                          float angle);
// The caller keeps the clumps. The slot index or -1.
int32_t KvCarouselAddClump(KvCarousel* carousel, BaClump* model, BaClump* alternate);
// Set: the value is the command's float; select takes the index in
// integer and the duration in seconds as value. 1 or 0.
int KvCarouselSet(KvCarousel* carousel, int32_t command, int32_t integer, float value);
// 1-7 write *value, 8, 9 (slot in *integer, the clump through clump) and
// 11 write *integer. 1 or 0.
int KvCarouselGet(KvCarousel* carousel, int32_t command, int32_t* integer, float* value);
// The clump of command 9 for a slot (the model or alternate in the world).
BaClump* KvCarouselGetClump(KvCarousel* carousel, int32_t slot);
// Turns, raises, spins and draws for the frame time. 1 (0 for null).
int KvCarouselRender(KvCarousel* carousel, float frameTime);
// Slot matrices and the selected model's orientation from source; refused
// (0) unless both have the same count.
int KvCarouselCopyPose(KvCarousel* destination, const KvCarousel* source);

// Transforms every geometry of the model by the translation by offset
// followed by a rotation about x by angle.
void _kvCarouselClumpTransform(BaClump* model, const BaVector* offset, float angle);
// The offset of the last centring of a read model.
BaVector _kvCarouselLastCentringOffset();
// The signed angle that brings the selected slot to the front (0 for null
// or empty).
float _kvCarouselSelectedAngle(const KvCarousel* carousel);
// The folder of a file name, up to and including its last backslash; ".\"
// when there is none.
void _kvPathFolder(const char* fileName, char* folder, uint32_t size);
