#pragma once
#include <cmath>
#include <cstdint>

#include "KSL/math/crIntTrig.h"

namespace KSL {

// A sum of squared coordinate differences. Across the whole coordinate range a difference needs 33
// bits, its square 66 and a sum of three 67, so the sum is kept in 128 bits where it must be exact.
__extension__ using SquaredDistance = unsigned __int128;

// The square of a difference of two 32-bit coordinates.
constexpr SquaredDistance SquareOf(int64_t difference)
{
    const SquaredDistance magnitude = static_cast<uint64_t>(difference < 0 ? -difference : difference);
    return magnitude * magnitude;
}

// The root of such a sum by ISqrt64's rule (two bits dropped per step until the value fits, the
// exact root of the rest shifted back) carried on to the wider sums: a length past int32 keeps its
// size instead of stopping at INT32_MAX.
inline uint64_t RootOfSquared(SquaredDistance squared)
{
    int shift = 0;
    while (squared >> 64) {
        squared >>= 2;
        ++shift;
    }
    return uint64_t{ISqrt64(static_cast<uint64_t>(squared))} << shift;
}

// The exact root of such a sum (at most three squared differences, below 2^68), rounded down.
inline uint64_t FloorRootOfSquared(SquaredDistance squared)
{
    auto root = static_cast<uint64_t>(std::sqrt(static_cast<long double>(squared)));
    while (SquaredDistance(root) * root > squared)
        --root;
    while (SquaredDistance(root + 1) * (root + 1) <= squared)
        ++root;
    return root;
}

// The exact root of such a sum, rounded down; a distance beyond int32 reads as INT32_MAX. The
// shifted root of ISqrt64 falls short by up to thousands of units past 2^32, enough to make a
// farther object the nearer one.
inline int32_t DistanceOfSquare(SquaredDistance squared)
{
    constexpr SquaredDistance kLargest = SquaredDistance(INT32_MAX) * INT32_MAX;
    return squared >= kLargest ? INT32_MAX : static_cast<int32_t>(FloorRootOfSquared(squared));
}

} // namespace KSL
