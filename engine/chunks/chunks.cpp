// The chunk layer: headers, the three handler lists and the engine's own
// small bodies (strt, stng, matx, mark).

#include "engine/chunks/chunks.h"

#include <bit>

#include "engine/memory/memory.h"

namespace {

// ---------------------------------------------------------------- lists

struct HandlerEntry {
    // The entries of a list form a ring: a lone entry points to itself both ways, so linking and
    // unlinking need no null checks.
    HandlerEntry* next;
    HandlerEntry* prev;
    BaChunkHandler handler;
    uint32_t count;  // registrations
};

constexpr uint32_t kEntriesPerBlock = 5;
constexpr int32_t kListCount = 3;

// Made by the first registration and null while all lists are empty.
BaPool* sEntryPool = nullptr;
// Each head is the entry asked first, and null means an empty list. The index is the list number
// callers pass, in the order read, write, size.
HandlerEntry* sLists[kListCount] = {nullptr, nullptr, nullptr};

bool isValidList(int32_t list) { return list >= 0 && list < kListCount; }

// The pool lives while any list holds an entry.
void dropPoolIfUnused() {
    // Both callers hold a live pool at this point, and one non-empty list is enough to keep it.
    for (HandlerEntry* head : sLists)
        if (head) return;
    BaPoolDestroy(sEntryPool);
    sEntryPool = nullptr;
}

HandlerEntry* findEntry(int32_t list, BaChunkHandler handler) {
    HandlerEntry* head = sLists[list];
    if (!head) return nullptr;
    HandlerEntry* entry = head;
    // The end of the ring is the head itself, so the test comes after the step; testing first
    // would end the walk before it began.
    do {
        if (entry->handler == handler) return entry;
        entry = entry->next;
    } while (entry != head);
    return nullptr;
}

// Asks the handlers of a list in order until one accepts.
int askList(int32_t list, void* target, uint32_t type, void* object, uint32_t flags) {
    HandlerEntry* head = sLists[list];
    if (!head) return 0;
    HandlerEntry* entry = head;
    do {
        // Nothing rewinds the stream between handlers, so a handler has to turn down a foreign
        // type before it reads. The result is 0 both when no handler knows the type and when the
        // one that does has failed.
        if (entry->handler(target, type, object, flags)) return 1;
        entry = entry->next;
    } while (entry != head);
    return 0;
}

// ---------------------------------------------------------------- bytes

bool readBytes(BaStream* stream, void* buffer, uint32_t count) {
    // A count of 0 succeeds without touching the stream, so an empty body may come with a null
    // buffer.
    return count == 0 || BaStreamRead(stream, buffer, count) == 1;
}

bool writeBytes(BaStream* stream, const void* buffer, uint32_t count) {
    return count == 0 || BaStreamWrite(stream, buffer, count) == 1;
}

bool readU32(BaStream* stream, uint32_t* value) {
    uint8_t bytes[4];
    // On a short read the caller's value stays as it was.
    if (!readBytes(stream, bytes, 4)) return false;
    *value = BaChunkGetU32(bytes, 0);
    return true;
}

// Swaps each whole word of a buffer between host and file order; nothing
// to do on a little-endian host.
void wordsToFromFile(void* buffer, uint32_t byteCount) {
    if constexpr (std::endian::native != std::endian::little) {
        auto* p = static_cast<uint8_t*>(buffer);
        // Bytes after the last whole word keep their order: of 10 bytes, the words at 0 and 4 are
        // swapped and bytes 8 and 9 are left.
        for (uint32_t i = 0; i + 4 <= byteCount; i += 4) {
            uint32_t word;
            // The buffer may have any alignment, so words go through memcpy and not through a word
            // pointer.
            std::memcpy(&word, p + i, 4);
            word = __builtin_bswap32(word);
            std::memcpy(p + i, &word, 4);
        }
    } else {
        (void)buffer;
        (void)byteCount;
    }
}

int writeWordsConverted(BaStream* stream, const void* buffer, uint32_t byteCount) {
    // Length is tested before the pointer, so a null buffer with no bytes counts as success.
    if (byteCount == 0) return 1;
    if (!buffer) return 0;
    if constexpr (std::endian::native == std::endian::little) {
        return writeBytes(stream, buffer, byteCount) ? 1 : 0;
    } else {
        const auto* p = static_cast<const uint8_t*>(buffer);
        // The caller's data is const, so a big-endian host swaps it in a copy. 256 is a multiple
        // of 4, so no word is split between pieces: 600 bytes go out as 256, 256 and 88.
        uint8_t piece[256];
        while (byteCount > 0) {
            uint32_t n = byteCount < sizeof piece ? byteCount : uint32_t(sizeof piece);
            std::memcpy(piece, p, n);
            wordsToFromFile(piece, n);
            if (!writeBytes(stream, piece, n)) return 0;
            p += n;
            byteCount -= n;
        }
        return 1;
    }
}

int readWordsConverted(BaStream* stream, void* buffer, uint32_t byteCount) {
    if (byteCount == 0) return 1;
    // Reading fills the caller's buffer first and swaps it in place, so after a failed read its
    // contents are not to be used.
    if (!buffer || !readBytes(stream, buffer, byteCount)) return 0;
    wordsToFromFile(buffer, byteCount);
    return 1;
}

// ---------------------------------------------------------------- bodies

// The body of a strt chunk whose length word was read: the smaller of the
// record size and the body length goes into the record, the rest of the
// body is skipped.
bool readStructContents(BaStream* stream, void* record, uint32_t size, uint32_t length) {
    // A 16-byte record and a 24-byte body take 16 bytes and skip 8. With a 12-byte body the
    // record's last 4 bytes keep what the caller put there, which is how defaults survive older,
    // shorter records.
    uint32_t taken = size < length ? size : length;
    // A null record passes only if there is nothing to store in it.
    if (taken > 0 && !record) return false;
    if (!readBytes(stream, record, taken)) return false;
    return BaStreamSkip(stream, length - taken) == 1;
}

// The body of a stng for the text: the text, its zero and up to 3 bytes
// of padding to a multiple of 4; 0 bytes for a null text.
bool stringBodyLength(const char* text, uint32_t* length) {
    if (!text) {
        *length = 0;
        return true;
    }
    // The bounded scan doesn't run past the limit on a text that is too long or has no end.
    size_t chars = strnlen(text, baCHUNKSTRINGLIMIT);
    // The longest text let through has limit - 4 characters, so the padded length stays within the
    // limit that readString accepts. Lengths come out as 4 for an empty or 3-character text and 8
    // for one of 4 characters; an empty text thus stays apart from a null one, which has 0.
    if (chars >= baCHUNKSTRINGLIMIT - 3) return false;
    *length = uint32_t((chars + 1 + 3) & ~size_t(3));
    return true;
}

int readString(BaStream* stream, char** out) {
    // The result is null both on failure and for a null string; the return value tells them apart.
    if (!out) return 0;
    *out = nullptr;
    uint32_t length;
    if (!BaChunkReadLength(stream, &length)) return 0;
    if (length == 0) return 1;  // a null string
    // Checked before the allocation, so the length word can't ask for more than the limit.
    if (length > baCHUNKSTRINGLIMIT) return 0;
    // The caller owns the text. The extra byte is for the zero added below.
    auto* text = static_cast<char*>(BaMemoryAllocate(size_t(length) + 1));
    if (!text) return 0;
    if (!readBytes(stream, text, length)) {
        BaMemoryFree(text);
        return 0;
    }
    text[length] = '\0';  // the file's own zero may be missing
    *out = text;
    return 1;
}

int writeString(BaStream* stream, const char* text) {
    uint32_t length;
    if (!stringBodyLength(text, &length)) return 0;
    if (!BaChunkWriteHeader(stream, baCHUNKSTRING, length)) return 0;
    if (length == 0) return 1;
    // The length check above has already proved that the text ends within the limit. The padding
    // is then 1 to 4 bytes, 1 after 3 characters and 4 after 4, so the array of four zeros is
    // enough.
    uint32_t chars = uint32_t(std::strlen(text));
    const uint8_t zeros[4] = {0, 0, 0, 0};
    return writeBytes(stream, text, chars) && writeBytes(stream, zeros, length - chars) ? 1 : 0;
}

// The four rows take bytes 0 to 63, then come the type, one flag byte and two zeros.
void matrixRecordPut(uint8_t* record, const BaMatrix* matrix) {
    BaChunkMatrixRowsPut(record, matrix);
    record[64] = matrix->type;
    record[65] = matrix->flag4;
    record[66] = 0;
    record[67] = 0;
}

// A matrix chunk is its own header, the header of the struct inside it and the record.
constexpr uint32_t kMatrixChunkSize = 2 * baCHUNKHEADERSIZE + baCHUNKMATRIXRECORDSIZE;

int readMatrix(BaStream* stream, void* object, uint32_t flags) {
    if (!object) return 0;
    // With bit 0 set, the object is the matrix to fill. Otherwise it is the address of a pointer
    // that receives a new matrix, which the caller then owns.
    const bool intoGiven = (flags & 1) != 0;
    if (!intoGiven) *static_cast<BaMatrix**>(object) = nullptr;

    uint32_t length;
    if (!BaChunkReadLength(stream, &length)) return 0;
    BaMatrix* matrix = intoGiven ? static_cast<BaMatrix*>(object) : BaMatrixCreate(0);
    if (!matrix) return 0;

    // A shorter record in the file leaves the matrix's own values.
    uint8_t record[baCHUNKMATRIXRECORDSIZE];
    matrixRecordPut(record, matrix);
    // The struct read takes its share off the length, and skipping the remainder leaves the stream
    // at the end of the whole chunk even if the file holds more than the struct.
    if (!BaChunkReadStruct(stream, record, sizeof record, &length) || BaStreamSkip(stream, length) != 1) {
        // A matrix passed in by the caller is not destroyed, and it is still unaltered here
        // because the file's data went into the local record.
        if (!intoGiven) BaMatrixDestroy(matrix);
        return 0;
    }
    matrix->changed = 1;
    // The rows are replaced by whatever the file holds, so the matrix may no longer be marked as
    // identity.
    matrix->identity = 0;
    BaChunkMatrixRowsGet(matrix, record);
    matrix->type = record[64];
    matrix->flag4 = record[65];
    // The pointer is handed out after everything was read, so a failure leaves the caller with
    // null.
    if (!intoGiven) *static_cast<BaMatrix**>(object) = matrix;
    return 1;
}

int writeMatrix(BaStream* stream, const BaMatrix* matrix) {
    if (!matrix) return 0;
    uint8_t record[baCHUNKMATRIXRECORDSIZE];
    matrixRecordPut(record, matrix);
    // The length excludes the matrix chunk's own header but counts the struct's header, as the
    // reader expects.
    return BaChunkWriteHeader(stream, baCHUNKMATRIX, kMatrixChunkSize - baCHUNKHEADERSIZE) &&
                   BaChunkWriteHeader(stream, baCHUNKSTRUCT, sizeof record) &&
                   writeBytes(stream, record, sizeof record)
               ? 1
               : 0;
}

}  // namespace

// ---------------------------------------------------------------- lists

int BaChunkHandlerRegister(int32_t list, BaChunkHandler handler) {
    if (!isValidList(list) || !handler) return 0;
    // A handler registered twice is not asked twice. It keeps its place in the list and needs as
    // many unregister calls as it had registrations.
    if (HandlerEntry* entry = findEntry(list, handler)) {
        ++entry->count;
        return 1;
    }
    if (!sEntryPool) {
        sEntryPool = BaPoolCreate(sizeof(HandlerEntry), kEntriesPerBlock);
        if (!sEntryPool) return 0;
    }
    auto* entry = static_cast<HandlerEntry*>(BaPoolAlloc(sEntryPool));
    if (!entry) {
        // The pool may have been made just above for this entry, and with all lists empty nothing
        // else would release it.
        dropPoolIfUnused();
        return 0;
    }
    entry->handler = handler;
    entry->count = 1;
    HandlerEntry* head = sLists[list];
    if (!head) {
        entry->next = entry;
        entry->prev = entry;
    } else {
        // The entry goes between the last one and the head and then becomes the head. After A and
        // then B the ring is B, A, so the newest handler is asked first and can take over a type
        // from the engine's own.
        entry->next = head;
        entry->prev = head->prev;
        head->prev->next = entry;
        head->prev = entry;
    }
    sLists[list] = entry;
    return 1;
}

int BaChunkHandlerUnregister(int32_t list, BaChunkHandler handler) {
    if (!isValidList(list) || !handler) return 0;
    HandlerEntry* entry = findEntry(list, handler);
    if (!entry) return 0;
    // Earlier registrations still count, so the entry stays.
    if (--entry->count > 0) return 1;
    if (entry->next == entry) {
        sLists[list] = nullptr;
    } else {
        entry->prev->next = entry->next;
        entry->next->prev = entry->prev;
        // If the head goes, the next older handler becomes the first to be asked.
        if (sLists[list] == entry) sLists[list] = entry->next;
    }
    // The entry goes back before the pool is dropped, since that step may destroy the pool it
    // belongs to.
    BaPoolFree(sEntryPool, entry);
    dropPoolIfUnused();
    return 1;
}

int _baChunkOpen() {
    // The order has to match the list numbers, because the loop uses one index for both.
    const BaChunkHandler engine[kListCount] = {_baChunkReadEngine, _baChunkWriteEngine, _baChunkSizeEngine};
    for (int32_t list = 0; list < kListCount; ++list) {
        // If list 1 fails, list 0 is unregistered again, so a failed open leaves none of its
        // registrations behind.
        if (BaChunkHandlerRegister(list, engine[list])) continue;
        while (--list >= 0) BaChunkHandlerUnregister(list, engine[list]);
        return 0;
    }
    return 1;
}

void _baChunkClose() {
    // The heads are cleared because destroying the pool takes all entries with it, whatever their
    // registration counts.
    for (HandlerEntry*& head : sLists) head = nullptr;
    BaPoolDestroy(sEntryPool);
    sEntryPool = nullptr;
}

// ---------------------------------------------------------------- engine handlers

int _baChunkReadEngine(void* target, uint32_t type, void* object, uint32_t flags) {
    auto* stream = static_cast<BaStream*>(target);
    switch (type) {
        case baCHUNKSTRUCT: {
            // For a struct the flags carry the size of the caller's record in bytes.
            uint32_t length;
            if (!BaChunkReadLength(stream, &length)) return 0;
            return readStructContents(stream, object, flags, length) ? 1 : 0;
        }
        case baCHUNKSTRING:
            return readString(stream, static_cast<char**>(object));
        case baCHUNKMATRIX:
            return readMatrix(stream, object, flags);
        case baCHUNKMARK:
            return BaChunkSkipBody(stream);
        default:
            // An unknown type is turned down before anything is read, so the next handler finds
            // the stream at the length word.
            return 0;
    }
}

int _baChunkWriteEngine(void* target, uint32_t type, void* object, uint32_t flags) {
    auto* stream = static_cast<BaStream*>(target);
    switch (type) {
        case baCHUNKSTRUCT:
            // A struct with no bytes may have a null object and is written as a header alone.
            if (flags > 0 && !object) return 0;
            return BaChunkWriteHeader(stream, baCHUNKSTRUCT, flags) && writeBytes(stream, object, flags) ? 1 : 0;
        case baCHUNKSTRING:
            return writeString(stream, static_cast<const char*>(object));
        case baCHUNKMATRIX:
            return writeMatrix(stream, static_cast<const BaMatrix*>(object));
        case baCHUNKMARK:
            return BaChunkWriteHeader(stream, baCHUNKMARK, 0);
        default:
            return 0;
    }
}

int _baChunkSizeEngine(void* target, uint32_t type, void* object, uint32_t flags) {
    // The target here is the place for the result, which is the size of the whole chunk, header
    // included.
    auto* size = static_cast<uint32_t*>(target);
    if (!size) return 0;
    switch (type) {
        case baCHUNKSTRUCT:
            // Keeps the sum below from wrapping round to a small size.
            if (flags > UINT32_MAX - baCHUNKHEADERSIZE) return 0;
            *size = baCHUNKHEADERSIZE + flags;
            return 1;
        case baCHUNKSTRING: {
            uint32_t length;
            if (!stringBodyLength(static_cast<const char*>(object), &length)) return 0;
            *size = baCHUNKHEADERSIZE + length;
            return 1;
        }
        case baCHUNKMATRIX:
            if (!object) return 0;
            *size = kMatrixChunkSize;
            return 1;
        case baCHUNKMARK:
            *size = baCHUNKHEADERSIZE;
            return 1;
        case baCHUNKLIGHT:
            // Its size is known (a 24-byte record); no body is read or written.
            *size = baCHUNKHEADERSIZE + 24;
            return 1;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------- layer

int BaChunkFind(BaStream* stream, uint32_t type) {
    for (;;) {
        uint32_t found;
        // On a match the stream stands right after the type word, at the length, which is where
        // BaChunkRead has to start. Other chunks are skipped with all they contain, so nested
        // chunks are not searched, and the end of the stream ends the loop with 0.
        if (!BaChunkReadType(stream, &found)) return 0;
        if (found == type) return 1;
        if (!BaChunkSkipBody(stream)) return 0;
    }
}

int BaChunkRead(BaStream* stream, uint32_t type, void* object, uint32_t flags) {
    if (!stream) return 0;
    return askList(baCHUNKHANDLERREAD, stream, type, object, flags);
}

int BaChunkWrite(BaStream* stream, uint32_t type, const void* object, uint32_t flags) {
    if (!stream) return 0;
    return askList(baCHUNKHANDLERWRITE, stream, type, const_cast<void*>(object), flags);
}

uint32_t BaChunkGetSize(uint32_t type, const void* object, uint32_t flags) {
    uint32_t size = 0;
    // A handler may have written to the size before it failed, so the value is dropped.
    if (!askList(baCHUNKHANDLERSIZE, &size, type, const_cast<void*>(object), flags)) return 0;
    return size;
}

int BaChunkWriteHeader(BaStream* stream, uint32_t type, uint32_t length) {
    uint8_t header[baCHUNKHEADERSIZE];
    // The type comes first and the length second. The length counts the body without this header.
    BaChunkSetU32(header, 0, type);
    BaChunkSetU32(header, 4, length);
    return writeBytes(stream, header, sizeof header) ? 1 : 0;
}

int BaChunkWriteHeaderFor(BaStream* stream, uint32_t type, const void* object, uint32_t flags) {
    uint32_t size = BaChunkGetSize(type, object, flags);
    // Covers the 0 of an unknown type or a failure, and keeps the subtraction below from wrapping.
    if (size < baCHUNKHEADERSIZE) return 0;
    return BaChunkWriteHeader(stream, type, size - baCHUNKHEADERSIZE);
}

int BaChunkReadType(BaStream* stream, uint32_t* type) {
    if (!type) return 0;
    return readU32(stream, type) ? 1 : 0;
}

int BaChunkSkipBody(BaStream* stream) {
    uint32_t length;
    if (!BaChunkReadLength(stream, &length)) return 0;
    return BaStreamSkip(stream, length);
}

uint32_t BaChunkReadWord(BaStream* stream) {
    uint32_t word;
    // The result 0 stands for a failed read as well as for a stored zero, so callers who must tell
    // them apart need BaChunkReadType.
    return readU32(stream, &word) ? word : 0;
}

int BaChunkReadLength(BaStream* stream, uint32_t* length) {
    if (!stream || !length) return 0;
    uint32_t word;
    if (!readU32(stream, &word)) return 0;
    // A body longer than the stream holds is refused here, before anyone
    // allocates for it, whatever the stream reads from.
    uint64_t left;
    // A stream that can't tell how much is left lets the length through unchecked.
    if (BaStreamBytesLeft(stream, &left) && word > left) return 0;
    *length = word;
    return 1;
}

int BaChunkReadStruct(BaStream* stream, void* record, uint32_t size, uint32_t* bodyLeft) {
    // A caller that passes the rest of the enclosing body gets it checked and reduced; null leaves
    // both out. The header has to fit first, or the subtraction in the later check would wrap.
    if (bodyLeft && *bodyLeft < baCHUNKHEADERSIZE) return 0;
    uint32_t type, length;
    if (!BaChunkReadType(stream, &type) || type != baCHUNKSTRUCT) return 0;
    if (!BaChunkReadLength(stream, &length)) return 0;
    if (bodyLeft && length > *bodyLeft - baCHUNKHEADERSIZE) return 0;
    if (!readStructContents(stream, record, size, length)) return 0;
    // The file's whole body length is taken off, not just the part stored in the record, because
    // the rest was skipped. The check above keeps this from going below zero.
    if (bodyLeft) *bodyLeft -= baCHUNKHEADERSIZE + length;
    return 1;
}

int BaChunkReadWords(BaStream* stream, void* buffer, uint32_t byteCount) {
    return readWordsConverted(stream, buffer, byteCount);
}

int BaChunkWriteWords(BaStream* stream, const void* buffer, uint32_t byteCount) {
    return writeWordsConverted(stream, buffer, byteCount);
}

// Floats are stored as the bits of little-endian words.
int BaChunkReadReals(BaStream* stream, void* buffer, uint32_t byteCount) {
    return readWordsConverted(stream, buffer, byteCount);
}

int BaChunkWriteReals(BaStream* stream, const void* buffer, uint32_t byteCount) {
    return writeWordsConverted(stream, buffer, byteCount);
}

void BaChunkMatrixRowsPut(void* record, const BaMatrix* matrix) {
    const BaVector* rows[4] = {&matrix->right, &matrix->up, &matrix->at, &matrix->pos};
    // Each row takes 16 bytes, three floats and a zero word, so the z of row 2 lies at 2 * 16 + 8
    // = 40.
    for (uint32_t r = 0; r < 4; ++r) {
        BaChunkSetFloat(record, r * 16 + 0, rows[r]->x);
        BaChunkSetFloat(record, r * 16 + 4, rows[r]->y);
        BaChunkSetFloat(record, r * 16 + 8, rows[r]->z);
        BaChunkSetU32(record, r * 16 + 12, 0);
    }
}

void BaChunkMatrixRowsGet(BaMatrix* matrix, const void* record) {
    BaVector* rows[4] = {&matrix->right, &matrix->up, &matrix->at, &matrix->pos};
    for (uint32_t r = 0; r < 4; ++r) {
        // The fourth word of each row is ignored. The matrix's flags are not touched either, so
        // the caller marks it as changed and not identity, as readMatrix does.
        rows[r]->x = BaChunkGetFloat(record, r * 16 + 0);
        rows[r]->y = BaChunkGetFloat(record, r * 16 + 4);
        rows[r]->z = BaChunkGetFloat(record, r * 16 + 8);
    }
}
