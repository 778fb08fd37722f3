// The compound-file file system: while a description archive is mounted,
// the engine's file-system table serves the archive's top-level streams
// instead of loose files, so every loader reads and writes them through the
// same streams and line functions.
//
// Mounting replaces every word of the table (the archive becomes the
// context); unmounting puts the defaults back. One archive is mounted at a
// time. Streams opened from the archive must be closed before it is
// unmounted.
//
// While mounted:
// - Open takes the part of the name after its last '\', '/' or ':' (folders
//   are ignored): read opens the stream, write creates it (replacing one of
//   that name), append opens it for reading and writing at its end (a
//   missing stream is not created). The form is ignored.
// - ReadLine skips line ends, then reads up to the next line end or the end
//   of the text, at most size - 1 characters, without the line end. CR LF,
//   CR and LF each end a line; a byte 26 ends the text. 1 when a non-empty
//   line was read, 0 at the end.
// - WriteLine writes the text with each LF as CR LF, then a CR LF.
// - EndOfFile gives 1 when the position is at (or past) the end, 0 when it
//   is not, -1 for a null handle.
// - FindFirst / FindNext list the archive's top-level elements that match
//   an 8.3 pattern ("*.ddb", "TEX?.*"); storages come as folders, streams
//   as files. FindClose may be called after any find, even one that found
//   nothing, and more than once.
// Changes to an archive opened for writing reach the file when it is
// unmounted (written whole to a temporary file, then renamed over it).
#pragma once

#include "engine/streams/streams.h"

#include <cstdint>

enum BaCompoundFileMode {
    baCOMPOUNDFILEREAD = 1,       // exclusive, read only
    baCOMPOUNDFILECREATE = 2,     // a new, empty archive replacing any file of the name
    baCOMPOUNDFILEREADWRITE = 3,  // exclusive, read and write
};

// Opens the archive (a name as data and code write it: backslashes, any
// letter case) and installs its file system. 1 on success; 0 for another
// mode, a missing, locked or damaged file, or while an archive is already
// mounted; the table is then as it was.
int BaCompoundFileMount(const char* fileName, int32_t mode);

// When an archive is mounted: writes its changes, releases it and puts the
// default file system back. 1 when done or when nothing was mounted; 0 when
// the changes could not be written (the file then holds the archive as it
// was; the archive is released and the defaults are back all the same).
int BaCompoundFileUnmount();

// When an archive is mounted: releases it without writing any of its
// changes (the file keeps the archive as it was mounted) and puts the
// default file system back. For a writer whose output failed part way, so
// that half a file never reaches the archive.
void BaCompoundFileUnmountDiscard();

// 1 while an archive is mounted.
int BaCompoundFileIsMounted();

// ---------------------------------------------------------------- 8.3 names

enum { baCFTEMPLATESIZE = 11 };

// The 8.3 template of the text after its last '\', '/' or ':': the name
// part (8) then the extension (3), upper-cased, longer parts cut. Unused
// positions are spaces, or '?' in a pattern whose part ended at a '*' (or
// whose name part is empty, or that has no extension).
void _baCfMakeTemplate(const char* text, int isPattern, char templ[baCFTEMPLATESIZE]);

// 1 when at each of the 11 positions the pattern holds '?' or the name's
// character.
int _baCfNameMatches(const char* patternTemplate, const char* nameTemplate);
