/*
 * Sets the script's box functions against answers worked out here in plain C++, over random boxes
 * and a few fixed ones at the ends of the integer range. Each judge builds rows of arguments,
 * names the script function and gives a lambda that computes the expected answer for a row, or
 * kError where the call must be refused. Sums are made in 128 bits and then either checked against
 * the range or cut to 32 bits, so the model itself does not overflow. The helpers below hold the
 * rules that several judges share: extents, sizes, and the cells of points.
 */
#include "KSL/math/ExactGeometryModel.h"
#include "ScriptModelFixture.h"

namespace {

using namespace model;

// A row holds variants, so a row whose first value is not a Box throws here instead of giving a
// wrong answer.
const Box& B(const Row& row)
{
    return std::get<Box>(row[0]);
}

// An extent is exact, 0 when negative, refused when the script's integers cannot hold it.
bool Extent(int32_t lo, int32_t hi, int32_t& out)
{
    // Widened before the subtraction: from -2000000000 to 2000000000 the extent is 4000000000,
    // past INT32_MAX, and a 32-bit difference would overflow before it could be refused.
    const Int128 extent = Int128(hi) - lo;
    // The narrowed value has no meaning when the extent does not fit, so callers use it only after
    // a true result.
    out = extent < 0 ? 0 : static_cast<int32_t>(extent);
    return extent <= INT32_MAX;
}

bool Size(const Box& b, Point& out)
{
    // The && stops at the first extent that does not fit and leaves the later ones unset, so the
    // point is usable only when the result is true.
    bool fits = Extent(b.min.x, b.max.x, out.x) && Extent(b.min.y, b.max.y, out.y);
    out.z = kNoHeight;
    // One corner without height makes the whole size flat, and then z cannot cause a refusal.
    if (b.min.HasHeight() && b.max.HasHeight())
        fits = fits && Extent(b.min.z, b.max.z, out.z);
    return fits;
}

std::vector<Row> BoxRows(uint64_t seed)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point lo = values.Any();
        const Point hi = values.Chance(2) ? values.Near(lo) : values.Any();
        // When the two corners disagree about having a height, the first stands in for the second.
        // That gives an empty box and keeps boxes of mixed height out of these rows.
        rows.push_back(Row{Box(lo, hi.HasHeight() == lo.HasHeight() ? hi : lo), values.Int()});
    }
    // Two boxes too large for their size to be held: 4000000000 wide in x, and 4294967295 in both
    // x and y.
    rows.push_back(Row{Box(Point(-2000000000, 0, 0), Point(2000000000, 10, 10)), 500});
    rows.push_back(Row{Box(Point(INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX)), 1000});
    return rows;
}

MODEL_JUDGE(BoxSizesAgreeWithTheExactModel)
{
    const std::vector<Row> rows = BoxRows(31);
    Compare("function(b) return b:size() end", rows, [](const Row& row) {
        Point size;
        return Size(B(row), size) ? Answer(size) : kError;
    });
    Compare("function(b) return b:sizex() end", rows, [](const Row& row) {
        int32_t extent = 0;
        return Extent(B(row).min.x, B(row).max.x, extent) ? Answer(extent) : kError;
    });
    // Per mille of the size from the min corner, the product and the corner the script's 32-bit
    // values, which wrap.
    Compare("ScaleBox", rows, [](const Row& row) {
        const Box& b = B(row);
        Point size;
        // The size is judged before any scaling, so a box too large to measure is refused even at
        // a scale that would bring it back into range.
        if (!Size(b, size))
            return kError;
        const int32_t s = std::get<int32_t>(row[1]);
        // From 10 with an extent of 200 at 500 per mille: 200 * 500 = 100000, over 1000 is 100, so
        // the far side is 110. The product is cut to 32 bits before the division, so the order of
        // these steps decides the answer for large extents.
        const auto scaled = [s](int32_t from, int32_t extent) {
            return Low32(from + Quot(Low32(Int128(extent) * s), 1000));
        };
        const bool solid = b.min.HasHeight() && b.max.HasHeight();
        const Point lo(b.min.x, b.min.y, solid ? b.min.z : kNoHeight);
        return Answer(Box(
            lo, Point(scaled(b.min.x, size.x), scaled(b.min.y, size.y), solid ? scaled(b.min.z, size.z) : kNoHeight)));
    });
}

// Moving, resizing and growing a box is point arithmetic: 32-bit values that wrap, a z without
// height when either operand's is.
MODEL_JUDGE(BoxArithmeticWrapsAsTheValueTypeSays)
{
    Values values(33);
    std::vector<Row> rows;
    // Keeps the box of each row and puts a point in place of its number.
    for (const Row& row : BoxRows(34))
        rows.push_back(Row{row[0], values.Any()});
    // With sign -1 the same helper subtracts. Each sum is exact until Low32 cuts it: 2147483647 +
    // 1 becomes -2147483648.
    const auto sum = [](const Point& p, const Point& q, int sign) {
        const bool solid = p.HasHeight() && q.HasHeight();
        return Point(Low32(Int128(p.x) + sign * Int128(q.x)), Low32(Int128(p.y) + sign * Int128(q.y)),
                     solid ? Low32(Int128(p.z) + sign * Int128(q.z)) : kNoHeight);
    };
    Compare("Offset", rows,
            [&](const Row& row) { return Answer(Box(sum(B(row).min, P(row, 1), 1), sum(B(row).max, P(row, 1), 1))); });
    // The old far corner plays no part: the new one is the near corner plus the given size.
    Compare("Resize", rows, [&](const Row& row) { return Answer(Box(B(row).min, sum(B(row).min, P(row, 1), 1))); });
    // The size may wrap on the way without harm, since both steps work modulo 2^32. It is not
    // refused as b:size() would be.
    Compare("MoveTo", rows,
            [&](const Row& row) { return Answer(Box(P(row, 1), sum(P(row, 1), sum(B(row).max, B(row).min, -1), 1))); });
    Compare("function(b, n) return b:grow(n) end", BoxRows(35), [](const Row& row) {
        const Box& b = B(row);
        const Int128 n = N(row, 1);
        // The mark for no height must pass through unchanged, or growing a flat box would give it
        // a z. A negative n shrinks, and nothing stops the corners from crossing: 0..10 grown by
        // -6 runs from 6 to 4.
        const auto z = [](int32_t v, Int128 by) { return v == kNoHeight ? kNoHeight : Low32(v + by); };
        return Answer(Box(Point(Low32(b.min.x - n), Low32(b.min.y - n), z(b.min.z, -n)),
                          Point(Low32(b.max.x + n), Low32(b.max.y + n), z(b.max.z, n))));
    });
}

// A box grown to hold a point takes the point's cell, whose far side is one past it: a point at the
// top of the range has no such side, and the call is refused.
std::string Grown(const Box& b, const Point& p)
{
    // An empty box lends neither its place nor its height: the result is the cell of the point
    // alone, flat or solid as the point is.
    const bool empty = b.min == b.max;
    const bool solid = empty ? p.HasHeight() : b.min.HasHeight() && b.max.HasHeight() && p.HasHeight();
    if (p.x == INT32_MAX || p.y == INT32_MAX || (solid && Int128(p.z) + 1 >= kNoHeight))
        return kError;
    if (empty)
        return Answer(Box(p, Point(p.x + 1, p.y + 1, solid ? p.z + 1 : kNoHeight)));
    // Adding x = 12 to 0..10 gives 0..13, while x = 5 leaves it as it is, since 5 + 1 is still
    // below 10.
    return Answer(Box(Point(std::min(b.min.x, p.x), std::min(b.min.y, p.y), solid ? std::min(b.min.z, p.z) : kNoHeight),
                      Point(std::max(b.max.x, p.x + 1), std::max(b.max.y, p.y + 1),
                            solid ? std::max(b.max.z, p.z + 1) : kNoHeight)));
}

MODEL_JUDGE(BoxesGrownAndCutAgreeWithTheExactModel)
{
    Values values(36);
    std::vector<Row> points, boxes;
    for (const Row& row : BoxRows(37)) {
        const Box& b = B(row);
        points.push_back(Row{b, values.Chance(3) ? values.Near(b.max) : values.Any()});
        boxes.push_back(Row{b, values.Chance(4) ? b : Box(values.Near(b.min), values.Near(b.max))});
    }
    // Fixed cases for the refusals: x at the top of the range, and a z whose far side would be
    // INT32_MAX.
    points.push_back(Row{Box(Point(0, 0), Point(10, 10)), Point(INT32_MAX, 5)});
    points.push_back(Row{Box(Point(0, 0, 0), Point(10, 10, 10)), Point(5, 5, INT32_MAX - 1)});
    Compare("AddPoint", points, [](const Row& row) { return Grown(B(row), P(row, 1)); });
    Compare("AddRects", boxes, [](const Row& row) {
        const Box &b = B(row), &c = std::get<Box>(row[1]);
        // An empty box adds nothing, so the other is returned whole with its own height. Without
        // this, an empty box far away would stretch the union to its position.
        if (c.min == c.max || b.min == b.max)
            return Answer(c.min == c.max ? b : c);
        const bool solid = b.min.HasHeight() && b.max.HasHeight() && c.min.HasHeight() && c.max.HasHeight();
        return Answer(Box(Point(std::min(b.min.x, c.min.x), std::min(b.min.y, c.min.y),
                                solid ? std::min(b.min.z, c.min.z) : kNoHeight),
                          Point(std::max(b.max.x, c.max.x), std::max(b.max.y, c.max.y),
                                solid ? std::max(b.max.z, c.max.z) : kNoHeight)));
    });
    // Boxes that do not meet are not singled out: 0..10 and 20..30 give a near side of 20 and a
    // far side of 10.
    Compare("IntersectRects", boxes, [](const Row& row) {
        const Box &b = B(row), &c = std::get<Box>(row[1]);
        const bool solid = b.min.HasHeight() && b.max.HasHeight() && c.min.HasHeight() && c.max.HasHeight();
        return Answer(Box(Point(std::max(b.min.x, c.min.x), std::max(b.min.y, c.min.y),
                                solid ? std::max(b.min.z, c.min.z) : kNoHeight),
                          Point(std::min(b.max.x, c.max.x), std::min(b.max.y, c.max.y),
                                solid ? std::min(b.max.z, c.max.z) : kNoHeight)));
    });
    std::vector<Row> polygons;
    for (int i = 0; i < kRandomCases; ++i) {
        std::vector<Point> poly = {values.Flat()};
        // Polygons have one to five points, as i % 5 runs from 0 to 4.
        while (poly.size() < 1 + static_cast<size_t>(i % 5))
            poly.push_back(values.Chance(2) ? values.Near(poly.back()) : values.Flat());
        polygons.push_back(Row{poly});
    }
    polygons.push_back(Row{std::vector<Point>{Point(0, 0), Point(INT32_MAX, 10)}});
    // The cells of a polygon's points, their z left out.
    Compare("Poly2DBoundingBox", polygons, [](const Row& row) {
        const auto& poly = std::get<std::vector<Point>>(row[0]);
        // Starts inside out so that the first point sets both corners. Points (0, 0) and (3, 5)
        // give the box from (0, 0) to (4, 6).
        Box bounds(Point(INT32_MAX, INT32_MAX), Point(INT32_MIN, INT32_MIN));
        for (const Point& p : poly) {
            if (p.x == INT32_MAX || p.y == INT32_MAX)
                return kError;
            bounds = Box(Point(std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y)),
                         Point(std::max(bounds.max.x, p.x + 1), std::max(bounds.max.y, p.y + 1)));
        }
        return Answer(bounds);
    });
}

// The centre of a box always lies inside the coordinate range.
MODEL_JUDGE(BoxCentreAgreesWithTheExactModel)
{
    // There is no refusal here: the rows whose size does not fit in 32 bits must still give a
    // centre.
    Compare("function(b) return b:Center() end", BoxRows(32),
            [](const Row& row) { return Answer(ExactModel::BoxCenter(B(row))); });
}

} // namespace
