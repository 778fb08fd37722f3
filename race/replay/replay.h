// Replays: every bike keeps a buffer of compact time-stamped snapshots of
// its state. An arcade race records them; the end-race menu's Replay plays
// them back, interpolated, and loops. In time trial the player records while
// the ghost bike plays the best run kept in the track's local archive; a new
// best run replaces it at the race close. Demo data files of the same
// records drive the marketing demo, which a short script sequences track by
// track. One replay clock, in milliseconds, paces recording and playback.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/maths/maths.h"

struct ZrObjBike;
struct ZrTrackDesc;
struct ZrWaypoint;

// ---------------------------------------------------------------- records

// One snapshot, 24 bytes on disk (little-endian) in this order.
struct KvReplayRecord {
    int32_t time;      // the replay clock, ms, rounded down
    float position[3]; // the bike's body frame
    int8_t at[3];      // the body frame's at-vector x 127, rounded down
    int8_t up[3];      // its up-vector x 127, rounded down
    uint8_t flags;     // kvREPLAYFLAG* and the gear bits
    int8_t steering;   // steering input x 127, rounded down
};
static_assert(sizeof(KvReplayRecord) == 24, "a record is 24 bytes");

enum : uint32_t {
    kvREPLAYRECORDSIZE = 24,
    kvREPLAYCAPACITY = 1440,  // records per bike: six minutes at one every 250 ms
    kvREPLAYINTERVAL = 250,   // ms at least between two records of a bike
    kvREPLAYNOGHOST = 9999999,  // the best time when there is no ghost
};

enum : uint8_t {
    kvREPLAYFLAGRIDERON = 0x01,
    kvREPLAYFLAGREARTRAIL = 0x02,
    kvREPLAYFLAGFRONTTRAIL = 0x04,
};

// The record's 24 bytes and back.
void KvReplayRecordToBytes(const KvReplayRecord* record, uint8_t* bytes);
void KvReplayRecordFromBytes(KvReplayRecord* record, const uint8_t* bytes);
// The gear bits of a gear (0 and 3: none) and the gear of a flags byte.
uint8_t KvReplayGearBits(int32_t gear);
int32_t KvReplayFlagsGear(uint8_t flags);
// The record of the bike's state now, at the replay clock.
void KvReplayRecordWrite(KvReplayRecord* record, const ZrObjBike* bike);
// The body matrix of a record: at and up / 127, right = up x at normalised.
void KvReplayRecordToMatrix(const KvReplayRecord* record, BaMatrix* matrix);
// Puts the bike at t between two records (see the playback).
void KvReplayApply(ZrObjBike* bike, const KvReplayRecord* r0, const KvReplayRecord* r1, int32_t t);

// ---------------------------------------------------------------- module

enum KvReplayMode : uint32_t {
    kvREPLAYRECORD = 0,
    kvREPLAYPLAY = 1,
};

struct KvReplayState {
    uint32_t enabled;  // 0 for the rest of the run once a buffer could not be had
    uint32_t mode;     // KvReplayMode
    float clock;       // ms
    uint32_t lastGameClock;
    float speed;
    int32_t direction;
    // The range being played, from the first bike of the list.
    uint32_t startIndex, endIndex;
    int32_t startTime, endTime;
    uint32_t currentIndex;  // the player bike's play index
    int32_t bestTime;       // the ghost's race time, ms
};
KvReplayState* _kvReplayGetState();

// The game open's step: speed 1, direction +1, play. 1. Close does nothing.
int KvReplayOpen();
void KvReplayClose();
// The bike's buffer of kvREPLAYCAPACITY records, when replays are enabled;
// a failed allocation disables them for the run.
void ReplayBikeCreate(ZrObjBike* bike);
void ReplayBikeDestroy(ZrObjBike* bike);
// 1 while replays are enabled.
uint32_t KvReplaysOn();
// Every simulation sub-step of a bike: records or plays by the game mode.
void KvReplayBikeUpdate(ZrObjBike* bike);
// Once a frame: the replay clock follows the game clock while SIMTIME is
// on; the replay loops in game mode 1.
void KvReplayClockUpdate();
// Recording starts afresh.
void KvReplayReset();
// The buffers play from their start, from the first bike's range.
void KvReplayPlayStart();
void KvReplayRestart();
// A pause does not advance the replay clock.
void KvReplaySyncClock();

// ---------------------------------------------------------------- time trial

// The ghost: the first bike whose player is a computer (type 1) plays the
// best run of "%sghost%s.dat" (the track's local folder, "fwd" or "rev") in
// the local archive. 0 when there is no ghost bike, else 1 (also without a
// ghost file: the best time is then kvREPLAYNOGHOST).
int KvTimeTrialOpen();
// A finished run faster than the ghost becomes the ghost. 1 when written.
int KvTimeTrialClose();

// ---------------------------------------------------------------- demos

enum : uint32_t {
    kvDEMOTEXTSIZE = 200,
    kvDEMOLINEMAX = 99,       // longer lines are skipped
    kvDEMOMAXCOMMANDS = 100,  // of a command file and of the script
    kvDEMOLOADREPLACE = 2,
};

enum KvDemoCommandId : uint32_t {
    kvDEMOCAMERAVIEW = 0,
    kvDEMOCAMERASTART = 1,
    kvDEMOCAMERAEND = 2,
    kvDEMOCAMERATARGETBIKE = 3,
    kvDEMOPLAYSPEED = 4,
    kvDEMOTEXT = 5,
    kvDEMOTEXTOVERLAYON = 6,
    kvDEMOTEXTOVERLAYOFF = 7,
    kvDEMOTEXTSCREENON = 8,
    kvDEMOTEXTSCREENOFF = 9,
};

struct KvDemoCommand {
    int32_t time;  // ms
    uint32_t reserved;
    uint32_t id;  // KvDemoCommandId
    int32_t integer;
    float real;
    char text[kvDEMOTEXTSIZE];
};

enum KvMarketingCommandId : uint32_t {
    kvMDEMOTRACKSTART = 0,
    kvMDEMOTRACKEND = 1,
    kvMDEMODEMO = 2,
};

struct KvMarketingDemoCommand {
    uint32_t id;  // KvMarketingCommandId
    char value[kvDEMOTEXTSIZE];
};

struct KvDemoState {
    int32_t number;      // the demo to load
    uint32_t loadAction; // kvDEMOLOADREPLACE
    KvDemoCommand commands[kvDEMOMAXCOMMANDS];
    uint32_t commandCount;
    KvMarketingDemoCommand script[kvDEMOMAXCOMMANDS];
    uint32_t scriptCount;
    uint32_t scriptIndex;
};
KvDemoState* _kvDemoGetState();

// "%sdemo%04i" of the track's local folder: ".dat" then ".txt", loose files
// (no archive mounted); then the playback starts. 1 / 0.
int KvDemoFileLoad();
// The two halves, with the path without its extension.
int KvDemoDataFileLoad(const char* path);
int KvDemoCommandFileLoad(const char* path);
// The demo data file's bytes for the bikes' buffers as they stand: header
// and each bike's records in list order. The caller frees the block
// (BaMemoryFree); null when there is no bike.
uint8_t* KvDemoDataFileBytes(uint32_t* size);

// The marketing script "%scommon\mdemo.txt" of the data root. 1 when it
// holds a command, else 0.
int KvMarketingDemoOpen();
// Game mode 6 and the state MENUS.
void KvMarketingDemoEnter();
// Before each game open and every frame of the race.
void KvMarketingDemoUpdate();
void KvMarketingDemoClose();

// ---------------------------------------------------------------- seams

// What the replays need of the race world (filled by it at program start).
struct KvReplaySeams {
    // Mounts the track's local archive (mode as BaCompoundFileMount); 1 / 0.
    // Stand-in: 0.
    int (*LocalArchiveMount)(ZrTrackDesc* track, int32_t mode);
    // The waypoint whose stretch holds the point (stand-in: null).
    ZrWaypoint* (*FindSegment)(ZrTrackDesc* track, const BaVector* point);
    // All tyre trails cleared (stand-in: nothing).
    void (*TrailsReset)();
};
KvReplaySeams* KvReplaySeamsGet();
void KvReplaySeamsReset();
