// The game open's seams: what the game open and close call in modules the
// race cannot link (the race world, filled by it at program start,
// ZrWorldSeamsInstall; the front end's overlays and fonts; the computer
// riders) and a few the tests replace. Openers of the stand-ins succeed,
// closers do nothing.
#pragma once

#include <cstdint>

#include "engine/libraries/libraries.h"
#include "race/objects/objects.h"

struct BaCamera;
struct BaRaster;
struct BaTexDictionary;
struct ZrDescList;
struct ZrTrackDesc;

struct ZrGameSeams {
    // Race world.
    ZrDescList* (*BikeDescGetList)();   // null while none is open
    ZrDescList* (*RiderDescGetList)();
    ZrDescList* (*TrackDescGetList)();
    ZrTrackDesc* (*TrackDescFind)(const char* name);
    int (*TrackDescReference)(ZrTrackDesc* track, int32_t forward);
    void (*PurgeAllBikeDescs)();
    void (*PurgeAllRiderDescs)();
    void (*PurgeAllTrackDescs)();
    int (*HighScoreDataOpen)(ZrTrackDesc* track);
    int (*HighScoreDataClose)(ZrTrackDesc* track);
    int (*TexDictionaryPush)(BaTexDictionary* dictionary);
    BaTexDictionary* (*TexDictionaryPop)();
    BaLibLoadCallback ClumpLoad;
    BaLibDestroyCallback ClumpDestroy;
    int (*ShadowsOpen)();
    void (*ShadowsClose)();

    // Race core.
    int (*ControlsOpen)();
    void (*ControlsClose)();
    int (*NetworkGameCreateDummy)();  // stand-in: the stand-alone session
    int (*NetworkGameOpen)();
    void (*NetworkGameClose)();
    ZrObjCallBack CameraCallBack;  // stand-in: an object without behaviour
    void (*CameraSetFrameBuffer)(ZrObj* camera, BaRaster* raster);  // the camera owns it
    void (*CameraAttach)(ZrObj* camera, ZrObj* target);  // the camera follows the target
    BaCamera* (*CameraGetEngineCamera)(ZrObj* camera);  // stand-in: null
    int (*ReplayOpen)();
    void (*ReplayClose)();
    // Computer riders (ZrComputerRidersInstall fills it; while null their
    // records get no bike). The skill swap of two computer riders.
    ZrObjCallBack AIRiderCallBack;
    void (*SkillSwap)(ZrObj* a, ZrObj* b);

    // The display and the engine's rasters (defaults: the platform's and
    // the engine's own). The charset comes coloured; the frame buffer
    // shares the main raster's 640 x 480.
    BaRaster* (*DisplayCreateCameraRaster)(int32_t width, int32_t height, int32_t depth);
    void (*DisplayDestroyCameraRaster)(BaRaster* raster);
    int (*DisplayFindMode)(int32_t width, int32_t height, int32_t depth, uint32_t flags);
    int (*DisplayUseMode)(int32_t width, int32_t height, int32_t depth, uint32_t flags);
    BaRaster* (*CharsetCreate)();
    void (*CharsetDestroy)(BaRaster* raster);
    int (*SetResources)(uint32_t size);
    BaRaster* (*FrameBufferCreate)(BaRaster* mainRaster);

    // Platform: CD audio (stand-in: no CD) and the sound voices.
    int (*CdOpen)();
    void (*CdClose)();
    int (*SoundOpen)();  // the sound library on the main window; 0: the race runs without sound
    void (*SoundClose)();
    int (*VoiceOpen)();
    void (*VoiceClose)();

    // Race world: sounds, particles, smoke, name tags, ambient effects.
    int (*SoundsOpen)();
    void (*SoundsClose)();
    int (*ParticlesOpen)();
    void (*ParticlesClose)();
    int (*SmokeOpen)();
    void (*SmokeClose)();
    int (*RiderNamesOpen)(int32_t enabled);
    void (*RiderNamesClose)();
    int (*AmbientEffectsOpen)();
    void (*AmbientEffectsClose)();

    // Front end and UI library.
    int (*OverlaysOpen)();
    void (*OverlaysClose)();
    // 1 the progress bar (the game open), 0 the busy animation (the game
    // close): the front end's loading screen, whose animation flag is the
    // reverse (stand-in: nothing).
    void (*LoadingScreenSetMode)(int32_t progressBar);
    // A string resource: the front end's string table (stand-in: "Rider" for
    // every id). The game open names its computer players "%s %d" with 76.
    const char* (*StringGet)(int32_t id);
    int (*CompressFontOpen)();
    void (*CompressFontClose)();
};

ZrGameSeams* ZrGameSeamsGet();
void ZrGameSeamsReset();
