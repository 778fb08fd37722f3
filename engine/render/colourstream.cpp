// Colour streams: the intensity and RGBA streams, their data and their
// fills of the lighting stage.
#include "engine/render/colourstream.h"

#include "engine/memory/memory.h"
#include "engine/pipeline/pipeline.h"

namespace {

// The cast holds because the BaInterface header is the first member of BaColourStream, so both
// have one address. The header must stay first.
BaColourStream* asStream(BaInterface* object) { return reinterpret_cast<BaColourStream*>(object); }

// The stream the fills read.
BaColourStream* gCurrent = nullptr;

// The three queries form a chain in which each asks its parent first and then adds one id of its
// own. A stream id hands out the object without a new reference, while the base id takes one
// through AddRef. A miss leaves null in out.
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

int rgbaStreamQueryInterface(BaInterface* object, int32_t id, BaInterface** out) {
    if (intensityStreamQueryInterface(object, id, out)) return 1;
    if (id == baINTERFACERGBASTREAM) {
        *out = object;
        return 1;
    }
    *out = nullptr;
    return 0;
}

// Clears the fields after freeing, so a second call finds nothing to free. The cursor may stay as
// it is, since a count of 0 makes takeItems return nothing.
void dropData(BaColourStream* s) {
    if (s->owned && s->data) BaMemoryFree(s->data);
    s->data = nullptr;
    s->count = 0;
    s->owned = 0;
}

void intensitySetData(BaInterface* stream, void* data, int32_t count, uint8_t owned) {
    BaColourStream* s = asStream(stream);
    // Data already held must not be freed here, or the stream would go on with a dangling pointer.
    // Such a call only renews the count, the ownership and the cursor.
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
    {{intensityStreamQueryInterface, _baInterfaceAddRef, _baIntensityStreamRelease},
     _baIntensityStreamActivate},
    intensitySetData,
    intensityGetData,
};

const BaRgbaStreamMethods kRgbaStreamMethods = {
    {{rgbaStreamQueryInterface, _baInterfaceAddRef, _baIntensityStreamRelease}, _baRgbaStreamActivate},
    intensitySetData,
    intensityGetData,
};

// Both stream tables have the same layout, so one cast serves either kind of stream.
const BaIntensityStreamMethods* streamMethods(BaInterface* object) {
    return reinterpret_cast<const BaIntensityStreamMethods*>(object->methods);
}

// ---------------------------------------------------------------- fills

// The items this batch takes: their count, the first in *first; the
// cursor moves past them.
inline int32_t takeItems(const BaPipelineContext* context, int32_t* first) {
    BaColourStream* s = gCurrent;
    if (!s || !s->data || s->cursor < 0 || s->cursor >= s->count) return 0;
    const int32_t left = s->count - s->cursor;
    // With 100 items, the cursor at 60 and a batch of 60 vertices, left is 40, so n is 40, first
    // is 60 and the cursor ends at 100. The next batch then gets 0.
    const int32_t n = context->vertexCount < left ? context->vertexCount : left;
    if (n <= 0) return 0;
    *first = s->cursor;
    s->cursor += n;
    return n;
}

constexpr float kByte = 1.0f / 255.0f;

enum IntensityFill { kIntensityOnly, kIntensityGrey, kIntensityGreySpecular };

// The variant is a template argument, so the loop tests nothing per vertex.
template <IntensityFill Fill>
void intensityFill(BaPipelineContext* context) {
    int32_t first = 0;
    const int32_t n = takeItems(context, &first);
    if (n == 0) return;
    // The items and the accumulators must not overlap. A byte pointer may alias any object, so
    // without the promise the compiler has to assume that a store to acc can change the items.
    const uint8_t* __restrict items = static_cast<const uint8_t*>(gCurrent->data) + first;
    BaLightAccumulator* __restrict acc = context->accumulators;
    for (int32_t i = 0; i < n; ++i) {
        const float level = float(items[i]) * kByte;
        acc[i].red = level;
        if constexpr (Fill != kIntensityOnly) {
            acc[i].green = level;
            acc[i].blue = level;
        }
        // The accumulators keep what an earlier batch left in them, so the specular channels need
        // an explicit zero.
        if constexpr (Fill == kIntensityGreySpecular) {
            acc[i].specularRed = 0.0f;
            acc[i].specularGreen = 0.0f;
            acc[i].specularBlue = 0.0f;
        }
    }
}

template <bool Specular>
void rgbaFill(BaPipelineContext* context) {
    int32_t first = 0;
    const int32_t n = takeItems(context, &first);
    if (n == 0) return;
    // An item is four bytes; widening first keeps the product out of int32_t arithmetic.
    const uint8_t* __restrict items = static_cast<const uint8_t*>(gCurrent->data) + 4 * size_t(first);
    BaLightAccumulator* __restrict acc = context->accumulators;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* item = items + 4 * i;  // blue, green, red, alpha
        acc[i].blue = float(item[0]) * kByte;
        acc[i].green = float(item[1]) * kByte;
        acc[i].red = float(item[2]) * kByte;
        acc[i].alpha = float(item[3]) * kByte;
        if constexpr (Specular) {
            acc[i].specularRed = 0.0f;
            acc[i].specularGreen = 0.0f;
            acc[i].specularBlue = 0.0f;
        }
    }
}

// Lighting selector bits that choose a fill: 1 specular, 2 coloured
// lighting (4, constant colour, does not matter).
constexpr uint8_t kSpecular = 1;
constexpr uint8_t kColoured = 2;

uint8_t lightingSelector() { return _baPipelineGetSelectors()[baPIPELINELIGHTING]; }

// Specular is tested first because its fill writes green and blue as well: selector 3 gives the
// specular fill, 2 the grey one, and 0 or 4 the one that writes red alone.
BaPipelineStage chooseIntensityFill() {
    const uint8_t s = lightingSelector();
    if (s & kSpecular) return intensityFill<kIntensityGreySpecular>;
    if (s & kColoured) return intensityFill<kIntensityGrey>;
    return intensityFill<kIntensityOnly>;
}

BaPipelineStage chooseRgbaFill() {
    return (lightingSelector() & kSpecular) ? rgbaFill<true> : rgbaFill<false>;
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

// The struct is the same as the intensity stream's, so only the table has to be replaced.
int BaColourStreamInit(BaInterface* object, int owned) {
    if (!BaIntensityStreamInit(object, owned)) return 0;
    object->methods = &kRgbaStreamMethods.base.base;
    return 1;
}

int32_t _baIntensityStreamRelease(BaInterface* stream) {
    if (stream->referenceCount == 1) {
        BaColourStream* s = asStream(stream);
        // The fill leaves the pipeline before the items are freed, so no later batch reads freed
        // memory. Earlier releases only count down.
        if (gCurrent == s) {
            gCurrent = nullptr;
            _baPipelineSelectLightingStages();
        }
        dropData(s);
    }
    return _baInterfaceRelease(stream);
}

// The fill is chosen once, from the selector as it stands now, so the material that sets the
// lighting state has to be applied before the stream. gCurrent takes no reference; the last
// Release clears it.
void _baIntensityStreamActivate(BaInterface* stream) {
    BaColourStream* s = asStream(stream);
    s->cursor = 0;
    gCurrent = s;
    BaPipelineGetContext()->ambientFill = chooseIntensityFill();
}

void _baRgbaStreamActivate(BaInterface* stream) {
    BaColourStream* s = asStream(stream);
    s->cursor = 0;
    gCurrent = s;
    BaPipelineEnableVertexAlpha();
    BaPipelineContext* context = BaPipelineGetContext();
    // These fields are written after BaPipelineEnableVertexAlpha, so they override whatever that
    // call may put there.
    context->alphaFillCount = 0;
    context->lightWalk = _baPipelineStageNone;
    context->ambientFill = chooseRgbaFill();
}

BaColourStream* _baColourStreamGetCurrent() { return gCurrent; }

// Null is ignored here, while the two calls below read the stream's table at once and need a real
// stream.
void BaColourStreamActivate(BaInterface* stream) {
    if (stream) BaInterfaceApply(stream);
}

void BaColourStreamSetData(BaInterface* stream, void* data, int32_t count, uint8_t owned) {
    streamMethods(stream)->SetData(stream, data, count, owned);
}

void BaColourStreamGetData(BaInterface* stream, void** data, int32_t* count, uint8_t* owned) {
    streamMethods(stream)->GetData(stream, data, count, owned);
}
