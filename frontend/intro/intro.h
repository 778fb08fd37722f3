// The intro animations: ".PAT" files of block-coded 320 x 240 frames of
// palette indices, their frame decoder, the stream that reads them one frame
// record at a time, and the player that turns each frame into a 640 x 480
// 16-bit raster (each source pixel twice, the lines between black). Also the
// menus' bitmap-and-mask raster loader.
//
// A ".PAT" file (little-endian) is a run of {length word n, frame record of
// n bytes}, ended by the length word 0xFFFFFFFF. A frame record: w8, h8
// (size in 8-pixel units), type, flags, then either 255 and 256 RGB palette
// entries or directly the block stream: h8 rows of w8 blocks, each a code
// byte (a KvPatBlockType) and its operands. Every file is untrusted: a bad
// record ends the animation or decodes nothing, never more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct BaRaster;

// ---------------------------------------------------------------- decoder

enum KvPatBlockType : uint8_t {
    kvPATFILL = 0,
    kvPATSKIP = 4,
    kvPATMASKEDPATTERNS = 8,
    kvPATPATTERNS = 12,
    kvPATPATTERNROWS = 16,
    kvPATPATTERNSORFILL = 20,
    kvPATPATTERNSORRAW = 24,
    kvPATCOLUMNSREPEATPIXELS = 28,
    kvPATCOLUMNSREPEATPATTERN = 32,
    kvPATSEVENCOLOURS = 36,
    kvPATBITMAPROWS = 40,
    kvPATTWOBIT = 44,
    kvPATMASKEDTWOBIT = 48,
};

constexpr uint32_t kvPATHEADERSIZE = 4;       // w8, h8, type, flags
constexpr uint32_t kvPATPALETTEMARK = 255;    // byte 4 of a record with a palette
constexpr uint32_t kvPATPALETTESIZE = 769;    // the mark and 256 x RGB
constexpr uint32_t kvPATENDWORD = 0xFFFFFFFFu;

// Decodes one frame record into the frame buffer of bufferSize bytes. The
// pointer designates the record's length word, which bounds every read (the
// caller holds 4 + length bytes there). A frame whose rows would reach past
// the buffer decodes nothing; a code byte that is no block type, or a read
// past the record's end, ends the frame with what was decoded so far. The
// number of blocks decoded whole.
int32_t KvPatDecodeFrame(const uint8_t* record, uint8_t* frameBuffer, size_t bufferSize);

// The frame buffer's row stride in bytes; -1 (the stream reset's value)
// means the frame's width. Other negative values decode nothing.
void KvPatSetStride(int32_t stride);
int32_t KvPatGetStride();

// Palette entries (RGB triples) as 16-bit values: 555 puts the first byte's
// top five bits in bits 0-4, the second's in 5-9, the third's in 10-14; 565
// the first's top five in 11-15, the second's top six in 5-10, the third's
// top five in 0-4.
void KvPatPaletteTo555(uint16_t* out, const uint8_t* rgb, int32_t count);
void KvPatPaletteTo565(uint16_t* out, const uint8_t* rgb, int32_t count);

// ---------------------------------------------------------------- stream

constexpr int32_t kvPATNAMESIZE = 128;
constexpr int32_t kvPATFOLDERSIZE = 128;
constexpr uint32_t kvPATBUFFERSIZE = 307200;  // the chunk and the frame buffer

struct KvPatStream {
    FILE* file;
    char name[kvPATNAMESIZE];
    uint8_t* frameBuffer;
    uint32_t frameBufferSize;
    int32_t width;   // of the last frame record, pixels
    int32_t height;
    int32_t type;
    int32_t flags;
    uint32_t nextLength;  // the length word read last (kvPATENDWORD: end)
    int32_t framesRead;
    int32_t state;  // 0 not playing, 1 playing
};

void _kvPatStreamsReset();
KvPatStream* _kvPatStreamAlloc();
int _kvPatBuffersCreate();
void _kvPatBuffersDestroy();
void _kvPatSetChunkBuffer(uint8_t* buffer, uint32_t size);
uint8_t* _kvPatGetChunkBuffer();
void _kvPatStreamSetFrameBuffer(KvPatStream* stream, uint8_t* buffer, uint32_t size);
// The folder the files are found in (at most 127 characters; longer is cut).
void _kvPatSetFolder(const char* folder);
// false while the stream plays or while a file is open.
bool _kvPatStreamOpen(KvPatStream* stream, const char* name);
// true when a frame record was read (decoded into the frame buffer when it
// fits); false at the end word, a short read, a failed seek or a bad length,
// all of which close the file and stop the stream.
bool _kvPatStreamNextFrame(KvPatStream* stream);
int32_t _kvPatStreamGetState(const KvPatStream* stream);
void _kvPatStreamsCloseFiles();
// The stream record in use, or null.
KvPatStream* _kvPatStreamGet();

// ---------------------------------------------------------------- player

constexpr int32_t kvINTROOPEN = 42;
constexpr int32_t kvINTROWIDTH = 640;
constexpr int32_t kvINTROHEIGHT = 480;

// Opens "<data root>MISC\<name>.PAT", decodes its first frame and makes the
// frame raster; nothing when already open. A missing file leaves the player
// open with no frames.
void KvIntroOpen(const char* name);
// 1 while the stream plays (a new picture, or none on the call that meets
// the end word); 0 once it has stopped.
int KvIntroNextFrame();
void KvIntroRender();
void KvIntroClose();

struct KvIntroState {
    int32_t open;  // kvINTROOPEN while open
    uint8_t* chunk;
    uint8_t* frame;
    BaRaster* raster;
    uint16_t palette[256];
};
KvIntroState* _kvIntroState();
// The last record read (still in the chunk buffer) and the frame buffer
// into the frame raster: the palette when the record has one, the picture
// for frame types 1 and 2.
void _kvIntroConvert();

// ---------------------------------------------------------------- menus

// The menus' raster loader for the UI raster register: "<name>.bmp" with
// the optional mask "<name>.msk" (read with file-error reporting off); the
// raster's mask word 1 with a mask, else 0; size = height x stride + 28.
int KvMenuRasterLoad(const char* name, void** raster, int32_t* size);
