// The race world's part of the application's seams: the entries of the
// modules built here, filled at program start (before ZrMain).
#pragma once

// Fills the texture-dictionary, common-database, track-description and bike
// and rider description and screen-quad entries of the application's seams table with the
// real functions.
void ZrWorldSeamsInstall();
