// Start-up of the engine for the tools: the engine, the platform's 3D
// device (the software device over host/video), the renderer binding and
// the texture dictionary chunk handlers of the race world.
#pragma once

// How the tools show what they draw.
enum KtDisplay {
    ktDISPLAYHEADLESS = 0,  // frames stay in memory
    ktDISPLAYWINDOW = 1,    // a window on the desktop
};

// A window when KESTOVA_VIDEO asks for one ("window" or "fullscreen"), or
// when it is not set and SDL finds a real display; else headless.
int KtDisplayChoose();

// Starts everything, shown as the display says (KESTOVA_VIDEO is set to
// match). 1, or 0 with what was started stopped again.
int KtEngineStart(int display);
// Stops what KtEngineStart started.
void KtEngineStop();
