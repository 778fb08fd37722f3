// The kit's ".PAT" writer: 8-bit pictures coded as frame records of 8 x 8
// blocks against the previous picture, and whole animation files. Every
// block type can be chosen; the same bytes every run.
#pragma once

#include <cstdint>
#include <vector>

// How the encoder picks a block's type: the shortest coding, each block
// type in turn (block index + frame salt, falling back to the shortest
// where the type cannot code the block), or one forced type (a
// KvPatBlockType value) with the same fallback.
constexpr int32_t ktPATSHORTEST = -1;
constexpr int32_t ktPATCYCLE = -2;

struct KtPatFrame {
    int32_t w8 = 40;
    int32_t h8 = 30;
    uint8_t type = 1;
    uint8_t flags = 0;
    const uint8_t* palette = nullptr;  // 768 RGB bytes, or none
    int32_t mode = ktPATSHORTEST;
    int32_t salt = 0;  // for ktPATCYCLE
};

// The frame record (header, optional palette, block stream; no length
// word) of a w8 x 8 by h8 x 8 picture (row stride = its width), coded
// against the previous picture (null: nothing to keep). The types used
// are counted into typeCounts[code / 4] when given (13 entries).
std::vector<uint8_t> KtPatEncodeFrame(const KtPatFrame& frame, const uint8_t* picture, const uint8_t* previous,
                                      int32_t* typeCounts = nullptr);

// The coding of one block by one type, or false when the type cannot code
// it (fill: a block of one colour; skip: a block equal to the previous).
bool KtPatEncodeBlock(int32_t type, const uint8_t* block, const uint8_t* previous, std::vector<uint8_t>& out);

// A file from frame records: each with its length word, then the end word.
std::vector<uint8_t> KtPatFile(const std::vector<std::vector<uint8_t>>& records);

// The sample animations "MISC\VOSK.PAT" and "MISC\NORV.PAT" (frames of 320 x
// 240, a palette in the first, every block type used), the jingles
// "MISC\VOSK.WAV" and "MISC\NORV.WAV", the still picture "misc\ostrevan.bmp",
// the logo pictures of "Overlays\" and the credits font of the english
// language folder, written into the program folder (ending in a
// separator). 1, or 0 with the reason.
int KtIntroDataWrite(const char* folder, const char** error);
// Its two halves: the animations with their jingles, and the pictures
// with the font.
int KtIntroAnimationsWrite(const char* folder, const char** error);
int KtLogosDataWrite(const char* folder, const char** error);

// The frames in each sample animation.
constexpr int32_t ktINTROFRAMES = 36;
