#include "world/descriptions/namesound.h"

#include <cstdio>

namespace {

void noPath(const char*) {}
SnSoundImage* noImage(const char*) { return nullptr; }
int destroyNothing(SnSoundImage*) { return 1; }
SnSound* noSound() { return nullptr; }
int noSet(SnSound*, SnSoundImage*) { return 0; }
void noDestroy(SnSound*) {}

constexpr ZrSoundSeams kStandIns = {noPath, noImage, destroyNothing, noSound, noSet, noDestroy};
ZrSoundSeams gSeams = kStandIns;

void report(const char* caller, const char* step) {
    if (caller) std::fprintf(stderr, "Error in %s - %s failed\n", caller, step);
}

}  // namespace

ZrSoundSeams* ZrSoundSeamsGet() { return &gSeams; }
void ZrSoundSeamsReset() { gSeams = kStandIns; }

SnSound* ZrNameSoundRead(const char* fileName, const char* caller) {
    if (!fileName) return nullptr;
    gSeams.SoundImageSetPath("");
    SnSoundImage* image = gSeams.SoundImageRead(fileName);
    if (!image) {
        report(caller, "SnSoundImageRead");
        return nullptr;
    }
    SnSound* sound = gSeams.SoundCreate();
    if (!sound) {
        report(caller, "SnSoundCreate");
    } else if (!gSeams.SoundSetImage(sound, image)) {
        report(caller, "SnSoundSetImage");
        gSeams.SoundDestroy(sound);
        sound = nullptr;
    }
    if (!gSeams.SoundImageDestroy(image)) {
        report(caller, "SnSoundImageDestroy");
        if (sound) gSeams.SoundDestroy(sound);
        sound = nullptr;
    }
    return sound;
}

void ZrNameSoundDestroy(SnSound* sound) {
    if (sound) gSeams.SoundDestroy(sound);
}
