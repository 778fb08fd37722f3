/*
 * Writes the sample texts, loading pictures, medals and progress store that the menus and the race
 * read from the data folder. KtRecordsDataWrite does it in one pass: folders, string table, fixed
 * texts, network names, pictures, then the store. The pictures are painted by small functions of
 * the pixel position, and the store is created, written to a stream and destroyed on the spot. The
 * first step that fails ends the pass with its reason. The play-through test calls it between
 * KtEngineStart and KtEngineStop.
 */
#include "tools/frontend/recordsdata.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/database/database.h"
#include "engine/images/images.h"
#include "engine/streams/streams.h"
#include "frontend/records/records.h"
#include "host/net/net.h"
#include "tools/files/archive.h"
#include "tools/images/painted.h"

namespace {

// Only a result of exactly 1 counts as written, which lets the callers below chain pictures with
// || and stop at the first one that fails.
bool writePicture(const std::string& name, int32_t w, int32_t h, const KtPainter& paint) {
    return KtBmpWritePainted(name.c_str(), w, h, paint) == 1;
}

// The strings by line: the HUD, the in-race menus, the results, the help
// pages, the context titles, the controls, the difficulties, the computer
// rider and the credits.
const char* const kStrings[kvSTRINGCOUNT] = {
    // The HUD's warnings and titles.
    "WRONG WAY", "OFF TRACK", "RACE TIMES", "LAP TIMES", "RACE RESULTS",
    // The in-race menus.
    "RACE OVER", "RESTART", "REPLAY", "HIGH SCORES", "QUIT", "PAUSED", "CONTINUE", "RESTART RACE", "BACK",
    // The results: no result yet, the position suffixes, spare lines, retired, out of time.
    "RACING", "ST", "ND", "RD", "TH", "NEW RECORD", "YOU FINISHED", "BEST LAP", "MEDAL WON", "RETIRED",
    "OUT OF TIME",
    // The help labels and the two last help lines.
    "STEER LEFT", "STEER RIGHT", "ACCELERATE", "BRAKE", "GEAR UP", "GEAR DOWN", "TURBO", "SIGNAL", "MENU",
    "HELP", "ESCAPE", "F1",
    // The context titles of the four game buttons.
    "ARCADE", "TIME TRIAL", "DEMO", "WATCH",
    // The controls screen: mouse, mouse button, the four joystick axes, the joystick's four directions,
    // its buttons, a spare line, then the named keys.
    "MOUSE", "MOUSE BUTTON", "JOY X AXIS", "JOY Y AXIS", "THROTTLE", "RUDDER",
    "JOY LEFT", "JOY RIGHT", "JOY UP", "JOY DOWN", "BUTTON", "",
    "SPACE", "TAB", "HOME", "END", "DELETE", "BACKSPACE", "INSERT", "PAGE UP", "PAGE DOWN",
    "L SHIFT", "R SHIFT", "L CTRL", "R CTRL", "L ALT", "R ALT", "ENTER", "UP", "DOWN", "LEFT", "RIGHT",
    // The difficulties and the computer rider.
    "EASY", "MEDIUM", "HARD",
    "COMPUTER",
    // The credits' headings.
    "KESTOVA", "DESIGN", "PROGRAMMING", "ART", "TRACKS", "SOUND", "MUSIC", "TESTING", "PRODUCTION",
    "MARKETING", "SUPPORT", "QUALITY", "LOCALISATION", "MANUAL", "THANKS", "SPECIAL THANKS", "WITH",
    "THANK YOU FOR PLAYING", "THE END",
    // The joystick's hat and its centre.
    "HAT LEFT", "HAT RIGHT", "HAT UP", "HAT CENTRE",
    "",
};

}  // namespace

// The folder must end in a separator, since every path is made by plain joining. Returns 1, or 0
// with the reason in error, which may be null; whatever was written before a failure stays on
// disk.
int KtRecordsDataWrite(const char* folder, const char** error) {
    const auto fail = [error](const char* why) {
        if (error) *error = why;
        return 0;
    };
    if (!folder) return fail("no folder");
    const std::string root = folder;
    // The folders come first because the files below are written straight into them. One that
    // already exists is no error, so this can run over an earlier set or after the overlay writer,
    // which shares Overlays.
    for (const char* f : {"language/english/text", "language/english/misc", "language/english/Help", "Overlays", "misc"}) {
        std::error_code failed;
        std::filesystem::create_directories(root + f, failed);
        if (failed) return fail("cannot make the record folders");
    }

    std::string text;
    for (const char* line : kStrings) {
        // A string's line number is its index in kStrings. If the table has fewer entries than
        // kvSTRINGCOUNT, the rest are null and come out as empty lines, so the file keeps
        // kvSTRINGCOUNT lines. Removing one of the empty entries would shift every string after
        // it.
        text += line ? line : "";
        text += '\n';
    }
    if (!KtTextWrite(root + "language/english/text/strings.txt", text)) return fail("cannot write strings.txt");
    // The title screen's texts, the web-site shortcut and the help pages' first page.
    const auto writeText = [&root](const char* name, const std::string& body) { return KtTextWrite(root + name, body); };
    if (!writeText("language/english/text/retail.txt",
                   "Kestova\n\nMotorbike racing on open country roads.\nPress Enter to start, Escape to leave.") ||
        !writeText("language/english/text/oem.txt",
                   "Kestova\n\nA motorbike racing game.\nPress Enter to start, Escape to leave.") ||
        !writeText("language/english/misc/kestova.url", "[InternetShortcut]\r\nURL=http://localhost/kestova/\r\n") ||
        !writeText("language/english/Help/index.htm",
                   "<html><head><title>Kestova help</title></head><body>\n<h1>Kestova</h1>\n"
                   "<p>Menus: arrow keys move, Enter chooses, Escape goes back.</p>\n"
                   "<p>Racing: the arrow keys steer, accelerate and brake; A and Z change gear; "
                   "Escape opens the race menu, F1 the help.</p>\n</body></html>\n"))
        return fail("cannot write the title, shortcut and help files");

    // The display names of the network services, by their GUIDs.
    {
        const HnGuid& g = hnPROVIDERENET;
        // The two lines take 88 characters and the terminator: 36 for the comment line, 36 for the
        // GUID, a comma and 15 for the name. A longer name must still fit, because snprintf cuts
        // off what does not.
        char line[128];
        std::snprintf(line, sizeof line,
                      "// Network service names: GUID,name\n%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X,"
                      "Internet (UDP)\n",
                      unsigned(g.data1), unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1], g.data4[2],
                      g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
        if (!KtTextWrite(root + "language/english/misc/net.ini", line)) return fail("cannot write net.ini");
    }

    const std::string overlays = root + "Overlays/";
    // The names run from back001.bmp to back015.bmp, and the frame number also feeds the pattern,
    // so each frame is painted by its own function.
    for (int32_t i = 1; i <= 15; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "back%03d.bmp", i);
        // A wheel whose bright spoke turns a step a frame.
        const KtPainter wheel = [i](int32_t x, int32_t y) {
            const int32_t dx = x - ktBUSYFRAMEWIDTH / 2, dy = y - ktBUSYFRAMEHEIGHT / 2;
            const bool rim = dx * dx + dy * dy <= 30 * 30;
            // Bright pixels are those inside the disc where the sum divides by 7, which gives
            // stripes whose slant follows i. At dx 1, dy 6, frame 1 gives 21 and is bright, while
            // frame 2 gives 27 and is not. Negative offsets work too, as only a zero remainder is
            // tested.
            const bool spoke = rim && ((dx * 15 + dy * i) % 7 == 0);
            return spoke ? BaColour{250, 220, 40, 255} : rim ? BaColour{60, 60, 90, 255} : BaColour{0, 0, 0, 255};
        };
        if (!writePicture(overlays + name, ktBUSYFRAMEWIDTH, ktBUSYFRAMEHEIGHT, wheel))
            return fail("cannot write the loading frames");
    }
    // The casts need values of at most 255: x / 5 reaches 127 and y / 4 reaches 119 at this size.
    // The bar's 55 + x fits as long as x is no more than 200, so a wider bar needs another
    // formula.
    if (!writePicture(overlays + "busyback.bmp", 640, 480,
                      [](int32_t x, int32_t y) { return BaColour{uint8_t(x / 5), uint8_t(y / 4), 90, 255}; }) ||
        !writePicture(overlays + "bar.bmp", ktBUSYBARWIDTH, ktBUSYBARHEIGHT,
                      [](int32_t x, int32_t) { return BaColour{uint8_t(55 + x), 200, 40, 255}; }) ||
        !writePicture(overlays + "barm.bmp", ktBUSYBARWIDTH, ktBUSYBARHEIGHT, [](int32_t, int32_t y) {
            // The mask leaves out the two top and two bottom rows; the bar's own picture is
            // coloured over its full height.
            return y > 1 && y < ktBUSYBARHEIGHT - 2 ? BaColour{255, 255, 255, 255} : BaColour{0, 0, 0, 255};
        }))
        return fail("cannot write the loading pictures");

    // Indexed by level - 1, so the order matters: bronze, silver and gold tones for medal1, medal2
    // and medal3.
    const BaColour metals[3] = {{205, 127, 50, 255}, {192, 192, 200, 255}, {250, 200, 30, 255}};
    for (int32_t level = 1; level <= 3; ++level) {
        char name[32], mask[32];
        std::snprintf(name, sizeof name, "medal%d.bmp", level);
        std::snprintf(mask, sizeof mask, "medal%dm.bmp", level);
        // Picture and mask share this disc of radius 18, which keeps their edges on the same
        // pixels.
        const auto inside = [](int32_t x, int32_t y) {
            const int32_t dx = x - ktMEDALSIDE / 2, dy = y - ktMEDALSIDE / 2;
            return dx * dx + dy * dy <= 18 * 18;
        };
        const BaColour metal = metals[level - 1];
        if (!writePicture(overlays + name, ktMEDALSIDE, ktMEDALSIDE,
                          [&](int32_t x, int32_t y) { return inside(x, y) ? metal : BaColour{0, 0, 0, 255}; }) ||
            !writePicture(overlays + mask, ktMEDALSIDE, ktMEDALSIDE, [&](int32_t x, int32_t y) {
                return inside(x, y) ? BaColour{255, 255, 255, 255} : BaColour{0, 0, 0, 255};
            }))
            return fail("cannot write the medal pictures");
    }

    // The store is written just as KvRewardStoreCreate makes it, with nothing added here.
    BaDatabase* store = KvRewardStoreCreate();
    if (!store) return fail("out of memory");
    BaStream* stream = BaStreamOpen(baSTREAMFILENAME, baFILEWRITE, (root + "misc/database.ddb").c_str());
    const int stored = stream && KvRewardStoreWrite(store, stream);
    // The close has its own condition, so an open stream is closed even when the write failed, and
    // its result counts as well.
    const int closed = stream && BaStreamClose(stream, nullptr);
    // Destroyed before the results are looked at, so success and failure both release it. A stream
    // that did not open leaves stored and closed at 0 and is reported by the check below.
    BaDatabaseDestroy(store);
    if (!stored || !closed) return fail("cannot write the progress store");
    return 1;
}
