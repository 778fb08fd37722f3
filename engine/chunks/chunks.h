// Engine chunked binary files.
//
// Every binary file of the engine is a tree of chunks: an 8-byte header
// {type code, body length}, then the body, which may hold further chunks.
// All words are 32-bit little-endian, floats IEEE single little-endian.
//
// Reading, writing and sizing go through three replaceable handler lists so
// that any module can add its own chunk kinds beside the engine's.
//
// Handler contract (for modules that add chunk kinds):
//   - A handler is asked with the chunk type and returns 1 when it handled
//     that type, 0 when it does not know the type or failed. A handler that
//     does not know the type returns 0 at once, touching neither the stream
//     nor the object.
//   - Read handlers are called just after the type word was read; they read
//     the length word first (BaChunkReadLength), then exactly the body.
//   - Write handlers write the whole chunk, header included.
//   - Size handlers store the size of the whole chunk, header included,
//     through the out pointer.
//   - Register the three handlers in the module's open step, unregister them
//     in its close step. The lists can be used before _baChunkOpen has run
//     (they are made on first use); _baChunkClose empties them, after which
//     a late unregister simply gives 0.
//   - On failure a read handler frees whatever it made for the object.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/maths/maths.h"
#include "engine/streams/streams.h"

// ---------------------------------------------------------------- codes

// A four-character code as one word: the first character in the most
// significant byte. Written little-endian, a file holds the characters in
// reverse order ("clmp" is stored as "pmlc").
constexpr uint32_t BaChunkCode(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

enum BaChunkType : uint32_t {
    baCHUNKCLUMP = BaChunkCode("clmp"),
    baCHUNKFRAMELIST = BaChunkCode("frml"),
    baCHUNKGEOMETRY = BaChunkCode("geom"),
    baCHUNKMATERIALLIST = BaChunkCode("mlst"),
    baCHUNKMATERIAL = BaChunkCode("matl"),
    baCHUNKTEXTURE = BaChunkCode("texr"),
    baCHUNKSTRING = BaChunkCode("stng"),
    baCHUNKMATRIX = BaChunkCode("matx"),
    baCHUNKCAMERA = BaChunkCode("cmra"),
    baCHUNKHULL = BaChunkCode("hull"),
    baCHUNKMARK = BaChunkCode("mark"),
    baCHUNKSTRUCT = BaChunkCode("strt"),
    baCHUNKWORLD = BaChunkCode("wrld"),
    baCHUNKPLANESECTOR = BaChunkCode("plan"),
    baCHUNKATOMICSECTOR = BaChunkCode("asec"),
    baCHUNKNOHS = BaChunkCode("nohs"),
    baCHUNKDATABASE = BaChunkCode("datb"),
    baCHUNKLIGHT = BaChunkCode("ligt"),
    baCHUNKSPLINE = BaChunkCode("spln"),
    baCHUNKPATH = BaChunkCode("path"),
};

// The header as it lies in a file (8 bytes, both words little-endian).
struct BaChunkHeader {
    uint32_t type;    // BaChunkType
    uint32_t length;  // body bytes after the header, sub-chunks included
};
static_assert(sizeof(BaChunkHeader) == 8, "a chunk header is 8 bytes");

constexpr uint32_t baCHUNKHEADERSIZE = 8;

// The record of a matx chunk (inside its strt): four rows of 3 floats each
// followed by a reserved word, then the type and fourth flag bytes of the
// matrix and 2 reserved bytes.
constexpr uint32_t baCHUNKMATRIXRECORDSIZE = 68;
// The rows part of that record, shared by other records that hold a matrix.
constexpr uint32_t baCHUNKMATRIXROWSSIZE = 64;

// Longest stng body read; longer ones are refused (and not written).
constexpr uint32_t baCHUNKSTRINGLIMIT = 1u << 20;

// ---------------------------------------------------------------- handlers

// target: the stream (read and write lists) or a uint32_t* receiving the
// chunk size (size list). object and flags: as the chunk type defines them.
using BaChunkHandler = int (*)(void* target, uint32_t type, void* object, uint32_t flags);

enum BaChunkHandlerList {
    baCHUNKHANDLERREAD = 0,
    baCHUNKHANDLERWRITE = 1,
    baCHUNKHANDLERSIZE = 2,
};

// 1: a new entry at the head of the list (asked first), or one more
// registration of a handler already in it. 0 for a bad list or handler, or
// when the entry pool cannot grow.
int BaChunkHandlerRegister(int32_t list, BaChunkHandler handler);
// 1: one registration fewer; the entry goes at the last. 0 when the
// handler is not in the list.
int BaChunkHandlerUnregister(int32_t list, BaChunkHandler handler);

// Engine start / stop steps. Open registers the engine's own handlers
// (strt, stng, matx, mark); close drops every entry of the three lists.
int _baChunkOpen();
void _baChunkClose();

// The engine's own handlers. Objects and flags by type:
//   strt  read: object = the destination record, flags = its size; copies
//               the smaller of that and the body, skips the rest of the
//               body, leaves the rest of a longer destination as it was.
//         write/size: object = the record bytes (already in file form),
//               flags = their count.
//   stng  read: object = char** receiving a new zero-terminated string
//               (free it with BaMemoryFree), or null for an empty body.
//         write/size: object = the text (const char*) or null.
//   matx  read: flags bit 0 set: object = the BaMatrix to read into; else
//               object = BaMatrix** receiving a new matrix.
//         write/size: object = the BaMatrix.
//   mark  an empty body; object and flags are not used.
int _baChunkReadEngine(void* stream, uint32_t type, void* object, uint32_t flags);
int _baChunkWriteEngine(void* stream, uint32_t type, void* object, uint32_t flags);
int _baChunkSizeEngine(void* size, uint32_t type, void* object, uint32_t flags);

// ---------------------------------------------------------------- layer

// 1 when the next chunk of that type was reached: every chunk of another
// type on the way is skipped whole. The stream is left just after the type
// word, its length word still unread. 0 at the end of the stream or when a
// chunk on the way is cut short.
int BaChunkFind(BaStream* stream, uint32_t type);

// Reads the chunk whose type word was just read: 1 when a read handler
// accepted it.
int BaChunkRead(BaStream* stream, uint32_t type, void* object, uint32_t flags);

// Writes the object as a whole chunk of the type: 1 when a write handler
// did.
int BaChunkWrite(BaStream* stream, uint32_t type, const void* object, uint32_t flags);

// The size in bytes of the chunk that would hold the object, header
// included; 0 when no size handler knows the type.
uint32_t BaChunkGetSize(uint32_t type, const void* object, uint32_t flags);

int BaChunkWriteHeader(BaStream* stream, uint32_t type, uint32_t length);
// The header of the chunk that would hold the object (length = size - 8).
int BaChunkWriteHeaderFor(BaStream* stream, uint32_t type, const void* object, uint32_t flags);

int BaChunkReadType(BaStream* stream, uint32_t* type);
// Reads the length word and skips that many bytes.
int BaChunkSkipBody(BaStream* stream);
// The next word of the stream; 0 on failure.
uint32_t BaChunkReadWord(BaStream* stream);

// Reads a length word and checks it against what the stream can still hold
// (BaStreamBytesLeft: memory blocks, files and archive streams): 0 when the
// word is missing or the body cannot be there. Read handlers use it for their first word.
int BaChunkReadLength(BaStream* stream, uint32_t* length);

// Reads the next chunk, which must be a strt, into the record as the strt
// read handler does. With bodyLeft (the bytes still unread of the parent's
// body) the whole strt chunk must fit in it, and *bodyLeft is lowered by
// its size. 0 on any failure.
int BaChunkReadStruct(BaStream* stream, void* record, uint32_t size, uint32_t* bodyLeft);

// Arrays of 32-bit words or floats, converted between host and file order.
// byteCount is a multiple of 4 (surplus bytes pass unconverted).
int BaChunkReadWords(BaStream* stream, void* buffer, uint32_t byteCount);
int BaChunkWriteWords(BaStream* stream, const void* buffer, uint32_t byteCount);
int BaChunkReadReals(BaStream* stream, void* buffer, uint32_t byteCount);
int BaChunkWriteReals(BaStream* stream, const void* buffer, uint32_t byteCount);

// Matrix rows to and from the 64 bytes of a record (right, up, at, pos,
// each 3 floats and a reserved zero word). Rows only: no flag bytes.
void BaChunkMatrixRowsPut(void* record, const BaMatrix* matrix);
void BaChunkMatrixRowsGet(BaMatrix* matrix, const void* record);

// ---------------------------------------------------------------- fields

// Little-endian fields of records in file form, at a byte offset.
inline uint32_t BaChunkGetU32(const void* record, uint32_t offset) {
    const auto* p = static_cast<const uint8_t*>(record) + offset;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void BaChunkSetU32(void* record, uint32_t offset, uint32_t value) {
    auto* p = static_cast<uint8_t*>(record) + offset;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}
inline uint16_t BaChunkGetU16(const void* record, uint32_t offset) {
    const auto* p = static_cast<const uint8_t*>(record) + offset;
    return uint16_t(p[0] | (p[1] << 8));
}
inline void BaChunkSetU16(void* record, uint32_t offset, uint16_t value) {
    auto* p = static_cast<uint8_t*>(record) + offset;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
inline float BaChunkGetFloat(const void* record, uint32_t offset) {
    uint32_t bits = BaChunkGetU32(record, offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline void BaChunkSetFloat(void* record, uint32_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    BaChunkSetU32(record, offset, bits);
}
