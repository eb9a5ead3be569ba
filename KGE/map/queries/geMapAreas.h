#pragma once
// The areas map queries visit: a box, a circle and a capsule around a segment (a line with a
// half width). Each encloses itself in a box, tells whether it contains a point (x and y only) and
// how it meets a slot's square: 0 apart, 1 the square lies inside, 2 partly. Create makes an area
// that outlives its caller's frame, null when memory runs out; the map's own queries build theirs
// on the stack.
#include "KGE/obj/realm/objMap.h"
#include "KSL/math/crGeom2D.h"

#include <new>

namespace KGE {

class CMapAreaBox final : public IMapArea {
public:
    CMapAreaBox(const KSL::Point& min, const KSL::Point& max) : m_box(min, max) {}
    static CMapAreaBox* Create(const KSL::Point& min, const KSL::Point& max)
    {
        return new (std::nothrow) CMapAreaBox(min, max);
    }
    KSL::Box GetBox() const override { return m_box; }
    bool Contains(const KSL::Point& point) const override { return m_box.Contains2D(point); }
    int Intersects(const KSL::Box& box) const override { return m_box.Intersects(box); }

private:
    KSL::Box m_box;
};

class CMapAreaCircle final : public IMapArea {
public:
    CMapAreaCircle(const KSL::Point& centre, int32_t radius) { Set(centre, radius); }
    static CMapAreaCircle* Create(const KSL::Point& centre, int32_t radius)
    {
        return new (std::nothrow) CMapAreaCircle(centre, radius);
    }
    void Set(const KSL::Point& centre, int32_t radius);
    KSL::Box GetBox() const override { return m_box; }
    // A negative radius holds no point: its square would make it the circle of the radius's magnitude.
    bool Contains(const KSL::Point& point) const override
    {
        return m_circle.radius >= 0 && KSL::Circle::ContainsPoint2D(point, m_circle);
    }
    int Intersects(const KSL::Box& box) const override
    {
        return m_circle.radius >= 0 ? KSL::Box::IntersectsCircle2D(box, m_circle) : 0;
    }

private:
    KSL::Circle m_circle;
    KSL::Box m_box;
};

class CMapAreaLine final : public IMapArea {
public:
    CMapAreaLine(const KSL::Point& p0, const KSL::Point& p1, int32_t halfWidth) { Set(p0, p1, halfWidth); }
    static CMapAreaLine* Create(const KSL::Point& p0, const KSL::Point& p1, int32_t halfWidth)
    {
        return new (std::nothrow) CMapAreaLine(p0, p1, halfWidth);
    }
    void Set(const KSL::Point& p0, const KSL::Point& p1, int32_t halfWidth);
    KSL::Box GetBox() const override { return m_box; }
    // A negative half width holds no point, as a negative radius does not.
    bool Contains(const KSL::Point& point) const override
    {
        return m_capsule.radius >= 0 && KSL::Capsule::ContainsPoint2D(m_capsule, point);
    }
    int Intersects(const KSL::Box& box) const override
    {
        return m_capsule.radius >= 0 ? KSL::Box::ClassifyCapsule2D(box, m_capsule) : 0;
    }

private:
    KSL::Capsule m_capsule;
    KSL::Box m_box;
};

} // namespace KGE
