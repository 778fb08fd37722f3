// BMP files from pictures: uncompressed, rows stored from the bottom, 24
// bits per pixel for a 32-bit picture (its alpha dropped) and 8 bits with
// the 256-colour palette for an 8-bit picture. The same bytes every run.
#pragma once

#include <cstdint>
#include <vector>

struct BaImage;
struct BaStream;

// The file's bytes; empty for a picture without pixels, of no width or
// height, or of another depth (an 8-bit one needs its palette).
std::vector<uint8_t> KtBmpBytes(const BaImage* image);
// 1, or 0 for a picture KtBmpBytes refuses or when a write fails.
int KtBmpWrite(BaStream* stream, const BaImage* image);
// Through a file opened by name (the engine's file names). 1 or 0.
int KtBmpWriteFile(const char* name, const BaImage* image);
