// Test support for the front end's records: the engine started, a program
// folder whose installation settings point at itself (language english),
// message boxes recorded, and small tables built column by column.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/database/database.h"
#include "engine/streams/testing/temp_folder.h"
#include "frontend/records/records.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/seams.h"

namespace frtest {

inline std::vector<std::string>& boxes() {
    static std::vector<std::string> b;
    return b;
}

struct RecordsTest : ::testing::Test {
    TempFolder folder;
    std::string root;

    void SetUp() override {
        boxes().clear();
        ZrFailurePlatform platform{};
        platform.MessageBox = [](const char* text, const char*) { boxes().push_back(text); };
        ZrFailurePlatformSet(&platform);
        ASSERT_TRUE(folder.ok());
        ASSERT_EQ(BaEngineStart(), 1);
        root = folder.path() + "/";
        ASSERT_TRUE(folder.makeFile("gameinst.ini", "CD=x\nLanguage=english\nCDInstall=False\n"));
        _zrInstallIniReadFrom(root.c_str());
        for (const char* f : {"misc", "language", "language/english", "language/english/text", "Overlays"})
            folder.makeFolder(f);
    }
    void TearDown() override {
        StopReporting();
        KvRewardClose();
        ZrAppSeamsReset();
        BaEngineStop();
        ZrFailurePlatformSet(nullptr);
    }
    // The application's file hooks with errors reported: a missing file
    // would end the program; here it is counted.
    static inline int exits = 0;
    void ReportFileErrors() {
        exits = 0;
        ZrFailurePlatform platform{};
        platform.MessageBox = [](const char* text, const char*) { boxes().push_back(text); };
        platform.Exit = [](int32_t) { ++exits; };
        ZrFailurePlatformSet(&platform);
        ZrFileHooksInstall();
        ZrFileErrorReportSet(1);
    }
    void StopReporting() {
        ZrFileErrorReportSet(0);
        ZrFileHooksRemove();
    }
    bool boxed(const std::string& part) const {
        for (const std::string& b : boxes())
            if (b.find(part) != std::string::npos) return true;
        return false;
    }
};

// A cell of a row: a text or an integer by column name.
struct Cell {
    const char* column;
    const char* text;
    int32_t value;
    Cell(const char* c, const char* t) : column(c), text(t), value(0) {}
    Cell(const char* c, int32_t v) : column(c), text(nullptr), value(v) {}
};

// A table whose columns are texts of 20 characters, except those named in
// integers.
inline BaDbTable* MakeTable(BaDatabase* database, const char* name, std::initializer_list<const char*> texts,
                            std::initializer_list<const char*> integers) {
    BaDbTable* table = BaDbTableCreate(database, name);
    if (!table) return nullptr;
    int32_t at = 0;
    for (const char* c : texts) BaDbTableAddColumn(table, at++, c, BA_DB_CHARARRAY, 20, 0);
    for (const char* c : integers) BaDbTableAddColumn(table, at++, c, BA_DB_INTEGER, 1, 0);
    return table;
}

inline bool AddRow(BaDbTable* table, std::initializer_list<Cell> cells) {
    BaDbRow* row = BaDbRowCreate(table);
    if (!row) return false;
    for (const Cell& cell : cells) {
        BaDbColumn* column = BaDbTableFindColumn(table, cell.column);
        if (!column) return false;
        void* value = BaDbRowSetValue(row, column);
        if (cell.text) std::strncpy(static_cast<char*>(value), cell.text, 19);
        else std::memcpy(value, &cell.value, 4);
    }
    return BaDbRowCommit(row) != 0;
}

}  // namespace frtest
