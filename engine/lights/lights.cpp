// Lights: the source kinds with their methods, the light and light-link
// pools, lights in worlds and their links into sectors.

#include "engine/lights/lights.h"

#include <cstring>

#include "engine/core/device.h"
#include "engine/memory/memory.h"

// A non-null light pool also marks the module as open: BaLightOpen, BaLightClose and BaLightCreate
// all test it.
BaPool* _bagLightPool = nullptr;
BaPool* _bagLightLinkPool = nullptr;

namespace {

// Steps back from the embedded link to the light around it. The list head must not be passed, as
// it lies in the world and not in a light.
BaLight* lightOfWorldLink(BaLink* link) {
    return reinterpret_cast<BaLight*>(reinterpret_cast<char*>(link) - offsetof(BaLight, worldLink));
}

// ---------------------------------------------------------------- methods

void updateColourIntensity(BaLightSource* s) {
    // The lighting functions read only this product, so a direct write to colour or intensity has
    // no effect until one of the setters runs.
    for (int i = 0; i < 3; ++i) s->colourIntensity[i] = s->colour[i] * s->intensity;
}

void updateFalloff(BaLightSource* s) {
    // Equal radii would divide by zero. The old falloff may stay, since pointShare then answers 1
    // or 0 before it reaches it. Radii 1 and 5 give 1 / 4 = 0.25.
    if (s->outerRadius != s->innerRadius) s->falloff = 1.0f / (s->outerRadius - s->innerRadius);
}

int setColour(BaLightSource* s, const float* colour) {
    for (int i = 0; i < 3; ++i) s->colour[i] = colour[i];
    updateColourIntensity(s);
    return 1;
}

int setIntensity(BaLightSource* s, float intensity) {
    s->intensity = intensity;
    updateColourIntensity(s);
    return 1;
}

int getColour(BaLightSource* s, float* colour) {
    for (int i = 0; i < 3; ++i) colour[i] = s->colour[i];
    return 1;
}

float getIntensity(BaLightSource* s) { return s->intensity; }
float getRadius(BaLightSource* s) { return s->outerRadius; }
float getInnerRadius(BaLightSource* s) { return s->innerRadius; }

int setRadius(BaLightSource* s, float radius) {
    s->outerRadius = radius;
    // Kept beside the radius so that pointShare can compare squared distances without a root.
    s->outerRadiusSquared = radius * radius;
    updateFalloff(s);
    return 1;
}

int setInnerRadius(BaLightSource* s, float radius) {
    s->innerRadius = radius;
    s->innerRadiusSquared = radius * radius;
    updateFalloff(s);
    return 1;
}

// ---------------------------------------------------------------- sync

void lightSync(BaFrameObject* object) { BaLightLinkSectors(reinterpret_cast<BaLight*>(object)); }

// The pointers are cleared so that the module counts as closed and a later BaLightOpen builds new
// pools.
void destroyPools() {
    BaPoolDestroy(_bagLightPool);
    BaPoolDestroy(_bagLightLinkPool);
    _bagLightPool = nullptr;
    _bagLightLinkPool = nullptr;
}

int linkIntoSector(BaWorldSector* sector, void* data) {
    auto* light = static_cast<BaLight*>(data);
    auto* link = static_cast<BaLightLink*>(BaPoolAlloc(_bagLightLinkPool));
    if (!link) return 1;  // this sector simply doesn't see the light
    link->light = light;
    link->sector = sector;
    // One record joins two lists, so the sector finds its lights and the light finds its sectors.
    // Both entries have to come out before the record is freed.
    BaLinkInsertAfter(&sector->lights, &link->sectorLink);
    BaLinkInsertAfter(&light->sectorLinks, &link->lightLink);
    return 1;
}

}  // namespace

const BaLightingFunction _bagDirectionalLightingFunctions[baLIGHTINGVARIANTCOUNT] = {
    _baLightDirectionalIntensity, _baLightDirectionalColour, _baLightDirectionalColourSpecular, nullptr};

// Point lights add no specular.
const BaLightingFunction _bagPointLightingFunctions[baLIGHTINGVARIANTCOUNT] = {
    _baLightPointIntensity, _baLightPointColour, _baLightPointColour, nullptr};

// The radius slots are null here, so a caller that does not know the kind has to test them before
// the call.
const BaLightSourceMethods _bagDirectionalLightMethods = {
    setColour, setIntensity, getColour, getIntensity, nullptr, nullptr, nullptr, nullptr};

const BaLightSourceMethods _bagPointLightMethods = {
    setColour, setIntensity, getColour, getIntensity, getRadius, getInnerRadius, setRadius, setInnerRadius};

// ---------------------------------------------------------------- sources

int BaLightSourceInitDirectional(BaLightSource* source) {
    if (!source) return 0;
    source->active = 0;
    source->functions = _bagDirectionalLightingFunctions;
    source->methods = &_bagDirectionalLightMethods;
    return 1;
}

// Colour, intensity, their product and the matrix are left as they were; the owner sets them
// before the source can light anything.
int BaLightSourceInitPoint(BaLightSource* source) {
    if (!source) return 0;
    source->active = 0;
    source->functions = _bagPointLightingFunctions;
    source->methods = &_bagPointLightMethods;
    // The inner radius is written directly and first, because setRadius derives the falloff from
    // it: 1 / (10 - 1). Going through setInnerRadius would read an outer radius that is not set
    // yet.
    source->innerRadius = 1.0f;
    source->innerRadiusSquared = 1.0f;
    setRadius(source, 10.0f);
    return 1;
}

// ---------------------------------------------------------------- module

int BaLightOpen() {
    if (_bagLightPool) return 1;
    uint32_t size = BaDeviceGetBlock()->LightSize;
    // The code here uses every record as a BaLight, so a smaller device size is raised; a larger
    // one leaves room behind it.
    if (size < sizeof(BaLight)) size = sizeof(BaLight);
    _bagLightPool = BaPoolCreate(size, baLIGHTPOOLBLOCK);
    _bagLightLinkPool = BaPoolCreate(sizeof(BaLightLink), baLIGHTLINKPOOLBLOCK);
    if (!_bagLightPool || !_bagLightLinkPool) {
        destroyPools();
        return 0;
    }
    // Installed only once both pools exist, since the sync allocates and frees links.
    _baFrameSetSyncHook(baOBJECTLIGHT, lightSync);
    return 1;
}

void BaLightClose() {
    if (!_bagLightPool) return;
    // Lights still alive would leave their links in the sectors and their
    // places on frames pointing into the pools.
    BaPoolForAllUsed(_bagLightPool, [](void* light, void*) { BaLightDestroy(static_cast<BaLight*>(light)); },
                     nullptr);
    // The hook goes after the lights are destroyed and before the pools are, so no sync can be
    // called without pools.
    _baFrameSetSyncHook(baOBJECTLIGHT, nullptr);
    destroyPools();
}

// ---------------------------------------------------------------- lights

BaLight* BaLightCreate(BaLightSource* source) {
    if (!source || !_bagLightPool) return nullptr;
    auto* light = static_cast<BaLight*>(BaPoolAlloc(_bagLightPool));
    if (!light) return nullptr;
    // Zero supplies the defaults: kind 0, no flags, radius 0, no frame and no world.
    std::memset(light, 0, sizeof *light);
    light->object.type = baOBJECTLIGHT;
    BaLinkInit(&light->object.frameLink);
    light->source = source;
    // An empty list is a head whose next is itself, so zeroed memory would not do:
    // BaLightUnlinkSectors loops until it meets the head.
    BaLinkInit(&light->sectorLinks);
    BaLinkInit(&light->worldLink);
    return light;
}

int BaLightDestroy(BaLight* light) {
    if (!light) return 0;
    // A light left in its world would stay in the world's list.
    if (light->object.world) BaWorldRemoveLight(light);
    BaLightUnlinkSectors(light);
    _baFrameDetachObject(&light->object);
    // Last, after the world, the sectors and the frame have let go of the light, as the steps
    // above still read its fields.
    BaPoolFree(_bagLightPool, light);
    return 1;
}

int BaLightSetFrame(BaLight* light, BaFrame* frame) {
    if (!light) return 0;
    _baFrameAttachObject(frame, &light->object);
    // The sector links still describe the old position, so the new frame is queued and the next
    // update relinks the light.
    if (frame && light->object.world) _baFrameQueueRoot(frame);
    // Without a frame there is no position to link from, so the links go at once. The light stays
    // in its world's list, and a later frame gets it linked again.
    if (!frame) BaLightUnlinkSectors(light);
    return 1;
}

BaFrame* BaLightGetFrame(BaLight* light) { return light ? light->object.frame : nullptr; }
BaLightSource* BaLightGetSource(BaLight* light) { return light ? light->source : nullptr; }

int BaWorldAddLight(BaWorld* world, BaLight* light) {
    if (!world || !light || light->object.world || !light->object.frame) return 0;
    light->object.world = world;
    // The kind is read only at this moment; changing it later does not move the light to the other
    // list.
    BaLink* list = BaLightGetKind(light) < baLIGHTKINDLOCAL ? &world->globalLights : &world->localLights;
    BaLinkInsertAfter(list, &light->worldLink);
    _baFrameQueueRoot(light->object.frame);
    return 1;
}

int BaWorldRemoveLight(BaLight* light) {
    if (!light) return 0;
    // Otherwise the pipeline could go on lighting with the source after its light has left the
    // world.
    BaPipelineRemoveLightSource(light->source);
    light->object.world = nullptr;
    BaLightUnlinkSectors(light);
    BaLinkRemove(&light->worldLink);
    return 1;
}

BaLight* BaWorldGetFirstLight(BaWorld* world) {
    if (!world) return nullptr;
    if (world->globalLights.next != &world->globalLights) return lightOfWorldLink(world->globalLights.next);
    if (world->localLights.next != &world->localLights) return lightOfWorldLink(world->localLights.next);
    return nullptr;
}

int BaLightUnlinkSectors(BaLight* light) {
    if (!light) return 0;
    BaLink* head = &light->sectorLinks;
    // Takes the first link until the list is empty, so a freed record is never used to find the
    // next one.
    while (head->next != head) {
        BaLightLink* link = BaLightLinkFromLightList(head->next);
        BaLinkRemove(&link->lightLink);
        BaLinkRemove(&link->sectorLink);
        BaPoolFree(_bagLightLinkPool, link);
    }
    return 1;
}

int BaLightLinkSectors(BaLight* light) {
    if (!light) return 0;
    // Links are rebuilt from nothing on each sync. As this comes before the tests below, a light
    // without a world or frame also ends up with none.
    BaLightUnlinkSectors(light);
    BaWorld* world = light->object.world;
    BaFrame* frame = light->object.frame;
    if (!world || !frame || !_bagLightLinkPool) return 1;
    const BaVector p = BaFrameGetWorldMatrix(frame)->pos;
    // The reach is the light's own radius, not the source's outer radius; nothing here keeps the
    // two equal, so the owner has to.
    const float r = light->radius;
    // The box walk leaves a box that reaches below the origin unlinked.
    const BaBox box{{p.x + r, p.y + r, p.z + r}, {p.x - r, p.y - r, p.z - r}};
    // For a light at (195, 145, 200) with radius 10 the box runs from (185, 135, 190) to (205,
    // 155, 210), and each sector found gets its own link.
    _baWorldForSectorsInBox(world, &box, linkIntoSector, light);
    return 1;
}
