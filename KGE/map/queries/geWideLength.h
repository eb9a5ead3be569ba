#pragma once
// The foundation's integer length of a square too wide for 64 bits, as differences of positions across
// the whole coordinate range give: halved bits are dropped until the square fits 64, as ISqrt64 drops
// them until it fits 32, so below 2^64 it is ISqrt64 itself. Unlike DistanceOfSquare it is not capped.
#include "KSL/math/crSquaredDistance.h"

namespace KGE {

inline int64_t LengthOfSquare(KSL::SquaredDistance squared)
{
    int k = 0;
    for (; squared >> 64; squared >>= 2)
        ++k;
    return int64_t(KSL::ISqrt64(static_cast<uint64_t>(squared))) << k;
}

} // namespace KGE
