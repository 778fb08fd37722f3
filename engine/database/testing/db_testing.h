// Test support for the table database: a fixture with the module open, a
// memory table that counts live blocks and can fail on request, and
// shorthands for writing values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "engine/database/database.h"
#include "engine/streams/streams.h"

namespace dbtest {

// Live blocks through the memory table; Allocate fails when failIn reaches 0.
struct CountingMemory {
    // Shared by all tests in the process, and SetUp does not reset it, so a block leaked by one
    // test still counts in the next.
    static inline long live = 0;
    static inline long failIn = -1;  // -1: never fail
    static inline uint64_t largest = 0;  // the largest block asked for

    // Counts down to a single failure. With failIn at 2, two calls succeed and the third fails;
    // the decrement then leaves -1, so later calls succeed again.
    static bool shouldFail() {
        if (failIn < 0) return false;
        return failIn-- == 0;
    }
    static void note(uint64_t size) {
        if (size > largest) largest = size;
    }
    static void* allocate(uint32_t size) {
        // Noted before the failure check, so a refused request also counts towards largest.
        note(size);
        if (shouldFail()) return nullptr;
        void* p = std::malloc(size);
        if (p) ++live;
        return p;
    }
    static void release(void* block) {
        // A null block was never counted, and free accepts it, so only real blocks lower the
        // count.
        if (block) --live;
        std::free(block);
    }
    static void* resize(void* block, uint32_t size) {
        note(size);
        if (shouldFail()) return nullptr;
        void* p = std::realloc(block, size);
        // Only a resize from null creates a block. Moving or growing an existing one leaves the
        // count alone, and a failed resize leaves the old block alive and still counted.
        if (p && !block) ++live;
        return p;
    }
    static void* allocateZeroed(uint32_t count, uint32_t size) {
        // Widened before multiplying: 65536 x 65536 is noted as 4294967296, where 32 bits would
        // wrap to 0.
        note(uint64_t(count) * size);
        if (shouldFail()) return nullptr;
        void* p = std::calloc(count, size);
        if (p) ++live;
        return p;
    }
};

struct DbFixture : ::testing::Test {
    BaMemoryTable saved{};
    BaDatabase* db = nullptr;

    void SetUp() override {
        // The table is swapped before the modules open, so that their blocks are taken and given
        // back through the same counting functions.
        saved = _bagMemoryTable;
        _bagMemoryTable = {CountingMemory::allocate, CountingMemory::release, CountingMemory::resize,
                           CountingMemory::allocateZeroed};
        CountingMemory::failIn = -1;
        CountingMemory::largest = 0;
        ASSERT_EQ(_baMemoryOpen(), 1);
        ASSERT_EQ(_baDatabaseOpen(), 1);
        db = BaDatabaseCreate("test");
        ASSERT_NE(db, nullptr);
    }
    void TearDown() override {
        // Disarmed first, so that a failure still pending from the test cannot strike during the
        // cleanup. The real table returns only after the close and the count, because blocks taken
        // from the counting table must be released through it.
        CountingMemory::failIn = -1;
        BaDatabaseDestroy(db);
        _baDatabaseClose();
        EXPECT_EQ(CountingMemory::live, 0) << "blocks left after the module closed";
        _bagMemoryTable = saved;
    }

    BaDbTable* makeTable(const char* name) {
        BaDbTable* table = BaDbTableCreate(db, name);
        EXPECT_NE(table, nullptr);
        return table;
    }
    BaDbColumn* addColumn(BaDbTable* table, const char* name, int32_t type, int32_t count = 1, uint32_t flags = 0) {
        // Passing the current column count as the position appends the column. The add gives only
        // a status, so the column is then fetched by name.
        EXPECT_EQ(BaDbTableAddColumn(table, table->columnCount, name, type, count, flags), 1) << name;
        return BaDbTableFindColumn(table, name);
    }
};

inline void setInt(BaDbRow* row, BaDbColumn* column, int32_t value, int32_t element = 0) {
    // Copies four raw bytes, so element 2 fills bytes 8 to 11. Nothing checks the element against
    // the column's count.
    std::memcpy(static_cast<char*>(BaDbRowSetValue(row, column)) + 4 * element, &value, 4);
}
inline void setReal(BaDbRow* row, BaDbColumn* column, float value, int32_t element = 0) {
    std::memcpy(static_cast<char*>(BaDbRowSetValue(row, column)) + 4 * element, &value, 4);
}
inline void setText(BaDbRow* row, BaDbColumn* column, const char* text) {
    char* field = static_cast<char*>(BaDbRowSetValue(row, column));
    // The column's count is the field size in characters: a count of 8 keeps at most 7 and the
    // terminator. strncpy writes no terminator when the text is cut, hence the explicit one.
    std::strncpy(field, text, column->count - 1);
    field[column->count - 1] = 0;
}
inline void setString(BaDbRow* row, BaDbColumn* column, const char* text, int32_t element = 0) {
    // Stores the pointer and not the characters, so the text must live as long as the row's value
    // is used.
    static_cast<const char**>(BaDbRowSetValue(row, column))[element] = text;
}

inline int32_t getInt(const BaDbRow* row, const BaDbColumn* column, int32_t element = 0) {
    const void* value = BaDbRowGetValue(row, column);
    // EXPECT does not stop the test, so a missing value is reported and then read as 0.
    EXPECT_NE(value, nullptr) << column->name;
    int32_t result = 0;
    if (value) std::memcpy(&result, static_cast<const char*>(value) + 4 * element, 4);
    return result;
}
inline std::string getText(const BaDbRow* row, const BaDbColumn* column) {
    const char* value = static_cast<const char*>(BaDbRowGetValue(row, column));
    // The bounded length keeps a field without a terminator from being read past its end. The
    // marker text tells a missing value from an empty one.
    return value ? std::string(value, strnlen(value, column->count)) : std::string("<absent>");
}
inline const char* getString(const BaDbRow* row, const BaDbColumn* column, int32_t element = 0) {
    auto* value = static_cast<const char* const*>(BaDbRowGetValue(row, column));
    return value ? value[element] : nullptr;
}

// The fixture with streams open too, and memory streams as byte strings.
struct DbStreamFixture : DbFixture {
    void SetUp() override {
        DbFixture::SetUp();
        ASSERT_EQ(_baFileSystemOpen(), 1);
        ASSERT_EQ(_baStreamOpen(), 1);
    }
    void TearDown() override {
        // Streams close before the base teardown, whose live count would otherwise include blocks
        // they still hold.
        _baStreamClose();
        DbFixture::TearDown();
    }

    // Runs write(stream) on a memory write stream: the bytes written, or
    // nothing when write gives 0.
    template <typename Write>
    static std::optional<std::string> written(Write write) {
        BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
        EXPECT_NE(stream, nullptr);
        if (!stream) return std::nullopt;
        int result = write(stream);
        BaMemoryDescriptor out{};
        // Closed even when write failed, since the close hands over the buffer that has to be
        // freed below for the live count to reach 0.
        EXPECT_EQ(BaStreamClose(stream, &out), 1);
        std::string bytes(static_cast<const char*>(out.buffer), out.buffer ? out.size : 0);
        BaMemoryFree(out.buffer);
        if (!result) return std::nullopt;
        return bytes;
    }
    // Runs read(stream) on a memory read stream over the bytes.
    template <typename Read>
    static auto readFrom(const std::string& bytes, Read read) {
        BaMemoryDescriptor in{const_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
        BaStream* stream = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &in);
        EXPECT_NE(stream, nullptr);
        // The result is kept so that the stream can be closed before returning; read must
        // therefore return a value.
        auto result = read(stream);
        BaStreamClose(stream, nullptr);
        return result;
    }
};

// Row indices equal array positions.
inline void expectNumbered(const BaDbTable* table) {
    for (int32_t i = 0; i < BaDbTableGetRowCount(table); ++i) EXPECT_EQ(BaDbTableGetRow(table, i)->index, i);
}

}  // namespace dbtest
