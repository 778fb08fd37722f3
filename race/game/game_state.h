// Game states, game-state flags and game modes: the numbers the state
// machine, the run loop, the network race and the menus share. They travel
// inside the game data (KvGameData), so their values are fixed.
#pragma once

#include <cstdint>

enum KvGameState : uint32_t {
    kvGAMESTATEMENUS = 0,
    kvGAMESTATELOADING = 1,
    kvGAMESTATERACEOPEN = 2,
    kvGAMESTATEPRERACEFLYBY = 3,
    kvGAMESTATEWAITINGTOSTART = 4,
    kvGAMESTATECOUNTDOWN = 5,
    kvGAMESTATENORMAL = 6,
    kvGAMESTATEMIDRACEMENU = 7,
    kvGAMESTATENETWORKPOSTRACE = 8,
    kvGAMESTATEPOSTRACE = 9,
    kvGAMESTATEENDRACEMENU = 10,
    kvGAMESTATERACECLOSE = 11,
    kvGAMESTATEHIGHSCORES = 12,
    kvGAMESTATEHELP = 13,
    kvGAMESTATEUNLOADING = 14,
};

enum KvGameStateFlag : uint32_t {
    kvGSFFPS = 0,
    kvGSFMAP = 1,
    kvGSFPOSITION = 2,
    kvGSFTIME = 3,
    kvGSFWRONGWAY = 4,
    kvGSFOFFTRACK = 5,
    kvGSFOVERLAYS = 6,
    kvGSFLOGOS = 7,
    kvGSFCREDITS = 8,
    kvGSFRACESTATS = 9,
    kvGSFHIGHSCORES = 10,
    kvGSFMENU = 11,
    kvGSFHELP = 12,
    kvGSFCOUNTDOWN = 13,
    kvGSFSIMTIME = 14,
    kvGSFUSERCONTROL = 15,
    kvGSFCOMPCONTROL = 16,
    kvGSFSOUND = 17,
    kvGSFDEMOCAMERA = 18,
    kvGSFGRIDHOLD = 19,  // the computer riders are held still before the start
    kvGSFCOUNT = 20,
};

enum KvGameMode : uint32_t {
    kvGAMEMODEARCADE = 0,      // the player against computer riders
    kvGAMEMODEREPLAY = 1,      // the race just run, played back
    kvGAMEMODENETWORK = 2,
    kvGAMEMODETIMETRIAL = 3,   // against the ghost
    kvGAMEMODEDEMO = 4,        // attract demo: computer riders, demo camera, logos, credits
    kvGAMEMODEWATCH = 5,       // computer riders only; the player has no bike
    kvGAMEMODEMARKETING = 6,   // the marketing demo script
};
