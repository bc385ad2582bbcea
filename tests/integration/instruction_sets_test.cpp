// The fill and the field conversions are built for several instruction sets
// (base, AVX2) with the same operations in the same order: a title
// rendered by the host program with each build forced through
// ZASK_INSTRUCTIONS gives the same bytes as the base build. A build the
// processor lacks is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "raster/instruction_set.h"
#include "tests/integration/run_host.h"

namespace fs = std::filesystem;

namespace {

using zask_test::readFile;
using zask_test::runHost;
using zask_test::RunResult;

struct RenderCase {
    const char* name;
    const char* size;
    std::vector<std::string> settings;  // --set NAME=VALUE, after the defaults
};

// Frames 20 and 21 of a two-line title: the letters in flight and standing.
const RenderCase renderCases[] = {
    // What the speed figures measure: 4 x 4, per-pixel light.
    {"PixelLight1080i", "1920x1080", {"shadingMode=2", "antialiasing=0"}},
    {"FlatLightMirrored8x8",
     "720x576",
     {"shadingMode=1", "antialiasing=2", "inMirror=3", "rotationY=-35", "lightColour=0x6478A0FF"}},
    {"UnlitThinDraft", "720x576", {"shadingMode=0", "thickness=0", "inScene=7"}},
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

const InstructionSet forcedBuilds[] = {InstructionSet::base, InstructionSet::avx2};

class InstructionSetsTest : public testing::TestWithParam<RenderCase> {
protected:
    fs::path dir;

    void SetUp() override { dir = zask_test::freshTestFolder("instruction_sets"); }

    // Renders the case with the build named `instructions` (nullptr: the
    // processor's choice) and returns the output's bytes.
    std::string render(const char* instructions, const std::string& text, const std::string& output) {
        const RenderCase& c = GetParam();
        std::vector<std::string> args = {
            "render", "--text",     text,       "--background",    "gradient", "--size",
            c.size,   "--duration", "2",        "--frames",        "20:22",    "--jobs",
            "1",      "--quiet",    "--kthome", ZASK_BUILD_KTHOME, "--output", (dir / output).string()};
        if (std::string(c.name).find("Draft") != std::string::npos) {
            args.push_back("--draft");
            args.push_back("16:15");
        }
        for (const std::string& s : c.settings) {
            args.push_back("--set");
            args.push_back(s);
        }
        unsetenv("ZASK_BASE_INSTRUCTIONS");
        if (instructions != nullptr)
            setenv("ZASK_INSTRUCTIONS", instructions, 1);
        else
            unsetenv("ZASK_INSTRUCTIONS");
        const RunResult r = runHost(args, dir);
        unsetenv("ZASK_INSTRUCTIONS");
        EXPECT_EQ(r.status, 0) << r.err;
        return readFile(dir / output);
    }
};

TEST_P(InstructionSetsTest, EveryBuildRendersTheBaseBuildsBytes) {
    const std::string text = "SAME BYTES\\nEVERY BUILD";
    const std::string base = render("base", text, "base.y4m");
    ASSERT_GT(base.size(), 1000u);
    // The letters are in the picture: another text changes it.
    EXPECT_NE(render("base", "OTHER LETTERS\\nHERE", "other.y4m"), base);

    for (InstructionSet build : forcedBuilds) {
        if (build == InstructionSet::base) continue;
        const std::string name = instructionSetName(build);
        if (!processorHas(build)) {
            std::cout << "[ SKIPPED  ] this processor cannot run the " << name << " build\n";
            continue;
        }
        EXPECT_TRUE(render(name.c_str(), text, name + ".y4m") == base) << name << " build differs from base";
    }
    EXPECT_TRUE(render(nullptr, text, "chosen.y4m") == base) << "the processor's choice differs from base";
}

INSTANTIATE_TEST_SUITE_P(Renders, InstructionSetsTest, testing::ValuesIn(renderCases),
                         [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

}  // namespace
