// BMP picture files: the uncompressed 24-bit form (a 14-byte file header,
// a 40-byte information header, rows from the bottom, each padded to a
// multiple of 4 bytes), which the engine's image reader takes.
#pragma once

struct BaImage;
struct BaStream;

// Writes a depth 32 image (alpha dropped). 1, or 0 for another depth, an
// empty image or a failed write.
int KtBmpWrite(BaStream* stream, const BaImage* image);
