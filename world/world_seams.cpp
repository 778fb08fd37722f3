/*
 * Connects the application, game, bike, camera, controls and replay code to the world modules by
 * storing functions in their seams tables. Where the signatures fit, the world function goes in
 * directly; elsewhere a small lambda adapts the call, adding the current track, a cast or a
 * default for a missing object. The lambdas read _zrgGGlobals when they are called and not when
 * they are installed, so they follow a change of track. An entry can be used only after the
 * install has run.
 */
#include "world/world_seams.h"

#include "engine/collision/collision.h"
#include "race/app/globals.h"
#include "race/app/seams.h"
#include "race/bike/bike_seams.h"
#include "race/camera/camera.h"
#include "race/controls/controls.h"
#include "race/game/game_seams.h"
#include "race/replay/replay.h"
#include "world/animation/animation.h"
#include "world/bikes/bikes.h"
#include "world/descriptions/descriptions.h"
#include "world/effects/nametags.h"
#include "world/effects/particles.h"
#include "world/effects/sea.h"
#include "world/effects/smoke.h"
#include "world/effects/sparks.h"
#include "world/effects/shadows.h"
#include "world/effects/trackfx.h"
#include "world/effects/trails.h"
#include "world/riders/riders.h"
#include "world/sound/sounds.h"
#include "world/track/clumps.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"
#include "world/track/waypoints.h"

// Plain assignments throughout, so a second call stores the same functions again. The lambdas
// capture nothing, which lets them convert to plain function pointers; state they need has to come
// from arguments or globals.
void ZrWorldSeamsInstall() {
    ZrAppSeams* seams = ZrAppSeamsGet();
    seams->TexDictionaryOpen = ZrTexDictionaryOpen;
    seams->TexDictionaryClose = ZrTexDictionaryClose;
    seams->CommonDatabaseOpen = KvCommonDatabaseOpen;
    seams->CommonDatabaseClose = KvCommonDatabaseClose;
    seams->BikeDescOpen = ZrBikeDescOpen;
    seams->BikeDescClose = ZrBikeDescClose;
    seams->RiderDescOpen = ZrRiderDescOpen;
    seams->RiderDescClose = ZrRiderDescClose;
    seams->TrackDescOpen = ZrTrackDescOpen;
    seams->TrackDescClose = ZrTrackDescClose;
    seams->TrackDescGetMusicTrack = ZrTrackDescGetMusicTrack;
    seams->TrackDescGetStartPosition = ZrTrackDescGetStartPosition;
    seams->TrackDescGetFirstCheckpoint = ZrTrackDescGetFirstCheckpoint;
    seams->TrackDescGetTurboTime = ZrTrackDescGetTurboTime;
    seams->TrackDescGetStartTime = ZrTrackDescGetStartTime;
    seams->TrackDescGetFlyByPath = ZrTrackDescGetFlyByPath;
    seams->ScreenQuadOpen = ZrScreenQuadOpen;
    seams->ScreenQuadClose = ZrScreenQuadClose;
    seams->AmbientEffectsUpdate = KvAmbientEffectsUpdate;
    seams->AmbientSetFrequency = KvAmbientSetFrequency;
    seams->AnimationOpen = KvAnimationOpen;
    seams->AnimationClose = KvAnimationClose;
    seams->TrackAnimationsOpen = KvAnimationResourcesRead;
    seams->TrackAnimationsClose = KvAnimationResourcesClear;
    seams->TrackEffectsOpen = KvTrackEffectsOpen;
    seams->TrackEffectsClose = KvTrackEffectsClose;

    ZrGameSeams* game = ZrGameSeamsGet();
    // The riders' name tags over the bikes of a network race.
    game->RiderNamesOpen = [](int32_t enabled) { return KvRiderNamesOpen(enabled ? 1u : 0u); };
    game->RiderNamesClose = KvRiderNamesClose;
    game->BikeDescGetList = ZrBikeDescGetList;
    game->RiderDescGetList = ZrRiderDescGetList;
    game->TrackDescGetList = ZrTrackDescGetList;
    // The search works on the common description type. The cast back is right because this list
    // holds track descriptions, and it needs the common part to sit at the very start of
    // ZrTrackDesc. A null result stays null.
    game->TrackDescFind = [](const char* name) {
        return reinterpret_cast<ZrTrackDesc*>(ZrDescListFind(ZrTrackDescGetList(), name));
    };
    game->TrackDescReference = ZrTrackDescReference;
    game->PurgeAllBikeDescs = [] { ZrPurgeAllDescs(ZrBikeDescGetList()); };
    game->PurgeAllRiderDescs = [] { ZrPurgeAllDescs(ZrRiderDescGetList()); };
    game->PurgeAllTrackDescs = [] { ZrPurgeAllDescs(ZrTrackDescGetList()); };
    game->HighScoreDataOpen = ZrTrackDescHighScoreDataOpen;
    game->HighScoreDataClose = ZrTrackDescHighScoreDataClose;
    game->TexDictionaryPush = ZrTexDictionaryPush;
    game->TexDictionaryPop = ZrTexDictionaryPop;
    game->ClumpLoad = [](const char* name) -> void* { return ZrClumpRead(name); };
    // Clumps cross this table as untyped pointers, so the cast holds only for a pointer that came
    // from ClumpLoad or is otherwise a BaClump.
    game->ClumpDestroy = [](void* clump) { ZrClumpDestroy(static_cast<BaClump*>(clump)); };
    game->ShadowsOpen = KvShadowsOpen;
    game->ShadowsClose = KvShadowsClose;
    game->AmbientEffectsOpen = KvAmbientEffectsOpen;
    game->AmbientEffectsClose = KvAmbientEffectsClose;
    game->ParticlesOpen = ZrParticlesOpen;
    game->ParticlesClose = ZrParticlesClose;
    game->SmokeOpen = KvObjSmokeOpen;
    game->SmokeClose = KvObjSmokeClose;

    ZrBikeSeams* bike = ZrBikeSeamsGet();
    bike->RiderNamesAdd = [](ZrObjBike* b, const char* name) { return b ? KvRiderNamesAdd(&b->nameTag, name) : 0; };
    bike->RiderNamesRemove = [](ZrObjBike* b) {
        if (b) KvRiderNamesRemove(&b->nameTag);
    };
    // The surface is looked up in the track that is current at the time of the call. A hit without
    // one reads as flags 0; drag and friction below fall back to 1.0 instead.
    bike->SurfaceFlags = [](const BaCollisionHit* hit) -> uint32_t {
        const ZrSurface* surface = ZrTrackDescGetSurface(_zrgGGlobals.tdCurrentTrack, hit);
        return surface ? surface->flags : 0u;
    };
    bike->SurfaceDrag = [](const BaCollisionHit* hit) -> float {
        const ZrSurface* surface = ZrTrackDescGetSurface(_zrgGGlobals.tdCurrentTrack, hit);
        return surface ? surface->drag : 1.0f;
    };
    bike->SurfaceFriction = [](const BaCollisionHit* hit) -> float {
        const ZrSurface* surface = ZrTrackDescGetSurface(_zrgGGlobals.tdCurrentTrack, hit);
        return surface ? surface->friction : 1.0f;
    };
    // -1 keeps a hit without a surface apart from a surface of type 0.
    bike->SurfaceId = [](const BaCollisionHit* hit) -> int32_t {
        const ZrSurface* surface = ZrTrackDescGetSurface(_zrgGGlobals.tdCurrentTrack, hit);
        return surface ? surface->type : -1;
    };
    // The switch is read at each call: while particles are off the result is null for any id, so
    // callers must accept null.
    bike->ParticlesFind = [](int32_t id) { return bParticlesOn ? ZrParticlesFind(id) : nullptr; };
    bike->ParticlesTest = ZrParticlesTest;
    bike->ParticlesSpawnSparks = ZrParticlesSpawnSparks;
    // The normal and the surface both come from the same hit, which must not be null because its
    // normal is taken by address.
    bike->ParticlesSpawnBurst = [](const ZrSurfaceParticles* record, const BaVector* velocity, const BaVector* point,
                                   const BaCollisionHit* hit) {
        ZrParticlesSpawnBurst(record, velocity, point, &hit->normal,
                              ZrTrackDescGetSurface(_zrgGGlobals.tdCurrentTrack, hit));
    };
    // Without a sea it returns 0 and leaves *height untouched, so the caller must test the result
    // before using the height.
    bike->SeaHeight = [](float* height) {
        if (!KvAmbientEffectsHasSea()) return 0;
        *height = KvSeaGetHeight();
        return 1;
    };
    bike->SparksCallBack = ZrObjSparksCallBack;
    bike->ParticlesCallBack = ZrObjParticlesCallBack;
    // offset and velocity are copied into launch and must not be null; smoke and frame go in as
    // pointers. launch lives on the stack, so whatever the callback keeps from it has to be copied
    // before ZrObjCreate returns.
    bike->SmokeEmit = [](const KvSmokeTemplate* smoke, const BaVector* offset, BaFrame* frame,
                         const BaVector* velocity) {
        KvSmokeLaunch launch{*offset, smoke, frame, *velocity};
        ZrObjCreate(KvObjSmokeCallBack, &launch);
    };
    bike->TrackWorld = []() -> BaWorld* {
        return _zrgGGlobals.tdCurrentTrack ? _zrgGGlobals.tdCurrentTrack->world : nullptr;
    };
    bike->BikeDescFind = [](const char* name) {
        return reinterpret_cast<ZrBikeDesc*>(ZrDescListFind(ZrBikeDescGetList(), name));
    };
    bike->RiderDescFind = [](const char* name) {
        return reinterpret_cast<ZrRiderDesc*>(ZrDescListFind(ZrRiderDescGetList(), name));
    };
    bike->BikeInstanceCreate = ZrBikeInstanceCreate;
    bike->BikeInstanceDestroy = ZrBikeInstanceDestroy;
    bike->RiderInstanceCreate = ZrRiderInstanceCreate;
    bike->RiderInstanceDestroy = ZrRiderInstanceDestroy;
    bike->RiderSeqStart = ZrRiderSeqStart;
    bike->RiderSeqStep = ZrRiderSeqStep;
    bike->RiderSeqSetPosition = ZrRiderSeqSetPosition;
    bike->TrailInit = KvTrailInit;
    bike->TrailRelease = KvTrailRelease;
    bike->TrailUpdate = KvTrailUpdate;

    ZrCameraSeams* camera = ZrCameraSeamsGet();
    // With no track loaded the camera still gets a usable distance, 100.
    camera->TrackGetViewDistance = [] {
        return _zrgGGlobals.tdCurrentTrack ? ZrTrackDescGetViewDistance(_zrgGGlobals.tdCurrentTrack) : 100.0f;
    };
    // A null slice is passed on, since it has a meaning of its own: ZrTrackDescSetVisibility then
    // goes back to the default drawing. Only a missing track makes this do nothing.
    camera->TrackSetVisibility = [](ZrWaypoint* slice) {
        if (_zrgGGlobals.tdCurrentTrack) ZrTrackDescSetVisibility(_zrgGGlobals.tdCurrentTrack, slice);
    };
    camera->TrackRenderBackdrop = [] {
        if (_zrgGGlobals.tdCurrentTrack) ZrTrackDescRenderBackdrop(_zrgGGlobals.tdCurrentTrack);
    };
    camera->TrackRenderMap = [] {
        if (_zrgGGlobals.tdCurrentTrack) ZrTrackDescRenderMap(_zrgGGlobals.tdCurrentTrack);
    };
    camera->AmbientPreRender = KvAmbientEffectsPreRender;
    camera->AmbientGlare = KvAmbientEffectsGlare;
    camera->AmbientRenderReset = KvAmbientEffectsRenderReset;
    camera->AmbientRender = KvAmbientEffectsRender;
    camera->AmbientPostRender = KvAmbientEffectsPostRender;
    camera->TrailsRender = [](BaCamera* engineCamera) { KvTrailsRender(engineCamera); };
    // Gives the name tags the race's camera. opCamera1 is read at each call, so a camera object
    // replaced later is picked up.
    KvNameTagRaceSeamsGet()->RaceCameraGetEngineCamera = [] { return ZrObjCameraGetCamera(_zrgGGlobals.opCamera1); };

    KvControlsSeams* controls = KvControlsSeamsGet();
    controls->EffectsLoopStart = KvEffectsLoopStart;
    controls->EffectsLoopStop = KvEffectsLoopStop;
    controls->EngineSoundAddLoad = KvEngineSoundAddLoad;
    KvReplaySeams* replay = KvReplaySeamsGet();
    replay->LocalArchiveMount = [](ZrTrackDesc* track, int32_t mode) {
        return track ? ZrDescCompoundFileMount(&track->header, zrDESCLOCAL, mode) : 0;
    };
    // Works on the track it is given, not on the current one. Null means no track, no ring or no
    // stretch that holds the point; the caller cannot tell these apart.
    replay->FindSegment = [](ZrTrackDesc* track, const BaVector* point) -> ZrWaypoint* {
        return track && track->waypoints ? ZrWaypointListFindSegment(track->waypoints, point) : nullptr;
    };
    replay->TrailsReset = KvTrailsReset;

    // The sound module has an installer of its own; calling it here lets one call of
    // ZrWorldSeamsInstall cover it too.
    KvSoundsSeamsInstall();
}
