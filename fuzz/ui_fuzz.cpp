// UI screens (".ui" files): the input is a screen read by name from the
// screens folder, with the UI library open on empty resource folders and
// the in-memory surface device started. A screen that loads is drawn, has
// its focus stepped and typed into with the keys its classes take, and is
// destroyed; a refused one leaves the error flag and its text set.
#include "engine/core/device.h"
#include "engine/rasters/rasters.h"
#include "engine/rasters/testing/surface_device.h"
#include "fuzz/fuzz_common.h"
#include "host/window/window.h"
#include "ui/classes/buttons.h"
#include "ui/classes/classes.h"
#include "ui/classes/lists.h"
#include "ui/core/ui.h"

#include <string>

namespace {

// The scratch file's folder and name: the screens folder and the screen.
std::string gFolder, gName;

void Start() {
    static kvtest::SurfaceDevice* device = nullptr;
    if (device) return;
    kvfuzz::StartEngine();
    HwDebugSetSink([](const char*) {});  // the library's complaints about a screen
    device = new kvtest::SurfaceDevice;
    BaDevice* d = BaDeviceOpen(0, nullptr, nullptr, 0);
    if (!d || !BaDeviceStart(d)) {
        std::fprintf(stderr, "fuzz: the device did not start\n");
        std::abort();
    }
    const std::string& path = kvfuzz::WriteScratch(nullptr, 0, ".ui");
    const size_t slash = path.rfind('/');
    gFolder = path.substr(0, slash + 1);
    gName = path.substr(slash + 1);
    // Resources named by a screen are looked for where there are none.
    const std::string none = gFolder + "kvfuzz-none/";
    if (!UiOpen(1, none.c_str(), none.c_str(), none.c_str(), none.c_str(), none.c_str(), none.c_str(),
                gFolder.c_str(), 0)) {
        std::fprintf(stderr, "fuzz: the UI library did not open\n");
        std::abort();
    }
    BaRaster* screen = BaRasterCreate(320, 240, 0, baRASTERTYPECAMERA);
    if (!screen || !BaRasterPushTarget(screen)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    kvfuzz::WriteScratch(data, size, ".ui");
    uiGError = 0;
    uiGErrorText[0] = '\0';
    UiObj* app = UiApplicationLoad(gName.c_str());
    if (!app) {
        if (uiGError != 1 || uiGErrorText[0] == '\0') __builtin_trap();
        return 0;
    }
    UiObjSendTree(app, uiRENDER, 0, nullptr);
    for (int step = 0; step < 4; ++step) {
        UiObjSend(app, uiFOCUSNEXT, 0, nullptr);
        UiObj* focus = reinterpret_cast<UiApplication*>(app)->opFocus;
        if (!focus || focus == app) continue;
        const int32_t keys[] = {uiKEYRIGHT, uiKEYDOWN,       uiKEYLEFT,  uiKEYUP,
                                uiCHARBACKSPACE, uiCHARHOME, uiCHAREND, uiCHARDELETE};
        for (int32_t message : keys)
            UiObjSend(focus, message, 0, nullptr);
        UiObjSend(focus, uiCHAR, 'k', nullptr);
    }
    UiObjSendTree(app, uiRENDER, 0, nullptr);
    UiDestroyHierarchy(app);
    return 0;
}
