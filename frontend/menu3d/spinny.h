// The menus' six carousels: 0 the name-entry letters, 1 male riders,
// 2 female riders, 3 bikes, 4 tracks, 5 the chosen bike with the chosen
// rider on it. They are built from the description lists when the menu
// data is built and freed when the menus close; at most one is drawn a
// frame.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"

struct BaRaster;
struct KvCarousel;

enum {
    kvSPINNYLETTERS = 0,
    kvSPINNYMALE = 1,
    kvSPINNYFEMALE = 2,
    kvSPINNYBIKES = 3,
    kvSPINNYTRACKS = 4,
    kvSPINNYCOMBINED = 5,
    kvSPINNYCOUNT = 6,
};

// Answers non-zero when the chosen track runs in reverse.
typedef int32_t (*KvSpinnyDirectionQuery)();

// 1, or 0 after freeing everything.
int KvSpinnyCreateAll(BaRaster* raster, BaRaster* zRaster);
// Frees the carousels, their models, the rider hosts, the tracks' map
// copies and the light, and purges the track, bike and rider descriptions.
void KvSpinnyDestroyAll();
void KvSpinnyNewFrame();
// Draws carousel 0, 1 (the riders of the player's gender), 3 or 4 for this
// frame; nothing when a carousel was drawn already.
void KvSpinnyRender(int32_t index);
void KvSpinnyRenderCombined();
int KvSpinnySelect(int32_t index, int32_t slot);
void KvSpinnySetSingle(int32_t index, KvSpinnyDirectionQuery query, int32_t single);
void KvSpinnyNotify(int32_t value);

// For the screens and tests.
KvCarousel* KvSpinnyGet(int32_t index);
// The bike's centring offset and the track's spin factor by slot.
BaVector _kvSpinnyBikeOffset(int32_t slot);
float _kvSpinnyTrackSpin(int32_t slot);
// The spin the next draw of the carousel would use (degrees per second).
float _kvSpinnySpinFor(int32_t index);
// Replaces the frame clock (tests); null puts the platform's back.
void _kvSpinnySetClock(uint32_t (*clock)());
