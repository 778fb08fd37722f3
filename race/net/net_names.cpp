// The display names of the network services, from "net.ini": lines of
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx,name"; "//" lines and empty lines
// are skipped.
#include <cstring>
#include <string>

#include "engine/streams/streams.h"
#include "platform/shell/events.h"
#include "race/net/network.h"

KvNetworkName KvNetworkNames[kvNETWORKNAMESMAX];
// Only the entries below this count are valid; after a second load, those above it may still hold
// older names.
int32_t KvNetworkNameCount = 0;

namespace {

constexpr size_t kLineMax = 1023;

// The first digit is the highest: "1aF" gives 431. A character that is no hex digit, or a column
// past the end, counts as 0, so a damaged id gives zeros and not an error.
uint32_t hexAt(const std::string& line, size_t column, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const size_t at = column + size_t(i);
        const char c = at < line.size() ? line[at] : 0;
        uint32_t d = 0;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        v = v << 4 | d;
    }
    return v;
}

void takeLine(const std::string& line) {
    if (line.empty() || line.compare(0, 2, "//") == 0) return;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) {
        PiDebugPrint("KvNetworkNamesOpen - Line read without a comma\n");
        PiDebugPrint(("'" + line + "'\n").c_str());
        return;
    }
    if (KvNetworkNameCount >= kvNETWORKNAMESMAX) {
        PiDebugPrint("KvNetworkNamesOpen - max number of names reached reading from file\n");
        return;
    }
    KvNetworkName& entry = KvNetworkNames[KvNetworkNameCount++];
    std::memset(&entry, 0, sizeof entry);
    // The first comma splits the line, so the name may contain others. A long name is cut, and the
    // memset has already cleared what a short one leaves over.
    const std::string name = line.substr(comma + 1, kvNETWORKNAMELEN);
    std::memcpy(entry.name, name.data(), name.size());
    entry.guid.data1 = hexAt(line, 0, 8);
    entry.guid.data2 = uint16_t(hexAt(line, 9, 4));
    entry.guid.data3 = uint16_t(hexAt(line, 14, 4));
    // Columns of the last eight bytes, two digits each. The gap between 21 and 24 steps over the
    // dash at 23.
    static const size_t kBytes[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) entry.guid.data4[i] = uint8_t(hexAt(line, kBytes[i], 2));
}

}  // namespace

// The folder needs its own separator at the end. Without the file the answer is 0 and the list is
// left empty.
int KvNetworkNamesOpen(const char* folder) {
    KvNetworkNameCount = 0;
    const std::string path = std::string(folder ? folder : "") + "net.ini";
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, path.c_str());
    if (!stream) {
        PiDebugPrint("KvNetworkNamesOpen - Error opening input file\n");
        return 0;
    }
    std::string line;
    char c = 0;
    while (BaStreamRead(stream, &c, 1)) {
        // A "\r\n" pair ends a line twice; the second one is empty and is skipped.
        if (c == '\r' || c == '\n') {
            takeLine(line);
            line.clear();
        } else if (line.size() < kLineMax) {
            line.push_back(c);
        }
    }
    // The last line may have no line end.
    takeLine(line);
    BaStreamClose(stream, nullptr);
    return 1;
}
