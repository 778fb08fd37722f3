// The name sounds of bike and rider descriptions ("name.wav" in their
// archives), made through the platform's sound library.
//
// The sound library is reached through the table below. Until it is part
// of the program the table holds stand-ins: no image is ever read, so
// every name sound is null (the menus then say nothing).
//
// Main thread only.
#pragma once

#include <cstdint>

struct SnSound;
struct SnSoundImage;

struct ZrSoundSeams {
    void (*SoundImageSetPath)(const char* folder);
    SnSoundImage* (*SoundImageRead)(const char* name);  // null when it can't be read
    int (*SoundImageDestroy)(SnSoundImage* image);      // 1
    SnSound* (*SoundCreate)();                          // null when none can be made
    int (*SoundSetImage)(SnSound* sound, SnSoundImage* image);  // 1, or 0
    void (*SoundDestroy)(SnSound* sound);
};

// The table in force (never null), and the stand-ins back.
ZrSoundSeams* ZrSoundSeamsGet();
void ZrSoundSeamsReset();

// Reads the WAV file (with the sound library's folder prefix empty), makes
// a sound and gives it the image; the image is destroyed in every case.
// The sound, or null when a step fails (a sound made before the failing
// step is destroyed). With a caller name, each failing step writes
// "Error in <caller> - <step> failed\n" to stderr.
SnSound* ZrNameSoundRead(const char* fileName, const char* caller);
// Destroys a name sound; nothing for null.
void ZrNameSoundDestroy(SnSound* sound);
