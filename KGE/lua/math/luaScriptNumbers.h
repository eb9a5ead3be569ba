#pragma once
// Conversions and divisions that bindings apply to script numbers. Script numbers are signed
// 32-bit integers; these helpers never trap, whatever a script passes.
#include <cmath>
#include <cstdint>

#include "KSL/math/crTruncToInt.h"

namespace KGE {

// Truncates toward zero; values beyond the 32-bit range saturate and NaN gives 0.
inline int32_t LuaTruncToInt(double v)
{
    return KSL::SaturateToInt32(v);
}

// The C remainder (sign of the dividend); a divisor of 0 or -1 gives 0.
inline int32_t LuaRem(int32_t a, int32_t b)
{
    return (b == 0 || b == -1) ? 0 : a % b;
}

} // namespace KGE
