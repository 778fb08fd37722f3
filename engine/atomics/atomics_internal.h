// The atomics module's own helpers shared between its files.
#pragma once

#include <cstdint>

#include "engine/atomics/atomics.h"

// The whole frml chunk of a built list, header included.
uint32_t _baFrameListChunkBytes(const BaFrameList* list);
// Writes a built list as a whole frml chunk.
int _baFrameListWrite(BaStream* stream, const BaFrameList* list);
// Reads an frml body of the given length (its length word already read)
// into new frames; on failure nothing read is kept.
int _baFrameListReadBody(BaStream* stream, uint32_t length, BaFrameList* list);

// The clmp chunk: the whole chunk's bytes (0 when it can't be written), the
// writer and the body reader (its length word already read).
uint32_t _baClumpChunkBytes(const BaClump* clump);
int _baClumpWrite(BaStream* stream, const BaClump* clump);
int _baClumpReadBody(BaStream* stream, uint32_t length, BaClump** out);
