#include "field/letter_placement.h"

#include "operator/effect_settings.h"
#include "raster/render_context.h"

const MirrorRow mirrorTable[4] = {
    {-3.6, -2.88, 1, 1, 1, 0, 0},
    {3.6, -2.88, 1, -1, -1, 1, 0},
    {-3.6, 2.88, -1, 1, -1, 0, 1},
    {3.6, 2.88, -1, -1, 1, 1, 1},
};

void placeLetter(const LetterEntry& entry, int mirrorMode, int32_t frameWidth, int32_t frameHeight,
                 const ActionRequest* request) {
    RenderContext& rc = renderContext;
    const MirrorRow& row = mirrorTable[mirrorMode];
    const int32_t imageWidth = entry.image->width, imageHeight = entry.image->height;
    const int32_t hw = frameWidth / 2, hh = frameHeight / 2;
    const int32_t hiw = imageWidth / 2, hih = imageHeight / 2;

    const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(entry.penX) + static_cast<uint32_t>(entry.boxX));
    rc.cameraX = (static_cast<double>(static_cast<float>(left)) * 0.015625 - hw + hiw) / hw * row.kx;
    rc.cameraY =
        ((static_cast<double>(static_cast<float>(entry.boxY)) * 0.015625 + entry.image->top) - hh + hih) / hh * row.ky;
    rc.cameraZ = 0.0;

    // Negated as 32-bit integers, then widened.
    auto signed_ = [](int32_t value, int sign) {
        return static_cast<double>(sign < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value);
    };
    rc.baseRotX = signed_(effectSettings.rotationX, row.signRotX);
    rc.baseRotY = signed_(effectSettings.rotationY, row.signRotY);
    rc.baseRotZ = signed_(effectSettings.rotationZ, row.signRotZ);

    rc.letterScaleX = static_cast<double>(static_cast<float>(imageWidth) / static_cast<float>(frameWidth));
    rc.letterScaleY = static_cast<double>(static_cast<float>(imageHeight) / static_cast<float>(frameHeight));
    rc.letterScaleZ = static_cast<double>(192.0f / static_cast<float>(frameWidth));
    if ((request->flags & requestFlagDraft) != 0)
        rc.letterScaleZ = (request->aspectNum * rc.letterScaleZ) / request->aspectDen;
}
