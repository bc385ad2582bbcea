#include "raster/scanline_fill.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "operator/render_caches.h"
#include "raster/instruction_set.h"
#include "raster/render_context.h"
#include "raster/triangle_setup.h"
#include "raster/truncate.h"

namespace {

constexpr double texelOffset = 0.9999967;
constexpr double inverseFocalFactor = 1.399999976158142;  // 1.4f
constexpr uint8_t edgeMark = 0xFF;

int32_t clampIndex(int32_t value, int32_t last) {
    if (value < 0) return 0;
    if (value > last) return last;
    return value;
}

// Negative coordinates mirror at 0, large ones clamp to the last texel; one
// that is not a number reads from 0.
double bringIntoTexture(double coordinate, uint16_t size) {
    double c = std::isnan(coordinate) ? 0.0 : std::fabs(coordinate);
    const double last = static_cast<double>(size) - 1.0;
    if (c > last) c = last;
    return c;
}

void addFlatLight(uint8_t* pixel, const int32_t* flatAdd) {
    for (int k = 0; k < 3; ++k) {
        const int32_t sum = pixel[k] + flatAdd[k];
        pixel[k] = sum > 255 ? 255 : static_cast<uint8_t>(sum);
    }
}

// What the per-pixel steps read, copied out of the records once per call: the
// pixel stores go through byte pointers, which may alias the records, so
// reading the records inside the span loop would reload every field at every
// pixel. The values and their types are those of the records.
struct PixelInputs {
    const uint8_t* texturePixels;
    uint16_t textureWidth, textureHeight;
    float opacity;
    double lightVector[3];
    double letterScaleX, letterScaleY, letterScaleZ;
    int32_t mirrorX, mirrorY;
    double faceNormal[3];
    double lightFade, lightGain;
    double lightLevels[3];
    double projShiftX, projShiftY;
    float screenCentreX, screenCentreY;
    int32_t windowOriginX, windowOriginY;
    float projScaleX, projScaleY;
};

PixelInputs readPixelInputs() {
    const RenderContext& rc = renderContext;
    const TriangleSetup& ts = triangleSetup;
    PixelInputs in;
    in.texturePixels = ts.texturePixels;
    in.textureWidth = ts.textureWidth;
    in.textureHeight = ts.textureHeight;
    in.opacity = rc.opacity;
    for (int k = 0; k < 3; ++k) {
        in.lightVector[k] = rc.lightVector[k];
        in.faceNormal[k] = ts.faceNormal[k];
        in.lightLevels[k] = rc.lightLevels[k];
    }
    in.letterScaleX = rc.letterScaleX;
    in.letterScaleY = rc.letterScaleY;
    in.letterScaleZ = rc.letterScaleZ;
    in.mirrorX = rc.mirrorX;
    in.mirrorY = rc.mirrorY;
    in.lightFade = ts.lightFade;
    in.lightGain = rc.lightGain;
    in.projShiftX = rc.projShiftX;
    in.projShiftY = rc.projShiftY;
    in.screenCentreX = rc.screenCentreX;
    in.screenCentreY = rc.screenCentreY;
    in.windowOriginX = rc.windowOriginX;
    in.windowOriginY = rc.windowOriginY;
    in.projScaleX = rc.projScaleX;
    in.projScaleY = rc.projScaleY;
    return in;
}

// The per-pixel steps, inlined into the span loop. Vectors of four lanes
// carry the four bytes of a texel, or four pixels' light: each lane gets the
// operations of the one-value steps in their order, and lane-wise division,
// square root and truncating conversion round exactly as the scalar ones do.
// The span loop is built for the base instruction set and for AVX2.
// The helpers that take or return these vectors are always inlined, so no
// call passes one between code built for different instruction sets.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Double4 __attribute__((vector_size(32)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef int64_t Lanes4 __attribute__((vector_size(32)));
typedef uint8_t Byte4 __attribute__((vector_size(4)));

inline __attribute__((always_inline)) Int4 texelBytes(const uint8_t* texel) {
    Byte4 bytes;
    std::memcpy(&bytes, texel, sizeof bytes);
    return __builtin_convertvector(bytes, Int4);
}

inline __attribute__((always_inline)) void blendSample(const PixelInputs& in, uint8_t* pixel, Int4 sample) {
    const int32_t alpha = truncateToInt(static_cast<float>(sample[3]) * in.opacity);
    // The two ends need no arithmetic: alpha 0 keeps the pixel (255 p / 255),
    // alpha 255 gives the sample (255 s / 255).
    if (alpha == 0) return;
    if (alpha == 255) {
        for (int k = 0; k < 3; ++k) pixel[k] = static_cast<uint8_t>(sample[k]);
        return;
    }
    for (int k = 0; k < 3; ++k) pixel[k] = static_cast<uint8_t>((sample[k] * alpha + pixel[k] * (255 - alpha)) / 255);
}

inline __attribute__((always_inline)) void blendBilinearSample(const PixelInputs& in, uint8_t* pixel, double u,
                                                               double v) {
    const double su = u - texelOffset;
    const double sv = v - texelOffset;
    const int32_t x0 = truncateToInt(su);
    const int32_t y0 = truncateToInt(sv);
    const double fx = std::fabs(su - x0);
    const double fy = std::fabs(sv - y0);

    const int32_t lastColumn = in.textureWidth - 1, lastRow = in.textureHeight - 1;
    const int32_t c0 = clampIndex(x0, lastColumn), c1 = clampIndex(x0 + 1, lastColumn);
    const int32_t r0 = clampIndex(y0, lastRow), r1 = clampIndex(y0 + 1, lastRow);
    const uint8_t* row0 = in.texturePixels + static_cast<size_t>(r0) * in.textureWidth * 4;
    const uint8_t* row1 = in.texturePixels + static_cast<size_t>(r1) * in.textureWidth * 4;
    const uint8_t* p00 = row0 + c0 * 4;
    const uint8_t* p10 = row0 + c1 * 4;
    const uint8_t* p01 = row1 + c0 * 4;
    const uint8_t* p11 = row1 + c1 * 4;
    Int4 sample;
    if (std::memcmp(p00, p10, 4) == 0 && std::memcmp(p00, p01, 4) == 0 && std::memcmp(p00, p11, 4) == 0) {
        // Four equal texels: every difference is 0, and 0 · fx + T00 is T00
        // (fx and fy are finite), so the sample is the texel itself.
        sample = texelBytes(p00);
    } else {
        const Int4 t00 = texelBytes(p00), t10 = texelBytes(p10), t01 = texelBytes(p01), t11 = texelBytes(p11);
        // Per byte: top = (T10 - T00) fx + T00, bottom likewise, then the same between them.
        const Double4 top = __builtin_convertvector(t10 - t00, Double4) * fx + __builtin_convertvector(t00, Double4);
        const Double4 bottom = __builtin_convertvector(t11 - t01, Double4) * fx + __builtin_convertvector(t01, Double4);
        // The blend of two bytes lies in 0 .. 255, inside the conversion's range.
        sample = __builtin_convertvector((bottom - top) * fy + top, Int4) & 0xFF;
    }
    blendSample(in, pixel, sample);
}

inline __attribute__((always_inline)) Double4 splat(double value) { return Double4{value, value, value, value}; }

inline __attribute__((always_inline)) Double4 squareRoot(Double4 value) {
    // Two SSE2 halves: the instruction exists in every x86-64 build.
    __m128d low = {value[0], value[1]}, high = {value[2], value[3]};
    low = _mm_sqrt_pd(low);
    high = _mm_sqrt_pd(high);
    return Double4{low[0], low[1], high[0], high[1]};
}

// The point light's intensity at the camera-space points (x, y, z) of four pixels.
inline __attribute__((always_inline)) Double4 pixelLightIntensity(const PixelInputs& in, Double4 x, Double4 y,
                                                                  Double4 z) {
    Double4 l0 = splat(in.lightVector[0]) - x / splat(in.letterScaleX);
    Double4 l1 = splat(in.lightVector[1]) - y / splat(in.letterScaleY);
    Double4 l2 = splat(in.lightVector[2]) - z;
    if (in.mirrorX != 0) l0 = -l0;
    if (in.mirrorY != 0) l1 = -l1;
    // Normalised; a vector of length 0 becomes (1, 1, 1).
    const Double4 length = squareRoot(l0 * l0 + l1 * l1 + l2 * l2);
    const Lanes4 zeroLength = length == splat(0.0);
    l0 = zeroLength ? splat(1.0) : l0 / length;
    l1 = zeroLength ? splat(1.0) : l1 / length;
    l2 = zeroLength ? splat(1.0) : l2 / length;
    Double4 d = (l0 * splat(in.faceNormal[0]) + l1 * splat(in.faceNormal[1]) + l2 * splat(in.faceNormal[2])) *
                splat(in.lightFade);
    d = d < splat(0.0) ? -d : d;
    return splat(in.lightGain) * d * d * d;
}

// Per colour byte of up to four different pixels (one lane a pixel, the
// lanes beyond `count` repeat the last and are not written): the pixel plus
// the truncated light, held to 0 .. 255. A truncated light beyond +-256 gives
// the same held sum as +-256 (the pixel lies in 0 .. 255), so the lanes hold
// it there and the sum stays in range; the conversion is the instruction's,
// INT_MIN for NaN as in truncateToInt. The pixels are read and written as
// whole four-byte words, the fourth byte written back as it was.
inline __attribute__((always_inline)) void addLights(const PixelInputs& in, uint8_t* const* pixels, int count,
                                                     Double4 intensity) {
    int32_t word[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&word[k], pixels[std::min(k, count - 1)], 4);
    const Int4 words = {word[0], word[1], word[2], word[3]};
    Int4 result = words & static_cast<int32_t>(0xFF000000u);
    for (int c = 0; c < 3; ++c) {
        const Double4 light = splat(in.lightLevels[c]) * intensity;
        const __m128i low = _mm_cvttpd_epi32(__m128d{light[0], light[1]});
        const __m128i high = _mm_cvttpd_epi32(__m128d{light[2], light[3]});
        Int4 add = reinterpret_cast<Int4>(_mm_unpacklo_epi64(low, high));
        add = add < -256 ? Int4{-256, -256, -256, -256} : add;
        add = add > 256 ? Int4{256, 256, 256, 256} : add;
        Int4 sum = ((words >> (8 * c)) & 0xFF) + add;
        sum = sum < 0 ? Int4{0, 0, 0, 0} : sum;
        sum = sum > 255 ? Int4{255, 255, 255, 255} : sum;
        result |= sum << (8 * c);
    }
    for (int k = 0; k < count; ++k) {
        const int32_t pixelWord = result[k];
        std::memcpy(pixels[k], &pixelWord, 4);
    }
}

void addPixelLight(const PixelInputs& in, uint8_t* pixel, double x, double y, double z) {
    uint8_t* const pixels[1] = {pixel};
    addLights(in, pixels, 1, pixelLightIntensity(in, splat(x), splat(y), splat(z)));
}

// Pixels of one fill whose light is still to be added. The light of a pixel
// depends only on its own colour, and a fill visits each pixel once, so the
// light can wait until four are pending.
struct PendingLight {
    static constexpr int capacity = 64;
    uint8_t* pixel[capacity];
    double column[capacity];
    double rowTerm[capacity];  // the row's part of the light position
    double z[capacity];
    int count = 0;
};

// Adds the light of the pending pixels, four at a time (the last lanes of a
// short group repeat a pixel and are not written).
inline __attribute__((always_inline)) void addPendingLight(const PixelInputs& in, PendingLight& pending) {
    for (int i = 0; i < pending.count; i += 4) {
        const int last = pending.count - 1;
        const int j1 = std::min(i + 1, last), j2 = std::min(i + 2, last), j3 = std::min(i + 3, last);
        const Double4 z = {pending.z[i], pending.z[j1], pending.z[j2], pending.z[j3]};
        const Double4 column = {pending.column[i], pending.column[j1], pending.column[j2], pending.column[j3]};
        const Double4 rowTerm = {pending.rowTerm[i], pending.rowTerm[j1], pending.rowTerm[j2], pending.rowTerm[j3]};
        const Double4 g = (splat(inverseFocalFactor) / z) * splat(in.letterScaleZ);
        const Double4 x = -((column - splat(in.projShiftX) - splat(in.screenCentreX) + splat(in.windowOriginX)) /
                            splat(in.projScaleX)) /
                          g;
        const Double4 y = -rowTerm / g;
        const Double4 intensity = pixelLightIntensity(in, x, y, z);
        addLights(in, pending.pixel + i, std::min(4, pending.count - i), intensity);
    }
    pending.count = 0;
}

}  // namespace

void sampleBilinear(uint8_t* pixel, double u, double v) { blendBilinearSample(readPixelInputs(), pixel, u, v); }

void shadePixel(uint8_t* pixel, double x, double y, double z) { addPixelLight(readPixelInputs(), pixel, x, y, z); }

namespace {

// What a fill does at each pixel, chosen once per call: the texture (none,
// the picture, or one texel throughout), whether transparent texels are cut
// out, whether edges are marked, and the light (none, flat or per pixel).
enum class TextureMode { none, picture, uniform };
enum class LightMode { none, flat, perPixel };

template <TextureMode Texture, bool CutOut, bool Marking, LightMode Light>
inline __attribute__((always_inline)) void fillRowsBody(double startY, int32_t endRow) {
    TriangleSetup& ts = triangleSetup;
    const RenderContext& rc = renderContext;

    if (startY < 0.0) startY = 0.0;
    const int32_t firstRow = truncateToInt(startY);
    const float windowHeight = rc.windowHeight;
    const bool firstBeyond = static_cast<float>(firstRow) >= windowHeight;
    const bool endBeyond = static_cast<float>(endRow) >= windowHeight;
    if (firstBeyond && endBeyond) return;
    if (endBeyond) endRow = truncateToInt(windowHeight);
    const int32_t lastRow = endRow - 1;

    constexpr bool textured = Texture != TextureMode::none;
    const uint8_t* const uniformTexel = Texture == TextureMode::uniform ? ts.uniformTexel : nullptr;
    const Int4 uniformSample = Texture == TextureMode::uniform ? texelBytes(uniformTexel) : Int4{};
    constexpr bool cutOut = CutOut;
    const bool leftMarksAllowed = ts.restrictMarks == 0 || ts.longOnRight != 0;
    const bool rightMarksAllowed = ts.restrictMarks == 0 || ts.longOnRight == 0;
    const int64_t bottomMarks = std::llabs(int64_t{ts.bottomMarkWidth});
    const double leftMarkReach = std::fabs(ts.leftSlope) + 1.5;
    const double rightMarkReach = std::fabs(ts.rightSlope) + 1.5;
    const PixelInputs in = readPixelInputs();
    const int32_t flatAdd[3] = {ts.flatAdd[0], ts.flatAdd[1], ts.flatAdd[2]};
    const double invZDx = ts.invZDx, uDx = ts.uDx, vDx = ts.vDx;
    const float windowWidth = rc.windowWidth, clipLeft = rc.clipLeft;
    constexpr bool marking = Marking;
    constexpr bool flatLighting = Light == LightMode::flat, pixelLighting = Light == LightMode::perPixel;
    const bool keepTransparent = rc.keepTransparent != 0;
    PendingLight pending;

    for (int32_t row = firstRow; row < endRow; ++row) {
        int32_t xr = truncateToInt(ts.rightX);
        int32_t xl = truncateToInt(ts.leftX);
        bool drawRow = true;
        if (static_cast<float>(xr) > windowWidth) xr = truncateToInt(windowWidth);
        if (static_cast<float>(xl) > windowWidth || clipLeft > static_cast<float>(xr))
            drawRow = false;
        else if (clipLeft > static_cast<float>(xl))
            xl = truncateToInt(clipLeft);

        const int32_t n = xr - xl;
        if (drawRow && n >= 1) {
            // The row's part of the light position, the same at every pixel.
            const double rowTerm =
                pixelLighting ? (row - in.projShiftY - in.screenCentreY + in.windowOriginY) / in.projScaleY : 0.0;
            if constexpr (marking) {
                FillRegion& region = renderCaches.fillRegion;
                region.minRow = std::min(region.minRow, row);
                region.maxRow = std::max(region.maxRow, row);
                region.minColumn = std::min(region.minColumn, xl);
                region.maxColumn = std::max(region.maxColumn, xr - 1);
            }
            const double q = 1.0 - (ts.leftX - xl);
            double w = ts.leftInvZ + invZDx * q;
            double U = ts.leftU + uDx * q;
            double V = ts.leftV + vDx * q;
            double u = 0.0, v = 0.0;
            if constexpr (textured) {
                u = U / w;
                v = V / w;
            }
            uint8_t* pixel = rc.colourBuffer + (static_cast<size_t>(row) * rc.bufferStride + xl) * 4;
            uint8_t* coverage = rc.coverageBuffer + static_cast<size_t>(row) * rc.bufferStride + xl;
            for (int32_t i = 0; i < n; ++i, pixel += 4, ++coverage) {
                const int32_t column = xl + i;
                const int32_t remaining = n - i;
                const double nextW = w + invZDx;
                const double nextU = U + uDx;
                const double nextV = V + vDx;
                // A true division, not a multiply by a reciprocal: that rounds differently and moves pixels.
                const double z = 1.0 / (nextW - invZDx);
                const double pixelU = u, pixelV = v;
                // The next pixel samples with this pixel's depth: every title ever rendered has that lag, so it stays.
                u = z * nextU;
                v = z * nextV;
                w = nextW;
                U = nextU;
                V = nextV;

                if constexpr (Texture == TextureMode::uniform) {
                    // Every texel, and so every bilinear sample, is this one.
                    if (cutOut && uniformTexel[3] == 0) continue;
                    blendSample(in, pixel, uniformSample);
                } else if constexpr (Texture == TextureMode::picture) {
                    const double uc = bringIntoTexture(pixelU, in.textureWidth);
                    const double vc = bringIntoTexture(pixelV, in.textureHeight);
                    if (cutOut) {
                        const uint8_t* texel =
                            in.texturePixels + (static_cast<size_t>(static_cast<int32_t>(vc)) * in.textureWidth +
                                                static_cast<size_t>(static_cast<int32_t>(uc))) *
                                                   4;
                        if (texel[3] == 0) continue;
                    }
                    blendBilinearSample(in, pixel, uc, vc);
                } else if (!keepTransparent) {
                    continue;
                }

                if constexpr (marking) {
                    const bool marked = (i == 0 && leftMarksAllowed) || (remaining == 1 && rightMarksAllowed) ||
                                        (leftMarkReach >= i && leftMarksAllowed) ||
                                        (rightMarkReach >= remaining - 1 && rightMarksAllowed) ||
                                        (row == lastRow && (i < bottomMarks || remaining < bottomMarks));
                    *coverage = marked ? edgeMark : 0;
                }

                if constexpr (flatLighting) {
                    addFlatLight(pixel, flatAdd);
                } else if constexpr (pixelLighting) {
                    pending.pixel[pending.count] = pixel;
                    pending.column[pending.count] = column;
                    pending.rowTerm[pending.count] = rowTerm;
                    pending.z[pending.count] = z;
                    if (++pending.count == PendingLight::capacity) addPendingLight(in, pending);
                }
            }
        }

        ts.rightX += ts.rightSlope;
        ts.leftX += ts.leftSlope;
        ts.leftInvZ += ts.leftInvZStep;
        ts.leftU += ts.leftUStep;
        ts.leftV += ts.leftVStep;
    }
    addPendingLight(in, pending);
}

// The modes of the current call, and the build of the body for them.
inline __attribute__((always_inline)) void fillRowsChosen(double startY, int32_t endRow) {
    const TriangleSetup& ts = triangleSetup;
    const RenderContext& rc = renderContext;
    const TextureMode texture = ts.untextured != 0           ? TextureMode::none
                                : ts.uniformTexel != nullptr ? TextureMode::uniform
                                                             : TextureMode::picture;
    const bool cutOut = rc.keepTransparent == 0 || (rc.flatLighting == 0 && rc.pixelLighting == 0);
    const bool marking = rc.coverageOff == 0;
    const LightMode light = rc.flatLighting != 0    ? LightMode::flat
                            : rc.pixelLighting != 0 ? LightMode::perPixel
                                                    : LightMode::none;
    const int mode = ((static_cast<int>(texture) * 2 + cutOut) * 2 + marking) * 3 + static_cast<int>(light);
    switch (mode) {
#define ZASK_FILL_CASE(T, C, M, L)                                                                  \
    case ((T * 2 + C) * 2 + M) * 3 + L:                                                             \
        fillRowsBody<static_cast<TextureMode>(T), C, M, static_cast<LightMode>(L)>(startY, endRow); \
        return;
#define ZASK_FILL_LIGHTS(T, C, M) ZASK_FILL_CASE(T, C, M, 0) ZASK_FILL_CASE(T, C, M, 1) ZASK_FILL_CASE(T, C, M, 2)
#define ZASK_FILL_MARKS(T, C) ZASK_FILL_LIGHTS(T, C, 0) ZASK_FILL_LIGHTS(T, C, 1)
#define ZASK_FILL_CUTS(T) ZASK_FILL_MARKS(T, 0) ZASK_FILL_MARKS(T, 1)
        ZASK_FILL_CUTS(0)
        ZASK_FILL_CUTS(1)
        ZASK_FILL_CUTS(2)
#undef ZASK_FILL_CUTS
#undef ZASK_FILL_MARKS
#undef ZASK_FILL_LIGHTS
#undef ZASK_FILL_CASE
    }
}

}  // namespace

void fillRows(double startY, int32_t endRow) {
    if (useAvx2())
        fillRowsAvx2(startY, endRow);
    else
        fillRowsBase(startY, endRow);
}

void fillRowsBase(double startY, int32_t endRow) { fillRowsChosen(startY, endRow); }

ZASK_AVX2 void fillRowsAvx2(double startY, int32_t endRow) { fillRowsChosen(startY, endRow); }
