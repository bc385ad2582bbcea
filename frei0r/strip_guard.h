// MLT's `threads` property cuts each frame into horizontal strips and updates
// one instance, made with a strip's size, once per strip at once on several
// threads. A title cannot be drawn in strips (each would get a whole title of
// its own), so a filter that sees this passes the frames through. The signs:
// an update arrives while another of the same instance runs, or an update has
// the time of the previous one and buffers that lie a whole number of strips
// from the previous ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zask::frei0r {

struct StripGuard {
    std::mutex mutex;
    int running = 0;
    bool sliced = false;
    bool hasLast = false;
    double lastTime = 0.0;
    const uint8_t* lastIn = nullptr;
    const uint8_t* lastOut = nullptr;
};

// Before an update of `stripBytes` (the instance's frame size): whether the
// frames come in strips.
bool enterUpdate(StripGuard& guard, double time, const uint8_t* in, const uint8_t* out, size_t stripBytes);
// After it: whether they do now (an update may learn it from a later one that
// ran at the same time).
bool leaveUpdate(StripGuard& guard);

}  // namespace zask::frei0r
