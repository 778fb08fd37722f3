// Host input: joysticks, the relative mouse and force-feedback effects over
// SDL2 (SDL_Joystick, SDL_Haptic).
//
// A device is the system keyboard (a place holder: it is acquired but never
// read) or one joystick. Joysticks are read by polling; their force feedback
// goes through a table of haptic functions that tests replace with a
// recording one, since SDL's virtual joysticks have no haptic side.
//
// The mouse is read as the relative motion since the last read. It counts
// as acquired while it is asked for and its window has the focus; losing
// the focus makes the next read report the input as lost.
//
// Main thread only. Functions return 1 for success and 0 for failure, a
// pointer or null, or an HwInputResult.
#pragma once

#include <cstdint>

struct HwWindow;
struct _SDL_Joystick;
union SDL_HapticEffect;

// What a device request answers: hwINPUT_OK, or the reason it failed.
enum HwInputResult : int32_t {
    hwINPUT_OK = 0,
    hwINPUT_LOST = 1,              // the device went away; acquire it again
    hwINPUT_NOTACQUIRED = 2,       // read before it was acquired
    hwINPUT_INVALIDPARAM = 3,      // a null or empty argument
    hwINPUT_OTHERAPPHASPRIO = 4,   // the window has not the focus
    hwINPUT_UNSUPPORTED = 5,       // the device cannot do it
    hwINPUT_INCOMPLETEEFFECT = 6,  // the effect could not be given to the device
    hwINPUT_FAILED = 7,            // anything else
};

// ---------------------------------------------------------------- lifetime

// Starts SDL's joystick (and, when it can, haptic) subsystem. Nested calls
// are counted; every device holds one more. 0 when SDL cannot start it.
int HwInputOpen();
void HwInputClose();

// Tests: list only SDL's virtual joysticks, so that the machine's own do not
// disturb them.
void HwInputSetVirtualOnly(int on);

// ---------------------------------------------------------------- devices

struct HwInputDevice;

// Calls visit(position, context) for every attached joystick in SDL's
// order, with the position HwJoystickDeviceCreate takes, until it answers 0.
void HwJoystickEnumerate(int (*visit)(int32_t position, void* context), void* context);

HwInputDevice* HwKeyboardDeviceCreate();
// The joystick at the enumeration position; null when it cannot be opened.
HwInputDevice* HwJoystickDeviceCreate(int32_t position);
// Unacquires, unloads its effects from the device and frees it. The effect
// objects made on it stay valid but are dead: every request fails.
void HwInputDeviceRelease(HwInputDevice* device);

// The joystick's axis in the range min..max: 0 when it has no such axis.
// Axes 0-5 are X, Y, Z and the three rotations; 6 and 7 the sliders.
int HwInputDeviceSetAxisRange(HwInputDevice* device, int32_t axis, int32_t minimum, int32_t maximum);

// A joystick unplugged since it was acquired is looked for again among the
// attached ones (by its identity) and read from there when it is back.
HwInputResult HwInputDeviceAcquire(HwInputDevice* device);
void HwInputDeviceUnacquire(HwInputDevice* device);

enum { hwJOYSTICKAXES = 6, hwJOYSTICKSLIDERS = 2, hwJOYSTICKBUTTONS = 32 };

// One poll of a joystick: the axes in their set ranges (0 for an axis it
// does not have or whose range was not set), the sliders on 0..65535, the
// buttons as 0x80 while down. The hats are not read.
struct HwJoystickReading {
    int32_t axes[hwJOYSTICKAXES];
    int32_t sliders[hwJOYSTICKSLIDERS];
    uint8_t buttons[hwJOYSTICKBUTTONS];
};
HwInputResult HwInputDeviceRead(HwInputDevice* device, HwJoystickReading* reading);

// ---------------------------------------------------------------- force feedback

// 1 when the device is a joystick with force feedback.
int HwInputDeviceHasForceFeedback(HwInputDevice* device);

// State bits of a force-feedback device.
enum {
    hwFORCESTATEACTUATORSON = 0x10,
    hwFORCESTATEPOWERON = 0x40,
};
// Its state bits; 0 for a device without force feedback.
uint32_t HwInputDeviceForceState(HwInputDevice* device);

// Commands to a force-feedback device.
enum {
    hwFORCERESET = 0x01,        // every effect is taken off the device
    hwFORCEACTUATORSON = 0x10,  // full strength
    hwFORCESTOPALL = 0x20,      // every effect stops and stays
};
HwInputResult HwInputDeviceSendCommand(HwInputDevice* device, uint32_t command);

// An effect as it is described: the force-feedback project gives these.
enum HwForceKind : int32_t {
    hwFORCECONSTANT = 1,
    hwFORCEPERIODIC = 2,
    hwFORCEDAMPER = 3,
};
enum HwForceWave : int32_t {
    hwFORCEWAVENONE = 0,  // constant and damper effects
    hwFORCESINE = 1,
    hwFORCETRIANGLE = 2,
    hwFORCESAWTOOTHUP = 3,
    hwFORCESAWTOOTHDOWN = 4,
};
constexpr uint32_t hwFORCEENDLESS = 0xFFFFFFFFu;
constexpr int32_t hwFORCEMAX = 10000;  // full level, gain and direction

struct HwForceEffectDesc {
    int32_t kind;        // HwForceKind
    int32_t wave;        // HwForceWave, periodic effects only
    uint32_t duration;   // ms, or hwFORCEENDLESS
    int32_t level;       // constant -10000..10000; periodic magnitude and damper coefficient 0..10000
    uint32_t period;     // periodic effects: microseconds
    uint32_t attack;     // ms at the start spent rising to the level
    uint32_t fade;       // ms at the end spent falling from it
    int32_t directionX;  // cartesian, -10000..10000
    int32_t directionY;
};

struct HwForceEffect;

// A new effect on the device at full gain. It is given to the device at
// once (and again at its start when the device dropped it). Null for a
// device without force feedback or a bad description.
HwForceEffect* HwForceEffectCreate(HwInputDevice* device, const HwForceEffectDesc* desc);
// Takes the effect off its device and frees it.
void HwForceEffectRelease(HwForceEffect* effect);

int32_t HwForceEffectKind(const HwForceEffect* effect);
HwInputResult HwForceEffectStart(HwForceEffect* effect, uint32_t iterations);
HwInputResult HwForceEffectStop(HwForceEffect* effect);
// Direction (cartesian, -10000..10000) and gain (0..10000), which scales the
// effect's level.
HwInputResult HwForceEffectSetDirection(HwForceEffect* effect, int32_t x, int32_t y, int32_t gain);
// Periodic effects only (hwINPUT_UNSUPPORTED otherwise); microseconds.
HwInputResult HwForceEffectGetPeriod(const HwForceEffect* effect, uint32_t* period);
HwInputResult HwForceEffectSetPeriod(HwForceEffect* effect, uint32_t period);
// The description as it stands (direction, gain and period applied).
const HwForceEffectDesc* HwForceEffectGetDesc(const HwForceEffect* effect);
int32_t HwForceEffectGetGain(const HwForceEffect* effect);

// The haptic functions under the effects: SDL's by default. Answers are
// SDL's: 0 (or an id >= 0) for success, negative for failure.
struct HwHapticBackend {
    int (*isHaptic)(_SDL_Joystick* joystick);      // 1 when it has force feedback
    void* (*open)(_SDL_Joystick* joystick);        // null on failure
    void (*close)(void* haptic);
    int (*newEffect)(void* haptic, SDL_HapticEffect* effect);  // the effect's id
    int (*updateEffect)(void* haptic, int id, SDL_HapticEffect* effect);
    int (*runEffect)(void* haptic, int id, uint32_t iterations);
    int (*stopEffect)(void* haptic, int id);
    void (*destroyEffect)(void* haptic, int id);
    int (*stopAll)(void* haptic);
    int (*setGain)(void* haptic, int gain);  // 0..100
};
// Null puts SDL's back. Devices made before keep the table they were made with.
void HwHapticSetBackend(const HwHapticBackend* backend);

// The SDL effect of a description at a gain, as the backend receives it:
// cartesian direction, levels scaled by the gain, the period in ms.
void HwForceEffectToSdl(const HwForceEffectDesc* desc, int32_t gain, SDL_HapticEffect* out);

// ---------------------------------------------------------------- mouse

struct HwMouse;

HwMouse* HwMouseCreate();
void HwMouseRelease(HwMouse* mouse);
// The window whose focus the mouse follows. 0 for a null window.
int HwMouseSetWindow(HwMouse* mouse, HwWindow* window);
// hwINPUT_OTHERAPPHASPRIO while the window has not the focus: the mouse is
// then acquired as soon as it gains it. Motion from before is dropped.
HwInputResult HwMouseAcquire(HwMouse* mouse);
void HwMouseUnacquire(HwMouse* mouse);

struct HwMouseReading {
    int32_t dx, dy, dz;  // motion since the last read
    uint8_t buttons[4];  // 0x80 while down: left, right, middle, fourth
};
// hwINPUT_NOTACQUIRED before an acquire or while the window has not the
// focus; hwINPUT_LOST once after the focus went away from an acquired mouse.
HwInputResult HwMouseRead(HwMouse* mouse, HwMouseReading* reading);

// Where the motion comes from: SDL's relative mouse state by default (the
// window's capture keeps SDL in relative mode). buttons: SDL's button mask.
struct HwMouseSource {
    void (*motion)(int32_t* dx, int32_t* dy, uint32_t* buttons);
};
// Null puts SDL's back.
void HwMouseSetSource(const HwMouseSource* source);
