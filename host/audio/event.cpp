// Auto-reset events over a mutex and a condition variable.
#include "host/audio/audio.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// An event is a flag under its own mutex: a set raises it, and the wait that finds it raised
// lowers it again, so two sets before a wait count as one. A wait on a single event sleeps on the
// condition variable, while a wait on several polls them in array order.
struct HaEvent {
    std::mutex lock;
    std::condition_variable wake;
    bool set = false;
};

HaEvent* HaEventCreate() { return new HaEvent; }

void HaEventClose(HaEvent* event) { delete event; }

void HaEventSet(HaEvent* event) {
    if (!event) return;
    {
        std::lock_guard<std::mutex> hold(event->lock);
        event->set = true;
    }
    event->wake.notify_one();
}

namespace {

// Clears and reports the first set event.
int TakeAny(HaEvent* const* events, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        HaEvent* e = events[i];
        if (!e) continue;
        std::lock_guard<std::mutex> hold(e->lock);
        if (e->set) {
            e->set = false;
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

int HaEventWaitAny(HaEvent* const* events, uint32_t count, uint32_t timeoutMs) {
    if (!events || count == 0) return -1;
    if (count == 1 && events[0]) {
        HaEvent* e = events[0];
        std::unique_lock<std::mutex> hold(e->lock);
        // The flag is tested before sleeping, so an earlier set returns at once, and a spurious
        // wake does not end the wait.
        if (!e->wake.wait_for(hold, std::chrono::milliseconds(timeoutMs), [e] { return e->set; })) return -1;
        e->set = false;
        return 0;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int index = TakeAny(events, count);
        // The scan precedes the clock check, so a timeout of 0 still takes a set event.
        if (index >= 0 || std::chrono::steady_clock::now() >= until) return index;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
