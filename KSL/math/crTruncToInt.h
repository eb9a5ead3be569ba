#pragma once
#include <cstdint>

namespace KSL {

// Truncates toward zero as the processor's conversion does, where a value beyond int32 (or NaN)
// gives INT32_MIN. Unlike a plain cast it is defined for every input, and scripts and files reach
// these conversions with any value.
inline int32_t TruncToInt32(double v)
{
    return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : INT32_MIN;
}

// Truncates toward zero into `out` when the whole part fits int32; false, `out` untouched, for a value
// beyond it or NaN, for callers that refuse such a value.
inline bool TruncFitsInt32(double v, int32_t& out)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Truncates toward zero; values beyond int32 saturate and NaN gives 0. Values from scripts, files and
// the user's controls become integers through this where a nearest bound is the sound answer.
inline int32_t SaturateToInt32(double v)
{
    if (v != v)
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A 64-bit sum or quotient of 32-bit values from outside, kept in the int32 range.
inline int32_t ClampToInt32(int64_t v)
{
    return v >= INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// A value from outside kept in the int16 range of a 16-bit field (vertex positions and offsets).
inline int16_t ClampToInt16(int64_t v)
{
    return v >= INT16_MAX ? INT16_MAX : v <= INT16_MIN ? INT16_MIN : static_cast<int16_t>(v);
}

} // namespace KSL
