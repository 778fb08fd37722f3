/*
 * Defines the game's global records and turns two of them into fixed byte images and back. A
 * writer and a reader move a cursor through the image, so the order of the calls is the layout,
 * and each pair of To and From functions must name the same fields in the same order. The cursors
 * don't know where the buffer ends: the From functions check the size first, while the To
 * functions need a buffer of the full image size from their caller.
 */
#include "race/app/globals.h"

#include <bit>
#include <cstring>

ZrGlobals _zrgGGlobals = {};

namespace {

// The list heads start empty, so that a walk before the first game open
// finds nothing rather than null links.
struct ListHeadsAtStart {
    // Runs during static initialisation, after _zrgGGlobals, because that is defined earlier in
    // the same file.
    ListHeadsAtStart() {
        ZrListHeadInit(&_zrgGGlobals.lhObjects);
        ZrListHeadInit(&_zrgGGlobals.lhBikes);
    }
} gListHeadsAtStart;

}  // namespace

KvGameData gdGCurrentGameData = {};
KvPlayerSettings psGPlayerSettings = {};

namespace {

class WireWriter {
public:
    explicit WireWriter(uint8_t* wire) : at_(wire) {}
    void u32(uint32_t value) {
        // Lowest byte first whatever the machine's own order: 0x11223344 is written as 44 33 22
        // 11.
        for (int i = 0; i < 4; ++i) *at_++ = uint8_t(value >> (8 * i));
    }
    // Sends the float's bit pattern, not a rounded number: 1.0 is 0x3F800000 and goes out as 00 00
    // 80 3F.
    void f32(float value) { u32(std::bit_cast<uint32_t>(value)); }
    // Copies the whole field, including what follows the terminator, so the fields after it keep
    // their fixed offsets.
    void text(const char* field, size_t size) {
        std::memcpy(at_, field, size);
        at_ += size;
    }
    void binding(const KvControlBinding& b) {
        u32(b.nEvent);
        u32(b.nParam);
        f32(b.fValue);
        u32(b.bDigital);
    }

private:
    uint8_t* at_;
};

class WireReader {
public:
    explicit WireReader(const uint8_t* wire) : at_(wire) {}
    uint32_t u32() {
        uint32_t value = 0;
        // The byte is widened to unsigned before the shift, since shifting it by 24 as a signed
        // int could run into the sign bit.
        for (int i = 0; i < 4; ++i) value |= uint32_t(*at_++) << (8 * i);
        return value;
    }
    float f32() { return std::bit_cast<float>(u32()); }
    // The field's bytes, its last byte forced to the terminator.
    void text(char* field, size_t size) {
        std::memcpy(field, at_, size);
        // A 20-byte name that arrives without a terminator loses its last character. The size must
        // be at least 1.
        field[size - 1] = '\0';
        at_ += size;
    }
    KvControlBinding binding() {
        KvControlBinding b;
        b.nEvent = u32();
        b.nParam = u32();
        b.fValue = f32();
        b.bDigital = u32();
        return b;
    }

private:
    const uint8_t* at_;
};

}  // namespace

// ---------------------------------------------------------------- game data

void KvGameDataToWire(const KvGameData* data, uint8_t* wire) {
    WireWriter w(wire);
    w.u32(data->nNumHumanPlayers);
    w.u32(data->nReserved);
    w.text(data->sTrackName, sizeof data->sTrackName);
    w.u32(data->nDifficulty);
    w.u32(data->bTrackReverseMode);
    w.text(data->sNetworkServiceName, sizeof data->sNetworkServiceName);
    w.text(data->sNetworkGameName, sizeof data->sNetworkGameName);
    w.u32(data->gmGameMode);
    w.u32(data->gsGameState);
    // The flags fill the image from byte 204 to 284, which is 20 flags of 4 bytes.
    for (uint32_t flag : data->bGameStateFlags) w.u32(flag);
}

int KvGameDataFromWire(KvGameData* data, const uint8_t* wire, uint32_t size) {
    // Must come before the reader is used, which takes exactly 284 bytes without checking.
    if (!data || !wire || size != kvGAMEDATAWIRESIZE) return 0;
    // Starts from the current record, so the graphics and sound settings behind the block survive
    // the assignment at the end.
    KvGameData got = *data;
    WireReader r(wire);
    got.nNumHumanPlayers = r.u32();
    got.nReserved = r.u32();
    r.text(got.sTrackName, sizeof got.sTrackName);
    got.nDifficulty = r.u32();
    got.bTrackReverseMode = r.u32();
    r.text(got.sNetworkServiceName, sizeof got.sNetworkServiceName);
    r.text(got.sNetworkGameName, sizeof got.sNetworkGameName);
    got.gmGameMode = r.u32();
    got.gsGameState = r.u32();
    for (uint32_t& flag : got.bGameStateFlags) flag = r.u32();
    *data = got;
    return 1;
}

// ---------------------------------------------------------------- player settings

KvControlBinding* KvPlayerSettingsGetBinding(KvPlayerSettings* settings, int32_t control) {
    if (!settings) return nullptr;
    // A switch and not an index into the record, because there turbo and signal come before the
    // down gear, with a latch in between.
    switch (control) {
    case kvCONTROLLEFT: return &settings->cbLeft;
    case kvCONTROLRIGHT: return &settings->cbRight;
    case kvCONTROLACCELERATE: return &settings->cbAccelerate;
    case kvCONTROLBRAKE: return &settings->cbBrake;
    case kvCONTROLUPGEAR: return &settings->cbUpGear;
    case kvCONTROLDOWNGEAR: return &settings->cbDownGear;
    case kvCONTROLTURBO: return &settings->cbTurbo;
    case kvCONTROLSIGNAL: return &settings->cbSignal;
    default: return nullptr;
    }
}

void KvPlayerSettingsToWire(const KvPlayerSettings* s, uint8_t* wire) {
    WireWriter w(wire);
    w.u32(s->nGearType);
    w.text(s->sBikeName, sizeof s->sBikeName);
    w.text(s->sRiderName, sizeof s->sRiderName);
    w.u32(s->bGender);
    w.u32(s->nPlayerType);
    w.u32(s->nReserved52);
    w.text(s->sName, sizeof s->sName);
    w.u32(s->nReserved96);
    w.binding(s->cbLeft);
    w.binding(s->cbRight);
    w.binding(s->cbAccelerate);
    w.binding(s->cbBrake);
    w.binding(s->cbUpGear);
    w.binding(s->cbTurbo);
    w.binding(s->cbSignal);
    w.u32(s->nUpShiftLatch);
    // Follows the up-shift latch, as in the record: the latch is at 212, this binding at 216 and
    // the last latch at 232.
    w.binding(s->cbDownGear);
    w.u32(s->nDownShiftLatch);
}

int KvPlayerSettingsFromWire(KvPlayerSettings* settings, const uint8_t* wire, uint32_t size) {
    if (!settings || !wire || size != kvPLAYERSETTINGSSIZE) return 0;
    // Needs no copy of the old record, since the 236 bytes cover every field. The target is
    // assigned only after all of them are read.
    KvPlayerSettings s;
    WireReader r(wire);
    s.nGearType = r.u32();
    r.text(s.sBikeName, sizeof s.sBikeName);
    r.text(s.sRiderName, sizeof s.sRiderName);
    s.bGender = r.u32();
    s.nPlayerType = r.u32();
    s.nReserved52 = r.u32();
    r.text(s.sName, sizeof s.sName);
    s.nReserved96 = r.u32();
    s.cbLeft = r.binding();
    s.cbRight = r.binding();
    s.cbAccelerate = r.binding();
    s.cbBrake = r.binding();
    s.cbUpGear = r.binding();
    s.cbTurbo = r.binding();
    s.cbSignal = r.binding();
    s.nUpShiftLatch = r.u32();
    s.cbDownGear = r.binding();
    s.nDownShiftLatch = r.u32();
    *settings = s;
    return 1;
}
