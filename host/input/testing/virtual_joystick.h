// SDL's virtual joysticks for tests: attach one with some axes and buttons,
// move its sticks and press its buttons, detach it.
#pragma once

#include <SDL.h>

#include <cstdint>

class VirtualJoystick {
public:
    // Attaches a joystick; ok() tells whether SDL made it. The joystick
    // subsystem must be started (HwInputOpen) while it lives.
    VirtualJoystick(int axes, int buttons, uint16_t product = 1, const char* name = "Test Stick") {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.vendor_id = 0x4B56;
        desc.product_id = product;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return;
        handle_ = SDL_JoystickOpen(index);
        if (handle_) instance_ = SDL_JoystickInstanceID(handle_);
    }
    ~VirtualJoystick() { Detach(); }
    VirtualJoystick(const VirtualJoystick&) = delete;
    VirtualJoystick& operator=(const VirtualJoystick&) = delete;

    bool ok() const { return handle_ != nullptr; }

    void Axis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(handle_, axis, value); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(handle_, button, down ? 1 : 0); }

    void Detach() {
        if (!handle_) return;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
        SDL_JoystickClose(handle_);
        handle_ = nullptr;
    }

private:
    SDL_Joystick* handle_ = nullptr;
    SDL_JoystickID instance_ = -1;
};
