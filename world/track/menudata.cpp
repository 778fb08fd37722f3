// A track's menu data, its high-score tables and its menu 3D map.

#include <cstdio>
#include <cstring>

#include "engine/atomics/atomics.h"
#include "engine/database/database.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "engine/storage/compoundfs.h"
#include "race/app/failure_hooks.h"
#include "race/app/seams.h"
#include "world/descriptions/namesound.h"
#include "world/track/clumps.h"
#include "world/track/trackdesc.h"

namespace {

// Room for the folder plus the file name added to it; the longest ones here, "loadP.bmp" and
// "3dmap.dff", take 9 characters and the terminator.
constexpr size_t kNameSize = zrDESCFOLDERSIZE + 32;

// The first four bytes of a high-score table are its changed mark; memcpy reaches them without
// using any other part of the type's layout.
void setChanged(KvHighScoreTable* table, uint32_t changed) { std::memcpy(table, &changed, 4); }

uint32_t changed(const KvHighScoreTable* table) {
    uint32_t value;
    std::memcpy(&value, table, 4);
    return value;
}

}  // namespace

// The archive is mounted only while the picture and the sound are read; the later values come from
// track->database. A failed mount or a missing picture gives 0, with owner and descName already
// set and the later fields not yet filled.
int ZrTrackDescMenuDataOpen(ZrTrackDesc* track) {
    if (!track) return 0;
    ZrTrackDescMenuData& data = track->menuData;
    data.owner = track;
    std::memcpy(data.descName, track->header.sName, sizeof data.descName);
    // The copy takes the field's full width, so a name that fills it would otherwise have no
    // terminator.
    data.descName[sizeof data.descName - 1] = '\0';
    if (!ZrDescCompoundFileMount(&track->header, zrDESCREMOTE, baCOMPOUNDFILEREAD)) return 0;

    char name[kNameSize];
    std::snprintf(name, sizeof name, "%s%s.bmp", track->header.sFolder, "loadP");
    data.loadingPicture = BaRasterRead(name);
    if (!data.loadingPicture) {
        // Every way out after the mount must unmount, this early one included.
        ZrDescCompoundFileUnmount(&track->header);
        return 0;
    }

    // The spoken name is optional.
    std::snprintf(name, sizeof name, "%s%s", track->header.sFolder, "name.wav");
    // The old setting is saved and put back, not just switched on again, so a caller that had
    // reports off keeps them off.
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    data.nameSound = ZrNameSoundRead(name, nullptr);
    ZrFileErrorReportSet(report);
    ZrDescCompoundFileUnmount(&track->header);

    data.displayName[0] = '\0';
    ZrDatabaseGetValue(track->database, "track", "name", 0, data.displayName, sizeof data.displayName);
    data.displayName[sizeof data.displayName - 1] = '\0';
    // Set before the read, so a count is there when the database supplies none.
    data.loadingCount = 1000;
    ZrDatabaseGetValue(track->database, "track", "loadingcount", 0, &data.loadingCount, 4);
    ZrAppSeamsGet()->RewardGetMedals(track, data.medals);
    return 1;
}

// Frees the picture and the sound and clears their pointers, so a second close does not destroy
// them again, then stores loadingCount in row 0 of table "track".
void ZrTrackDescMenuDataClose(ZrTrackDesc* track) {
    if (!track) return;
    ZrTrackDescMenuData& data = track->menuData;
    if (data.loadingPicture) BaRasterDestroy(data.loadingPicture);
    data.loadingPicture = nullptr;
    ZrNameSoundDestroy(data.nameSound);
    data.nameSound = nullptr;

    // The count stays in the database in memory until the program ends.
    BaDbTable* table = track->database ? BaDatabaseFindTable(track->database, "track") : nullptr;
    // Each lookup runs only if the one before succeeded, so a missing database, table, column or
    // row ends as a null stored.
    BaDbColumn* column = table ? BaDbTableFindColumn(table, "loadingcount") : nullptr;
    const BaDbRow* stored = column ? BaDbTableGetRow(table, 0) : nullptr;
    if (!stored || BaDbColumnGetType(column) != BA_DB_INTEGER) return;
    // The change is made on a copy and takes effect at the commit. The copy is deleted only when
    // setting the value or committing fails; after a successful commit it must be left alone.
    BaDbRow* row = BaDbRowCopy(stored);
    if (!row) return;
    void* value = BaDbRowSetValue(row, column);
    if (value) std::memcpy(value, &data.loadingCount, 4);
    if (!value || !BaDbRowCommit(row)) BaDbRowDelete(row);
}

// Opens both tables or neither: 'r' is the race table and 'l' the lap table, here and in the
// close.
int ZrTrackDescHighScoreDataOpen(ZrTrackDesc* track) {
    if (!track) return 0;
    if (!ZrDescCompoundFileMount(&track->header, zrDESCLOCAL, baCOMPOUNDFILEREAD)) return 0;
    ZrAppSeams* seams = ZrAppSeamsGet();
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    KvHighScoreTable** tables[2] = {&track->raceHighScores, &track->lapHighScores};
    const char kinds[2] = {'r', 'l'};
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
        *tables[i] = seams->HighScoreRead(track->header.sLocalFolder, kinds[i]);
        if (!*tables[i]) {
            // A direction never raced: an empty table, written at the close.
            *tables[i] = seams->HighScoreCreate();
            // This mark is what gets a new table past the changed test in
            // ZrTrackDescHighScoreDataClose.
            if (*tables[i]) setChanged(*tables[i], 1);
            ok = *tables[i] != nullptr;
        }
    }
    // If the lap table fails after the race table was made, the race table is destroyed too, so
    // the track never holds just one.
    if (!ok) {
        for (KvHighScoreTable** table : tables) {
            if (*table) seams->HighScoreDestroy(*table);
            *table = nullptr;
        }
    }
    ZrFileErrorReportSet(report);
    ZrDescCompoundFileUnmount(&track->header);
    return ok ? 1 : 0;
}

// Tables are destroyed even when the archive can't be mounted; only the writing depends on it. The
// result tells whether the mount worked.
int ZrTrackDescHighScoreDataClose(ZrTrackDesc* track) {
    if (!track) return 0;
    ZrAppSeams* seams = ZrAppSeamsGet();
    const bool mounted = ZrDescCompoundFileMount(&track->header, zrDESCLOCAL, baCOMPOUNDFILEREADWRITE) != 0;
    KvHighScoreTable** tables[2] = {&track->raceHighScores, &track->lapHighScores};
    const char kinds[2] = {'r', 'l'};
    for (int i = 0; i < 2; ++i) {
        KvHighScoreTable* table = *tables[i];
        if (!table) continue;
        if (mounted && changed(table)) seams->HighScoreWrite(track->header.sLocalFolder, table, kinds[i]);
        seams->HighScoreDestroy(table);
        *tables[i] = nullptr;
    }
    if (mounted) ZrDescCompoundFileUnmount(&track->header);
    return mounted ? 1 : 0;
}

// The model is read once and kept in track->map3D, and each call hands out a clone of it. A failed
// read leaves map3D null, so the next call tries again.
BaClump* ZrTrackDesc3DMapCreate(ZrTrackDesc* track) {
    if (!track) return nullptr;
    if (!track->map3D) {
        // Set before the model is read, so that images looked up during the read come from the
        // track's folder. It is not set back afterwards.
        BaImageSetPath(track->header.sFolder);
        if (!ZrDescCompoundFileMount(&track->header, zrDESCREMOTE, baCOMPOUNDFILEREAD)) return nullptr;
        char name[kNameSize];
        std::snprintf(name, sizeof name, "%s%s", track->header.sFolder, "3dmap.dff");
        const int report = ZrFileErrorReportGet();
        ZrFileErrorReportSet(0);
        track->map3D = ZrClumpRead(name);
        ZrFileErrorReportSet(report);
        ZrDescCompoundFileUnmount(&track->header);
    }
    return track->map3D ? BaClumpClone(track->map3D) : nullptr;
}
