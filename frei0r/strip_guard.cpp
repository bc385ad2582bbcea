#include "frei0r/strip_guard.h"

namespace zask::frei0r {

namespace {

// Whether b lies a whole number (1 to 64) of strips from a, before or after.
bool stripsApart(const uint8_t* a, const uint8_t* b, size_t stripBytes) {
    if (a == nullptr || b == nullptr || a == b || stripBytes == 0) return false;
    const size_t apart = a < b ? static_cast<size_t>(b - a) : static_cast<size_t>(a - b);
    return apart % stripBytes == 0 && apart / stripBytes <= 64;
}

}  // namespace

bool enterUpdate(StripGuard& guard, double time, const uint8_t* in, const uint8_t* out, size_t stripBytes) {
    std::lock_guard<std::mutex> lock(guard.mutex);
    if (guard.running > 0) guard.sliced = true;
    if (guard.hasLast && time == guard.lastTime && stripsApart(guard.lastIn, in, stripBytes) &&
        stripsApart(guard.lastOut, out, stripBytes) &&
        reinterpret_cast<intptr_t>(in) - reinterpret_cast<intptr_t>(guard.lastIn) ==
            reinterpret_cast<intptr_t>(out) - reinterpret_cast<intptr_t>(guard.lastOut))
        guard.sliced = true;
    ++guard.running;
    guard.hasLast = true;
    guard.lastTime = time;
    guard.lastIn = in;
    guard.lastOut = out;
    return guard.sliced;
}

bool leaveUpdate(StripGuard& guard) {
    std::lock_guard<std::mutex> lock(guard.mutex);
    --guard.running;
    return guard.sliced;
}

}  // namespace zask::frei0r
