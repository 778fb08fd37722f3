// The game window over SDL2: lifetime, the message queue and the turning of
// SDL's events into our messages, the mouse capture and cursor, message
// boxes, the debug output and the clock.
#include "host/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

// Outlives HwWindowDestroy, which only nulls the procedure: the struct and its SDL window stay
// until the last HwClose frees both, so in between a stale handle still tests as not live.
struct HwWindow {
    SDL_Window* sdl;
    HwWindowProc procedure;  // null once destroyed
    int32_t minimised;       // the last show asked for it
};

namespace {

// Enforced by HwPostMessage alone; HwPostQuitMessage may push the queue past it.
constexpr size_t kMaxPosted = 1024;
constexpr int32_t kWindowedWidth = 640;
constexpr int32_t kWindowedHeight = 480;

// Calls to HwOpen not yet matched by HwClose. At zero SDL's video is not ours, so the functions
// that poll, flush or show the cursor leave SDL alone.
int gOpenCount = 0;
std::vector<HwWindow*> gWindows;  // every window made since the first HwOpen
std::deque<HwMessage> gPosted;
// Changes when a focus event is translated, that is inside HwPeekMessage, and not when the
// resulting hwMSG_ACTIVATE is dispatched.
HwWindow* gFocus = nullptr;
// Not null also switches TranslateMotion from absolute positions to adding up relative motion.
HwWindow* gCaptured = nullptr;
// Both coordinates stay within signed 16 bits, so that HwPackPosition and its readers give them
// back unchanged.
int32_t gCursorX = 0;
int32_t gCursorY = 0;
HwDebugSink gDebugSink = nullptr;

bool IsLive(const HwWindow* window) {
    return window && window->procedure &&
           std::find(gWindows.begin(), gWindows.end(), window) != gWindows.end();
}

// In order of creation. Events that name no window (quit, power, display changes) are addressed to
// this one.
HwWindow* FirstLiveWindow() {
    for (HwWindow* window : gWindows)
        if (window->procedure) return window;
    return nullptr;
}

// Passes over destroyed windows, whose SDL windows still exist and may still be named by events
// waiting in SDL's queue.
HwWindow* WindowOfSdlId(uint32_t id) {
    for (HwWindow* window : gWindows)
        if (window->procedure && SDL_GetWindowID(window->sdl) == id) return window;
    return nullptr;
}

// Where keys and buttons go: the window SDL names, else the focused one,
// else the first.
HwWindow* InputWindow(uint32_t sdlWindowId) {
    if (HwWindow* window = WindowOfSdlId(sdlWindowId)) return window;
    if (IsLive(gFocus)) return gFocus;
    return FirstLiveWindow();
}

// HwPackPosition keeps only 16 bits of a coordinate, so an unclamped 40000 would be read back as
// -25536. The 64-bit parameter lets a caller pass the sum of two 32-bit values without overflow.
int32_t ClampToShort(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, -32768, 32767));
}

// The same setting that chooses how frames are presented: "window" asks for
// a window, anything else for the desktop's full screen.
bool WindowedSetting() {
    // The comparison is exact: unset, empty or "Window" all give full screen.
    const char* value = std::getenv("KESTOVA_VIDEO");
    return value && std::strcmp(value, "window") == 0;
}

bool IsHeadlessDriver(const char* name) {
    return name && (SDL_strcasecmp(name, "dummy") == 0 || SDL_strcasecmp(name, "offscreen") == 0);
}

// Writes all four fields, so a message struct the caller uses again keeps nothing from the
// previous message.
void Set(HwMessage* message, HwWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam) {
    message->window = window;
    message->kind = kind;
    message->wParam = wParam;
    message->lParam = lParam;
}

bool TranslateKey(const SDL_KeyboardEvent& key, HwMessage* message) {
    const uint32_t raw = HwScancodeToRaw(key.keysym.scancode);
    // A key without a set-1 code could not be told apart by the game, since most keys share
    // hwVK_OTHER; it is dropped here.
    if (raw == 0) return false;
    HwWindow* window = InputWindow(key.windowID);
    if (!window) return false;

    uint32_t virtualKey = hwVK_OTHER;
    switch (key.keysym.scancode) {
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT: virtualKey = hwVK_ALT; break;
        case SDL_SCANCODE_F4: virtualKey = hwVK_F4; break;
        case SDL_SCANCODE_F10: virtualKey = hwVK_F10; break;
        default: break;
    }
    // SDL's modifier state already counts this event's own key: an Alt
    // press is a system key, the release of the last Alt a plain one.
    const bool down = key.type == SDL_KEYDOWN;
    const bool system = (key.keysym.mod & KMOD_ALT) != 0 || virtualKey == hwVK_F10;
    const uint32_t kind = system ? (down ? hwMSG_SYSKEYDOWN : hwMSG_SYSKEYUP)
                                 : (down ? hwMSG_KEYDOWN : hwMSG_KEYUP);
    // Splits the raw code into its low seven bits and the extended flag. The Up arrow, 0xC8,
    // becomes scan code 0x48 with the flag set, packed as 0x01480000.
    Set(message, window, kind, virtualKey, HwPackKey(raw & 0x7F, (raw & 0x80) != 0));
    return true;
}

bool TranslateMotion(const SDL_MouseMotionEvent& motion, HwMessage* message) {
    // Looked up before the cursor is touched: motion that finds no live window leaves the position
    // as it was.
    HwWindow* window = InputWindow(motion.windowID);
    if (!window) return false;
    if (gCaptured) {
        // Widened before adding, so that the sum cannot overflow ahead of the clamp. From 32760 a
        // motion of 20 stops at 32767.
        gCursorX = ClampToShort(static_cast<int64_t>(gCursorX) + motion.xrel);
        gCursorY = ClampToShort(static_cast<int64_t>(gCursorY) + motion.yrel);
    } else {
        gCursorX = ClampToShort(motion.x);
        gCursorY = ClampToShort(motion.y);
    }
    Set(message, window, hwMSG_MOUSEMOVE, 0, HwPackPosition(gCursorX, gCursorY));
    return true;
}

bool TranslateButton(const SDL_MouseButtonEvent& button, HwMessage* message) {
    const bool down = button.type == SDL_MOUSEBUTTONDOWN;
    uint32_t kind;
    switch (button.button) {
        case SDL_BUTTON_LEFT: kind = down ? hwMSG_LBUTTONDOWN : hwMSG_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: kind = down ? hwMSG_RBUTTONDOWN : hwMSG_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: kind = down ? hwMSG_MBUTTONDOWN : hwMSG_MBUTTONUP; break;
        // Further buttons, such as the side ones, produce no message.
        default: return false;
    }
    HwWindow* window = InputWindow(button.windowID);
    if (!window) return false;
    // Uses the kept cursor and not the event's own coordinates, so a click lands where the last
    // motion or HwSetCursorPos left the cursor, captured or not.
    Set(message, window, kind, 0, HwPackPosition(gCursorX, gCursorY));
    return true;
}

bool TranslateWindowEvent(const SDL_WindowEvent& event, HwMessage* message) {
    // Unlike keys and buttons there is no fallback to another window: a focus change or exposure
    // concerns the named window alone.
    HwWindow* window = WindowOfSdlId(event.windowID);
    if (!window) return false;
    switch (event.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            gFocus = window;
            Set(message, window, hwMSG_ACTIVATE, hwACTIVE, 0);
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Cleared only if this window still holds it. When focus moves between two windows and
            // the loss arrives after the gain, the new holder stays recorded.
            if (gFocus == window) gFocus = nullptr;
            Set(message, window, hwMSG_ACTIVATE, hwINACTIVE, 0);
            return true;
        case SDL_WINDOWEVENT_EXPOSED:
            Set(message, window, hwMSG_PAINT, 0, 0);
            return true;
        default:
            return false;
    }
}

// One SDL event as a message; false for events that mean nothing here.
bool Translate(const SDL_Event& event, HwMessage* message) {
    switch (event.type) {
        case SDL_QUIT: {
            HwWindow* window = FirstLiveWindow();
            if (!window) return false;
            // Only a request: nothing is destroyed here, and the window procedure decides what
            // closing means.
            Set(message, window, hwMSG_CLOSE, 0, 0);
            return true;
        }
        case SDL_WINDOWEVENT: return TranslateWindowEvent(event.window, message);
        case SDL_KEYDOWN:
        case SDL_KEYUP: return TranslateKey(event.key, message);
        case SDL_MOUSEMOTION: return TranslateMotion(event.motion, message);
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return TranslateButton(event.button, message);
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERFOREGROUND: {
            HwWindow* window = FirstLiveWindow();
            if (!window) return false;
            const uintptr_t what =
                event.type == SDL_APP_WILLENTERBACKGROUND ? hwPOWERSUSPEND : hwPOWERRESUME;
            Set(message, window, hwMSG_POWER, what, 0);
            return true;
        }
        case SDL_DISPLAYEVENT: {
            HwWindow* window = FirstLiveWindow();
            if (!window) return false;
            Set(message, window, hwMSG_DISPLAYCHANGE, 0, 0);
            return true;
        }
        default:
            return false;
    }
}

// Keeps the order of the remaining messages. A posted hwMSG_QUIT has a null window and so survives
// the destruction of any window.
void DropPostedFor(const HwWindow* window) {
    gPosted.erase(std::remove_if(gPosted.begin(), gPosted.end(),
                                 [window](const HwMessage& m) { return m.window == window; }),
                  gPosted.end());
}

}  // namespace

// ---------------------------------------------------------------- lifetime

int HwOpen() {
    if (gOpenCount == 0) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            char text[256];
            // A long SDL error is cut to fit and may lose its line end; HwDebugOutput then adds
            // one when writing to stderr.
            std::snprintf(text, sizeof text, "HwOpen - SDL video failed: %s\n", SDL_GetError());
            HwDebugOutput(text);
            return 0;
        }
    }
    // Counted only after SDL has started, so a failed HwOpen must not be paired with an HwClose.
    ++gOpenCount;
    return 1;
}

void HwClose() {
    // A surplus close does nothing, and the count never goes below zero.
    if (gOpenCount == 0) return;
    if (--gOpenCount > 0) return;
    // Must come before the windows are freed, because releasing the grab uses the captured
    // window's SDL window.
    HwReleaseCapture();
    // Frees live and destroyed windows alike and sends no hwMSG_DESTROY. Code that relies on that
    // message has to call HwWindowDestroy first. Every HwWindow pointer is invalid afterwards.
    for (HwWindow* window : gWindows) {
        if (window->sdl) SDL_DestroyWindow(window->sdl);
        delete window;
    }
    gWindows.clear();
    gPosted.clear();
    gFocus = nullptr;
    // The cursor position and the debug sink are not reset and carry over to a later HwOpen.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// ---------------------------------------------------------------- windows

HwWindow* HwWindowCreate(const char* title, HwWindowProc procedure) {
    if (gOpenCount == 0 || !procedure) return nullptr;
    const bool windowed = WindowedSetting();
    uint32_t flags = SDL_WINDOW_HIDDEN;
    flags |= windowed ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_FULLSCREEN_DESKTOP;
    // The size applies to the windowed case; in desktop full screen SDL takes the desktop's size
    // instead.
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, kWindowedWidth, kWindowedHeight,
                                       flags);
    if (!sdl) {
        char text[256];
        std::snprintf(text, sizeof text, "HwWindowCreate - SDL failed: %s\n", SDL_GetError());
        HwDebugOutput(text);
        return nullptr;
    }
    HwWindow* window = new HwWindow{sdl, procedure, 0};
    gWindows.push_back(window);
    return window;
}

void HwWindowDestroy(HwWindow* window) {
    if (!IsLive(window)) return;
    // Sent while the window is still live, so the procedure can use the handle, for example with
    // HwWindowGetSdl. Whatever it posts to this window meanwhile is removed by DropPostedFor
    // below.
    window->procedure(window, hwMSG_DESTROY, 0, 0);
    window->procedure = nullptr;
    if (gCaptured == window) HwReleaseCapture();
    if (gFocus == window) gFocus = nullptr;
    DropPostedFor(window);
    SDL_HideWindow(window->sdl);
}

SDL_Window* HwWindowGetSdl(HwWindow* window) {
    return IsLive(window) ? window->sdl : nullptr;
}

int HwWindowGetSize(HwWindow* window, int32_t* width, int32_t* height) {
    // A null or destroyed window reports 0 x 0 along with the failure. Either output pointer may
    // be null.
    int w = 0, h = 0;
    const bool live = IsLive(window);
    if (live) SDL_GetWindowSize(window->sdl, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return live ? 1 : 0;
}

int HwShowWindow(HwWindow* window, int32_t how) {
    if (!IsLive(window)) return 0;
    // Follows the request only: a minimise or restore made by the user through the desktop does
    // not change it.
    window->minimised = how == hwSHOWMINIMIZED;
    if (window->minimised) {
        SDL_MinimizeWindow(window->sdl);
        return 1;
    }
    SDL_ShowWindow(window->sdl);
    if (how == hwSHOWMAXIMIZED) SDL_RaiseWindow(window->sdl);
    return 1;
}

int HwWindowIsMinimised(HwWindow* window) { return IsLive(window) && window->minimised; }

void HwInvalidateWindow(HwWindow* window) {
    if (!IsLive(window)) return;
    // Looks at posted messages only, so an exposure still waiting in SDL's queue can bring a
    // further paint. If the queue is full the request is lost without notice.
    for (const HwMessage& m : gPosted)
        if (m.window == window && m.kind == hwMSG_PAINT) return;
    HwPostMessage(window, hwMSG_PAINT, 0, 0);
}

HwWindow* HwGetFocus() {
    return IsLive(gFocus) ? gFocus : nullptr;
}

void HwSetFocus(HwWindow* window) {
    // A null or destroyed window clears the focus, after which keys go by the window SDL names or
    // else to the first live one.
    gFocus = IsLive(window) ? window : nullptr;
}

// ---------------------------------------------------------------- queue

int HwPeekMessage(HwMessage* message) {
    if (!message) return 0;
    // Posted messages are delivered even with no HwOpen. SDL is polled only once they are used up,
    // so code that posts a new message for each one it handles holds back all input.
    if (!gPosted.empty()) {
        *message = gPosted.front();
        gPosted.pop_front();
        return 1;
    }
    if (gOpenCount == 0) return 0;
    SDL_Event event;
    // Discards events until one translates. The caller's struct is written only on success, so a
    // return of 0 leaves it untouched.
    while (SDL_PollEvent(&event)) {
        if (Translate(event, message)) return 1;
    }
    return 0;
}

int HwPostMessage(HwWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam) {
    if (!IsLive(window) || gPosted.size() >= kMaxPosted) return 0;
    gPosted.push_back(HwMessage{window, kind, wParam, lParam});
    return 1;
}

// Needs neither a window nor an HwOpen. HwDispatchMessage ignores the null window, so the message
// loop itself has to look for hwMSG_QUIT.
void HwPostQuitMessage(int32_t code) {
    // Never dropped, even over the queue's bound.
    gPosted.push_back(HwMessage{nullptr, hwMSG_QUIT, static_cast<uintptr_t>(code), 0});
}

intptr_t HwDispatchMessage(const HwMessage* message) {
    // Checked again here because the window may have been destroyed between the peek and the
    // dispatch.
    if (!message || !IsLive(message->window)) return 0;
    return message->window->procedure(message->window, message->kind, message->wParam,
                                      message->lParam);
}

intptr_t HwSendMessage(HwWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam) {
    if (!IsLive(window)) return 0;
    return window->procedure(window, kind, wParam, lParam);
}

intptr_t HwDefWindowProc(HwWindow*, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

void HwFlushMessages() {
    // A waiting hwMSG_QUIT goes too.
    gPosted.clear();
    // These events are dropped untranslated, so a focus change among them never reaches gFocus.
    if (gOpenCount > 0) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// ---------------------------------------------------------------- mouse

int HwSetCapture(HwWindow* window) {
    if (!IsLive(window)) return 0;
    // This alone makes TranslateMotion add up motion, whatever SDL answers to the two calls below.
    // The cursor carries on from its present position.
    gCaptured = window;
    SDL_SetWindowGrab(window->sdl, SDL_TRUE);
    // Drivers without relative mode (the dummy one) keep absolute motion.
    SDL_SetRelativeMouseMode(SDL_TRUE);
    return 1;
}

void HwReleaseCapture() {
    // Makes a release without a capture harmless; HwClose calls this unconditionally.
    if (!gCaptured) return;
    if (gCaptured->sdl) SDL_SetWindowGrab(gCaptured->sdl, SDL_FALSE);
    SDL_SetRelativeMouseMode(SDL_FALSE);
    gCaptured = nullptr;
}

void HwShowCursor(int show) {
    if (gOpenCount > 0) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

int HwGetCursorPos(int32_t* x, int32_t* y) {
    if (x) *x = gCursorX;
    if (y) *y = gCursorY;
    return 1;
}

// Moves only our own position: SDL's pointer stays put and no message is sent. Without a capture
// the next motion overwrites it.
int HwSetCursorPos(int32_t x, int32_t y) {
    gCursorX = ClampToShort(x);
    gCursorY = ClampToShort(y);
    return 1;
}

int HwGetCursorClip(HwRect* rect) {
    if (!rect) return 0;
    *rect = HwRect{0, 0, 0, 0};
    // May be null when no window is live; HwWindowGetSize then fails and the rectangle stays all
    // zero.
    HwWindow* window = IsLive(gCaptured) ? gCaptured : FirstLiveWindow();
    int32_t width = 0, height = 0;
    if (!HwWindowGetSize(window, &width, &height)) return 0;
    // Right and bottom are the size itself, so a 640 x 480 window gives 0, 0, 640, 480. The
    // rectangle is only reported; motion is clamped to 16 bits, not to it.
    rect->right = width;
    rect->bottom = height;
    return 1;
}

// ---------------------------------------------------------------- messages to the user

int HwHasDisplay() {
    // The environment is asked first, as this can be called before SDL has started; once video
    // runs, the driver actually in use is checked as well.
    if (IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"))) return 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) && IsHeadlessDriver(SDL_GetCurrentVideoDriver())) return 0;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return ((x11 && *x11) || (wayland && *wayland)) ? 1 : 0;
}

int HwMessageBox(HwWindow* owner, const char* text, const char* caption, int32_t icon) {
    if (!text) text = "";
    if (!caption) caption = "";
    // Written before any box is tried, so the text is on record even if SDL cannot show one.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    if (!HwHasDisplay()) return 1;
    const uint32_t flags =
        icon == hwMB_STOP ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    // A grabbed, relative mouse could not reach the box's button.
    HwWindow* captured = gCaptured;
    if (captured) HwReleaseCapture();
    SDL_ShowSimpleMessageBox(flags, caption, text, IsLive(owner) ? owner->sdl : nullptr);
    if (captured) HwSetCapture(captured);
    return 1;
}

void HwDebugOutput(const char* text) {
    if (!text) return;
    // The sink gets the text unchanged, empty ones included; the line-end handling below is for
    // stderr only.
    if (gDebugSink) {
        gDebugSink(text);
        return;
    }
    // Each message is an entry of its own, as a debugger shows it: one whose
    // text does not end its line is ended here, so that messages never run
    // together. The entry goes out in one write.
    const size_t length = std::strlen(text);
    if (length == 0) return;
    if (text[length - 1] == '\n') {
        std::fwrite(text, 1, length, stderr);
        return;
    }
    std::string line(text, length);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void HwDebugSetSink(HwDebugSink sink) {
    gDebugSink = sink;
}

// ---------------------------------------------------------------- clock

uint32_t HwTimeMs() {
    return SDL_GetTicks();
}
