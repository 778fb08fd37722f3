// The sample force-feedback project.
#include "tools/feedback/feedback.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/input/ffproject.h"

namespace {

// Builds three named force effects in memory, encodes them into one block of bytes, then writes
// that block to disk. The file is opened only after encoding succeeds, so an encoding failure
// leaves an existing file untouched.
HwForceProjectEntry Effect(const char* name, HwForceEffectDesc desc) {
    HwForceProjectEntry entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    entry.desc = desc;
    return entry;
}

}  // namespace

int KtFeedbackProjectBytes(std::vector<uint8_t>* out) {
    //                 kind             wave              duration        level period  attack fade  x   y
    const HwForceProjectEntry entries[] = {
        Effect("Knock", {hwFORCECONSTANT, hwFORCEWAVENONE, 120, 10000, 0, 0, 60, 0, -10000}),
        Effect("Engine", {hwFORCEPERIODIC, hwFORCESINE, hwFORCEENDLESS, 2500, 125000, 0, 0, 10000, 0}),
        Effect("Damper", {hwFORCEDAMPER, hwFORCEWAVENONE, hwFORCEENDLESS, 4000, 0, 0, 0, 10000, 0}),
    };
    // The count is written by hand and must change with the table above.
    return HwForceProjectEncode(entries, 3, out);
}

int KtFeedbackProjectWrite(const char* folder, const char** error) {
    std::vector<uint8_t> bytes;
    if (!KtFeedbackProjectBytes(&bytes)) {
        if (error) *error = "the force-feedback project does not encode";
        return 0;
    }
    // No separator is added: "data/" gives "data/common", but "data" gives "datacommon". Null
    // means the current folder.
    const std::string common = std::string(folder ? folder : "") + "common";
    std::error_code ignored;
    // A failure here surfaces when fopen fails below.
    std::filesystem::create_directories(common, ignored);
    const std::string path = common + "/" ktFEEDBACKPROJECTNAME;
    FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closes even after a short write, and catches errors that appear only when buffered bytes are
    // flushed.
    const bool closed = file && std::fclose(file) == 0;
    if (!written || !closed) {
        if (error) *error = "common/" ktFEEDBACKPROJECTNAME " cannot be written";
        return 0;
    }
    return 1;
}
