// Hierarchy files: one screen's tree of objects, each its class record
// between child-list markers.
#include <cstdio>
#include <cstring>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "ui/classes/classes.h"

namespace {

// Each call replaces the text before it, so the last failure reported is the one the user of
// uiGErrorText sees.
void fail(const char* text) {
    std::snprintf(uiGErrorText, sizeof uiGErrorText, "%s", text);
    uiGError = 1;
}

// End means a marker stood where an object could have begun; it closes a child list and is no
// error by itself.
enum class Entry { Object, End, Failed };

bool readWord(BaStream* s, int32_t* value) {
    *value = 0;
    return UiStreamRead(s, value, 4) == 1;
}

// One entry with its subtree. A failure destroys what the entry made.
Entry loadEntry(BaStream* s, UiObj* application, int32_t depth, UiObj** out) {
    *out = nullptr;
    // Reads the class word, the record and a ChildStart, then calls itself for each child until a
    // marker ends the list. *out is set only together with Entry::Object, so after any other
    // result the caller has nothing to destroy.
    int32_t classIndex = 0;
    if (!readWord(s, &classIndex)) {
        fail("File error - unexpected end of file");
        return Entry::Failed;
    }
    // Has to come before the class range check, which would refuse the markers as invalid classes.
    if (classIndex == uiCHILDSTART || classIndex == uiCHILDEND || classIndex == uiFILEEND) return Entry::End;
    // Bounds the recursion, whatever the file holds. The root is depth 0, so uiMAXNESTING levels
    // are allowed, the root included.
    if (depth >= uiMAXNESTING) {
        fail("File error - objects nested too deeply");
        return Entry::Failed;
    }
    if (classIndex < 0 || classIndex >= uiNUMCLASSES) {
        fail("File error - invalid object class");
        return Entry::Failed;
    }
    // Only the root is an Application; it owns the objects below it.
    if ((depth == 0) != (classIndex == uiCLASSAPPLICATION)) {
        fail(depth == 0 ? "File error - the root object is not an Application"
                        : "File error - an Application below the root");
        return Entry::Failed;
    }
    UiObj* object = UiObjCreate(classIndex, application);
    if (!object) {
        fail("File error - object could not be created");
        return Entry::Failed;
    }
    // The root was created with no application; the objects below it are created with this one.
    if (classIndex == uiCLASSAPPLICATION) application = object;
    // Cleared right before the load so that an earlier short read is not charged to this record.
    // The flag tells of a record cut short, the answer to uiLOAD of values the object refuses.
    _uiGStreamReadFailed = 0;
    const int32_t refused = UiObjSend(object, uiLOAD, 0, s);
    if (_uiGStreamReadFailed || refused) {
        UiDestroyHierarchy(object);
        fail(_uiGStreamReadFailed ? "File error - object record cut short" : "File error - invalid object record");
        return Entry::Failed;
    }
    int32_t marker = 0;
    if (!readWord(s, &marker) || marker != uiCHILDSTART) {
        UiDestroyHierarchy(object);
        fail("Wrong object type read by UiLoadHierarchy - expected ChildStart");
        return Entry::Failed;
    }
    for (;;) {
        UiObj* child = nullptr;
        const Entry e = loadEntry(s, application, depth + 1, &child);
        if (e == Entry::Failed) {
            // The failed child has already cleaned up after itself; this takes the object with the
            // children added so far. No new text is set, so the message from the deepest level
            // survives.
            UiDestroyHierarchy(object);
            return Entry::Failed;
        }
        if (e == Entry::End) break;
        // Children are added in file order, the order in which saveEntry walks them.
        UiObjSend(object, uiADDCHILD, 0, child);
    }
    *out = object;
    return Entry::Object;
}

bool saveEntry(BaStream* s, UiObj* object) {
    // Reset and checked around this one record, before the calls for the children reset it again.
    _uiGStreamWriteFailed = 0;
    UiObjSend(object, uiSAVE, 0, s);
    if (_uiGStreamWriteFailed) return false;
    // Both markers are written even for an object without children, because loadEntry insists on a
    // ChildStart after every record.
    const int32_t start = uiCHILDSTART, end = uiCHILDEND;
    if (!UiStreamWrite(s, &start, 4)) return false;
    for (UiObj* child = object->opChild; child; child = child->opNext)
        if (!saveEntry(s, child)) return false;
    return UiStreamWrite(s, &end, 4) == 1;
}

// Writes the memory stream's bytes to the file in one go; the stream is
// closed either way.
bool commit(BaStream* memory, const char* fileName, const char* openError) {
    BaMemoryDescriptor d{nullptr, 0};
    if (!BaStreamClose(memory, &d)) {
        fail("Error - out of memory");
        return false;
    }
    // The target is opened only now that all bytes are in memory, so a failure while they were
    // being collected leaves an existing file untouched.
    BaStream* file = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, fileName);
    bool ok = file != nullptr;
    if (!ok) fail(openError);
    if (ok && d.size && !BaStreamWrite(file, d.buffer, d.size)) {
        fail("Error - could not write the file");
        ok = false;
    }
    // The close counts too, as data may reach the file only then. It runs even after a failed
    // write, and testing ok last keeps the first error's text.
    if (file && !BaStreamClose(file, nullptr) && ok) {
        fail("Error - could not write the file");
        ok = false;
    }
    if (d.buffer) BaMemoryFree(d.buffer);
    return ok;
}

BaStream* openMemoryWrite() {
    BaMemoryDescriptor d{nullptr, 0};
    return BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, &d);
}

}  // namespace

UiObj* UiLoadHierarchy(BaStream* stream, UiObj* application) {
    UiObj* object = nullptr;
    // With an application given, reading starts at depth 1, so the entry must not be an
    // Application itself; without one it must be. A lone marker gives null and sets no error text.
    loadEntry(stream, application, application ? 1 : 0, &object);
    return object;
}

UiObj* UiApplicationLoad(const char* fileName) {
    // Room for the screens path and a name; the two are joined without a separator, so the path
    // must bring its own slash.
    char name[2 * uiPATHSIZE];
    std::snprintf(name, sizeof name, "%s%s", uiGScreensPath, fileName ? fileName : "");
    BaStream* s = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, name);
    if (!s) {
        fail("Error in UiApplicationLoad - could not open stream");
        return nullptr;
    }
    UiObj* root = nullptr;
    int32_t word = 0, version = 0, again = 0;
    if (!readWord(s, &word) || word != uiFILESTART) {
        fail("Error in UiApplicationLoad - expected to read start of file marker");
    } else if (!readWord(s, &version) || !readWord(s, &again) || version != again) {
        fail("File error - invalid format");
    } else if (version < 108 || version > 110) {
        fail("File error - invalid version number");
    } else {
        // Set before the first record is read, since the records' layout depends on the version.
        uiGFileVersion = version;
        const Entry e = loadEntry(s, nullptr, 0, &root);
        if (e == Entry::End) fail("File error - no root object");
        // The end marker must follow the root's tree directly; if it doesn't, the finished tree is
        // destroyed again.
        if (e == Entry::Object && (!readWord(s, &word) || word != uiFILEEND)) {
            fail("Error in UiApplicationLoad - expected to read end of file marker");
            UiDestroyHierarchy(root);
            root = nullptr;
        }
    }
    BaStreamClose(s, nullptr);
    if (!root) return nullptr;
    UiApplication* app = reinterpret_cast<UiApplication*>(root);
    // The maximum is counted afresh from the loaded objects, so it starts at 0 and the record's
    // own value does not matter.
    app->nMaxTabNum = 0;
    UiObjSendTree(root, uiGETMAXTABNUM, 0, &app->nMaxTabNum);
    return root;
}

int UiSaveHierarchy(BaStream* stream, UiObj* object) {
    if (!object) return 0;
    return saveEntry(stream, object) ? 1 : 0;
}

int UiApplicationSave(UiObj* application, const char* fileName) {
    if (!application || !fileName) {
        fail("Error in UiApplicationSave - could not open stream");
        return 0;
    }
    BaStream* s = openMemoryWrite();
    if (!s) {
        fail("Error in UiApplicationSave - could not open stream");
        return 0;
    }
    // Saving uses the newest layout, whatever version was loaded last, and leaves uiGFileVersion
    // at it.
    uiGFileVersion = uiFILEVERSION;
    // The version is written twice because the load compares the two words as a format check.
    const int32_t head[3] = {uiFILESTART, uiFILEVERSION, uiFILEVERSION}, tail = uiFILEEND;
    bool ok = UiStreamWrite(s, head, sizeof head) && saveEntry(s, application) && UiStreamWrite(s, &tail, 4);
    if (!ok) {
        BaStreamClose(s, nullptr);
        fail("Error in UiApplicationSave - could not write");
        return 0;
    }
    return commit(s, fileName, "Error in UiApplicationSave - could not open stream") ? 1 : 0;
}

int UiApplicationSaveDefines(UiObj* application, const char* fileName) {
    if (!application || !fileName) return 0;
    BaStream* s = openMemoryWrite();
    if (!s) return 0;
    _uiGStreamWriteFailed = 0;
    char line[uiPATHSIZE + 64];
    // The null entry marks the place of the line with the file name.
    const char* lines[] = {"/********************************************************", " *", nullptr, " *",
                           " *  Description: User Interface Object Id #defines", " *",
                           " *******************************************************/", ""};
    for (const char* text : lines) {
        if (text)
            std::snprintf(line, sizeof line, "%s\r\n", text);
        else
            std::snprintf(line, sizeof line, " *  Filename: %.*s\r\n", uiPATHSIZE, fileName);
        UiStreamWrite(s, line, uint32_t(std::strlen(line)));
    }
    // Each object adds its own line to the stream; the failure flag is looked at once, after the
    // whole tree.
    UiObjSendTree(application, uiWRITEDEFINE, 0, s);
    if (_uiGStreamWriteFailed) {
        BaStreamClose(s, nullptr);
        return 0;
    }
    return commit(s, fileName, "Error in UiApplicationSaveDefines - could not open stream") ? 1 : 0;
}
