// Colour streams: reference-counted objects (render.h) that carry stored
// per-vertex intensities or colours for the lighting stage. A stream holds
// its items, their count, whether it frees them, and a cursor of the items
// already consumed.
//
// Here so far: the stream record and the intensity stream's data (one byte
// per vertex, 0-255 meaning 0-1), which world sectors fill with their
// vertices' pre-lit intensities. Slot 3 (Activate) is the pipeline side of
// the stream and stays empty until the stream fills are in; applying an
// object with an empty slot 3 does nothing (BaInterfaceApply).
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
    // the stream owned before is freed when it is not the new data.
    void (*SetData)(BaInterface* stream, void* data, int32_t count, uint8_t owned);  // 4
    // Null outputs are skipped.
    void (*GetData)(BaInterface* stream, void** data, int32_t* count, uint8_t* owned);  // 5
};

// Answers 0, 512 and 513; no data, count 0, cursor 0.
int BaIntensityStreamInit(BaInterface* object, int owned);

// At the last reference owned data is freed, then the stream.
int32_t _baIntensityStreamRelease(BaInterface* stream);

// Slots 4 and 5 through the stream's table.
void BaColourStreamSetData(BaInterface* stream, void* data, int32_t count, uint8_t owned);
void BaColourStreamGetData(BaInterface* stream, void** data, int32_t* count, uint8_t* owned);
