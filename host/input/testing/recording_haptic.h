// A haptic backend for tests: every joystick has force feedback, every call
// is written to a log, and the effects the device holds are kept by id.
// Install with HwHapticSetBackend(&RecordingHaptic::backend) before the
// devices are made; Reset() between tests.
#pragma once

#include <SDL.h>

#include <map>
#include <string>
#include <vector>

#include "host/input/input.h"

struct RecordingHaptic {
    static inline std::vector<std::string> log;
    static inline std::map<int, SDL_HapticEffect> effects;  // held by the device
    static inline int nextId = 0;
    static inline int opened = 0;       // haptics open now
    static inline bool hapticJoysticks = true;
    static inline int failNewEffects = 0;  // this many next creates fail
    static inline int gain = -1;

    static void Reset() {
        log.clear();
        effects.clear();
        nextId = 0;
        opened = 0;
        hapticJoysticks = true;
        failNewEffects = 0;
        gain = -1;
    }

    static int IsHaptic(_SDL_Joystick*) { return hapticJoysticks ? 1 : 0; }
    static void* Open(_SDL_Joystick* joystick) {
        ++opened;
        log.push_back("open");
        return joystick;
    }
    static void Close(void*) {
        --opened;
        log.push_back("close");
    }
    static int NewEffect(void*, SDL_HapticEffect* effect) {
        if (failNewEffects > 0) {
            --failNewEffects;
            log.push_back("new failed");
            return -1;
        }
        const int id = nextId++;
        effects[id] = *effect;
        log.push_back("new " + std::to_string(id));
        return id;
    }
    static int UpdateEffect(void*, int id, SDL_HapticEffect* effect) {
        if (!effects.count(id)) return -1;
        effects[id] = *effect;
        log.push_back("update " + std::to_string(id));
        return 0;
    }
    static int RunEffect(void*, int id, uint32_t iterations) {
        log.push_back("run " + std::to_string(id) + " x" + std::to_string(iterations));
        return effects.count(id) ? 0 : -1;
    }
    static int StopEffect(void*, int id) {
        log.push_back("stop " + std::to_string(id));
        return effects.count(id) ? 0 : -1;
    }
    static void DestroyEffect(void*, int id) {
        effects.erase(id);
        log.push_back("destroy " + std::to_string(id));
    }
    static int StopAll(void*) {
        log.push_back("stop all");
        return 0;
    }
    static int SetGain(void*, int value) {
        gain = value;
        log.push_back("gain " + std::to_string(value));
        return 0;
    }

    static constexpr HwHapticBackend backend{IsHaptic,     Open,     Close,         NewEffect, UpdateEffect,
                                             RunEffect,    StopEffect, DestroyEffect, StopAll,  SetGain};
};
