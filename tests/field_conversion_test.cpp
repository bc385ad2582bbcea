// The row converters, in every build of them this processor runs, against the
// per-pixel definitions over every colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "field/field_conversion.h"
#include "raster/instruction_set.h"

namespace {

using RowConverter = void (*)(const uint8_t*, uint8_t*, int32_t);

// One build under test: a pair of row converters and the instruction set the processor must have
// for the pair to run.
struct ConverterBuild {
    const char* name;
    RowConverter hostToColour;
    RowConverter colourToHost;
    InstructionSet instructions;
};

// The dispatched pair is marked base, so it is run on every processor that runs the base build.
const ConverterBuild converterBuilds[] = {
    {"dispatched", convertHostRowToColour, convertColourRowToHost, InstructionSet::base},
    {"base", convertHostRowToColourBase, convertColourRowToHostBase, InstructionSet::base},
    {"avx2", convertHostRowToColourAvx2, convertColourRowToHostAvx2, InstructionSet::avx2},
};

// Lets gtest print a parameter by its name in failure messages instead of as raw bytes.
void PrintTo(const ConverterBuild& build, std::ostream* out) { *out << build.name; }

// Rows of this length leave a tail of three pixels for the per-pixel path.
constexpr int32_t rowLength = 4099;
// Every 24-bit colour. 16777216 / 4099 gives 4093 full rows (16777207 colours) and a last row of
// 9.
constexpr uint32_t allColours = 1u << 24;

class FieldConversionTest : public testing::TestWithParam<ConverterBuild> {
protected:
    void SetUp() override {
        // Builds the processor cannot execute are skipped rather than failed.
        if (!processorHas(GetParam().instructions))
            GTEST_SKIP() << "this processor cannot run the " << GetParam().name << " build";
    }
};

TEST_P(FieldConversionTest, HostRowsConvertLikeSinglePixelsForEveryColour) {
    std::vector<uint8_t> host(rowLength * 4), row(rowLength * 4);
    for (uint32_t first = 0; first < allColours; first += rowLength) {
        // The min keeps the last pass to the 9 colours that remain rather than running past 2^24.
        const int32_t count = static_cast<int32_t>(std::min<uint32_t>(rowLength, allColours - first));
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t c = first + static_cast<uint32_t>(i);
            host[i * 4 + 0] = static_cast<uint8_t>(c * 7);  // alpha, not read
            // The colour sits in host bytes 1 to 3, low byte first, so each of the three channels
            // runs through all 256 values.
            host[i * 4 + 1] = static_cast<uint8_t>(c);
            host[i * 4 + 2] = static_cast<uint8_t>(c >> 8);
            host[i * 4 + 3] = static_cast<uint8_t>(c >> 16);
        }
        // A fill the converter never writes, so any output byte left unwritten shows up as 0xAB
        // and fails.
        std::fill(row.begin(), row.end(), 0xAB);
        GetParam().hostToColour(host.data(), row.data(), count);
        for (int32_t i = 0; i < count; ++i) {
            uint8_t b, g, r;
            hostPixelToColour(&host[i * 4], &b, &g, &r);
            ASSERT_EQ(row[i * 4 + 0], b) << first + i;
            ASSERT_EQ(row[i * 4 + 1], g) << first + i;
            ASSERT_EQ(row[i * 4 + 2], r) << first + i;
            // The fourth byte must be written as 0, not left from the fill.
            ASSERT_EQ(row[i * 4 + 3], 0) << first + i;
        }
    }
}

TEST_P(FieldConversionTest, ColourRowsConvertLikeSinglePixelsForEveryColour) {
    std::vector<uint8_t> colour(rowLength * 4), row(rowLength * 4);
    for (uint32_t first = 0; first < allColours; first += rowLength) {
        const int32_t count = static_cast<int32_t>(std::min<uint32_t>(rowLength, allColours - first));
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t c = first + static_cast<uint32_t>(i);
            colour[i * 4 + 0] = static_cast<uint8_t>(c);
            colour[i * 4 + 1] = static_cast<uint8_t>(c >> 8);
            colour[i * 4 + 2] = static_cast<uint8_t>(c >> 16);
            colour[i * 4 + 3] = static_cast<uint8_t>(c * 5);  // not read
        }
        // Same sentinel idea as the host test: any host byte the converter skips stays 0xCD.
        std::fill(row.begin(), row.end(), 0xCD);
        GetParam().colourToHost(colour.data(), row.data(), count);
        for (int32_t i = 0; i < count; ++i) {
            uint8_t expected[4];
            colourToHostPixel(&colour[i * 4], expected);
            // All four host bytes are compared, so the converter must write byte 0 too, matching
            // the single-pixel definition.
            for (int k = 0; k < 4; ++k) ASSERT_EQ(row[i * 4 + k], expected[k]) << first + i << " byte " << k;
        }
    }
}

// The name generator puts the build name at the end of each test name, e.g.
// Builds/FieldConversionTest.HostRowsConvertLikeSinglePixelsForEveryColour/avx2.
INSTANTIATE_TEST_SUITE_P(Builds, FieldConversionTest, testing::ValuesIn(converterBuilds),
                         [](const testing::TestParamInfo<ConverterBuild>& info) { return info.param.name; });

}  // namespace
