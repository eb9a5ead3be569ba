#pragma once
// Squared lengths and distances of script points, taken exactly: across the whole coordinate range
// a difference needs 33 bits and a sum of three squares 67.
#include <cstdint>

#include "KSL/math/crPoint.h"
#include "KSL/math/crSquaredDistance.h"

namespace KGE {

inline KSL::SquaredDistance LuaSquaredSum(int64_t x, int64_t y, int64_t z, bool solid)
{
    return KSL::SquareOf(x) + KSL::SquareOf(y) + (solid ? KSL::SquareOf(z) : 0);
}

// 3D when the point has a height.
inline KSL::SquaredDistance LuaSquaredLength(const KSL::Point& p)
{
    return LuaSquaredSum(p.x, p.y, p.z, p.HasHeight());
}

inline KSL::SquaredDistance LuaSquaredDistance2D(const KSL::Point& p, const KSL::Point& q)
{
    return LuaSquaredSum(int64_t{q.x} - p.x, int64_t{q.y} - p.y, 0, false);
}

// Squared lengths reach scripts as their low 32 bits.
inline int32_t LuaLow32(KSL::SquaredDistance squared)
{
    return static_cast<int32_t>(static_cast<uint32_t>(squared));
}

// 3D only when both points have a height.
inline KSL::SquaredDistance LuaSquaredDistance(const KSL::Point& p, const KSL::Point& q)
{
    return LuaSquaredSum(int64_t{q.x} - p.x, int64_t{q.y} - p.y, int64_t{q.z} - p.z, p.HasHeight() && q.HasHeight());
}

} // namespace KGE
