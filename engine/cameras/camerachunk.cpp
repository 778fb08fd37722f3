// The cmra chunk: a record {view window width, height, near clip, far
// clip, reserved} and a matx chunk of the camera frame's world matrix.

#include "engine/cameras/cameras.h"
#include "engine/chunks/chunks.h"

namespace {

constexpr uint32_t kRecord = 20;
constexpr uint32_t kMatrixChunk = 2 * baCHUNKHEADERSIZE + baCHUNKMATRIXRECORDSIZE;
constexpr uint32_t kChunk = baCHUNKHEADERSIZE + baCHUNKHEADERSIZE + kRecord + kMatrixChunk;

// Reaches the next chunk of the type within *left bytes of the body,
// skipping chunks of other kinds; the stream then stands after the type
// word (counted off *left).
bool findWithin(BaStream* stream, uint32_t type, uint32_t* left) {
    for (;;) {
        uint32_t found, length;
        if (*left < baCHUNKHEADERSIZE || !BaChunkReadType(stream, &found)) return false;
        if (found == type) {
            *left -= 4;
            return true;
        }
        if (!BaChunkReadLength(stream, &length) || length > *left - baCHUNKHEADERSIZE) return false;
        *left -= baCHUNKHEADERSIZE + length;
        if (BaStreamSkip(stream, length) != 1) return false;
    }
}

// The matx chunk whose type word was just read, within *left bytes, into
// the record (which keeps what a shorter record in the file leaves).
bool readMatrixRecord(BaStream* stream, uint8_t* record, uint32_t* left) {
    uint32_t length;
    if (!BaChunkReadLength(stream, &length) || length > *left - 4) return false;
    *left -= 4 + length;
    return BaChunkReadStruct(stream, record, baCHUNKMATRIXRECORDSIZE, &length) &&
           BaStreamSkip(stream, length) == 1;
}

int readCamera(BaStream* stream, BaCamera** out) {
    *out = nullptr;
    uint32_t left;
    if (!BaChunkReadLength(stream, &left)) return 0;

    // A shorter record in the file keeps a new camera's settings.
    uint8_t record[kRecord] = {};
    BaChunkSetFloat(record, 0, 1.0f);
    BaChunkSetFloat(record, 4, 1.0f);
    BaChunkSetFloat(record, 8, 0.05f);
    BaChunkSetFloat(record, 12, 10.0f);
    uint8_t matrix[baCHUNKMATRIXRECORDSIZE] = {};
    BaChunkSetFloat(matrix, 0, 1.0f);
    BaChunkSetFloat(matrix, 20, 1.0f);
    BaChunkSetFloat(matrix, 40, 1.0f);
    if (!BaChunkReadStruct(stream, record, kRecord, &left) || !findWithin(stream, baCHUNKMATRIX, &left) ||
        !readMatrixRecord(stream, matrix, &left) || BaStreamSkip(stream, left) != 1)
        return 0;

    BaCamera* camera = BaCameraCreate();
    BaFrame* frame = camera ? BaFrameCreate() : nullptr;
    if (!frame) {
        BaCameraDestroy(camera);
        return 0;
    }
    BaMatrix* m = BaFrameGetMatrix(frame);
    m->changed = 1;
    m->identity = 0;
    BaChunkMatrixRowsGet(m, matrix);
    m->type = matrix[64];
    m->flag4 = matrix[65];
    BaCameraSetViewWindow(camera, BaChunkGetFloat(record, 0), BaChunkGetFloat(record, 4));
    BaCameraSetNearClipPlane(camera, BaChunkGetFloat(record, 8));
    BaCameraSetFarClipPlane(camera, BaChunkGetFloat(record, 12));
    BaCameraSetFrame(camera, frame);
    *out = camera;
    return 1;
}

int writeCamera(BaStream* stream, BaCamera* camera) {
    BaFrame* frame = camera->object.frame;
    float width, height;
    BaCameraGetViewWindow(camera, &width, &height);
    uint8_t record[kRecord] = {};
    BaChunkSetFloat(record, 0, width);
    BaChunkSetFloat(record, 4, height);
    BaChunkSetFloat(record, 8, camera->nearClip);
    BaChunkSetFloat(record, 12, camera->farClip);
    return BaChunkWriteHeader(stream, baCHUNKCAMERA, kChunk - baCHUNKHEADERSIZE) &&
                   BaChunkWriteHeader(stream, baCHUNKSTRUCT, kRecord) &&
                   BaStreamWrite(stream, record, kRecord) == 1 &&
                   BaChunkWrite(stream, baCHUNKMATRIX, BaFrameGetWorldMatrix(frame), 0)
               ? 1
               : 0;
}

}  // namespace

int _baCameraChunkRead(void* stream, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKCAMERA || !stream || !object) return 0;
    return readCamera(static_cast<BaStream*>(stream), static_cast<BaCamera**>(object));
}

int _baCameraChunkWrite(void* stream, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKCAMERA || !stream || !object) return 0;
    auto* camera = static_cast<BaCamera*>(object);
    if (!camera->object.frame) return 0;
    return writeCamera(static_cast<BaStream*>(stream), camera);
}

int _baCameraChunkSize(void* size, uint32_t type, void* object, uint32_t) {
    if (type != baCHUNKCAMERA || !size || !object) return 0;
    if (!static_cast<BaCamera*>(object)->object.frame) return 0;
    *static_cast<uint32_t*>(size) = kChunk;
    return 1;
}
