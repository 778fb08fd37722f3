/*
 * Keeps named 32-bit progress states for one player at a time, and lets rows of track and bike
 * databases change or test them. KvRewardOpen loads the scrambled store file, or starts a new one,
 * and copies the player's rows from the "state" table into a working "player" table. Gets and sets
 * work on that table; KvRewardStoreStates puts its rows back in place of the player's old ones and
 * writes the file, and KvRewardClose does the same before it destroys the database. The open
 * database and its tables sit in file-level variables, so KvRewardOpen must come first: until then
 * a get gives 0 and a set fails.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/chunks/chunks.h"
#include "engine/database/database.h"
#include "engine/database/database_file.h"
#include "engine/streams/streams.h"
#include "frontend/records/records.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "world/bikes/bikes.h"
#include "world/track/trackdesc.h"

// Non-null while a store is open. KvRewardOpen hands ownership to this pointer, and KvRewardClose
// destroys the database behind it.
BaDatabase* kvGRewardDatabase = nullptr;

namespace {

// The store's own key, the same for writing and reading.
constexpr uint32_t kStoreKey = BA_DB_KEY_PROGRESS;

// Table and column pointers found once per open. They point into the open database and do not own
// anything, so they have to be cleared or bound again whenever that database is destroyed.
struct Store {
    BaDbTable* state = nullptr;   // "state": player, state, value
    BaDbColumn* statePlayer = nullptr;
    BaDbColumn* stateState = nullptr;
    BaDbColumn* stateValue = nullptr;
    BaDbTable* player = nullptr;  // "player": state, value[20]
    BaDbColumn* playerState = nullptr;
    BaDbColumn* playerValue = nullptr;
    // The open player's name as KvRewardCutName leaves it, cut and zero padded, so the whole field
    // can be copied into a row as it is.
    char name[kvREWARDNAMESIZE] = {};
};

Store gStore;

// The form is a printf format that gets the program path as its one argument. A result over 699
// characters is cut.
std::string fileName(const char* form) {
    char name[700];
    std::snprintf(name, sizeof name, form, ZrGetProgramPath());
    return name;
}

// A text value of a rules or access row: a character array or the first
// text of a string column; null when the row lacks it.
const char* textOf(const BaDbRow* row, const BaDbColumn* column) {
    if (!row || !column) return nullptr;
    const void* value = BaDbRowGetValue(row, column);
    if (!value) return nullptr;
    if (BaDbColumnGetType(column) == BA_DB_CHARARRAY) {
        const char* text = static_cast<const char*>(value);
        // Stored character arrays end within their field.
        return std::memchr(text, 0, size_t(BaDbColumnGetCount(column))) ? text : nullptr;
    }
    if (BaDbColumnGetType(column) == BA_DB_STRING) {
        const char* text;
        // The row holds a pointer to the text rather than the text itself. It is copied out
        // bytewise, so the value's address need not be aligned for a pointer.
        std::memcpy(&text, value, sizeof text);
        return text;
    }
    return nullptr;
}

// An integer value, 0 when the row lacks it.
int32_t intOf(const BaDbRow* row, const BaDbColumn* column) {
    // A column of another type counts as lacking. An integer array gives its first element, which
    // is how the 20-integer player value serves as a single state.
    if (!row || !column || BaDbColumnGetType(column) != BA_DB_INTEGER) return 0;
    const void* value = BaDbRowGetValue(row, column);
    int32_t result = 0;
    if (value) std::memcpy(&result, value, 4);
    return result;
}

// A column with the wrong type or size is reported as missing, so callers need one null check. A
// count of 0 accepts any size.
BaDbColumn* columnOf(BaDbTable* table, const char* name, int32_t type, int32_t count) {
    BaDbColumn* column = table ? BaDbTableFindColumn(table, name) : nullptr;
    if (!column || BaDbColumnGetType(column) != type) return nullptr;
    if (count && BaDbColumnGetCount(column) != count) return nullptr;
    return column;
}

// Drops the pointers without destroying the database. Callers destroy it themselves, and this then
// keeps the stale pointers from being used.
void forget() {
    gStore = Store{};
    kvGRewardDatabase = nullptr;
}

// May leave some columns bound when it fails, so the caller has to bind another database or call
// forget before the store is used.
bool bindState(BaDatabase* database) {
    gStore.state = BaDatabaseFindTable(database, "state");
    gStore.statePlayer = columnOf(gStore.state, "player", BA_DB_CHARARRAY, kvREWARDNAMESIZE);
    gStore.stateState = columnOf(gStore.state, "state", BA_DB_CHARARRAY, kvREWARDNAMESIZE);
    gStore.stateValue = columnOf(gStore.state, "value", BA_DB_INTEGER, 0);
    return gStore.statePlayer && gStore.stateState && gStore.stateValue;
}

}  // namespace

// Builds an empty store with the columns in the types and sizes that bindState demands; a change
// to one needs the same change in the other. The "player" table is added later by
// preparePlayerTable. The caller owns the result, and a half-built database is destroyed here.
BaDatabase* KvRewardStoreCreate() {
    BaDatabase* database = BaDatabaseCreate("progress");
    BaDbTable* table = database ? BaDbTableCreate(database, "state") : nullptr;
    if (!table || !BaDbTableAddColumn(table, 0, "player", BA_DB_CHARARRAY, kvREWARDNAMESIZE, 0) ||
        !BaDbTableAddColumn(table, 1, "state", BA_DB_CHARARRAY, kvREWARDNAMESIZE, 0) ||
        !BaDbTableAddColumn(table, 2, "value", BA_DB_INTEGER, 1, 0)) {
        if (database) BaDatabaseDestroy(database);
        return nullptr;
    }
    return database;
}

int KvRewardStoreWrite(BaDatabase* database, BaStream* stream) {
    if (!database || !stream) return 0;
    // Scrambling works on the live database in place. It must be undone whether or not the write
    // succeeded, or later lookups by table name would fail on a store that is still open.
    BaDatabaseScramble(database, kStoreKey);
    const int wrote = BaChunkWrite(stream, baCHUNKDATABASE, database, 0) ? 1 : 0;
    BaDatabaseUnscramble(database, kStoreKey);
    return wrote;
}

namespace {

// The store may be missing (a first run, or a bad one kept aside by a run
// that ended before writing the new one): its opens are not the fatal
// "unable to open" of a missing game file.
BaStream* openQuietly(const std::string& name) {
    // The caller's setting is put back after the open, so errors on other files are reported as
    // before.
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name.c_str());
    ZrFileErrorReportSet(report);
    return stream;
}

// Tells a missing file from an unreadable one, since KvRewardDatabaseRead returns null for both.
bool fileExists(const std::string& name) {
    BaStream* stream = openQuietly(name);
    if (!stream) return false;
    BaStreamClose(stream, nullptr);
    return true;
}

// The C library needs host paths, so both names are translated first. Nothing is renamed if either
// one cannot be.
bool hostRename(const std::string& from, const std::string& to) {
    char hostFrom[800], hostTo[800];
    if (!BaFileNameToHost(from.c_str(), hostFrom, sizeof hostFrom)) return false;
    if (!BaFileNameToHost(to.c_str(), hostTo, sizeof hostTo)) return false;
    return std::rename(hostFrom, hostTo) == 0;
}

void hostRemove(const std::string& name) {
    char host[800];
    if (BaFileNameToHost(name.c_str(), host, sizeof host)) std::remove(host);
}

void deleteAllRows(BaDbTable* table) {
    // Runs from the last row down, so a deletion does not shift the indexes of rows still to be
    // deleted.
    for (int32_t i = BaDbTableGetRowCount(table) - 1; i >= 0; --i) BaDbRowDelete(BaDbTableGetRow(table, i));
}

// Leaves an empty "player" table bound in gStore. On failure a partly built table may stay in the
// database, which KvRewardOpen then destroys as a whole.
bool preparePlayerTable(BaDatabase* database) {
    BaDbTable* table = BaDatabaseFindTable(database, "player");
    if (table && (!columnOf(table, "state", BA_DB_CHARARRAY, kvREWARDNAMESIZE) ||
                  !columnOf(table, "value", BA_DB_INTEGER, 20))) {
        // Not the table this store keeps: made anew.
        BaDbTableDestroy(table);
        table = nullptr;
    }
    if (table) {
        // The whole database goes to the file, this table included, so it can come back holding
        // the states of whoever played last. Those must not pass to the player now opening.
        deleteAllRows(table);
    } else {
        table = BaDbTableCreate(database, "player");
        if (!table || !BaDbTableAddColumn(table, 0, "state", BA_DB_CHARARRAY, kvREWARDNAMESIZE, 0) ||
            !BaDbTableAddColumn(table, 1, "value", BA_DB_INTEGER, 20, 0))
            return false;
    }
    gStore.player = table;
    gStore.playerState = BaDbTableFindColumn(table, "state");
    gStore.playerValue = BaDbTableFindColumn(table, "value");
    return true;
}

BaDbRow* findPlayerRow(const char* state) {
    if (!gStore.player || !state) return nullptr;
    // The name is cut just as it was when stored. Without this a state name too long for the field
    // would never be found again.
    char key[kvREWARDNAMESIZE];
    KvRewardCutName(key, state);
    return BaDbTableFindRow(gStore.player, gStore.playerState, key);
}

// Needs preparePlayerTable to have run, because KvRewardSetState writes to the table it binds. If
// a state occurs twice for the player, the later row wins.
bool copyStatesIn() {
    // After the select, rows 0 to count - 1 are taken as this player's; the others are not looked
    // at.
    const int32_t count = BaDbTableSelectRows(gStore.state, gStore.statePlayer, gStore.name);
    for (int32_t i = 0; i < count; ++i) {
        const BaDbRow* stored = BaDbTableGetRow(gStore.state, i);
        const char* state = textOf(stored, gStore.stateState);
        if (!state) continue;
        if (!KvRewardSetState(state, intOf(stored, gStore.stateValue))) return false;
    }
    return true;
}

}  // namespace

// The field must have room for kvREWARDNAMESIZE bytes. It always ends in a zero, and the unused
// rest is zero too, so equal names give equal fields. A null name gives an empty one.
void KvRewardCutName(char* field, const char* name) {
    std::memset(field, 0, kvREWARDNAMESIZE);
    if (name) std::memcpy(field, name, strnlen(name, kvREWARDNAMESIZE - 1));
}

int KvRewardIsOpen() { return kvGRewardDatabase != nullptr; }

// The caller owns the result. The key is not checked here: KvRewardOpen relies on bindState to
// turn away a database whose tables do not come out by name.
BaDatabase* KvRewardDatabaseRead() {
    BaStream* stream = openQuietly(fileName(kvREWARDFILE));
    if (!stream) return nullptr;
    BaDatabase* database = nullptr;
    if (!BaChunkFind(stream, baCHUNKDATABASE) || !BaChunkRead(stream, baCHUNKDATABASE, &database, 0))
        database = nullptr;
    BaStreamClose(stream, nullptr);
    if (database) BaDatabaseUnscramble(database, kStoreKey);
    return database;
}

// Writes to a temporary file and renames it over the store as the last step, so a write that fails
// midway leaves the old store untouched.
int KvRewardDatabaseWrite() {
    if (!kvGRewardDatabase) return 0;
    const std::string name = fileName(kvREWARDFILE);
    const std::string temporary = fileName(kvREWARDTEMPFILE);
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, temporary.c_str());
    if (!stream) return 0;
    const bool wrote = KvRewardStoreWrite(kvGRewardDatabase, stream) != 0;
    // The close runs even after a failed write, and its own result counts as well, since the last
    // bytes may reach the file only then.
    const bool closed = BaStreamClose(stream, nullptr) != 0;
    if (wrote && closed && hostRename(temporary, name)) return 1;
    hostRemove(temporary);
    ZrDebugMessage("Warning - the progress store could not be written\n");
    return 0;
}

// Returns 1 with the store ready, or 0 with nothing open. A store that is already open is saved
// and closed first, so switching players keeps the earlier one's states.
int KvRewardOpen(const char* playerName) {
    if (kvGRewardDatabase) KvRewardClose();
    forget();
    // Has to follow forget, which clears the name, and precede copyStatesIn, which selects rows by
    // it.
    KvRewardCutName(gStore.name, playerName);
    BaDatabase* database = KvRewardDatabaseRead();
    // A database that reads well but lacks the expected columns is treated like an unreadable
    // file.
    if (!database || !bindState(database)) {
        if (database) BaDatabaseDestroy(database);
        const std::string name = fileName(kvREWARDFILE);
        if (fileExists(name)) {
            hostRename(name, fileName(kvREWARDBADFILE));
            ZrDebugMessage("Warning - unreadable progress store kept as misc\\database.bad; a new one started\n");
        } else {
            ZrDebugMessage("Warning - no progress store; a new one started\n");
        }
        // The new store exists in memory alone until KvRewardStoreStates or KvRewardClose writes
        // it.
        database = KvRewardStoreCreate();
        if (!database || !bindState(database)) {
            if (database) BaDatabaseDestroy(database);
            forget();
            return 0;
        }
    }
    kvGRewardDatabase = database;
    if (!preparePlayerTable(database) || !copyStatesIn()) {
        BaDatabaseDestroy(database);
        forget();
        return 0;
    }
    return 1;
}

// Saves without closing. The player's old rows are removed before the present ones are added: with
// WINS stored as 3 and now 4, the 3 goes and a single row with 4 remains. Rows of other players
// are left as they are.
int KvRewardStoreStates() {
    if (!kvGRewardDatabase) return 0;
    for (int32_t i = BaDbTableGetRowCount(gStore.state) - 1; i >= 0; --i) {
        BaDbRow* row = BaDbTableGetRow(gStore.state, i);
        const void* player = BaDbRowGetValue(row, gStore.statePlayer);
        if (player && BaDbColumnCompare(gStore.statePlayer, player, gStore.name) == 0) BaDbRowDelete(row);
    }
    for (BaDbRow* row = BaDbTableGetFirstRow(gStore.player); row; row = BaDbTableGetNextRow(gStore.player, row)) {
        const char* state = textOf(row, gStore.playerState);
        if (!state) continue;
        // The loop walks the "player" table while rows are added to "state", so the additions do
        // not disturb it.
        BaDbRow* added = BaDbRowCreate(gStore.state);
        if (!added) continue;
        std::memcpy(BaDbRowSetValue(added, gStore.statePlayer), gStore.name, kvREWARDNAMESIZE);
        KvRewardCutName(static_cast<char*>(BaDbRowSetValue(added, gStore.stateState)), state);
        const int32_t value = intOf(row, gStore.playerValue);
        std::memcpy(BaDbRowSetValue(added, gStore.stateValue), &value, 4);
        // A row that cannot be committed is discarded, and the remaining states are still stored.
        if (!BaDbRowCommit(added)) BaDbRowDelete(added);
    }
    return KvRewardDatabaseWrite();
}

void KvRewardClose() {
    if (!kvGRewardDatabase) return;
    // Must come before the destroy, as it reads the working table. The store closes even if this
    // write fails; a caller that needs the result calls KvRewardStoreStates itself.
    KvRewardStoreStates();
    BaDatabaseDestroy(kvGRewardDatabase);
    forget();
}

// Gives 0 for a state never set as well as for one set to 0, so the two cannot be told apart.
int32_t KvRewardGetState(const char* state) { return intOf(findPlayerRow(state), gStore.playerValue); }

int KvRewardSetState(const char* state, int32_t value) {
    if (!gStore.player || !state) return 0;
    const BaDbRow* stored = findPlayerRow(state);
    // An existing state is changed on a copy, which keeps the other 19 integers of its value, and
    // the change takes hold at the commit. A failed commit discards the copy.
    BaDbRow* row = stored ? BaDbRowCopy(stored) : BaDbRowCreate(gStore.player);
    if (!row) return 0;
    KvRewardCutName(static_cast<char*>(BaDbRowSetValue(row, gStore.playerState)), state);
    std::memcpy(BaDbRowSetValue(row, gStore.playerValue), &value, 4);
    if (BaDbRowCommit(row)) return 1;
    BaDbRowDelete(row);
    return 0;
}

// Changes the state named by the row. From 1, BIT with opvalue 2 sets bit 2 and gives 5, while ADD
// with -3 gives -2. Any other operation stores the value unchanged.
int KvRewardOperationApply(BaDbTable* rules, const BaDbRow* row) {
    BaDbColumn* state = rules ? BaDbTableFindColumn(rules, "state") : nullptr;
    BaDbColumn* operation = rules ? BaDbTableFindColumn(rules, "operation") : nullptr;
    BaDbColumn* opvalue = rules ? BaDbTableFindColumn(rules, "opvalue") : nullptr;
    if (!state || !operation || !opvalue) return 0;
    const char* name = textOf(row, state);
    if (!name) return 0;
    const char* op = textOf(row, operation);
    // The sum is done unsigned because overflow of a signed integer is undefined in C++.
    const uint32_t amount = uint32_t(intOf(row, opvalue));
    uint32_t value = uint32_t(KvRewardGetState(name));
    // The mask keeps the shift within the word, so an opvalue of 34 sets bit 2.
    if (op && std::strcmp(op, "BIT") == 0) value |= 1u << (amount & 31);
    else if (op && std::strcmp(op, "ADD") == 0) value += amount;  // wraps as a 32-bit word
    return KvRewardSetState(name, int32_t(value));
}

// Returns 1 when the player's state meets the row's condition. Operators are matched as whole
// words, so "==" is known and "=" is not, unlike in KvRewardRulesApply. An unknown or missing
// operator never holds.
int KvRewardCompare(BaDbTable* table, const BaDbRow* row) {
    BaDbColumn* state = table ? BaDbTableFindColumn(table, "state") : nullptr;
    BaDbColumn* comparison = table ? BaDbTableFindColumn(table, "comparison") : nullptr;
    BaDbColumn* valueColumn = table ? BaDbTableFindColumn(table, "value") : nullptr;
    if (!state || !comparison || !valueColumn) return 0;
    const char* name = textOf(row, state);
    const char* op = textOf(row, comparison);
    if (!op) return 0;
    const int32_t current = name ? KvRewardGetState(name) : 0;
    const int32_t target = intOf(row, valueColumn);
    // Both words ask for at least target set bits, not for a certain bit: with a target of 3, the
    // value 7 passes with three bits and 8 fails with one.
    if (std::strcmp(op, "BIT") == 0 || std::strcmp(op, "BITCOUNT") == 0)
        return __builtin_popcount(uint32_t(current)) >= target ? 1 : 0;
    if (std::strcmp(op, "<") == 0) return current < target ? 1 : 0;
    if (std::strcmp(op, "==") == 0) return current == target ? 1 : 0;
    if (std::strcmp(op, ">") == 0) return current > target ? 1 : 0;
    if (std::strcmp(op, "*") == 0) return 1;
    return 0;
}

// Applies the rows that match a finished race, in table order, so a rule sees the changes of those
// before it. Returns 1 once the table and its columns are found, even if no rule matched.
int KvRewardRulesApply(ZrTrackDesc* track, const char* gameType, int32_t result, char direction, char difficulty) {
    BaDbTable* rules = track && track->database ? BaDatabaseFindTable(track->database, "rules") : nullptr;
    BaDbColumn* type = rules ? BaDbTableFindColumn(rules, "gametype") : nullptr;
    BaDbColumn* diff = rules ? BaDbTableFindColumn(rules, "difficulty") : nullptr;
    BaDbColumn* dir = rules ? BaDbTableFindColumn(rules, "direction") : nullptr;
    BaDbColumn* comparison = rules ? BaDbTableFindColumn(rules, "comparison") : nullptr;
    BaDbColumn* valueColumn = rules ? BaDbTableFindColumn(rules, "value") : nullptr;
    if (!type || !diff || !dir || !comparison || !valueColumn) return 0;
    for (int32_t i = 0; i < BaDbTableGetRowCount(rules); ++i) {
        const BaDbRow* row = BaDbTableGetRow(rules, i);
        const char* rowType = textOf(row, type);
        // A game type must match in full, while difficulty and direction below match by first
        // letter: 'E' fits "Easy". A leading '*' fits anything in all three.
        if (!rowType || (rowType[0] != '*' && (!gameType || std::strcmp(rowType, gameType) != 0))) continue;
        const char* rowDiff = textOf(row, diff);
        if (!rowDiff || (rowDiff[0] != '*' && rowDiff[0] != difficulty)) continue;
        const char* rowDir = textOf(row, dir);
        if (!rowDir || (rowDir[0] != '*' && rowDir[0] != direction)) continue;
        const char* op = textOf(row, comparison);
        // This value is the bound for the race result; the amount applied to the state comes from
        // the separate "opvalue" column.
        const int32_t value = intOf(row, valueColumn);
        bool passes = false;
        // The first character decides, so "<2" acts as "<" and "==" as "=". With "<" and a value
        // of 2, a result of 1 passes and 2 does not.
        switch (op ? op[0] : '\0') {
        case '*': passes = true; break;
        case '<': passes = result < value; break;
        case '=': passes = result == value; break;
        case '>': passes = result > value; break;
        default: break;
        }
        if (passes) KvRewardOperationApply(rules, row);
    }
    return 1;
}

int KvRewardTrackAccess(ZrTrackDesc* track, int32_t* accessible, int32_t* visible, int32_t* highestDifficulty,
                        int32_t* reverse) {
    // Without an access table or a row for a feature these defaults stand: everything is open, and
    // the highest difficulty is 1.
    int32_t outputs[4] = {1, 1, 1, 1};  // accessible, visible, highest difficulty, reverse
    BaDbTable* access = track && track->database ? BaDatabaseFindTable(track->database, "access") : nullptr;
    BaDbColumn* feature = access ? BaDbTableFindColumn(access, "feature") : nullptr;
    int result = 0;
    if (feature) {
        result = 1;
        for (int32_t i = 0; i < BaDbTableGetRowCount(access); ++i) {
            const BaDbRow* row = BaDbTableGetRow(access, i);
            const char* name = textOf(row, feature);
            if (!name) continue;
            // When a feature has several rows the last one decides. HARD differs: any row that
            // holds raises the difficulty to 2, and a later failing one does not lower it.
            if (std::strcmp(name, "VISIBLE") == 0) outputs[1] = KvRewardCompare(access, row);
            else if (std::strcmp(name, "ACCESSABLE") == 0) outputs[0] = KvRewardCompare(access, row);
            else if (std::strcmp(name, "REVERSE") == 0) outputs[3] = KvRewardCompare(access, row);
            else if (std::strcmp(name, "HARD") == 0 && KvRewardCompare(access, row)) outputs[2] = 2;
        }
    }
    if (accessible) *accessible = outputs[0];
    if (visible) *visible = outputs[1];
    if (highestDifficulty) *highestDifficulty = outputs[2];
    if (reverse) *reverse = outputs[3];
    return result;
}

int KvRewardBikeAccess(ZrBikeDesc* bike, int32_t* accessible, int32_t* visible, int32_t* manual, int32_t* ai,
                       int32_t* modified) {
    int32_t outputs[4] = {1, 1, 1, 1};  // accessible, visible, manual, AI
    BaDatabase* database = bike ? bike->database : nullptr;
    // Depends on the table's presence alone and is set even when there is no access table and the
    // function returns 0.
    if (modified) *modified = database && BaDatabaseFindTable(database, "Modified") ? 1 : 0;
    BaDbTable* access = database ? BaDatabaseFindTable(database, "access") : nullptr;
    BaDbColumn* feature = access ? BaDbTableFindColumn(access, "feature") : nullptr;
    int result = 0;
    if (feature) {
        result = 1;
        // The order must match that of outputs, as the same index is used for both.
        static const char* const kFeatures[4] = {"ACCESSABLE", "VISIBLE", "MANUAL", "AI"};
        for (int32_t i = 0; i < BaDbTableGetRowCount(access); ++i) {
            const BaDbRow* row = BaDbTableGetRow(access, i);
            const char* name = textOf(row, feature);
            for (int k = 0; name && k < 4; ++k)
                if (std::strcmp(name, kFeatures[k]) == 0) outputs[k] = KvRewardCompare(access, row);
        }
    }
    if (accessible) *accessible = outputs[0];
    if (visible) *visible = outputs[1];
    if (manual) *manual = outputs[2];
    if (ai) *ai = outputs[3];
    return result;
}

// Each k owns three bits, and the highest one set gives the level. For a state of 0x24, k = 0 and
// k = 1 both read binary 100, level 3; 0x03 gives k = 0 level 2.
int32_t KvRewardMedalLevel(int32_t state, int32_t k) {
    if (k < 0 || k >= kvMEDALCOUNT) return 0;
    const uint32_t bits = (uint32_t(state) >> (3 * k)) & 7u;
    return bits & 4u ? 3 : bits & 2u ? 2 : bits & 1u ? 1 : 0;
}

// Reads the state named after the track, so "Meadow" leads to MEADOWMEDALS. The array must have
// room for kvMEDALCOUNT entries, which are all written even if the state was never set.
int KvRewardGetMedals(ZrTrackDesc* track, int32_t* medals) {
    if (!medals) return 0;
    char name[64];
    std::snprintf(name, sizeof name, "%sMEDALS", track ? track->header.sName : "");
    // The cast is needed because toupper is undefined for negative character values.
    for (char* c = name; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
    const int32_t state = KvRewardGetState(name);
    for (int32_t k = 0; k < kvMEDALCOUNT; ++k) medals[k] = KvRewardMedalLevel(state, k);
    return 1;
}
