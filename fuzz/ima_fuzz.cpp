// IMA ADPCM: the input is a format block and data: two bytes of the
// block's size (little-endian), the block (its format tag set to 0x11
// here), then the data. Whatever the block claims, decoding writes no
// more than the size it computed.
#include "fuzz/adpcm_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kvfuzz::DecodeAdpcm(data, size, 0x11);
}
