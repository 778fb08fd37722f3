// What the menu screens' buttons do: the callbacks bound by the callbacks
// table (each takes the pressed object), the title text, the quit and
// web-site questions, the race set-up chain (course, bike, gearbox), the
// options screens, the name entry and the idle attract run.
#pragma once

#include <cstdint>

#include "ui/core/ui.h"

constexpr int32_t kvCONTEXTTITLESIZE = 20;
constexpr int32_t kvTITLETEXTSIZE = 1000;

// The title of the game mode chosen on the main screen ("CONTEXT" at first).
char* KvMenuContextTitle();
// 1 while the idle attract run works the screens.
uint32_t KvMenuAttracting();

void _kvCallbaclTitleScreenOpen();
void KvMenuTitleOk(UiObj* button);
void KvMenuTitleBack(UiObj* button);
void KvMenuQuitAsk(UiObj* button);
void KvMenuQuitConfirm(UiObj* button);
void KvMenuArcadeButton(UiObj* button);
void KvMenuTimeTrialButton(UiObj* button);
void KvMenuDemoButton(UiObj* button);
void KvMenuMode5Button(UiObj* button);
void KvMenuOptionsScreenOpen(UiObj* button);
void KvMenuWebSiteAsk(UiObj* button);
void KvMenuWebSiteOpen(UiObj* button);
void KvMenuOptionsBack(UiObj* button);
void KvMenuNetServiceBack(UiObj* button);

void KvMenuCourseScreenOpen();
void KvMenuCourseOk(UiObj* button);
void KvMenuCourseBack(UiObj* button);
void KvMenuBikeScreenOpen();
void KvMenuBikeOk(UiObj* button);
void KvMenuBikeBack(UiObj* button);
void KvMenuTransmissionScreenOpen();
void KvMenuTransmissionOk(UiObj* button);
void KvMenuTransmissionBack(UiObj* button);

void KvMenuSoundScreenOpen(UiObj* button);
void KvMenuSoundScreenOk(UiObj* button);
void KvMenuSoundScreenBack(UiObj* button);
void KvMenuSoundHardwareToggle(UiObj* button);
void KvMenuGraphicsScreenOpen(UiObj* button);
void KvMenuGraphicsScreenOk(UiObj* button);
void KvMenuGraphicsScreenBack(UiObj* button);
// Volume steps 0..19 into the CD volume, the effects and speech levels and
// the UI sound volume.
void KvSoundLevelsApply(int32_t music, int32_t effects, int32_t speech);
// The level in decibels of a volume step: -exp(0.1844439 x (20 - step)),
// -100 below -39.
float KvSoundStepLevel(int32_t step);

void KvMenuNameScreenOpen(UiObj* button);
void KvMenuNameScreenOk(UiObj* button);
void KvMenuNameScreenBack(UiObj* button);
void _kvCallbackNameScreenSelect(UiObj* button);
int32_t KvMenuNameEditProc(UiObj* object, int32_t message, int32_t a, void* b);

void KvMenuRiderScreenOpen(UiObj* button);
void KvMenuRiderOk(UiObj* button);
void KvMenuRiderBack(UiObj* button);

void KvMenuAttractStart();
uint32_t KvMenuCourseReverseGet();
uint32_t KvMenuRiderGenderGet();
// The course the course screen's counter shows and its direction button
// (the medals' view of the course screen).
struct ZrTrackDesc;
ZrTrackDesc* KvMenuCourseScreenCourse();
