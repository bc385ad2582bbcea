// render --jobs N: the same output, log and status as one process, for the
// random variant across page changes and for a render that fails part way,
// in the exact mode and in the everyday mode (from files and from streams).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
    int status;
    std::string output, log;
};

Outcome render(const std::string& caseName, const std::string& variant, const std::string& frames,
               const std::string& length, int jobs, const std::string& extra = "") {
    const fs::path cases = fs::path(ZASK_SHARED_DIR) / "conformance/cases" / caseName;
    // A folder per test as well: tests run at once may render the same case.
    const fs::path dir = fs::path(ZASK_TEST_OUTPUT_DIR) / "parallel_render" /
                         testing::UnitTest::GetInstance()->current_test_info()->name() /
                         (caseName + "-" + std::to_string(jobs) + "-" + frames.substr(0, frames.find(':')));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string command =
        std::string(ZASK_HOST_PROGRAM) + " render --operator " + ZASK_PLUGIN_DIR + "/" + variant + ".so" +
        " --kthome " + ZASK_SHARED_DIR + "/conformance/kthome-a --title " + (cases / "title.json").string() +
        " --input " +
        (cases / "../../inputs" / (caseName == "zask6-seed100-pages" ? "noise.y4m" : "gradient.y4m")).string() +
        " --output " + (dir / "out.y4m").string() + " --settings " + (cases / "settings.bin").string() + " --frames " +
        frames + " --length " + length + " --log " + (dir / "log.txt").string() + " --jobs " + std::to_string(jobs) +
        " " + extra + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir / "out.y4m"), readFile(dir / "log.txt")};
}

TEST(ParallelRenderTest, RandomScenesAcrossPagesAreTheSerialOnes) {
    // Three pages over 36 fields; every process enters pages between its frames.
    const Outcome serial = render("zask6-seed100-pages", "zask6", "0:18", "36", 1);
    ASSERT_EQ(serial.status, 0);
    ASSERT_FALSE(serial.output.empty());
    for (int jobs : {2, 4, 7}) {
        const Outcome parallel = render("zask6-seed100-pages", "zask6", "0:18", "36", jobs);
        EXPECT_EQ(parallel.status, 0) << jobs;
        EXPECT_TRUE(parallel.output == serial.output) << jobs << " processes";
        EXPECT_EQ(parallel.log, serial.log) << jobs;
    }
}

TEST(ParallelRenderTest, AFailureEndsTheOutputWhereTheSerialRenderStops) {
    // The sixth page change draws a scene that has no file.
    const Outcome serial = render("zask6-seed662-scene51", "zask6", "0:12", "32", 1);
    ASSERT_EQ(serial.status, 1);
    ASSERT_FALSE(serial.log.empty());
    const Outcome parallel = render("zask6-seed662-scene51", "zask6", "0:12", "32", 3);
    EXPECT_EQ(parallel.status, 1);
    EXPECT_TRUE(parallel.output == serial.output);
    EXPECT_EQ(parallel.log, serial.log);
}

// Parts rendered apart (as on several machines) and joined: the first part's
// header, every part's frames in order, the logs one after the other.
TEST(ParallelRenderTest, PartsRenderedApartJoinIntoTheWholeRender) {
    const Outcome whole = render("zask6-seed100-pages", "zask6", "0:18", "36", 1);
    ASSERT_EQ(whole.status, 0);
    const Outcome parts[] = {render("zask6-seed100-pages", "zask6", "0:7", "36", 1),
                             render("zask6-seed100-pages", "zask6", "7:13", "36", 1, "--render-from 0"),
                             render("zask6-seed100-pages", "zask6", "13:18", "36", 2, "--render-from 0")};
    std::string joined, log;
    for (const Outcome& part : parts) {
        ASSERT_EQ(part.status, 0);
        const size_t headerEnd = part.output.find('\n') + 1;
        joined += joined.empty() ? part.output : part.output.substr(headerEnd);
        log += part.log;
    }
    EXPECT_TRUE(joined == whole.output);
    EXPECT_EQ(log, whole.log);
}

// ---------------------------------------------------------------- everyday mode

// A conformance clip (96 x 72 C444 noise, 40 frames) with the given field
// order in its header.
fs::path noiseClip(const fs::path& dir, char interlace) {
    std::string clip = readFile(fs::path(ZASK_SHARED_DIR) / "conformance/inputs/noise.y4m");
    const size_t at = clip.find(" It ");
    clip[at + 2] = interlace;
    const fs::path path = dir / (std::string("noise-I") + interlace + ".y4m");
    std::ofstream(path, std::ios::binary) << clip;
    return path;
}

// zask6 over three pages of 21 fields (the second starts on an odd field, which
// a progressive render enters at the even one after), its scenes drawn at
// random, in the everyday mode;
// `io` is "file" (--input and --output files) or "stream" (standard input
// and output, the effect's length given so that it renders as the frames come).
Outcome renderText(const fs::path& dir, const fs::path& input, const std::string& name, int jobs, const std::string& io,
                   const std::string& extra = "") {
    const fs::path out = dir / (name + ".y4m"), log = dir / (name + ".log");
    const std::string common = std::string(ZASK_HOST_PROGRAM) +
                               " render --quiet --variant zask6 --text ONE --text TWO" +
                               " --text THREE --set randomSeed=100 --set inScene=15 --length 63 --jobs " +
                               std::to_string(jobs) + " --log " + log.string() + " " + extra;
    const std::string command =
        io == "stream"
            ? "cat " + input.string() + " | " + common + " --input - --output - > " + out.string() + " 2>/dev/null"
            : common + " --input " + input.string() + " --output " + out.string() + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(log)};
}

struct DealtCase {
    char interlace;
    std::string io;
    int jobs;
};

class DealtRender : public testing::TestWithParam<DealtCase> {};

TEST_P(DealtRender, GivesTheBytesOfAFileRenderInOneProcess) {
    const DealtCase& c = GetParam();
    const fs::path dir = fs::path(ZASK_TEST_OUTPUT_DIR) / "parallel_render" /
                         (std::string("dealt-I") + c.interlace + "-" + c.io + "-" + std::to_string(c.jobs));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path clip = noiseClip(dir, c.interlace);
    const Outcome serial = renderText(dir, clip, "serial", 1, "file");
    ASSERT_EQ(serial.status, 0);
    ASSERT_GT(serial.output.size(), 40u * 96 * 72 * 3);
    const Outcome dealt = renderText(dir, clip, "dealt", c.jobs, c.io);
    EXPECT_EQ(dealt.status, 0);
    EXPECT_TRUE(dealt.output == serial.output);
    EXPECT_EQ(dealt.log, serial.log);
}

INSTANTIATE_TEST_SUITE_P(Everyday, DealtRender,
                         testing::Values(DealtCase{'t', "file", 2}, DealtCase{'t', "file", 3},
                                         DealtCase{'b', "file", 3}, DealtCase{'p', "file", 3},
                                         DealtCase{'t', "stream", 1}, DealtCase{'t', "stream", 2},
                                         DealtCase{'b', "stream", 3}, DealtCase{'p', "stream", 2}),
                         [](const auto& info) {
                             return std::string("I") + info.param.interlace + "_" + info.param.io + "_jobs" +
                                    std::to_string(info.param.jobs);
                         });

TEST(ParallelRenderTest, EverydayFailureEndsTheOutputWhereTheSerialRenderStops) {
    // Eight pages over 32 fields: a page change draws a scene that has no file.
    const fs::path dir = fs::path(ZASK_TEST_OUTPUT_DIR) / "parallel_render" / "everyday-failure";
    fs::remove_all(dir);
    fs::create_directories(dir);
    Outcome outcomes[2];
    for (int jobs : {1, 3}) {
        const fs::path out = dir / ("out" + std::to_string(jobs) + ".y4m"), log = dir / ("log" + std::to_string(jobs));
        const std::string command =
            std::string(ZASK_HOST_PROGRAM) + " render --quiet --variant zask6 --kthome " + ZASK_SHARED_DIR +
            "/conformance/kthome-a --text A --text B --text C --text D --text E --text F --text G --text H" +
            " --set randomSeed=662 --length 32 --input " + ZASK_SHARED_DIR + "/conformance/inputs/gradient.y4m" +
            " --output " + out.string() + " --log " + log.string() + " --jobs " + std::to_string(jobs) +
            " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        outcomes[jobs == 1 ? 0 : 1] = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(log)};
    }
    ASSERT_EQ(outcomes[0].status, 1);
    ASSERT_FALSE(outcomes[0].log.empty());
    ASSERT_LT(outcomes[0].output.size(),
              readFile(fs::path(ZASK_SHARED_DIR) / "conformance/inputs/gradient.y4m").size());
    EXPECT_EQ(outcomes[1].status, 1);
    EXPECT_TRUE(outcomes[1].output == outcomes[0].output);
    EXPECT_EQ(outcomes[1].log, outcomes[0].log);
}

TEST(ParallelRenderTest, ABrokenStreamKeepsTheFramesBeforeIt) {
    const fs::path dir = fs::path(ZASK_TEST_OUTPUT_DIR) / "parallel_render" / "broken-stream";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path clip = noiseClip(dir, 't');
    const Outcome whole = renderText(dir, clip, "whole", 1, "file");
    ASSERT_EQ(whole.status, 0);
    // Frame 10 ends half way.
    const std::string full = readFile(clip);
    const size_t header = full.find('\n') + 1, frame = 6 + 96 * 72 * 3;
    std::ofstream(dir / "truncated.y4m", std::ios::binary) << full.substr(0, header + 10 * frame + frame / 2);
    const Outcome cut = renderText(dir, dir / "truncated.y4m", "cut", 2, "stream");
    EXPECT_EQ(cut.status, 2);
    EXPECT_TRUE(cut.output == whole.output.substr(0, header + 10 * frame));
}

}  // namespace
