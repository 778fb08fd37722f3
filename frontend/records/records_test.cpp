/*
 * Tests the string table, the high-score tables and their files, and the entry of race results.
 * The fixture supplies a folder for the files and records message boxes, which the tests search
 * for the expected text. The code under test reads global game data, so tests set the direction,
 * bike and track before a call and put them back at the end.
 */
#include <cstring>
#include <string>

#include "engine/streams/streams.h"
#include "frontend/testing/records_testing.h"
#include "race/app/globals.h"
#include "race/bike/bike.h"
#include "world/track/trackdesc.h"

namespace {

using frtest::AddRow;
using frtest::boxes;
using frtest::MakeTable;
using frtest::RecordsTest;

// ---------------------------------------------------------------- strings

TEST_F(RecordsTest, StringsKeepLinesUpToTheTableAndCutLongOnes) {
    std::string text;
    for (int i = 0; i < 120; ++i) {
        if (i == 5) text += std::string(130, 'x');
        else if (i == 7) text += "with cr\r";
        else text += "line" + std::to_string(i);
        text += '\n';
    }
    ASSERT_TRUE(folder.makeFile("language/english/text/strings.txt", text));
    // Fills the table with a visible letter, so a string stored without its terminator would run
    // on into it and fail the comparisons.
    std::memset(kvGStringResources, 'q', sizeof kvGStringResources);
    ASSERT_EQ(KvStringResourcesOpen(), 1);
    EXPECT_TRUE(KvStringResourcesLoaded());
    EXPECT_STREQ(KvStringResourcesGet(0), "line0");
    EXPECT_STREQ(KvStringResourcesGet(100), "line100");
    EXPECT_EQ(std::string(KvStringResourcesGet(5)), std::string(99, 'x'));
    EXPECT_STREQ(KvStringResourcesGet(7), "with cr\r");
    EXPECT_STREQ(KvStringResourcesGet(101), "");
    EXPECT_STREQ(KvStringResourcesGet(-1), "");
    KvStringResourcesClose();
    EXPECT_FALSE(KvStringResourcesLoaded());
}

TEST_F(RecordsTest, MissingStringsFileFailsWithItsMessage) {
    // No strings file was made in this test, so the open fails; the message must also name the
    // file.
    EXPECT_EQ(KvStringResourcesOpen(), 0);
    EXPECT_TRUE(boxed("Error in KvStringResourcesOpen - could not open file"));
    EXPECT_TRUE(boxed("strings.txt"));
}

// ---------------------------------------------------------------- high scores

struct Table {
    // Ties a table to the scope, so it is freed even when a failed ASSERT leaves the test early.
    KvHighScoreTable* t = KvHighScoreCreate();
    ~Table() {
        if (t) KvHighScoreDestroy(&t);
    }
};

TEST_F(RecordsTest, HighScoreEntries) {
    struct Case {
        const char* what;
        std::vector<int32_t> before;
        int32_t time;
        int entered;
        std::vector<int32_t> after;
    };
    // Where fewer than nine times are listed, the remaining slots stay at 5999. The last case
    // offers 90 against a ninth time of 90: an equal time goes after the old one, and there is no
    // slot after the ninth.
    const Case cases[] = {
        {"equal goes after", {1000, 1234, 2000}, 1234, 1,
         {1000, 1234, 1234, 2000, 5999, 5999, 5999, 5999, 5999}},
        {"5999 never", {}, 5999, 0, {5999, 5999, 5999, 5999, 5999, 5999, 5999, 5999, 5999}},
        {"6000 never", {}, 6000, 0, {5999, 5999, 5999, 5999, 5999, 5999, 5999, 5999, 5999}},
        {"empty takes any", {}, 5998, 1, {5998, 5999, 5999, 5999, 5999, 5999, 5999, 5999, 5999}},
        {"ninth drops", {10, 20, 30, 40, 50, 60, 70, 80, 90}, 5, 1, {5, 10, 20, 30, 40, 50, 60, 70, 80}},
        {"not good enough", {10, 20, 30, 40, 50, 60, 70, 80, 90}, 90, 0, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
    };
    for (const Case& c : cases) {
        Table table;
        ASSERT_NE(table.t, nullptr);
        for (size_t i = 0; i < c.before.size(); ++i) {
            table.t->times[i] = c.before[i];
            std::snprintf(table.t->names[i], 9, "p%d", c.before[i]);
        }
        EXPECT_EQ(KvHighScoreAddScore(table.t, c.time, "new"), c.entered) << c.what;
        // A refused time must leave the flag at 0, which is why it can be compared with the
        // expected return value.
        EXPECT_EQ(table.t->changed, uint32_t(c.entered)) << c.what;
        for (int i = 0; i < 9; ++i) EXPECT_EQ(table.t->times[i], c.after[size_t(i)]) << c.what << " slot " << i;
    }
    Table table;
    table.t->times[0] = 1000;
    std::strcpy(table.t->names[0], "first");
    // The field keeps eight characters, so the name ends in the space after "forty". The old name
    // must move down along with its time.
    ASSERT_EQ(KvHighScoreAddScore(table.t, 500, "A forty character name, longer than most"), 1);
    EXPECT_STREQ(table.t->names[0], "A forty ");
    EXPECT_STREQ(table.t->names[1], "first");
}

TEST_F(RecordsTest, HighScoreFilesRoundTripByDirectionAndRefuseShortOnes) {
    gdGCurrentGameData.bTrackReverseMode = 0;
    Table table;
    KvHighScoreAddScore(table.t, 1234, "rider");
    // Marks the first and last of the 279 unused bytes, at file offsets 121 and 399, to show that
    // the whole block survives a write and a read.
    table.t->unused[0] = 0xAB;
    table.t->unused[278] = 0xCD;
    ASSERT_EQ(KvHighScoreWrite(root.c_str(), table.t, 'r'), 1);
    EXPECT_EQ(folder.contents("hsrfwd.dat").size(), 400u);
    EXPECT_EQ(folder.contents("hsrrev.dat"), "<missing>");

    KvHighScoreTable* back = KvHighScoreRead(root.c_str(), 'r');
    ASSERT_NE(back, nullptr);
    // The table was written with its flag at 1, so this checks that reading clears it.
    EXPECT_EQ(back->changed, 0u);
    EXPECT_EQ(back->times[0], 1234);
    EXPECT_STREQ(back->names[0], "rider");
    EXPECT_EQ(back->times[1], 5999);
    EXPECT_EQ(back->unused[0], 0xAB);
    EXPECT_EQ(back->unused[278], 0xCD);
    KvHighScoreDestroy(&back);
    EXPECT_EQ(back, nullptr);

    // With the same folder and kind, the flag alone now leads the read to hsrrev.dat. A file not
    // there yet must give null without a message box.
    gdGCurrentGameData.bTrackReverseMode = 1;
    EXPECT_EQ(KvHighScoreRead(root.c_str(), 'r'), nullptr);  // no reverse file yet
    EXPECT_TRUE(boxes().empty());

    // A short file is refused with its message; names without terminators
    // are cut in their fields.
    std::string file = folder.contents("hsrfwd.dat");
    // One byte less than the image is enough for the read to be refused.
    ASSERT_TRUE(folder.makeFile("hsrrev.dat", file.substr(0, 399)));
    EXPECT_EQ(KvHighScoreRead(root.c_str(), 'r'), nullptr);
    EXPECT_TRUE(boxed("Could not read high score data file"));
    // Overwrites the nine names of nine bytes that start at offset 40, leaving no terminator among
    // them. Reading must put a zero in the ninth byte of each, so eight letters remain.
    std::memset(&file[40], 'n', 81);
    ASSERT_TRUE(folder.makeFile("hsrrev.dat", file));
    back = KvHighScoreRead(root.c_str(), 'r');
    ASSERT_NE(back, nullptr);
    for (auto& name : back->names) EXPECT_STREQ(name, "nnnnnnnn");
    KvHighScoreDestroy(&back);
    gdGCurrentGameData.bTrackReverseMode = 0;

    KvHighScoreDestroy(nullptr);
    EXPECT_TRUE(boxed("invalid pointer passed to KvHighScoreDestroy"));
}

TEST_F(RecordsTest, RaceResultsEnterTheTrackTables) {
    static ZrTrackDesc track{};
    static ZrObjPlayerBike player{};
    static ZrWaypointList gates{};
    // The objects are static and keep their values between runs, so they are reset here.
    track = ZrTrackDesc{};
    player = ZrObjPlayerBike{};
    ZrObjBike& bike = player.comp.bike;
    bike.header.type = zrOBJTYPEPLAYERBIKE;
    // Ten gates a lap: the bike's lap follows the whole gates it passed.
    gates = ZrWaypointList{};
    gates.count = 10;
    track.waypoints = &gates;
    Table race, lap;
    // The track borrows these tables; the Table objects still own and free them.
    track.raceHighScores = race.t;
    track.lapHighScores = lap.t;
    _zrgGGlobals.tdCurrentTrack = &track;
    _zrgGGlobals.opPlayerBike = nullptr;
    _kvMenusCheckHiScores();
    EXPECT_TRUE(boxed("Error in _kvMenusCheckHiScores - oppPlayer null"));

    _zrgGGlobals.opPlayerBike = &bike;
    // The name is the bike's own copy of the settings'.
    std::strcpy(psGPlayerSettings.sName, "Other");
    // Differs from the global settings' name, so the check on the entered name shows which of the
    // two was used.
    std::strcpy(player.settings.sName, "Racer");
    // With ten gates a lap, 42 whole gates are four full laps and two gates of the fifth.
    bike.trackDistance = 42.5f;  // on lap 5

    // Five laps finished: the race time, and only the three lap times kept.
    track.laps = 5;
    bike.lapTime[0] = 61234;
    bike.lapTime[1] = 60099;
    bike.lapTime[2] = 62000;
    bike.raceEnd = zrRACEENDTYPEFINISHED;
    _kvMenusCheckHiScores();
    // The sum is 61234 + 60099 + 62000, cut to tenths after the addition.
    EXPECT_EQ(race.t->times[0], 1833);  // 183333 ms
    EXPECT_STREQ(race.t->names[0], "Racer");
    // The laps were ridden as 612, 600 and 620 tenths but are stored fastest first. The fourth
    // slot stays empty although the bike is on lap 5, as three lap times are kept.
    EXPECT_EQ(lap.t->times[0], 600);
    EXPECT_EQ(lap.t->times[1], 612);
    EXPECT_EQ(lap.t->times[2], 620);
    EXPECT_EQ(lap.t->times[3], 5999);

    // Retired on the second lap: the first lap only, no race time.
    Table race2, lap2;
    // Fresh tables keep the first race's times out of the checks below.
    track.raceHighScores = race2.t;
    track.lapHighScores = lap2.t;
    track.laps = 3;
    bike.trackDistance = 10.0f;  // on lap 2
    bike.lapTime[1] = 0;
    bike.lapTime[2] = 0;
    bike.raceEnd = zrRACEENDTYPEQUIT;
    _kvMenusCheckHiScores();
    EXPECT_EQ(race2.t->times[0], 5999);
    // Being on lap 2 lets the loop look at two lap times, but the second is 0 and is skipped, so
    // only 61234 ms enters, as 612.
    EXPECT_EQ(lap2.t->times[0], 612);
    EXPECT_EQ(lap2.t->times[1], 5999);
    // The globals and the track outlive this test while the tables are freed at its end, so the
    // pointers are cleared first.
    _zrgGGlobals.opPlayerBike = nullptr;
    _zrgGGlobals.tdCurrentTrack = nullptr;
    track.raceHighScores = track.lapHighScores = nullptr;
}

}  // namespace
