/*
 * These tests drive the settings file and the selection lists through their public calls and look
 * at the global records and the file's text. The fixture supplies the program folder. A settings
 * test changes globals or plants a file, calls KvMenusDataOpen or KvMenusDataClose, then compares
 * the records or the bytes written. Because the settings are global state, a test opens first or
 * sets the fields it checks. The list test fills the shared lists itself and empties them at its
 * end.
 */
#include "frontend/menus/menudata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/menus/handlers.h"
#include "frontend/testing/menu_lists.h"
#include "frontend/testing/records_testing.h"
#include "platform/sound/sound.h"
#include "race/app/globals.h"
#include "world/bikes/bikes.h"
#include "world/riders/riders.h"
#include "world/track/trackdesc.h"

namespace {

// Helpers for looking at the written file as plain text. A file that cannot be opened reads as an
// empty string, so a missing file shows up as a failed comparison.
struct MenuDataTest : frtest::RecordsTest {
    std::string read(const std::string& name) {
        // Binary mode keeps the CR LF pairs as they are on disk; text mode could turn them into a
        // bare LF on Windows, and lines() would then find nothing.
        std::ifstream in(folder.path() + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Returns the pieces that end in CR LF, without the ending. Text after the last CR LF is
    // dropped: "a\r\nb" gives just "a", so a line count also proves that the last line was ended.
    std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find("\r\n", at);
            if (end == std::string::npos) break;
            out.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return out;
    }
};

TEST_F(MenuDataTest, WithoutAFileEveryDefaultHolds) {
    // A value other than the default goes in first, so the 0 expected below shows that the open
    // really resets it.
    gdGCurrentGameData.nSoundMusicVolume = 7;
    ASSERT_EQ(KvMenusDataOpen(), 1);
    EXPECT_EQ(gdGCurrentGameData.nSoundMusicVolume, 0);
    EXPECT_EQ(gdGCurrentGameData.nSoundEffectsVolume, 0);
    EXPECT_STREQ(psGPlayerSettings.sName, "PLAYER1");
    EXPECT_EQ(KvMenusGetRunMode(), 0);
    EXPECT_EQ(KvMenuSettingsGet()->bUseTitleScreen, 1u);
    // Default key of each control, in the order of the control index c; the last three controls
    // share 148.
    const uint32_t keys[kvCONTROLCOUNT] = {149, 150, 172, 174, 147, 148, 148, 148};
    for (int32_t c = 0; c < kvCONTROLCOUNT; ++c) {
        const KvControlBinding* b = KvPlayerSettingsGetBinding(&psGPlayerSettings, c);
        EXPECT_EQ(b->nEvent, 12u) << c;
        EXPECT_EQ(b->nParam, keys[c]) << c;
        EXPECT_EQ(b->bDigital, 1u) << c;
    }
    // The open above returned 1 although there is no file; the direct read is the call that
    // reports it, with 0.
    EXPECT_EQ(_kvMenusDataIO(1), 0);
}

TEST_F(MenuDataTest, AllKeysRoundTripInFileOrder) {
    ASSERT_EQ(KvMenusDataOpen(), 1);
    std::strcpy(gdGCurrentGameData.sTrackName, "meadow");
    std::strcpy(psGPlayerSettings.sBikeName, "comet");
    // This name has just capitals, a space and a digit, which the name cleaning leaves alone, so
    // it can come back unchanged.
    std::strcpy(psGPlayerSettings.sName, "ANNA 2");
    gdGCurrentGameData.nSoundSpeechVolume = 11;
    gdGCurrentGameData.nGraphicsTextureDetail = 3;
    psGPlayerSettings.nGearType = 1;
    psGPlayerSettings.cbTurbo.nParam = 't';
    psGPlayerSettings.cbDownGear.nEvent = 22;
    psGPlayerSettings.cbSignal.bDigital = 0;
    KvMenuSettingsGet()->nRunMode = 2;
    KvMenuSettingsGet()->fForceFeedbackStrength = 0.5f;
    ASSERT_EQ(KvMenusDataClose(), 1);

    const std::vector<std::string> file = lines(read(kvMENUDATAFILENAME));
    // The indices below fit a layout of three lines per control (event, param, digital) from index
    // 31 on: control 5 starts at 31 + 15 = 46, the param of control 6 is at 49 + 1 = 50, and the
    // digital flag of control 7 at 52 + 2 = 54.
    ASSERT_EQ(file.size(), size_t(kvMENUDATAKEYS));
    EXPECT_EQ(file[0], "ForceCDTrack=0");
    EXPECT_EQ(file[6], "RunMode=Arcade");
    EXPECT_EQ(file[31], "PlayerControlLeftEvent=KeyDown");
    EXPECT_EQ(file[46], "PlayerControlDownGearEvent=Joystick");
    EXPECT_EQ(file[50], "PlayerControlTurboParam=116");
    EXPECT_EQ(file[54], "PlayerControlSignalDigital=False");
    // Compares the start of the line, so the number of decimals written does not matter.
    EXPECT_EQ(file[56].rfind("ForceFeedbackStrength=0.5", 0), 0u) << file[56];

    // The open puts the defaults back before it reads, so the changed values checked below must
    // come from the file and not from memory.
    ASSERT_EQ(KvMenusDataOpen(), 1);
    EXPECT_STREQ(gdGCurrentGameData.sTrackName, "meadow");
    EXPECT_STREQ(psGPlayerSettings.sBikeName, "comet");
    EXPECT_STREQ(psGPlayerSettings.sName, "ANNA 2");
    EXPECT_EQ(gdGCurrentGameData.nSoundSpeechVolume, 11);
    EXPECT_EQ(gdGCurrentGameData.nGraphicsTextureDetail, 3);
    EXPECT_EQ(psGPlayerSettings.nGearType, 1u);
    EXPECT_EQ(psGPlayerSettings.cbTurbo.nParam, uint32_t('t'));
    EXPECT_EQ(psGPlayerSettings.cbDownGear.nEvent, 22u);
    EXPECT_EQ(psGPlayerSettings.cbSignal.bDigital, 0u);
    EXPECT_EQ(psGPlayerSettings.cbLeft.nParam, 149u);
    EXPECT_EQ(KvMenusGetRunMode(), 2);
    EXPECT_FLOAT_EQ(KvMenusGetForceFeedbackStrength(), 0.5f);
}

TEST_F(MenuDataTest, ValuesReadAreCleanedAndClamped) {
    // The levels start at 7.0, which no volume step gives, so the checks below show that they were
    // recomputed from the volumes read.
    gdGCurrentGameData.fCDVolume = gdGCurrentGameData.fEffectsLevel = gdGCurrentGameData.fSpeechLevel = 7.0f;
    // Each value here is out of range, oddly spelled or valid, and the last two lines match no
    // key. The z after \xe9 is no hex digit, so it ends the escape and stays a character of its
    // own.
    ASSERT_TRUE(folder.makeFile(kvMENUDATAFILENAME,
                                "PlayerName=ab-\xe9z 9\r\nRunMode=arcade\r\nSoundMusicVolume=25\r\n"
                                "SoundEffectsVolume=-3\r\nSoundSpeechVolume=4\r\nGraphicsGeometryDetail=9\r\n"
                                "GraphicsFieldOfView=-1\r\nForceFeedbackStrength=2.5\r\nSoundUseHardware=True\r\n"
                                "PlayerGender=tRuE\r\nUnknownKey=1\r\nno equals sign\r\n"));
    // With no hardware 3D buffers the SoundUseHardware=True of the file must not hold. The count
    // is a global, so it is put back once the file is read.
    const uint32_t hardware = nGMaxHardware3DBuffers;
    nGMaxHardware3DBuffers = 0;
    ASSERT_EQ(KvMenusDataOpen(), 1);
    nGMaxHardware3DBuffers = hardware;
    // Traced: a and b become A and B, the dash and the \xe9 byte become X each, z becomes Z, and
    // the space and the 9 stay.
    EXPECT_STREQ(psGPlayerSettings.sName, "ABXXZ 9");
    EXPECT_EQ(KvMenusGetRunMode(), 0);  // list words compare exactly
    // 25 is cut to the top step, 19. As 0.05263158 is 1/19, that step gives a music level of 1.0.
    EXPECT_EQ(gdGCurrentGameData.nSoundMusicVolume, 19);
    EXPECT_EQ(gdGCurrentGameData.nSoundEffectsVolume, 0);
    // The volumes read become the sound levels.
    EXPECT_FLOAT_EQ(gdGCurrentGameData.fCDVolume, 19 * 0.05263158f);
    EXPECT_FLOAT_EQ(gdGCurrentGameData.fEffectsLevel, KvSoundStepLevel(0));
    EXPECT_FLOAT_EQ(gdGCurrentGameData.fSpeechLevel, KvSoundStepLevel(4));
    EXPECT_EQ(gdGCurrentGameData.nGraphicsGeometryDetail, 2);
    EXPECT_EQ(gdGCurrentGameData.nGraphicsFieldOfView, 0);
    EXPECT_FLOAT_EQ(KvMenusGetForceFeedbackStrength(), 1.0f);
    // "tRuE" counts as true: flag words ignore case, unlike the run mode's list words.
    EXPECT_EQ(psGPlayerSettings.bGender, 1u);
    EXPECT_EQ(_zrgGGlobals.bSoundUseHardware, 0u);  // no hardware 3D buffers
    ASSERT_EQ(KvMenusDataClose(), 1);
    // The corrected flag, not the text that was read, is what goes back to the file.
    EXPECT_NE(read(kvMENUDATAFILENAME).find("SoundUseHardware=False\r\n"), std::string::npos);
}

TEST_F(MenuDataTest, AFailedWriteKeepsTheOldFile) {
    ASSERT_TRUE(folder.makeFile(kvMENUDATAFILENAME, "PlayerName=KEPT\r\n"));
    // The program folder moves to one that does not exist: nothing can be written.
    _zrInstallIniReadFrom((root + "missing/").c_str());
    EXPECT_EQ(KvMenusDataClose(), 0);
    _zrInstallIniReadFrom(root.c_str());
    EXPECT_EQ(read(kvMENUDATAFILENAME), "PlayerName=KEPT\r\n");
}

TEST_F(MenuDataTest, RaceSeamsReadTheSettings) {
    KvMenuSettingsGet()->nRunMode = 3;
    // A nonzero argument is kept as 1, so readers can compare the flag with 1.
    KvMenusSetForceFeedbackOn(5);
    EXPECT_EQ(KvMenusGetRunMode(), 3);
    EXPECT_EQ(KvMenusGetForceFeedbackOn(), 1u);
    KvMenusSetForceFeedbackOn(0);
    EXPECT_EQ(KvMenusGetForceFeedbackOn(), 0u);
}

TEST_F(MenuDataTest, ListFindsAreExactAndOneBased) {
    // One course, two bikes and one rider, in argument order, which makes dart bike 2.
    const mntest::HeldLists held("meadow", "comet", "dart", "pilot");

    EXPECT_EQ(KvCourseListFind("meadow"), 1);
    EXPECT_EQ(KvCourseListFind("Meadow"), -1);
    EXPECT_EQ(KvCourseListFind("nowhere"), -1);
    EXPECT_EQ(KvBikeListFind("dart"), 2);
    EXPECT_EQ(KvBikeListFind("unknown"), 1);
    // The case differs, so this is no match; the 1 is the fallback to the first entry.
    EXPECT_EQ(KvRiderListFind("PILOT"), 1);
    char name[20];
    // The getters share a signature, so one table covers the three lists, with indices below 1 and
    // one past the count.
    const struct {
        void (*get)(int32_t, char*);
        int32_t index;
        const char* expected;
    } cases[] = {
        {KvCourseListGetName, 1, "meadow"}, {KvCourseListGetName, 0, "Invalid"}, {KvCourseListGetName, 2, "Invalid"},
        {KvBikeListGetName, 2, "dart"},     {KvBikeListGetName, -1, "Invalid"},  {KvRiderListGetName, 1, "pilot"},
        {KvRiderListGetName, 2, "Invalid"},
    };
    for (const auto& c : cases) {
        c.get(c.index, name);
        EXPECT_STREQ(name, c.expected) << c.index;
    }
    *KvMenuListsGet() = KvMenuSelectionLists{};
}

}  // namespace
