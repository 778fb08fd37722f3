// The engine is one spinning mass coupled to the rear wheel through the
// gear; the brakes slow both wheels.
#include <cmath>

#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "race/bike/bike_seams.h"
#include "world/bikes/bikes.h"

namespace {

// Null for a bike without a description; the callers then return without touching the bike.
const float* physics(const ZrObjBike* bike) { return bike->bikeDesc ? bike->bikeDesc->physics : nullptr; }

// 0 when engine and wheel agree through the gear; a wheel turning twice as fast as it should gives
// 0.5. The gear must be 1 to 6 and the spin not 0.
float mismatch(const ZrObjBike* bike, int32_t gear) {
    return std::fabs(bike->gearFactor[gear - 1] * bike->revs / bike->rear.spin - 1.0f);
}

}  // namespace

// With 800 of 1000 revs, torque 100, inertia 2, a 0.5 s frame and half throttle, the gain is 100 x
// 0.8 x 0.5 / 2 x 0.5 = 10.
void ZrObjBikeThrottle(ZrObjBike* bike, float amount) {
    const float* p = physics(bike);
    if (!p) return;
    const float maxRevs = p[zrBIKEENGINEMAXREVS];
    if (!(bike->revs < maxRevs)) return;
    const float r = bike->revs / maxRevs;
    const float factor = r > zrBIKETORQUEFLOOR ? r : zrBIKETORQUEFLOOR;
    bike->revs += p[zrBIKEENGINETORQUE] * factor * _zrgGGlobals.fFrameTime / p[zrBIKEENGINEMOI] * amount;
}

void ZrObjBikeDriveCouple(ZrObjBike* bike) {
    const float* p = physics(bike);
    if (!p) return;
    const float keep = std::pow(p[zrBIKEENGINEFRICTION], _zrgGGlobals.fFrameTime);
    if (bike->gear >= 1 && bike->gear <= 6) {
        const float k = bike->gearFactor[bike->gear - 1];
        const float iw = bike->rear.inertia;
        const float ie = p[zrBIKEENGINEMOI];
        const float w = bike->rear.spin;
        const float denominator = k * k * iw + ie;
        if (k != 0.0f && iw != 0.0f && ie != 0.0f && denominator != 0.0f) {
            // x is the impulse that brings both masses to a common speed, keeping spin x iw x k +
            // revs x ie constant. With k = 0.1, iw = 1, ie = 2, spin 10 and revs 500, x is about
            // -3.98: spin becomes 49.8 and revs 498.
            const float x = (w - bike->revs * k) * (ie * iw * k / denominator);
            bike->rear.spin = w - x / (iw * k);
            bike->revs = bike->revs + x / ie;
        }
    }
    // Friction is the share kept per second, hence the power of the frame time; it acts in neutral
    // too.
    bike->revs *= keep;
}

void ZrObjBikeAutoGear(ZrObjBike* bike, int allowUp) {
    const float* p = physics(bike);
    if (!p || bike->rear.spin == 0.0f) return;
    const float r = bike->revs / p[zrBIKEENGINEMAXREVS];
    if (allowUp && bike->gear >= 1 && bike->gear <= 5 && p[zrBIKEGEARUPROTATION] > mismatch(bike, bike->gear) &&
        p[zrBIKEGEARUPREVS] < r)
        ZrObjBikeSetGear(bike, bike->gear + 1);
    // Reads the gear afresh after an up-shift, but r is unchanged, so the shift is not undone
    // while the down point lies below the up point.
    if (bike->gear >= 2 && bike->gear <= 6 && p[zrBIKEGEARDOWNROTATION] > mismatch(bike, bike->gear) &&
        p[zrBIKEGEARDOWNREVS] > r)
        ZrObjBikeSetGear(bike, bike->gear - 1);
}

// Stops at 0 instead of reversing: with inertia 2 and t = 20, a spin of 15 drops to 5 and a spin
// of 3 to 0.
void ZrWheelBrake(ZrWheel* wheel, float t) {
    const float spin = wheel->spin;
    if (spin >= 0.0f)
        wheel->spin = spin * wheel->inertia >= t ? spin - t / wheel->inertia : 0.0f;
    else
        wheel->spin = -spin * wheel->inertia >= t ? spin + t / wheel->inertia : 0.0f;
}

void ZrObjBikeBrake(ZrObjBike* bike, float amount) {
    const float* p = physics(bike);
    if (!p) return;
    ZrWheelBrake(&bike->front, p[zrBIKEFRONTBRAKETORQUE] * amount);
    ZrWheelBrake(&bike->rear, p[zrBIKEBACKBRAKETORQUE] * amount);
}

// The kick depends on direction, not on gears skipped, and adds up, so up then down cancels out.
void ZrObjBikeSetGear(ZrObjBike* bike, int32_t gear) {
    if (gear == bike->gear) return;
    if (gear > bike->gear)
        bike->shiftKick -= zrBIKESHIFTKICK;
    else
        bike->shiftKick += zrBIKESHIFTKICK;
    if (bike->header.type == zrOBJTYPEPLAYERBIKE &&
        ((bike->gear == 1 && gear == 2) || (bike->gear == 5 && gear == 6)))
        ZrObjBikeShiftPuff(bike);
    // Set last, because the tests above need the old gear.
    bike->gear = gear;
}

void ZrObjBikeShiftPuff(ZrObjBike* bike) {
    if (!bike->bikeDesc) return;
    const KvSmokeTemplate& smoke = bike->bikeDesc->smoke;
    const BaVector& v = bike->rear.motion.velocity;
    const BaVector& at = bike->rear.matrix.at;
    const BaVector velocity = {v.x - at.x, v.y - at.y, v.z - at.z};
    ZrBikeSeams* s = ZrBikeSeamsGet();
    s->SmokeEmit(&smoke, &smoke.pos, bike->header.frame, &velocity);
    if (smoke.twoPipes) s->SmokeEmit(&smoke, &smoke.pos2, bike->header.frame, &velocity);
}
