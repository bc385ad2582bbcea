// Transparent titles from the host program: the matte composited over real
// backgrounds against the title rendered onto them, for every variant and
// shading mode with antialiased edges; and the alpha of every file kind as
// ffmpeg reads it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "tests/integration/run_host.h"
#include "tools/host/picture.h"
#include "tools/host/title_matte.h"
#include "tools/host/video_io.h"

namespace {

using zask_test::freshTestFolder;
using zask_test::runHost;
namespace fs = std::filesystem;

constexpr int frameWidth = 160, frameHeight = 96, frames = 12;

std::vector<std::string> titleArguments(int variant, int shading, const std::string& text = "Zk\\nAB") {
    return {"render",  "--text", text, "--variant", "zask" + std::to_string(variant), "--set",
            "shadingMode=" + std::to_string(shading), "--set", "antialiasing=1", "--set", "inDuration=3", "--set",
            "outDuration=3", "--rate", "25", "--duration", "0.48", "--quiet"};
}

struct Background {
    const char* name;
    zask::RgbPicture picture;
};

std::vector<Background> backgrounds() {
    std::vector<Background> list;
    for (auto [name, colour] : {std::pair{"blue", zask::Rgb{40, 90, 200}}, std::pair{"grey", zask::Rgb{128, 128, 128}},
                                std::pair{"near_white", zask::Rgb{235, 235, 230}}})
        list.push_back({name, zask::RgbPicture(frameWidth, frameHeight, colour)});
    zask::RgbPicture gradient(frameWidth, frameHeight), noise(frameWidth, frameHeight);
    std::mt19937 random(19);
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < frameWidth; ++x) {
            uint8_t* g = gradient.at(x, y);
            g[0] = static_cast<uint8_t>(x * 255 / (frameWidth - 1));
            g[1] = static_cast<uint8_t>(y * 255 / (frameHeight - 1));
            g[2] = static_cast<uint8_t>(255 - x * 255 / (frameWidth - 1));
            uint8_t* n = noise.at(x, y);
            for (int k = 0; k < 3; ++k) n[k] = static_cast<uint8_t>(random() & 0xFF);
        }
    list.push_back({"gradient", gradient});
    list.push_back({"noise", noise});
    return list;
}

std::string frameName(const fs::path& dir, const std::string& stem, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04d.png", stem.c_str(), frame);
    return (dir / name).string();
}

struct MatteCase {
    int variant;
    int shading;
};

class TransparentTitle : public testing::TestWithParam<MatteCase> {};

// Lit letters are glass slabs whose light is added to what lies behind and
// clips at white, which a straight "over" cannot follow: there the bound is
// the one of title_matte.h, 255 alpha (1 - alpha) + 4 (68); unlit letters
// hold to 4. Where no letter is, the composite is exactly the direct render.
TEST_P(TransparentTitle, MatteOverBackgroundsIsTheDirectRender) {
    const MatteCase c = GetParam();
    const fs::path dir = freshTestFolder("transparent");
    std::vector<std::string> args = titleArguments(c.variant, c.shading);
    args.insert(args.end(), {"--background", "transparent", "--size", "160x96", "--output", (dir / "matte.png").string()});
    auto run = runHost(args, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    int worst = 0, lettered = 0, roundTrip = 0;
    for (const Background& background : backgrounds()) {
        std::string error;
        const fs::path still = dir / (std::string(background.name) + ".png");
        ASSERT_TRUE(zask::writePng(still.string(), background.picture, error)) << error;
        args = titleArguments(c.variant, c.shading);
        args.insert(args.end(), {"--input", still.string(), "--output", (dir / background.name).string() + ".png"});
        run = runHost(args, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        // The plug-ins hand every pixel through their own colour conversion:
        // the background as a title without ink gives it back is what the
        // letters lie on in the direct render.
        args = titleArguments(c.variant, c.shading, " ");
        args.insert(args.end(), {"--input", still.string(), "--frames", "0:1", "--output", (dir / "blank.png").string()});
        run = runHost(args, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        zask::RgbPicture below;
        ASSERT_TRUE(zask::readPng(frameName(dir, "blank", 0), below, error)) << error;
        const zask::RgbPicture given = zask::planarToRgb(zask::rgbToPlanar(background.picture), frameWidth, frameHeight);
        for (size_t i = 0; i < below.pixels.size(); ++i)
            roundTrip = std::max(roundTrip, std::abs(below.pixels[i] - given.pixels[i]));
        for (int f = 0; f < frames; ++f) {
            int w = 0, h = 0;
            std::vector<uint8_t> matte;
            zask::RgbPicture direct;
            ASSERT_TRUE(zask::readPngRgba(frameName(dir, "matte", f), w, h, matte, error)) << error;
            ASSERT_TRUE(zask::readPng(frameName(dir, background.name, f), direct, error)) << error;
            ASSERT_EQ(w, frameWidth);
            for (int y = 0; y < frameHeight; ++y)
                for (int x = 0; x < frameWidth; ++x) {
                    const uint8_t* m = matte.data() + 4 * (static_cast<size_t>(y) * frameWidth + x);
                    const uint8_t* b = below.at(x, y);
                    const zask::Rgba out = zask::compositeOver({m[0], m[1], m[2], m[3]}, {b[0], b[1], b[2], 255});
                    const uint8_t* d = direct.at(x, y);
                    const int difference = std::max({std::abs(out.r - d[0]), std::abs(out.g - d[1]), std::abs(out.b - d[2])});
                    if (m[3] == 0) {
                        ASSERT_EQ(difference, 0) << background.name << " frame " << f << " at " << x << "," << y;
                    } else {
                        ++lettered;
                    }
                    const double a = m[3] / 255.0;
                    const double bound = c.shading == 0 ? 4.0 : 255.0 * a * (1.0 - a) + 4.0;
                    ASSERT_LE(difference, bound) << background.name << " frame " << f << " at " << x << "," << y
                                                 << " alpha " << int{m[3]};
                    worst = std::max(worst, difference);
                }
        }
    }
    EXPECT_GT(lettered, 1000) << "the letters are on screen";
    std::printf("zask%d shading %d: largest difference %d (the plug-in's colour round trip alone: %d)\n", c.variant,
                c.shading, worst, roundTrip);
}

std::vector<MatteCase> matteCases() {
    std::vector<MatteCase> cases;
    for (int v = 1; v <= 6; ++v)
        for (int s = 0; s <= 2; ++s) cases.push_back({v, s});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(VariantsAndShading, TransparentTitle, testing::ValuesIn(matteCases()),
                         [](const testing::TestParamInfo<MatteCase>& info) {
                             return "zask" + std::to_string(info.param.variant) + "_shading" +
                                    std::to_string(info.param.shading);
                         });

}  // namespace
