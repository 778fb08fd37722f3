/*
 * Drives one grid through its messages and checks the answers it gives against the fields of its
 * struct. The fixture opens the UI, creates an application and hangs a grid below it at 100, 50,
 * so a test can send mouse messages to the application and let them reach the grid, or send
 * straight to the grid. Tests also write struct fields directly to set up a state before a
 * message. In the starting 6 x 5 table, numbered rows first, a cell's number is row * 6 + column.
 */
#include "ui/classes/grid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/memory/memory.h"
#include "engine/streams/streams.h"
#include "ui/testing/ui_testing.h"

namespace {

struct GridTest : uitest::EngineTest {
    UiObj* app = nullptr;
    // The same object as o, seen as its struct; neither pointer outlives app's tree.
    UiGrid* grid = nullptr;
    UiObj* o = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(UiOpen(1, "", "", "", "", "", "", "", 1), 1);
        app = UiObjCreate(uiCLASSAPPLICATION, nullptr);
        o = UiObjCreate(uiCLASSGRID, app);
        ASSERT_NE(o, nullptr);
        grid = reinterpret_cast<UiGrid*>(o);
        grid->button.widget.x = 100;
        grid->button.widget.y = 50;
        UiObjSend(app, uiADDCHILD, 0, o);
    }
    void TearDown() override {
        // The grid was added as a child, so it goes with the application and is not destroyed on
        // its own.
        UiDestroyHierarchy(app);
        EngineTest::TearDown();
    }
    int32_t focusCell() {
        // -9 is neither a cell number nor the -1 for none, so a message that writes no answer
        // shows up as a mismatch.
        int32_t n = -9;
        UiObjSend(o, GridGetFocusCell, 0, &n);
        return n;
    }
    int32_t pressedCell() {
        int32_t n = -9;
        UiObjSend(o, GridGetPressedCell, 0, &n);
        return n;
    }
    void moveTo(int32_t x, int32_t y) {
        // Screen coordinates: the grid's origin of 100, 50 has to be part of x and y.
        UiPoint p{x, y};
        UiObjSend(app, uiMOUSEMOVE, 0, &p);
    }
};

TEST_F(GridTest, ANewGridIsTheAlphabetInSixColumns) {
    EXPECT_EQ(grid->nCellsX, 6);
    EXPECT_EQ(grid->nCellsY, 5);
    EXPECT_EQ(grid->nDataType, 1);
    EXPECT_EQ(grid->nOrderType, 0);
    EXPECT_STREQ(grid->button.states[4].sName, "Down");
    UiGridCell cell{};
    // The table has 30 cells for 26 letters: 25 holds the last letter, and 26 to 29 are left empty
    // and disabled. Later tests rely on these four.
    ASSERT_EQ(UiObjSend(o, GridGetCell, 25, &cell), 0);
    EXPECT_EQ(cell.sText[0], 'Z');
    EXPECT_EQ(cell.nData, 25);
    EXPECT_EQ(cell.bEnabled, 1);
    ASSERT_EQ(UiObjSend(o, GridGetCell, 26, &cell), 0);
    EXPECT_EQ(cell.sText, nullptr);
    EXPECT_EQ(cell.bEnabled, 0);
    UiRect r{};
    UiObjSend(o, uiGETMOUSEAREA, 0, &r);
    // 6 columns and 5 rows of 10 x 10 cells, the size the mouse positions below count on.
    EXPECT_EQ(r.w, 60);
    EXPECT_EQ(r.h, 50);
}

TEST_F(GridTest, CellNumbersFollowTheOrderType) {
    // Rows first, 7 is column 7 % 6 = 1, row 7 / 6 = 1. Columns first, it is column 7 / 5 = 1, row
    // 7 % 5 = 2. 30 is one past the last cell in either order.
    const struct {
        int32_t order, number, column, row, result;
    } cases[] = {
        {0, 7, 1, 1, 0}, {1, 7, 1, 2, 0}, {0, 30, -1, -1, 1}, {1, 30, -1, -1, 1}, {0, -1, -1, -1, 1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(UiObjSend(o, GridSetOrderType, c.order, nullptr), 0);
        // Wipes the 77 of the case before, so that a 77 found below was stored by this case.
        std::memset(grid->cells, 0, sizeof grid->cells);
        UiGridCell cell{"x", 77, 1};
        EXPECT_EQ(UiObjSend(o, GridSetCell, c.number, &cell), c.result) << c.order << " " << c.number;
        if (c.result == 0) {
            EXPECT_EQ(grid->cells[c.column][c.row].nData, 77) << c.order << " " << c.number;
        }
    }
    EXPECT_TRUE(debug.has("Error - object=Grid, msg=GridSetCell - invalid cell index"));
    UiGridCell out{};
    EXPECT_EQ(UiObjSend(o, GridGetCell, 30, &out), 1);

    EXPECT_EQ(UiObjSend(o, GridSetDataType, 2, nullptr), 1);
    EXPECT_EQ(UiObjSend(o, GridSetOrderType, -1, nullptr), 1);
    // A refused value leaves the old one in place; the order type is still the 0 set by the last
    // case.
    EXPECT_EQ(grid->nDataType, 1);
    EXPECT_EQ(grid->nOrderType, 0);
    EXPECT_TRUE(debug.has("GridSetDataType - invalid data type"));
    EXPECT_TRUE(debug.has("GridSetOrderType - invalid order type"));
}

TEST_F(GridTest, KeyboardMovesWrapAndSkipDisabledCells) {
    grid->button.widget.bFocus = 1;
    const struct {
        int32_t wrap, start, key, end;
    } cases[] = {
        {1, 5, uiKEYRIGHT, 0},   // the last column wraps to the first
        {0, 5, uiKEYRIGHT, 5},   // without wrap it stays
        {1, 25, uiKEYRIGHT, 24}, // from Z past four disabled cells to Y
        {0, 25, uiKEYRIGHT, 25},
        {1, 0, uiKEYUP, 24},     // up from A wraps to the bottom row
        {0, 0, uiKEYLEFT, 0},
        {1, 20, uiKEYDOWN, 2},   // U down: past the disabled cell below to C
    };
    for (const auto& c : cases) {
        grid->bFocusWrap = c.wrap;
        // Turns the cell number into column and row, rows first: 20 becomes column 2, row 3. Down
        // from there meets the disabled 26, wraps to row 0 and ends on 2.
        grid->focus = {c.start % 6, c.start / 6};
        UiObjSend(o, c.key, 0, nullptr);
        EXPECT_EQ(focusCell(), c.end) << c.wrap << " " << c.start << " " << c.key;
    }
    // A row of disabled cells: one lap, then the focus stays.
    for (int32_t n = 24; n < 30; ++n) grid->cells[n % 6][n / 6].bEnabled = 0;
    grid->bFocusWrap = 1;
    // Cell 25 is itself disabled by now, so the search finds no enabled cell in the row and must
    // still come to an end.
    grid->focus = {1, 4};
    UiObjSend(o, uiKEYRIGHT, 0, nullptr);
    EXPECT_EQ(focusCell(), 25);
    // No focus cell: nothing moves.
    grid->focus = {-1, -1};
    UiObjSend(o, uiKEYLEFT, 0, nullptr);
    EXPECT_EQ(focusCell(), -1);
    // Not focused: nothing moves.
    grid->button.widget.bFocus = 0;
    grid->focus = {0, 0};
    UiObjSend(o, uiKEYRIGHT, 0, nullptr);
    EXPECT_EQ(focusCell(), 0);
}

TEST_F(GridTest, PressReleaseAndFocusFollowTheMouse) {
    moveTo(100 + 25, 50 + 15);  // column 2, row 1: cell 8
    EXPECT_EQ(grid->mouse.column, 2);
    EXPECT_EQ(grid->mouse.row, 1);
    UiObjSend(app, uiLEFTBUTTONDOWN, 0, nullptr);
    EXPECT_EQ(pressedCell(), 8);
    EXPECT_EQ(focusCell(), 8);
    // The release goes to the whole tree and clears the pressed cell, while the focus cell stays.
    UiObjSendTree(app, uiLEFTBUTTONUP, 0, nullptr);
    EXPECT_EQ(pressedCell(), -1);
    EXPECT_EQ(focusCell(), 8);

    // A press on a disabled cell moves nothing.
    moveTo(100 + 45, 50 + 45);  // cell 28
    UiObjSend(app, uiLEFTBUTTONDOWN, 0, nullptr);
    EXPECT_EQ(pressedCell(), -1);
    EXPECT_EQ(focusCell(), 8);
    UiObjSendTree(app, uiLEFTBUTTONUP, 0, nullptr);

    // A press outside the grid keeps the focus and the pressed cells.
    moveTo(100 + 5, 50 + 5);
    UiObjSend(app, uiLEFTBUTTONDOWN, 0, nullptr);
    EXPECT_EQ(pressedCell(), 0);
    moveTo(400, 400);
    EXPECT_EQ(grid->mouse.column, -1);
    // Sent straight to the grid, as the pointer is no longer over it; with no mouse cell the press
    // changes neither cell.
    UiObjSend(o, uiLEFTPRESS, 0, nullptr);
    EXPECT_EQ(pressedCell(), 0);
    EXPECT_EQ(focusCell(), 0);

    UiObjSend(o, uiFOCUSOFF, 0, nullptr);
    EXPECT_EQ(focusCell(), -1);

    grid->nCellSizeX = 0;  // no cell size: no mouse cell
    UiPoint p{105, 55};
    UiObjSend(o, uiMOUSEENTER, 0, &p);
    EXPECT_EQ(grid->mouse.column, -1);
}

TEST_F(GridTest, LoadRefusesSizesOutsideTheTable) {
    BaStream* w = BaStreamOpen(baSTREAMMEMORY, baFILEWRITE, nullptr);
    UiObjSend(o, uiSAVE, 0, w);
    BaMemoryDescriptor d{nullptr, 0};
    // Closing a memory stream hands its bytes over through d, and the buffer is then the caller's
    // to free.
    BaStreamClose(w, &d);
    // Drops the leading class word: a hierarchy load reads that word itself before it sends
    // uiLOAD, so the record starts after it.
    std::string bytes(static_cast<char*>(d.buffer) + 4, d.size - 4);
    BaMemoryFree(d.buffer);
    // Field offsets in the cases count from 56 bytes before the end of the record.
    const size_t part = bytes.size() - 56;
    const struct {
        size_t field;
        int32_t value;
        int32_t result;
    } cases[] = {{0, 0, 1}, {0, 51, 1}, {4, -2, 1}, {4, 50, 0}, {44, 2, 1}, {44, 1, 0}};
    for (const auto& c : cases) {
        // A new copy for each case, so that one field at a time differs from the saved record.
        std::string damaged = bytes;
        std::memcpy(&damaged[part + c.field], &c.value, 4);
        BaMemoryDescriptor rd{damaged.data(), uint32_t(damaged.size())};
        BaStream* r = BaStreamOpen(baSTREAMMEMORY, baFILEREAD, &rd);
        EXPECT_EQ(UiObjSend(o, uiLOAD, 0, r), c.result) << c.field << " " << c.value;
        BaStreamClose(r, nullptr);
    }
}

}  // namespace
