/*
 * Checks the byte layout of two structures sent as wire blocks, and how the readers treat received
 * bytes. The round-trip tests fill a structure, write it out, compare single words and texts at
 * fixed offsets, then read the block into a second structure and compare the two. The refusal
 * tests feed blocks with no terminator in them, wrong sizes and, for the game data, a null
 * pointer. A last test looks at the global list heads.
 */
#include "race/app/globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Builds the word low byte first, so the expected values don't depend on the host's byte order:
// bytes 3, 0, 0, 0 give 3. Each byte is widened before its shift, since a plain int would overflow
// on a high byte shifted by 24.
uint32_t wordAt(const std::vector<uint8_t>& wire, size_t offset) {
    return uint32_t(wire[offset]) | uint32_t(wire[offset + 1]) << 8 |
           uint32_t(wire[offset + 2]) << 16 | uint32_t(wire[offset + 3]) << 24;
}

TEST(GameDataWire, FieldsSitAtTheirOffsetsAndReadBack) {
    KvGameData data = {};
    data.nNumHumanPlayers = 3;
    std::strcpy(data.sTrackName, "harbour");
    data.nDifficulty = 2;
    data.bTrackReverseMode = 1;
    std::strcpy(data.sNetworkServiceName, "ipx");
    std::strcpy(data.sNetworkGameName, "evening race");
    data.gmGameMode = kvGAMEMODENETWORK;
    data.gsGameState = kvGAMESTATECOUNTDOWN;
    data.bGameStateFlags[kvGSFSIMTIME] = 1;
    data.bGameStateFlags[kvGSFGRIDHOLD] = 1;
    data.nGraphicsTextureDetail = 4;

    // The filler makes a byte the writer forgets show up: it stays 0xEE instead of the zero or
    // value expected.
    std::vector<uint8_t> wire(kvGAMEDATAWIRESIZE, 0xEE);
    KvGameDataToWire(&data, wire.data());
    EXPECT_EQ(wordAt(wire, 0), 3u);
    // Eight bytes are compared for seven letters, so the terminator is checked too; the 13 for the
    // game name counts its terminator likewise.
    EXPECT_EQ(std::memcmp(&wire[8], "harbour", 8), 0);
    EXPECT_EQ(wordAt(wire, 28), 2u);
    EXPECT_EQ(wordAt(wire, 32), 1u);
    EXPECT_EQ(std::memcmp(&wire[116], "evening race", 13), 0);
    EXPECT_EQ(wordAt(wire, 196), uint32_t(kvGAMEMODENETWORK));
    EXPECT_EQ(wordAt(wire, 200), uint32_t(kvGAMESTATECOUNTDOWN));
    EXPECT_EQ(wordAt(wire, 204 + 4 * kvGSFSIMTIME), 1u);
    EXPECT_EQ(wordAt(wire, 280), 1u);  // the last flag ends the block

    KvGameData back = {};
    back.nGraphicsTextureDetail = 1;  // not on the wire: kept
    ASSERT_EQ(KvGameDataFromWire(&back, wire.data(), kvGAMEDATAWIRESIZE), 1);
    // Comparing only the wire size leaves out the texture detail, which differs on purpose: 4 in
    // the source, 1 in the target.
    EXPECT_EQ(std::memcmp(&back, &data, kvGAMEDATAWIRESIZE), 0);
    EXPECT_EQ(back.nGraphicsTextureDetail, 1);
}

TEST(GameDataWire, ReceivedTextsEndInTheirFieldsAndWrongSizesAreRefused) {
    // With no zero byte anywhere in the block, each text can end only if the reader puts the
    // terminator in its field's last byte.
    std::vector<uint8_t> wire(kvGAMEDATAWIRESIZE, 'A');
    KvGameData data = {};
    ASSERT_EQ(KvGameDataFromWire(&data, wire.data(), kvGAMEDATAWIRESIZE), 1);
    EXPECT_EQ(std::strlen(data.sTrackName), size_t(kvTRACKNAMESIZE - 1));
    EXPECT_EQ(std::strlen(data.sNetworkServiceName), size_t(kvNETWORKNAMESIZE - 1));
    EXPECT_EQ(std::strlen(data.sNetworkGameName), size_t(kvNETWORKNAMESIZE - 1));

    KvGameData untouched = {};
    untouched.nDifficulty = 7;
    EXPECT_EQ(KvGameDataFromWire(&untouched, wire.data(), kvGAMEDATAWIRESIZE - 1), 0);
    // The buffer is one byte shorter than the size passed here, so the reader has to compare sizes
    // before it copies.
    EXPECT_EQ(KvGameDataFromWire(&untouched, wire.data(), kvGAMEDATAWIRESIZE + 1), 0);
    EXPECT_EQ(KvGameDataFromWire(&untouched, nullptr, kvGAMEDATAWIRESIZE), 0);
    // A refused call must leave the target as it was; a copy would have put four 'A' bytes here in
    // place of 7.
    EXPECT_EQ(untouched.nDifficulty, 7u);
}

TEST(PlayerSettingsWire, BindingsSitAtTheirOffsetsInControlOrder) {
    KvPlayerSettings s = {};
    s.nGearType = 1;
    std::strcpy(s.sBikeName, "scrambler");
    std::strcpy(s.sName, "PLAYER1");
    // Control order isn't storage order: control 5 lies last, at 216, while 6 and 7 lie at 180 and
    // 196. The up-shift latch fills the four bytes between 212 and 216, and the down-shift latch
    // follows at 232.
    const int32_t offsets[kvCONTROLCOUNT] = {100, 116, 132, 148, 164, 216, 180, 196};
    for (int32_t c = 0; c < kvCONTROLCOUNT; ++c) {
        KvControlBinding* b = KvPlayerSettingsGetBinding(&s, c);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<char*>(b) - reinterpret_cast<char*>(&s), offsets[c]) << c;
        *b = {12, uint32_t(140 + c), 0.5f, 1};
    }
    EXPECT_EQ(KvPlayerSettingsGetBinding(&s, kvCONTROLCOUNT), nullptr);
    EXPECT_EQ(KvPlayerSettingsGetBinding(&s, -1), nullptr);
    s.nUpShiftLatch = 0x11;
    s.nDownShiftLatch = 0x22;

    std::vector<uint8_t> wire(kvPLAYERSETTINGSSIZE);
    KvPlayerSettingsToWire(&s, wire.data());
    EXPECT_EQ(wordAt(wire, 0), 1u);
    EXPECT_EQ(std::memcmp(&wire[56], "PLAYER1", 8), 0);
    // The second word of a binding is 140 plus its control number, so two swapped bindings would
    // be noticed.
    for (int32_t c = 0; c < kvCONTROLCOUNT; ++c) EXPECT_EQ(wordAt(wire, offsets[c] + 4), 140u + c);
    EXPECT_EQ(wordAt(wire, 212), 0x11u);
    EXPECT_EQ(wordAt(wire, 232), 0x22u);

    KvPlayerSettings back = {};
    ASSERT_EQ(KvPlayerSettingsFromWire(&back, wire.data(), kvPLAYERSETTINGSSIZE), 1);
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
}

TEST(PlayerSettingsWire, ReceivedNamesEndInTheirFieldsAndWrongSizesAreRefused) {
    std::vector<uint8_t> wire(kvPLAYERSETTINGSSIZE, 'Z');
    KvPlayerSettings s = {};
    ASSERT_EQ(KvPlayerSettingsFromWire(&s, wire.data(), kvPLAYERSETTINGSSIZE), 1);
    EXPECT_EQ(std::strlen(s.sBikeName), size_t(kvDESCNAMESIZE - 1));
    EXPECT_EQ(std::strlen(s.sRiderName), size_t(kvDESCNAMESIZE - 1));
    EXPECT_EQ(std::strlen(s.sName), size_t(kvPLAYERNAMESIZE - 1));

    KvPlayerSettings untouched = {};
    EXPECT_EQ(KvPlayerSettingsFromWire(&untouched, wire.data(), 100), 0);
    // A copy of even the 100 bytes offered would have left a 'Z' here, as the name starts at
    // offset 56.
    EXPECT_EQ(untouched.sName[0], '\0');
}

TEST(Globals, ListsStartEmpty) {
    // An empty list's head links to itself, not to null; one head is checked forwards and the
    // other backwards.
    EXPECT_EQ(_zrgGGlobals.lhObjects.next, &_zrgGGlobals.lhObjects);
    EXPECT_EQ(_zrgGGlobals.lhBikes.prev, &_zrgGGlobals.lhBikes);
}

}  // namespace
