// Single precision unless a step says double, one operation at a time.
#include "field/timeline.h"

#include <cmath>
#include <cstring>

#include "animation/motion_envelope.h"
#include "operator/effect_settings.h"
#include "raster/render_context.h"
#include "raster/truncate.h"

MotionChannel letterTimingChannel;

void rewriteLetterTimingChannel() {
    std::memset(&letterTimingChannel, 0, sizeof letterTimingChannel);
    letterTimingChannel.keyCount = 2;
    letterTimingChannel.keys[0].time = 0.0f;
    letterTimingChannel.keys[0].value = 0.0f;
    letterTimingChannel.keys[0].shape = KeyShape::linear;
    letterTimingChannel.keys[1].time = 100.0f;
    letterTimingChannel.keys[1].value = 1.0f;
    letterTimingChannel.keys[1].shape = KeyShape::linear;
}

Timeline computeTimeline(const ActionRequest* request, uint32_t pageCount) {
    Timeline t{};
    t.pageLength = request->clipLength / pageCount;
    t.page = request->position / t.pageLength;
    t.phasePosition = request->position - t.page * t.pageLength;

    // Durations wrap like the host's 32-bit words rather than overflow.
    t.inLength = static_cast<int32_t>(2u * static_cast<uint32_t>(effectSettings.inDuration));
    t.outLength = static_cast<int32_t>(2u * static_cast<uint32_t>(effectSettings.outDuration));
    const int32_t hold =
        static_cast<int32_t>(t.pageLength - static_cast<uint32_t>(t.outLength) - static_cast<uint32_t>(t.inLength));
    if (hold < 0) {
        t.inLength = static_cast<int32_t>(t.pageLength / 2);
        t.outLength = static_cast<int32_t>(t.pageLength / 2);
    }

    const int32_t position = static_cast<int32_t>(t.phasePosition);
    if (position < t.inLength) {
        t.phase = Phase::in;
        t.phaseFraction = static_cast<float>(t.phasePosition) / static_cast<float>(t.inLength);
    } else if (position < static_cast<int32_t>(t.pageLength - static_cast<uint32_t>(t.outLength))) {
        t.phase = Phase::hold;
        t.phaseFraction = 1.0f;
    } else {
        t.phase = Phase::out;
        t.phaseFraction = static_cast<float>(t.pageLength - t.phasePosition) / static_cast<float>(t.outLength);
    }
    return t;
}

bool letterProgress(int32_t letterNumber, uint32_t count, const Timeline& timeline, float* progress) {
    const float n = static_cast<float>(count);
    float p;
    switch (timeline.phase) {
    case Phase::in:
        p = timeline.phaseFraction * 1.5f - (static_cast<float>(letterNumber) * 0.5f) / n;
        break;
    case Phase::hold:
        p = 1.0f;
        break;
    default: {
        const uint32_t remaining = count - static_cast<uint32_t>(letterNumber);
        p = timeline.phaseFraction * 1.5f - (static_cast<float>(remaining) * 0.5f) / n;
        break;
    }
    }
    if (p > 1.0f) p = 1.0f;
    if (!(p >= 0.0f)) return false;
    *progress = p;
    return true;
}

void letterOpacity(float progress) {
    const int32_t letterTime = truncateToInt(progress * 500.0f);
    const double v = evaluateChannel(&letterTimingChannel, static_cast<float>(letterTime));
    renderContext.opacity = static_cast<float>(v);
    renderContext.fadeLevel = static_cast<double>(renderContext.opacity) * 0.1;
}

float letterSceneTime(float progress) { return ((progress * 10000.0f) / 10000.0f) * 16.666666f; }
