#include "world/world_seams.h"

#include "race/app/seams.h"
#include "world/bikes/bikes.h"
#include "world/descriptions/descriptions.h"
#include "world/effects/nametags.h"
#include "world/riders/riders.h"
#include "world/track/texdict.h"
#include "world/track/trackdesc.h"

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
}
