// Standard render materials made from engine materials.
#include "engine/renderer/renderer.h"

#include "engine/core/device.h"
#include "engine/geometry/material.h"
#include "engine/render/render.h"

// Fills standard render materials from an engine material and three surface values, either into an
// existing object or into a new one that passes through the same fill routine. Null arguments, or
// an object that is not a standard render material, end the work with 0 or null before any setting
// changes. The caller of the creating function owns the returned reference.
int BaStdRenderMaterialInitFromMaterial(BaInterface* renderMaterial, const BaMaterial* material,
                                        const float surface[3]) {
    BaStdRenderMaterial* m = BaStdRenderMaterialFrom(renderMaterial);
    if (!m || !material || !surface) return 0;
    BaStdRenderMaterialSetShade(renderMaterial,
                                (material->mode & 1u) ? uint8_t(baSHADEMODEGOURAUD) : uint8_t(baSHADEMODEFLAT));
    BaStdRenderMaterialSetOpacity(renderMaterial, float(material->opacity) / 255.0f);

    float values[12];
    // Reading the current block first keeps values[10] and values[11], which nothing below assigns
    // but the set call writes back.
    BaStdRenderMaterialGetLighting(renderMaterial, values);
    const float ambient = surface[0];
    const float diffuse = surface[2];
    values[0] = values[1] = values[2] = ambient;
    if (material->texture) {
        values[3] = values[4] = values[5] = diffuse;
    } else {
        // A red byte of 51 gives 51 / 255 = 0.2 times the factor; a textured material takes the
        // bare factor and ignores its colour bytes.
        values[3] = float(material->colour.red) / 255.0f * diffuse;
        values[4] = float(material->colour.green) / 255.0f * diffuse;
        values[5] = float(material->colour.blue) / 255.0f * diffuse;
    }
    values[6] = values[7] = values[8] = 0.2f;
    values[9] = 2.0f;
    BaStdRenderMaterialSetLighting(renderMaterial, values);

    BaStdRenderMaterialSetTexture(renderMaterial, material->texture);
    BaStdRenderMaterialSetMode(renderMaterial, 4);
    return 1;
}

BaInterface* BaStdRenderMaterialCreateFromMaterial(const BaMaterial* material, const float surface[3]) {
    if (!material || !surface) return nullptr;
    BaInterface* made = BaInterfaceCreate(BaStdRenderMaterialInit, sizeof(BaStdRenderMaterial));
    if (!made) return nullptr;
    if (!BaStdRenderMaterialInitFromMaterial(made, material, surface)) {
        BaInterfaceRelease(made);
        return nullptr;
    }
    return made;
}
