// BMP files from pictures: uncompressed, rows stored from the bottom, 24
// bits per pixel for a 32-bit picture (its alpha dropped) and 8 bits with
// the 256-colour palette for an 8-bit picture. The same bytes every run.
#pragma once

struct BaImage;
struct BaStream;

// 1, or 0 for a picture without pixels or when a write fails.
int KtBmpWrite(BaStream* stream, const BaImage* image);
// Through a file opened by name (the engine's file names). 1 or 0.
int KtBmpWriteFile(const char* name, const BaImage* image);
