// Colour streams: the stream record and the intensity stream's data.
#include "engine/render/colourstream.h"

#include "engine/memory/memory.h"

namespace {

BaColourStream* asStream(BaInterface* object) { return reinterpret_cast<BaColourStream*>(object); }

int colourStreamQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (_baInterfaceQueryInterface(object, id, out)) return 1;
    if (id == baINTERFACECOLOURSTREAM) {
        *out = object;
        return 1;
    }
    *out = nullptr;
    return 0;
}

int intensityStreamQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (colourStreamQueryInterface(object, id, out)) return 1;
    if (id == baINTERFACEINTENSITYSTREAM) {
        *out = object;
        return 1;
    }
    *out = nullptr;
    return 0;
}

void dropData(BaColourStream* s) {
    if (s->owned && s->data) BaMemoryFree(s->data);
    s->data = nullptr;
    s->count = 0;
    s->owned = 0;
}

void intensitySetData(BaInterface* stream, void* data, int32_t count, uint8_t owned) {
    BaColourStream* s = asStream(stream);
    if (s->data != data) dropData(s);
    s->data = data;
    s->count = count < 0 ? 0 : count;
    s->owned = owned ? 1 : 0;
    s->cursor = 0;
}

void intensityGetData(BaInterface* stream, void** data, int32_t* count, uint8_t* owned) {
    BaColourStream* s = asStream(stream);
    if (data) *data = s->data;
    if (count) *count = s->count;
    if (owned) *owned = s->owned;
}

const BaIntensityStreamMethods kIntensityStreamMethods = {
    {{intensityStreamQueryInterface, _baInterfaceAddRef, _baIntensityStreamRelease}, nullptr},
    intensitySetData,
    intensityGetData,
};

const BaIntensityStreamMethods* streamMethods(BaInterface* object) {
    return reinterpret_cast<const BaIntensityStreamMethods*>(object->methods);
}

}  // namespace

int BaIntensityStreamInit(BaInterface* object, int owned) {
    if (!BaInterfaceInit(object, owned)) return 0;
    object->methods = &kIntensityStreamMethods.base.base;
    BaColourStream* s = asStream(object);
    s->data = nullptr;
    s->count = 0;
    s->owned = 0;
    s->cursor = 0;
    return 1;
}

int32_t _baIntensityStreamRelease(BaInterface* stream) {
    if (stream->referenceCount == 1) dropData(asStream(stream));
    return _baInterfaceRelease(stream);
}

void BaColourStreamSetData(BaInterface* stream, void* data, int32_t count, uint8_t owned) {
    streamMethods(stream)->SetData(stream, data, count, owned);
}

void BaColourStreamGetData(BaInterface* stream, void** data, int32_t* count, uint8_t* owned) {
    streamMethods(stream)->GetData(stream, data, count, owned);
}
