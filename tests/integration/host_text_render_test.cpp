// zask render in its everyday mode (text, any chroma, PNG and ffmpeg output,
// settings by name) and zask demo, run as a user runs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/operator_interface.h"
#include "standin/standin_control.h"
#include "tests/integration/run_host.h"
#include "tools/host/picture.h"
#include "tools/host/plugin_loader.h"
#include "tools/host/settings_names.h"
#include "tools/host/text_layout.h"
#include "tools/host/video_io.h"

namespace fs = std::filesystem;

namespace {

using zask_test::readFile;
using zask_test::runHost;
using zask_test::RunResult;

// Fixture shared by every test in this file: SetUp gets a folder from freshTestFolder, path()
// joins a file name onto it, and run() starts the host program with that folder, so each test
// reads and writes only its own files.
struct TextRenderTest : testing::Test {
    fs::path dir;
    void SetUp() override { dir = zask_test::freshTestFolder("text_render"); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    RunResult run(const std::vector<std::string>& args) const { return runHost(args, dir); }
};

// A flat clip of the given chroma: every plane one value.
void writeFlatClip(const std::string& path, const std::string& tag, const std::string& interlace, int w, int h,
                   int frames, size_t frameBytes, size_t lumaBytes) {
    // Example: w 32, h 16, interlace "t" and tag "420jpeg" give the header "YUV4MPEG2 W32 H16
    // F25:1 It A1:1 C420jpeg" followed by a newline.
    std::string data =
        "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 I" + interlace + " A1:1 C" + tag + "\n";
    for (int f = 0; f < frames; ++f) {
        data += "FRAME\n";
        // The first lumaBytes bytes stay at 70. The bytes after them are split in two halves, the
        // first set to 100 and the second to 170. For 420 at 32x16 that is 512 luma bytes, then
        // 128 at 100 and 128 at 170; for mono, frameBytes equals lumaBytes and the loop does
        // nothing.
        std::string frame(frameBytes, static_cast<char>(70));
        for (size_t i = lumaBytes; i < frameBytes; ++i)
            frame[i] = static_cast<char>(i < lumaBytes + (frameBytes - lumaBytes) / 2 ? 100 : 170);
        data += frame;
    }
    std::ofstream(path, std::ios::binary) << data;
}

struct FlatCase {
    const char* tag;
    const char* interlace;
    size_t frameBytes;  // for 32x16
};

class FlatClip : public TextRenderTest, public testing::WithParamInterface<FlatCase> {};

// The blank title makes the output a copy of the input except for rounding, so the header must
// match byte for byte and each plane must stay a single value within one level of the input.
TEST_P(FlatClip, PassesThroughThePlugInUnchangedInItsOwnChroma) {
    const auto& c = GetParam();
    writeFlatClip(path("in.y4m"), c.tag, c.interlace, 32, 16, 3, c.frameBytes, 32 * 16);
    // A blank title: the plug-in draws nothing, so only the chroma round trip shows.
    RunResult r = run({"render", "--text", " ", "--input", path("in.y4m"), "--output", path("out.y4m"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string in = readFile(path("in.y4m")), out = readFile(path("out.y4m"));
    ASSERT_EQ(out.size(), in.size());
    // headerEnd is the offset of the first "FRAME" marker, one byte past the header's newline.
    const size_t headerEnd = in.find('\n') + 1;
    EXPECT_EQ(out.substr(0, headerEnd), in.substr(0, headerEnd));
    // The plug-in's own conversion through RGB may move a level by one;
    // every plane stays flat.
    const size_t luma = 32 * 16, chroma = (c.frameBytes - luma) / 2;
    for (size_t frame = 0; frame < 3; ++frame) {
        // Each frame on disk is a 6-byte "FRAME\n" marker plus frameBytes of pixels, so base skips
        // the marker. Example for 420: frame 1 starts at headerEnd + 774 + 6.
        const size_t base = headerEnd + frame * (6 + c.frameBytes) + 6;
        ASSERT_EQ(out.substr(base - 6, 6), "FRAME\n");
        for (size_t plane = 0; plane < (chroma == 0 ? 1u : 3u); ++plane) {
            const size_t start = base + (plane == 0 ? 0 : luma + (plane - 1) * chroma);
            const size_t size = plane == 0 ? luma : chroma;
            const unsigned char first = static_cast<unsigned char>(out[start]);
            // A tolerance of 1 allows for the one-level shift of the RGB round trip that the
            // comment above describes.
            EXPECT_NEAR(first, static_cast<unsigned char>(in[start]), 1) << "frame " << frame << " plane " << plane;
            size_t differing = 0;
            // Counts bytes in the plane that differ from its first byte; any count above zero
            // means the plane is no longer flat.
            for (size_t i = 0; i < size; ++i) differing += static_cast<unsigned char>(out[start + i]) != first;
            EXPECT_EQ(differing, 0u) << "frame " << frame << " plane " << plane;
        }
    }
}

// Covers every chroma tag with top ("t"), bottom ("b") and progressive ("p") field orders; the
// test names join tag and interlace, such as "420jpeg_It".
INSTANTIATE_TEST_SUITE_P(Chroma, FlatClip,
                         testing::Values(FlatCase{"420jpeg", "t", 768}, FlatCase{"420mpeg2", "b", 768},
                                         FlatCase{"420paldv", "t", 768}, FlatCase{"420", "p", 768},
                                         FlatCase{"422", "t", 1024}, FlatCase{"444", "t", 1536},
                                         FlatCase{"mono", "t", 512}),
                         [](const auto& info) { return std::string(info.param.tag) + "_I" + info.param.interlace; });

TEST_F(TextRenderTest, TextOverA420ClipDrawsLettersAndKeepsTheFormat) {
    // 160x120 in 420 gives 19200 luma bytes and 28800 bytes per frame over eight frames.
    writeFlatClip(path("in.y4m"), "420jpeg", "t", 160, 120, 8, 160 * 120 * 3 / 2, 160 * 120);
    // Both durations are set to 2 so that the letters are drawn inside the eight-frame clip.
    RunResult r = run({"render", "--text", "HI", "--size", "40", "--set", "inDuration=2", "--set", "outDuration=2",
                       "--input", path("in.y4m"), "--output", path("out.y4m"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string in = readFile(path("in.y4m")), out = readFile(path("out.y4m"));
    ASSERT_EQ(out.size(), in.size());
    // The header is carried over unchanged, including the chroma tag, the top-field-first flag and
    // the rate.
    EXPECT_EQ(out.substr(0, out.find('\n')), "YUV4MPEG2 W160 H120 F25:1 It A1:1 C420jpeg");
    // This only shows that some byte changed; where the letters fall is not checked here.
    EXPECT_NE(out, in) << "the letters are drawn";
}

// A progressive frame is one picture: both halves at field position 2k, the
// even lines with the first-field flag and the odd lines with the second's.
// The reference renders each frame so with the plug-in loaded here; over a
// flat clip the field the plug-in is handed is the same whichever lines it is
// taken from. An interlaced clip keeps its odd lines one field later.
TEST_F(TextRenderTest, ProgressiveFramesShowTheirLettersAtOneTime) {
    // With 444 every plane is w*h, so one frame is 3 * 19200 = 57600 pixel bytes.
    const int w = 160, h = 120, frames = 8;
    const size_t plane = static_cast<size_t>(w) * h;
    for (const char* order : {"p", "t"})
        writeFlatClip(path(std::string("flat-I") + order + ".y4m"), "444", order, w, h, frames, 3 * plane, plane);
    // One job and a fixed variant and KTHOME, so the host and the in-process rendering below use
    // the same plug-in and the same data.
    const std::vector<std::string> common = {
        "render",   "--text",          "HI",    "--size",        "48",      "--variant", "zask4",
        "--kthome", ZASK_BUILD_KTHOME, "--set", "inDuration=14", "--quiet", "--jobs",    "1"};
    std::string outputs[2];
    // i 0 renders the progressive clip and i 1 the top-field-first clip; both have the same flat
    // pixels.
    for (int i = 0; i < 2; ++i) {
        const std::string order = i == 0 ? "p" : "t";
        std::vector<std::string> args = common;
        for (const std::string& a : {std::string("--input"), path("flat-I" + order + ".y4m"), std::string("--output"),
                                     path("out-I" + order + ".y4m")})
            args.push_back(a);
        RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        outputs[i] = readFile(path("out-I" + order + ".y4m"));
    }

    std::string error;
    // The same plug-in is loaded into this process to rebuild the progressive output frame by
    // frame.
    auto plugin = zask::Plugin::load(std::string(ZASK_PLUGIN_DIR) + "/zask4.so", error);
    ASSERT_TRUE(plugin) << error;
    std::vector<OperatorTag> tags;
    ASSERT_TRUE(zask::readDescriptor(plugin->getOperatorInfo(), tags, error)) << error;
    uint8_t* block = zask::settingsBlock(tags, error);
    ASSERT_NE(block, nullptr) << error;
    // The same inDuration as on the command line, so the settings block matches what the host
    // used.
    ASSERT_TRUE(zask::applySetting(block, "inDuration=14", error)) << error;
    zask::TextStyle style;
    style.sizePx = 48;
    standin::TitleSpec spec;
    // The title is laid out with the same text, size and frame size, so it matches the host's
    // title.
    ASSERT_TRUE(zask::layoutText({{"HI"}}, style, w, h, spec, error)) << error;
    TitleDocument* title = standin::buildTitle(spec, error);
    ASSERT_NE(title, nullptr) << error;
    // The in-process plug-in reads KTHOME from the environment, so it finds the same data as the
    // host's --kthome.
    setenv("KTHOME", ZASK_BUILD_KTHOME, 1);
    // Sends one request to the plug-in. clipLength is twice the frame count because positions
    // count fields, which is why frame k renders at position 2k.
    auto act = [&](uint16_t action, uint32_t position, uint8_t flags) {
        ActionRequest request{};
        request.action = action;
        request.position = position;
        request.flags = flags;
        request.clipLength = 2 * frames;
        request.aspectNum = request.aspectDen = 1;
        request.title = title;
        return plugin->operatorAction(&request);
    };
    // The plug-in must be initialised before any render request; release follows after the loop.
    ASSERT_EQ(act(actionInitialise, 0, 0), 0);
    const std::string clip = readFile(path("flat-Ip.y4m"));
    // frameBytes includes the 6-byte marker; the input and output headers are measured apart
    // because their lengths may differ.
    const size_t inHeader = clip.find('\n') + 1, outHeader = outputs[0].find('\n') + 1, frameBytes = 6 + 3 * plane;
    // The progressive output must hold exactly eight frames, so the offsets used below stay inside
    // it.
    ASSERT_EQ(outputs[0].size(), outHeader + frames * frameBytes);
    int framesWithLetters = 0, combedInterlaced = 0;
    for (int k = 0; k < frames; ++k) {
        // The pixels of input frame k, without its marker.
        const std::vector<uint8_t> input(clip.begin() + static_cast<long>(inHeader + k * frameBytes + 6),
                                         clip.begin() + static_cast<long>(inHeader + (k + 1) * frameBytes));
        // Each half starts as a copy of the input and is rendered into in place, one copy per
        // field request.
        std::vector<uint8_t> halves[2] = {input, input};
        for (int half = 0; half < 2; ++half) {
            // The input frame is set again before each half, and the output pointer is cleared
            // after the request so that a later call cannot write into this copy.
            standin::setInputFrame(w, h, static_cast<size_t>(k), input);
            standin::setOutputFrame(halves[half].data());
            ASSERT_EQ(act(actionRender, static_cast<uint32_t>(2 * k), half == 0 ? 0 : requestFlagSecondField), 0);
            standin::setOutputFrame(nullptr);
        }
        // The second half came back into the even lines of its own frame.
        std::vector<uint8_t> expected = halves[0];
        // Rows here run through all three planes as one column of 3*h rows of width w. Because h
        // is even, every plane starts on an even row. Odd row r takes row r-1 of the second half;
        // for example, row 1 gets halves[1] row 0.
        for (size_t row = 1; row < 3 * static_cast<size_t>(h); row += 2)
            std::memcpy(expected.data() + row * w, halves[1].data() + (row - 1) * w, static_cast<size_t>(w));
        // The pixels of output frame k; the marker is skipped in the same way as for the input.
        const std::string progressive = outputs[0].substr(outHeader + k * frameBytes + 6, 3 * plane);
        const std::string interlaced = outputs[1].substr(outHeader + k * frameBytes + 6, 3 * plane);
        EXPECT_TRUE(progressive == std::string(expected.begin(), expected.end())) << "frame " << k;
        // A frame counts as lettered when the rebuilt picture differs from the flat input.
        framesWithLetters += expected != input;
        bool oddLinesDiffer = false;
        // Even rows must be equal in the progressive and interlaced renders. Odd rows only record
        // whether any of them differ, because in the interlaced render they come from the later
        // field.
        for (size_t row = 0; row < 3 * static_cast<size_t>(h); ++row) {
            const bool same =
                progressive.compare(row * w, static_cast<size_t>(w), interlaced, row * w, static_cast<size_t>(w)) == 0;
            if (row % 2 == 0)
                EXPECT_TRUE(same) << "frame " << k << " even line " << row;
            else
                oddLinesDiffer |= !same;
        }
        combedInterlaced += oddLinesDiffer;
    }
    // Released only after all frames, since one initialisation serves every render.
    act(actionRelease, 0, 0);
    // Whatever images the plug-in still holds go back, as the host does at the end.
    standin::resetImages();
    // The input clip and the title are freed after the plug-in lets go of them.
    standin::clearInputClip();
    standin::freeTitle(title);
    // At least half of the frames, 4 of 8, must show letters, and at least as many must differ on
    // odd lines.
    EXPECT_GE(framesWithLetters, frames / 2);
    // The letters move: in the interlaced render the odd lines are another time.
    EXPECT_GE(combedInterlaced, frames / 2);
}

// The output name "f.png" becomes a numbered series. The test expects five frames, f-0000 to
// f-0004, and no sixth.
TEST_F(TextRenderTest, PngFramesAndTheContactSheetAreReadable) {
    RunResult r = run({"render", "--text", "AB", "--background", "bars", "--size", "96x64", "--duration", "0.2",
                       "--output", path("f.png"), "--contact-sheet", path("sheet.png"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int k = 0; k < 5; ++k) {
        char name[32];
        // The name pattern the host is expected to use, built with %04d.
        std::snprintf(name, sizeof name, "f-%04d.png", k);
        zask::RgbPicture picture;
        std::string error;
        ASSERT_TRUE(zask::readPng(path(name), picture, error)) << error;
        EXPECT_EQ(picture.width, 96);
        EXPECT_EQ(picture.height, 64);
    }
    // A sixth frame would mean the duration was turned into more frames than the test expects.
    EXPECT_FALSE(fs::exists(path("f-0005.png")));
    zask::RgbPicture sheet;
    std::string error;
    ASSERT_TRUE(zask::readPng(path("sheet.png"), sheet, error)) << error;
    // The sheet joins several frames, so it must be wider than a single 96-pixel frame.
    EXPECT_GT(sheet.width, 96);
}

TEST_F(TextRenderTest, FfmpegRoundTrip) {
    // Without ffmpeg the test cannot write or read .mkv, so it is skipped instead of failing.
    if (zask::findFfmpeg().empty()) GTEST_SKIP() << "the ffmpeg program is not installed";
    RunResult r = run({"render", "--text", "OK", "--background", "gradient", "--size", "128x96", "--duration", "0.4",
                       "--output", path("clip.mkv"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(path("clip.mkv")));
    // Back in through ffmpeg: the same frame size, and frames (twice as
    // many, one per field).
    r = run({"render", "--text", " ", "--input", path("clip.mkv"), "--output", path("back.y4m"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string back = readFile(path("back.y4m"));
    // rfind with position 0 checks only for the prefix, which holds the frame size; the rest of
    // the header is free.
    EXPECT_EQ(back.rfind("YUV4MPEG2 W128 H96 ", 0), 0u) << back.substr(0, 60);
    size_t frames = 0;
    // Counts every "FRAME" in the file; 20 is twice the frames of the 0.4-second render, as the
    // comment above says.
    for (size_t at = back.find("FRAME"); at != std::string::npos; at = back.find("FRAME", at + 1)) ++frames;
    EXPECT_EQ(frames, 20u);
}

TEST_F(TextRenderTest, SettingsByNameAreSavedAsAPreset) {
    // Saving settings needs no text and no output; the host writes the block and exits with status
    // 0.
    RunResult r = run({"render", "--set", "inScene=3", "--set", "shadingMode=1", "--save-settings", path("p.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bytes = readFile(path("p.bin"));
    // 68 bytes are 17 32-bit words.
    ASSERT_EQ(bytes.size(), 68u);
    // Reads word i at byte offset 4*i in the machine's own byte order.
    auto word = [&](int i) {
        int32_t v;
        std::memcpy(&v, bytes.data() + 4 * i, 4);
        return v;
    };
    // The named settings land in words 0 and 10; word 1 keeps the default of 100.
    EXPECT_EQ(word(0), 1);
    EXPECT_EQ(word(10), 3);
    EXPECT_EQ(word(1), 100) << "the plug-in's defaults stay";
    // The preset read back with one more change.
    r = run({"render", "--settings", path("p.bin"), "--set", "outScene=2", "--save-settings", path("q.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string again = readFile(path("q.bin"));
    // Words 0 to 9 are unchanged; byte 44 is the first byte of word 11, which on a little-endian
    // machine holds outScene's value 2.
    EXPECT_EQ(again.substr(0, 40), bytes.substr(0, 40));
    EXPECT_EQ(again[44], 2);
}

// One failing command line. Arguments starting with "@" are turned into paths in the test folder,
// and message must appear in stderr.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

class TextRenderErrors : public TextRenderTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(TextRenderErrors, AreOneLineNamingTheProblemWithStatus2) {
    // Files some of the cases need: a 3-byte preset and a y4m whose C420p10 chroma the host does
    // not accept.
    std::ofstream(path("short.bin")) << "abc";
    std::ofstream(path("bad.y4m")) << "YUV4MPEG2 W8 H6 C420p10\nFRAME\n";
    std::vector<std::string> args = {"render"};
    for (std::string a : GetParam().args) {
        // "@o.y4m" becomes the path of o.y4m in this test's folder.
        if (a.rfind("@", 0) == 0) a = path(a.substr(1));
        args.push_back(a);
    }
    RunResult r = run(args);
    // Each failure must exit with status 2, print the expected words on exactly one stderr line
    // and leave no output file behind.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(path("o.y4m")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextRenderErrors,
    testing::Values(
        ErrorCase{"no_output", {"--text", "A"}, "missing option --output"},
        ErrorCase{"no_text", {"--output", "@o.y4m"}, "missing option --text"},
        ErrorCase{"bad_variant",
                  {"--text", "A", "--variant", "zask7", "--output", "@o.y4m"},
                  "--variant zask7: expected zask1 to zask6"},
        ErrorCase{"bad_set", {"--text", "A", "--set", "speed=3", "--output", "@o.y4m"}, "unknown setting 'speed'"},
        ErrorCase{
            "bad_colour", {"--text", "A", "--colour", "#12", "--output", "@o.y4m"}, "--colour #12: expected #RRGGBB"},
        ErrorCase{"bad_align", {"--text", "A", "--align", "middle", "--output", "@o.y4m"}, "--align middle"},
        ErrorCase{"bad_position", {"--text", "A", "--position", "up", "--output", "@o.y4m"}, "--position up"},
        ErrorCase{
            "bad_frame_size", {"--text", "A", "--size", "64x63", "--output", "@o.y4m"}, "the height must be even"},
        ErrorCase{"bad_text_size", {"--text", "A", "--size", "huge", "--output", "@o.y4m"}, "--size huge"},
        ErrorCase{"both_inputs",
                  {"--text", "A", "--input", "@x.y4m", "--background", "bars", "--output", "@o.y4m"},
                  "given both"},
        ErrorCase{
            "bad_background", {"--text", "A", "--background", "plaid", "--output", "@o.y4m"}, "--background plaid"},
        ErrorCase{"bad_duration", {"--text", "A", "--duration", "-1", "--output", "@o.y4m"}, "--duration -1"},
        ErrorCase{"bad_rate", {"--text", "A", "--rate", "25:0", "--output", "@o.y4m"}, "--rate 25:0"},
        ErrorCase{
            "missing_input", {"--text", "A", "--input", "@none.y4m", "--output", "@o.y4m"}, "none.y4m: cannot open"},
        ErrorCase{
            "unsupported_chroma", {"--text", "A", "--input", "@bad.y4m", "--output", "@o.y4m"}, "colour space C420p10"},
        ErrorCase{"short_preset", {"--text", "A", "--settings", "@short.bin", "--output", "@o.y4m"}, "3 bytes"},
        ErrorCase{"missing_font", {"--text", "A", "--font", "/no/font.ttf", "--output", "@o.y4m"}, "/no/font.ttf"},
        ErrorCase{"bad_png_name", {"--text", "A", "--output", "@o-%s.png"}, "%d"},
        ErrorCase{"frames_outside",
                  {"--text", "A", "--duration", "0.2", "--frames", "2:9", "--output", "@o.y4m"},
                  "outside the clip"},
        ErrorCase{"unknown_option", {"--text", "A", "--speed", "3"}, "unknown option --speed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The help text must name the options of both modes, text rendering and title files, so its output
// is searched for each one.
TEST_F(TextRenderTest, HelpDescribesBothModes) {
    RunResult r = run({"render", "--help"});
    ASSERT_EQ(r.status, 0);
    for (const char* option : {"--text", "--variant", "--set NAME=VALUE", "--save-settings", "--background",
                               "transparent", "--alpha-codec", "--contact-sheet", "--title TITLE.json", "--quiet"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(TextRenderTest, DemoWritesAClipPerVariantAndASheet) {
    // The demo writes all its files under one folder in the test's own folder.
    RunResult r = run({"demo", "--output-dir", path("demo"), "--size", "128x72", "--duration", "0.6", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With ffmpeg the clips are .mp4; without it they are y4m, and the transparent title becomes a
    // numbered PNG series.
    const std::string extension = zask::findFfmpeg().empty() ? ".y4m" : ".mp4";
    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(fs::exists(path("demo/zask" + std::to_string(n) + extension))) << n;
    // And one title with alpha.
    EXPECT_TRUE(fs::exists(
        path(zask::findFfmpeg().empty() ? "demo/zask4-transparent-0000.png" : "demo/zask4-transparent.mov")));
    zask::RgbPicture sheet;
    std::string error;
    ASSERT_TRUE(zask::readPng(path("demo/contact-sheet.png"), sheet, error)) << error;
    // Six rows of variants make the sheet taller than a quarter of its width.
    EXPECT_GT(sheet.height, sheet.width / 4) << "six rows";
}

}  // namespace
