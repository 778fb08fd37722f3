/*
 * Writes the front end's letter models and the banner logo. A glyph's rows of text become one box
 * for each lit pixel in glyphModel, then a model file's bytes, which writeBytes saves; the logo is
 * painted pixel by pixel from a function. KtMenu3dDataWrite makes the folders first and stops at
 * the first failure, leaving the files already written in place. KtLetterPixel answers from the
 * same glyph table as the models.
 */
#include "tools/frontend/menu3ddata.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/files/archive.h"
#include "tools/images/painted.h"
#include "tools/models/meshes.h"

namespace {

// Seven rows of five pixels a letter, '#' lit.
const char* const kGlyphs[26][7] = {
    {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"},  // a
    {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "},  // b
    {" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"},  // c
    {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "},  // d
    {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"},  // e
    {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "},  // f
    {" ####", "#    ", "#    ", "#  ##", "#   #", "#   #", " ####"},  // g
    {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"},  // h
    {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"},  // i
    {"  ###", "    #", "    #", "    #", "    #", "#   #", " ### "},  // j
    {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"},  // k
    {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"},  // l
    {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"},  // m
    {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"},  // n
    {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "},  // o
    {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "},  // p
    {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"},  // q
    {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"},  // r
    {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "},  // s
    {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "},  // t
    {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "},  // u
    {"#   #", "#   #", "#   #", "#   #", " # # ", " # # ", "  #  "},  // v
    {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"},  // w
    {"#   #", " # # ", "  #  ", "  #  ", "  #  ", " # # ", "#   #"},  // x
    {"#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "},  // y
    {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"},  // z
};
// The space is a low bar; the edit mark an arrow pointing left.
const char* const kSpace[7] = {"     ", "     ", "     ", "     ", "     ", "     ", "#####"};
// The two blank rows at the bottom lift the arrow above the line the letters stand on.
const char* const kEdit[7] = {"  #  ", " #   ", "#####", " #   ", "  #  ", "     ", "     "};

const KtModelMaterial kLetterMaterial = {{235, 200, 60, 255}};

std::vector<uint8_t> glyphModel(const char* const rows[7]) {
    KtModelMesh mesh;
    // Half a pixel's width, 7 units: box centres are 14 apart, so neighbouring boxes just touch.
    const float h = 0.5f * ktLETTERPIXEL;
    // Column 2 is the middle and lies at x 0, with columns 0 and 4 at -28 and 28. Row 6 lies at z
    // 0 and row 0 at -84, which puts the letter's foot at the origin.
    for (int32_t row = 0; row < 7; ++row)
        for (int32_t column = 0; column < 5; ++column)
            if (rows[row][column] == '#')
                mesh.Box({(float(column) - 2.0f) * ktLETTERPIXEL, 0.0f, (float(row) - 6.0f) * ktLETTERPIXEL},
                         {h, h, h});
    BaGeometry* geometry = KtModelGeometry({mesh}, kLetterMaterial);
    // The empty result is what tells writeBytes that the model failed.
    if (!geometry) return {};
    return KtModelFile(KtModelClump({{1, {0.0f, 0.0f, 0.0f}, geometry}}));
}

bool writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Empty bytes are refused here because KtFileWrite would make an empty file of them and report
    // success.
    return !bytes.empty() && KtFileWrite(name, bytes);
}

}  // namespace

int KtLetterPixel(char letter, int32_t column, int32_t row) {
    // Tested before the table is indexed; capitals, digits and the space have no entry and give 0.
    if (letter < 'a' || letter > 'z' || column < 0 || column >= 5 || row < 0 || row >= 7) return 0;
    return kGlyphs[letter - 'a'][row][column] == '#' ? 1 : 0;
}

int KtMenu3dDataWrite(const char* folder, const char** error) {
    // The reasons are string literals, so the pointer stays valid after the return. A null `error`
    // is allowed.
    const auto fail = [error](const char* why) {
        if (error) *error = why;
        return 0;
    };
    if (!folder) return fail("no folder");
    const std::string root = folder;
    for (const char* f : {"uidata/3dfont", "common"}) {
        std::error_code failed;
        // Folders that exist already are no error, so the data can be written again over an
        // earlier set.
        std::filesystem::create_directories(root + f, failed);
        if (failed) return fail("cannot make the 3D data folders");
    }
    const std::string fonts = root + "uidata/3dfont/";
    for (int32_t i = 0; i < 26; ++i) {
        // 'a' + i is an int and needs the cast to be joined as a letter: 16 gives "q.dff".
        const std::string name = fonts + char('a' + i) + ".dff";
        if (!writeBytes(name, glyphModel(kGlyphs[i]))) return fail("cannot write a 3D letter");
    }
    if (!writeBytes(fonts + "space.dff", glyphModel(kSpace)) || !writeBytes(fonts + "edit.dff", glyphModel(kEdit)))
        return fail("cannot write the 3D space or edit mark");

    // The logo: a light letter K on blue, framed.
    const KtPainter logo = [](int32_t x, int32_t y) {
        const bool frame = x < 3 || y < 3 || x >= ktLOGOSIDE - 3 || y >= ktLOGOSIDE - 3;
        // Rows above or below the middle row, 32.
        const int32_t dy = y - ktLOGOSIDE / 2;
        const bool stem = x >= 14 && x < 22 && y >= 10 && y < 54;
        // The two arms of the K: a band within 4 pixels of x = 22 + |dy|. It covers x 18 to 26 at
        // the middle row and 40 to 48 at row 10, so the arms meet at the stem and spread outwards.
        const bool arm = y >= 10 && y < 54 && std::abs(x - 22 - std::abs(dy)) < 5;
        // The frame is tested first, so it would win over the letter, and the letter wins over the
        // background.
        if (frame) return BaColour{250, 210, 40, 255};
        if (stem || arm) return BaColour{240, 240, 250, 255};
        // On a side of 64 red ends at 93 and green at 91 at most, so neither wraps in its byte.
        return BaColour{uint8_t(30 + x), uint8_t(60 + y / 2), 170, 255};
    };
    if (KtBmpWritePainted((root + "common/kvx.bmp").c_str(), ktLOGOSIDE, ktLOGOSIDE, logo) != 1)
        return fail("cannot write the banner logo");
    return 1;
}
