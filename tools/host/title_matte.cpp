#include "tools/host/title_matte.h"

#include <algorithm>

namespace zask {

namespace {

uint8_t roundByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v + 0.5);
}

}  // namespace

std::vector<uint8_t> flatPlanes(int width, int height, YCbCr colour) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> planes(3 * n);
    std::fill(planes.begin(), planes.begin() + n, colour.y);
    std::fill(planes.begin() + n, planes.begin() + 2 * n, colour.cb);
    std::fill(planes.begin() + 2 * n, planes.end(), colour.cr);
    return planes;
}

Rgba mattePixel(YCbCr overBlack, YCbCr overWhite) {
    // Both renders in RGB, before clipping.
    auto rgb = [](YCbCr c, double out[3]) {
        const double y = c.y, cb = c.cb - 128.0, cr = c.cr - 128.0;
        out[0] = y + 1.402 * cr;
        out[1] = y - 0.344136 * cb - 0.714136 * cr;
        out[2] = y + 1.772 * cb;
    };
    double black[3], white[3];
    rgb(overBlack, black);
    rgb(overWhite, white);
    // What shows through is the difference between the renders. The plug-ins
    // blend R, G and B with one alpha, so the three differences agree up to
    // rounding, unless light added to the pixel clips some channels at white:
    // those show too little background, the others the true amount. The
    // middle of the largest and the smallest difference halves the error of
    // either kind.
    double low = white[0] - black[0], high = low;
    for (int k = 1; k < 3; ++k) {
        low = std::min(low, white[k] - black[k]);
        high = std::max(high, white[k] - black[k]);
    }
    const double through = (low + high) / 2.0;
    const int alpha = 255 - roundByte(through);
    if (alpha == 0) return {};
    // The colour times alpha is the render over black (RGB 0), taken before
    // clipping: the division by alpha brings it back into range.
    const double scale = 255.0 / alpha;
    return {roundByte(black[0] * scale), roundByte(black[1] * scale), roundByte(black[2] * scale),
            static_cast<uint8_t>(alpha)};
}

std::vector<uint8_t> matteToRgba(const std::vector<uint8_t>& overBlack, const std::vector<uint8_t>& overWhite,
                                 int width, int height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> rgba(4 * n);
    for (size_t i = 0; i < n; ++i) {
        const Rgba p = mattePixel({overBlack[i], overBlack[n + i], overBlack[2 * n + i]},
                                  {overWhite[i], overWhite[n + i], overWhite[2 * n + i]});
        rgba[4 * i] = p.r;
        rgba[4 * i + 1] = p.g;
        rgba[4 * i + 2] = p.b;
        rgba[4 * i + 3] = p.a;
    }
    return rgba;
}

Rgba compositeOver(Rgba top, Rgba below) {
    if (top.a == 255 || below.a == 0) return top;
    if (top.a == 0) return below;
    const double a = top.a / 255.0, rest = (1.0 - a) * (below.a / 255.0);
    const double out = a + rest;
    auto mix = [&](uint8_t t, uint8_t b) { return roundByte((t * a + b * rest) / out); };
    return {mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b), roundByte(out * 255.0)};
}

}  // namespace zask
