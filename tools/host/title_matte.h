// The letters as a picture with alpha, from two renders of the same field:
// one over black, one over white. The plug-ins composite the letters into the
// field they are given (blend, additive light, edge averaging), so what they
// put at a pixel shows in how that pixel's output follows its background: the
// difference of the two renders is what shows through (1 - alpha), the render
// over black is the letters' colour times alpha.
//
// Composited back over a background with the usual straight-alpha "over",
// the matte gives the direct render over that background (measured with all
// six plug-ins, every shading mode, white and gold letters, antialiased, over
// flat colours, a gradient and noise):
//   - exactly where no letter is (alpha 0; the plug-ins still pass every
//     pixel through their own colour conversion, which moves a colour by up
//     to 3 levels: the composite over the clip itself differs by that much);
//   - within 5 levels per RGB channel where the letters' light does not clip
//     (rounding: the plug-ins truncate each blend and convert colours, the
//     matte and the conversions here round);
//   - where light added to a partly covered pixel clips at white, an "over"
//     cannot follow (the render is min(255, c + (1 - alpha) B), not a straight
//     line in B): for white letters the difference is at most
//     255 alpha (1 - alpha) + 4 there (68 at alpha one half, rounding over
//     black and white); for coloured letters, whose channels clip unequally,
//     at most 68 as measured.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/host/picture.h"

namespace zask {

// The two backgrounds the matte is measured against.
inline constexpr YCbCr matteBlack{0, 128, 128};
inline constexpr YCbCr matteWhite{255, 128, 128};

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;  // straight (not premultiplied) colour
};

// Planes of width * height pixels, all of one colour.
std::vector<uint8_t> flatPlanes(int width, int height, YCbCr colour);

// One pixel of the matte from that pixel rendered over matteBlack and over
// matteWhite. Alpha 0 gives transparent black.
Rgba mattePixel(YCbCr overBlack, YCbCr overWhite);

// Whole planar frames (Y, Cb, Cr planes) to RGBA, 4 bytes a pixel.
std::vector<uint8_t> matteToRgba(const std::vector<uint8_t>& overBlack, const std::vector<uint8_t>& overWhite,
                                 int width, int height);

// Straight-alpha "over", rounded: top over below. An opaque below stays opaque.
Rgba compositeOver(Rgba top, Rgba below);

}  // namespace zask
