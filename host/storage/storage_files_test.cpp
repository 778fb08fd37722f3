// The archive file on disk: exclusive access, and commits that never leave
// a half-written archive.
#include "host/storage/storage.h"

#include "host/storage/testing/storage_testing.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using hs_testing::Bytes;
using hs_testing::MakeArchive;
using hs_testing::Pattern;
using hs_testing::ReadFile;
using hs_testing::ReadStream;
using hs_testing::TempDir;

bool WriteStream(HsStorage* st, const char* name, const Bytes& bytes) {
    HsStream* h = HsStreamCreate(st, name);
    if (h == nullptr) return false;
    bool ok = HsStreamWrite(h, bytes.data(), bytes.size()) == bytes.size();
    HsStreamClose(h);
    return ok;
}

TEST(StorageLock, AnOpenArchiveIsRefusedToEveryOtherOpenUntilClosed) {
    TempDir dir;
    const std::string path = dir.File("a.cfb");
    ASSERT_TRUE(MakeArchive(path, 3, {{"one", Pattern(10, 1)}}));

    for (int firstMode : {HS_STORAGE_READ, HS_STORAGE_READWRITE}) {
        HsStorage* first = HsStorageOpen(path.c_str(), firstMode);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(HsStorageOpen(path.c_str(), HS_STORAGE_READWRITE), nullptr) << "held in mode " << firstMode;
        EXPECT_EQ(HsStorageOpen(path.c_str(), HS_STORAGE_READ), nullptr) << "held in mode " << firstMode;
        EXPECT_EQ(HsStorageCreate(path.c_str(), 3), nullptr) << "held in mode " << firstMode;
        HsStorageDiscard(first);
    }

    // A commit puts a new file at the path; the lock goes with it.
    HsStorage* first = HsStorageOpen(path.c_str(), HS_STORAGE_READWRITE);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WriteStream(first, "two", Pattern(20, 2)));
    ASSERT_EQ(HsStorageCommit(first), 1);
    EXPECT_EQ(HsStorageOpen(path.c_str(), HS_STORAGE_READ), nullptr) << "the committed file is held too";
    EXPECT_EQ(HsStorageClose(first), 1);

    HsStorage* second = HsStorageOpen(path.c_str(), HS_STORAGE_READWRITE);
    ASSERT_NE(second, nullptr) << "free again once closed";
    EXPECT_EQ(HsStorageElementCount(second), 2);
    HsStorageDiscard(second);
}

TEST(StorageLock, ANewArchiveIsHeldFromItsCreation) {
    TempDir dir;
    const std::string path = dir.File("new.cfb");
    HsStorage* st = HsStorageCreate(path.c_str(), 4);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(HsStorageCreate(path.c_str(), 4), nullptr);
    EXPECT_EQ(HsStorageOpen(path.c_str(), HS_STORAGE_READ), nullptr);
    EXPECT_EQ(HsStorageClose(st), 1);
    st = HsStorageOpen(path.c_str(), HS_STORAGE_READ);
    ASSERT_NE(st, nullptr) << "an empty archive is a valid archive";
    EXPECT_EQ(HsStorageVersion(st), 4);
    EXPECT_EQ(HsStorageElementCount(st), 0);
    HsStorageDiscard(st);
}

TEST(StorageCommit, AbandonedChangesLeaveTheOldFileAsItWas) {
    TempDir dir;
    const std::string path = dir.File("a.cfb");
    ASSERT_TRUE(MakeArchive(path, 3, {{"one", Pattern(5000, 1)}, {"two", Pattern(50, 2)}}));
    const Bytes before = ReadFile(path);

    HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READWRITE);
    ASSERT_NE(st, nullptr);
    ASSERT_TRUE(WriteStream(st, "one", Pattern(10, 3)));
    ASSERT_TRUE(WriteStream(st, "three", Pattern(10, 4)));
    HsStorageDiscard(st);
    EXPECT_EQ(ReadFile(path), before);

    // A new archive over an existing file: the file stays until a commit.
    st = HsStorageCreate(path.c_str(), 3);
    ASSERT_NE(st, nullptr);
    ASSERT_TRUE(WriteStream(st, "other", Pattern(10, 5)));
    HsStorageDiscard(st);
    EXPECT_EQ(ReadFile(path), before);

    // A new archive where there was none: nothing is left behind.
    st = HsStorageCreate(dir.File("fresh.cfb").c_str(), 3);
    ASSERT_NE(st, nullptr);
    HsStorageDiscard(st);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.cfb"});
}

TEST(StorageCommit, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.File("a.cfb");
    ASSERT_TRUE(MakeArchive(path, 3, {{"one", Pattern(5000, 1)}, {"two", Pattern(50, 2)}}));
    const Bytes before = ReadFile(path);

    // In a child whose files may not grow past 64 KiB, a commit of a
    // 1 MiB stream fails part way through writing.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READWRITE);
        if (st == nullptr) _exit(2);
        if (!WriteStream(st, "big", Pattern(1 << 20, 3))) _exit(3);
        if (HsStorageCommit(st) != 0) _exit(4);
        if (HsStorageClose(st) != 0) _exit(5);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2 open, 3 write, 4 commit, 5 close went wrong in the child";
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.cfb"});

    HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READ);
    ASSERT_NE(st, nullptr);
    Bytes got;
    EXPECT_TRUE(ReadStream(st, "one", &got));
    EXPECT_EQ(got, Pattern(5000, 1));
    HsStorageDiscard(st);
}

TEST(StorageCommit, TheNewFileKeepsTheOldFilesPermissions) {
    TempDir dir;
    const std::string path = dir.File("a.cfb");
    ASSERT_TRUE(MakeArchive(path, 3, {{"one", Pattern(10, 1)}}));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    HsStorage* st = HsStorageOpen(path.c_str(), HS_STORAGE_READWRITE);
    ASSERT_NE(st, nullptr);
    ASSERT_TRUE(WriteStream(st, "one", Pattern(10, 2)));
    ASSERT_EQ(HsStorageClose(st), 1);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file was put in place";
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.cfb"});
}

TEST(StorageOpen, WhatIsNotAnArchiveFileIsRefused) {
    TempDir dir;
    ASSERT_TRUE(hs_testing::WriteFile(dir.File("empty"), {}));
    ASSERT_TRUE(hs_testing::WriteFile(dir.File("text"), Bytes(2048, 'x')));
    for (const std::string& path : {dir.File("missing"), dir.path(), dir.File("empty"), dir.File("text")}) {
        EXPECT_EQ(HsStorageOpen(path.c_str(), HS_STORAGE_READ), nullptr) << path;
        EXPECT_EQ(HsStorageOpen(path.c_str(), HS_STORAGE_READWRITE), nullptr) << path;
    }
    EXPECT_EQ(HsStorageCreate(dir.path().c_str(), 3), nullptr);
    EXPECT_EQ(HsStorageCreate(dir.File("a.cfb").c_str(), 5), nullptr);
    EXPECT_EQ(HsStorageOpen(dir.File("text").c_str(), 2), nullptr);
}

}  // namespace
