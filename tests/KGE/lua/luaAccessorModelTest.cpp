/*
 * Checks script accessors, setters, tests and constructors of points and boxes against answers
 * worked out in plain C++. Two generators make seeded rows of arguments; a judge hands them to
 * Compare with a script function and a lambda that computes the expected text for one row. Judges
 * register themselves during static initialisation and run only when the test that walks
 * ModelJudges calls them. Judges share no rows, but the surface height source is set outside the
 * script state, so the judge that installs it also removes it.
 */
#include "KGE/lua/math/luaWorldServices.h"
#include "ScriptModelFixture.h"

namespace {

using namespace model;

// Points with and without height, a second one often equal to or near the first, and a number.
std::vector<Row> PointRows(uint64_t seed)
{
    Values values(seed);
    std::vector<Row> rows;
    // The row count must stay at least kRandomCases, or Compare no longer records the callee as
    // judged and ExpectGlobalsJudged reports its globals.
    for (int i = 0; i < kRandomCases; ++i) {
        const Point p = values.Any();
        const Point q = values.Chance(3) ? p : values.Chance(2) ? values.Near(p) : values.Any();
        rows.push_back(Row{p, q, values.Int()});
    }
    // Adding 1 to this z gives 2147483647, so IncZ must turn the point into one without height.
    rows.push_back(Row{Point(0, 0, INT32_MAX - 1), Point(0, 0, 0), 1});
    // Adding -1 wraps y and z from -2147483648 to 2147483647, which for z means no height. The
    // second point differs from the first only in z, so equality must look at it.
    rows.push_back(Row{Point(INT32_MAX, INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MIN), -1});
    return rows;
}

// Boxes whose corners have a height, none, or only one of them; wide, empty and upside down.
std::vector<Row> BoxRows(uint64_t seed)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point lo = values.Any();
        const Point hi = values.Chance(4) ? lo : values.Chance(2) ? values.Near(lo) : values.Any();
        const Box b(lo, hi);
        // The second box keeps the max corner of the first, so unequal random pairs differ in the
        // min corner alone.
        const Box c = values.Chance(3) ? b : Box(values.Chance(2) ? lo : values.Near(lo), hi);
        rows.push_back(Row{b, c, values.Any(), values.Int()});
    }
    // The first box spans 4294967295 in y and 4294967294 in z, both beyond a 32-bit integer, so
    // sizey and sizez must raise an error.
    rows.push_back(Row{Box(Point(INT32_MIN, INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX, INT32_MAX - 1)),
                       Box(Point(0, 0), Point(-1, -1)), Point(0, 0), 0});
    return rows;
}

// The caller sums in 128 bits, so nothing overflows before the cut to 32 bits: 2147483647 + 1
// comes back as -2147483648.
int32_t Wrapped(Int128 v)
{
    return Low32(v);
}

// A surface whose height differs from cell to cell across the whole range.
bool TestSurface(int32_t x, int32_t y, int32_t& height)
{
    // Xor cannot overflow, whatever the coordinates: (4, 2) gives 4 ^ 1 = 5.
    height = x ^ (y >> 1);
    return true;
}

// Rows carry three arguments, and Lua drops those a function does not name, so one set of rows
// serves functions of one, two or three parameters.
MODEL_JUDGE(PointAccessorsAgreeWithTheExactModel)
{
    const std::vector<Row> rows = PointRows(51);
    const auto height = [](const Point& p) { return p.HasHeight() ? Answer(p.z) : std::string("nil"); };
    Compare("function(p) return p:x() end", rows, [](const Row& row) { return Answer(P(row, 0).x); });
    Compare("function(p) return p:y() end", rows, [](const Row& row) { return Answer(P(row, 0).y); });
    Compare("function(p) return p:z() end", rows, [&](const Row& row) { return height(P(row, 0)); });
    Compare("function(p) return p:xy() end", rows, [](const Row& row) { return Answer(P(row, 0).x, P(row, 0).y); });
    // Without height there are two results, not a third nil; the calls are packed with their
    // result count, so the two cases give different text.
    Compare("function(p) return p:xyz() end", rows, [](const Row& row) {
        const Point& p = P(row, 0);
        return p.HasHeight() ? Answer(p.x, p.y, p.z) : Answer(p.x, p.y);
    });
    Compare("function(p) return p:IsValidZ() end", rows, [](const Row& row) { return Answer(P(row, 0).HasHeight()); });
    Compare("function(p) return p:SetInvalidZ() end", rows,
            [](const Row& row) { return Answer(Point(P(row, 0).x, P(row, 0).y, kNoHeight)); });
    Compare("function(p, q) return p == q end", rows, [](const Row& row) {
        const Point &p = P(row, 0), &q = P(row, 1);
        return Answer(p.x == q.x && p.y == q.y && p.z == q.z);
    });
    Compare("function(p) return tostring(p) end", rows, [](const Row& row) {
        const Point& p = P(row, 0);
        char text[64];
        if (p.HasHeight())
            std::snprintf(text, sizeof text, "(%d, %d, %d)", p.x, p.y, p.z);
        else
            std::snprintf(text, sizeof text, "(%d, %d)", p.x, p.y);
        // Returned as it is, because Answer would put quotes around a std::string while a script
        // string is compared without them.
        return std::string(text);
    });
    Compare("function(p, q, n) return IsPoint(p), IsPoint(n), IsPoint(box(p, q)), IsPoint(nil) end", rows,
            [](const Row&) { return Answer(true, false, false, false); });
    // The function ignores its arguments; the full set of rows is passed so that InvalidPos counts
    // as judged.
    Compare("function() return InvalidPos() end", rows,
            [](const Row&) { return Answer(Point(INT32_MIN, INT32_MIN, INT32_MIN)); });
    // Two numbers make a point without height; a third z of 2147483647 means none too.
    Compare("function(p, q, n) return point(p:x(), n), point(p:x(), p:y(), n) end", rows, [](const Row& row) {
        return Answer(Point(P(row, 0).x, N(row, 2)), Point(P(row, 0).x, P(row, 0).y, N(row, 2)));
    });
}

// The setters replace one coordinate as given; the increments add in 32 bits, which wrap, a point
// without height starting from the surface below it.
MODEL_JUDGE(PointSettersAgreeWithTheExactModel)
{
    // Compare pushes new script values for each call, so a setter that changes its point cannot
    // affect the next comparison.
    const std::vector<Row> rows = PointRows(52);
    const auto with = [](const Row& row, int axis, bool add, int32_t surface) {
        Point p = P(row, 0);
        int32_t* coordinate[] = {&p.x, &p.y, &p.z};
        // For IncZ on (4, 2) without height and an increment of 10, the start is the surface
        // height 5 and the result (4, 2, 15). Starting from the stored z would wrap 2147483647 +
        // 10 instead.
        const Int128 from = axis == 2 && !p.HasHeight() ? surface : *coordinate[axis];
        *coordinate[axis] = add ? Wrapped(from + N(row, 2)) : N(row, 2);
        return Answer(p);
    };
    Compare("function(p, q, v) return p:SetX(v) end", rows, [&](const Row& row) { return with(row, 0, false, 0); });
    Compare("function(p, q, v) return p:SetY(v) end", rows, [&](const Row& row) { return with(row, 1, false, 0); });
    Compare("function(p, q, v) return p:SetZ(v) end", rows, [&](const Row& row) { return with(row, 2, false, 0); });
    Compare("function(p, q, d) return p:IncX(d) end", rows, [&](const Row& row) { return with(row, 0, true, 0); });
    Compare("function(p, q, d) return p:IncY(d) end", rows, [&](const Row& row) { return with(row, 1, true, 0); });
    KGE::LuaSetSurfaceHeightSource(TestSurface);
    Compare("function(p, q, d) return p:IncZ(d) end", rows, [&](const Row& row) {
        int32_t surface = 0;
        TestSurface(P(row, 0).x, P(row, 0).y, surface);
        return with(row, 2, true, surface);
    });
    // Removed so that later tests do not read TestSurface. Disagreements are reported without
    // leaving the function, so this line is reached after them too.
    KGE::LuaSetSurfaceHeightSource(nullptr);
}

// An extent is exact, 0 when negative, refused when the script's integers cannot hold it.
std::string Extent(int32_t lo, int32_t hi)
{
    // The 128-bit difference keeps the whole range exact: 5 to 3 gives -2 and so 0, -1 to
    // 2147483646 gives 2147483647 and is still accepted, and one more is an error.
    const Int128 extent = Int128(hi) - lo;
    return extent > INT32_MAX ? kError : Answer(static_cast<int32_t>(extent < 0 ? 0 : extent));
}

// A box has height only when both corners do; one flat corner makes the whole box flat for minz,
// maxz, sizez, IsValidZ and tostring.
bool Solid(const Box& b)
{
    return b.min.HasHeight() && b.max.HasHeight();
}

const Box& B(const Row& row, size_t i)
{
    return std::get<Box>(row[i]);
}

MODEL_JUDGE(BoxAccessorsAgreeWithTheExactModel)
{
    const std::vector<Row> rows = BoxRows(53);
    const auto z = [](const Box& b, int32_t v) { return Solid(b) ? Answer(v) : std::string("nil"); };
    Compare("function(b) return b:min(), b:max() end", rows,
            [](const Row& row) { return Answer(B(row, 0).min, B(row, 0).max); });
    Compare("function(b) return b:minx(), b:miny(), b:maxx(), b:maxy() end", rows, [](const Row& row) {
        const Box& b = B(row, 0);
        return Answer(b.min.x, b.min.y, b.max.x, b.max.y);
    });
    Compare("function(b) return b:minz(), b:maxz() end", rows,
            [&](const Row& row) { return z(B(row, 0), B(row, 0).min.z) + " " + z(B(row, 0), B(row, 0).max.z); });
    Compare("function(b) return b:sizey() end", rows,
            [](const Row& row) { return Extent(B(row, 0).min.y, B(row, 0).max.y); });
    Compare("function(b) return b:sizez() end", rows, [](const Row& row) {
        const Box& b = B(row, 0);
        return Solid(b) ? Extent(b.min.z, b.max.z) : "nil";
    });
    // Bounds are inclusive, so a box of equal corners is valid. Heights count only when both
    // corners have one: (0, 0, 5)-(3, 3) is valid.
    Compare("function(b) return b:IsValidZ(), b:IsValid() end", rows, [](const Row& row) {
        const Box& b = B(row, 0);
        return Answer(Solid(b), b.min.x <= b.max.x && b.min.y <= b.max.y && (!Solid(b) || b.min.z <= b.max.z));
    });
    Compare("function(a, b) return a == b end", rows, [](const Row& row) {
        const Box &a = B(row, 0), &b = B(row, 1);
        return Answer(a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
                      a.max.y == b.max.y && a.max.z == b.max.z);
    });
    // Differs from the model's own box text, which prints each corner by itself: (1, 2, 3)-(4, 5)
    // must become "(1, 2)-(4, 5)" here.
    Compare("function(b) return tostring(b) end", rows, [](const Row& row) {
        const Box& b = B(row, 0);
        char text[128];
        if (Solid(b))
            std::snprintf(text, sizeof text, "(%d, %d, %d)-(%d, %d, %d)", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y,
                          b.max.z);
        else
            std::snprintf(text, sizeof text, "(%d, %d)-(%d, %d)", b.min.x, b.min.y, b.max.x, b.max.y);
        return std::string(text);
    });
    Compare("function(b, c, p, n) return IsBox(b), IsBox(p), IsBox(n), IsBox(nil) end", rows,
            [](const Row&) { return Answer(true, false, false, false); });
}

// box takes its corners as given, boxdiag orders every coordinate (a z without height is the
// largest), sizebox adds the size to the position as point arithmetic does.
MODEL_JUDGE(BoxConstructorsAgreeWithTheExactModel)
{
    const std::vector<Row> rows = BoxRows(54);
    // With one flat corner the real height ends up in min and the missing one in max: (3, 3) and
    // (0, 0, 5) give (0, 0, 5)-(3, 3).
    const auto ordered = [](const Point& a, const Point& b) {
        return Box(Point(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                   Point(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
    };
    const auto flat = [](const Box& b) { return Box(Point(b.min.x, b.min.y), Point(b.max.x, b.max.y)); };
    Compare("function(b) local p, q = b:min(), b:max() return box(p, q), box(p:x(), p:y(), q:x(), q:y()) end", rows,
            [&](const Row& row) { return Answer(B(row, 0), flat(B(row, 0))); });
    // z() is nil for a flat corner, so the script passes 2147483647 in its place and the
    // six-number form rebuilds the same corner.
    Compare("function(b) local p, q = b:min(), b:max() "
            "return box(p:x(), p:y(), p:z() or 2147483647, q:x(), q:y(), q:z() or 2147483647) end",
            rows, [](const Row& row) { return Answer(B(row, 0)); });
    Compare("function(b) local p, q = b:min(), b:max() "
            "return boxdiag(p, q), boxdiag(p:x(), p:y(), q:x(), q:y()), "
            "boxdiag(p:x(), p:y(), p:z() or 2147483647, q:x(), q:y(), q:z() or 2147483647) end",
            rows, [&](const Row& row) {
                const Box& b = B(row, 0);
                return Answer(ordered(b.min, b.max), flat(ordered(b.min, b.max)), ordered(b.min, b.max));
            });
    // The min corner keeps its height even when the size has none: (1, 2, 3) with size (10, 20)
    // gives (1, 2, 3)-(11, 22). Sums wrap, so a large size can put max below min.
    Compare("function(b, c, p) return sizebox(b:min(), p) end", rows, [](const Row& row) {
        const Point &pos = B(row, 0).min, &size = P(row, 2);
        const bool solid = pos.HasHeight() && size.HasHeight();
        return Answer(Box(pos, Point(Wrapped(Int128(pos.x) + size.x), Wrapped(Int128(pos.y) + size.y),
                                     solid ? Wrapped(Int128(pos.z) + size.z) : kNoHeight)));
    });
}

} // namespace
