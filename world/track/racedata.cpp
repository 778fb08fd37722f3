// The track's race tables: the waypoint ring, checkpoints of the race's
// direction, waypoint effects, the settings of table "track" and the
// difficulty settings.

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/database/database.h"
#include "race/app/globals.h"
#include "world/track/trackdesc.h"

namespace {

constexpr int32_t kMaxWaypoints = 0x10000;  // ids are 16-bit

// A column of the type holding at least `count` values, or null.
BaDbColumn* typedColumn(const BaDbTable* table, const char* name, int32_t type, int32_t count) {
    // A null table gives null, so callers can pass on the result of a table search unchecked. The
    // count matters as much as the type: readWaypoints copies a whole BaVector from "position",
    // which needs 3 reals.
    BaDbColumn* column = table ? BaDbTableFindColumn(table, name) : nullptr;
    if (!column || BaDbColumnGetType(column) != type || BaDbColumnGetCount(column) < count) return nullptr;
    return column;
}

// The value of row 0 of table "track", read only when the column has the
// type; out keeps its value otherwise.
void trackValue(const BaDatabase* database, const char* column, int32_t type, void* out, uint32_t size) {
    const BaDbTable* table = BaDatabaseFindTable(database, "track");
    if (!table) return;
    const BaDbColumn* c = BaDbTableFindColumn(table, column);
    if (!c || BaDbColumnGetType(c) != type) return;
    ZrDatabaseGetValue(database, "track", column, 0, out, size);
}

// Row values arrive as untyped pointers, so the four bytes are copied rather than read through a
// cast.
float readFloat(const void* value) {
    float v;
    std::memcpy(&v, value, 4);
    return v;
}

int32_t readInt(const void* value) {
    int32_t v;
    std::memcpy(&v, value, 4);
    return v;
}

// The waypoints in id order, for the tables that name them by id.
std::vector<ZrWaypoint*> byId(ZrWaypointList* list) {
    // The ring is closed, so the walk ends on coming back to first, and the list must hold at
    // least one waypoint. readWaypoints numbers them 0 to count - 1, so each slot gets filled and
    // callers use the entries without a null test.
    std::vector<ZrWaypoint*> ids(size_t(list->count), nullptr);
    ZrWaypoint* w = list->first;
    do {
        if (w->id < ids.size()) ids[w->id] = w;
        w = w->next;
    } while (w != list->first);
    return ids;
}

// The order must match the column array in readWaypoints, which is filled by position; kColumns is
// the count.
enum WaypointColumn {
    kPosition,
    kDirection,
    kSpeed,
    kLeftRoad,
    kRightRoad,
    kLeftBarrier,
    kRightBarrier,
    kLeftGuide,
    kRightGuide,
    kRaceLine,
    kLighting,
    kColumns,
};

// Makes one waypoint per row, with the row number as its id. A missing column, an unusable row or
// a failed creation destroys the half-built list and gives 0; track->waypoints is set only once
// the ring is complete.
int readWaypoints(ZrTrackDesc* track, int32_t forward) {
    const BaDbTable* table = BaDatabaseFindTable(track->database, "waypoint");
    if (!table) return 0;
    BaDbColumn* columns[kColumns] = {
        typedColumn(table, "position", BA_DB_REAL, 3),    typedColumn(table, "direction", BA_DB_REAL, 3),
        nullptr,                                          typedColumn(table, "leftroad", BA_DB_REAL, 1),
        typedColumn(table, "rightroad", BA_DB_REAL, 1),   typedColumn(table, "leftbarrier", BA_DB_REAL, 1),
        typedColumn(table, "rightbarrier", BA_DB_REAL, 1), typedColumn(table, "leftguide", BA_DB_REAL, 1),
        typedColumn(table, "rightguide", BA_DB_REAL, 1),  typedColumn(table, "raceline", BA_DB_REAL, 1),
        typedColumn(table, "lighting", BA_DB_REAL, 1),
    };
    // The speed is one word of any numeric kind, copied as it stands.
    BaDbColumn* speed = BaDbTableFindColumn(table, "speed");
    // Until a column passes this test the kSpeed slot stays null, and the loop below then refuses
    // the table.
    if (speed && BaDbColumnGetCount(speed) >= 1 &&
        (BaDbColumnGetType(speed) == BA_DB_INTEGER || BaDbColumnGetType(speed) == BA_DB_REAL ||
         BaDbColumnGetType(speed) == BA_DB_POINTER))
        columns[kSpeed] = speed;
    for (BaDbColumn* c : columns)
        if (!c) return 0;
    const int32_t rows = BaDbTableGetRowCount(table);
    // 65536 rows are still accepted: their ids run from 0 to 65535, the full range of uint16_t.
    if (rows < 1 || rows > kMaxWaypoints) return 0;

    ZrWaypointList* list = ZrWaypointListCreate();
    if (!list) return 0;
    auto fail = [&] {
        ZrWaypointListDestroy(list);
        return 0;
    };
    for (int32_t i = 0; i < rows; ++i) {
        const BaDbRow* row = BaDbTableGetRow(table, i);
        const void* values[kColumns];
        for (int k = 0; k < kColumns; ++k) {
            values[k] = BaDbRowGetValue(row, columns[k]);
            if (!values[k]) return fail();
        }
        ZrWaypoint* w = list->first;
        // Row 0 takes the waypoint that a new list already has; later rows create theirs. The
        // direction changes only where a new one goes in: ids remain row numbers, so tables that
        // name waypoints by id work both ways.
        if (i > 0) w = ZrWaypointCreate(list, forward ? nullptr : list->first);
        if (!w) return fail();
        w->id = uint16_t(i);
        w->lighting = readFloat(values[kLighting]);

        BaVector position, direction;
        std::memcpy(&position, values[kPosition], sizeof position);
        // The test that follows refuses (0, 1, 0), whose horizontal length is zero. Being written
        // as "not greater than", it refuses NaN as well.
        std::memcpy(&direction, values[kDirection], sizeof direction);
        // A gate must point somewhere on the ground: its side axis and
        // edge planes come from the horizontal part.
        if (!(direction.x * direction.x + direction.z * direction.z > 0.0f)) return fail();
        const float leftRoad = readFloat(values[kLeftRoad]), rightRoad = readFloat(values[kRightRoad]);
        const float leftBarrier = readFloat(values[kLeftBarrier]), rightBarrier = readFloat(values[kRightBarrier]);
        const float leftGuide = readFloat(values[kLeftGuide]), rightGuide = readFloat(values[kRightGuide]);
        const float raceLine = readFloat(values[kRaceLine]);
        if (forward) {
            w->leftRoad = leftRoad, w->rightRoad = rightRoad;
            w->leftBarrier = leftBarrier, w->rightBarrier = rightBarrier;
            w->leftGuide = leftGuide, w->rightGuide = rightGuide;
            w->raceLine = raceLine;
        } else {
            // Turned round, the gate's left is its former right, so each pair of offsets swaps and
            // changes sign: leftRoad -4 and rightRoad 6 become -6 and 4. The race line has no
            // partner and just changes sign.
            direction = {-direction.x, -direction.y, -direction.z};
            w->leftRoad = -rightRoad, w->rightRoad = -leftRoad;
            w->leftBarrier = -rightBarrier, w->rightBarrier = -leftBarrier;
            w->leftGuide = -rightGuide, w->rightGuide = -leftGuide;
            w->raceLine = -raceLine;
        }
        uint32_t speedWord;
        std::memcpy(&speedWord, values[kSpeed], 4);
        ZrWaypointSetGate(w, 0, &position, &direction, speedWord);
    }
    ZrWaypointListComputePlanes(list);
    track->waypoints = list;
    return 1;
}

// The direction picks the table. Without a usable one no waypoint is marked, but the linking at
// the end still runs. Needs the ring from readWaypoints.
void readCheckpoints(ZrTrackDesc* track, int32_t forward) {
    ZrWaypointList* list = track->waypoints;
    const BaDbTable* table = BaDatabaseFindTable(track->database, forward ? "checkfor" : "checkbac");
    BaDbColumn* waypoint = typedColumn(table, "waypoint", BA_DB_INTEGER, 1);
    BaDbColumn* time = typedColumn(table, "time", BA_DB_INTEGER, 1);
    if (waypoint && time) {
        const std::vector<ZrWaypoint*> ids = byId(list);
        for (int32_t i = 0; i < BaDbTableGetRowCount(table); ++i) {
            const BaDbRow* row = BaDbTableGetRow(table, i);
            const void* id = BaDbRowGetValue(row, waypoint);
            const void* seconds = BaDbRowGetValue(row, time);
            if (!id || !seconds) continue;
            const int32_t n = readInt(id);
            // A row naming a waypoint outside the ring is skipped: with 100 waypoints, ids 0 to 99
            // count. When two rows name the same one, the later time stands.
            if (n < 0 || size_t(n) >= ids.size()) continue;
            ids[size_t(n)]->checkpointTime = readInt(seconds);
            ids[size_t(n)]->flags |= zrWAYPOINTCHECKPOINT;
        }
    }
    ZrWaypointListLinkCheckpoints(list);
}

// Effects are optional: without the table or one of its columns the ring keeps the flags it has.
void readEffects(ZrTrackDesc* track) {
    const BaDbTable* table = BaDatabaseFindTable(track->database, "wayeffec");
    BaDbColumn* start = typedColumn(table, "start", BA_DB_INTEGER, 1);
    BaDbColumn* end = typedColumn(table, "end", BA_DB_INTEGER, 1);
    BaDbColumn* effect = typedColumn(table, "effect", BA_DB_CHARARRAY, 1);
    if (!start || !end || !effect) return;
    const std::vector<ZrWaypoint*> ids = byId(track->waypoints);
    const int32_t count = int32_t(ids.size());
    const int32_t effectSize = BaDbColumnGetCount(effect);
    for (int32_t i = 0; i < BaDbTableGetRowCount(table); ++i) {
        const BaDbRow* row = BaDbTableGetRow(table, i);
        const void* from = BaDbRowGetValue(row, start);
        const void* to = BaDbRowGetValue(row, end);
        const char* text = static_cast<const char*>(BaDbRowGetValue(row, effect));
        if (!from || !to || !text) continue;
        // The text may fill its column without a terminator, so the length is bounded by the
        // column's size. Comparing lengths first keeps a longer word such as "LIGHTS2" from
        // matching.
        const size_t length = strnlen(text, size_t(effectSize));
        uint8_t flag = 0;
        if (length == 6 && std::memcmp(text, "LIGHTS", 6) == 0) flag = zrWAYPOINTLIGHTS;
        if (length == 10 && std::memcmp(text, "TRAILS_OFF", 10) == 0) flag = zrWAYPOINTTRAILSOFF;
        if (!flag) continue;
        // A stretch reaching beyond the ring is cut to it.
        int32_t first = readInt(from), last = readInt(to);
        if (first < 0) first = 0;
        if (last > count) last = count;
        // The end is not included: 5 to 8 marks 5, 6 and 7. With 100 waypoints, 95 to 120 marks 95
        // to 99, while 95 to 5 marks nothing, so a stretch across the start takes two rows. The
        // flag is added to those already set.
        for (int32_t id = first; id < last; ++id) ids[size_t(id)]->flags |= flag;
    }
}

// Stores the defaults first and replaces them only when all seven properties are found, so the
// settings never mix table values with defaults.
void readDifficulty(ZrTrackDesc* track) {
    ZrDifficultySettings& d = track->difficulty;
    d.maxSpeedLimit = 0.9f;
    d.corneringSpeed = 0.75f;
    d.numBikes = 19;
    d.minSkill = 0.6f;
    d.maxSkill = 1.1f;
    d.minBike = 1.0f;
    d.maxBike = 3.0f;

    const BaDbTable* table = BaDatabaseFindTable(track->database, "difficulty");
    BaDbColumn* property = typedColumn(table, "property", BA_DB_CHARARRAY, 1);
    const uint32_t level = gdGCurrentGameData.nDifficulty;
    // Level 1 reads "medium" and 2 reads "hard"; any other level, 0 included, reads "easy".
    BaDbColumn* value = typedColumn(table, level == 1 ? "medium" : level == 2 ? "hard" : "easy", BA_DB_REAL, 1);
    if (!property || !value) return;
    const char* names[7] = {"maxspeedlimit", "corneringspeed", "numbikes", "minskill",
                            "maxskill",      "minbike",        "maxbike"};
    float values[7];
    const int32_t size = BaDbColumnGetCount(property);
    // The search key is a zero-filled buffer of the column's full width. typedColumn requires at
    // least one character, so size() - 1 below can't wrap, and the last byte stays zero: in a
    // column of 8, "corneringspeed" would be cut to "corneri".
    std::vector<char> key(size_t(size), '\0');
    for (int k = 0; k < 7; ++k) {
        std::memset(key.data(), 0, key.size());
        std::strncpy(key.data(), names[k], key.size() - 1);
        const BaDbRow* row = BaDbTableFindRow(table, property, key.data());
        const void* v = row ? BaDbRowGetValue(row, value) : nullptr;
        if (!v) return;  // a partial table gives no partial result
        values[k] = readFloat(v);
    }
    d.maxSpeedLimit = values[0];
    d.corneringSpeed = values[1];
    const float bikes = std::floor(values[2]);
    // Keeps the conversion within int32_t, since casting a float outside its range is undefined.
    // 18.7 gives 18; -0.5 floors to -1 and gives 0, and NaN fails both comparisons and gives 0
    // too.
    d.numBikes = bikes >= 0.0f && bikes < 2147483520.0f ? int32_t(bikes) : 0;
    d.minSkill = values[3];
    d.maxSkill = values[4];
    d.minBike = values[5];
    d.maxBike = values[6];
}

}  // namespace

// Only a missing track or database or an unusable waypoint table gives 0. The ring must come
// first, as checkpoints and effects are marked on it. Each setting after that gets its default
// before trackValue, which leaves it alone when the column is absent or of another type.
int ZrTrackDescRaceTablesRead(ZrTrackDesc* track, int32_t forward) {
    if (!track || !track->database) return 0;
    if (!readWaypoints(track, forward)) return 0;
    readCheckpoints(track, forward);
    readEffects(track);

    const BaDatabase* db = track->database;
    int32_t startTime = 0;
    trackValue(db, "starttime", BA_DB_INTEGER, &startTime, 4);
    // Uses the time readCheckpoints may have put on the first waypoint, so it must run after that:
    // 30 there and a starttime of 5 give 35000. The sum and product are formed in 64 bits and
    // narrowed only at the end.
    track->startTime = int32_t((int64_t(track->waypoints->first->checkpointTime) + startTime) * 1000);
    track->farClip = 70.0f;
    trackValue(db, "farclip", BA_DB_REAL, &track->farClip, 4);
    // The default follows the far clip just read, so farclip must be settled first: 70 gives 57.75
    // and 100 gives 82.5. A "lowclip" column still replaces it.
    track->lowClip = track->farClip * 0.825f;
    trackValue(db, "lowclip", BA_DB_REAL, &track->lowClip, 4);
    track->turboTimeAtStart = 3.0f;
    trackValue(db, "turbotimeatstart", BA_DB_REAL, &track->turboTimeAtStart, 4);
    track->turboTimePerCheck = 1.0f;
    trackValue(db, "turbotimepercheck", BA_DB_REAL, &track->turboTimePerCheck, 4);
    track->turboTimeMax = 12.0f;
    trackValue(db, "turbotimemax", BA_DB_REAL, &track->turboTimeMax, 4);
    track->backdropHeight = 0.0f;
    trackValue(db, "backheight", BA_DB_REAL, &track->backdropHeight, 4);
    // This one member of difficulty comes from table "track"; readDifficulty does not touch it.
    track->difficulty.balance = 0.0f;
    trackValue(db, "balance", BA_DB_REAL, &track->difficulty.balance, 4);
    readDifficulty(track);
    track->musicTrack = 0;
    trackValue(db, "musictrack", BA_DB_INTEGER, &track->musicTrack, 4);
    track->laps = 3;
    trackValue(db, "laps", BA_DB_INTEGER, &track->laps, 4);
    return 1;
}
