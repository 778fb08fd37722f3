// The front end's records: the loading screen and its ticks, the string
// resources of the overlays, the player's progress store with the tracks'
// rules and access tables and the medals they give, and the tracks'
// high-score tables.
//
// Main thread only.
#pragma once

#include <cstdint>

struct BaDatabase;
struct BaDbRow;
struct BaDbTable;
struct BaRaster;
struct BaStream;
struct UiObj;
struct ZrBikeDesc;
struct ZrTrackDesc;

// ---------------------------------------------------------------- string resources

enum {
    kvSTRINGCOUNT = 101,
    kvSTRINGSIZE = 100,  // a field keeps at most 99 characters and its terminator
};

extern char kvGStringResources[kvSTRINGCOUNT][kvSTRINGSIZE];

// Reads the language folder's "text\strings.txt", one string per LF-ended
// line. 1; 0 after a message box when the file cannot be opened.
int KvStringResourcesOpen();
void KvStringResourcesClose();
int KvStringResourcesLoaded();
// The string of a line, or "" for an index outside the table.
const char* KvStringResourcesGet(int32_t index);

// ---------------------------------------------------------------- loading screen

enum {
    kvBUSYFRAMES = 15,
    kvBUSYFRAMEINTERVAL = 133,  // ms
    kvBUSYDEFAULTTICKS = 100,
};

struct KvOverlayBusy {
    BaRaster* frames[kvBUSYFRAMES];
    BaRaster* background;
    BaRaster* bar;
    BaRaster* barWindow;  // a view of the drawn part of the bar
    BaRaster* screen;
    int32_t active;
    int32_t animationMode;
    int32_t counter;  // the frame (animation) or the drawn bar width (progress)
    uint32_t lastTime;
    uint32_t interval;
    int32_t expected;
    int32_t ticks;  // stop at expected
    int32_t totalTicks;
};

KvOverlayBusy* _kvOverlayBusyState();

// Reads the pictures of the data folder's "Overlays\", makes the rasters
// and puts the chunk hooks first in the read and write lists. 1; 0 with
// nothing kept and the image search path as it was.
int KvOverlayBusyOpen();
void KvOverlayBusyClose();
void KvOverlayBusyStart();
void KvOverlayBusyStop();
void KvOverlayBusyTick();
void KvOverlayBusyClear();
void KvOverlayBusyRecordTicks();
void KvOverlayBusySetAnimationMode(int32_t on);
int KvOverlayBusyBegin();
void KvOverlayBusyEnd();
int _kvOverlayBusyReadHook(void* stream, uint32_t type, void* object, uint32_t flags);
int _kvOverlayBusyWriteHook(void* stream, uint32_t type, void* object, uint32_t flags);

// ---------------------------------------------------------------- progress store

enum {
    kvREWARDNAMESIZE = 20,  // 19 characters and the terminator
    kvMEDALCOUNT = 6,
};

// Copies a player or state name into a field of kvREWARDNAMESIZE bytes,
// cut to 19 characters; every stored and compared name goes through it.
void KvRewardCutName(char* field, const char* name);

extern BaDatabase* kvGRewardDatabase;

// Opens the store of the program folder's "misc\database.ddb" for the
// player. A missing or unreadable store is kept aside as
// "misc\database.bad" and a fresh one started. 1; 0 when memory fails.
int KvRewardOpen(const char* playerName);
// Writes the player's states back, saves the file and closes the store.
void KvRewardClose();
int KvRewardIsOpen();
// A new empty store: the table "state" {player, state: text 20; value}.
BaDatabase* KvRewardStoreCreate();
// Writes a store as the file's one datb chunk, scrambled with the store's
// key (the database is plain again afterwards). 1 / 0.
int KvRewardStoreWrite(BaDatabase* database, BaStream* stream);
BaDatabase* KvRewardDatabaseRead();
// Writes a temporary file beside the store and renames it over; the
// database is plain again on every path. 1 / 0.
int KvRewardDatabaseWrite();
int KvRewardStoreStates();
int KvRewardOperationApply(BaDbTable* rules, const BaDbRow* row);
int KvRewardCompare(BaDbTable* table, const BaDbRow* row);
int KvRewardRulesApply(ZrTrackDesc* track, const char* gameType, int32_t result, char direction,
                       char difficulty);
int KvRewardTrackAccess(ZrTrackDesc* track, int32_t* accessible, int32_t* visible, int32_t* highestDifficulty,
                        int32_t* reverse);
int KvRewardBikeAccess(ZrBikeDesc* bike, int32_t* accessible, int32_t* visible, int32_t* manual, int32_t* ai,
                       int32_t* modified);
int KvRewardGetMedals(ZrTrackDesc* track, int32_t* medals);
// The current player's value of a state (0 when none) and its setting.
int32_t KvRewardGetState(const char* state);
int KvRewardSetState(const char* state, int32_t value);
// The level 0-3 of medal k (2 x difficulty + direction) in a medal state.
int32_t KvRewardMedalLevel(int32_t state, int32_t k);

// The file names, formed from the program folder.
constexpr const char* kvREWARDFILE = "%smisc\\database.ddb";
constexpr const char* kvREWARDTEMPFILE = "%smisc\\database.tmp";
constexpr const char* kvREWARDBADFILE = "%smisc\\database.bad";

// ---------------------------------------------------------------- medals

int KvMedalsAppOpen();
void KvMedalsAppClose();
// The medal picture of a level (1-3), or null.
BaRaster* KvMedalsGetRaster(int32_t level);
void KvMedalsRender(int32_t level);
void KvMedalsRenderAt(int32_t level, int32_t x, int32_t y);
// Adds the medal object to the course screen's application: a "Base"
// object that draws the selected course's medals of the shown direction.
// 1; 0 after a message box when it cannot be made.
int KvMedalsOpen(UiObj* application);
int32_t _kvMedalsProc(UiObj* object, int32_t message, int32_t a, void* b);

// ---------------------------------------------------------------- high scores

enum {
    kvHIGHSCORECOUNT = 9,
    kvHIGHSCORENAMESIZE = 9,
    kvHIGHSCOREEMPTY = 5999,  // tenths of a second
    kvHIGHSCOREUNUSED = 279,
};

struct KvHighScoreTable {
    uint32_t changed;
    int32_t times[kvHIGHSCORECOUNT];
    char names[kvHIGHSCORECOUNT][kvHIGHSCORENAMESIZE];
    uint8_t unused[kvHIGHSCOREUNUSED];
};
static_assert(sizeof(KvHighScoreTable) == 400, "a high-score table is its 400-byte file image");

KvHighScoreTable* KvHighScoreCreate();
KvHighScoreTable* KvHighScoreRead(const char* folder, char kind);
int KvHighScoreWrite(const char* folder, KvHighScoreTable* table, char kind);
void KvHighScoreDestroy(KvHighScoreTable** table);
int KvHighScoreAddScore(KvHighScoreTable* table, int32_t time, const char* name);
void _kvMenusCheckHiScores();
