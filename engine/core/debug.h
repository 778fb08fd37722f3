// Debug-message handlers: one entry per message class. Engine modules send
// their messages in class 0; the application decides where each class goes.
#pragma once

#include <cstdint>

typedef void (*BaDebugHandlerFunction)(const char* text, void* context);

struct BaDebugHandler {
    BaDebugHandlerFunction function;  // null: the class is discarded
    void* context;                    // handed back to the function
};

enum {
    baDEBUGCLASSCOUNT = 7,
    // Bytes of the formatting buffer, terminator included: a longer text is
    // cut to its first baDEBUGTEXTSIZE - 1 characters.
    baDEBUGTEXTSIZE = 256,
};

// Module step: empties every entry.
int _baDebugOpen();
void _baDebugClose();

// Copies the pair into the entry of the class (0-6). Returns 1; 0 with
// nothing changed for a class out of range or a null pair.
int BaDebugHandlerSet(int32_t messageClass, const BaDebugHandler* handler);

// The engine's entry of a class (0-6), to hand to BaDebugPrint; null for a
// class out of range.
BaDebugHandler* BaDebugHandlerGet(int32_t messageClass);

// Formats the text and hands it with the entry's context to the entry's
// function; nothing (and no argument read) when the entry or its function
// is null. The format knows three conversions: %d (int), %f (double, as
// printf's %f) and %s (string; a null string gives "(null)"). A '%' before
// any other character stands for that character alone ("%%" gives "%",
// "%x" gives "x"); a '%' ending the format stays. The text is cut at
// baDEBUGTEXTSIZE - 1 characters.
// (Not printf: "%x" and the like take no argument.)
void BaDebugPrint(const BaDebugHandler* entry, const char* format, ...);
