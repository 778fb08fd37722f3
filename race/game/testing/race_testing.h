// Test support for the race states: a fake platform clock, fake objects
// that record the messages they get, and seams that record their calls in
// one log together with the objects' messages.
//
//   struct MyTest : kvtest::RaceTest {};     // engine, seams, lists, clock
//   kvtest::FakeObject& bike = addBike("pb", zrOBJTYPEPLAYERBIKE);
//   clock(1000); KvGameFrame(); ... log(), count("pb:3")
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/tk.h"
#include "platform/shell/events.h"
#include "race/app/seams.h"
#include "race/bike/bike.h"
#include "race/replay/demo_camera.h"

namespace kvtest {

// A bike (or any object: the camera uses the same record) that logs
// "name:message" for every message except 3 and 4 unless asked, and keeps
// counts and what it was given.
struct FakeObject {
    ZrObjBike bike;  // first: the header is the object's
    std::string name;
    bool logUpdates = false;      // log messages 3 and 4 as well
    int32_t updates = 0;          // message 3
    int32_t postUpdates = 0;      // message 4
    std::vector<float> stepTimes;  // the frame time at each message 3
    std::vector<float> postTimes;  // the frame time at each message 4
    BaMatrix placed{};            // the matrix of the last message 9
    int32_t places = 0;
    std::function<void(FakeObject&, int32_t message)> onMessage;
    ZrObj* object() { return &bike.header; }
};

struct RaceRecord {
    std::vector<std::string> log;
    // Behaviour of the recording seams.
    std::string refusing;       // the flag Open entry that answers 0 ("LogosOpen", ...)
    // As a client (RaceTest::asClient), the host answers clock pings when
    // syncOk, its clock syncOffset behind ours; each ping is logged
    // "Ping:<player>".
    int syncOk = 1;
    int32_t syncOffset = 0;
    uint32_t clockStep = 0;  // the platform clock moves on by this at each read
    ZrFlyByPath* flyByPath = nullptr;
    BaRaster* cameraRaster = nullptr;
    int32_t musicTrack = 3;
    uint32_t cdVolume = 40000;
    float turboTime = 3.0f;
    int32_t startTime = 30000;
    // The single machine's answers: ready-to-start starts the countdown,
    // a race close comes back as RACECLOSE, the countdown overlay switches
    // to NORMAL 3000 ms after its open.
    bool singleMachine = true;
    uint32_t countdownOpenedAt = 0;
    // Start places: slot k at (0, 0, -8k) looking along +z, unless set.
    std::function<void(int32_t slot, BaVector* p, BaVector* d)> startPlace;
    std::function<void()> onMenuUpdate;
    std::function<void()> onRender;
};

RaceRecord& raceRecord();
// Every entry of race/app/seams.h that the race calls records into the
// log ("Name" or "Name:args"); the record starts afresh.
void InstallRaceSeams();
// The race camera needs a drawing device, which these tests have not: a
// camera object that only follows its target and owns its frame buffer.
void InstallTestCamera();

// The platform clock answered through the time event.
void SetClock(uint32_t now);
uint32_t GetClock();

// The engine, the seams, empty lists, state MENUS with no flag on and
// nothing pending, the keyboard and the fake clock (at 10000 ms).
struct RaceTest : ::testing::Test {
    void SetUp() override;
    void TearDown() override;

    // A bike in the object list and at the back of the bike list.
    FakeObject& addBike(const std::string& name, uint8_t type, uint32_t slot = 0);
    // The race camera (opCamera1), not in the object list.
    FakeObject& addCamera();
    // Player records for the bikes made so far, in order (a null keeps a
    // record without a bike), in a fresh stand-alone session.
    void recordsFor(const std::vector<FakeObject*>& bikes);
    // This machine becomes a client (player 2) of the host 77, over a
    // service that only carries clock pings; the platform clock then moves
    // on at each read. asHost goes back to the stand-alone session's host.
    void asClient();
    void asHost();
    // The session is over: updates answer 0.
    void sessionLost();

    void clock(uint32_t now) { SetClock(now); }
    std::vector<std::string>& log() { return raceRecord().log; }
    int count(const std::string& entry) const;
    // The log entries that start with the prefix.
    std::vector<std::string> with(const std::string& prefix) const;
    // Commits a state at once.
    static void go(uint32_t state);

    std::deque<FakeObject> objects;
    PiEventHandler savedHandler = nullptr;
};

}  // namespace kvtest
