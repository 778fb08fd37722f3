// The program: the platform's start-up with the 3D device, the race world's
// and the UI library's modules in the application's seams, and the
// application main.
#include "engine/core/device.h"
#include "engine/rasters/rasters.h"
#include "frontend/frontend_seams.h"
#include "platform/d3d/d3d.h"
#include "platform/shell/shell.h"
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

}  // namespace

int main() {
    BaDeviceSetProvider(D3DGetDevice);
    const PsServices services = {screenRasterCreate, screenRasterDestroy};
    PsSetServices(&services);
    ZrWorldSeamsInstall();
    ZrBikePhysicsInstall();
    UiSeamsInstall();
    KvFrontendSeamsInstall();
    KvNetworkSeamsInstall();
    const PsApplication application = {ZrMain, ZrInstallIniRead};
    return PsWinMain(&application);
}
