#include "operator/render_caches.h"

#include <cstdlib>

#include "raster/render_context.h"
#include "raster/scanline_fill.h"

RenderCaches renderCaches = {{0, maxFramePixels}, {}, nullptr, false};

void resetRenderCaches()
{
    std::free(renderCaches.supersampledScene);
    renderCaches = RenderCaches{{0, maxFramePixels}, {}, nullptr, false};
    resetFillRegion();
}
