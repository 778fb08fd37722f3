// Test support: a bike description whose physics block and wheel radii can
// be divided by (the create refuses others). Words already set are kept.
#pragma once

#include "world/bikes/bikes.h"

inline void ZrTestUsablePhysics(ZrBikeDesc* desc) {
    float* p = desc->physics;
    auto fill = [](float& word, float value) {
        if (word == 0.0f) word = value;
    };
    for (int i = 0; i < 6; ++i) fill(p[zrBIKEENGINEGEAR1 + i], 3.0f - 0.4f * float(i));
    fill(p[zrBIKEGEARFINALRATIO], 1.0f);
    fill(p[zrBIKEENGINEMOI], 1.0f);
    fill(p[zrBIKEENGINEMAXREVS], 1000.0f);
    fill(p[zrBIKETURBOCRITICALSPEED], 100.0f);
    fill(p[zrBIKEFRONTWHEELMASS], 10.0f);
    fill(p[zrBIKEBACKWHEELMASS], 10.0f);
    fill(desc->frontWheelRadius, 0.35f);
    fill(desc->rearWheelRadius, 0.35f);
}
