/*
 * Moves pixels between the host's four-byte {alpha, Cr, Cb, Y} layout and the renderer's {blue,
 * green, red, 0} layout, and between one interlaced field and a frame of twice its lines.
 * fetchFieldInput converts each field line into two adjacent rows of the shared colour buffer and
 * allocates a background whose rows fillBackgroundRows converts lazily, tracked in
 * renderCaches.backgroundRowFilled. deliverField converts only the even or odd frame rows back and
 * frees the background, so it must follow a successful fetchFieldInput on the same FieldInput. Row
 * conversion picks the AVX2 or base build on each call.
 */
#include "field/field_conversion.h"

#include <algorithm>
#include <cstring>

#include "operator/log_failure.h"
#include "operator/render_caches.h"
#include "raster/instruction_set.h"
#include "raster/render_context.h"
#include "raster/truncate.h"
#include "variants/variant.h"

namespace {

// Saturates rather than wraps: -12 gives 0 and 278 gives 255, so an out-of-range colour keeps its
// nearest byte.
uint8_t clampToByte(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value)); }

}  // namespace

// Byte 0 of the host pixel is ignored. Neutral chroma (Cr = Cb = 128) gives r = g = b = Y; with Cr
// = 255 and Y = 100, r = 127 * 1.402 + 100 = 278.05, which truncates to 278 and clamps to 255.
void hostPixelToColour(const uint8_t* hostPixel, uint8_t* blue, uint8_t* green, uint8_t* red) {
    const float cr = static_cast<float>(hostPixel[1] - 128);
    const float cb = static_cast<float>(hostPixel[2] - 128);
    const float y = static_cast<float>(hostPixel[3]);
    const float r = (cr * 1.402f) + y;
    const float g = (y - cb * 0.344136f) - cr * 0.714136f;
    const float b = (cb * 1.772f) + y;
    *red = clampToByte(truncateToInt(r));
    *green = clampToByte(truncateToInt(g));
    *blue = clampToByte(truncateToInt(b));
}

// For inputs in 0 .. 255 every result stays within 0 .. 255 (pure red gives Cr = 127.5 + 128 =
// 255.5, truncated to 255), so the byte casts need no clamp; byte 0 is written as 0.
void colourToHostPixel(const uint8_t* colour, uint8_t* hostPixel) {
    const float b = colour[0], g = colour[1], r = colour[2];
    const float y = (r * 0.299f + g * 0.587f) + b * 0.114f;
    const float cr = ((r * 0.5f - g * 0.418688f) - b * 0.081312f) + 128.0f;
    const float cb = (b * 0.5f - (r * 0.168736f + g * 0.331264f)) + 128.0f;
    hostPixel[0] = 0;
    hostPixel[1] = static_cast<uint8_t>(truncateToInt(cr));
    hostPixel[2] = static_cast<uint8_t>(truncateToInt(cb));
    hostPixel[3] = static_cast<uint8_t>(truncateToInt(y));
}

// Whole rows, eight pixels at a time: the same single-precision operations in
// the same order as the per-pixel functions above (separate multiplies and
// adds, truncating conversion), so every byte comes out the same. The bodies
// are built twice, for the base instruction set and for AVX2.
typedef float Float8 __attribute__((vector_size(32)));
typedef int32_t Int8 __attribute__((vector_size(32)));

namespace {

// Each 32-bit lane holds one pixel with its first byte lowest, so Cr is bits 8 .. 15, Cb 16 .. 23
// and Y 24 .. 31; the mask after each shift drops the sign bits an arithmetic shift copies in from
// Y.
inline __attribute__((always_inline)) void hostRowToColour(const uint8_t* host, uint8_t* colour, int32_t count) {
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        Int8 p;
        std::memcpy(&p, host + x * 4, sizeof p);
        const Float8 cr = __builtin_convertvector(((p >> 8) & 0xFF) - 128, Float8);
        const Float8 cb = __builtin_convertvector(((p >> 16) & 0xFF) - 128, Float8);
        const Float8 y = __builtin_convertvector((p >> 24) & 0xFF, Float8);
        const Float8 r = (cr * 1.402f) + y;
        const Float8 g = (y - cb * 0.344136f) - cr * 0.714136f;
        const Float8 b = (cb * 1.772f) + y;
        Int8 bi = __builtin_convertvector(b, Int8), gi = __builtin_convertvector(g, Int8),
             ri = __builtin_convertvector(r, Int8);
        // Clamped before packing so a channel cannot spill into its neighbour's byte.
        bi = bi < 0 ? 0 : (bi > 255 ? 255 : bi);
        gi = gi < 0 ? 0 : (gi > 255 ? 255 : gi);
        ri = ri < 0 ? 0 : (ri > 255 ? 255 : ri);
        // Bits 24 .. 31 stay 0, the fourth colour byte the scalar tail also writes as 0.
        const Int8 pixel = bi | gi << 8 | ri << 16;
        std::memcpy(colour + x * 4, &pixel, sizeof pixel);
    }
    // With count 13 the vector loop takes pixels 0 .. 7 and this loop 8 .. 12; a count below 8
    // skips the vector loop entirely.
    for (; x < count; ++x) {
        uint8_t* pixel = colour + x * 4;
        hostPixelToColour(host + x * 4, &pixel[0], &pixel[1], &pixel[2]);
        pixel[3] = 0;
    }
}

inline __attribute__((always_inline)) void colourRowToHost(const uint8_t* colour, uint8_t* host, int32_t count) {
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        Int8 p;
        std::memcpy(&p, colour + x * 4, sizeof p);
        const Float8 b = __builtin_convertvector(p & 0xFF, Float8);
        const Float8 g = __builtin_convertvector((p >> 8) & 0xFF, Float8);
        const Float8 r = __builtin_convertvector((p >> 16) & 0xFF, Float8);
        const Float8 y = (r * 0.299f + g * 0.587f) + b * 0.114f;
        const Float8 cr = ((r * 0.5f - g * 0.418688f) - b * 0.081312f) + 128.0f;
        const Float8 cb = (b * 0.5f - (r * 0.168736f + g * 0.331264f)) + 128.0f;
        // The results lie in 0 .. 255; keep their low bytes as the scalar path does.
        const Int8 pixel = (__builtin_convertvector(cr, Int8) & 0xFF) << 8 |
                           (__builtin_convertvector(cb, Int8) & 0xFF) << 16 |
                           (__builtin_convertvector(y, Int8) & 0xFF) << 24;
        std::memcpy(host + x * 4, &pixel, sizeof pixel);
    }
    for (; x < count; ++x) colourToHostPixel(colour + x * 4, host + x * 4);
}

}  // namespace

void convertHostRowToColourBase(const uint8_t* host, uint8_t* colour, int32_t count) {
    hostRowToColour(host, colour, count);
}

void convertColourRowToHostBase(const uint8_t* colour, uint8_t* host, int32_t count) {
    colourRowToHost(colour, host, count);
}

ZASK_AVX2 void convertHostRowToColourAvx2(const uint8_t* host, uint8_t* colour, int32_t count) {
    hostRowToColour(host, colour, count);
}

ZASK_AVX2 void convertColourRowToHostAvx2(const uint8_t* colour, uint8_t* host, int32_t count) {
    colourRowToHost(colour, host, count);
}

void convertHostRowToColour(const uint8_t* host, uint8_t* colour, int32_t count) {
    if (useAvx2())
        convertHostRowToColourAvx2(host, colour, count);
    else
        convertHostRowToColourBase(host, colour, count);
}

void convertColourRowToHost(const uint8_t* colour, uint8_t* host, int32_t count) {
    if (useAvx2())
        convertColourRowToHostAvx2(colour, host, count);
    else
        convertColourRowToHostBase(colour, host, count);
}

int32_t fetchFieldInput(uint32_t position, FieldInput& input) {
    // Reset first, so background stays null on every failure path below.
    input = FieldInput{};
    HostImage* field = opGetField(0, position);
    if (field == nullptr) {
        logFailure(310);
        return -1;
    }
    const int32_t width = field->width;
    const int32_t lines = field->height;
    input.field = field;
    input.width = width;
    input.frameHeight = 2 * lines;
    // A frame the buffers cannot hold fails like a background that cannot be had.
    if (width < 0 || lines < 0 || int64_t{width} * 2 * lines > maxFramePixels) {
        logFailure(316);
        return -1;
    }
    HostImage* background = opAllocImage(width, 2 * lines, 1, 0);
    if (background == nullptr) {
        logFailure(316);
        return -1;
    }
    input.background = background;
    renderContext.backgroundPixels = background->pixels;

    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int32_t k = 0; k < lines; ++k) {
        const uint8_t* source = field->pixels + k * rowBytes;
        uint8_t* frameLine = renderContext.colourBuffer + 2 * k * rowBytes;
        convertHostRowToColour(source, frameLine, width);
        std::memcpy(frameLine + rowBytes, frameLine, rowBytes);
    }
    // Marks every background row unconverted; fillBackgroundRows fills them on demand.
    std::memset(renderCaches.backgroundRowFilled, 0, static_cast<size_t>(2 * lines));
    return 0;
}

void fillBackgroundRows(const FieldInput& input, int32_t firstRow, int32_t lastRow) {
    // A row no letter has reached is still the frame as fetched: both lines
    // of field line k are that line converted. Most rows of a title frame
    // never see a letter, so each row is converted when one first does.
    const size_t rowBytes = static_cast<size_t>(input.width) * 4;
    for (int32_t row = std::max(firstRow, 0); row <= lastRow && row < input.frameHeight; ++row) {
        if (renderCaches.backgroundRowFilled[row] != 0) continue;
        convertHostRowToColour(input.field->pixels + (row / 2) * rowBytes, input.background->pixels + row * rowBytes,
                               input.width);
        renderCaches.backgroundRowFilled[row] = 1;
    }
}

int32_t deliverField(FieldInput& input, bool secondField) {
    HostImage* field = input.field;
    const size_t rowBytes = static_cast<size_t>(input.width) * 4;
    // The first field owns the even frame rows, the second the odd ones.
    const int32_t firstLine = secondField ? 1 : 0;
    for (int32_t k = 0; k < field->height; ++k) {
        const uint8_t* frameLine = renderContext.colourBuffer + (firstLine + 2 * k) * rowBytes;
        convertColourRowToHost(frameLine, field->pixels + k * rowBytes, input.width);
    }
    // The background must not be used after delivery; the pointer in renderContext is cleared with
    // it.
    opFreeImage(input.background);
    input.background = nullptr;
    renderContext.backgroundPixels = nullptr;
    return opPutField(field);
}
