// The matte from a render over black and one over white, against a model of
// what the plug-ins do to a pixel: in R, G and B, a truncating blend of the
// letter's colour with alpha a, then grey light added and clipped at 255. The
// real plug-ins are measured the same way in tests/integration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tools/host/picture.h"
#include "tools/host/title_matte.h"

namespace {

using zask::Rgb;
using zask::Rgba;
using zask::YCbCr;

struct LetterPixel {
    Rgb colour;  // the sample the plug-in blends
    int alpha;   // 0 (no letter) .. 255
    int light;   // added to R, G and B afterwards, clipped
    const char* name;
};

YCbCr renderOver(const LetterPixel& p, YCbCr background) {
    // Pixels no letter reaches the plug-ins hand back untouched.
    if (p.alpha == 0 && p.light == 0) return background;
    const Rgb below = zask::toRgb(background);
    auto channel = [&](int s, int b) {
        return static_cast<uint8_t>(std::min(255, (s * p.alpha + b * (255 - p.alpha)) / 255 + p.light));
    };
    return zask::toYCbCr({channel(p.colour.r, below.r), channel(p.colour.g, below.g), channel(p.colour.b, below.b)});
}

Rgba opaque(Rgb c) { return {c.r, c.g, c.b, 255}; }

int largestDifference(Rgba a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

const LetterPixel letterPixels[] = {
    {{200, 90, 160}, 0, 0, "no_letter"},
    {{200, 90, 160}, 255, 0, "opaque"},
    {{200, 90, 160}, 255, 40, "opaque_lit"},
    {{255, 190, 40}, 128, 0, "half_gold"},
    {{230, 30, 30}, 17, 0, "faint_red"},
    {{255, 255, 255}, 240, 0, "nearly_opaque_white"},
    {{150, 150, 150}, 96, 30, "lit_below_white"},
    {{255, 255, 255}, 128, 90, "lit_to_white"},
    {{230, 230, 230}, 200, 120, "lit_edge_to_white"},
    {{0, 0, 0}, 0, 160, "light_on_a_clear_texel"},
};

class TitleMatte : public testing::TestWithParam<LetterPixel> {};

// Over every background of a grid the composite is the direct render: exactly
// where no letter is, within 3 where the light stays below white, within
// 255 alpha (1 - alpha) + 3 where it does not.
TEST_P(TitleMatte, OverAnyBackgroundIsTheDirectRenderWithinTheBound) {
    const LetterPixel& p = GetParam();
    const Rgba matte = zask::mattePixel(renderOver(p, zask::matteBlack), renderOver(p, zask::matteWhite));
    const bool noLetter = p.alpha == 0 && p.light == 0;
    if (noLetter || p.alpha == 255 || p.light == 0) {
        EXPECT_EQ(matte.a, p.alpha);
    }
    const double a = matte.a / 255.0;
    int worst = 0;
    // Backgrounds are real colours: an RGB grid.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51) {
                const YCbCr background =
                    zask::toYCbCr({static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
                const Rgba composite = zask::compositeOver(matte, opaque(zask::toRgb(background)));
                ASSERT_EQ(composite.a, 255);
                const int difference = largestDifference(composite, zask::toRgb(renderOver(p, background)));
                worst = std::max(worst, difference);
                if (noLetter) {
                    ASSERT_EQ(difference, 0) << "background " << r << " " << g << " " << b;
                }
            }
    const bool saturates = p.light > 0 && p.colour.g * p.alpha / 255 + 255 - p.alpha + p.light > 255 && p.alpha != 255;
    const double bound = saturates ? 255.0 * a * (1.0 - a) + 3.0 : 3.0;
    EXPECT_LE(worst, bound) << "alpha " << int{matte.a};
    // Over the two backgrounds it was measured against it holds to rounding.
    for (YCbCr background : {zask::matteBlack, zask::matteWhite}) {
        EXPECT_LE(largestDifference(zask::compositeOver(matte, opaque(zask::toRgb(background))),
                                    zask::toRgb(renderOver(p, background))),
                  3);
    }
}

INSTANTIATE_TEST_SUITE_P(Pixels, TitleMatte, testing::ValuesIn(letterPixels),
                         [](const testing::TestParamInfo<LetterPixel>& info) { return info.param.name; });

TEST(TitleMatteFrames, PlanarFramesGiveOnePixelOfRgbaEach) {
    const int width = 3, height = 2;
    std::vector<uint8_t> black = zask::flatPlanes(width, height, zask::matteBlack);
    std::vector<uint8_t> white = zask::flatPlanes(width, height, zask::matteWhite);
    // Pixel 4: an opaque red letter in both renders.
    const YCbCr red = zask::toYCbCr({230, 30, 30});
    for (auto* planes : {&black, &white}) {
        (*planes)[4] = red.y;
        (*planes)[6 + 4] = red.cb;
        (*planes)[12 + 4] = red.cr;
    }
    const std::vector<uint8_t> rgba = zask::matteToRgba(black, white, width, height);
    ASSERT_EQ(rgba.size(), 24u);
    for (int i = 0; i < 6; ++i) {
        const uint8_t* p = rgba.data() + 4 * i;
        const Rgb expected = i == 4 ? zask::toRgb(red) : Rgb{0, 0, 0};
        EXPECT_EQ(p[0], expected.r) << i;
        EXPECT_EQ(p[1], expected.g) << i;
        EXPECT_EQ(p[2], expected.b) << i;
        EXPECT_EQ(p[3], i == 4 ? 255 : 0) << i;
    }
}

struct OverCase {
    Rgba top, below, expected;
    const char* name;
};

const OverCase overCases[] = {
    {{10, 20, 30, 0}, {200, 100, 50, 255}, {200, 100, 50, 255}, "clear_top_keeps_below"},
    {{10, 20, 30, 255}, {200, 100, 50, 255}, {10, 20, 30, 255}, "opaque_top_replaces"},
    {{10, 20, 30, 128}, {200, 100, 50, 0}, {10, 20, 30, 128}, "over_nothing_is_the_top"},
    {{255, 255, 255, 51}, {0, 0, 0, 255}, {51, 51, 51, 255}, "fifth_white_over_black"},
    {{255, 0, 0, 128}, {0, 0, 255, 128}, {170, 0, 85, 192}, "half_over_half"},
};

class CompositeOver : public testing::TestWithParam<OverCase> {};

TEST_P(CompositeOver, StraightAlpha) {
    const OverCase& c = GetParam();
    const Rgba out = zask::compositeOver(c.top, c.below);
    EXPECT_EQ(out.r, c.expected.r);
    EXPECT_EQ(out.g, c.expected.g);
    EXPECT_EQ(out.b, c.expected.b);
    EXPECT_EQ(out.a, c.expected.a);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompositeOver, testing::ValuesIn(overCases),
                         [](const testing::TestParamInfo<OverCase>& info) { return info.param.name; });

}  // namespace
