// Session messages: the input is a run of messages handed to the session
// layer's dispatcher as if they had arrived, on a host (the stand-alone
// session) or on a client of host 77 (input byte 0, bit 0); bit 1 makes the
// game refuse every create request. Each message is [sender pick, length
// (2 bytes, little-endian), payload]; a sender pick with bit 7 set asks for
// a record of the payload's bytes instead (on the host only, where the
// grant comes at once). After every step the table must hold at most 64
// slots of at most 1024 bytes each, and a new record may only have come
// from the host (on a client) or belong to the machine that asked (on the
// host, unless the host itself sent it).
#include "fuzz/fuzz_common.h"
#include "platform/net/tk.h"

#include <string>
#include <vector>

namespace {

bool gRefuse = false;

uint32_t handler(void* payload, uint32_t size, uint32_t from) {
    if (_tkDefaultHandler(payload, size, from) == 1) return gRefuse ? 0 : 1;
    return 0;
}

struct Entry {
    bool used;
    uint32_t owner;
    std::string data;
};

std::vector<Entry> snapshot() {
    std::vector<Entry> out;
    for (uint32_t slot = 1; slot <= TkPlayerGetTableCount(); ++slot) {
        const char* data = static_cast<const char*>(TkPlayerGetData(slot));
        out.push_back({data != nullptr, TkPlayerGetOwner(slot),
                       data ? std::string(data, TkPlayerGetDataSize(slot)) : std::string()});
    }
    return out;
}

void check(const std::vector<Entry>& before, bool client, uint32_t from) {
    const std::vector<Entry> after = snapshot();
    if (after.size() > tkMAXSLOTS) __builtin_trap();
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i].data.size() > tkMAXUSERDATA) __builtin_trap();
        const bool wasUsed = i < before.size() && before[i].used;
        if (!after[i].used || wasUsed) continue;
        // A new record.
        if (client && from != 77) __builtin_trap();
        if (!client && from != 1 && after[i].owner != from) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool client = data[0] & 1;
    gRefuse = data[0] & 2;
    if (!TkNetworkCreateSession(nullptr)) __builtin_trap();
    TkNetworkSetHandler(handler);
    TkSession* s = _tkSession();
    if (client) {
        s->localId = 3;
        s->hostId = 77;
    }
    static const uint32_t senders[] = {0, 1, 3, 5, 77, 1000000};
    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t pick = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> payload(data + at, data + at + length);
        at += length;
        const std::vector<Entry> before = snapshot();
        if (pick & 0x80) {
            if (client) continue;
            TkPlayerCreate(payload.data(), uint32_t(payload.size()));
            check(before, false, s->localId);
            continue;
        }
        const uint32_t from = client && (pick % 6) == 1 ? 3 : senders[pick % 6];
        NwMessage envelope = {nwMSGAPPLICATION, s->localId, from, payload.data(), uint32_t(payload.size())};
        _tkMessageDispatch(&envelope);
        check(before, client, from);
    }
    TkNetworkSetHandler(nullptr);
    TkNetworkCloseSession();
    return 0;
}
