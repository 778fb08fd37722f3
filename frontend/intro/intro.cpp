// The ".PAT" stream (one record a call into the chunk buffer, decoded into
// the frame buffer) and the intro player, which turns each frame into the
// 640 x 480 16-bit frame raster.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/device.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/streams.h"
#include "frontend/intro/intro.h"
#include "race/app/app.h"
#include "race/app/failure_hooks.h"

namespace {

// The one stream record and the state kept beside it. The chunk buffer is only borrowed: gIntro
// holds the allocation, and _kvPatBuffersDestroy frees it and clears this pointer.
struct StreamModule {
    KvPatStream stream;
    bool allocated;
    char folder[kvPATFOLDERSIZE];
    uint8_t* chunk;
    uint32_t chunkSize;
    bool pending;      // opened, the file not yet
    bool lastPalette;  // the record read last carries a palette
};

StreamModule gPat{};
KvIntroState gIntro{};

// A length word can sit at an odd address in the chunk buffer, so it is copied out and not read
// through a cast pointer. The bytes are taken in host order, which suits the file on a
// little-endian machine.
uint32_t readWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void putWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Clearing the pointer makes a second call harmless and lets _kvPatStreamOpen accept the stream
// again.
void closeFile(KvPatStream* s) {
    if (s->file) std::fclose(s->file);
    s->file = nullptr;
}

// The end word, a short read, a failed seek or a bad length: the animation
// ends.
bool stop(KvPatStream* s) {
    // The result is false so that _kvPatStreamNextFrame can leave with "return stop(s)" from any
    // step.
    closeFile(s);
    s->nextLength = kvPATENDWORD;
    s->state = 0;
    return false;
}

bool readExact(FILE* file, uint8_t* to, size_t bytes) { return std::fread(to, 1, bytes, file) == bytes; }

// On success the file stands at the first record's bytes and nextLength holds that record's
// length. On failure the file pointer is null.
bool openFile(KvPatStream* s) {
    char name[kvPATFOLDERSIZE + kvPATNAMESIZE + 8];
    const int n = std::snprintf(name, sizeof name, "%s\\%s.PAT", gPat.folder, s->name);
    // snprintf returns the length it wanted to write, so a result at or above the buffer size
    // means a cut name, which could designate another file.
    if (n < 0 || size_t(n) >= sizeof name) return false;
    char host[1024];
    if (!BaFileNameToHost(name, host, sizeof host)) return false;
    s->file = std::fopen(host, "rb");
    if (!s->file) return false;
    uint8_t word[4];
    if (!readExact(s->file, word, 4)) {
        closeFile(s);
        return false;
    }
    s->nextLength = readWord(word);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- stream

void _kvPatStreamsReset() {
    // The files go first: closing needs both the allocated flag and the FILE pointer, and the next
    // lines wipe them.
    _kvPatStreamsCloseFiles();
    gPat.stream = KvPatStream{};
    gPat.allocated = false;
    gPat.folder[0] = '\0';
    gPat.chunk = nullptr;
    gPat.chunkSize = 0;
    gPat.pending = gPat.lastPalette = false;
    // With -1 the decoder packs rows at the frame's own width, the layout _kvIntroConvert reads
    // back.
    KvPatSetStride(-1);
}

KvPatStream* _kvPatStreamAlloc() {
    // There is a single record, so a second request gets null until a reset or KvIntroClose
    // releases it.
    if (gPat.allocated) return nullptr;
    gPat.stream = KvPatStream{};
    gPat.stream.nextLength = 0;
    gPat.allocated = true;
    return &gPat.stream;
}

KvPatStream* _kvPatStreamGet() { return gPat.allocated ? &gPat.stream : nullptr; }

void _kvPatSetChunkBuffer(uint8_t* buffer, uint32_t size) {
    gPat.chunk = buffer;
    gPat.chunkSize = buffer ? size : 0;
}

uint8_t* _kvPatGetChunkBuffer() { return gPat.chunk; }

void _kvPatStreamSetFrameBuffer(KvPatStream* stream, uint8_t* buffer, uint32_t size) {
    if (!stream) return;
    stream->frameBuffer = buffer;
    stream->frameBufferSize = buffer ? size : 0;
}

int _kvPatBuffersCreate() {
    KvPatStream* stream = _kvPatStreamAlloc();
    if (!stream) return 0;
    gIntro.chunk = static_cast<uint8_t*>(std::calloc(kvPATBUFFERSIZE, 1));
    gIntro.frame = static_cast<uint8_t*>(std::calloc(kvPATBUFFERSIZE, 1));
    if (!gIntro.chunk || !gIntro.frame) {
        // Either pointer may be null here; free accepts that, so one call cleans up a half-made
        // pair.
        _kvPatBuffersDestroy();
        return 0;
    }
    _kvPatSetChunkBuffer(gIntro.chunk, kvPATBUFFERSIZE);
    _kvPatStreamSetFrameBuffer(stream, gIntro.frame, kvPATBUFFERSIZE);
    return 1;
}

void _kvPatBuffersDestroy() {
    std::free(gIntro.chunk);
    std::free(gIntro.frame);
    gIntro.chunk = gIntro.frame = nullptr;
    _kvPatSetChunkBuffer(nullptr, 0);
    if (gPat.allocated) _kvPatStreamSetFrameBuffer(&gPat.stream, nullptr, 0);
}

void _kvPatSetFolder(const char* folder) {
    std::snprintf(gPat.folder, sizeof gPat.folder, "%s", folder ? folder : "");
}

// Only notes the name. The file is opened by the first _kvPatStreamNextFrame, so true does not
// mean that the file exists.
bool _kvPatStreamOpen(KvPatStream* stream, const char* name) {
    if (!stream || stream->state == 1 || stream->file) return false;
    std::snprintf(stream->name, sizeof stream->name, "%s", name ? name : "");
    stream->framesRead = 0;
    stream->nextLength = 0;
    gPat.pending = true;
    return true;
}

// Works one length word ahead: each call reads the record whose length is already known, together
// with the length word after it. The end word is therefore met one call after the last frame.
bool _kvPatStreamNextFrame(KvPatStream* s) {
    if (!s || !gPat.chunk || gPat.chunkSize < 8) return false;
    // Cleared before anything can fail, so a skipped record does not make _kvIntroConvert take
    // palette bytes that are not in the chunk.
    gPat.lastPalette = false;
    if (gPat.pending) {
        gPat.pending = false;
        if (!openFile(s)) {
            s->state = 0;
            return false;
        }
    }
    if (!s->file) return stop(s);
    s->state = 1;
    const uint32_t length = s->nextLength;
    if (length == kvPATENDWORD) return stop(s);
    uint8_t* chunk = gPat.chunk;
    putWord(chunk, length);
    // The chunk holds this length word, the record and the next length word, hence the 8. The sum
    // is made in 64 bits because 0xFFFFFFF8 + 8 would wrap to 0 and pass as small.
    if (uint64_t(length) + 8 > gPat.chunkSize) {
        // Too large for the chunk buffer: skip the record.
        if (length < kvPATHEADERSIZE) return stop(s);
        // The header is still read, since its size bytes decide how much of the frame buffer is
        // filled below.
        if (!readExact(s->file, chunk + 4, kvPATHEADERSIZE)) return stop(s);
        if (std::fseek(s->file, long(length - kvPATHEADERSIZE), SEEK_CUR) != 0) return stop(s);
        uint8_t word[4];
        if (!readExact(s->file, word, 4)) return stop(s);
        s->nextLength = readWord(word);
        // The fill happens only when another record follows. A 255 x 255 block header asks for
        // 2040 x 2040 = 4161600 bytes, cut to the buffer's size. Width, height and type keep the
        // values of the record before.
        if (s->nextLength != kvPATENDWORD && s->frameBuffer) {
            const size_t area = size_t(chunk[4]) * 8 * size_t(chunk[5]) * 8;
            std::memset(s->frameBuffer, 1, area < s->frameBufferSize ? area : s->frameBufferSize);
        }
        ++s->framesRead;
        return true;
    }
    // A record shorter than its header (and its palette) ends the animation.
    if (length < kvPATHEADERSIZE) return stop(s);
    if (!readExact(s->file, chunk + 4, size_t(length) + 4)) return stop(s);
    // The length test comes first: in a record of just 4 bytes, chunk[8] is already the next
    // length word, and the end word's 0xFF would look like the palette mark.
    const bool palette = length > kvPATHEADERSIZE && chunk[8] == kvPATPALETTEMARK;
    if (palette && length < kvPATHEADERSIZE + kvPATPALETTESIZE) return stop(s);
    gPat.lastPalette = palette;
    s->nextLength = readWord(chunk + 4 + length);
    s->width = int32_t(chunk[4]) * 8;
    s->height = int32_t(chunk[5]) * 8;
    s->type = chunk[6];
    s->flags = chunk[7];
    // A frame larger than the buffer leaves the old picture there, but still counts as read.
    if (s->frameBuffer && uint64_t(s->width) * uint64_t(s->height) <= s->frameBufferSize)
        KvPatDecodeFrame(chunk, s->frameBuffer, s->frameBufferSize);
    ++s->framesRead;
    return true;
}

int32_t _kvPatStreamGetState(const KvPatStream* stream) { return stream ? stream->state : 0; }

void _kvPatStreamsCloseFiles() {
    if (gPat.allocated) closeFile(&gPat.stream);
}

// ---------------------------------------------------------------- player

// The last record read into the raster: the palette when it carries one,
// then the picture for frame types 1 and 2.
void _kvIntroConvert() {
    BaRaster* raster = gIntro.raster;
    KvPatStream* s = _kvPatStreamGet();
    if (!raster || !s || !gIntro.chunk || !gIntro.frame) return;
    // From here on each path must reach the unlock at the end, so the function has no further
    // early return.
    auto* pixels = static_cast<uint8_t*>(BaRasterLock(raster, 1));
    if (!pixels) return;
    const uint8_t* record = gIntro.chunk + 4;
    if (gPat.lastPalette) {
        const uint32_t format = uint32_t(raster->formatCode) << baRASTERFORMATSHIFT;
        for (int i = 0; i < 256; ++i) {
            // Four header bytes and the mark come before the colours, so entry i starts at 5 + 3i;
            // entry 255 ends at byte 773, the least length accepted for a palette record.
            const uint8_t* rgb = record + 5 + i * 3;
            const BaColour c{rgb[0], rgb[1], rgb[2], 255};
            gIntro.palette[i] = uint16_t(BaColourToPixel(&c, format));
        }
    }
    // Raises 0 to 1 so that no drawn pixel has the value 0. It runs on every call, which also
    // covers a table that no palette has filled yet.
    for (uint16_t& v : gIntro.palette)
        if (v == 0) v = 1;
    if ((s->type == 1 || s->type == 2) && raster->depth == 16 && raster->stride >= kvINTROWIDTH * 2 &&
        raster->height >= kvINTROHEIGHT) {
        for (int32_t r = 0; r < 240; ++r) {
            const uint8_t* src = gIntro.frame + size_t(r) * 320;
            // Source row r lands on raster row 2r. The odd rows are not written, so they keep the
            // black of the clear in KvIntroOpen.
            uint8_t* row = pixels + size_t(2 * r) * size_t(raster->stride);
            for (int32_t x = 0; x < 320; ++x) {
                const uint32_t v = gIntro.palette[src[x]];
                // One 4-byte store writes both copies of the pixel: 0x7C00 becomes 0x7C007C00, and
                // source pixel 160 goes to byte 640, raster pixel 320.
                const uint32_t pair = v | v << 16;
                std::memcpy(row + size_t(x) * 4, &pair, 4);
            }
        }
    }
    BaDeviceCall(baDEVICEFNRASTERUNLOCK, nullptr, raster, 0);
}

KvIntroState* _kvIntroState() { return &gIntro; }

void KvIntroOpen(const char* name) {
    if (gIntro.open == kvINTROOPEN) return;
    _kvPatStreamsReset();
    if (!_kvPatBuffersCreate()) return;
    char folder[kvPATFOLDERSIZE];
    // No separator is added, so the data path has to end with its own.
    std::snprintf(folder, sizeof folder, "%sMISC", ZrGetDataPath());
    _kvPatSetFolder(folder);
    std::memset(gIntro.frame, 0, kvPATBUFFERSIZE);
    KvPatStream* s = _kvPatStreamGet();
    const bool first = _kvPatStreamOpen(s, name) && _kvPatStreamNextFrame(s);
    // Set even when no frame was read, because KvIntroClose frees the buffers only while the
    // player is marked open.
    gIntro.open = kvINTROOPEN;
    gIntro.raster = BaRasterCreate(kvINTROWIDTH, kvINTROHEIGHT, 16, 0);
    if (gIntro.raster) {
        BaDeviceGetBlock()->RenderStateSet(baRENDERSTATEVERTEXALPHA, 0);
        if (BaRasterPushTarget(gIntro.raster)) {
            BaRasterClear(0);
            BaRasterPopTarget();
        }
        // The first frame carries the palette: take it (and its picture)
        // into the raster now that there is one.
        if (first) _kvIntroConvert();
    }
}

int KvIntroNextFrame() {
    if (gIntro.open != kvINTROOPEN) return 0;
    KvPatStream* s = _kvPatStreamGet();
    if (_kvPatStreamGetState(s) != 1) return 0;
    // When the read fails the raster keeps its last picture. The answer is still 1, and the
    // stopped state gives 0 on the next call.
    if (_kvPatStreamNextFrame(s)) _kvIntroConvert();
    return 1;
}

void KvIntroRender() {
    if (gIntro.open != kvINTROOPEN || !gIntro.raster) return;
    struct {
        int32_t x, y;
    } at{0, 0};
    BaDeviceCall(baDEVICEFNRASTERRENDER, gIntro.raster, &at, 0);
}

void KvIntroClose() {
    if (gIntro.open != kvINTROOPEN) return;
    // Closing the file and detaching the frame buffer both test the allocated flag, so it is
    // cleared after them. The palette table is left as it is for the next animation.
    _kvPatStreamsCloseFiles();
    _kvPatBuffersDestroy();
    gPat.allocated = false;
    if (gIntro.raster) BaRasterDestroy(gIntro.raster);
    gIntro.raster = nullptr;
    gIntro.open = 0;
}

// ---------------------------------------------------------------- menus

int KvMenuRasterLoad(const char* name, void** raster, int32_t* size) {
    if (!name || !raster || !size) return 0;
    const std::string bitmapName = std::string(name) + ".bmp", maskName = std::string(name) + ".msk";
    const int report = ZrFileErrorReportGet();
    // Reporting is off for the optional mask alone and is restored before the bitmap is read, so a
    // missing bitmap is handled under the caller's setting.
    ZrFileErrorReportSet(0);
    BaImage* mask = BaImageRead(maskName.c_str());
    ZrFileErrorReportSet(report);
    BaImage* bitmap = BaImageRead(bitmapName.c_str());
    if (!bitmap) {
        if (mask) BaImageDestroy(mask);
        return 0;
    }
    if (mask) {
        if (!BaImageMaskFromBrightness(mask) || !BaImageSetAlphaFromMask(bitmap, mask)) {
            BaImageDestroy(mask);
            BaImageDestroy(bitmap);
            return 0;
        }
        BaImageDestroy(mask);
    }
    BaRaster* made = BaRasterCreate(bitmap->width, bitmap->height, 0, 0);
    if (!made) {
        BaImageDestroy(bitmap);
        return 0;
    }
    BaRasterSetImage(made, bitmap);
    BaImageDestroy(bitmap);
    // The mask image is already destroyed; its pointer is only compared with null, to tell whether
    // one was read.
    made->mask = mask ? 1 : 0;
    *raster = made;
    *size = made->height * made->stride + 28;
    return 1;
}
