// Compound files: archives of named streams and storages in the standard
// compound file binary format (versions 3 and 4, 512- and 4096-byte
// sectors), read and written by our own code.
//
// An archive is opened whole: its header, allocation tables and directory
// are read and checked at open, so a damaged file is refused there (null)
// rather than part way through. Stream bytes are read when a stream is
// opened.
//
// Access is exclusive: an archive held open by one handle, in any mode, is
// refused to every other open (flock on the file, across processes). A
// changed archive is never written over in place: commit writes the whole
// archive to a temporary file in the same folder and renames it over the
// old one, so the file on disk is always either the old archive or the new
// one.
//
// Names are the game's 8-bit Windows-1252 text, at most 31 characters;
// on disk they are UTF-16. Names are compared without regard to letter case
// ("Données" and "DONNÉES" name one stream).
//
// Every function takes null handles and then fails (0 or null). Handles are
// used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct HsStorage;
struct HsStream;

// Archive open modes.
enum {
    HS_STORAGE_READ = 1,
    HS_STORAGE_READWRITE = 3,
};

// Stream open modes.
enum {
    HS_STREAM_READ = 1,
    HS_STREAM_READWRITE = 3,
};

// Seek origins.
enum {
    HS_SEEK_START = 0,
    HS_SEEK_CURRENT = 1,
    HS_SEEK_END = 2,
};

// Element kinds.
enum {
    HS_ELEMENT_STORAGE = 1,
    HS_ELEMENT_STREAM = 2,
};

enum { HS_NAME_MAX = 31 };

// One top-level element of an archive.
struct HsElement {
    char name[HS_NAME_MAX + 1];  // Windows-1252; empty when the name has no such form
    int kind;                    // HS_ELEMENT_STORAGE or HS_ELEMENT_STREAM
    uint64_t size;               // bytes of a stream; 0 for a storage
};

// Opens an existing archive, HS_STORAGE_READ or HS_STORAGE_READWRITE. Null
// when the file is missing, held by another handle, or not a sound
// compound file.
HsStorage* HsStorageOpen(const char* path, int mode);

// Starts a new, empty archive of format version 3 (512-byte sectors) or 4
// (4096-byte sectors) at path, open read-write. A file already there is
// left as it is until the first commit replaces it; when the new archive is
// discarded before any commit, a file that this call made is removed again.
HsStorage* HsStorageCreate(const char* path, int version);

// Writes the archive when it has changed since the last commit (temporary
// file, then rename). 1 on success or when there is nothing to write; 0 on
// failure, with the file on disk and the handle as they were. Open streams
// stay open.
int HsStorageCommit(HsStorage* storage);

// Commits, then closes the archive and every stream still open on it (those
// stream handles become invalid). 1 when the commit succeeded; 0 when it
// failed, the file on disk then being the archive as last committed. The
// handle is gone either way.
int HsStorageClose(HsStorage* storage);

// Closes the archive and its open streams without writing anything.
void HsStorageDiscard(HsStorage* storage);

// 3 or 4.
int HsStorageVersion(const HsStorage* storage);

// The top-level elements, in the format's name order (shorter names first,
// then by upper-cased characters). Indices stay valid until a stream is
// created.
int HsStorageElementCount(const HsStorage* storage);
int HsStorageElementGet(const HsStorage* storage, int index, HsElement* element);

// Opens a top-level stream, HS_STREAM_READ or HS_STREAM_READWRITE (the
// latter only in a read-write archive), at position 0. Null when there is
// no such stream, the name is a storage, or the stream is already open.
HsStream* HsStreamOpen(HsStorage* storage, const char* name, int mode);

// Creates an empty top-level stream open for reading and writing,
// replacing the bytes of an existing stream of that name. Null in a
// read-only archive, for a name that is empty, longer than HS_NAME_MAX or
// holds '/', '\', ':' or '!', when a storage has the name, or when the
// stream is open.
HsStream* HsStreamCreate(HsStorage* storage, const char* name);

// 1; the handle is gone.
int HsStreamClose(HsStream* stream);

// Reads up to count bytes from the position and moves past them. The number
// read; 0 at or past the end.
size_t HsStreamRead(HsStream* stream, void* buffer, size_t count);

// Writes count bytes at the position, growing the stream as needed (a gap
// left by a seek past the end reads as zeros), and moves past them. count
// on success; 0 when the stream is read-only, count is 0, or the stream
// would grow past what the format holds (2 GiB in version 3).
size_t HsStreamWrite(HsStream* stream, const void* data, size_t count);

// Moves the position to offset from the origin; past the end is allowed.
// 0 for an unknown origin or a position before the start.
int HsStreamSeek(HsStream* stream, int64_t offset, int origin);

uint64_t HsStreamTell(const HsStream* stream);
uint64_t HsStreamSize(const HsStream* stream);
