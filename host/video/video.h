// Host video: the software display device under the game's 3D device.
//
// It offers what a 1990s display driver offered a 3D device: a list of
// drivers with their capabilities, display modes, 16-bit surfaces (a
// flipping screen with back buffers, off-screen pictures, textures with mip
// levels, z-buffers) in memory budgets, locking, blits with a source colour
// key and scaling, colour fills, flipping, and lost surfaces that can be
// restored. Presentation goes either into memory only (tests, CI) or into an
// SDL2 window, the picture scaled to the window with its aspect ratio kept.
//
// Everything is plain memory: a surface's pixels, pitch and format masks are
// public fields that the software rasterizer reads and writes directly.
// Functions return 1 for success and 0 for failure, or a pointer or null.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;

// ---------------------------------------------------------------- limits

constexpr int32_t hvMAX_SIDE = 4096;     // largest surface width or height
constexpr int32_t hvMAX_DRIVERS = 16;    // drivers a list may hold
constexpr int32_t hvMAX_MODES = 8;       // display modes per driver
constexpr int32_t hvMAX_TEXTURE_FORMATS = 8;
constexpr int32_t hvMAX_BACK_BUFFERS = 3;

// ---------------------------------------------------------------- pixel formats

enum : uint32_t {
    hvPF_RGB = 1u << 0,     // red, green and blue masks are valid
    hvPF_ALPHA = 1u << 1,   // the alpha mask is valid
    hvPF_ZBUFFER = 1u << 2, // a depth format: only the z mask is valid
};

// A 16-bit pixel layout described by its channel masks.
struct HvPixelFormat {
    uint32_t flags;
    uint32_t bits; // bits per pixel; always 16 here
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
    uint32_t zMask;
};

extern const HvPixelFormat hvFormat565;  // red 0xF800, green 0x07E0, blue 0x001F
extern const HvPixelFormat hvFormat555;  // red 0x7C00, green 0x03E0, blue 0x001F, top bit unused
extern const HvPixelFormat hvFormat1555; // as 555 with alpha 0x8000
extern const HvPixelFormat hvFormat4444; // alpha 0xF000, red 0x0F00, green 0x00F0, blue 0x000F
extern const HvPixelFormat hvFormatZ16;  // depth 0xFFFF

// 1 when the format is a 16-bit colour format (contiguous, disjoint masks of
// at most 8 bits each inside the low 16 bits, alpha mask present exactly when
// hvPF_ALPHA is set) or a 16-bit depth format.
int HvFormatIsValid(const HvPixelFormat* format);
int HvFormatEqual(const HvPixelFormat* a, const HvPixelFormat* b);
int HvFormatHasAlpha(const HvPixelFormat* format);

// One colour to a pixel value: each channel keeps its top bits. Alpha is
// dropped in a format without alpha. 0 for a format that is not a valid
// colour format.
uint32_t HvFormatFromRgba(const HvPixelFormat* format, uint8_t r, uint8_t g, uint8_t b,
                          uint8_t a);

// One pixel value to red, green, blue, alpha bytes (rgba[0..3]): each channel
// is widened by repeating its bits, so full channels give 255 and empty ones
// 0; without an alpha mask alpha is 255. 0 for an invalid colour format.
int HvFormatToRgba(const HvPixelFormat* format, uint32_t pixel, uint8_t rgba[4]);

// Whole pictures. `rgba` holds four bytes per pixel (red, green, blue,
// alpha), `rgb` three; pitches are in bytes and rows may have any pitch at
// least as wide as the row. 0 for an invalid format or size.
int HvPixelsFromRgba(const HvPixelFormat* format, void* dst, int32_t dstPitch,
                     const uint8_t* rgba, int32_t rgbaPitch, int32_t width, int32_t height);
int HvPixelsToRgba(const HvPixelFormat* format, uint8_t* rgba, int32_t rgbaPitch,
                   const void* src, int32_t srcPitch, int32_t width, int32_t height);
int HvPixelsToRgb(const HvPixelFormat* format, uint8_t* rgb, int32_t rgbPitch, const void* src,
                  int32_t srcPitch, int32_t width, int32_t height);

// ---------------------------------------------------------------- capabilities

// Device features.
enum : uint32_t {
    hvDEVICE_3D = 1u << 0,              // has a 3D device at all
    hvDEVICE_RGB = 1u << 1,             // RGB colour model (not a ramp device)
    hvDEVICE_TEXTURE_SYSTEM = 1u << 2,  // can texture from system memory
    hvDEVICE_TEXTURE_NONLOCAL = 1u << 3,// can texture from non-local video memory
    hvDEVICE_TEXTURE_VIDEO = 1u << 4,   // can texture from local video memory
};

// Blitter features (information for the driver list).
enum : uint32_t {
    hvBLITCAP_COPY = 1u << 0,
    hvBLITCAP_STRETCH = 1u << 1,
    hvBLITCAP_COLOURKEY = 1u << 2,
    hvBLITCAP_FILL = 1u << 3,
    hvBLITCAP_FLIP = 1u << 4,
};

// Rasterizer features.
enum : uint32_t {
    hvRASTER_DITHER = 1u << 0,
    hvRASTER_ZTEST = 1u << 1,
    hvRASTER_FOGVERTEX = 1u << 2,
};

// Compare functions, one bit each, for the z and alpha tests.
enum : uint32_t {
    hvCMP_NEVER = 1u << 0,
    hvCMP_LESS = 1u << 1,
    hvCMP_EQUAL = 1u << 2,
    hvCMP_LESSEQUAL = 1u << 3,
    hvCMP_GREATER = 1u << 4,
    hvCMP_NOTEQUAL = 1u << 5,
    hvCMP_GREATEREQUAL = 1u << 6,
    hvCMP_ALWAYS = 1u << 7,
};

// Shading of colour, specular, vertex alpha and fog.
enum : uint32_t {
    hvSHADE_COLOUR_FLAT = 1u << 0,
    hvSHADE_COLOUR_GOURAUD = 1u << 1,
    hvSHADE_SPECULAR_FLAT = 1u << 2,
    hvSHADE_SPECULAR_GOURAUD = 1u << 3,
    hvSHADE_ALPHA_FLAT = 1u << 4,
    hvSHADE_ALPHA_GOURAUD = 1u << 5,
    hvSHADE_FOG_FLAT = 1u << 6,
    hvSHADE_FOG_GOURAUD = 1u << 7,
};

// Texturing.
enum : uint32_t {
    hvTEX_PERSPECTIVE = 1u << 0,  // perspective-correct coordinates
    hvTEX_POW2 = 1u << 1,         // texture sides must be powers of two
    hvTEX_ALPHA = 1u << 2,        // texture alpha is blended
    hvTEX_TRANSPARENCY = 1u << 3, // colour-keyed textures
};

// Texture filters; the bit of filter number f (1 to 6) is 1 << (f - 1).
enum : uint32_t {
    hvFILTER_NEAREST = 1u << 0,
    hvFILTER_LINEAR = 1u << 1,
    hvFILTER_MIPNEAREST = 1u << 2,       // nearest level, point sampled
    hvFILTER_MIPLINEAR = 1u << 3,        // nearest level, bilinear
    hvFILTER_LINEARMIPNEAREST = 1u << 4, // two levels mixed, point sampled
    hvFILTER_LINEARMIPLINEAR = 1u << 5,  // two levels mixed, bilinear
};

// Texture blending with the vertex colour.
enum : uint32_t {
    hvTBLEND_DECAL = 1u << 0,
    hvTBLEND_MODULATE = 1u << 1,      // colour = texture x diffuse
    hvTBLEND_MODULATEALPHA = 1u << 2, // also alpha = texture alpha x diffuse alpha
};

// Texture addressing.
enum : uint32_t {
    hvTADDRESS_WRAP = 1u << 0,
    hvTADDRESS_MIRROR = 1u << 1,
    hvTADDRESS_CLAMP = 1u << 2,
    hvTADDRESS_BORDER = 1u << 3,
    hvTADDRESS_INDEPENDENTUV = 1u << 4,
};

struct HvDisplayMode {
    int32_t width;
    int32_t height;
    int32_t bits;
};

// What one driver offers. One fixed description by default (HvCapsDefault);
// tests install other drivers with HvDriversSet.
struct HvCaps {
    uint32_t deviceFlags;
    uint32_t blitFlags;
    uint32_t rasterFlags;
    uint32_t zCompare;
    uint32_t alphaCompare;
    uint32_t shade;
    uint32_t texture;
    uint32_t textureFilter;
    uint32_t textureBlend;
    uint32_t textureAddress;
    // Texture sides the 3D device accepts; 0 when the driver does not say.
    int32_t minTextureWidth, minTextureHeight;
    int32_t maxTextureWidth, maxTextureHeight;
    // Memory budgets in bytes; surfaces of each kind count against theirs.
    uint32_t videoMemory;
    uint32_t nonlocalMemory;
    uint32_t systemMemory;
    HvPixelFormat displayFormat; // 565 or 555
    int32_t modeCount;
    HvDisplayMode modes[hvMAX_MODES];
    int32_t textureFormatCount;
    HvPixelFormat textureFormats[hvMAX_TEXTURE_FORMATS]; // in enumeration order
};

// The software device: 565 display, modes 640 x 480, 800 x 600 and
// 1024 x 768 at 16 bits, textures 565, 1555 and 4444 from 1 to 256 on a side
// (powers of two) in system memory, and the shading, filtering, blending and
// addressing that the rasterizer draws.
void HvCapsDefault(HvCaps* caps);

// ---------------------------------------------------------------- drivers

struct HvGuid {
    uint8_t bytes[16];
};

enum : uint32_t {
    hvDRIVER_FAILS_TO_OPEN = 1u << 0, // HvDeviceCreate refuses this driver (tests)
};

struct HvDriverInfo {
    HvGuid guid;          // all zero for the primary display driver
    char description[80]; // zero-terminated
    char name[40];        // zero-terminated, may be empty
    uint32_t flags;
    HvCaps caps;
};

// The drivers in enumeration order. By default one: the software driver.
int32_t HvDriverCount();
const HvDriverInfo* HvDriverGet(int32_t index); // null outside 0 .. count - 1
// Installs a copy of another list (1 to hvMAX_DRIVERS entries, 0 when out of
// range); HvDriversReset brings back the default list.
int HvDriversSet(const HvDriverInfo* drivers, int32_t count);
void HvDriversReset();

// ---------------------------------------------------------------- devices

struct HvDevice; // opaque

enum : int32_t {
    hvPRESENT_HEADLESS = 0,   // frames stay in memory
    hvPRESENT_WINDOW = 1,     // an SDL2 window
    hvPRESENT_FULLSCREEN = 2, // an SDL2 window covering the desktop
};

// The presentation asked for by the environment: KESTOVA_VIDEO = "headless",
// "window" or "fullscreen"; unset (or any other value): full screen when SDL
// can start a real video driver, else headless.
int32_t HvPresentModeFromEnvironment();

// A device on the driver with this guid; null guid: the primary display
// driver (the one whose guid is all zero, else the first listed). Null when
// the driver is unknown or refuses. The device starts with one reference.
HvDevice* HvDeviceCreate(const HvGuid* driver);
int32_t HvDeviceAddRef(HvDevice* device);
// Drops a reference; the device goes when its references and its surfaces
// are all gone (every surface holds the device). Returns the references left.
int32_t HvDeviceRelease(HvDevice* device);

const HvCaps* HvDeviceGetCaps(const HvDevice* device);
const HvDriverInfo* HvDeviceGetDriver(const HvDevice* device);

int32_t HvDeviceModeCount(const HvDevice* device);
int HvDeviceGetMode(const HvDevice* device, int32_t index, HvDisplayMode* mode);
int32_t HvDeviceTextureFormatCount(const HvDevice* device);
int HvDeviceGetTextureFormat(const HvDevice* device, int32_t index, HvPixelFormat* format);
int HvDeviceGetDisplayFormat(const HvDevice* device, HvPixelFormat* format);

// How frames are shown; before the first HvDeviceSetDisplayMode (0 after).
// `window` null: the device opens its own window when one is asked for; a
// window given is borrowed and left as it is at the end.
int HvDeviceSetPresentation(HvDevice* device, int32_t mode, SDL_Window* window);
// Takes one of the driver's modes (16 bits) and opens the presentation for it. 0 for a
// mode the driver does not list, or a different size while a screen surface
// exists, or when the window cannot be opened.
int HvDeviceSetDisplayMode(HvDevice* device, int32_t width, int32_t height, int32_t bits);
// Gives the mode back (focus lost); surfaces stay as they are.
int HvDeviceRestoreDisplayMode(HvDevice* device);
int HvDeviceGetDisplayMode(const HvDevice* device, HvDisplayMode* mode); // 0 when none set
// Switches an open window between full screen and a window.
int HvDeviceSetFullscreen(HvDevice* device, int fullscreen);

// Free and total bytes of one memory kind (hvMEMORY_...).
int HvDeviceGetMemory(const HvDevice* device, uint32_t memory, uint32_t* freeBytes,
                      uint32_t* totalBytes);
int32_t HvDeviceSurfaceCount(const HvDevice* device); // chains alive

// Drawing held back for later (a recorded frame) that must be done before
// the device's surfaces are touched: `flush` is called first by every lock,
// blit, fill, flip, restore, loss and last release of a surface of the
// device and by HvDeviceReadFrame. Null: none. 0 for a null device.
int HvDeviceSetDrawFlush(HvDevice* device, void (*flush)(void* user), void* user);

// Marks every surface in video or non-local video memory lost, as a display
// switch away would. A software surface is never lost by itself: only this
// and HvSurfaceMarkLost lose surfaces.
int HvDeviceLoseSurfaces(HvDevice* device);

// The last presented frame as three bytes per pixel (red, green, blue), rows
// of width x 3 bytes. 0 when nothing was presented yet or `capacity` is too
// small; width and height are written either way when non-null.
int HvDeviceReadFrame(const HvDevice* device, uint8_t* rgb, size_t capacity, int32_t* width,
                      int32_t* height);
uint32_t HvDeviceFrameCount(const HvDevice* device); // frames presented

// ---------------------------------------------------------------- surfaces

enum : uint32_t {
    hvSURFACE_PRIMARY = 1,    // the screen: front buffer of a flip chain
    hvSURFACE_BACKBUFFER = 2, // made with the primary only
    hvSURFACE_OFFSCREEN = 3,
    hvSURFACE_TEXTURE = 4,
    hvSURFACE_ZBUFFER = 5,
};

enum : uint32_t {
    hvMEMORY_DEFAULT = 0,  // video for the screen and z; system for off-screen
                           // surfaces; for textures the memory the device
                           // textures from (system first)
    hvMEMORY_SYSTEM = 1,
    hvMEMORY_VIDEO = 2,    // local video memory
    hvMEMORY_NONLOCAL = 3, // non-local video memory
};

enum : uint32_t {
    hvLOCK_READ = 1u << 0,
    hvLOCK_WRITE = 1u << 1,
};

struct HvSurfaceDesc {
    uint32_t kind;
    uint32_t memory;
    int32_t width, height;  // ignored for the primary (the display mode's)
    HvPixelFormat format;   // bits 0: the display format (z: 16-bit depth)
    int32_t backBuffers;    // primary only: 0 to hvMAX_BACK_BUFFERS
    int32_t levels;         // textures: mip levels, 0 or 1 for none
};

// A surface. Every field is for reading; change them only through the
// functions below. `pixels` of the surfaces of a flip chain change at every
// flip: read them again after one.
struct HvSurface {
    uint8_t* pixels; // first pixel; rows `pitch` bytes apart
    int32_t pitch;   // bytes, a multiple of 16
    int32_t width;
    int32_t height;
    HvPixelFormat format;
    uint32_t kind;
    uint32_t memory;
    int32_t hasColourKey;
    uint32_t colourKey;     // source key: pixels of this value are not copied
    int32_t level;          // mip level, 0 for the top
    HvSurface* nextLevel;   // next smaller mip level, or null
    HvSurface* nextBuffer;  // flip chain: front -> back 1 -> back 2, null at the end
    HvSurface* zBuffer;     // attached z-buffer, or null
    HvSurface* root;        // the chain's first surface (itself for the first)
    HvDevice* device;
    int32_t refCount;       // on the root only
    int32_t locked;
    uint32_t lockFlags;
    int32_t lost;
    int32_t restoreFailures; // tests: restores still to refuse
    size_t bytes;            // size of the pixel block
    HvSurface* prevInDevice; // the device's list of roots
    HvSurface* nextInDevice;
};

// Makes a surface, a whole chain for the primary (with its back buffers) and
// for a texture with levels (each level half the size, at least 1; at most
// as many levels as the larger side allows). The pixels start at 0. Null
// for an invalid description, a size out of 1 .. hvMAX_SIDE, a texture
// format the device does not list or a texture side the caps refuse, memory
// the device lacks or whose budget is spent, a second primary, or a primary
// before a display mode is set.
HvSurface* HvSurfaceCreate(HvDevice* device, const HvSurfaceDesc* desc);
// References count on the chain's root; a level or back buffer passes them
// on to its root. The last release frees the chain and releases its
// attached z-buffers. Return the references left.
int32_t HvSurfaceAddRef(HvSurface* surface);
int32_t HvSurfaceRelease(HvSurface* surface);

HvSurface* HvSurfaceGetBackBuffer(HvSurface* primary); // first back buffer
HvSurface* HvSurfaceGetLevel(HvSurface* surface, int32_t level);

// Attaches a z-buffer of the same size to a render target (a back buffer,
// an off-screen surface or a texture), adding a reference; null detaches.
int HvSurfaceAttachZ(HvSurface* target, HvSurface* zBuffer);

int HvSurfaceSetColourKey(HvSurface* surface, int enable, uint32_t key);

// The pixels of the whole surface, or null when it is lost, already locked
// or not a surface; `pitch` receives the row pitch.
void* HvSurfaceLock(HvSurface* surface, uint32_t flags, int32_t* pitch);
int HvSurfaceUnlock(HvSurface* surface); // 0 when not locked

int HvSurfaceIsLost(const HvSurface* surface);
// Restores the surface's chain. Restored surfaces hold no picture: they are
// filled with 0xF81F (magenta in 565) so that a picture not written again
// shows. 1 also when nothing was lost.
int HvSurfaceRestore(HvSurface* surface);
// Tests: marks the surface's chain lost whatever its memory; makes the next
// `count` restores of the chain fail.
int HvSurfaceMarkLost(HvSurface* surface);
int HvSurfaceFailRestores(HvSurface* surface, int32_t count);

// Shows the first back buffer: the buffers of the chain pass their pictures
// on (front <- back 1 <- back 2 <- front) and the new front is presented.
// 0 when the chain has no back buffer or a buffer is lost or locked.
int HvSurfaceFlip(HvSurface* primary);

// ---------------------------------------------------------------- blits

struct HvRect {
    int32_t x, y, w, h;
};

enum : uint32_t {
    hvBLIT_KEYSRC = 1u << 0, // leave pixels of the source's colour key out
};

// Copies src's rectangle into dst's (null: the whole surface). Rectangles of
// different sizes scale: destination pixel (i, j) takes source pixel
// (floor((i + 0.5) * sw / dw), floor((j + 0.5) * sh / dh)). Only pixels
// inside both surfaces are written; the rest of either rectangle may lie
// outside. src may be dst (overlap is handled). 0 when a surface is lost or
// locked, the formats differ, a rectangle is empty or absurd, or the key is
// asked for and the source has none; 1 otherwise, also when nothing is left
// after clipping.
int HvBlit(HvSurface* dst, const HvRect* dstRect, HvSurface* src, const HvRect* srcRect,
           uint32_t flags);
// Writes a 16-bit value into the rectangle (null: the whole surface),
// clipped to the surface; works on z-buffers too.
int HvFill(HvSurface* dst, const HvRect* rect, uint32_t value);
