// Virtual voices: positional sounds on engine frames, ranked every update
// so that only the best ranked hold a real sound instance.
#include "platform/sound/stream.h"

#include "engine/frames/frames.h"
#include "engine/maths/maths.h"

#include <cstring>

namespace {

// Keeps a fixed table of positional voices and lends the few real sound instances to the best
// ranked of them. The setters store their value in the slot and pass it on at once if the voice
// holds an instance; playing is only requested. SnVoiceUpdate does the rest in three passes over
// the shared gVoices: it measures distances to the listener, ranks the voices, then starts, stops
// and positions instances. SnVoiceOpen must come first, and SnVoiceUpdate returns at once until a
// listener is set.
struct Voices {
    uint32_t open = 0;
    SnVoice slots[snMAXVOICES];
    BaFrame* listener = nullptr;
    int32_t budget = 6;
    int32_t nextId = 0;
};

Voices gVoices;

// An id of -1 marks the slot as free and an instance of -1 says that it holds no real sound. Zero
// would not do for the id, as the first voice created gets id 0.
void Reset(SnVoice* v) {
    std::memset(v, 0, sizeof *v);
    v->id = -1;
    v->instance = -1;
    v->frequency = 22050.0f;
    v->volume = -100.0f;
    v->distance = -1001.0f;
    v->minDistance = 1.0f;
    v->maxDistance = 1000.0f;
}

// The id -1 is refused up front because it would otherwise match the first free slot.
SnVoice* Find(int32_t id) {
    if (gVoices.open != snVOICEOPEN || id == -1) return nullptr;
    for (SnVoice& v : gVoices.slots) {
        if (v.id == id) return &v;
    }
    return nullptr;
}

// A voice can still carry the number of an instance that is gone, so comparing with -1 is not
// enough and the number is looked up.
bool Live(int32_t instance) { return instance != -1 && SnSoundInstanceGet(instance) != nullptr; }

// Without an instance nothing is sent. Volume, frequency and the two distances are not lost by
// that, as the slot keeps them and SnVoiceUpdate sends them when it starts the sound.
void Record(SnVoice* v, int32_t code, void* value) {
    if (v->instance != -1) SnSoundInstanceSetProperty(v->instance, code, value, nullptr);
}

float Distance(BaFrame* a, BaFrame* b) {
    const BaMatrix* ma = BaFrameGetMatrix(a);
    const BaMatrix* mb = BaFrameGetMatrix(b);
    const float dx = ma->pos.x - mb->pos.x, dy = ma->pos.y - mb->pos.y, dz = ma->pos.z - mb->pos.z;
    const float sum = dx * dx + dy * dy + dz * dz;
    return BaSqrt(&sum);
}

}  // namespace

void SnVoiceOpen() {
    // Opening twice keeps the voices and the budget; a new nGHardwareVoices counts only after
    // SnVoiceClose.
    if (gVoices.open == snVOICEOPEN) return;
    for (SnVoice& v : gVoices.slots) Reset(&v);
    gVoices.nextId = 0;
    gVoices.listener = nullptr;
    int32_t budget = nGHardwareVoices;
    if (budget < 6) budget = 6;
    if (budget > snMAXVOICES) budget = snMAXVOICES;
    gVoices.budget = budget;
    gVoices.open = snVOICEOPEN;
}

void SnVoiceClose() { gVoices.open = 0; }

int32_t SnVoiceCreate(BaFrame* frame, SnSound* sound) {
    if (gVoices.open != snVOICEOPEN || !frame || !sound) return -1;
    for (SnVoice& v : gVoices.slots) {
        // The first free slot is taken, and with no slot free the caller gets -1.
        if (v.id != -1) continue;
        Reset(&v);
        // Ids count up and do not follow the slot number, so the id of a destroyed voice does not
        // find the next voice in its slot.
        v.id = gVoices.nextId++;
        v.frame = frame;
        v.sound = sound;
        return v.id;
    }
    return -1;
}

void SnVoiceDestroy(int32_t id) {
    SnVoice* v = Find(id);
    if (!v) return;
    // The stop has to go out before Reset, which sets the instance to -1 and so leaves Record
    // nothing to send to.
    Record(v, snPROPSTOP, nullptr);
    Reset(v);
}

void SnVoicePlay(int32_t id) {
    if (SnVoice* v = Find(id)) {
        v->playRequested = 1;
        v->looped = 0;
    }
}

void SnVoicePlayLooped(int32_t id) {
    if (SnVoice* v = Find(id)) {
        v->playRequested = 1;
        v->looped = 1;
    }
}

void SnVoiceSetPriority(int32_t id, int32_t priority) {
    if (SnVoice* v = Find(id)) v->priority = priority;
}

void SnVoiceSetVolume(int32_t id, float decibels) {
    if (SnVoice* v = Find(id)) {
        v->volume = decibels;
        Record(v, snPROPVOLUME, &v->volume);
    }
}

void SnVoiceSetFrequency(int32_t id, float hertz) {
    if (SnVoice* v = Find(id)) {
        v->frequency = hertz;
        Record(v, snPROPFREQUENCY, &v->frequency);
    }
}

void SnVoiceSetMinDistance(int32_t id, float distance) {
    if (SnVoice* v = Find(id)) {
        v->minDistance = distance;
        Record(v, snPROPMINDISTANCE, &v->minDistance);
    }
}

void SnVoiceSetMaxDistance(int32_t id, float distance) {
    if (SnVoice* v = Find(id)) {
        v->maxDistance = distance;
        Record(v, snPROPMAXDISTANCE, &v->maxDistance);
    }
}

void SnVoiceSetPosition(int32_t id, const float* position) {
    SnVoice* v = Find(id);
    if (!v || !position) return;
    float still[3] = {0.0f, 0.0f, 0.0f};
    Record(v, snPROPVELOCITY, still);
    std::memcpy(v->position, position, sizeof v->position);
    Record(v, snPROPPOSITION, v->position);
    // Tells the next update of a playing voice to leave this position alone instead of working one
    // out from the frame.
    v->positionSet = 1;
}

void SnVoiceSetUserValue(int32_t id, uint32_t value) {
    if (SnVoice* v = Find(id)) Record(v, snPROPUSERVALUE, &value);
}

int32_t SnVoiceIsPlaying(int32_t id) {
    SnVoice* v = Find(id);
    return v && Live(v->instance) ? 1 : 0;
}

void SnVoiceSetListener(BaFrame* frame) {
    if (gVoices.open == snVOICEOPEN) gVoices.listener = frame;
}

void SnVoiceSetListenerVelocity(const float*) {}

void SnVoiceUpdate() {
    if (gVoices.open != snVOICEOPEN || !gVoices.listener) return;
    BaFrame* listener = gVoices.listener;

    // Measure.
    bool candidate[snMAXVOICES] = {};
    int32_t candidates = 0;
    for (int32_t i = 0; i < snMAXVOICES; ++i) {
        SnVoice& v = gVoices.slots[i];
        if (v.id == -1) continue;
        // A looped voice asks again at every update, which brings it back by itself once it ranks
        // within the budget.
        if (v.looped) v.playRequested = 1;
        v.distance = Distance(listener, v.frame);
        // Place 0 means not ranked yet; the ranking below depends on it to skip voices that
        // already have a place.
        v.place = 0;
        candidate[i] = true;
        ++candidates;
    }

    // Rank: priority 1 first, then 0, nearest first.
    int32_t place = 0;
    // Each round gives the next place to the nearest voice still without one, and places run on
    // from priority 1 to priority 0. Two voices of priority 1 take places 1 and 2, and the nearest
    // of priority 0 gets 3.
    for (int32_t priority = 1; priority >= 0; --priority) {
        for (int32_t round = 0; round < candidates; ++round) {
            int32_t best = -1;
            for (int32_t i = 0; i < snMAXVOICES; ++i) {
                const SnVoice& v = gVoices.slots[i];
                // The distance test is written negated so that a distance that is not a number is
                // left out as well.
                if (!candidate[i] || v.priority != priority || v.place != 0 || !(v.distance < snVOICEFAR)) continue;
                // The strict comparison leaves the lower slot ahead when two distances are equal.
                if (best == -1 || v.distance < gVoices.slots[best].distance) best = i;
            }
            if (best == -1) break;
            gVoices.slots[best].place = ++place;
        }
    }

    // Act.
    int32_t budget = gVoices.budget;
    BaMatrix inverse;
    bool haveInverse = false;
    for (SnVoice& v : gVoices.slots) {
        if (v.id == -1) continue;
        bool sounds;
        if (!bGPropertySetSupported && v.distance > 1.15f * v.maxDistance) {
            sounds = false;
            // A voice out of its range hands its real voice on, so the local budget grows by one.
            // With a maxDistance of 100 the limit is about 115: a voice at 120 in place 1 stays
            // silent and places up to 7 may sound instead of 6.
            if (v.place != 0 && v.place <= budget) ++budget;
        } else {
            sounds = v.place <= budget;
        }
        if (!sounds) {
            if (v.playing) {
                Record(&v, snPROPSTOP, nullptr);
                v.instance = -1;
                v.playing = 0;
            }
            v.playRequested = 0;
        } else if (v.looped && !v.playing) {
            v.playRequested = 1;
        }
        if (v.playRequested) {
            v.playRequested = 0;
            if (!Live(v.instance)) v.instance = -1;
            if (v.instance == -1) v.instance = SnSoundInstanceCreate(v.sound, nullptr, nullptr);
            if (!v.playing && v.instance != -1) {
                Record(&v, v.looped ? snPROPPLAYLOOPED : snPROPPLAY, nullptr);
                // The instance exists by now, so these setters send it the values that were stored
                // while the voice had none.
                SnVoiceSetVolume(v.id, v.volume);
                SnVoiceSetFrequency(v.id, v.frequency);
                SnVoiceSetMinDistance(v.id, v.minDistance);
                SnVoiceSetMaxDistance(v.id, v.maxDistance);
                v.playing = 1;
            }
        }
        // This ends one-shot voices that have finished, were not played before this update or did
        // not get within the budget. Their ids are no longer found afterwards.
        if (!v.looped && !Live(v.instance)) {
            SnVoiceDestroy(v.id);
            continue;
        }
        if (v.playing && Live(v.instance)) {
            if (v.positionSet) {
                v.positionSet = 0;
            } else {
                // The listener's inverse is worked out at most once an update, and not at all when
                // no voice needs it.
                if (!haveInverse) {
                    BaMatrixInvert(&inverse, BaFrameGetMatrix(listener));
                    haveInverse = true;
                }
                BaVector p = BaFrameGetWorldMatrix(v.frame)->pos;
                BaMatrixTransformPoint(&p, &inverse);
                // The x axis changes sign here: a voice at -2 on the listener's own x axis is sent
                // as +2.
                v.position[0] = -p.x;
                v.position[1] = p.y;
                v.position[2] = p.z;
                Record(&v, snPROPPOSITION, v.position);
            }
        }
    }
}

const SnVoice* _snVoiceGet(int32_t id) { return Find(id); }
int32_t _snVoiceBudget() { return gVoices.budget; }
