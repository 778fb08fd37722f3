// Joysticks, force-feedback effects and the relative mouse over SDL2.
#include "host/input/input.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/window/window.h"

// Owned by whoever created it and freed by HwForceEffectRelease; the device only lists it. The
// description and gain kept here are the lasting copy, from which the backend's effect can be
// rebuilt after a reset or a reconnection.
struct HwForceEffect {
    HwInputDevice* device;  // null once the device is released
    HwForceEffectDesc desc;
    // From 0 to hwFORCEMAX. It is multiplied into the level at conversion and is not sent as the
    // backend's own gain.
    int32_t gain;
    int id;  // the backend's id, -1 while the device does not hold it
};

// A keyboard device has no joystick and no haptic handle, so joystick reads and force-feedback
// requests are refused. Each device also holds one HwInputOpen of its own, given back when it is
// released.
struct HwInputDevice {
    bool keyboard;
    SDL_Joystick* joystick;
    // Recorded at creation to recognise the joystick when it is plugged in again.
    SDL_JoystickGUID guid;
    // Cleared when a read finds the joystick gone, so the caller has to acquire again.
    bool acquired;
    // An axis stays at its default in a reading until it has been given a range.
    bool ranged[hwJOYSTICKAXES];
    int32_t minimum[hwJOYSTICKAXES];
    int32_t maximum[hwJOYSTICKAXES];
    // A copy taken at creation, so the handle is closed by the same backend that opened it even
    // after HwHapticSetBackend.
    HwHapticBackend backend;
    // Null means no force feedback. No effect has an id while this is null, because CloseHaptic
    // clears both together.
    void* haptic;
    // Not owned. Releasing an effect takes it off this list, and releasing the device clears the
    // effects' pointers back to it.
    std::vector<HwForceEffect*> effects;
};

// held is only true while asked is. The gap between the two lets a read report the loss of focus
// once and resume by itself when the focus returns.
struct HwMouse {
    // Only compared with the focused window here, never dereferenced.
    HwWindow* window;
    bool asked;  // acquired by the caller
    bool held;   // acquired and the window had the focus at the last look
};

namespace {

// Counts the caller's opens and one for each living device, so a device keeps the joysticks
// running after the caller's own close.
int gOpenCount = 0;
int gHapticCount = 0;  // the opens that also started SDL's haptics
bool gVirtualOnly = false;
// Every living device. A pointer that is not listed here must not be followed.
std::vector<HwInputDevice*> gDevices;

// ---------------------------------------------------------------- SDL's haptics

int SdlIsHaptic(SDL_Joystick* joystick) {
    // The haptic subsystem may have failed to start while the joysticks work, so it is checked
    // before asking about the joystick.
    return SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(joystick) == SDL_TRUE ? 1 : 0;
}
void* SdlOpen(SDL_Joystick* joystick) {
    return SDL_HapticOpenFromJoystick(joystick);
}
void SdlClose(void* haptic) {
    SDL_HapticClose(static_cast<SDL_Haptic*>(haptic));
}
int SdlNewEffect(void* haptic, SDL_HapticEffect* effect) {
    return SDL_HapticNewEffect(static_cast<SDL_Haptic*>(haptic), effect);
}
int SdlUpdateEffect(void* haptic, int id, SDL_HapticEffect* effect) {
    return SDL_HapticUpdateEffect(static_cast<SDL_Haptic*>(haptic), id, effect);
}
int SdlRunEffect(void* haptic, int id, uint32_t iterations) {
    return SDL_HapticRunEffect(static_cast<SDL_Haptic*>(haptic), id, iterations);
}
int SdlStopEffect(void* haptic, int id) {
    return SDL_HapticStopEffect(static_cast<SDL_Haptic*>(haptic), id);
}
void SdlDestroyEffect(void* haptic, int id) {
    SDL_HapticDestroyEffect(static_cast<SDL_Haptic*>(haptic), id);
}
int SdlStopAll(void* haptic) {
    return SDL_HapticStopAll(static_cast<SDL_Haptic*>(haptic));
}
int SdlSetGain(void* haptic, int gain) {
    SDL_Haptic* h = static_cast<SDL_Haptic*>(haptic);
    // Without a gain setting there is nothing to change, and that counts as success.
    if (!(SDL_HapticQuery(h) & SDL_HAPTIC_GAIN)) return 0;  // always at full strength
    return SDL_HapticSetGain(h, gain);
}

// The functions are matched to the struct's members by position, so their order must follow its
// declaration.
constexpr HwHapticBackend kSdlBackend{SdlIsHaptic,     SdlOpen,       SdlClose,         SdlNewEffect,
                                      SdlUpdateEffect, SdlRunEffect,  SdlStopEffect,    SdlDestroyEffect,
                                      SdlStopAll,      SdlSetGain};
// Taken over by devices at creation; changing it leaves existing ones alone.
HwHapticBackend gBackend = kSdlBackend;

// ---------------------------------------------------------------- helpers

bool Listed(int index) {
    return !gVirtualOnly || SDL_JoystickIsVirtual(index) == SDL_TRUE;
}

bool Attached(const HwInputDevice* device) {
    return device->joystick && SDL_JoystickGetAttached(device->joystick) == SDL_TRUE;
}

bool GuidEqual(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b) {
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

// 1 when one of our devices reads the joystick of that instance.
bool Held(SDL_JoystickID instance) {
    // A joystick plugged in again gets a new instance id from SDL, so the stale handle of a device
    // being reconnected does not match its own joystick here.
    for (const HwInputDevice* device : gDevices)
        if (device->joystick && SDL_JoystickInstanceID(device->joystick) == instance) return true;
    return false;
}

// The handle stays null when the backend lacks a function, denies the joystick or fails to open
// it; the device then works without force feedback.
void OpenHaptic(HwInputDevice* device) {
    device->haptic = nullptr;
    if (device->backend.isHaptic && device->backend.open && device->backend.isHaptic(device->joystick))
        device->haptic = device->backend.open(device->joystick);
}

// The effects go before the handle, since their ids mean nothing without it. The effect objects
// survive with id -1, so their next start downloads them to whatever handle is open then.
void CloseHaptic(HwInputDevice* device) {
    for (HwForceEffect* effect : device->effects) {
        if (effect->id >= 0 && device->haptic && device->backend.destroyEffect)
            device->backend.destroyEffect(device->haptic, effect->id);
        effect->id = -1;
    }
    if (device->haptic && device->backend.close) device->backend.close(device->haptic);
    device->haptic = nullptr;
}

// A joystick that went away: the same one plugged in again, when it is.
bool Reconnect(HwInputDevice* device) {
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        // The GUID tells the model rather than the single unit, so two equal joysticks can both
        // match.
        if (!Listed(index) || !GuidEqual(SDL_JoystickGetDeviceGUID(index), device->guid)) continue;
        // Keeps one of two equal joysticks from being taken over by the other's device.
        if (Held(SDL_JoystickGetDeviceInstanceID(index))) continue;
        // The new joystick is opened before the old one is closed, so a failure here leaves the
        // device as it was.
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        if (!joystick) continue;
        // The haptic handle was opened from the old joystick and is closed before it.
        CloseHaptic(device);
        SDL_JoystickClose(device->joystick);
        device->joystick = joystick;
        OpenHaptic(device);
        return true;
    }
    return false;
}

// Applies the gain, then converts to the target scale, cutting fractions towards zero each time:
// level -4000 with gain 5000 gives -2000, and with full 32767 that gives -6553. The products are
// made in 64 bits. With level and gain inside hwFORCEMAX the result stays within full, so callers
// may narrow it to 16 bits.
int32_t Scale(int32_t level, int32_t gain, int32_t full) {
    return static_cast<int32_t>(int64_t(level) * gain / hwFORCEMAX * full / hwFORCEMAX);
}

// Cuts instead of wrapping: 70000 becomes 65535, where a bare cast would give 4464.
uint16_t Ms16(uint32_t ms) {
    return static_cast<uint16_t>(std::min<uint32_t>(ms, 0xFFFF));
}

// Checks just what has no sensible fallback, the kind and a periodic effect's wave. Levels,
// directions and periods out of range pass, because HwForceEffectToSdl clamps them.
bool DescValid(const HwForceEffectDesc* desc) {
    return desc && desc->kind >= hwFORCECONSTANT && desc->kind <= hwFORCEDAMPER &&
           (desc->kind != hwFORCEPERIODIC || (desc->wave >= hwFORCESINE && desc->wave <= hwFORCESAWTOOTHDOWN));
}

// Gives the backend a new effect and keeps its id. Callers come here only with id -1, since a
// second download would lose the id of the first, and a failure leaves it at -1 so that a later
// start can try again.
HwInputResult Download(HwForceEffect* effect) {
    HwInputDevice* device = effect->device;
    if (!device->haptic || !device->backend.newEffect) return hwINPUT_INCOMPLETEEFFECT;
    SDL_HapticEffect sdl;
    HwForceEffectToSdl(&effect->desc, effect->gain, &sdl);
    const int id = device->backend.newEffect(device->haptic, &sdl);
    if (id < 0) return hwINPUT_INCOMPLETEEFFECT;
    effect->id = id;
    return hwINPUT_OK;
}

// The changed description to the device, when the device holds the effect
// (else it goes at the next start).
HwInputResult Update(HwForceEffect* effect) {
    HwInputDevice* device = effect->device;
    // Not an error: the stored description is already changed and goes along with the next
    // download.
    if (effect->id < 0 || !device->haptic || !device->backend.updateEffect) return hwINPUT_OK;
    SDL_HapticEffect sdl;
    HwForceEffectToSdl(&effect->desc, effect->gain, &sdl);
    return device->backend.updateEffect(device->haptic, effect->id, &sdl) < 0 ? hwINPUT_FAILED : hwINPUT_OK;
}

// Separates an effect whose device was released, which stays invalid for good, from one whose
// joystick is unplugged and may come back through HwInputDeviceAcquire.
HwInputResult EffectUsable(const HwForceEffect* effect) {
    if (!effect || !effect->device) return hwINPUT_INVALIDPARAM;
    if (!Attached(effect->device)) return hwINPUT_LOST;
    return hwINPUT_OK;
}

// ---------------------------------------------------------------- mouse

void SdlMotion(int32_t* dx, int32_t* dy, uint32_t* buttons) {
    int x = 0, y = 0;
    *buttons = SDL_GetRelativeMouseState(&x, &y);
    *dx = x;
    *dy = y;
}

HwMouseSource gMouseSource{SdlMotion};

// Reading relative motion also clears it in SDL, so reading and dropping the result makes the next
// read start from here.
void DrainMotion() {
    int32_t dx, dy;
    uint32_t buttons;
    gMouseSource.motion(&dx, &dy, &buttons);
}

// Without a window the answer is no, even when HwGetFocus() gives null as well.
bool Focused(const HwMouse* mouse) {
    return mouse->window && HwGetFocus() == mouse->window;
}

}  // namespace

// ---------------------------------------------------------------- lifetime

int HwInputOpen() {
    // Joysticks are read in the background too, as force feedback needs.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL counts the starts of a subsystem, so each success here needs its own quit in
    // HwInputClose.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
    ++gOpenCount;
    // Without haptics the joysticks still work, without force feedback.
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) ++gHapticCount;
    return 1;
}

void HwInputClose() {
    if (gOpenCount == 0) return;
    // Opens that got haptics are not told apart from those that did not, so the closes without
    // haptics come first. With 3 opens and 2 haptic starts, the first close quits only the
    // joysticks, and the next two quit both. The haptic count therefore never exceeds the open
    // count.
    if (gHapticCount == gOpenCount) {
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        --gHapticCount;
    }
    --gOpenCount;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// Governs which joysticks are listed, created and reconnected; devices already open keep working.
void HwInputSetVirtualOnly(int on) {
    gVirtualOnly = on != 0;
}

// ---------------------------------------------------------------- devices

void HwJoystickEnumerate(int (*visit)(int32_t position, void* context), void* context) {
    if (!visit || gOpenCount == 0) return;
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        // The position handed out is SDL's own index, so skipped joysticks leave gaps. It suits
        // HwJoystickDeviceCreate until joysticks are plugged in or removed, which can shift the
        // indexes.
        if (!Listed(index)) continue;
        if (!visit(index, context)) return;
    }
}

HwInputDevice* HwKeyboardDeviceCreate() {
    if (!HwInputOpen()) return nullptr;
    HwInputDevice* device = new HwInputDevice{};
    device->keyboard = true;
    device->backend = gBackend;
    gDevices.push_back(device);
    return device;
}

HwInputDevice* HwJoystickDeviceCreate(int32_t position) {
    // The open count comes first so that SDL is not asked about joysticks before it is started.
    if (gOpenCount == 0 || position < 0 || position >= SDL_NumJoysticks() || !Listed(position)) return nullptr;
    // The device's own open, undone below when the joystick cannot be opened.
    if (!HwInputOpen()) return nullptr;
    SDL_Joystick* joystick = SDL_JoystickOpen(position);
    if (!joystick) {
        HwInputClose();
        return nullptr;
    }
    HwInputDevice* device = new HwInputDevice{};
    device->joystick = joystick;
    device->guid = SDL_JoystickGetGUID(joystick);
    device->backend = gBackend;
    OpenHaptic(device);
    gDevices.push_back(device);
    return device;
}

// The order matters: effects and haptic handle first, then the joystick, and the subsystem last,
// because this close may be the one that shuts SDL's joysticks down.
void HwInputDeviceRelease(HwInputDevice* device) {
    if (!device) return;
    CloseHaptic(device);
    // The effects belong to their callers and live on. With no device they refuse requests, and
    // releasing them no longer touches this list.
    for (HwForceEffect* effect : device->effects) effect->device = nullptr;
    device->effects.clear();
    if (device->joystick) SDL_JoystickClose(device->joystick);
    // HwForceEffectCreate relies on this to turn away a pointer to a released device.
    gDevices.erase(std::remove(gDevices.begin(), gDevices.end(), device), gDevices.end());
    delete device;
    HwInputClose();
}

// The range must not be empty and the axis must exist on the joystick; a refusal leaves the
// earlier range in place.
int HwInputDeviceSetAxisRange(HwInputDevice* device, int32_t axis, int32_t minimum, int32_t maximum) {
    if (!device || !device->joystick || axis < 0 || axis >= hwJOYSTICKAXES || minimum >= maximum) return 0;
    if (axis >= SDL_JoystickNumAxes(device->joystick)) return 0;
    device->ranged[axis] = true;
    device->minimum[axis] = minimum;
    device->maximum[axis] = maximum;
    return 1;
}

HwInputResult HwInputDeviceAcquire(HwInputDevice* device) {
    if (!device) return hwINPUT_INVALIDPARAM;
    // A keyboard passes straight through. A missing joystick is looked for again here, so
    // acquiring is also how a device recovers after being lost.
    if (device->joystick && !Attached(device) && !Reconnect(device)) {
        device->acquired = false;
        return hwINPUT_LOST;
    }
    device->acquired = true;
    return hwINPUT_OK;
}

void HwInputDeviceUnacquire(HwInputDevice* device) {
    if (device) device->acquired = false;
}

HwInputResult HwInputDeviceRead(HwInputDevice* device, HwJoystickReading* reading) {
    if (!device || !reading || !device->joystick) return hwINPUT_INVALIDPARAM;
    // Brings the axes, buttons and attachment up to date before they are looked at.
    SDL_JoystickUpdate();
    // Checked before acquired, so an unplugged joystick goes on answering lost rather than not
    // acquired.
    if (!Attached(device)) {
        device->acquired = false;
        return hwINPUT_LOST;
    }
    if (!device->acquired) return hwINPUT_NOTACQUIRED;
    *reading = HwJoystickReading{};
    SDL_Joystick* joystick = device->joystick;
    const int axes = SDL_JoystickNumAxes(joystick);
    for (int axis = 0; axis < hwJOYSTICKAXES && axis < axes; ++axis) {
        if (!device->ranged[axis]) continue;
        // SDL's axis reaches -32768 on one side only. Cutting that value leaves 65534 even steps
        // with 0 in the middle: for a range of -1000 to 1000, 0 gives -1000 + 32767 * 2000 / 65534
        // = 0, and 32767 gives 1000.
        const int64_t value = std::clamp<int64_t>(SDL_JoystickGetAxis(joystick, axis), -32767, 32767);
        // Taken in 64 bits, as the span between two 32-bit limits may not fit in 32.
        const int64_t span = int64_t(device->maximum[axis]) - device->minimum[axis];
        reading->axes[axis] = static_cast<int32_t>(device->minimum[axis] + (value + 32767) * span / 65534);
    }
    // The axes after the first hwJOYSTICKAXES serve as sliders. They ignore the set ranges and are
    // shifted from -32768..32767 to 0..65535.
    for (int slider = 0; slider < hwJOYSTICKSLIDERS && hwJOYSTICKAXES + slider < axes; ++slider)
        reading->sliders[slider] = SDL_JoystickGetAxis(joystick, hwJOYSTICKAXES + slider) + 32768;
    const int buttons = SDL_JoystickNumButtons(joystick);
    // A pressed button reads 0x80 and a released one 0.
    for (int button = 0; button < hwJOYSTICKBUTTONS && button < buttons; ++button)
        reading->buttons[button] = SDL_JoystickGetButton(joystick, button) ? 0x80 : 0;
    return hwINPUT_OK;
}

// ---------------------------------------------------------------- force feedback

int HwInputDeviceHasForceFeedback(HwInputDevice* device) {
    // Stays 1 while the joystick is unplugged, because the handle is kept until a reconnection or
    // the release.
    return device && device->haptic ? 1 : 0;
}

// Derived from the open handle and the attachment, not asked of the hardware, so commands do not
// change it.
uint32_t HwInputDeviceForceState(HwInputDevice* device) {
    if (!device || !device->haptic || !Attached(device)) return 0;
    return hwFORCESTATEPOWERON | hwFORCESTATEACTUATORSON;
}

HwInputResult HwInputDeviceSendCommand(HwInputDevice* device, uint32_t command) {
    if (!device) return hwINPUT_INVALIDPARAM;
    if (!device->haptic) return hwINPUT_UNSUPPORTED;
    if (!Attached(device)) return hwINPUT_LOST;
    switch (command) {
        // Empties the device but keeps the effect objects with their descriptions and gains; each
        // is downloaded again at its next start.
        case hwFORCERESET:
            for (HwForceEffect* effect : device->effects) {
                if (effect->id >= 0 && device->backend.destroyEffect)
                    device->backend.destroyEffect(device->haptic, effect->id);
                effect->id = -1;
            }
            return hwINPUT_OK;
        // The backend's gain is a percentage for the whole device, apart from each effect's own
        // gain, which is already in its level.
        case hwFORCEACTUATORSON:
            // A device without a gain setting runs at full strength anyway.
            if (device->backend.setGain) device->backend.setGain(device->haptic, 100);
            return hwINPUT_OK;
        // The effects keep their ids and can be started again without a download.
        case hwFORCESTOPALL:
            if (!device->backend.stopAll) return hwINPUT_UNSUPPORTED;
            return device->backend.stopAll(device->haptic) < 0 ? hwINPUT_FAILED : hwINPUT_OK;
        default:
            return hwINPUT_UNSUPPORTED;
    }
}

// Turns a description into SDL's units and clamps whatever is out of range. A null description or
// an unknown kind leaves the result all zeros.
void HwForceEffectToSdl(const HwForceEffectDesc* desc, int32_t gain, SDL_HapticEffect* out) {
    std::memset(out, 0, sizeof *out);
    if (!desc) return;
    gain = std::clamp(gain, 0, hwFORCEMAX);
    // The third component stays 0; only x and y are described.
    SDL_HapticDirection direction{};
    direction.type = SDL_HAPTIC_CARTESIAN;
    direction.dir[0] = std::clamp(desc->directionX, -hwFORCEMAX, hwFORCEMAX);
    direction.dir[1] = std::clamp(desc->directionY, -hwFORCEMAX, hwFORCEMAX);
    // Endless is a special value on both sides and must be translated, not copied as a number of
    // milliseconds.
    const uint32_t length = desc->duration == hwFORCEENDLESS ? SDL_HAPTIC_INFINITY : desc->duration;
    switch (desc->kind) {
        case hwFORCECONSTANT: {
            SDL_HapticConstant& c = out->constant;
            c.type = SDL_HAPTIC_CONSTANT;
            c.direction = direction;
            c.length = length;
            // A constant force keeps its sign, whereas a periodic or damper level below 0 becomes
            // 0.
            c.level = static_cast<int16_t>(Scale(std::clamp(desc->level, -hwFORCEMAX, hwFORCEMAX), gain, 32767));
            c.attack_length = Ms16(desc->attack);
            c.fade_length = Ms16(desc->fade);
            break;
        }
        case hwFORCEPERIODIC: {
            SDL_HapticPeriodic& p = out->periodic;
            switch (desc->wave) {
                case hwFORCETRIANGLE: p.type = SDL_HAPTIC_TRIANGLE; break;
                case hwFORCESAWTOOTHUP: p.type = SDL_HAPTIC_SAWTOOTHUP; break;
                case hwFORCESAWTOOTHDOWN: p.type = SDL_HAPTIC_SAWTOOTHDOWN; break;
                default: p.type = SDL_HAPTIC_SINE; break;
            }
            p.direction = direction;
            p.length = length;
            // From microseconds to SDL's 16-bit milliseconds: 30000 gives 30, while 999 divides to
            // 0 and is raised to 1.
            p.period = static_cast<uint16_t>(std::clamp<uint32_t>(desc->period / 1000, 1, 0xFFFF));
            p.magnitude = static_cast<int16_t>(Scale(std::clamp(desc->level, 0, hwFORCEMAX), gain, 32767));
            p.attack_length = Ms16(desc->attack);
            p.fade_length = Ms16(desc->fade);
            break;
        }
        // SDL's condition effects have no envelope, so attack and fade are dropped. The level
        // becomes the coefficient for both directions of movement on all three axes, with
        // saturation at its highest.
        case hwFORCEDAMPER: {
            SDL_HapticCondition& d = out->condition;
            d.type = SDL_HAPTIC_DAMPER;
            d.direction = direction;
            d.length = length;
            const int16_t coefficient =
                static_cast<int16_t>(Scale(std::clamp(desc->level, 0, hwFORCEMAX), gain, 32767));
            for (int axis = 0; axis < 3; ++axis) {
                d.right_sat[axis] = d.left_sat[axis] = 0xFFFF;
                d.right_coeff[axis] = d.left_coeff[axis] = coefficient;
            }
            break;
        }
        default:
            break;
    }
}

// Returns null unless the device accepts the effect at once. The caller owns the result and gives
// it to HwForceEffectRelease.
HwForceEffect* HwForceEffectCreate(HwInputDevice* device, const HwForceEffectDesc* desc) {
    // A project may outlive its device: only devices that still exist are used.
    if (!device || std::find(gDevices.begin(), gDevices.end(), device) == gDevices.end()) return nullptr;
    if (!device->haptic || !DescValid(desc) || !Attached(device)) return nullptr;
    HwForceEffect* effect = new HwForceEffect{device, *desc, hwFORCEMAX, -1};
    if (Download(effect) != hwINPUT_OK) {
        delete effect;
        return nullptr;
    }
    // Listed only after the download succeeded, so the early delete above leaves no stale pointer
    // behind.
    device->effects.push_back(effect);
    return effect;
}

// Works before or after the device's release. While the device lives, the effect must leave its
// list, or closing the haptic handle would later reach freed memory.
void HwForceEffectRelease(HwForceEffect* effect) {
    if (!effect) return;
    if (HwInputDevice* device = effect->device) {
        if (effect->id >= 0 && device->haptic && device->backend.destroyEffect)
            device->backend.destroyEffect(device->haptic, effect->id);
        device->effects.erase(std::remove(device->effects.begin(), device->effects.end(), effect),
                              device->effects.end());
    }
    delete effect;
}

int32_t HwForceEffectKind(const HwForceEffect* effect) {
    return effect ? effect->desc.kind : 0;
}

HwInputResult HwForceEffectStart(HwForceEffect* effect, uint32_t iterations) {
    if (HwInputResult r = EffectUsable(effect); r != hwINPUT_OK) return r;
    // The device does not hold it after a reset or a reconnection, so it is given again with its
    // present description and gain.
    if (effect->id < 0) {
        if (HwInputResult r = Download(effect); r != hwINPUT_OK) return r;
    }
    HwInputDevice* device = effect->device;
    if (!device->backend.runEffect) return hwINPUT_UNSUPPORTED;
    // An id of 0 or more implies an open handle, so the handle needs no check of its own.
    return device->backend.runEffect(device->haptic, effect->id, iterations) < 0 ? hwINPUT_FAILED : hwINPUT_OK;
}

HwInputResult HwForceEffectStop(HwForceEffect* effect) {
    if (HwInputResult r = EffectUsable(effect); r != hwINPUT_OK) return r;
    HwInputDevice* device = effect->device;
    if (effect->id < 0 || !device->backend.stopEffect) return hwINPUT_OK;  // not playing
    return device->backend.stopEffect(device->haptic, effect->id) < 0 ? hwINPUT_FAILED : hwINPUT_OK;
}

// Direction and gain are stored before the device hears of them, so they stay changed even when
// the update fails.
HwInputResult HwForceEffectSetDirection(HwForceEffect* effect, int32_t x, int32_t y, int32_t gain) {
    if (HwInputResult r = EffectUsable(effect); r != hwINPUT_OK) return r;
    effect->desc.directionX = std::clamp(x, -hwFORCEMAX, hwFORCEMAX);
    effect->desc.directionY = std::clamp(y, -hwFORCEMAX, hwFORCEMAX);
    effect->gain = std::clamp(gain, 0, hwFORCEMAX);
    return Update(effect);
}

// Answers from the stored description, so it works while the joystick is unplugged but not after
// the device is released.
HwInputResult HwForceEffectGetPeriod(const HwForceEffect* effect, uint32_t* period) {
    if (!effect || !effect->device || !period) return hwINPUT_INVALIDPARAM;
    if (effect->desc.kind != hwFORCEPERIODIC) return hwINPUT_UNSUPPORTED;
    *period = effect->desc.period;
    return hwINPUT_OK;
}

HwInputResult HwForceEffectSetPeriod(HwForceEffect* effect, uint32_t period) {
    if (HwInputResult r = EffectUsable(effect); r != hwINPUT_OK) return r;
    if (effect->desc.kind != hwFORCEPERIODIC) return hwINPUT_UNSUPPORTED;
    // Stored as given and clamped only at conversion: after setting 999, HwForceEffectGetPeriod
    // returns 999 while the device gets 1 millisecond.
    effect->desc.period = period;
    return Update(effect);
}

// The pointer leads into the effect itself: later changes show through it, and it ends with the
// effect.
const HwForceEffectDesc* HwForceEffectGetDesc(const HwForceEffect* effect) {
    return effect ? &effect->desc : nullptr;
}

int32_t HwForceEffectGetGain(const HwForceEffect* effect) {
    return effect ? effect->gain : 0;
}

// Null brings back SDL's own backend. Set this before creating the devices that should use it.
void HwHapticSetBackend(const HwHapticBackend* backend) {
    gBackend = backend ? *backend : kSdlBackend;
}

// ---------------------------------------------------------------- mouse

HwMouse* HwMouseCreate() {
    return new HwMouse{};
}

void HwMouseRelease(HwMouse* mouse) {
    delete mouse;
}

int HwMouseSetWindow(HwMouse* mouse, HwWindow* window) {
    if (!mouse || !window) return 0;
    mouse->window = window;
    return 1;
}

// The request stands even when the window lacks the focus and the answer is a refusal; HwMouseRead
// takes hold once the focus arrives.
HwInputResult HwMouseAcquire(HwMouse* mouse) {
    if (!mouse) return hwINPUT_INVALIDPARAM;
    mouse->asked = true;
    mouse->held = Focused(mouse);
    // Motion from before the acquisition must not show up in the first reading.
    DrainMotion();
    return mouse->held ? hwINPUT_OK : hwINPUT_OTHERAPPHASPRIO;
}

void HwMouseUnacquire(HwMouse* mouse) {
    if (!mouse) return;
    mouse->asked = false;
    mouse->held = false;
}

HwInputResult HwMouseRead(HwMouse* mouse, HwMouseReading* reading) {
    if (!mouse || !reading) return hwINPUT_INVALIDPARAM;
    if (!mouse->asked) return hwINPUT_NOTACQUIRED;
    if (!Focused(mouse)) {
        // The loss is reported once; further reads without the focus answer not acquired.
        if (mouse->held) {
            mouse->held = false;
            return hwINPUT_LOST;
        }
        return hwINPUT_NOTACQUIRED;
    }
    if (!mouse->held) {
        // The focus is back: what moved meanwhile belongs to someone else.
        DrainMotion();
        mouse->held = true;
    }
    int32_t dx = 0, dy = 0;
    uint32_t buttons = 0;
    // Takes the motion since the last read or drain, so two readers of the same source would share
    // it between them.
    gMouseSource.motion(&dx, &dy, &buttons);
    *reading = HwMouseReading{};
    reading->dx = dx;
    reading->dy = dy;
    // The order is left, right, middle, X1, with 0x80 for pressed as on the joystick.
    reading->buttons[0] = (buttons & SDL_BUTTON_LMASK) ? 0x80 : 0;
    reading->buttons[1] = (buttons & SDL_BUTTON_RMASK) ? 0x80 : 0;
    reading->buttons[2] = (buttons & SDL_BUTTON_MMASK) ? 0x80 : 0;
    reading->buttons[3] = (buttons & SDL_BUTTON_X1MASK) ? 0x80 : 0;
    return hwINPUT_OK;
}

// A source without a motion function falls back to SDL's, because the function is called without a
// check.
void HwMouseSetSource(const HwMouseSource* source) {
    gMouseSource = source && source->motion ? *source : HwMouseSource{SdlMotion};
}
