#include "KSL/math/crPoint.h"

#include "KSL/data/crPersist.h"
#include "KSL/math/crTruncToInt.h"

namespace KSL {

void Point::SetLen(int32_t len)
{
    // The squares are summed unsigned: three of them need all 64 bits, and the capped Len2 would
    // give a shorter length than the vector's. A difference of two points can be longer than the
    // 32 bits Len answers in.
    const uint64_t squares = SqOfDifference(x, 0) + SqOfDifference(y, 0) + (HasHeight() ? SqOfDifference(z, 0) : 0);
    const auto length = static_cast<int64_t>(ISqrt64(squares));
    if (length == 0) {
        y = len;
        return;
    }
    // The integer length falls short of the true one, so a coordinate can grow past len and past the
    // 32-bit range: it stops at its end.
    x = ClampToInt32(static_cast<int64_t>(x) * len / length);
    y = ClampToInt32(static_cast<int64_t>(y) * len / length);
    if (HasHeight())
        z = ClampToInt32(static_cast<int64_t>(z) * len / length);
}

void Point::RotateWide(int32_t angle, int64_t& outX, int64_t& outY) const
{
    int32_t s, c;
    SinCosDeg(angle, s, c);
    // 64-bit products: 32-bit ones wrapped from |x| + |y| of 2^19 on, which turned a point that
    // fits after the turn to another place; below that the answer is the same.
    outX = (int64_t{x} * c - int64_t{y} * s) / kTrigScale;
    outY = (int64_t{x} * s + int64_t{y} * c) / kTrigScale;
}

Point Point::Rotate(int32_t angle) const
{
    int64_t turnedX, turnedY;
    RotateWide(angle, turnedX, turnedY);
    // A turn that carries the point past the range wraps, as the rest of the coordinate arithmetic.
    return {static_cast<int32_t>(turnedX), static_cast<int32_t>(turnedY), z};
}

bool Point::RotateWithinRange(int32_t angle, Point& out) const
{
    int64_t turnedX, turnedY;
    RotateWide(angle, turnedX, turnedY);
    if (turnedX < INT32_MIN || turnedX > INT32_MAX || turnedY < INT32_MIN || turnedY > INT32_MAX)
        return false;
    out = {static_cast<int32_t>(turnedX), static_cast<int32_t>(turnedY), z};
    return true;
}

const char* Point::Persist(IPersistStream* stream)
{
    if (const char* error = stream->PersistInt(&x))
        return error;
    if (const char* error = stream->PersistInt(&y))
        return error;
    return stream->PersistInt(&z);
}

void SwapPointOfRecords(PointRecord& a, PointRecord& b)
{
    if (&a == &b)
        return;
    Point t = a.point;
    a.point = b.point;
    b.point = t;
}

} // namespace KSL
