/*
 * Creates UI objects, carries messages to their class procedures and runs the library's open,
 * close, clock and sound. UiOpen fills the class table from the constant rows; UiObjCreate takes
 * the procedure and record size from it, and from then on every send goes through the procedure
 * stored in the object. Tree sends and destruction follow the opChild and opNext links. Objects
 * can be created only between a successful UiOpen and UiClose, because the table is empty outside
 * that span.
 */
#include "ui/core/ui.h"

#include <cstdio>
#include <cstring>

#include "engine/core/debug.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "platform/shell/events.h"
#include "platform/sound/sound.h"
#include "ui/classes/buttons.h"
#include "ui/classes/classes.h"
#include "ui/classes/bars.h"
#include "ui/classes/flag.h"
#include "ui/classes/grid.h"
#include "ui/classes/lists.h"
#include "ui/core/resreg.h"
#include "ui/fonts/fonts.h"

UiObjClass UiObjClassTable[uiNUMCLASSES];

int32_t uiGHideMouseAreas = 0;
int32_t uiGSoundOn = 0;
float uiGSoundAttenuation = 0.0f;
int32_t uiGTime = 0;
char uiGImagesPath[uiPATHSIZE];
char uiGSoundsPath[uiPATHSIZE];
char uiGFontsPath[uiPATHSIZE];
char uiGAnimsPath[uiPATHSIZE];
char uiGCursorsPath[uiPATHSIZE];
char uiGTexturesPath[uiPATHSIZE];
char uiGScreensPath[uiPATHSIZE];
char uiGErrorText[200];
int32_t uiGError = 0;
int32_t uiGFileVersion = 0;

void (*_uiGApplicationForget)(UiObj* application, UiObj* object) = nullptr;

namespace {

// Set as the last step of UiOpen, so a failed open leaves it 0; UiClose uses it to tell whether
// the shared font data is there to release.
int gOpen = 0;

// The class rows: names as the files and tools know them. Only the classes
// built so far have a procedure.
struct ClassRow {
    const char* name;
    UiObjProc proc;
    // Bytes UiObjCreate allocates, so it must cover the whole record that the procedure works on.
    uint32_t size;
};

// The order must match UiObjClassIndex, for example row 4 and uiCLASSBUTTON. Saved files hold the
// index, so moving a row changes what existing files mean.
const ClassRow kClasses[uiNUMCLASSES] = {
    {"Base", UiObjBaseProc, sizeof(UiObj)},
    {"Application", UiObjApplicationProc, sizeof(UiApplication)},
    {"Widget", UiObjWidgetProc, sizeof(UiWidget)},
    {"Count", UiObjCountProc, sizeof(UiCount)},
    {"Button", UiObjButtonProc, sizeof(UiButton)},
    {"Static", UiObjStaticProc, sizeof(UiButton)},
    {"On Off Button", UiObjOnOffButtonProc, sizeof(UiButton)},
    {"Push Button", UiObjPushButtonProc, sizeof(UiPushButton)},
    {"Count Move Button", UiObjCountMoveButtonProc, sizeof(UiCountMoveButton)},
    {"Count Up Button", UiObjCountUpButtonProc, sizeof(UiPushButton)},
    {"Count Down Button", UiObjCountDownButtonProc, sizeof(UiPushButton)},
    {"Count Display", UiObjCountDisplayProc, sizeof(UiButton)},
    {"Edit", UiObjEditProc, sizeof(UiButton)},
    {"List", UiObjListProc, sizeof(UiList)},
    {"List Line", UiObjListLineProc, sizeof(UiListLine)},
    {"Radio Group", UiObjRadioGroupProc, sizeof(UiRadioGroup)},
    {"Radio But", UiObjRadioButProc, sizeof(UiRadioBut)},
    {"Grid", UiObjGridProc, sizeof(UiGrid)},
    {"List2", UiObjList2Proc, sizeof(UiList2)},
    {"Static String", UiObjStaticStringProc, sizeof(UiStaticString)},
    {"Shade", UiObjShadeProc, sizeof(UiShade)},
    {"Count Bar", UiObjCountBarProc, sizeof(UiCountMoveButton)},
    {"Test", UiObjTestProc, sizeof(UiFlag)},
    {"Test2", UiObjTest2Proc, sizeof(UiFlag)},
    {"Count 3D Bar", UiObjCount3DBarProc, sizeof(UiCount3DBar)},
};

void fillClassTable() {
    for (int32_t i = 0; i < uiNUMCLASSES; ++i) {
        UiObjClass& c = UiObjClassTable[i];
        // Clears the whole field, so no bytes of an earlier fill remain after the terminator. The
        // longest names have 17 characters and fit the 20 bytes.
        std::memset(c.sName, 0, sizeof c.sName);
        std::snprintf(c.sName, sizeof c.sName, "%s", kClasses[i].name);
        c.pProc = kClasses[i].proc;
        c.nSize = kClasses[i].size;
    }
}

// The array reference fixes the size at 256 when compiled. A null folder counts as empty; 255
// characters fit, while 256 leave the output empty and return false.
bool copyFolder(char (&out)[uiPATHSIZE], const char* folder) {
    const size_t length = folder ? std::strlen(folder) : 0;
    if (length >= size_t(uiPATHSIZE)) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, folder ? folder : "", length + 1);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- sends

int32_t UiObjSend(UiObj* object, int32_t message, int32_t a, void* b) {
    // An object that cannot take the message answers 1, which a tree send treats as a stop.
    if (!object || !object->pProc) return 1;
    return object->pProc(object, message, a, b);
}

int32_t UiObjSendTree(UiObj* object, int32_t message, int32_t a, void* b) {
    const int32_t result = UiObjSend(object, message, a, b);
    if (result) return result;
    return UiObjSendToChildren(object, message, a, b);
}

int32_t UiObjSendToChildren(UiObj* object, int32_t message, int32_t a, void* b) {
    // Nothing to send to is no failure here, so the answer is 0, where UiObjSend gives 1 for a
    // null object.
    if (!object) return 0;
    int32_t result = 0;
    // The next link is read after the child has handled the message, so a handler must not free
    // its object during a tree send. UiDestroyHierarchy walks the children itself for that reason.
    for (UiObj* child = object->opChild; child && result == 0; child = child->opNext)
        result = UiObjSendTree(child, message, a, b);
    return result;
}

int32_t UiObjSendById(UiObj* root, int32_t id, int32_t message, int32_t a, void* b) {
    UiObj* found = nullptr;
    // The search does not stop at a match: each one overwrites found and the walk goes on, so the
    // last match wins. If some object ends the walk with a non-zero result, the message is not
    // sent and the answer is 1.
    const int32_t result = UiObjSendTree(root, uiFINDID, id, &found);
    if (found && result == 0) return UiObjSend(found, message, a, b);
    return 1;
}

// ---------------------------------------------------------------- objects

UiObj* UiObjCreate(int32_t classIndex, UiObj* application) {
    // The index comes from files: checked before the table is read.
    if (classIndex < 0 || classIndex >= uiNUMCLASSES) return nullptr;
    const UiObjClass& c = UiObjClassTable[classIndex];
    // A record smaller than the header would let the assignments below write past the block.
    if (!c.pProc || c.nSize < sizeof(UiObj)) return nullptr;
    auto* object = static_cast<UiObj*>(BaMemoryAllocate(c.nSize));
    if (!object) return nullptr;
    // Cleared, so that the bytes a class leaves unset (after a name's
    // terminator) are the same in every file written.
    std::memset(object, 0, c.nSize);
    // The application, procedure and class go in before uiCREATE, so the class procedure can
    // already use them. An application points to itself, whatever the caller passed.
    object->opApplication = classIndex == uiCLASSAPPLICATION ? object : application;
    object->pProc = c.pProc;
    object->nClass = classIndex;
    UiObjSend(object, uiCREATE, 0, nullptr);
    return object;
}

void UiDestroyHierarchy(UiObj* object) {
    if (!object) return;
    UiObj* child = object->opChild;
    while (child) {
        // Taken before the call, since the child is freed by its own uiDESTROY and its link is
        // gone afterwards.
        UiObj* next = child->opNext;
        UiDestroyHierarchy(child);
        child = next;
    }
    // Sent last, so the children's trees are gone before their parent.
    UiObjSend(object, uiDESTROY, 0, nullptr);
}

// ---------------------------------------------------------------- library

int UiOpen(int32_t hideMouseAreas, const char* imagesFolder, const char* soundsFolder,
           const char* fontsFolder, const char* animsFolder, const char* cursorsFolder,
           const char* texturesFolder, const char* screensFolder, int32_t soundOn) {
    // Opening twice closes the first session, so its registers and font data are released before
    // new ones are made.
    if (gOpen) UiClose();
    uiGSoundOn = soundOn;
    uiGHideMouseAreas = hideMouseAreas;
    BaImageSetPath("");
    bool fits = copyFolder(uiGImagesPath, imagesFolder);
    // The copy stands to the left of the && so that it runs even after an earlier folder failed;
    // every path is then either new or empty, with none left over from a former open.
    fits = copyFolder(uiGSoundsPath, soundsFolder) && fits;
    fits = copyFolder(uiGFontsPath, fontsFolder) && fits;
    fits = copyFolder(uiGAnimsPath, animsFolder) && fits;
    fits = copyFolder(uiGCursorsPath, cursorsFolder) && fits;
    fits = copyFolder(uiGTexturesPath, texturesFolder) && fits;
    fits = copyFolder(uiGScreensPath, screensFolder) && fits;
    if (!fits) {
        PiDebugPrint("\nError in UiOpen - folder too long");
        return 0;
    }
    // The shared font data comes up before the registers and goes down after them, on the failure
    // path below as well as in UiClose.
    if (!UiCompressFontOpen()) {
        PiDebugPrint("\nError in UiOpen - UiCompressFontOpen failed");
        return 0;
    }
    if (!UiResourcesOpen()) {
        PiDebugPrint("\nError in UiOpen - UiResourcesOpen failed");
        // The registers may have been made in part, so they are closed even though opening them
        // failed.
        UiResourcesClose();
        UiCompressFontClose();
        return 0;
    }
    fillClassTable();
    gOpen = 1;
    return 1;
}

int UiClose() {
    UiResourcesClose();
    // The fonts of the register are gone; their shared data goes now.
    if (gOpen) UiCompressFontClose();
    // With every procedure null, UiObjCreate refuses all classes until the next open.
    std::memset(UiObjClassTable, 0, sizeof UiObjClassTable);
    gOpen = 0;
    return 1;
}

int UiIsOpen() { return gOpen; }

int UiSetTime(int32_t milliseconds) {
    uiGTime = milliseconds < 0 ? 0 : milliseconds;
    return 1;
}

// Volume 1.0 gives 0 dB, 0.5 gives -50 and 0.0 gives -100; nothing is clamped. The value is read
// at each play, so instances already made keep theirs.
void UiSoundSetVolume(float volume) { uiGSoundAttenuation = (1.0f - volume) * -100.0f; }

void UiSoundPlay(int32_t soundIndex) {
    if (!uiGSoundOn || soundIndex == 0 || soundIndex == -1) return;
    // The fetch loads the sound if it is not in the register yet, so the first play of a sound may
    // read its file.
    auto* sound = static_cast<SnSound*>(RrResRegGetResourcePtr(uiGSoundRegister, soundIndex));
    if (!sound) {
        PiDebugPrint("\nError in UiSoundPlay - UiSoundResourceGet failed");
        return;
    }
    const int32_t id = SnSoundInstanceCreate(sound, nullptr, 0);
    // No instance could be made, for instance with every slot taken; returning here keeps -1 from
    // being used as an id.
    if (id == -1) {
        BaDebugPrint(BaDebugHandlerGet(0), "%s", "\nError in UiSoundPlay - SnSoundInstanceCreate failed");
        return;
    }
    // A local copy, as the property call takes a writable pointer to the value.
    float volume = uiGSoundAttenuation;
    SnSoundInstanceSetProperty(id, snPROPVOLUME, &volume, nullptr);
    SnSoundInstanceSetProperty(id, snPROPPLAY, nullptr, nullptr);
}

// Both flags stay set once a transfer fails and a later success does not clear them, so a caller
// can make many transfers and test once at the end, provided it cleared the flag before the first.
int32_t _uiGStreamReadFailed = 0;
int32_t _uiGStreamWriteFailed = 0;

int UiStreamWrite(BaStream* stream, const void* data, uint32_t count) {
    if (BaStreamWrite(stream, data, count)) return 1;
    _uiGStreamWriteFailed = 1;
    return 0;
}

int UiStreamRead(BaStream* stream, void* data, uint32_t count) {
    if (BaStreamRead(stream, data, count)) return 1;
    // A short read leaves the buffer as it was: zeroed, so no stale value
    // goes on, and the loader sees the flag.
    if (data) std::memset(data, 0, count);
    _uiGStreamReadFailed = 1;
    return 0;
}
