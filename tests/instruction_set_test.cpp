// Which build of the fill and the conversions runs: the environment's request
// against what the processor has.
#include <gtest/gtest.h>

#include <string>

#include "raster/instruction_set.h"

namespace {

struct ChoiceCase {
    const char* name;
    const char* instructions;  // ZASK_INSTRUCTIONS, nullptr when unset
    bool baseInstructions;     // ZASK_BASE_INSTRUCTIONS set
    bool hasAvx2;
    InstructionSet expected;
};

class InstructionSetChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(InstructionSetChoiceTest, TakesTheRequestTheProcessorCanRun) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(chooseInstructionSet(c.instructions, c.baseInstructions, c.hasAvx2), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, InstructionSetChoiceTest,
    testing::Values(ChoiceCase{"NothingSetTakesTheNewest", nullptr, false, true, InstructionSet::avx2},
                    ChoiceCase{"NothingSetOnAPlainProcessorTakesBase", nullptr, false, false, InstructionSet::base},
                    ChoiceCase{"Base", "base", false, true, InstructionSet::base},
                    ChoiceCase{"Avx2", "avx2", false, true, InstructionSet::avx2},
                    ChoiceCase{"NamesInAnyCase", "BASE", false, true, InstructionSet::base},
                    // A request the processor cannot run falls to the newest below it.
                    ChoiceCase{"Avx2WithoutItTakesBase", "avx2", false, false, InstructionSet::base},
                    ChoiceCase{"UnknownNameTakesTheNewest", "sse9", false, true, InstructionSet::avx2},
                    ChoiceCase{"EmptyNameTakesTheNewest", "", false, true, InstructionSet::avx2},
                    // The older setting keeps its meaning whatever the newer one says.
                    ChoiceCase{"BaseInstructionsSetTakesBase", nullptr, true, true, InstructionSet::base},
                    ChoiceCase{"BaseInstructionsOverrulesTheName", "avx2", true, true, InstructionSet::base}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(InstructionSetTest, NamesAreTheEnvironmentSpellings) {
    EXPECT_STREQ(instructionSetName(InstructionSet::base), "base");
    EXPECT_STREQ(instructionSetName(InstructionSet::avx2), "avx2");
}

TEST(InstructionSetTest, ThisProcessorsChoiceIsOneItCanRun) {
    EXPECT_TRUE(processorHas(InstructionSet::base));
    EXPECT_TRUE(processorHas(chosenInstructionSet()));
    EXPECT_EQ(useAvx2(), chosenInstructionSet() == InstructionSet::avx2);
}

}  // namespace
