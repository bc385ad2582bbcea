// The host program when its output cannot be written (a full disk, a closed
// pipe) or it is interrupted mid-render: a clear message, its own exit
// status, and no output file, whole or partial, left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/run_host.h"
#include "tests/integration/test_clip.h"

namespace fs = std::filesystem;

namespace {

using zask_test::RunResult;
using zask_test::Surroundings;

// Path of variant n's plug-in, for example `.../zask4.so`.
std::string plugin(int n) { return std::string(ZASK_PLUGIN_DIR) + "/zask" + std::to_string(n) + ".so"; }
const std::string fixtureHome = std::string(ZASK_SHARED_DIR) + "/conformance/kthome-a";

// Each test gets a fresh folder holding a clip, settings, a title and a preview letter, and builds
// the host argument lists for the commands it drives.
struct OutputFaultTest : testing::Test {
    fs::path dir;

    void SetUp() override {
        dir = zask_test::freshTestFolder("output_faults");
        // Six frames of 64 x 48.
        zask_test::writeTestClip(path("clip.y4m"), 64, 48, 6);
        // 17 int32 values make the 68 bytes that a settings file must hold exactly.
        const int32_t defaults[17] = {2, 100, 4, 0x7A8080FF, 2, 50, 1, 0, 0, 0, 0, 0, 0, 0, 100, 50, 50};
        std::ofstream(path("settings.bin"), std::ios::binary).write(reinterpret_cast<const char*>(defaults), 68);
        // One 2 x 2 letter at 20,10.
        std::ofstream(path("title.json"))
            << "{\"pages\": [{\"boxes\": [{\"x\": 20, \"y\": 10, \"lines\": [{\"chars\": ["
               "{\"pen\": 0, \"width\": 2, \"height\": 2, \"top\": 0, \"pixels\": \"ff8080ebff8080ebff8080ebff8080eb\"}"
               "]}]}]}]}\n";
        // The preview's letter: 2 x 2 opaque pixels.
        std::ofstream letter(path("letter.rgba"), std::ios::binary);
        // The letter file is a width and a height as two int32 values, then 2 x 2 x 4 = 16 bytes
        // of 0xff.
        const int32_t size[2] = {2, 2};
        letter.write(reinterpret_cast<const char*>(size), 8);
        letter << std::string(16, '\xff');
    }

    std::string path(const std::string& file) const { return (dir / file).string(); }

    // A plug-in render through zask4; an output of `-` sends the video to standard output.
    std::vector<std::string> exactRender(const std::string& output, const std::string& clip = "clip.y4m",
                                         const std::string& title = "title.json") const {
        return {"render",
                "--operator",
                plugin(4),
                "--kthome",
                fixtureHome,
                "--title",
                path(title),
                "--input",
                path(clip),
                "--output",
                output,
                "--settings",
                path("settings.bin"),
                "--log",
                path("log.txt")};
    }
    // The host's own text render of "HI" on a gradient, with no plug-in; `seconds` sets its
    // length.
    std::vector<std::string> everydayRender(const std::string& output, const std::string& seconds = "2") const {
        return {"render",     "--text", "HI",       "--background", "gradient", "--size", "160x120",
                "--duration", seconds,  "--output", output,         "--quiet",  "--log",  path("log.txt")};
    }

    // No file of a render's output, finished or not, anywhere in the folder.
    void expectNothingWritten(const std::vector<std::string>& names) const {
        // The scan is recursive, so the demo's output folder and the `tmp` folder are covered; a
        // name containing `.partial-` counts as left behind for every command.
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".partial-"), std::string::npos) << "left behind: " << entry.path();
            for (const std::string& output : names) EXPECT_NE(name, output) << "written: " << entry.path();
        }
    }
};

// Takes `args` by value and returns it with `more` appended.
std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// ---------------------------------------------------------------- a full disk

TEST_F(OutputFaultTest, AFullDiskEndsEveryWritingCommandWithTheReasonAndNoFile) {
    // Every command that writes a file, each paired with the file names that must not exist
    // afterwards.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> outputs;
    } cases[] = {
        {"exact render", exactRender(path("out.y4m")), {"out.y4m"}},
        {"exact render in two processes", with(exactRender(path("out.y4m")), {"--jobs", "2"}), {"out.y4m"}},
        {"everyday render to y4m", everydayRender(path("out.y4m")), {"out.y4m"}},
        {"everyday render to png frames", everydayRender(path("frame.png")), {"frame-0000.png", "frame-0001.png"}},
        {"contact sheet",
         with(everydayRender(path("out.y4m"), "1"), {"--contact-sheet", path("sheet.png")}),
         {"sheet.png"}},
        {"preview",
         {"preview", "--operator", plugin(4), "--kthome", fixtureHome, "--settings", path("settings.bin"), "--image998",
          path("letter.rgba"), "--output", path("preview.y4m")},
         {"preview.y4m"}},
        {"demo", {"demo", "--output-dir", path("demo"), "--quiet"}, {"contact-sheet.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Surroundings around;
        // Caps the size of files the host writes at 1024 bytes, so writing the output fails with
        // EFBIG, whose message is "File too large".
        around.fileSizeLimit = 1024;
        const RunResult r = zask_test::runHost(c.args, dir, around);
        // Status 2 for an output that could not be written.
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        // The PNG case names its frames `frame-0000.png` and `frame-0001.png` from the given
        // `frame.png`.
        expectNothingWritten(c.outputs);
    }
}

// ---------------------------------------------------------------- a closed pipe

TEST_F(OutputFaultTest, AClosedPipeOnStandardOutputIsAWriteErrorWithAMessage) {
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"exact render", exactRender("-")},
        {"everyday render", everydayRender("-")},
        {"info", {"info", plugin(4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Surroundings around;
        // The host's standard output has no reader, so writes fail with EPIPE, whose message is
        // "Broken pipe".
        around.closedPipe = true;
        const RunResult r = zask_test::runHost(c.args, dir, around);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("standard output: cannot write: Broken pipe"), std::string::npos) << r.err;
        // Exactly one newline in stderr means exactly one message line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(OutputFaultTest, VideoOnStandardOutputKeepsTheMessagesOffIt) {
    // With no fault, the video must arrive on standard output untouched by any message.
    const RunResult r = zask_test::runHost(exactRender("-"), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string header;
    std::vector<std::vector<uint8_t>> frames;
    // The captured bytes are written to a file so that `readTestClip` can parse them at 64 x 48 x
    // 3 bytes a frame.
    std::ofstream(path("piped.y4m"), std::ios::binary) << r.out;
    ASSERT_TRUE(zask_test::readTestClip(path("piped.y4m"), header, frames, 64 * 48 * 3));
    EXPECT_EQ(frames.size(), 6u);
    // The summary still appears, but on stderr.
    EXPECT_NE(r.err.find("wrote 6 frames to -"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- an interrupt

bool isOutput(const fs::path& file) {
    // Render output is either a temporary `.partial-` file or a PNG frame, whose names start with
    // `frame-`.
    const std::string name = file.filename().string();
    return name.find(".partial-") != std::string::npos || name.rfind("frame-", 0) == 0;
}

// Starts a render, waits until it has begun writing its output, and signals it.
RunResult interruptRender(const OutputFaultTest& t, const std::vector<std::string>& args, int signal,
                          const fs::path& temporary) {
    // The temporary folder sits inside the test folder, so the scan below can see the partial
    // files.
    zask_test::Surroundings around;
    around.temporaryFolder = temporary.string();
    const pid_t pid = zask_test::startHost(args, t.dir, around);
    // A 60-second deadline keeps a render that never writes from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    // Polls every 10 ms until an output file appears, then sleeps 100 ms once more, so the signal
    // arrives while writing is under way.
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : fs::recursive_directory_iterator(t.dir))
            if (isOutput(entry.path())) writing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(writing ? 100 : 10));
    }
    // The signal is sent even when the deadline has passed; `writing` then stays false and the
    // expectation below fails.
    kill(pid, signal);
    // Collects the exit status and output of the signalled host.
    RunResult r = zask_test::finishHost(pid, t.dir);
    EXPECT_TRUE(writing) << "the render never began its output";
    return r;
}

TEST_F(OutputFaultTest, AnInterruptedRenderRemovesItsOutputAndSaysSo) {
    // Long enough to be caught in the middle: 600 frames, a large letter.
    zask_test::writeTestClip(path("long.y4m"), 320, 240, 600);
    std::string pixels;
    // 96 x 96 pixels of 8 hex digits each.
    for (int i = 0; i < 96 * 96; ++i) pixels += "ff8080eb";
    std::ofstream(path("large.json")) << "{\"pages\": [{\"boxes\": [{\"x\": 100, \"y\": 60, \"lines\": [{\"chars\": "
                                         "[{\"pen\": 0, \"width\": 96, \"height\": 96, \"top\": 0, \"pixels\": \""
                                      << pixels << "\"}]}]}]}]}\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        int signal;
        const char* phrase;
    } cases[] = {
        {"exact render", exactRender(path("out.y4m"), "long.y4m", "large.json"), SIGINT, "interrupted (SIGINT); "},
        {"exact render in two processes", with(exactRender(path("out.y4m"), "long.y4m", "large.json"), {"--jobs", "2"}),
         SIGTERM, "interrupted (SIGTERM); "},
        {"everyday render", everydayRender(path("out.y4m"), "600"), SIGINT, "interrupted (SIGINT); "},
        {"everyday render to png frames", everydayRender(path("frame.png"), "600"), SIGHUP, "interrupted (SIGHUP); "},
    };
    // All the cases share one temporary folder, so a leftover from one case also fails the checks
    // of the later cases.
    const fs::path temporary = dir / "tmp";
    fs::create_directories(temporary);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = interruptRender(*this, c.args, c.signal, temporary);
        // Every signal, SIGINT, SIGTERM or SIGHUP, must give status 130.
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_NE(r.err.find(c.phrase), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("not written"), std::string::npos) << r.err;
        // Neither the video file nor the first PNG frame may exist, and no partial file may
        // remain.
        expectNothingWritten({"out.y4m", "frame-0000.png"});
    }
}

}  // namespace
