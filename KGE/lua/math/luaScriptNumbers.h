#pragma once
// Conversions and divisions that bindings apply to script numbers. Script numbers are signed
// 32-bit integers; these helpers never trap, whatever a script passes.
#include <cmath>
#include <cstdint>

#include "KSL/math/crPoint.h"
#include "KSL/math/crTruncToInt.h"

namespace KGE {

// Truncates toward zero; values beyond the 32-bit range saturate and NaN gives 0.
inline int32_t LuaTruncToInt(double v)
{
    return KSL::SaturateToInt32(v);
}

// Truncating division that a zero divisor turns into 0 and INT32_MIN / -1 into a wrap.
inline int32_t LuaQuot(int32_t a, int32_t b)
{
    return b == 0 ? 0 : KSL::WrapDiv(a, b);
}

// The C remainder (sign of the dividend); a divisor of 0 or -1 gives 0.
inline int32_t LuaRem(int32_t a, int32_t b)
{
    return (b == 0 || b == -1) ? 0 : a % b;
}

} // namespace KGE
