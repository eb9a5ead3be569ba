#pragma once
// A value that glides from where it is to a new value over a span of milliseconds of one clock.
// Points glide in integer steps (64-bit products, truncated quotients), floats in floats.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "KSL/data/crPersist.h"
#include "KSL/math/crPoint.h"

namespace KR {

inline float Interpolate(float a, float b, int64_t num, int64_t den)
{
    return a + (b - a) * float(num) / float(den);
}

inline int32_t InterpolateInt(int32_t a, int32_t b, int64_t num, int64_t den)
{
    return int32_t(a + (int64_t(b) - a) * num / den);
}

inline KSL::Point Interpolate(const KSL::Point& a, const KSL::Point& b, int64_t num, int64_t den)
{
    return {InterpolateInt(a.x, b.x, num, den), InterpolateInt(a.y, b.y, num, den), InterpolateInt(a.z, b.z, num, den)};
}

inline const char* PersistValue(KSL::IPersistStream* stream, float& value)
{
    return stream->PersistFloat(&value);
}
inline const char* PersistValue(KSL::IPersistStream* stream, KSL::Point& value)
{
    return value.Persist(stream);
}

template <class T>
struct TimedValue {
    T start{}, end{};
    int32_t startTime = 0, endTime = 0;

    T At(int32_t now) const
    {
        if (now >= endTime)
            return end;
        if (startTime < now)
            return Interpolate(start, end, int64_t(now) - startTime, int64_t(endTime) - startTime);
        return start;
    }
    void Set(const T& value, int32_t ms, int32_t now)
    {
        start = At(now);
        end = value;
        startTime = now;
        // A span beyond the clock's range ends at its last millisecond.
        endTime = int32_t(std::clamp<int64_t>(int64_t(now) + ms, INT32_MIN, INT32_MAX));
    }
    const char* Persist(KSL::IPersistStream* stream)
    {
        if (const char* error = PersistValue(stream, start))
            return error;
        if (const char* error = PersistValue(stream, end))
            return error;
        if (const char* error = stream->PersistInt(&startTime))
            return error;
        return stream->PersistInt(&endTime);
    }
};

} // namespace KR
