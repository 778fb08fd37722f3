/*
 * Fills one table of function pointers, through which the game open and close call other modules,
 * and keeps the single live copy. The table is built at program start by a function that assigns
 * each slot; the getter hands out its address, so callers read or replace entries in place, and
 * the reset assigns a fresh set over it. Some slots lead straight to engine, platform or race
 * functions, while others get small local functions that report success, return null or do
 * nothing. Anything installed in the table lasts until the next reset.
 */
#include "race/game/game_seams.h"

#include "engine/cameras/cameras.h"
#include "engine/memory/memory.h"
#include "engine/rasters/rasters.h"
#include "platform/cdaudio/cdaudio.h"
#include "platform/net/tk.h"
#include "platform/shell/events.h"
#include "platform/shell/shell.h"
#include "platform/sound/sound.h"
#include "platform/sound/stream.h"
#include "race/app/failure_hooks.h"
#include "race/camera/camera.h"
#include "race/controls/controls.h"
#include "race/replay/replay.h"
#include "race/net/network.h"

namespace {

int yes() { return 1; }
// The stand-alone session without the network race's handler (tests).
int dummySession() { return TkNetworkCreateSession(nullptr); }
void nothing() {}
ZrDescList* noList() { return nullptr; }
ZrTrackDesc* noTrack(const char*) { return nullptr; }
int noReference(ZrTrackDesc*, int32_t) { return 0; }
int trackYes(ZrTrackDesc*) { return 1; }
int noPush(BaTexDictionary*) { return 1; }
BaTexDictionary* noPop() { return nullptr; }
void* noClump(const char*) { return nullptr; }
void noDestroy(void*) {}
int soundOpen() { return SnOpen(PiGetWindow()); }
// The music tracks are optional files: the open looks for them without the
// missing-file report, which would end the program.
int cdOpen() {
    // The previous setting is put back afterwards rather than forced on, so a caller that had
    // already silenced the reports finds them still silenced.
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    const int opened = CdOpen(PiGetWindow());
    ZrFileErrorReportSet(report);
    return opened;
}
void cdClose() { CdClose(); }
int voiceOpen() {
    // The slot needs an int, so success is reported here whatever the voice open did.
    SnVoiceOpen();
    return 1;
}
void noSwap(ZrObj*, ZrObj*) {}
int namesOpen(int32_t) { return 1; }
void noMode(int32_t) {}
const char* riderText(int32_t) { return "Rider"; }

BaRaster* charsetCreate() {
    BaColour foreground = {0, 128, 0, 255};
    BaColour background = {0, 0, 0, 0};
    BaRaster* raster = BaRasterCharsetCreate(&foreground, &foreground);
    // The charset is created with the foreground in both places and gets its real background here.
    // A failed creation skips this step and returns null.
    if (raster) BaRasterCharsetSetColours(raster, &foreground, &background);
    return raster;
}

BaRaster* frameBufferCreate(BaRaster* mainRaster) {
    BaRaster* raster = BaRasterCreate(640, 480, 0, 130);
    if (!raster) return nullptr;
    // The region is a fixed 640 x 480 from the main raster's origin, whatever size the main raster
    // has. If the raster can't be created, nothing is shared and the caller gets null.
    BaRect rect = {0, 0, 640, 480};
    BaRasterShareRegion(raster, mainRaster, &rect);
    return raster;
}

ZrGameSeams standIns() {
    // Value initialisation makes a slot added to the struct but forgotten below null instead of
    // garbage.
    ZrGameSeams s{};
    s.BikeDescGetList = noList;
    s.RiderDescGetList = noList;
    s.TrackDescGetList = noList;
    s.TrackDescFind = noTrack;
    s.TrackDescReference = noReference;
    s.PurgeAllBikeDescs = nothing;
    s.PurgeAllRiderDescs = nothing;
    s.PurgeAllTrackDescs = nothing;
    s.HighScoreDataOpen = trackYes;
    s.HighScoreDataClose = trackYes;
    s.TexDictionaryPush = noPush;
    s.TexDictionaryPop = noPop;
    s.ClumpLoad = noClump;
    s.ClumpDestroy = noDestroy;
    s.ShadowsOpen = yes;
    s.ShadowsClose = nothing;
    s.ControlsOpen = KvControlsOpen;
    s.ControlsClose = [] { KvControlsClose(); };
    s.NetworkGameCreateDummy = dummySession;
    s.NetworkGameOpen = KvNetworkGameOpen;
    s.NetworkGameClose = KvNetworkGameClose;
    s.CameraCallBack = ZrObjCameraCallBack;
    s.CameraSetFrameBuffer = ZrObjCameraSetRaster;
    s.CameraAttach = ZrObjCameraSetTarget;
    s.CameraGetEngineCamera = ZrObjCameraGetCamera;
    s.ReplayOpen = KvReplayOpen;
    s.ReplayClose = KvReplayClose;
    // The one slot left null on purpose; code that uses it must test it first.
    s.AIRiderCallBack = nullptr;
    s.SkillSwap = noSwap;
    s.DisplayCreateCameraRaster = PsDisplayCreateCameraRaster;
    s.DisplayDestroyCameraRaster = PsDisplayDestroyCameraRaster;
    s.DisplayFindMode = PiDisplayFindMode;
    s.DisplayUseMode = PsDisplayUseMode;
    s.CharsetCreate = charsetCreate;
    s.CharsetDestroy = [](BaRaster* raster) { BaRasterDestroy(raster); };
    s.SetResources = BaSetResources;
    s.FrameBufferCreate = frameBufferCreate;
    s.CdOpen = cdOpen;
    s.CdClose = cdClose;
    s.SoundOpen = soundOpen;
    s.SoundClose = SnClose;
    s.VoiceOpen = voiceOpen;
    s.VoiceClose = SnVoiceClose;
    s.SoundsOpen = yes;
    s.SoundsClose = nothing;
    s.ParticlesOpen = yes;
    s.ParticlesClose = nothing;
    s.SmokeOpen = yes;
    s.SmokeClose = nothing;
    s.RiderNamesOpen = namesOpen;
    s.RiderNamesClose = nothing;
    s.AmbientEffectsOpen = yes;
    s.AmbientEffectsClose = nothing;
    s.OverlaysOpen = yes;
    s.OverlaysClose = nothing;
    s.LoadingScreenSetMode = noMode;
    s.StringGet = riderText;
    s.CompressFontOpen = yes;
    s.CompressFontClose = nothing;
    return s;
}

ZrGameSeams gSeams = standIns();

}  // namespace

ZrGameSeams* ZrGameSeamsGet() { return &gSeams; }
// Assigns in place, so pointers obtained from the getter stay valid, but every installed
// replacement is lost and has to be installed again.
void ZrGameSeamsReset() { gSeams = standIns(); }
