/*
 * Runs the race states without a drawing device, a real network or real bikes. The seams are
 * replaced by lambdas that append text entries to one shared record, and the fake objects append
 * the messages they get to the same log, so a test can check the order of calls and messages
 * together. Time comes from one counter, answered through the platform event handler that the
 * fixture puts in place. The fixture's set-up must run first, since the helpers that add bikes,
 * make player records or turn the machine into a client build on the engine, lists and session it
 * prepares; its tear-down puts the globals back.
 */
#include "race/game/testing/race_testing.h"

#include <cstring>
#include <map>

#include "engine/core/engine.h"
#include "host/net/net.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/net/tk.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "platform/shell/shell.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/bike/bike_list.h"
#include "race/game/game_seams.h"
#include "race/game/states.h"
#include "engine/memory/memory.h"
#include "engine/rasters/rasters.h"
#include "race/objects/objects.h"

namespace kvtest {

namespace {

// Shared by the seams, the fake objects and the ping host. InstallRaceSeams replaces it as a
// whole, which drops the log and every hook set before.
RaceRecord gRecord;
uint32_t gClock = 0;
// Finds the fake that belongs to a bare object pointer. The values point into RaceTest::objects, a
// deque, whose elements stay where they are when more are added at the end.
std::map<ZrObj*, FakeObject*> gObjects;
// Only the addresses are used, as waypoint pointers that a test can compare; there is no waypoint
// data behind them to read.
char gWaypoints[16];
char gCheckpoint;

void note(const std::string& what) { gRecord.log.push_back(what); }
std::string num(int64_t v) { return std::to_string(v); }

// The step is added after the answer: with the clock at 10000 and a step of 20, three reads give
// 10000, 10020 and 10040. Other events are answered 1 and change nothing.
int32_t clockHandler(int32_t event, void* data, void*, int32_t) {
    if (event == piEVENTGETTIME && data) {
        *static_cast<uint32_t*>(data) = gClock;
        gClock += gRecord.clockStep;
    }
    return 1;
}

// Byte by byte, so the wire order is little-endian on every machine: 12, 0, 0, 0 reads as 12.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// asClient writes the same two ids into the session. They have to agree, since the ping host
// answers only what is sent to kHostId and addresses its pong to kClientId.
constexpr uint32_t kHostId = 77;
constexpr uint32_t kClientId = 2;

// The network as a client of host 77 sees it: pings come back as pongs at
// once, with the clock held still from the ping to its pong so that the
// round trip is 0.
class PingHost final : public HnPlay {
public:
    // Offers a single connection, which gives asClient a service 0 to start. The record lives on
    // the stack, so the callback can use its address only until it returns.
    int32_t EnumConnections(const HnGuid*, HnEnumConnectionsFn fn, void* user) override {
        static const uint8_t data[1] = {0};
        const HnConnection c = {"ping host", HnGuid{}, data, 1};
        fn(&c, user);
        return hnOK;
    }
    int32_t InitializeConnection(const void*, uint32_t) override { return hnOK; }
    int32_t EnumSessions(const HnGuid*, uint32_t, HnEnumSessionsFn, void*) override { return hnOK; }
    int32_t Open(const HnSessionDesc*, uint32_t) override { return hnOK; }
    int32_t Close() override { return hnOK; }
    // Players cannot be made through this service; asClient writes the ids straight into the
    // session instead.
    int32_t CreatePlayer(uint32_t*, const char*, const void*, uint32_t) override { return hnERRGENERIC; }
    int32_t EnumPlayers(uint32_t, HnEnumPlayersFn, void*) override { return hnOK; }
    int32_t GetPlayerData(uint32_t, void*, uint32_t*) override { return hnERRINVALIDPLAYER; }
    int32_t GetPlayerFlags(uint32_t, uint32_t*) override { return hnERRINVALIDPLAYER; }
    int32_t GetMessageCount(uint32_t, uint32_t* count) override {
        *count = pending_ ? 1 : 0;
        return hnOK;
    }
    // A buffer that is too small gets the needed size, 16, and an error, and the pong stays
    // pending, so the caller can come back with a larger one.
    int32_t Receive(uint32_t* from, uint32_t* to, uint32_t, void* data, uint32_t* size) override {
        if (!pending_) return hnERRNOMESSAGES;
        if (*size < sizeof pong_) {
            *size = sizeof pong_;
            return hnERRBUFFERTOOSMALL;
        }
        std::memcpy(data, pong_, sizeof pong_);
        *size = sizeof pong_;
        *from = kHostId;
        *to = kClientId;
        pending_ = false;
        // The clock runs on only from here, once the pong has been taken; Send had stopped it.
        gRecord.clockStep = savedStep_;
        return hnOK;
    }
    // Whatever is not a 12-byte ping is dropped with a success code. A ping is logged before the
    // checks on syncOk and the receiver, so a test can count attempts that get no answer.
    int32_t Send(uint32_t, uint32_t to, uint32_t, const void* data, uint32_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (size != 12 || get32(p + 8) != tkMSGPING) return hnOK;
        note("Ping:" + num(to));
        if (!gRecord.syncOk || to != kHostId) return hnOK;
        const uint32_t sent = get32(p + 4);
        // Reading the time for the ping has already moved the clock on by one step. It goes back
        // to the stamp in the ping, for example from 10020 to 10000.
        gClock = sent;
        savedStep_ = gRecord.clockStep;
        gRecord.clockStep = 0;
        put32(pong_, 0);
        // The host's time: a ping sent at 10000 with an offset of 250 is answered with 9750. The
        // arithmetic is unsigned, so a negative offset puts the host ahead.
        put32(pong_ + 4, sent - uint32_t(gRecord.syncOffset));
        put32(pong_ + 8, tkMSGPONG);
        // The ping's own time goes back with the pong, so the receiver can work out the round trip
        // without having kept it.
        put32(pong_ + 12, sent);
        pending_ = true;
        return hnOK;
    }

private:
    uint8_t pong_[16] = {};
    bool pending_ = false;
    uint32_t savedStep_ = 0;
};

HnPlay* makePingHost() { return new PingHost(); }

// The pointer serves as a key and is not read through, so an object without a fake gives "?" and a
// null gives "null" in the log. A bike pointer works too, as the header is at the bike's start.
std::string nameOf(const void* object) {
    auto it = gObjects.find(static_cast<ZrObj*>(const_cast<void*>(object)));
    return it == gObjects.end() ? std::string(object ? "?" : "null") : it->second->name;
}

// Counts first, then logs, then runs the hook, so onMessage already finds the new count and the
// log entry. An object that is not in the map is answered 0.
uint32_t fakeHandler(ZrObj* object, int32_t message, intptr_t a, intptr_t b) {
    auto it = gObjects.find(object);
    if (it == gObjects.end()) return 0;
    FakeObject& f = *it->second;
    switch (message) {
    case zrOBJUPDATE:
        ++f.updates;
        f.stepTimes.push_back(_zrgGGlobals.fFrameTime);
        break;
    case zrOBJPOSTUPDATE:
        ++f.postUpdates;
        f.postTimes.push_back(_zrgGGlobals.fFrameTime);
        break;
    case zrOBJPLACE:
        ++f.places;
        // Copied at once, because the sender's matrix may be a local variable that is gone after
        // the call.
        if (a) f.placed = *reinterpret_cast<const BaMatrix*>(a);
        break;
    default: break;
    }
    const bool update = message == zrOBJUPDATE || message == zrOBJPOSTUPDATE;
    if (!update || f.logUpdates) {
        std::string entry = f.name + ":" + num(message);
        // Both arguments go into the entry, since the same message number serves more than one
        // event: the network code sends a crash with 0 and a remount with 1 as the first argument.
        if (message == zrOBJCRASH) entry += ":" + num(a) + ":" + num(b);
        note(entry);
    }
    if (f.onMessage) f.onMessage(f, message);
    return 1;
}

// The entry's name is both the log text and what refusing is compared with: refusing = "DemoOpen"
// makes DemoOpen answer 0, and the call is still logged. The lambdas capture nothing and reach
// their state through gRecord.
#define OPEN(entry) s->entry = [] { note(#entry); return gRecord.refusing == #entry ? 0 : 1; }
#define CALL(entry) s->entry = [] { note(#entry); }

}  // namespace

RaceRecord& raceRecord() { return gRecord; }

void SetClock(uint32_t now) { gClock = now; }
// Unlike the time event, this read does not move the clock on.
uint32_t GetClock() { return gClock; }

// The header has to stay first, because object pointers are cast to this type and back.
struct TestCamera {
    ZrObj header;
    ZrReference* target;
    BaRaster* frameBuffer;  // owned
};
uint32_t testCamera(ZrObj* object, int32_t message, intptr_t a, intptr_t b);

// Hooks and answers on raceRecord() have to be set after this call, as it begins with a new
// record. The app seams are reset before they are assigned, so one that is not named below keeps
// its default and leaves no trace in the log.
void InstallRaceSeams() {
    gRecord = RaceRecord{};
    _cdCallsReset();
    ZrAppSeamsReset();
    ZrAppSeams* s = ZrAppSeamsGet();
    // The "~" sets these entries apart, so with("~") picks them all. A null text becomes an empty
    // one, since a string cannot be built from null.
    s->OverlayBusyTick = [](const char* text) { note(std::string("~") + (text ? text : "")); };
    s->TrackDescGetMusicTrack = [](ZrTrackDesc*) { return gRecord.musicTrack; };

    OPEN(LogosOpen);
    CALL(LogosClose);
    CALL(LogosRender);
    CALL(LogosUpdate);
    OPEN(CreditsOpen);
    CALL(CreditsClose);
    CALL(CreditsRender);
    CALL(CreditsUpdate);
    OPEN(OverlayRaceOpen);
    CALL(OverlayRaceClose);
    CALL(OverlayRaceUpdate);
    OPEN(OverlayHighScoreShow);
    CALL(OverlayHighScoreHide);
    CALL(OverlayHighScoreRender);
    CALL(OverlayHighScoreUpdate);
    OPEN(InGameMenuOpen);
    CALL(InGameMenuClose);
    CALL(InGameMenuRender);
    s->InGameMenuUpdate = [] {
        note("InGameMenuUpdate");
        if (gRecord.onMenuUpdate) gRecord.onMenuUpdate();
    };
    OPEN(InGameHelpOpen);
    CALL(InGameHelpClose);
    CALL(InGameHelpRender);
    // Written out because it also notes the game clock, from which the update below counts the
    // 3000 ms.
    s->OverlayCountdownOpen = [] {
        note("OverlayCountdownOpen");
        gRecord.countdownOpenedAt = _zrgGGlobals.nGameClock;
        return gRecord.refusing == "OverlayCountdownOpen" ? 0 : 1;
    };
    CALL(OverlayCountdownClose);
    CALL(OverlayCountdownRender);
    // Opened at 10000, the countdown is still on at 12999 and asks for NORMAL at 13000. The state
    // test keeps it from doing so again once the race has left COUNTDOWN.
    s->OverlayCountdownUpdate = [] {
        note("OverlayCountdownUpdate");
        if (gRecord.singleMachine && KvGameStateGet() == kvGAMESTATECOUNTDOWN &&
            _zrgGGlobals.nGameClock - gRecord.countdownOpenedAt >= 3000)
            KvGameStateSet(kvGAMESTATENORMAL);
    };
    s->MenuSetIndex = [](int32_t menu) { note("MenuSetIndex:" + num(menu)); };
    CALL(OverlaysUpdate);
    s->RewardRulesApply = [](ZrTrackDesc*, const char* label, int32_t score, char direction, char difficulty) {
        note(std::string("RewardRulesApply:") + label + ":" + num(score) + ":" + direction + ":" + difficulty);
    };
    CALL(MenusCheckHiScores);

    // By default the bikes stand in one line, each slot 8 further back: slot 2 is at z = -16 with
    // progress -4, looking along +z.
    s->TrackDescGetStartPosition = [](ZrTrackDesc*, int32_t slot, BaVector* p, BaVector* d, float* progress) {
        note("TrackDescGetStartPosition:" + num(slot));
        if (gRecord.startPlace) {
            gRecord.startPlace(slot, p, d);
        } else {
            *p = {0.0f, 0.0f, -8.0f * float(slot)};
            *d = {0.0f, 0.0f, 1.0f};
        }
        // Callers that do not need the progress pass null, as KvNetworkGameSendGrid does.
        if (progress) *progress = -2.0f - float(slot);
        // The mask keeps the index within the 16 elements, so slots 0 and 16 share an address.
        return reinterpret_cast<ZrWaypoint*>(&gWaypoints[slot & 15]);
    };
    s->TrackDescGetFirstCheckpoint = [](ZrTrackDesc*) { return reinterpret_cast<ZrWaypoint*>(&gCheckpoint); };
    s->TrackDescGetTurboTime = [](ZrTrackDesc*) { return gRecord.turboTime; };
    s->TrackDescGetStartTime = [](ZrTrackDesc*) { return gRecord.startTime; };
    s->TrackDescGetFlyByPath = [](ZrTrackDesc*, uint32_t reverse) {
        note("TrackDescGetFlyByPath:" + num(reverse));
        return gRecord.flyByPath;
    };
    CALL(AmbientEffectsUpdate);
    s->SpeechPlay = [](int32_t sample, int32_t queued) { note("SpeechPlay:" + num(sample) + ":" + num(queued)); };


    CALL(NetworkGameUpdate);
    CALL(NetworkGameSendGrid);
    // Takes the short way: over the network the host would count the machines and send the
    // countdown message, whose handler then sets this same state.
    s->NetworkGameSendReadyToStart = [] {
        note("NetworkGameSendReadyToStart");
        if (gRecord.singleMachine) KvGameStateSet(kvGAMESTATECOUNTDOWN);
    };
    s->NetworkGameSendRaceEnd = [](ZrObjBike* bike) { note("NetworkGameSendRaceEnd:" + nameOf(bike)); };
    s->NetworkGameSendRaceClose = [] {
        note("NetworkGameSendRaceClose");
        if (gRecord.singleMachine) KvGameStateSet(kvGAMESTATERACECLOSE);
    };

    InstallTestCamera();

    s->CameraRender = [](ZrObj* camera) {
        note("CameraRender:" + nameOf(camera));
        if (gRecord.onRender) gRecord.onRender();
    };
    s->CameraSetMode = [](ZrObj*, int32_t mode) { note("CameraSetMode:" + num(mode)); };
    // A fixed answer, so code that goes back to the previous mode shows up in the log as
    // CameraSetMode:3.
    s->CameraGetPreviousMode = [](ZrObj*) { return int32_t(3); };
    s->CameraGetRaster = [](ZrObj*) { return gRecord.cameraRaster; };
    OPEN(DemoOpen);
    CALL(DemoClose);
    CALL(DemoUpdate);

    s->BikeRespawn = [](ZrObjBike* bike) { note("BikeRespawn:" + nameOf(bike)); };
    CALL(ReplaySyncClock);
    CALL(ReplayClockUpdate);
    CALL(ReplayReset);
    CALL(ReplayPlayStart);
    // The entry holds the file error report setting at the moment of the call, so a test can tell
    // whether it was switched before the open or after it.
    s->TimeTrialOpen = [] {
        note("TimeTrialOpen:report " + num(ZrFileErrorReportGet()));
        return 1;
    };
    s->TimeTrialClose = [] {
        note("TimeTrialClose");
        return 1;
    };
}

#undef OPEN
#undef CALL

// Touches only the game seams, so it can also be called without InstallRaceSeams.
void InstallTestCamera() {
    // The race camera needs a drawing device, which these tests have not:
    // a camera object that only follows its target and owns its frame buffer.
    ZrGameSeams* g = ZrGameSeamsGet();
    g->CameraCallBack = testCamera;
    g->CameraSetFrameBuffer = [](ZrObj* camera, BaRaster* raster) {
        // The raster is handed over with the call, so it is destroyed here when there is no test
        // camera to keep it. The handler is compared and not the type, because a camera from
        // addCamera has the same type but not this layout.
        if (!camera || camera->handler != testCamera) {
            BaRasterDestroy(raster);
            return;
        }
        auto* c = reinterpret_cast<TestCamera*>(camera);
        if (c->frameBuffer) BaRasterDestroy(c->frameBuffer);
        c->frameBuffer = raster;
    };
    g->CameraAttach = [](ZrObj* camera, ZrObj* target) {
        if (camera && camera->handler == testCamera)
            _zrReferenceAttach(camera, target, &reinterpret_cast<TestCamera*>(camera)->target);
    };
    // There is no engine camera without a device, so callers get null.
    g->CameraGetEngineCamera = [](ZrObj*) -> BaCamera* { return nullptr; };

}

uint32_t testCamera(ZrObj* object, int32_t message, intptr_t a, intptr_t) {
    auto* camera = reinterpret_cast<TestCamera*>(object);
    switch (message) {
    // The object argument is not used here: the camera is made now, zeroed, and its header's
    // address goes out through a. The handler field stays null at this point, and the two seams
    // above accept the camera only once it is testCamera.
    case zrOBJCREATE:
        camera = static_cast<TestCamera*>(BaMemoryAllocateZeroed(1, sizeof(TestCamera)));
        if (!camera) return 0;
        camera->header.type = zrOBJTYPECAMERA;
        camera->header.allocated = zrOBJALLOCATED;
        if (a) *reinterpret_cast<ZrObj**>(a) = &camera->header;
        return 1;
    case zrOBJDESTROY:
        if (!camera) return 1;
        // The reference is let go and the raster destroyed while the camera's memory is still
        // valid; the memory itself goes last, and only when the header says it was allocated.
        _zrReferenceDetach(&camera->target);
        if (camera->frameBuffer) BaRasterDestroy(camera->frameBuffer);
        if (camera->header.allocated & zrOBJALLOCATED) BaMemoryFree(camera);
        return 1;
    case zrOBJTARGETGONE:
        // The target is going away by itself, so the pointer is just cleared and nothing later
        // reaches it.
        if (camera) camera->target = nullptr;
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- fixture

void RaceTest::SetUp() {
    ASSERT_EQ(BaEngineStart(), 1);
    InstallRaceSeams();
    // Both lists start empty whatever ran before in this process, as the globals outlive a single
    // test.
    ZrListHeadInit(&_zrgGGlobals.lhObjects);
    ZrListHeadInit(&_zrgGGlobals.lhBikes);
    _zrgGGlobals.opPlayerBike = nullptr;
    _zrgGGlobals.opCamera1 = nullptr;
    _zrgGGlobals.tdCurrentTrack = nullptr;
    _zrgGGlobals.rpMainRaster = nullptr;
    _zrgGGlobals.bCDAudioOn = 0;
    _zrgGGlobals.nForceCDTrack = 0;
    _zrgGGlobals.bQuit = 0;
    _zrgGGlobals.bRenderMap = 1;
    _zrgGGlobals.nMaxNumCompBikes = 0;
    _zrgGGlobals.fFrameTime = 0.0f;
    gdGCurrentGameData = KvGameData{};
    KvGameStateReset();
    KvGameStateSet(kvGAMESTATEMENUS);
    PiKeyboardOpen();
    _psShellState()->quit = 0;
    // Kept for TearDown. The fake clock goes in before the session is made and the frame time is
    // updated, so whatever these read of the platform clock is fake time.
    savedHandler = PiGetEventHandler();
    PiSetEventHandler(clockHandler);
    SetClock(10000);
    _zrgGGlobals.nGameClock = 10000;
    ASSERT_EQ(TkNetworkCreateSession(nullptr), 1);
    KvFrameTimeUpdate();
}

void RaceTest::TearDown() {
    TkNetworkCloseSession();
    NwNetworkClose();
    HnPlaySetMaker(nullptr);
    // The bikes are not unlinked one by one. They die with the fixture, and emptying the heads
    // keeps the globals from pointing at them.
    ZrListHeadInit(&_zrgGGlobals.lhObjects);
    ZrListHeadInit(&_zrgGGlobals.lhBikes);
    _zrgGGlobals.opPlayerBike = nullptr;
    _zrgGGlobals.opCamera1 = nullptr;
    gObjects.clear();
    PiSetEventHandler(savedHandler);
    ZrAppSeamsReset();
    ZrFileErrorReportSet(0);  // as the other fixtures leave it
    BaEngineStop();
}

FakeObject& RaceTest::addBike(const std::string& name, uint8_t type, uint32_t slot) {
    // A reference returned earlier stays valid when more bikes are added, so a test may hold
    // several at once.
    FakeObject& f = objects.emplace_back();
    f.name = name;
    f.bike = ZrObjBike{};
    f.bike.header.type = type;
    f.bike.header.handler = fakeHandler;
    f.bike.slot = slot;
    ZrListHeadInit(&f.bike.header.followers);
    ZrListHeadInit(&f.bike.header.objectLink);
    ZrListHeadInit(&f.bike.raceLink);
    // An upright bike that faces +z, the same direction as the default start places.
    f.bike.rear.matrix.at = {0.0f, 0.0f, 1.0f};
    f.bike.rear.matrix.up = {0.0f, 1.0f, 0.0f};
    f.bike.rear.matrix.right = {1.0f, 0.0f, 0.0f};
    // Entered before the object is listed, so a message that reaches it through the list finds its
    // fake.
    gObjects[f.object()] = &f;
    ZrObjListAdd(f.object());
    // At the back of the bike list.
    BaLink* link = &f.bike.raceLink;
    // The list is a ring through its head, so head->prev is the last bike. In an empty list that
    // is the head itself, and the new bike becomes both first and last without a special case.
    BaLink* head = &_zrgGGlobals.lhBikes;
    link->next = head;
    link->prev = head->prev;
    head->prev->next = link;
    head->prev = link;
    return f;
}

// A recording fake and not the TestCamera: its messages appear as "camera:<number>", and the frame
// buffer and attach seams do not take it.
FakeObject& RaceTest::addCamera() {
    FakeObject& f = objects.emplace_back();
    f.name = "camera";
    f.bike = ZrObjBike{};
    f.bike.header.type = zrOBJTYPECAMERA;
    f.bike.header.handler = fakeHandler;
    ZrListHeadInit(&f.bike.header.followers);
    ZrListHeadInit(&f.bike.header.objectLink);
    gObjects[f.object()] = &f;
    _zrgGGlobals.opCamera1 = f.object();
    return f;
}

// The bikes' own slot fields are not changed, so a test that needs them to match its records
// passes the slot to addBike. A failed check returns from this helper only, and the test body goes
// on.
void RaceTest::recordsFor(const std::vector<FakeObject*>& bikes) {
    ASSERT_EQ(TkNetworkCreateSession(nullptr), 1);
    const uint8_t settings[4] = {1, 2, 3, 4};
    for (FakeObject* f : bikes) {
        const uint32_t slot = TkPlayerCreate(settings, sizeof settings);
        ASSERT_NE(slot, 0u);
        TkPlayerSetObject(slot, f ? f->object() : nullptr);
    }
}

void RaceTest::asClient() {
    // The maker has to be set before the network is opened, so that the services are listed by the
    // ping host.
    HnPlaySetMaker(makePingHost);
    ASSERT_EQ(NwNetworkOpen(), 1);
    ASSERT_EQ(NwNetworkStartService(NwNetworkGetService(0)), 1);
    // No joining takes place; the client's role is written into the session that SetUp made.
    TkSession* s = _tkSession();
    s->networked = 1;
    s->alive = 1;
    s->localId = kClientId;
    s->hostId = kHostId;
    // A moving clock lets a wait for an answer run out when syncOk is 0.
    raceRecord().clockStep = 20;
}

// Equal ids make this machine its own host, and with a step of 0 time stands still until the test
// moves it.
void RaceTest::asHost() {
    TkSession* s = _tkSession();
    s->networked = 0;
    s->alive = 1;
    s->localId = 1;
    s->hostId = 1;
    raceRecord().clockStep = 0;
}

// Still networked but no longer alive, which tells a lost session from a stand-alone one. The ids
// stay as they were.
void RaceTest::sessionLost() {
    TkSession* s = _tkSession();
    s->networked = 1;
    s->alive = 0;
}

// Whole entries only: "pb:3" does not count "pb:30", while with("pb:3") returns both.
int RaceTest::count(const std::string& entry) const {
    int n = 0;
    for (const std::string& s : gRecord.log)
        if (s == entry) ++n;
    return n;
}

std::vector<std::string> RaceTest::with(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& s : gRecord.log)
        if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
    return out;
}

// Set alone leaves the change to be applied later; Apply commits it before the next line of the
// test.
void RaceTest::go(uint32_t state) {
    KvGameStateSet(state);
    KvGameStateApply();
}

}  // namespace kvtest
