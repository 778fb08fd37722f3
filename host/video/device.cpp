/*
 * Keeps the list of drivers and opens devices from it, each with its own copy of the driver it was
 * made from. The list is static state, filled with one software driver on first use unless a
 * caller has set it. A device's presentation can be chosen once, and setting a display mode makes
 * that choice if nobody has, then opens the presenter. Pending draws are flushed before surfaces
 * are marked lost and before a frame is read. A device is freed when both its references and its
 * surfaces are gone.
 */
#include "host/video/video_internal.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Only the first g_driverCount entries count; a shorter list set later leaves old entries behind
// it. Readers go through ensureDrivers first, because the array is empty until then.
HvDriverInfo g_drivers[hvMAX_DRIVERS];
int32_t g_driverCount = 0;
bool g_driversReady = false;

void defaultDrivers() {
    HvDriverInfo& d = g_drivers[0];
    d = HvDriverInfo{};
    std::snprintf(d.description, sizeof d.description, "%s", "Kestova software renderer");
    HvCapsDefault(&d.caps);
    g_driverCount = 1;
    g_driversReady = true;
}

void ensureDrivers() {
    if (!g_driversReady) defaultDrivers();
}

bool zeroGuid(const HvGuid& g) {
    for (uint8_t b : g.bytes)
        if (b) return false;
    return true;
}

// Bounded by the array size as well as by modeCount, since a list given to HvDriversSet can carry
// any count.
bool modeListed(const HvCaps& caps, int32_t w, int32_t h, int32_t bits) {
    for (int32_t i = 0; i < caps.modeCount && i < hvMAX_MODES; ++i) {
        const HvDisplayMode& m = caps.modes[i];
        if (m.width == w && m.height == h && m.bits == bits) return true;
    }
    return false;
}

} // namespace

// Starts from a cleared structure, so whatever is not named below stays unclaimed.
void HvCapsDefault(HvCaps* caps) {
    if (!caps) return;
    *caps = HvCaps{};
    caps->deviceFlags = hvDEVICE_3D | hvDEVICE_RGB | hvDEVICE_TEXTURE_SYSTEM;
    caps->blitFlags =
        hvBLITCAP_COPY | hvBLITCAP_STRETCH | hvBLITCAP_COLOURKEY | hvBLITCAP_FILL | hvBLITCAP_FLIP;
    caps->rasterFlags = hvRASTER_ZTEST | hvRASTER_FOGVERTEX;
    caps->zCompare = hvCMP_LESSEQUAL;
    caps->alphaCompare = hvCMP_GREATER;
    caps->shade = hvSHADE_COLOUR_FLAT | hvSHADE_COLOUR_GOURAUD | hvSHADE_SPECULAR_FLAT |
                  hvSHADE_SPECULAR_GOURAUD | hvSHADE_ALPHA_FLAT | hvSHADE_ALPHA_GOURAUD |
                  hvSHADE_FOG_FLAT | hvSHADE_FOG_GOURAUD;
    caps->texture = hvTEX_PERSPECTIVE | hvTEX_POW2 | hvTEX_ALPHA | hvTEX_TRANSPARENCY;
    caps->textureFilter =
        hvFILTER_NEAREST | hvFILTER_LINEAR | hvFILTER_MIPNEAREST | hvFILTER_MIPLINEAR |
        hvFILTER_LINEARMIPNEAREST | hvFILTER_LINEARMIPLINEAR;
    caps->textureBlend = hvTBLEND_MODULATE | hvTBLEND_MODULATEALPHA;
    caps->textureAddress = hvTADDRESS_WRAP | hvTADDRESS_MIRROR | hvTADDRESS_CLAMP | hvTADDRESS_BORDER;
    caps->minTextureWidth = caps->minTextureHeight = 1;
    caps->maxTextureWidth = caps->maxTextureHeight = 256;
    caps->videoMemory = 16u << 20;
    caps->nonlocalMemory = 0;
    caps->systemMemory = 64u << 20;
    // The depth of this format must equal the depth of the modes below, because
    // HvDeviceSetDisplayMode refuses a listed mode whose bits differ from it.
    caps->displayFormat = hvFormat565;
    caps->modeCount = 3;
    caps->modes[0] = {640, 480, 16};
    caps->modes[1] = {800, 600, 16};
    caps->modes[2] = {1024, 768, 16};
    caps->textureFormatCount = 3;
    caps->textureFormats[0] = hvFormat565;
    caps->textureFormats[1] = hvFormat1555;
    caps->textureFormats[2] = hvFormat4444;
}

// ---------------------------------------------------------------- drivers

int32_t HvDriverCount() {
    ensureDrivers();
    return g_driverCount;
}

// Points into the static list, so a later HvDriversSet or HvDriversReset changes what it shows.
// Open devices are not affected.
const HvDriverInfo* HvDriverGet(int32_t index) {
    ensureDrivers();
    if (index < 0 || index >= g_driverCount) return nullptr;
    return &g_drivers[index];
}

int HvDriversSet(const HvDriverInfo* drivers, int32_t count) {
    // Checked before anything is written, so a refused call leaves the current list as it was.
    if (!drivers || count < 1 || count > hvMAX_DRIVERS) return 0;
    for (int32_t i = 0; i < count; ++i) {
        g_drivers[i] = drivers[i];
        // Forces a terminator into both texts, so a caller's completely filled array can still be
        // read as a string.
        g_drivers[i].description[sizeof g_drivers[i].description - 1] = 0;
        g_drivers[i].name[sizeof g_drivers[i].name - 1] = 0;
    }
    g_driverCount = count;
    g_driversReady = true;
    return 1;
}

void HvDriversReset() { defaultDrivers(); }

// ---------------------------------------------------------------- environment

int32_t HvPresentModeFromEnvironment() {
    // A value other than these three counts as no choice and falls through to the probe, which
    // answers fullscreen or headless.
    const char* v = std::getenv("KESTOVA_VIDEO");
    if (v && std::strcmp(v, "headless") == 0) return hvPRESENT_HEADLESS;
    if (v && std::strcmp(v, "window") == 0) return hvPRESENT_WINDOW;
    if (v && std::strcmp(v, "fullscreen") == 0) return hvPRESENT_FULLSCREEN;
    // No choice made: a window when SDL reaches a real display.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return hvPRESENT_HEADLESS;
    const char* driver = SDL_GetCurrentVideoDriver();
    bool real = driver && std::strcmp(driver, "dummy") != 0 &&
                std::strcmp(driver, "offscreen") != 0 && SDL_GetNumVideoDisplays() > 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return real ? hvPRESENT_FULLSCREEN : hvPRESENT_HEADLESS;
}

// ---------------------------------------------------------------- devices

HvDevice* HvDeviceCreate(const HvGuid* guid) {
    ensureDrivers();
    const HvDriverInfo* driver = nullptr;
    // The first match wins. Without a guid the search is for an all-zero one, and if no entry has
    // that, the first driver is taken. A guid that matches nothing gets no such fallback.
    for (int32_t i = 0; i < g_driverCount && !driver; ++i) {
        bool match = guid ? std::memcmp(guid->bytes, g_drivers[i].guid.bytes, 16) == 0
                          : zeroGuid(g_drivers[i].guid);
        if (match) driver = &g_drivers[i];
    }
    if (!guid && !driver && g_driverCount > 0) driver = &g_drivers[0];
    if (!driver || (driver->flags & hvDRIVER_FAILS_TO_OPEN)) return nullptr;
    // A driver whose display format is not a 16-bit colour format without
    // alpha cannot show anything.
    const HvPixelFormat& df = driver->caps.displayFormat;
    if (!HvFormatIsValid(&df) || !(df.flags & hvPF_RGB) || HvFormatHasAlpha(&df)) return nullptr;

    auto* device = new (std::nothrow) HvDevice{};
    if (!device) return nullptr;
    device->refCount = 1;
    // A copy, so changing the driver list later does not alter devices already open.
    device->driver = *driver;
    device->presenter.mode = hvPRESENT_HEADLESS;
    return device;
}

int32_t HvDeviceAddRef(HvDevice* device) {
    if (!device) return 0;
    return ++device->refCount;
}

// References can reach 0 while surfaces still keep the device in memory; a further release then
// changes nothing and returns 0. The count is saved before the call below because that call may
// delete the device.
int32_t HvDeviceRelease(HvDevice* device) {
    if (!device || device->refCount <= 0) return 0;
    int32_t left = --device->refCount;
    _hvDeviceMaybeFree(device);
    return left;
}

// The device outlives its last reference for as long as it has surfaces, so this has to be tried
// whenever either count drops. The caller must not touch the device afterwards.
void _hvDeviceMaybeFree(HvDevice* device) {
    if (device->refCount > 0 || device->surfaceCount > 0) return;
    _hvPresenterClose(&device->presenter);
    delete device;
}

const HvCaps* HvDeviceGetCaps(const HvDevice* device) {
    return device ? &device->driver.caps : nullptr;
}

const HvDriverInfo* HvDeviceGetDriver(const HvDevice* device) {
    return device ? &device->driver : nullptr;
}

// Clamps the driver's count to 0 through hvMAX_MODES. HvDeviceGetMode checks its index against
// this result, which keeps it inside the array.
int32_t HvDeviceModeCount(const HvDevice* device) {
    if (!device) return 0;
    int32_t n = device->driver.caps.modeCount;
    return n < 0 ? 0 : n > hvMAX_MODES ? hvMAX_MODES : n;
}

int HvDeviceGetMode(const HvDevice* device, int32_t index, HvDisplayMode* mode) {
    if (!device || !mode || index < 0 || index >= HvDeviceModeCount(device)) return 0;
    *mode = device->driver.caps.modes[index];
    return 1;
}

int32_t HvDeviceTextureFormatCount(const HvDevice* device) {
    if (!device) return 0;
    int32_t n = device->driver.caps.textureFormatCount;
    return n < 0 ? 0 : n > hvMAX_TEXTURE_FORMATS ? hvMAX_TEXTURE_FORMATS : n;
}

int HvDeviceGetTextureFormat(const HvDevice* device, int32_t index, HvPixelFormat* format) {
    if (!device || !format || index < 0 || index >= HvDeviceTextureFormatCount(device)) return 0;
    *format = device->driver.caps.textureFormats[index];
    return 1;
}

int HvDeviceGetDisplayFormat(const HvDevice* device, HvPixelFormat* format) {
    if (!device || !format) return 0;
    *format = device->driver.caps.displayFormat;
    return 1;
}

// Works once, and only before the first attempt to open a display mode, which fixes the choice as
// well.
int HvDeviceSetPresentation(HvDevice* device, int32_t mode, SDL_Window* window) {
    if (!device || device->presentationChosen) return 0;
    if (mode != hvPRESENT_HEADLESS && mode != hvPRESENT_WINDOW && mode != hvPRESENT_FULLSCREEN)
        return 0;
    device->presenter.mode = mode;
    device->presenter.window = window;
    device->presentationChosen = 1;
    return 1;
}

int HvDeviceSetDisplayMode(HvDevice* device, int32_t width, int32_t height, int32_t bits) {
    if (!device || !modeListed(device->driver.caps, width, height, bits)) return 0;
    if (uint32_t(bits) != device->driver.caps.displayFormat.bits) return 0;
    // An existing primary surface ties the size down. Setting the same size again passes and goes
    // on to the presenter.
    if (device->primary &&
        (device->primary->width != width || device->primary->height != height))
        return 0;
    // The choice is kept even if opening the presenter fails below, so a second try uses the same
    // mode. The display mode itself is recorded only after success.
    if (!device->presentationChosen) {
        device->presenter.mode = HvPresentModeFromEnvironment();
        device->presentationChosen = 1;
    }
    if (!_hvPresenterOpen(&device->presenter, width, height, &device->driver.caps.displayFormat))
        return 0;
    device->mode = {width, height, bits};
    device->modeSet = 1;
    return 1;
}

// Only forgets that a mode was set. The presenter is not closed here, and neither is an existing
// primary.
int HvDeviceRestoreDisplayMode(HvDevice* device) {
    if (!device) return 0;
    device->modeSet = 0;
    return 1;
}

int HvDeviceGetDisplayMode(const HvDevice* device, HvDisplayMode* mode) {
    if (!device || !mode || !device->modeSet) return 0;
    *mode = device->mode;
    return 1;
}

int HvDeviceSetFullscreen(HvDevice* device, int fullscreen) {
    if (!device) return 0;
    return _hvPresenterSetFullscreen(&device->presenter, fullscreen);
}

uint64_t _hvMemoryBudget(const HvDevice* device, uint32_t memory) {
    switch (memory) {
    case hvMEMORY_SYSTEM: return device->driver.caps.systemMemory;
    case hvMEMORY_VIDEO: return device->driver.caps.videoMemory;
    case hvMEMORY_NONLOCAL: return device->driver.caps.nonlocalMemory;
    default: return 0;
    }
}

int HvDeviceGetMemory(const HvDevice* device, uint32_t memory, uint32_t* freeBytes,
                      uint32_t* totalBytes) {
    // The range check also guards the index into the used array.
    if (!device || memory < hvMEMORY_SYSTEM || memory > hvMEMORY_NONLOCAL) return 0;
    uint64_t total = _hvMemoryBudget(device, memory);
    uint64_t used = device->used[memory];
    // Use at or above the budget reports 0 free instead of wrapping round to a huge unsigned
    // number.
    if (freeBytes) *freeBytes = uint32_t(used < total ? total - used : 0);
    if (totalBytes) *totalBytes = uint32_t(total);
    return 1;
}

int32_t HvDeviceSurfaceCount(const HvDevice* device) { return device ? device->surfaceCount : 0; }

int HvDeviceSetDrawFlush(HvDevice* device, void (*flush)(void* user), void* user) {
    if (!device) return 0;
    device->drawFlush = flush;
    device->drawFlushUser = flush ? user : nullptr;
    return 1;
}

void _hvFlushDraws(HvDevice* device) {
    // The flag stops recursion: a callback that itself calls something that flushes, such as
    // HvDeviceReadFrame, gets an immediate return instead of being entered again.
    if (!device || !device->drawFlush || device->flushing) return;
    device->flushing = 1;
    device->drawFlush(device->drawFlushUser);
    device->flushing = 0;
}

int HvDeviceLoseSurfaces(HvDevice* device) {
    if (!device) return 0;
    // Pending draws have to run while their surfaces are still usable. Surfaces in system memory
    // are not marked.
    _hvFlushDraws(device);
    for (HvSurface* s = device->surfaces; s; s = s->nextInDevice)
        if (s->memory == hvMEMORY_VIDEO || s->memory == hvMEMORY_NONLOCAL) HvSurfaceMarkLost(s);
    return 1;
}

// The size is reported even when the call then returns 0 for a null or short buffer, so a caller
// can ask for it first. Before the first frame it is 0 by 0.
int HvDeviceReadFrame(const HvDevice* device, uint8_t* rgb, size_t capacity, int32_t* width,
                      int32_t* height) {
    if (!device) return 0;
    _hvFlushDraws(const_cast<HvDevice*>(device));
    const HvPresenter& p = device->presenter;
    if (width) *width = p.frames ? p.width : 0;
    if (height) *height = p.frames ? p.height : 0;
    if (!p.frames || !rgb) return 0;
    // Widened before multiplying. A 640 x 480 frame needs 921600 bytes, while the stored frame has
    // 2 bytes per pixel.
    size_t need = size_t(p.width) * size_t(p.height) * 3;
    if (capacity < need) return 0;
    return HvPixelsToRgb(&p.format, rgb, p.width * 3, p.frame.data(), p.width * 2, p.width,
                         p.height);
}

uint32_t HvDeviceFrameCount(const HvDevice* device) {
    return device ? device->presenter.frames : 0;
}
