/*
 * Builds a sound from a WAV file as one all-or-nothing step: the caller gets a sound with its
 * image set, or null with nothing left to free.
 */
#include "world/descriptions/namesound.h"

#include <cstdio>

#include "platform/sound/sound.h"

namespace {

void report(const char* caller, const char* step) {
    if (caller) std::fprintf(stderr, "Error in %s - %s failed\n", caller, step);
}

}  // namespace

SnSound* ZrNameSoundRead(const char* fileName, const char* caller) {
    if (!fileName) return nullptr;
    SnSoundImageSetPath("");
    SnSoundImage* image = SnSoundImageRead(fileName);
    if (!image) {
        report(caller, "SnSoundImageRead");
        return nullptr;
    }
    SnSound* sound = SnSoundCreate();
    if (!sound) {
        report(caller, "SnSoundCreate");
    } else if (!SnSoundSetImage(sound, image)) {
        report(caller, "SnSoundSetImage");
        SnSoundDestroy(sound);
        sound = nullptr;
    }
    // The image goes on both paths, with or without a sound. If this step fails, even a finished
    // sound is given up, so null covers it too.
    if (!SnSoundImageDestroy(image)) {
        report(caller, "SnSoundImageDestroy");
        if (sound) SnSoundDestroy(sound);
        sound = nullptr;
    }
    return sound;
}

void ZrNameSoundDestroy(SnSound* sound) {
    if (sound) SnSoundDestroy(sound);
}
