/*
 * Stands in for a real device: the engine calls plain functions in the device block, and these
 * forward to the live RecordingDevice, which logs the call and then answers it. The constructor
 * fills the block and registers the provider, so a device must exist before the engine opens one.
 * Requests are answered by a handler if one is set, else from a result table, and function slots
 * reach the engine through the get-functions request. Calls are logged before they are answered,
 * so refused and failing ones are recorded too.
 */
#include "engine/core/testing/recording_device.h"

#include <array>
#include <cstring>
#include <utility>

namespace kvtest {

namespace {
// The device that the plain functions forward to; while it is null they all answer 0 or null.
RecordingDevice* gActive = nullptr;
}

// The block's words are plain functions: they reach the one live device.
struct RecordingDeviceAccess {
    static uint32_t request(int32_t request, void* a, void* b, intptr_t c) {
        return gActive ? gActive->onRequest(request, a, b, c) : 0;
    }
    // A slot function is not told which slot it was called through, so each slot has its own
    // instance carrying the number.
    template <int Slot>
    static int32_t slot(void* a, void* b, intptr_t c) {
        return gActive ? gActive->onSlot(Slot, a, b, c) : 0;
    }
    static int renderStateSet(int32_t state, intptr_t value) {
        return gActive ? gActive->onRenderStateSet(state, value) : 0;
    }
    static int renderStateGet(int32_t state, intptr_t* value) {
        return gActive ? gActive->onRenderStateGet(state, value) : 0;
    }
    static int draw(int32_t type, const void* vertices, int32_t count) {
        return gActive ? gActive->onDraw(type, vertices, count, nullptr, 0, false) : 0;
    }
    static int drawIndexed(int32_t type, const void* vertices, int32_t count,
                           const uint16_t* indices, int32_t indexCount) {
        return gActive ? gActive->onDraw(type, vertices, count, indices, indexCount, true) : 0;
    }
    static int sceneBegin() { return gActive ? gActive->onScene(true) : 0; }
    static int sceneEnd() { return gActive ? gActive->onScene(false) : 0; }
    // Hands out the device's own block, not a copy, so changes made through block() are seen by
    // whoever asks the provider.
    static BaDevice* provide() { return gActive ? &gActive->block_ : nullptr; }
};

namespace {

// Expands to one function per slot number in rising order, so entry i of the array reports slot i.
template <int... Slots>
constexpr std::array<BaDeviceFunction, sizeof...(Slots)> makeSlots(
    std::integer_sequence<int, Slots...>) {
    return {&RecordingDeviceAccess::slot<Slots>...};
}

constexpr auto kSlotFunctions = makeSlots(std::make_integer_sequence<int, baDEVICEFUNCTIONCOUNT>{});

// Does nothing and is not recorded; it only gives the block a callable word.
void hook() {}

}  // namespace

RecordingDevice::RecordingDevice() {
    // Clears the whole block first, so words not set below are zero or null.
    block_ = BaDevice{};
    block_.kind = 99;
    block_.gamma = 1.0f;
    block_.Request = RecordingDeviceAccess::request;
    block_.RenderStateSet = RecordingDeviceAccess::renderStateSet;
    block_.RenderStateGet = RecordingDeviceAccess::renderStateGet;
    block_.Hook = hook;
    block_.DrawPrimitive = RecordingDeviceAccess::draw;
    block_.DrawIndexedPrimitive = RecordingDeviceAccess::drawIndexed;
    block_.SceneBegin = RecordingDeviceAccess::sceneBegin;
    block_.SceneEnd = RecordingDeviceAccess::sceneEnd;
    block_.RasterSize = 52;
    block_.MaterialSize = 24;
    block_.TextureSize = 48;
    block_.CameraSize = 388;
    block_.LightSize = 48;
    block_.SpareSize = 132;
    // Success is stored as an ordinary result, so answer() can replace it; a request with no entry
    // answers 0.
    for (int32_t code : {baDEVICEOPEN, baDEVICECLOSE, baDEVICESTART, baDEVICESTOP,
                         baDEVICEREGISTER, baDEVICEGETFUNCTIONS}) {
        results_[code] = 1;
    }
    gActive = this;
    BaDeviceSetProvider(RecordingDeviceAccess::provide);
}

RecordingDevice::~RecordingDevice() {
    // If a newer device has taken over, the provider belongs to it and must stay in place.
    if (gActive == this) {
        gActive = nullptr;
        BaDeviceSetProvider(nullptr);
    }
}

// Handlers are looked up before results, so an earlier handler has to go or it would hide the new
// result.
void RecordingDevice::answer(int32_t request, uint32_t result) {
    requestHandlers_.erase(request);
    results_[request] = result;
}

void RecordingDevice::answer(int32_t request, RequestHandler handler) {
    requestHandlers_[request] = std::move(handler);
}

void RecordingDevice::fill(int32_t slot, int32_t result) {
    fill(slot, [result](void*, void*, intptr_t) { return result; });
}

// Filling a slot again takes effect at the next call, because onSlot looks the handler up each
// time. A slot filled for the first time after get-functions has run is missing from that table
// until the request is made again.
void RecordingDevice::fill(int32_t slot, SlotHandler handler) { slots_[slot] = std::move(handler); }

void RecordingDevice::refuseRenderState(int32_t state) { refused_.insert(state); }

// Gives 0 both for a state never set and for one set to 0, and records no call.
intptr_t RecordingDevice::renderState(int32_t state) const {
    auto it = states_.find(state);
    return it == states_.end() ? 0 : it->second;
}

std::vector<int32_t> RecordingDevice::requests() const {
    std::vector<int32_t> codes;
    for (const DeviceCall& call : calls_) {
        if (call.kind == CallKind::Request) codes.push_back(call.code);
    }
    return codes;
}

int RecordingDevice::count(CallKind kind, int32_t code) const {
    int n = 0;
    for (const DeviceCall& call : calls_) {
        if (call.kind == kind && call.code == code) ++n;
    }
    return n;
}

uint32_t RecordingDevice::onRequest(int32_t request, void* a, void* b, intptr_t c) {
    calls_.push_back(DeviceCall{CallKind::Request, request, a, b, c, {}, {}});
    auto handler = requestHandlers_.find(request);
    // A handler takes over the request entirely: no block is copied and no table is filled unless
    // it does so itself.
    if (handler != requestHandlers_.end()) return handler->second(a, b, c);

    if (request == baDEVICEREGISTER && a) {
        *static_cast<BaDevice*>(a) = block_;
    } else if (request == baDEVICEGETFUNCTIONS && a) {
        auto* table = static_cast<BaDeviceFunctionTable*>(a);
        const intptr_t max = baDEVICEFUNCTIONCOUNT;
        // Writes no more than c slots, the room the caller claims, and no more than the table
        // holds. A zero or negative c writes none.
        intptr_t n = c < max ? c : max;
        for (intptr_t i = 0; i < n; ++i) table->slots[i] = BaDeviceFunctionDefault;
        // Filled slots go in after the defaults, which would otherwise overwrite them. With c at
        // 10, a filled slot 12 is left out.
        for (const auto& [slot, fn] : slots_) {
            if (slot >= 0 && slot < n) table->slots[slot] = kSlotFunctions[slot];
        }
    }
    // Reached after the copying above, so a test that sets the register result to 0 still gets the
    // block copied.
    auto result = results_.find(request);
    return result == results_.end() ? 0 : result->second;
}

int32_t RecordingDevice::onSlot(int32_t slot, void* a, void* b, intptr_t c) {
    calls_.push_back(DeviceCall{CallKind::Function, slot, a, b, c, {}, {}});
    auto it = slots_.find(slot);
    return it == slots_.end() ? 0 : it->second(a, b, c);
}

int RecordingDevice::onRenderStateSet(int32_t state, intptr_t value) {
    calls_.push_back(DeviceCall{CallKind::RenderStateSet, state, nullptr, nullptr, value, {}, {}});
    // A refused state keeps any value it was given before the refusal.
    if (refused_.count(state)) return 0;
    states_[state] = value;
    return 1;
}

int RecordingDevice::onRenderStateGet(int32_t state, intptr_t* value) {
    calls_.push_back(DeviceCall{CallKind::RenderStateGet, state, value, nullptr, 0, {}, {}});
    auto it = states_.find(state);
    // For a state never set, the caller's variable is left untouched.
    if (it == states_.end() || !value) return 0;
    *value = it->second;
    return 1;
}

int RecordingDevice::onDraw(int32_t type, const void* vertices, int32_t vertexCount,
                            const uint16_t* indices, int32_t indexCount, bool indexed) {
    // The vertex count goes into c; the index count is kept only as the size of the copied index
    // list.
    DeviceCall call{indexed ? CallKind::DrawIndexedPrimitive : CallKind::DrawPrimitive,
                    type,
                    const_cast<void*>(vertices),
                    const_cast<uint16_t*>(indices),
                    vertexCount,
                    {},
                    {}};
    // The contents are copied because the caller may reuse its buffers after the draw. Three
    // vertices give 3 * 32 = 96 bytes, so the buffer must hold kVertexSize bytes for each vertex.
    // A null pointer or a count of 0 or less leaves the copy empty.
    if (vertices && vertexCount > 0) {
        auto* bytes = static_cast<const unsigned char*>(vertices);
        call.vertices.assign(bytes, bytes + size_t(vertexCount) * kVertexSize);
    }
    if (indices && indexCount > 0) call.indices.assign(indices, indices + indexCount);
    calls_.push_back(std::move(call));
    // Draws answer 0 even when recorded, so a test should look at calls() and not at the result.
    return 0;
}

// Scene calls carry code 0, which is the code to pass to count() for them.
int RecordingDevice::onScene(bool begin) {
    CallKind kind = begin ? CallKind::SceneBegin : CallKind::SceneEnd;
    calls_.push_back(DeviceCall{kind, 0, nullptr, nullptr, 0, {}, {}});
    return 1;
}

}  // namespace kvtest
