// CSV form of the table database. Everything is read and written a byte at
// a time through the stream (which may be a file of a mounted archive), and
// numbers are formatted and parsed by hand or with the locale-free
// to_chars/from_chars, never with the C library's locale-dependent calls.

#include "engine/database/database_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/debug.h"
#include "engine/memory/memory.h"

namespace {

const char* const kTypeNames[] = {"int", "real", "char", "pointer", "string"};
constexpr int32_t kTypeCount = 5;

// A field longer than this is not data the game can use; the reader stops
// there rather than let a broken file take all memory.
constexpr uint32_t kMaxFieldLength = 1u << 20;
constexpr uint32_t kFieldStep = 256;

bool hasElements(int32_t type) { return type == BA_DB_INTEGER || type == BA_DB_REAL || type == BA_DB_POINTER; }

bool sameName(const char* a, const char* b, size_t size) { return std::strncmp(a, b, size - 1) == 0; }

bool isWanted(const char* name, const char* const* filter, int32_t filterCount) {
    if (!filter) return true;
    for (int32_t i = 0; i < filterCount; ++i)
        if (filter[i] && sameName(filter[i], name, BA_DB_COLUMN_NAME_SIZE)) return true;
    return false;
}

// ---------------------------------------------------------------- numbers

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// As atoi in the C locale, saturating instead of overflowing.
int32_t parseInt(const char* text, uint32_t length) {
    uint32_t i = 0;
    while (i < length && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t(1) << 32) break;  // far enough for the clamp below
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// As atof in the C locale: 0 when the text does not start with a number.
float parseReal(const char* text, uint32_t length) {
    const char* p = text;
    const char* end = text + length;
    while (p < end && isSpace(*p)) ++p;
    bool plus = p < end && *p == '+';
    if (plus) ++p;
    double value = 0.0;
    auto [stop, error] = std::from_chars(p, end, value);
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero by the
        // exponent's sign, keeping the number's sign.
        bool tiny = false;
        for (const char* q = p; q + 1 < stop; ++q)
            if ((*q == 'e' || *q == 'E') && q[1] == '-') tiny = true;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (p < end && *p == '-') value = -value;
    } else if (error != std::errc()) {
        value = 0.0;
    }
    return static_cast<float>(value);
}

// ---------------------------------------------------------------- input

struct Field {
    char* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
    bool quoted = false;
};

bool fieldAppend(Field& field, char c) {
    if (field.length + 1 >= field.capacity) {
        if (field.capacity >= kMaxFieldLength) return false;
        uint32_t capacity = field.capacity ? field.capacity * 2 : kFieldStep;
        void* grown = BaMemoryResize(field.data, capacity);
        if (!grown) return false;
        field.data = static_cast<char*>(grown);
        field.capacity = capacity;
    }
    field.data[field.length++] = c;
    field.data[field.length] = 0;
    return true;
}

// How a field ended: a comma, a line end, the end of the stream at the
// start of a line (no field there), or a failure (in.failure says why).
enum class FieldEnd { Failed, Comma, Line, End };

struct Input {
    BaStream* stream;
    int pushed[3] = {};  // characters pushed back, the next one last
    int pushedCount = 0;
    Field field;
    uint64_t bytes = 0;       // characters taken from the stream
    int32_t line = 1;         // the line the next character stands on
    int lastLineEnd = 0;      // the line end that counted the last line, for its pair
    bool atLineStart = true;  // no field of the current line read yet
    const char* failure = nullptr;
    int32_t failureLine = 0;
};

constexpr int kEnd = -1;

bool isLineEnd(int c) { return c == '\r' || c == '\n'; }

int nextChar(Input& in) {
    if (in.pushedCount > 0) return in.pushed[--in.pushedCount];
    unsigned char c;
    if (!BaStreamRead(in.stream, &c, 1)) return kEnd;
    ++in.bytes;
    // Line numbers for messages: 13 10 and 10 13 count as one line end.
    if (isLineEnd(c)) {
        if (in.lastLineEnd && in.lastLineEnd != c) {
            in.lastLineEnd = 0;
        } else {
            ++in.line;
            in.lastLineEnd = c;
        }
    } else {
        in.lastLineEnd = 0;
    }
    return c;
}

void pushBack(Input& in, int c) {
    if (c != kEnd && in.pushedCount < int(sizeof in.pushed / sizeof in.pushed[0])) in.pushed[in.pushedCount++] = c;
}

// After a line end character: the other one of the pair belongs to it.
void finishLineEnd(Input& in, int first) {
    int c = nextChar(in);
    if (c == kEnd) return;
    if ((first == '\r' && c == '\n') || (first == '\n' && c == '\r')) return;
    pushBack(in, c);
}

FieldEnd fail(Input& in, const char* why, int32_t line) {
    in.failure = why;
    in.failureLine = line;
    return FieldEnd::Failed;
}

FieldEnd endLine(Input& in) {
    in.atLineStart = true;
    return FieldEnd::Line;
}

FieldEnd endField(Input& in) {
    in.atLineStart = false;
    return FieldEnd::Comma;
}

// Reads one field into in.field. The end of the stream ends the last line
// as a line end would; inside quotes it fails the field.
FieldEnd readField(Input& in) {
    Field& field = in.field;
    field.length = 0;
    field.quoted = false;
    if (field.data) field.data[0] = 0;
    const int32_t line = in.line;

    int c = nextChar(in);
    if (c == '"') {
        field.quoted = true;
        for (;;) {
            c = nextChar(in);
            if (c == kEnd) return fail(in, "the file ends inside quotes", line);
            if (c != '"') {
                if (!fieldAppend(field, char(c))) return fail(in, "a field too long", line);
                continue;
            }
            int after = nextChar(in);
            if (after == '"') {
                if (!fieldAppend(field, '"')) return fail(in, "a field too long", line);
            } else if (after == ',') {
                return endField(in);
            } else if (isLineEnd(after)) {
                finishLineEnd(in, after);
                return endLine(in);
            } else if (after == kEnd) {
                return endLine(in);
            } else {
                return fail(in, "a character after a closing quote", in.line);
            }
        }
    }
    for (;; c = nextChar(in)) {
        if (c == kEnd) return field.length == 0 && in.atLineStart ? FieldEnd::End : endLine(in);
        if (c == ',') return endField(in);
        if (isLineEnd(c)) {
            finishLineEnd(in, c);
            return endLine(in);
        }
        if (!fieldAppend(field, char(c))) return fail(in, "a field too long", line);
    }
}

// At the start of a line: passes over lines with nothing on them. False at
// the end of the stream.
bool skipBlankLines(Input& in) {
    for (;;) {
        int c = nextChar(in);
        if (c == kEnd) return false;
        if (!isLineEnd(c)) {
            pushBack(in, c);
            return true;
        }
        finishLineEnd(in, c);
    }
}

// A UTF-8 byte-order mark (what some editors put first) is not text.
void skipByteOrderMark(Input& in) {
    static const int kMark[] = {0xEF, 0xBB, 0xBF};
    int read[3];
    int n = 0;
    while (n < 3) {
        read[n] = nextChar(in);
        if (read[n] != kMark[n]) break;
        ++n;
    }
    if (n == 3) return;
    // Not a mark: everything read goes back, the first character on top.
    for (int i = n; i >= 0; --i) pushBack(in, read[i]);
}

// Drops fields up to the end of the line.
bool dropLine(Input& in) {
    for (;;) {
        FieldEnd end = readField(in);
        if (end == FieldEnd::Failed) return false;
        if (end != FieldEnd::Comma) return true;
    }
}

// The next field that is not empty within the current line; a quoted empty
// field ("" as some writers put for the fields after a multi-element
// column's first) is empty too. *lineEnded tells whether it ended the line.
bool readNonEmpty(Input& in, bool* lineEnded) {
    for (;;) {
        FieldEnd end = readField(in);
        if (end == FieldEnd::Failed || end == FieldEnd::End) return false;
        if (in.field.length > 0) {
            *lineEnded = end == FieldEnd::Line;
            return true;
        }
        if (end == FieldEnd::Line) return false;  // the line ran out
    }
}

// ---------------------------------------------------------------- header

struct CsvColumn {
    char name[BA_DB_COLUMN_NAME_SIZE];
    int32_t type;
    int32_t count;
    bool wanted;
    BaDbColumn* target;  // where its values go; null: read and dropped
};

struct Header {
    char table[BA_DB_TABLE_NAME_SIZE];
    int32_t columnCount;
    CsvColumn columns[BA_DB_MAX_COLUMNS];
};

void copyField(char* out, size_t size, const Field& field) {
    size_t length = field.data ? strnlen(field.data, std::min<size_t>(field.length, size - 1)) : 0;
    if (length) std::memcpy(out, field.data, length);
    std::memset(out + length, 0, size - length);
}

// A line of n non-empty fields, each handed to take(i), which may refuse;
// the rest of the line is dropped.
template <typename Take>
bool readList(Input& in, int32_t n, Take take) {
    bool lineEnded = false;
    if (!skipBlankLines(in)) return false;
    for (int32_t i = 0; i < n; ++i) {
        if (lineEnded || !readNonEmpty(in, &lineEnded)) return false;
        if (!take(i)) return false;
    }
    return lineEnded || dropLine(in);
}

bool readHeader(Input& in, Header* header) {
    // A line of one field: the table name, then the column count.
    // Names are never empty (a name field starting with a zero byte is).
    if (!readList(in, 1, [&](int32_t) {
            copyField(header->table, sizeof header->table, in.field);
            return header->table[0] != 0;
        }))
        return false;
    if (!readList(in, 1, [&](int32_t) {
            header->columnCount = parseInt(in.field.data, in.field.length);
            return header->columnCount >= 1 && header->columnCount <= BA_DB_MAX_COLUMNS;
        }))
        return false;
    const int32_t n = header->columnCount;

    if (!readList(in, n, [&](int32_t i) {
            copyField(header->columns[i].name, sizeof header->columns[i].name, in.field);
            return header->columns[i].name[0] != 0;
        }))
        return false;
    if (!readList(in, n, [&](int32_t i) {
            for (int32_t t = 0; t < kTypeCount; ++t) {
                if (in.field.length == std::strlen(kTypeNames[t]) &&
                    std::memcmp(in.field.data, kTypeNames[t], in.field.length) == 0) {
                    header->columns[i].type = t;
                    return true;
                }
            }
            return false;
        }))
        return false;
    if (!readList(in, n, [&](int32_t i) {
            header->columns[i].count = parseInt(in.field.data, in.field.length);
            return header->columns[i].count >= 1;
        }))
        return false;

    // A row of these columns must fit a table row.
    uint64_t rowSize = sizeof(BaDbRow);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t size = _baDbValueSize(header->columns[i].type, header->columns[i].count);
        if (size == 0) return false;
        rowSize += size + alignof(char*);
    }
    return rowSize <= BA_DB_MAX_ROW_SIZE;
}

// ---------------------------------------------------------------- table

// Finds or makes the table and its columns. Null when nothing is to be
// read: a missing table with BA_DB_CSV_EXISTING_ONLY, a column of another
// type, a column that cannot be added. A table or columns made here are
// taken away again when it fails.
BaDbTable* prepareTable(BaDatabase* database, Header* header, uint32_t flags) {
    BaDbTable* table = BaDatabaseFindTable(database, header->table);
    bool created = false;
    if (!table) {
        if (flags & BA_DB_CSV_EXISTING_ONLY) return nullptr;
        table = BaDbTableCreate(database, header->table);
        if (!table) return nullptr;
        created = true;
    }
    BaDbColumn* added[BA_DB_MAX_COLUMNS];
    int32_t addedCount = 0;
    bool ok = true;

    for (int32_t i = 0; ok && i < header->columnCount; ++i) {
        CsvColumn& column = header->columns[i];
        column.target = nullptr;
        if (!column.wanted) continue;
        BaDbColumn* target = BaDbTableFindColumn(table, column.name);
        if (target && target->type != column.type) {
            ok = false;
        } else if (!target && !(flags & BA_DB_CSV_EXISTING_ONLY)) {
            ok = BaDbTableAddColumn(table, table->columnCount, column.name, column.type, column.count, 0) == 1;
            if (ok) target = added[addedCount++] = table->lastColumn;
        }
        column.target = target;
    }
    if (ok) return table;

    if (created) {
        BaDbTableDestroy(table);
    } else {
        while (addedCount > 0) BaDbTableRemoveColumn(table, added[--addedCount]);
    }
    return nullptr;
}

// ---------------------------------------------------------------- rows

struct RowTexts {
    char* texts[BA_DB_MAX_COLUMNS];  // copies made for string values, one per column at most
    int32_t count = 0;

    void freeAll() {
        while (count > 0) BaMemoryFree(texts[--count]);
    }
};

bool storeField(BaDbRow* row, BaDbColumn* target, int32_t element, const Field& field, RowTexts* texts) {
    auto* value = static_cast<unsigned char*>(BaDbRowSetValue(row, target));
    if (!value) return false;
    const char* text = field.data ? field.data : "";
    switch (target->type) {
        case BA_DB_INTEGER:
        case BA_DB_POINTER:
            if (element < target->count) {
                int32_t word = parseInt(text, field.length);
                std::memcpy(value + 4 * element, &word, 4);
            }
            return true;
        case BA_DB_REAL:
            if (element < target->count) {
                float real = parseReal(text, field.length);
                std::memcpy(value + 4 * element, &real, 4);
            }
            return true;
        case BA_DB_CHARARRAY: {
            size_t length = strnlen(text, std::min<size_t>(field.length, size_t(target->count - 1)));
            std::memset(value, 0, size_t(target->count));
            std::memcpy(value, text, length);
            return true;
        }
        case BA_DB_STRING: {
            char* copy = nullptr;
            if (field.length > 0 || field.quoted) {
                if (texts->count >= BA_DB_MAX_COLUMNS) return false;
                copy = static_cast<char*>(BaMemoryAllocate(field.length + 1));
                if (!copy) return false;
                std::memcpy(copy, text, field.length);
                copy[field.length] = 0;
                texts->texts[texts->count++] = copy;
            }
            std::memcpy(value, &copy, sizeof copy);
            return true;
        }
        default:
            return false;
    }
}

// Rows an import stores take at most this many times the bytes it has read,
// plus the allowance: a short line can make a row as wide as the table's
// header asks (up to BA_DB_MAX_ROW_SIZE), and a small broken file must not
// take hundreds of megabytes that way.
constexpr uint64_t kRowBytesPerInputByte = 32;
constexpr uint64_t kRowBytesAllowance = 1u << 20;

enum class RowResult { Stored, End, Failed, Refused, TooLarge };

// Reads one row line and commits it; blank lines before it are passed
// over. Anything but Stored gives the working row back.
RowResult readRow(Input& in, BaDbTable* table, const Header* header, int32_t stored) {
    if (!skipBlankLines(in)) return RowResult::End;
    BaDbRow* row = BaDbRowCreate(table);
    if (!row) return RowResult::Failed;
    RowTexts texts;
    RowResult result = RowResult::Stored;
    bool lineEnded = false;
    for (int32_t i = 0; result == RowResult::Stored && !lineEnded && i < header->columnCount; ++i) {
        const CsvColumn& column = header->columns[i];
        int32_t fields = hasElements(column.type) ? column.count : 1;
        for (int32_t e = 0; result == RowResult::Stored && !lineEnded && e < fields; ++e) {
            FieldEnd end = readField(in);
            if (end == FieldEnd::Failed) {
                result = RowResult::Failed;
                break;
            }
            lineEnded = end != FieldEnd::Comma;
            if (column.target && !storeField(row, column.target, e, in.field, &texts)) result = RowResult::Failed;
        }
    }
    if (result == RowResult::Stored && !lineEnded && !dropLine(in)) result = RowResult::Failed;
    if (result == RowResult::Stored &&
        uint64_t(table->rowSize) * uint64_t(stored + 1) > kRowBytesPerInputByte * in.bytes + kRowBytesAllowance)
        result = RowResult::TooLarge;
    // The stored row has its own copies of the texts.
    if (result == RowResult::Stored && BaDbRowCommit(row) != 1) result = RowResult::Refused;
    texts.freeAll();
    if (result != RowResult::Stored) BaDbRowDelete(row);  // a working row: only given back
    return result;
}

// ---------------------------------------------------------------- output

struct Output {
    BaStream* stream;
    char* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
    bool ok = true;

    void put(const char* text, size_t n) {
        if (!ok || n == 0) return;
        if (uint64_t(length) + n > UINT32_MAX / 2) {
            ok = false;
            return;
        }
        if (length + n > capacity) {
            uint32_t grown = capacity ? capacity : kFieldStep;
            while (grown < length + n) grown *= 2;
            void* block = BaMemoryResize(data, grown);
            if (!block) {
                ok = false;
                return;
            }
            data = static_cast<char*>(block);
            capacity = grown;
        }
        std::memcpy(data + length, text, n);
        length += uint32_t(n);
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put(char c) { put(&c, 1); }
    void quoted(const char* text, size_t n) {
        put('"');
        for (size_t i = 0; i < n; ++i) {
            if (text[i] == '"') put('"');
            put(text[i]);
        }
        put('"');
    }
    void integer(int32_t value) {
        char buffer[16];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        put(buffer, size_t(result.ptr - buffer));
    }
    // As printf "%.9g": nine digits give every float back exactly.
    void real(float value) {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::general, 9);
        if (result.ec == std::errc()) put(buffer, size_t(result.ptr - buffer));
        else ok = false;
    }
    void endLine() {
        put('\r');
        if (ok && !BaStreamWrite(stream, data, length)) ok = false;
        length = 0;
    }
    ~Output() { BaMemoryFree(data); }
};

void writeHeaderLine(Output& out, BaDbColumn* const* columns, int32_t n, int line) {
    for (int32_t i = 0; i < n; ++i) {
        const BaDbColumn* c = columns[i];
        if (line == 0) out.quoted(c->name, strnlen(c->name, sizeof c->name));
        else if (line == 1) out.put(kTypeNames[c->type]);
        else out.integer(c->count);
        out.put(',');
        if (hasElements(c->type))
            for (int32_t e = 1; e < c->count; ++e) out.put(',');
    }
    out.endLine();
}

void writeValue(Output& out, const BaDbRow* row, const BaDbColumn* c) {
    const auto* value = static_cast<const unsigned char*>(BaDbRowGetValue(row, c));
    switch (c->type) {
        case BA_DB_INTEGER:
        case BA_DB_POINTER:
        case BA_DB_REAL:
            for (int32_t e = 0; e < c->count; ++e) {
                if (value) {
                    if (c->type == BA_DB_REAL) {
                        float real;
                        std::memcpy(&real, value + 4 * e, 4);
                        out.real(real);
                    } else {
                        int32_t word;
                        std::memcpy(&word, value + 4 * e, 4);
                        out.integer(word);
                    }
                }
                out.put(',');
            }
            return;
        case BA_DB_CHARARRAY:
            if (value) {
                const char* text = reinterpret_cast<const char*>(value);
                out.quoted(text, strnlen(text, size_t(c->count)));
            }
            out.put(',');
            return;
        case BA_DB_STRING: {
            const char* text = nullptr;
            if (value) std::memcpy(&text, value, sizeof text);
            if (text) out.quoted(text, std::strlen(text));
            out.put(',');
            return;
        }
        default:
            return;
    }
}

}  // namespace

int BaDatabaseReadCsv(BaStream* stream, BaDatabase* database, const char* const* filter, int32_t filterCount,
                      uint32_t flags) {
    if (!stream || !database) return 0;
    Input in{};
    in.stream = stream;
    skipByteOrderMark(in);
    Header header;
    if (!readHeader(in, &header)) {
        BaMemoryFree(in.field.data);
        return 0;
    }
    for (int32_t i = 0; i < header.columnCount; ++i)
        header.columns[i].wanted = isWanted(header.columns[i].name, filter, filterCount);

    int result = 1;
    if (BaDbTable* table = prepareTable(database, &header, flags)) {
        RowResult row;
        int32_t stored = 0;
        while ((row = readRow(in, table, &header, stored)) == RowResult::Stored) ++stored;
        // A refused commit (a key clash, a missing required value) ends the
        // import as the end of the stream does; a broken file is an error.
        if (row == RowResult::Failed) {
            if (in.failure)
                BaDebugPrint(BaDebugHandlerGet(0), "CSV table %s: %s on line %d; %d rows read", header.table,
                             in.failure, int(in.failureLine), int(stored));
            else
                BaDebugPrint(BaDebugHandlerGet(0), "CSV table %s: out of memory on line %d; %d rows read",
                             header.table, int(in.line), int(stored));
            result = 0;
        } else if (row == RowResult::TooLarge) {
            BaDebugPrint(BaDebugHandlerGet(0), "CSV table %s: rows too wide for the file on line %d; %d rows read",
                         header.table, int(in.line), int(stored));
            result = 0;
        }
    }
    BaMemoryFree(in.field.data);
    return result;
}

int BaDatabaseWriteCsv(BaStream* stream, const BaDatabase* database, const char* const* filter,
                       int32_t filterCount, const char* tableName) {
    if (!stream || !database) return 0;
    const BaDbTable* table = tableName ? BaDatabaseFindTable(database, tableName) : BaDatabaseGetFirstTable(database);
    // An empty name would be read as one of the empty fields that stand
    // after a multi-element column's first.
    if (!table || table->name[0] == 0) return 0;

    BaDbColumn* columns[BA_DB_MAX_COLUMNS];
    int32_t n = 0;
    for (BaDbColumn* c = table->firstColumn; c && n < BA_DB_MAX_COLUMNS; c = c->next) {
        if (c->type < 0 || c->type >= kTypeCount) return 0;
        if (!isWanted(c->name, filter, filterCount)) continue;
        if (c->name[0] == 0) return 0;
        columns[n++] = c;
    }
    if (n == 0) return 0;  // the reader would refuse the file

    Output out{stream};
    out.quoted(table->name, strnlen(table->name, sizeof table->name));
    out.put(',');
    out.endLine();
    out.integer(n);
    out.put(',');
    out.endLine();
    for (int line = 0; line < 3; ++line) writeHeaderLine(out, columns, n, line);

    for (int32_t r = 0; out.ok && r < BaDbTableGetRowCount(table); ++r) {
        const BaDbRow* row = BaDbTableGetRow(table, r);
        for (int32_t i = 0; i < n; ++i) writeValue(out, row, columns[i]);
        out.endLine();
    }
    return out.ok ? 1 : 0;
}

int BaDbTableToStruct(const BaDbPropertyDesc* descriptors, int32_t descriptorCount, const BaDbTable* table,
                      const char* nameColumn, const char* valueColumn, void* structure) {
    if (!table || !structure || (descriptorCount > 0 && !descriptors)) return 0;
    const BaDbColumn* names = BaDbTableFindColumn(table, nameColumn);
    const BaDbColumn* values = BaDbTableFindColumn(table, valueColumn);
    if (!names || !values || values->type != BA_DB_REAL) return 0;
    if (names->type != BA_DB_CHARARRAY && names->type != BA_DB_STRING) return 0;

    for (int32_t r = 0; r < BaDbTableGetRowCount(table); ++r) {
        const BaDbRow* row = BaDbTableGetRow(table, r);
        const void* nameValue = BaDbRowGetValue(row, names);
        const void* realValue = BaDbRowGetValue(row, values);
        if (!nameValue || !realValue) return 0;
        const char* name;
        size_t nameLength;
        if (names->type == BA_DB_CHARARRAY) {
            name = static_cast<const char*>(nameValue);
            nameLength = strnlen(name, size_t(names->count));
        } else {
            std::memcpy(&name, nameValue, sizeof name);
            if (!name) return 0;
            nameLength = std::strlen(name);
        }

        const BaDbPropertyDesc* found = nullptr;
        for (int32_t d = 0; d < descriptorCount && !found; ++d) {
            const BaDbPropertyDesc& desc = descriptors[d];
            size_t length = strnlen(desc.name, sizeof desc.name);
            if (length == nameLength && std::memcmp(desc.name, name, length) == 0) found = &desc;
        }
        if (!found) return 0;

        float real;
        std::memcpy(&real, realValue, 4);
        unsigned char* field = static_cast<unsigned char*>(structure) + found->offset;
        switch (found->kind) {
            case BA_DB_PROPERTY_REAL:
                std::memcpy(field, &real, 4);
                break;
            case BA_DB_PROPERTY_INTEGER: {
                float rounded = std::nearbyint(real);  // the rounding mode in force
                int32_t word = 0;
                if (rounded >= 2147483648.0f) word = std::numeric_limits<int32_t>::max();
                else if (rounded < -2147483648.0f) word = std::numeric_limits<int32_t>::min();
                else if (!std::isnan(rounded)) word = int32_t(rounded);
                std::memcpy(field, &word, 4);
                break;
            }
            case BA_DB_PROPERTY_FLAG: {
                int32_t word = real != 0.0f ? 1 : 0;
                std::memcpy(field, &word, 4);
                break;
            }
            default:
                return 0;
        }
    }
    return 1;
}
