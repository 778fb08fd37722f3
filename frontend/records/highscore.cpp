/*
 * Keeps the best times of a track in tables of nine slots, fastest first, and stores each table as
 * a 400-byte file. Creating and reading both start from an emptied table; a new time is then
 * inserted in order and sets the changed flag. The race check takes the player's lap times in
 * milliseconds from the bike and enters them as tenths of a second in the current track's race and
 * lap tables. File names depend on the global direction flag, so it must be set before a read or
 * write.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "frontend/records/records.h"
#include "race/physics/progress.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "world/track/trackdesc.h"

namespace {

constexpr uint32_t kFileSize = 400;

// The folder is joined as it stands, so it must bring its own trailing separator: folder "a/",
// kind 'r' and forward riding give "a/hsrfwd.dat". snprintf returns the full length wanted, so a
// path too long for the buffer yields false rather than a cut name.
bool fileName(char* name, size_t size, const char* folder, char kind) {
    const int n = std::snprintf(name, size, "%shs%c%s.dat", folder ? folder : "", kind,
                                gdGCurrentGameData.bTrackReverseMode ? "rev" : "fwd");
    return n > 0 && size_t(n) < size;
}

void empty(KvHighScoreTable* table) {
    table->changed = 0;
    for (int i = 0; i < kvHIGHSCORECOUNT; ++i) {
        // A time that can enter is smaller than this filler, so the search in KvHighScoreAddScore
        // treats free slots like slower entries. A zeroed slot would instead rank as the fastest
        // time.
        table->times[i] = kvHIGHSCOREEMPTY;
        std::memset(table->names[i], 0, kvHIGHSCORENAMESIZE);
    }
}

KvHighScoreTable* allocate(const char* message) {
    auto* table = static_cast<KvHighScoreTable*>(BaMemoryAllocateZeroed(1, sizeof(KvHighScoreTable)));
    if (!table) {
        ZrMessageBox(message);
        return nullptr;
    }
    empty(table);
    return table;
}

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

uint32_t get32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The file image, field by field, little-endian.
void encode(const KvHighScoreTable* table, uint8_t* out) {
    put32(out, table->changed);
    // Nine times of four bytes follow the flag, which puts the 81 name bytes at 40 and the 279
    // unused bytes at 121, ending at 400. decode relies on the same offsets.
    for (int i = 0; i < kvHIGHSCORECOUNT; ++i) put32(out + 4 + 4 * i, uint32_t(table->times[i]));
    std::memcpy(out + 40, table->names, sizeof table->names);
    std::memcpy(out + 121, table->unused, sizeof table->unused);
}

void decode(const uint8_t* in, KvHighScoreTable* table) {
    table->changed = get32(in);
    for (int i = 0; i < kvHIGHSCORECOUNT; ++i) table->times[i] = int32_t(get32(in + 4 + 4 * i));
    std::memcpy(table->names, in + 40, sizeof table->names);
    // A file may hold names that fill all nine bytes; the forced terminator keeps later string
    // reads inside the field.
    for (auto& name : table->names) name[kvHIGHSCORENAMESIZE - 1] = '\0';
    std::memcpy(table->unused, in + 121, sizeof table->unused);
}

// Rounds down: 61234 ms becomes 612. The cap keeps a huge value from wrapping to a negative time,
// which would rank first.
int32_t tenths(uint64_t ms) { return int32_t(std::min<uint64_t>(ms / 100, INT32_MAX)); }

// The name in the player bike's own copy of the player settings (the local
// player's settings for any other bike), cut within its field.
const char* playerName(const ZrObjBike* bike) {
    // The buffer is shared between calls, so a returned name lasts until the next one;
    // KvHighScoreAddScore copies it.
    static char name[kvPLAYERNAMESIZE];
    const KvPlayerSettings& settings = bike->header.type == zrOBJTYPEPLAYERBIKE
                                           ? reinterpret_cast<const ZrObjPlayerBike*>(bike)->settings
                                           : psGPlayerSettings;
    std::snprintf(name, sizeof name, "%.*s", int(sizeof name - 1), settings.sName);
    return name;
}

}  // namespace

KvHighScoreTable* KvHighScoreCreate() {
    return allocate("Error in KvHighScoreCreate - could not allocate high score structure\n");
}

KvHighScoreTable* KvHighScoreRead(const char* folder, char kind) {
    KvHighScoreTable* table = allocate("Could not allocate high score structure\n");
    if (!table) return nullptr;
    char name[600];
    BaStream* stream = fileName(name, sizeof name, folder, kind)
                           ? BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name)
                           : nullptr;
    // A file that cannot be opened, or a path too long, gives null without a message box, unlike
    // the failed read below.
    if (!stream) {
        KvOverlayBusyTick();
        BaMemoryFree(table);
        return nullptr;
    }
    uint8_t image[kFileSize];
    const bool read = BaStreamRead(stream, image, kFileSize) != 0;
    BaStreamClose(stream, nullptr);
    if (!read) {
        ZrMessageBox("Could not read high score data file\n");
        BaMemoryFree(table);
        return nullptr;
    }
    decode(image, table);
    // The flag stored in the file is dropped: a table just read counts as unchanged until a score
    // enters it.
    table->changed = 0;
    return table;
}

int KvHighScoreWrite(const char* folder, KvHighScoreTable* table, char kind) {
    char name[600];
    if (!table || !fileName(name, sizeof name, folder, kind)) return 0;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, name);
    if (!stream) {
        KvOverlayBusyTick();
        return 0;
    }
    uint8_t image[kFileSize];
    encode(table, image);
    const bool wrote = BaStreamWrite(stream, image, kFileSize) != 0;
    // The stream is closed even after a failed write, and a failed close also makes the result 0.
    const bool closed = BaStreamClose(stream, nullptr) != 0;
    if (!wrote || !closed) {
        KvOverlayBusyTick();
        return 0;
    }
    return 1;
}

// Takes the address of the caller's pointer to clear it, so a second call meets null and shows the
// message instead of freeing twice.
void KvHighScoreDestroy(KvHighScoreTable** table) {
    if (!table || !*table) {
        ZrMessageBox("invalid pointer passed to KvHighScoreDestroy\n");
        return;
    }
    BaMemoryFree(*table);
    *table = nullptr;
}

int KvHighScoreAddScore(KvHighScoreTable* table, int32_t time, const char* name) {
    if (!table || time >= kvHIGHSCOREEMPTY) return 0;
    int slot = -1;
    for (int i = 0; i < kvHIGHSCORECOUNT; ++i) {
        // Strictly greater, so an equal time goes after the one already there: 1234 into {1000,
        // 1234, 2000} takes slot 2.
        if (table->times[i] > time) {
            slot = i;
            break;
        }
    }
    if (slot < 0) return 0;
    // Runs from the bottom up so that each entry is copied before it is overwritten; the ninth one
    // drops out.
    for (int i = kvHIGHSCORECOUNT - 1; i > slot; --i) {
        table->times[i] = table->times[i - 1];
        std::memcpy(table->names[i], table->names[i - 1], kvHIGHSCORENAMESIZE);
    }
    table->times[slot] = time;
    std::memset(table->names[slot], 0, kvHIGHSCORENAMESIZE);
    // At most eight characters are copied over the cleared field, which leaves a terminator.
    if (name) std::memcpy(table->names[slot], name, strnlen(name, kvHIGHSCORENAMESIZE - 1));
    table->changed = 1;
    ZrAppSeamsGet()->OverlayHighScoreUpdate();
    KvOverlayBusyTick();
    return 1;
}

void _kvMenusCheckHiScores() {
    ZrObjBike* bike = _zrgGGlobals.opPlayerBike;
    if (!bike) {
        ZrMessageBox("Error in _kvMenusCheckHiScores - oppPlayer null\n");
        return;
    }
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    if (!track) return;
    const char* name = playerName(bike);
    // The laps are added before cutting to tenths: 61234 + 60099 + 62000 = 183333 ms gives 1833,
    // while cutting each lap first would give 1832. An unfinished race skips this table but can
    // still enter laps below.
    if (bike->raceEnd == zrRACEENDTYPEFINISHED) {
        const uint64_t sum = uint64_t(bike->lapTime[0]) + bike->lapTime[1] + bike->lapTime[2];
        KvHighScoreAddScore(track->raceHighScores, tenths(sum), name);
    }
    // The bike keeps the times of its first three laps only.
    const int32_t laps = std::min({ZrObjBikeGetLap(bike), track->laps, int32_t(3)});
    for (int32_t lap = 0; lap < laps; ++lap)
        if (bike->lapTime[lap]) KvHighScoreAddScore(track->lapHighScores, tenths(bike->lapTime[lap]), name);
}
