/*
 * Reads the current language's text file into a fixed table, one row per line, and hands out rows
 * by index. A failed open leaves the table and flag as they were, and closing clears only the
 * flag, so the rows stay readable.
 */
#include <cstdio>
#include <cstring>

#include "engine/streams/streams.h"
#include "frontend/records/records.h"
#include "race/app/app.h"

char kvGStringResources[kvSTRINGCOUNT][kvSTRINGSIZE];

namespace {
int gLoaded = 0;
}

int KvStringResourcesOpen() {
    char name[700];
    std::snprintf(name, sizeof name, "%s%s%s", ZrGetLanguagePath(), "text\\", "strings.txt");
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name);
    if (!stream) {
        char text[800];
        std::snprintf(text, sizeof text, "Error in KvStringResourcesOpen - could not open file '%s' to read\n", name);
        ZrMessageBox(text);
        return 0;
    }
    std::memset(kvGStringResources, 0, sizeof kvGStringResources);
    int32_t line = 0;
    int32_t column = 0;
    char c = 0;
    while (line < kvSTRINGCOUNT && BaStreamRead(stream, &c, 1)) {
        if (c == '\n') {
            ++line;
            column = 0;
        } else if (column < kvSTRINGSIZE - 1) {
            // Storing stops at kvSTRINGSIZE - 1 characters, so the zero left by the memset ends
            // the row; the rest of a longer line is dropped.
            kvGStringResources[line][column++] = c;
        }
    }
    BaStreamClose(stream, nullptr);
    gLoaded = 1;
    return 1;
}

void KvStringResourcesClose() { gLoaded = 0; }

int KvStringResourcesLoaded() { return gLoaded; }

const char* KvStringResourcesGet(int32_t index) {
    if (index < 0 || index >= kvSTRINGCOUNT) return "";
    return kvGStringResources[index];
}
