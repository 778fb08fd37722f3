// Engine streams and the file-system table.
//
// Every file the engine, the game and the UI touch goes through one global,
// replaceable table of file functions (BaFileSystem). Mounting an archive
// swaps the whole table; the application wraps single slots (Open, Read,
// Seek) with its failure hooks. Callers read the slots at the moment of each
// call, so whatever stands in the table serves the call.
//
// On top of the table sits BaStream: a reader or writer over a file handle
// of the installed file system, a file opened by name, or a memory block.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- table

enum BaFileAccess {
    baFILEREAD = 1,
    baFILEWRITE = 2,
    baFILEAPPEND = 3,
};

enum BaFileForm {
    baFILEBINARY = 1,
    baFILETEXT = 2,
};

enum BaFileSeekOrigin {
    baSEEKCURRENT = 1,
    baSEEKEND = 2,
    baSEEKSTART = 3,
};

enum BaFileFindKind {
    baFINDFILE = 1,    // a file or an archive stream
    baFINDFOLDER = 2,  // a folder or an archive storage
};

// Result of FindFirst / FindNext; owned by the caller. The first 512 bytes
// belong to the installed implementation (store into them with memcpy: the
// record has no particular alignment there).
struct BaFileFind {
    unsigned char impl[512];
    char name[32];  // the entry found, at most 31 characters, zero-terminated
    int32_t kind;   // BaFileFindKind
};
static_assert(sizeof(BaFileFind) == 548, "BaFileFind is 548 bytes");

struct BaFileSystem;

// A file handle of the installed file system (opaque; null = none).
using BaFileHandle = void*;

// The 15 words of the file-system table, in order. Every slot may be
// replaced; a null slot makes the operations that need it fail (0/null).
struct BaFileSystem {
    void* context;  // for the implementation: null by default, the open archive when mounted
    // The handle's byte position, or -1 when it can't be told. May be null:
    // streams then can't say how many bytes a file holds.
    int64_t (*Tell)(BaFileHandle handle);
    void* reserved[2];  // zero

    // access: BaFileAccess; form: BaFileForm. Null when the file can't be opened.
    BaFileHandle (*Open)(BaFileSystem* fileSystem, const char* name, int32_t access, int32_t form);
    // 1 on success.
    int (*Close)(BaFileHandle handle);
    // The number of bytes read / written.
    uint32_t (*Read)(BaFileHandle handle, void* buffer, uint32_t count);
    uint32_t (*Write)(BaFileHandle handle, const void* buffer, uint32_t count);
    // 1 when a line was read: at most size - 1 characters, the line end kept,
    // zero-terminated. 0 at the end or on error.
    int (*ReadLine)(BaFileHandle handle, char* buffer, uint32_t size);
    // Writes the text as it stands (no line end added); 1 on success.
    int (*WriteLine)(BaFileHandle handle, const char* text);
    // 1 when a read has met the end.
    int (*EndOfFile)(BaFileHandle handle);
    // origin: BaFileSeekOrigin; 1 on success.
    int (*Seek)(BaFileHandle handle, int32_t origin, int64_t offset);
    // 1 when an entry matching the pattern was found (the record describes
    // it). When nothing matches the search is already ended.
    int (*FindFirst)(BaFileSystem* fileSystem, BaFileFind* find, const char* pattern);
    // 1 when a further entry was found.
    int (*FindNext)(BaFileFind* find);
    // Ends the search; 1 on success.
    int (*FindClose)(BaFileFind* find);
};
static_assert(sizeof(BaFileSystem) == 15 * sizeof(void*), "the file-system table is 15 words");

extern BaFileSystem _bagFileSystem;

// The table in force (never null). Copy it to save it, assign it to restore.
BaFileSystem* BaFileSystemGet();

// Writes the default (host file) implementation into every word; context
// and reserved words become zero.
void BaFileSystemSetDefaults();

// The host path that the default Open uses for a name written the way data
// and code write them (backslashes, any letter case): every folder and file
// that exists in another letter case is found; what does not exist keeps
// the name as given. 1 with the path in out; 0 when the name is empty or
// the path needs more than size bytes.
int BaFileNameToHost(const char* name, char* out, size_t size);

// Engine start / stop steps. Open installs the defaults unconditionally.
int _baFileSystemOpen();
void _baFileSystemClose();

// ---------------------------------------------------------------- streams

enum BaStreamKind {
    baSTREAMFILEHANDLE = 1,  // a handle given by the caller (closed with the stream)
    baSTREAMFILENAME = 2,    // a file opened by name
    baSTREAMMEMORY = 3,      // a memory block
};

// Access uses BaFileAccess: baFILEREAD, baFILEWRITE, baFILEAPPEND.

struct BaMemoryDescriptor {
    void* buffer;
    uint32_t size;
};

struct BaStream {
    int32_t kind;    // BaStreamKind
    int32_t access;  // BaFileAccess
    uint32_t reserved;
    union {
        BaFileHandle handle;  // file kinds
        uint32_t position;    // memory kind: the current byte position
    };
    uint32_t size;  // memory kind: the data size (read) or the capacity (write, append)
    void* buffer;   // memory kind: the data
};

// Memory write streams grow by this much at least.
constexpr uint32_t baSTREAMMEMORYSTEP = 512;

// argument: kind 1 a BaFileHandle, kind 2 a file name (const char*),
// kind 3 a BaMemoryDescriptor* (read: the data; append: the block to go on
// from, whose buffer must come from the memory table; write: ignored).
// Null on failure.
BaStream* BaStreamOpen(int32_t kind, int32_t access, const void* argument);

// File kinds close the handle and give 1 when that succeeded. A memory read
// stream gives 1. A memory write or append stream hands its buffer and the
// bytes written to the descriptor and gives 1; without a descriptor the
// buffer is freed and the result is 0. The stream is always released.
int BaStreamClose(BaStream* stream, BaMemoryDescriptor* descriptor);

// 1 only when exactly count bytes were read. A memory stream with fewer
// bytes left reads nothing.
int BaStreamRead(BaStream* stream, void* buffer, uint32_t count);

// 1 when all count bytes were written.
int BaStreamWrite(BaStream* stream, const void* buffer, uint32_t count);

// Read streams only: the bytes between the position and the end, for
// memory blocks and for files alike (files through the table's Tell and
// Seek; the position is kept). 1 with *left set; 0 when the stream can't
// tell (a write stream, a table without Tell, a handle that can't seek).
// Readers hold every length and count a file claims to this before they
// allocate for it.
int BaStreamBytesLeft(BaStream* stream, uint64_t* left);

// Read streams only: moves count bytes on. Running past the end stops at
// the end and gives 0, for files and memory alike.
int BaStreamSkip(BaStream* stream, uint32_t count);

// Engine start / stop steps: the stream pool.
int _baStreamOpen();
void _baStreamClose();
