// The UI library's core: objects and their class procedures, the class
// table, sending messages to one object, down a tree or to an id, creating
// objects and destroying trees, and the library's open and close, clock and
// sound.
//
// Every element of a screen is a UI object: a record that starts with the
// UiObj header and belongs to one of 25 classes. A class is one function,
// its procedure, which gets every message sent to an object of the class
// and passes what it does not handle to its parent class's procedure, down
// to "Base". A procedure returns 0 when it handled or ignored a message, so
// that a tree send goes on; a non-zero result ends a tree send.
#pragma once

#include <cstdint>

struct BaStream;
struct UiObj;

typedef int32_t (*UiObjProc)(UiObj* object, int32_t message, int32_t a, void* b);

constexpr int32_t uiOBJNAMESIZE = 50;  // sId, terminator included

// The header of every UI object.
struct UiObj {
    UiObjProc pProc;       // the class procedure, from the class table
    int32_t nClass;        // index into UiObjClassTable
    int32_t oiId;          // -1 until a numbered class numbers the object
    char sId[uiOBJNAMESIZE];  // "BASE_OBJECT" after creation
    UiObj* opApplication;  // the tree's "Application"; an Application points to itself
    UiObj* opNext;
    UiObj* opPrev;
    UiObj* opChild;        // the first child
    UiObj* opParent;
    uint32_t nUser[3];     // the owner's words; the library never reads them
};

// ---------------------------------------------------------------- classes

constexpr int32_t uiCLASSNAMESIZE = 20;
constexpr int32_t uiNUMCLASSES = 25;

struct UiObjClass {
    char sName[uiCLASSNAMESIZE];
    UiObjProc pProc;  // null: the class is not available, its objects are refused
    uint32_t nSize;   // bytes of the class's record
};

enum UiObjClassIndex : int32_t {
    uiCLASSBASE = 0,
    uiCLASSAPPLICATION = 1,
    uiCLASSWIDGET = 2,
    uiCLASSCOUNT = 3,
    uiCLASSBUTTON = 4,
    uiCLASSSTATIC = 5,
    uiCLASSONOFFBUTTON = 6,
    uiCLASSPUSHBUTTON = 7,
    uiCLASSCOUNTMOVEBUTTON = 8,
    uiCLASSCOUNTUPBUTTON = 9,
    uiCLASSCOUNTDOWNBUTTON = 10,
    uiCLASSCOUNTDISPLAY = 11,
    uiCLASSEDIT = 12,
    uiCLASSLIST = 13,
    uiCLASSLISTLINE = 14,
    uiCLASSRADIOGROUP = 15,
    uiCLASSRADIOBUT = 16,
    uiCLASSGRID = 17,
    uiCLASSLIST2 = 18,
    uiCLASSSTATICSTRING = 19,
    uiCLASSSHADE = 20,
    uiCLASSCOUNTBAR = 21,
    uiCLASSTEST = 22,
    uiCLASSTEST2 = 23,
    uiCLASSCOUNT3DBAR = 24,
};

// Filled by UiOpen on every call; valid while the library is open.
extern UiObjClass UiObjClassTable[uiNUMCLASSES];

// ---------------------------------------------------------------- messages

// The generic messages, answered by Base for every class.
enum UiMessage : int32_t {
    uiCREATE = 100,         // initialise the header
    uiDESTROY = 101,        // free the object
    uiADDCHILD = 102,       // b: the child, appended to the children
    uiREMOVECHILD = 103,    // b: the child, unlinked
    uiDUMP = 104,           // print the header to the standard output
    uiSAVE = 105,           // b: stream; class index, oiId, sId
    uiLOAD = 106,           // b: stream; oiId, sId (the loader read the class index)
    uiCOPY = 107,           // b: the source; sId and the user words
    uiWRITEDEFINE = 108,    // b: stream; "#define <app sId><sId>    <oiId>" CR LF
    uiFINDID = 109,         // a: id; b: UiObj**, set when oiId is a
    uiISCLASS = 110,        // a: class index; b: int32_t*, set to 1 for the class or a parent
    uiGETFLAGS = 1200,      // b: uint32_t* of flags
    uiGETPROPS = 1202,      // b: UiProps, the editable properties added
};

// ---------------------------------------------------------------- sends

int32_t UiObjSend(UiObj* object, int32_t message, int32_t a, void* b);
// The object, then its children's trees in order (depth first, pre-order);
// the first non-zero result ends the send and is returned, else 0.
int32_t UiObjSendTree(UiObj* object, int32_t message, int32_t a, void* b);
// The children's trees only; 0 without children.
int32_t UiObjSendToChildren(UiObj* object, int32_t message, int32_t a, void* b);
// To the object of the root's tree whose oiId is id (the last in walk order
// when several are); that send's result, or 1 when no object has the id.
int32_t UiObjSendById(UiObj* root, int32_t id, int32_t message, int32_t a, void* b);

// ---------------------------------------------------------------- objects

// A new object of the class (its memory not cleared before uiCREATE), or
// null for an index outside the table, a class without procedure, or when
// memory runs out. An "Application" is its own application.
UiObj* UiObjCreate(int32_t classIndex, UiObj* application);

// Destroys the object's children's trees, then the object. The object is
// not unlinked from its parent: send uiREMOVECHILD first for a subtree of
// a living tree.
void UiDestroyHierarchy(UiObj* object);

// The procedure of class "Base".
int32_t UiObjBaseProc(UiObj* object, int32_t message, int32_t a, void* b);

// Set by the "Application" class: called by Base's uiDESTROY with the
// object's application and the object, so that the application forgets an
// object it points at. Null while there is no such class.
extern void (*_uiGApplicationForget)(UiObj* application, UiObj* object);

// ---------------------------------------------------------------- library

constexpr int32_t uiPATHSIZE = 256;  // a folder, terminator included

extern int32_t uiGHideMouseAreas;
extern int32_t uiGSoundOn;
extern float uiGSoundAttenuation;  // decibels
extern int32_t uiGTime;            // milliseconds
extern char uiGImagesPath[uiPATHSIZE];
extern char uiGSoundsPath[uiPATHSIZE];
extern char uiGFontsPath[uiPATHSIZE];
extern char uiGAnimsPath[uiPATHSIZE];
extern char uiGCursorsPath[uiPATHSIZE];
extern char uiGTexturesPath[uiPATHSIZE];
extern char uiGScreensPath[uiPATHSIZE];
extern char uiGErrorText[200];
extern int32_t uiGError;
extern int32_t uiGFileVersion;

// Opens the library: the flags, an empty image search path, the folders
// (each ending in a backslash), the six resource registers and the class
// table. 1, or 0 when a register cannot be made or given its folder (or a
// folder is 256 characters or more).
int UiOpen(int32_t hideMouseAreas, const char* imagesFolder, const char* soundsFolder,
           const char* fontsFolder, const char* animsFolder, const char* cursorsFolder,
           const char* texturesFolder, const char* screensFolder, int32_t soundOn);
// Destroys the registers (unloading every resource); 1.
int UiClose();
// 1 between UiOpen and UiClose.
int UiIsOpen();

// The clock; a negative time sets 0. 1.
int UiSetTime(int32_t milliseconds);
// volume 0.0 (silent) to 1.0 (full): attenuation (1 - volume) x -100 dB.
void UiSoundSetVolume(float volume);
// Plays the sound of the sound register's index once at the set volume.
// Nothing for index 0 ("none") or -1, or while UI sound is off.
void UiSoundPlay(int32_t soundIndex);

// The stream helpers every class and item record goes through.
int UiStreamWrite(BaStream* stream, const void* data, uint32_t count);
int UiStreamRead(BaStream* stream, void* data, uint32_t count);
