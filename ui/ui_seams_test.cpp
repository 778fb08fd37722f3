/*
 * Checks that a settings file read through the installed seam lands in plain variables, converted
 * by type, and that a missing file or a null name gives 0.
 */
#include "ui/ui_seams.h"

#include <gtest/gtest.h>

#include <string>

#include "race/app/seams.h"
#include "ui/testing/ui_testing.h"

namespace {

using UiSeamsTest = uitest::EngineTest;

TEST_F(UiSeamsTest, TheApplicationsSettingsReadThroughThePropertyLists) {
    TempFolder folder;
    // The keys stand in another order than the props below, so they have to be matched by name and
    // not by position.
    ASSERT_TRUE(folder.makeFile("d3d.ini", "FilterMinMode=Linear\r\nFilterBias=0.5\r\nName=far too long\r\n"
                                           "On=true\r\nCount=0x10\r\nFilterMagMode=Point\r\n"));
    static const ZrPropValue kFilters[] = {{1, "Point"}, {2, "Linear"}};
    int32_t minMode = 0, magMode = 0, count = 0;
    float bias = 2.0f;
    // Five bytes hold four characters and the terminator, so "far too long" must arrive cut to
    // "far ".
    char name[5] = "x";
    uint32_t on = 0;
    const ZrProp props[] = {
        {"FilterMinMode", zrPROPLIST, &minMode, 0, kFilters, 2},
        {"FilterMagMode", zrPROPLIST, &magMode, 0, kFilters, 1},  // "Point" only
        {"FilterBias", zrPROPREAL, &bias, 0, nullptr, 0},
        {"Name", zrPROPSTRING, name, sizeof name, nullptr, 0},
        {"On", zrPROPBOOL, &on, 0, nullptr, 0},
        {"Count", zrPROPINTEGER, &count, 0, nullptr, 0},
    };
    UiSeamsInstall();
    EXPECT_EQ(ZrAppSeamsGet()->PropsRead, UiPropsReadSettings);
    EXPECT_EQ(ZrAppSeamsGet()->PropsRead(props, 6, folder.host("d3d.ini").c_str()), 1);
    ZrAppSeamsReset();
    EXPECT_EQ(minMode, 2);
    EXPECT_EQ(magMode, 1);
    EXPECT_FLOAT_EQ(bias, 0.5f);
    EXPECT_STREQ(name, "far ");
    EXPECT_EQ(on, 1u);
    // The file's 0x10 is read as hexadecimal, hence 16.
    EXPECT_EQ(count, 16);
    EXPECT_EQ(UiPropsReadSettings(props, 6, folder.host("none.ini").c_str()), 0);
    EXPECT_EQ(UiPropsReadSettings(props, 6, nullptr), 0);
}

}  // namespace
