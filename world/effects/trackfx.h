// The track's atmosphere: wind, snow and rain by waypoint from the track's
// "effects" table, the sea of "activefx", the waterfall, a positional wind
// sound that follows the camera, and the looping ambient sounds of
// "ambientsounds" faded by the player's waypoint. Main thread only.
#pragma once

#include <cstdint>

struct BaCamera;
struct BaDbTable;
struct SnSound;
struct ZrTrackDesc;

struct KvWaypointEffects {
    float wind;     // dB
    uint32_t snow;  // 0 none, 1..3
    uint32_t rain;
};

struct KvAmbientRow {
    int32_t waypoint;
    float volume;  // dB
    float unused;
};

struct KvAmbientSound {
    int32_t instance;  // -1 when not playing
    SnSound* sound;    // null for a "null" column
    KvAmbientRow* rows;
    int32_t rowCount;
    int32_t currentRow;
    float ceiling;         // 0.0 dB
    uint32_t librarySound;  // 1: the effects library's; 0: made here
};

constexpr uint32_t kvAMBIENTINTERVAL = 100;  // ms between ambient revisions
constexpr float kvAMBIENTSILENT = -99.0f;

// Presence flags of the table fill.
enum : uint32_t {
    kvTRACKFXWIND = 1,
    kvTRACKFXSNOW = 2,
    kvTRACKFXRAIN = 4,
};

// Fills count zeroed records from an "effects" table (rows in ascending
// waypoint order; rows whose waypoint lies outside 0..count-1 are
// skipped); the flags of the columns found.
uint32_t KvWaypointEffectsFill(const BaDbTable* table, KvWaypointEffects* out, int32_t count);

int KvTrackEffectsOpen(ZrTrackDesc* track);
void KvTrackEffectsClose(ZrTrackDesc* track);
int KvAmbientEffectsOpen();
void KvAmbientEffectsClose();
void KvAmbientEffectsUpdate();
void KvAmbientSetFrequency(float hertz);
uint32_t KvAmbientEffectsHasSea();

// The race camera's passes, each with the engine camera: before the
// camera update (pipeline camera, lens flare), before the backdrop (glare),
// before the world (the shadow and smoke queues emptied), after the world
// (shadows, weather, sea, smoke, waterfall, name tags, lens flares) and
// after the update (nothing).
void KvAmbientEffectsPreRender(BaCamera* camera);
void KvAmbientEffectsGlare(BaCamera* camera);
void KvAmbientEffectsRenderReset(BaCamera* camera);
void KvAmbientEffectsRender(BaCamera* camera);
void KvAmbientEffectsPostRender(BaCamera* camera);

// The ambient revision by waypoint p (from the per-frame update).
void _kvAmbientSoundsUpdate(int32_t waypoint);
// The volume of one sound at waypoint p, its current row advanced.
float _kvAmbientSoundVolume(KvAmbientSound* sound, int32_t waypoint);
const KvWaypointEffects* _kvWaypointEffectsGet(int32_t* count);
KvAmbientSound* _kvAmbientSoundsGet(int32_t* count);
int32_t _kvTrackEffectsWindVoice();
uint32_t _kvTrackEffectsSnowState();
