/*
 * Reads pictures with optional masks and draws them as offset items, timed frame animations and
 * mouse cursors. Items and cycles hold an index into a resource register, and the pointer behind
 * it is looked up again at every use, so they own no picture. An anim is cut once, at creation,
 * from a sheet into frame corners, and a cycle then turns a clock time into one of those frames.
 * Drawing ends in one of two device calls, the plain copy or the masked one. Anims and cursors own
 * their raster, and their create functions undo earlier steps before returning null.
 */
#include "ui/media/media.h"

#include <cstdio>
#include <cstring>

#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/memory/memory.h"
#include "platform/shell/events.h"
#include "ui/core/props.h"
#include "ui/core/resreg.h"
#include "ui/core/ui.h"

namespace {

struct Point {
    int32_t x, y;
};

// The picture's and the mask's file names.
constexpr size_t kNameSize = rrPATHSIZE + rrRESOURCENAMESIZE + 8;

// The array references keep the full size visible to sizeof, so an overlong name is cut short
// instead of running past the buffer. "logo" gives "logo.bmp" and "logo.msk".
void fileNames(const char* name, char (&picture)[kNameSize], char (&mask)[kNameSize]) {
    std::snprintf(picture, sizeof picture, "%s.bmp", name);
    std::snprintf(mask, sizeof mask, "%s.msk", name);
}

// The point sits on this function's stack and is passed by address, while the flags travel by
// value in the last argument. The device's own result is returned.
int renderPlain(BaRaster* raster, int32_t x, int32_t y, uint32_t flags) {
    Point p{x, y};
    return BaDeviceCall(baDEVICEFNRASTERRENDER, raster, &p, intptr_t(flags));
}

int renderMasked(BaRaster* raster, int32_t x, int32_t y, uint32_t flags) {
    Point p{x, y};
    return BaDeviceCall(baDEVICEFNRASTERRENDERMASKED, raster, &p, intptr_t(flags));
}

// The caller keeps x and y inside the image, since nothing is checked here. Depth 8 gives the
// palette index, and any other depth is read as four bytes per pixel. Rows are stride bytes apart,
// which can be more than the width needs.
uint32_t pixelAt(const BaImage* image, int32_t x, int32_t y) {
    const uint8_t* row = image->pixels + size_t(y) * size_t(image->stride);
    if (image->depth == 8) return row[x];
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return v;
}

// Alpha counts too: two colours that differ just in alpha are not the same.
bool sameColour(const BaColour& a, const BaColour& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

}  // namespace

// ---------------------------------------------------------------- pictures

BaImage* UiImageRead(const char* name) {
    if (!name) return nullptr;
    char picture[kNameSize], mask[kNameSize];
    fileNames(name, picture, mask);
    BaImage* image = BaImageReadMasked(picture, mask);
    // A failed masked read is not reported, because a picture without a mask is normal. The caller
    // owns the image and gives it back through UiImageDestroy.
    if (!image) image = BaImageRead(picture);
    if (!image) _piDebugPrintf("Warning in UiImageRead - failed to read image '%s'", picture);
    return image;
}

void UiImageDestroy(BaImage** image) {
    // The pointer is cleared after the destroy, so a second call with the same variable does
    // nothing.
    if (!image || !*image) return;
    BaImageDestroy(*image);
    *image = nullptr;
}

int UiImageGetColour(const BaImage* image, const BaColour* colour, uint32_t* pixel) {
    if (!image || !colour || !pixel) return 0;
    if (image->depth == 8) {
        // With duplicate palette entries the lowest index wins. The result is 1 even when no entry
        // matches and the cut device pixel is used, so 1 does not promise an exact match.
        if (image->palette)
            for (uint32_t i = 0; i < 256; ++i)
                if (sameColour(image->palette[i], *colour)) {
                    *pixel = i;
                    return 1;
                }
        *pixel = BaColourToPixel(colour, 0) & 0xFF;
        return 1;
    }
    // The colour's four bytes in memory order are the pixel, the same form that pixelAt reads
    // back.
    std::memcpy(pixel, colour, 4);
    return 1;
}

int UiImageIsColour(const BaImage* image, const BaColour* colour, uint32_t pixel) {
    if (!image || !colour) return 0;
    if (image->depth == 8) {
        // A palette has 256 entries, so a larger value or a missing palette matches no colour.
        if (!image->palette || pixel > 255) return 0;
        return sameColour(image->palette[pixel], *colour) ? 1 : 0;
    }
    BaColour c;
    std::memcpy(&c, &pixel, 4);
    return sameColour(c, *colour) ? 1 : 0;
}

int UiImageReplaceColour(BaImage* image, const BaColour* oldColour, const BaColour* newColour) {
    if (!image || !image->pixels || !oldColour || !newColour) return 1;
    // The new pixel value does not depend on the position, so the palette search runs once, before
    // the loops.
    uint32_t to = 0;
    UiImageGetColour(image, newColour, &to);
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = image->pixels + size_t(y) * size_t(image->stride);
        for (int32_t x = 0; x < image->width; ++x) {
            // Matching goes by colour, not by index. If entries 3 and 9 are both green, pixels of
            // either index change, and they all get the one index found for the new colour.
            if (!UiImageIsColour(image, oldColour, pixelAt(image, x, y))) continue;
            if (image->depth == 8)
                row[x] = uint8_t(to);
            else
                std::memcpy(row + size_t(x) * 4, &to, 4);
        }
    }
    return 1;
}

BaRaster* UiRasterRead(const char* name) {
    if (!name) return nullptr;
    char picture[kNameSize], mask[kNameSize];
    fileNames(name, picture, mask);
    BaRaster* raster = BaRasterReadMasked(picture, mask);
    if (raster) {
        // UiRasterItemRender picks its copy by this word, so it has to be set on both paths.
        raster->mask = 1;
        return raster;
    }
    raster = BaRasterRead(picture);
    if (raster) {
        raster->mask = 0;
        return raster;
    }
    _piDebugPrintf("Warning in UiRasterRead - failed to read raster '%s'", picture);
    return nullptr;
}

void UiRasterDestroy(BaRaster** raster) {
    if (!raster || !*raster) return;
    BaRasterDestroy(*raster);
    *raster = nullptr;
}

// ---------------------------------------------------------------- raster items

void UiRasterItemInit(UiRasterItem* item, int32_t) {
    // The time is not used; an index of 0 makes the item draw nothing until a raster is assigned.
    if (!item) return;
    item->x = item->y = 0;
    item->rrRegister = uiGRasterRegister;
    item->nRaster = 0;
    item->nFlags = 0;
}

namespace {

// The item's raster; null for an item without one, with a warning when its
// name has no raster behind it.
BaRaster* itemRaster(UiRasterItem* item) {
    // Both 0 and -1 mean that no raster was chosen, which is no error and gives no warning.
    if (!item || item->nRaster == 0 || item->nRaster == -1) return nullptr;
    // The register hands back an untyped pointer, so the cast holds only while rrRegister is a
    // register of rasters.
    auto* raster = static_cast<BaRaster*>(RrResRegGetResourcePtr(item->rrRegister, item->nRaster));
    if (!raster) PiDebugPrint("UiRasterItemRender - invalid raster");
    return raster;
}

}  // namespace

int UiRasterItemRender(UiRasterItem* item, int32_t, int32_t x, int32_t y) {
    BaRaster* raster = itemRaster(item);
    if (!raster) return 0;
    // Either a mask or a nonzero flag word sends the raster to the masked copy. An item at offset
    // (10, 20) drawn for an owner at (100, 100) lands at (110, 120).
    if (raster->mask == 0 && item->nFlags == 0) return renderPlain(raster, x + item->x, y + item->y, 0);
    return renderMasked(raster, x + item->x, y + item->y, item->nFlags);
}

int UiRasterItemGetRect(UiRasterItem* item, int32_t, BaRect* rect) {
    // The rectangle is cleared before the lookup, so a failed call leaves zeros and no stale size.
    // On success its corner is the item's offset, not a screen position.
    if (!rect) return 0;
    *rect = BaRect{0, 0, 0, 0};
    BaRaster* raster = itemRaster(item);
    if (!raster) return 0;
    *rect = BaRect{item->x, item->y, raster->width, raster->height};
    return 1;
}

int UiRasterItemWrite(UiRasterItem* item, int32_t, BaStream* stream) {
    if (!item) return 0;
    // The name is stored because an index has meaning only inside one register. The three fields
    // take 12 of the record's 32 bytes, which leaves 20 for the name. UiRasterItemRead must keep
    // the same order and sizes.
    RrResRegWriteResourceName(item->rrRegister, item->nRaster, stream);
    UiStreamWrite(stream, &item->x, 4);
    UiStreamWrite(stream, &item->y, 4);
    UiStreamWrite(stream, &item->nFlags, 4);
    return 1;
}

int UiRasterItemRead(UiRasterItem* item, int32_t, BaStream* stream) {
    if (!item) return 0;
    item->rrRegister = uiGRasterRegister;
    // The stored name becomes an index of the current register, which can differ from the index at
    // the time of writing.
    item->nRaster = RrResRegReadResourceName(uiGRasterRegister, stream);
    UiStreamRead(stream, &item->x, 4);
    UiStreamRead(stream, &item->y, 4);
    UiStreamRead(stream, &item->nFlags, 4);
    return 1;
}

void UiRasterItemCopy(UiRasterItem* destination, const UiRasterItem* source) {
    // A plain copy is enough: both items refer to the same register entry and neither owns the
    // raster.
    if (destination && source) *destination = *source;
}

// ---------------------------------------------------------------- anims

UiAnim* UiAnimCreate(const char* name) {
    if (!name) return nullptr;
    auto* anim = static_cast<UiAnim*>(BaMemoryAllocate(sizeof(UiAnim)));
    if (!anim) {
        _piDebugPrintf("Error allocating space for anim '%s'", name);
        return nullptr;
    }
    BaImage* image = UiImageRead(name);
    // An image object without pixels counts as a failure too, but it still has to be destroyed.
    if (!image || !image->pixels) {
        _piDebugPrintf("Error reading image for anim '%s'", name);
        if (image) BaImageDestroy(image);
        BaMemoryFree(anim);
        return nullptr;
    }
    // The raster is what later gets drawn; the image stays just long enough to be scanned for
    // separators.
    BaRaster* raster = BaRasterCreate(image->width, image->height, 0, baRASTERTYPEOFFSCREEN);
    if (!raster || !BaRasterSetImage(raster, image)) {
        _piDebugPrintf("Error creating raster for anim '%s'", name);
        if (raster) BaRasterDestroy(raster);
        BaImageDestroy(image);
        BaMemoryFree(anim);
        return nullptr;
    }
    std::memset(anim->frames, 0, sizeof anim->frames);
    anim->rpRaster = raster;

    // The frame height: the run of other pixels in column 0 below the
    // top-left separator.
    const uint32_t separator = pixelAt(image, 0, 0);
    // With separators at y 0 and 5 in column 0, rows 1 to 4 are counted and the height is 4.
    // Without a second separator the run goes down to the bottom edge.
    int32_t height = 0;
    for (int32_t y = 1; y < image->height && pixelAt(image, 0, y) != separator; ++y) ++height;

    int32_t count = 0, width = 0;
    // A height of 0 skips the scan, and the sheet is then refused below for having no frames.
    if (height > 0) {
        // One row of frames takes its height plus the separator line, so a sheet 10 high with
        // frames 4 high has 10 / 5 = 2 rows. The remaining rows are taken as equally spaced;
        // column 0 is not read again.
        const int32_t rows = image->height / (height + 1);
        for (int32_t r = 0; r < rows && count < uiANIMMAXFRAMES; ++r) {
            const int32_t y = r * (height + 1);
            // Column 0 holds the row marks, so frames start at column 1.
            int32_t x = 1;
            while (count < uiANIMMAXFRAMES && x < image->width) {
                int32_t run = 0;
                while (x + run < image->width && pixelAt(image, x + run, y) != separator) ++run;
                // Two separator pixels side by side end the row, so neighbouring frames must be
                // exactly one separator apart.
                if (run == 0) break;
                // The marks lie on the separator line and the frame starts one line below it. With
                // frames of 6 by 4, the second frame of the second row is at (8, 6).
                anim->frames[count++] = UiAnimFrame{x, y + 1};
                // Each frame overwrites the width, so the last one found sets it for the whole
                // anim.
                width = run;
                // A run that touches the right edge has no separator after it and is the last of
                // its row.
                if (x + run >= image->width) break;
                // Steps over the frame and its separator: from x 1 a run of 6 leads to x 8.
                x += run + 1;
            }
        }
    }
    BaImageDestroy(image);
    // Both loops stop at the size of the frames array; further frames in the sheet are left out.
    if (count >= uiANIMMAXFRAMES)
        _piDebugPrintf("\nWarning in UiAnimCreate - max number of frames reached for '%s'", name);
    if (count == 0) {
        // A cycle divides by the frame count.
        _piDebugPrintf("Error - no frames in anim '%s'", name);
        BaRasterDestroy(raster);
        BaMemoryFree(anim);
        return nullptr;
    }
    anim->nFrames = count;
    anim->nFrameWidth = width;
    anim->nFrameHeight = height;
    return anim;
}

void UiAnimDestroy(UiAnim** anim) {
    if (!anim || !*anim) return;
    // The anim owns its sheet raster, which must go before the memory that holds its pointer.
    if ((*anim)->rpRaster) BaRasterDestroy((*anim)->rpRaster);
    BaMemoryFree(*anim);
    *anim = nullptr;
}

int UiAnimRenderFrame(UiAnim* anim, int32_t frame, int32_t x, int32_t y, uint32_t flags) {
    if (!anim || !anim->rpRaster) {
        PiDebugPrint("Error in anim render frame - null raster");
        return 0;
    }
    // This also catches the -1 that UiAnimCycleGetFrame gives when there is no frame to show.
    if (frame < 0 || frame >= anim->nFrames) {
        PiDebugPrint("Error in anim render frame - invalid frame number");
        return 0;
    }
    // A temporary raster of the sheet's depth is set onto the frame's rectangle, drawn, and
    // destroyed again before the call ends.
    BaRaster* view = BaRasterCreate(0, 0, anim->rpRaster->depth, baRASTERTYPEOFFSCREEN);
    if (!view) return 0;
    const BaRect rect{anim->frames[frame].x, anim->frames[frame].y, anim->nFrameWidth, anim->nFrameHeight};
    int drawn = 0;
    // The rectangle must lie within the sheet. In a sheet 12 wide, a frame at x 7 with the common
    // width 8 would end at 15, so nothing is drawn and the result is 0.
    if (BaRasterShareRegion(view, anim->rpRaster, &rect)) drawn = renderMasked(view, x, y, flags);
    BaRasterDestroy(view);
    return drawn ? 1 : 0;
}

// ---------------------------------------------------------------- anim cycles

namespace {

// Gives no message of its own, so callers choose their warning. The cycle must not be null.
UiAnim* cycleAnim(UiAnimCycle* cycle) {
    if (cycle->nAnim == 0 || cycle->nAnim == -1) return nullptr;
    return static_cast<UiAnim*>(RrResRegGetResourcePtr(cycle->rrRegister, cycle->nAnim));
}

// The cycle's anim for drawing or measuring, with a warning when the cycle
// names an anim that is not there.
UiAnim* drawnAnim(UiAnimCycle* cycle) {
    // Tested here as well, so that a cycle without an anim stays silent; cycleAnim's null alone
    // would not tell it from a missing resource.
    if (cycle->nAnim == 0 || cycle->nAnim == -1) return nullptr;
    UiAnim* anim = cycleAnim(cycle);
    if (!anim) PiDebugPrint("UiAnimCycleRender invalid anim pointer");
    return anim;
}

}  // namespace

void UiAnimCycleInit(UiAnimCycle* cycle, int32_t time) {
    if (!cycle) return;
    cycle->rrRegister = uiGAnimRegister;
    cycle->nAnim = 0;
    // The period is a divisor in UiAnimCycleGetFrame and so starts at 1.
    cycle->nFramePeriod = 1;
    cycle->bReverse = 0;
    cycle->nMode = 0;
    cycle->x = cycle->y = 0;
    cycle->nFlags = 0;
    cycle->bStop = 0;
    cycle->nPassTime = 0;
    cycle->nStartTime = cycle->nStartTime2 = time;
}

int UiAnimCycleRestart(UiAnimCycle* cycle, int32_t time, int32_t stop) {
    if (!cycle) {
        PiDebugPrint("UiAnimCycleRestart invalid cycle");
        return 0;
    }
    if (cycle->nAnim == 0 || cycle->nAnim == -1) return 0;
    // The frame count is needed below, so the anim has to be available now. On failure the cycle
    // keeps its old times.
    UiAnim* anim = cycleAnim(cycle);
    if (!anim) {
        PiDebugPrint("UiAnimCycleRestart invalid anim pointer");
        return 0;
    }
    cycle->bStop = stop;
    // The time from the start until the last frame of a pass appears: 4 frames of 100 give 300.
    cycle->nPassTime = (anim->nFrames - 1) * cycle->nFramePeriod;
    cycle->nStartTime = cycle->nStartTime2 = time;
    return 1;
}

int32_t UiAnimCycleGetFrame(UiAnimCycle* cycle, int32_t time) {
    if (!cycle) return -1;
    UiAnim* anim = cycleAnim(cycle);
    // Also guards the division by the frame count below.
    if (!anim || anim->nFrames < 1) return -1;
    const int32_t n = anim->nFrames;
    // A stopped cycle shows its first frame.
    if (cycle->bStop) return cycle->bReverse ? n - 1 : 0;
    // The corrected value is stored in the cycle. A record or a caller can supply 0, which would
    // divide by zero.
    if (cycle->nFramePeriod < 1) cycle->nFramePeriod = 1;
    // Taken in 64 bits so the difference of two clock values cannot overflow. t counts whole
    // periods, p whole passes and f the frame within the pass: 4 frames of 100, 650 after the
    // start, give t 6, p 1 and f 2.
    const int64_t t = (int64_t(time) - int64_t(cycle->nStartTime2)) / cycle->nFramePeriod;
    const int64_t p = t / n;
    const int32_t f = int32_t(t - p * n);
    switch (cycle->nMode) {
    case uiANIMMODEBACKANDFORTH:
        // Odd passes run backwards, and a bReverse of 1 swaps odd and even. For p 1 and f 2 of 4
        // frames the result is 1. The end frames show for two periods, as in 0 1 2 3 3 2 1 0 0.
        return ((p + cycle->bReverse) % 2 != 0) ? n - 1 - f : f;
    case uiANIMMODEONCE: {
        // After the first pass the last frame stays; in reverse that is frame 0.
        const int32_t g = p == 0 ? f : n - 1;
        return cycle->bReverse ? n - 1 - g : g;
    }
    default:  // loop, and any mode not known
        return cycle->bReverse ? n - 1 - f : f;
    }
}

int UiAnimCycleRender(UiAnimCycle* cycle, int32_t time, int32_t x, int32_t y) {
    if (!cycle) {
        PiDebugPrint("UiAnimCycleRender invalid cycle");
        return 0;
    }
    UiAnim* anim = drawnAnim(cycle);
    if (!anim) return 0;
    const int32_t frame = UiAnimCycleGetFrame(cycle, time);
    // The frame's own result is dropped: 1 from this function means that the cycle has an anim,
    // not that something was drawn.
    UiAnimRenderFrame(anim, frame, x + cycle->x, y + cycle->y, cycle->nFlags);
    return 1;
}

int UiAnimCycleGetRect(UiAnimCycle* cycle, int32_t, BaRect* rect) {
    if (!rect) return 0;
    *rect = BaRect{0, 0, 0, 0};
    if (!cycle) {
        PiDebugPrint("UiAnimCycleGetRect invalid cycle");
        return 0;
    }
    UiAnim* anim = drawnAnim(cycle);
    if (!anim) return 0;
    *rect = BaRect{cycle->x, cycle->y, anim->nFrameWidth, anim->nFrameHeight};
    return 1;
}

int UiAnimCycleWrite(UiAnimCycle* cycle, int32_t, BaStream* stream) {
    if (!cycle) return 0;
    // Six fields of 4 bytes follow the name, 24 of the record's 44. The stop flag and the times
    // are not stored.
    RrResRegWriteResourceName(uiGAnimRegister, cycle->nAnim, stream);
    UiStreamWrite(stream, &cycle->nFramePeriod, 4);
    UiStreamWrite(stream, &cycle->bReverse, 4);
    UiStreamWrite(stream, &cycle->nMode, 4);
    UiStreamWrite(stream, &cycle->x, 4);
    UiStreamWrite(stream, &cycle->y, 4);
    UiStreamWrite(stream, &cycle->nFlags, 4);
    return 1;
}

int UiAnimCycleRead(UiAnimCycle* cycle, int32_t time, BaStream* stream) {
    if (!cycle) return 0;
    cycle->rrRegister = uiGAnimRegister;
    cycle->nAnim = RrResRegReadResourceName(uiGAnimRegister, stream);
    UiStreamRead(stream, &cycle->nFramePeriod, 4);
    UiStreamRead(stream, &cycle->bReverse, 4);
    UiStreamRead(stream, &cycle->nMode, 4);
    UiStreamRead(stream, &cycle->x, 4);
    UiStreamRead(stream, &cycle->y, 4);
    UiStreamRead(stream, &cycle->nFlags, 4);
    // The record holds no times, so they are set anew here and the cycle runs from the moment of
    // reading. A missing anim gives a warning, but the read still returns 1.
    if (cycle->nAnim != 0) UiAnimCycleRestart(cycle, time, 0);
    return 1;
}

void UiAnimCycleCopy(UiAnimCycle* destination, const UiAnimCycle* source) {
    // The start times are copied as well, so the copy runs in step with its source.
    if (destination && source) *destination = *source;
}

// ---------------------------------------------------------------- cursors

namespace {

// Maps the words accepted for "Alignment" in a cursor file to the enum values. The leading count
// must match the number of rows.
const UiListPropValues kAlignments = {
    6,
    {{uiCURSORALIGNMENTCENTRE, "uiCURSORALIGNMENTCENTRE"},
     {uiCURSORALIGNMENTXY, "uiCURSORALIGNMENTXY"},
     {uiCURSORALIGNMENTTOPLEFT, "uiCURSORALIGNMENTTOPLEFT"},
     {uiCURSORALIGNMENTTOPRIGHT, "uiCURSORALIGNMENTTOPRIGHT"},
     {uiCURSORALIGNMENTBOTTOMLEFT, "uiCURSORALIGNMENTBOTTOMLEFT"},
     {uiCURSORALIGNMENTBOTTOMRIGHT, "uiCURSORALIGNMENTBOTTOMRIGHT"}},
};

}  // namespace

UiCursor* UiCursorCreate(const char* name) {
    if (!name) return nullptr;
    auto* cursor = static_cast<UiCursor*>(BaMemoryAllocate(sizeof(UiCursor)));
    if (!cursor) {
        PiDebugPrint("Error in UiCursorCreate - could not allocate cursor memory");
        return nullptr;
    }
    cursor->rpRaster = UiRasterRead(name);
    if (!cursor->rpRaster) {
        _piDebugPrintf("Error reading raster for cursor '%s'", name);
        BaMemoryFree(cursor);
        return nullptr;
    }
    // A key the file lacks gives 0.
    cursor->nX = cursor->nY = 0;
    cursor->nAlignment = uiCURSORALIGNMENTCENTRE;
    UiProps props;
    // The list must be emptied before the first add. The entries point at the cursor's own fields,
    // so reading the file fills them directly.
    props.nCount = 0;
    UiPropsAdd(&props, "Alignment", uiPROPLIST, &cursor->nAlignment, 1, &kAlignments, 0);
    UiPropsAdd(&props, "X", uiPROPINTEGER, &cursor->nX, 1, nullptr, 0);
    UiPropsAdd(&props, "Y", uiPROPINTEGER, &cursor->nY, 1, nullptr, 0);
    char file[kNameSize];
    std::snprintf(file, sizeof file, "%s.cd", name);
    // A key may be absent, but an unreadable file makes the whole cursor fail.
    if (!UiPropsRead(&props, file)) {
        _piDebugPrintf("Error reading data for cursor '%s'", name);
        BaRasterDestroy(cursor->rpRaster);
        BaMemoryFree(cursor);
        return nullptr;
    }
    return cursor;
}

void UiCursorDestroy(UiCursor** cursor) {
    if (!cursor || !*cursor) return;
    if ((*cursor)->rpRaster) BaRasterDestroy((*cursor)->rpRaster);
    BaMemoryFree(*cursor);
    *cursor = nullptr;
}

int UiCursorRender(UiCursor* cursor, int32_t x, int32_t y, uint32_t flags) {
    if (!cursor || !cursor->rpRaster) return 0;
    const int32_t w = cursor->rpRaster->width, h = cursor->rpRaster->height;
    // Moves the corner so that the chosen point of the picture falls on (x, y). A 6 by 8 picture
    // at (300, 300) starts at (297, 296) when centred and at (294, 292) for bottom right. A hot
    // spot of (3, 5) subtracts just that.
    switch (cursor->nAlignment) {
    case uiCURSORALIGNMENTCENTRE: x -= w / 2; y -= h / 2; break;
    case uiCURSORALIGNMENTTOPLEFT: break;
    case uiCURSORALIGNMENTTOPRIGHT: x -= w; break;
    case uiCURSORALIGNMENTBOTTOMLEFT: y -= h; break;
    case uiCURSORALIGNMENTBOTTOMRIGHT: x -= w; y -= h; break;
    case uiCURSORALIGNMENTXY: x -= cursor->nX; y -= cursor->nY; break;
    // An unknown alignment still draws, with the corner at (x, y) as for top left.
    default:
        PiDebugPrint("Warning in UiCursorRender - invalid cursor alignment");
        break;
    }
    return renderMasked(cursor->rpRaster, x, y, flags);
}
