/*
 * Paints a 32-bit picture in memory from the top row down, hands it to KtBmpWriteFile and destroys
 * it whether or not the steps after its creation succeed.
 */
#include "tools/images/painted.h"

#include <cstddef>

#include "tools/images/bmpfile.h"

int KtBmpWritePainted(const char* name, int32_t width, int32_t height, const KtPainter& paint) {
    BaImage* image = BaImageCreate(width, height, 32);
    if (!image) return 0;
    if (!BaImageCreatePixels(image)) {
        BaImageDestroy(image);
        return 0;
    }
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<BaColour*>(image->pixels + size_t(y) * size_t(image->stride));
        for (int32_t x = 0; x < width; ++x) row[x] = paint(x, y);
    }
    const int written = KtBmpWriteFile(name, image);
    BaImageDestroy(image);
    return written == 1 ? 1 : 0;
}
