#include "operator/render_caches.h"

#include <cstdlib>
#include <cstring>

#include "raster/render_context.h"

RenderCaches renderCaches = {{0, maxFramePixels}, emptyFillRegion, {}, nullptr, false};

void resetRenderCaches() {
    renderCaches.coverageDirty = ByteRange{0, maxFramePixels};
    renderCaches.fillRegion = emptyFillRegion;
    std::memset(renderCaches.backgroundRowFilled, 0, sizeof renderCaches.backgroundRowFilled);
    std::free(renderCaches.supersampledScene);
    renderCaches.supersampledScene = nullptr;
    renderCaches.previewReady = false;
}
