// Media items: pictures read with their masks, raster items (a picture at
// an offset), anims (a sheet of equal frames) played by anim cycles, and
// mouse cursors. Items hold register indices only; the registers load the
// resources on first use. Every time argument is the UI clock.
//
// Drawing goes into the current render target through the device's copies:
// the plain copy (function 40) for a picture without mask drawn without
// flags, the colour-keyed copy (function 38) otherwise.
#pragma once

#include <cstdint>

#include "engine/rasters/rasters.h"

struct BaColour;
struct BaImage;
struct BaStream;
struct RrResReg;

// ---------------------------------------------------------------- pictures

// name + ".bmp" with name + ".msk" as its mask, else the picture alone;
// null (with a warning) when neither reads.
BaImage* UiImageRead(const char* name);
void UiImageDestroy(BaImage** image);

// An 8-bit image: the first palette entry equal to the colour, else the
// colour's device pixel value cut to a byte; a 32-bit image: the colour.
int UiImageGetColour(const BaImage* image, const BaColour* colour, uint32_t* pixel);
// 1 when the pixel value (a palette index for 8-bit images) is the colour.
int UiImageIsColour(const BaImage* image, const BaColour* colour, uint32_t pixel);
// Every pixel of the old colour becomes the new one; 1.
int UiImageReplaceColour(BaImage* image, const BaColour* oldColour, const BaColour* newColour);

// As UiImageRead, into a raster whose mask word is 1 when the mask was
// read, 0 when the picture was read alone.
BaRaster* UiRasterRead(const char* name);
void UiRasterDestroy(BaRaster** raster);

// ---------------------------------------------------------------- raster items

struct UiRasterItem {
    int32_t x;  // offset from the owner's position
    int32_t y;
    RrResReg* rrRegister;  // uiGRasterRegister
    int32_t nRaster;       // index in it; 0 none
    uint32_t nFlags;       // of the keyed copy; 0 none
};

constexpr uint32_t uiRASTERITEMRECORDSIZE = 32;  // in a file

void UiRasterItemInit(UiRasterItem* item, int32_t time);
int UiRasterItemRender(UiRasterItem* item, int32_t time, int32_t x, int32_t y);
int UiRasterItemGetRect(UiRasterItem* item, int32_t time, BaRect* rect);
int UiRasterItemWrite(UiRasterItem* item, int32_t time, BaStream* stream);
int UiRasterItemRead(UiRasterItem* item, int32_t time, BaStream* stream);
void UiRasterItemCopy(UiRasterItem* destination, const UiRasterItem* source);

// ---------------------------------------------------------------- anims

constexpr int32_t uiANIMMAXFRAMES = 100;

struct UiAnimFrame {
    int32_t x;
    int32_t y;
};

struct UiAnim {
    int32_t nFrameWidth;
    int32_t nFrameHeight;
    int32_t nFrames;
    UiAnimFrame frames[uiANIMMAXFRAMES];  // top-left corners in the sheet
    BaRaster* rpRaster;                   // the whole sheet
};

// The sheet name + ".bmp" (with its mask): the top-left pixel is the
// separator colour, column 0 marks the rows of frames, and on each
// separator row runs of other pixels mark the frames below it. Null when
// the sheet cannot be read or holds no frame.
UiAnim* UiAnimCreate(const char* name);
void UiAnimDestroy(UiAnim** anim);
// The frame through the keyed copy; 0 (nothing drawn) for a frame outside
// the anim or one that does not lie within the sheet.
int UiAnimRenderFrame(UiAnim* anim, int32_t frame, int32_t x, int32_t y, uint32_t flags);

enum UiAnimMode : int32_t {
    uiANIMMODELOOP = 0,
    uiANIMMODEBACKANDFORTH = 1,
    uiANIMMODEONCE = 2,
};

struct UiAnimCycle {
    RrResReg* rrRegister;  // uiGAnimRegister
    int32_t nAnim;         // index in it; 0 none
    int32_t nFramePeriod;  // milliseconds, at least 1 once drawn
    int32_t bReverse;
    int32_t nMode;  // UiAnimMode
    int32_t x;      // offset from the owner's position
    int32_t y;
    uint32_t nFlags;  // of the keyed copy
    int32_t bStop;
    int32_t nPassTime;   // (frames - 1) x period, set at each restart
    int32_t nStartTime;  // set at each restart
    int32_t nStartTime2; // set at each restart; times the frames
};

constexpr uint32_t uiANIMCYCLERECORDSIZE = 44;  // in a file

void UiAnimCycleInit(UiAnimCycle* cycle, int32_t time);
int UiAnimCycleRestart(UiAnimCycle* cycle, int32_t time, int32_t stop);
// The frame the cycle shows at the time, or -1 when it shows none.
int32_t UiAnimCycleGetFrame(UiAnimCycle* cycle, int32_t time);
int UiAnimCycleRender(UiAnimCycle* cycle, int32_t time, int32_t x, int32_t y);
int UiAnimCycleGetRect(UiAnimCycle* cycle, int32_t time, BaRect* rect);
int UiAnimCycleWrite(UiAnimCycle* cycle, int32_t time, BaStream* stream);
int UiAnimCycleRead(UiAnimCycle* cycle, int32_t time, BaStream* stream);
void UiAnimCycleCopy(UiAnimCycle* destination, const UiAnimCycle* source);

// ---------------------------------------------------------------- cursors

enum UiCursorAlignment : int32_t {
    uiCURSORALIGNMENTCENTRE = 0,
    uiCURSORALIGNMENTTOPLEFT = 1,
    uiCURSORALIGNMENTTOPRIGHT = 2,
    uiCURSORALIGNMENTBOTTOMLEFT = 3,
    uiCURSORALIGNMENTBOTTOMRIGHT = 4,
    uiCURSORALIGNMENTXY = 5,
};

struct UiCursor {
    BaRaster* rpRaster;
    int32_t nX;  // the hot spot, for uiCURSORALIGNMENTXY
    int32_t nY;
    int32_t nAlignment;  // UiCursorAlignment
};

// The picture name + ".bmp" (with its mask) and the cursor file name +
// ".cd" ("Alignment", "X", "Y"; a missing key gives 0). Null on failure.
UiCursor* UiCursorCreate(const char* name);
void UiCursorDestroy(UiCursor** cursor);
// The picture through the keyed copy, placed by the alignment at (x, y).
int UiCursorRender(UiCursor* cursor, int32_t x, int32_t y, uint32_t flags);
