// Host window: the one game window over SDL2, its message queue, the
// keyboard and mouse as window messages, message boxes, the debug output,
// the millisecond clock, the single-instance lock and the program folder.
//
// The game's window procedures see our own message kinds (HwMessageKind),
// never SDL events: HwPeekMessage turns SDL's events into messages, and
// HwSendMessage / HwPostMessage let the game send messages of its own. So a
// window procedure is a plain function of (window, kind, wParam, lParam)
// that tests drive with made-up messages.
//
// Runs headless with SDL_VIDEODRIVER=dummy: windows are then made but never
// shown, message boxes go to stderr only.
//
// Main thread only. Functions return 1 for success and 0 for failure, or a
// pointer or null.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;
struct HwWindow;

// ---------------------------------------------------------------- messages

enum HwMessageKind : uint32_t {
    hwMSG_NONE = 0,
    hwMSG_DESTROY,        // the window is being destroyed (sent, never posted)
    hwMSG_ACTIVATE,       // wParam: hwINACTIVE or hwACTIVE
    hwMSG_SETFOCUS,       // the window gains the keyboard focus
    hwMSG_KILLFOCUS,      // the window loses it
    hwMSG_PAINT,          // the window should be drawn again
    hwMSG_CLOSE,          // the user asks to close the window (SDL quit)
    hwMSG_QUIT,           // from HwPostQuitMessage; wParam: the code
    hwMSG_DISPLAYCHANGE,  // the desktop's display mode changed
    // Keys: wParam a HwVirtualKey, lParam the key packing below.
    hwMSG_KEYDOWN,
    hwMSG_KEYUP,
    // A key while an Alt key is held, and F10 always: the keys the system
    // would keep for itself.
    hwMSG_SYSKEYDOWN,
    hwMSG_SYSKEYUP,
    // lParam: cursor position in window pixels, x in the low 16 bits and y
    // in the next 16, both signed (HwPackPosition).
    hwMSG_MOUSEMOVE,
    hwMSG_LBUTTONDOWN,
    hwMSG_LBUTTONUP,
    hwMSG_RBUTTONDOWN,
    hwMSG_RBUTTONUP,
    hwMSG_MBUTTONDOWN,
    hwMSG_MBUTTONUP,
    hwMSG_POWER,          // wParam: hwPOWERSUSPEND or hwPOWERRESUME
    hwMSG_CDNOTIFY,       // posted by the CD player; wParam, lParam its own
    hwMSG_USER = 0x400,   // first kind free for the game's own messages
};

enum { hwINACTIVE = 0, hwACTIVE = 1 };
enum { hwPOWERSUSPEND = 4, hwPOWERRESUME = 7 };

// The few keys a window procedure tells apart by identity; every other key
// is hwVK_OTHER and is known by its raw code alone.
enum HwVirtualKey : uint32_t {
    hwVK_OTHER = 0,
    hwVK_ALT = 1,
    hwVK_F4 = 2,
    hwVK_F10 = 3,
};

// Key packing of lParam: the raw scan code (PC set 1) in bits 16-23, bit 24
// set for an extended (E0-prefixed) key.
constexpr intptr_t HwPackKey(uint32_t scanCode, int extended) {
    return static_cast<intptr_t>(((scanCode & 0xFFu) << 16) | (extended ? (1u << 24) : 0u));
}

constexpr intptr_t HwPackPosition(int32_t x, int32_t y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFFu) |
                                 ((static_cast<uint32_t>(y) & 0xFFFFu) << 16));
}
constexpr int32_t HwPositionX(intptr_t lParam) {
    return static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xFFFFu);
}
constexpr int32_t HwPositionY(intptr_t lParam) {
    return static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFFu);
}

struct HwMessage {
    HwWindow* window;  // null for thread messages (hwMSG_QUIT)
    uint32_t kind;
    uintptr_t wParam;
    intptr_t lParam;
};

typedef intptr_t (*HwWindowProc)(HwWindow* window, uint32_t kind, uintptr_t wParam,
                                 intptr_t lParam);

// ---------------------------------------------------------------- lifetime

// Starts SDL's video and events. Nested calls are counted. 0 when SDL
// cannot start video.
int HwOpen();
// Ends one HwOpen; the last one destroys every window and quits SDL's video.
void HwClose();

// ---------------------------------------------------------------- windows

// Creates the game window, hidden until HwShowWindow: desktop full screen,
// or a resizable 640 x 480 window when the setting KESTOVA_VIDEO is
// "window" (the setting that also chooses how frames are presented). The procedure receives every message
// dispatched or sent to the window. Null when there is no HwOpen or SDL
// cannot make the window.
HwWindow* HwWindowCreate(const char* title, HwWindowProc procedure);
// Sends hwMSG_DESTROY to the procedure, then detaches it: the window gets
// no more messages and is hidden. The SDL window itself lives on until the
// last HwClose, so that a presenter that borrowed it never sees it freed.
void HwWindowDestroy(HwWindow* window);
// The SDL window under a live window, for the presentation of frames; null
// for a destroyed or null window.
SDL_Window* HwWindowGetSdl(HwWindow* window);
// Width and height of the window's area in pixels.
int HwWindowGetSize(HwWindow* window, int32_t* width, int32_t* height);

enum { hwSHOWNORMAL = 1, hwSHOWMINIMIZED = 2, hwSHOWMAXIMIZED = 3 };
int HwShowWindow(HwWindow* window, int32_t how);
// 1 when the window's last show minimised it.
int HwWindowIsMinimised(HwWindow* window);
// Asks for a hwMSG_PAINT (one at most waits in the queue).
void HwInvalidateWindow(HwWindow* window);

// Keyboard focus as SDL last reported it (HwPeekMessage keeps it). HwSetFocus
// only records it; it sends no message.
HwWindow* HwGetFocus();
void HwSetFocus(HwWindow* window);

// ---------------------------------------------------------------- queue

// Removes the next message: first those posted, then SDL's events turned
// into messages (an SDL event that means nothing here is skipped). 0 when
// nothing is waiting.
int HwPeekMessage(HwMessage* message);
// Queues a message for the window. 0 for a null window or a full queue.
int HwPostMessage(HwWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam);
// Queues hwMSG_QUIT with the code.
void HwPostQuitMessage(int32_t code);
// Calls the procedure of the message's window; 0 when it has none.
intptr_t HwDispatchMessage(const HwMessage* message);
// Calls the window's procedure at once; 0 for a null or destroyed window.
intptr_t HwSendMessage(HwWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam);
// What a window procedure falls back to: nothing, 0.
intptr_t HwDefWindowProc(HwWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam);
// Drops every posted message (tests, and the end of the program).
void HwFlushMessages();

// ---------------------------------------------------------------- mouse

// Capture: the mouse is grabbed by the window and read in relative mode, so
// that it never leaves it. The cursor position is then our own, moved by
// the mouse's motion and set by HwSetCursorPos.
int HwSetCapture(HwWindow* window);
void HwReleaseCapture();
void HwShowCursor(int show);
int HwGetCursorPos(int32_t* x, int32_t* y);
int HwSetCursorPos(int32_t x, int32_t y);

struct HwRect {
    int32_t left, top, right, bottom;
};
// The rectangle the cursor is kept in: the captured window's area, or the
// first window's area when none is captured.
int HwGetCursorClip(HwRect* rect);

// ---------------------------------------------------------------- keys

// The raw key code of an SDL scancode: the PC set-1 scan code, plus 128 for
// an extended key (0xC8 the Up arrow, 0x9C keypad Enter). 0 for a key that
// has no set-1 code.
uint32_t HwScancodeToRaw(int32_t sdlScancode);

// ---------------------------------------------------------------- messages to the user

enum HwMessageBoxIcon { hwMB_STOP = 1, hwMB_INFORMATION = 2 };
// Writes "caption: text" to stderr, and shows SDL's simple message box when
// there is a display. Returns 1 once the box has been closed (or at once
// without a display).
int HwMessageBox(HwWindow* owner, const char* text, const char* caption, int32_t icon);
// 1 when message boxes and windows can be shown: neither the dummy nor the
// off-screen video driver is chosen and an X11 or Wayland display is named.
int HwHasDisplay();

// The debugger output: diagnostics the player never sees. Each text is one
// message; it goes to the sink as it is, or by default to stderr as a line
// of its own (a text without a line end is ended there; an empty one
// writes nothing).
typedef void (*HwDebugSink)(const char* text);
void HwDebugOutput(const char* text);
// Null puts stderr back.
void HwDebugSetSink(HwDebugSink sink);

// ---------------------------------------------------------------- clock

// Milliseconds since SDL started, as a 32-bit count that wraps.
uint32_t HwTimeMs();

// ---------------------------------------------------------------- opening files

// Asks the desktop to open a file with the program it uses for such files:
// the desktop's opener ("xdg-open") started with the file's path as its one
// argument (never through a shell), in the folder given (null: the current
// one). Paths may use '\'. 1 when the opener could be started, else 0.
typedef int (*HwFileOpener)(const char* path, const char* folder);
int HwShellOpen(const char* path, const char* folder);
// Replaces the opener (tests record the calls); null puts the desktop's back.
void HwSetFileOpener(HwFileOpener opener);

// ---------------------------------------------------------------- the program

// The folder of the running program (from /proc/self/exe) with a trailing
// '/'. 0, and an empty text, when it cannot be found or does not fit.
int HwGetProgramDir(char* out, size_t size);

// Single instance: takes an exclusive lock (flock) on the file `name` in the
// folder. hwLOCKTAKEN: this process holds it now; hwLOCKBUSY: another copy
// holds it; hwLOCKUNAVAILABLE: the lock file cannot be made (the caller goes
// on unguarded).
enum HwLockResult { hwLOCKTAKEN = 1, hwLOCKBUSY = 0, hwLOCKUNAVAILABLE = -1 };
struct HwInstanceLock;
HwLockResult HwInstanceLockTake(const char* folder, const char* name, HwInstanceLock** lock);
void HwInstanceLockRelease(HwInstanceLock* lock);
