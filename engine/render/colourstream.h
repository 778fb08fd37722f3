// Colour streams: reference-counted objects (render.h) that feed stored
// per-vertex intensities or colours into the lighting stage in place of the
// ambient fill. A stream holds its items, their count, whether it frees
// them, and a cursor of the items already consumed.
//
// Activating a stream (slot 3, so a pair material can hold it as its A)
// makes it the pipeline's current stream and puts its fill into the
// ambient-fill sub-slot. Each batch drawn after that takes the next items:
// n = the lesser of the batch's vertex count and the items left, and the
// batch's first n vertices get their light from items cursor .. cursor+n-1;
// vertices beyond n keep what they had. So one stream serves every batch of
// a material group. The cursor restarts at every Activate and SetData. The
// next material's Apply selects the sub-slots again, which ends the
// stream's effect.
//
// Items: the intensity stream has one byte per vertex (0-255 meaning 0-1);
// the RGBA stream four bytes per vertex in the order blue, green, red,
// alpha. The RGBA stream's colours are final: its Activate turns vertex
// alpha on and empties the light walk, so no light source changes them.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/render/render.h"

// Colour-stream ids (within the colour-stream family).
enum BaColourStreamId : int32_t {
    baINTERFACECOLOURSTREAM = 512,
    baINTERFACEINTENSITYSTREAM = 513,
    baINTERFACERGBASTREAM = 514,
};

struct BaColourStream {
    BaInterface object;
    void* data;
    int32_t count;   // items
    uint8_t owned;   // 1: the data is freed with the stream (BaMemoryFree)
    int32_t cursor;  // items already consumed
};

struct BaIntensityStreamMethods {
    BaApplyMethods base;  // own Release; slot 3 Activate
    // Stores the data, count and owned byte and sets the cursor to 0. Data
    // the stream owned before is freed when it is not the new data. A
    // negative count is taken as 0.
    void (*SetData)(BaInterface* stream, void* data, int32_t count, uint8_t owned);  // 4
    // Null outputs are skipped.
    void (*GetData)(BaInterface* stream, void** data, int32_t* count, uint8_t* owned);  // 5
};

// The RGBA stream shares the intensity stream's table layout; its own
// slots are Release and Activate.
typedef BaIntensityStreamMethods BaRgbaStreamMethods;

// Answers 0, 512 and 513; no data, count 0, cursor 0.
int BaIntensityStreamInit(BaInterface* object, int owned);
// The RGBA stream: answers 0, 512, 513 and 514; no data, count 0, cursor 0.
int BaColourStreamInit(BaInterface* object, int owned);

// At the last reference owned data is freed, then the stream. A stream
// that is still the pipeline's current one stops being it, and the
// ambient-fill and light-walk sub-slots are selected again.
int32_t _baIntensityStreamRelease(BaInterface* stream);

// Activate of the intensity stream: cursor 0, the current stream, the
// ambient-fill sub-slot the intensity fill of the lighting selector (no
// specular or coloured lighting: red = byte / 255; coloured lighting only:
// red = green = blue = byte / 255; specular: the same and the specular
// accumulators 0; constant colour does not change the choice).
void _baIntensityStreamActivate(BaInterface* stream);
// Activate of the RGBA stream: cursor 0, the current stream, vertex alpha
// on with the alpha fill count emptied, no light walk, the ambient-fill
// sub-slot the RGBA fill (red, green, blue, alpha = the bytes / 255; with
// specular also the specular accumulators 0).
void _baRgbaStreamActivate(BaInterface* stream);

// The stream that the stream fills read, or null.
BaColourStream* _baColourStreamGetCurrent();

// Slots 3-5 through the stream's table.
void BaColourStreamActivate(BaInterface* stream);
void BaColourStreamSetData(BaInterface* stream, void* data, int32_t count, uint8_t owned);
void BaColourStreamGetData(BaInterface* stream, void** data, int32_t* count, uint8_t* owned);
