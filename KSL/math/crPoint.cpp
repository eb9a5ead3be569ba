#include "KSL/math/crPoint.h"

#include "KSL/data/crPersist.h"

namespace KSL {

void Point::SetLen(int32_t len)
{
    // A difference of two points can be longer than the 32 bits Len answers in.
    const auto length = static_cast<int64_t>(ISqrt64(static_cast<uint64_t>(Len2())));
    if (length == 0) {
        y = len;
        return;
    }
    x = static_cast<int32_t>(static_cast<int64_t>(x) * len / length);
    y = static_cast<int32_t>(static_cast<int64_t>(y) * len / length);
    if (HasHeight())
        z = static_cast<int32_t>(static_cast<int64_t>(z) * len / length);
}

Point Point::Rotate(int32_t angle) const
{
    int32_t s, c;
    SinCosDeg(angle, s, c);
    // The products stay 32-bit and wrap, as the rest of the coordinate arithmetic.
    return {WrapSub(WrapMul(x, c), WrapMul(y, s)) / kTrigScale, WrapAdd(WrapMul(x, s), WrapMul(y, c)) / kTrigScale, z};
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
