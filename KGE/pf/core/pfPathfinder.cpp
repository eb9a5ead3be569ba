/*
 * Tests path segments against boxes in exact integer arithmetic and persists point lists.
 */
#include "KGE/pf/core/pfPathfinder.h"

namespace KGE {

namespace {

int Sign(__int128 v)
{
    return (v > 0) - (v < 0);
}

} // namespace

bool SegmentIntersectsBox(const KSL::Point& p, const KSL::Point& q, const KSL::Box& box)
{
    // The comparisons are strict, so a segment that only touches an edge of the box does not cross
    // it.
    if (!(std::min(p.x, q.x) < box.max.x && std::min(p.y, q.y) < box.max.y && box.min.x < std::max(p.x, q.x) &&
          box.min.y < std::max(p.y, q.y)))
        return false;
    // Differences of positions need 33 bits, so their products 66: the sides are taken in 128 bits.
    auto side = [&](int32_t x, int32_t y) {
        // The sign tells on which side of the line through p and q a corner lies. A segment of
        // zero length gives 0 for every corner and so never crosses.
        return Sign(__int128(int64_t(y) - q.y) * (int64_t(q.x) - p.x) + __int128(int64_t(x) - q.x) * (int64_t(p.y) - q.y));
    };
    const int s1 = side(box.min.x, box.min.y);
    const int s2 = side(box.max.x, box.min.y);
    const int s3 = side(box.max.x, box.max.y);
    const int s4 = side(box.min.x, box.max.y);
    return !(s1 * s2 >= 0 && s1 * s3 >= 0 && s1 * s4 >= 0);
}

const char* PersistPointVector(KSL::IPersistStream* stream, std::vector<KSL::Point>& points)
{
    uint32_t count = static_cast<uint32_t>(points.size());
    if (const char* error = stream->PersistUInt(&count))
        return error;
    if (stream->IsWriting()) {
        for (KSL::Point& p : points)
            if (const char* error = p.Persist(stream))
                return error;
        return nullptr;
    }
    points.clear();
    // The reservation stops at 65536 points, so a damaged count cannot claim huge memory up front;
    // longer lists grow as they are read.
    points.reserve(std::min<uint32_t>(count, 1u << 16));
    for (uint32_t i = 0; i < count; ++i) {
        KSL::Point p(0, 0);
        if (const char* error = p.Persist(stream))
            return error;
        points.push_back(p);
    }
    return nullptr;
}

} // namespace KGE
