// UI property lists: the input is a "name=value" settings file read into a
// list of every type (a String with a small buffer between guard bytes, a
// List with its names). The buffer must stay terminated and the guards
// whole; the values written out and read back into a fresh list must
// write the same text again.
#include "fuzz/fuzz_common.h"
#include "ui/core/props.h"

#include <cstring>
#include <string>

// The UI's diagnostics go to the platform's debugger output; here nowhere.
void PiDebugPrint(const char*) {}
void _piDebugPrintf(const char*, ...) {}

namespace {

const UiListPropValues kModes = {3, {{0, "Normal"}, {1, "Image"}, {2, "Animation"}}};

struct Values {
    int32_t integer = 5;
    float real = 1.5f;
    uint32_t flag = 0;
    char guardBefore[8];
    char text[8] = "abc";
    char guardAfter[8];
    char character = 'c';
    uint32_t byte = 300;
    int32_t mode = 1;
    UiProps list{};

    Values() {
        std::memset(guardBefore, 0x5A, sizeof guardBefore);
        std::memset(guardAfter, 0xA5, sizeof guardAfter);
        UiPropsAdd(&list, "Integer", uiPROPINTEGER, &integer, 1, nullptr, 0);
        UiPropsAdd(&list, "Real", uiPROPREAL, &real, 1, nullptr, 0);
        UiPropsAdd(&list, "Bool", uiPROPBOOL, &flag, 1, nullptr, 0);
        UiPropsAdd(&list, "String", uiPROPSTRING, text, 1, nullptr, sizeof text);
        UiPropsAdd(&list, "Character", uiPROPCHARACTER, &character, 1, nullptr, 0);
        UiPropsAdd(&list, "Unsigned Char", uiPROPUNSIGNEDCHAR, &byte, 1, nullptr, 0);
        UiPropsAdd(&list, "List", uiPROPLIST, &mode, 1, &kModes, 0);
    }
    void Check() const {
        for (char c : guardBefore)
            if (c != 0x5A) __builtin_trap();
        for (char c : guardAfter)
            if (c != char(0xA5)) __builtin_trap();
        if (!std::memchr(text, '\0', sizeof text)) __builtin_trap();
    }
};

std::string Slurp(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
        std::fclose(f);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    const std::string& in = kvfuzz::WriteScratch(data, size, ".ini");
    Values first;
    if (UiPropsRead(&first.list, in.c_str()) != 1) __builtin_trap();
    first.Check();

    const std::string out = in + ".out";
    if (UiPropsWrite(&first.list, out.c_str()) != 1) __builtin_trap();
    Values second;
    if (UiPropsRead(&second.list, out.c_str()) != 1) __builtin_trap();
    second.Check();
    if (UiPropsWrite(&second.list, out.c_str()) != 1) __builtin_trap();
    // The character may be a '=' or line end the second read takes apart,
    // and the real prints rounded: both settle after one more round.
    Values third;
    if (UiPropsRead(&third.list, out.c_str()) != 1) __builtin_trap();
    const std::string settled = Slurp(out);
    if (UiPropsWrite(&third.list, out.c_str()) != 1) __builtin_trap();
    if (Slurp(out) != settled) __builtin_trap();
    std::remove(out.c_str());
    return 0;
}
