// The three global records of the game: the framework globals
// (_zrgGGlobals), the current game's data (gdGCurrentGameData) and the local
// player's settings (psGPlayerSettings).
//
// The game data and the player settings travel over the network (the game
// data as the settings message, the player settings as the user data of
// every network player record and as the player data message), so their
// first bytes have a fixed little-endian layout. In memory the records are
// laid out exactly like their wire images (no pointers, 32-bit fields);
// the To/From functions below copy them field by field and are what the
// network code uses, so that a received record is never taken on trust.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frames/frames.h"
#include "engine/libraries/libraries.h"
#include "race/game/game_state.h"

struct BaRaster;
struct ZrObj;
struct ZrObjBike;
struct ZrTrackDesc;

// ---------------------------------------------------------------- framework globals

struct ZrGlobals {
    BaLib lClumps;   // the race's clump models, from the common folder
    BaLib lSpeech;   // the announcer's sounds
    BaLib lEffects;  // the race's sound effects
    float fFrameTime;  // seconds: the current frame, or the current sub-step while they run
    ZrObjBike* opPlayerBike;  // the local player's bike, or null
    ZrObj* opCamera1;         // the race camera object
    BaRaster* rpMainRaster;   // the 640 x 480 back buffer the race renders into
    BaRaster* rpCharset;      // the built-in character set
    BaLink lhObjects;         // the object list (ZrObj::objectLink); empty: points to itself
    uint32_t bNetworkOpen;    // the network service layer is open with a service provider
    uint32_t nJoystickCount;  // the answer of the joystick open event
    uint32_t bSoundOpen;      // the race's sound library is open
    uint32_t bSoundUseHardware;
    uint32_t bCDAudioOn;      // CD music is available
    uint32_t bQuit;           // the program is to end
    uint32_t bMenusExit;      // the menu loop is to end
    uint32_t bRenderMap;
    uint32_t bRenderFPS;
    uint32_t bOffTrackCountDown;
    uint32_t bForceOnTrack;
    uint32_t bShowDevelopmentOptions;
    int32_t nMaxNumCompBikes;  // computer bikes in a race
    BaLink lhBikes;            // the bike list in race order (ZrObjBike::raceLink)
    uint32_t nGameClock;       // milliseconds, as last read from the platform
    ZrTrackDesc* tdCurrentTrack;  // the track of the open game, or null
    uint32_t bRetailVersion;
    int32_t nForceCDTrack;  // 0: the track's own CD track; else this one
};

extern ZrGlobals _zrgGGlobals;

// Makes a list head empty (pointing to itself).
inline void ZrListHeadInit(BaLink* head) {
    head->next = head;
    head->prev = head;
}

inline bool ZrListIsEmpty(const BaLink* head) { return head->next == head; }

// ---------------------------------------------------------------- game data

enum {
    kvTRACKNAMESIZE = 20,
    kvNETWORKNAMESIZE = 80,
    kvGAMEDATAWIRESIZE = 284,  // the bytes of the settings message
};

struct KvGameData {
    // The wire block.
    uint32_t nNumHumanPlayers;  // the player records the host granted
    uint32_t nReserved;         // always 0
    char sTrackName[kvTRACKNAMESIZE];
    uint32_t nDifficulty;  // 0 easy, 1 medium, 2 hard
    uint32_t bTrackReverseMode;
    char sNetworkServiceName[kvNETWORKNAMESIZE];
    char sNetworkGameName[kvNETWORKNAMESIZE];
    uint32_t gmGameMode;   // KvGameMode
    uint32_t gsGameState;  // KvGameState
    uint32_t bGameStateFlags[kvGSFCOUNT];  // indexed by KvGameStateFlag
    // Settings kept after the block; they do not travel.
    int32_t nGraphicsGeometryDetail;
    int32_t nGraphicsTextureDetail;
    int32_t nGraphicsFieldOfView;
    int32_t nGraphicsViewDistance;
    int32_t nGraphicsGammaCorrection;
    uint32_t bGraphicsUseMMX;
    int32_t nSoundMusicVolume;    // steps 0..19
    int32_t nSoundEffectsVolume;  // steps 0..19
    int32_t nSoundSpeechVolume;   // steps 0..19
    float fCDVolume;              // 0..1
    float fEffectsLevel;          // dB
    float fSpeechLevel;           // dB
};

static_assert(offsetof(KvGameData, sTrackName) == 8);
static_assert(offsetof(KvGameData, nDifficulty) == 28);
static_assert(offsetof(KvGameData, bTrackReverseMode) == 32);
static_assert(offsetof(KvGameData, sNetworkServiceName) == 36);
static_assert(offsetof(KvGameData, sNetworkGameName) == 116);
static_assert(offsetof(KvGameData, gmGameMode) == 196);
static_assert(offsetof(KvGameData, gsGameState) == 200);
static_assert(offsetof(KvGameData, bGameStateFlags) == 204);
static_assert(offsetof(KvGameData, nGraphicsGeometryDetail) == kvGAMEDATAWIRESIZE);

extern KvGameData gdGCurrentGameData;

// Writes the wire block of the game data (284 bytes, little-endian).
void KvGameDataToWire(const KvGameData* data, uint8_t* wire);
// Reads a wire block of size bytes into the wire fields of data; the
// settings after the block stay as they are. 0 with data unchanged when
// size is not 284. The three texts always end within their fields.
int KvGameDataFromWire(KvGameData* data, const uint8_t* wire, uint32_t size);

// ---------------------------------------------------------------- player settings

// One control binding: the platform event that drives it, its parameter
// (key code, axis or button), the control's current value and whether the
// input is on/off.
struct KvControlBinding {
    uint32_t nEvent;  // 7 MouseMove, 3 LeftMouseButton, 5 RightMouseButton, 22 Joystick, 12 KeyDown
    uint32_t nParam;
    float fValue;
    uint32_t bDigital;
};
static_assert(sizeof(KvControlBinding) == 16);

enum {
    kvDESCNAMESIZE = 20,
    kvPLAYERNAMESIZE = 40,
    kvPLAYERSETTINGSSIZE = 236,
};

enum KvPlayerType : uint32_t {
    kvPLAYERTYPEHUMAN = 0,
    kvPLAYERTYPECOMPUTER = 1,
    kvPLAYERTYPEHUMANNOBIKE = 2,  // game mode 5
};

// The bindings as the controls address them.
enum KvControl {
    kvCONTROLLEFT = 0,
    kvCONTROLRIGHT = 1,
    kvCONTROLACCELERATE = 2,
    kvCONTROLBRAKE = 3,
    kvCONTROLUPGEAR = 4,
    kvCONTROLDOWNGEAR = 5,
    kvCONTROLTURBO = 6,
    kvCONTROLSIGNAL = 7,
    kvCONTROLCOUNT = 8,
};

struct KvPlayerSettings {
    uint32_t nGearType;  // 0 automatic, 1 manual
    char sBikeName[kvDESCNAMESIZE];
    char sRiderName[kvDESCNAMESIZE];
    uint32_t bGender;      // 1: the female rider model
    uint32_t nPlayerType;  // KvPlayerType
    uint32_t nReserved52;  // 0
    char sName[kvPLAYERNAMESIZE];
    uint32_t nReserved96;
    KvControlBinding cbLeft;
    KvControlBinding cbRight;
    KvControlBinding cbAccelerate;
    KvControlBinding cbBrake;
    KvControlBinding cbUpGear;
    KvControlBinding cbTurbo;
    KvControlBinding cbSignal;
    uint32_t nUpShiftLatch;  // reserved in the settings; the bike's copy latches up-shifts here
    KvControlBinding cbDownGear;
    uint32_t nDownShiftLatch;  // reserved in the settings; the bike's copy latches down-shifts here
};

static_assert(sizeof(KvPlayerSettings) == kvPLAYERSETTINGSSIZE);
static_assert(offsetof(KvPlayerSettings, sBikeName) == 4);
static_assert(offsetof(KvPlayerSettings, sRiderName) == 24);
static_assert(offsetof(KvPlayerSettings, bGender) == 44);
static_assert(offsetof(KvPlayerSettings, nPlayerType) == 48);
static_assert(offsetof(KvPlayerSettings, sName) == 56);
static_assert(offsetof(KvPlayerSettings, cbLeft) == 100);
static_assert(offsetof(KvPlayerSettings, cbRight) == 116);
static_assert(offsetof(KvPlayerSettings, cbAccelerate) == 132);
static_assert(offsetof(KvPlayerSettings, cbBrake) == 148);
static_assert(offsetof(KvPlayerSettings, cbUpGear) == 164);
static_assert(offsetof(KvPlayerSettings, cbTurbo) == 180);
static_assert(offsetof(KvPlayerSettings, cbSignal) == 196);
static_assert(offsetof(KvPlayerSettings, nUpShiftLatch) == 212);
static_assert(offsetof(KvPlayerSettings, cbDownGear) == 216);
static_assert(offsetof(KvPlayerSettings, nDownShiftLatch) == 232);

extern KvPlayerSettings psGPlayerSettings;

// The binding of a control (KvControl order: Left, Right, Accelerate,
// Brake, UpGear, DownGear, Turbo, Signal); null for another index.
KvControlBinding* KvPlayerSettingsGetBinding(KvPlayerSettings* settings, int32_t control);

// Writes the 236 bytes of the record (little-endian).
void KvPlayerSettingsToWire(const KvPlayerSettings* settings, uint8_t* wire);
// Reads a record of size bytes; 0 with the record unchanged when size is
// not 236. The three texts always end within their fields.
int KvPlayerSettingsFromWire(KvPlayerSettings* settings, const uint8_t* wire, uint32_t size);
