// The program: the platform's start-up with the 3D device, the race world's
// and the UI library's modules in the application's seams, and the
// application main.
#include "engine/core/device.h"
#include "engine/rasters/rasters.h"
#include "frontend/frontend_seams.h"
#include "platform/d3d/d3d.h"
#include "platform/shell/shell.h"
#include "race/ai/ai.h"
#include "race/app/app.h"
#include "race/net/network.h"
#include "race/physics/dynamics.h"
#include "ui/ui_seams.h"
#include "world/world_seams.h"

namespace {

BaRaster* screenRasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags) {
    return BaRasterCreate(width, height, depth, static_cast<uint32_t>(flags));
}

int screenRasterDestroy(BaRaster* raster) { return BaRasterDestroy(raster); }

// The command line, for the application main (the platform's entry passes
// none): "-profile", "-autoprofile" and "-retaildemo" choose its runs.
int gArgc = 0;
char** gArgv = nullptr;
int mainWithCommandLine(int, char**) { return ZrMain(gArgc, gArgv); }

}  // namespace

int main(int argc, char** argv) {
    gArgc = argc;
    gArgv = argv;
    BaDeviceSetProvider(D3DGetDevice);
    const PsServices services = {screenRasterCreate, screenRasterDestroy};
    PsSetServices(&services);
    ZrWorldSeamsInstall();
    ZrBikePhysicsInstall();
    UiSeamsInstall();
    KvFrontendSeamsInstall();
    KvNetworkSeamsInstall();
    ZrComputerRidersInstall();
    const PsApplication application = {mainWithCommandLine, ZrInstallIniRead};
    return PsWinMain(&application);
}
