// The program: the platform's start-up with the 3D device, the race world's
// and the UI library's modules in the application's seams, and the
// application main.
#include "engine/core/device.h"
#include "frontend/frontend_seams.h"
#include "platform/d3d/d3d.h"
#include "platform/shell/shell.h"
#include "race/app/app.h"

namespace {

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
    KvProgramModulesInstall();
    const PsApplication application = {mainWithCommandLine, ZrInstallIniRead};
    return PsWinMain(&application);
}
