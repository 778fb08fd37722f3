// Images: the input is a BMP or Sun raster file, read through a memory
// stream, a file and a stream inside a compound file. An image read is
// copied to depth 32 to touch every pixel and palette entry.
#include "engine/images/images.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvfuzz::StartEngine();
    kvfuzz::WithEveryStream(data, size, [&](BaStream* stream) {
        BaImage* image = BaImageReadStream(stream);
        if (!image) return;
        int32_t width = 0, height = 0, depth = 0;
        BaImageGetSize(image, &width, &height, &depth);
        if (width < 1 || height < 1 || (depth != 8 && depth != 32) || !image->pixels) __builtin_trap();
        if (int64_t(width) * height <= 4096) {
            if (BaImage* copy = BaImageCreate(width, height, 32)) {
                if (BaImageCreatePixels(copy) && !BaImageCopy(copy, image)) __builtin_trap();
                BaImageDestroy(copy);
            }
        }
        BaImageDestroy(image);
    });
    return 0;
}
