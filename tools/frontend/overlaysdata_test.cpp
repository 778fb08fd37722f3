// The overlays' sample data: the same bytes every run, fonts that load
// with the characters of their half of the set on square sheets, and the
// sheet writer refusing glyphs that do not fit.
#include "tools/frontend/overlaysdata.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/images/images.h"
#include "engine/streams/testing/temp_folder.h"
#include "tools/testing/tools_fixture.h"
#include "tools/ui/fontkit.h"
#include "ui/fonts/fonts.h"

namespace {

// Binary mode keeps the line ends as they are on disk. A file that cannot be opened reads as an
// empty string, so comparing it with a filled one fails.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test starts with a full set under root, which gets its slash here because the writer adds
// none. A fatal failure in SetUp keeps the test body from running without its data.
struct OverlaysDataTest : kttest::ToolsFixture {
    TempFolder folder;
    std::string root;
    void SetUp() override {
        ToolsFixture::SetUp();
        ASSERT_TRUE(folder.ok());
        root = folder.path() + "/";
        const char* error = nullptr;
        ASSERT_EQ(KtOverlaysDataWrite(root.c_str(), &error), 1) << (error ? error : "");
    }
};

TEST_F(OverlaysDataTest, SameBytesEveryRun) {
    TempFolder again;
    const std::string second = again.path() + "/";
    ASSERT_EQ(KtOverlaysDataWrite(second.c_str(), nullptr), 1);
    int files = 0;
    // Walks the first set and looks up each file in the second by its relative path. The walk also
    // yields the Overlays folder itself, which is skipped.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file())
            continue;
        ++files;
        const auto relative = std::filesystem::relative(e.path(), root);
        EXPECT_EQ(slurp(e.path()), slurp(second / relative)) << relative;
    }
    // Four files for each of the 8 fonts plus five painted sheets make 37; another sheet or mask
    // changes the 5.
    EXPECT_EQ(files, ktOVERLAYFONTCOUNT * 4 + 5);
}

TEST_F(OverlaysDataTest, FontsLoadOnSquareSheetsWithTheirCharacters) {
    for (const KtOverlayFontRow& row : ktOverlayFonts) {
        const std::string name = root + "Overlays/" + row.name;
        UiFont* font = UiFontCreate(name.c_str());
        ASSERT_NE(font, nullptr) << row.name;
        EXPECT_EQ(font->nHeight, row.height) << row.name;
        BaRaster* sheet = UiFontGetRaster(font);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->width, 128) << row.name;
        EXPECT_EQ(sheet->height, 128) << row.name;
        // A character the font lacks measures 0, as '7' does in fonts32 below, so a width above 0
        // shows that the glyph is there.
        for (const char* c = row.characters; *c; ++c)
            EXPECT_GT(UiFontGetCharWidth(font, *c), 0) << row.name << *c;
        UiFontDestroy(&font);
    }
    // The small text font and its companion split one set.
    UiFont* small = UiFontCreate((root + "Overlays/fonts31").c_str());
    UiFont* rest = UiFontCreate((root + "Overlays/fonts32").c_str());
    ASSERT_NE(small, nullptr);
    ASSERT_NE(rest, nullptr);
    EXPECT_GT(UiFontGetCharWidth(small, '7'), 0);
    EXPECT_EQ(UiFontGetCharWidth(rest, '7'), 0);
    EXPECT_EQ(UiFontGetCharWidth(small, ':'), 0);
    EXPECT_GT(UiFontGetCharWidth(rest, ':'), 0);
    UiFontDestroy(&small);
    UiFontDestroy(&rest);
}

TEST_F(OverlaysDataTest, SheetWriterRefusesGlyphsThatDoNotFit) {
    const std::string name = root + "tight";
    // Only one line of 24-pixel glyphs fits in 32 rows, and 32 columns cannot hold the alphabet
    // side by side.
    EXPECT_EQ(KtFontWriteSheet(name.c_str(), 24, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 32, 32), 0);
    EXPECT_EQ(KtFontWriteSheet(name.c_str(), 24, 1, "W", 32, 24), 0); // not one line high
    // Each character once, in order.
    ASSERT_EQ(KtFontWriteSheet(name.c_str(), 12, 1, "AABA", 64, 64), 1);
    // The .fs file lists the characters: four are passed in, and the repeated A is dropped,
    // leaving two.
    EXPECT_EQ(slurp(name + ".fs"), "AB");
}

} // namespace
