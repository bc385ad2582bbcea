// Float-to-integer conversion as the arithmetic requires it: toward zero, and
// INT_MIN for NaN or a value outside the 32-bit range (what the x86 conversion
// instruction gives; a bare cast of such a value is undefined).
#pragma once

#include <climits>
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

inline int32_t truncateToInt(double value) {
#if defined(__x86_64__)
    // The instruction itself: it gives INT_MIN for NaN and out-of-range values.
    return _mm_cvttsd_si32(_mm_set_sd(value));
#else
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT_MIN;
    return static_cast<int32_t>(value);
#endif
}

inline int32_t truncateToInt(float value) {
#if defined(__x86_64__)
    return _mm_cvtt_ss2si(_mm_set_ss(value));
#else
    return truncateToInt(static_cast<double>(value));
#endif
}
