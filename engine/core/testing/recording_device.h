// A device for tests: answers requests and function slots from a table and
// records every call. While one exists it is the engine's device provider,
// so BaDeviceOpen(0, ...) opens it. One at a time.
//
//   kvtest::RecordingDevice device;
//   device.fill(baDEVICEFNRASTERCREATE, 1);           // slot implemented, answers 1
//   device.answer(baDEVICESTART, 0u);                 // start fails
//   BaDevice* d = BaDeviceOpen(0, nullptr, nullptr, 0);
//   ... device.requests(), device.calls(), device.count(...)
#pragma once

#include "engine/core/device.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace kvtest {

enum class CallKind {
    Request,
    Function,
    RenderStateSet,
    RenderStateGet,
    DrawPrimitive,
    DrawIndexedPrimitive,
    SceneBegin,
    SceneEnd,
};

struct DeviceCall {
    CallKind kind;
    int32_t code;      // request code, slot, render state or primitive type
    void* a;           // request and slot argument a
    void* b;           // request and slot argument b
    intptr_t c;        // request and slot argument c; render-state value; vertex count
    std::vector<unsigned char> vertices;  // draws: a copy of the vertices
    std::vector<uint16_t> indices;        // indexed draws: a copy of the indices
};

using RequestHandler = std::function<uint32_t(void* a, void* b, intptr_t c)>;
using SlotHandler = std::function<int32_t(void* a, void* b, intptr_t c)>;

class RecordingDevice {
public:
    // Bytes of one screen vertex, copied for every drawn vertex.
    static constexpr size_t kVertexSize = 32;

    RecordingDevice();
    ~RecordingDevice();
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    // The device's own block (kind 99, gamma 1, sizes of the platform
    // device); a test may change its words before the device registers.
    BaDevice* block() { return &block_; }

    // Requests. By default open, close, start and stop answer 1; register
    // copies the block into a and answers 1; get-functions sets every slot
    // of a (below c) to the default, puts the filled slots in and answers
    // 1; any other request answers 0. A result keeps that behaviour and
    // changes only the answer; a handler replaces both.
    void answer(int32_t request, uint32_t result);
    void answer(int32_t request, RequestHandler handler);

    // Function slots the device implements: put into the table by
    // get-functions; a call answers the result or runs the handler.
    void fill(int32_t slot, int32_t result);
    void fill(int32_t slot, SlotHandler handler);

    // Render states: a set state is kept and answers 1, a refused one
    // answers 0; a get answers 1 with the kept value, 0 for a state never set.
    void refuseRenderState(int32_t state);
    intptr_t renderState(int32_t state) const;

    const std::vector<DeviceCall>& calls() const { return calls_; }
    // Codes of the recorded requests, in order.
    std::vector<int32_t> requests() const;
    int count(CallKind kind, int32_t code) const;
    void clear() { calls_.clear(); }

private:
    friend struct RecordingDeviceAccess;

    uint32_t onRequest(int32_t request, void* a, void* b, intptr_t c);
    int32_t onSlot(int32_t slot, void* a, void* b, intptr_t c);
    int onRenderStateSet(int32_t state, intptr_t value);
    int onRenderStateGet(int32_t state, intptr_t* value);
    int onDraw(int32_t type, const void* vertices, int32_t vertexCount, const uint16_t* indices,
               int32_t indexCount, bool indexed);
    int onScene(bool begin);

    BaDevice block_;
    std::map<int32_t, uint32_t> results_;
    std::map<int32_t, RequestHandler> requestHandlers_;
    std::map<int32_t, SlotHandler> slots_;
    std::map<int32_t, intptr_t> states_;
    std::set<int32_t> refused_;
    std::vector<DeviceCall> calls_;
};

}  // namespace kvtest
