// Focus navigation on the sample screens: the tables' cells with their
// live conditions, presses, defaults and the screens without rows.
#include <functional>

#include "frontend/testing/menucore_testing.h"

namespace {

using mntest::MenusTest;

void select(int32_t screen, int32_t group, int32_t index) {
    UiObjSend(MenusTest::object(screen, group), uiRADIOSETSELECTION, index, nullptr);
}

// One key press on one screen. setUp runs once the screen is pushed and before the starting object
// is focused, so it can disable objects or select radio buttons that the row under test depends
// on.
struct Move {
    const char* what;
    int32_t screen;
    std::function<void()> setUp;
    int32_t from;  // focused first; -1 keeps what the push focused
    int32_t key;
    int32_t want;  // the focused object after the move
    bool pressed;
};

TEST_F(MenusTest, ArrowsFollowTheScreensTablesAndTheirLiveConditions) {
    const auto none = [] {};
    const auto off = [](int32_t screen, std::vector<int32_t> ids) {
        // The ids are captured by value because the returned function runs later, from the table,
        // when the list passed in no longer exists.
        return [screen, ids] {
            for (int32_t id : ids) setEnabled(screen, id, 0);
        };
    };
    // Cases where the focus stays put are included: "rider no R" selects 2, which the group of two
    // does not have, so Up from 13 finds no target. In "course one difficulty" only 16 is in use
    // and Right has nowhere to go. The last case starts on 11, which has no row, and so ends on
    // the default 20.
    const Move moves[] = {
        {"main down", kvSCREENMAIN, none, 17, piKEYDOWN, 9, false},
        {"main up", kvSCREENMAIN, none, 17, piKEYUP, 7, false},
        {"title left", kvSCREENTITLE, none, 9, piKEYLEFT, 11, false},
        {"name carousel", kvSCREENNAME, none, 10, piKEYLEFT, 9, true},
        {"keypad right", kvSCREENNAME, none, 9, piKEYPAD6, 10, true},
        {"bike X enabled", kvSCREENBIKE, none, 9, piKEYDOWN, 53, false},
        {"bike X disabled", kvSCREENBIKE, off(kvSCREENBIKE, {53}), 9, piKEYUP, 55, false},
        {"rider R", kvSCREENRIDER, [] { select(kvSCREENRIDER, 17, 1); }, 9, piKEYDOWN, 19, false},
        {"rider no R", kvSCREENRIDER, [] { select(kvSCREENRIDER, 17, 2); }, 13, piKEYUP, 13, false},
        {"course one difficulty", kvSCREENCOURSE, off(kvSCREENCOURSE, {17, 18}), 16, piKEYRIGHT, 16, false},
        {"course two difficulties", kvSCREENCOURSE, off(kvSCREENCOURSE, {18}), 16, piKEYRIGHT, 17, true},
        {"course reverse down", kvSCREENCOURSE, none, 24, piKEYDOWN, 9, false},
        {"course reverse up", kvSCREENCOURSE, none, 24, piKEYUP, 20, false},
        {"course reverse up to back", kvSCREENCOURSE, off(kvSCREENCOURSE, {20}), 24, piKEYUP, 22, false},
        {"course S", kvSCREENCOURSE, [] { select(kvSCREENCOURSE, 15, 2); }, 9, piKEYDOWN, 18, false},
        {"course no difficulty", kvSCREENCOURSE, off(kvSCREENCOURSE, {16, 17, 18}), 9, piKEYDOWN, 20, false},
        {"course without reverse", kvSCREENCOURSE, off(kvSCREENCOURSE, {24}), 10, piKEYUP, 20, false},
        {"trans G", kvSCREENTRANS, [] { select(kvSCREENTRANS, 25, 1); }, 21, piKEYUP, 28, false},
        {"trans radio", kvSCREENTRANS, none, 28, piKEYLEFT, 26, true},
        {"control list", kvSCREENCONTROL, none, 50, piKEYDOWN, 63, false},
        {"control strength", kvSCREENCONTROL, none, 56, piKEYLEFT, 57, true},
        {"sound slider", kvSCREENSOUND, none, 23, piKEYLEFT, 24, true},
        {"graphic slider", kvSCREENGRAPHIC, none, 48, piKEYDOWN, 7, false},
        {"netg without games", kvSCREENNETG, off(kvSCREENNETG, {35}), 7, piKEYLEFT, 9, false},
        {"netg with games", kvSCREENNETG, none, 7, piKEYLEFT, 35, false},
        {"net H", kvSCREENNET, none, 12, piKEYUP, 137, false},
        {"net H disabled", kvSCREENNET, off(kvSCREENNET, {137}), 12, piKEYUP, 7, false},
        {"net last slot", kvSCREENNET, none, 61, piKEYDOWN, 77, false},
        {"net last text", kvSCREENNET, none, 63, piKEYDOWN, 77, false},
        {"net slot row", kvSCREENNET, none, 33, piKEYRIGHT, 35, false},
        {"net text line", kvSCREENNET, none, 35, piKEYUP, 28, false},
        {"net D", kvSCREENNET, [] { select(kvSCREENNET, 70, 1); }, 76, piKEYDOWN, 72, false},
        {"net T", kvSCREENNET, [] { select(kvSCREENNET, 92, 0); }, 7, piKEYUP, 93, false},
        {"net 83 off", kvSCREENNET, off(kvSCREENNET, {83}), 77, piKEYUP, 61, false},
        {"dialogue bar", kvSCREENDLGBUT2, none, 16, piKEYRIGHT, 18, false},
        {"no row: the default", kvSCREENCOURSE, none, 11, piKEYLEFT, 20, false},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        KvMenuScreenPush(m.screen);
        _kvMenuTransitionFinish();  // the widgets at their places
        UiObjSendTree(_kvMenuState()->current, uiLEFTBUTTONUP, 0, nullptr);  // the key's release
        m.setUp();
        UiObj* from = object(m.screen, m.from);
        ASSERT_NE(from, nullptr);
        UiObjSend(_kvMenuState()->current, uiSETFOCUS, 0, from);
        ASSERT_EQ(focused(), m.from);
        // Watching replaces the target's procedure so that its messages are recorded. The record
        // is emptied just before the move, or messages from the push and the focusing could be
        // counted as a press.
        watch(m.screen, m.want);
        mntest::received().clear();
        KvMenuFocusMove(m.key);
        EXPECT_EQ(focused(), m.want);
        // Checked both ways: a plain move must not send a press, and a flagged cell must.
        EXPECT_EQ(count(m.want, uiLEFTBUTTONDOWN) > 0, m.pressed);
        KvMenuScreenPop();
        // Undo what the case changed for the next one.
        UiObj* o = object(m.screen, m.want);
        // The watched object gets its own procedure back, and enabling the whole screen undoes
        // what off() disabled, since the same screens serve several cases.
        o->pProc = mntest::originals()[o];
        UiObjSendTree(_kvMenuState()->roots[m.screen], uiENABLE, 1, nullptr);
    }
    // A focused button that became disabled is not used: the default.
    KvMenuScreenPush(kvSCREENMAIN);
    _kvMenuTransitionFinish();
    UiObjSend(_kvMenuState()->current, uiSETFOCUS, 0, object(kvSCREENMAIN, 9));
    reinterpret_cast<UiWidget*>(object(kvSCREENMAIN, 9))->bEnabled = 0;
    KvMenuFocusMove(piKEYUP);
    EXPECT_EQ(reinterpret_cast<UiWidget*>(object(kvSCREENMAIN, 17))->bFocus, 1);
}

TEST_F(MenusTest, APushedScreenEndsOnItsDefaultObject) {
    struct Case {
        int32_t screen;
        int32_t disabled;  // -1 none
        int32_t games;
        int32_t want;  // -1: nothing focused
    };
    // The pairs for one screen show what its default depends on: the course screen takes 20, or 22
    // when 20 is disabled. The loading screen and screen 22 have no default, so nothing gets the
    // focus.
    for (const Case c : {Case{kvSCREENTITLE, -1, 0, 9}, Case{kvSCREENOPTIONS, -1, 0, 17}, Case{kvSCREENNAME, -1, 0, 15},
                         Case{kvSCREENBIKE, 53, 0, 55}, Case{kvSCREENRIDER, -1, 0, 13}, Case{kvSCREENCOURSE, -1, 0, 20},
                         Case{kvSCREENCOURSE, 20, 0, 22}, Case{kvSCREENTRANS, -1, 0, 21}, Case{kvSCREENNETS, -1, 0, 7},
                         Case{kvSCREENNETG, -1, 0, 7}, Case{kvSCREENNETG, -1, 2, 35}, Case{kvSCREENNET, -1, 0, 12},
                         Case{kvSCREENDLGBUT1, -1, 0, 16}, Case{kvSCREENLOADING, -1, 0, -1}, Case{22, -1, 0, -1}}) {
        // The default of the game list follows this count: 0 gives 7, and 2 gives 35.
        KvNetLobbyGet()->numGames = c.games;  // the games the game list shows
        // Must come before the push, which picks the default; it is undone after the pop for the
        // cases that follow.
        if (c.disabled >= 0) setEnabled(c.screen, c.disabled, 0);
        KvMenuScreenPush(c.screen);
        _kvMenuTransitionFinish();
        EXPECT_EQ(focused(), c.want) << c.screen;
        // Arrows on a screen without rows do nothing.
        if (c.want == -1) {
            KvMenuFocusMove(piKEYDOWN);
            EXPECT_EQ(focused(), -1);
        }
        KvMenuScreenPop();
        if (c.disabled >= 0) setEnabled(c.screen, c.disabled, 1);
    }
}

TEST_F(MenusTest, ThePushsFirstMovesStartFromTheObjectStillFocusedFromAnEarlierVisit) {
    // On "ncourse" the difficulty button 16 was focused last time: Left
    // (nothing), Down (to B = 20), then the default.
    KvMenuScreenPush(kvSCREENCOURSE);
    UiObjSend(_kvMenuState()->current, uiSETFOCUS, 0, object(kvSCREENCOURSE, 17));
    KvMenuScreenPop();
    // Watched only after the first visit, so that just the second push is counted. It starts from
    // 17, still focused: Left leads to 16 and presses it, Down from 16 leads to 20, and the
    // default is 20 as well. The press on 16 is therefore the only trace of the moves in between.
    watch(kvSCREENCOURSE, 16);
    mntest::received().clear();
    KvMenuScreenPush(kvSCREENCOURSE);
    // Left from 17 presses 16 on the way.
    EXPECT_GT(count(16, uiLEFTBUTTONDOWN), 0);
    EXPECT_EQ(focused(), 20);
}

TEST_F(MenusTest, TheTableAnswersNoneForUnknownScreensObjectsAndKeys) {
    // Starts as 7 so that the 0 checked below must have been written, although no target was
    // found.
    int32_t press = 7;
    EXPECT_EQ(_kvMenuFocusTable(kvSCREENLOADING, 4, piKEYUP, &press), -1);
    EXPECT_EQ(press, 0);
    EXPECT_EQ(_kvMenuFocusTable(kvSCREENMAIN, 8, piKEYUP, &press), -1);
    EXPECT_EQ(_kvMenuFocusTable(kvSCREENMAIN, 17, piKEYENTER, &press), -1);
    EXPECT_EQ(_kvMenuFocusTable(99, 17, piKEYUP, &press), -1);
    // 61 is 12 + 7 * 7, the first object of the last pair; 68 would belong to one more pair, which
    // the table does not have.
    EXPECT_EQ(_kvMenuFocusKnown(kvSCREENNET, 61), 1);
    EXPECT_EQ(_kvMenuFocusKnown(kvSCREENNET, 68), 0);
    EXPECT_EQ(_kvMenuFocusDefault(29), -1);
}

}  // namespace
