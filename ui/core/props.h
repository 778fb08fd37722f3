// Property lists: names bound to their owner's variables, shown and set as
// text and read from or written to "name=value" text files.
//
// A list lives in its caller's memory (as a rule a local variable, count set
// to 0 before the first add) and never owns the values: reading a file
// writes straight into the owner's variables, and a property no line names
// keeps the value its owner gave it.
#pragma once

#include <cstdint>

enum UiPropType : int32_t {
    uiPROPINTEGER = 0,       // int32_t
    uiPROPREAL = 1,          // float
    uiPROPBOOL = 2,          // uint32_t: 0 false, any other value true
    uiPROPSTRING = 3,        // char buffer of the property's size
    uiPROPCHARACTER = 4,     // one char
    uiPROPUNSIGNEDCHAR = 5,  // uint32_t whose text shows its low byte
    uiPROPLIST = 6,          // int32_t chosen from the value-name list
};

constexpr int32_t uiPROPNAMESIZE = 50;      // terminator included
constexpr int32_t uiMAXPROPS = 99;
constexpr int32_t uiMAXLISTPROPVALUES = 10;
// Bytes of the text of one value, and of one line of a settings file,
// terminator included.
constexpr int32_t uiPROPTEXTSIZE = 500;

struct UiListPropValue {
    int32_t nValue;
    const char* sName;
};

// The values a List property may take.
struct UiListPropValues {
    int32_t nCount;
    UiListPropValue pairs[uiMAXLISTPROPVALUES];
};

struct UiProp {
    char sName[uiPROPNAMESIZE];  // compared exactly
    int32_t nType;               // UiPropType
    void* pValue;                // the owner's variable
    int32_t bEditable;           // for tools; the files ignore it
    const UiListPropValues* pValues;  // List only, else null
    // String: bytes of the owner's buffer, terminator included; a longer
    // value is cut to fit. 0 for the other types.
    uint32_t nSize;
};

struct UiProps {
    int32_t nCount;
    UiProp props[uiMAXPROPS];
};

// The name by which the library calls a type ("Integer" ... "List";
// "Unknown" for any other value).
const char* UiPropTypeName(int32_t type);

// Appends a property. Refused (1 is not returned) when the list is full,
// when a property of the name is there already, for a name of 50 characters
// or more, a null list, name or variable. size: see UiProp::nSize.
int UiPropsAdd(UiProps* list, const char* name, int32_t type, void* value, int32_t editable,
               const UiListPropValues* values, uint32_t size);

// The index of the first property of exactly that name, or -1.
int32_t UiPropsFind(const UiProps* list, const char* name);

// 1, or 0 (with a warning) for a name the list does not hold.
int UiPropsSetEditable(UiProps* list, const char* name, int32_t editable);

// The value's text, into a buffer of uiPROPTEXTSIZE bytes.
void UiPropGetText(const UiProp* property, char* buffer);

// Sets the value from a text (the text itself is never changed).
void UiPropSetText(UiProp* property, const char* text);

// Reads a "name=value" file into the list's variables. 1 when the file
// could be opened (whatever its lines held), 0 otherwise.
int UiPropsRead(UiProps* list, const char* fileName);

// Writes every property as "name=value" CR LF, in list order. The lines go
// to a new file that replaces the old one only once every write and the
// close have succeeded, so a failed write leaves the old file as it was.
// 1, or 0 when the file could not be written.
int UiPropsWrite(UiProps* list, const char* fileName);
