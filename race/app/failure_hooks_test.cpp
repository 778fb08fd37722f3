/*
 * Checks that a failed allocation, a failed read open and a broken read or seek each end in one
 * fatal message and an exit, and that the hooks otherwise leave the memory and file tables working
 * as before. The fixture opens the engine layers, saves both tables and swaps the message box, the
 * language and the exit for recorders that share one global record. A test then puts its own
 * functions into a table if it needs failures, installs the hooks over them and calls through the
 * table. Reading the record with fatalMessage() also empties it, so each check covers just the
 * steps since the previous one.
 */
#include "race/app/failure_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/memory/memory.h"
#include "engine/storage/compoundfs.h"
#include "engine/storage/testing/archive_testing.h"
#include "engine/streams/streams.h"
#include "engine/streams/testing/temp_folder.h"

namespace {

// What the fatal path showed and how it ended, instead of a box and an exit.
struct Recorded {
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    std::vector<int32_t> exits;
    // Stays 0, which selects the English texts, unless a test sets it.
    int32_t language = 0;
};
// Global because the platform slots are plain functions without a context argument; SetUp starts
// each fixture test with a fresh one.
Recorded recorded;

void recordBox(const char* text, const char* caption) {
    recorded.texts.emplace_back(text);
    recorded.captions.emplace_back(caption);
}
int32_t recordedLanguage() { return recorded.language; }
// Unlike a real exit this returns, so the hook that reported goes on and its caller still gets a
// failure value the test can check.
void recordExit(int32_t code) { recorded.exits.push_back(code); }

// Gives each test opened engine layers, a temporary folder and the recording platform, and puts
// the tables back afterwards whatever the test left in them.
struct FailureHooksTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_EQ(_baMemoryOpen(), 1);
        ASSERT_EQ(_baFileSystemOpen(), 1);
        ASSERT_EQ(_baStreamOpen(), 1);
        // Both tables are saved after the layers are open and before a test changes a slot, so
        // they hold the unhooked functions.
        memory = *BaMemoryTableGet();
        defaults = *BaFileSystemGet();
        recorded = Recorded{};
        const ZrFailurePlatform platform = {recordBox, recordedLanguage, recordExit};
        ZrFailurePlatformSet(&platform);
    }
    void TearDown() override {
        // These steps run after every test, also one that mounted or hooked nothing, so each has
        // to be harmless when there is nothing to undo.
        BaCompoundFileUnmount();
        ZrFileHooksRemove();
        // The hook comes off before the saved table is written back, so the saved functions are
        // the last ones put in, even after a test that installed failing ones.
        ZrMemoryHookRemove();
        ZrFileErrorReportSet(0);
        ZrFailurePlatformSet(nullptr);
        *BaMemoryTableGet() = memory;
        // Closed only once the saved memory table is back, so anything the stream layer frees goes
        // through the engine's own functions.
        _baStreamClose();
        // Drops the fake slots a test may have written straight into the file table; removing the
        // hooks alone would bring those fakes back.
        BaFileSystemSetDefaults();
    }

    // The one fatal message since the last call, "" when there was none,
    // "<n messages>" when there were several; each must have ended the
    // program with -1 under the caption.
    static std::string fatalMessage() {
        std::string result;
        if (recorded.texts.size() == 1)
            result = recorded.texts[0];
        else if (!recorded.texts.empty())
            result.append("<").append(std::to_string(recorded.texts.size())).append(" messages>");
        // Boxes and exits must come in pairs. An exit without a message fails here even though the
        // result is "".
        EXPECT_EQ(recorded.exits.size(), recorded.texts.size());
        for (int32_t code : recorded.exits) EXPECT_EQ(code, -1);
        for (const std::string& caption : recorded.captions) EXPECT_EQ(caption, "Kestova");
        recorded.texts.clear();
        recorded.captions.clear();
        recorded.exits.clear();
        return result;
    }

    // Fetches the table at each call, so the same helper goes through the default, the hooked or
    // the archive table, whichever is current.
    static BaFileHandle open(const std::string& name, int32_t access) {
        BaFileSystem* fs = BaFileSystemGet();
        return fs->Open(fs, name.c_str(), access, baFILEBINARY);
    }

    static bool sameTable(const BaFileSystem& a, const BaFileSystem& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    TempFolder dir;
    // The memory table as it stood before the test; TearDown writes it back.
    BaMemoryTable memory{};
    // The file table before any hook, used as the reference when a test checks that removal
    // restores it.
    BaFileSystem defaults{};
};

// ---------------------------------------------------------------- memory

void* failingAllocate(uint32_t) { return nullptr; }
void* failingResize(void*, uint32_t) { return nullptr; }
void* failingAllocateZeroed(uint32_t, uint32_t) { return nullptr; }

// Blocks of exactly the size asked, every byte 0x5A.
void* markedAllocate(uint32_t size) {
    // malloc(0) may return null, which the hook would have to tell from a failure, so size 0 asks
    // for one byte.
    void* block = std::malloc(size ? size : 1);
    if (block) std::memset(block, 0x5A, size);
    return block;
}

// The hook writes to the start of a 4096-byte page only when the block goes on past that page's
// end. With 4096 bytes nothing is touched, since 0 + 4096 is not below 4096; with 4097 offset 0
// is; with 8193 offsets 0 and 4096 are, but not 8192, where the last byte lies.
TEST_F(FailureHooksTest, AllocationTouchesPagesOnlyInsideTheBlock) {
    BaMemoryTableGet()->Allocate = markedAllocate;
    ZrMemoryHookInstall();
    const struct {
        uint32_t size;
        // Offsets whose byte must have changed from the 0x5A fill, in rising order.
        std::vector<size_t> touched;
    } cases[] = {
        {0, {}},     {1, {}},           {4096, {}},         {4097, {0}},
        {8192, {0}}, {8193, {0, 4096}}, {12288, {0, 4096}}, {12289, {0, 4096, 8192}},
    };
    for (const auto& c : cases) {
        auto* block = static_cast<unsigned char*>(BaMemoryAllocate(c.size));
        ASSERT_NE(block, nullptr) << c.size;
        std::vector<size_t> touched;
        for (size_t i = 0; i < c.size; ++i)
            if (block[i] != 0x5A) touched.push_back(i);
        EXPECT_EQ(touched, c.touched) << c.size;
        // Freed with std::free because markedAllocate took the block from malloc, not from the
        // engine's allocator.
        std::free(block);
    }
    EXPECT_EQ(fatalMessage(), "");
}

TEST_F(FailureHooksTest, EveryAllocatingSlotIsFatalWhenItFails) {
    BaMemoryTable* table = BaMemoryTableGet();
    // The failing functions go in before the install, so the hooks wrap them. Written afterwards
    // they would replace the hooks and no message would come.
    table->Allocate = failingAllocate;
    table->Resize = failingResize;
    table->AllocateZeroed = failingAllocateZeroed;
    ZrMemoryHookInstall();
    const std::string message = "Not enough system resources. The game needs more memory and/or "
                                "disk space. Try closing down other "
                                "applications.";

    EXPECT_EQ(BaMemoryAllocate(100), nullptr);
    EXPECT_EQ(fatalMessage(), message) << "allocate";
    // An array on the stack will do as the block, since failingResize never looks at its pointer.
    char block[8];
    EXPECT_EQ(BaMemoryResize(block, 100), nullptr);
    EXPECT_EQ(fatalMessage(), message) << "resize";
    EXPECT_EQ(BaMemoryAllocateZeroed(10, 10), nullptr);
    EXPECT_EQ(fatalMessage(), message) << "allocate zeroed";

    // Nothing asked, nothing missing.
    EXPECT_EQ(BaMemoryAllocate(0), nullptr);
    EXPECT_EQ(BaMemoryResize(block, 0), nullptr);
    EXPECT_EQ(BaMemoryAllocateZeroed(0, 10), nullptr);
    // Either factor being 0 makes the total 0, so both orders are tried.
    EXPECT_EQ(BaMemoryAllocateZeroed(10, 0), nullptr);
    EXPECT_EQ(fatalMessage(), "");

    // Pools built on a failing table fail to their caller after the message.
    EXPECT_EQ(BaPoolCreate(16, 4), nullptr);
    // fatalMessage() returns the plain text only for exactly one message, so the pool has to give
    // up at its first failed allocation.
    EXPECT_EQ(fatalMessage(), message);
}

// Runs with the engine's real functions under the hooks, to show that the hooks change neither
// contents nor results when nothing fails.
TEST_F(FailureHooksTest, HookedSlotsKeepWhatTheyDo) {
    ZrMemoryHookInstall();
    auto* block = static_cast<unsigned char*>(BaMemoryAllocate(10000));
    ASSERT_NE(block, nullptr);
    // The value is cut to a byte and runs through all 256 values before it repeats, so lost or
    // shifted bytes show up.
    for (size_t i = 0; i < 10000; ++i) block[i] = static_cast<unsigned char>(i * 7);
    block = static_cast<unsigned char*>(BaMemoryResize(block, 30000));
    ASSERT_NE(block, nullptr);
    bool kept = true;
    // Only the first 10000 bytes are compared; what a resize leaves in the added 20000 is not
    // defined.
    for (size_t i = 0; i < 10000; ++i) kept = kept && block[i] == static_cast<unsigned char>(i * 7);
    EXPECT_TRUE(kept) << "a resized block keeps its bytes";
    BaMemoryFree(block);

    // 3 * 5000 is 15000 bytes, which spans several pages, so a nonzero byte written at a page
    // start would be found.
    auto* zeroed = static_cast<unsigned char*>(BaMemoryAllocateZeroed(3, 5000));
    ASSERT_NE(zeroed, nullptr);
    bool zero = true;
    for (size_t i = 0; i < 15000; ++i) zero = zero && zeroed[i] == 0;
    EXPECT_TRUE(zero) << "an allocate-zeroed block stays zero";
    BaMemoryFree(zeroed);
    EXPECT_EQ(fatalMessage(), "");
}

TEST_F(FailureHooksTest, InstallingAgainKeepsTheFunctionsAndRemoveGivesThemBack) {
    const BaMemoryTable before = *BaMemoryTableGet();
    ZrMemoryHookInstall();
    // The second install finds the hooks already in the table. It must not save them as the
    // functions to call, or each hook would call itself.
    ZrMemoryHookInstall();
    EXPECT_EQ(BaMemoryTableGet()->Allocate, _zrMemoryAllocate);
    void* block = BaMemoryAllocate(64);  // would never return if the hook had kept itself
    ASSERT_NE(block, nullptr);
    block = BaMemoryResize(block, 128);
    ASSERT_NE(block, nullptr);
    BaMemoryFree(block);
    BaMemoryFree(BaMemoryAllocateZeroed(4, 4));
    ZrMemoryHookRemove();
    EXPECT_EQ(std::memcmp(BaMemoryTableGet(), &before, sizeof before), 0);
    ZrMemoryHookRemove();
    EXPECT_EQ(std::memcmp(BaMemoryTableGet(), &before, sizeof before), 0) << "removing twice changes nothing";

    // The file hooks: installed at start, then again after an unmount that
    // found nothing mounted and so left the hooked table in place.
    ASSERT_TRUE(dir.makeFile("data.txt", "data"));
    // Reporting is on so that a hook failing in the steps below would leave a message for the
    // check at the end.
    ZrFileErrorReportSet(1);
    ZrFileHooksInstall();
    ZrCompoundFileUnmount();
    ZrCompoundFileUnmount();
    ZrFileHooksInstall();
    BaFileSystem* fs = BaFileSystemGet();
    // The slot holds the hook itself, while the open and reads below show that it still reaches
    // the real functions.
    EXPECT_EQ(fs->Open, _zrFileOpenHook);
    BaFileHandle h = open(dir.host("data.txt"), baFILEREAD);
    ASSERT_NE(h, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(fs->Read(h, buffer, 4), 4u);
    // Moves back to offset 1 of "data", so the next three bytes are "ata".
    EXPECT_EQ(fs->Seek(h, baSEEKSTART, 1), 1);
    EXPECT_EQ(fs->Read(h, buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "ata");
    EXPECT_EQ(fs->Close(h), 1);
    EXPECT_EQ(fatalMessage(), "");
    ZrFileHooksRemove();
    EXPECT_TRUE(sameTable(*BaFileSystemGet(), defaults));
    ZrFileHooksRemove();
    EXPECT_TRUE(sameTable(*BaFileSystemGet(), defaults)) << "removing twice changes nothing";
}

// ---------------------------------------------------------------- files

TEST_F(FailureHooksTest, OnlyReadOpensAreFatalAndOnlyWhileReporting) {
    ZrFileHooksInstall();
    const std::string missing = dir.host("missing.dat");
    // The folder does not exist, so creating the file fails for writing and for appending.
    const std::string unwritable = dir.host("no folder/new.dat");

    EXPECT_EQ(ZrFileErrorReportGet(), 0) << "reporting starts off";
    EXPECT_EQ(open(missing, baFILEREAD), nullptr);
    EXPECT_EQ(fatalMessage(), "") << "an optional file may be missing";

    ZrFileErrorReportSet(1);
    EXPECT_EQ(ZrFileErrorReportGet(), 1);
    EXPECT_EQ(open(unwritable, baFILEWRITE), nullptr);
    EXPECT_EQ(open(unwritable, baFILEAPPEND), nullptr);
    EXPECT_EQ(fatalMessage(), "") << "a file that can't be created is its caller's to report";
    EXPECT_EQ(open(missing, baFILEREAD), nullptr);
    EXPECT_EQ(fatalMessage(),
              "Unable to open file '" + missing + "'. Files are missing from your installation? Reinstall the game.");

    // The way optional files are read.
    const int report = ZrFileErrorReportGet();
    // Callers that can do without a file switch reporting off around the open and check for null
    // themselves.
    ZrFileErrorReportSet(0);
    EXPECT_EQ(BaStreamOpen(baSTREAMFILENAME, baFILEREAD, missing.c_str()), nullptr);
    // Puts back the saved value rather than 1, so a caller that already had reporting off would
    // keep it off.
    ZrFileErrorReportSet(report);
    EXPECT_EQ(fatalMessage(), "");
    EXPECT_EQ(ZrFileErrorReportGet(), 1);
}

TEST_F(FailureHooksTest, ShortReadsAreFatalUnlessTheEndWasReached) {
    ASSERT_TRUE(dir.makeFile("abc.txt", "abc"));
    ZrFileHooksInstall();
    ZrFileErrorReportSet(1);
    BaFileSystem* fs = BaFileSystemGet();
    BaFileHandle h = open(dir.host("abc.txt"), baFILEREAD);
    ASSERT_NE(h, nullptr);
    char buffer[16];
    // The file holds 3 bytes, so a request for 10 comes up short, but the handle is then at its
    // end and the hook stays quiet.
    EXPECT_EQ(fs->Read(h, buffer, 10), 3u) << "stopping at the end";
    EXPECT_EQ(fs->Read(h, buffer, 10), 0u);
    EXPECT_EQ(fatalMessage(), "");
    EXPECT_EQ(fs->Seek(h, 0, 0), 0) << "an origin the file system does not know";
    EXPECT_EQ(fatalMessage(), "File is corrupted. Reinstall the game.");
    // An offset before the start of the file is refused, and a refused seek is reported like a
    // damaged file.
    EXPECT_EQ(fs->Seek(h, baSEEKSTART, -5), 0);
    EXPECT_EQ(fatalMessage(), "File is corrupted. Reinstall the game.");
    EXPECT_EQ(fs->Close(h), 1);

    // A read that stops short before the end: a file cut while read.
    EXPECT_EQ(fs->Read(nullptr, buffer, 4), 0u);
    // The null handle delivers 0 of 4 bytes and does not count as being at its end, which together
    // make the read fatal.
    EXPECT_EQ(fatalMessage(), "File is corrupted. Reinstall the game.");

    // Through streams, as the loaders read.
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEREAD, dir.host("abc.txt").c_str());
    ASSERT_NE(stream, nullptr);
    // The stream wants all 8 bytes and gets 3, so it returns 0. The hook below it sees the end of
    // the file and adds no message.
    EXPECT_EQ(BaStreamRead(stream, buffer, 8), 0) << "a short read still fails to its caller";
    EXPECT_EQ(BaStreamClose(stream, nullptr), 1);
    EXPECT_EQ(fatalMessage(), "");
}

// A file system whose reads stop short in the middle of a file and whose
// seeks fail: the hooks hand its slots' arguments on unchanged.
struct Calls {
    // Arguments of the latest fakeSeek call, kept for successful and failed seeks alike.
    int32_t origin = 0;
    int64_t offset = 0;
};
Calls calls;
// Only its address is used, as a handle that is not null and easy to recognise.
int handleToken;
BaFileHandle fakeOpen(BaFileSystem*, const char*, int32_t, int32_t) { return &handleToken; }
// Delivers half of what is asked: 4 bytes for a request of 8.
uint32_t fakeRead(BaFileHandle, void*, uint32_t count) { return count / 2; }
// Never at the end, so the hook has to take each short read for a failure.
int fakeEndOfFile(BaFileHandle) { return 0; }
int fakeSeek(BaFileHandle, int32_t origin, int64_t offset) {
    calls.origin = origin;
    calls.offset = offset;
    return offset >= 0 ? 1 : 0;
}

TEST_F(FailureHooksTest, HooksHandTheSlotsArgumentsOnAndReportTheirFailures) {
    BaFileSystem* fs = BaFileSystemGet();
    // The fakes are written into the live table before the install, which makes them the functions
    // that the hooks call.
    fs->Open = fakeOpen;
    fs->Read = fakeRead;
    fs->EndOfFile = fakeEndOfFile;
    fs->Seek = fakeSeek;
    ZrFileHooksInstall();
    ZrFileErrorReportSet(1);

    BaFileHandle h = fs->Open(fs, "any", baFILEREAD, baFILEBINARY);
    EXPECT_EQ(h, &handleToken);
    char buffer[8];
    // The count reaches the caller unchanged although the read was reported.
    EXPECT_EQ(fs->Read(h, buffer, 8), 4u);
    EXPECT_EQ(fatalMessage(), "File is corrupted. Reinstall the game.");
    // The offset needs more than 32 bits, so a hook that narrowed it would hand on a different
    // number.
    EXPECT_EQ(fs->Seek(h, baSEEKEND, 1234567890123), 1);
    EXPECT_EQ(calls.origin, baSEEKEND);
    EXPECT_EQ(calls.offset, 1234567890123);
    EXPECT_EQ(fatalMessage(), "");
    // fakeSeek refuses negative offsets but records them first, so the origin can be checked for
    // the failed call too.
    EXPECT_EQ(fs->Seek(h, baSEEKCURRENT, -1), 0);
    EXPECT_EQ(calls.origin, baSEEKCURRENT);
    EXPECT_EQ(fatalMessage(), "File is corrupted. Reinstall the game.");

    // Removal brings back what was in the table at the install, here the fakes and not the
    // engine's defaults.
    ZrFileHooksRemove();
    EXPECT_EQ(BaFileSystemGet()->Read, fakeRead);
    EXPECT_EQ(BaFileSystemGet()->Seek, fakeSeek);
}

// ---------------------------------------------------------------- languages

TEST_F(FailureHooksTest, FatalMessagesComeInThePlayersLanguage) {
    // Languages 0 to 4 have texts of their own; 5, 6 and the out-of-range 7 and -1 must all give
    // the English ones.
    const struct {
        int32_t language;
        const char* memory;
        const char* open;  // with the name in place
        const char* corrupt;
    } cases[] = {
        {0,
         "Not enough system resources. The game needs more memory and/or disk space. Try closing "
         "down other applications.",
         "Unable to open file 'tracks\\données.ddb'. Files are missing from your installation? "
         "Reinstall the game.",
         "File is corrupted. Reinstall the game."},
        {1, "Erreur - Mémorie insuffisante.",
         "Impossible d'ouvrir le fichier 'tracks\\données.ddb'. Il manque des fichiers "
         "d'installation.",
         "Le fichier est endommagé. Veuillez réinstaller le jeu."},
        {2, "Fehler - nicht genug Speicher.",
         "Datei 'tracks\\données.ddb' kann nicht geöffnet werden. Eventuell Installationsfehler ?",
         "Datei defekt. Spiel bitte neu installieren."},
        {3, "Errore - Non cè abbastanza memoria.",
         "Impossibile aprire il file 'tracks\\données.ddb'. Mancano dei files dalla tua "
         "installazione?",
         "Un file è danneggiato. Reinstalla il gioco."},
        {4, "Error - memoria insufficiente.",
         "Imposible abrir el fichero 'tracks\\données.ddb'. Los ficheros se han perdido desde que "
         "lo instalaste. "
         "Vuelve a instalar el juego.",
         "Fichero defectuoso. Vuelve a instalar el juego."},
        {5,
         "Not enough system resources. The game needs more memory and/or disk space. Try closing "
         "down other applications.",
         "Unable to open file 'tracks\\données.ddb'. Files are missing from your installation? "
         "Reinstall the game.",
         "File is corrupted. Reinstall the game."},
        {6,
         "Not enough system resources. The game needs more memory and/or disk space. Try closing "
         "down other applications.",
         "Unable to open file 'tracks\\données.ddb'. Files are missing from your installation? "
         "Reinstall the game.",
         "File is corrupted. Reinstall the game."},
        {7,
         "Not enough system resources. The game needs more memory and/or disk space. Try closing "
         "down other applications.",
         "Unable to open file 'tracks\\données.ddb'. Files are missing from your installation? "
         "Reinstall the game.",
         "File is corrupted. Reinstall the game."},
        {-1,
         "Not enough system resources. The game needs more memory and/or disk space. Try closing "
         "down other applications.",
         "Unable to open file 'tracks\\données.ddb'. Files are missing from your installation? "
         "Reinstall the game.",
         "File is corrupted. Reinstall the game."},
    };
    // Indexed by language and only seven entries long, so the loop maps 7 and -1 to entry 0 before
    // looking up.
    const char* const otherFailure[] = {
        "File system error.",      "Erreur du fichier système.",      "Fehler im Dateisystem.",
        "Errore di sistema file.", "Error de sistema en el fichero.", "File system error.",
        "File system error.",
    };

    // Allocate fails for the whole test, so the file messages have to be built without it;
    // otherwise fatalMessage() would count a second message.
    BaMemoryTableGet()->Allocate = failingAllocate;
    ZrMemoryHookInstall();
    ZrFileHooksInstall();
    ZrFileErrorReportSet(1);
    // The literal is split because a hex escape takes in every hex digit after it, so \xe9
    // followed directly by "es" would also swallow the e. The expected texts show this byte as the
    // UTF-8 é.
    const std::string gameName = "tracks\\donn\xe9"
                                 "es.ddb";  // the game's names are Windows-1252
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Changed without installing the hooks again, so the language has to be asked for when a
        // message is made.
        recorded.language = c.language;
        EXPECT_EQ(BaMemoryAllocate(32), nullptr);
        EXPECT_EQ(fatalMessage(), c.memory);
        EXPECT_EQ(open(gameName, baFILEREAD), nullptr);
        EXPECT_EQ(fatalMessage(), c.open);
        // Seeking on a null handle fails, which is a short way to the message for a corrupted
        // file.
        EXPECT_EQ(BaFileSystemGet()->Seek(nullptr, baSEEKSTART, 0), 0);
        EXPECT_EQ(fatalMessage(), c.corrupt);
        // Code 9 leads to the general file system text, which uses no file name, so null is
        // passed.
        EXPECT_EQ(_zrFileErrorReport(9, 0, nullptr), 0u);
        EXPECT_EQ(fatalMessage(), otherFailure[c.language >= 0 && c.language < 7 ? c.language : 0]);
    }
}

// Checks how a file name gets into the message: converted from Windows-1252 to UTF-8, never read
// as a format string, and shortened when it is too long.
TEST_F(FailureHooksTest, LongAndOddFileNamesFitTheMessage) {
    ZrFileHooksInstall();
    ZrFileErrorReportSet(1);
    // In the first name \x80 becomes €, \x9f becomes Ÿ and \xff becomes ÿ, while \x81 has no
    // character in Windows-1252 and turns into a question mark. An empty shown text marks the case
    // whose length is checked instead.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"\x80\x81\x9f\xff.dat", "€?Ÿÿ.dat"},
        {"%s%d%n.dat", "%s%d%n.dat"},
        {std::string(3000, '\xe9'), ""},  // cut, in whole characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_zrFileErrorReport(zrFILEERROROPEN, baFILEREAD, c.name.c_str()), 0u);
        const std::string text = fatalMessage();
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        ASSERT_EQ(text.rfind("Unable to open file '", 0), 0u) << text;
        const std::string tail = "'. Files are missing from your installation? Reinstall the game.";
        ASSERT_GE(text.size(), tail.size());
        // The end of the sentence has to survive, so a long name is cut and not the message around
        // it.
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        // 21 is the length of "Unable to open file '", which leaves just the name between the two
        // quotes.
        const std::string shown = text.substr(21, text.size() - 21 - tail.size());
        if (!c.shown.empty()) {
            EXPECT_EQ(shown, c.shown);
        } else {
            EXPECT_GT(shown.size(), 500u);
            // The 3000 characters would need 6000 bytes in UTF-8; the whole text must stay below
            // 1024.
            EXPECT_LT(text.size(), 1024u);
            // é takes two bytes in UTF-8, so an odd length would mean that the cut fell inside a
            // character.
            EXPECT_EQ(shown.size() % 2, 0u) << "no character cut in half";
        }
    }
}

// ---------------------------------------------------------------- archives

TEST_F(FailureHooksTest, MountedArchivesAreHookedAndTheDefaultsComeBack) {
    const std::string archive = dir.host("alpine.rem");
    ASSERT_TRUE(cf_testing::MakeArchive(archive, {{"database.ddb", "abc"}}));
    ZrMemoryHookInstall();
    ZrFileHooksInstall();
    ZrFileErrorReportSet(1);

    // The second round mounts again after an unmount, starting from the hooked default table that
    // the first round leaves behind.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(ZrCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD), 1);
        BaFileSystem* fs = BaFileSystemGet();
        // A context that is not null shows that the archive's table is now the current one.
        EXPECT_NE(fs->context, nullptr);
        EXPECT_EQ(fs->Open, _zrFileOpenHook);
        EXPECT_EQ(fs->Read, _zrFileReadHook);
        EXPECT_EQ(fs->Seek, _zrFileSeekHook);

        // The archive was made with the bare name database.ddb, and an open with folders in front
        // must still find it.
        BaFileHandle h = open("tracks\\alpine\\database.ddb", baFILEREAD);
        ASSERT_NE(h, nullptr);
        char buffer[16];
        EXPECT_EQ(fs->Read(h, buffer, 16), 3u) << "up to the end of the stream";
        EXPECT_EQ(fatalMessage(), "");
        EXPECT_EQ(fs->Seek(h, baSEEKSTART, -1), 0);
        EXPECT_EQ(fatalMessage(), "File is corrupted. Reinstall the game.");
        EXPECT_EQ(fs->Close(h), 1);
        EXPECT_EQ(open("track.bsp", baFILEREAD), nullptr);
        EXPECT_EQ(fatalMessage(), "Unable to open file 'track.bsp'. Files are missing from your "
                                  "installation? Reinstall the game.");

        // A second mount fails and leaves the hooked archive table alone.
        const BaFileSystem mounted = *BaFileSystemGet();
        EXPECT_EQ(ZrCompoundFileMount(archive.c_str(), baCOMPOUNDFILEREAD), 0);
        EXPECT_TRUE(sameTable(*BaFileSystemGet(), mounted));

        ZrCompoundFileUnmount();
        // Builds the expected table from the saved defaults with just three slots replaced, so the
        // archive's context and its other functions must all be gone.
        BaFileSystem hooked = defaults;
        hooked.Open = _zrFileOpenHook;
        hooked.Read = _zrFileReadHook;
        hooked.Seek = _zrFileSeekHook;
        EXPECT_TRUE(sameTable(*BaFileSystemGet(), hooked)) << "the hooks over the default table";
    }
    // Reporting is still on here, so the silence comes from the mount itself and not from the
    // switch.
    EXPECT_EQ(ZrCompoundFileMount(dir.host("missing.rem").c_str(), baCOMPOUNDFILEREAD), 0);
    EXPECT_EQ(fatalMessage(), "") << "a missing archive is its caller's to report";

    ZrFileHooksRemove();
    EXPECT_TRUE(sameTable(*BaFileSystemGet(), defaults));
}

// Needs no opened engine layers and so runs without the fixture. It sets a platform with one slot
// filled and then null, and checks what the platform holds each time.
TEST(FailureHooksPlatform, EmptySlotsTakeTheDefaults) {
    const ZrFailurePlatform partial = {recordBox, nullptr, nullptr};
    ZrFailurePlatformSet(&partial);
    EXPECT_EQ(ZrFailurePlatformGet()->MessageBox, recordBox);
    ASSERT_NE(ZrFailurePlatformGet()->GetLanguage, nullptr);
    ASSERT_NE(ZrFailurePlatformGet()->Exit, nullptr);
    EXPECT_EQ(ZrFailurePlatformGet()->GetLanguage(), 0);
    ZrFailurePlatformSet(nullptr);
    EXPECT_NE(ZrFailurePlatformGet()->MessageBox, recordBox);
    // 4 and -1 are not message numbers, and they must give null rather than some other text.
    EXPECT_EQ(ZrFailureMessageGet(4, 0), nullptr);
    EXPECT_EQ(ZrFailureMessageGet(-1, 0), nullptr);
}

// The default fatal path: the message on standard error and exit code -1.
TEST(FailureHooksDeathTest, TheDefaultPathEndsTheProgram) {
    // Clears any platform set earlier, so the built-in box and exit are the ones used.
    ZrFailurePlatformSet(nullptr);
    // The call runs in a child process, as it ends the program. Exit code -1 arrives as 255
    // because only its low 8 bits are kept. The text is a pattern searched for in the child's
    // standard error.
    EXPECT_EXIT(_zrFileErrorReport(zrFILEERRORREAD, 4, nullptr), ::testing::ExitedWithCode(255),
                "Kestova: File is corrupted. Reinstall the game.");
}

}  // namespace
