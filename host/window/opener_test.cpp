// Opening a file through the desktop: the opener is a program of its own
// that gets the path as its one argument, run in the folder given, so that
// nothing in the path is read as a command. A stand-in "xdg-open" first in
// the search path writes down what it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "engine/streams/testing/scoped_env.h"
#include "engine/streams/testing/temp_folder.h"
#include "host/window/window.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct OpenerTest : ::testing::Test {
    TempFolder folder;
    ScopedEnv path{"PATH"};
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        const std::string script = folder.path() + "/xdg-open";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "printf '%s\\n' \"$#\" \"$1\" \"$(pwd)\" > \"" << folder.path() << "/seen.tmp\"\n"
                                 "mv \"" << folder.path() << "/seen.tmp\" \"" << folder.path() << "/seen\"\n";
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        path.set((folder.path() + ":" + path.before()).c_str());
        folder.makeFolder("Help");
    }
    void TearDown() override {
        HwSetFileOpener(nullptr);
    }
    std::string seen() {
        const std::string file = folder.path() + "/seen";
        for (int i = 0; i < 200 && access(file.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return slurp(file);
    }
};

TEST_F(OpenerTest, ThePathIsOneArgumentAndTheFolderTheWorkingFolder) {
    const std::string path = folder.path() + "\\Misc\\a b;touch pwned $(id).url";
    ASSERT_EQ(HwShellOpen(path.c_str(), (folder.path() + "\\Help\\").c_str()), 1);
    std::string want = path;
    for (char& c : want)
        if (c == '\\') c = '/';
    char real[4096];
    ASSERT_NE(realpath((folder.path() + "/Help").c_str(), real), nullptr);
    EXPECT_EQ(seen(), "1\n" + want + "\n" + std::string(real) + "\n");
    EXPECT_NE(access((folder.path() + "/Help/pwned").c_str(), F_OK), 0);
}

// A relative path names the file it names in the program's folder, not in
// the folder the opener starts in.
TEST_F(OpenerTest, ARelativePathIsMadeWholeBeforeTheOpenerMoves) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(HwShellOpen("Misc\\kestova.url", (folder.path() + "\\Help\\").c_str()), 1);
    const std::string got = seen();
    EXPECT_EQ(got.substr(0, got.find('\n', 2) + 1), "1\n" + std::string(here) + "/Misc/kestova.url\n");
}

TEST_F(OpenerTest, NoPathOpensNothingAndAReplacedOpenerIsCalledInstead) {
    EXPECT_EQ(HwShellOpen(nullptr, nullptr), 0);
    EXPECT_EQ(HwShellOpen("", nullptr), 0);
    static std::string got;
    HwSetFileOpener([](const char* path, const char*) {
        got = path;
        return 1;
    });
    EXPECT_EQ(HwShellOpen("x\\y.url", nullptr), 1);
    EXPECT_EQ(got, "x\\y.url");
    EXPECT_NE(access((folder.path() + "/seen").c_str(), F_OK), 0);
}

TEST(HostWindowShowTest, AMinimisedWindowIsRecorded) {
    ASSERT_EQ(HwOpen(), 1);
    HwWindow* window = HwWindowCreate("test", [](HwWindow*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(HwWindowIsMinimised(window), 0);
    EXPECT_EQ(HwShowWindow(window, hwSHOWMINIMIZED), 1);
    EXPECT_EQ(HwWindowIsMinimised(window), 1);
    EXPECT_EQ(HwShowWindow(window, hwSHOWNORMAL), 1);
    EXPECT_EQ(HwWindowIsMinimised(window), 0);
    HwClose();
}

}  // namespace
