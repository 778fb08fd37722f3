// Start-up of the engine for the tools: the engine, the platform's 3D
// device (the software device over host/video) and the texture dictionary
// chunk handlers of the race world.
#pragma once

// Starts everything; with window 0 the display is headless whatever
// KESTOVA_VIDEO says. 1, or 0 with what was started stopped again.
int KtEngineStart(int window);
// Stops what KtEngineStart started.
void KtEngineStop();
