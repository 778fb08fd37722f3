/*
 * Keeps a bounded list of named, typed properties whose values live in the caller's memory, and
 * turns them into text and back. UiPropsAdd stores pointers, so UiPropGetText reads and
 * UiPropSetText writes the owner's variables directly, and these must outlive the list's use. A
 * property file has one name=value line for each entry: UiPropsWrite builds the lines with
 * UiPropGetText, and UiPropsRead splits them and passes the values to UiPropSetText. Lookups by
 * name go through UiPropsFind, which returns the first match.
 */
#include "ui/core/props.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/streams/streams.h"
#include "platform/shell/events.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Copies text into a buffer of size bytes, cut to fit.
void copyCut(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    size_t length = text ? std::strlen(text) : 0;
    if (length > size - 1) length = size - 1;
    if (length) std::memcpy(out, text, length);
    out[length] = '\0';
}

// A C "%i" conversion: sign, then hexadecimal after 0x, octal after a
// leading 0, else decimal. False when the text does not begin with a number.
bool readInteger(const char* text, int32_t* value) {
    char* end = nullptr;
    errno = 0;
    // Only the start must be a number: "12abc" gives 12, "0x1F" 31 and "010" 8. Values beyond
    // int32_t stop at its limits, so 3000000000 becomes 2147483647.
    long long v = std::strtoll(text, &end, 0);
    if (end == text) return false;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *value = int32_t(v);
    return true;
}

}  // namespace

const char* UiPropTypeName(int32_t type) {
    switch (type) {
    case uiPROPINTEGER: return "Integer";
    case uiPROPREAL: return "Real";
    case uiPROPBOOL: return "Bool";
    case uiPROPSTRING: return "String";
    case uiPROPCHARACTER: return "Character";
    case uiPROPUNSIGNEDCHAR: return "Unsigned Char";
    case uiPROPLIST: return "List";
    default: return "Unknown";
    }
}

int32_t UiPropsFind(const UiProps* list, const char* name) {
    if (!list || !name) return -1;
    // The count is forced into the array's range, so a wrong nCount cannot lead the loop outside
    // props.
    const int32_t count = list->nCount < 0 ? 0 : (list->nCount > uiMAXPROPS ? uiMAXPROPS : list->nCount);
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(list->props[i].sName, name) == 0) return i;
    return -1;
}

int UiPropsAdd(UiProps* list, const char* name, int32_t type, void* value, int32_t editable,
               const UiListPropValues* values, uint32_t size) {
    if (!list || !name || !value) return 0;
    if (list->nCount >= uiMAXPROPS) {
        PiDebugPrint("Warning - max number of properties reached");
        return 0;
    }
    // A name of uiPROPNAMESIZE characters would leave no room for its terminator; it is refused,
    // not cut, so that a lookup by the full name works for each entry.
    if (std::strlen(name) >= size_t(uiPROPNAMESIZE)) {
        PiDebugPrint("Warning - attempt to add a property with a name too long");
        return 0;
    }
    // A second entry of the same name could never be reached through UiPropsFind.
    if (UiPropsFind(list, name) >= 0) {
        PiDebugPrint("Warning - attempt to add a property with a name already used");
        return 0;
    }
    if (list->nCount < 0) list->nCount = 0;
    UiProp& p = list->props[list->nCount];
    copyCut(p.sName, sizeof p.sName, name);
    p.nType = type;
    p.pValue = value;
    p.bEditable = editable;
    p.pValues = values;
    // Only strings have a size; a string added with size 0 reads as empty and is never written.
    p.nSize = type == uiPROPSTRING ? size : 0;
    ++list->nCount;
    return 1;
}

int UiPropsSetEditable(UiProps* list, const char* name, int32_t editable) {
    const int32_t i = UiPropsFind(list, name);
    if (i < 0) {
        PiDebugPrint("Error - attempt to set property editable for unknown name");
        return 0;
    }
    list->props[i].bEditable = editable;
    return 1;
}

// The buffer must hold uiPROPTEXTSIZE bytes; without a value, or with an unknown type, it ends up
// empty.
void UiPropGetText(const UiProp* property, char* buffer) {
    if (!buffer) return;
    buffer[0] = '\0';
    if (!property || !property->pValue) return;
    const void* v = property->pValue;
    switch (property->nType) {
    case uiPROPINTEGER:
        std::snprintf(buffer, uiPROPTEXTSIZE, "%i", *static_cast<const int32_t*>(v));
        return;
    case uiPROPREAL:
        std::snprintf(buffer, uiPROPTEXTSIZE, "%f", double(*static_cast<const float*>(v)));
        return;
    case uiPROPBOOL:
        copyCut(buffer, uiPROPTEXTSIZE, *static_cast<const uint32_t*>(v) ? "True" : "False");
        return;
    case uiPROPSTRING: {
        // The owner's text, never read past its buffer.
        const char* text = static_cast<const char*>(v);
        // A string with no terminator stops at its nSize, a long one at uiPROPTEXTSIZE - 1.
        const size_t limit = property->nSize < uint32_t(uiPROPTEXTSIZE) ? property->nSize : uiPROPTEXTSIZE - 1;
        size_t length = 0;
        while (length < limit && text[length]) ++length;
        if (length > size_t(uiPROPTEXTSIZE - 1)) length = uiPROPTEXTSIZE - 1;
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
        return;
    }
    case uiPROPCHARACTER:
        buffer[0] = *static_cast<const char*>(v);
        buffer[1] = '\0';
        return;
    case uiPROPUNSIGNEDCHAR:
        // The value is stored in four bytes though only the lowest counts: 300 shows as 44.
        std::snprintf(buffer, uiPROPTEXTSIZE, "%i", int(*static_cast<const uint32_t*>(v) & 0xFF));
        return;
    case uiPROPLIST: {
        const int32_t value = *static_cast<const int32_t*>(v);
        const char* name = "invalid";
        const UiListPropValues* values = property->pValues;
        const int32_t count = values ? (values->nCount > uiMAXLISTPROPVALUES ? uiMAXLISTPROPVALUES : values->nCount) : 0;
        // The last matching pair gives the name; without a table or a match the text stays
        // "invalid".
        for (int32_t i = 0; i < count; ++i)
            if (values->pairs[i].nValue == value && values->pairs[i].sName) name = values->pairs[i].sName;
        copyCut(buffer, uiPROPTEXTSIZE, name);
        return;
    }
    default:
        return;
    }
}

// Text that is no number leaves integers, reals and unsigned chars as they were, while an
// unmatched word turns a bool or list value into 0.
void UiPropSetText(UiProp* property, const char* text) {
    if (!property || !property->pValue || !text) return;
    void* v = property->pValue;
    switch (property->nType) {
    case uiPROPINTEGER: {
        int32_t value = 0;
        if (readInteger(text, &value)) *static_cast<int32_t*>(v) = value;
        return;
    }
    case uiPROPREAL: {
        char* end = nullptr;
        const float value = std::strtof(text, &end);
        if (end != text) *static_cast<float*>(v) = value;
        return;
    }
    case uiPROPBOOL: {
        // Upper-cased into a copy: the caller's text may be read-only.
        const char* word = "TRUE";
        size_t i = 0;
        // Ends at the first difference or at the end of either text. "True" ends both at i = 4 and
        // gives 1; "tru" stops at 3 and "truest" at 4 with letters left over, so both give 0.
        for (; text[i] && word[i]; ++i)
            if (upper(text[i]) != word[i]) break;
        *static_cast<uint32_t*>(v) = (text[i] == '\0' && word[i] == '\0') ? 1 : 0;
        return;
    }
    case uiPROPSTRING:
        if (property->nSize) copyCut(static_cast<char*>(v), property->nSize, text);
        return;
    case uiPROPCHARACTER:
        *static_cast<char*>(v) = text[0];
        return;
    case uiPROPUNSIGNEDCHAR: {
        // As a C "%u": an optional sign, decimal digits, taken modulo 2^32.
        const char* p = text;
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
        const char* digits = (*p == '-' || *p == '+') ? p + 1 : p;
        // strtoull answers 0 when it finds no digits, so the check keeps such text from
        // overwriting the value.
        if (*digits < '0' || *digits > '9') return;
        char* end = nullptr;
        // "-1" becomes 4294967295 in the variable, and UiPropGetText shows its low byte, 255.
        const unsigned long long value = std::strtoull(p, &end, 10);
        *static_cast<uint32_t*>(v) = uint32_t(value);
        return;
    }
    case uiPROPLIST: {
        int32_t value = 0;
        const UiListPropValues* values = property->pValues;
        const int32_t count = values ? (values->nCount > uiMAXLISTPROPVALUES ? uiMAXLISTPROPVALUES : values->nCount) : 0;
        for (int32_t i = 0; i < count; ++i)
            if (values->pairs[i].sName && std::strcmp(values->pairs[i].sName, text) == 0)
                value = values->pairs[i].nValue;
        *static_cast<int32_t*>(v) = value;
        return;
    }
    default:
        return;
    }
}

namespace {

void applyLine(UiProps* list, char* line) {
    // The first equals sign divides the line, in place, so "a=b=c" gives name "a" and value "b=c".
    char* equals = std::strchr(line, '=');
    if (!equals) {
        // Empty lines pass without a warning: each "\r\n" read by UiPropsRead yields one.
        if (*line) _piDebugPrintf("Warning in UiPropsRead - invalid line '%s' read", line);
        return;
    }
    *equals = '\0';
    const int32_t i = UiPropsFind(list, line);
    if (i >= 0)
        UiPropSetText(&list->props[i], equals + 1);
    else
        _piDebugPrintf("Warning in UiPropsRead - invalid property name '%s' read", line);
}

// Writes every line through one stream; true when all went well.
bool writeAll(UiProps* list, const char* fileName) {
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, fileName);
    if (!stream) {
        PiDebugPrint("Error in UiPropsWrite - could not open file stream");
        return false;
    }
    const int32_t count = list->nCount < 0 ? 0 : (list->nCount > uiMAXPROPS ? uiMAXPROPS : list->nCount);
    for (int32_t i = 0; i < count; ++i) {
        char text[uiPROPTEXTSIZE];
        UiPropGetText(&list->props[i], text);
        char line[uiPROPNAMESIZE + uiPROPTEXTSIZE + 4];
        const int n = std::snprintf(line, sizeof line, "%s=%s\r\n", list->props[i].sName, text);
        if (n < 0 || !BaStreamWrite(stream, line, uint32_t(n))) {
            PiDebugPrint("Error in UiPropsWrite - could not write to file");
            BaStreamClose(stream, nullptr);
            return false;
        }
    }
    // A close can still fail after good writes, so the file counts as whole only when it succeeds.
    if (!BaStreamClose(stream, nullptr)) {
        PiDebugPrint("Error in UiPropsWrite - could not write to file");
        return false;
    }
    return true;
}

// std::rename and std::remove need the host's form of a name, while the streams take the name as
// given.
bool hostName(const char* name, std::string* out) {
    char path[1024];
    if (!BaFileNameToHost(name, path, sizeof path)) return false;
    *out = path;
    return true;
}

}  // namespace

int UiPropsRead(UiProps* list, const char* fileName) {
    if (!list || !fileName) return 0;
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, fileName);
    if (!stream) {
        PiDebugPrint("Error in UiPropsRead - could not open file stream");
        return 0;
    }
    char line[uiPROPTEXTSIZE];
    int32_t length = 0;
    for (;;) {
        char c = 0;
        // The end of the file closes a line too, so a last line without a line break is still
        // applied before the loop ends.
        const bool got = BaStreamRead(stream, &c, 1) == 1;
        const bool ends = !got || c == '\r' || c == '\n';
        if (!ends) line[length++] = c;
        // A line too long for the buffer: the rest is read as a line of
        // its own.
        if (ends || length == uiPROPTEXTSIZE - 1) {
            line[length] = '\0';
            applyLine(list, line);
            length = 0;
        }
        if (!got) break;
    }
    BaStreamClose(stream, nullptr);
    // 1 means the file could be opened; bad lines are only reported.
    return 1;
}

int UiPropsWrite(UiProps* list, const char* fileName) {
    if (!list || !fileName || !*fileName) return 0;
    // The lines go to a file beside the old one, which is replaced only
    // when that file is whole.
    const std::string fresh = std::string(fileName) + ".new";
    std::string freshHost, oldHost;
    if (hostName(fresh.c_str(), &freshHost) && hostName(fileName, &oldHost)) {
        if (!writeAll(list, fresh.c_str())) {
            // On failure only the new file is removed; the old one has not been touched.
            std::remove(freshHost.c_str());
            return 0;
        }
        // On POSIX this replaces the old file in one step. Where the rename is refused, the new
        // file is dropped and the old one is written over below.
        if (std::rename(freshHost.c_str(), oldHost.c_str()) == 0) return 1;
        std::remove(freshHost.c_str());
    }
    // No file beside it (a name the host cannot hold, a folder without
    // room): the old file is written over.
    return writeAll(list, fileName) ? 1 : 0;
}
