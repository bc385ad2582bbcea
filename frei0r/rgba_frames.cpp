#include "frei0r/rgba_frames.h"

#include <cstring>

#include "raster/truncate.h"
#include "tools/host/picture.h"
#include "tools/host/title_matte.h"

namespace zask::frei0r {

std::vector<uint8_t> rgbaToPlanar(const uint8_t* rgba, int width, int height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> planes(3 * n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = rgba + 4 * i;
        YCbCr c = toYCbCr(Rgb{p[0], p[1], p[2]});
        planes[i] = c.y;
        planes[n + i] = c.cb;
        planes[2 * n + i] = c.cr;
    }
    return planes;
}

void planarToRgba(const std::vector<uint8_t>& planes, const uint8_t* alphaSource, uint8_t* rgba, int width,
                  int height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) {
        Rgb c = toRgb(YCbCr{planes[i], planes[n + i], planes[2 * n + i]});
        uint8_t* p = rgba + 4 * i;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = alphaSource[4 * i + 3];
    }
}

namespace {

uint8_t clampToByte(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value)); }

// What the plug-ins make of a pixel no letter reaches: they take the field's
// Y/Cb/Cr into their colour buffer and back, in single precision, truncating
// (the field conversion of the plug-ins, operation for operation). The test
// host checks the result against the plug-ins, bit for bit.
void pluginRoundTrip(uint8_t& y, uint8_t& cb, uint8_t& cr) {
    const float fcr = static_cast<float>(cr - 128), fcb = static_cast<float>(cb - 128), fy = static_cast<float>(y);
    const float r = static_cast<float>(clampToByte(truncateToInt((fcr * 1.402f) + fy)));
    const float g = static_cast<float>(clampToByte(truncateToInt((fy - fcb * 0.344136f) - fcr * 0.714136f)));
    const float b = static_cast<float>(clampToByte(truncateToInt((fcb * 1.772f) + fy)));
    y = static_cast<uint8_t>(truncateToInt((r * 0.299f + g * 0.587f) + b * 0.114f));
    cr = static_cast<uint8_t>(truncateToInt(((r * 0.5f - g * 0.418688f) - b * 0.081312f) + 128.0f));
    cb = static_cast<uint8_t>(truncateToInt((b * 0.5f - (r * 0.168736f + g * 0.331264f)) + 128.0f));
}

}  // namespace

void renderedToRgba(const std::vector<uint8_t>& rendered, const std::vector<uint8_t>& handedIn, const uint8_t* input,
                    uint8_t* rgba, int width, int height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = rgba + 4 * i;
        const uint8_t* q = input + 4 * i;
        uint8_t y = handedIn[i], cb = handedIn[n + i], cr = handedIn[2 * n + i];
        pluginRoundTrip(y, cb, cr);
        if (rendered[i] == y && rendered[n + i] == cb && rendered[2 * n + i] == cr) {
            if (p != q) std::memcpy(p, q, 4);
            continue;
        }
        Rgb c = toRgb(YCbCr{rendered[i], rendered[n + i], rendered[2 * n + i]});
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = q[3];
    }
}

bool hasTransparency(const uint8_t* rgba, int width, int height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i)
        if (rgba[4 * i + 3] != 255) return true;
    return false;
}

std::vector<uint8_t> withClearPixelsAs(const std::vector<uint8_t>& planes, const uint8_t* rgba, int width, int height,
                                       uint8_t y, uint8_t cb, uint8_t cr) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> out = planes;
    for (size_t i = 0; i < n; ++i)
        if (rgba[4 * i + 3] != 255) {
            out[i] = y;
            out[n + i] = cb;
            out[2 * n + i] = cr;
        }
    return out;
}

void planarToRgbaWithMatte(const std::vector<uint8_t>& overBlack, const std::vector<uint8_t>& overWhite,
                           const std::vector<uint8_t>& handedIn, const uint8_t* input, uint8_t* rgba, int width,
                           int height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* in = input + 4 * i;
        uint8_t* p = rgba + 4 * i;
        const YCbCr black{overBlack[i], overBlack[n + i], overBlack[2 * n + i]};
        if (in[3] == 255) {
            uint8_t y = handedIn[i], cb = handedIn[n + i], cr = handedIn[2 * n + i];
            pluginRoundTrip(y, cb, cr);
            if (black.y == y && black.cb == cb && black.cr == cr) {
                if (p != in) std::memcpy(p, in, 4);
                continue;
            }
            const Rgb c = toRgb(black);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
            continue;
        }
        const Rgba matte = mattePixel(black, {overWhite[i], overWhite[n + i], overWhite[2 * n + i]});
        const Rgba out =
            matte.a == 0 ? Rgba{in[0], in[1], in[2], in[3]} : compositeOver(matte, {in[0], in[1], in[2], in[3]});
        p[0] = out.r;
        p[1] = out.g;
        p[2] = out.b;
        p[3] = out.a;
    }
}

}  // namespace zask::frei0r
