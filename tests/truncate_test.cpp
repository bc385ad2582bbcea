// The one float-to-integer conversion of the engine: toward zero, INT_MIN for
// NaN and for values outside the 32-bit range, for doubles and floats alike.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "raster/truncate.h"

namespace {

struct TruncateCase {
    double value;
    int32_t expected;
};

TEST(TruncateTest, DoublesTruncateTowardZeroOrGiveIntMin) {
    const double infinity = std::numeric_limits<double>::infinity();
    const TruncateCase cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.999, 0},
        {-0.999, 0},
        {254.9999, 254},
        {-7.5, -7},
        {2147483647.0, INT_MAX},
        {2147483647.99, INT_MAX},
        {2147483648.0, INT_MIN},
        {-2147483648.0, INT_MIN},
        {-2147483648.99, INT_MIN},
        {-2147483649.0, INT_MIN},
        {1e300, INT_MIN},
        {-1e300, INT_MIN},
        {infinity, INT_MIN},
        {-infinity, INT_MIN},
        {std::nan(""), INT_MIN},
    };
    for (const TruncateCase& c : cases) EXPECT_EQ(truncateToInt(c.value), c.expected) << c.value;
}

TEST(TruncateTest, FloatsTruncateAsTheirDoubleValues) {
    const float values[] = {0.0f,
                            -0.0f,
                            0.75f,
                            -0.75f,
                            255.0f * 0.5f,
                            16777215.0f,
                            2147483520.0f,
                            2147483648.0f,
                            -2147483648.0f,
                            -2147483904.0f,
                            1e20f,
                            -1e20f,
                            std::numeric_limits<float>::infinity(),
                            std::nanf("")};
    for (float v : values) EXPECT_EQ(truncateToInt(v), truncateToInt(static_cast<double>(v))) << v;
}

}  // namespace
