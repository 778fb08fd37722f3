// The front end's part of the application's seams: the entries of the
// modules built here, filled at program start (before ZrMain).
#pragma once

// Fills the menu-settings, loading-screen, string-resource, progress-store,
// medal and high-score, overlay, logo, credits and start-up logo entries of
// the application's seams table, and the network lobby's entries of the
// race protocol's lobby seams.
void KvFrontendSeamsInstall();

// What the program puts in place before the platform's start-up: the
// screen raster services of the shell (made and destroyed as engine
// rasters), and the race world's, the bike physics', the UI library's, the
// front end's, the network's and the computer riders' modules in the seams.
void KvProgramModulesInstall();
