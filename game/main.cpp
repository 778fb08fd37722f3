// The program: the platform's start-up with the 3D device, the race world's
// modules in the application's seams, and the application main.
#include "engine/core/device.h"
#include "platform/d3d/d3d.h"
#include "platform/shell/shell.h"
#include "race/app/app.h"
#include "world/world_seams.h"

int main() {
    BaDeviceSetProvider(D3DGetDevice);
    ZrWorldSeamsInstall();
    const PsApplication application = {ZrMain, ZrInstallIniRead};
    return PsWinMain(&application);
}
