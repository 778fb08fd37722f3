/*
 * Sends formatted debug messages to one handler per message class. BaDebugHandlerSet fills a
 * shared table and BaDebugHandlerGet returns a pointer into it; BaDebugPrint takes such an entry,
 * expands a small printf subset into a fixed-size stack buffer and passes the text on with the
 * entry's context. Opening and closing both empty the table, so handlers have to be set after
 * _baDebugOpen.
 */
#include "engine/core/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

BaDebugHandler gHandlers[baDEBUGCLASSCOUNT];

// A text buffer that keeps its terminator and drops what does not fit.
struct Text {
    char data[baDEBUGTEXTSIZE];
    size_t length = 0;

    Text() { data[0] = '\0'; }

    // length never exceeds sizeof data - 1, so room can't wrap below zero and the terminator has
    // its byte.
    void append(const char* s, size_t n) {
        size_t room = sizeof data - 1 - length;
        if (n > room) n = room;
        std::memcpy(data + length, s, n);
        length += n;
        data[length] = '\0';
    }
    void append(char c) { append(&c, 1); }
};

}  // namespace

int _baDebugOpen() {
    for (BaDebugHandler& h : gHandlers) h = BaDebugHandler{nullptr, nullptr};
    return 1;
}

void _baDebugClose() {
    for (BaDebugHandler& h : gHandlers) h = BaDebugHandler{nullptr, nullptr};
}

// A null handler is refused; an entry with a null function silences its class.
int BaDebugHandlerSet(int32_t messageClass, const BaDebugHandler* handler) {
    if (messageClass < 0 || messageClass >= baDEBUGCLASSCOUNT || !handler) return 0;
    gHandlers[messageClass] = *handler;
    return 1;
}

BaDebugHandler* BaDebugHandlerGet(int32_t messageClass) {
    if (messageClass < 0 || messageClass >= baDEBUGCLASSCOUNT) return nullptr;
    return &gHandlers[messageClass];
}

void BaDebugPrint(const BaDebugHandler* entry, const char* format, ...) {
    if (!entry || !entry->function || !format) return;
    // Copy the entry first: the handler may replace it while it runs.
    BaDebugHandler handler = *entry;

    Text text;
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            text.append(*p);
            continue;
        }
        // Stepping past a lone final % would carry the loop beyond the terminator.
        if (p[1] == '\0') {
            text.append('%');
            break;
        }
        ++p;
        char number[baDEBUGTEXTSIZE];
        switch (*p) {
        case 'd': {
            int n = std::snprintf(number, sizeof number, "%d", va_arg(args, int));
            if (n > 0) text.append(number, std::strlen(number));
            break;
        }
        case 'f': {
            // A huge value prints hundreds of digits; snprintf cuts it to the
            // buffer, which is no longer than the text itself.
            int n = std::snprintf(number, sizeof number, "%f", va_arg(args, double));
            // snprintf returns the uncut length, which can exceed the buffer, so strlen gives the
            // count.
            if (n > 0) text.append(number, std::strlen(number));
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            if (!s) s = "(null)";
            text.append(s, strnlen(s, baDEBUGTEXTSIZE));
            break;
        }
        // Takes no argument: %% prints % and %5d prints 5d.
        default:
            text.append(*p);
            break;
        }
    }
    va_end(args);
    handler.function(text.data, handler.context);
}
