#pragma once
#include <ostream>

#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"

// Readable failure messages for the integer value types.
namespace KSL {

inline void PrintTo(const Point& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ", ";
    if (p.HasHeight())
        *os << p.z;
    else
        *os << "NoHeight";
    *os << ")";
}

inline void PrintTo(const Box& b, std::ostream* os)
{
    PrintTo(b.min, os);
    *os << "-";
    PrintTo(b.max, os);
}

} // namespace KSL
