/*
 * Loads three masked medal pictures and draws the ones a player holds for the course selected on
 * the course screen. The pictures must be loaded before drawing, since a missing one is silently
 * skipped. A child object on the screen's application receives the drawing message and picks the
 * medals by difficulty and riding direction.
 */
#include <cstdio>
#include <string>

#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "frontend/records/records.h"
#include "frontend/menus/handlers.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "ui/core/ui.h"
#include "world/track/trackdesc.h"

namespace {

// Index 0 to 2 holds level 1 to 3. When KvMedalsAppOpen returns, either all three are loaded or
// all are null.
BaRaster* gMedals[3] = {};

// The drawing message of the UI classes.
constexpr int32_t kUiRender = 200;

void releaseAll() {
    for (BaRaster*& raster : gMedals) {
        if (raster) BaRasterDestroy(raster);
        raster = nullptr;
    }
}

}  // namespace

int KvMedalsAppOpen() {
    // Frees the pictures of an earlier open, which would leak when the slots are filled again.
    releaseAll();
    const char* saved = BaImageGetPath();
    // Copied into a string because the returned pointer need not survive the change of path; it is
    // restored after success and failure alike.
    const std::string previous = saved ? saved : "";
    BaImageSetPath((std::string(ZrGetDataPath()) + "Overlays\\").c_str());
    int result = 1;
    for (int i = 0; i < 3 && result; ++i) {
        char name[32], mask[32];
        std::snprintf(name, sizeof name, "medal%1d.bmp", i + 1);
        std::snprintf(mask, sizeof mask, "medal%1dm.bmp", i + 1);
        gMedals[i] = BaRasterReadMasked(name, mask);
        if (!gMedals[i]) {
            char text[120];
            std::snprintf(text, sizeof text, "Error in KvMedalsOpen - unable to read raster=%s \n", name);
            ZrMessageBox(text);
            releaseAll();
            result = 0;
        }
    }
    BaImageSetPath(previous.c_str());
    return result;
}

void KvMedalsAppClose() { releaseAll(); }

BaRaster* KvMedalsGetRaster(int32_t level) { return level >= 1 && level <= 3 ? gMedals[level - 1] : nullptr; }

void KvMedalsRenderAt(int32_t level, int32_t x, int32_t y) {
    BaRaster* raster = KvMedalsGetRaster(level);
    if (!raster) return;
    struct {
        int32_t x, y;
    } p{x, y};
    BaDeviceCall(baDEVICEFNRASTERRENDERMASKED, raster, &p, 0);
}

void KvMedalsRender(int32_t level) { KvMedalsRenderAt(level, 274, 50); }

int32_t _kvMedalsProc(UiObj* object, int32_t message, int32_t a, void* b) {
    if (message != kUiRender) return UiObjBaseProc(object, message, a, b);
    ZrTrackDesc* course = KvMenuCourseScreenCourse();
    const uint32_t reverse = KvMenuCourseReverseGet() ? 1 : 0;
    // Drawing also stores the shown direction in the game data, even when no medal appears. The
    // high-score file names read the same flag.
    gdGCurrentGameData.bTrackReverseMode = reverse;
    const uint32_t mode = gdGCurrentGameData.gmGameMode;
    if (mode == kvGAMEMODETIMETRIAL || mode == kvGAMEMODEDEMO || !course) return 0;
    int32_t accessible = 1;
    KvRewardTrackAccess(course, &accessible, nullptr, nullptr, nullptr);
    if (!accessible) return 0;
    // Each difficulty has a forward and a reverse entry: d = 2 in reverse reads medals[5] and
    // draws at x = 371. Level 0 has no raster and leaves its place blank.
    for (int32_t d = 0; d < 3; ++d)
        KvMedalsRenderAt(course->menuData.medals[2 * d + int32_t(reverse)], 175 + 98 * d, 315);
    return 0;
}

int KvMedalsOpen(UiObj* application) {
    UiObj* object = application ? UiObjCreate(uiCLASSBASE, application) : nullptr;
    if (!object) {
        ZrMessageBox("Error in KvMedalsOpen - unable to create medal ui object \n");
        return 0;
    }
    UiObjSend(application, uiADDCHILD, 0, object);
    // From here on _kvMedalsProc gets the object's messages and hands all but drawing to the base
    // class.
    object->pProc = _kvMedalsProc;
    return 1;
}
