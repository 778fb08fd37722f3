/*
 * Loads three named effects for one device and passes start, stop, period and knock requests on to
 * them. An on flag and three slots are shared by the whole file: opening fills them, closing
 * empties them, and requests in between go through one check of flag and slot. Engine and Damper
 * are started and stopped directly, while periods, directions and knocks go through the queue.
 */
#include "race/bike/bike_ff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/maths/maths.h"
#include "platform/input/feedback.h"
#include "race/app/app.h"

namespace {

uint32_t gOn = 0;
int32_t gKnock = -1;
int32_t gEngine = -1;
int32_t gDamper = -1;
float gStrength = 1.0f;

// Each effect is tested by its own slot, so a project lacking one of them still plays the others.
bool made(int32_t slot) { return gOn && slot != -1; }

}  // namespace

uint32_t ZrObjBikeFFOpen() {
    if (FfDeviceIsCapable(zrBIKEFFDEVICE))
        gOn = (FfDeviceGetState(zrBIKEFFDEVICE) & ffSTATEPOWERON) ? 1u : 0u;
    if (!gOn) return 0;
    char path[zrPATHSIZE + 32];
    std::snprintf(path, sizeof path, "%s\\common\\kestova.ifr", ZrGetDataPath());
    if (!FfProjectLoad(zrBIKEFFDEVICE, path)) {
        gOn = 0;
        return 0;
    }
    gKnock = FfEffectCreate(zrBIKEFFDEVICE, "Knock");
    gEngine = FfEffectCreate(zrBIKEFFDEVICE, "Engine");
    gDamper = FfEffectCreate(zrBIKEFFDEVICE, "Damper");
    // The effects are created by name from the loaded project, so the release has to follow the
    // last create.
    FfProjectRelease(zrBIKEFFDEVICE);
    return gOn;
}

void ZrObjBikeFFClose() {
    if (gOn) {
        for (int32_t* slot : {&gKnock, &gEngine, &gDamper}) {
            if (*slot != -1) FfEffectUnload(zrBIKEFFDEVICE, *slot);
            *slot = -1;
        }
    }
    gOn = 0;
}

uint32_t ZrObjBikeFFGetOn() { return gOn; }

int ZrObjBikeFFSetStrength(float value) {
    if (!(value >= 0.0f && value <= 1.0f)) return 0;
    gStrength = value;
    return 1;
}

float ZrObjBikeFFGetStrength() { return gStrength; }

int32_t ZrObjBikeFFGetSlot(const char* name) {
    if (!name) return -1;
    if (std::strcmp(name, "Knock") == 0) return gKnock;
    if (std::strcmp(name, "Engine") == 0) return gEngine;
    if (std::strcmp(name, "Damper") == 0) return gDamper;
    return -1;
}

void ZrObjBikeFFStart() {
    if (made(gEngine)) FfEffectStart(zrBIKEFFDEVICE, gEngine, 1);
    if (made(gDamper)) FfEffectStart(zrBIKEFFDEVICE, gDamper, 1);
}

void ZrObjBikeFFStop() {
    if (made(gEngine)) FfEffectStop(zrBIKEFFDEVICE, gEngine);
    if (made(gDamper)) FfEffectStop(zrBIKEFFDEVICE, gDamper);
}

int32_t ZrObjBikeFFEnginePeriod(float revs) {
    // In 64 bits: revs far below zero make the longest period, not an
    // overflow.
    const int64_t period = 125000 - int64_t(BaFloatToInt(revs * 100.0f));
    // Revs of 500 give 125000 - 50000 = 75000; revs of 1000 give 25000, which is raised to 30000.
    return int32_t(std::clamp<int64_t>(period, 30000, INT32_MAX));
}

void ZrObjBikeFFQueuePeriod(int32_t period) {
    if (made(gEngine)) FfQueuePeriod(zrBIKEFFDEVICE, gEngine, period);
}

void ZrObjBikeFFKnock() {
    if (made(gKnock)) FfQueueStart(zrBIKEFFDEVICE, gKnock, 1);
}

void ZrObjBikeFFKnockFrom(float angle) {
    if (!made(gKnock)) return;
    // The direction is queued ahead of the start so that it applies to this jolt. Angle 0 gives
    // (10000, 0), a quarter turn about (0, 10000).
    FfQueueDirection(zrBIKEFFDEVICE, gKnock, BaFloatToInt(std::cos(angle) * 10000.0f),
                     BaFloatToInt(std::sin(angle) * 10000.0f));
    FfQueueStart(zrBIKEFFDEVICE, gKnock, 1);
}

void ZrObjBikeFFKnockDirection(int32_t x, int32_t y) {
    if (!made(gKnock)) return;
    FfQueueDirection(zrBIKEFFDEVICE, gKnock, x, y);
    FfQueueStart(zrBIKEFFDEVICE, gKnock, 1);
}

void _zrObjBikeFFReset() {
    // The slots are only forgotten here, not unloaded, so effects still loaded must be closed
    // first.
    gOn = 0;
    gKnock = gEngine = gDamper = -1;
    gStrength = 1.0f;
}
