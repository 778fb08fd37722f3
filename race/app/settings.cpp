// The installation folders and settings, the texture filters, the memory
// class and the detail level.
#include <cstdio>
#include <cstring>

#include "engine/core/device.h"
#include "engine/textures/textures.h"
#include "platform/shell/events.h"
#include "platform/shell/keyboard.h"
#include "race/app/app.h"
#include "race/app/globals.h"
#include "race/app/seams.h"

namespace {

// These buffers back the pointers that the getters return, so a caller holding such a pointer sees
// the text change when the settings are read again.
char gProgramPath[zrPATHSIZE];
char gCDPath[zrPATHSIZE];
char gDataPath[zrPATHSIZE];
char gLanguagePath[zrPATHSIZE];
int32_t gMemoryClass = 0;

// Copies text into a folder string; false (and an empty string) when it
// does not fit.
bool setPath(char (&path)[zrPATHSIZE], const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    // A text of exactly zrPATHSIZE characters is refused too, because the terminator needs a byte
    // of its own.
    if (length >= zrPATHSIZE) {
        path[0] = '\0';
        return false;
    }
    // The extra byte copies the terminator, so a null text gives an empty string and true.
    std::memcpy(path, text ? text : "", length + 1);
    return true;
}

// Joins the parts into out (size bytes); false when they don't fit.
bool join(char* out, size_t size, const char* a, const char* b, const char* c = "",
          const char* d = "") {
    const int n = std::snprintf(out, size, "%s%s%s%s", a, b, c, d);
    // snprintf returns the length the whole text would have had, so a result equal to size already
    // means that the last character was cut.
    return n >= 0 && size_t(n) < size;
}

// Reads an optional settings file: a missing one is not fatal.
int readOptional(const ZrProp* props, int32_t count, const char* fileName) {
    // Reporting is switched off just for this read and then put back to the caller's value, so a
    // missing file raises no report and the setting does not change.
    const int report = ZrFileErrorReportGet();
    ZrFileErrorReportSet(0);
    const int read = ZrAppSeamsGet()->PropsRead(props, count, fileName);
    ZrFileErrorReportSet(report);
    return read;
}

// The position in this table is the number handed to PiSetLanguage, so the order matters: "german"
// is 2.
const char* const kLanguages[] = {"english", "french", "german", "italian",
                                  "spanish", "japanese", "chinese"};

}  // namespace

// ---------------------------------------------------------------- folders

const char* ZrGetProgramPath() {
    // The folder is fetched on first use, or again after a refused folder has left the string
    // empty.
    if (!gProgramPath[0]) setPath(gProgramPath, PiGetProgramDir());
    return gProgramPath;
}

const char* ZrGetDataPath() { return gDataPath; }
const char* ZrGetLanguagePath() { return gLanguagePath; }
const char* _zrGetCDPath() { return gCDPath; }

int ZrInstallIniRead() { return _zrInstallIniReadFrom(PiGetProgramDir()); }

int _zrInstallIniReadFrom(const char* programFolder) {
    // Both strings are cleared first, so that a read that fails early does not leave folders from
    // an earlier call.
    gCDPath[0] = '\0';
    gLanguagePath[0] = '\0';
    if (!setPath(gProgramPath, programFolder)) {
        PiDebugPrint("Error - the program folder is too long\n");
        gDataPath[0] = '\0';
        return 0;
    }
    // The data folder starts as the program folder and stays so on the failure returns below.
    setPath(gDataPath, gProgramPath);

    // The values are read into buffers longer than any settings line, so a
    // long value can be told from one that fits a folder string.
    char cd[zrPROPLINESIZE + 1] = "";
    char language[zrPROPLINESIZE + 1] = "";
    uint32_t cdInstall = 0;
    const ZrProp props[] = {
        {"CD", zrPROPSTRING, cd, sizeof cd, nullptr, 0},
        {"Language", zrPROPSTRING, language, sizeof language, nullptr, 0},
        {"CDInstall", zrPROPBOOL, &cdInstall, 0, nullptr, 0},
    };
    char fileName[zrPATHSIZE + 16];
    if (!join(fileName, sizeof fileName, gProgramPath, "gameinst.ini")) return 0;
    if (!readOptional(props, 3, fileName)) return 0;
    // Both values are required; an empty one counts as missing.
    if (!cd[0] || !language[0]) return 0;

    size_t length = std::strlen(cd);
    if (length >= 2 && cd[length - 1] == '\\' && cd[length - 2] == '\\') cd[--length] = '\0';
    if (!setPath(gCDPath, cd)) {
        PiDebugPrint("Error - the CD path of gameinst.ini is too long\n");
        return 0;
    }
    if (cdInstall) setPath(gDataPath, gCDPath);
    if (!join(gLanguagePath, sizeof gLanguagePath, gDataPath, "language\\", language, "\\")) {
        PiDebugPrint("Error - the language folder is too long\n");
        gLanguagePath[0] = '\0';
        // The data folder may already point to the disc, so it goes back to the program folder.
        // The CD path is kept.
        setPath(gDataPath, gProgramPath);
        return 0;
    }

    // A name not in the table keeps index 0, the same as "english", though the language folder
    // still uses the name as written. The comparison is case-sensitive.
    int32_t index = 0;
    for (int32_t i = 0; i < int32_t(sizeof kLanguages / sizeof kLanguages[0]); ++i)
        if (std::strcmp(language, kLanguages[i]) == 0) index = i;
    PiSetLanguage(index);
    return 1;
}

// ---------------------------------------------------------------- texture filters

int ZrTextureFiltersRead() {
    // These defaults stand for each name that the settings file does not set.
    int32_t minMode = baTEXTUREFILTERMIPNEAREST;
    int32_t magMode = baTEXTUREFILTERMIPNEAREST;
    float bias = 2.0f;
    static const ZrPropValue kFilters[] = {
        {baTEXTUREFILTERNEAREST, "Nearest"},
        {baTEXTUREFILTERLINEAR, "Linear"},
        {baTEXTUREFILTERMIPNEAREST, "MipNearest"},
        {baTEXTUREFILTERMIPLINEAR, "MipLinear"},
        {baTEXTUREFILTERLINEARMIPNEAREST, "LinearMipNearest"},
        {baTEXTUREFILTERLINEARMIPLINEAR, "LinearMipLinear"},
    };
    const ZrProp props[] = {
        {"FilterMinMode", zrPROPLIST, &minMode, 0, kFilters, 6},
        {"FilterMagMode", zrPROPLIST, &magMode, 0, kFilters, 6},
        {"FilterBias", zrPROPREAL, &bias, 0, nullptr, 0},
    };
    char fileName[zrPATHSIZE + 16];
    if (join(fileName, sizeof fileName, ZrGetProgramPath(), "miru3.ini")) readOptional(props, 3, fileName);

    BaDevice* device = BaDeviceGetBlock();
    // The bias doubles as the test for mipmapping: the state takes the address of the float, and a
    // zero answer means that the device refuses it.
    const bool canMipmap =
        device->RenderStateSet &&
        device->RenderStateSet(baRENDERSTATEMIPMAPBIAS, reinterpret_cast<intptr_t>(&bias));
    if (canMipmap) {
        device->RenderStateSet(baRENDERSTATETEXTUREMAG, magMode);
        device->RenderStateSet(baRENDERSTATETEXTUREMIN, minMode);
        BaTextureSetMipmapping(1);
    } else {
        // Without mipmapping the modes from the file are ignored and both filters become linear.
        if (device->RenderStateSet) {
            device->RenderStateSet(baRENDERSTATETEXTUREMAG, baTEXTUREFILTERLINEAR);
            device->RenderStateSet(baRENDERSTATETEXTUREMIN, baTEXTUREFILTERLINEAR);
        }
        BaTextureSetMipmapping(0);
    }
    return 1;
}

// ---------------------------------------------------------------- memory class

int ZrSetMemoryClass() {
    uint32_t bytes = 0;
    if (!BaDeviceSendRequest(BaDeviceGetCurrent(), baDEVICEGETTEXTUREMEMORY, &bytes, nullptr, 0)) {
        gMemoryClass = 0;
        return 1;
    }
    const double memory = double(bytes);
    // 1.7 MB is 1782579.2 bytes, so 1782579 gives class 0 and 1782580 class 1. Class 2 starts at
    // exactly 3670016 bytes.
    if (memory < 1.7 * 1048576.0)
        gMemoryClass = 0;
    else if (memory < 3.5 * 1048576.0)
        gMemoryClass = 1;
    else
        gMemoryClass = 2;
    return 1;
}

int32_t ZrGetMemoryClass() { return gMemoryClass; }

int32_t ZrGetDetailLevel() {
    // The memory class caps the chosen detail: detail 4 with class 1 gives 1, while detail 0 with
    // class 2 stays 0.
    const int32_t texture = gdGCurrentGameData.nGraphicsTextureDetail;
    return texture < gMemoryClass ? texture : gMemoryClass;
}
