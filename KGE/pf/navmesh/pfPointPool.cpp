/*
 * Stores corner points and finds them again by position through a hash of 10-unit cells. A lookup
 * walks the chains of the buckets around a point, and an add appends to the point's own bucket
 * only when no stored point there welds. Points and chain links are parallel arrays under one
 * index, while the bucket heads hold the newest index or -1. Lookups therefore depend on every
 * append going to the bucket of the point's own cell.
 */
#include "KGE/pf/navmesh/pfPointPool.h"

#include <cmath>

namespace KGE {

PointPool g_PointPool;

namespace {

// Compared with a strict less-than: offsets (2, 2, 0) give 8 < 9 and weld, (2, 2, 1) give 9 and do
// not.
constexpr double kWeldSquared = PointPool::kWeldDistance * PointPool::kWeldDistance;

// The cells within the weld distance of (x, y), x outer, with no bucket visited twice.
template <typename Visit>
void ForEachNearBucket(double x, double y, Visit visit)
{
    // The 6-unit window touches at most two cells per axis, so four slots hold every bucket: x =
    // 12 reaches from 9 to 15, cells 0 and 1.
    int32_t x0 = PointPool::CellOf(x - PointPool::kWeldDistance);
    int32_t x1 = PointPool::CellOf(x + PointPool::kWeldDistance);
    int32_t y0 = PointPool::CellOf(y - PointPool::kWeldDistance);
    int32_t y1 = PointPool::CellOf(y + PointPool::kWeldDistance);
    int32_t seen[4];
    int seenCount = 0;
    for (int32_t ix = x0; ix <= x1; ++ix) {
        for (int32_t iy = y0; iy <= y1; ++iy) {
            int32_t bucket = PointPool::HashCell(ix, iy);
            bool visited = false;
            // Different cells can hash to one bucket; a second visit would make CollectNear2D list
            // its points twice.
            for (int i = 0; i < seenCount; ++i)
                visited = visited || seen[i] == bucket;
            if (visited)
                continue;
            if (seenCount < 4)
                seen[seenCount++] = bucket;
            if (!visit(bucket))
                return;
        }
    }
}

} // namespace

PointPool::PointPool() : m_heads(kBucketCount, -1) {}

int32_t PointPool::HashCell(int32_t ix, int32_t iy)
{
    // Unsigned arithmetic wraps for negative cells: (1, -1) gives -1278, masked to bucket 31490.
    uint32_t h = 13123u * static_cast<uint32_t>(ix) + 14401u * static_cast<uint32_t>(iy);
    return static_cast<int32_t>(h & 0x7fff);
}

int32_t PointPool::CellOf(double v)
{
    double cell = v * 0.1;
    // NaN and far-away values land in fixed cells instead of overflowing the conversion.
    if (std::isnan(cell))
        return 0;
    if (cell < -2e9)
        return -2000000000;
    if (cell > 2e9)
        return 2000000000;
    return static_cast<int32_t>(cell);
}

void PointPool::ClearHash()
{
    // Points still in the pool stay readable by index but can no longer be welded to.
    m_heads.assign(kBucketCount, -1);
}

void PointPool::Clear()
{
    m_points.clear();
    m_next.clear();
    ClearHash();
}

void PointPool::Reserve(size_t count)
{
    m_points.reserve(count);
    m_next.reserve(count);
}

int32_t PointPool::AddPoint(KSL::VecF p)
{
    int32_t found = -1;
    ForEachNearBucket(p.x, p.y, [&](int32_t bucket) { return !FindInBucket(bucket, p, found); });
    if (found >= 0)
        return found;
    return AppendToBucket(p, HashCell(CellOf(p.x), CellOf(p.y)));
}

int32_t PointPool::AddPointIf(KSL::VecF p, const std::function<bool(const KSL::VecF&)>& accept)
{
    int32_t found = -1;
    ForEachNearBucket(p.x, p.y, [&](int32_t bucket) {
        // A refused point does not end the search, which goes on to older points and the remaining
        // buckets. The predicate gets a reference into the pool's storage, so it must not add
        // points.
        for (int32_t i = m_heads[static_cast<size_t>(bucket)]; i >= 0 && found < 0; i = m_next[static_cast<size_t>(i)]) {
            const KSL::VecF& stored = m_points[static_cast<size_t>(i)];
            if (PointDistSquared(stored, p) < kWeldSquared && accept(stored))
                found = i;
        }
        return found < 0;
    });
    if (found >= 0)
        return found;
    return AppendToBucket(p, HashCell(CellOf(p.x), CellOf(p.y)));
}

bool PointPool::FindInBucket(int32_t bucket, const KSL::VecF& p, int32_t& index) const
{
    for (int32_t i = m_heads[static_cast<size_t>(bucket)]; i >= 0; i = m_next[static_cast<size_t>(i)]) {
        if (PointDistSquared(m_points[static_cast<size_t>(i)], p) < kWeldSquared) {
            index = i;
            return true;
        }
    }
    index = -1;
    return false;
}

int32_t PointPool::AppendToBucket(const KSL::VecF& p, int32_t bucket)
{
    int32_t index = Count();
    m_points.push_back(p);
    // Link to the old head before replacing it, or the rest of the chain is lost.
    m_next.push_back(m_heads[static_cast<size_t>(bucket)]);
    m_heads[static_cast<size_t>(bucket)] = index;
    return index;
}

void PointPool::CollectNear2D(std::vector<int32_t>& indices, float x, float y) const
{
    indices.clear();
    KSL::VecF p{x, y, 0};
    ForEachNearBucket(x, y, [&](int32_t bucket) {
        for (int32_t i = m_heads[static_cast<size_t>(bucket)]; i >= 0; i = m_next[static_cast<size_t>(i)])
            if (PointDist2DSquared(m_points[static_cast<size_t>(i)], p) < kWeldSquared)
                indices.push_back(i);
        // Never stops early, since all matches are wanted, whatever their height.
        return true;
    });
}

double PointDist2DSquared(const KSL::VecF& a, const KSL::VecF& b)
{
    double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    return dx * dx + dy * dy;
}

double PointDistSquared(const KSL::VecF& a, const KSL::VecF& b)
{
    double dz = static_cast<double>(a.z) - b.z;
    return PointDist2DSquared(a, b) + dz * dz;
}

} // namespace KGE
