// Engine lights.
//
// Two layers. A light source (BaLightSource, pipeline.h) is what the
// geometry pipeline evaluates for every lit vertex: colour, intensity, a
// matrix that places it and the kind's tables of lighting functions and
// methods. Owners embed sources in their own records; the engine never
// allocates one. Directional sources shine along their matrix's at vector;
// point sources sit at its position and fade linearly from full light at
// the inner radius to none at the outer radius.
//
// A light (BaLight) carries a source into a world: it hangs on a frame,
// sits in the world's global list (kinds 0 and 1) or local list (kind 2 and
// above), and while in a world is linked into every sector its radius
// reaches, so that the world render switches on exactly the lights of the
// sector it draws. The frame update relinks a light whenever its frame
// moves. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frames/frames.h"
#include "engine/pipeline/pipeline.h"
#include "engine/worlds/worlds.h"

struct BaPool;

// ---------------------------------------------------------------- sources

// A kind's methods, in slot order. Directional sources fill slots 0-3 and
// leave the radius slots null; point sources fill all eight. The setters
// keep colourIntensity equal to colour x intensity, the squared radii equal
// to the squares, and the falloff at 1 / (outer - inner) whenever the radii
// differ (equal radii keep the falloff they had).
struct BaLightSourceMethods {
    int (*SetColour)(BaLightSource* source, const float* colour);  // red, green, blue
    int (*SetIntensity)(BaLightSource* source, float intensity);
    int (*GetColour)(BaLightSource* source, float* colour);  // out: red, green, blue
    float (*GetIntensity)(BaLightSource* source);
    float (*GetRadius)(BaLightSource* source);  // the outer radius
    float (*GetInnerRadius)(BaLightSource* source);
    int (*SetRadius)(BaLightSource* source, float radius);
    int (*SetInnerRadius)(BaLightSource* source, float radius);
};

// Clears the active flag and sets the directional tables.
int BaLightSourceInitDirectional(BaLightSource* source);
// Clears the active flag, sets the point tables, inner radius 1 and outer
// radius 10 (falloff 1/9).
int BaLightSourceInitPoint(BaLightSource* source);

// The kinds' tables, by lighting variant (the fourth entry is null).
extern const BaLightingFunction _bagDirectionalLightingFunctions[baLIGHTINGVARIANTCOUNT];
extern const BaLightingFunction _bagPointLightingFunctions[baLIGHTINGVARIANTCOUNT];
extern const BaLightSourceMethods _bagDirectionalLightMethods;
extern const BaLightSourceMethods _bagPointLightMethods;

// The lighting functions. Each adds the source's light to the accumulators
// of the pipeline's current batch. Directions and positions are taken into
// model space when the current transform has a model matrix; normals are
// used as stored. Directional: k = N . L (L towards the light) adds where
// k > 0 (intensity: k x red of colour x intensity; colour: k x diffuse x
// colour x intensity per channel; specular also adds (R . E / |E|) to the
// specular power x specular colour x colour x intensity where that is
// positive). Point: full value within the inner radius, fading linearly to
// 0 at the outer radius, nothing beyond (intensity: diffuse red x red of
// colour x intensity into red; colour: per channel). A source without a
// matrix adds nothing.
void _baLightDirectionalIntensity(BaPipelineContext* context, BaLightSource* source);
void _baLightDirectionalColour(BaPipelineContext* context, BaLightSource* source);
void _baLightDirectionalColourSpecular(BaPipelineContext* context, BaLightSource* source);
void _baLightPointIntensity(BaPipelineContext* context, BaLightSource* source);
void _baLightPointColour(BaPipelineContext* context, BaLightSource* source);

// ---------------------------------------------------------------- lights

struct BaLight {
    // type baOBJECTLIGHT; ownerByte1: kind; ownerByte2: flags, kept for the
    // owner; privateFlags 0; userData free for the owner.
    BaFrameObject object;
    float radius;          // reach used to link the light into sectors
    BaLightSource* source;  // not owned
    BaLink sectorLinks;    // BaLightLink::lightLink
    BaLink worldLink;      // place in the world's global or local list
};

// Kinds below this go into the world's global list, the others into its
// local list.
constexpr uint8_t baLIGHTKINDLOCAL = 2;

// Set the kind while the light is in no world: it chooses the world list.
inline uint8_t BaLightGetKind(const BaLight* light) { return light->object.ownerByte1; }
inline void BaLightSetKind(BaLight* light, uint8_t kind) { light->object.ownerByte1 = kind; }
inline uint8_t BaLightGetFlags(const BaLight* light) { return light->object.ownerByte2; }
inline void BaLightSetFlags(BaLight* light, uint8_t flags) { light->object.ownerByte2 = flags; }

// The link of a light into one sector, reached from both lists.
struct BaLightLink {
    BaLink sectorLink;  // in the sector's light list
    BaLight* light;
    BaLink lightLink;  // in the light's list
    BaWorldSector* sector;
};

inline BaLightLink* BaLightLinkFromSectorList(BaLink* link) { return reinterpret_cast<BaLightLink*>(link); }
inline BaLightLink* BaLightLinkFromLightList(BaLink* link) {
    return reinterpret_cast<BaLightLink*>(reinterpret_cast<char*>(link) - offsetof(BaLightLink, lightLink));
}

constexpr uint32_t baLIGHTPOOLBLOCK = 20;
constexpr uint32_t baLIGHTLINKPOOLBLOCK = 20;

extern BaPool* _bagLightPool;
extern BaPool* _bagLightLinkPool;

// Create / destroy the light pool (records of the device's light size, or
// of BaLight when that is larger) and the light-link pool, and install /
// remove the frame update's light sync (device open and close). Lights
// still alive at the close are destroyed.
int BaLightOpen();
void BaLightClose();

// A light of kind 0 for the source, with no frame or world. Null for a
// null source or when the pool can't grow.
BaLight* BaLightCreate(BaLightSource* source);
// Takes the light out of its world when it is in one, frees its sector
// links, detaches it from its frame, back to the pool; 1.
int BaLightDestroy(BaLight* light);

// Hangs the light on the frame (null only detaches it). A light in a world
// is relinked at the next frame update. 1.
int BaLightSetFrame(BaLight* light, BaFrame* frame);
BaFrame* BaLightGetFrame(BaLight* light);
BaLightSource* BaLightGetSource(BaLight* light);

// 0 when the light is already in a world or has no frame. Else sets its
// world, puts it at the front of the world's global or local list by kind
// and queues its frame hierarchy, so that the next frame update links it
// into sectors; 1.
int BaWorldAddLight(BaWorld* world, BaLight* light);
// Takes its source out of the pipeline's active list, clears its world,
// frees its sector links and takes it out of the world's list; 1.
int BaWorldRemoveLight(BaLight* light);
// The first light of the global list, else of the local list, else null.
BaLight* BaWorldGetFirstLight(BaWorld* world);

// Relinks a light that is in a world into every sector that the box of its
// radius around its frame's world position reaches (the frame update's
// sync); a light whose box reaches below the world's origin stays
// unlinked, and so does a light in no world. A link that can't be
// allocated is skipped. 1.
int BaLightLinkSectors(BaLight* light);
// Frees every sector link of the light; 1.
int BaLightUnlinkSectors(BaLight* light);
