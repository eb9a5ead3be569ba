#pragma once
#include <cstdint>

#include "KSL/math/crIntTrig.h"

namespace KSL {

// IntAtan2 of a difference of two coordinates, which may need 33 bits: a difference past the
// integers is halved with its partner, which keeps the direction to well within an arc-minute.
inline int32_t DirectionOf(int64_t y, int64_t x)
{
    while (y > INT32_MAX || y < INT32_MIN || x > INT32_MAX || x < INT32_MIN) {
        y /= 2;
        x /= 2;
    }
    return IntAtan2(static_cast<int32_t>(y), static_cast<int32_t>(x));
}

} // namespace KSL
