#include "KGE/map/queries/geMapAreas.h"

#include <algorithm>

#include "KSL/math/crTruncToInt.h"

namespace KGE {

namespace {
constexpr int32_t kNoHeight = KSL::Point::NoHeight;

// The box of the rectangle grown by `grow` on every side. It is summed in 64 bits and held to the
// world's range: a radius near the 32-bit limit must reach everything, not wrap round to nothing.
KSL::Box Reach(int32_t loX, int32_t hiX, int32_t loY, int32_t hiY, int32_t grow)
{
    return KSL::Box(KSL::Point(KSL::ClampToInt32(int64_t(loX) - grow), KSL::ClampToInt32(int64_t(loY) - grow), kNoHeight),
                    KSL::Point(KSL::ClampToInt32(int64_t(hiX) + grow), KSL::ClampToInt32(int64_t(hiY) + grow), kNoHeight));
}
} // namespace

void CMapAreaCircle::Set(const KSL::Point& centre, int32_t radius)
{
    m_circle.center = centre;
    m_circle.radius = radius;
    m_box = Reach(centre.x, centre.x, centre.y, centre.y, radius);
}

void CMapAreaLine::Set(const KSL::Point& p0, const KSL::Point& p1, int32_t halfWidth)
{
    m_capsule.a = KSL::Point(p0.x, p0.y, kNoHeight);
    m_capsule.b = KSL::Point(p1.x, p1.y, kNoHeight);
    m_capsule.radius = halfWidth;
    m_box = Reach(std::min(p0.x, p1.x), std::max(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.y, p1.y), halfWidth);
}

} // namespace KGE
