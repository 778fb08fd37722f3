// The sound library calls of the UI library, through a table of its own.
//
// The UI makes its sounds from WAV files in its sound folder and plays them
// once at its sound volume. Every call it makes to the sound library goes
// through the table below, named after the library's functions; until the
// library is wired in, the stand-ins answer as a library without sound
// (nothing read, nothing made, no instance), so a UI with sound switched on
// fetches no sound and plays nothing.
#pragma once

#include <cstdint>

struct SnSound;
struct SnSoundImage;

// Property codes of sound instances that the UI records.
enum : int32_t {
    uiSNPROPVOLUME = 1,  // value: pointer to a float, decibels
    uiSNPROPPLAY = 10,   // value: null (play once)
};

struct UiSoundSeams {
    // The folder put before image names (the UI sets it empty).
    void (*SnSoundImageSetPath)(const char* folder);
    // A WAV file read into an image, or null.
    SnSoundImage* (*SnSoundImageRead)(const char* name);
    // The size in bytes of the image's sample data (its data size field).
    int32_t (*SnSoundImageGetDataSize)(const SnSoundImage* image);
    // 1 when the image record was given back.
    int (*SnSoundImageDestroy)(SnSoundImage* image);
    // A new plain (2D, buffered) sound, or null.
    SnSound* (*SnSoundCreate)();
    // Copies the image's samples into the sound; 1 or 0.
    int (*SnSoundSetImage)(SnSound* sound, SnSoundImage* image);
    void (*SnSoundDestroy)(SnSound* sound);
    // An instance of the sound without end callback (callback and its
    // data null / 0): its id, or -1.
    int32_t (*SnSoundInstanceCreate)(SnSound* sound);
    // Records a property on the instance (value and extra as the code
    // wants them); 1 or 0.
    int (*SnSoundInstanceSetProperty)(int32_t id, int32_t code, void* value, void* extra);
};

// The table in force (never null).
UiSoundSeams* UiSoundSeamsGet();
// Puts the stand-ins back.
void UiSoundSeamsReset();
