#include "KSL/math/crBox.h"

namespace KSL {

namespace {

int32_t Lesser(int32_t a, int32_t b)
{
    return a < b ? a : b;
}
int32_t Greater(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

} // namespace

const char* PersistBox(IPersistStream* stream, Box& box)
{
    if (const char* error = box.min.Persist(stream))
        return error;
    return box.max.Persist(stream);
}

// The corners' coordinates wrap on overflow, as all coordinate arithmetic does.
void Box::Inflate(int32_t dx, int32_t dy, int32_t dz)
{
    min.x = WrapSub(min.x, dx);
    min.y = WrapSub(min.y, dy);
    max.x = WrapAdd(max.x, dx);
    max.y = WrapAdd(max.y, dy);
    if (dz == Point::NoHeight)
        return;
    if (min.HasHeight())
        min.z = WrapSub(min.z, dz);
    if (max.HasHeight())
        max.z = WrapAdd(max.z, dz);
}

Box Box::Rotate(int32_t angle) const
{
    int32_t s, c;
    SinCosDeg(angle, s, c);
    const int32_t xs[4] = {min.x, min.x, max.x, max.x};
    const int32_t ys[4] = {min.y, max.y, min.y, max.y};
    int64_t loX = 0, hiX = 0, loY = 0, hiY = 0;
    // The corners are turned with 64-bit products, as a point is turned.
    for (int i = 0; i < 4; ++i) {
        const int64_t rx = int64_t{xs[i]} * c - int64_t{ys[i]} * s;
        const int64_t ry = int64_t{xs[i]} * s + int64_t{ys[i]} * c;
        if (i == 0 || rx < loX)
            loX = rx;
        if (i == 0 || rx > hiX)
            hiX = rx;
        if (i == 0 || ry < loY)
            loY = ry;
        if (i == 0 || ry > hiY)
            hiY = ry;
    }
    // A corner turned past the range wraps, as a turned point does.
    return {{static_cast<int32_t>(loX / kTrigScale), static_cast<int32_t>(loY / kTrigScale), Point::NoHeight},
            {static_cast<int32_t>(hiX / kTrigScale), static_cast<int32_t>(hiY / kTrigScale), Point::NoHeight}};
}

void Box::Intersection(const Box& b, const Box& c, Box& out)
{
    Box r;
    r.min.x = Greater(b.min.x, c.min.x);
    r.min.y = Greater(b.min.y, c.min.y);
    r.max.x = Lesser(b.max.x, c.max.x);
    r.max.y = Lesser(b.max.y, c.max.y);
    if (b.HasHeight() && c.HasHeight()) {
        r.min.z = Greater(b.min.z, c.min.z);
        r.max.z = Lesser(b.max.z, c.max.z);
    }
    out = r;
}

void Box::Intersect(const Box& c)
{
    Intersection(c, *this, *this);
}

int Box::Intersects(const Box& c) const
{
    if (IsEmpty() || c.IsEmpty())
        return 0;
    if (min.x >= c.max.x || min.y >= c.max.y || max.x <= c.min.x || max.y <= c.min.y)
        return 0;
    // c's max lies above this box's min here, so its last cell is a real coordinate.
    if (Contains2D(c.min) && Contains2D(Point(c.max.x - 1, c.max.y - 1)))
        return 1;
    return 2;
}

void Box::AddPoint(const Point& p)
{
    if (IsEmpty()) {
        *this = FromPoint(p);
        return;
    }
    min.x = Lesser(min.x, p.x);
    min.y = Lesser(min.y, p.y);
    // The exclusive max is the coordinate plus one, which wraps like any coordinate sum.
    max.x = Greater(max.x, WrapAdd(p.x, 1));
    max.y = Greater(max.y, WrapAdd(p.y, 1));
    if (HasHeight() && p.HasHeight()) {
        min.z = Lesser(min.z, p.z);
        max.z = Greater(max.z, WrapAdd(p.z, 1));
    } else {
        min.z = max.z = Point::NoHeight;
    }
}

void Box::AddBox(const Box& c)
{
    if (c.IsEmpty())
        return;
    if (IsEmpty()) {
        *this = c;
        return;
    }
    min.x = Lesser(min.x, c.min.x);
    min.y = Lesser(min.y, c.min.y);
    max.x = Greater(max.x, c.max.x);
    max.y = Greater(max.y, c.max.y);
    if (HasHeight() && c.HasHeight()) {
        min.z = Lesser(min.z, c.min.z);
        max.z = Greater(max.z, c.max.z);
    } else {
        min.z = max.z = Point::NoHeight;
    }
}

} // namespace KSL
