// Render objects and render materials.
#include "engine/render/render.h"

#include "engine/core/device.h"
#include "engine/maths/maths.h"
#include "engine/memory/memory.h"
#include "engine/textures/textures.h"

#include <cstring>

namespace {

// The tables are filled once at start-up of the program (static storage);
// each derived table starts with a copy of its parent's slots and replaces
// the ones the class overrides.

const BaInterfaceMethods kInterfaceMethods = {
    _baInterfaceQueryInterface,
    _baInterfaceAddRef,
    _baInterfaceRelease,
};

// The base Apply does nothing and the base ChooseApply returns null; a derived table that keeps
// one of them gets that behaviour.
const BaRenderMaterialMethods kRenderMaterialMethods = {
    {{_baRenderMaterialQueryInterface, _baInterfaceAddRef, _baInterfaceRelease}, _baRenderMaterialApply},
    _baRenderMaterialChooseApply,
};

// Declared ahead because the table below needs their addresses.
int stdQueryInterface(BaInterface* object, int32_t id, BaInterface** out);
void stdSetOpacity(BaInterface* material, float fraction);
float stdGetOpacity(BaInterface* material);
void stdSetShade(BaInterface* material, uint8_t shade);
uint8_t stdGetShade(BaInterface* material);
void stdSetLighting(BaInterface* material, const float values[12]);
void stdGetLighting(BaInterface* material, float values[12]);
void stdSetTexture(BaInterface* material, BaTexture* texture);
BaTexture* stdGetTexture(BaInterface* material);
void stdSetMode(BaInterface* material, uint8_t mode);
uint8_t stdGetMode(BaInterface* material);
int32_t stdRelease(BaInterface* material);

// Release is the class's own, because the pipeline may still point at the lighting values inside a
// material that is about to go.
const BaStdRenderMaterialMethods kStdRenderMaterialMethods = {
    {{{stdQueryInterface, _baInterfaceAddRef, stdRelease}, _baStdRenderMaterialApply},
     _baStdRenderMaterialChooseApply},
    stdSetOpacity,
    stdGetOpacity,
    stdSetShade,
    stdGetShade,
    stdSetLighting,
    stdGetLighting,
    stdSetTexture,
    stdGetTexture,
    stdSetMode,
    stdGetMode,
};

int pairQueryInterface(BaInterface* object, int32_t id, BaInterface** out);
void pairSetB(BaInterface* pair, BaInterface* object);
BaInterface* pairGetB(BaInterface* pair);
void pairSetA(BaInterface* pair, BaInterface* object);
BaInterface* pairGetA(BaInterface* pair);

// ChooseApply stays the base one, which returns null, so a callback material refuses to link a
// pair. The callback table below keeps it too, with the same result.
const BaPairRenderMaterialMethods kPairRenderMaterialMethods = {
    {{{pairQueryInterface, _baInterfaceAddRef, _baPairRenderMaterialRelease}, _baPairRenderMaterialApply},
     _baRenderMaterialChooseApply},
    pairSetB,
    pairGetB,
    pairSetA,
    pairGetA,
};

int callbackQueryInterface(BaInterface* object, int32_t id, BaInterface** out);
int callbackLink(BaInterface* callback, BaInterface* previous, BaInterface* next);
BaInterface* callbackGetArgument(BaInterface* callback);

const BaCallbackRenderMaterialMethods kCallbackRenderMaterialMethods = {
    {{{callbackQueryInterface, _baInterfaceAddRef, _baCallbackRenderMaterialRelease},
      _baCallbackRenderMaterialApply},
     _baRenderMaterialChooseApply},
    callbackLink,
    callbackGetArgument,
};

// Table access by class. Each table's first member is its parent's table,
// so the object's table pointer converts to the class's own.
const BaApplyMethods* applyMethods(BaInterface* object) {
    // Nothing here checks the class. A parent's table has fewer slots than a derived one, so an
    // object of the wrong class would make a call read past the end of its table.
    return reinterpret_cast<const BaApplyMethods*>(object->methods);
}
const BaRenderMaterialMethods* materialMethods(BaInterface* object) {
    return reinterpret_cast<const BaRenderMaterialMethods*>(object->methods);
}
const BaStdRenderMaterialMethods* stdMethods(BaInterface* object) {
    return reinterpret_cast<const BaStdRenderMaterialMethods*>(object->methods);
}
const BaPairRenderMaterialMethods* pairMethods(BaInterface* object) {
    return reinterpret_cast<const BaPairRenderMaterialMethods*>(object->methods);
}
const BaCallbackRenderMaterialMethods* callbackMethods(BaInterface* object) {
    return reinterpret_cast<const BaCallbackRenderMaterialMethods*>(object->methods);
}

// These casts rely on the object header lying at the very start of each material struct.
BaStdRenderMaterial* asStd(BaInterface* object) { return reinterpret_cast<BaStdRenderMaterial*>(object); }
BaPairRenderMaterial* asPair(BaInterface* object) { return reinterpret_cast<BaPairRenderMaterial*>(object); }
BaCallbackRenderMaterial* asCallback(BaInterface* object) {
    return reinterpret_cast<BaCallbackRenderMaterial*>(object);
}

// A derived class's answer once its parent has said no.
int answerOwn(BaInterface* object, int32_t id, int32_t own, BaInterface** out) {
    // The object is handed out without a new reference, so callers such as BaStdRenderMaterialFrom
    // have nothing to release.
    if (id == own) {
        *out = object;
        return 1;
    }
    *out = nullptr;
    return 0;
}

// The lighting values the pipeline goes on reading after the material that
// owned them went away.
BaLightingValues gInheritedLighting;

// Gives an unlinked callback material a valid function to call, so its Apply needs no null test.
void callbackDoNothing(BaInterface*) {}

}  // namespace

// ---------------------------------------------------------------- header

int BaInterfaceInit(BaInterface* object, int owned) {
    // Each derived Init calls its parent's first and then stores its own table, so the table that
    // remains is that of the most derived class.
    object->methods = &kInterfaceMethods;
    object->referenceCount = 1;
    // Records whether the last release frees the memory. An object that does not come from
    // BaMemoryAllocate or its zeroed variant has to pass 0.
    object->owned = owned ? 1 : 0;
    return 1;
}

BaInterface* BaInterfaceCreate(BaInterfaceConstructor constructor, uint32_t size) {
    // The size is checked against the header only. The caller must pass the size of the whole
    // struct that the constructor fills, or the constructor writes past the block.
    if (!constructor || size < sizeof(BaInterface)) return nullptr;
    auto* object = static_cast<BaInterface*>(BaMemoryAllocateZeroed(1, size));
    if (!object) return nullptr;
    // A failed constructor may have left the header incomplete, so the block is freed directly and
    // not through the Release slot.
    if (!constructor(object, 1)) {
        BaMemoryFree(object);
        return nullptr;
    }
    return object;
}

int BaInterfaceQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (!object) {
        if (out) *out = nullptr;
        return 0;
    }
    // The slots write to out without testing it, so a caller that wants only the yes or no gets a
    // local target.
    BaInterface* ignored = nullptr;
    return object->methods->QueryInterface(object, id, out ? out : &ignored);
}

BaInterface* BaInterfaceAddRef(BaInterface* object) {
    return object ? object->methods->AddRef(object) : nullptr;
}

int32_t BaInterfaceRelease(BaInterface* object) { return object ? object->methods->Release(object) : 0; }

// This is the one id whose answer adds a reference, which the caller then has to release. Derived
// queries call this first and overwrite the null it leaves when the id is theirs.
int _baInterfaceQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (id == baINTERFACEBASE) {
        *out = object->methods->AddRef(object);
        return 1;
    }
    *out = nullptr;
    return 0;
}

BaInterface* _baInterfaceAddRef(BaInterface* object) {
    ++object->referenceCount;
    return object;
}

// Returns the references left, and 0 means that the object must not be used again. Derived
// releases test for a count of 1 beforehand, because after this call the memory may be gone.
int32_t _baInterfaceRelease(BaInterface* object) {
    const int32_t left = --object->referenceCount;
    if (left == 0 && object->owned) BaMemoryFree(object);
    return left;
}

// Accepts null and an empty slot, so callers may pass an optional object.
void BaInterfaceApply(BaInterface* object) {
    if (!object) return;
    const BaInterfaceApplyFunction apply = applyMethods(object)->Apply;
    if (apply) apply(object);
}

// ---------------------------------------------------------------- render material

int BaRenderMaterialInit(BaInterface* object, int owned) {
    if (!BaInterfaceInit(object, owned)) return 0;
    object->methods = &kRenderMaterialMethods.base.base;
    return 1;
}

void BaRenderMaterialApply(BaInterface* material) { BaInterfaceApply(material); }

// The result is a function to be called with other, not with material. Null means that no such
// function could be chosen.
BaInterfaceApplyFunction BaRenderMaterialChooseApply(BaInterface* material, BaInterface* other) {
    return material ? materialMethods(material)->ChooseApply(material, other) : nullptr;
}

int _baRenderMaterialQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (_baInterfaceQueryInterface(object, id, out)) return 1;
    return answerOwn(object, id, baINTERFACERENDERMATERIAL, out);
}

void _baRenderMaterialApply(BaInterface*) {}

// Null here makes callbackLink fail for each class that keeps this slot.
BaInterfaceApplyFunction _baRenderMaterialChooseApply(BaInterface*, BaInterface*) { return nullptr; }

// ---------------------------------------------------------------- standard material

namespace {

// The groups hold three, three, three, one and two floats, twelve in all, in the order that
// SetLighting and GetLighting copy them; the third group is elements 6 to 8.
constexpr BaLightingValues kDefaultLighting = {
    {1.0f, 1.0f, 1.0f}, {0.5f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 5.0f, {1.0f, 0.0f},
};

int stdQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (_baRenderMaterialQueryInterface(object, id, out)) return 1;
    return answerOwn(object, id, baINTERFACESTDRENDERMATERIAL, out);
}

int32_t stdRelease(BaInterface* material) {
    BaStdRenderMaterial* m = asStd(material);
    // The pipeline holds a pointer to the lighting values of the material
    // applied last; it must not outlive the material.
    if (material->referenceCount == 1 && BaPipelineGetLightingValues() == &m->lighting) {
        // The values are copied before the memory goes, so the pipeline keeps the same lighting at
        // a lasting address. One buffer is enough: it is refilled only when the pipeline points at
        // a dying material, and so no longer at the buffer.
        gInheritedLighting = m->lighting;
        BaPipelineSetLightingValues(&gInheritedLighting);
    }
    return _baInterfaceRelease(material);
}

// The fraction has to lie between 0 and 1. Only the low byte of the result is kept and nothing is
// clamped: 1.0 gives 255, but 2.0 gives 510, which is stored as 254.
void stdSetOpacity(BaInterface* material, float fraction) {
    asStd(material)->opacity = uint8_t(uint32_t(BaFloatToInt(fraction * 255.0f)) & 0xFFu);
}
float stdGetOpacity(BaInterface* material) { return float(asStd(material)->opacity) / 255.0f; }
void stdSetShade(BaInterface* material, uint8_t shade) { asStd(material)->shade = shade; }
uint8_t stdGetShade(BaInterface* material) { return asStd(material)->shade; }

void stdSetLighting(BaInterface* material, const float values[12]) {
    static_assert(sizeof(BaLightingValues) == 12 * sizeof(float), "twelve lighting values");
    // The struct is copied as a plain array of floats, so the order of its members is part of the
    // interface; the assertion above guards only its size.
    std::memcpy(&asStd(material)->lighting, values, sizeof(BaLightingValues));
}
void stdGetLighting(BaInterface* material, float values[12]) {
    std::memcpy(values, &asStd(material)->lighting, sizeof(BaLightingValues));
}

// The pointer is stored without taking a reference, so the texture has to stay alive for as long
// as the material may be applied.
void stdSetTexture(BaInterface* material, BaTexture* texture) { asStd(material)->texture = texture; }
BaTexture* stdGetTexture(BaInterface* material) { return asStd(material)->texture; }
void stdSetMode(BaInterface* material, uint8_t mode) { asStd(material)->mode = mode; }
uint8_t stdGetMode(BaInterface* material) { return asStd(material)->mode; }

// The pipeline gets the address inside the material and not a copy, which is why stdRelease has to
// redirect it.
void applyLightingValues(BaStdRenderMaterial* m) { BaPipelineSetLightingValues(&m->lighting); }

void applyTexture(BaStdRenderMaterial* m) {
    if (m->texture) {
        BaDeviceGetBlock()->RenderStateSet(baRENDERSTATETEXTURERASTER,
                                           reinterpret_cast<intptr_t>(m->texture->raster));
        BaPipelineEnableTextures();
    } else {
        // The raster is cleared as well as texturing switched off, so the device does not keep the
        // raster of the previous material.
        BaDeviceGetBlock()->RenderStateSet(baRENDERSTATETEXTURERASTER, 0);
        BaPipelineDisableTextures();
    }
}

}  // namespace

int BaStdRenderMaterialInit(BaInterface* object, int owned) {
    if (!BaRenderMaterialInit(object, owned)) return 0;
    object->methods = &kStdRenderMaterialMethods.base.base.base;
    BaStdRenderMaterial* m = asStd(object);
    m->shade = baSHADEMODEFLAT;
    m->opacity = 255;
    m->lightingFlags = 0;
    m->lighting = kDefaultLighting;
    m->texture = nullptr;
    m->mode = 4;
    return 1;
}

// Sets the whole state without relying on what was applied before, so it can follow any material.
void _baStdRenderMaterialApply(BaInterface* material) {
    BaStdRenderMaterial* m = asStd(material);
    applyLightingValues(m);
    if (m->opacity < 255)
        BaPipelineEnableConstantAlpha();
    else
        BaPipelineDisableAlpha();
    // An opacity of 255 counts as opaque and takes the branch without alpha; 254 and below blend
    // with this constant.
    BaPipelineSetConstantAlpha(m->opacity);
    if (m->lightingFlags & baSTDMATERIALCOLOUREDLIGHTING)
        BaPipelineEnableColouredLighting();
    else
        BaPipelineDisableColouredLighting();
    if (m->lightingFlags & baSTDMATERIALSPECULAR)
        BaPipelineEnableSpecular();
    else
        BaPipelineDisableSpecular();
    BaDeviceGetBlock()->RenderStateSet(baRENDERSTATESHADEMODE, m->shade);
    applyTexture(m);
    // This comes last because the choice of stages depends on the coloured and specular switches
    // set above. It also puts the ambient fill back, which ends the effect of a colour stream.
    _baPipelineSelectLightingStages();
}

// Sets only the lighting values and the texture. It is right only straight after a material that
// agrees in opacity, shade, flags and mode, because it leaves those as they are.
void _baStdRenderMaterialApplyPartial(BaInterface* material) {
    BaStdRenderMaterial* m = asStd(material);
    applyLightingValues(m);
    applyTexture(m);
}

// Opacity is not compared, so the caller tests it separately. Lighting values and texture may
// differ, since the partial apply sets both.
int _baStdRenderMaterialSameState(const BaStdRenderMaterial* a, const BaStdRenderMaterial* b) {
    return a->shade == b->shade && a->lightingFlags == b->lightingFlags && a->mode == b->mode;
}

// Chooses how to apply other once material is in force. If the two differ only in texture, the
// answer is the partial apply; if one has opacity 255 and the other 128, it is the full one. Null
// means that other is not a standard material.
BaInterfaceApplyFunction _baStdRenderMaterialChooseApply(BaInterface* material, BaInterface* other) {
    BaStdRenderMaterial* o = BaStdRenderMaterialFrom(other);
    if (!o) return nullptr;
    const BaStdRenderMaterial* m = asStd(material);
    if (o->opacity == m->opacity && _baStdRenderMaterialSameState(o, m)) return _baStdRenderMaterialApplyPartial;
    return _baStdRenderMaterialApply;
}

// The pointer is borrowed and needs no release. A null object gives null, because
// BaInterfaceQueryInterface answers 0 for it.
BaStdRenderMaterial* BaStdRenderMaterialFrom(BaInterface* object) {
    BaInterface* found = nullptr;
    if (!BaInterfaceQueryInterface(object, baINTERFACESTDRENDERMATERIAL, &found)) return nullptr;
    return asStd(found);
}

// This and the following calls go through the object's table, so a class that replaces a slot is
// respected. They need a standard material and do not test for null.
void BaStdRenderMaterialSetOpacity(BaInterface* material, float fraction) {
    stdMethods(material)->SetOpacity(material, fraction);
}
float BaStdRenderMaterialGetOpacity(BaInterface* material) { return stdMethods(material)->GetOpacity(material); }
void BaStdRenderMaterialSetShade(BaInterface* material, uint8_t shade) {
    stdMethods(material)->SetShade(material, shade);
}
uint8_t BaStdRenderMaterialGetShade(BaInterface* material) { return stdMethods(material)->GetShade(material); }
void BaStdRenderMaterialSetLighting(BaInterface* material, const float values[12]) {
    stdMethods(material)->SetLighting(material, values);
}
void BaStdRenderMaterialGetLighting(BaInterface* material, float values[12]) {
    stdMethods(material)->GetLighting(material, values);
}
void BaStdRenderMaterialSetTexture(BaInterface* material, BaTexture* texture) {
    stdMethods(material)->SetTexture(material, texture);
}
BaTexture* BaStdRenderMaterialGetTexture(BaInterface* material) {
    return stdMethods(material)->GetTexture(material);
}
void BaStdRenderMaterialSetMode(BaInterface* material, uint8_t mode) {
    stdMethods(material)->SetMode(material, mode);
}
uint8_t BaStdRenderMaterialGetMode(BaInterface* material) { return stdMethods(material)->GetMode(material); }

// ---------------------------------------------------------------- pair material

namespace {

// The inner objects are not asked, so BaStdRenderMaterialFrom returns null for a pair even when
// the pair holds a standard material.
int pairQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (_baRenderMaterialQueryInterface(object, id, out)) return 1;
    return answerOwn(object, id, baINTERFACEPAIRRENDERMATERIAL, out);
}

// Holds `object` in `slot`: the new reference first, so that setting the
// object already held keeps it alive.
void holdInner(BaInterface** slot, BaInterface* object) {
    // Suppose the slot has the only reference and is given the same object: the count goes 1, 2,
    // 1. Releasing first would take it to 0 and free it. Null is allowed on either side, and
    // setting null empties the slot.
    BaInterfaceAddRef(object);
    BaInterface* old = *slot;
    *slot = object;
    // The old object goes only after the slot has its new value, so the slot does not point at a
    // freed object in between.
    BaInterfaceRelease(old);
}

void pairSetB(BaInterface* pair, BaInterface* object) { holdInner(&asPair(pair)->b, object); }
// The getter adds a reference that the caller must release; for an empty slot it returns null.
// GetA below does the same.
BaInterface* pairGetB(BaInterface* pair) { return BaInterfaceAddRef(asPair(pair)->b); }
void pairSetA(BaInterface* pair, BaInterface* object) { holdInner(&asPair(pair)->a, object); }
BaInterface* pairGetA(BaInterface* pair) { return BaInterfaceAddRef(asPair(pair)->a); }

}  // namespace

int BaPairRenderMaterialInit(BaInterface* object, int owned) {
    if (!BaRenderMaterialInit(object, owned)) return 0;
    object->methods = &kPairRenderMaterialMethods.base.base.base;
    // Both slots must be null before the first Set, because holdInner releases whatever a slot
    // contains.
    asPair(object)->a = nullptr;
    asPair(object)->b = nullptr;
    return 1;
}

void _baPairRenderMaterialApply(BaInterface* pair) {
    BaPairRenderMaterial* p = asPair(pair);
    // B goes first. A standard material in B selects the lighting stages, and a colour stream in A
    // then replaces the ambient fill; in the other order the material would undo the stream.
    if (p->b) BaInterfaceApply(p->b);
    if (p->a) BaInterfaceApply(p->a);
}

int32_t _baPairRenderMaterialRelease(BaInterface* pair) {
    if (pair->referenceCount == 1) {
        BaPairRenderMaterial* p = asPair(pair);
        BaInterface* a = p->a;
        BaInterface* b = p->b;
        // The slots are emptied before the inner releases, so nothing that runs during them can
        // reach through the pair an object whose reference is being given up.
        p->a = nullptr;
        p->b = nullptr;
        BaInterfaceRelease(a);
        BaInterfaceRelease(b);
    }
    return _baInterfaceRelease(pair);
}

void BaPairRenderMaterialSetB(BaInterface* pair, BaInterface* object) { pairMethods(pair)->SetB(pair, object); }
BaInterface* BaPairRenderMaterialGetB(BaInterface* pair) { return pairMethods(pair)->GetB(pair); }
void BaPairRenderMaterialSetA(BaInterface* pair, BaInterface* object) { pairMethods(pair)->SetA(pair, object); }
BaInterface* BaPairRenderMaterialGetA(BaInterface* pair) { return pairMethods(pair)->GetA(pair); }

// ---------------------------------------------------------------- callback material

namespace {

int callbackQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (_baRenderMaterialQueryInterface(object, id, out)) return 1;
    return answerOwn(object, id, baINTERFACECALLBACKRENDERMATERIAL, out);
}

// Prepares a shortcut from previous to next. When both are standard materials with equal opacity,
// shade, flags and mode, the stored function is the partial apply, so applying the callback sets
// only the lighting values and texture of next. That works only if previous was applied just
// before.
int callbackLink(BaInterface* callback, BaInterface* previous, BaInterface* next) {
    if (!previous || !next) return 0;
    const BaInterfaceApplyFunction a = BaRenderMaterialChooseApply(previous, next);
    // The opposite direction is used only as a test: the link is refused unless each material can
    // choose an apply for the other.
    const BaInterfaceApplyFunction b = BaRenderMaterialChooseApply(next, previous);
    // On refusal the callback keeps the link it had, since nothing has been written yet.
    if (!a || !b) return 0;
    BaCallbackRenderMaterial* c = asCallback(callback);
    c->apply = a;
    // Only next is held. The callback does not keep previous alive and has no record of it.
    holdInner(&c->argument, next);
    return 1;
}

// Unlike the pair's getters this adds no reference: the pointer is borrowed, lasts only while the
// callback holds it, and is null before the first link.
BaInterface* callbackGetArgument(BaInterface* callback) { return asCallback(callback)->argument; }

}  // namespace

int BaCallbackRenderMaterialInit(BaInterface* object, int owned) {
    if (!BaRenderMaterialInit(object, owned)) return 0;
    object->methods = &kCallbackRenderMaterialMethods.base.base.base;
    // Until a link succeeds, Apply runs this function, which ignores its null argument.
    asCallback(object)->apply = callbackDoNothing;
    asCallback(object)->argument = nullptr;
    return 1;
}

void _baCallbackRenderMaterialApply(BaInterface* callback) {
    BaCallbackRenderMaterial* c = asCallback(callback);
    c->apply(c->argument);
}

int32_t _baCallbackRenderMaterialRelease(BaInterface* callback) {
    if (callback->referenceCount == 1) {
        BaCallbackRenderMaterial* c = asCallback(callback);
        BaInterface* argument = c->argument;
        // Both fields return to the unlinked state before the argument is released, so an Apply
        // reached during that release would do nothing.
        c->argument = nullptr;
        c->apply = callbackDoNothing;
        BaInterfaceRelease(argument);
    }
    return _baInterfaceRelease(callback);
}

// Returns 1 when the link was made and 0 when it was refused.
int BaCallbackRenderMaterialLink(BaInterface* callback, BaInterface* previous, BaInterface* next) {
    return callbackMethods(callback)->Link(callback, previous, next);
}

BaInterface* BaCallbackRenderMaterialGetArgument(BaInterface* callback) {
    return callbackMethods(callback)->GetArgument(callback);
}

// ---------------------------------------------------------------- colour

int _baRenderMaterialSetColour(BaInterface* material, const float colour[3]) {
    if (!material || !colour) return 0;
    BaStdRenderMaterial* m = BaStdRenderMaterialFrom(material);
    // A callback material passes the colour on to the material it is linked to. A pair answers
    // neither query, so the result for it is 0.
    if (!m) {
        BaInterface* callback = nullptr;
        if (!BaInterfaceQueryInterface(material, baINTERFACECALLBACKRENDERMATERIAL, &callback)) return 0;
        // An unlinked callback has a null argument, for which BaStdRenderMaterialFrom returns
        // null, so the call reports 0.
        m = BaStdRenderMaterialFrom(BaCallbackRenderMaterialGetArgument(callback));
        if (!m) return 0;
    }
    BaInterface* object = &m->material.object;
    // Black is not stored: it clears the lighting flags and leaves the lighting values alone. The
    // next full apply then turns coloured and specular lighting off.
    if (colour[0] == 0.0f && colour[1] == 0.0f && colour[2] == 0.0f) {
        m->lightingFlags = 0;
        return 1;
    }
    float values[12];
    // All twelve values are read and written back, so the nine that are not part of this colour
    // survive. Elements 6 to 8 are the third group of three. Going through the table respects a
    // class that replaces these slots.
    BaStdRenderMaterialGetLighting(object, values);
    values[6] = colour[0];
    values[7] = colour[1];
    values[8] = colour[2];
    BaStdRenderMaterialSetLighting(object, values);
    return 1;
}
