/*
 * Writes the sample records into a temporary folder and reads them back through the engine and
 * front end code that uses them. The fixture does the writing in SetUp, so a test starts from a
 * complete folder and has just to check it. One test covers the pictures, the string lines and the
 * progress store, the other the network service list that comes with the same data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/database/database.h"
#include "engine/images/images.h"
#include "engine/streams/testing/temp_folder.h"
#include "frontend/records/records.h"
#include "host/net/net.h"
#include "race/app/app.h"
#include "race/net/network.h"
#include "tools/frontend/recordsdata.h"
#include "tools/testing/tools_fixture.h"

namespace {

struct Picture {
    const char* name;
    int32_t width, height;
};

const Picture kPictures[] = {
    {"back001.bmp", ktBUSYFRAMEWIDTH, ktBUSYFRAMEHEIGHT}, {"back015.bmp", ktBUSYFRAMEWIDTH, ktBUSYFRAMEHEIGHT},
    {"busyback.bmp", 640, 480},         {"bar.bmp", ktBUSYBARWIDTH, ktBUSYBARHEIGHT},
    {"barm.bmp", ktBUSYBARWIDTH, ktBUSYBARHEIGHT}, {"medal1.bmp", ktMEDALSIDE, ktMEDALSIDE},
    {"medal3m.bmp", ktMEDALSIDE, ktMEDALSIDE},
};

// The shell's own lookup ends with status 0 when the program is found; without it the test still
// runs, with the engine's reader as the one check of the sizes.
bool haveIdentify() { return std::system("command -v identify >/dev/null 2>&1") == 0; }

// ImageMagick's size of a picture, "" when it cannot read it.
std::string identified(const std::string& file) {
    const std::string command = "identify -format '%w %h' '" + file + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    char out[64] = "";
    const size_t n = std::fread(out, 1, sizeof out - 1, pipe);
    pclose(pipe);
    return std::string(out, n);
}

struct RecordsDataTest : kttest::ToolsFixture {
    TempFolder folder;
    std::string root;
    // A fatal assertion here keeps the test body from running on a half-written folder.
    void SetUp() override {
        ToolsFixture::SetUp();
        ASSERT_TRUE(folder.ok());
        root = folder.path() + "/";
        const char* error = nullptr;
        ASSERT_EQ(KtRecordsDataWrite(root.c_str(), &error), 1) << error;
    }
};

TEST_F(RecordsDataTest, PicturesStringsAndAnEmptyStore) {
    BaImageSetPath("");
    const bool checkOutside = haveIdentify();
    for (const Picture& p : kPictures) {
        const std::string file = folder.host(std::string("Overlays/") + p.name);
        BaImage* image = BaImageRead(file.c_str());
        ASSERT_NE(image, nullptr) << p.name;
        EXPECT_EQ(image->width, p.width) << p.name;
        EXPECT_EQ(image->height, p.height) << p.name;
        BaImageDestroy(image);
        if (checkOutside) {
            EXPECT_EQ(identified(file), std::to_string(p.width) + " " + std::to_string(p.height)) << p.name;
        }
    }

    const std::string text = folder.contents("language/english/text/strings.txt");
    size_t lines = 0;
    // A line counts when its newline is reached, so text after the last newline would not add to
    // the 101.
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 101u);
    EXPECT_EQ(text.find('\r'), std::string::npos);

    _zrInstallIniReadFrom(root.c_str());
    BaDatabase* store = KvRewardDatabaseRead();
    ASSERT_NE(store, nullptr);
    BaDbTable* state = BaDatabaseFindTable(store, "state");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(BaDbTableGetRowCount(state), 0);
    BaDatabaseDestroy(store);
}

}  // namespace

namespace {

TEST_F(RecordsDataTest, NetIniNamesTheEnetService) {
    ASSERT_EQ(KvNetworkNamesOpen((root + "language/english/misc/").c_str()), 1);
    // Fatal, since the checks below read entry 0.
    ASSERT_EQ(KvNetworkNameCount, 1);
    const HnGuid& g = hnPROVIDERENET;
    EXPECT_EQ(KvNetworkNames[0].guid.data1, g.data1);
    EXPECT_EQ(KvNetworkNames[0].guid.data2, g.data2);
    EXPECT_EQ(KvNetworkNames[0].guid.data3, g.data3);
    // data4 is an array, which EXPECT_EQ would compare by address, so its eight bytes go through
    // memcmp.
    EXPECT_EQ(std::memcmp(KvNetworkNames[0].guid.data4, g.data4, 8), 0);
    EXPECT_STREQ(KvNetworkNames[0].name, "Internet (UDP)");
}

}  // namespace
