// File form of the table database and its scramble. Records are put
// together and taken apart field by field in little-endian order, so the
// bytes on disk do not depend on the in-memory layout (where a string
// element is a pointer, not a 4-byte slot).

#include "engine/database/database_file.h"

#include <cstring>

#include "engine/chunks/chunks.h"
#include "engine/memory/memory.h"

namespace {

// The offset counts bytes from the start of the row itself, header included, and the const is cast
// away so that the packing, reading and scrambling code can all share this one address
// calculation.
unsigned char* valueAt(const BaDbRow* row, const BaDbColumn* column) {
    return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(row)) + column->offset;
}

bool hasValue(const BaDbRow* row, const BaDbColumn* column) { return (row->present & column->bit) != 0; }

// Elements of a string value lie sizeof(char*) apart in memory, while their disk slots are 4 bytes
// apart, so the two strides must not be mixed. The pointer is copied out with memcpy because the
// value is reached through raw bytes.
const char* textOf(const BaDbRow* row, const BaDbColumn* column, int32_t element) {
    const char* text;
    std::memcpy(&text, valueAt(row, column) + sizeof(char*) * size_t(element), sizeof text);
    return text;
}

// A disk row before its texts: the presence word and the packed values.
uint32_t diskRowSize(const BaDbTable* table) { return table->fileRowSize - BA_DB_FILE_ROW_HEADER_SIZE + 4; }

// ---------------------------------------------------------------- sizes

// The texts of a table: their bytes with terminators, and how many there are.
void countTexts(const BaDbTable* table, uint64_t* bytes, uint64_t* count) {
    // Adds to the caller's totals rather than setting them, so both must start at zero. A text
    // counts only if its column is present in the row and its pointer is not null, the same test
    // that writeTexts uses; if the two differed, the announced size would not match the bytes
    // written.
    for (const BaDbColumn* c = table->firstColumn; c; c = c->next) {
        if (c->type != BA_DB_STRING) continue;
        for (int32_t r = 0; r < table->rows->count; ++r) {
            const BaDbRow* row = static_cast<BaDbRow**>(table->rows->data)[r];
            if (!hasValue(row, c)) continue;
            for (int32_t e = 0; e < c->count; ++e)
                if (const char* text = textOf(row, c, e)) {
                    *bytes += std::strlen(text) + 1;
                    ++*count;
                }
        }
    }
}

// The body's size and the total of its texts; false when it is too large.
bool measure(const BaDatabase* database, uint32_t* size, uint32_t* textBytes) {
    uint64_t body = BA_DB_FILE_HEADER_SIZE;
    uint64_t texts = 0;
    for (const BaDbTable* t = database->firstTable; t; t = t->next) {
        uint64_t bytes = 0, count = 0;
        countTexts(t, &bytes, &count);
        texts += bytes;
        // The sum is kept in 64 bits so that it can pass the 32-bit limit and be caught below. For
        // example, an integer column and a one-element string column give a file row size of 20
        // and a disk row of 12; with 3 rows holding the texts "ab" and "cde", the table takes 32 +
        // 2*36 + 3*12 + 2*4 + 7 = 155 bytes.
        body += BA_DB_FILE_TABLE_SIZE + uint64_t(BA_DB_FILE_COLUMN_SIZE) * uint32_t(t->columnCount) +
                uint64_t(diskRowSize(t)) * uint32_t(t->rows->count) + 4 * count + bytes;
    }
    // Room is left for the chunk header, so _baDbChunkSize can add it to the body size without
    // wrapping.
    if (body > UINT32_MAX - baCHUNKHEADERSIZE || texts > UINT32_MAX) return false;
    *size = uint32_t(body);
    *textBytes = uint32_t(texts);
    return true;
}

// ---------------------------------------------------------------- writing

bool put(BaStream* stream, const void* bytes, uint32_t count) {
    return count == 0 || BaStreamWrite(stream, bytes, count) == 1;
}

bool putWord(BaStream* stream, uint32_t word) {
    unsigned char bytes[4];
    BaChunkSetU32(bytes, 0, word);
    return put(stream, bytes, 4);
}

// Packs a row's presence word and values into buffer (diskRowSize bytes).
void packRow(const BaDbTable* table, const BaDbRow* row, unsigned char* buffer) {
    // The buffer is used again for each row, so it is cleared first; a column type the switch does
    // not handle then leaves zeros and not bytes of the previous row.
    std::memset(buffer, 0, diskRowSize(table));
    BaChunkSetU32(buffer, 0, row->present);
    for (const BaDbColumn* c = table->firstColumn; c; c = c->next) {
        // File offsets count a 12-byte row header, of which the disk row keeps only the 4-byte
        // presence word. A column at file offset 16 therefore starts at byte 16 - 12 + 4 = 8 of
        // the buffer.
        unsigned char* out = buffer + 4 + (c->fileOffset - BA_DB_FILE_ROW_HEADER_SIZE);
        const unsigned char* value = valueAt(row, c);
        switch (c->type) {
            case BA_DB_INTEGER:
            case BA_DB_REAL:
            case BA_DB_POINTER:
                // Numbers are packed whether or not their presence bit is set, so the bytes of an
                // absent value are saved as they stand. Reals travel as their bit pattern, with no
                // conversion.
                for (int32_t e = 0; e < c->count; ++e) {
                    uint32_t word;
                    std::memcpy(&word, value + 4 * e, 4);
                    BaChunkSetU32(out, 4 * uint32_t(e), word);
                }
                break;
            case BA_DB_CHARARRAY:
                std::memcpy(out, value, c->fileSize);
                break;
            case BA_DB_STRING:
                // The slot only tells the reader whether a text follows the row. The pointer
                // itself has no meaning on disk and is never written.
                for (int32_t e = 0; e < c->count; ++e)
                    BaChunkSetU32(out, 4 * uint32_t(e), hasValue(row, c) && textOf(row, c, e) ? 1 : 0);
                break;
            default:
                break;
        }
    }
}

// Goes by column, then by element, straight after the packed row. readTexts walks the same way and
// has nothing but this order to tell which text belongs to which element.
bool writeTexts(BaStream* stream, const BaDbTable* table, const BaDbRow* row) {
    for (const BaDbColumn* c = table->firstColumn; c; c = c->next) {
        if (c->type != BA_DB_STRING || !hasValue(row, c)) continue;
        for (int32_t e = 0; e < c->count; ++e) {
            const char* text = textOf(row, c, e);
            if (!text) continue;
            // The terminator is counted, so "abc" is written as the word 4 and then four bytes; an
            // empty text has length 1, which keeps it distinct from a null element.
            uint32_t length = uint32_t(std::strlen(text) + 1);
            if (!putWord(stream, length) || !put(stream, text, length)) return false;
        }
    }
    return true;
}

// Writes the table record, all column records, then the rows. The reader needs the columns first,
// because they determine how large a row is and where its values lie.
bool writeTable(BaStream* stream, const BaDbTable* table) {
    unsigned char record[BA_DB_FILE_TABLE_SIZE] = {};
    std::memcpy(record, table->name, BA_DB_TABLE_NAME_SIZE);
    BaChunkSetU32(record, 20, uint32_t(table->columnCount));
    BaChunkSetU32(record, 24, table->fileRowSize);
    BaChunkSetU32(record, 28, uint32_t(table->rows->count));
    if (!put(stream, record, sizeof record)) return false;

    for (const BaDbColumn* c = table->firstColumn; c; c = c->next) {
        unsigned char column[BA_DB_FILE_COLUMN_SIZE] = {};
        std::memcpy(column, c->name, BA_DB_COLUMN_NAME_SIZE);
        BaChunkSetU32(column, 20, uint32_t(c->type));
        BaChunkSetU32(column, 24, uint32_t(c->count));
        BaChunkSetU32(column, 28, c->flags);
        // The bit is saved along with the column because the presence words of the rows are
        // written unchanged and make sense only with the same assignment of bits.
        BaChunkSetU32(column, 32, c->bit);
        if (!put(stream, column, sizeof column)) return false;
    }
    if (table->rows->count == 0) return true;

    auto* buffer = static_cast<unsigned char*>(BaMemoryAllocate(diskRowSize(table)));
    if (!buffer) return false;
    bool ok = true;
    // A failure ends the loop through ok instead of returning, so that the row buffer is freed on
    // both paths.
    for (int32_t r = 0; ok && r < table->rows->count; ++r) {
        const BaDbRow* row = static_cast<BaDbRow**>(table->rows->data)[r];
        packRow(table, row, buffer);
        ok = put(stream, buffer, diskRowSize(table)) && writeTexts(stream, table, row);
    }
    BaMemoryFree(buffer);
    return ok;
}

// ---------------------------------------------------------------- reading

// Reads within the body's length.
struct Body {
    BaStream* stream;
    // Starts at the chunk's length and only goes down, which keeps a damaged count from carrying
    // the reader into whatever follows the chunk.
    uint32_t left;  // bytes of the body still unread

    bool read(void* buffer, uint32_t count) {
        // Tested before the stream is touched, and it also keeps the subtraction below from
        // wrapping.
        if (count > left) return false;
        if (count > 0 && BaStreamRead(stream, buffer, count) != 1) return false;
        left -= count;
        return true;
    }
    bool word(uint32_t* value) {
        unsigned char bytes[4];
        if (!read(bytes, 4)) return false;
        *value = BaChunkGetU32(bytes, 0);
        return true;
    }
};

// Unpacks the presence word and values of a disk row into a row whose
// bytes are zero; string elements stay null.
void unpackRow(const BaDbTable* table, const unsigned char* buffer, uint32_t bits, BaDbRow* row) {
    // Bits that belong to no column are dropped, so a row does not claim values its table cannot
    // describe.
    row->present = BaChunkGetU32(buffer, 0) & bits;
    for (const BaDbColumn* c = table->firstColumn; c; c = c->next) {
        const unsigned char* in = buffer + 4 + (c->fileOffset - BA_DB_FILE_ROW_HEADER_SIZE);
        unsigned char* value = valueAt(row, c);
        switch (c->type) {
            case BA_DB_INTEGER:
            case BA_DB_REAL:
            case BA_DB_POINTER:
                for (int32_t e = 0; e < c->count; ++e) {
                    uint32_t word = BaChunkGetU32(in, 4 * uint32_t(e));
                    std::memcpy(value + 4 * e, &word, 4);
                }
                break;
            case BA_DB_CHARARRAY:
                std::memcpy(value, in, c->fileSize);
                // The last byte is overwritten even if the file filled the array, so later code
                // can treat it as a terminated text. The index is valid because readTable refuses
                // a count below 1.
                value[c->count - 1] = 0;
                break;
            default:
                break;
        }
    }
}

// A text of length bytes into a new block. The length word is only a claim
// (a file stream can't tell how much is left), so the block grows with the
// bytes actually read, at most doubling each time, rather than being taken
// whole up front. Null when the bytes are not there or memory runs out.
char* readText(Body& body, uint32_t length) {
    constexpr uint32_t kTextStep = 1u << 16;
    uint32_t done = length < kTextStep ? length : kTextStep;
    auto* text = static_cast<char*>(BaMemoryAllocate(done));
    if (!text || !body.read(text, done)) {
        BaMemoryFree(text);
        return nullptr;
    }
    while (done < length) {
        // The next piece is as large as what is already held, or the remainder if that is smaller.
        // A length of 200000 is read as 65536, another 65536, then 68928 bytes, so a false length
        // costs at most about twice the bytes that really arrived.
        const uint32_t piece = length - done < done ? length - done : done;
        auto* grown = static_cast<char*>(BaMemoryResize(text, size_t(done) + piece));
        if (!grown || !body.read(grown + done, piece)) {
            // If the resize failed, the old block is still the one to free; if the read failed,
            // the resized block has taken its place.
            BaMemoryFree(grown ? grown : text);
            return nullptr;
        }
        text = grown;
        done += piece;
    }
    return text;
}

// The texts of a row that has just been stored: for each element whose
// slot was not zero, a length (at least 1, within the body and the texts
// the header announced) and the text, which must end with its zero.
bool readTexts(Body& body, const BaDbTable* table, const unsigned char* buffer, BaDbRow* row, uint32_t* textBudget) {
    for (const BaDbColumn* c = table->firstColumn; c; c = c->next) {
        if (c->type != BA_DB_STRING || !hasValue(row, c)) continue;
        const unsigned char* slots = buffer + 4 + (c->fileOffset - BA_DB_FILE_ROW_HEADER_SIZE);
        for (int32_t e = 0; e < c->count; ++e) {
            if (BaChunkGetU32(slots, 4 * uint32_t(e)) == 0) continue;
            uint32_t length;
            // Reading the length has already taken its 4 bytes from left, so the text is measured
            // against what really remains. The budget is compared before it is reduced, since an
            // unsigned subtraction would wrap to a huge allowance.
            if (!body.word(&length) || length == 0 || length > body.left || length > *textBudget) return false;
            *textBudget -= length;
            char* text = readText(body, length);
            if (!text) return false;
            // Stored at once, so a bad terminator frees it with the database.
            std::memcpy(valueAt(row, c) + sizeof(char*) * size_t(e), &text, sizeof text);
            if (text[length - 1] != 0) return false;
        }
    }
    return true;
}

bool readRows(Body& body, BaDbTable* table, uint32_t rowCount, uint32_t* textBudget) {
    if (rowCount == 0) return true;
    const uint32_t diskSize = diskRowSize(table);
    // Dividing avoids the overflow that rowCount * diskSize could have; the divisor is at least 4
    // because of the presence word. With 100 bytes left and 12-byte rows, at most 8 rows are
    // accepted. The same limit keeps the count far below the int32_t range used for row->index.
    if (rowCount > body.left / diskSize) return false;
    uint32_t bits = 0;
    for (const BaDbColumn* c = table->firstColumn; c; c = c->next) bits |= c->bit;

    auto* buffer = static_cast<unsigned char*>(BaMemoryAllocate(diskSize));
    if (!buffer) return false;
    bool ok = true;
    for (uint32_t r = 0; ok && r < rowCount; ++r) {
        ok = body.read(buffer, diskSize);
        if (!ok) break;
        auto* row = static_cast<BaDbRow*>(BaPoolAlloc(table->rowPool));
        auto** slot = static_cast<BaDbRow**>(row ? BaArrayAppend(table->rows) : nullptr);
        if (!slot) {
            // The row is not yet in the table's array, so nothing else would return it to the
            // pool.
            if (row) BaPoolFree(table->rowPool, row);
            ok = false;
            break;
        }
        // Must come before unpackRow, which leaves string elements alone: they have to be null
        // until readTexts fills them, or a failure part way would leave stray pointers in the row.
        // The size is the in-memory one, which differs from diskSize.
        std::memset(row, 0, table->rowSize);
        row->table = table;
        row->index = int32_t(r);
        unpackRow(table, buffer, bits, row);
        *slot = row;
        // The row is in the array by now, so texts read before a failure belong to the database
        // and go when BaDatabaseRead destroys it.
        ok = readTexts(body, table, buffer, row, textBudget);
    }
    BaMemoryFree(buffer);
    return ok;
}

// The field must hold at least size bytes. Its last byte is replaced by the terminator, so a
// 20-byte name without one is cut to 19 characters.
void copyName(char* out, const unsigned char* field, uint32_t size) {
    std::memcpy(out, field, size);
    out[size - 1] = 0;
}

// The early returns after the table is created free nothing themselves: the table already belongs
// to the database, which BaDatabaseRead destroys on failure.
bool readTable(Body& body, BaDatabase* database, uint32_t* textBudget) {
    unsigned char record[BA_DB_FILE_TABLE_SIZE];
    if (!body.read(record, sizeof record)) return false;
    char name[BA_DB_TABLE_NAME_SIZE];
    copyName(name, record, sizeof name);
    const uint32_t columnCount = BaChunkGetU32(record, 20);
    const uint32_t rowSize = BaChunkGetU32(record, 24);
    const uint32_t rowCount = BaChunkGetU32(record, 28);
    if (columnCount > uint32_t(BA_DB_MAX_COLUMNS)) return false;

    BaDbTable* table = BaDbTableCreate(database, name);  // null for a second table of the name
    if (!table) return false;
    for (uint32_t i = 0; i < columnCount; ++i) {
        unsigned char column[BA_DB_FILE_COLUMN_SIZE];
        if (!body.read(column, sizeof column)) return false;
        char columnName[BA_DB_COLUMN_NAME_SIZE];
        copyName(columnName, column, sizeof columnName);
        const uint32_t type = BaChunkGetU32(column, 20);
        const uint32_t count = BaChunkGetU32(column, 24);
        // Type and count are tested while still unsigned, so a huge word from the file is refused
        // here and does not turn negative in the casts below.
        if (type > uint32_t(BA_DB_STRING) || count < 1 || count > BA_DB_MAX_ROW_SIZE) return false;
        if (!BaDbTableAddColumn(table, int32_t(i), columnName, int32_t(type), int32_t(count),
                                BaChunkGetU32(column, 28)))
            return false;
        // Puts back the bit the column had when it was saved, on the column just added, so that
        // the presence words of the rows select the right columns. A bit that cannot be used fails
        // the whole read.
        if (!_baDbColumnSetBit(table->lastColumn, BaChunkGetU32(column, 32))) return false;
    }
    // Can be tested only after the last column, since fileRowSize is made up from the columns.
    // With a different row size, every row after the first would be read from the wrong place.
    if (rowSize != table->fileRowSize) return false;
    return readRows(body, table, rowCount, textBudget);
}

// ---------------------------------------------------------------- scramble

void xorWords(unsigned char* value, int32_t count, uint32_t key) {
    // XOR is its own inverse, so the same call serves both directions. Reals are changed as raw
    // words and are not meaningful numbers until the key is applied again.
    for (int32_t e = 0; e < count; ++e) {
        uint32_t word;
        std::memcpy(&word, value + 4 * e, 4);
        word ^= key;
        std::memcpy(value + 4 * e, &word, 4);
    }
}

using TextStep = void (*)(char* text, uint32_t size, uint32_t key);

// One walk serves both directions, with step deciding what happens to texts. It finds its way by
// pointers, types and presence bits and never by name, so it works equally on a database whose
// names are already scrambled. Absent values are left untouched.
void scrambleWalk(BaDatabase* database, uint32_t key, TextStep step) {
    for (BaDbTable* t = database->firstTable; t; t = t->next) {
        for (BaDbColumn* c = t->firstColumn; c; c = c->next) {
            for (int32_t r = 0; r < t->rows->count; ++r) {
                BaDbRow* row = static_cast<BaDbRow**>(t->rows->data)[r];
                if (!hasValue(row, c)) continue;
                unsigned char* value = valueAt(row, c);
                switch (c->type) {
                    case BA_DB_INTEGER:
                    case BA_DB_REAL:
                        xorWords(value, c->count, key);
                        break;
                    case BA_DB_CHARARRAY:
                        step(reinterpret_cast<char*>(value), uint32_t(c->count), key);
                        break;
                    case BA_DB_STRING:
                        // These texts have no fixed field size, so their terminator alone ends the
                        // step; character arrays and names are also bounded by their size.
                        for (int32_t e = 0; e < c->count; ++e)
                            if (const char* text = textOf(row, c, e))
                                step(const_cast<char*>(text), UINT32_MAX, key);
                        break;
                    default:  // pointer words stay as they are
                        break;
                }
            }
            step(c->name, sizeof c->name, key);
        }
        step(t->name, sizeof t->name, key);
    }
    step(database->name, sizeof database->name, key);
}

// The rotation of each byte: from a counter that starts afresh for every
// text and a key that is shifted into itself after each byte.
template <bool Inverse>
void textStep(char* text, uint32_t size, uint32_t key) {
    uint32_t k = key;
    int8_t counter = BA_DB_SCRAMBLE_COUNTER_START;
    // Rotating a non-zero byte never gives zero, so a text keeps its length and its terminator.
    // Scrambling therefore changes no body size, and the inverse stops at the same place.
    for (uint32_t i = 0; i < size && text[i] != 0; ++i) {
        // Gives a rotation of 2 to 5 bits. With a key of 6 the first byte has (53 + 6) & 3 = 3, so
        // 5 bits: 0x41 becomes 0x28, and the inverse turns that left by 8 - 5 = 3 bits, back to
        // 0x41. The amount depends on the position and the key but not on the text, so both
        // directions can run forwards.
        const uint32_t bits = ((uint32_t(int32_t(counter)) + k) & 3) + 2;
        const auto byte = static_cast<uint8_t>(text[i]);
        text[i] = static_cast<char>(Inverse ? _baRotateLeft8(byte, 8 - bits) : _baRotateLeft8(byte, bits));
        // Added as unsigned and cut to 8 bits: after seven characters 53 + 77 = 130 is held as
        // -126. The lowest two bits, the only ones used above, are the same either way.
        counter = static_cast<int8_t>(static_cast<uint8_t>(counter) + static_cast<uint8_t>(BA_DB_SCRAMBLE_COUNTER_STEP));
        k ^= k >> 1;
    }
}

}  // namespace

// ---------------------------------------------------------------- body

uint32_t BaDatabaseGetBodySize(const BaDatabase* database) {
    uint32_t size, texts;
    // A valid body has at least its 24-byte header, so 0 can stand for failure without being
    // mistaken for an empty database.
    if (!database || !measure(database, &size, &texts)) return 0;
    return size;
}

int BaDatabaseWrite(const BaDatabase* database, BaStream* stream) {
    uint32_t size, texts;
    // Measuring comes first because the header needs the total of the texts, and it refuses an
    // oversized database before the first byte goes out.
    if (!database || !stream || !measure(database, &size, &texts)) return 0;
    uint32_t tables = 0;
    for (const BaDbTable* t = database->firstTable; t; t = t->next) ++tables;

    unsigned char header[BA_DB_FILE_HEADER_SIZE] = {};
    std::memcpy(header, database->name, BA_DB_DATABASE_NAME_SIZE);
    BaChunkSetU32(header, 16, texts);
    BaChunkSetU32(header, 20, tables);
    if (!put(stream, header, sizeof header)) return 0;
    for (const BaDbTable* t = database->firstTable; t; t = t->next)
        if (!writeTable(stream, t)) return 0;
    return 1;
}

BaDatabase* BaDatabaseRead(BaStream* stream, uint32_t length, uint32_t /*flags*/) {
    if (!stream) return nullptr;
    uint64_t streamLeft;
    // Some streams cannot say how much is left; then the length is taken as given and a short
    // stream shows up as a failed read later.
    if (BaStreamBytesLeft(stream, &streamLeft) && length > streamLeft) return nullptr;
    Body body{stream, length};
    unsigned char header[BA_DB_FILE_HEADER_SIZE];
    if (!body.read(header, sizeof header)) return nullptr;
    char name[BA_DB_DATABASE_NAME_SIZE];
    copyName(name, header, sizeof name);
    // One budget is shared by all tables and goes down with each text, so together they cannot
    // exceed the total announced in the header.
    uint32_t textBudget = BaChunkGetU32(header, 16);
    const uint32_t tableCount = BaChunkGetU32(header, 20);
    // Each table needs at least its 32-byte record, so 100 remaining bytes allow no more than 3
    // tables. This is tested before the database is created, while there is still nothing to free.
    if (tableCount > body.left / BA_DB_FILE_TABLE_SIZE) return nullptr;

    BaDatabase* database = BaDatabaseCreate(name);
    if (!database) return nullptr;
    bool ok = true;
    for (uint32_t i = 0; ok && i < tableCount; ++i) ok = readTable(body, database, &textBudget);
    // Moves the stream to the end of the chunk, so that whatever follows can be read from the
    // right place. A skip that fails counts as a failed read.
    if (ok && body.left > 0) ok = BaStreamSkip(stream, body.left) == 1;
    if (!ok) {
        BaDatabaseDestroy(database);
        return nullptr;
    }
    return database;
}

// ---------------------------------------------------------------- scramble

uint8_t _baRotateLeft8(uint8_t value, uint32_t bits) {
    // Only the remainder by 8 matters, as a full turn changes nothing. For example, 0x81 turned by
    // 1 gives 0x03, the top bit coming back in at the bottom.
    bits &= 7;
    if (bits == 0) return value;
    return static_cast<uint8_t>((value << bits) | (value >> (8 - bits)));
}

void _baDbScrambleText(char* text, uint32_t size, uint32_t key) {
    if (text) textStep<false>(text, size, key);
}

void _baDbUnscrambleText(char* text, uint32_t size, uint32_t key) {
    if (text) textStep<true>(text, size, key);
}

// Nothing records whether a database is scrambled, so the caller must pair the calls. A second
// scramble with the same key would restore the integers and reals but rotate the texts and names
// further.
int BaDatabaseScramble(BaDatabase* database, uint32_t key) {
    if (!database) return 0;
    scrambleWalk(database, key, _baDbScrambleText);
    return 1;
}

// Needs the key used for scrambling; another key gives no error, only wrong values and names.
int BaDatabaseUnscramble(BaDatabase* database, uint32_t key) {
    if (!database) return 0;
    scrambleWalk(database, key, _baDbUnscrambleText);
    return 1;
}

// ---------------------------------------------------------------- chunk handlers

int _baDbChunkRead(void* stream, uint32_t type, void* object, uint32_t flags) {
    if (type != baCHUNKDATABASE || !object) return 0;
    auto* in = static_cast<BaStream*>(stream);
    uint32_t length;
    // The length comes from the stream just ahead of the body and becomes the limit for everything
    // BaDatabaseRead takes. The caller's pointer is set only after the whole read succeeds.
    if (!BaChunkReadLength(in, &length)) return 0;
    BaDatabase* database = BaDatabaseRead(in, length, flags);
    if (!database) return 0;
    *static_cast<BaDatabase**>(object) = database;
    return 1;
}

int _baDbChunkWrite(void* stream, uint32_t type, void* object, uint32_t /*flags*/) {
    if (type != baCHUNKDATABASE || !object) return 0;
    auto* out = static_cast<BaStream*>(stream);
    const auto* database = static_cast<const BaDatabase*>(object);
    uint32_t size = BaDatabaseGetBodySize(database);
    // The header goes out before the body and announces its size, so the database must not change
    // between the measuring and the write. A size of 0 stops here, before a header without a body
    // is written. If the body fails later, the header is already in the stream.
    if (size == 0 || !BaChunkWriteHeader(out, baCHUNKDATABASE, size)) return 0;
    return BaDatabaseWrite(database, out);
}

// Reports the whole chunk, header included, whereas the size passed to BaChunkWriteHeader is that
// of the body alone. The result is left untouched on failure.
int _baDbChunkSize(void* size, uint32_t type, void* object, uint32_t /*flags*/) {
    if (type != baCHUNKDATABASE || !object) return 0;
    uint32_t body = BaDatabaseGetBodySize(static_cast<const BaDatabase*>(object));
    if (body == 0) return 0;
    *static_cast<uint32_t*>(size) = baCHUNKHEADERSIZE + body;
    return 1;
}
