// Test support for the application: seams that record their calls in one
// log (with the debug trace, prefixed "~"), a failure platform that records
// message boxes and exits, and a device that answers the texture-memory
// request and the render states.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "race/app/app.h"
#include "race/app/seams.h"

namespace kvtest {

struct AppRecord {
    std::vector<std::string> log;  // seam calls, "~" + debug trace, "box:" + text, "exit:" + code
    std::string failing;           // the seam entry whose opener answers 0
    int32_t runMode = 0;
    uint32_t forceFeedbackOn = 0;
    // Game states: GameOpen puts openState in force; each frame handler
    // sets the pending state it is given here (UNLOADING when absent).
    uint32_t openState = 2;
    std::map<std::string, uint32_t> nextState;
    uint32_t pendingState = 0;
    int menusRunsBeforeQuit = 1;  // MenusRun sets quit on this run
    int menusRuns = 0;
    int gameOpens = 0;
    int gameOpensBeforeQuit = -1;  // GameOpen sets quit on this open (-1: never)
};

AppRecord& appRecord();

// Every seam records; the record starts empty.
void InstallRecordingSeams();

// The recording failure platform for ZrMain and the failure hooks.
void InstallRecordingPlatform();

// The log without the debug trace, or only the step announcements of the
// trace ("~X..." kept) beside the calls.
std::vector<std::string> CallsOnly();
std::vector<std::string> CallsAndSteps();

// A device that becomes the engine's current device while it lives.
class MemoryDevice {
public:
    MemoryDevice();
    ~MemoryDevice();
    uint32_t textureMemory = 0;
    uint32_t textureMemoryAnswer = 1;  // 0: the request fails
    int acceptMipmapBias = 1;
    float biasSeen = -1.0f;
    std::map<int32_t, intptr_t> states;  // render states set
    bool open() const { return opened_; }

private:
    bool opened_ = false;
};

}  // namespace kvtest
