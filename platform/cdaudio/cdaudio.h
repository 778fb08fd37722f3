// CD music: the disc is a folder of numbered audio files. Track n is
// "music\track%02d.wav" in the program's folder (PCM, or IMA or Microsoft
// ADPCM), played on the sound device by the host's music player. The CD is
// usable when the folder holds a track; every call does nothing (and
// answers 1) while it is not. A looped track is checked every 10 seconds
// by a timer thread and played again once it has stopped.
//
// The CD line's volume is the music player's, process-wide, 0..65535
// (65535 at start); it reads 0 while no sound device is open.
//
// Main thread only; the timer thread shares the CD state under a lock.
#pragma once

#include <cstdint>

struct HwWindow;

constexpr uint32_t cdCHECKPERIOD = 10000;  // milliseconds
constexpr int32_t cdMAXTRACK = 99;

int CdOpen(HwWindow* window);
int CdClose();
int CdPlay(int32_t track, int32_t loop);
void CdStop();
uint32_t CdGetVolume();
void CdSetVolume(uint32_t volume);

// For tests: the folder the track files are looked for in (null: the
// program's "music" folder, the default), the check period in
// milliseconds (0: the default), and whether the loop timer runs.
void _cdSetFolder(const char* folder);
void _cdSetCheckPeriod(uint32_t milliseconds);
int _cdTimerActive();
// Every CdPlay and CdStop since the last reset, usable or not: the count of
// each and the last play's track and loop flag.
struct CdCalls {
    int32_t plays;
    int32_t stops;
    int32_t track;
    int32_t loop;
};
CdCalls _cdCalls();
void _cdCallsReset();
