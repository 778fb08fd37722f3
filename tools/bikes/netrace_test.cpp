// A network race of two machines over ENet on 127.0.0.1: the host in the
// test's process, the client and a third machine in child processes (the
// game's state is process-wide). Both race the sample bike on the sample
// track for 30 s with the computer at the controls; each shows the other's
// bike as a remote bike, the race ends reach both, and the third machine's
// forged race close, countdown, grid places, race ends and player data
// change nothing.

#include <enet/enet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/chunks/chunks.h"
#include "engine/frames/frames.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/testing/scoped_env.h"
#include "engine/streams/testing/temp_folder.h"
#include "host/net/net.h"
#include "host/net/testing/free_port.h"
#include "platform/net/nw.h"
#include "platform/net/tk.h"
#include "platform/shell/events.h"
#include "race/ai/ai.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/bike/bike_list.h"
#include "race/bike/bike_seams.h"
#include "race/game/game.h"
#include "race/game/game_seams.h"
#include "race/game/game_state.h"
#include "race/game/states.h"
#include "race/net/network.h"
#include "race/physics/dynamics.h"
#include "tools/bikes/samplebike.h"
#include "tools/riders/samplerider.h"
#include "tools/testing/sample_race.h"
#include "tools/track/sampletrack.h"
#include "tools/track/trackdata.h"
#include "world/bikes/bikes.h"
#include "world/effects/nametags.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/world_seams.h"

namespace {

using Clock = std::chrono::steady_clock;

uint32_t msNow() {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

int32_t realClock(int32_t event, void* data, void*, int32_t) {
    if (event == piEVENTGETTIME && data) *static_cast<uint32_t*>(data) = msNow();
    return 1;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr int32_t kRaceMs = 30000;

// One frame of a machine's race: its race time and state, where its own
// bike is, where it shows the other's, and the other's race end.
struct Sample {
    int32_t time;
    uint32_t state;
    float own[3];
    float other[3];
    uint32_t otherEnd;
    int32_t otherTime;
};

// What a machine reports after its race.
struct Outcome {
    int32_t normalAt;          // race time at the start (-1: never started)
    int32_t ownFinish;         // the race time of its own finish
    uint32_t lastState;
    char names[2][kvPLAYERNAMESIZE + 1];  // the records' player names at the end, slot order
};

bool openService() {
    if (!NwNetworkOpen()) return false;
    NwService* service = NwNetworkFindService("enet udp");
    return service && NwNetworkStartService(service);
}

bool pumpUntil(bool (*done)(), uint32_t ms) {
    const uint32_t end = msNow() + ms;
    while (msNow() < end) {
        TkNetworkUpdate();
        if (done()) return true;
        sleepMs(2);
    }
    return done();
}

int recordCount() {
    int n = 0;
    for (uint32_t slot = TkPlayerGetFirst(); slot; slot = TkPlayerGetNext(slot)) ++n;
    return n;
}

uint32_t createRecord(const char* name) {
    KvPlayerSettings settings{};
    std::strcpy(settings.sBikeName, ktSAMPLEBIKENAME);
    std::strcpy(settings.sRiderName, ktSAMPLERIDERNAME);
    std::strcpy(settings.sName, name);
    settings.nPlayerType = kvPLAYERTYPEHUMAN;
    uint8_t wire[kvPLAYERSETTINGSSIZE];
    KvPlayerSettingsToWire(&settings, wire);
    return TkPlayerCreate(wire, sizeof wire);
}

void frame() {
    switch (KvGameStateGet()) {
    case kvGAMESTATERACEOPEN: KvRaceStart(); break;
    case kvGAMESTATEWAITINGTOSTART: KvWaitingFrame(); break;
    case kvGAMESTATENORMAL: KvNormalFrame(); break;
    case kvGAMESTATENETWORKPOSTRACE: KvNetworkPostRaceFrame(); break;
    default: KvGameFrame(); break;
    }
    KvGameStateApply();
}

ZrObjBike* remoteBike() {
    for (ZrObjBike* b = ZrBikeListGetFirst(); b; b = ZrBikeListGetNext(b))
        if (b->header.type == zrOBJTYPEREMOTEBIKE) return b;
    return nullptr;
}

void framePos(const ZrObjBike* bike, float* out) {
    const BaMatrix* m = bike && bike->header.frame ? BaFrameGetMatrix(bike->header.frame) : nullptr;
    out[0] = m ? m->pos.x : NAN;
    out[1] = m ? m->pos.y : NAN;
    out[2] = m ? m->pos.z : NAN;
}

uint32_t gCountdownAt = 0;

// The race on this machine, once both records are in the session: open,
// run to the start, 30 s with the computer driving, its own finish, on to
// the race close; after every frame onFrame (when given). 0, or the step
// that failed.
typedef void (*FrameHook)(const std::vector<Sample>& log, const Outcome& outcome);
int raceMachine(std::vector<Sample>* log, Outcome* out, void (*onOpen)() = nullptr, FrameHook onFrame = nullptr) {
    *out = Outcome{};
    out->normalAt = -1;
    ZrBikePhysicsInstall();
    ZrComputerRidersInstall();
    if (KvGameOpen() != 1) return 30;
    if (onOpen) onOpen();
    ZrAppSeams* a = ZrAppSeamsGet();
    a->OverlayCountdownOpen = [] {
        gCountdownAt = _zrgGGlobals.nGameClock;
        return 1;
    };
    a->OverlayCountdownUpdate = [] {
        if (KvGameStateGet() == kvGAMESTATECOUNTDOWN && _zrgGGlobals.nGameClock - gCountdownAt >= 3000)
            KvGameStateSet(kvGAMESTATENORMAL);
    };
    a->CameraRender = [](ZrObj*) {};
    a->MenusCheckHiScores = [] {};
    const PiEventHandler saved = PiGetEventHandler();
    PiSetEventHandler(realClock);
    ZrObjBike* own = _zrgGGlobals.opPlayerBike;
    if (!own || !remoteBike()) return 31;

    const uint32_t deadline = msNow() + 75000;
    int code = 32;
    while (msNow() < deadline) {
        frame();
        const uint32_t state = KvGameStateGet();
        const int32_t now = ZrGetRaceTime();
        if (state == kvGAMESTATENORMAL) {
            if (out->normalAt < 0) out->normalAt = now;
            KvGameStateFlagSet(kvGSFCOMPCONTROL, 1);
            if (now - out->normalAt >= kRaceMs && own->raceEnd == zrRACEENDTYPENONE) {
                own->raceTime = uint32_t(now - out->normalAt);
                own->raceEnd = zrRACEENDTYPEFINISHED;
                out->ownFinish = now;
                ZrAppSeamsGet()->NetworkGameSendRaceEnd(own);
            }
        }
        Sample s{};
        s.time = now;
        s.state = state;
        framePos(own, s.own);
        const ZrObjBike* other = remoteBike();
        framePos(other, s.other);
        s.otherEnd = other ? other->raceEnd : 99;
        s.otherTime = other ? int32_t(other->raceTime) : -1;
        log->push_back(s);
        if (onFrame) onFrame(*log, *out);
        if (state == kvGAMESTATERACECLOSE || state == kvGAMESTATEENDRACEMENU) {
            code = 0;
            break;
        }
        sleepMs(4);
    }
    out->lastState = KvGameStateGet();
    int i = 0;
    for (uint32_t slot = TkPlayerGetFirst(); slot && i < 2; slot = TkPlayerGetNext(slot), ++i) {
        KvPlayerSettings settings{};
        KvPlayerSettingsFromWire(&settings, static_cast<const uint8_t*>(TkPlayerGetData(slot)),
                                 TkPlayerGetDataSize(slot));
        std::snprintf(out->names[i], sizeof out->names[i], "%.*s", int(kvPLAYERNAMESIZE), settings.sName);
    }
    PiSetEventHandler(saved);
    return code;
}

// ---------------------------------------------------------------- the forger

void put32(uint8_t* p, uint32_t offset, uint32_t v) { BaChunkSetU32(p, offset, v); }

void forge(uint8_t* wire, uint32_t size, uint32_t id) {
    std::memset(wire, 0, size);
    put32(wire, 0, NwNetworkNextSerial());
    put32(wire, 8, id);
}

int gForgedSent = 0;
void sendForged(uint8_t* wire, uint32_t size) {
    NwMessage envelope{};
    envelope.from = TkNetworkGetLocalId();  // the session sends for local players only
    envelope.data = wire;
    envelope.size = size;
    if (TkNetworkSendToAll(&envelope, 1)) ++gForgedSent;
}

// A third machine in the session, without a record: when told, it sends a
// forged race close, countdown, grid place, race end and player data for
// every record, then keeps the session going a while. 0, or the failed step.
int forgerMachine(int goFd) {
    TkNetworkSetHandler(nullptr);
    if (!openService()) return 40;
    NwSession* session = NwNetworkFindSession("race");
    if (!session || !TkNetworkJoinSession(session)) return 41;
    if (!TkPlayerRequestList() || !pumpUntil([] { return recordCount() == 2; }, 5000)) return 45;
    char go = 0;
    const uint32_t deadline = msNow() + 120000;
    while (read(goFd, &go, 1) != 1) {
        if (msNow() > deadline) return 42;
        TkNetworkUpdate();
        sleepMs(2);
    }
    for (uint32_t slot = TkPlayerGetFirst(); slot; slot = TkPlayerGetNext(slot)) {
        uint8_t grid[40];
        forge(grid, sizeof grid, kvNETMSGGRID);
        put32(grid, 12, slot);
        BaChunkSetFloat(grid, 16, 1000.0f);
        BaChunkSetFloat(grid, 20, 1000.0f);
        BaChunkSetFloat(grid, 24, 1000.0f);
        BaChunkSetFloat(grid, 36, 1.0f);
        sendForged(grid, sizeof grid);
        uint8_t end[40];
        forge(end, sizeof end, kvNETMSGRACEEND);
        put32(end, 12, slot);
        put32(end, 16, 1);
        put32(end, 20, zrRACEENDTYPEFINISHED);
        put32(end, 24, 1);
        sendForged(end, sizeof end);
        uint8_t data[16 + kvPLAYERSETTINGSSIZE];
        forge(data, sizeof data, kvNETMSGPLAYERDATA);
        put32(data, 12, slot);
        KvPlayerSettings settings{};
        std::strcpy(settings.sBikeName, ktSAMPLEBIKENAME);
        std::strcpy(settings.sRiderName, ktSAMPLERIDERNAME);
        std::strcpy(settings.sName, "Forged");
        KvPlayerSettingsToWire(&settings, data + 16);
        sendForged(data, sizeof data);
    }
    for (uint32_t id : {kvNETMSGCOUNTDOWN, kvNETMSGRACECLOSE}) {
        uint8_t empty[12];
        forge(empty, sizeof empty, id);
        sendForged(empty, sizeof empty);
    }
    const uint32_t until = msNow() + 3000;
    while (msNow() < until) {
        if (!TkNetworkUpdate()) break;
        sleepMs(2);
    }
    TkNetworkCloseSession();
    NwNetworkClose();
    return gForgedSent == 3 * 2 + 2 ? 0 : 50 + gForgedSent;
}

// ---------------------------------------------------------------- the test

struct NetRaceTest : kttest::SampleRaceFixture {
    std::vector<pid_t> children;
    // The machines race in real time side by side: each draws on one
    // thread, so that their drawing threads do not crowd the cores the
    // race's timing is judged on.
    ScopedEnv threads{"KESTOVA_THREADS", "1"};

    NetRaceTest() : SampleRaceFixture(kvGAMEMODENETWORK) {}

    void SetUp() override {
        SampleRaceFixture::SetUp();
        if (HasFatalFailure()) return;
        // No menus here, so no UI and its name-tag font: the tags stay off.
        ZrGameSeamsGet()->RiderNamesOpen = [](int32_t) { return KvRiderNamesOpen(0); };
        KvGameStateSet(kvGAMESTATEMENUS);
        KvGameStateApply();
        // The lobby has a blank slot for every machine that asks.
        KvNetLobbySeamsGet()->SlotFindType = [](int32_t type) { return type == 4 ? 0 : -1; };

        HnNetSettingsReset();
        HnNetSettings* s = HnNetSettingsGet();
        s->port = nettest::FreePort();
        ASSERT_NE(s->port, 0);
        std::strcpy(s->searchAddress, "127.0.0.1");
        std::strcpy(s->bindAddress, "127.0.0.1");
        s->searchTimeoutMs = 300;
        s->connectTimeoutMs = 5000;
    }
    void TearDown() override {
        for (pid_t child : children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        KvGameClose();
        TkNetworkSetHandler(nullptr);
        TkNetworkCloseSession();
        NwNetworkClose();
        HnNetSettingsReset();
        KvNetLobbySeamsReset();
        SampleRaceFixture::TearDown();
    }

    // A child that waits for a byte on its pipe, runs the body and ends
    // with its answer; the pipe's write end for the parent.
    int spawn(int (*body)(int goFd, const std::string& root), pid_t* pid) {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            close(fds[1]);
            _exit(body(fds[0], root));
        }
        close(fds[0]);
        if (child < 0) return -1;
        children.push_back(child);
        *pid = child;
        return fds[1];
    }

    // Waits for the child's end (pumping the session meanwhile); its exit
    // code, or -1 when it had to be stopped.
    int reap(pid_t pid, uint32_t ms) {
        int status = 0;
        const uint32_t end = msNow() + ms;
        bool ended = false;
        while (!ended && msNow() < end) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            TkNetworkUpdate();
            if (!ended) sleepMs(5);
        }
        if (!ended) return -1;
        for (auto it = children.begin(); it != children.end(); ++it)
            if (*it == pid) {
                children.erase(it);
                break;
            }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
};

// The client: joins, makes its record, waits for the host's, races and
// writes its outcome and frames to "client.log".
int clientMachine(int goFd, const std::string& root) {
    char go = 0;
    if (read(goFd, &go, 1) != 1) return 10;
    TkNetworkSetHandler(KvNetworkGameHandler);
    if (!openService()) return 11;
    NwSession* session = NwNetworkFindSession("race");
    if (!session || !TkNetworkJoinSession(session)) return 12;
    if (createRecord("Client") == 0) return 13;
    if (!TkPlayerRequestList()) return 17;
    if (!pumpUntil([] { return recordCount() == 2; }, 5000)) return 14;
    // The host opens its game first: it counts the machines' readies from
    // its open on.
    fcntl(goFd, F_SETFL, O_NONBLOCK);
    const uint32_t deadline = msNow() + 30000;
    while (read(goFd, &go, 1) != 1) {
        if (msNow() > deadline) return 16;
        TkNetworkUpdate();
        sleepMs(2);
    }
    std::vector<Sample> log;
    Outcome outcome{};
    const int code = raceMachine(&log, &outcome);
    FILE* f = std::fopen((root + "client.log").c_str(), "wb");
    if (!f) return 15;
    std::fwrite(&outcome, sizeof outcome, 1, f);
    if (!log.empty()) std::fwrite(log.data(), sizeof(Sample), log.size(), f);
    std::fclose(f);
    // Stay a moment for the host's last messages.
    const uint32_t until = msNow() + 1000;
    while (msNow() < until && TkNetworkUpdate()) sleepMs(2);
    return code;
}

int forgerChild(int goFd, const std::string&) {
    // The go byte to join, then the go byte to forge.
    char go = 0;
    if (read(goFd, &go, 1) != 1) return 43;
    fcntl(goFd, F_SETFL, O_NONBLOCK);
    return forgerMachine(goFd);
}

// Where the owner had its bike at race time t (between its frames).
bool ownAt(const std::vector<Sample>& log, int32_t t, float* out) {
    for (size_t i = 1; i < log.size(); ++i) {
        const Sample& a = log[i - 1];
        const Sample& b = log[i];
        if (a.time <= t && t <= b.time) {
            const float k = b.time > a.time ? float(t - a.time) / float(b.time - a.time) : 0.0f;
            for (int j = 0; j < 3; ++j) out[j] = a.own[j] + (b.own[j] - a.own[j]) * k;
            return true;
        }
    }
    return false;
}

float distance(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The checks of one machine's view of the other over the race.
void checkView(const char* who, const std::vector<Sample>& view, const Outcome& viewer,
               const std::vector<Sample>& owner, const Outcome& ownerOutcome) {
    ASSERT_GE(viewer.normalAt, 0) << who;
    ASSERT_GE(ownerOutcome.normalAt, 0) << who;
    int compared = 0;
    float worst = 0.0f;
    float travelled = 0.0f;
    const Sample* previous = nullptr;
    for (const Sample& s : view) {
        if (s.state != kvGAMESTATENORMAL && s.state != kvGAMESTATENETWORKPOSTRACE) continue;
        // Nothing jumps: a forged grid place would teleport a bike.
        if (previous) {
            EXPECT_LT(distance(previous->own, s.own), 5.0f) << who << " own bike at " << s.time;
            EXPECT_LT(distance(previous->other, s.other), 5.0f) << who << " remote bike at " << s.time;
        }
        previous = &s;
        // Racing until its owner finishes: forged race ends change nothing.
        if (s.time < ownerOutcome.ownFinish - 200) {
            EXPECT_EQ(s.otherEnd, uint32_t(zrRACEENDTYPENONE)) << who << " at " << s.time;
        }
        if (s.time < viewer.normalAt + 1000 || s.time > ownerOutcome.ownFinish) continue;
        float where[3];
        if (!ownAt(owner, s.time, where)) continue;
        const float d = distance(where, s.other);
        worst = std::fmax(worst, d);
        EXPECT_LT(d, 2.0f) << who << " at race time " << s.time;
        ++compared;
    }
    EXPECT_GT(compared, 500) << who;
    for (size_t i = 1; i < owner.size(); ++i)
        if (owner[i].state == kvGAMESTATENORMAL) travelled += distance(owner[i - 1].own, owner[i].own);
    EXPECT_GT(travelled, 100.0f) << who << ": the owner's bike hardly moved";
    // The race end reached it, with the owner's time.
    ASSERT_FALSE(view.empty());
    EXPECT_EQ(view.back().otherEnd, uint32_t(zrRACEENDTYPEFINISHED)) << who;
    EXPECT_NEAR(view.back().otherTime, kRaceMs, 200) << who;
    std::printf("%s: %d frames compared, worst %.2f m, the other's bike travelled %.0f m\n", who, compared,
                double(worst), double(travelled));
}

TEST_F(NetRaceTest, TwoMachinesRaceThirtySecondsAndShowEachOthersBikeWhileAThirdForgesMessages) {
    pid_t client = 0, forger = 0;
    const int toClient = spawn(clientMachine, &client);
    ASSERT_GE(toClient, 0);
    const int toForger = spawn(forgerChild, &forger);
    ASSERT_GE(toForger, 0);

    TkNetworkSetHandler(KvNetworkGameHandler);
    ASSERT_TRUE(openService());
    ASSERT_EQ(TkNetworkCreateSession("race"), 1);
    ASSERT_NE(createRecord("Host"), 0u);
    ASSERT_EQ(write(toClient, "g", 1), 1);
    ASSERT_TRUE(pumpUntil([] { return recordCount() == 2 && TkPlayerCountOwners() == 2; }, 15000));
    ASSERT_EQ(write(toForger, "j", 1), 1);
    // The forger's join answered before the race.
    const uint32_t until = msNow() + 1500;
    while (msNow() < until) {
        TkNetworkUpdate();
        sleepMs(2);
    }

    // The host's race, telling the forger to strike halfway.
    static int sForgerFd = -1;
    static int sClientFd = -1;
    static int32_t sStrikeAt = -1;
    sForgerFd = toForger;
    sClientFd = toClient;
    sStrikeAt = -1;
    std::vector<Sample> hostLog;
    Outcome host{};
    const FrameHook strike = [](const std::vector<Sample>& log, const Outcome& outcome) {
        if (sStrikeAt != -1 || outcome.normalAt < 0 || log.back().state != kvGAMESTATENORMAL) return;
        if (log.back().time - outcome.normalAt < kRaceMs / 2) return;
        sStrikeAt = write(sForgerFd, "f", 1) == 1 ? log.back().time : -2;
    };
    const int raced = raceMachine(&hostLog, &host, [] { (void)!write(sClientFd, "o", 1); }, strike);
    EXPECT_EQ(raced, 0);
    EXPECT_GE(sStrikeAt, 0) << "the forger was told to strike";

    EXPECT_EQ(reap(forger, 20000), 0) << "the forger";
    EXPECT_EQ(reap(client, 30000), 0) << "the client";

    FILE* f = std::fopen((root + "client.log").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Outcome clientOutcome{};
    ASSERT_EQ(std::fread(&clientOutcome, sizeof clientOutcome, 1, f), 1u);
    std::vector<Sample> clientLog;
    Sample s{};
    while (std::fread(&s, sizeof s, 1, f) == 1) clientLog.push_back(s);
    std::fclose(f);

    checkView("host", hostLog, host, clientLog, clientOutcome);
    checkView("client", clientLog, clientOutcome, hostLog, host);
    // The forged player data named nobody "Forged"; the forged race close
    // and countdown did not end or restart the race.
    for (const Outcome* o : {&host, &clientOutcome}) {
        EXPECT_STREQ(o->names[0], "Host");
        EXPECT_STREQ(o->names[1], "Client");
        EXPECT_TRUE(o->lastState == kvGAMESTATERACECLOSE || o->lastState == kvGAMESTATEENDRACEMENU);
    }
    for (const std::vector<Sample>* log : {&hostLog, &clientLog}) {
        bool started = false;
        for (const Sample& x : *log) {
            if (x.state == kvGAMESTATENORMAL) started = true;
            if (started && x.state == kvGAMESTATECOUNTDOWN) ADD_FAILURE() << "the countdown came back at " << x.time;
        }
    }
    close(toClient);
    close(toForger);
}

}  // namespace
