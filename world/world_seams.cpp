#include "world/world_seams.h"

#include "race/app/seams.h"
#include "race/bike/bike_seams.h"
#include "world/bikes/bikes.h"
#include "world/descriptions/descriptions.h"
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

    ZrBikeSeams* bike = ZrBikeSeamsGet();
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
}
