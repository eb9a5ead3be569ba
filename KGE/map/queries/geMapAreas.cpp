#include "KGE/map/queries/geMapAreas.h"

#include <algorithm>

namespace KGE {

namespace {
constexpr int32_t kNoHeight = KSL::Point::NoHeight;
}

void CMapAreaCircle::Set(const KSL::Point& centre, int32_t radius)
{
    m_circle.center = centre;
    m_circle.radius = radius;
    m_box = KSL::Box(KSL::Point(centre.x - radius, centre.y - radius, kNoHeight),
                     KSL::Point(centre.x + radius, centre.y + radius, kNoHeight));
}

void CMapAreaLine::Set(const KSL::Point& p0, const KSL::Point& p1, int32_t halfWidth)
{
    m_capsule.a = KSL::Point(p0.x, p0.y, kNoHeight);
    m_capsule.b = KSL::Point(p1.x, p1.y, kNoHeight);
    m_capsule.radius = halfWidth;
    m_box = KSL::Box(KSL::Point(std::min(p0.x, p1.x) - halfWidth, std::min(p0.y, p1.y) - halfWidth, kNoHeight),
                     KSL::Point(std::max(p0.x, p1.x) + halfWidth, std::max(p0.y, p1.y) + halfWidth, kNoHeight));
}

} // namespace KGE
