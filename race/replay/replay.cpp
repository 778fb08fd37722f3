/*
 * Samples bike motion into per-bike buffers against one replay clock, plays it back by blending
 * neighbouring samples, and stores it as time trial ghosts and demos. KvReplayClockUpdate moves
 * the clock in gState; KvReplayBikeUpdate either writes a record or hands two of them to
 * KvReplayApply, as the shared mode says. ReplayBikeCreate must have given a bike its buffer
 * first, or the bike is passed over. The loaders fill the same buffers that recording uses, so
 * KvReplayPlayStart has to follow a demo load to take the playback range from the new counts. The
 * marketing script sits on top and loads one demo after another.
 */
#include "race/replay/replay.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/frames/frames.h"
#include "engine/memory/memory.h"
#include "engine/storage/compoundfs.h"
#include "engine/streams/streams.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/game/game_state.h"
#include "race/game/states.h"
#include "race/net/remote_bike.h"
#include "race/replay/demo_camera.h"
#include "world/descriptions/descriptions.h"
#include "world/track/trackdesc.h"
#include "world/track/waypoints.h"

namespace {

KvReplayState gState = {1, kvREPLAYPLAY, 0.0f, 0, 1.0f, 1, 0, 0, 0, 0, 0, kvREPLAYNOGHOST};
KvDemoState gDemo = {};

int noMount(ZrTrackDesc*, int32_t) { return 0; }
ZrWaypoint* noSegment(ZrTrackDesc*, const BaVector*) { return nullptr; }
void noTrails() {}
// With these in place no archive mounts, so KvTimeTrialOpen runs without a stored ghost and
// KvTimeTrialClose saves nothing, while KvReplayRestart falls back to the track's first waypoint.
const KvReplaySeams kStandIns = {noMount, noSegment, noTrails};
KvReplaySeams gSeams = kStandIns;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The finished text goes out through "%s", so a percent sign that came in with a file name or a
// script word is not read as a format again. Text beyond 511 characters is cut.
void trace(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    BaDebugPrint(BaDebugHandlerGet(0), "%s", text);
}

KvReplayRecord* records(const ZrObjBike* bike) { return static_cast<KvReplayRecord*>(bike->replay.records); }

// Packs -1..1 into a signed byte: 1.0 becomes 127 and -1.0 becomes -127. The clamp matters for
// larger input: 2.0 gives 254, which would wrap to -2 in a byte but is held at 127.
int8_t toByte(float v) {
    const int32_t i = BaFloatToInt(v * 127.0f);
    return int8_t(std::clamp(i, -128, 127));
}

// The ghost is known by its player type, not by its place in the bike list. A slot whose settings
// can't be read counts as no ghost.
bool isGhost(const ZrObjBike* bike) {
    KvPlayerSettings player{};
    return ZrObjBikeGetPlayerSettings(bike->slot, &player) && player.nPlayerType == kvPLAYERTYPECOMPUTER;
}

BaVector sub(const BaVector& a, const BaVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
BaVector lerp(const BaVector& a, const BaVector& b, float f) {
    return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
}
BaVector cross(const BaVector& a, const BaVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, since it has no direction to scale to unit length.
BaVector normalised(const BaVector& v) {
    BaVector out = v;
    if (BaVectorLength(&v) > 0.0f) BaVectorNormalise(&out, &v);
    return out;
}

ZrTrackDesc* track() { return _zrgGGlobals.tdCurrentTrack; }

// The body matrix into the bike: its frame, the rear wheel unit's
// orientation and both wheels' places.
void placeBody(ZrObjBike* bike, const BaMatrix& body) {
    // The frame's matrix is written in place, so its identity and changed words must be set along
    // with it. A bike without a frame still gets its rear unit turned and its wheels placed.
    if (bike->header.frame) {
        BaMatrix* m = BaFrameGetMatrix(bike->header.frame);
        m->right = body.right;
        m->up = body.up;
        m->at = body.at;
        m->pos = body.pos;
        m->identity = 0;
        m->changed = 1;
    }
    bike->rear.matrix.right = body.right;
    bike->rear.matrix.up = body.up;
    bike->rear.matrix.at = body.at;
    ZrObjRemoteBikePlaceWheels(bike, &body);
}

void send(ZrObjBike* bike, int32_t message, intptr_t a) {
    if (bike->header.handler) bike->header.handler(&bike->header, message, a, 0);
}

// Reads a loose text file whole (at most 1 MiB of it).
bool readText(const char* name, std::string* text) {
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name);
    if (!stream) return false;
    uint64_t left = 0;
    bool ok = BaStreamBytesLeft(stream, &left) != 0;
    if (ok) {
        // An empty file is a success with empty text, and the read is skipped for it. Anything
        // past the first 1048576 bytes is left out without an error.
        text->assign(size_t(std::min<uint64_t>(left, 1u << 20)), '\0');
        ok = text->empty() || BaStreamRead(stream, text->data(), uint32_t(text->size()));
    }
    BaStreamClose(stream, nullptr);
    return ok;
}

// The lines of a text: LF ends a line, CR is dropped, empty lines skipped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    // The index runs one past the last character so that a final line without LF is still stored.
    // "a\r\n\nb" gives "a" and "b".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (!line.empty()) out.push_back(line);
            line.clear();
        } else if (text[i] != '\r') {
            line += text[i];
        }
    }
    return out;
}

// Fills the whole field with zeros and copies at most size - 1 characters, so the result ends in a
// zero even when the text is cut. The size must be at least 1, because size - 1 would wrap at 0.
void copyText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Every bike's buffer empty.
void clearCounts() {
    // Only the counters are cleared. The buffers stay allocated, and their old records are out of
    // reach because readers stop at count.
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) {
        bike->replay.count = 0;
        bike->replay.playIndex = 0;
    }
}

}  // namespace

KvReplayState* _kvReplayGetState() { return &gState; }
KvDemoState* _kvDemoGetState() { return &gDemo; }
// Hands out the live table, so a caller can put its own functions in it; KvReplaySeamsReset brings
// the defaults back.
KvReplaySeams* KvReplaySeamsGet() { return &gSeams; }
void KvReplaySeamsReset() { gSeams = kStandIns; }

// ---------------------------------------------------------------- records

void KvReplayRecordToBytes(const KvReplayRecord* r, uint8_t* b) {
    // The byte layout is time at 0, position at 4, 8 and 12, at from 16, up from 19, flags at 22
    // and steering at 23. Numbers are stored low byte first by shifting, so the file doesn't
    // depend on the machine's byte order or on struct padding.
    auto put32 = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0, uint32_t(r->time));
    for (size_t i = 0; i < 3; ++i) {
        uint32_t bits;
        // The float's bits are copied as they are, so a position survives the trip to a file and
        // back exactly.
        std::memcpy(&bits, &r->position[i], 4);
        put32(4 + 4 * i, bits);
        b[16 + i] = uint8_t(r->at[i]);
        b[19 + i] = uint8_t(r->up[i]);
    }
    b[22] = r->flags;
    b[23] = uint8_t(r->steering);
}

// Mirror of KvReplayRecordToBytes; the two must change together or stored ghosts and demos stop
// loading correctly. It accepts any 24 bytes, so the position may come out as NaN or infinity
// until placed() has looked at it.
void KvReplayRecordFromBytes(KvReplayRecord* r, const uint8_t* b) {
    auto get32 = [&](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    r->time = int32_t(get32(0));
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t bits = get32(4 + 4 * i);
        std::memcpy(&r->position[i], &bits, 4);
        r->at[i] = int8_t(b[16 + i]);
        r->up[i] = int8_t(b[19 + i]);
    }
    r->flags = b[22];
    r->steering = int8_t(b[23]);
}

namespace {
// A record read from a file is used only if its position is a place.
bool placed(const KvReplayRecord& r) {
    // One NaN or infinity here would spread through the blend into the bike's matrix and velocity.
    return std::isfinite(r.position[0]) && std::isfinite(r.position[1]) && std::isfinite(r.position[2]);
}

// n records read from their file form; false at the first that is not
// placed (those before it are decoded).
bool decodePlaced(KvReplayRecord* out, const std::vector<uint8_t>& bytes, uint32_t n) {
    // The caller provides room for n records in out and n whole records in bytes. With n = 0
    // neither is touched, which lets KvDemoDataFileLoad pass a null buffer for a bike that has
    // none.
    for (uint32_t i = 0; i < n; ++i) {
        KvReplayRecordFromBytes(&out[i], &bytes[size_t(i) * kvREPLAYRECORDSIZE]);
        if (!placed(out[i])) return false;
    }
    return true;
}
}  // namespace

// Gears take the top five bits of the flags, one bit per gear, and leave the low three for the
// trail and rider flags. Gear 3 has no bit of its own: zero stands for it, so a gear outside 1 to
// 6 also reads back as 3.
uint8_t KvReplayGearBits(int32_t gear) {
    switch (gear) {
    case 1: return 0x08;
    case 2: return 0x10;
    case 4: return 0x20;
    case 5: return 0x40;
    case 6: return 0x80;
    default: return 0;
    }
}

// The result lies between 1 and 6 for any byte, which KvReplayApply relies on when it indexes
// gearFactor. If several gear bits are set the lowest one wins; over 127 means that bit 0x80 is
// set.
int32_t KvReplayFlagsGear(uint8_t flags) {
    if (flags & 0x08) return 1;
    if (flags & 0x10) return 2;
    if (flags & 0x20) return 4;
    if (flags & 0x40) return 5;
    if (flags > 127) return 6;
    return 3;
}

void KvReplayRecordWrite(KvReplayRecord* r, const ZrObjBike* bike) {
    // A bike without a frame is recorded from its rear wheel unit's matrix instead. The right axis
    // is not stored, since KvReplayRecordToMatrix rebuilds it from up and at.
    const BaMatrix* m = bike->header.frame ? BaFrameGetMatrix(bike->header.frame) : &bike->rear.matrix;
    // The stamp is the replay clock, not the game clock, so playback at another speed still finds
    // the right pair of records.
    r->time = BaFloatToInt(gState.clock);
    const float at[3] = {m->at.x, m->at.y, m->at.z};
    const float up[3] = {m->up.x, m->up.y, m->up.z};
    const float pos[3] = {m->pos.x, m->pos.y, m->pos.z};
    for (int i = 0; i < 3; ++i) {
        r->at[i] = toByte(at[i]);
        r->up[i] = toByte(up[i]);
        r->position[i] = pos[i];
    }
    uint8_t flags = KvReplayGearBits(bike->gear);
    if (bike->front.trailContacts) flags |= kvREPLAYFLAGFRONTTRAIL;
    if (bike->rear.trailContacts) flags |= kvREPLAYFLAGREARTRAIL;
    if (ZrObjBikeIsRiderOn(bike)) flags |= kvREPLAYFLAGRIDERON;
    r->flags = flags;
    r->steering = toByte(bike->steerInput);
}

// Undoes the byte packing by dividing by 127 and derives right as up x at: up (0,1,0) with at
// (0,0,1) gives (1,0,0). Only the four vectors are written, so callers pass a zeroed matrix.
void KvReplayRecordToMatrix(const KvReplayRecord* r, BaMatrix* m) {
    m->at = {r->at[0] / 127.0f, r->at[1] / 127.0f, r->at[2] / 127.0f};
    m->up = {r->up[0] / 127.0f, r->up[1] / 127.0f, r->up[2] / 127.0f};
    m->right = normalised(cross(m->up, m->at));
    m->pos = {r->position[0], r->position[1], r->position[2]};
}

// Poses the bike at time t between r0 and r1, then derives wheel spin, gear and revs from the
// result. Times 100 and 150 with t = 125 give f = 0.5; if the bike moved 1 unit between them, its
// speed is 1 * 1000 / 50 = 20 units a second.
void KvReplayApply(ZrObjBike* bike, const KvReplayRecord* r0, const KvReplayRecord* r1, int32_t t) {
    BaMatrix m0{}, m1{};
    KvReplayRecordToMatrix(r0, &m0);
    KvReplayRecordToMatrix(r1, &m1);
    BaMatrix body{};
    float steering = r0->steering;
    float f = 0.0f;
    // Equal times would divide by zero and a t outside the pair would extrapolate, so both cases
    // show r0 as it stands and leave the wheels' velocity alone. When this holds, the span is
    // positive.
    const bool interpolated = r1->time != r0->time && t >= r0->time && t <= r1->time;
    if (!interpolated) {
        body.at = m0.at;
        body.up = m0.up;
        body.pos = m0.pos;
    } else {
        // The subtraction is done in 64 bits because times read from a file can lie far enough
        // apart to overflow 32.
        const float span = float(int64_t(r1->time) - int64_t(r0->time));
        f = float(int64_t(t) - int64_t(r0->time)) / span;
        const BaVector d = sub(m1.pos, m0.pos);
        const BaVector v = {d.x * 1000.0f / span, d.y * 1000.0f / span, d.z * 1000.0f / span};
        bike->front.motion.velocity = v;
        bike->rear.motion.velocity = v;
        body.at = lerp(m0.at, m1.at, f);
        body.up = lerp(m0.up, m1.up, f);
        body.pos = lerp(m0.pos, m1.pos, f);
        steering = r0->steering + f * float(r1->steering - r0->steering);
    }
    bike->steerInput = steering / 127.0f;
    // The right axis is rebuilt from the blended up and at instead of being blended itself, which
    // keeps it at right angles to both.
    body.right = normalised(cross(body.up, body.at));
    placeBody(bike, body);

    // On and off states can't be blended, so they come from the earlier record and change once
    // playback has reached the record that carries them.
    bike->front.trailContacts = r0->flags & kvREPLAYFLAGFRONTTRAIL;
    bike->rear.trailContacts = r0->flags & kvREPLAYFLAGREARTRAIL;
    // The crash message goes out only when the bike and the record disagree about the rider: 0
    // when the record has the rider off, 1 when it has the rider back on.
    const bool on = ZrObjBikeIsRiderOn(bike) != 0;
    const bool recordedOn = (r0->flags & kvREPLAYFLAGRIDERON) != 0;
    if (on && !recordedOn)
        send(bike, zrOBJCRASH, 0);
    else if (!on && recordedOn)
        send(bike, zrOBJCRASH, 1);

    // A rolling wheel turns at speed over radius: 20 units a second on a radius of 0.5 gives 40.
    // The speed is a length, so spin is never negative here, and a wheel without a radius stands
    // still.
    const float s = BaVectorLength(&bike->rear.motion.velocity);
    bike->front.spin = bike->front.radius > 0.0f ? s / bike->front.radius : 0.0f;
    bike->rear.spin = bike->rear.radius > 0.0f ? s / bike->rear.radius : 0.0f;
    bike->gear = KvReplayFlagsGear(r1->flags);

    // Gears count from 1 and the table from 0. A zero factor gives zero revs instead of a division
    // by zero.
    const float factor = bike->gearFactor[bike->gear - 1];
    const float target = factor != 0.0f ? bike->rear.spin / factor : 0.0f;
    ZrBikeReplay& replay = bike->replay;
    // Each new target shifts the old one into prevRevs, and revs run from one to the other along
    // f: 100 to 200 at f = 0.25 shows 125. In the first 5 units of time both ends are set to the
    // target, so nothing ramps up from an earlier run.
    if (t >= 5) {
        if (target != replay.nextRevs) {
            replay.prevRevs = replay.nextRevs;
            replay.nextRevs = target;
        }
    } else {
        replay.prevRevs = replay.nextRevs = target;
    }
    bike->revs = r1->time != r0->time ? replay.prevRevs + (replay.nextRevs - replay.prevRevs) * f : replay.nextRevs;
}

// ---------------------------------------------------------------- module

int KvReplayOpen() {
    // Sets up playback at normal speed and forwards. The enabled word is left as it is.
    gState.speed = 1.0f;
    gState.direction = 1;
    gState.mode = kvREPLAYPLAY;
    return 1;
}

void KvReplayClose() {}

// Overwrites the bike's replay words without freeing anything, so a bike that already has a buffer
// must go through ReplayBikeDestroy first. One failed allocation turns replays off for all bikes,
// not just this one.
void ReplayBikeCreate(ZrObjBike* bike) {
    if (!bike) return;
    bike->replay = ZrBikeReplay{};
    if (!gState.enabled) return;
    void* block = BaMemoryAllocate(size_t(kvREPLAYCAPACITY) * sizeof(KvReplayRecord));
    if (!block) {
        trace("Error in ReplayBikeCreate - no memory for the replay buffer: replays are off\n");
        gState.enabled = 0;
        return;
    }
    bike->replay.records = block;
    bike->replay.capacity = kvREPLAYCAPACITY;
}

// Frees the buffer even when replays have been turned off since, because earlier bikes may still
// hold one. Resetting the words makes a second call do nothing.
void ReplayBikeDestroy(ZrObjBike* bike) {
    if (!bike) return;
    if (bike->replay.records) BaMemoryFree(bike->replay.records);
    bike->replay = ZrBikeReplay{};
}

uint32_t KvReplaysOn() { return gState.enabled; }

// Runs once per bike and either records or plays it. In a time trial the shared mode is set again
// for each bike, so the ghost plays while the others record, and gState.mode is left as the last
// updated bike needed it.
void KvReplayBikeUpdate(ZrObjBike* bike) {
    if (!bike || !gState.enabled) return;
    switch (gdGCurrentGameData.gmGameMode) {
    case kvGAMEMODEARCADE: gState.mode = kvREPLAYRECORD; break;
    case kvGAMEMODETIMETRIAL: gState.mode = isGhost(bike) ? kvREPLAYPLAY : kvREPLAYRECORD; break;
    case kvGAMEMODEREPLAY:
    case kvGAMEMODEMARKETING: break;
    default: trace("Warning - KvReplayBikeUpdate in game mode %u\n", gdGCurrentGameData.gmGameMode); break;
    }
    ZrBikeReplay& replay = bike->replay;
    KvReplayRecord* buffer = records(bike);
    if (!buffer) return;

    if (gState.mode == kvREPLAYRECORD) {
        // A full buffer ends the recording; old records are not overwritten.
        if (replay.count >= replay.capacity) return;
        const int32_t now = BaFloatToInt(gState.clock);
        // Calls may come more often than records are wanted, so nothing is written until
        // kvREPLAYINTERVAL has passed since the last one. The sum is made in 64 bits so that it
        // can't overflow.
        if (replay.count > 0 && int64_t(buffer[replay.count - 1].time) + kvREPLAYINTERVAL > now) return;
        KvReplayRecordWrite(&buffer[replay.count], bike);
        ++replay.count;
        // Keeps playIndex level with count while recording, which KvReplayClockUpdate reports as
        // currentIndex for the player bike.
        ++replay.playIndex;
        return;
    }

    // Having playIndex below count also means at least one record, so count - 1 below can't wrap.
    if (KvGameStateGet() != kvGAMESTATENORMAL || replay.playIndex >= replay.count) return;
    // The search stops at the first record later than t, or at the last one. With times 0, 50 and
    // 100 and t = 60 it stops at index 2, so r0 is 50, r1 is 100 and the blend is 0.2. The index
    // only moves forward; going back takes KvReplayRestart.
    const int32_t t = BaFloatToInt(gState.clock);
    while (replay.playIndex < replay.count - 1 && buffer[replay.playIndex].time <= t) ++replay.playIndex;
    const KvReplayRecord* r1 = &buffer[replay.playIndex];
    const KvReplayRecord* r0 = replay.playIndex > 0 ? r1 - 1 : r1;
    // A remount is not blended.
    if (!(r0->flags & kvREPLAYFLAGRIDERON) && (r1->flags & kvREPLAYFLAGRIDERON)) r1 = r0;
    // When r1 was set to r0 the two times are equal, so the bike holds r0's pose until the search
    // passes the remount, instead of sliding to where the rider got back on.
    KvReplayApply(bike, r0, r1, t);
    // KvReplayApply only writes the matrix, so the frame has to be marked here for the new pose to
    // be taken up.
    if (bike->header.frame) BaFrameMarkDirty(bike->header.frame);
    ZrBikeSeamsGet()->TrailUpdate(&bike->front);
    ZrBikeSeamsGet()->TrailUpdate(&bike->rear);
}

void KvReplayClockUpdate() {
    // The clock moves by direction * speed * elapsed game time: 16 units at speed 0.5 add 8. The
    // unsigned difference read as signed stays right when the game clock wraps: from 0xFFFFFFF0 to
    // 0x10 is 32.
    const uint32_t now = _zrgGGlobals.nGameClock;
    if ((gState.mode == kvREPLAYRECORD || gState.mode == kvREPLAYPLAY) && KvGameStateFlagGet(kvGSFSIMTIME))
        gState.clock += float(gState.direction) * gState.speed * float(int32_t(now - gState.lastGameClock));
    // Stored even when the replay clock stood still, so time spent in a pause is not added in one
    // jump afterwards.
    gState.lastGameClock = now;
    ZrObjBike* player = _zrgGGlobals.opPlayerBike;
    gState.currentIndex = player ? player->replay.playIndex : 0;
    if (gdGCurrentGameData.gmGameMode == kvGAMEMODEREPLAY) {
        // Replay mode loops: it goes on while the index lies strictly between startIndex and
        // endIndex - 1, and starts again otherwise. For a range of 0 to 10 that is 1 to 8. Signed
        // 64-bit values keep an endIndex of 0 from wrapping to a huge number.
        const int64_t current = gState.currentIndex;
        if (!(int64_t(gState.endIndex) - 1 > current && current > int64_t(gState.startIndex))) KvReplayRestart();
    }
}

// Prepares a fresh recording: it empties the buffers, puts the clock at zero and drops any loaded
// demo commands. Taking the game clock over as well keeps the time before this call out of the
// first record's stamp.
void KvReplayReset() {
    clearCounts();
    gState.clock = 0.0f;
    gState.lastGameClock = _zrgGGlobals.nGameClock;
    gState.mode = kvREPLAYRECORD;
    gDemo.commandCount = 0;
}

// The first bike in the list sets the range for all of them; endIndex is one past its last record.
// A first bike without records gives an empty range.
void KvReplayPlayStart() {
    ZrObjBike* first = ZrBikeListGetFirst();
    gState.startIndex = 0;
    gState.endIndex = first ? first->replay.count : 0;
    gState.startTime = 0;
    gState.endTime = first && first->replay.count && records(first) ? records(first)[first->replay.count - 1].time : 0;
    gState.mode = kvREPLAYPLAY;
    KvReplayRestart();
}

// Puts the bikes, the camera and the clock back to the start of the range. Bikes come first
// because the camera is placed behind one of them.
void KvReplayRestart() {
    gState.clock = float(gState.startTime);
    // One past the start, because playback blends a record with the one before it.
    gState.currentIndex = gState.startIndex + 1;
    gState.lastGameClock = _zrgGGlobals.nGameClock;
    ZrTrackDesc* const t = track();
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) {
        ZrBikeReplay& replay = bike->replay;
        // A bike with nothing recorded stays where it is.
        if (!replay.count || !records(bike)) continue;
        replay.playIndex = gState.currentIndex;
        // Speed, spin, steering and trails left from the last pass would show until the first
        // update replaced them, and the old revs would be blended into the new ones.
        bike->revs = 0.0f;
        replay.prevRevs = replay.nextRevs = 0.0f;
        bike->steerInput = 0.0f;
        bike->stretchFraction = 0.0f;
        for (ZrWheel* w : {&bike->front, &bike->rear}) {
            w->spin = 0.0f;
            w->motion.velocity = {0.0f, 0.0f, 0.0f};
            w->sliding = 0;
            w->trailContacts = 0;
        }
        ZrObjBikeSetRiderAnim(bike, 0);
        // A buffer of one record shows that one.
        const uint32_t at = std::min(replay.playIndex, replay.count - 1);
        BaMatrix body{};
        KvReplayRecordToMatrix(&records(bike)[at], &body);
        placeBody(bike, body);
        if (bike->header.frame) {
            BaMatrix* m = BaFrameGetMatrix(bike->header.frame);
            m->type = 3;
            BaFrameMarkDirty(bike->header.frame);
        }
        // Has to come after placeBody, which moves the front wheel that this lookup uses. A place
        // on no segment falls back to the first waypoint.
        ZrWaypoint* w = t ? gSeams.FindSegment(t, &bike->front.matrix.pos) : nullptr;
        if (!w && t && t->waypoints) w = t->waypoints->first;
        bike->waypoint = w;
        if (w) {
            // Counts back from the end of the lap: waypoint 15 of 20 gives -5, and waypoint 0
            // gives 0.
            const int32_t number = w->id;
            bike->trackDistance = float(number != 0 ? number - t->waypoints->count : 0);
        }
    }
    KvCameraPlaceBehindBike(_zrgGGlobals.opCamera1, _zrgGGlobals.opPlayerBike);
    if (_kvDemoDirectorGet()->open) KvDemoShotReset();
    gSeams.TrailsReset();
}

// Makes the next KvReplayClockUpdate count from now, so game time that passed before this call
// doesn't move the replay.
void KvReplaySyncClock() { gState.lastGameClock = _zrgGGlobals.nGameClock; }

// ---------------------------------------------------------------- time trial

namespace {

bool ghostName(char* name, size_t size) {
    ZrTrackDesc* t = track();
    if (!t) return false;
    // The folder is joined without a separator, so it must bring its own. The width given to %.*s
    // stops the read at the field's end if it holds no terminator. Each direction has its own
    // file, ghostfwd.dat or ghostrev.dat.
    const int n = std::snprintf(name, size, "%.*sghost%s.dat", int(strnlen(t->header.sLocalFolder, zrDESCFOLDERSIZE)),
                                t->header.sLocalFolder, gdGCurrentGameData.bTrackReverseMode ? "rev" : "fwd");
    // A name that didn't fit counts as a failure, so a cut name is never opened.
    return n > 0 && size_t(n) < size;
}

// The race words that the ghost takes over from the player bike.
void copyRaceWords(ZrObjBike* to, const ZrObjBike* from) {
    to->trackDistance = from->trackDistance;
    to->stretchFraction = from->stretchFraction;
    to->raceProgress = from->raceProgress;
    to->gridValue = from->gridValue;
    to->waypoint = from->waypoint;
    to->nextCheckpoint = from->nextCheckpoint;
    to->offTrack = from->offTrack;
    to->offTrackEnd = from->offTrackEnd;
    std::memcpy(to->lapTime, from->lapTime, sizeof to->lapTime);
    to->raceTime = from->raceTime;
    to->lapStart = from->lapStart;
    to->raceStart = from->raceStart;
    to->timeLimit = from->timeLimit;
    to->position = from->position;
    to->prevPosition = from->prevPosition;
    to->raceEnd = from->raceEnd;
    std::memcpy(to->ghostData, from->ghostData, sizeof to->ghostData);
}

}  // namespace

// Returns 0 only when there is no computer bike. A missing track, archive or file, or unusable
// data, still returns 1: the time trial then runs with an empty ghost and no best time to beat.
int KvTimeTrialOpen() {
    ZrObjBike* ghost = ZrBikeListGetFirst();
    while (ghost && !isGhost(ghost)) ghost = ZrBikeListGetNext(ghost);
    if (!ghost) {
        trace("Error in KvTimeTrialOpen - could not fins computer bike");
        return 0;
    }
    ghost->blinking = 1;
    ghost->blinkEnd = _zrgGGlobals.nGameClock + 3600000u;
    // These defaults are set before the first early return, so none of those paths keeps a ghost
    // from an earlier race.
    gState.bestTime = kvREPLAYNOGHOST;
    ghost->replay.count = 0;
    ghost->replay.playIndex = 0;

    ZrTrackDesc* t = track();
    // The 16 extra bytes hold "ghostfwd.dat", 12 characters, and the terminator even after a
    // folder of full length.
    char name[zrDESCFOLDERSIZE + 16];
    if (!t || !ghostName(name, sizeof name) || !gSeams.LocalArchiveMount(t, baCOMPOUNDFILEREAD)) return 1;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name);
    if (!stream) {
        trace("Error in KvTimeTrialOpen - could not open ghost data file %s\n", name);
        ZrCompoundFileUnmount();
        return 1;
    }
    // The file starts with the best time and the record count, 4 bytes each, low byte first; the
    // records follow.
    uint8_t head[8];
    bool ok = BaStreamRead(stream, head, 8) != 0;
    uint32_t count = 0;
    int32_t best = kvREPLAYNOGHOST;
    if (ok) {
        best = int32_t(uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24);
        count = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
    }
    // Without a buffer there is no ghost to play; a longer run than the
    // buffer keeps its first records.
    KvReplayRecord* buffer = records(ghost);
    if (ok && !buffer) ok = false;
    if (ok) {
        // Cut before the vector is sized, so the memory taken depends on the buffer's capacity and
        // not on a count read from the file.
        count = std::min(count, ghost->replay.capacity);
        std::vector<uint8_t> bytes(size_t(count) * kvREPLAYRECORDSIZE);
        ok = (bytes.empty() || BaStreamRead(stream, bytes.data(), uint32_t(bytes.size()))) &&
             decodePlaced(buffer, bytes, count);
    }
    // A best time that is no time would keep every run from replacing it.
    if (best <= 0) best = kvREPLAYNOGHOST;
    BaStreamClose(stream, nullptr);
    ZrCompoundFileUnmount();
    // Some records may already have been decoded into the buffer; a count of zero keeps them from
    // being played.
    if (!ok) {
        ghost->replay.count = 0;
        return 1;
    }
    gState.bestTime = best;
    ghost->replay.count = count;
    // The ghost takes over the player bike's race state only once its records have loaded.
    if (_zrgGGlobals.opPlayerBike) copyRaceWords(ghost, _zrgGGlobals.opPlayerBike);
    return 1;
}

// Saves the player's run as the new ghost if it finished in less than the best time; an equal time
// keeps the old one. Returns 1 only after the archive itself has been saved.
int KvTimeTrialClose() {
    ZrObjBike* player = _zrgGGlobals.opPlayerBike;
    if (!player || player->raceEnd != zrRACEENDTYPEFINISHED) {
        trace("TimeTrialClose: Race not finished\n");
        return 0;
    }
    // raceTime is unsigned and bestTime signed, so both are widened before they are compared.
    if (int64_t(player->raceTime) >= int64_t(gState.bestTime)) {
        trace("TimeTrialClose: Race time >= ghost bike recording time\n");
        return 0;
    }
    ZrTrackDesc* t = track();
    char name[zrDESCFOLDERSIZE + 16];
    if (!t || !ghostName(name, sizeof name) || !gSeams.LocalArchiveMount(t, baCOMPOUNDFILEREADWRITE)) return 0;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, name);
    if (!stream) {
        trace("Error in KvTimeTrialClose - could not open ghost data file %s\n", name);
        ZrCompoundFileUnmount();
        return 0;
    }
    const KvReplayRecord* buffer = records(player);
    // A player without a buffer still gets a file: the 8-byte header with the time and no records.
    const uint32_t count = buffer ? player->replay.count : 0;
    // The whole file in one write: a failure leaves nothing half written.
    std::vector<uint8_t> bytes(8 + size_t(count) * kvREPLAYRECORDSIZE);
    const uint32_t time = player->raceTime;
    for (size_t i = 0; i < 4; ++i) {
        bytes[i] = uint8_t(time >> (8 * i));
        bytes[4 + i] = uint8_t(count >> (8 * i));
    }
    for (uint32_t i = 0; i < count; ++i) KvReplayRecordToBytes(&buffer[i], &bytes[8 + size_t(i) * kvREPLAYRECORDSIZE]);
    const bool written = BaStreamWrite(stream, bytes.data(), uint32_t(bytes.size())) != 0;
    // Closed whether or not the write worked, and its result counts as well, since a failed close
    // also means the data can't be relied on.
    const bool closed = BaStreamClose(stream, nullptr) != 0;
    if (!written || !closed) {
        trace("Error in KvTimeTrialClose - could not write ghost data file %s: the old ghost stays\n", name);
        ZrCompoundFileUnmountDiscard();
        return 0;
    }
    // The archive reaches the disk only now.
    if (!ZrCompoundFileUnmount()) {
        trace("Error in KvTimeTrialClose - could not save the track's archive: the old ghost stays\n");
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- demo files

int KvDemoDataFileLoad(const char* path) {
    // Emptied before anything can fail, so a missing file or a bad header leaves no bike with
    // records from an earlier demo.
    clearCounts();
    char name[zrDESCFOLDERSIZE + 32];
    std::snprintf(name, sizeof name, "%s.%s", path, "dat");
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name);
    if (!stream) {
        trace("Error in KvDemoFileLoad - could not open data file %s\n", name);
        return 0;
    }
    uint8_t head[16];
    if (!BaStreamRead(stream, head, 16)) {
        trace("Error in KvDemoFileLoad - could not read header\n");
        BaStreamClose(stream, nullptr);
        return 0;
    }
    auto get32 = [&](size_t at) {
        return uint32_t(head[at]) | uint32_t(head[at + 1]) << 8 | uint32_t(head[at + 2]) << 16 |
               uint32_t(head[at + 3]) << 24;
    };
    // The header holds the file's size, the number of bikes and the records per bike, low byte
    // first; its fourth word is not read.
    const uint32_t size = get32(0), bikes = get32(4), perBike = get32(8);
    // Checks that the three numbers agree before they are used; zero bikes is caught first because
    // of the division. Two bikes with 100 records of 24 bytes need 16 + 4800 = 4816: 4800 / 2 =
    // 2400 = 100 * 24. The product is made in 64 bits so that a large count can't wrap into a
    // match.
    if (size < 16 || bikes == 0 || (size - 16) / bikes != uint64_t(perBike) * kvREPLAYRECORDSIZE) {
        trace("Error in KvDemoFileLoad - file size incorrect\n");
        BaStreamClose(stream, nullptr);
        return 0;
    }
    bool ok = true;
    uint32_t index = 0;
    std::vector<uint8_t> bytes;
    // Blocks in the file go to bikes by their order in the list. Bikes beyond the demo's number
    // keep a count of 0.
    for (ZrObjBike* bike = ZrBikeListGetFirst(); ok && bike && index < bikes; bike = ZrBikeListGetNext(bike), ++index) {
        KvReplayRecord* buffer = records(bike);
        const uint32_t kept = buffer ? std::min(perBike, bike->replay.capacity) : 0;
        bytes.resize(size_t(kept) * kvREPLAYRECORDSIZE);
        ok = bytes.empty() || BaStreamRead(stream, bytes.data(), uint32_t(bytes.size()));
        // The records a buffer can't hold, or a bike without one, are passed over.
        uint64_t skip = uint64_t(perBike - kept) * kvREPLAYRECORDSIZE;
        // The stream must stand at the next bike's block before the loop goes on. Steps of at most
        // 1 GiB keep each skip within 32 bits.
        while (ok && skip > 0) {
            const uint32_t step = uint32_t(std::min<uint64_t>(skip, 1u << 30));
            ok = BaStreamSkip(stream, step) != 0;
            skip -= step;
        }
        if (ok) ok = decodePlaced(buffer, bytes, kept);
        if (!ok) break;
        bike->replay.count = kept;
        bike->replay.playIndex = 0;
    }
    BaStreamClose(stream, nullptr);
    // Bikes filled before the failure are emptied too, so a demo plays with all its bikes or not
    // at all.
    if (!ok) {
        trace("Error in KvDemoFileLoad - could not read the records\n");
        clearCounts();
        return 0;
    }
    if (index < bikes) trace("Warning - KvDemoFileLoad: the demo has more bikes than the race\n");
    return 1;
}

// Reads lines of the form "[time] Word argument". A line it can't understand is skipped with a
// trace; only a Text command that is too short fails the whole load.
int KvDemoCommandFileLoad(const char* path) {
    char name[zrDESCFOLDERSIZE + 32];
    std::snprintf(name, sizeof name, "%s.%s", path, "txt");
    std::string text;
    if (!readText(name, &text)) {
        trace("Error in KvDemoCommandFileRead - could not open command file %s\n", name);
        return 0;
    }
    // A word's place in this table becomes the command's id, so the order must match the kvDEMO
    // constants used in the switch.
    static const char* const kWords[] = {"CameraView",    "CameraStart",    "CameraEnd",      "CameraTargetBike",
                                         "PlaySpeed",     "Text",           "TextOverlayOn",  "TextOverlayOff",
                                         "TextScreenOn",  "TextScreenOff"};
    gDemo.commandCount = 0;
    for (const std::string& line : lines(text)) {
        const size_t close = line.find(']');
        // Looking at line[0] needs no length check, because lines() leaves out empty ones.
        if (line.size() > kvDEMOLINEMAX || line[0] != '[' || close == std::string::npos) {
            trace("Error in KvDemoCommandFileLoad - line skipped: too long or without a time\n");
            continue;
        }
        int time = 0;
        // %i also takes other bases: "0x10" is 16, and a leading zero means octal, so "010" is 8.
        if (std::sscanf(line.substr(1, close - 1).c_str(), "%i", &time) != 1) {
            trace("Error in KvDemoCommandFileLoad - line skipped: no time\n");
            continue;
        }
        // Skips the bracket and one separator: in "[1500] PlaySpeed 0.5" the bracket is at 5 and
        // the word starts at 7. The length test is needed because substr throws when it starts
        // past the end, as it would for "[5]".
        const std::string rest = close + 2 <= line.size() ? line.substr(close + 2) : std::string();
        const size_t space = rest.find(' ');
        const std::string word = rest.substr(0, space);
        const std::string argument = space == std::string::npos ? std::string() : rest.substr(space + 1);
        int32_t id = -1;
        for (int32_t i = 0; i < 10; ++i)
            if (word == kWords[i]) id = i;
        if (id < 0) {
            trace("Error in KvDemoCommandFileLoad - unrecognised command string '%s'\n", word.c_str());
            continue;
        }
        KvDemoCommand command{};
        command.time = time;
        command.id = uint32_t(id);
        int value = 0;
        float real = 0.0f;
        switch (id) {
        case kvDEMOCAMERAVIEW:
        case kvDEMOCAMERATARGETBIKE:
            // An argument that doesn't parse leaves the zero from command{}, and the command is
            // still stored.
            if (std::sscanf(argument.c_str(), "%i", &value) == 1) command.integer = value;
            break;
        case kvDEMOCAMERASTART:
        case kvDEMOCAMERAEND:
            // These two take their number in brackets, as in "CameraStart [2000]".
            if (std::sscanf(argument.c_str(), "[%i]", &value) == 1) command.integer = value;
            break;
        case kvDEMOPLAYSPEED:
            if (std::sscanf(argument.c_str(), "%f", &real) == 1) command.real = real;
            break;
        case kvDEMOTEXT:
            // The first and last characters are dropped as the quotes around the text, so fewer
            // than 3 would leave nothing. Such a line also discards the commands read so far.
            if (argument.size() < 3) {
                ZrMessageBox("Bad Text Command found in KvDemoCommandFileLoad\n");
                gDemo.commandCount = 0;
                return 0;
            }
            copyText(command.text, sizeof command.text, argument.substr(1, argument.size() - 2));
            break;
        default: break;
        }
        if (gDemo.commandCount >= kvDEMOMAXCOMMANDS) {
            trace("Error in KvDemoCommandFileLoad - more than %u commands: the rest dropped\n", kvDEMOMAXCOMMANDS);
            break;
        }
        gDemo.commands[gDemo.commandCount++] = command;
    }
    return 1;
}

// Loads the records and the commands of demo gDemo.number and starts playing them. Number 7 gives
// the name demo0007 in the track's folder, to which the two loaders add .dat and .txt.
int KvDemoFileLoad() {
    ZrTrackDesc* t = track();
    if (!t) return 0;
    char path[zrDESCFOLDERSIZE + 16];
    std::snprintf(path, sizeof path, "%.*sdemo%04i", int(strnlen(t->header.sLocalFolder, zrDESCFOLDERSIZE)),
                  t->header.sLocalFolder, int(gDemo.number));
    // The demo files are optional: a missing one fails the load only.
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    // The command file is read only if the data file loaded. The old report setting is put back
    // straight after, before either result is acted on.
    const int ok = KvDemoDataFileLoad(path) && KvDemoCommandFileLoad(path);
    ZrFileErrorReportSet(report);
    if (!ok) {
        // Nothing of a demo half read is kept.
        clearCounts();
        gDemo.commandCount = 0;
        return 0;
    }
    KvReplayPlayStart();
    return 1;
}

// Builds a demo file's contents from the current buffers, in the layout that KvDemoDataFileLoad
// reads. The block comes from BaMemoryAllocate and belongs to the caller. Null means no bikes, no
// size pointer or no memory.
uint8_t* KvDemoDataFileBytes(uint32_t* size) {
    uint32_t bikes = 0, perBike = 0;
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike)) {
        // The header has room for one count only, so all bikes are cut to the shortest recording:
        // 120 and 100 records give 100 each.
        perBike = bikes == 0 ? bike->replay.count : std::min(perBike, bike->replay.count);
        ++bikes;
    }
    if (!bikes || !size) return nullptr;
    const uint32_t total = 16 + bikes * perBike * kvREPLAYRECORDSIZE;
    auto* bytes = static_cast<uint8_t*>(BaMemoryAllocate(total));
    if (!bytes) return nullptr;
    const uint32_t head[4] = {total, bikes, perBike, 0};
    for (size_t w = 0; w < 4; ++w)
        for (size_t i = 0; i < 4; ++i) bytes[4 * w + i] = uint8_t(head[w] >> (8 * i));
    uint8_t* at = bytes + 16;
    for (ZrObjBike* bike = ZrBikeListGetFirst(); bike; bike = ZrBikeListGetNext(bike))
        for (uint32_t i = 0; i < perBike; ++i, at += kvREPLAYRECORDSIZE) KvReplayRecordToBytes(&records(bike)[i], at);
    *size = total;
    return bytes;
}

// ---------------------------------------------------------------- marketing script

int KvMarketingDemoOpen() {
    char name[600];
    std::snprintf(name, sizeof name, "%scommon\\mdemo.txt", ZrGetDataPath());
    // Cleared before the file is opened, so a failed open leaves an empty script and not the last
    // one.
    gDemo.scriptCount = 0;
    gDemo.scriptIndex = 0;
    std::string text;
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    const bool read = readText(name, &text);
    ZrFileErrorReportSet(report);
    if (!read) {
        trace("Error in KvMarketingDemoOpen - could not open control command file %s\n", name);
        return 0;
    }
    // As with the demo words, the place in this table is the id, so it must match the kvMDEMO
    // constants.
    static const char* const kWords[] = {"TrackStart", "TrackEnd", "Demo"};
    for (const std::string& line : lines(text)) {
        if (line.size() > kvDEMOLINEMAX) {
            trace("Error in KvMarketingDemoOpen - line longer than %u characters skipped\n", kvDEMOLINEMAX);
            continue;
        }
        // "Demo=12" splits into "Demo" and "12". Without an equals sign the whole line is the word
        // and the value is empty.
        const size_t equals = line.find('=');
        const std::string word = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        int32_t id = -1;
        for (int32_t i = 0; i < 3; ++i)
            if (word == kWords[i]) id = i;
        if (id < 0) {
            trace("Error in KvMarketingDemoOpen - unrecognised control command string '%s'\n", word.c_str());
            continue;
        }
        if (gDemo.scriptCount >= kvDEMOMAXCOMMANDS) {
            trace("Error in KvMarketingDemoOpen - more than %u commands: the rest dropped\n", kvDEMOMAXCOMMANDS);
            break;
        }
        KvMarketingDemoCommand& command = gDemo.script[gDemo.scriptCount++];
        command.id = uint32_t(id);
        copyText(command.value, sizeof command.value, value);
    }
    return gDemo.scriptCount > 0 ? 1 : 0;
}

void KvMarketingDemoEnter() {
    // In this mode KvReplayBikeUpdate leaves gState.mode alone, so the play mode set by
    // KvReplayPlayStart holds.
    gdGCurrentGameData.gmGameMode = kvGAMEMODEMARKETING;
    KvGameStateSet(kvGAMESTATEMENUS);
    gdGCurrentGameData.gsGameState = kvGAMESTATEMENUS;
}

// Takes at most one script command per call, and the game state decides which kinds may run. A
// command that doesn't suit the state keeps its index and waits for the state that can use it.
void KvMarketingDemoUpdate() {
    KvDemoState& d = gDemo;
    switch (KvGameStateGet()) {
    case kvGAMESTATEMENUS: {
        // Wrapping the index here makes the script loop. An empty script stays at 0 and leaves on
        // the next line.
        if (d.scriptIndex >= d.scriptCount) d.scriptIndex = 0;
        if (d.scriptCount == 0) return;
        const KvMarketingDemoCommand& command = d.script[d.scriptIndex];
        if (command.id == kvMDEMOTRACKSTART) {
            copyText(gdGCurrentGameData.sTrackName, kvTRACKNAMESIZE, command.value);
            ++d.scriptIndex;
        } else {
            // Left for the race: it plays on the track already named.
            trace("KvMarketingDemoUpdate - no TrackStart before the race: the track stays %s\n",
                  gdGCurrentGameData.sTrackName);
        }
        return;
    }
    // The flyby is passed over, so the race state, where demos are played, comes at once.
    case kvGAMESTATEPRERACEFLYBY: KvGameStateSet(kvGAMESTATENORMAL); return;
    case kvGAMESTATENORMAL: {
        const int64_t current = gState.currentIndex;
        // A demo is still running while the index lies inside the range. This is the test that
        // KvReplayClockUpdate uses to loop, but that one acts only in replay mode, so here the end
        // leads on to the next command.
        if (current > int64_t(gState.startIndex) && current < int64_t(gState.endIndex) - 1) return;
        if (d.scriptIndex >= d.scriptCount) {
            KvGameStateSet(kvGAMESTATERACECLOSE);
            return;
        }
        const KvMarketingDemoCommand& command = d.script[d.scriptIndex];
        switch (command.id) {
        case kvMDEMOTRACKEND:
            KvGameStateSet(kvGAMESTATERACECLOSE);
            ++d.scriptIndex;
            return;
        case kvMDEMODEMO:
            d.loadAction = kvDEMOLOADREPLACE;
            // A value that doesn't start with a number gives demo 0.
            d.number = int32_t(std::strtol(command.value, nullptr, 10));
            // Moved on before the load, so a demo that fails is not tried again until the script
            // comes round.
            ++d.scriptIndex;
            if (!KvDemoFileLoad()) trace("KvMarketingDemoUpdate - demo %i did not load\n", int(d.number));
            return;
        default:
            // The next track: this one closes and the menus' turn opens it.
            trace("KvMarketingDemoUpdate - TrackStart without a TrackEnd: the track closes\n");
            KvGameStateSet(kvGAMESTATERACECLOSE);
            return;
        }
    }
    default: return;
    }
}

void KvMarketingDemoClose() {}
