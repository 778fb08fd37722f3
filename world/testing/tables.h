// Test support: database tables built from lists of columns and rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/database/database.h"

namespace wtest {

// A value of a column: integers, reals or a text. A number is stored as the
// column's type holds it (a whole number in a real column as a float, a
// real in an integer column cut to a whole one); in other columns as given.
// An absent value (Value()) leaves the row's default.
struct Value {
    std::vector<int32_t> ints;
    std::vector<float> reals;
    std::string text;
    bool present = true;

    Value() : present(false) {}
    Value(int32_t v) : ints{v} {}
    Value(float v) : reals{v} {}
    Value(double v) : reals{float(v)} {}
    Value(std::vector<float> v) : reals(std::move(v)) {}
    Value(const char* v) : text(v) {}
};

struct Column {
    std::string name;
    int32_t type;
    int32_t count;
};

// Adds a table of the columns and rows to the database; true when every
// step worked.
inline bool AddTable(BaDatabase* database, const char* name, const std::vector<Column>& columns,
                     const std::vector<std::vector<Value>>& rows) {
    BaDbTable* table = BaDbTableCreate(database, name);
    if (!table) return false;
    for (const Column& c : columns)
        if (BaDbTableAddColumn(table, BaDbTableGetColumnCount(table), c.name.c_str(), c.type, c.count, 0) != 1)
            return false;
    for (const std::vector<Value>& values : rows) {
        BaDbRow* row = BaDbRowCreate(table);
        if (!row) return false;
        for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
            const Value& v = values[i];
            if (!v.present) continue;
            void* out = BaDbRowSetValue(row, BaDbTableFindColumn(table, columns[i].name.c_str()));
            if (!out) return false;
            if (columns[i].type == BA_DB_CHARARRAY)
                std::snprintf(static_cast<char*>(out), size_t(columns[i].count), "%s", v.text.c_str());
            else if (columns[i].type == BA_DB_REAL && !v.ints.empty()) {
                // A whole number written into a real column is that number.
                const size_t n = std::min(v.ints.size(), size_t(columns[i].count));
                for (size_t k = 0; k < n; ++k) {
                    const float f = float(v.ints[k]);
                    std::memcpy(static_cast<char*>(out) + 4 * k, &f, 4);
                }
            } else if (columns[i].type == BA_DB_INTEGER && v.ints.empty() && !v.reals.empty()) {
                // And a real written into an integer column is cut to one.
                const size_t n = std::min(v.reals.size(), size_t(columns[i].count));
                for (size_t k = 0; k < n; ++k) {
                    const int32_t x = int32_t(v.reals[k]);
                    std::memcpy(static_cast<char*>(out) + 4 * k, &x, 4);
                }
            } else if (!v.ints.empty())
                std::memcpy(out, v.ints.data(), std::min(v.ints.size(), size_t(columns[i].count)) * 4);
            else
                std::memcpy(out, v.reals.data(), std::min(v.reals.size(), size_t(columns[i].count)) * 4);
        }
        if (BaDbRowCommit(row) != 1) return false;
    }
    return true;
}

using Row = std::vector<Value>;

}  // namespace wtest
