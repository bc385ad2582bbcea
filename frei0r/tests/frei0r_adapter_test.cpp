// The filters' own pieces: time to frame, the title's pages, the
// parameters and the plan made of them.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <frei0r.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "frei0r/filter_params.h"
#include "frei0r/frame_time.h"
#include "frei0r/render_plan.h"
#include "frei0r/rgba_frames.h"
#include "frei0r/strip_guard.h"
#include "frei0r/title_text.h"
#include "tools/host/settings_names.h"
#include "tools/host/text_layout.h"

namespace zask::frei0r {
namespace {

// Each case runs its list of seconds through one fresh FrameTimer and expects the frames back in
// the same order.
struct TimeCase {
    const char* what;
    double rate;
    std::vector<double> seconds;
    std::vector<long long> frames;
};

TEST(FrameTime, TheFrameIsTheTime) {
    // The same huge negative time the test host passes for frames without a timestamp; the "no
    // time at all" case expects such requests to be counted 0, 1, 2.
    const double noTime = -3.6893488147419103e20;
    const TimeCase cases[] = {
        {"in order", 25, {0, 0.04, 0.08, 0.12}, {0, 1, 2, 3}},
        {"first asked at 3 s", 25, {3.0, 3.04, 0.0, 0.04}, {75, 76, 0, 1}},
        {"a click while paused, then play", 25, {0, 2.0, 0, 0.04, 0.08}, {0, 50, 0, 1, 2}},
        {"every second frame (two worker threads)", 25, {0.08, 0.16, 0.24}, {2, 4, 6}},
        {"every third frame", 25, {0, 0.12, 0.24, 0.36}, {0, 3, 6, 9}},
        {"the same frame again", 25, {0.4, 0.4}, {10, 10}},
        {"backwards", 25, {0.4, 0.36, 0.32}, {10, 9, 8}},
        {"30 fps video, rate 25", 25, {0, 1.0 / 30, 2.0 / 30, 30.0 / 30}, {0, 1, 2, 30}},
        {"50 fps video, rate 25", 25, {1.0, 1.02, 1.04}, {25, 51, 52}},
        {"NTSC rate", 30000.0 / 1001, {0, 1001.0 / 30000, 1001000.0 / 30000}, {0, 1, 1000}},
        {"no time at all", 25, {noTime, noTime, noTime}, {0, 1, 2}},
        {"not a number", 25, {0.4, std::nan(""), 0.48}, {10, 11, 12}},
    };
    for (const TimeCase& c : cases) {
        // The timer keeps state between calls, as "first asked at 3 s" and the counted frames
        // need, so each case starts with a new timer.
        FrameTimer timer;
        std::vector<long long> got;
        for (double t : c.seconds) got.push_back(frameAt(timer, t, c.rate));
        EXPECT_EQ(got, c.frames) << c.what;
    }
}

TEST(FrameTime, HostUnits) {
    // 1200 ms divided down to seconds gives 1.2.
    EXPECT_EQ(hostTimeToSeconds(1200.0, TimeUnit::milliseconds), 1.2);
    EXPECT_EQ(hostTimeToSeconds(1.2, TimeUnit::seconds), 1.2);
    // This test links neither MLT nor ffmpeg's libraries: frei0r's seconds.
    EXPECT_EQ(hostTimeUnit(), TimeUnit::seconds);
}

// Each text must split into pages and each page into lines, with both the two characters
// backslash-n and a real newline as a line break, and backslash-p and form feed as a page break.
TEST(TitleText, PagesAndLines) {
    struct Case {
        const char* text;
        std::vector<std::vector<std::string>> pages;
    };
    // In "A\\\\pB" the doubled backslash stands for one literal backslash, so the p after it stays
    // text. Unknown escapes such as \q are kept as written.
    const Case cases[] = {
        {"HELLO", {{"HELLO"}}},
        {"HELLO\\nWORLD", {{"HELLO", "WORLD"}}},
        {"HELLO\nWORLD\\pZASK", {{"HELLO", "WORLD"}, {"ZASK"}}},
        {"ONE\fTWO\fTHREE", {{"ONE"}, {"TWO"}, {"THREE"}}},
        {"A\\\\pB", {{"A\\pB"}}},  // an escaped backslash is no page break
        {"A\\qB", {{"A\\qB"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitPages(c.text), c.pages) << c.text;
}

// Fills the 17 four-byte setting words of block. Word 3, 0x7A8080FF, holds Y 0x7A = 122 with Cb
// and Cr at 128, which is the grey that the lightColour test later sets without a change.
FilterValues defaultValues() {
    FilterValues v;
    const int32_t words[17] = {2, 100, 4, static_cast<int32_t>(0x7A8080FF), 2, 50, 0, 0, 0, 0, 0, 0, 0, 0, 100, 50, 50};
    for (int i = 0; i < 17; ++i) std::memcpy(v.block + 4 * i, &words[i], 4);
    return v;
}

// Linear search by name; returns -1 for a name no parameter has.
int indexOf(const char* name) {
    for (int i = 0; i < paramCount; ++i)
        if (std::strcmp(paramInfo(i).name, name) == 0) return i;
    return -1;
}

// Every setting word except word 5 must map both ways: from its name to a parameter, and from that
// parameter back to the same word.
TEST(FilterParams, EverySettingWordButTheReservedOneHasAParameter) {
    for (int word = 0; word < 17; ++word) {
        int param = indexOf(settingNames[word]);
        if (word == 5)
            EXPECT_EQ(param, -1);
        else {
            // ASSERT stops at the first missing name, so settingWordOf never receives -1.
            ASSERT_GE(param, 0) << settingNames[word];
            EXPECT_EQ(settingWordOf(param), word);
        }
    }
}

TEST(FilterParams, SetAndGetEveryKind) {
    FilterValues v = defaultValues();
    const char* text = "HI\\pTHERE";
    // setParam reports whether the stored value changed, so setting the same string a second time
    // returns false.
    EXPECT_TRUE(setParam(v, indexOf("text"), &text));
    EXPECT_FALSE(setParam(v, indexOf("text"), &text)) << "the same value again is no change";
    const char* back = nullptr;
    // The string is read back through a pointer and compared by content.
    getParam(v, indexOf("text"), &back);
    EXPECT_STREQ(back, text);

    double seconds = 2.5;
    EXPECT_TRUE(setParam(v, indexOf("length"), &seconds));
    double read = 0;
    getParam(v, indexOf("length"), &read);
    EXPECT_EQ(read, 2.5);

    double draft = 1.0;
    EXPECT_TRUE(setParam(v, indexOf("draft"), &draft));
    EXPECT_TRUE(v.draft);

    // inScene lands in word 10 and rotationZ in word 9. The signed word keeps -45.
    double scene = 3.4;  // rounded to the nearest whole number
    EXPECT_TRUE(setParam(v, indexOf("inScene"), &scene));
    EXPECT_EQ(settingWord(v.block, 10), 3);
    double rotation = -45;
    EXPECT_TRUE(setParam(v, indexOf("rotationZ"), &rotation));
    EXPECT_EQ(settingWord(v.block, 9), -45);

    // The light colour is stored as Y, Cb, Cr in bytes 3, 2, 1; byte 0 stays.
    f0r_param_color_t grey = {122 / 255.0f, 122 / 255.0f, 122 / 255.0f};
    // 122/255 on each channel converts back to the default word's Y 122, Cb 128, Cr 128, so
    // nothing changes.
    EXPECT_FALSE(setParam(v, indexOf("lightColour"), &grey)) << "the default grey is no change";
    f0r_param_color_t red = {1.0f, 0.0f, 0.0f};
    EXPECT_TRUE(setParam(v, indexOf("lightColour"), &red));
    // Red (1, 0, 0) gives Y 0.299 × 255 ≈ 76, Cb 128 − 0.1687 × 255 ≈ 85, and Cr 128 + 127.5,
    // which is held at 255. The low byte keeps its 0xFF.
    EXPECT_EQ(static_cast<uint32_t>(settingWord(v.block, 3)), 0x4C55FFFFu);  // Y 76, Cb 85, Cr 255
    f0r_param_color_t colour{};
    getParam(v, indexOf("lightColour"), &colour);
    // The colour is stored as whole bytes, so it reads back within about one step of 1/255.
    EXPECT_NEAR(colour.r, 1.0f, 1.5f / 255);
    EXPECT_NEAR(colour.g, 0.0f, 1.5f / 255);
    EXPECT_NEAR(colour.b, 0.0f, 1.5f / 255);
}

// Indices 0 to 14 and 29 are pinned.
TEST(FilterParams, IndicesAreStable) {
    // Projects store parameters by index: these never move.
    const char* names[] = {"text",     "length", "start",      "settings", "size",   "colour", "font",       "align",
                           "position", "rate",   "fieldOrder", "preset",   "kthome", "draft",  "shadingMode"};
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i) EXPECT_STREQ(paramInfo(i).name, names[i]) << i;
    EXPECT_STREQ(paramInfo(29).name, "outDuration");
}

// An exact "0" or an empty string resets the parameter to its default, and each parameter has its
// own default. "00" is kept as written.
TEST(FilterParams, EmptyAndZeroStringsAreNoValue) {
    const FilterValues defaults;
    struct Case {
        const char* name;
        const char* value;
        std::string expected;
    };
    const Case cases[] = {
        {"text", "0", defaults.text},
        {"text", "", defaults.text},
        {"settings", "0", ""},
        {"font", "0", TextStyle().fontPath},
        {"align", "", "centre"},
        {"position", "0", "middle"},
        {"fieldOrder", "0", "progressive"},
        {"preset", "0", ""},
        {"kthome", "", ""},
        {"text", "00", "00"},
    };
    for (const Case& c : cases) {
        FilterValues v = defaultValues();
        const char* other = "something else";
        // Setting another value first means a reset to the default is visible, even where the
        // default values already match the expected string.
        setParam(v, indexOf(c.name), &other);
        setParam(v, indexOf(c.name), &c.value);
        const char* back = nullptr;
        getParam(v, indexOf(c.name), &back);
        EXPECT_EQ(std::string(back), c.expected) << c.name << " = '" << c.value << "'";
    }
}

// enterUpdate reports a strip when a call has the same time as the previous call but a different
// offset. A repeat of the same time and offset, or a new time, is not a strip.
TEST(StripGuard, StripsOfOneFrameAreNoticed) {
    // The buffers hold four strips of 1000 bytes, and the offsets used go up to 2.
    std::vector<uint8_t> in(4 * 1000), out(4 * 1000);
    const size_t strip = 1000;
    struct Case {
        const char* what;
        std::vector<std::pair<double, size_t>> updates;  // time, offset in strips
        bool sliced;
    };
    const Case cases[] = {
        {"frames one after the other", {{0.0, 0}, {0.04, 0}, {0.08, 0}}, false},
        {"the same frame asked again", {{0.04, 0}, {0.04, 0}}, false},
        {"two strips of one frame", {{0.04, 0}, {0.04, 1}}, true},
        {"three strips, last first", {{0.04, 2}, {0.04, 1}}, true},
        {"next strip, other time", {{0.04, 0}, {0.08, 1}}, false},
    };
    for (const Case& c : cases) {
        StripGuard guard;
        bool sliced = false;
        for (auto [time, at] : c.updates) {
            // sliced is overwritten on each update, so the expectation applies to the last pair.
            // The result of leaveUpdate is ORed in so that either call can report the strip.
            sliced = enterUpdate(guard, time, in.data() + at * strip, out.data() + at * strip, strip);
            sliced = leaveUpdate(guard) || sliced;
        }
        EXPECT_EQ(sliced, c.sliced) << c.what;
    }
    StripGuard guard;
    // An enterUpdate without a matching leaveUpdate leaves the guard busy, so the next entry
    // counts as sliced.
    EXPECT_FALSE(enterUpdate(guard, 0.0, in.data(), out.data(), strip));
    EXPECT_TRUE(enterUpdate(guard, 0.0, in.data() + strip, out.data() + strip, strip)) << "an update while one runs";
}

// Start 1.0 s × 25 gives frame 25, length 4.0 s × 25 gives 100 frames, and "bottom" gives
// bottomFirst.
TEST(RenderPlan, TimingAndFieldOrder) {
    FilterValues v = defaultValues();
    v.start = 1.0;
    v.length = 4.0;
    v.rate = 25.0;
    v.fieldOrder = "bottom";
    RenderPlan plan;
    std::string error;
    ASSERT_TRUE(makePlan(v, 720, 576, plan, error)) << error;
    EXPECT_EQ(plan.startFrame, 25);
    EXPECT_EQ(plan.lengthFrames, 100);
    EXPECT_EQ(plan.order, FieldOrder::bottomFirst);
}

// Each case changes one value from the defaults. The error must begin with errorStart, and rfind
// at position 0 is a prefix test.
TEST(RenderPlan, RefusesWhatCannotRender) {
    struct Case {
        const char* what;
        void (*change)(FilterValues&);
        int height;
        const char* errorStart;
    };
    // An odd height is refused. A length of 0.01 s is a quarter of a frame at 25.
    const Case cases[] = {
        {"odd height", [](FilterValues&) {}, 575, "frame 720x575"},
        {"no rate", [](FilterValues& v) { v.rate = 0; }, 576, "rate"},
        {"no length", [](FilterValues& v) { v.length = 0.01; }, 576, "length"},
        {"negative start", [](FilterValues& v) { v.start = -1; }, 576, "start"},
        {"field order", [](FilterValues& v) { v.fieldOrder = "sideways"; }, 576, "fieldOrder"},
        {"unknown setting", [](FilterValues& v) { v.settings = "inScene=1 colour=3"; }, 576, "settings: colour=3"},
        {"missing preset", [](FilterValues& v) { v.preset = "/nonexistent/preset"; }, 576, "preset: "},
    };
    for (const Case& c : cases) {
        FilterValues v = defaultValues();
        c.change(v);
        RenderPlan plan;
        std::string error;
        EXPECT_FALSE(makePlan(v, 720, c.height, plan, error)) << c.what;
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.what << ": " << error;
    }
}

TEST(RenderPlan, PresetReplacesTheSettingParametersAndTheSettingsStringEditsIt) {
    // The pid in the name keeps runs in separate processes from sharing the file.
    const std::string path = ::testing::TempDir() + "/frei0r_plan_preset." + std::to_string(getpid());
    // 68 bytes make 17 words. Only the first bytes of word 10 (inScene) and word 15 (inDuration)
    // are set, so every other word, outMirror's word 13 included, reads 0.
    uint8_t preset[68] = {};
    preset[4 * 10] = 7;  // inScene 7
    preset[4 * 15] = 9;  // inDuration 9
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(preset, 1, sizeof preset, file), sizeof preset);
    std::fclose(file);

    FilterValues v = defaultValues();
    double scene = 2;
    setParam(v, indexOf("inScene"), &scene);
    double mirror = 3;
    setParam(v, indexOf("outMirror"), &mirror);
    RenderPlan plan;
    std::string error;
    // Without a preset, the parameters fill words 10 and 13.
    ASSERT_TRUE(makePlan(v, 720, 576, plan, error)) << error;
    EXPECT_EQ(settingWord(plan.block, 10), 2);
    EXPECT_EQ(settingWord(plan.block, 13), 3);

    v.preset = path;
    v.settings = "inDuration=12, outScene:4";
    // The preset replaces all 17 words, and the parameter's outMirror 3 is lost. The settings
    // string is applied afterwards and accepts both '=' and ':' between name and value, with a
    // comma or a space between pairs.
    ASSERT_TRUE(makePlan(v, 720, 576, plan, error)) << error;
    EXPECT_EQ(settingWord(plan.block, 10), 7) << "the preset wins over the parameter";
    EXPECT_EQ(settingWord(plan.block, 13), 0) << "the preset wins over the parameter";
    EXPECT_EQ(settingWord(plan.block, 15), 12) << "the settings string edits the preset";
    EXPECT_EQ(settingWord(plan.block, 11), 4);
    // The file is left behind if an earlier ASSERT returns first.
    std::remove(path.c_str());
}

TEST(RgbaFrames, ConversionKeepsAlphaAndRoundTripsGreys) {
    const int w = 4, h = 2;
    std::vector<uint8_t> rgba(w * h * 4), out(w * h * 4);
    // The greys go 0, 36, … 252, and the alpha falls by one per pixel, so every alpha byte
    // differs.
    for (int i = 0; i < w * h; ++i) {
        uint8_t v = static_cast<uint8_t>(i * 36);
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = v;
        rgba[4 * i + 3] = static_cast<uint8_t>(255 - i);
    }
    // The planar layout is the Y plane followed by the Cb plane and then the Cr plane, each w × h
    // bytes.
    std::vector<uint8_t> planes = rgbaToPlanar(rgba.data(), w, h);
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(planes[i], rgba[4 * i]) << "Y of a grey is its level";
        EXPECT_EQ(planes[w * h + i], 128);
        EXPECT_EQ(planes[2 * w * h + i], 128);
    }
    // planarToRgba is also given the input RGBA, and the round trip must reproduce its alpha bytes
    // together with the greys.
    planarToRgba(planes, rgba.data(), out.data(), w, h);
    EXPECT_EQ(out, rgba);
}

}  // namespace
}  // namespace zask::frei0r
