// Captured frames: every draw that reaches the rasterizer while a capture
// runs (HrDrawPrimitive, HrDrawIndexedPrimitive and their HrFrame
// recordings), kept with its state, texture texels, target and vertices,
// written to a file and replayed from one into targets of the capture's
// own. A replay starts from cleared targets (colour 0, z 65535): clears and
// copies between the draws are not captured.
//
// File layout, little-endian: "KVDRAWS1"; u32 target, texture and draw
// counts; per target i32 width, height, has-z; per texture i32 format,
// colour key, level count, per level i32 width, height and its u16 texels
// row by row; per draw u32 target, i32 texture (-1 none), the 16 fields of
// HrState in order (the bias as f32 bits), i32 has-clip and the clip's x,
// y, width, height, i32 type, i32 indexed, u32 vertex count, the vertices
// (x, y, z, rhw f32, diffuse, specular u32, u, v f32), u32 index count and
// the u16 indices.
#pragma once

#include "host/raster/frame.h"
#include "host/raster/rasterizer.h"

#include <cstdint>

struct HrCapture;  // opaque

HrCapture* HrCaptureCreate();
void HrCaptureDestroy(HrCapture* capture);

// From now on, until HrCaptureStop, every draw made on any context is added
// to the capture (draws are expected from one thread). 0 when another
// capture is running or capture is null.
int HrCaptureStart(HrCapture* capture);
void HrCaptureStop();

int32_t HrCaptureDraws(const HrCapture* capture);
int32_t HrCaptureTriangles(const HrCapture* capture);
// Target t's size (its pixels after a replay); 0 when t is out of range.
int HrCaptureTarget(const HrCapture* capture, int32_t t, int32_t* width, int32_t* height,
                    const uint16_t** pixels);

// Writes the capture; 0 when the file cannot be written.
int HrCaptureWrite(const HrCapture* capture, const char* path);
// Reads a capture, or null with *error (when not null) saying why: the
// file cannot be read, is not a capture, is cut short or holds an unsound
// target, texture, state or draw.
HrCapture* HrCaptureRead(const char* path, const char** error);

// Clears the capture's targets and draws everything captured: at once
// (frame null) or recorded into the frame and flushed. 0 for a null
// capture.
int HrCaptureReplay(HrCapture* capture, HrFrame* frame);
