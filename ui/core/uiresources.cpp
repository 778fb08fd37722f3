// The UI library's six registers and their load and unload callbacks.
#include <cstdio>
#include <cstring>

#include "engine/images/images.h"
#include "engine/textures/textures.h"
#include "platform/shell/events.h"
#include "platform/sound/sound.h"
#include "ui/core/props.h"
#include "ui/core/resreg.h"
#include "ui/core/ui.h"
#include "ui/fonts/fonts.h"
#include "ui/media/media.h"

// Gives each of six resource kinds a register that works through a pair of callbacks.
// UiResourcesOpen builds the registers, sets their folders and adds the default entries;
// UiResourcesClose undoes this and also cleans up after a failed open. A load callback turns a
// full name into an object and a byte size and returns 1, or returns 0 and leaves the outputs
// unwritten. The path strings must hold their values before the open, since they are read there.
RrResReg* uiGRasterRegister = nullptr;
RrResReg* uiGTextureRegister = nullptr;
RrResReg* uiGFontRegister = nullptr;
RrResReg* uiGSoundRegister = nullptr;
RrResReg* uiGAnimRegister = nullptr;
RrResReg* uiGCursorRegister = nullptr;

// Ids handed out by the raster, font and cursor registers in UiResourcesOpen. An id has a meaning
// in its own register alone, and UiResourcesClose sets them back to 0.
int32_t uiGCornerRaster1 = 0;
int32_t uiGCornerRaster2 = 0;
int32_t uiGDefaultFont1 = 0;
int32_t uiGDefaultFont2 = 0;
int32_t uiGDefaultCursor = 0;

namespace {

UiListPropValues gCursorNames;

// Addresses of the globals, not their values, so the loops below see the current pointers and can
// null them. A further register must be added here too, or neither the null check nor the clean-up
// reaches it.
RrResReg** const kRegisters[] = {&uiGRasterRegister, &uiGTextureRegister, &uiGFontRegister,
                                 &uiGSoundRegister,  &uiGAnimRegister,    &uiGCursorRegister};

}  // namespace

int UiResourcesOpen() {
    // Opening twice starts over: the old registers are destroyed before their pointers are
    // overwritten.
    UiResourcesClose();
    uiGRasterRegister = RrResRegCreate(uiREGISTERCACHES, uiREGISTERRESOURCES, UiRasterResourceLoad,
                                       UiRasterResourceUnload);
    uiGTextureRegister = RrResRegCreate(uiREGISTERCACHES, uiREGISTERRESOURCES, UiTextureResourceLoad,
                                        UiTextureResourceUnload);
    uiGFontRegister = RrResRegCreate(uiREGISTERCACHES, uiREGISTERRESOURCES, UiFontResourceLoad,
                                     UiFontResourceUnload);
    uiGSoundRegister = RrResRegCreate(uiREGISTERCACHES, uiREGISTERRESOURCES, UiSoundResourceLoad,
                                      UiSoundResourceUnload);
    uiGAnimRegister = RrResRegCreate(uiREGISTERCACHES, uiREGISTERRESOURCES, UiAnimResourceLoad,
                                     UiAnimResourceUnload);
    uiGCursorRegister = RrResRegCreate(uiREGISTERCACHES, uiREGISTERRESOURCES, UiCursorResourceLoad,
                                       UiCursorResourceUnload);
    for (RrResReg** reg : kRegisters) {
        if (!*reg) {
            PiDebugPrint("\nCould not create register(s)");
            UiResourcesClose();
            return 0;
        }
    }
    const bool paths = RrResRegSetPath(uiGRasterRegister, uiGImagesPath) &&
                       RrResRegSetPath(uiGTextureRegister, uiGTexturesPath) &&
                       RrResRegSetPath(uiGFontRegister, uiGFontsPath) &&
                       RrResRegSetPath(uiGSoundRegister, uiGSoundsPath) &&
                       RrResRegSetPath(uiGAnimRegister, uiGAnimsPath) &&
                       RrResRegSetPath(uiGCursorRegister, uiGCursorsPath);
    if (!paths) {
        PiDebugPrint("\nCould not set register load path(s)");
        UiResourcesClose();
        return 0;
    }
    // The results are stored without a test, so a return of 1 speaks for the registers and their
    // paths, not for these entries.
    uiGCornerRaster1 = RrResRegAddResource(uiGRasterRegister, "zcorner1");
    uiGCornerRaster2 = RrResRegAddResource(uiGRasterRegister, "zcorner2");
    uiGDefaultFont1 = RrResRegAddResource(uiGFontRegister, "default1");
    uiGDefaultFont2 = RrResRegAddResource(uiGFontRegister, "default2");
    uiGDefaultCursor = RrResRegAddResource(uiGCursorRegister, "default");
    return 1;
}

int UiResourcesClose() {
    for (RrResReg** reg : kRegisters) {
        RrResRegDestroy(*reg);
        *reg = nullptr;
    }
    uiGCornerRaster1 = uiGCornerRaster2 = uiGDefaultFont1 = uiGDefaultFont2 = uiGDefaultCursor = 0;
    gCursorNames.nCount = 0;
    return 1;
}

// Returns the shared static list, which the caller must not free. A later call or UiResourcesClose
// changes what an earlier caller still holds.
UiListPropValues* UiCursorGetNameList() {
    gCursorNames.nCount = 0;
    RrResRegGetResourceList(uiGCursorRegister, &gCursorNames);
    return &gCursorNames;
}

// ---------------------------------------------------------------- rasters

int UiRasterResourceLoad(const char* fullName, void** data, int32_t* size) {
    // The size reported is the pixel bytes plus the struct: a raster 64 rows high with a stride of
    // 256 counts 16384 bytes and sizeof(BaRaster).
    BaRaster* raster = UiRasterRead(fullName);
    if (!raster) {
        _piDebugPrintf("\nerror loading raster resource (%s)", fullName);
        return 0;
    }
    *data = raster;
    *size = raster->height * raster->stride + int32_t(sizeof(BaRaster));
    return 1;
}

int UiRasterResourceUnload(void* data) {
    auto* raster = static_cast<BaRaster*>(data);
    UiRasterDestroy(&raster);
    return 1;
}

// ---------------------------------------------------------------- textures

int UiTextureResourceLoad(const char* fullName, void** data, int32_t* size) {
    // The engine reads textures by plain name through the image search
    // path: the folder goes into the path for the read, then the path is
    // put back.
    const char* slash = std::strrchr(fullName, '\\');
    const char* forward = std::strrchr(fullName, '/');
    // Either separator may come last, so the later of the two wins: for ui\tex/panel the name is
    // panel and the folder ui\tex/, seven characters with its slash.
    if (forward && (!slash || forward > slash)) slash = forward;
    const char* name = slash ? slash + 1 : fullName;
    char folder[uiPATHSIZE];
    const size_t folderLength = size_t(name - fullName);
    if (folderLength >= sizeof folder) {
        _piDebugPrintf("\nerror loading texture resource (%s)", fullName);
        return 0;
    }
    std::memcpy(folder, fullName, folderLength);
    folder[folderLength] = '\0';
    char saved[uiPATHSIZE];
    // The old path is copied as text before the setter runs, so putting it back does not depend on
    // what the setter does with its own storage.
    std::snprintf(saved, sizeof saved, "%s", BaImageGetPath());
    BaImageSetPath(folder);
    char mask[rrRESOURCENAMESIZE + 2];
    std::snprintf(mask, sizeof mask, "%sm", name);
    // The mask has the name plus an m, such as panelm for panel. If the read with a mask fails, a
    // second one tries without, so a texture with no mask can still load.
    BaTexture* texture = BaTextureRead(name, mask);
    if (!texture) texture = BaTextureRead(name, nullptr);
    // Restored before the result is tested, so a failed read puts the old search path back too.
    BaImageSetPath(saved);
    if (!texture) {
        _piDebugPrintf("\nerror loading texture resource (%s)", fullName);
        return 0;
    }
    *data = texture;
    *size = 0;
    return 1;
}

int UiTextureResourceUnload(void* data) {
    if (data) BaTextureDestroy(static_cast<BaTexture*>(data));
    return 1;
}

// ---------------------------------------------------------------- fonts

int UiFontResourceLoad(const char* fullName, void** data, int32_t* size) {
    // The name goes in without an extension; UiFontCreate adds its own. The size is the sheet and
    // struct for a bitmap font, or the file total of the shared data for a compressed one.
    UiFont* font = UiFontCreate(fullName);
    if (!font) {
        _piDebugPrintf("\nerror loading font resource (%s)", fullName);
        return 0;
    }
    *data = font;
    *size = UiFontGetSize(font);
    return 1;
}

int UiFontResourceUnload(void* data) {
    // For a compressed font this frees the font alone; its glyph data stays in uiGCompressFontLib
    // for other fonts.
    auto* font = static_cast<UiFont*>(data);
    UiFontDestroy(&font);
    return 1;
}

// ---------------------------------------------------------------- sounds

int UiSoundResourceLoad(const char* fullName, void** data, int32_t* size) {
    // With sound off the load succeeds with a null object, so users of a sound resource must
    // expect null.
    if (!uiGSoundOn) {
        *data = nullptr;
        *size = 0;
        return 1;
    }
    SnSoundImageSetPath("");
    char file[rrPATHSIZE + rrRESOURCENAMESIZE + 8];
    std::snprintf(file, sizeof file, "%s.wav", fullName);
    SnSoundImage* image = SnSoundImageRead(file);
    if (!image) {
        PiDebugPrint("Error in UiSoundResourceLoad - SnSoundImageRead failed\n");
        return 0;
    }
    SnSound* sound = SnSoundCreate();
    if (!sound) {
        PiDebugPrint("Error in UiSoundResourceLoad - SnSoundCreate failed\n");
        SnSoundImageDestroy(image);
        return 0;
    }
    if (!SnSoundSetImage(sound, image)) {
        PiDebugPrint("Error in UiSoundResourceLoad - SnSoundSetImage failed\n");
        SnSoundDestroy(sound);
        SnSoundImageDestroy(image);
        return 0;
    }
    // Taken now, because the image is gone after the next call.
    const int32_t bytes = image->dataSize;
    if (!SnSoundImageDestroy(image)) {
        PiDebugPrint("Error in UiSoundResourceLoad - SnSoundImageDestroy failed\n");
        SnSoundDestroy(sound);
        return 0;
    }
    *data = sound;
    *size = bytes;
    return 1;
}

int UiSoundResourceUnload(void* data) {
    // Null data comes from a load made while sound was off.
    if (uiGSoundOn && data) SnSoundDestroy(static_cast<SnSound*>(data));
    return 1;
}

// ---------------------------------------------------------------- anims

int UiAnimResourceLoad(const char* fullName, void** data, int32_t* size) {
    // The size covers the pixels of rpRaster and the struct, so a created anim must have its
    // raster by now.
    UiAnim* anim = UiAnimCreate(fullName);
    if (!anim) {
        _piDebugPrintf("\nerror loading anim resource (%s)", fullName);
        return 0;
    }
    *data = anim;
    *size = anim->rpRaster->height * anim->rpRaster->stride + int32_t(sizeof(UiAnim));
    return 1;
}

int UiAnimResourceUnload(void* data) {
    auto* anim = static_cast<UiAnim*>(data);
    UiAnimDestroy(&anim);
    return 1;
}

// ---------------------------------------------------------------- cursors

int UiCursorResourceLoad(const char* fullName, void** data, int32_t* size) {
    UiCursor* cursor = UiCursorCreate(fullName);
    if (!cursor) {
        _piDebugPrintf("\nerror loading cursor resource (%s)", fullName);
        return 0;
    }
    *data = cursor;
    *size = cursor->rpRaster->height * cursor->rpRaster->stride + int32_t(sizeof(UiCursor));
    return 1;
}

int UiCursorResourceUnload(void* data) {
    auto* cursor = static_cast<UiCursor*>(data);
    UiCursorDestroy(&cursor);
    return 1;
}
