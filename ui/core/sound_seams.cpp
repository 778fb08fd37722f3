/*
 * Keeps one table of sound calls that starts out with functions doing nothing and answering with
 * null, 0 or -1 where a sound or instance is wanted.
 */
#include "ui/core/sound_seams.h"

namespace {

void setPathNothing(const char*) {}
SnSoundImage* readNothing(const char*) { return nullptr; }
int32_t sizeZero(const SnSoundImage*) { return 0; }
int destroyImageNothing(SnSoundImage*) { return 1; }
SnSound* createNothing() { return nullptr; }
int setImageFails(SnSound*, SnSoundImage*) { return 0; }
void destroyNothing(SnSound*) {}
int32_t noInstance(SnSound*) { return -1; }
int propertyFails(int32_t, int32_t, void*, void*) { return 0; }

constexpr UiSoundSeams kStandIns = {
    .SnSoundImageSetPath = setPathNothing,
    .SnSoundImageRead = readNothing,
    .SnSoundImageGetDataSize = sizeZero,
    .SnSoundImageDestroy = destroyImageNothing,
    .SnSoundCreate = createNothing,
    .SnSoundSetImage = setImageFails,
    .SnSoundDestroy = destroyNothing,
    .SnSoundInstanceCreate = noInstance,
    .SnSoundInstanceSetProperty = propertyFails,
};

UiSoundSeams gSeams = kStandIns;

}  // namespace

UiSoundSeams* UiSoundSeamsGet() { return &gSeams; }
// Overwrites the table in place, so a pointer from UiSoundSeamsGet stays valid and sees the
// restored entries.
void UiSoundSeamsReset() { gSeams = kStandIns; }
