#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "KSL/math/crVecF.h"

namespace KGE {

// The one store of navigation-mesh corners. Polygons keep indices into it, so corners that meet are
// compared by index; AddPoint welds a point to a stored one within 3 units (first found, not
// nearest, so welding is not transitive). Buckets hash 10-unit cells of x and y; a chain runs from
// the newest point to the oldest. Not thread-safe: it belongs to the thread that runs mesh work.
class PointPool {
public:
    static constexpr int32_t kBucketCount = 32768;
    static constexpr double kWeldDistance = 3.0;

    PointPool();

    // Bucket 0..32767 of cell (ix, iy).
    static int32_t HashCell(int32_t ix, int32_t iy);
    // Cell of a coordinate, v / 10 truncated toward zero: cell 0 spans -10 < v < 10.
    static int32_t CellOf(double v);

    // Empties every bucket; the points stay (the caller clears them).
    void ClearHash();
    // Drops the points and the chains.
    void Clear();
    void Reserve(size_t count);

    // The index of the first stored point closer than the weld distance, or of p appended.
    int32_t AddPoint(KSL::VecF p);
    // AddPoint welding only onto a stored point that accept(point) takes; p is appended when none is.
    int32_t AddPointIf(KSL::VecF p, const std::function<bool(const KSL::VecF&)>& accept);
    // The first point of the bucket's chain within the weld distance; -1 and false when none.
    bool FindInBucket(int32_t bucket, const KSL::VecF& p, int32_t& index) const;
    // Appends without welding, at the head of the given bucket.
    int32_t AppendToBucket(const KSL::VecF& p, int32_t bucket);
    // Every point within 3 units of (x, y) in 2D, bucket by bucket, newest first in each.
    void CollectNear2D(std::vector<int32_t>& indices, float x, float y) const;

    const KSL::VecF& operator[](int32_t index) const { return m_points[static_cast<size_t>(index)]; }
    int32_t Count() const { return static_cast<int32_t>(m_points.size()); }

private:
    // The link table grows with the points, so the pool has no fixed ceiling.
    std::vector<KSL::VecF> m_points;
    std::vector<int32_t> m_next;
    std::vector<int32_t> m_heads;
};

// Squared distances of two float points in x/y and in 3D, worked in double.
double PointDist2DSquared(const KSL::VecF& a, const KSL::VecF& b);
double PointDistSquared(const KSL::VecF& a, const KSL::VecF& b);

extern PointPool g_PointPool;

} // namespace KGE
