// Transparent titles from the host program: the matte composited over real
// backgrounds against the title rendered onto them, for every variant and
// shading mode with antialiased edges; and the alpha of every file kind as
// ffmpeg reads it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
// Lit coloured letters: light clips some channels at white and not others.
constexpr double colouredLitBound = 255.0 / 4 + 4;

std::vector<std::string> titleArguments(int variant, int shading, const std::string& text = "Zk\\nAB",
                                        const std::string& colour = "white") {
    return {"render",
            "--text",
            text,
            "--colour",
            colour,
            "--variant",
            "zask" + std::to_string(variant),
            "--set",
            "shadingMode=" + std::to_string(shading),
            "--set",
            "antialiasing=1",
            "--set",
            "inDuration=3",
            "--set",
            "outDuration=3",
            "--rate",
            "25",
            "--duration",
            "0.48",
            "--quiet"};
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
    const char* colour;
};

class TransparentTitle : public testing::TestWithParam<MatteCase> {};

// Lit letters are glass slabs whose light is added to what lies behind and
// clips at white, which a straight "over" cannot follow: there the bounds are
// those of title_matte.h, 255 alpha (1 - alpha) + 4 for white letters and 68
// for coloured ones; unlit letters hold to 5. Where no letter is, the
// composite is exactly the direct render.
TEST_P(TransparentTitle, MatteOverBackgroundsIsTheDirectRender) {
    const MatteCase c = GetParam();
    const fs::path dir = freshTestFolder("transparent");
    std::vector<std::string> args = titleArguments(c.variant, c.shading, "Zk\\nAB", c.colour);
    args.insert(args.end(),
                {"--background", "transparent", "--size", "160x96", "--output", (dir / "matte.png").string()});
    auto run = runHost(args, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    int worst = 0, lettered = 0, roundTrip = 0;
    for (const Background& background : backgrounds()) {
        std::string error;
        const fs::path still = dir / (std::string(background.name) + ".png");
        ASSERT_TRUE(zask::writePng(still.string(), background.picture, error)) << error;
        args = titleArguments(c.variant, c.shading, "Zk\\nAB", c.colour);
        args.insert(args.end(), {"--input", still.string(), "--output", (dir / background.name).string() + ".png"});
        run = runHost(args, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        // The plug-ins hand every pixel through their own colour conversion:
        // the background as a title without ink gives it back is what the
        // letters lie on in the direct render.
        args = titleArguments(c.variant, c.shading, " ");
        args.insert(args.end(),
                    {"--input", still.string(), "--frames", "0:1", "--output", (dir / "blank.png").string()});
        run = runHost(args, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        zask::RgbPicture below;
        ASSERT_TRUE(zask::readPng(frameName(dir, "blank", 0), below, error)) << error;
        const zask::RgbPicture given =
            zask::planarToRgb(zask::rgbToPlanar(background.picture), frameWidth, frameHeight);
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
                    const int difference =
                        std::max({std::abs(out.r - d[0]), std::abs(out.g - d[1]), std::abs(out.b - d[2])});
                    if (m[3] == 0) {
                        ASSERT_EQ(difference, 0) << background.name << " frame " << f << " at " << x << "," << y;
                    } else {
                        ++lettered;
                    }
                    const double a = m[3] / 255.0;
                    const bool neutral = std::string(c.colour) == "white";
                    const double bound = c.shading == 0 ? 5.0
                                         : neutral      ? 255.0 * a * (1.0 - a) + 4.0
                                                        : colouredLitBound;
                    ASSERT_LE(difference, bound)
                        << background.name << " frame " << f << " at " << x << "," << y << " alpha " << int{m[3]};
                    worst = std::max(worst, difference);
                }
        }
    }
    EXPECT_GT(lettered, 1000) << "the letters are on screen";
    std::printf("zask%d shading %d %s: largest difference %d (the plug-in's colour round trip alone: %d)\n", c.variant,
                c.shading, c.colour, worst, roundTrip);
}

std::vector<MatteCase> matteCases() {
    std::vector<MatteCase> cases;
    for (int v = 1; v <= 6; ++v)
        for (int s = 0; s <= 2; ++s) {
            cases.push_back({v, s, "white"});
            cases.push_back({v, s, "gold"});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(VariantsAndShading, TransparentTitle, testing::ValuesIn(matteCases()),
                         [](const testing::TestParamInfo<MatteCase>& info) {
                             return "zask" + std::to_string(info.param.variant) + "_shading" +
                                    std::to_string(info.param.shading) + "_" + info.param.colour;
                         });

// Several processes render a transparent title as one does: each renders
// every field of its frames over black and then over white, and replays the
// page starts before them (zask6 draws its random scenes there).
TEST(TransparentTitleJobs, ProcessesGiveOneProcesssFrames) {
    const fs::path dir = freshTestFolder("transparent-jobs");
    std::vector<std::string> frameFiles[2];
    const char* jobs[] = {"1", "3"};
    for (int j = 0; j < 2; ++j) {
        std::vector<std::string> args = titleArguments(6, 2, "Zk");
        args.insert(args.end(),
                    {"--text", "AB", "--set", "randomSeed=662", "--background", "transparent", "--size", "160x96",
                     "--jobs", jobs[j], "--output", (dir / ("jobs" + std::string(jobs[j]) + ".png")).string()});
        const auto run = runHost(args, dir);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    for (int k = 0; k < frames; ++k) {
        SCOPED_TRACE(k);
        std::ifstream one(frameName(dir, "jobs1", k), std::ios::binary),
            three(frameName(dir, "jobs3", k), std::ios::binary);
        const std::string a((std::istreambuf_iterator<char>(one)), {}), b((std::istreambuf_iterator<char>(three)), {});
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "frame " << k << " differs between one and three processes";
    }
}

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The title laid over a colour by ffmpeg, as raw RGB frames at the field
// rate: `input` is the file with its ffmpeg input options, `filters` what the
// title goes through first.
std::string overlayOverColour(const std::string& input, const std::string& filters) {
    return commandOutput("ffmpeg -nostdin -v error " + input +
                         " -filter_complex \"color=c=0x3366cc:s=160x96:r=50[bg];[0:v]" + filters +
                         "format=rgba[t];[bg][t]overlay=shortest=1:format=rgb,format=rgb24\" -f rawvideo -");
}

struct AlphaFormat {
    const char* file;
    const char* codecOption;
    const char* decoder;  // ffmpeg input options
    const char* probed;   // ffprobe's pixel format and alpha_mode tag
    int tolerance;        // lossless, 10-bit 4:4:4, or lossy 4:2:0
    const char* name;
};

const AlphaFormat alphaFormats[] = {
    {"title.mov", "prores", "", "yuva444p12le,", 2, "prores4444"},
    {"animation.mov", "qtrle", "", "argb,", 0, "quicktime_animation"},
    // ffmpeg's own VP9 decoder leaves the alpha aside; the WebM stream says it
    // has one, and libvpx decodes it.
    {"title.webm", "", "-c:v libvpx-vp9", "yuv420p,1", 24, "vp9_alpha"},
};

class AlphaFiles : public testing::TestWithParam<AlphaFormat> {};

// ffmpeg reads each kind back with its alpha, and lays it over a colour as it
// lays the PNG frames (through the same field separation).
TEST_P(AlphaFiles, FfmpegReadsTheAlphaBack) {
    if (zask::findFfmpeg().empty() || commandOutput("command -v ffprobe").empty()) GTEST_SKIP() << "no ffmpeg";
    const AlphaFormat& f = GetParam();
    const fs::path dir = freshTestFolder("transparent");
    std::vector<std::string> args = titleArguments(4, 2);
    args.insert(args.end(), {"--background", "transparent", "--size", "160x96"});
    std::vector<std::string> pngArgs = args;
    pngArgs.insert(pngArgs.end(), {"--output", (dir / "frame.png").string()});
    auto run = runHost(pngArgs, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    args.insert(args.end(), {"--output", (dir / f.file).string()});
    if (*f.codecOption != '\0') args.insert(args.end(), {"--alpha-codec", f.codecOption});
    run = runHost(args, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string probed = commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=pix_fmt:stream_tags=alpha_mode -of csv=p=0 '" +
        (dir / f.file).string() + "'");
    if (!probed.empty() && probed.back() == '\n') probed.pop_back();
    if (probed.find(',') == std::string::npos) probed += ',';
    EXPECT_EQ(probed, f.probed);
    const std::string expected = overlayOverColour("-framerate 25 -i '" + (dir / "frame-%04d.png").string() + "'",
                                                   "yadif=mode=send_field:parity=tff,");
    const std::string actual = overlayOverColour(std::string(f.decoder) + " -i '" + (dir / f.file).string() + "'", "");
    ASSERT_EQ(expected.size(), static_cast<size_t>(2 * frames * frameWidth * frameHeight * 3));
    ASSERT_EQ(actual.size(), expected.size());
    // PNG frames are whole frames (both halves rendered at one time), the
    // video is interlaced: they share each frame's first field, which is the
    // even lines of every other picture at the field rate.
    const size_t row = static_cast<size_t>(frameWidth) * 3, picture = row * frameHeight;
    int worst = 0;
    for (size_t p = 0; p < static_cast<size_t>(2 * frames); p += 2)
        for (size_t y = 0; y < static_cast<size_t>(frameHeight); y += 2)
            for (size_t i = p * picture + y * row; i < p * picture + (y + 1) * row; ++i)
                worst =
                    std::max(worst, std::abs(int{static_cast<uint8_t>(expected[i])} - static_cast<uint8_t>(actual[i])));
    EXPECT_LE(worst, f.tolerance);
    std::printf("%s over a colour against the PNG frames: largest difference %d\n", f.file, worst);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AlphaFiles, testing::ValuesIn(alphaFormats),
                         [](const testing::TestParamInfo<AlphaFormat>& info) { return info.param.name; });

}  // namespace
