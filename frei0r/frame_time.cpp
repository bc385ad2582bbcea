#include "frei0r/frame_time.h"

#include <link.h>

#include <cmath>
#include <cstring>

namespace zask::frei0r {

namespace {

struct LoadedHosts {
    bool mlt = false;
    bool avfilter = false;
};

int noteHost(struct dl_phdr_info* info, size_t, void* data) {
    auto* hosts = static_cast<LoadedHosts*>(data);
    const char* name = info->dlpi_name;
    if (name == nullptr) return 0;
    const char* base = std::strrchr(name, '/');
    base = base != nullptr ? base + 1 : name;
    if (std::strncmp(base, "libmlt", 6) == 0 && std::strncmp(base, "libmlt++", 8) != 0) hosts->mlt = true;
    if (std::strncmp(base, "libavfilter.so", 14) == 0) hosts->avfilter = true;
    return 0;
}

// Steps of a whole number of frames, to within rounding of the times.
bool wholeFrames(double step, double rate) {
    const double frames = step * rate;
    return frames >= 0.5 && std::fabs(frames - std::round(frames)) <= 1e-6 * std::max(1.0, frames);
}

}  // namespace

TimeUnit hostTimeUnit() {
    LoadedHosts hosts;
    dl_iterate_phdr(noteHost, &hosts);
    return hosts.avfilter && !hosts.mlt ? TimeUnit::milliseconds : TimeUnit::seconds;
}

double hostTimeToSeconds(double time, TimeUnit unit) { return unit == TimeUnit::milliseconds ? time / 1000.0 : time; }

double observedRate(const FrameTimer& timer, double rate) {
    if (timer.smallestStep > 0.0 && !wholeFrames(timer.smallestStep, rate)) return 1.0 / timer.smallestStep;
    return rate;
}

long long frameAt(FrameTimer& timer, double seconds, double rate) {
    const bool timed = std::isfinite(seconds) && seconds >= 0.0;
    if (!timed) {
        timer.frame = timer.hasFrame ? timer.frame + 1 : 0;
        timer.hasFrame = true;
        timer.hasTime = false;
        return timer.frame;
    }
    if (timer.hasTime && seconds != timer.last) {
        const double step = std::fabs(seconds - timer.last);
        if (timer.smallestStep == 0.0 || step < timer.smallestStep) timer.smallestStep = step;
    }
    timer.hasTime = true;
    timer.last = seconds;
    timer.hasFrame = true;
    timer.frame = std::llround(seconds * observedRate(timer, rate));
    return timer.frame;
}

}  // namespace zask::frei0r
