// The name sounds of track, bike and rider descriptions ("name.wav" in
// their archives), made through the platform's sound library. While the
// library is closed no image is read, so every name sound is null (the
// menus then say nothing).
//
// Main thread only.
#pragma once

struct SnSound;

// Reads the WAV file (with the sound library's folder prefix empty), makes
// a sound and gives it the image; the image is destroyed in every case.
// The sound, or null when a step fails (a sound made before the failing
// step is destroyed). With a caller name, each failing step writes
// "Error in <caller> - <step> failed\n" to stderr.
SnSound* ZrNameSoundRead(const char* fileName, const char* caller);
// Destroys a name sound; nothing for null.
void ZrNameSoundDestroy(SnSound* sound);
