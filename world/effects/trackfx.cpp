/*
 * Runs a track's ambience: wind, snow, rain, sea, waterfalls and looping background sounds, all
 * held in one shared state, gFx. KvTrackEffectsOpen reads the track's database tables into
 * per-waypoint values and opens the effects they ask for, dropping an effect that fails to open
 * while the rest go on. Each frame KvAmbientEffectsUpdate finds the waypoint nearest the camera
 * and uses its values to steer snow and wind, while the background sounds follow the player bike's
 * waypoint. The camera passes then draw whatever is still switched on. The background sounds have
 * an open and close of their own, apart from the track effects.
 */
#include "world/effects/trackfx.h"

#include "engine/cameras/cameras.h"
#include "engine/core/device.h"
#include "engine/flare/flare.h"
#include "engine/database/database.h"
#include "engine/frames/frames.h"
#include "engine/libraries/libraries.h"
#include "engine/memory/memory.h"
#include "engine/pipeline/pipeline.h"
#include "platform/sound/sound.h"
#include "platform/sound/stream.h"
#include "race/app/failure_hooks.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "race/objects/objects.h"
#include "world/descriptions/descriptions.h"
#include "world/effects/nametags.h"
#include "world/effects/sea.h"
#include "world/effects/shadows.h"
#include "world/effects/smoke.h"
#include "world/effects/waterfall.h"
#include "world/effects/weather.h"
#include "world/track/trackdesc.h"
#include "world/track/waypoints.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// The five switches on the first line are 1 only while their effect is open, and the update,
// render and close calls go by them. A voice or instance of -1 means there is none.
struct TrackFx {
    uint32_t wind = 0, snow = 0, rain = 0, sea = 0, waterfall = 0;
    // One entry per track waypoint, indexed by waypoint id; empty when the track has no effects
    // table.
    std::vector<KvWaypointEffects> waypoints;
    std::vector<float> seaList;
    uint32_t snowState = 0;
    // Frames since the track opened or the snow state last changed. It also places the wind sound.
    uint32_t counter = 0;
    SnSound* windSound = nullptr;
    int32_t windVoice = -1;
    BaFrame* windFrame = nullptr;
    std::vector<KvAmbientSound> ambient;
    uint32_t lastAmbient = 0;
};

TrackFx gFx;

// An integer cell (column type 0) or a real one taken as a whole number.
bool cellInt(const BaDbRow* row, const BaDbColumn* column, int32_t* out) {
    // A missing row, column or value gives false and leaves *out alone, so callers set their
    // default beforehand.
    const void* v = row && column ? BaDbRowGetValue(row, column) : nullptr;
    if (!v) return false;
    if (BaDbColumnGetType(column) == 1) {
        float f;
        std::memcpy(&f, v, 4);
        // The limit keeps the floored number within int32_t. Flooring goes downwards, so -0.5
        // becomes -1 and the waypoint check in KvWaypointEffectsFill turns it away.
        if (!std::isfinite(f) || std::fabs(f) > 1.0e9f) return false;
        *out = int32_t(std::floor(f));
    } else {
        std::memcpy(out, v, 4);
    }
    return true;
}

bool cellReal(const BaDbRow* row, const BaDbColumn* column, float* out) {
    const void* v = row && column ? BaDbRowGetValue(row, column) : nullptr;
    if (!v) return false;
    if (BaDbColumnGetType(column) == 0) {
        int32_t i;
        std::memcpy(&i, v, 4);
        *out = float(i);
    } else {
        std::memcpy(out, v, 4);
    }
    return true;
}

void setState(int32_t state, intptr_t value) {
    BaDevice* device = BaDeviceGetBlock();
    if (device && device->RenderStateSet) device->RenderStateSet(state, value);
}

void freeAmbient() {
    for (KvAmbientSound& a : gFx.ambient) {
        // The playing instance goes before the sound it plays. Sounds found in the effects library
        // stay with the library; those read from a file belong to the entry and are destroyed
        // here.
        if (a.instance != -1) SnSoundInstanceSetProperty(a.instance, snPROPRELEASE, nullptr, nullptr);
        if (a.sound && !a.librarySound) SnSoundDestroy(a.sound);
        BaMemoryFree(a.rows);
    }
    gFx.ambient.clear();
}

SnSound* soundFromFile(const char* path) {
    SnSoundImage* image = SnSoundImageRead(path);
    if (!image) return nullptr;
    SnSound* sound = SnSoundCreate();
    if (sound && !SnSoundSetImage(sound, image)) {
        SnSoundDestroy(sound);
        sound = nullptr;
    }
    // The image is needed only while the sound takes it over, so it is destroyed whether that
    // worked or not.
    SnSoundImageDestroy(image);
    return sound;
}

void windClose() {
    // The voice goes first because it was created from the frame and the sound. Each handle is
    // tested and then reset, so this also clears up a half-finished open and may be called twice.
    if (gFx.windVoice != -1) SnVoiceDestroy(gFx.windVoice);
    if (gFx.windFrame) BaFrameDestroy(gFx.windFrame);
    if (gFx.windSound) SnSoundDestroy(gFx.windSound);
    gFx.windVoice = -1;
    gFx.windFrame = nullptr;
    gFx.windSound = nullptr;
    gFx.wind = 0;
}

float windAt(size_t i) { return i < gFx.waypoints.size() ? gFx.waypoints[i].wind : 0.0f; }

}  // namespace

// ---------------------------------------------------------------- tables

uint32_t KvWaypointEffectsFill(const BaDbTable* table, KvWaypointEffects* out, int32_t count) {
    if (!table || !out || count < 1) return 0;
    const BaDbColumn* waypoint = BaDbTableFindColumn(table, "waypoint");
    if (!waypoint) return 0;
    struct Row {
        int32_t waypoint;
        const BaDbRow* row;
    };
    // Rows keep their table order. The fills below pair each row with its neighbour, so they count
    // on the waypoints rising down the table.
    std::vector<Row> rows;
    const int32_t n = BaDbTableGetRowCount(table);
    for (int32_t i = 0; i < n; ++i) {
        const BaDbRow* row = BaDbTableGetRow(table, i);
        int32_t w;
        if (!cellInt(row, waypoint, &w) || w < 0 || w >= count) continue;  // outside the ring
        rows.push_back({w, row});
    }
    uint32_t flags = 0;
    if (rows.empty()) return 0;
    const BaDbColumn* wind = BaDbTableFindColumn(table, "wind");
    if (wind) {
        // The flag reports that the column exists, whatever its values, so a column of zeros still
        // switches the effect on.
        flags |= kvTRACKFXWIND;
        const size_t r = rows.size();
        for (size_t i = 0; i < r; ++i) {
            // The first row is paired with the last, which carries the fade across the end of the
            // lap.
            const Row& p = rows[(i + r - 1) % r];
            float pw = 0.0f, rw = 0.0f;
            cellReal(p.row, wind, &pw);
            cellReal(rows[i].row, wind, &rw);
            // Distance round the ring from p to this row, always 1 to count. With 10 waypoints and
            // rows at 2 and 6, the steps are 4 from 2 to 6 and 6 from 6 back to 2. A single row is
            // its own neighbour and gets count steps, so it fills the whole ring with its value.
            const int32_t steps = ((count - p.waypoint + rows[i].waypoint - 1) % count) + 1;
            // Winds of 0 at waypoint 2 and 4 at waypoint 6 give 0, 1, 2, 3 at waypoints 2 to 5.
            // Waypoint 6 itself is written as the start of the next stretch.
            for (int32_t j = 0; j < steps; ++j)
                out[(p.waypoint + count + j) % count].wind = pw + float(j) * (rw - pw) / float(steps);
        }
    }
    // Unlike wind, these are not blended: a value holds from its row's waypoint up to the next
    // row's.
    const struct {
        const char* name;
        uint32_t flag;
        size_t offset;
    } held[] = {{"snow", kvTRACKFXSNOW, offsetof(KvWaypointEffects, snow)},
                {"rain", kvTRACKFXRAIN, offsetof(KvWaypointEffects, rain)}};
    for (const auto& h : held) {
        const BaDbColumn* column = BaDbTableFindColumn(table, h.name);
        if (!column) continue;
        flags |= h.flag;
        auto value = [&](const Row& row) {
            int32_t v = 0;
            cellInt(row.row, column, &v);
            return uint32_t(v);
        };
        auto put = [&](int32_t w, uint32_t v) {
            std::memcpy(reinterpret_cast<uint8_t*>(&out[w]) + h.offset, &v, sizeof v);
        };
        const uint32_t last = value(rows.back());
        // Waypoints ahead of the first row belong to the stretch that the last row began on the
        // lap before.
        for (int32_t w = 0; w < rows.front().waypoint; ++w) put(w, last);
        for (size_t i = 0; i < rows.size(); ++i) {
            const int32_t end = i + 1 < rows.size() ? rows[i + 1].waypoint : count;
            for (int32_t w = rows[i].waypoint; w < end; ++w) put(w, value(rows[i]));
        }
    }
    return flags;
}

// ---------------------------------------------------------------- track effects

int KvTrackEffectsOpen(ZrTrackDesc* track) {
    // Closing first makes a second open start from empty state, and it leaves everything off when
    // track is null.
    KvTrackEffectsClose(track);
    BaPipelineDisableFog();
    BaPipelineInvalidateFog();
    BaPipelineSetConstantFog(255);
    if (!track) return 1;
    BaDatabase* db = track->database;
    const int32_t count = track->waypoints ? track->waypoints->count : 0;
    if (const BaDbTable* effects = db ? BaDatabaseFindTable(db, "effects") : nullptr; effects && count > 0) {
        gFx.waypoints.assign(size_t(count), KvWaypointEffects{0.0f, 0, 0});
        const uint32_t flags = KvWaypointEffectsFill(effects, gFx.waypoints.data(), count);
        gFx.wind = (flags & kvTRACKFXWIND) ? 1 : 0;
        gFx.snow = (flags & kvTRACKFXSNOW) ? 1 : 0;
        gFx.rain = (flags & kvTRACKFXRAIN) ? 1 : 0;
    }
    if (const BaDbTable* active = db ? BaDatabaseFindTable(db, "activefx") : nullptr) {
        const BaDbColumn* sea = BaDbTableFindColumn(active, "sea");
        int32_t n = 0;
        // Row 0 holds the number of heights and the rows after it the heights themselves, so n
        // must be below the row count: a table of 4 rows allows up to 3.
        if (sea && cellInt(BaDbTableGetRow(active, 0), sea, &n) && n >= 1 && n < BaDbTableGetRowCount(active)) {
            gFx.seaList.resize(size_t(n));
            bool ok = true;
            // One unreadable height drops the whole sea, so a sea that is on always has a full
            // list and seaList[0] exists below.
            for (int32_t i = 0; i < n && ok; ++i) ok = cellReal(BaDbTableGetRow(active, i + 1), sea, &gFx.seaList[i]);
            if (ok) gFx.sea = 1;
            else gFx.seaList.clear();
        }
    }
    gFx.waterfall = KvWaterfallsOpen(track) ? 1 : 0;
    if (gFx.snow) {
        setState(baRENDERSTATEFOGCOLOUR, intptr_t(0xFFF0F0FFu));
        BaPipelineEnableFog();
        // The sky takes the fog's colour, since 0xF0 is 240 and 0xFF is 255, so the distance fades
        // into it.
        track->sky = BaColour{240, 240, 255, 255};
        if (!KvWeatherOpen(track, 0)) gFx.snow = 0;
    }
    if (gFx.rain && !KvWeatherOpen(track, 1)) gFx.rain = 0;
    if (gFx.sea) {
        if (KvSeaOpen(track)) {
            KvSeaSetHeight(gFx.seaList[0]);
        } else {
            gFx.sea = 0;
        }
    }
    // Waterfalls are opened before the weather and sea but set up after them. If the second step
    // fails, the first has to be undone here.
    if (gFx.waterfall && !KvWaterfallsInit(track)) {
        KvWaterfallsClose();
        gFx.waterfall = 0;
    }
    if (gFx.wind) {
        char path[400];
        std::snprintf(path, sizeof path, "%swindalp2.wav", track->header.sFolder);
        SnSoundImageSetPath("");
        // The wind sound is optional: a track without it blows silently.
        const int report = ZrFileErrorReportGet();
        // The earlier setting is put back straight after the read, so only this file goes
        // unreported.
        ZrFileErrorReportSet(0);
        gFx.windSound = soundFromFile(path);
        ZrFileErrorReportSet(report);
        gFx.windFrame = gFx.windSound ? BaFrameCreate() : nullptr;
        gFx.windVoice = gFx.windFrame ? SnVoiceCreate(gFx.windFrame, gFx.windSound) : -1;
        // A failure at the sound, frame or voice ends up here as -1, and windClose frees whatever
        // was made before it.
        if (gFx.windVoice == -1) {
            windClose();
        } else {
            SnVoiceSetVolume(gFx.windVoice, windAt(0) - 3.0f + gdGCurrentGameData.fEffectsLevel);
            SnVoiceSetMinDistance(gFx.windVoice, 4.0f);
            SnVoiceSetMaxDistance(gFx.windVoice, 70.0f);
            SnVoicePlayLooped(gFx.windVoice);
        }
    }
    return 1;
}

void KvTrackEffectsClose(ZrTrackDesc*) {
    // The switches tell which effects to close, so they are cleared only afterwards. The ambient
    // sounds are left alone, as they have their own close.
    if (gFx.waterfall) KvWaterfallsClose();
    if (gFx.snow || gFx.rain) KvWeatherClose();
    if (gFx.sea) KvSeaClose();
    windClose();
    gFx.waterfall = gFx.snow = gFx.rain = gFx.sea = 0;
    gFx.waypoints.clear();
    gFx.waypoints.shrink_to_fit();
    gFx.seaList.clear();
    gFx.snowState = 0;
    gFx.counter = 0;
}

uint32_t KvAmbientEffectsHasSea() { return gFx.sea; }

// ---------------------------------------------------------------- ambient sounds

int KvAmbientEffectsOpen() {
    // Makes one entry per column of the ambientsounds table, in column order. Returns 0 only when
    // the track's file cannot be mounted or memory runs out; a missing table or sound file still
    // counts as success, with no sounds.
    freeAmbient();
    gFx.lastAmbient = _zrgGGlobals.nGameClock;
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    const BaDbTable* table = track && track->database ? BaDatabaseFindTable(track->database, "ambientsounds") : nullptr;
    if (!table) return 1;
    for (const BaDbColumn* c = BaDbTableGetFirstColumn(table); c; c = BaDbTableGetNextColumn(table, c)) {
        KvAmbientSound a{-1, nullptr, nullptr, 0, 0, 0.0f, 1};
        const char* name = BaDbColumnGetName(c);
        // A column named null gets an entry without a sound. It is still added, because the
        // position in the list matters: entry 0 has a part of its own.
        if (strcasecmp(name, "null") != 0) {
            a.sound = static_cast<SnSound*>(BaLibFindObject(&_zrgGGlobals.lEffects, name));
            if (!a.sound) {
                // The track's file is mounted only around the read of a sound the library lacks,
                // and unmounted before the result is looked at.
                if (!ZrDescCompoundFileMount(&track->header, 1, 1)) {
                    freeAmbient();
                    return 0;
                }
                char path[400];
                std::snprintf(path, sizeof path, "%s%s", track->header.sFolder, name);
                SnSoundImageSetPath("");
                const int report = ZrFileErrorReportGet();
                ZrFileErrorReportSet(0);
                a.sound = soundFromFile(path);
                ZrFileErrorReportSet(report);
                ZrDescCompoundFileUnmount(&track->header);
                if (!a.sound) {  // a missing file: no ambient sounds this race
                    freeAmbient();
                    return 1;
                }
                a.librarySound = 0;
            }
        }
        // Cells of three reals: {count} then {waypoint, volume, unused}.
        const int32_t rows = BaDbTableGetRowCount(table);
        // The cells are read as floats three at a time, so both the type and the width of the
        // column are checked before the cast.
        const float* head = BaDbColumnGetType(c) == 1 && BaDbColumnGetCount(c) >= 3 && rows > 0
                                ? static_cast<const float*>(BaDbRowGetValue(BaDbTableGetRow(table, 0), c))
                                : nullptr;
        // Rows 1 to n must exist, so a table of 4 rows accepts a count of 3 but treats 4 as none.
        // An entry without rows is passed over by the update.
        const int32_t n = head && std::isfinite(head[0]) && head[0] >= 1.0f && head[0] < float(rows)
                              ? int32_t(std::floor(head[0]))
                              : 0;
        if (n > 0) {
            a.rows = static_cast<KvAmbientRow*>(BaMemoryAllocateZeroed(size_t(n), sizeof(KvAmbientRow)));
            if (!a.rows) {
                // This entry is not yet in gFx.ambient, so freeAmbient would not reach its sound.
                if (a.sound && !a.librarySound) SnSoundDestroy(a.sound);
                freeAmbient();
                return 0;
            }
            // Dropped rows leave no gaps: the good ones are packed at the front, and rowCount may
            // end below n.
            int32_t kept = 0;
            for (int32_t i = 1; i <= n; ++i) {
                const float* cell = static_cast<const float*>(BaDbRowGetValue(BaDbTableGetRow(table, i), c));
                // A waypoint further out than any track reaches is dropped,
                // as cellInt drops such a number: the fades take differences
                // of them.
                if (!cell || !std::isfinite(cell[0]) || std::fabs(cell[0]) > 1.0e9f) continue;
                a.rows[kept++] = {int32_t(std::floor(cell[0])), cell[1], cell[2]};
            }
            a.rowCount = kept;
        }
        // From here freeAmbient is responsible for the entry's rows, instance and file sound.
        gFx.ambient.push_back(a);
    }
    return 1;
}

void KvAmbientEffectsClose() { freeAmbient(); }

void KvAmbientSetFrequency(float hertz) {
    // Nothing in _kvAmbientSoundsUpdate starts entry 0, so it may well have no instance yet.
    if (gFx.ambient.empty() || gFx.ambient[0].instance == -1) return;
    SnSoundInstanceSetProperty(gFx.ambient[0].instance, snPROPFREQUENCY, &hertz, nullptr);
}

// Finds the pair of rows around waypoint p and blends their volumes by distance. The row found is
// stored in the entry, so the next search begins where this one ended and usually stops at once.
float _kvAmbientSoundVolume(KvAmbientSound* a, int32_t p) {
    const int32_t n = a->rowCount;
    if (n < 1) return -100.0f;
    int32_t c = a->currentRow % n;
    // At most n steps. If no pair encloses p, as past the last row, the walk comes back round to
    // the row it began with.
    for (int32_t step = 0; step < n; ++step) {
        const int32_t next = (c + 1) % n;
        if (a->rows[c].waypoint <= p && p < a->rows[next].waypoint) break;
        c = next;
    }
    a->currentRow = c;
    const KvAmbientRow& r = a->rows[c];
    const KvAmbientRow& s = a->rows[(c + 1) % n];
    float volume = r.volume;
    const int32_t gap = s.waypoint - r.waypoint;
    // With -6 at waypoint 10 and -2 at waypoint 50, p at 20 is a quarter of the way and gives -5.
    // A single row is its own neighbour, so the gap is 0 and its volume stands.
    if (gap != 0) volume += float(p - r.waypoint) / float(gap) * (s.volume - r.volume);
    // The ceiling caps the table's volume before the effects level is added, so the player's
    // setting still shifts a capped sound.
    if (volume > a->ceiling) volume = a->ceiling;
    return volume + gdGCurrentGameData.fEffectsLevel;
}

void _kvAmbientSoundsUpdate(int32_t p) {
    // The first column never sounds: its instance is driven by the engine.
    for (size_t k = 1; k < gFx.ambient.size(); ++k) {
        KvAmbientSound& a = gFx.ambient[k];
        if (a.rowCount < 1) continue;
        float volume = _kvAmbientSoundVolume(&a, p);
        if (!a.sound) continue;
        if (a.instance != -1) {
            if (volume < kvAMBIENTSILENT) {
                // An inaudible sound gives up its instance, and a new one is made once the volume
                // is back at the threshold. If that creation fails, the instance stays -1 and the
                // next revision tries again.
                SnSoundInstanceSetProperty(a.instance, snPROPRELEASE, nullptr, nullptr);
                a.instance = -1;
            } else {
                SnSoundInstanceSetProperty(a.instance, snPROPVOLUME, &volume, nullptr);
            }
        } else if (volume >= kvAMBIENTSILENT) {
            a.instance = SnSoundInstanceCreate(a.sound, nullptr, nullptr);
            uint32_t looped = 1;
            if (a.instance != -1) SnSoundInstanceSetProperty(a.instance, snPROPPLAYLOOPED, &looped, nullptr);
        }
    }
}

// ---------------------------------------------------------------- per frame

void KvAmbientEffectsUpdate() {
    ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack;
    ZrObj* camera = _zrgGGlobals.opCamera1;
    BaVector eye{0.0f, 0.0f, 0.0f};
    if (camera && camera->frame) eye = BaFrameGetWorldMatrix(camera->frame)->pos;
    const ZrWaypoint* w = track && track->waypoints ? ZrWaypointListFindNearest(track->waypoints, &eye) : nullptr;
    // Without a waypoint, or with an id beyond the table, fx is null and snow and wind count as 0.
    const KvWaypointEffects* fx = w && w->id < gFx.waypoints.size() ? &gFx.waypoints[w->id] : nullptr;
    if (gFx.snow || gFx.rain) {
        const uint32_t snow = fx ? fx->snow : 0;
        if (snow != gFx.snowState) {
            gFx.counter = 0;
            gFx.snowState = snow;
        }
        KvWeather* weather = KvWeatherGetCurrent();
        if (gFx.rain) KvWeatherUpdate(weather, 0.05f);
        // Only states 1 to 3 move the snow on, whereas KvAmbientEffectsRender draws it in any
        // state but 0.
        if (gFx.snow && gFx.snowState >= 1 && gFx.snowState <= 3) KvWeatherUpdate(weather, 0.05f);
    }
    if (gFx.sea) KvSeaUpdate();
    if (gFx.wind && gFx.windVoice != -1) {
        SnVoiceSetVolume(gFx.windVoice, (fx ? fx->wind : 0.0f) - 3.0f + gdGCurrentGameData.fEffectsLevel);
        const uint32_t m = gFx.counter % 128;
        // A triangle wave that climbs from 0 to 64 and falls back over 128 frames. The wind sound
        // thus swings from 3.2 left of the eye along x to 3.2 right and back, passing the middle
        // at m = 32 and m = 96.
        const float t = float(m <= 64 ? m : 128 - m);
        BaMatrix* matrix = BaFrameGetMatrix(gFx.windFrame);
        matrix->pos = {eye.x + 0.1f * (t - 32.0f), eye.y + 2.0f, eye.z + 10.0f};
    }
    // The ambient sounds, revised at most ten times a second by the
    // player's last waypoint (none without a player bike).
    const uint32_t now = _zrgGGlobals.nGameClock;
    ZrObjBike* player = _zrgGGlobals.opPlayerBike;
    // The unsigned difference stays right when the clock wraps past its highest value.
    if (!gFx.ambient.empty() && now - gFx.lastAmbient > kvAMBIENTINTERVAL && player && player->waypoint) {
        gFx.lastAmbient = now;
        _kvAmbientSoundsUpdate(player->waypoint->id);
    }
    ++gFx.counter;
}

// ---------------------------------------------------------------- camera passes

void KvAmbientEffectsPreRender(BaCamera* camera) {
    BaPipelineSetCamera(camera);
    if (ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack)
        BaLensFlareUpdate(&track->flare, camera, _zrgGGlobals.fFrameTime);
}

void KvAmbientEffectsGlare(BaCamera*) {
    if (ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack) BaLensFlareGlareApply(&track->flare);
}

void KvAmbientEffectsRenderReset(BaCamera*) {
    KvShadowsQueueReset();
    KvObjSmokeQueueReset();
}

void KvAmbientEffectsRender(BaCamera* camera) {
    KvShadowsRender();
    KvWeather* weather = KvWeatherGetCurrent();
    // Snow shows only where the camera's waypoint asks for it. Rain has no such test, so once on
    // it falls round the whole track, whatever the single waypoints say.
    if (gFx.snow && gFx.snowState != 0 && weather) KvWeatherRender(weather, camera);
    if (gFx.rain && weather) KvWeatherRender(weather, camera);
    if (gFx.sea) KvSeaRender(camera);
    KvObjSmokeRender(camera);
    if (gFx.waterfall) KvWaterfallsRender(camera);
    KvRiderNamesRender();
    if (ZrTrackDesc* track = _zrgGGlobals.tdCurrentTrack) BaLensFlareRender(&track->flare, camera);
}

void KvAmbientEffectsPostRender(BaCamera*) {}

// ---------------------------------------------------------------- tests

const KvWaypointEffects* _kvWaypointEffectsGet(int32_t* count) {
    // The pointer is into the live list and holds only until the track effects are next opened or
    // closed.
    if (count) *count = int32_t(gFx.waypoints.size());
    return gFx.waypoints.empty() ? nullptr : gFx.waypoints.data();
}

KvAmbientSound* _kvAmbientSoundsGet(int32_t* count) {
    if (count) *count = int32_t(gFx.ambient.size());
    return gFx.ambient.empty() ? nullptr : gFx.ambient.data();
}

int32_t _kvTrackEffectsWindVoice() { return gFx.windVoice; }
uint32_t _kvTrackEffectsSnowState() { return gFx.snowState; }
